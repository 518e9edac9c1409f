// The browser window on real Win32 under wine, with the stand-in runtime beside the test
// program: class, placement, window procedure, minimum size, message loop and dispatch queue.
#include "win32/browser_window.hpp"
#include "win32/tests/standin_client.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace quillmere
{
namespace
{
using testing::pumpUntil;
using testing::resetStandin;
using testing::standinRecords;
using testing::standinRecordsStartingWith;

BrowserWindowOptions options(std::uint32_t width, std::uint32_t height, bool center,
                             bool autoFocus = false)
{
    BrowserWindowOptions o;
    o.userDataFolder = "C:\\profile";
    o.title = "Quillmere test";
    o.width = width;
    o.height = height;
    o.center = center;
    o.autoFocus = autoFocus;
    return o;
}

class BrowserWindowTest : public ::testing::Test
{
  protected:
    void SetUp() override { resetStandin(); }

    static BrowserWindow* make(const BrowserWindowOptions& o)
    {
        auto window = BrowserWindow::create(o);
        EXPECT_TRUE(window) << "no window could be made";
        return window;
    }

    // Closes the window and runs its loop until the window is gone.
    static void close(BrowserWindow& window)
    {
        window.destroy();
        window.run();
    }
};

TEST_F(BrowserWindowTest, RegistersTheWebviewClass)
{
    auto window = make(options(800, 600, true));
    ASSERT_TRUE(window);
    HMODULE module = GetModuleHandleW(nullptr);
    WNDCLASSEXW info{};
    info.cbSize = sizeof info;
    ASSERT_TRUE(GetClassInfoExW(module, L"webview", &info));
    EXPECT_EQ(info.style, 0u);
    EXPECT_EQ(info.cbClsExtra, 0);
    EXPECT_EQ(info.cbWndExtra, 0);
    EXPECT_EQ(info.hInstance, module);
    EXPECT_EQ(info.hIcon, nullptr); // no icon id given, and this program has no icons
    EXPECT_EQ(info.hCursor, nullptr);
    EXPECT_EQ(info.hbrBackground, nullptr);
    EXPECT_EQ(info.lpszMenuName, nullptr);
    EXPECT_EQ(GetWindowLongPtrW(window->handle(), GWL_STYLE) & WS_OVERLAPPEDWINDOW,
              static_cast<LONG_PTR>(WS_OVERLAPPEDWINDOW));
    wchar_t title[64] = {};
    GetWindowTextW(window->handle(), title, 64);
    EXPECT_STREQ(title, L"Quillmere test");
    EXPECT_TRUE(IsWindowVisible(window->handle()));
    close(*window);
}

TEST_F(BrowserWindowTest, OuterSizeAndCentredPositionOnTheTestScreen)
{
    ASSERT_EQ(GetSystemMetrics(SM_CXSCREEN), 1920);
    ASSERT_EQ(GetSystemMetrics(SM_CYSCREEN), 1080);
    struct Case
    {
        std::uint32_t width, height;
        bool center;
        RECT expected; // left, top, right, bottom; CW_USEDEFAULT positions only check the size
        bool checkSize = true; // the system caps a window larger than the screen
    };
    const Case cases[] = {
        {1280, 820, true, {320, 130, 1600, 950}},
        {0, 0, true, {640, 300, 1280, 780}},
        {2000, 1100, true, {-40, -10, 1960, 1090}, false},
        {700, 500, false, {0, 0, 700, 500}},
    };
    for (const Case& c : cases)
    {
        auto window = make(options(c.width, c.height, c.center));
        ASSERT_TRUE(window);
        RECT r{};
        GetWindowRect(window->handle(), &r);
        if (c.checkSize)
        {
            EXPECT_EQ(r.right - r.left, c.expected.right - c.expected.left) << c.width;
            EXPECT_EQ(r.bottom - r.top, c.expected.bottom - c.expected.top) << c.height;
        }
        if (c.center)
        {
            EXPECT_EQ(r.left, c.expected.left) << c.width;
            EXPECT_EQ(r.top, c.expected.top) << c.height;
        }
        close(*window);
    }
}

TEST_F(BrowserWindowTest, MinimumTrackSize)
{
    auto window = make(options(1280, 820, true));
    ASSERT_TRUE(window);
    const auto ask = [&]
    {
        MINMAXINFO info{};
        info.ptMinTrackSize = {11, 22};
        info.ptMaxTrackSize = {3333, 4444};
        info.ptMaxSize = {555, 666};
        SendMessageW(window->handle(), WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&info));
        EXPECT_EQ(info.ptMaxTrackSize.x, 3333);
        EXPECT_EQ(info.ptMaxSize.y, 666);
        return info.ptMinTrackSize;
    };
    EXPECT_EQ(ask().x, 11) << "no minimum before setMinimumSize";

    for (const auto& [w, h] :
         {std::pair{0, 600}, std::pair{900, 0}, std::pair{-900, 600}, std::pair{900, -1}})
    {
        window->setMinimumSize(w, h);
        const POINT min = ask();
        EXPECT_EQ(min.x, 11) << w << "x" << h;
        EXPECT_EQ(min.y, 22) << w << "x" << h;
    }

    window->setMinimumSize(900, 600);
    const POINT min = ask();
    EXPECT_EQ(min.x, 900);
    EXPECT_EQ(min.y, 600);
    const LONG_PTR style = GetWindowLongPtrW(window->handle(), GWL_STYLE);
    EXPECT_EQ(style & (WS_THICKFRAME | WS_MAXIMIZEBOX), WS_THICKFRAME | WS_MAXIMIZEBOX);
    RECT r{};
    GetWindowRect(window->handle(), &r);
    EXPECT_EQ(r.right - r.left, 1280) << "setMinimumSize resizes nothing";
    close(*window);
}

// A child control inside the window that can hold keyboard focus, to see where focus goes.
HWND makeEdit(HWND parent)
{
    return CreateWindowExW(0, L"EDIT", L"", WS_CHILD | WS_VISIBLE, 0, 0, 50, 20, parent, nullptr,
                           GetModuleHandleW(nullptr), nullptr);
}

TEST_F(BrowserWindowTest, ActivationMovesFocusIntoTheControlOnlyWithAutoFocus)
{
    for (const bool autoFocus : {true, false})
    {
        resetStandin();
        auto window = make(options(800, 600, true, autoFocus));
        ASSERT_TRUE(window);
        // Showing activated the window before the control existed: remembered and carried out
        // once it was ready.
        EXPECT_EQ(standinRecordsStartingWith("MoveFocus").size(), autoFocus ? 1u : 0u);

        HWND edit = makeEdit(window->handle());
        SetFocus(edit);
        ASSERT_EQ(GetFocus(), edit);
        EXPECT_EQ(SendMessageW(window->handle(), WM_ACTIVATE, WA_ACTIVE, 0), 0);
        EXPECT_EQ(SendMessageW(window->handle(), WM_ACTIVATE, WA_INACTIVE, 0), 0);
        EXPECT_EQ(SendMessageW(window->handle(), WM_ACTIVATE, WA_CLICKACTIVE, 0), 0);
        EXPECT_EQ(GetFocus(), edit) << "WM_ACTIVATE must not reach DefWindowProcW";
        const std::vector<std::string> expected =
            autoFocus ? std::vector<std::string>{"MoveFocus 0", "MoveFocus 0", "MoveFocus 0"}
                      : std::vector<std::string>{};
        EXPECT_EQ(standinRecordsStartingWith("MoveFocus"), expected) << "autoFocus " << autoFocus;
        close(*window);
    }
}

TEST_F(BrowserWindowTest, NonClientButtonPressFocusesTheWindow)
{
    for (const bool autoFocus : {true, false})
    {
        auto window = make(options(800, 600, true, autoFocus));
        ASSERT_TRUE(window);
        HWND edit = makeEdit(window->handle());
        SetFocus(edit);
        ASSERT_EQ(GetFocus(), edit);
        SendMessageW(window->handle(), WM_NCLBUTTONDOWN, HTNOWHERE, 0);
        EXPECT_EQ(GetFocus(), window->handle()) << "autoFocus " << autoFocus;
        close(*window);
    }
}

TEST_F(BrowserWindowTest, SizeAndMoveReachTheControl)
{
    auto window = make(options(800, 600, true));
    ASSERT_TRUE(window);
    // Before the controller existed (showing the window sizes and moves it) nothing reached it:
    // the only bounds so far are those that follow embedding, the full client area.
    RECT client{};
    GetClientRect(window->handle(), &client);
    const std::string bounds =
        "put_Bounds 0 0 " + std::to_string(client.right) + " " + std::to_string(client.bottom);
    EXPECT_EQ(standinRecordsStartingWith("put_Bounds"), std::vector<std::string>{bounds});
    EXPECT_TRUE(standinRecordsStartingWith("NotifyParentWindowPositionChanged").empty());

    SetWindowPos(window->handle(), nullptr, 10, 20, 500, 400, SWP_NOZORDER | SWP_NOACTIVATE);
    GetClientRect(window->handle(), &client);
    const auto boundsRecords = standinRecordsStartingWith("put_Bounds");
    ASSERT_GE(boundsRecords.size(), 2u);
    EXPECT_EQ(boundsRecords.back(), "put_Bounds 0 0 " + std::to_string(client.right) + " " +
                                        std::to_string(client.bottom));
    EXPECT_FALSE(standinRecordsStartingWith("NotifyParentWindowPositionChanged").empty());
    close(*window);
}

// Records each wake-up message that the loop retrieves, in the same trace as the tasks.
std::vector<std::string>* hookTrace = nullptr;

LRESULT CALLBACK traceWakeUps(int code, WPARAM wParam, LPARAM lParam)
{
    const MSG* message = reinterpret_cast<const MSG*>(lParam);
    if (code == HC_ACTION && wParam == PM_REMOVE && message->message == WM_APP && hookTrace)
        hookTrace->push_back("wake");
    return CallNextHookEx(nullptr, code, wParam, lParam);
}

TEST_F(BrowserWindowTest, DispatchedTasksRunTogetherInOrderAndLaterTasksInALaterPass)
{
    auto window = make(options(800, 600, true));
    ASSERT_TRUE(window);
    std::vector<std::string> trace;
    hookTrace = &trace;
    HHOOK hook = SetWindowsHookExW(WH_GETMESSAGE, traceWakeUps, nullptr, GetCurrentThreadId());
    ASSERT_NE(hook, nullptr);
    const DWORD uiThread = GetCurrentThreadId();
    window->dispatch(
        [&]
        {
            trace.push_back("a");
            window->dispatch(
                [&]
                {
                    trace.push_back("d");
                    // From another thread: runs on the UI thread, in a later pass.
                    std::thread(
                        [&]
                        {
                            window->dispatch(
                                [&]
                                {
                                    trace.push_back(GetCurrentThreadId() == uiThread
                                                        ? "e on ui"
                                                        : "e elsewhere");
                                    window->destroy();
                                });
                        })
                        .join();
                });
        });
    window->dispatch([&] { trace.push_back("b"); });
    window->dispatch([&] { trace.push_back("c"); });
    window->run();
    UnhookWindowsHookEx(hook);
    hookTrace = nullptr;

    // Strip the wake-ups that found the queue empty.
    std::vector<std::string> passes;
    for (const std::string& entry : trace)
        if (!(entry == "wake" && !passes.empty() && passes.back() == "wake"))
            passes.push_back(entry);
    while (!passes.empty() && passes.back() == "wake")
        passes.pop_back();
    const std::vector<std::string> expected = {"wake", "a", "b",    "c",
                                               "wake", "d", "wake", "e on ui"};
    EXPECT_EQ(passes, expected);
}

TEST_F(BrowserWindowTest, TasksQueuedDuringANestedLoopRunWhenItEnds)
{
    auto window = make(options(800, 600, true));
    ASSERT_TRUE(window);
    std::atomic<bool> late{false};
    std::atomic<bool> lateRan{false};
    window->dispatch(
        [&]
        {
            // While this message box's own loop runs, another thread queues a task; the box's loop
            // retrieves and drops its wake-up message.
            std::thread helper(
                [&]
                {
                    HWND box = nullptr;
                    for (int i = 0; i < 500 && !box; ++i, Sleep(10))
                        box = FindWindowW(L"#32770", L"nested loop");
                    window->dispatch([&] { lateRan = true; });
                    Sleep(300);
                    late = true;
                    PostMessageW(box, WM_COMMAND, IDOK, 0);
                });
            MessageBoxW(nullptr, L"waiting", L"nested loop", MB_OK);
            helper.join();
        });
    // Closes the window once the late task ran, or after a while if it never does.
    std::thread watchdog(
        [&]
        {
            for (int i = 0; i < 500 && !lateRan; ++i)
                Sleep(10);
            window->destroy();
        });
    window->run();
    watchdog.join();
    EXPECT_TRUE(late);
    EXPECT_TRUE(lateRan) << "a task queued during the nested loop did not run after it ended";
}

TEST_F(BrowserWindowTest, DestroyAfterRunReturnedDoesNothing)
{
    auto window = make(options(800, 600, true));
    ASSERT_TRUE(window);
    HWND handle = window->handle();
    close(*window);
    EXPECT_FALSE(IsWindow(handle));
    // The handle is forgotten with the window: the system may give it to another window later.
    EXPECT_EQ(window->handle(), nullptr);
    window->destroy();
    window->destroy();
    MSG message;
    EXPECT_FALSE(PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE) && message.message == WM_QUIT);
}

TEST_F(BrowserWindowTest, NoControlGivesNoWindowAndLeavesTheShownWindow)
{
    resetStandin(L"env-result=80004005");
    BrowserWindow::CreateFailure failure{};
    auto window = BrowserWindow::create(options(800, 600, true), &failure);
    EXPECT_FALSE(window);
    EXPECT_EQ(failure, BrowserWindow::CreateFailure::noControl);
    HWND left = FindWindowW(L"webview", L"Quillmere test");
    ASSERT_NE(left, nullptr);
    EXPECT_TRUE(IsWindowVisible(left));
    EXPECT_TRUE(standinRecordsStartingWith("put_Bounds").empty());
    EXPECT_TRUE(standinRecordsStartingWith("get_Settings").empty());
    DestroyWindow(left);
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE))
    {
    }
}

// The user closes the window while the control is being made, just as the runtime answers: the
// completion is queued ahead of the quit message and finds the window gone. Creation then ends as
// closed by the user, with no log line and no exit, whichever completion it was.
TEST_F(BrowserWindowTest, ClosingWhileTheRuntimeAnswersEndsCreationQuietly)
{
    const std::pair<const wchar_t*, const char*> cases[] = {
        {L"complete-at-close=environment", "deliver EnvironmentCompleted"},
        {L"complete-at-close=controller", "deliver ControllerCompleted"},
    };
    for (const auto& [held, delivered] : cases)
        EXPECT_EXIT(
            {
                resetStandin(held);
                testing::closeLater(L"webview", L"Quillmere test");
                BrowserWindow::CreateFailure failure{};
                const auto window = BrowserWindow::create(options(800, 600, true), &failure);
                const bool quiet = !window && failure == BrowserWindow::CreateFailure::closedByUser;
                // 3: the held completion never came, so the case did not happen.
                std::exit(standinRecordsStartingWith(delivered).empty() ? 3 : quiet ? 0 : 2);
            },
            ::testing::ExitedWithCode(0), "^$")
            << narrow(held);
}

// The runtime's handlers hold the window's control and call it after the window has closed and
// after its caller is done with it; so window and control live until the process ends, and the
// controller is never released (which would close it).
TEST_F(BrowserWindowTest, WindowAndControlOutliveTheirCaller)
{
    bool called = false;
    {
        auto window = make(options(800, 600, true));
        ASSERT_TRUE(window);
        ASSERT_FALSE(window->bind("late", [&](std::string) { called = true; }));
        close(*window);
    }
    ASSERT_EQ(testing::postPageMessage(LR"({"id":1,"method":"late","params":["x"]})"), S_OK)
        << "the web view was released";
    EXPECT_TRUE(pumpUntil([&] { return called; }));
    EXPECT_TRUE(standinRecordsStartingWith("Close").empty());
}
} // namespace
} // namespace quillmere
