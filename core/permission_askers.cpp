// The reports of permission calls and the asker of each engine request.
#include "core/permission_askers.hpp"

#include <algorithm>
#include <array>
#include <utility>

namespace quillmere
{
namespace
{
// Turns the script's text reports into a queue of open calls and matches the engine's requests
// against it. parseAskReport checks one message and builds an AskReport; report() queues it or,
// when it is settled, removes the entry with its key; take() drops expired entries, then looks for
// the request's API. New entries go only to the back, and both the eviction in report() and the
// choice in take() rely on that order.
constexpr std::array<std::pair<std::string_view, PermissionApi>, 6> apiNames = {{
    {"notifications", PermissionApi::notifications},
    {"user-media", PermissionApi::userMedia},
    {"display-media", PermissionApi::displayMedia},
    {"geolocation", PermissionApi::geolocation},
    {"clipboard-read", PermissionApi::clipboardRead},
    {"device-info", PermissionApi::deviceInfo},
}};

// Keys and origins are short; anything longer is not the script's.
constexpr std::size_t longestPart = 400;

// The next "\n"-separated part of `text`, taken off its front; `last` when it is the final one.
std::string_view nextPart(std::string_view& text, bool& last) noexcept
{
    const std::size_t end = text.find('\n');
    // With no newline left, end is npos and substr returns all the rest. "a\n" gives "a" with last
    // false, so the next call yields an empty final part.
    const std::string_view part = text.substr(0, end);
    last = end == std::string_view::npos;
    text = last ? std::string_view() : text.substr(end + 1);
    return part;
}
} // namespace

std::optional<PermissionApi> permissionApiNamed(std::string_view name) noexcept
{
    for (const auto& [text, api] : apiNames)
        if (text == name)
            return api;
    return std::nullopt;
}

std::optional<AskReport> parseAskReport(std::string_view text)
{
    bool last = false;
    const std::string_view what = nextPart(text, last);
    if (last)
        return std::nullopt;
    AskReport report;
    const std::string_view key = nextPart(text, last);
    if (key.empty() || key.size() > longestPart)
        return std::nullopt;
    report.key = key;
    if (what == "settled")
    {
        if (!last)
            return std::nullopt;
        report.settled = true;
        return report;
    }
    if (what != "asked" || last)
        return std::nullopt;
    const std::optional<PermissionApi> api = permissionApiNamed(nextPart(text, last));
    if (!api || last)
        return std::nullopt;
    report.api = *api;
    const std::string_view origin = nextPart(text, last);
    if (!last || origin.empty() || origin.size() > longestPart)
        return std::nullopt;
    report.origin = origin;
    return report;
}

void PermissionAskers::report(AskReport report, Clock::time_point now)
{
    if (report.settled)
    {
        // The entry may already be gone through take(), expiry or eviction; then nothing is found
        // and the report has no effect.
        const auto found = std::find_if(open_.begin(), open_.end(),
                                        [&](const Open& o) { return o.key == report.key; });
        if (found != open_.end())
            open_.erase(found);
        return;
    }
    if (open_.size() >= limit)
        open_.pop_front();
    open_.push_back(Open{std::move(report.key), report.api, std::move(report.origin), now});
}

Asker PermissionAskers::take(PermissionApi api, Clock::time_point now)
{
    // Expiry comes before the search, so a stale entry can neither name an asker nor make the
    // answer ambiguous. An entry exactly lifetime_ old goes too.
    open_.erase(std::remove_if(open_.begin(), open_.end(),
                               [&](const Open& o) { return now - o.seen >= lifetime_; }),
                open_.end());
    auto oldest = open_.end();
    for (auto it = open_.begin(); it != open_.end(); ++it)
    {
        if (it->api != api)
            continue;
        // The first match is the oldest; later ones matter only for their origin. An ambiguous
        // answer leaves the entries queued.
        if (oldest == open_.end())
            oldest = it;
        else if (it->origin != oldest->origin)
            return Asker{Asker::Found::ambiguous, {}};
    }
    if (oldest == open_.end())
        return Asker{};
    // The origin is moved out before erase destroys the entry.
    Asker asker{Asker::Found::origin, std::move(oldest->origin)};
    open_.erase(oldest);
    return asker;
}
} // namespace quillmere
