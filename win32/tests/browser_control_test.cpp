// The browser control against the stand-in runtime, in a plain host window: the calls it makes
// while embedding, the profile folder it picks, and page messages with their echo.
#include "win32/browser_control.hpp"
#include "win32/tests/standin_client.hpp"

#include <gtest/gtest.h>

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

class BrowserControlTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        // Clears the previous test's records and settings, so a test may compare the whole record
        // list.
        resetStandin();
        host_ = CreateWindowExW(0, L"STATIC", L"host", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 400,
                                300, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
        // A fatal failure here makes GoogleTest skip the test body, so no test embeds into a null
        // window.
        ASSERT_NE(host_, nullptr);
    }
    // The control is a local of the test body and is gone by now, so the host outlives it.
    void TearDown() override { DestroyWindow(host_); }

    HWND host_ = nullptr;
};

TEST_F(BrowserControlTest, EmbeddingCallsInOrder)
{
    BrowserControl control;
    control.userDataFolder = R"(C:\Users\ana\AppData\Local\Quillmere\WebView)";
    ASSERT_EQ(control.embed(host_), BrowserControl::EmbedResult::ready);
    const std::vector<std::string> expected = {
        R"(CreateCoreWebView2EnvironmentWithOptions browserExecutableFolder=(null) userDataFolder=C:\\Users\\ana\\AppData\\Local\\Quillmere\\WebView options=(null))",
        "deliver EnvironmentCompleted 00000000",
        "CreateCoreWebView2Controller",
        "deliver ControllerCompleted 00000000",
        "get_CoreWebView2",
        "add_WebMessageReceived",
        "add_PermissionRequested",
        "add_WebResourceRequested",
        "add_NavigationCompleted",
        "add_ProcessFailed",
        "add_AcceleratorKeyPressed",
        "AddScriptToExecuteOnDocumentCreated "
        "window.external={invoke:s=>window.chrome.webview.postMessage(s)}",
    };
    EXPECT_EQ(standinRecords(), expected);
}

TEST_F(BrowserControlTest, OperationsBeforeTheControllerExistDoNothingButFocusIsRemembered)
{
    BrowserControl control;
    control.userDataFolder = "profile";
    // Neither call has a controller to act on yet. After embedding, only the focus request is
    // carried out, exactly once; the early resize and move notice are dropped, so whoever embeds
    // has to set the bounds afterwards.
    control.resize();
    control.focus();
    EXPECT_EQ(control.notifyParentMoved(), S_OK);
    EXPECT_TRUE(standinRecords().empty());
    ASSERT_EQ(control.embed(host_), BrowserControl::EmbedResult::ready);
    EXPECT_EQ(standinRecordsStartingWith("MoveFocus"), std::vector<std::string>{"MoveFocus 0"});
    EXPECT_TRUE(standinRecordsStartingWith("put_Bounds").empty());
    EXPECT_TRUE(standinRecordsStartingWith("NotifyParentWindowPositionChanged").empty());
}

// After its browser process exited, a control made again gets the scripts, the first address and
// the window's settings hook, and the focus only when the first one had been given it.
TEST_F(BrowserControlTest, AControlMadeAgainTakesFocusOnlyWhenTheFirstHadIt)
{
    for (const bool focused : {false, true})
    {
        resetStandin(L"process-failed=0");
        BrowserControl control;
        control.userDataFolder = "profile";
        int newWebViews = 0;
        control.onNewWebView = [&] { ++newWebViews; };
        ASSERT_EQ(control.embed(host_), BrowserControl::EmbedResult::ready);
        if (focused)
            control.focus();
        control.addInitScript("window.marker = 1;");
        control.navigate("https://a.example/");
        ASSERT_TRUE(pumpUntil([] { return standinRecordsStartingWith("Navigate ").size() == 2; }));
        EXPECT_EQ(newWebViews, 1);
        EXPECT_EQ(standinRecordsStartingWith("Navigate "),
                  (std::vector<std::string>(2, "Navigate https://a.example/")));
        EXPECT_EQ(standinRecordsStartingWith("AddScriptToExecuteOnDocumentCreated window.marker"),
                  (std::vector<std::string>(
                      2, "AddScriptToExecuteOnDocumentCreated window.marker = 1;")));
        EXPECT_EQ(standinRecordsStartingWith("MoveFocus").size(), focused ? 2u : 0u);
        EXPECT_TRUE(standinRecordsStartingWith("error").empty());
    }
}

TEST_F(BrowserControlTest, DefaultProfileFolderIsAppDataJoinedWithTheExecutableName)
{
    wchar_t path[MAX_PATH];
    GetModuleFileNameW(nullptr, path, MAX_PATH);
    const std::string exe = narrow(path);
    // Keeps what follows the last backslash: C:\t\x.exe gives x.exe.
    const std::string name = exe.substr(exe.find_last_of('\\') + 1);
    struct Case
    {
        const wchar_t* appData; // null: unset
        std::string expected;
    };
    const Case cases[] = {
        {L"C:\\Users\\ana\\AppData\\Roaming",
         "C:\\\\Users\\\\ana\\\\AppData\\\\Roaming\\\\" + name},
        {L"C:/Roaming/", "C:\\\\Roaming\\\\" + name},
        {nullptr, name},
        {L"", name},
    };
    wchar_t saved[1024] = {};
    const bool hadAppData = GetEnvironmentVariableW(L"APPDATA", saved, 1024) > 0;
    for (const Case& c : cases)
    {
        // Without a reset for each case, record 0 would still be the first case's creation call.
        resetStandin();
        SetEnvironmentVariableW(L"APPDATA", c.appData);
        // userDataFolder is left unset, which is what makes embed pick the default folder.
        BrowserControl control;
        ASSERT_EQ(control.embed(host_), BrowserControl::EmbedResult::ready);
        EXPECT_EQ(standinRecords().at(0),
                  "CreateCoreWebView2EnvironmentWithOptions browserExecutableFolder=(null) "
                  "userDataFolder=" +
                      c.expected + " options=(null)");
    }
    // Passing null deletes the variable, so one that was unset before the test ends up unset
    // again.
    SetEnvironmentVariableW(L"APPDATA", hadAppData ? saved : nullptr);
}

TEST_F(BrowserControlTest, FailuresBeforeTheWaitGiveNoControl)
{
    // Replaces the plain reset from SetUp with one that makes creating the environment report this
    // error code.
    resetStandin(L"env-result=80070002");
    BrowserControl control;
    control.userDataFolder = "profile";
    EXPECT_EQ(control.embed(host_), BrowserControl::EmbedResult::failed);
    EXPECT_EQ(control.webView(), nullptr);
}

// The host window closes just as the runtime answers (the stand-in queues the completion at
// that moment): the completion alone ends the wait, as closed by the user, with no log line and
// no exit. A plain host window posts no quit message to end it instead.
TEST_F(BrowserControlTest, AHostClosedAsTheRuntimeAnswersEndsTheWaitQuietly)
{
    const std::pair<const wchar_t*, const char*> cases[] = {
        {L"complete-at-close=environment", "deliver EnvironmentCompleted"},
        {L"complete-at-close=controller", "deliver ControllerCompleted"},
    };
    // The block runs in a child process, and its exit code carries the verdict: 0 needs both the
    // delivered completion and closedByUser, while 2 means the completion came but embed returned
    // something else. The pattern ^$ requires stderr to stay empty.
    for (const auto& [held, delivered] : cases)
        EXPECT_EXIT(
            {
                resetStandin(held);
                BrowserControl control;
                control.userDataFolder = "profile";
                testing::closeLater(L"Static", L"host");
                const bool quiet =
                    control.embed(host_) == BrowserControl::EmbedResult::closedByUser;
                // 3: the held completion never came, so the case did not happen.
                std::exit(standinRecordsStartingWith(delivered).empty() ? 3 : quiet ? 0 : 2);
            },
            ::testing::ExitedWithCode(0), "^$")
            << narrow(held);
}

TEST_F(BrowserControlTest, PageMessagesReachTheCallbackExactlyAndAreEchoed)
{
    BrowserControl control;
    control.userDataFolder = "profile";
    std::vector<std::string> received;
    control.onWebMessage = [&](const std::string& text) { received.push_back(text); };
    ASSERT_EQ(control.embed(host_), BrowserControl::EmbedResult::ready);

    // 0xD800 is a high surrogate with no low surrogate after it, so this text is not valid UTF-16
    // and has no exact UTF-8 form.
    const wchar_t loneSurrogate[] = {L'a', 0xD800, L'b', 0};
    testing::postPageMessage(
        L"{\"id\":1,\"method\":\"quillmereOpenExternal\",\"params\":[\"https://example.com\"]}");
    testing::postPageMessage(L"emoji \U0001F600 and \u00e9");
    testing::postPageMessage(loneSurrogate);
    testing::postPageMessage(nullptr); // not a string
    testing::postPageMessage(L"");
    ASSERT_TRUE(pumpUntil([&] { return received.size() == 5; }));

    // The callback gets UTF-8: U+1F600 becomes f0 9f 98 80, and the lone surrogate becomes U+FFFD,
    // ef bf bd. That literal is split before b because b is a hex digit and would otherwise be
    // read as part of the \xbd escape. The message that is not a string arrives as empty text,
    // like the empty one.
    const std::vector<std::string> expected = {
        R"({"id":1,"method":"quillmereOpenExternal","params":["https://example.com"]})",
        "emoji \xf0\x9f\x98\x80 and \xc3\xa9",
        "a\xef\xbf\xbd"
        "b",
        "",
        "",
    };
    EXPECT_EQ(received, expected);
    const std::vector<std::string> echoes = {
        R"(PostWebMessageAsString {"id":1,"method":"quillmereOpenExternal","params":["https://example.com"]})",
        "PostWebMessageAsString emoji \xf0\x9f\x98\x80 and \xc3\xa9",
        "PostWebMessageAsString a\\ud800b",
        "PostWebMessageAsString ",
        "PostWebMessageAsString ",
    };
    EXPECT_EQ(standinRecordsStartingWith("PostWebMessageAsString"), echoes);
}

TEST_F(BrowserControlTest, EchoFollowsTheCallback)
{
    BrowserControl control;
    control.userDataFolder = "profile";
    // 99 marks that the callback has not run; a real count here is 0 or 1, so the two cannot be
    // confused.
    std::size_t echoesSeenByCallback = 99;
    control.onWebMessage = [&](const std::string&)
    { echoesSeenByCallback = standinRecordsStartingWith("PostWebMessageAsString").size(); };
    ASSERT_EQ(control.embed(host_), BrowserControl::EmbedResult::ready);
    testing::postPageMessage(L"x");
    ASSERT_TRUE(pumpUntil([&] { return echoesSeenByCallback != 99; }));
    EXPECT_EQ(echoesSeenByCallback, 0u);
    EXPECT_EQ(standinRecordsStartingWith("PostWebMessageAsString").size(), 1u);
}

TEST_F(BrowserControlTest, PermissionRequestsGetTheDefaultState)
{
    BrowserControl control;
    control.userDataFolder = "profile";
    ASSERT_EQ(control.embed(host_), BrowserControl::EmbedResult::ready);
    for (int kind : {1, 2, 6})
        testing::requestPermission(kind);
    // Waiting for all three answers also keeps the loop below from passing on an empty list.
    ASSERT_TRUE(pumpUntil(
        [] { return standinRecordsStartingWith("PermissionRequested.put_State").size() == 3; }));
    for (const std::string& line : standinRecordsStartingWith("PermissionRequested.put_State"))
        EXPECT_EQ(line, "PermissionRequested.put_State 0");
}

TEST_F(BrowserControlTest, ScriptsAndNavigationAreForwarded)
{
    BrowserControl control;
    control.userDataFolder = "profile";
    ASSERT_EQ(control.embed(host_), BrowserControl::EmbedResult::ready);
    control.addInitScript("window.quillmereApp = 'windows';");
    control.navigate("https://quillmere.app/app?source=windows");
    control.evaluate("window._rpc[1].resolve(null); window._rpc[1] = undefined");
    // Embedding has already registered its own window.external script, so the added one is the
    // last record, not the only one.
    EXPECT_EQ(standinRecordsStartingWith("AddScriptToExecuteOnDocumentCreated").back(),
              "AddScriptToExecuteOnDocumentCreated window.quillmereApp = 'windows';");
    // Equality with a one-element list also shows that embedding itself navigates nowhere.
    EXPECT_EQ(standinRecordsStartingWith("Navigate"),
              std::vector<std::string>{"Navigate https://quillmere.app/app?source=windows"});
    EXPECT_EQ(standinRecordsStartingWith("ExecuteScript"),
              std::vector<std::string>{
                  "ExecuteScript window._rpc[1].resolve(null); window._rpc[1] = undefined"});
}
// A thread's apartment kind cannot be changed while COM is initialised on it, so each case uses a
// new thread inside a child process. Exit code 0 shows that the refused call, RPC_E_CHANGED_MODE
// (80010106), does not end the process, and the pattern allows just that one log line.
TEST(UiThreadInitialisation, AFailureIsAWarningAndAlreadyInitialisedIsNone)
{
    // A thread already in the multithreaded apartment cannot become single-threaded.
    EXPECT_EXIT(
        {
            std::thread(
                []
                {
                    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
                    BrowserControl::initializeUiThread();
                })
                .join();
            std::exit(0);
        },
        ::testing::ExitedWithCode(0),
        "^\\d\\d\\d\\d/\\d\\d/\\d\\d \\d\\d:\\d\\d:\\d\\d Warning: CoInitializeEx call failed: "
        "E=80010106\n$");
    // S_FALSE, for a thread that is already single-threaded, is no failure: nothing is logged.
    EXPECT_EXIT(
        {
            std::thread(
                []
                {
                    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
                    BrowserControl::initializeUiThread();
                })
                .join();
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "^$");
}

TEST_F(BrowserControlTest, AScriptHoldingANulEndsTheProcess)
{
    BrowserControl control;
    control.userDataFolder = "profile";
    ASSERT_EQ(control.embed(host_), BrowserControl::EmbedResult::ready);
    // The explicit length keeps the text after the NUL: 13 characters, the NUL and 8 more make 22.
    // Built from the literal alone, the string would stop at 13 and hold no NUL. The process must
    // exit with code 1 after a single log line.
    EXPECT_EXIT(control.evaluate(std::string("window.x = 1;\0alert(2)", 22)),
                ::testing::ExitedWithCode(1),
                "^\\d\\d\\d\\d/\\d\\d/\\d\\d \\d\\d:\\d\\d:\\d\\d invalid argument\n$");
}
} // namespace
} // namespace quillmere
