// The origins a page's frames may come from.
#include "core/page_origins.hpp"

#include <array>
#include <utility>

namespace quillmere
{
namespace
{
// The schemes whose addresses the engine loads as a document of their own origin.
constexpr std::array<std::string_view, 5> documentSchemes = {
    "http:", "https:", "file:", "data:", "blob:"};

bool startsWithNoCase(std::string_view text, std::string_view start) noexcept
{
    if (text.size() < start.size())
        return false;
    for (std::size_t i = 0; i < start.size(); ++i)
    {
        char c = text[i];
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
        if (c != start[i])
            return false;
    }
    return true;
}
} // namespace

bool bringsAnotherOrigin(std::string_view address, std::string_view origin,
                         std::string_view site) noexcept
{
    bool loaded = false;
    for (std::string_view scheme : documentSchemes)
        loaded = loaded || startsWithNoCase(address, scheme);
    if (!loaded)
        return false;
    return origin.empty() || origin == "null" || origin != site;
}

void PageOrigins::committed(std::string origin)
{
    site_ = std::move(origin);
    others_ = false;
}

void PageOrigins::navigating(std::string_view address, std::string_view origin) noexcept
{
    if (bringsAnotherOrigin(address, origin, site_))
        others_ = true;
}

void PageOrigins::reported(std::string_view origin) noexcept
{
    if (origin.empty() || origin == "null" || origin != site_)
        others_ = true;
}
} // namespace quillmere
