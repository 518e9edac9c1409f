// What a user can do with a browser view beyond the page itself, as WebView2 gives it by
// default: back, forward and reload from the keyboard and the mouse's side buttons. The page gets
// each key first, as in Chromium: a key whose keydown the page cancels (an editor's Ctrl+R) stays
// the page's. Addresses of other schemes are SchemeHandOver's.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

namespace quillmere
{
enum class NavigationCommand
{
    none, // the event is the page's
    back,
    forward,
    reload,
    reloadBypassingCache,
};

// Alt+Left and Alt+Right, the keyboard's Back, Forward and Reload keys, F5 and Ctrl+R (with
// Shift or Ctrl+F5 past the cache). Backspace and everything else stay plain keys. Lock and
// NumLock states do not count as modifiers.
NavigationCommand commandForKey(guint keyval, GdkModifierType state) noexcept;

// The mouse's back (8) and forward (9) buttons.
NavigationCommand commandForButton(guint button) noexcept;

// Connects the keys and the mouse buttons to `view`. The handlers keep no state, so they need
// nothing to outlive them.
void addNavigationBehaviour(WebKitWebView* view);
} // namespace quillmere
