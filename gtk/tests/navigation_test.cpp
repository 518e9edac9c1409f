// What a browser view does beyond the page, in the real engine under Xvfb: only the top-level
// document reaches the host (frames from another origin are fenced off, and a text with a NUL is
// refused whole), pop-up windows, navigation keys and mouse buttons, and crash recovery. Pages
// come from a small HTTP server of the test's own, so a second origin is at hand (127.0.0.1 and
// localhost on one port).
#include "gtk/browser_window.hpp"
#include "gtk/navigation.hpp"
#include "gtk/tests/test_window.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <regex>
#include <string>
#include <utility>
#include <vector>

namespace quillmere
{
namespace
{
// Serves fixed pages over HTTP/1.0 on every local address, one thread per connection.
class PageServer
{
  public:
    using Pages = std::map<std::string, std::string>;
    explicit PageServer(Pages pages) : held_(std::make_shared<Held>())
    {
        held_->pages = std::move(pages);
        service_ = g_threaded_socket_service_new(4);
        port_ = g_socket_listener_add_any_inet_port(G_SOCKET_LISTENER(service_), nullptr, nullptr);
        // The pages go with the service, which a connection still being served keeps alive
        // past this object.
        g_signal_connect_data(
            service_, "run", G_CALLBACK(serve), new std::shared_ptr<Held>(held_),
            [](gpointer held, GClosure*) { delete static_cast<std::shared_ptr<Held>*>(held); },
            GConnectFlags{});
        g_socket_service_start(service_);
    }
    PageServer(const PageServer&) = delete;
    PageServer& operator=(const PageServer&) = delete;
    ~PageServer()
    {
        g_socket_service_stop(service_);
        g_socket_listener_close(G_SOCKET_LISTENER(service_));
        g_object_unref(service_);
    }

    // The page at `path` on the first origin (127.0.0.1) or on the second (localhost).
    std::string first(const std::string& path) const { return origin("127.0.0.1") + path; }
    std::string second(const std::string& path) const { return origin("localhost") + path; }
    // How many requests with `method` came for `path` so far (a POST is answered as a GET).
    int count(const std::string& method, const std::string& path) const
    {
        const std::lock_guard<std::mutex> hold(held_->lock);
        return static_cast<int>(
            std::count(held_->requests.begin(), held_->requests.end(), method + " " + path));
    }

  private:
    struct Held
    {
        Pages pages;
        std::mutex lock; // guards `requests`, which the serving threads add to
        std::vector<std::string> requests;
    };

    std::string origin(const char* host) const
    {
        return std::string("http://") + host + ":" + std::to_string(port_);
    }

    static gboolean serve(GThreadedSocketService*, GSocketConnection* connection, GObject*,
                          gpointer held) noexcept
    {
        Held& server = **static_cast<std::shared_ptr<Held>*>(held);
        const Pages& pages = server.pages;
        GInputStream* in = g_io_stream_get_input_stream(G_IO_STREAM(connection));
        GOutputStream* out = g_io_stream_get_output_stream(G_IO_STREAM(connection));
        GDataInputStream* lines = g_data_input_stream_new(in);
        g_filter_input_stream_set_close_base_stream(G_FILTER_INPUT_STREAM(lines), FALSE);
        std::string method;
        std::string path;
        std::size_t bodySize = 0;
        for (bool first = true;; first = false)
        {
            gsize length = 0;
            char* line = g_data_input_stream_read_line(lines, &length, nullptr, nullptr);
            if (!line)
                break;
            const std::string text(line, length);
            g_free(line);
            if (first)
            {
                const auto start = text.find(' ') + 1;
                method = text.substr(0, start - 1);
                path = text.substr(start, text.find_first_of(" ?", start) - start);
            }
            if (g_ascii_strncasecmp(text.c_str(), "Content-Length:", 15) == 0)
                bodySize = std::strtoul(text.c_str() + 15, nullptr, 10);
            if (text.empty() || text == "\r")
                break;
        }
        // A form's body is read before the answer: closing with it unread would reset the
        // connection under the answer.
        std::string body(bodySize, '\0');
        gsize read = 0;
        g_input_stream_read_all(G_INPUT_STREAM(lines), body.data(), body.size(), &read, nullptr,
                                nullptr);
        g_object_unref(lines);
        {
            const std::lock_guard<std::mutex> hold(server.lock);
            server.requests.push_back(method + " " + path);
        }
        const auto page = pages.find(path);
        const std::string answer = page == pages.end() ? "not here" : page->second;
        const std::string response =
            std::string(page == pages.end() ? "HTTP/1.0 404 Not Found" : "HTTP/1.0 200 OK") +
            "\r\nContent-Type: text/html; charset=utf-8\r\nCache-Control: no-store\r\n"
            "Content-Length: " +
            std::to_string(answer.size()) + "\r\nConnection: close\r\n\r\n" + answer;
        g_output_stream_write_all(out, response.data(), response.size(), nullptr, nullptr, nullptr);
        g_io_stream_close(G_IO_STREAM(connection), nullptr, nullptr);
        return TRUE;
    }

    std::shared_ptr<Held> held_;
    GSocketService* service_ = nullptr;
    guint16 port_ = 0;
};

std::unique_ptr<BrowserWindow> makeWindow()
{
    BrowserWindowOptions options = testWindowOptions();
    options.iconId = 1;
    options.autoFocus = true;
    return BrowserWindow::create(options);
}

// Runs the main loop until `done` holds. The time limit is only a safety net for a hung engine:
// nothing depends on how fast it is.
bool pumpUntil(const std::function<bool()>& done)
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
std::string evaluate(WebKitWebView* view, const std::string& script)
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

GdkDevice* device(bool keyboard)
{
    GdkSeat* seat = gdk_display_get_default_seat(gdk_display_get_default());
    return keyboard ? gdk_seat_get_keyboard(seat) : gdk_seat_get_pointer(seat);
}

// A key press and release as the display would deliver them to the view's window, so they take
// GTK's whole path: the window, then its focus widget.
void sendKey(GtkWidget* view, guint keyval, guint state = 0)
{
    for (GdkEventType type : {GDK_KEY_PRESS, GDK_KEY_RELEASE})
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
}

// A mouse button press and release at (x, y) in the view.
void sendButton(GtkWidget* view, guint button, double x = 10, double y = 10)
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

// The visible top-level windows other than `main`.
std::vector<GtkWindow*> otherWindows(GtkWindow* main)
{
    std::vector<GtkWindow*> found;
    GList* all = gtk_window_list_toplevels();
    for (GList* item = all; item; item = item->next)
        if (item->data != main && gtk_widget_get_visible(GTK_WIDGET(item->data)))
            found.push_back(GTK_WINDOW(item->data));
    g_list_free(all);
    return found;
}

std::size_t iconCount(GtkWindow* window)
{
    GList* icons = gtk_window_get_icon_list(window);
    const std::size_t count = g_list_length(icons);
    g_list_free(icons);
    return count;
}

// The top page posts through the page function, then lets a frame from the other origin try
// every way it has to reach the host: the engine's handler, the top document's posting channel,
// its document's event, and its own document's event; one of its texts guesses an id the top
// document has pending. The top page itself cannot see the engine's handler either.
constexpr const char* fencedTop = R"(<!doctype html><html><body><script>
  var results = {};
  results.pageHandler = !!(window.webkit && window.webkit.messageHandlers &&
                           window.webkit.messageHandlers.quillmere);
  window._rpc[1000] = {resolve: function() { results.guessed = 'resolved'; },
                       reject: function() { results.guessed = 'rejected'; }};
  window._rpc[2000] = {resolve: function() { results.nul = 'resolved'; },
                       reject: function() { results.nul = 'rejected'; }};
  (async function() {
    await record('from top');
    window.external.invoke(JSON.stringify({id: 2000, method: 'record', params: ['after nul']}) +
                           '\u0000junk');
    results.frame = await new Promise(function(resolve) {
      window.addEventListener('message', function(e) { resolve(e.data); });
      var frame = document.createElement('iframe');
      frame.src = FRAME;
      document.body.appendChild(frame);
    });
    await record('after frame');
    report(JSON.stringify(results));
  })();
</script></body></html>)";

constexpr const char* fencedFrame = R"(<!doctype html><html><body><script>
  var h = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.quillmere;
  var call = JSON.stringify({id: 1000, method: 'record', params: ['from frame']});
  var state = {handler: !!h, parentChannel: 'reachable', parentDocument: 'reachable'};
  if (h)
    h.postMessage(call);
  document.dispatchEvent(new CustomEvent('quillmere-post', {detail: call}));
  try { parent.chrome.webview.postMessage(call); } catch (e) { state.parentChannel = 'blocked'; }
  try {
    parent.document.dispatchEvent(new CustomEvent('quillmere-post', {detail: call}));
  } catch (e) { state.parentDocument = 'blocked'; }
  parent.postMessage(state, '*');
</script></body></html>)";

TEST(GtkNavigation, OnlyTheTopDocumentReachesTheHostAndANulIsRefusedWhole)
{
    // Two servers, as each one's pages are fixed before it starts: the frame's comes first, so
    // the top page can name it.
    const PageServer frames(PageServer::Pages{{"/frame", std::string(fencedFrame)}});
    const PageServer pages(
        PageServer::Pages{{"/top", std::regex_replace(std::string(fencedTop), std::regex("FRAME"),
                                                      "'" + frames.second("/frame") + "'")}});
    auto window = makeWindow();
    ASSERT_TRUE(window);
    std::vector<std::string> recorded;
    std::string reported;
    ASSERT_FALSE(window->bind(
        "record", [&](std::string text) { recorded.push_back(text); }));
    ASSERT_FALSE(window->bind("report", [&](std::string text) { reported = std::move(text); }));
    testing::internal::CaptureStderr();
    window->navigate(pages.first("/top"));
    const bool finished = pumpUntil([&] { return !reported.empty(); });
    const std::string log = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(finished) << "the page never reported";

    const auto results = nlohmann::json::parse(reported);
    EXPECT_EQ(results.at("frame"), nlohmann::json({{"handler", false},
                                                   {"parentChannel", "blocked"},
                                                   {"parentDocument", "blocked"}}));
    EXPECT_EQ(results.at("pageHandler"), false) << "page scripts must not reach the handler";
    EXPECT_EQ(recorded, (std::vector<std::string>{"from top", "after frame"}));
    EXPECT_FALSE(results.contains("guessed")) << "a frame settled a call of the top document";
    EXPECT_FALSE(results.contains("nul")) << "a text with a NUL must be answered with nothing";
    EXPECT_NE(log.find("invalid RPC message"), std::string::npos) << log;
}

constexpr const char* opener = R"html(<!doctype html><html><head><title>Opener</title>
<style>a, button { position: fixed; left: 0; width: 200px; height: 80px; display: block; }</style>
</head><body>
<a id="link" href="/popup" target="_blank" style="top: 0">link</a>
<button id="open" style="top: 100px"
  onclick="window.open('/popup?small', 'signin', 'width=500,height=400')">open</button>
<script>window.addEventListener('message', function(e) { record(e.data); });</script>
</body></html>)html";

// What a pop-up's page sees of the shell, kept for the test to read; a page opened by script
// also plays a sign-in page: it leaves something on its opener and posts it a message. Then it
// tries to get at the host: it posts through its document's event, drops its opener and goes on
// to a page that uses the page interface its new document gets.
constexpr const char* popup = R"html(<!doctype html><html><head><title>Pop-up page</title></head>
<body><script>
  var seen = JSON.stringify({
    marker: typeof window.quillmereApp, record: typeof window.record,
    invoke: typeof (window.external && window.external.invoke),
    channel: !!(window.webkit && window.webkit.messageHandlers &&
                window.webkit.messageHandlers.quillmere),
    echo: typeof window.__quillmereEcho});
  if (window.opener) {
    document.dispatchEvent(new CustomEvent('quillmere-post', {detail:
      JSON.stringify({id: 1, method: 'record', params: ['from pop-up']})}));
    window.opener.signedIn = 'token-123';
    window.opener.postMessage(seen, '*');
    setTimeout(function() { window.opener = null; location.href = '/dropped'; }, 0);
  }
</script></body></html>)html";

constexpr const char* dropped = R"html(<!doctype html><html><head><title>Dropped</title></head>
<body><script>
  var invoke = typeof (window.external && window.external.invoke);
  if (invoke === 'function')
    window.external.invoke(JSON.stringify({id: 2, method: 'record', params: ['opener dropped']}));
  document.title = 'posted ' + invoke;
</script></body></html>)html";

const nlohmann::json nothingOfTheMainWindow = {{"marker", "undefined"},
                                               {"record", "undefined"},
                                               {"invoke", "undefined"},
                                               {"channel", false},
                                               {"echo", "undefined"}};

WebKitWebView* viewOf(GtkWindow* window)
{
    return WEBKIT_WEB_VIEW(gtk_bin_get_child(GTK_BIN(window)));
}

std::pair<int, int> defaultSize(GtkWindow* window)
{
    int width = 0;
    int height = 0;
    gtk_window_get_default_size(window, &width, &height);
    return {width, height};
}

TEST(GtkNavigation, PopUpsOpenInWindowsOfTheirOwnAndCloseAlone)
{
    const PageServer pages(
        PageServer::Pages{{"/opener", opener}, {"/popup", popup}, {"/dropped", dropped}});
    auto window = makeWindow();
    ASSERT_TRUE(window);
    window->addInitScript("window.quillmereApp = 'linux';");
    std::vector<std::string> recorded;
    ASSERT_FALSE(window->bind("record", [&](std::string text) { recorded.push_back(text); }));
    WebKitWebView* view = window->control().webView();
    LoadCounter loads(view);
    window->navigate(pages.first("/opener"));
    ASSERT_EQ(loads.next(), pages.first("/opener"));
    const PopupWindows& popups = window->control().popups();

    // A target=_blank link, clicked: a window of the default size with the product icon, the
    // page's title and nothing of the main window's page interface.
    sendButton(GTK_WIDGET(view), 1, 50, 40);
    ASSERT_TRUE(pumpUntil([&] { return otherWindows(window->handle()).size() == 1; }));
    ASSERT_EQ(popups.size(), 1u);
    std::vector<GtkWindow*> others = otherWindows(window->handle());
    GtkWindow* first = others[0];
    EXPECT_TRUE(
        pumpUntil([&] { return std::string(gtk_window_get_title(first)) == "Pop-up page"; }));
    EXPECT_EQ(iconCount(first), iconCount(window->handle()));
    EXPECT_GT(iconCount(first), 0u);
    EXPECT_EQ(defaultSize(first), std::make_pair(1024, 768));
    EXPECT_EQ(nlohmann::json::parse(
                  nlohmann::json::parse(evaluate(viewOf(first), "seen")).get<std::string>()),
              nothingOfTheMainWindow);

    // window.open with a size, from a click: a sign-in flow through window.opener, at the size
    // asked for; window.close() in it closes it alone.
    sendButton(GTK_WIDGET(view), 1, 50, 140);
    ASSERT_TRUE(pumpUntil([&] { return recorded.size() == 1; }));
    EXPECT_EQ(nlohmann::json::parse(recorded[0]), nothingOfTheMainWindow);
    EXPECT_EQ(evaluate(view, "window.signedIn"), "\"token-123\"");
    ASSERT_TRUE(pumpUntil([&] { return otherWindows(window->handle()).size() == 2; }));
    ASSERT_EQ(popups.size(), 2u);
    others = otherWindows(window->handle());
    GtkWindow* second = others[0] == first ? others[1] : others[0];
    EXPECT_EQ(defaultSize(second), std::make_pair(500, 400));
    // Without its opener the pop-up's next document sees the page interface, but what it posts
    // reaches nobody. The pop-up shares the main window's web process, which hands messages over
    // in order: once the main window's own call is back, the pop-up's would have arrived.
    ASSERT_TRUE(
        pumpUntil([&] { return std::string(gtk_window_get_title(second)) == "posted function"; }));
    evaluate(view, "window.external.invoke(JSON.stringify({id: 3, method: 'record', params: "
                   "['main window']}))");
    ASSERT_TRUE(pumpUntil([&] { return recorded.size() >= 2; }));
    EXPECT_EQ(recorded, (std::vector<std::string>{recorded[0], "main window"}));
    evaluate(viewOf(second), "window.close()");
    ASSERT_TRUE(pumpUntil([&] { return popups.size() == 1; }));

    // The user closes the first pop-up: the main window stays.
    gtk_window_close(first);
    ASSERT_TRUE(pumpUntil([&] { return popups.size() == 0; }));
    EXPECT_NE(window->handle(), nullptr);
    EXPECT_TRUE(otherWindows(window->handle()).empty());

    // Closing the main window ends its loop with a pop-up open, and takes the pop-up along.
    sendButton(GTK_WIDGET(view), 1, 50, 40);
    ASSERT_TRUE(pumpUntil([&] { return popups.size() == 1; }));
    window->dispatch([&] { window->destroy(); });
    window->run();
    window.reset();
    EXPECT_TRUE(otherWindows(nullptr).empty());
}

TEST(GtkNavigation, KeysAndMouseButtonsNavigate)
{
    const NavigationCommand none = NavigationCommand::none;
    const struct
    {
        guint keyval;
        guint state;
        NavigationCommand command;
    } keys[] = {
        {GDK_KEY_Left, GDK_MOD1_MASK, NavigationCommand::back},
        {GDK_KEY_Left, GDK_MOD1_MASK | GDK_MOD2_MASK | GDK_LOCK_MASK, NavigationCommand::back},
        {GDK_KEY_KP_Right, GDK_MOD1_MASK, NavigationCommand::forward},
        {GDK_KEY_Back, 0, NavigationCommand::back},
        {GDK_KEY_Forward, 0, NavigationCommand::forward},
        {GDK_KEY_F5, 0, NavigationCommand::reload},
        {GDK_KEY_F5, GDK_CONTROL_MASK, NavigationCommand::reloadBypassingCache},
        {GDK_KEY_r, GDK_CONTROL_MASK, NavigationCommand::reload},
        {GDK_KEY_R, GDK_CONTROL_MASK | GDK_SHIFT_MASK, NavigationCommand::reloadBypassingCache},
        {GDK_KEY_Reload, 0, NavigationCommand::reload},
        {GDK_KEY_BackSpace, 0, none},
        {GDK_KEY_Left, 0, none},
        {GDK_KEY_Left, GDK_CONTROL_MASK, none},
        {GDK_KEY_Left, GDK_MOD1_MASK | GDK_SHIFT_MASK, none},
        {GDK_KEY_r, 0, none},
        {GDK_KEY_r, GDK_MOD1_MASK, none},
        {GDK_KEY_F5, GDK_MOD1_MASK, none},
    };
    for (const auto& key : keys)
        EXPECT_EQ(commandForKey(key.keyval, static_cast<GdkModifierType>(key.state)), key.command)
            << gdk_keyval_name(key.keyval) << " with state " << key.state;
    EXPECT_EQ(commandForButton(8), NavigationCommand::back);
    EXPECT_EQ(commandForButton(9), NavigationCommand::forward);
    EXPECT_EQ(commandForButton(1), none);

    // The same keys and buttons in the engine, through GTK's event path.
    const char* page = "<!doctype html><html><body><script>var keys = [];"
                       "addEventListener('keydown', function(e) { keys.push(e.key); });"
                       "</script></body></html>";
    const PageServer pages(PageServer::Pages{{"/a", page}, {"/b", page}});
    auto window = makeWindow();
    ASSERT_TRUE(window);
    WebKitWebView* view = window->control().webView();
    GtkWidget* widget = GTK_WIDGET(view);
    gtk_widget_grab_focus(widget);
    LoadCounter loads(view);
    const std::string a = pages.first("/a");
    const std::string b = pages.first("/b");
    window->navigate(a);
    ASSERT_EQ(loads.next(), a);
    window->navigate(b);
    ASSERT_EQ(loads.next(), b);

    sendKey(widget, GDK_KEY_Left, GDK_MOD1_MASK);
    EXPECT_EQ(loads.next(), a) << "Alt+Left";
    sendKey(widget, GDK_KEY_Right, GDK_MOD1_MASK);
    EXPECT_EQ(loads.next(), b) << "Alt+Right";
    sendButton(widget, 8);
    EXPECT_EQ(loads.next(), a) << "mouse button 8";
    sendButton(widget, 9);
    EXPECT_EQ(loads.next(), b) << "mouse button 9";
    // Backspace is the page's: were it "back", the next load would be a.
    sendKey(widget, GDK_KEY_BackSpace);
    EXPECT_EQ(evaluate(view, "keys"), "[\"Backspace\"]");
    sendKey(widget, GDK_KEY_F5);
    EXPECT_EQ(loads.next(), b) << "F5";
    EXPECT_EQ(evaluate(view, "keys"), "[]") << "a reload is a new document";
    sendKey(widget, GDK_KEY_r, GDK_CONTROL_MASK);
    EXPECT_EQ(loads.next(), b) << "Ctrl+R";
}

TEST(GtkNavigation, ACrashedPageReloadsThreeTimesAMinuteThenShowsTheErrorPage)
{
    const PageServer pages(PageServer::Pages{
        {"/page", "<!doctype html><html><head><title>The page</title></head></html>"}});
    auto window = makeWindow();
    ASSERT_TRUE(window);
    WebKitWebView* view = window->control().webView();
    LoadCounter loads(view);
    const std::string address = pages.first("/page");
    window->navigate(address);
    ASSERT_EQ(loads.next(), address);

    testing::internal::CaptureStderr();
    for (int crash = 1; crash <= 3; ++crash)
    {
        webkit_web_view_terminate_web_process(view);
        EXPECT_EQ(loads.next(), address) << "crash " << crash;
        EXPECT_EQ(evaluate(view, "document.title"), "\"The page\"") << "crash " << crash;
    }
    webkit_web_view_terminate_web_process(view);
    EXPECT_EQ(loads.next(), address) << "the error page keeps the page's address";
    EXPECT_EQ(evaluate(view, "document.getElementById('reload').textContent"), "\"Reload\"");
    const std::string log = testing::internal::GetCapturedStderr();

    // The button brings the page back.
    evaluate(view, "document.getElementById('reload').click()");
    EXPECT_EQ(loads.next(), address);
    EXPECT_EQ(evaluate(view, "document.title"), "\"The page\"");

    const std::regex line(R"(\d{4}/\d\d/\d\d \d\d:\d\d:\d\d The page's web process was ended; )"
                          R"((reloading the page|it stopped too often within a minute, )"
                          R"(showing the error page)\n)");
    std::vector<std::string> outcomes;
    for (std::sregex_iterator it(log.begin(), log.end(), line), end; it != end; ++it)
        outcomes.push_back((*it)[1].str() == "reloading the page" ? "reload" : "error page");
    EXPECT_EQ(outcomes, (std::vector<std::string>{"reload", "reload", "reload", "error page"}))
        << log;
}

TEST(GtkNavigation, ACrashedFormResultIsNotSentAgain)
{
    const PageServer pages(PageServer::Pages{
        {"/form", "<!doctype html><html><body><form method=\"post\" action=\"/result\">"
                  "<input name=\"note\" value=\"once\"></form>"
                  "<script>document.forms[0].submit()</script></body></html>"},
        {"/result", "<!doctype html><html><head><title>Result</title></head></html>"}});
    auto window = makeWindow();
    ASSERT_TRUE(window);
    WebKitWebView* view = window->control().webView();
    LoadCounter loads(view);
    const std::string result = pages.first("/result");
    window->navigate(pages.first("/form"));
    ASSERT_TRUE(pumpUntil(
        [&]
        {
            const char* title = webkit_web_view_get_title(view);
            return !webkit_web_view_is_loading(view) && title && std::string(title) == "Result";
        }));
    ASSERT_EQ(webkit_web_view_get_uri(view), result);
    ASSERT_EQ(pages.count("POST", "/result"), 1);

    // The crash shows the error page at the result's address: the form is not sent again.
    testing::internal::CaptureStderr();
    webkit_web_view_terminate_web_process(view);
    EXPECT_EQ(loads.next(), result);
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(evaluate(view, "document.getElementById('reload').textContent"), "\"Reload\"");
    EXPECT_EQ(pages.count("POST", "/result"), 1);
    EXPECT_NE(log.find("The page's web process was ended; the page was not loaded with GET (a "
                       "form's answer), showing the error page\n"),
              std::string::npos)
        << log;

    // Its button asks for the address again, without the form.
    evaluate(view, "document.getElementById('reload').click()");
    EXPECT_EQ(loads.next(), result);
    EXPECT_EQ(evaluate(view, "document.title"), "\"Result\"");
    EXPECT_EQ(pages.count("POST", "/result"), 1);
    EXPECT_EQ(pages.count("GET", "/result"), 1);

    // A page loaded with GET is reloaded again after a crash.
    webkit_web_view_terminate_web_process(view);
    EXPECT_EQ(loads.next(), result);
    EXPECT_EQ(evaluate(view, "document.title"), "\"Result\"");
    EXPECT_EQ(pages.count("GET", "/result"), 2);
}
} // namespace
} // namespace quillmere
