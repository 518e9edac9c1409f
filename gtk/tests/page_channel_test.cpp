// A guard on what the page channel keeps in the real engine: page calls through the whole
// bridge (the post, the result script and the echo) must leave the web process no more memory
// than the page's own table of calls takes, and the shell's heap nothing. Not a benchmark:
// docs/benchmarks.md has the soaks.
#include "gtk/browser_window.hpp"
#include "gtk/tests/test_window.hpp"
#include "gtk/tests/view_driver.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <dirent.h>
#include <malloc.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <algorithm>
#include <map>
#include <string>

namespace quillmere
{
namespace
{
// The page makes `n` calls of `ping`, a hundred in flight at a time, then makes short-lived
// arrays enough for the engine to collect its garbage in full, three times (a collection the
// calls alone may not bring about for minutes, so that readings without it differ by hundreds
// of MiB from one run to the next), and says it is done.
constexpr const char* callingPage = R"(<!doctype html><html><body><script>
  function churn() {
    for (var i = 0; i < 400; i++) {
      var a = new Array(131072);
      for (var j = 0; j < a.length; j++) a[j] = j + 0.5;
    }
  }
  window.calls = async function(n) {
    for (var made = 0; made < n; made += 100) {
      var batch = [];
      for (var i = 0; i < 100; i++) batch.push(ping());
      await Promise.all(batch);
    }
    for (var round = 0; round < 3; round++) {
      churn();
      await new Promise(function(resolve) { setTimeout(resolve, 100); });
    }
    rested(n);
  };
</script></body></html>)";

// The parent of each process, from /proc.
std::map<int, int> parents()
{
    std::map<int, int> found;
    DIR* proc = opendir("/proc");
    if (!proc)
        return found;
    while (const dirent* entry = readdir(proc))
    {
        const int pid = std::atoi(entry->d_name);
        if (pid <= 0)
            continue;
        std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
        std::string line;
        std::getline(stat, line);
        const auto close = line.rfind(')');
        if (close == std::string::npos)
            continue;
        char state = 0;
        int parent = 0;
        if (std::sscanf(line.c_str() + close + 1, " %c %d", &state, &parent) == 2)
            found[pid] = parent;
    }
    closedir(proc);
    return found;
}

// The anonymous memory of this process's WebKit web processes (however deep the sandbox puts
// them), in KiB.
long webProcessAnonymousKib()
{
    const auto tree = parents();
    long total = 0;
    for (const auto& [pid, parent] : tree)
    {
        bool ours = false;
        for (int up = parent; up > 1 && !ours; up = tree.count(up) ? tree.at(up) : 0)
            ours = up == getpid();
        std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
        std::string name;
        std::getline(comm, name);
        if (!ours || name.rfind("WebKitWebProces", 0) != 0)
            continue;
        std::ifstream rollup("/proc/" + std::to_string(pid) + "/smaps_rollup");
        for (std::string line; std::getline(rollup, line);)
            if (line.rfind("Anonymous:", 0) == 0)
                total += std::atol(line.c_str() + 10);
    }
    return total;
}

// Runs the main loop for `milliseconds`.
void rest(unsigned milliseconds)
{
    bool over = false;
    g_timeout_add(
        milliseconds,
        [](gpointer flag) -> gboolean
        {
            *static_cast<bool*>(flag) = true;
            return G_SOURCE_REMOVE;
        },
        &over);
    pumpUntil([&] { return over; });
}

// The web processes' anonymous memory once the engine has given back what it sweeps after a
// collection: read every quarter of a second until it stops falling, for three seconds at most.
long settledAnonymousKib()
{
    long last = webProcessAnonymousKib();
    for (int i = 0; i < 12; i++)
    {
        rest(250);
        const long now = webProcessAnonymousKib();
        if (now > last - 512)
            return std::min(now, last);
        last = now;
    }
    return last;
}

// The page posts texts that look like the channel's own framing, or that only a whole walk
// over their characters keeps apart, all in one task, with one long enough to go at once
// before the rest; it reports what the echo brought back, in order.
constexpr const char* postingPage = R"(<!doctype html><html><body><script>
  window.postAll = function() {
    var texts = ['', '0:', '3:abc', '12', ':', 'a\u0000b', '\ud83d\ude00', '\u00e9\u20ac', '\ud800',
                 'x'.repeat(70000), 'after the long one', '1:'];
    var echoes = [];
    window.chrome.webview.addEventListener('message', function(e) {
      echoes.push(e.data);
      if (echoes.length === texts.length)
        report(JSON.stringify(echoes));
    });
    for (var i = 0; i < texts.length; i++)
      window.chrome.webview.postMessage(texts[i]);
  };
</script></body></html>)";

TEST(GtkPageChannel, ThePostsOfOneTaskArriveWholeAndInOrder)
{
    auto window = BrowserWindow::create(testWindowOptions());
    ASSERT_TRUE(window);
    std::string reported;
    std::vector<std::string> received;
    // What the host gets, before the bridge reads it.
    auto bridge = window->control().onWebMessage;
    window->control().onWebMessage = [&, bridge](const std::string& text)
    {
        received.push_back(text);
        bridge(text);
    };
    ASSERT_FALSE(window->bind("report", [&](std::string text) { reported = std::move(text); }));
    WebKitWebView* view = window->control().webView();
    webkit_web_view_load_html(view, postingPage, "http://127.0.0.1/");
    ASSERT_TRUE(pumpUntil([&] { return !webkit_web_view_is_loading(view); }));
    evaluate(view, "postAll(), 0");
    ASSERT_TRUE(pumpUntil([&] { return !reported.empty(); })) << received.size() << " arrived";

    // An unpaired surrogate reaches the host as U+FFFD, and the posts after it whole.
    const std::vector<std::string> expected = {"",
                                               "0:",
                                               "3:abc",
                                               "12",
                                               ":",
                                               std::string("a\0b", 3),
                                               "\U0001F600",
                                               "\u00e9\u20ac",
                                               "\uFFFD",
                                               std::string(70000, 'x'),
                                               "after the long one",
                                               "1:"};
    EXPECT_EQ(nlohmann::json::parse(reported).get<std::vector<std::string>>(), expected);
    ASSERT_GE(received.size(), expected.size());
    EXPECT_EQ(std::vector<std::string>(received.begin(), received.begin() + expected.size()),
              expected);
}

TEST(GtkPageChannel, TwoHundredThousandCallsLeaveNoMoreThanThePagesTableOfCalls)
{
    // The engine keeps the compiled code of each distinct script it ran in its last seconds
    // (up to some MiB of their text), and every result script names its own call: a cache that
    // a bounded number of calls fills, which the engine empties under memory pressure. Off here
    // (the web process inherits the setting), so that what stays is what the channel keeps.
    setenv("JSC_useCodeCache", "false", 1);
    auto window = BrowserWindow::create(testWindowOptions());
    ASSERT_TRUE(window);
    long rested = 0;
    ASSERT_FALSE(window->bind(
        "ping", [] {}));
    ASSERT_FALSE(window->bind("rested", [&](long n) { rested = n; }));
    WebKitWebView* view = window->control().webView();
    webkit_web_view_load_html(view, callingPage, "http://127.0.0.1/");

    // A first round brings the engine's code and caches for the calls to their size.
    constexpr long warmUp = 20000;
    constexpr long calls = 200000;
    ASSERT_TRUE(pumpUntil([&] { return !webkit_web_view_is_loading(view); }));
    evaluate(view, "calls(" + std::to_string(warmUp) + "), 0");
    ASSERT_TRUE(pumpUntil([&] { return rested == warmUp; }))
        << evaluate(view, "typeof calls + ' ' + typeof ping + ' ' + window._rpc.nextSeq");
    const long before = settledAnonymousKib();
    const std::size_t shellBefore = mallinfo2().uordblks;
    ASSERT_GT(before, 0) << "no web process of this test was found";
    evaluate(view, "calls(" + std::to_string(calls) + "), 0");
    ASSERT_TRUE(pumpUntil([&] { return rested == calls; }));
    const long after = settledAnonymousKib();
    const std::size_t shellAfter = mallinfo2().uordblks;
    std::printf("shell heap in use: %zu bytes before, %zu after\n", shellBefore, shellAfter);
    // The shell's own side too: the texts of the posts and of each batch of results are the
    // shell's to free (a batch's arguments left with the engine kept 3 MiB here; 22 KiB come and
    // go otherwise).
    EXPECT_LE(static_cast<long>(shellAfter) - static_cast<long>(shellBefore), 1024L * 1024)
        << "the shell's heap grew by " << (shellAfter - shellBefore) / calls << " bytes a call";
    std::printf("web process anonymous memory: %ld KiB before, %ld KiB after %ld calls\n", before,
                after, calls);

    // The table keeps 8 bytes a call (its entries, set to undefined once settled); up to some
    // MiB more come and go with the engine's heap between readings (12 seen here), while a
    // channel that holds on to anything of each call (a promise, a listener, a queued text)
    // keeps a hundred bytes a call or more.
    constexpr long tableKib = calls * 8 / 1024;
    constexpr long heapKib = 16 * 1024;
    EXPECT_LE(after - before, tableKib + heapKib)
        << "before " << before << " KiB, after " << after
        << " KiB: " << (after - before) * 1024 / calls << " bytes a call stayed";
}
} // namespace
} // namespace quillmere
