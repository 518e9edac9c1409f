// What a site may be given (notifications, its user's location, camera, microphone, the
// clipboard, the screen), how the user's choices are kept among the per-site settings, what the
// question says, and what a page's `permissions.query` is told: pure rules, apart from any engine.
//
// A choice is kept per origin and permission as "permission:<name>" with "allow" or "block"
// ("https://a.example permission:camera allow"); any other value is no choice, and the user is
// asked. Sharing the screen is asked every time and never kept, as in Chromium.
#pragma once

#include "core/site_settings.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillmere
{
enum class Permission : unsigned
{
    notifications = 1u << 0,
    geolocation = 1u << 1,
    camera = 1u << 2,
    microphone = 1u << 3,
    clipboardRead = 1u << 4,
    screen = 1u << 5,
};

// The permissions one request asks for together (a call for camera and microphone asks for both).
class PermissionSet
{
  public:
    constexpr PermissionSet() noexcept = default;
    constexpr PermissionSet(Permission one) noexcept : bits_(static_cast<unsigned>(one)) {}

    constexpr PermissionSet operator|(PermissionSet other) const noexcept
    {
        PermissionSet both;
        both.bits_ = bits_ | other.bits_;
        return both;
    }
    constexpr bool has(Permission one) const noexcept
    {
        return (bits_ & static_cast<unsigned>(one)) != 0;
    }
    constexpr bool empty() const noexcept { return bits_ == 0; }
    constexpr bool operator==(const PermissionSet&) const noexcept = default;

    // Each permission in the set, in the order of the enumeration.
    std::vector<Permission> each() const;

  private:
    unsigned bits_ = 0;
};

// The name a permission has in `permissions.query` and after "permission:" in the settings:
// "notifications", "geolocation", "camera", "microphone", "clipboard-read", "screen".
std::string_view permissionName(Permission permission) noexcept;
// The permission `permissions.query` asks about under `name`, if it is one of ours.
std::optional<Permission> permissionNamed(std::string_view name) noexcept;

// Whether a choice about `permission` is kept at all (the screen's is not).
bool isRemembered(Permission permission) noexcept;
// The setting that keeps the choice about `permission`: "permission:<name>".
std::string permissionSetting(Permission permission);

enum class PermissionChoice
{
    ask,
    allow,
    block,
};

// What was decided for `origin` about every permission in `asked`: block when any of them is
// blocked, allow when all are allowed, else ask.
PermissionChoice storedChoice(const SiteSettings& settings, std::string_view origin,
                              PermissionSet asked);
// The value that keeps an answer: "allow" or "block".
std::string_view choiceValue(bool allow) noexcept;

// Keeps the user's answer for each permission in `asked` that is remembered, in `store` (the
// settings, or the profile's store of them); false when it could not be kept (an origin that is
// not a site, a full store) or nothing was to be kept.
template <class Store>
bool rememberChoice(Store& store, std::string_view origin, PermissionSet asked, bool allow)
{
    bool kept = false;
    for (Permission one : asked.each())
    {
        if (!isRemembered(one))
            continue;
        if (!store.set(origin, permissionSetting(one), choiceValue(allow)))
            return false;
        kept = true;
    }
    return kept;
}

// The origins with `choice` (allow or block) kept for `permission`, in order.
std::vector<std::string> originsWithChoice(const SiteSettings& settings, Permission permission,
                                           PermissionChoice choice);

// Whether a request for `asked` may be put to the page's top-level site, given whether a frame of
// another origin may be in the page (see PageOrigins). The engine keeps such frames from asking
// for what the page did not delegate to them with `allow` (the location, camera, microphone and
// screen) and from asking for notifications at all, so those requests are the top-level site's,
// as in Chromium. Reading the clipboard it lets every frame ask for, without saying which asks
// and with no `allow` to delegate it: that is refused while such a frame may be in the page.
bool askableOfTopSite(PermissionSet asked, bool holdsOtherOrigins) noexcept;

// What `permissions.query` answers about `permission`, for the top-level site's `choice`. The
// engine puts every frame's query to the host in the top-level site's name and itself answers
// "denied" to a frame that was not delegated the location, camera or microphone. About
// notifications the answer is the site's, as `Notification.permission` is in the site's own
// documents; in a frame of another origin `Notification.permission` is the engine's answer for
// that origin, which the host is not asked for.
enum class QueryAnswer
{
    granted,
    denied,
    prompt,
};
QueryAnswer queryAnswer(PermissionChoice choice) noexcept;

// Whether a page may show a notification, given the other origins that may be in it (see
// PageOrigins; `unnamed`: some of them are not known by name). The engine lets a document show
// one when its own origin was allowed, whatever page holds it, and does not say which document
// shows it; so while a frame of another origin that was allowed notifications may be in the page,
// or one the shell cannot name, no document of the page shows any.
bool pageMayShowNotifications(const SiteSettings& settings,
                              const std::vector<std::string>& otherOrigins, bool unnamed);

// What a question asks that a site be let do, one sentence each: the shell words each in the
// user's language, with the site's name as a parameter ("<site> wants to use your camera").
enum class PermissionWish
{
    showNotifications,
    knowLocation,
    useCamera,
    useMicrophone,
    useCameraAndMicrophone, // the camera and the microphone asked together, as one call asks
    seeClipboard,
    shareScreen,
};
// The wishes of a question about `asked`, in the order of the permissions; camera and
// microphone asked together are one.
std::vector<PermissionWish> permissionWishes(PermissionSet asked);
} // namespace quillmere
