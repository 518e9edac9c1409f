// Navigation keys and buttons, and the hand-over of addresses a view does not show itself.
#include "gtk/navigation.hpp"

#include "core/log.hpp"
#include "core/navigation_rules.hpp"
#include "gtk/display.hpp"

#include <string>

namespace quillmere
{
namespace
{
constexpr guint modifierMask = GDK_CONTROL_MASK | GDK_SHIFT_MASK | GDK_MOD1_MASK | GDK_SUPER_MASK |
                               GDK_HYPER_MASK | GDK_META_MASK;

void carryOut(WebKitWebView* view, NavigationCommand command)
{
    switch (command)
    {
    case NavigationCommand::none:
        return;
    case NavigationCommand::back:
        webkit_web_view_go_back(view);
        return;
    case NavigationCommand::forward:
        webkit_web_view_go_forward(view);
        return;
    case NavigationCommand::reload:
        webkit_web_view_reload(view);
        return;
    case NavigationCommand::reloadBypassingCache:
        webkit_web_view_reload_bypass_cache(view);
        return;
    }
}

// Runs before the view's own key handling, so the page never sees a key that navigates, as
// with the browser's accelerators under WebView2.
gboolean keyPressed(GtkWidget* view, GdkEventKey* event, gpointer) noexcept
{
    const NavigationCommand command =
        commandForKey(event->keyval, static_cast<GdkModifierType>(event->state));
    carryOut(WEBKIT_WEB_VIEW(view), command);
    return command == NavigationCommand::none ? FALSE : TRUE;
}

gboolean buttonPressed(GtkWidget* view, GdkEventButton* event, gpointer) noexcept
{
    if (event->type != GDK_BUTTON_PRESS)
        return FALSE;
    const NavigationCommand command = commandForButton(event->button);
    carryOut(WEBKIT_WEB_VIEW(view), command);
    return command == NavigationCommand::none ? FALSE : TRUE;
}

// The engine raises load-failed for the top-level document only, which is what tells a main
// frame's navigation from a subframe's here: its navigation policy requests carry no frame. A
// subframe that navigates to another scheme fails quietly and nothing is handed over. TRUE keeps
// the engine's error page away, so the page stays as it was.
gboolean loadFailed(WebKitWebView* view, WebKitLoadEvent, gchar* address, GError* error,
                    gpointer) noexcept
{
    if (!address || !error || staysInView(address))
        return FALSE;
    const bool cannotShow = (error->domain == WEBKIT_POLICY_ERROR &&
                             error->code == WEBKIT_POLICY_ERROR_CANNOT_SHOW_URI) ||
                            (error->domain == WEBKIT_NETWORK_ERROR &&
                             error->code == WEBKIT_NETWORK_ERROR_UNKNOWN_PROTOCOL);
    if (!cannotShow)
        return FALSE;
    handOver(GTK_WIDGET(view), address);
    return TRUE;
}
} // namespace

NavigationCommand commandForKey(guint keyval, GdkModifierType state) noexcept
{
    const guint modifiers = state & modifierMask;
    const bool alt = modifiers == GDK_MOD1_MASK;
    const bool ctrl = modifiers == GDK_CONTROL_MASK;
    const bool ctrlShift = modifiers == (GDK_CONTROL_MASK | GDK_SHIFT_MASK);
    switch (keyval)
    {
    case GDK_KEY_Left:
    case GDK_KEY_KP_Left:
        return alt ? NavigationCommand::back : NavigationCommand::none;
    case GDK_KEY_Right:
    case GDK_KEY_KP_Right:
        return alt ? NavigationCommand::forward : NavigationCommand::none;
    case GDK_KEY_Back:
        return modifiers == 0 ? NavigationCommand::back : NavigationCommand::none;
    case GDK_KEY_Forward:
        return modifiers == 0 ? NavigationCommand::forward : NavigationCommand::none;
    case GDK_KEY_F5:
        if (modifiers == 0)
            return NavigationCommand::reload;
        return ctrl || modifiers == GDK_SHIFT_MASK ? NavigationCommand::reloadBypassingCache
                                                   : NavigationCommand::none;
    case GDK_KEY_Reload:
    case GDK_KEY_Refresh:
        return modifiers == 0 ? NavigationCommand::reload : NavigationCommand::none;
    case GDK_KEY_r:
    case GDK_KEY_R:
        if (ctrl)
            return NavigationCommand::reload;
        return ctrlShift ? NavigationCommand::reloadBypassingCache : NavigationCommand::none;
    default:
        return NavigationCommand::none;
    }
}

NavigationCommand commandForButton(guint button) noexcept
{
    switch (button)
    {
    case 8:
        return NavigationCommand::back;
    case 9:
        return NavigationCommand::forward;
    default:
        return NavigationCommand::none;
    }
}

void addNavigationBehaviour(WebKitWebView* view)
{
    g_signal_connect(view, "key-press-event", G_CALLBACK(keyPressed), nullptr);
    g_signal_connect(view, "button-press-event", G_CALLBACK(buttonPressed), nullptr);
    g_signal_connect(view, "load-failed", G_CALLBACK(loadFailed), nullptr);
}

void handOver(GtkWidget* widget, const char* address) noexcept
{
    GError* error = nullptr;
    if (!launchDefaultHandler(gtk_widget_get_display(widget), address, &error))
    {
        try
        {
            logLine(std::string("No program took the address: ") +
                    (error && error->message ? error->message : "unknown reason"));
        }
        catch (...)
        {
        }
        g_clear_error(&error);
    }
}
} // namespace quillmere
