// F11 puts a view's window into fullscreen and out of it again, as in a browser, in the main
// window and in pop-ups. The page gets the key first, as with every shortcut of the view: a page
// that cancels F11 keeps it. Escape stays the engine's: it leaves a page's own fullscreen
// (requestFullscreen), and does nothing to a window the user put into fullscreen with F11.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

namespace quillmere
{
// Whether a key is the fullscreen key: F11 without modifiers (Caps Lock and Num Lock aside).
bool isFullscreenKey(guint keyval, guint state) noexcept;

// Gives `view` the key. The handler keeps no state, so nothing needs to outlive it.
void addFullscreenKey(WebKitWebView* view);
} // namespace quillmere
