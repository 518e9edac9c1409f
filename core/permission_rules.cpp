// The permissions a site asks for and the choices kept about them.
#include "core/permission_rules.hpp"

#include <array>

namespace quillmere
{
namespace
{
// This order is the one each() returns, and so the order of the wishes in a question. Every
// enumerator has to be listed: one left out would not be found by permissionNamed and would drop
// out of each(), and storedChoice for a set holding just that one would run its loop zero times
// and answer allow.
constexpr std::array<Permission, 6> allPermissions = {
    Permission::notifications, Permission::geolocation,   Permission::camera,
    Permission::microphone,    Permission::clipboardRead, Permission::screen,
};

// choiceValue writes these words and storedChoice and originsWithChoice match them, so changing
// one turns the choices already kept under the old word into no choice.
constexpr std::string_view allowValue = "allow";
constexpr std::string_view blockValue = "block";

} // namespace

std::vector<Permission> PermissionSet::each() const
{
    std::vector<Permission> found;
    for (Permission one : allPermissions)
        if (has(one))
            found.push_back(one);
    return found;
}

std::string_view permissionName(Permission permission) noexcept
{
    switch (permission)
    {
    case Permission::notifications:
        return "notifications";
    case Permission::geolocation:
        return "geolocation";
    case Permission::camera:
        return "camera";
    case Permission::microphone:
        return "microphone";
    case Permission::clipboardRead:
        return "clipboard-read";
    case Permission::screen:
        return "screen";
    }
    // Reached only for a value that is no single enumerator, such as one cast from combined bits.
    return "";
}

std::optional<Permission> permissionNamed(std::string_view name) noexcept
{
    // Inverts permissionName by comparing whole names, so the spelling lives in one place; case
    // counts, and an empty name matches none.
    for (Permission one : allPermissions)
        if (permissionName(one) == name)
            return one;
    return std::nullopt;
}

bool isRemembered(Permission permission) noexcept
{
    return permission != Permission::screen;
}

std::string permissionSetting(Permission permission)
{
    return "permission:" + std::string(permissionName(permission));
}

PermissionChoice storedChoice(const SiteSettings& settings, std::string_view origin,
                              PermissionSet asked)
{
    // Without this an empty set would pass the loop below with allAllowed still true and be
    // answered allow.
    if (asked.empty())
        return PermissionChoice::ask;
    bool allAllowed = true;
    for (Permission one : asked.each())
    {
        // A permission that is not remembered reads as unset even if the settings hold a value for
        // it, so a set with the screen in it never comes out as allow.
        const std::optional<std::string> value =
            isRemembered(one) ? settings.get(origin, permissionSetting(one)) : std::nullopt;
        // One block settles the whole request, whatever the others say.
        if (value == blockValue)
            return PermissionChoice::block;
        // The loop goes on after an unset or unknown value, because a later one may be blocked:
        // camera unset and microphone blocked gives block, not ask.
        if (value != allowValue)
            allAllowed = false;
    }
    return allAllowed ? PermissionChoice::allow : PermissionChoice::ask;
}

std::string_view choiceValue(bool allow) noexcept
{
    return allow ? allowValue : blockValue;
}

std::vector<std::string> originsWithChoice(const SiteSettings& settings, Permission permission,
                                           PermissionChoice choice)
{
    // Ask is the absence of a kept value, so there is nothing to search for; let through, it would
    // be looked up as block below.
    if (choice == PermissionChoice::ask || !isRemembered(permission))
        return {};
    return settings.originsWith(permissionSetting(permission),
                                choice == PermissionChoice::allow ? allowValue : blockValue);
}

bool askableOfTopSite(PermissionSet asked, bool holdsOtherOrigins) noexcept
{
    return !(holdsOtherOrigins && asked.has(Permission::clipboardRead));
}

QueryAnswer queryAnswer(PermissionChoice choice) noexcept
{
    switch (choice)
    {
    case PermissionChoice::allow:
        return QueryAnswer::granted;
    case PermissionChoice::block:
        return QueryAnswer::denied;
    case PermissionChoice::ask:
        break;
    }
    return QueryAnswer::prompt;
}

bool pageMayShowNotifications(const SiteSettings& settings,
                              const std::vector<std::string>& otherOrigins, bool unnamed)
{
    // An origin without a name cannot be looked up, so it counts as one that was allowed.
    if (unnamed)
        return false;
    for (const std::string& origin : otherOrigins)
        if (storedChoice(settings, origin, Permission::notifications) == PermissionChoice::allow)
            return false;
    return true;
}

std::vector<PermissionWish> permissionWishes(PermissionSet asked)
{
    // Settled before the loop, because the camera comes first in each() and its wish depends on
    // whether the microphone is there too.
    const bool cameraAndMicrophone =
        asked.has(Permission::camera) && asked.has(Permission::microphone);
    std::vector<PermissionWish> wishes;
    for (Permission one : asked.each())
        switch (one)
        {
        case Permission::notifications:
            wishes.push_back(PermissionWish::showNotifications);
            break;
        case Permission::geolocation:
            wishes.push_back(PermissionWish::knowLocation);
            break;
        case Permission::camera:
            wishes.push_back(cameraAndMicrophone ? PermissionWish::useCameraAndMicrophone
                                                 : PermissionWish::useCamera);
            break;
        case Permission::microphone:
            // The pair was already added at the camera: location, camera and microphone give
            // knowLocation and useCameraAndMicrophone, two wishes for three permissions.
            if (!cameraAndMicrophone)
                wishes.push_back(PermissionWish::useMicrophone);
            break;
        case Permission::clipboardRead:
            wishes.push_back(PermissionWish::seeClipboard);
            break;
        case Permission::screen:
            wishes.push_back(PermissionWish::shareScreen);
            break;
        }
    return wishes;
}
} // namespace quillmere
