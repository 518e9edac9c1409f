// The context menu of every view, the main window's and each pop-up's: on editable text the
// engine's spelling guesses, then Cut, Copy, Paste and Select All; elsewhere none, as on
// Windows (the rule is core's contextMenuItems). With the developer tools' switch on (the view's
// developer extras) the engine's whole menu shows.
#pragma once

#include <webkit2/webkit2.h>

namespace quillmere
{
// Gives `view` the shell's context menu. The handler keeps no state, so nothing needs to outlive
// it.
void addContextMenu(WebKitWebView* view);
} // namespace quillmere
