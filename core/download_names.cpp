// Download names: the server's suggestion made into a safe single file name, and its numbered
// forms.
#include "core/download_names.hpp"

#include "core/text.hpp"

namespace quillmere
{
namespace
{
// Code points that never belong in a saved file's name: C0 and C1 controls, and the marks that
// change the direction text is shown in, with which "invoice\u202Etxt.exe" reads as ending in
// ".txt".
bool dropped(char32_t c)
{
    return c < 0x20 || (c >= 0x7f && c <= 0x9f) || c == 0x200e || c == 0x200f ||
           (c >= 0x202a && c <= 0x202e) || (c >= 0x2066 && c <= 0x2069) || c == 0x061c;
}

// Where the extension starts ("." included), or npos. A compressed tarball keeps ".tar" with
// its compression suffix; a name's first character never starts an extension.
std::size_t extensionStart(std::string_view name)
{
    const std::size_t dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0)
        return std::string_view::npos;
    constexpr std::string_view tar = ".tar";
    if (dot >= tar.size() + 1 && name.substr(dot - tar.size(), tar.size()) == tar)
        return dot - tar.size();
    return dot;
}

// The longest prefix of valid UTF-8 `text` that is at most `bytes` long.
std::string_view cutAtCharacter(std::string_view text, std::size_t bytes)
{
    std::size_t end = 0;
    while (end < text.size())
    {
        const std::size_t length = validUtf8Length(text.substr(end));
        if (length == 0 || end + length > bytes)
            break;
        end += length;
    }
    return text.substr(0, end);
}
} // namespace

std::string safeDownloadName(std::string_view suggested)
{
    const std::size_t separator = suggested.find_last_of("/\\");
    if (separator != std::string_view::npos)
        suggested.remove_prefix(separator + 1);

    std::string name;
    while (!suggested.empty())
    {
        char32_t c = 0;
        const std::size_t length = validUtf8Length(suggested, &c);
        if (length == 0)
        {
            suggested.remove_prefix(1); // not UTF-8: the byte is dropped
            continue;
        }
        if (!dropped(c) && !(name.empty() && (c == '.' || c == ' ')))
            name.append(suggested.substr(0, length));
        suggested.remove_prefix(length);
    }
    while (!name.empty() && (name.back() == ' ' || name.back() == '.'))
        name.pop_back();

    if (name.size() > maximumDownloadNameBytes)
    {
        const std::size_t dot = extensionStart(name);
        const std::string extension =
            dot != std::string::npos && name.size() - dot <= 16 ? name.substr(dot) : std::string();
        const std::string_view stem =
            std::string_view(name).substr(0, name.size() - extension.size());
        std::string cut(cutAtCharacter(stem, maximumDownloadNameBytes - extension.size()));
        while (!cut.empty() && (cut.back() == ' ' || cut.back() == '.'))
            cut.pop_back();
        name = cut + extension;
    }
    if (name.empty())
        return std::string(defaultDownloadName);
    return name;
}

std::string numberedDownloadName(std::string_view name, unsigned n)
{
    if (n == 0)
        return std::string(name);
    const std::size_t dot = extensionStart(name);
    const std::string_view stem = name.substr(0, dot == std::string_view::npos ? name.size() : dot);
    const std::string_view extension =
        dot == std::string_view::npos ? std::string_view() : name.substr(dot);
    return std::string(stem) + " (" + std::to_string(n) + ")" + std::string(extension);
}
} // namespace quillmere
