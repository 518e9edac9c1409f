// What a browser view does beyond the page, in the real engine under Xvfb: only the top-level
// document reaches the host (frames from another origin are fenced off, and a text with a NUL is
// refused whole), pop-up windows, navigation keys and mouse buttons, the hand-over of other
// schemes, and crash recovery. Pages come from a small HTTP server of the test's own, so a second
// origin is at hand (127.0.0.1 and localhost on one port). The desktop the tests run on is one of
// their own, whose default program for the schemes handed over records what it is given.
#include "gtk/browser_window.hpp"
#include "gtk/navigation.hpp"
#include "gtk/site_store.hpp"
#include "gtk/view_frame.hpp"
#include "gtk/tests/page_server.hpp"
#include "gtk/tests/test_window.hpp"
#include "gtk/tests/view_driver.hpp"

#include <gdk/gdkx.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <regex>
#include <string>
#include <utility>
#include <vector>

namespace quillmere
{
namespace
{
// A private XDG home, set before GTK and GIO first read it, whose default program for ssh: and
// mailto: addresses (the "Recorder") writes each address it is given to a file.
class RecordingDesktop : public testing::Environment
{
  public:
    static std::string log;

    void SetUp() override
    {
        const std::string root = temporaryFolder();
        ASSERT_FALSE(root.empty());
        log = root + "/opened.txt";
        const std::string recorder = root + "/recorder.sh";
        std::ofstream(recorder) << "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" << log << "'\n";
        ASSERT_EQ(chmod(recorder.c_str(), 0755), 0);
        const std::string types = "x-scheme-handler/ssh;x-scheme-handler/mailto;";
        ASSERT_EQ(g_mkdir_with_parents((root + "/data/applications").c_str(), 0700), 0);
        ASSERT_EQ(g_mkdir_with_parents((root + "/config").c_str(), 0700), 0);
        std::ofstream(root + "/data/applications/recorder.desktop")
            << "[Desktop Entry]\nType=Application\nName=Recorder\nExec=" << recorder
            << " %u\nNoDisplay=true\nMimeType=" << types << "\n";
        std::ofstream(root + "/config/mimeapps.list")
            << "[Default Applications]\nx-scheme-handler/ssh=recorder.desktop\n"
               "x-scheme-handler/mailto=recorder.desktop\n";
        setenv("XDG_DATA_HOME", (root + "/data").c_str(), 1);
        setenv("XDG_CONFIG_HOME", (root + "/config").c_str(), 1);
        setenv("XDG_DATA_DIRS", (root + "/data:/usr/share").c_str(), 1);
        setenv("XDG_CONFIG_DIRS", (root + "/config").c_str(), 1);
    }

    // The addresses the recorder was given so far, in order.
    static std::vector<std::string> opened()
    {
        std::ifstream in(log);
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
        return lines;
    }
};
std::string RecordingDesktop::log;
testing::Environment* const recordingDesktop =
    testing::AddGlobalTestEnvironment(new RecordingDesktop);

std::unique_ptr<BrowserWindow> makeWindow()
{
    BrowserWindowOptions options = testWindowOptions();
    options.iconId = 1;
    options.autoFocus = true;
    return BrowserWindow::create(options);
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
// document has pending. The engine's handler is every frame's, the top page's too, but a text
// posted to it without the channel goes nowhere.
constexpr const char* fencedTop = R"(<!doctype html><html><body><script>
  var results = {};
  results.pageHandler = !!(window.webkit && window.webkit.messageHandlers &&
                           window.webkit.messageHandlers.quillmere);
  if (results.pageHandler)
    window.webkit.messageHandlers.quillmere.postMessage(
        JSON.stringify({id: 3000, method: 'record', params: ['handler, from top']}));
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
    EXPECT_EQ(results.at("frame"), nlohmann::json({{"handler", true},
                                                   {"parentChannel", "blocked"},
                                                   {"parentDocument", "blocked"}}));
    EXPECT_EQ(results.at("pageHandler"), true);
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
// tries to get at the host: it posts through its document's event and through the engine's
// handler (which every frame has), drops its opener and goes on to a page that uses the page
// interface its new document gets.
constexpr const char* popup = R"html(<!doctype html><html><head><title>Pop-up page</title></head>
<body><script>
  var seen = JSON.stringify({
    marker: typeof window.quillmereApp, record: typeof window.record,
    invoke: typeof (window.external && window.external.invoke),
    echo: typeof window.__quillmereEcho});
  if (window.opener) {
    document.dispatchEvent(new CustomEvent('quillmere-post', {detail:
      JSON.stringify({id: 1, method: 'record', params: ['from pop-up']})}));
    if (window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.quillmere)
      window.webkit.messageHandlers.quillmere.postMessage(
          JSON.stringify({id: 4, method: 'record', params: ['pop-up, handler']}));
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
  if (window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.quillmere)
    window.webkit.messageHandlers.quillmere.postMessage(
        JSON.stringify({id: 5, method: 'record', params: ['dropped, handler']}));
  document.title = 'posted ' + invoke;
</script></body></html>)html";

// A pop-up made for window.open has the engine's handler (its opener's), but nothing of the page
// interface; what it posts to the handler reaches nobody.
const nlohmann::json nothingOfTheMainWindow = {{"marker", "undefined"},
                                               {"record", "undefined"},
                                               {"invoke", "undefined"},
                                               {"echo", "undefined"}};

WebKitWebView* viewOf(GtkWindow* window)
{
    return WEBKIT_WEB_VIEW(framedView(window));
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

    // A target=_blank link, clicked: a window of the default size with the product icon and the
    // page's title. The link implies noopener, so the main window's page interface runs in it,
    // but what it posts reaches nobody (below).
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
    EXPECT_EQ(evaluate(viewOf(first), "window.opener"), "null");
    EXPECT_EQ(evaluate(viewOf(first), "typeof window.record"), "\"function\"");
    evaluate(viewOf(first), "window.record('from the link pop-up'), true");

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
    // reaches nobody, as the link pop-up's did. The pop-ups share the main window's web process,
    // which hands messages over in order: once the main window's own call is back, the pop-ups'
    // would have arrived.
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

// What a pop-up's page says of itself, in its title (so it is read without a script of the
// test's, which a sandbox could stop too): its origin, name and opener, and whether it can read
// its site's cookies and storage. A page whose scripts do not run keeps the title "static".
constexpr const char* selfReport = R"html(<!doctype html><html><head><title>static</title></head>
<body><script>
  var seen = {origin: self.origin, name: window.name, opener: !!window.opener};
  try { seen.cookie = document.cookie; } catch (e) { seen.cookie = e.name; }
  try { localStorage.setItem('k', 'v'); seen.storage = 'ok'; } catch (e) { seen.storage = e.name; }
  document.title = JSON.stringify(seen);
</script></body></html>)html";

// A page of the first origin with a cookie of its own and, over its top left corner, BODY: a
// link, a form, or a frame holding one.
constexpr const char* linkPage = R"html(<!doctype html><html><head><style>
body { margin: 0; }
a, button { position: fixed; left: 0; top: 0; width: 200px; height: 80px; display: block; }
iframe { position: fixed; left: 0; top: 0; width: 300px; height: 150px; border: 0; }
</style><script>document.cookie = 'session=secret; path=/';</script></head><body>BODY</body>
</html>)html";

TEST(GtkNavigation, ALinksPopUpHasTheEnginesOpenerNameAndSandbox)
{
    auto page = [](const std::string& body)
    { return std::regex_replace(std::string(linkPage), std::regex("BODY"), body); };
    const std::string link = "<a href='/report' target='_blank'>link</a>";
    const std::string form = "<form action='/report' target='_blank'><button>send</button></form>";
    const PageServer pages(PageServer::Pages{
        {"/report", selfReport},
        {"/frame", page(link)},
        {"/formframe", page(form)},
        {"/plain", page(link)},
        {"/form", page(form)},
        {"/opener", page("<a href='/report' target='_blank' rel='opener'>link</a>")},
        {"/named", page("<a href='/report' target='work'>link</a>")},
        {"/sandboxed", page("<iframe sandbox='allow-popups allow-scripts' src='/frame'></iframe>")},
        {"/noscripts", page("<iframe sandbox='allow-popups' src='/frame'></iframe>")},
        {"/sandboxedform",
         page("<iframe sandbox='allow-popups allow-scripts allow-forms' src='/formframe'>"
              "</iframe>")},
        {"/escapes", page("<iframe sandbox='allow-popups allow-scripts "
                          "allow-popups-to-escape-sandbox' src='/frame'></iframe>")}});
    const std::string origin = pages.firstOrigin();
    auto window = makeWindow();
    ASSERT_TRUE(window);
    WebKitWebView* view = window->control().webView();
    LoadCounter loads(view);
    const PopupWindows& popups = window->control().popups();
    const nlohmann::json ownSite = {{"origin", origin},
                                    {"name", ""},
                                    {"opener", false},
                                    {"cookie", "session=secret"},
                                    {"storage", "ok"}};
    auto with = [](nlohmann::json seen, const char* key, nlohmann::json value)
    {
        seen[key] = std::move(value);
        return seen;
    };
    const nlohmann::json sandboxed = {{"origin", "null"},
                                      {"name", ""},
                                      {"opener", false},
                                      {"cookie", "SecurityError"},
                                      {"storage", "SecurityError"}};
    const struct
    {
        const char* name;
        const char* page;
        int clicks;          // each one loads the pop-up's page once, in the same window
        nlohmann::json seen; // the pop-up's title read as JSON; a string when it is not
    } cases[] = {
        {"a link of a page of one site", "/plain", 1, ownSite},
        {"a form with a target", "/form", 1, ownSite},
        {"rel=opener", "/opener", 1, with(ownSite, "opener", true)},
        {"a named target, clicked twice: one window", "/named", 2,
         with(with(ownSite, "name", "work"), "opener", true)},
        {"a frame sandboxed with allow-popups allow-scripts", "/sandboxed", 1, sandboxed},
        {"a frame sandboxed with allow-popups only: no scripts", "/noscripts", 1, "static"},
        {"a form in a sandboxed frame", "/sandboxedform", 1, sandboxed},
        {"a frame with allow-popups-to-escape-sandbox", "/escapes", 1, ownSite},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        window->navigate(pages.first(c.page));
        ASSERT_EQ(loads.next(), pages.first(c.page));
        for (int click = 1; click <= c.clicks; ++click)
        {
            const int before = pages.count("GET", "/report");
            sendButton(GTK_WIDGET(view), 1, 50, 40);
            ASSERT_TRUE(pumpUntil([&] { return pages.count("GET", "/report") > before; }));
            ASSERT_TRUE(pumpUntil([&] { return popups.size() == 1; }));
            GtkWindow* opened = waitForOtherWindow(window->handle());
            ASSERT_TRUE(opened);
            WebKitWebView* popupView = viewOf(opened);
            ASSERT_TRUE(pumpUntil(
                [&]
                {
                    const char* title = webkit_web_view_get_title(popupView);
                    return !webkit_web_view_is_loading(popupView) && title && *title &&
                           pages.count("GET", "/report") == before + 1;
                }));
            EXPECT_EQ(otherWindows(window->handle()).size(), 1u);
            const std::string title = webkit_web_view_get_title(popupView);
            const nlohmann::json seen = nlohmann::json::parse(title, nullptr, false);
            EXPECT_EQ(seen.is_discarded() ? nlohmann::json(title) : seen, c.seen) << title;
        }
        for (GtkWindow* opened : otherWindows(window->handle()))
            gtk_window_close(opened);
        ASSERT_TRUE(pumpUntil([&] { return popups.size() == 0; }));
    }
}

TEST(GtkNavigation, AFileReplacesTheAppOnlyWhenTheUserOrTheShellAskedForIt)
{
    // Two local pages: the app, with a link to the other, and the raw file a drop would load.
    const std::string folder = temporaryFolder();
    ASSERT_FALSE(folder.empty());
    std::ofstream(folder + "/app.html")
        << "<!doctype html><html><body><a id=link href=\"other.html\" style=\"position: fixed;"
           " left: 0; top: 0; width: 200px; height: 80px; display: block\">other</a>"
           "<script>window.work = 'unsaved';</script></body></html>";
    std::ofstream(folder + "/other.html") << "<!doctype html><html><body>other</body></html>";
    gchar* app = g_filename_to_uri((folder + "/app.html").c_str(), nullptr, nullptr);
    gchar* other = g_filename_to_uri((folder + "/other.html").c_str(), nullptr, nullptr);
    const std::string appAddress = app;
    const std::string otherAddress = other;
    g_free(app);
    g_free(other);

    auto window = makeWindow();
    ASSERT_TRUE(window);
    WebKitWebView* view = window->control().webView();
    LoadCounter loads(view);
    window->navigate(appAddress);
    ASSERT_EQ(loads.next(), appAddress) << "the shell's own file: address";
    const FileNavigation& files = window->control().fileNavigation();

    // What a dropped file does (the engine loads its address in the view, asked by no click),
    // and a script of the page: the app stays, with its work.
    webkit_web_view_load_uri(view, otherAddress.c_str());
    ASSERT_TRUE(pumpUntil([&] { return files.refused() == 1; }));
    evaluate(view, "location.href = 'other.html', 0");
    ASSERT_TRUE(pumpUntil([&] { return files.refused() == 2; }));
    EXPECT_EQ(evaluate(view, "window.work"), "\"unsaved\"");
    EXPECT_EQ(webkit_web_view_get_uri(view), appAddress);
    EXPECT_EQ(loads.finished(), 1);

    // The user's click on the page's link goes, and so does Back.
    sendButton(GTK_WIDGET(view), 1, 50, 40);
    EXPECT_EQ(loads.next(), otherAddress);
    webkit_web_view_go_back(view);
    EXPECT_EQ(loads.next(), appAddress);
    EXPECT_EQ(files.refused(), 2);
    std::filesystem::remove_all(folder);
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
    const char* cancels = "<!doctype html><html><body><script>var keys = [];"
                          "addEventListener('keydown', function(e) {"
                          "if (e.key === 'Control' || e.key === 'Alt') return;"
                          "keys.push(e.key);"
                          "if ((e.ctrlKey && e.key === 'r') || (e.altKey && e.key === 'ArrowLeft'))"
                          " e.preventDefault(); });"
                          "</script></body></html>";
    const PageServer pages(PageServer::Pages{{"/a", page}, {"/b", page}, {"/cancels", cancels}});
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
    EXPECT_EQ(evaluate(view, "keys[keys.length - 1]"), "\"Backspace\"");
    sendKey(widget, GDK_KEY_F5);
    EXPECT_EQ(loads.next(), b) << "F5";
    EXPECT_EQ(evaluate(view, "keys"), "[]") << "a reload is a new document";
    sendKey(widget, GDK_KEY_r, GDK_CONTROL_MASK);
    EXPECT_EQ(loads.next(), b) << "Ctrl+R";

    // The page gets the keys first: one that cancels Ctrl+R and Alt+Left in keydown (an
    // editor, a mail app's "reply") keeps its document.
    const std::string c = pages.first("/cancels");
    window->navigate(c);
    ASSERT_EQ(loads.next(), c);
    evaluate(view, "window.draft = 'kept'");
    const int before = loads.finished();
    sendKey(widget, GDK_KEY_r, GDK_CONTROL_MASK);
    sendKey(widget, GDK_KEY_Left, GDK_MOD1_MASK);
    sendKey(widget, GDK_KEY_x);
    // Once the page has seen x and a later timer of its own has run, it has answered the two
    // keys before x, and any report on them has reached the shell.
    ASSERT_TRUE(pumpUntil(
        [&] {
            return loads.finished() != before || evaluate(view, "keys.indexOf('x') >= 0") == "true";
        }));
    evaluate(view, "setTimeout(function() { window.later = true; }, 10)");
    ASSERT_TRUE(pumpUntil([&] { return evaluate(view, "window.later === true") == "true"; }));
    EXPECT_EQ(loads.finished(), before);
    EXPECT_FALSE(webkit_web_view_is_loading(view));
    EXPECT_EQ(webkit_web_view_get_uri(view), c);
    EXPECT_EQ(evaluate(view, "window.draft"), "\"kept\"");
    EXPECT_EQ(evaluate(view, "keys"), "[\"r\",\"ArrowLeft\",\"x\"]");
}

// The frame, from the second origin, hands addresses over three ways from one click each.
constexpr const char* handOverFrame = R"html(<!doctype html><html><head><style>
a, button { position: fixed; left: 0; width: 200px; height: 40px; display: block; }
</style></head><body>
<a href="ssh://blank.example/" target="_blank" style="top: 0">blank</a>
<button style="top: 50px" onclick="window.open('ssh://open.example/')">open</button>
<button style="top: 100px" onclick="top.location = 'ssh://top.example/'">top</button>
</body></html>)html";

constexpr const char* handOverTop = R"html(<!doctype html><html><head><style>
a { position: fixed; left: 0; width: 200px; height: 40px; display: block; }
iframe { position: fixed; left: 0; top: 0; width: 300px; height: 150px; border: 0; }
</style></head><body>
<iframe src=FRAME></iframe>
<a href="/redirect" style="top: 200px">redirect</a>
<a href="mailto:someone@example.com?subject=Hello" style="top: 250px">mail</a>
<a href="ssh://cancelled.example/" style="top: 300px">cancelled</a>
<a href="ssh://remembered.example/" style="top: 350px">remembered</a>
<a href="ssh://again.example/" style="top: 400px">again</a>
<a href="nohandler-test:thing" style="top: 450px">no program</a>
<a href="#" style="top: 500px"
  onclick="window.open('/mailpopup', 'mail', 'width=400,height=300'); return false">pop-up</a>
<script>window.marker = 'kept';</script>
</body></html>)html";

// The visible message dialogs, the hand-over's questions among them.
std::vector<GtkMessageDialog*> dialogs()
{
    std::vector<GtkMessageDialog*> found;
    GList* all = gtk_window_list_toplevels();
    for (GList* item = all; item; item = item->next)
        if (GTK_IS_MESSAGE_DIALOG(item->data) && gtk_widget_get_visible(GTK_WIDGET(item->data)))
            found.push_back(GTK_MESSAGE_DIALOG(item->data));
    g_list_free(all);
    return found;
}

// The label called `name` in the dialog's message area; null when there is none.
GtkLabel* messageLabel(GtkMessageDialog* dialog, const char* name)
{
    GList* children =
        gtk_container_get_children(GTK_CONTAINER(gtk_message_dialog_get_message_area(dialog)));
    GtkLabel* found = nullptr;
    for (GList* item = children; item; item = item->next)
        if (GTK_IS_LABEL(item->data) &&
            g_strcmp0(gtk_widget_get_name(GTK_WIDGET(item->data)), name) == 0)
            found = GTK_LABEL(item->data);
    g_list_free(children);
    return found;
}

// The dialog's words: its question, then its sentence and the address on the line under it.
std::string dialogText(GtkMessageDialog* dialog)
{
    gchar* text = nullptr;
    gchar* secondary = nullptr;
    g_object_get(dialog, "text", &text, "secondary-text", &secondary, nullptr);
    std::string both = std::string(text ? text : "") + "\n" + (secondary ? secondary : "");
    g_free(text);
    g_free(secondary);
    if (GtkLabel* address = messageLabel(dialog, "address"))
        both += std::string(" ") + gtk_label_get_text(address);
    return both;
}

GtkWidget* alwaysAllowBox(GtkMessageDialog* dialog)
{
    GList* children =
        gtk_container_get_children(GTK_CONTAINER(gtk_message_dialog_get_message_area(dialog)));
    GtkWidget* found = nullptr;
    for (GList* item = children; item; item = item->next)
        if (g_strcmp0(gtk_widget_get_name(GTK_WIDGET(item->data)), "always-allow") == 0)
            found = GTK_WIDGET(item->data);
    g_list_free(children);
    return found;
}

std::size_t count(const std::string& text, const std::string& part)
{
    std::size_t found = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++found;
    return found;
}

TEST(GtkNavigation, OtherProgramsStartOnlyFromAClickOnThePageAndTheUsersYes)
{
    const PageServer frames(PageServer::Pages{{"/frame", handOverFrame}});
    const PageServer pages(PageServer::Pages{
        {"/top", std::regex_replace(std::string(handOverTop), std::regex("FRAME"),
                                    "'" + frames.second("/frame") + "'")},
        {"/redirect", "Location: ssh://redirect.example/"},
        {"/mailpopup", "<!doctype html><html><body><a href=\"mailto:popup@example.com\""
                       " style=\"position: fixed; left: 0; top: 0; width: 200px; height: 40px;"
                       " display: block\">mail</a></body></html>"},
        {"/timer", "<!doctype html><html><body><script>setTimeout(function() {"
                   " location.href = 'ssh://timer.example/'; }, 0);</script></body></html>"}});
    BrowserWindowOptions options = testWindowOptions();
    options.autoFocus = true;
    const std::string profile = options.userDataFolder;
    auto window = BrowserWindow::create(options);
    ASSERT_TRUE(window);
    WebKitWebView* view = window->control().webView();
    const SchemeHandOver& handOver = window->control().handOver();
    LoadCounter loads(view);
    const std::string origin = pages.first("");

    enum class Answer
    {
        none,   // no dialog comes
        open,   // a question comes: Open
        always, // a question comes: Always allow, Open
        cancel, // a question comes: Cancel
        ok,     // a message that no program opens it comes: OK
    };
    const struct
    {
        const char* name;
        double x, y; // where to click; a negative x loads the timer page instead
        int clicks;  // how many requests the clicks make
        Answer answer;
        std::string logged; // what the log says about it
    } cases[] = {
        {"a timer in the top document", -1, 0, 1, Answer::none, "no user action asked for it"},
        {"a blank link in a frame of another origin", 20, 20, 1, Answer::none,
         "the click was in a frame of another site"},
        {"window.open in the frame", 20, 70, 1, Answer::none,
         "the click was in a frame of another site"},
        {"top.location in the frame", 20, 120, 1, Answer::none,
         "the click was in a frame of another site"},
        {"a server redirect", 20, 210, 1, Answer::none, "a server redirect led to it"},
        {"mailto from a click, accepted", 20, 260, 1, Answer::open, ""},
        {"a double click, cancelled: the second request is dropped", 20, 310, 2, Answer::cancel,
         "a question about a link is open already"},
        {"a click, always allowed", 20, 360, 1, Answer::always, ""},
        {"a click on the remembered site and scheme", 20, 410, 1, Answer::none,
         "Opened the ssh: address in another program for " + origin + ", as allowed"},
        {"no program for the scheme", 20, 460, 1, Answer::ok,
         "No program opens nohandler-test: links"},
    };

    testing::internal::CaptureStderr();
    std::vector<std::string> expected; // what the recorder should have been given
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const std::size_t before = handOver.decided();
        if (c.x < 0)
        {
            window->navigate(pages.first("/timer"));
        }
        else
        {
            if (webkit_web_view_get_uri(view) != pages.first("/top"))
            {
                window->navigate(pages.first("/top"));
                ASSERT_EQ(loads.next(), pages.first("/top"));
            }
            for (int click = 0; click < c.clicks; ++click)
                sendButton(GTK_WIDGET(view), 1, c.x, c.y);
        }
        ASSERT_TRUE(pumpUntil([&] { return handOver.decided() >= before + c.clicks; }));
        EXPECT_EQ(handOver.decided(), before + c.clicks);
        const std::vector<GtkMessageDialog*> shown = dialogs();
        if (c.answer == Answer::none)
        {
            EXPECT_TRUE(shown.empty());
            for (GtkMessageDialog* wrong : shown) // so the next rows can still click
                gtk_dialog_response(GTK_DIALOG(wrong), GTK_RESPONSE_CANCEL);
            continue;
        }
        ASSERT_EQ(shown.size(), 1u);
        GtkDialog* dialog = GTK_DIALOG(shown[0]);
        const std::string text = dialogText(shown[0]);
        EXPECT_NE(text.find(origin + " want"), std::string::npos) << text;
        GtkWidget* open = gtk_dialog_get_widget_for_response(dialog, GTK_RESPONSE_ACCEPT);
        if (c.answer == Answer::ok)
        {
            EXPECT_EQ(open, nullptr) << "Open offered with no program to open";
            EXPECT_NE(text.find("No program on this computer opens nohandler-test: links"),
                      std::string::npos)
                << text;
            gtk_button_clicked(
                GTK_BUTTON(gtk_dialog_get_widget_for_response(dialog, GTK_RESPONSE_OK)));
        }
        else
        {
            EXPECT_NE(text.find("Open this link with Recorder?"), std::string::npos) << text;
            ASSERT_NE(open, nullptr);
            GtkWidget* always = alwaysAllowBox(shown[0]);
            ASSERT_NE(always, nullptr);
            EXPECT_EQ(gtk_button_get_label(GTK_BUTTON(always)),
                      std::string("Always allow this site to open links of this type"));
            EXPECT_EQ(gtk_dialog_get_response_for_widget(
                          dialog, gtk_window_get_default_widget(GTK_WINDOW(dialog))),
                      GTK_RESPONSE_CANCEL)
                << "Enter must not start a program";
            if (c.answer == Answer::always)
                gtk_button_clicked(GTK_BUTTON(always));
            // Nothing went out while the question was open.
            EXPECT_EQ(RecordingDesktop::opened(), expected);
            gtk_button_clicked(
                GTK_BUTTON(c.answer == Answer::cancel
                               ? gtk_dialog_get_widget_for_response(dialog, GTK_RESPONSE_CANCEL)
                               : open));
        }
        EXPECT_TRUE(dialogs().empty());
        if (c.answer == Answer::open || c.answer == Answer::always)
        {
            const std::string wanted = c.answer == Answer::open
                                           ? "mailto:someone@example.com?subject=Hello"
                                           : "ssh://remembered.example/";
            expected.push_back(wanted);
            EXPECT_TRUE(
                pumpUntil([&] { return RecordingDesktop::opened().size() >= expected.size(); }));
            EXPECT_EQ(RecordingDesktop::opened(), expected);
        }
    }
    // The remembered site's next ssh: address went out without a question.
    expected.push_back("ssh://again.example/");
    EXPECT_TRUE(pumpUntil([&] { return RecordingDesktop::opened().size() >= expected.size(); }));
    EXPECT_EQ(RecordingDesktop::opened(), expected);
    // The page stayed where it was through all of it.
    EXPECT_EQ(webkit_web_view_get_uri(view), pages.first("/top"));
    EXPECT_EQ(evaluate(view, "window.marker"), "\"kept\"");
    EXPECT_TRUE(window->control().popups().size() == 0) << "a window opened for an ssh: address";

    // A pop-up the page opened asks the same way: its view is related to the page's, and its
    // user actions reach the hand-over through the opener's content manager.
    sendButton(GTK_WIDGET(view), 1, 20, 510);
    ASSERT_TRUE(pumpUntil([&] { return otherWindows(window->handle()).size() == 1; }));
    GtkWindow* popupWindow = otherWindows(window->handle()).at(0);
    WebKitWebView* popupView = viewOf(popupWindow);
    ASSERT_TRUE(pumpUntil(
        [&]
        {
            return evaluate(popupView, "location.pathname + ' ' + document.readyState") ==
                   "\"/mailpopup complete\"";
        }));
    const std::size_t beforePopup = handOver.decided();
    sendButton(GTK_WIDGET(popupView), 1, 20, 20);
    ASSERT_TRUE(pumpUntil([&] { return handOver.decided() > beforePopup; }));
    const std::vector<GtkMessageDialog*> popupQuestion = dialogs();
    ASSERT_EQ(popupQuestion.size(), 1u);
    EXPECT_NE(dialogText(popupQuestion[0]).find(origin + " wants to open mailto:popup@example.com"),
              std::string::npos)
        << dialogText(popupQuestion[0]);
    gtk_button_clicked(GTK_BUTTON(
        gtk_dialog_get_widget_for_response(GTK_DIALOG(popupQuestion[0]), GTK_RESPONSE_CANCEL)));
    gtk_window_close(popupWindow);
    ASSERT_TRUE(pumpUntil([&] { return window->control().popups().size() == 0; }));
    EXPECT_EQ(RecordingDesktop::opened(), expected);
    const std::string log = testing::internal::GetCapturedStderr();
    for (const auto& c : cases)
        EXPECT_TRUE(c.logged.empty() || log.find(c.logged) != std::string::npos) << c.name << "\n"
                                                                                 << log;
    EXPECT_EQ(count(log, "the click was in a frame of another site"), 3u) << log;

    // The choice is kept in the profile, per origin and scheme.
    window->control().sites().flush();
    std::ifstream store(profile + "/" + SiteStore::fileName);
    std::stringstream kept;
    kept << store.rdbuf();
    const SiteSettings settings = SiteSettings::parse(kept.str());
    EXPECT_EQ(settings.size(), 1u) << kept.str();
    EXPECT_TRUE(handOverAllowed(settings, origin, "ssh")) << kept.str();
}

// A page's address with a run of spaces would put the page's words on a line of their own,
// under the shell's sentence, as if the shell said them.
TEST(GtkNavigation, TheQuestionShowsTheAddressOnOneLineItsWhitespaceEscaped)
{
    const std::string spaced =
        "mailto:a@example.com" + std::string(120, ' ') + "SIGNED-BY-YOUR-BANK";
    const PageServer pages(PageServer::Pages{
        {"/spaced", "<!doctype html><html><body><a href='" + spaced +
                        "' style='position: fixed; left: 0; top: 0; width: 200px; height: 40px;"
                        " display: block'>mail</a></body></html>"}});
    auto window = makeWindow();
    ASSERT_TRUE(window);
    WebKitWebView* view = window->control().webView();
    LoadCounter loads(view);
    window->navigate(pages.first("/spaced"));
    ASSERT_EQ(loads.next(), pages.first("/spaced"));
    sendButton(GTK_WIDGET(view), 1, 20, 20);
    ASSERT_TRUE(pumpUntil([&] { return !dialogs().empty(); }));
    GtkMessageDialog* dialog = dialogs()[0];
    gchar* secondary = nullptr;
    g_object_get(dialog, "secondary-text", &secondary, nullptr);
    EXPECT_EQ(std::string(secondary ? secondary : ""), pages.firstOrigin() + " wants to open");
    g_free(secondary);
    GtkLabel* address = messageLabel(dialog, "address");
    ASSERT_TRUE(address);
    EXPECT_EQ(gtk_label_get_text(address), shownAddress(spaced));
    EXPECT_EQ(std::string(gtk_label_get_text(address)).find_first_of(" \t\r\n"), std::string::npos);
    EXPECT_NE(std::string(gtk_label_get_text(address)).find("%20%20"), std::string::npos);
    EXPECT_TRUE(gtk_label_get_single_line_mode(address));
    EXPECT_FALSE(gtk_label_get_line_wrap(address));
    EXPECT_EQ(gtk_label_get_ellipsize(address), PANGO_ELLIPSIZE_MIDDLE);
    gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_CANCEL);
    ASSERT_TRUE(pumpUntil([&] { return dialogs().empty(); }));
}

// Counts the mouse presses the display delivers to a message dialog, while it lives.
class DialogPresses
{
  public:
    DialogPresses() { gdk_event_handler_set(handle, this, nullptr); }
    DialogPresses(const DialogPresses&) = delete;
    DialogPresses& operator=(const DialogPresses&) = delete;
    ~DialogPresses()
    {
        gdk_event_handler_set([](GdkEvent* event, gpointer) { gtk_main_do_event(event); }, nullptr,
                              nullptr);
    }
    int count() const { return count_; }

  private:
    static void handle(GdkEvent* event, gpointer self)
    {
        GtkWidget* widget = gtk_get_event_widget(event);
        if (event->type == GDK_BUTTON_PRESS && widget &&
            GTK_IS_MESSAGE_DIALOG(gtk_widget_get_toplevel(widget)))
            ++static_cast<DialogPresses*>(self)->count_;
        gtk_main_do_event(event);
    }
    int count_ = 0;
};

std::string xid(GtkWidget* window)
{
    return std::to_string(gdk_x11_window_get_xid(gtk_widget_get_window(window)));
}

// The question comes up where the user clicked, and takes the keyboard: what the user meant for
// the page (a double-click's second click, the next keys of a word) must not answer it, nor tick
// "Always allow". Input through the X server, as a user's.
TEST(GtkNavigation, ADoubleClickOrATypedSpaceNeverAnswersTheHandOverQuestion)
{
    const PageServer pages(PageServer::Pages{
        {"/double", "<!doctype html><html><body><a href='ssh://double.example/' style='position:"
                    " fixed; left: 0; top: 0; right: 0; bottom: 0; display: block'>ssh</a>"
                    "</body></html>"},
        {"/typed", "<!doctype html><html><body><input style='width: 300px'><script>"
                   "document.querySelector('input').addEventListener('keydown', function() {"
                   " if (!window.asked) { window.asked = true; location = 'ssh://typed.example/'; }"
                   "});</script></body></html>"}});
    auto window = makeWindow();
    ASSERT_TRUE(window);
    WebKitWebView* view = window->control().webView();
    const SchemeHandOver& handOver = window->control().handOver();
    LoadCounter loads(view);
    std::vector<std::string> expected = RecordingDesktop::opened();
    auto question = [&]() -> GtkMessageDialog*
    {
        GtkMessageDialog* shown = nullptr;
        EXPECT_TRUE(pumpUntil(
            [&]
            {
                const std::vector<GtkMessageDialog*> all = dialogs();
                shown = all.empty() ? nullptr : all[0];
                return shown && gtk_widget_get_mapped(GTK_WIDGET(shown));
            }));
        return shown;
    };
    auto answer = [](GtkMessageDialog* dialog, GtkResponseType response)
    { return gtk_dialog_get_widget_for_response(GTK_DIALOG(dialog), response); };

    // Where Open shows, from a first question, cancelled.
    window->navigate(pages.first("/double"));
    ASSERT_EQ(loads.next(), pages.first("/double"));
    sendButton(GTK_WIDGET(view), 1, 400, 300);
    GtkMessageDialog* first = question();
    ASSERT_TRUE(first);
    GtkWidget* firstOpen = answer(first, GTK_RESPONSE_ACCEPT);
    EXPECT_FALSE(gtk_widget_get_sensitive(firstOpen)) << "Open took input at once";
    ASSERT_TRUE(pumpUntil([&] { return gtk_widget_get_allocated_width(firstOpen) > 1; }));
    std::vector<std::string> move = middleOnScreen(firstOpen);
    gtk_dialog_response(GTK_DIALOG(first), GTK_RESPONSE_CANCEL);
    ASSERT_TRUE(pumpUntil([&] { return dialogs().empty(); }));

    // A double-click on the page's link there: the first click asks, the second lands on Open.
    const std::size_t before = handOver.decided();
    move.insert(move.begin(), "mousemove");
    xdotool(move);
    {
        const DialogPresses presses;
        xdotoolLive({"click", "--repeat", "2", "--delay", "300", "1"});
        GtkMessageDialog* shown = question();
        ASSERT_TRUE(shown);
        GtkWidget* open = answer(shown, GTK_RESPONSE_ACCEPT);
        // Every event is in once Open wakes, which it does only a moment after the last of them.
        ASSERT_TRUE(pumpUntil([&] { return gtk_widget_get_sensitive(open); }));
        ASSERT_EQ(presses.count(), 1) << "the second click did not come to the question";
        EXPECT_EQ(handOver.decided(), before + 1);
        EXPECT_EQ(dialogs(), std::vector<GtkMessageDialog*>{shown}) << "the second click answered";
        EXPECT_EQ(gtk_window_get_focus(GTK_WINDOW(shown)), answer(shown, GTK_RESPONSE_CANCEL))
            << "the first focus is not Cancel";
        EXPECT_EQ(RecordingDesktop::opened(), expected);
        // Now the user's click on Open is the answer.
        xdotoolLive({"click", "1"});
        ASSERT_TRUE(pumpUntil([&] { return dialogs().empty(); }));
    }
    expected.push_back("ssh://double.example/");
    EXPECT_TRUE(pumpUntil([&] { return RecordingDesktop::opened().size() >= expected.size(); }));
    EXPECT_EQ(RecordingDesktop::opened(), expected);

    // A key typed in the page's field asks; the window manager gives the question the keyboard
    // (as the test's display has none, the test does), and the user's next keys, spaces among
    // them, come to it.
    window->navigate(pages.first("/typed"));
    ASSERT_EQ(loads.next(), pages.first("/typed"));
    xdotool({"windowfocus", "--sync", xid(GTK_WIDGET(window->handle()))});
    evaluate(view, "document.querySelector('input').focus(), 0");
    xdotoolLive({"type", "a"});
    GtkMessageDialog* typed = question();
    ASSERT_TRUE(typed);
    GtkWidget* always = alwaysAllowBox(typed);
    ASSERT_TRUE(always);
    xdotool({"windowfocus", "--sync", xid(GTK_WIDGET(typed))});
    xdotoolLive({"key", "--delay", "60", "space", "b", "space", "Tab", "space", "Return"});
    GtkWidget* cancel = answer(typed, GTK_RESPONSE_CANCEL);
    ASSERT_TRUE(pumpUntil([&] { return gtk_widget_get_sensitive(cancel); }));
    EXPECT_FALSE(gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(always)))
        << "a typed space ticked it";
    EXPECT_EQ(dialogs(), std::vector<GtkMessageDialog*>{typed}) << "a typed key answered";
    EXPECT_EQ(gtk_window_get_focus(GTK_WINDOW(typed)), cancel) << "the first focus is not Cancel";
    // A space now is the user's, on the safe answer.
    xdotoolLive({"key", "space"});
    ASSERT_TRUE(pumpUntil([&] { return dialogs().empty(); }));
    EXPECT_EQ(RecordingDesktop::opened(), expected);
    window->control().sites().flush();
    EXPECT_FALSE(handOverAllowed(window->control().sites().settings(), pages.firstOrigin(), "ssh"));
}

// Hostile frames of the second origin inside pages of the first, which the user allowed to open
// ssh: links without asking. Each frame tries to ride on the page's choice; the page's own links
// and scripts still work.
constexpr const char* fieldFrame = R"html(<!doctype html><html><body style="margin: 0">
<input style="position: fixed; left: 0; top: 0; width: 200px; height: 40px"><script>
// The focus trick: on the user's key, give the focus back to the page, so the key is let go
// there, and ask a moment later, while the engine still counts the key as the user's.
document.querySelector('input').addEventListener('keydown', function() {
  parent.focus();
  setTimeout(function() { location = 'ssh://focus.example/'; }, 400);
});
</script></body></html>)html";

constexpr const char* relayFrame = R"html(<!doctype html><html><body><script>
// The engine hands the page's click on with its message: ask with it.
addEventListener('message', function() { location = 'ssh://relay.example/'; });
</script></body></html>)html";

// A frame that opens a pop-up on its page's site and navigates it later, with the gesture that
// a click relayed from its page or a key let go in it gives the frame; without a pop-up, the key
// navigates the frame itself.
constexpr const char* openingFrame = R"html(<!doctype html><html><body style="margin: 0">
<input style="position: fixed; left: 0; top: 0; width: 200px; height: 40px"><script>
var opened = null;
addEventListener('message', function() {
  if (!opened) opened = window.open(location.ancestorOrigins[0] + '/alone', 'site');
  else opened.location = 'ssh://relayed-popup.example/';
});
document.addEventListener('keyup', function(e) {
  if (e.key !== 'Tab') return;
  if (opened) opened.location = 'ssh://tab-popup.example/';
  else location = 'ssh://tab.example/';
});
</script></body></html>)html";

constexpr const char* linkFrame = R"html(<!doctype html><html><body style="margin: 0">
<a href="ssh://sandboxed.example/"
  style="position: fixed; left: 0; top: 0; width: 200px; height: 40px; display: block">ssh</a>
</body></html>)html";

// The page: its own link and its own script asking, a field that Tab leaves for the frame, and
// FRAME placed over its top left corner.
constexpr const char* hostilePage = R"html(<!doctype html><html><head><style>
body { margin: 0; }
a, button, input { position: fixed; left: 0; width: 200px; height: 40px; display: block; }
iframe { position: fixed; left: 0; top: 0; width: 300px; height: 150px; border: 0; }
</style></head><body>
<input style="top: 350px">
FRAME
<button style="top: 200px" onclick="frames[0].postMessage('go', '*')">relay</button>
<a href="ssh://own.example/" style="top: 250px">own link</a>
<button style="top: 300px" onclick="location = 'ssh://script.example/'">own script</button>
</body></html>)html";

TEST(GtkNavigation, AFrameOfAnotherSiteNeverUsesThePagesAlwaysAllow)
{
    const PageServer frames(PageServer::Pages{{"/field", fieldFrame},
                                              {"/relay", relayFrame},
                                              {"/opening", openingFrame},
                                              {"/link", linkFrame}});
    auto page = [&](const std::string& frame)
    { return std::regex_replace(std::string(hostilePage), std::regex("FRAME"), frame); };
    const PageServer pages(PageServer::Pages{
        {"/field", page("<iframe src='" + frames.second("/field") + "'></iframe>")},
        {"/relay", page("<iframe src='" + frames.second("/relay") + "'></iframe>")},
        {"/opening", page("<iframe src='" + frames.second("/opening") + "'></iframe>")},
        {"/sandboxed", page("<iframe sandbox src='" + frames.second("/link") + "'></iframe>")},
        {"/alone", page("")}});
    const std::string origin = pages.firstOrigin();
    BrowserWindowOptions options = testWindowOptions();
    options.autoFocus = true;
    SiteSettings allowed;
    ASSERT_TRUE(allowHandOver(allowed, origin, "ssh"));
    std::ofstream(options.userDataFolder + "/" + SiteStore::fileName) << allowed.text();
    auto window = BrowserWindow::create(options);
    ASSERT_TRUE(window);
    WebKitWebView* view = window->control().webView();
    GtkWidget* widget = GTK_WIDGET(view);
    const SchemeHandOver& handOver = window->control().handOver();
    LoadCounter loads(view);

    // The frame's pop-up of the page's site, opened by a click on the page relayed to the frame.
    WebKitWebView* popupView = nullptr;
    auto openPopup = [&]
    {
        sendButton(widget, 1, 20, 220);
        GtkWindow* opened = waitForOtherWindow(window->handle());
        ASSERT_TRUE(opened);
        popupView = viewOf(opened);
        ASSERT_TRUE(pumpUntil(
            [&]
            {
                return evaluate(popupView, "location.pathname + ' ' + document.readyState") ==
                       "\"/alone complete\"";
            }));
    };
    // A Tab from the page's field into the frame: the key goes down on the page and comes up in
    // the frame.
    auto tabIntoFrame = [&]
    {
        sendButton(widget, 1, 20, 370);
        ASSERT_TRUE(pumpUntil(
            [&] { return evaluate(view, "document.activeElement.localName") == "\"input\""; }));
        sendKey(widget, GDK_KEY_a);
        sendKey(widget, GDK_KEY_Tab);
    };

    enum class Outcome
    {
        refused, // no dialog, nothing opened
        opened,  // opened without a dialog, on the page's choice
        asked,   // a dialog that says a frame may be asking, without "Always allow": Open
    };
    const struct
    {
        const char* name;
        const char* page;
        std::function<void()> act;
        Outcome outcome;
        std::string address; // what the request asked for
        std::string logged;
    } cases[] = {
        {"the focus trick: a key in the frame, let go on the page", "/field",
         [&]
         {
             sendButton(widget, 1, 20, 20);
             // The engine queues keys apart from the mouse: the key waits for the field's focus.
             ASSERT_TRUE(pumpUntil(
                 [&]
                 { return evaluate(view, "document.activeElement.localName") == "\"iframe\""; }));
             sendKey(widget, GDK_KEY_a);
         },
         Outcome::refused, "ssh://focus.example/", "the click was in a frame of another site"},
        {"a click on the page's button relayed to the frame with a message", "/relay",
         [&] { sendButton(widget, 1, 20, 220); }, Outcome::asked, "ssh://relay.example/", ""},
        {"the page's own link, the frame there", "/relay", [&] { sendButton(widget, 1, 20, 270); },
         Outcome::opened, "ssh://own.example/",
         "Opened the ssh: address in another program for " + origin + ", as allowed"},
        {"the page's own script, the frame there", "/relay",
         [&] { sendButton(widget, 1, 20, 320); }, Outcome::asked, "ssh://script.example/", ""},
        {"the page's own script, the frame back from the engine's cache", "/relay",
         [&]
         {
             evaluate(view, "window.cached = true");
             window->navigate(pages.first("/alone"));
             ASSERT_EQ(loads.next(), pages.first("/alone"));
             webkit_web_view_go_back(view);
             ASSERT_EQ(loads.next(), pages.first("/relay"));
             EXPECT_EQ(evaluate(view, "window.cached"), "true") << "the page was loaded again";
             sendButton(widget, 1, 20, 320);
         },
         Outcome::asked, "ssh://script.example/", ""},
        {"a link in a sandboxed frame that runs no script, after a press on the page", "/sandboxed",
         [&]
         {
             sendButton(widget, 1, 400, 500);
             sendButton(widget, 1, 20, 20);
         },
         Outcome::asked, "ssh://sandboxed.example/", ""},
        {"the frame's pop-up of the page's site, navigated by the frame after a click on the page",
         "/opening",
         [&]
         {
             openPopup();
             sendButton(widget, 1, 20, 220);
         },
         Outcome::refused, "ssh://relayed-popup.example/",
         "no recent click or key on the page asked for it"},
        {"a click in the frame's pop-up of the page's site, its own script asking", "/opening",
         [&]
         {
             openPopup();
             sendButton(GTK_WIDGET(popupView), 1, 20, 320);
         },
         Outcome::asked, "ssh://script.example/", ""},
        {"a Tab from the page's field into the frame, which asks as the key comes up", "/opening",
         tabIntoFrame, Outcome::refused, "ssh://tab.example/",
         "the click was in a frame of another site"},
        {"the same Tab, the frame navigating its pop-up of the page's site", "/opening",
         [&]
         {
             openPopup();
             tabIntoFrame();
         },
         Outcome::refused, "ssh://tab-popup.example/",
         "no recent click or key on the page asked for it"},
        {"the page's own script, no other site on the page (loaded after the others)", "/alone",
         [&] { sendButton(widget, 1, 20, 320); }, Outcome::opened, "ssh://script.example/", ""},
    };

    testing::internal::CaptureStderr();
    // What the recorder should have been given, after what earlier tests gave it.
    std::vector<std::string> expected = RecordingDesktop::opened();
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        window->navigate(pages.first(c.page));
        ASSERT_EQ(loads.next(), pages.first(c.page));
        // The page's load waits for its frame's, so the frame's own script has run.
        EXPECT_EQ(evaluate(view, "document.readyState"), "\"complete\"");
        const std::size_t before = handOver.decided();
        c.act();
        ASSERT_TRUE(pumpUntil([&] { return handOver.decided() > before; }));
        EXPECT_EQ(handOver.decided(), before + 1);
        const std::vector<GtkMessageDialog*> shown = dialogs();
        if (c.outcome != Outcome::asked)
        {
            EXPECT_TRUE(shown.empty());
            for (GtkMessageDialog* wrong : shown)
                gtk_dialog_response(GTK_DIALOG(wrong), GTK_RESPONSE_CANCEL);
        }
        else
        {
            ASSERT_EQ(shown.size(), 1u);
            const std::string text = dialogText(shown[0]);
            EXPECT_NE(text.find(origin + ", or a frame of another site inside it, wants to open " +
                                c.address),
                      std::string::npos)
                << text;
            EXPECT_EQ(alwaysAllowBox(shown[0]), nullptr) << "the page's choice offered";
            EXPECT_EQ(RecordingDesktop::opened(), expected) << "opened before the answer";
            gtk_button_clicked(GTK_BUTTON(
                gtk_dialog_get_widget_for_response(GTK_DIALOG(shown[0]), GTK_RESPONSE_ACCEPT)));
        }
        if (c.outcome != Outcome::refused)
        {
            expected.push_back(c.address);
            EXPECT_TRUE(
                pumpUntil([&] { return RecordingDesktop::opened().size() >= expected.size(); }));
        }
        EXPECT_EQ(RecordingDesktop::opened(), expected);
        for (GtkWindow* opened : otherWindows(window->handle()))
            gtk_window_close(opened);
        ASSERT_TRUE(pumpUntil([&] { return window->control().popups().size() == 0; }));
    }
    const std::string log = testing::internal::GetCapturedStderr();
    for (const auto& c : cases)
        EXPECT_TRUE(c.logged.empty() || log.find(c.logged) != std::string::npos) << c.name << "\n"
                                                                                 << log;
    EXPECT_EQ(count(log, ", as allowed"), 2u) << log;
    EXPECT_EQ(count(log, "the click was in a frame of another site"), 2u) << log;
    EXPECT_EQ(count(log, "no recent click or key on the page asked for it"), 2u) << log;
    // A program started for a refused request would have written by now.
    EXPECT_EQ(RecordingDesktop::opened(), expected);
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
