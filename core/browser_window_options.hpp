// The settings a browser window is created with.
#pragma once

#include <cstdint>
#include <string>

namespace quillmere
{
struct BrowserWindowOptions
{
    bool devTools = false;      // browser context menus and developer tools (one switch)
    std::string userDataFolder; // browser profile folder; empty: the control's own default
    bool autoFocus = false;     // move keyboard focus into the control on every activation
    std::string title;          // caption
    std::uint32_t width = 0;    // outer width in physical pixels; 0: 640
    std::uint32_t height = 0;   // outer height in physical pixels; 0: 480
    std::uint32_t iconId = 0;   // icon group resource id; 0: the system's default icon
    bool center = false;        // centre on the primary screen; false: the system places it
};
} // namespace quillmere
