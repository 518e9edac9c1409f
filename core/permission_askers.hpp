// Which site asked for a permission. The engine raises a permission request without saying which
// frame of the page made it, so the shell's script in every frame reports each call to a
// permission's API with the frame's origin before the call reaches the engine, and again once the
// call has settled. A request is put down to the open report of its API; the engine raises a
// call's request after its report and in the order of the calls, so the oldest open report is the
// one. When the open reports of that API come from more than one origin the asker cannot be told
// apart, and when there is none the call did not come through the script: either way nobody is
// named, and the request is refused. A frame can forge reports of its own origin only, so it can
// never borrow what another site was given.
#pragma once

#include <chrono>
#include <cstddef>
#include <deque>
#include <optional>
#include <string>
#include <string_view>

namespace quillmere
{
// The page APIs that lead to a permission request, as the reports name them.
enum class PermissionApi
{
    notifications, // "notifications": Notification.requestPermission
    userMedia,     // "user-media": getUserMedia
    displayMedia,  // "display-media": getDisplayMedia
    geolocation,   // "geolocation": getCurrentPosition, watchPosition
    clipboardRead, // "clipboard-read": navigator.clipboard.read, readText
    deviceInfo,    // "device-info": enumerateDevices
};

std::optional<PermissionApi> permissionApiNamed(std::string_view name) noexcept;

// One report of the script, as it posts it: "asked\n<key>\n<api>\n<origin>" when a call is made,
// "settled\n<key>" when it has settled. The key is unique to the call.
struct AskReport
{
    bool settled = false;
    std::string key;
    PermissionApi api = PermissionApi::notifications; // for "asked"
    std::string origin;                               // for "asked": the frame's own origin
};

// The report in `text`, or nothing when it is not one.
std::optional<AskReport> parseAskReport(std::string_view text);

// Who asked, as far as the reports tell.
struct Asker
{
    enum class Found
    {
        origin,    // `origin` asked
        none,      // no open report of the API
        ambiguous, // open reports of the API from more than one origin
    };
    Found found = Found::none;
    std::string origin;
};

class PermissionAskers
{
  public:
    using Clock = std::chrono::steady_clock;
    // At most this many reports stay open; past it the oldest goes.
    static constexpr std::size_t limit = 256;

    // A report stays open until its call settles, the engine's request takes it, or `lifetime`
    // has passed (a call the engine holds, waiting for the window's focus, say).
    explicit PermissionAskers(Clock::duration lifetime = std::chrono::minutes(10)) noexcept
        : lifetime_(lifetime)
    {
    }

    // Takes in one report of the script, seen at `now`.
    void report(AskReport report, Clock::time_point now);

    // Who made the engine's request that came through `api` at `now`; a named asker's report is
    // used up.
    Asker take(PermissionApi api, Clock::time_point now);

    std::size_t open() const noexcept { return open_.size(); }

  private:
    struct Open
    {
        std::string key;
        PermissionApi api;
        std::string origin;
        Clock::time_point seen;
    };

    Clock::duration lifetime_;
    std::deque<Open> open_; // oldest first
};
} // namespace quillmere
