// The GTK window and WebKitGTK control in the real engine under Xvfb: the dispatch queue's order
// through the GLib main loop, and the page bridge as a page sees it, across a reload, across a
// document the page opens again with document.open(), and from a frame of the same origin.
#include "gtk/browser_window.hpp"
#include "gtk/tests/test_window.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <functional>
#include <string>
#include <thread>
#include <vector>

#ifndef QUILLMERE_TEST_PAGE
#error "QUILLMERE_TEST_PAGE must name the bridge test page"
#endif

namespace quillmere
{
namespace
{
std::unique_ptr<BrowserWindow> makeWindow()
{
    return BrowserWindow::create(testWindowOptions());
}

// Closes the window if a test hangs, so the run ends with a failure instead of a time-out. Only
// a safety net: nothing depends on how fast the engine is.
void armSafetyNet(BrowserWindow& window, bool& fired)
{
    struct Net
    {
        BrowserWindow* window;
        bool* fired;
    };
    g_timeout_add_seconds_full(
        G_PRIORITY_DEFAULT, 300,
        [](gpointer data) -> gboolean
        {
            auto* net = static_cast<Net*>(data);
            *net->fired = true;
            net->window->destroy();
            return G_SOURCE_REMOVE;
        },
        new Net{&window, &fired}, [](gpointer data) { delete static_cast<Net*>(data); });
}

// Adds a main-loop source at `priority` that records `name` once.
void recordTurn(std::vector<std::string>& ran, int priority, std::function<void()> then = {})
{
    struct Turn
    {
        std::vector<std::string>* ran;
        std::function<void()> then;
    };
    g_idle_add_full(
        priority,
        [](gpointer data) -> gboolean
        {
            auto* turn = static_cast<Turn*>(data);
            turn->ran->push_back("loop turn");
            if (turn->then)
                turn->then();
            return G_SOURCE_REMOVE;
        },
        new Turn{&ran, std::move(then)}, [](gpointer data) { delete static_cast<Turn*>(data); });
}

TEST(GtkBrowserWindow, DispatchRunsTasksInOrderAndLaterTasksInALaterPass)
{
    auto window = makeWindow();
    ASSERT_TRUE(window);
    std::vector<std::string> ran;
    window->dispatch([&] { ran.push_back("a"); });
    window->dispatch([&] { ran.push_back("b"); });
    std::thread worker([&] { window->dispatch([&] { ran.push_back("from worker"); }); });
    worker.join();
    // Once those have run: a task that queues another. The new task must wait for a later
    // wake-up, so the higher-priority main-loop turn added alongside it runs first.
    recordTurn(ran, G_PRIORITY_LOW,
               [&]
               {
                   window->dispatch(
                       [&]
                       {
                           ran.push_back("outer");
                           window->dispatch(
                               [&]
                               {
                                   ran.push_back("inner");
                                   window->destroy();
                               });
                           recordTurn(ran, G_PRIORITY_HIGH);
                       });
               });
    window->run();

    const std::vector<std::string> expected = {"a",     "b",         "from worker", "loop turn",
                                               "outer", "loop turn", "inner"};
    EXPECT_EQ(ran, expected);
    // The window is gone: both are harmless, and run returns at once.
    window->destroy();
    window->run();
}

TEST(GtkBrowserWindow, TasksQueuedForAFreedWindowNeverRun)
{
    bool ran = false;
    {
        auto window = makeWindow();
        ASSERT_TRUE(window);
        window->dispatch([&] { ran = true; });
    }
    auto next = makeWindow();
    ASSERT_TRUE(next);
    next->dispatch([&] { next->destroy(); });
    next->run();
    EXPECT_FALSE(ran);
}

TEST(GtkBrowserWindow, PageBridgeInTheRealEngine)
{
    auto window = makeWindow();
    ASSERT_TRUE(window);
    window->setMinimumSize(900, 600);
    window->addInitScript("window.quillmereApp = 'linux';");
    std::string reported;
    ASSERT_FALSE(window->bind(
        "twice", [](std::string text) { return text; }));
    ASSERT_FALSE(window->bind("fail", [] { return Error{"it failed <&> \"here\""}; }));
    ASSERT_FALSE(window->bind("two", [](std::string, std::string) {}));
    ASSERT_FALSE(window->bind("report",
                              [&](std::string text)
                              {
                                  reported = std::move(text);
                                  window->destroy();
                              }));
    window->navigate(std::string("file://") + QUILLMERE_TEST_PAGE);
    bool timedOut = false;
    armSafetyNet(*window, timedOut);
    window->run();
    ASSERT_FALSE(timedOut) << "the page never reported";

    const auto result = nlohmann::json::parse(reported);
    const auto& first = result.at("first");
    const auto& second = result.at("second");
    const nlohmann::json interface = {
        {"marker", "linux"}, {"twice", "function"}, {"invoke", "function"}};
    EXPECT_EQ(first.at("early"), interface);
    EXPECT_EQ(second.at("early"), interface) << "a reload must keep the page interface";
    // One counter per document for all names, starting at 1 again after the reload.
    EXPECT_EQ(first.at("numbers"), nlohmann::json({1, 2}));
    EXPECT_EQ(second.at("numbers"), nlohmann::json({1}));
    EXPECT_EQ(first.at("order"), nlohmann::json({0, 1, 2, 3, 4}));
    EXPECT_EQ(first.at("fail"),
              nlohmann::json({{"reason", "it failed <&> \"here\""}, {"type", "string"}}));
    EXPECT_EQ(first.at("missingArgument"),
              nlohmann::json({{"reason", "function arguments mismatch"}, {"type", "string"}}));
    EXPECT_EQ(first.at("unbound"), nlohmann::json({{"value", nullptr}}));
    EXPECT_EQ(first.at("together"), nlohmann::json({"x", "z", "w"}));
    EXPECT_EQ(first.at("pageParsed"), 1) << "only the page's own post for 'w' parses";
    EXPECT_EQ(first.at("special").get<std::string>(), "<>&\"\n\u2028\u2029\U0001D11E");
    EXPECT_EQ(first.at("echoText"), "not json");
    EXPECT_EQ(first.at("echoNumber"), "") << "a posted non-string echoes as the empty text";
}

// After its load, the page writes itself a new document with document.open(), write() and
// close(), which takes every listener off the document. Then it posts from a script inside the
// written document, at once after close() and in a later task, and makes a bound call.
constexpr const char* reopenedPage = R"(<!doctype html><html><body><script>
  addEventListener('load', function() {
    setTimeout(function() {
      document.open();
      document.write('<!doctype html><p>written</p><script>record("inside")<\/script>');
      document.close();
      record('after close');
      setTimeout(async function() {
        record('later');
        report(await twice('settled'));
      }, 0);
    }, 0);
  });
</script></body></html>)";

TEST(GtkBrowserWindow, PostsAndCallsArriveAfterThePageOpensItsDocumentAgain)
{
    auto window = makeWindow();
    ASSERT_TRUE(window);
    std::vector<std::string> recorded;
    std::string reported;
    ASSERT_FALSE(window->bind(
        "record", [&](std::string text) { recorded.push_back(text); }));
    ASSERT_FALSE(window->bind("twice", [](std::string text) { return text + " " + text; }));
    ASSERT_FALSE(window->bind("report",
                              [&](std::string text)
                              {
                                  reported = std::move(text);
                                  window->destroy();
                              }));
    webkit_web_view_load_html(window->control().webView(), reopenedPage, "http://127.0.0.1/");
    bool timedOut = false;
    armSafetyNet(*window, timedOut);
    window->run();
    ASSERT_FALSE(timedOut) << "the page never reported; it recorded " << recorded.size();

    EXPECT_EQ(recorded, (std::vector<std::string>{"inside", "after close", "later"}));
    EXPECT_EQ(reported, "settled settled");
}

// A frame of the top document's origin reaches the host through its parent, as on Windows
// (frames of another origin cannot: see the navigation tests).
constexpr const char* sameOriginFramePage = R"html(<!doctype html><html><body>
<iframe srcdoc="<script>parent.chrome.webview.postMessage('from the frame');
                        parent.record('bound, from the frame')</script>"
        onload="report('loaded')"></iframe>
</body></html>)html";

TEST(GtkBrowserWindow, AFrameOfTheSameOriginPostsThroughItsParent)
{
    auto window = makeWindow();
    ASSERT_TRUE(window);
    std::vector<std::string> posted;
    // Every text the host receives, on its way to the page bridge.
    auto bridge = window->control().onWebMessage;
    window->control().onWebMessage = [&posted, bridge](const std::string& text)
    {
        posted.push_back(text);
        bridge(text);
    };
    std::vector<std::string> recorded;
    ASSERT_FALSE(window->bind(
        "record", [&](std::string text) { recorded.push_back(text); }));
    ASSERT_FALSE(window->bind("report", [&](std::string) { window->destroy(); }));
    webkit_web_view_load_html(window->control().webView(), sameOriginFramePage,
                              "http://127.0.0.1/");
    bool timedOut = false;
    armSafetyNet(*window, timedOut);
    window->run();
    ASSERT_FALSE(timedOut) << "the page never reported";

    ASSERT_FALSE(posted.empty());
    EXPECT_EQ(posted.front(), "from the frame");
    EXPECT_EQ(recorded, std::vector<std::string>{"bound, from the frame"});
}
} // namespace
} // namespace quillmere
