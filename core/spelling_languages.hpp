// Which spelling dictionaries check what the user types in a page's text fields: those of the
// user's languages, as the locale names them, among the dictionaries installed. A pure rule,
// kept apart from the engine and the spelling library so it is tested without either.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace quillmere
{
// The dictionaries for `localeNames`, the user's languages in order of preference as GLib's
// g_get_language_names() gives them ("de_AT.UTF-8", "de_AT", "de.UTF-8", "de", "C"), chosen
// from `installed`, the dictionary names the spelling library has ("en_US", "de_DE", "fr").
// For each language the user names, in order:
// - the dictionaries of the territories named with it ("de_AT", without ".codeset" and
//   "@modifier"), when installed;
// - else its dictionary without a territory ("de"), else its main one ("de_DE", and "en_US"
//   for English), else the first of it by name;
// - else none: checking its words against another language's dictionary would mark every one.
// With no language at all (the "C" or "POSIX" locale, whose messages are English), English.
// Empty when no dictionary fits.
std::vector<std::string> spellingLanguages(const std::vector<std::string>& localeNames,
                                           const std::vector<std::string>& installed);
} // namespace quillmere
