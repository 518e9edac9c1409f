// The preferred languages: locale variables, as a session sets them, to the tags a page sees.
#include "core/preferred_languages.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quillmere
{
namespace
{
using Tags = std::vector<std::string>;

TEST(PreferredLanguages, TheLocaleVariablesAsGettextReadsThem)
{
    // The bare language waits for the last region of its kind: en_GB:en_US:en gives en-GB, en-US,
    // en, and the locale en_GB then adds nothing, as a tag is listed once. A modifier that names a
    // script moves into the tag, sr_RS@latin becoming sr-Latn-RS, while @euro is dropped. A "C"
    // inside LANGUAGE is skipped without adding English.
    const struct
    {
        const char* name;
        // Filled in the order LANGUAGE, LC_ALL, LC_MESSAGES, LANG.
        LocaleVariables variables;
        Tags expected;
    } cases[] = {
        {"a region is followed by its language", {"", "", "", "de_DE.UTF-8"}, {"de-DE", "de"}},
        {"LANGUAGE first, the locale refining its language",
         {"fr:de:en", "", "", "fr_FR.UTF-8"},
         {"fr-FR", "fr", "de", "en"}},
        {"the locale's language after LANGUAGE's",
         {"de:en", "", "", "fr_FR.UTF-8"},
         {"de", "en", "fr-FR", "fr"}},
        {"LC_ALL before LC_MESSAGES before LANG",
         {"", "es_ES.UTF-8", "de_DE.UTF-8", "fr_FR.UTF-8"},
         {"es-ES", "es"}},
        {"LC_MESSAGES before LANG", {"", "", "pt_BR.UTF-8", "fr_FR.UTF-8"}, {"pt-BR", "pt"}},
        {"regions of one language in order, then the language",
         {"en_GB:en_US:en", "", "", "en_GB.UTF-8"},
         {"en-GB", "en-US", "en"}},
        {"C.UTF-8 is English", {"", "", "", "C.UTF-8"}, {"en-US"}},
        {"C and POSIX are English", {"", "", "", "POSIX"}, {"en-US"}},
        {"nothing set is English", {"", "", "", ""}, {"en-US"}},
        // gettext speaks English in the C locale whatever LANGUAGE says.
        {"LANGUAGE in the C locale is ignored", {"fr:de", "C", "", "de_DE.UTF-8"}, {"en-US"}},
        {"LANGUAGE without a locale is ignored", {"fr:de", "", "", ""}, {"en-US"}},
        {"LANGUAGE with C.UTF-8 is read", {"de", "", "", "C.UTF-8"}, {"de"}},
        {"codesets and modifiers go; scripts stay",
         {"sr_RS@latin:de_DE.ISO-8859-15@euro", "", "", "sr_RS.UTF-8@latin"},
         {"sr-Latn-RS", "sr", "de-DE", "de"}},
        {"case as BCP 47 writes it", {"", "", "", "PT_br.utf8"}, {"pt-BR", "pt"}},
        {"a numeric region", {"", "", "", "es_419.UTF-8"}, {"es-419", "es"}},
        {"empty entries and not locale names are left out",
         {"::english:e:../de:de_DEU:fr_F:C:ja_JP:", "", "", "ja_JP.UTF-8"},
         {"ja-JP", "ja"}},
        {"only what is not a locale name", {"", "", "", "../../etc"}, {"en-US"}},
    };
    // The comparison includes the order, which is the order of preference. The list is never empty
    // in these cases: when no usable name is left, it holds en-US.
    for (const auto& c : cases)
        EXPECT_EQ(preferredLanguages(c.variables), c.expected) << c.name;
}
} // namespace
} // namespace quillmere
