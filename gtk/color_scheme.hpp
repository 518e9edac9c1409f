// The desktop's light or dark style, as WebView2 follows the system's app theme: pages see
// `prefers-color-scheme: dark` when the user prefers dark, and the shell's own bars and dialogs
// are dark too. GTK 3 does not read the style itself (libadwaita does), so the shell reads the
// `color-scheme` setting of the desktop's settings portal (org.freedesktop.portal.Settings, in
// the "org.freedesktop.appearance" namespace: 1 prefers dark, 2 prefers light, 0 says nothing)
// and follows its SettingChanged signal while it runs. It does so through GTK's
// `gtk-application-prefer-dark-theme`, from which GTK draws the theme's dark variant and the
// engine takes the pages' scheme. Where the portal says nothing, or there is none, GTK's own
// settings decide as they did before: that switch as the desktop set it, and the theme's name
// ("Adwaita-dark", GTK_THEME=Adwaita:dark).
#pragma once

#include <cstdint>
#include <optional>

namespace quillmere
{
// The portal's `color-scheme` values.
enum class PortalColorScheme : std::uint32_t
{
    noPreference = 0,
    preferDark = 1,
    preferLight = 2,
};

// Whether the dark variant is asked of GTK, given the portal's value (none without a portal)
// and GTK's own setting as the desktop gave it. A value the portal does not define says nothing.
bool prefersDarkVariant(std::optional<std::uint32_t> portal, bool gtkOwnSetting) noexcept;

// Reads the portal's setting and follows it for the rest of the process, once: later calls do
// nothing. Call after GTK is initialised and before the first window shows, so the first frame
// is drawn in the user's style. The first read waits for the portal (on a session bus reached
// already) at most a moment; one that answers later still counts.
void followDesktopColorScheme();
} // namespace quillmere
