// Page zoom: keys, the wheel, the level per site and the label that shows it.
#include "gtk/page_zoom.hpp"

#include "core/handover_rules.hpp"
#include "gtk/engine_calls.hpp"
#include "gtk/shortcut_keys.hpp"
#include "gtk/view_frame.hpp"

namespace quillmere
{
namespace
{
// How long the level stays over the page after a change.
constexpr guint levelShownFor = 1500; // milliseconds

constexpr const char* wheelHandler = "quillmereZoom";
constexpr const char* wheelWorld = "quillmere-zoom";

// Runs first in every frame, in a world of its own. The engine scrolls a page with Ctrl held as
// without it, and gives a turn of the wheel back only when the page neither cancelled nor scrolled
// it, so on a page that scrolls Ctrl+wheel would scroll. This puts a listener of its own after all
// of the page's (added to the window's bubbling listeners as the event starts, so after those the
// page has): a turn the page did not cancel is cancelled there, so nothing scrolls, and reported
// in wheel notches (wheelDeltaY is 120 a notch, up positive) to be zoomed by. A listener that can
// cancel makes the engine wait for the page on every turn of the wheel, so it is there only around
// the time Ctrl is down: from the frame's Ctrl keydown, or a move of the pointer over the frame
// with Ctrl held (the keys go to the focused frame only), to a second after its keyup or a move
// without Ctrl.
// - The second is load bearing: the engine can hand the page a turn of the wheel after a keyup
//   that came later, and a turn with Ctrl held must still find the listener.
// - Moves at the last move's place on the screen are the engine's own, sent after a zoom changes
//   the layout; Ctrl reads as up in them whatever the keys are, so they change nothing.
// A turn the listener could not cancel (the engine learns of it with the page's next frame) is
// left to scroll. A turn that reaches no such listener comes back from the engine as before,
// unless the page scrolled it.
constexpr const char* wheelScript =
    "(function() {"
    "if (window.__quillmereZoom) return;"
    "window.__quillmereZoom = true;"
    "var handler = window.webkit.messageHandlers.quillmereZoom;"
    "function turned(e) {"
    "if (!e.isTrusted || !e.ctrlKey || e.altKey || e.metaKey || e.shiftKey) return;"
    "var done = false;"
    "function last(ev) {"
    "if (ev !== e || done) return;"
    "done = true;"
    "window.removeEventListener('wheel', last);"
    "if (e.defaultPrevented || !e.wheelDeltaY) return;"
    "e.preventDefault();"
    "if (e.defaultPrevented) handler.postMessage(e.wheelDeltaY / 120); }"
    "window.addEventListener('wheel', last, {passive: false});"
    "setTimeout(function() { done = true; window.removeEventListener('wheel', last); }, 0); }"
    "var armed = false, disarming = 0;"
    "function disarm() {"
    "disarming = 0; armed = false;"
    "window.removeEventListener('wheel', turned, {capture: true}); }"
    "function arm(on) {"
    "if (on) {"
    "clearTimeout(disarming); disarming = 0;"
    "if (!armed) window.addEventListener('wheel', turned, {capture: true, passive: false});"
    "armed = true; }"
    "else if (armed && !disarming) disarming = setTimeout(disarm, 1000); }"
    "window.addEventListener('keydown', function(e) {"
    "if (e.isTrusted && e.key === 'Control') arm(true); }, true);"
    "window.addEventListener('keyup', function(e) { if (e.key === 'Control') arm(false); }, true);"
    "var screenX = NaN, screenY = NaN;"
    "window.addEventListener('mousemove', function(e) {"
    "if (!e.isTrusted) return;"
    "var moved = e.screenX !== screenX || e.screenY !== screenY;"
    "screenX = e.screenX; screenY = e.screenY;"
    "if (moved || e.ctrlKey) arm(e.ctrlKey); }, {capture: true, passive: true});"
    "})();";

// The zoom of the view that last had Ctrl+wheel over it: the one that a report from the page is
// about (the reports of a pop-up the page opened come through its opener's content manager).
PageZoom* wheeled = nullptr;
} // namespace

ZoomCommand zoomCommandForKey(guint keyval, guint state) noexcept
{
    const guint modifiers = shortcutModifiers(state);
    const bool ctrl = modifiers == GDK_CONTROL_MASK;
    const bool ctrlMaybeShift = (modifiers & ~GDK_SHIFT_MASK) == GDK_CONTROL_MASK;
    switch (keyval)
    {
    case GDK_KEY_plus:
    case GDK_KEY_equal:
    case GDK_KEY_KP_Add:
        return ctrlMaybeShift ? ZoomCommand::in : ZoomCommand::none;
    case GDK_KEY_minus:
    case GDK_KEY_underscore:
    case GDK_KEY_KP_Subtract:
        return ctrlMaybeShift ? ZoomCommand::out : ZoomCommand::none;
    case GDK_KEY_0:
    case GDK_KEY_KP_0:
    case GDK_KEY_KP_Insert: // the keypad's 0 with Num Lock off
        return ctrl ? ZoomCommand::reset : ZoomCommand::none;
    default:
        return ZoomCommand::none;
    }
}

PageZoom::~PageZoom()
{
    if (wheeled == this)
        wheeled = nullptr;
    if (hideTimer_)
        g_source_remove(hideTimer_);
    if (view_)
    {
        g_signal_handlers_disconnect_by_data(view_, this);
        g_object_remove_weak_pointer(G_OBJECT(view_), reinterpret_cast<gpointer*>(&view_));
    }
    if (label_)
        g_signal_handlers_disconnect_by_data(label_, this);
}

void PageZoom::attach(WebKitWebView* view, GtkOverlay* overlay, SiteStore& sites)
{
    view_ = view;
    sites_ = &sites;
    g_object_add_weak_pointer(G_OBJECT(view_), reinterpret_cast<gpointer*>(&view_));
    label_ = addFloatingLabel(overlay, "zoom-level", GTK_ALIGN_END, GTK_ALIGN_START);
    gtk_widget_set_margin_top(GTK_WIDGET(label_), 8);
    gtk_widget_set_margin_end(GTK_WIDGET(label_), 8);
    g_signal_connect(label_, "destroy", G_CALLBACK(labelDestroyed), this);
    // Load bearing: both connected after the view's own handlers, which hand the key and the
    // wheel to the page; the engine gives them back, and these run, only when the page did not
    // cancel them (see navigation.cpp).
    g_signal_connect_after(view_, "key-press-event", G_CALLBACK(keyPressed), this);
    g_signal_connect_after(view_, "scroll-event", G_CALLBACK(scrolled), this);
    g_signal_connect(view_, "scroll-event", G_CALLBACK(wheelNoted), this);
    g_signal_connect(view_, "load-changed", G_CALLBACK(loadChanged), this);
    WebKitUserContentManager* content = webkit_web_view_get_user_content_manager(view_);
    // Load bearing: the handler must exist before the script can report through it.
    g_signal_connect(content, "script-message-received::quillmereZoom", G_CALLBACK(wheelReported),
                     nullptr);
    webkit_user_content_manager_register_script_message_handler_in_world(content, wheelHandler,
                                                                         wheelWorld);
    addWorldScript(content, wheelScript, wheelWorld, WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES);
}

void PageZoom::change(double level)
{
    if (!view_)
        return;
    webkit_web_view_set_zoom_level(view_, level);
    // A page with no site to keep it for (a local file) keeps its level until it goes.
    if (SiteSettings::canRemember(origin_))
    {
        if (isDefaultZoom(level))
            sites_->erase(origin_, zoomSettingName);
        else
            sites_->set(origin_, zoomSettingName, zoomSettingValue(level));
    }
    showLevel(level);
}

void PageZoom::showLevel(double level)
{
    if (!label_)
        return;
    gtk_label_set_text(label_, zoomPercentText(level).c_str());
    gtk_widget_show(GTK_WIDGET(label_));
    if (hideTimer_)
        g_source_remove(hideTimer_);
    hideTimer_ = g_timeout_add(levelShownFor, hideLevel, this);
}

gboolean PageZoom::keyPressed(GtkWidget*, GdkEventKey* event, gpointer self) noexcept
{
    auto* zoom = static_cast<PageZoom*>(self);
    const ZoomCommand command = zoomCommandForKey(shortcutKeyval(event), event->state);
    if (command == ZoomCommand::none || !zoom->view_)
        return FALSE;
    const double level = webkit_web_view_get_zoom_level(zoom->view_);
    try
    {
        zoom->change(command == ZoomCommand::in    ? nextZoomStep(level)
                     : command == ZoomCommand::out ? previousZoomStep(level)
                                                   : 1.0);
    }
    catch (...)
    {
    }
    return TRUE;
}

gboolean PageZoom::scrolled(GtkWidget*, GdkEventScroll* event, gpointer self) noexcept
{
    auto* zoom = static_cast<PageZoom*>(self);
    if (shortcutModifiers(event->state) != GDK_CONTROL_MASK || !zoom->view_)
        return FALSE;
    double notches = 0;
    switch (event->direction)
    {
    case GDK_SCROLL_UP:
        notches = 1;
        break;
    case GDK_SCROLL_DOWN:
        notches = -1;
        break;
    case GDK_SCROLL_SMOOTH:
        // The end of a touchpad's gesture: what it left over goes.
        if (gdk_event_is_scroll_stop_event(reinterpret_cast<GdkEvent*>(event)))
            zoom->wheel_.reset();
        notches = -event->delta_y;
        break;
    case GDK_SCROLL_LEFT:
    case GDK_SCROLL_RIGHT:
        return FALSE;
    }
    try
    {
        zoom->turn(notches);
    }
    catch (...)
    {
    }
    return TRUE;
}

gboolean PageZoom::wheelNoted(GtkWidget*, GdkEventScroll* event, gpointer self) noexcept
{
    if (shortcutModifiers(event->state) == GDK_CONTROL_MASK)
        wheeled = static_cast<PageZoom*>(self);
    return FALSE;
}

void PageZoom::wheelReported(WebKitUserContentManager*, WebKitJavascriptResult* result,
                             gpointer) noexcept
{
    JSCValue* value = result ? webkit_javascript_result_get_js_value(result) : nullptr;
    if (!value || !jsc_value_is_number(value) || !wheeled)
        return;
    try
    {
        wheeled->turn(jsc_value_to_double(value));
    }
    catch (...)
    {
    }
}

void PageZoom::turn(double notches)
{
    if (!view_)
        return;
    const int steps = wheel_.add(notches);
    if (steps == 0)
        return;
    double level = webkit_web_view_get_zoom_level(view_);
    for (int step = 0; step < steps; ++step)
        level = nextZoomStep(level);
    for (int step = 0; step > steps; --step)
        level = previousZoomStep(level);
    change(level);
}

void PageZoom::loadChanged(WebKitWebView* view, WebKitLoadEvent event, gpointer self) noexcept
{
    if (event != WEBKIT_LOAD_COMMITTED)
        return;
    auto* zoom = static_cast<PageZoom*>(self);
    try
    {
        const char* address = webkit_web_view_get_uri(view);
        std::string origin = originOf(address ? address : "");
        const double shown = webkit_web_view_get_zoom_level(view);
        double level = 1.0;
        if (SiteSettings::canRemember(origin))
        {
            if (const auto kept = zoom->sites_->get(origin, zoomSettingName))
                level = parseZoomSetting(*kept).value_or(1.0);
        }
        else if (origin == zoom->origin_)
            level = shown; // another document of the same local page keeps its level
        zoom->origin_ = std::move(origin);
        zoom->wheel_.reset();
        if (level != shown)
        {
            webkit_web_view_set_zoom_level(view, level);
            zoom->showLevel(level);
        }
    }
    catch (...)
    {
    }
}

gboolean PageZoom::hideLevel(gpointer self) noexcept
{
    auto* zoom = static_cast<PageZoom*>(self);
    zoom->hideTimer_ = 0;
    if (zoom->label_)
        gtk_widget_hide(GTK_WIDGET(zoom->label_));
    return G_SOURCE_REMOVE;
}

void PageZoom::labelDestroyed(GtkWidget*, gpointer self) noexcept
{
    static_cast<PageZoom*>(self)->label_ = nullptr;
}
} // namespace quillmere
