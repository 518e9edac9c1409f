// A view's tools in the real engine under Xvfb, used as a person would: keys through GTK's event
// path, the pointer and the wheel through the X server (xdotool), the bars and labels read off
// the window's own widgets. The find bar, zoom kept per site, the print key and the link bubble,
// in the main window and in a pop-up; the page gets every key and wheel turn first. Pages come
// from a small HTTP server of the test's own, so two origins are at hand (127.0.0.1 and
// localhost on one port).
#include "gtk/browser_window.hpp"
#include "gtk/find_bar.hpp"
#include "gtk/page_zoom.hpp"
#include "gtk/print_key.hpp"
#include "gtk/site_store.hpp"
#include "gtk/view_frame.hpp"
#include "gtk/tests/page_server.hpp"
#include "gtk/tests/test_window.hpp"
#include "gtk/tests/view_driver.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace quillmere
{
namespace
{
// Loads `address` into `view` and waits until it has loaded.
void load(WebKitWebView* view, const std::string& address)
{
    webkit_web_view_load_uri(view, address.c_str());
    ASSERT_TRUE(pumpUntil(
        [&]
        {
            const char* shown = webkit_web_view_get_uri(view);
            return !webkit_web_view_is_loading(view) && shown && address == shown;
        }));
}

// Waits until the page's own listeners (every test page has them) have seen `keys` keys and
// `wheels` turns of the wheel with Ctrl, and a timer of the page's own has run after them: by
// then the engine has handed back each one that the page did not cancel.
void settle(WebKitWebView* view, int keys, int wheels = 0)
{
    ASSERT_TRUE(pumpUntil(
        [&]
        {
            return evaluate(view, "[keys.length, wheels]") ==
                   "[" + std::to_string(keys) + "," + std::to_string(wheels) + "]";
        }));
    evaluate(view, "setTimeout(function() { window.later = true; }, 10), window.later = false");
    ASSERT_TRUE(pumpUntil([&] { return evaluate(view, "window.later") == "true"; }));
}

// Runs the main loop until everything ready to run at idle priority has run.
void drainIdle()
{
    bool ran = false;
    g_idle_add_full(
        G_PRIORITY_LOW,
        [](gpointer flag) -> gboolean
        {
            *static_cast<bool*>(flag) = true;
            return G_SOURCE_REMOVE;
        },
        &ran, nullptr);
    ASSERT_TRUE(pumpUntil([&] { return ran; }));
}

// Presses Ctrl on the page and waits for the page's next frames, as a hand does before it turns
// the wheel: the engine learns of the page's listeners for the wheel with a frame.
void holdControl(WebKitWebView* view)
{
    const std::string before = evaluate(view, "controls");
    sendKeyEvent(GTK_WIDGET(view), GDK_KEY_PRESS, GDK_KEY_Control_L, 0);
    ASSERT_TRUE(pumpUntil([&] { return evaluate(view, "controls") != before; }))
        << "the page did not see Ctrl";
    evaluate(view, "requestAnimationFrame(function() { requestAnimationFrame(function() {"
                   " window.framed = true; }); }), window.framed = false");
    ASSERT_TRUE(pumpUntil([&] { return evaluate(view, "window.framed") == "true"; }));
}

// A touchpad's scroll over the view with Ctrl held: `deltaY` of a notch, negative upwards.
void sendSmoothScroll(GtkWidget* view, double deltaY)
{
    GdkEvent* event = gdk_event_new(GDK_SCROLL);
    event->scroll.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(view)));
    event->scroll.send_event = TRUE;
    event->scroll.time = GDK_CURRENT_TIME;
    event->scroll.x = 400;
    event->scroll.y = 300;
    event->scroll.state = GDK_CONTROL_MASK;
    event->scroll.direction = GDK_SCROLL_SMOOTH;
    event->scroll.delta_y = deltaY;
    gdk_event_set_device(event, device(false));
    // The engine hands back only wheel events that say which device they came from.
    gdk_event_set_source_device(event, device(false));
    gtk_main_do_event(event);
    gdk_event_free(event);
}

// Moves the X pointer to (x, y) in `view`.
void pointAt(GtkWidget* view, int x, int y)
{
    gint left = 0;
    gint top = 0;
    gdk_window_get_origin(gtk_widget_get_window(view), &left, &top);
    xdotool({"mousemove", std::to_string(left + x), std::to_string(top + y)});
}

// The widget called `name` in `root`'s tree, internal children included; null when none is.
GtkWidget* named(GtkWidget* root, const char* name)
{
    if (g_strcmp0(gtk_widget_get_name(root), name) == 0)
        return root;
    if (!GTK_IS_CONTAINER(root))
        return nullptr;
    struct Search
    {
        const char* name;
        GtkWidget* found = nullptr;
    } search{name};
    gtk_container_forall(
        GTK_CONTAINER(root),
        [](GtkWidget* child, gpointer data)
        {
            auto* s = static_cast<Search*>(data);
            if (!s->found)
                s->found = named(child, s->name);
        },
        &search);
    return search.found;
}

// The find bar of `window` as the user sees it; its parts are in the window only while it is
// open.
struct FindBarView
{
    GtkWindow* window;

    explicit FindBarView(GtkWindow* shown) : window(shown) {}
    GtkSearchBar* bar() const { return GTK_SEARCH_BAR(named(GTK_WIDGET(window), "find-bar")); }
    GtkEntry* entry() const { return GTK_ENTRY(named(GTK_WIDGET(window), "find-text")); }
    GtkLabel* position() const { return GTK_LABEL(named(GTK_WIDGET(window), "find-position")); }
    bool open() const { return bar() && gtk_search_bar_get_search_mode(bar()); }
    std::string says() const { return position() ? gtk_label_get_text(position()) : ""; }
    bool waitFor(const std::string& text) const
    {
        const bool done = pumpUntil([&] { return says() == text; });
        if (!done)
            ADD_FAILURE() << "the find bar says \"" << says() << "\", not \"" << text << "\"";
        return done;
    }
};

// The text of a visible label called `name` in `window`, or "(hidden)".
std::string labelText(GtkWindow* window, const char* name)
{
    GtkWidget* label = named(GTK_WIDGET(window), name);
    if (!label || !gtk_widget_get_visible(label) || !gtk_widget_get_mapped(label))
        return "(hidden)";
    return gtk_label_get_text(GTK_LABEL(label));
}

// Records the print dialogs that open and cancels each, as a user pressing Cancel would. It
// looks from a timer, since the dialog runs a main loop of its own until it is answered.
class PrintDialogs
{
  public:
    explicit PrintDialogs(GtkWindow* main) : main_(main) { timer_ = g_timeout_add(50, look, this); }
    PrintDialogs(const PrintDialogs&) = delete;
    PrintDialogs& operator=(const PrintDialogs&) = delete;
    ~PrintDialogs() { g_source_remove(timer_); }
    int seen() const { return seen_; }

  private:
    static gboolean look(gpointer self)
    {
        auto* dialogs = static_cast<PrintDialogs*>(self);
        // GTK's Unix print dialog, known by its type's name: its header is not GTK's own.
        const GType printDialog = g_type_from_name("GtkPrintUnixDialog");
        GList* all = gtk_window_list_toplevels();
        for (GList* item = all; item; item = item->next)
            if (printDialog && G_TYPE_CHECK_INSTANCE_TYPE(item->data, printDialog) &&
                gtk_widget_get_visible(GTK_WIDGET(item->data)))
            {
                ++dialogs->seen_;
                EXPECT_EQ(gtk_window_get_transient_for(GTK_WINDOW(item->data)), dialogs->main_)
                    << "the dialog belongs to the view's window";
                gtk_dialog_response(GTK_DIALOG(item->data), GTK_RESPONSE_CANCEL);
            }
        g_list_free(all);
        return G_SOURCE_CONTINUE;
    }
    GtkWindow* main_;
    guint timer_ = 0;
    int seen_ = 0;
};

std::unique_ptr<BrowserWindow> makeWindow(const std::string& profile = temporaryFolder())
{
    BrowserWindowOptions options = testWindowOptions();
    options.userDataFolder = profile;
    options.autoFocus = true;
    return BrowserWindow::create(options);
}

// Every test page records the keys it sees in `keys` (Ctrl alone is counted in `controls`) and
// the clientX of the pointer's moves in `moves`, and counts the turns of the wheel with Ctrl in
// `wheels`; `cancels` lists the keys (as "Ctrl+f") whose
// keydown it cancels, and `cancelsWheel` says whether it cancels Ctrl+wheel.
std::string page(const std::string& body, const std::string& cancels = "",
                 bool cancelsWheel = false)
{
    return "<!doctype html><html><head><meta charset=\"utf-8\"></head><body>" + body +
           "<script>var keys = [], controls = 0;"
           "addEventListener('keydown', function(e) {"
           "if (e.key === 'Control') ++controls;"
           "if (e.key === 'Control' || e.key === 'Shift') return;"
           "var name = (e.ctrlKey ? 'Ctrl+' : '') + e.key; keys.push(name);"
           "if ('" +
           cancels + "'.split(' ').indexOf(name) >= 0) e.preventDefault(); });" +
           "var moves = []; addEventListener('mousemove', function(e) { moves.push(e.clientX); });"
           "var wheels = 0; addEventListener('wheel', function(e) {"
           "if (!e.ctrlKey) return; ++wheels;" +
           (cancelsWheel ? "e.preventDefault();" : "") +
           "}, {passive: false});</script></body></html>";
}

TEST(GtkViewTools, ShortcutKeys)
{
    const guint ctrl = GDK_CONTROL_MASK;
    const guint shift = GDK_SHIFT_MASK;
    const guint locks = GDK_LOCK_MASK | GDK_MOD2_MASK; // Caps Lock and Num Lock
    const struct
    {
        guint keyval;
        guint state;
        FindCommand find;
        ZoomCommand zoom;
        bool print;
    } keys[] = {
        {GDK_KEY_f, ctrl, FindCommand::open, ZoomCommand::none, false},
        {GDK_KEY_F, ctrl | locks, FindCommand::open, ZoomCommand::none, false},
        {GDK_KEY_f, ctrl | shift, FindCommand::none, ZoomCommand::none, false},
        {GDK_KEY_f, 0, FindCommand::none, ZoomCommand::none, false},
        {GDK_KEY_F3, 0, FindCommand::next, ZoomCommand::none, false},
        {GDK_KEY_F3, shift, FindCommand::previous, ZoomCommand::none, false},
        {GDK_KEY_F3, ctrl, FindCommand::none, ZoomCommand::none, false},
        {GDK_KEY_g, ctrl, FindCommand::next, ZoomCommand::none, false},
        {GDK_KEY_G, ctrl | shift, FindCommand::previous, ZoomCommand::none, false},
        {GDK_KEY_plus, ctrl | shift, FindCommand::none, ZoomCommand::in, false},
        {GDK_KEY_plus, ctrl, FindCommand::none, ZoomCommand::in, false}, // a layout's own key
        {GDK_KEY_equal, ctrl, FindCommand::none, ZoomCommand::in, false},
        {GDK_KEY_KP_Add, ctrl | locks, FindCommand::none, ZoomCommand::in, false},
        {GDK_KEY_plus, shift, FindCommand::none, ZoomCommand::none, false},
        {GDK_KEY_minus, ctrl, FindCommand::none, ZoomCommand::out, false},
        {GDK_KEY_KP_Subtract, ctrl, FindCommand::none, ZoomCommand::out, false},
        {GDK_KEY_minus, ctrl | GDK_MOD1_MASK, FindCommand::none, ZoomCommand::none, false},
        {GDK_KEY_0, ctrl, FindCommand::none, ZoomCommand::reset, false},
        {GDK_KEY_KP_0, ctrl, FindCommand::none, ZoomCommand::reset, false},
        {GDK_KEY_0, 0, FindCommand::none, ZoomCommand::none, false},
        {GDK_KEY_p, ctrl, FindCommand::none, ZoomCommand::none, true},
        {GDK_KEY_P, ctrl | locks, FindCommand::none, ZoomCommand::none, true},
        {GDK_KEY_p, ctrl | shift, FindCommand::none, ZoomCommand::none, false},
        {GDK_KEY_p, 0, FindCommand::none, ZoomCommand::none, false},
    };
    for (const auto& key : keys)
    {
        SCOPED_TRACE(std::string(gdk_keyval_name(key.keyval)) + " with state " +
                     std::to_string(key.state));
        EXPECT_EQ(findCommandForKey(key.keyval, key.state), key.find);
        EXPECT_EQ(zoomCommandForKey(key.keyval, key.state), key.zoom);
        EXPECT_EQ(isPrintKey(key.keyval, key.state), key.print);
    }
}

// Which of the page's marked matches the engine has selected: "m2", or "" for none.
std::string selectedMatch(WebKitWebView* view)
{
    return evaluate(view, "(function() { var s = getSelection();"
                          " var node = s.rangeCount ? s.anchorNode.parentNode : null;"
                          " return node && node.id ? node.id : ''; })()");
}

TEST(GtkViewTools, FindBarFindsCountsWrapsAndCloses)
{
    const std::string apples =
        "<p><span id=\"m1\">apple</span> pie, <span id=\"m2\">Apple</span> tart and "
        "<span id=\"m3\">APPLE</span> juice.</p><p id=\"other\">Pears.</p>";
    const PageServer pages(
        PageServer::Pages{{"/apples", page(apples)},
                          {"/two", page("<p><span id=\"n1\">apple</span> <span id=\"n2\">apple"
                                        "</span></p>")},
                          {"/keeps", page("<p>apple</p>", "Ctrl+f")}});
    auto window = makeWindow();
    ASSERT_TRUE(window);
    WebKitWebView* view = window->control().webView();
    GtkWidget* widget = GTK_WIDGET(view);
    load(view, pages.first("/apples"));
    const FindBarView find(window->handle());
    EXPECT_EQ(find.bar(), nullptr) << "a closed find bar is in the window";
    EXPECT_FALSE(find.open());

    // A selection elsewhere on the page does not move where a search starts.
    evaluate(view, "getSelection().selectAllChildren(document.getElementById('m3'))");
    gtk_widget_grab_focus(widget);
    const int pageHeight = gtk_widget_get_allocated_height(widget);
    sendKey(widget, GDK_KEY_f, GDK_CONTROL_MASK);
    ASSERT_TRUE(pumpUntil([&] { return find.open(); }));
    EXPECT_TRUE(gtk_widget_has_focus(GTK_WIDGET(find.entry())));
    // Over the page: the page keeps its size.
    EXPECT_EQ(gtk_widget_get_allocated_height(widget), pageHeight);
    gtk_entry_set_text(find.entry(), "aPPle");
    EXPECT_TRUE(find.waitFor("1 of 3")) << find.says();
    EXPECT_EQ(selectedMatch(view), "\"m1\"");

    // Each key in the entry, and what it leads to: the position and the engine's own match.
    const struct
    {
        guint keyval;
        guint state;
        const char* says;
        const char* match;
    } steps[] = {
        {GDK_KEY_Return, 0, "2 of 3", "m2"},
        {GDK_KEY_F3, 0, "3 of 3", "m3"},
        {GDK_KEY_KP_Enter, 0, "1 of 3", "m1"},            // wraps past the last
        {GDK_KEY_Return, GDK_SHIFT_MASK, "3 of 3", "m3"}, // and before the first
        {GDK_KEY_F3, GDK_SHIFT_MASK, "2 of 3", "m2"},
        {GDK_KEY_g, GDK_CONTROL_MASK, "3 of 3", "m3"},
    };
    for (const auto& step : steps)
    {
        SCOPED_TRACE(std::string(gdk_keyval_name(step.keyval)) + " with state " +
                     std::to_string(step.state));
        sendKey(GTK_WIDGET(find.entry()), step.keyval, step.state);
        EXPECT_TRUE(find.waitFor(step.says)) << find.says();
        EXPECT_EQ(selectedMatch(view), std::string("\"") + step.match + "\"");
    }

    gtk_entry_set_text(find.entry(), "plum");
    EXPECT_TRUE(find.waitFor("No matches"));
    sendKey(GTK_WIDGET(find.entry()), GDK_KEY_Return);
    gtk_entry_set_text(find.entry(), "apple");
    EXPECT_TRUE(find.waitFor("1 of 3"));

    // Esc closes the bar, gives the keys back to the page and keeps the text for next time.
    sendKey(GTK_WIDGET(find.entry()), GDK_KEY_Escape);
    ASSERT_TRUE(pumpUntil([&] { return !find.open(); }));
    EXPECT_TRUE(gtk_widget_has_focus(widget));
    EXPECT_EQ(find.says(), "");
    // F3 on the page opens it again on the first match; a second F3 goes on from there.
    sendKey(widget, GDK_KEY_F3);
    ASSERT_TRUE(pumpUntil([&] { return find.open(); }));
    EXPECT_TRUE(find.waitFor("1 of 3"));
    gtk_widget_grab_focus(widget);
    sendKey(widget, GDK_KEY_F3);
    EXPECT_TRUE(find.waitFor("2 of 3"));
    EXPECT_EQ(selectedMatch(view), "\"m2\"");

    // A new document, with the bar open: the count follows it.
    load(view, pages.first("/two"));
    EXPECT_TRUE(find.waitFor("1 of 2")) << find.says();
    EXPECT_EQ(selectedMatch(view), "\"n1\"");

    // A page that cancels Ctrl+F keeps it: the bar stays closed.
    gtk_search_bar_set_search_mode(find.bar(), FALSE);
    load(view, pages.first("/keeps"));
    gtk_widget_grab_focus(widget);
    sendKey(widget, GDK_KEY_f, GDK_CONTROL_MASK);
    sendKey(widget, GDK_KEY_x);
    settle(view, 2);
    EXPECT_EQ(evaluate(view, "keys"), "[\"Ctrl+f\",\"x\"]");
    EXPECT_FALSE(find.open());
}

// The level kept for `origin` in the profile's site settings file once `sites` wrote what is
// pending, or "" for none.
std::string keptZoom(SiteStore& sites, const std::string& profile, const std::string& origin)
{
    sites.flush();
    std::ifstream file(profile + "/" + SiteStore::fileName);
    std::stringstream text;
    text << file.rdbuf();
    return SiteSettings::parse(text.str()).get(origin, "zoom").value_or("");
}

TEST(GtkViewTools, ZoomStepsWithKeysAndTheWheelAndIsKeptPerSite)
{
    const std::string tall = "<div style=\"height: 3000px\">tall</div>";
    const PageServer pages(PageServer::Pages{
        {"/page", page(tall)},
        {"/map", page(tall, "Ctrl++ Ctrl+= Ctrl+- Ctrl+0", true)},
    });
    const std::string profile = temporaryFolder();
    auto window = makeWindow(profile);
    ASSERT_TRUE(window);
    WebKitWebView* view = window->control().webView();
    GtkWidget* widget = GTK_WIDGET(view);
    GtkWindow* main = window->handle();
    load(view, pages.first("/page"));
    gtk_widget_grab_focus(widget);

    // Keys: each step in Chromium's, and 100% keeps nothing.
    const struct
    {
        guint keyval;
        guint state;
        const char* shown;
    } keys[] = {
        {GDK_KEY_plus, GDK_CONTROL_MASK | GDK_SHIFT_MASK, "110%"},
        {GDK_KEY_equal, GDK_CONTROL_MASK, "125%"},
        {GDK_KEY_KP_Add, GDK_CONTROL_MASK, "150%"},
        {GDK_KEY_minus, GDK_CONTROL_MASK, "125%"},
        {GDK_KEY_0, GDK_CONTROL_MASK, "100%"},
        {GDK_KEY_KP_Subtract, GDK_CONTROL_MASK, "90%"},
        {GDK_KEY_equal, GDK_CONTROL_MASK, "100%"},
        {GDK_KEY_plus, GDK_CONTROL_MASK | GDK_SHIFT_MASK, "110%"},
        {GDK_KEY_plus, GDK_CONTROL_MASK | GDK_SHIFT_MASK, "125%"},
    };
    for (const auto& key : keys)
    {
        SCOPED_TRACE(std::string(gdk_keyval_name(key.keyval)) + " to " + key.shown);
        sendKey(widget, key.keyval, key.state);
        EXPECT_TRUE(pumpUntil([&] { return labelText(main, "zoom-level") == key.shown; }));
        EXPECT_EQ(zoomPercentText(webkit_web_view_get_zoom_level(view)), key.shown);
        const std::string kept = keptZoom(window->control().sites(), profile, pages.firstOrigin());
        EXPECT_EQ(kept.empty() ? "100%" : zoomPercentText(*parseZoomSetting(kept)), key.shown);
    }
    EXPECT_EQ(keptZoom(window->control().sites(), profile, pages.firstOrigin()), "1.25");
    // The label goes after a moment.
    EXPECT_TRUE(pumpUntil([&] { return labelText(main, "zoom-level") == "(hidden)"; }));

    // The wheel through the X server, with Ctrl held, over the page: a notch a step.
    pointAt(widget, 400, 300);
    xdotool({"keydown", "ctrl", "click", "4"});
    EXPECT_TRUE(pumpUntil([&] { return labelText(main, "zoom-level") == "150%"; }));
    // The engine moves the pointer over the new layout (there it is left of 300 CSS pixels), and
    // says Ctrl is up in that move; it is still held, and the next notch, down, where the page
    // can scroll, zooms out and does not scroll.
    EXPECT_TRUE(pumpUntil([&] { return evaluate(view, "moves.some(x => x < 300)") == "true"; }));
    xdotool({"click", "5", "keyup", "ctrl"});
    EXPECT_TRUE(pumpUntil([&] { return labelText(main, "zoom-level") == "125%"; }));
    settle(view, 9, 2);
    EXPECT_EQ(evaluate(view, "scrollY"), "0") << "the page scrolled as well as zoomed";
    xdotool({"keydown", "ctrl", "click", "4", "keyup", "ctrl"});
    settle(view, 9, 3);
    EXPECT_TRUE(pumpUntil([&] { return labelText(main, "zoom-level") == "150%"; }));
    // A touchpad's small deltas, with Ctrl held, add up to a step.
    holdControl(view);
    sendSmoothScroll(widget, 0.5);
    sendSmoothScroll(widget, 0.25);
    sendSmoothScroll(widget, 0.25);
    sendKeyEvent(widget, GDK_KEY_RELEASE, GDK_KEY_Control_L, GDK_CONTROL_MASK);
    settle(view, 9, 6);
    EXPECT_EQ(zoomPercentText(webkit_web_view_get_zoom_level(view)), "125%");
    EXPECT_EQ(keptZoom(window->control().sites(), profile, pages.firstOrigin()), "1.25");

    // Another origin has its own level; coming back brings the kept one.
    load(view, pages.second("/page"));
    EXPECT_EQ(zoomPercentText(webkit_web_view_get_zoom_level(view)), "100%");
    load(view, pages.first("/page"));
    EXPECT_EQ(zoomPercentText(webkit_web_view_get_zoom_level(view)), "125%");
    EXPECT_EQ(labelText(main, "zoom-level"), "125%") << "a change by navigation shows too";

    // A page that cancels the keys and Ctrl+wheel (a map) keeps them.
    load(view, pages.first("/map"));
    gtk_widget_grab_focus(widget);
    sendKey(widget, GDK_KEY_equal, GDK_CONTROL_MASK);
    sendKey(widget, GDK_KEY_0, GDK_CONTROL_MASK);
    xdotool({"keydown", "ctrl", "click", "4", "keyup", "ctrl"});
    sendKey(widget, GDK_KEY_x);
    settle(view, 3, 1);
    EXPECT_EQ(evaluate(view, "keys"), "[\"Ctrl+=\",\"Ctrl+0\",\"x\"]");
    EXPECT_EQ(zoomPercentText(webkit_web_view_get_zoom_level(view)), "125%");
    EXPECT_EQ(keptZoom(window->control().sites(), profile, pages.firstOrigin()), "1.25");

    // The next start of the shell with the same profile opens the site at its level.
    window.reset();
    window = makeWindow(profile);
    ASSERT_TRUE(window);
    load(window->control().webView(), pages.first("/page"));
    EXPECT_EQ(zoomPercentText(webkit_web_view_get_zoom_level(window->control().webView())), "125%");
    load(window->control().webView(), pages.second("/page"));
    EXPECT_EQ(keptZoom(window->control().sites(), profile, pages.secondOrigin()), "");
}

TEST(GtkViewTools, CtrlPOpensThePrintDialogUnlessThePageCancelsIt)
{
    const PageServer pages(PageServer::Pages{{"/page", page("<p>Print me</p>")},
                                             {"/keeps", page("<p>Mine</p>", "Ctrl+p")}});
    auto window = makeWindow();
    ASSERT_TRUE(window);
    WebKitWebView* view = window->control().webView();
    GtkWidget* widget = GTK_WIDGET(view);
    const PrintDialogs dialogs(window->handle());
    load(view, pages.first("/page"));
    gtk_widget_grab_focus(widget);
    sendKey(widget, GDK_KEY_p, GDK_CONTROL_MASK);
    EXPECT_TRUE(pumpUntil([&] { return dialogs.seen() == 1; }));
    // The page's own window.print() opens the same dialog.
    evaluate(view, "window.print(), 'printed'");
    EXPECT_EQ(dialogs.seen(), 2);

    load(view, pages.first("/keeps"));
    gtk_widget_grab_focus(widget);
    sendKey(widget, GDK_KEY_p, GDK_CONTROL_MASK);
    sendKey(widget, GDK_KEY_x);
    settle(view, 2);
    drainIdle();
    EXPECT_EQ(dialogs.seen(), 2) << "a page that cancels Ctrl+P got a print dialog";
}

TEST(GtkViewTools, TheLinkBubbleShowsTheAddressAndMovesOutOfTheWay)
{
    const std::string longAddress = "https://example.com/" + std::string(300, 'a') + "/end";
    const PageServer pages(PageServer::Pages{
        {"/links",
         page("<style>a { position: fixed; width: 150px; height: 30px; display: block; }</style>"
              "<a href=\"/short\" style=\"left: 300px; top: 100px\">short</a>"
              "<a href=\"" +
              longAddress +
              "\" style=\"left: 300px; top: 200px\">long</a>"
              "<a href=\"/corner\" style=\"left: 0; bottom: 0\">corner</a>")}});
    auto window = makeWindow();
    ASSERT_TRUE(window);
    WebKitWebView* view = window->control().webView();
    GtkWidget* widget = GTK_WIDGET(view);
    GtkWindow* main = window->handle();
    load(view, pages.first("/links"));
    GtkWidget* bubble = named(GTK_WIDGET(main), "link-bubble");
    ASSERT_TRUE(bubble);
    const int width = gtk_widget_get_allocated_width(widget);
    const int height = gtk_widget_get_allocated_height(widget);
    // Where the bubble's bottom left corner is in the view.
    const auto bubblePlace = [&]
    {
        int x = -1;
        int y = -1;
        gtk_widget_translate_coordinates(bubble, widget, 0, 0, &x, &y);
        return std::make_pair(x, y + gtk_widget_get_allocated_height(bubble));
    };

    pointAt(widget, 350, 110);
    ASSERT_TRUE(pumpUntil([&] { return labelText(main, "link-bubble") == pages.first("/short"); }));
    EXPECT_TRUE(pumpUntil([&] { return bubblePlace() == std::make_pair(0, height); }))
        << "not at the bottom left but at " << bubblePlace().first << ", " << bubblePlace().second;

    pointAt(widget, 350, 210);
    ASSERT_TRUE(pumpUntil([&] { return labelText(main, "link-bubble") == longAddress; }));
    EXPECT_TRUE(pumpUntil([&] { return gtk_widget_get_allocated_width(bubble) <= width / 2; }));
    EXPECT_TRUE(pango_layout_is_ellipsized(gtk_label_get_layout(GTK_LABEL(bubble))));
    EXPECT_EQ(bubblePlace(), std::make_pair(0, height));

    // A link under the bubble's corner: the bubble gets out of the way.
    pointAt(widget, 20, height - 10);
    ASSERT_TRUE(
        pumpUntil([&] { return labelText(main, "link-bubble") == pages.first("/corner"); }));
    EXPECT_TRUE(pumpUntil(
        [&]
        {
            return bubblePlace() ==
                   std::make_pair(width - gtk_widget_get_allocated_width(bubble), height);
        }))
        << bubblePlace().first;

    // With the download bar up at the foot of the page, the bubble sits on it; with the bar
    // gone, it goes back to the bottom.
    GtkRevealer* downloadBar = nullptr;
    GList* floating = gtk_container_get_children(GTK_CONTAINER(gtk_widget_get_parent(widget)));
    for (GList* item = floating; item; item = item->next)
        if (GTK_IS_REVEALER(item->data))
            downloadBar = GTK_REVEALER(item->data);
    g_list_free(floating);
    ASSERT_TRUE(downloadBar);
    gtk_revealer_set_reveal_child(downloadBar, TRUE);
    ASSERT_TRUE(pumpUntil([&] { return gtk_revealer_get_child_revealed(downloadBar); }));
    pointAt(widget, 350, 110);
    ASSERT_TRUE(pumpUntil([&] { return labelText(main, "link-bubble") == pages.first("/short"); }));
    const auto barTop = [&]
    {
        int x = -1;
        int y = -1;
        gtk_widget_translate_coordinates(GTK_WIDGET(downloadBar), widget, 0, 0, &x, &y);
        return y;
    };
    EXPECT_TRUE(pumpUntil(
        [&] { return barTop() < height - 10 && bubblePlace() == std::make_pair(0, barTop()); }))
        << "the bubble's foot at " << bubblePlace().second << ", the bar's top at " << barTop();
    gtk_revealer_set_reveal_child(downloadBar, FALSE);
    EXPECT_TRUE(pumpUntil([&] { return bubblePlace() == std::make_pair(0, height); }))
        << bubblePlace().second;

    // Off the links, and off the view: no bubble.
    pointAt(widget, 600, 400);
    EXPECT_TRUE(pumpUntil([&] { return labelText(main, "link-bubble") == "(hidden)"; }));
    pointAt(widget, 350, 110);
    ASSERT_TRUE(pumpUntil([&] { return labelText(main, "link-bubble") != "(hidden)"; }));
    xdotool({"mousemove", "1900", "1000"});
    EXPECT_TRUE(pumpUntil([&] { return labelText(main, "link-bubble") == "(hidden)"; }));
}

TEST(GtkViewTools, APopUpHasTheSameTools)
{
    const PageServer pages(PageServer::Pages{
        {"/opener",
         page("<a href=\"#\" style=\"position: fixed; left: 0; top: 0; width: 200px;"
              " height: 50px; display: block\" onclick=\"window.open('http://localhost:' +"
              " location.port + '/popup', 'tools', 'width=600,height=400'); return false\">"
              "open</a>")},
        {"/popup", page("<p style=\"height: 3000px\">plum, plum</p><a href=\"/elsewhere\""
                        " style=\"position: fixed; left: 50px; top: 50px; width: 300px;"
                        " height: 200px; display: block\">link</a>")}});
    const std::string profile = temporaryFolder();
    auto window = makeWindow(profile);
    ASSERT_TRUE(window);
    WebKitWebView* view = window->control().webView();
    load(view, pages.first("/opener"));
    pointAt(GTK_WIDGET(view), 20, 20);
    xdotool({"click", "1"});
    GtkWindow* popup = waitForOtherWindow(window->handle());
    ASSERT_TRUE(popup);
    WebKitWebView* popupView = WEBKIT_WEB_VIEW(framedView(popup));
    ASSERT_TRUE(popupView);
    ASSERT_TRUE(pumpUntil(
        [&]
        {
            return evaluate(popupView, "document.readyState") == "\"complete\"" &&
                   !webkit_web_view_is_loading(popupView);
        }));
    GtkWidget* popupWidget = GTK_WIDGET(popupView);

    // Find: Ctrl+F in the pop-up opens the pop-up's own bar.
    const FindBarView find(popup);
    gtk_widget_grab_focus(popupWidget);
    sendKey(popupWidget, GDK_KEY_f, GDK_CONTROL_MASK);
    ASSERT_TRUE(pumpUntil([&] { return find.open(); }));
    gtk_entry_set_text(find.entry(), "plum");
    EXPECT_TRUE(find.waitFor("1 of 2"));
    EXPECT_FALSE(FindBarView(window->handle()).open());
    sendKey(GTK_WIDGET(find.entry()), GDK_KEY_Escape);
    ASSERT_TRUE(pumpUntil([&] { return !find.open(); }));

    // Zoom, kept for the pop-up's site in the same profile.
    sendKey(popupWidget, GDK_KEY_minus, GDK_CONTROL_MASK);
    EXPECT_TRUE(pumpUntil([&] { return labelText(popup, "zoom-level") == "90%"; }));
    EXPECT_EQ(keptZoom(window->control().sites(), profile, pages.secondOrigin()), "0.9");
    EXPECT_EQ(zoomPercentText(webkit_web_view_get_zoom_level(view)), "100%");
    // The page reports the wheel through its opener's content manager, and the pop-up zooms.
    holdControl(popupView);
    sendSmoothScroll(popupWidget, 1.0);
    sendKeyEvent(popupWidget, GDK_KEY_RELEASE, GDK_KEY_Control_L, GDK_CONTROL_MASK);
    EXPECT_TRUE(pumpUntil([&] { return labelText(popup, "zoom-level") == "80%"; }));
    EXPECT_EQ(keptZoom(window->control().sites(), profile, pages.secondOrigin()), "0.8");
    EXPECT_EQ(evaluate(popupView, "scrollY"), "0");
    EXPECT_EQ(zoomPercentText(webkit_web_view_get_zoom_level(view)), "100%");

    // The link bubble.
    pointAt(popupWidget, 120, 110);
    EXPECT_TRUE(
        pumpUntil([&] { return labelText(popup, "link-bubble") == pages.second("/elsewhere"); }));

    // Print: the dialog belongs to the pop-up.
    {
        const PrintDialogs dialogs(popup);
        sendKey(popupWidget, GDK_KEY_p, GDK_CONTROL_MASK);
        EXPECT_TRUE(pumpUntil([&] { return dialogs.seen() == 1; }));
    }
    gtk_window_close(popup);
    EXPECT_TRUE(pumpUntil([&] { return window->control().popups().size() == 0; }));
}
} // namespace
} // namespace quillmere
