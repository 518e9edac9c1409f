// How the engine tests drive a real view under Xvfb: the main loop run until something holds,
// scripts evaluated in the top document, loads counted, and keys and mouse buttons sent through
// GTK's own event path, as the display would deliver them.
#pragma once

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <functional>
#include <string>
#include <vector>

namespace quillmere
{
// Runs the main loop until `done` holds. The time limit is only a safety net for a hung engine:
// nothing depends on how fast it is.
inline bool pumpUntil(const std::function<bool()>& done)
{
    bool expired = false;
    const guint net = g_timeout_add_seconds(
        120,
        [](gpointer flag) -> gboolean
        {
            *static_cast<bool*>(flag) = true;
            return G_SOURCE_REMOVE;
        },
        &expired);
    while (!done() && !expired)
        g_main_context_iteration(nullptr, TRUE);
    if (!expired)
        g_source_remove(net);
    return !expired;
}

// Evaluates `script` in the view's top document and hands back its value as JSON text.
inline std::string evaluate(WebKitWebView* view, const std::string& script)
{
    struct Result
    {
        bool done = false;
        std::string json;
    } result;
    const std::string wrapped = "JSON.stringify((function() { return " + script + "; })())";
    webkit_web_view_evaluate_javascript(
        view, wrapped.c_str(), -1, nullptr, nullptr, nullptr,
        [](GObject* source, GAsyncResult* async, gpointer data)
        {
            auto* out = static_cast<Result*>(data);
            JSCValue* value =
                webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), async, nullptr);
            if (value && jsc_value_is_string(value))
            {
                char* text = jsc_value_to_string(value);
                out->json = text;
                g_free(text);
            }
            if (value)
                g_object_unref(value);
            out->done = true;
        },
        &result);
    EXPECT_TRUE(pumpUntil([&] { return result.done; })) << script;
    return result.json;
}

// Counts the view's finished loads.
class LoadCounter
{
  public:
    explicit LoadCounter(WebKitWebView* view) : view_(view)
    {
        g_object_add_weak_pointer(G_OBJECT(view), reinterpret_cast<gpointer*>(&view_));
        g_signal_connect(view, "load-changed", G_CALLBACK(changed), this);
    }
    ~LoadCounter()
    {
        if (!view_)
            return; // the view went with its window
        g_signal_handlers_disconnect_by_data(view_, this);
        g_object_remove_weak_pointer(G_OBJECT(view_), reinterpret_cast<gpointer*>(&view_));
    }
    int finished() const { return finished_; }
    // Waits for the next finished load and hands back the view's address then.
    std::string next()
    {
        const int before = finished_;
        EXPECT_TRUE(pumpUntil([&] { return finished_ > before; }));
        const char* address = webkit_web_view_get_uri(view_);
        return address ? address : "";
    }

  private:
    static void changed(WebKitWebView*, WebKitLoadEvent event, gpointer self)
    {
        if (event == WEBKIT_LOAD_FINISHED)
            ++static_cast<LoadCounter*>(self)->finished_;
    }
    WebKitWebView* view_;
    int finished_ = 0;
};

inline GdkDevice* device(bool keyboard)
{
    GdkSeat* seat = gdk_display_get_default_seat(gdk_display_get_default());
    return keyboard ? gdk_seat_get_keyboard(seat) : gdk_seat_get_pointer(seat);
}

// A key event as the display would deliver it to the view's window, so it takes GTK's whole path:
// the window, then its focus widget.
inline void sendKeyEvent(GtkWidget* view, GdkEventType type, guint keyval, guint state)
{
    GdkEvent* event = gdk_event_new(type);
    event->key.window =
        GDK_WINDOW(g_object_ref(gtk_widget_get_window(gtk_widget_get_toplevel(view))));
    event->key.send_event = TRUE;
    event->key.time = GDK_CURRENT_TIME;
    event->key.state = state;
    event->key.keyval = keyval;
    GdkKeymapKey* keys = nullptr;
    gint count = 0;
    if (gdk_keymap_get_entries_for_keyval(gdk_keymap_get_for_display(gdk_display_get_default()),
                                          keyval, &keys, &count) &&
        count > 0)
    {
        event->key.hardware_keycode = static_cast<guint16>(keys[0].keycode);
        event->key.group = static_cast<guint8>(keys[0].group);
    }
    g_free(keys);
    gdk_event_set_device(event, device(true));
    gtk_main_do_event(event);
    gdk_event_free(event);
}

// A key pressed and let go.
inline void sendKey(GtkWidget* view, guint keyval, guint state = 0)
{
    sendKeyEvent(view, GDK_KEY_PRESS, keyval, state);
    sendKeyEvent(view, GDK_KEY_RELEASE, keyval, state);
}

// A mouse button press and release at (x, y) in the view.
inline void sendButton(GtkWidget* view, guint button, double x = 10, double y = 10)
{
    for (GdkEventType type : {GDK_BUTTON_PRESS, GDK_BUTTON_RELEASE})
    {
        GdkEvent* event = gdk_event_new(type);
        event->button.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(view)));
        event->button.send_event = TRUE;
        event->button.time = GDK_CURRENT_TIME;
        event->button.x = x;
        event->button.y = y;
        event->button.button = button;
        gdk_event_set_device(event, device(false));
        gtk_main_do_event(event);
        gdk_event_free(event);
    }
}

// Runs xdotool with `arguments` against the test's X server: input as a user's, through the
// display.
inline void xdotool(const std::vector<std::string>& arguments)
{
    std::vector<gchar*> argv{const_cast<gchar*>("xdotool")};
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<gchar*>(argument.c_str()));
    argv.push_back(nullptr);
    gint status = 0;
    GError* error = nullptr;
    const gboolean ran = g_spawn_sync(nullptr, argv.data(), nullptr, G_SPAWN_SEARCH_PATH, nullptr,
                                      nullptr, nullptr, nullptr, &status, &error);
    EXPECT_TRUE(ran && g_spawn_check_wait_status(status, nullptr))
        << "xdotool: " << (error ? error->message : "failed");
    g_clear_error(&error);
}

// Runs xdotool with `arguments` while the main loop runs, so the shell answers each event as it
// comes (a question that a first click brings is there for the second, as for a user's).
inline void xdotoolLive(const std::vector<std::string>& arguments)
{
    std::vector<gchar*> argv{const_cast<gchar*>("xdotool")};
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<gchar*>(argument.c_str()));
    argv.push_back(nullptr);
    GPid child = 0;
    GError* error = nullptr;
    const gboolean ran = g_spawn_async(nullptr, argv.data(), nullptr,
                                       GSpawnFlags(G_SPAWN_SEARCH_PATH | G_SPAWN_DO_NOT_REAP_CHILD),
                                       nullptr, nullptr, &child, &error);
    ASSERT_TRUE(ran) << "xdotool: " << (error ? error->message : "failed");
    struct Ended
    {
        bool done = false;
        gint status = 0;
    } ended;
    g_child_watch_add(
        child,
        [](GPid pid, gint status, gpointer data)
        {
            static_cast<Ended*>(data)->status = status;
            static_cast<Ended*>(data)->done = true;
            g_spawn_close_pid(pid);
        },
        &ended);
    ASSERT_TRUE(pumpUntil([&] { return ended.done; }));
    EXPECT_TRUE(g_spawn_check_wait_status(ended.status, nullptr)) << "xdotool failed";
}

// The middle of `widget` on the screen, as xdotool's "mousemove" takes it.
inline std::vector<std::string> middleOnScreen(GtkWidget* widget)
{
    GtkWidget* toplevel = gtk_widget_get_toplevel(widget);
    int x = 0;
    int y = 0;
    gtk_widget_translate_coordinates(widget, toplevel, gtk_widget_get_allocated_width(widget) / 2,
                                     gtk_widget_get_allocated_height(widget) / 2, &x, &y);
    int left = 0;
    int top = 0;
    gdk_window_get_origin(gtk_widget_get_window(toplevel), &left, &top);
    return {std::to_string(left + x), std::to_string(top + y)};
}

// The visible top-level windows other than `main`: a pop-up, a dialog.
inline std::vector<GtkWindow*> otherWindows(GtkWindow* main)
{
    std::vector<GtkWindow*> found;
    GList* all = gtk_window_list_toplevels();
    for (GList* item = all; item; item = item->next)
        if (item->data != main && gtk_widget_get_visible(GTK_WIDGET(item->data)))
            found.push_back(GTK_WINDOW(item->data));
    g_list_free(all);
    return found;
}

// Waits for a visible top-level window other than `main` and hands it back; null when none came.
inline GtkWindow* waitForOtherWindow(GtkWindow* main)
{
    GtkWindow* other = nullptr;
    EXPECT_TRUE(pumpUntil(
        [&]
        {
            const std::vector<GtkWindow*> others = otherWindows(main);
            other = others.empty() ? nullptr : others.back();
            return other != nullptr;
        }));
    return other;
}
} // namespace quillmere
