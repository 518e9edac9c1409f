// The main window's title follows its page's, as an app window's does in Chromium: the page's
// title, or the shell's own ("Quillmere") while the page has none. Screen readers hear the same,
// since a window's accessible name is its title. Pop-ups follow their pages' titles themselves
// (gtk/popup_window).
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <string>

namespace quillmere
{
// Keeps `window`'s title on `view`'s page's title, `fallback` while it has none. The fallback is
// kept with the view, so nothing needs to outlive it.
void followPageTitle(GtkWindow* window, WebKitWebView* view, const std::string& fallback);
} // namespace quillmere
