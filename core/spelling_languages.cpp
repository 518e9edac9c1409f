// The spelling languages: locale names to dictionary names.
#include "core/spelling_languages.hpp"

#include <algorithm>
#include <utility>

namespace quillmere
{
namespace
{
bool isLower(char c) noexcept
{
    return c >= 'a' && c <= 'z';
}

bool isUpper(char c) noexcept
{
    return c >= 'A' && c <= 'Z';
}

char upper(char c) noexcept
{
    return isLower(c) ? static_cast<char>(c - 'a' + 'A') : c;
}

char lower(char c) noexcept
{
    return isUpper(c) ? static_cast<char>(c - 'A' + 'a') : c;
}

// A locale name's language and territory ("language" or "language_TERRITORY"), the case set as
// dictionaries are named; empty for "C", "POSIX" and anything that is not a locale name.
std::string localeTag(std::string_view name)
{
    name = name.substr(0, name.find_first_of(".@"));
    const std::size_t split = name.find_first_of("_-");
    const std::string_view language = name.substr(0, split);
    const std::string_view territory =
        split == std::string_view::npos ? std::string_view() : name.substr(split + 1);
    // ISO 639 languages are two or three letters; territories are ISO 3166 letters or UN M.49
    // digits ("es_419").
    const auto fits = [](std::string_view part, bool digits)
    {
        return part.size() >= 2 && part.size() <= 3 &&
               std::all_of(part.begin(), part.end(),
                           [digits](char c)
                           { return isLower(lower(c)) || (digits && c >= '0' && c <= '9'); });
    };
    if (!fits(language, false))
        return {};
    std::string tag;
    for (char c : language)
        tag.push_back(lower(c));
    if (split == std::string_view::npos)
        return tag;
    if (!fits(territory, true))
        return {};
    tag.push_back('_');
    for (char c : territory)
        tag.push_back(upper(c));
    return tag;
}

std::string_view languageOf(std::string_view tag)
{
    return tag.substr(0, tag.find('_'));
}

// The dictionary of `language` when the user's territory has none: the one without a
// territory, the language's own country ("de_DE", "fr_FR"), American for English, else the
// first by name.
std::string mainDictionary(std::string_view language, const std::vector<std::string>& installed)
{
    std::string own(language);
    own.push_back('_');
    for (char c : language)
        own.push_back(upper(c));
    const std::string preferred[] = {std::string(language), own, language == "en" ? "en_US" : ""};
    for (const std::string& name : preferred)
        if (!name.empty() && std::find(installed.begin(), installed.end(), name) != installed.end())
            return name;
    std::string first;
    for (const std::string& name : installed)
        if (name.size() > language.size() && name.compare(0, language.size(), language) == 0 &&
            name[language.size()] == '_' && (first.empty() || name < first))
            first = name;
    return first;
}
} // namespace

std::vector<std::string> spellingLanguages(const std::vector<std::string>& localeNames,
                                           const std::vector<std::string>& installed)
{
    // The user's languages in order, each with the installed dictionaries of its territories.
    std::vector<std::pair<std::string, std::vector<std::string>>> languages;
    for (const std::string& name : localeNames)
    {
        const std::string tag = localeTag(name);
        if (tag.empty())
            continue;
        const std::string language(languageOf(tag));
        auto found = std::find_if(languages.begin(), languages.end(),
                                  [&](const auto& entry) { return entry.first == language; });
        if (found == languages.end())
            found = languages.insert(languages.end(), {language, {}});
        if (tag != language &&
            std::find(installed.begin(), installed.end(), tag) != installed.end() &&
            std::find(found->second.begin(), found->second.end(), tag) == found->second.end())
            found->second.push_back(tag);
    }
    if (languages.empty())
        languages.push_back({"en", {}});
    std::vector<std::string> chosen;
    for (auto& [language, territories] : languages)
    {
        if (territories.empty())
        {
            std::string main = mainDictionary(language, installed);
            if (!main.empty())
                chosen.push_back(std::move(main));
        }
        for (std::string& name : territories)
            chosen.push_back(std::move(name));
    }
    return chosen;
}
} // namespace quillmere
