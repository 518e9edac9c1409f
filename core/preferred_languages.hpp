// The languages a page is told the user reads (navigator.languages, Accept-Language), in order
// of preference, from the locale variables as gettext reads them. A pure rule, kept apart from
// the engine so it is tested without one.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace quillmere
{
// The locale variables that name the user's languages; unset ones are empty.
struct LocaleVariables
{
    std::string_view language; // LANGUAGE: "fr:de:en", a list in order of preference
    std::string_view all;      // LC_ALL
    std::string_view messages; // LC_MESSAGES
    std::string_view lang;     // LANG
};

// The user's languages as BCP 47 tags, in order, none twice:
// - the locale is the first of LC_ALL, LC_MESSAGES and LANG that is set; LANGUAGE's list comes
//   before it, except where the locale is "C" or "POSIX" (or none is set), in which gettext
//   ignores LANGUAGE and speaks English;
// - "fr_FR.UTF-8" is "fr-FR", "sr_RS@latin" is "sr-Latn-RS" (the other modifiers and every
//   codeset go), and each language comes once, its tags with a script or region in the order
//   named, followed by the bare language: LANGUAGE=fr:de:en with LANG=fr_FR.UTF-8 gives "fr-FR",
//   "fr", "de", "en";
// - what is not a locale name ("C", "C.UTF-8", "POSIX", "english", "../x") is left out, and
//   with nothing left the list is "en-US", the language of the shell's own words.
std::vector<std::string> preferredLanguages(const LocaleVariables& variables);
} // namespace quillmere
