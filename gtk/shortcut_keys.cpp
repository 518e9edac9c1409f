// Keys as the view's shortcuts read them.
#include "gtk/shortcut_keys.hpp"

namespace quillmere
{
guint shortcutKeyval(const GdkEventKey* event) noexcept
{
    // Latin-1 symbols and the function, keypad and modifier keys (0xff..) are what the
    // shortcuts name; a letter of another script is looked up in the first group.
    if (event->keyval < 0x100 || (event->keyval & 0xff00) == 0xff00 || event->group == 0)
        return event->keyval;
    GdkDisplay* display =
        event->window ? gdk_window_get_display(event->window) : gdk_display_get_default();
    guint keyval = 0;
    if (display && gdk_keymap_translate_keyboard_state(gdk_keymap_get_for_display(display),
                                                       event->hardware_keycode,
                                                       static_cast<GdkModifierType>(event->state),
                                                       0, &keyval, nullptr, nullptr, nullptr))
        return keyval;
    return event->keyval;
}

guint shortcutModifiers(guint state) noexcept
{
    return state & (GDK_CONTROL_MASK | GDK_SHIFT_MASK | GDK_MOD1_MASK | GDK_SUPER_MASK |
                    GDK_HYPER_MASK | GDK_META_MASK);
}
} // namespace quillmere
