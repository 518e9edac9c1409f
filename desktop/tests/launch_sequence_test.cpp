// The launch sequence against a recording platform: the order of its steps, the destroy guard
// and the fallback.
#include "desktop/launch.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <stdexcept>
#include <vector>

namespace quillmere
{
namespace
{
// Runs the launch sequence against fakes that write window and platform actions as lines of text,
// so one list shows their order, arguments and number. FakePlatform owns the Recorder and the
// FakeWindow it hands out only refers to it, so the list survives the window. Flags set before the
// run choose between a working window, a failed creation and a throwing step. Questions such as
// environment and closedBeforeReady leave no line.
struct Recorder
{
    std::vector<std::string> calls;
    std::function<void(std::string)> pageFunction;
    // Tested after navigate has recorded its line, so a failing run still shows how far it got.
    bool throwInNavigate = false;
};

struct FakeWindow
{
    Recorder& rec;
    void setMinimumSize(int w, int h)
    {
        rec.calls.push_back("setMinimumSize " + std::to_string(w) + "x" + std::to_string(h));
    }
    void addInitScript(const std::string& s) { rec.calls.push_back("addInitScript " + s); }
    // Keeps a copy of the callable so a test can play the page and call it after the run. The
    // returned text is not empty on purpose: the sequence has to carry on to navigate whatever
    // bind reports.
    template <class F> std::string bind(const std::string& name, F f)
    {
        rec.calls.push_back("bind " + name);
        rec.pageFunction = f;
        return "ignored error";
    }
    void navigate(const std::string& a)
    {
        rec.calls.push_back("navigate " + a);
        if (rec.throwInNavigate)
            throw std::runtime_error("boom");
    }
    void run() { rec.calls.push_back("run"); }
    void destroy() { rec.calls.push_back("destroy"); }
};

// Leaves out variant() and nothingCanBeShown(), which a platform may lack: the sequence then uses
// the windows variant and, without a window, the fallback. Tests that need them derive from this
// type.
struct FakePlatform
{
    Recorder rec;
    // The transparent comparison lets find take the string_view directly, without building a
    // std::string first.
    std::map<std::string, std::string, std::less<>> env;
    bool windowAvailable = true;
    bool closedByUser = false;
    BrowserWindowOptions options;

    // An unset variable reads as empty text, so the sequence cannot tell it from one set to
    // nothing.
    std::string environment(std::string_view name)
    {
        auto it = env.find(name);
        return it == env.end() ? std::string() : it->second;
    }
    // The options and the "create" line are stored before the result is chosen, so a failed
    // creation leaves its trace too.
    std::unique_ptr<FakeWindow> createWindow(const BrowserWindowOptions& o)
    {
        options = o;
        rec.calls.push_back("create");
        return windowAvailable ? std::make_unique<FakeWindow>(FakeWindow{rec}) : nullptr;
    }
    bool closedBeforeReady() const { return closedByUser; }
    // Thirteen characters are just enough for "This computer", which identifies the message
    // without tying this test to its full wording.
    void showMessage(std::string_view text, std::string_view caption, unsigned style)
    {
        rec.calls.push_back("message " + std::string(caption) + " " + std::to_string(style) + " " +
                            std::string(text.substr(0, 13)));
    }
    void open(std::string_view address) { rec.calls.push_back("open " + std::string(address)); }
};

// Has no path or trailing slash: the app address is built by appending to it, and the fallback
// opens it as it stands.
constexpr std::string_view origin = "https://quillmere.app";

// The marker script and the binding must come before navigate, so that the first page loaded
// already has both.
TEST(LaunchSequence, NormalPathInOrderWithOneDestroy)
{
    FakePlatform p;
    EXPECT_EQ(runLaunchSequence(p, origin), 0);
    const std::vector<std::string> expected = {
        "create",
        "setMinimumSize 900x600",
        "addInitScript window.quillmereApp = 'windows';",
        "bind quillmereOpenExternal",
        "navigate https://quillmere.app/app?source=windows",
        "run",
        "destroy",
    };
    EXPECT_EQ(p.rec.calls, expected);
}

// A platform that names its own variant gets its marker and app address; nothing else changes.
TEST(LaunchSequence, VariantNamesMarkerAndAppSource)
{
    // Nothing here is virtual. The sequence sees variant() through the concrete type it is called
    // with, so a reference to FakePlatform would bring back the windows values.
    struct LinuxLikePlatform : FakePlatform
    {
        std::string_view variant() const { return linuxVariant; }
    };
    LinuxLikePlatform p;
    EXPECT_EQ(runLaunchSequence(p, origin), 0);
    // Positions follow the normal path: 0 create, 1 minimum size, 2 script, 3 bind, 4 navigate. A
    // new step before navigate shifts them; at() throws if the list is too short.
    EXPECT_EQ(p.rec.calls.at(2), "addInitScript window.quillmereApp = 'linux';");
    EXPECT_EQ(p.rec.calls.at(4), "navigate https://quillmere.app/app?source=linux");
}

TEST(LaunchSequence, WindowOptions)
{
    FakePlatform p;
    p.env = {{"LOCALAPPDATA", R"(C:\Users\ana\AppData\Local\)"}};
    runLaunchSequence(p, origin);
    const BrowserWindowOptions& o = p.options;
    EXPECT_FALSE(o.devTools);
    EXPECT_EQ(o.userDataFolder, R"(C:\Users\ana\AppData\Local\Quillmere\WebView)");
    EXPECT_TRUE(o.autoFocus);
    EXPECT_EQ(o.title, "Quillmere");
    EXPECT_EQ(o.width, 1280u);
    EXPECT_EQ(o.height, 820u);
    EXPECT_EQ(o.iconId, 1u);
    EXPECT_TRUE(o.center);
}

TEST(LaunchSequence, OverrideIsNavigatedVerbatim)
{
    for (const std::string value : {" ", "not an address", "http://localhost:8080/x"})
    {
        FakePlatform p;
        p.env = {{"QUILLMERE_URL", value}};
        runLaunchSequence(p, origin);
        EXPECT_EQ(p.rec.calls.at(4), "navigate " + value);
    }
    FakePlatform empty;
    empty.env = {{"QUILLMERE_URL", ""}};
    runLaunchSequence(empty, origin);
    EXPECT_EQ(empty.rec.calls.at(4), "navigate https://quillmere.app/app?source=windows");
}

// The override is set to show that the fallback ignores it, and the address opened has no /app
// path or source. With no window there is nothing to destroy, so no such line appears.
TEST(LaunchSequence, FallbackShowsOneMessageThenOpensTheBareOrigin)
{
    FakePlatform p;
    p.windowAvailable = false;
    p.env = {{"QUILLMERE_URL", "https://elsewhere.example/"}};
    EXPECT_EQ(runLaunchSequence(p, origin), 0);
    const std::vector<std::string> expected = {
        "create",
        "message Quillmere 64 This computer",
        "open https://quillmere.app",
    };
    EXPECT_EQ(p.rec.calls, expected);
}

// Creation gives null here as in the fallback; only closedBeforeReady tells them apart. A user who
// closed the window gets neither message nor browser, and the status is still 0.
TEST(LaunchSequence, WindowClosedBeforeReadyEndsQuietly)
{
    FakePlatform p;
    p.windowAvailable = false;
    p.closedByUser = true;
    EXPECT_EQ(runLaunchSequence(p, origin), 0);
    EXPECT_EQ(p.rec.calls, std::vector<std::string>{"create"});
}

TEST(LaunchSequence, NoScreenAtAllEndsWithStatusOneAndOpensNothing)
{
    struct ScreenlessPlatform : FakePlatform
    {
        bool screen = false;
        bool nothingCanBeShown() const { return !screen; }
    };
    ScreenlessPlatform p;
    p.windowAvailable = false;
    EXPECT_EQ(runLaunchSequence(p, origin), 1);
    EXPECT_EQ(p.rec.calls, std::vector<std::string>{"create"});

    // A screen without a browser control still takes the fallback.
    ScreenlessPlatform shown;
    // Now nothingCanBeShown() is false, so the three lines are create, message and open, and the
    // status goes back to 0.
    shown.windowAvailable = false;
    shown.screen = true;
    EXPECT_EQ(runLaunchSequence(shown, origin), 0);
    EXPECT_EQ(shown.rec.calls.size(), 3u);
}

// The exception must reach the caller, and the window must still be destroyed while it unwinds.
// Being last as well as single shows that run was not reached after the throw.
TEST(LaunchSequence, DestroyGuardRunsOnceWhenAStepThrows)
{
    FakePlatform p;
    p.rec.throwInNavigate = true;
    EXPECT_THROW(runLaunchSequence(p, origin), std::runtime_error);
    EXPECT_EQ(std::count(p.rec.calls.begin(), p.rec.calls.end(), "destroy"), 1);
    EXPECT_EQ(p.rec.calls.back(), "destroy");
}

TEST(LaunchSequence, PageFunctionOpensOnlyWebAddresses)
{
    FakePlatform p;
    runLaunchSequence(p, origin);
    ASSERT_TRUE(p.rec.pageFunction);
    p.rec.calls.clear();
    for (const char* address :
         {"HTTPS://Example.COM/A", "mailto:x@y", "file:///c:/", "", " http://x", "http://x"})
        p.rec.pageFunction(address);
    const std::vector<std::string> expected = {"open HTTPS://Example.COM/A", "open http://x"};
    EXPECT_EQ(p.rec.calls, expected);
}
} // namespace
} // namespace quillmere
