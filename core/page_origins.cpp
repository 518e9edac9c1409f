// The origins a page's frames may come from.
#include "core/page_origins.hpp"

#include "core/text.hpp"

#include <algorithm>
#include <array>
#include <utility>

namespace quillmere
{
namespace
{
// The schemes whose addresses the engine loads as a document of their own origin.
constexpr std::array<std::string_view, 5> documentSchemes = {
    "http:", "https:", "file:", "data:", "blob:"};

// Whether a document of `origin` is of another origin than the page's `site`; an opaque or
// unknown origin never is the page's.
bool isAnotherOrigin(std::string_view origin, std::string_view site) noexcept
{
    return origin.empty() || origin == "null" || origin != site;
}
} // namespace

bool bringsAnotherOrigin(std::string_view address, std::string_view origin,
                         std::string_view site) noexcept
{
    bool loaded = false;
    for (std::string_view scheme : documentSchemes)
        loaded = loaded || equalsIgnoringCase(address.substr(0, scheme.size()), scheme);
    return loaded && isAnotherOrigin(origin, site);
}

void PageOrigins::committed(std::string origin)
{
    site_ = std::move(origin);
    others_.clear();
    unnamed_ = false;
}

void PageOrigins::navigating(std::string_view address, std::string_view origin) noexcept
{
    if (bringsAnotherOrigin(address, origin, site_))
        add(origin);
}

void PageOrigins::reported(std::string_view origin) noexcept
{
    if (isAnotherOrigin(origin, site_))
        add(origin);
}

void PageOrigins::add(std::string_view origin) noexcept
{
    if (origin.empty())
    {
        unnamed_ = true;
        return;
    }
    if (std::find(others_.begin(), others_.end(), origin) != others_.end())
        return;
    if (others_.size() >= namedOrigins)
    {
        unnamed_ = true;
        return;
    }
    try
    {
        others_.emplace_back(origin);
    }
    catch (...)
    {
        unnamed_ = true;
    }
}
} // namespace quillmere
