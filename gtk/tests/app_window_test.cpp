// The app window in the real engine under Xvfb, with a window manager of the test's own
// (openbox). Closing: a user's close goes through the window manager (_NET_CLOSE_WINDOW, what a
// title bar's close button and Alt+F4 send), and a page holding typed work with a `beforeunload`
// handler is asked first, in the main window and in pop-ups; closing the main window asks every
// window's page. Then the main window's title, the context menu in every window, and F11.
#include "gtk/browser_window.hpp"
#include "gtk/tests/page_server.hpp"
#include "gtk/tests/test_window.hpp"
#include "gtk/tests/view_driver.hpp"
#include "gtk/view_frame.hpp"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <gdk/gdkx.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace quillmere
{
namespace
{
// An openbox on the test's display, started before GTK opens it and stopped at the end.
class WindowManager : public testing::Environment
{
  public:
    void SetUp() override
    {
        Display* display = XOpenDisplay(nullptr);
        ASSERT_NE(display, nullptr) << "no X display";
        gchar* argv[] = {const_cast<gchar*>("openbox"), const_cast<gchar*>("--sm-disable"),
                         nullptr};
        GError* error = nullptr;
        ASSERT_TRUE(g_spawn_async(nullptr, argv, nullptr,
                                  GSpawnFlags(G_SPAWN_SEARCH_PATH | G_SPAWN_DO_NOT_REAP_CHILD),
                                  nullptr, nullptr, &pid_, &error))
            << (error ? error->message : "openbox did not start");
        // The window manager is there once it names its check window on the root window.
        const Atom check = XInternAtom(display, "_NET_SUPPORTING_WM_CHECK", False);
        bool ready = false;
        for (int tries = 0; tries < 200 && !ready; ++tries)
        {
            Atom type = None;
            int format = 0;
            unsigned long count = 0;
            unsigned long after = 0;
            unsigned char* data = nullptr;
            ready =
                XGetWindowProperty(display, DefaultRootWindow(display), check, 0, 1, False,
                                   XA_WINDOW, &type, &format, &count, &after, &data) == Success &&
                count == 1;
            if (data)
                XFree(data);
            if (!ready)
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        XCloseDisplay(display);
        ASSERT_TRUE(ready) << "openbox did not take the display";
    }
    void TearDown() override
    {
        if (pid_ > 0)
        {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
    }

  private:
    GPid pid_ = 0;
};
testing::Environment* const windowManager = testing::AddGlobalTestEnvironment(new WindowManager);

Atom atom(const char* name)
{
    return gdk_x11_get_xatom_by_name_for_display(gdk_display_get_default(), name);
}

// Whether the window manager has taken `window` on (it sets WM_STATE then).
bool managed(GtkWindow* window)
{
    GdkWindow* shown = gtk_widget_get_window(GTK_WIDGET(window));
    if (!shown)
        return false;
    Display* display = gdk_x11_display_get_xdisplay(gdk_display_get_default());
    Atom type = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    const Atom state = atom("WM_STATE");
    const bool found =
        XGetWindowProperty(display, gdk_x11_window_get_xid(shown), state, 0, 2, False, state, &type,
                           &format, &count, &after, &data) == Success &&
        count > 0;
    if (data)
        XFree(data);
    return found;
}

// Asks the window manager to close `window`, as its close button does: it sends the window
// WM_DELETE_WINDOW, which GTK turns into "delete-event".
void closeThroughWindowManager(GtkWindow* window)
{
    ASSERT_TRUE(pumpUntil([&] { return managed(window); }));
    Display* display = gdk_x11_display_get_xdisplay(gdk_display_get_default());
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = gdk_x11_window_get_xid(gtk_widget_get_window(GTK_WIDGET(window)));
    event.xclient.message_type = atom("_NET_CLOSE_WINDOW");
    event.xclient.format = 32;
    event.xclient.data.l[0] = CurrentTime;
    event.xclient.data.l[1] = 2; // from a pager or taskbar: the user
    XSendEvent(display, DefaultRootWindow(display), False,
               SubstructureRedirectMask | SubstructureNotifyMask, &event);
    XFlush(display);
}

// The shell's "Leave this page?" questions that show.
std::vector<GtkDialog*> questions()
{
    std::vector<GtkDialog*> found;
    for (GtkWindow* window : otherWindows(nullptr))
        if (GTK_IS_DIALOG(window) &&
            g_strcmp0(gtk_widget_get_name(GTK_WIDGET(window)), "leave-question") == 0)
            found.push_back(GTK_DIALOG(window));
    return found;
}

GtkDialog* waitForQuestion()
{
    GtkDialog* question = nullptr;
    EXPECT_TRUE(pumpUntil(
        [&]
        {
            const std::vector<GtkDialog*> shown = questions();
            question = shown.empty() ? nullptr : shown.front();
            return question != nullptr;
        }));
    return question;
}

// Lets the main loop run a moment: for a question that must not come.
void settle()
{
    bool done = false;
    g_timeout_add(
        500,
        [](gpointer flag) -> gboolean
        {
            *static_cast<bool*>(flag) = true;
            return G_SOURCE_REMOVE;
        },
        &done);
    pumpUntil([&] { return done; });
}

// A note that asks before it goes while it holds text, as an editor with unsaved work does.
constexpr const char* workPage = R"html(<!doctype html><html><head><title>Notes</title>
<style>textarea { position: fixed; left: 0; top: 0; width: 300px; height: 100px; }
button { position: fixed; left: 0; top: 150px; width: 200px; height: 60px; }</style></head>
<body><textarea id="note"></textarea>
<button id="open" onclick="window.open('/work', 'notes', 'width=500,height=400')">open</button>
<script>
  addEventListener('beforeunload', function(e) {
    if (document.getElementById('note').value) { e.preventDefault(); e.returnValue = ''; }
  });
</script></body></html>)html";

std::unique_ptr<BrowserWindow> makeWindow()
{
    BrowserWindowOptions options = testWindowOptions();
    options.autoFocus = true;
    return BrowserWindow::create(options);
}

WebKitWebView* viewOf(GtkWindow* window)
{
    return WEBKIT_WEB_VIEW(framedView(window));
}

// Loads `address` in `window` and clicks its page at (x, y), where a button opens a pop-up;
// the pop-up once its document has loaded, or null (the failure said) when that never happens.
GtkWindow* openPopUp(BrowserWindow& window, const std::string& address, int x, int y)
{
    WebKitWebView* view = window.control().webView();
    LoadCounter loads(view);
    window.navigate(address);
    const std::string loaded = loads.next();
    if (loaded != address)
    {
        ADD_FAILURE() << "the main window loaded " << loaded << ", not " << address;
        return nullptr;
    }
    sendButton(GTK_WIDGET(view), 1, x, y);
    GtkWindow* popup = waitForOtherWindow(window.handle());
    if (!popup)
    {
        ADD_FAILURE() << "no pop-up opened";
        return nullptr;
    }
    WebKitWebView* popupView = viewOf(popup);
    if (!pumpUntil([&] { return evaluate(popupView, "document.readyState") == "\"complete\""; }))
    {
        ADD_FAILURE() << "the pop-up's document never finished loading";
        return nullptr;
    }
    return popup;
}

// Brings `window` to the front and waits until it has the focus. The test's events carry no time
// of their own, so the window manager is given the server's time.
void focusWindow(GtkWindow* window)
{
    gtk_window_present_with_time(
        window, gdk_x11_get_server_time(gtk_widget_get_window(GTK_WIDGET(window))));
    EXPECT_TRUE(pumpUntil([&] { return gtk_window_is_active(window); }));
}

// Types a word into the page's note, as the user would.
void typeNote(WebKitWebView* view)
{
    focusWindow(GTK_WINDOW(gtk_widget_get_toplevel(GTK_WIDGET(view))));
    // A window the window manager has only just placed may miss the first click.
    ASSERT_TRUE(pumpUntil(
        [&]
        {
            sendButton(GTK_WIDGET(view), 1, 20, 20);
            return evaluate(view, "document.activeElement.id") == "\"note\"";
        }));
    // The first key into a field that has only just taken the focus may be lost: the user types
    // until the note shows text.
    ASSERT_TRUE(pumpUntil(
        [&]
        {
            sendKey(GTK_WIDGET(view), GDK_KEY_h);
            return evaluate(view, "document.getElementById('note').value") != "\"\"";
        }));
}

TEST(GtkAppWindow, TheMainWindowAsksItsPageAndStayKeepsTheWork)
{
    const PageServer pages(PageServer::Pages{{"/work", workPage}});
    auto window = makeWindow();
    ASSERT_TRUE(window);
    WebKitWebView* view = window->control().webView();
    LoadCounter loads(view);
    window->navigate(pages.first("/work"));
    ASSERT_EQ(loads.next(), pages.first("/work"));
    typeNote(view);

    closeThroughWindowManager(window->handle());
    GtkDialog* question = waitForQuestion();
    ASSERT_NE(question, nullptr);
    EXPECT_EQ(gtk_window_get_transient_for(GTK_WINDOW(question)), window->handle());
    gtk_dialog_response(question, GTK_RESPONSE_CANCEL); // Stay
    settle();
    ASSERT_NE(window->handle(), nullptr) << "Stay closed the window";
    EXPECT_EQ(evaluate(view, "document.getElementById('note').value").find('h'), 1u);
    EXPECT_EQ(loads.finished(), 1);

    // Asked again, Leave closes it.
    closeThroughWindowManager(window->handle());
    question = waitForQuestion();
    ASSERT_NE(question, nullptr);
    gtk_dialog_response(question, GTK_RESPONSE_ACCEPT);
    EXPECT_TRUE(pumpUntil([&] { return window->handle() == nullptr; }));
    EXPECT_TRUE(questions().empty());
}

TEST(GtkAppWindow, APopUpAsksForItselfAndAPageWithoutWorkClosesAtOnce)
{
    const PageServer pages(PageServer::Pages{{"/work", workPage}});
    auto window = makeWindow();
    ASSERT_TRUE(window);
    GtkWindow* popup = openPopUp(*window, pages.first("/work"), 50, 170);
    ASSERT_NE(popup, nullptr);
    WebKitWebView* popupView = viewOf(popup);
    typeNote(popupView);

    closeThroughWindowManager(popup);
    GtkDialog* question = waitForQuestion();
    ASSERT_NE(question, nullptr);
    EXPECT_EQ(gtk_window_get_transient_for(GTK_WINDOW(question)), popup);
    gtk_dialog_response(question, GTK_RESPONSE_CANCEL);
    settle();
    ASSERT_EQ(window->control().popups().size(), 1u) << "Stay closed the pop-up";
    EXPECT_EQ(evaluate(popupView, "document.getElementById('note').value").find('h'), 1u);

    closeThroughWindowManager(popup);
    question = waitForQuestion();
    ASSERT_NE(question, nullptr);
    gtk_dialog_response(question, GTK_RESPONSE_ACCEPT);
    EXPECT_TRUE(pumpUntil([&] { return window->control().popups().size() == 0; }));
    ASSERT_NE(window->handle(), nullptr) << "the main window went with its pop-up";

    // The main window's page holds nothing: it closes without a question.
    closeThroughWindowManager(window->handle());
    EXPECT_TRUE(pumpUntil([&] { return window->handle() == nullptr; }));
    EXPECT_TRUE(questions().empty());
}

TEST(GtkAppWindow, ClosingTheMainWindowAsksEveryPopUpAndAStayKeepsThemAll)
{
    const PageServer pages(PageServer::Pages{{"/work", workPage}});
    auto window = makeWindow();
    ASSERT_TRUE(window);
    WebKitWebView* view = window->control().webView();
    GtkWindow* popup = openPopUp(*window, pages.first("/work"), 50, 170);
    ASSERT_NE(popup, nullptr);
    WebKitWebView* popupView = viewOf(popup);
    typeNote(popupView);
    focusWindow(window->handle());

    // The main window's page lets it go; the pop-up's asks, in front, and its Stay keeps both.
    closeThroughWindowManager(window->handle());
    GtkDialog* question = waitForQuestion();
    ASSERT_NE(question, nullptr);
    EXPECT_EQ(gtk_window_get_transient_for(GTK_WINDOW(question)), popup);
    gtk_dialog_response(question, GTK_RESPONSE_CANCEL);
    settle();
    ASSERT_NE(window->handle(), nullptr) << "a Stay in the pop-up let the main window close";
    ASSERT_EQ(window->control().popups().size(), 1u);
    EXPECT_EQ(evaluate(popupView, "document.getElementById('note').value").find('h'), 1u);

    // Both hold work now: each is asked in turn, the main window first, and both Leave.
    typeNote(view);
    closeThroughWindowManager(window->handle());
    question = waitForQuestion();
    ASSERT_NE(question, nullptr);
    EXPECT_EQ(gtk_window_get_transient_for(GTK_WINDOW(question)), window->handle());
    gtk_dialog_response(question, GTK_RESPONSE_ACCEPT);
    ASSERT_TRUE(pumpUntil(
        [&]
        {
            const std::vector<GtkDialog*> shown = questions();
            question = shown.empty() ? nullptr : shown.front();
            return question && gtk_window_get_transient_for(GTK_WINDOW(question)) == popup;
        }));
    ASSERT_NE(window->handle(), nullptr) << "the main window went before every page agreed";
    gtk_dialog_response(question, GTK_RESPONSE_ACCEPT);
    EXPECT_TRUE(pumpUntil([&] { return window->handle() == nullptr; }));
    window.reset();
    EXPECT_TRUE(otherWindows(nullptr).empty());
}

TEST(GtkAppWindow, TheShellsOwnEndAsksNobody)
{
    const PageServer pages(PageServer::Pages{{"/work", workPage}});
    auto window = makeWindow();
    ASSERT_TRUE(window);
    WebKitWebView* view = window->control().webView();
    LoadCounter loads(view);
    window->navigate(pages.first("/work"));
    ASSERT_EQ(loads.next(), pages.first("/work"));
    typeNote(view);
    // As on SIGTERM or SIGINT: the session is going away.
    window->destroy();
    EXPECT_EQ(window->handle(), nullptr);
    settle();
    EXPECT_TRUE(questions().empty());
}
TEST(GtkAppWindow, TheTitleFollowsThePageAndIsTheShellsWhileItHasNone)
{
    const PageServer pages(PageServer::Pages{
        {"/untitled", "<!doctype html><html><body>no title</body></html>"},
        {"/titled", "<!doctype html><html><head><title>Notes – draft</title></head></html>"}});
    auto window = makeWindow();
    ASSERT_TRUE(window);
    WebKitWebView* view = window->control().webView();
    LoadCounter loads(view);
    AtkObject* accessible = gtk_widget_get_accessible(GTK_WIDGET(window->handle()));
    const auto title = [&] { return std::string(gtk_window_get_title(window->handle())); };
    window->navigate(pages.first("/titled"));
    ASSERT_EQ(loads.next(), pages.first("/titled"));
    EXPECT_TRUE(pumpUntil([&] { return title() == "Notes – draft"; })) << title();
    EXPECT_STREQ(atk_object_get_name(accessible), "Notes – draft") << "what a screen reader hears";
    evaluate(view, "document.title = '', 0");
    EXPECT_TRUE(pumpUntil([&] { return title() == "Quillmere test"; })) << title();
    window->navigate(pages.first("/titled"));
    ASSERT_EQ(loads.next(), pages.first("/titled"));
    window->navigate(pages.first("/untitled"));
    ASSERT_EQ(loads.next(), pages.first("/untitled"));
    EXPECT_TRUE(pumpUntil([&] { return title() == "Quillmere test"; })) << title();
}

// What the context menu of a view holds when it shows: its items' actions, in order.
struct MenuSeen
{
    int shown = 0;
    std::vector<WebKitContextMenuAction> actions;
};

gboolean menuShown(WebKitWebView*, WebKitContextMenu* menu, GdkEvent*, WebKitHitTestResult*,
                   gpointer data)
{
    auto* seen = static_cast<MenuSeen*>(data);
    ++seen->shown;
    seen->actions.clear();
    for (GList* item = webkit_context_menu_get_items(menu); item; item = item->next)
        if (!webkit_context_menu_item_is_separator(WEBKIT_CONTEXT_MENU_ITEM(item->data)))
            seen->actions.push_back(
                webkit_context_menu_item_get_stock_action(WEBKIT_CONTEXT_MENU_ITEM(item->data)));
    return TRUE; // the test only reads it
}

constexpr const char* menuPage = R"html(<!doctype html><html><head><title>Menu</title>
<style>input { position: fixed; left: 0; top: 0; width: 300px; height: 40px; }
p { position: fixed; left: 0; top: 100px; margin: 0; }
button { position: fixed; left: 0; top: 200px; width: 200px; height: 60px; }</style></head>
<body><input id="field" value="words"><p>Plain text on the page</p>
<button onclick="window.open('/menu', 'menu', 'width=500,height=400')">open</button>
</body></html>)html";

TEST(GtkAppWindow, TheContextMenuEditsTextInEveryWindowAndIsNoneElsewhere)
{
    const PageServer pages(PageServer::Pages{{"/menu", menuPage}});
    auto window = makeWindow();
    ASSERT_TRUE(window);
    WebKitWebView* view = window->control().webView();
    GtkWindow* popup = openPopUp(*window, pages.first("/menu"), 50, 230);
    ASSERT_NE(popup, nullptr);
    WebKitWebView* popupView = viewOf(popup);

    const std::vector<WebKitContextMenuAction> editing = {
        WEBKIT_CONTEXT_MENU_ACTION_CUT, WEBKIT_CONTEXT_MENU_ACTION_COPY,
        WEBKIT_CONTEXT_MENU_ACTION_PASTE, WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL};
    for (WebKitWebView* shown : {view, popupView})
    {
        SCOPED_TRACE(shown == view ? "the main window" : "a pop-up");
        focusWindow(GTK_WINDOW(gtk_widget_get_toplevel(GTK_WIDGET(shown))));
        MenuSeen seen;
        g_signal_connect(shown, "context-menu", G_CALLBACK(menuShown), &seen);
        // Off the field first, then on it: the engine answers in order, so once the field's
        // menu is there, the page's would have come before it.
        sendButton(GTK_WIDGET(shown), 3, 20, 110);
        ASSERT_TRUE(pumpUntil(
            [&]
            {
                if (seen.shown == 0)
                    sendButton(GTK_WIDGET(shown), 3, 20, 20);
                return seen.shown > 0;
            }));
        EXPECT_EQ(seen.shown, 1) << "a menu showed off the field";
        EXPECT_EQ(seen.actions, editing);
        g_signal_handlers_disconnect_by_data(shown, &seen);
    }
}

TEST(GtkAppWindow, F11TogglesFullscreenUnlessThePageTakesIt)
{
    const PageServer pages(PageServer::Pages{
        {"/plain", "<!doctype html><html><body>plain</body></html>"},
        {"/keeps", "<!doctype html><html><body><script>addEventListener('keydown', function(e) {"
                   " if (e.key === 'F11') e.preventDefault(); });</script></body></html>"}});
    auto window = makeWindow();
    ASSERT_TRUE(window);
    WebKitWebView* view = window->control().webView();
    LoadCounter loads(view);
    window->navigate(pages.first("/plain"));
    ASSERT_EQ(loads.next(), pages.first("/plain"));
    focusWindow(window->handle());
    ASSERT_TRUE(pumpUntil([&] { return managed(window->handle()); }));
    const auto fullscreen = [&]
    {
        return (gdk_window_get_state(gtk_widget_get_window(GTK_WIDGET(window->handle()))) &
                GDK_WINDOW_STATE_FULLSCREEN) != 0;
    };
    ASSERT_FALSE(fullscreen());
    sendKey(GTK_WIDGET(view), GDK_KEY_F11);
    EXPECT_TRUE(pumpUntil(fullscreen));
    sendKey(GTK_WIDGET(view), GDK_KEY_F11);
    EXPECT_TRUE(pumpUntil([&] { return !fullscreen(); }));

    window->navigate(pages.first("/keeps"));
    ASSERT_EQ(loads.next(), pages.first("/keeps"));
    sendKey(GTK_WIDGET(view), GDK_KEY_F11);
    settle();
    EXPECT_FALSE(fullscreen()) << "the page cancelled F11";
}
TEST(GtkAppWindow, AnUnreachablePageSaysWhyAndComesBackWithTryAgainOrTheNetwork)
{
    // A port that nothing listens on: the server is down.
    guint16 port = 0;
    {
        const PageServer probe(PageServer::Pages{});
        port = probe.port();
    }
    ASSERT_NE(port, 0);
    const std::string address = "http://127.0.0.1:" + std::to_string(port) + "/app";
    auto window = makeWindow();
    ASSERT_TRUE(window);
    WebKitWebView* view = window->control().webView();
    LoadCounter loads(view);
    window->navigate(address);
    ASSERT_TRUE(pumpUntil(
        [&] { return evaluate(view, "!!document.getElementById('try-again')") == "true"; }));
    EXPECT_EQ(webkit_web_view_get_uri(view), address);
    EXPECT_EQ(evaluate(view, "document.getElementById('reason').textContent"),
              "\"The server refused the connection. It may not be running.\"");

    // The server comes up: Try again shows the app.
    {
        const PageServer server(
            PageServer::Pages{{"/app", "<!doctype html><html><body>the app</body></html>"}}, {},
            port);
        ASSERT_EQ(server.port(), port);
        evaluate(view, "document.getElementById('try-again').click(), 0");
        ASSERT_TRUE(pumpUntil(
            [&] { return evaluate(view, "document.body.textContent") == "\"the app\""; }));
    }

    // Down again; the network monitor's word that the network is back brings it back too.
    window->navigate(address);
    ASSERT_TRUE(pumpUntil(
        [&] { return evaluate(view, "!!document.getElementById('try-again')") == "true"; }));
    const PageServer server(
        PageServer::Pages{{"/app", "<!doctype html><html><body>back</body></html>"}}, {}, port);
    g_signal_emit_by_name(g_network_monitor_get_default(), "network-changed", TRUE);
    EXPECT_TRUE(
        pumpUntil([&] { return evaluate(view, "document.body.textContent") == "\"back\""; }));
}
// What a file manager gives for a dragged file: its address.
void giveUri(GtkWidget*, GdkDragContext*, GtkSelectionData* data, guint, guint, gpointer uri)
{
    gchar* uris[] = {static_cast<gchar*>(uri), nullptr};
    gtk_selection_data_set_uris(data, uris);
}

// Drags the file at `uri` from a window of the test's own to (x, y) in `view`, through the X
// server with xdotool, as a user drags a file from a file manager.
void dropFile(WebKitWebView* view, const std::string& uri, int x, int y)
{
    GtkWidget* source = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    GtkWidget* handle = gtk_button_new_with_label("file");
    gtk_widget_set_size_request(handle, 120, 120);
    const GtkTargetEntry target = {const_cast<gchar*>("text/uri-list"), 0, 0};
    gtk_drag_source_set(handle, GDK_BUTTON1_MASK, &target, 1, GDK_ACTION_COPY);
    g_signal_connect(handle, "drag-data-get", G_CALLBACK(giveUri), const_cast<char*>(uri.c_str()));
    gtk_container_add(GTK_CONTAINER(source), handle);
    // Away from the shell's window, in the screen's lower right.
    gtk_window_move(GTK_WINDOW(source), 1600, 800);
    gtk_widget_show_all(source);
    ASSERT_TRUE(pumpUntil([&] { return managed(GTK_WINDOW(source)); }));
    int sourceX = 0;
    int sourceY = 0;
    int viewX = 0;
    int viewY = 0;
    // Let the window manager place both before their places are read.
    settle();
    gdk_window_get_origin(gtk_widget_get_window(handle), &sourceX, &sourceY);
    gdk_window_get_origin(gtk_widget_get_window(GTK_WIDGET(view)), &viewX, &viewY);
    GtkAllocation area{};
    gtk_widget_get_allocation(handle, &area);
    sourceX += area.x + 60;
    sourceY += area.y + 60;
    std::string script = "xdotool mousemove " + std::to_string(sourceX) + " " +
                         std::to_string(sourceY) + " sleep 0.3 mousedown 1 sleep 0.3";
    for (int step = 1; step <= 8; ++step)
        script += " mousemove " + std::to_string(sourceX + (viewX + x - sourceX) * step / 8) + " " +
                  std::to_string(sourceY + (viewY + y - sourceY) * step / 8) + " sleep 0.2";
    script += " sleep 0.5 mouseup 1";
    gchar** argv = nullptr;
    ASSERT_TRUE(g_shell_parse_argv(script.c_str(), nullptr, &argv, nullptr));
    GPid pid = 0;
    const bool started = g_spawn_async(nullptr, argv, nullptr,
                                       GSpawnFlags(G_SPAWN_SEARCH_PATH | G_SPAWN_DO_NOT_REAP_CHILD),
                                       nullptr, nullptr, &pid, nullptr);
    g_strfreev(argv);
    ASSERT_TRUE(started) << "xdotool did not start";
    bool ended = false;
    g_child_watch_add(
        pid,
        [](GPid child, gint, gpointer flag)
        {
            g_spawn_close_pid(child);
            *static_cast<bool*>(flag) = true;
        },
        &ended);
    ASSERT_TRUE(pumpUntil([&] { return ended; }));
    settle();
    gtk_widget_destroy(source);
}

TEST(GtkAppWindow, ADroppedFileNeverReplacesTheAppAndThePageGetsNoFile)
{
    const std::string folder = temporaryFolder();
    ASSERT_FALSE(folder.empty());
    std::ofstream(folder + "/dropped.txt") << "dropped";
    gchar* dropped = g_filename_to_uri((folder + "/dropped.txt").c_str(), nullptr, nullptr);
    const std::string droppedAddress = dropped;
    g_free(dropped);
    // A drop zone that takes drops, as an upload area does, and the rest of the page.
    const PageServer pages(
        PageServer::Pages{{"/app", R"html(<!doctype html><html><body style="margin: 0">
<div id="zone" style="position: fixed; left: 0; top: 0; width: 300px; height: 200px"></div>
<script>
  window.work = 'unsaved';
  var zone = document.getElementById('zone');
  zone.addEventListener('dragover', function(e) { e.preventDefault(); });
  zone.addEventListener('drop', function(e) {
    e.preventDefault();
    window.dropped = {files: e.dataTransfer.files.length,
                      uriList: e.dataTransfer.types.indexOf('text/uri-list') >= 0};
  });
</script></body></html>)html"}});
    auto window = makeWindow();
    ASSERT_TRUE(window);
    WebKitWebView* view = window->control().webView();
    LoadCounter loads(view);
    window->navigate(pages.first("/app"));
    ASSERT_EQ(loads.next(), pages.first("/app"));

    // On the zone: the page's drop event has the file's address, but no file.
    dropFile(view, droppedAddress, 100, 100);
    ASSERT_TRUE(pumpUntil([&] { return evaluate(view, "!!window.dropped") == "true"; }));
    EXPECT_EQ(evaluate(view, "window.dropped"), R"({"files":0,"uriList":true})");

    // Elsewhere, where the page takes nothing: the engine would load the file in place of the app.
    const int refused = window->control().fileNavigation().refused();
    dropFile(view, droppedAddress, 500, 400);
    ASSERT_TRUE(pumpUntil([&] { return window->control().fileNavigation().refused() > refused; }));
    EXPECT_EQ(evaluate(view, "window.work"), "\"unsaved\"");
    EXPECT_EQ(webkit_web_view_get_uri(view), pages.first("/app"));
    std::filesystem::remove_all(folder);
}
} // namespace
} // namespace quillmere
