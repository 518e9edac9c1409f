// Navigation keys and buttons.
#include "gtk/navigation.hpp"

#include "gtk/engine_calls.hpp"
#include "gtk/shortcut_keys.hpp"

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

// Alt+Left and Alt+Right, which the engine never passes back: its default action for an arrow
// key (scrolling) takes them even when the page cancels nothing.
bool isArrow(guint keyval) noexcept
{
    return keyval == GDK_KEY_Left || keyval == GDK_KEY_KP_Left || keyval == GDK_KEY_Right ||
           keyval == GDK_KEY_KP_Right;
}

// The last Alt+arrow the user pressed, until the page says whether it cancelled it.
struct PendingArrow
{
    WebKitWebView* view = nullptr; // a weak pointer
    NavigationCommand command = NavigationCommand::none;

    void set(WebKitWebView* target, NavigationCommand next)
    {
        clear();
        view = target;
        command = next;
        g_object_add_weak_pointer(G_OBJECT(view), reinterpret_cast<gpointer*>(&view));
    }
    void clear() noexcept
    {
        if (view)
            g_object_remove_weak_pointer(G_OBJECT(view), reinterpret_cast<gpointer*>(&view));
        view = nullptr;
        command = NavigationCommand::none;
    }
};

PendingArrow pendingArrow;

constexpr const char* keyHandler = "quillmereKeys";
constexpr const char* keyWorld = "quillmere-keys";

// Runs first in every frame, in a world of its own: once a trusted Alt+Left or Alt+Right keydown
// has gone through all of the page's listeners, says whether the page let it be. The check waits
// for a task of its own, since the page's listeners on the window run after this one.
constexpr const char* keyScript =
    "(function() {"
    "var handler = window.webkit.messageHandlers.quillmereKeys;"
    "window.addEventListener('keydown', function(e) {"
    "if (!e.isTrusted || !e.altKey || e.ctrlKey || e.metaKey || e.shiftKey) return;"
    "if (e.key !== 'ArrowLeft' && e.key !== 'ArrowRight') return;"
    "setTimeout(function() { if (!e.defaultPrevented) handler.postMessage(e.key); }, 0);"
    "}, true);"
    "})();";

// Runs before the view's own handler and lets every key through to the page; an Alt+arrow is
// noted, to be carried out when the page says it did not cancel it (keyReported).
gboolean keyNoted(GtkWidget* view, GdkEventKey* event, gpointer) noexcept
{
    if (!isArrow(event->keyval))
        return FALSE;
    const NavigationCommand command =
        commandForKey(event->keyval, static_cast<GdkModifierType>(event->state));
    if (command != NavigationCommand::none)
        pendingArrow.set(WEBKIT_WEB_VIEW(view), command);
    else
        pendingArrow.clear();
    return FALSE;
}

void keyReported(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer) noexcept
{
    const OwnedText key = scriptMessageText(result);
    if (!key || !pendingArrow.view)
        return;
    const NavigationCommand reported =
        g_strcmp0(key.get(), "ArrowLeft") == 0    ? NavigationCommand::back
        : g_strcmp0(key.get(), "ArrowRight") == 0 ? NavigationCommand::forward
                                                  : NavigationCommand::none;
    if (reported != pendingArrow.command)
        return;
    WebKitWebView* view = pendingArrow.view;
    pendingArrow.clear();
    carryOut(view, reported);
}

// Runs after the view's own handler, which hands every key to the page and returns TRUE. The
// engine sends a key again through GTK only when the page did not handle it (its keydown was not
// cancelled, nothing in the page used it); the view's handler then returns FALSE and this one
// runs. So a page that cancels Ctrl+R keeps its document, as in Chromium and WebView2.
gboolean keyPressed(GtkWidget* view, GdkEventKey* event, gpointer) noexcept
{
    if (isArrow(event->keyval))
        return FALSE; // the page's report decides (keyReported)
    const NavigationCommand command =
        commandForKey(shortcutKeyval(event), static_cast<GdkModifierType>(event->state));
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
    // Load bearing: connected after, so the page sees the key first (see keyPressed).
    g_signal_connect_after(view, "key-press-event", G_CALLBACK(keyPressed), nullptr);
    g_signal_connect(view, "key-press-event", G_CALLBACK(keyNoted), nullptr);
    WebKitUserContentManager* content = webkit_web_view_get_user_content_manager(view);
    // Load bearing: the handler must exist before the script can report through it.
    g_signal_connect(content, "script-message-received::quillmereKeys", G_CALLBACK(keyReported),
                     nullptr);
    webkit_user_content_manager_register_script_message_handler_in_world(content, keyHandler,
                                                                         keyWorld);
    addWorldScript(content, keyScript, keyWorld, WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES);
    g_signal_connect(view, "button-press-event", G_CALLBACK(buttonPressed), nullptr);
}
} // namespace quillmere
