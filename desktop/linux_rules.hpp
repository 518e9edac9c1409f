// The launch sequence's Linux-specific decisions, as pure functions: where the browser profile
// and the HTTP cache live and what the fallback and no-display messages say.
#pragma once

#include <string>
#include <string_view>

namespace quillmere
{
namespace detail
{
// A base directory of the XDG rules: `value` when it is an absolute path (the rules ignore a
// relative one), else HOME followed by `inHome`; trailing slashes dropped, then "Quillmere".
inline std::string xdgFolder(std::string_view value, std::string_view home, std::string_view inHome)
{
    std::string folder;
    if (!value.empty() && value.front() == '/')
        folder = value;
    else
    {
        folder = home;
        if (!folder.empty() && folder.back() != '/')
            folder += '/';
        folder += inHome;
    }
    while (folder.size() > 1 && folder.back() == '/')
        folder.pop_back();
    if (folder != "/")
        folder += '/';
    folder += "Quillmere";
    return folder;
}
} // namespace detail

// The per-user data folder followed by "Quillmere" and "WebView": XDG_DATA_HOME when it is an
// absolute path, else HOME's ".local/share". With neither, the relative
// ".local/share/Quillmere/WebView".
inline std::string linuxProfileFolder(std::string_view xdgDataHome, std::string_view home)
{
    return detail::xdgFolder(xdgDataHome, home, ".local/share") + "/WebView";
}

// The per-user cache folder followed by "Quillmere", where the HTTP cache lives apart from the
// profile (so a cleaner of caches may empty it): XDG_CACHE_HOME when it is an absolute path,
// else HOME's ".cache".
inline std::string linuxCacheFolder(std::string_view xdgCacheHome, std::string_view home)
{
    return detail::xdgFolder(xdgCacheHome, home, ".cache");
}

// The fallback message on Linux: the same two paragraphs, naming the engine the shell needs.
inline std::string linuxFallbackMessage()
{
    return "This computer needs the WebKitGTK web engine to run the Quillmere app.\n\nQuillmere "
           "will open in your web browser instead. You can install WebKitGTK (libwebkit2gtk-4.1) "
           "with your system's package manager and then open the app again.";
}

// The one log line when there is no display at all: nothing can be shown, and a browser started
// now would have no display either.
inline constexpr std::string_view linuxNoDisplayMessage =
    "Quillmere needs a graphical session to show its window: no display could be opened "
    "(DISPLAY and WAYLAND_DISPLAY name none that answers)";
} // namespace quillmere
