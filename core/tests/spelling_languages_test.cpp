// The spelling languages: the user's locales, as GLib lists them, against what is installed.
#include "core/spelling_languages.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quillmere
{
namespace
{
using Names = std::vector<std::string>;

// Locale entries are taken in order of preference, and each language gives the dictionaries of the
// territories named, or else one substitute. In the row with de_CH and then de, the bare "de" adds
// no de_DE, because German is already served. "C" stands for English only when no other language
// is named: after ja_JP it adds nothing and the result is empty, while alone it gives en_US.
TEST(SpellingLanguages, TheUsersLanguagesAmongTheInstalledDictionaries)
{
    const Names installed = {"de_CH", "de_DE", "en_AU", "en_GB", "en_US", "fr", "pt_PT", "sv_SE"};
    const struct
    {
        const char* name;
        Names locale;
        Names expected;
    } cases[] = {
        {"the locale's own", {"en_GB.UTF-8", "en_GB", "en.UTF-8", "en", "C"}, {"en_GB"}},
        {"a territory without one: the language's main",
         {"de_AT.UTF-8", "de_AT", "de", "C"},
         {"de_DE"}},
        {"English's main is American", {"en_IE", "en", "C"}, {"en_US"}},
        {"the language without a territory", {"fr_CA.UTF-8", "fr_CA", "fr"}, {"fr"}},
        {"else the first by name", {"sv_FI", "sv"}, {"sv_SE"}},
        {"another country of the language", {"pt_BR", "pt"}, {"pt_PT"}},
        {"several languages in order",
         {"fr_FR", "fr", "de_CH", "de", "en_GB", "en", "C"},
         {"fr", "de_CH", "en_GB"}},
        {"two territories named", {"en_US", "en_GB", "en"}, {"en_US", "en_GB"}},
        {"a language with none is left out",
         {"ja_JP.UTF-8", "ja_JP", "ja", "en_US", "en", "C"},
         {"en_US"}},
        {"only languages with none", {"ja_JP", "ja", "C"}, {}},
        {"C means English", {"C"}, {"en_US"}},
        {"C.UTF-8 and POSIX too", {"C.UTF-8", "POSIX"}, {"en_US"}},
        {"nothing named", {}, {"en_US"}},
        {"modifiers and codesets go", {"de_DE.ISO-8859-15@euro", "de_DE@euro", "de"}, {"de_DE"}},
        {"case and dashes as written by hand", {"EN-gb", "en"}, {"en_GB"}},
        {"not locale names", {"e", "english", "en_", "../en_US", "en_US/..", ""}, {"en_US"}},
    };
    // Whole lists are compared, so both the order and the absence of duplicates count.
    for (const auto& c : cases)
        EXPECT_EQ(spellingLanguages(c.locale, installed), c.expected) << c.name;
}

// An empty result is a valid answer: the English fallback does not invent a dictionary, nor does
// it settle for German.
TEST(SpellingLanguages, NothingInstalledOrNoEnglishForC)
{
    EXPECT_EQ(spellingLanguages({"en_US", "en", "C"}, {}), Names{});
    EXPECT_EQ(spellingLanguages({"C"}, {"de_DE"}), Names{});
    // Without en_US the first by name is taken, not the first in the list: en_CA wins although
    // en_ZA is given before it.
    EXPECT_EQ(spellingLanguages({"C"}, {"en_ZA", "en_CA"}), Names{"en_CA"});
}
} // namespace
} // namespace quillmere
