// The fullscreen key.
#include "gtk/fullscreen_key.hpp"

#include "gtk/shortcut_keys.hpp"

namespace quillmere
{
namespace
{
// Runs after the view's own handler: only for an F11 that the page did not cancel (see
// navigation.cpp).
gboolean keyPressed(GtkWidget* view, GdkEventKey* event, gpointer) noexcept
{
    if (!isFullscreenKey(event->keyval, event->state))
        return FALSE;
    GtkWidget* window = gtk_widget_get_toplevel(view);
    GdkWindow* shown = GTK_IS_WINDOW(window) ? gtk_widget_get_window(window) : nullptr;
    if (!shown)
        return FALSE;
    if (gdk_window_get_state(shown) & GDK_WINDOW_STATE_FULLSCREEN)
        gtk_window_unfullscreen(GTK_WINDOW(window));
    else
        gtk_window_fullscreen(GTK_WINDOW(window));
    return TRUE;
}
} // namespace

bool isFullscreenKey(guint keyval, guint state) noexcept
{
    return keyval == GDK_KEY_F11 && shortcutModifiers(state) == 0;
}

void addFullscreenKey(WebKitWebView* view)
{
    // Load bearing: connected after, so the page sees the key first.
    g_signal_connect_after(view, "key-press-event", G_CALLBACK(keyPressed), nullptr);
}
} // namespace quillmere
