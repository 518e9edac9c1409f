// The automatic-download rules: the user's actions per origin, and each page's downloads and
// answer.
#include "core/download_rules.hpp"

#include <algorithm>
#include <array>

namespace quillmere
{
namespace
{
// More origins than this with an unused action are never needed (one per page the user acted
// on in the last seconds); past it the oldest goes, so the record cannot grow without end.
constexpr std::size_t mostOrigins = 64;
} // namespace

bool startsUserAction(std::string_view type) noexcept
{
    constexpr std::array<std::string_view, 5> starts = {"pointerdown", "mousedown", "keydown",
                                                        "touchend", "click"};
    return std::find(starts.begin(), starts.end(), type) != starts.end();
}

void DownloadRules::userAction(std::string_view origin, Clock::time_point now)
{
    std::erase_if(actions_, [&](const auto& action)
                  { return now < action.second || now - action.second >= actionLifetime_; });
    if (actions_.size() >= mostOrigins && actions_.find(origin) == actions_.end())
        actions_.erase(std::min_element(actions_.begin(), actions_.end(),
                                        [](const auto& a, const auto& b)
                                        { return a.second < b.second; }));
    actions_.insert_or_assign(std::string(origin), now);
}

DownloadVerdict DownloadRules::judge(Page page, std::string_view origin, Clock::time_point now)
{
    PageState& state = pages_[page];
    if (state.origin != origin)
        state = PageState{std::string(origin), {}, {}, false};

    if (const auto action = actions_.find(origin); action != actions_.end())
    {
        const Clock::time_point at = action->second;
        actions_.erase(action);
        if (now >= at && now - at < actionLifetime_)
        {
            state.lastDownload = now;
            return DownloadVerdict::afterAction;
        }
    }
    if (state.allowed)
    {
        if (!*state.allowed)
            return DownloadVerdict::blocked;
        state.lastDownload = now;
        return DownloadVerdict::allowed;
    }
    if (state.asking)
        return DownloadVerdict::waiting;
    // A clock that went back counts as within the window: the safe side.
    if (!state.lastDownload || (now >= *state.lastDownload && now - *state.lastDownload >= window_))
    {
        state.lastDownload = now;
        return DownloadVerdict::first;
    }
    state.asking = true;
    return DownloadVerdict::ask;
}

bool DownloadRules::answer(Page page, bool allow)
{
    const auto found = pages_.find(page);
    if (found == pages_.end() || !found->second.asking)
        return false;
    found->second.asking = false;
    found->second.allowed = allow;
    return true;
}

bool DownloadRules::asking(Page page) const
{
    const auto found = pages_.find(page);
    return found != pages_.end() && found->second.asking;
}

void DownloadRules::forget(Page page)
{
    pages_.erase(page);
}
} // namespace quillmere
