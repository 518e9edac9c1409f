// The print key.
#include "gtk/print_key.hpp"

#include "gtk/shortcut_keys.hpp"

#include <new>

namespace quillmere
{
namespace
{
// Runs the print dialog for the view that `reference` (a GWeakRef) names, if it still exists.
// The dialog runs a loop of its own until it closes, as the engine's own for window.print() does.
gboolean printLater(gpointer reference) noexcept
{
    auto* view = static_cast<WebKitWebView*>(g_weak_ref_get(static_cast<GWeakRef*>(reference)));
    if (!view)
        return G_SOURCE_REMOVE;
    GtkWidget* window = gtk_widget_get_toplevel(GTK_WIDGET(view));
    if (GTK_IS_WINDOW(window) && gtk_widget_get_mapped(GTK_WIDGET(view)))
    {
        WebKitPrintOperation* print = webkit_print_operation_new(view);
        // The operation prints after the dialog has returned, so a page being printed keeps it
        // until it has finished, as the engine does for window.print().
        if (webkit_print_operation_run_dialog(print, GTK_WINDOW(window)) ==
            WEBKIT_PRINT_OPERATION_RESPONSE_PRINT)
            g_signal_connect(print, "finished", G_CALLBACK(g_object_unref), nullptr);
        else
            g_object_unref(print);
    }
    g_object_unref(view);
    return G_SOURCE_REMOVE;
}

void forget(gpointer reference) noexcept
{
    g_weak_ref_clear(static_cast<GWeakRef*>(reference));
    delete static_cast<GWeakRef*>(reference);
}

// Runs after the view's own handler: only for a Ctrl+P that the page did not cancel (see
// navigation.cpp). The dialog opens from the main loop, not from inside the engine's handing
// back of the key.
gboolean keyPressed(GtkWidget* view, GdkEventKey* event, gpointer) noexcept
{
    if (!isPrintKey(shortcutKeyval(event), event->state))
        return FALSE;
    auto* reference = new (std::nothrow) GWeakRef;
    if (!reference)
        return TRUE;
    g_weak_ref_init(reference, view);
    g_idle_add_full(G_PRIORITY_DEFAULT_IDLE, printLater, reference, forget);
    return TRUE;
}
} // namespace

bool isPrintKey(guint keyval, guint state) noexcept
{
    return (keyval == GDK_KEY_p || keyval == GDK_KEY_P) &&
           shortcutModifiers(state) == GDK_CONTROL_MASK;
}

void addPrintKey(WebKitWebView* view)
{
    // Load bearing: connected after, so the page sees the key first.
    g_signal_connect_after(view, "key-press-event", G_CALLBACK(keyPressed), nullptr);
}
} // namespace quillmere
