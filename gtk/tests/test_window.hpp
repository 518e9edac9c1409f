// What the GTK tests make their windows with: a fresh profile folder of their own, a title and a
// small size.
#pragma once

#include "gtk/browser_window.hpp"

#include <cstdlib>
#include <filesystem>
#include <string>

namespace quillmere
{
// A new empty folder under the system's temporary folder; empty when none could be made.
inline std::string temporaryFolder()
{
    std::string pattern =
        (std::filesystem::temp_directory_path() / "quillmere-gtk-XXXXXX").string();
    return mkdtemp(pattern.data()) ? pattern : std::string();
}

// An 800 by 600 window titled "Quillmere test" with a profile of its own.
inline BrowserWindowOptions testWindowOptions()
{
    BrowserWindowOptions options;
    options.userDataFolder = temporaryFolder();
    options.title = "Quillmere test";
    options.width = 800;
    options.height = 600;
    return options;
}
} // namespace quillmere
