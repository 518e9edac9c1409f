// The preferred languages: locale variables to BCP 47 tags.
#include "core/preferred_languages.hpp"

#include <algorithm>
#include <array>
#include <utility>

namespace quillmere
{
namespace
{
// The ranges are spelled out so that the answer does not depend on the C locale, and a char with a
// negative value is simply no letter.
bool isLetter(char c) noexcept
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool isDigit(char c) noexcept
{
    return c >= '0' && c <= '9';
}

char lower(char c) noexcept
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

char upper(char c) noexcept
{
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

// True for empty text, so callers test the length as well.
bool allOf(std::string_view text, bool (*test)(char) noexcept)
{
    return std::all_of(text.begin(), text.end(), test);
}

// The ISO 15924 script a locale's modifier names, or empty when it names none.
std::string_view scriptOf(std::string_view modifier) noexcept
{
    constexpr std::array<std::pair<std::string_view, std::string_view>, 5> scripts = {{
        {"latin", "Latn"},
        {"cyrillic", "Cyrl"},
        {"devanagari", "Deva"},
        {"arabic", "Arab"},
        {"hebrew", "Hebr"},
    }};
    // The match is exact and case-sensitive: "euro" or "Latin" names no script.
    for (const auto& [name, script] : scripts)
        if (modifier == name)
            return script;
    return {};
}

struct Tag
{
    std::string language; // "fr"
    std::string refined;  // with its script and region, "sr-Latn-RS"; empty when it has neither
};

// A locale name ("language[_territory][.codeset][@modifier]") as a tag; an empty language when
// it is not one.
Tag tagOf(std::string_view name)
{
    std::string_view modifier;
    // The modifier is cut off first, then the codeset: "sr_RS.UTF-8@latin" leaves "latin" and
    // "sr_RS.UTF-8" here, and "sr_RS" after the next cut.
    if (const std::size_t at = name.find('@'); at != std::string_view::npos)
    {
        modifier = name.substr(at + 1);
        name = name.substr(0, at);
    }
    name = name.substr(0, name.find('.'));
    // Either separator will do, so "pt-BR" reads like "pt_BR". Only the first one splits:
    // "zh_Hant_TW" has the territory "Hant_TW", which is rejected below.
    const std::size_t split = name.find_first_of("_-");
    const std::string_view language = name.substr(0, split);
    const std::string_view territory =
        split == std::string_view::npos ? std::string_view() : name.substr(split + 1);
    // ISO 639 languages are two or three letters; territories ISO 3166 letters or UN M.49
    // digits ("es_419").
    if (language.size() < 2 || language.size() > 3 || !allOf(language, isLetter))
        return {};
    // Testing for the separator rather than for a territory rejects "fr_", where nothing follows
    // it.
    if (split != std::string_view::npos &&
        !((territory.size() == 2 && allOf(territory, isLetter)) ||
          (territory.size() == 3 && allOf(territory, isDigit))))
        return {};
    Tag tag;
    for (char c : language)
        tag.language.push_back(lower(c));
    const std::string_view script = scriptOf(modifier);
    if (script.empty() && territory.empty())
        return tag;
    tag.refined = tag.language;
    // BCP 47 puts the script before the region; "sr@latin", with no territory, ends as "sr-Latn".
    if (!script.empty())
        tag.refined.append("-").append(script);
    if (!territory.empty())
    {
        tag.refined.push_back('-');
        for (char c : territory)
            tag.refined.push_back(upper(c));
    }
    return tag;
}

bool isCLocale(std::string_view locale) noexcept
{
    // Only these exact names count: "C.UTF-8" does not, so LANGUAGE is still read beside it, and
    // tagOf drops the name itself.
    return locale.empty() || locale == "C" || locale == "POSIX";
}
} // namespace

std::vector<std::string> preferredLanguages(const LocaleVariables& variables)
{
    // A variable that is set but empty counts as unset and the next one is tried.
    const std::string_view locale = !variables.all.empty()        ? variables.all
                                    : !variables.messages.empty() ? variables.messages
                                                                  : variables.lang;
    std::vector<std::string_view> names;
    if (!isCLocale(locale))
        for (std::string_view rest = variables.language; !rest.empty();)
        {
            // An empty entry, as in "fr::de", is kept as an empty name here and rejected by tagOf.
            const std::size_t colon = rest.find(':');
            names.push_back(rest.substr(0, colon));
            rest = colon == std::string_view::npos ? std::string_view() : rest.substr(colon + 1);
        }
    // Added last so that LANGUAGE's entries come first. "C", "POSIX" and an empty locale need no
    // test, since tagOf rejects them by length.
    names.push_back(locale);

    // Each language once, in the order first named, with its refined tags in order.
    std::vector<std::pair<std::string, std::vector<std::string>>> languages;
    for (std::string_view name : names)
    {
        Tag tag = tagOf(name);
        if (tag.language.empty())
            continue;
        // A linear search over a vector keeps the languages in the order first named, which a
        // sorted map would lose.
        auto found = std::find_if(languages.begin(), languages.end(),
                                  [&](const auto& entry) { return entry.first == tag.language; });
        // The language is moved out only after the search that compares with it; from here on only
        // the refined tag is read. The insertion may reallocate, so its returned iterator replaces
        // the old one.
        if (found == languages.end())
            found = languages.insert(languages.end(), {std::move(tag.language), {}});
        std::vector<std::string>& refined = found->second;
        if (!tag.refined.empty() &&
            std::find(refined.begin(), refined.end(), tag.refined) == refined.end())
            refined.push_back(std::move(tag.refined));
    }
    std::vector<std::string> tags;
    for (auto& [language, refined] : languages)
    {
        // Grouping brings later regions forward: LANGUAGE=en:de_AT:en_GB with LANG=en_US gives
        // "en-GB", "en-US", "en", "de-AT", "de".
        for (std::string& one : refined)
            tags.push_back(std::move(one));
        tags.push_back(std::move(language));
    }
    if (tags.empty())
        tags.emplace_back("en-US");
    return tags;
}
} // namespace quillmere
