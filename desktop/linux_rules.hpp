// The launch sequence's Linux-specific decisions, as pure functions: where the browser profile
// lives and what the fallback message says.
#pragma once

#include <string>
#include <string_view>

namespace quillmere
{
// The per-user data folder followed by "Quillmere" and "WebView": XDG_DATA_HOME when it is an
// absolute path (the base directory rules ignore a relative one), else HOME's ".local/share".
// With neither, the relative ".local/share/Quillmere/WebView".
inline std::string linuxProfileFolder(std::string_view xdgDataHome, std::string_view home)
{
    std::string folder;
    if (!xdgDataHome.empty() && xdgDataHome.front() == '/')
        folder = xdgDataHome;
    else
    {
        folder = home;
        if (!folder.empty() && folder.back() != '/')
            folder += '/';
        folder += ".local/share";
    }
    while (folder.size() > 1 && folder.back() == '/')
        folder.pop_back();
    if (folder != "/")
        folder += '/';
    folder += "Quillmere/WebView";
    return folder;
}

// The fallback message on Linux: the same two paragraphs, naming the engine the shell needs.
inline std::string linuxFallbackMessage()
{
    return "This computer needs the WebKitGTK web engine to run the Quillmere app.\n\nQuillmere "
           "will open in your web browser instead. You can install WebKitGTK (libwebkit2gtk-4.1) "
           "with your system's package manager and then open the app again.";
}
} // namespace quillmere
