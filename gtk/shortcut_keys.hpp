// How the view's shortcuts read a key: by the key's meaning in the first keyboard layout, so that
// Ctrl+F still finds with a Russian or Greek layout active (as GTK's own accelerators do), and
// with only the modifiers a shortcut can have (Caps Lock and Num Lock do not count).
#pragma once

#include <gtk/gtk.h>

namespace quillmere
{
// The key's symbol: the event's own when it is a Latin one, else what the same key gives in the
// first layout group with the same modifiers.
guint shortcutKeyval(const GdkEventKey* event) noexcept;

// Ctrl, Shift, Alt, Super, Hyper and Meta of `state`.
guint shortcutModifiers(guint state) noexcept;
} // namespace quillmere
