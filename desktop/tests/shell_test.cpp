// End to end on the real quillmere.exe under wine: the fallback without a runtime, the normal
// start against the stand-in runtime, the failure table's log lines and exit statuses, and pages
// calling quillmereOpenExternal.
#include "desktop/tests/shell_process.hpp"

#include <gtest/gtest.h>

#include <algorithm>

namespace quillmere::testing
{
namespace
{
const std::wstring shellAlone = hostPath(QUILLMERE_SHELL_ALONE);
const std::wstring shellWithStandin = hostPath(QUILLMERE_SHELL_WITH_STANDIN);

class ShellTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { registerUrlRecorder(hostPath(QUILLMERE_URL_RECORDER)); }
};

bool navigated(const std::vector<std::string>& records)
{
    return std::any_of(records.begin(), records.end(),
                       [](const std::string& r) { return r.rfind("Navigate ", 0) == 0; });
}

std::vector<std::string> startingWith(const std::vector<std::string>& lines, const std::string& prefix)
{
    std::vector<std::string> matching;
    for (const std::string& line : lines)
        if (line.rfind(prefix, 0) == 0)
            matching.push_back(line);
    return matching;
}

const wchar_t fallbackText[] =
    L"This computer needs the free Microsoft Edge WebView2 Runtime to run the Quillmere app.\n\n"
    L"Quillmere will open in your web browser instead. You can install WebView2 from microsoft.com "
    L"and then open the app again.";

TEST_F(ShellTest, WithoutARuntimeShowsOneMessageBoxThenOpensTheProductSite)
{
    for (const std::optional<std::wstring>& overrideValue :
         {std::optional<std::wstring>(), std::optional<std::wstring>(L"https://elsewhere.example/x")})
    {
        ShellOptions options;
        options.executable = shellAlone;
        options.env[L"QUILLMERE_URL"] = overrideValue;
        options.expectedOpens = 1;
        const ShellRun run = runShell(options);
        ASSERT_TRUE(run.started);
        EXPECT_FALSE(run.timedOut);
        EXPECT_EQ(run.exitCode, 0u);
        ASSERT_EQ(run.boxes.size(), 1u);
        EXPECT_EQ(run.boxes[0].caption, L"Quillmere");
        EXPECT_EQ(run.boxes[0].text, fallbackText);
        EXPECT_TRUE(run.boxes[0].hasOk);
        EXPECT_FALSE(run.boxes[0].hasCancel);
        EXPECT_TRUE(run.boxes[0].hasInformationIcon);
        EXPECT_EQ(run.opened, std::vector<std::string>{QUILLMERE_PRODUCT_ORIGIN});
        const auto log = logMessages(run.errors);
        ASSERT_EQ(log.size(), 1u) << run.errors;
        EXPECT_EQ(log[0].rfind("Error calling Webview2Loader: Unable to load WebView2Loader.dll "
                               "from disk: ", 0),
                  0u)
            << log[0];
        EXPECT_NE(log[0].find(" -- or from memory: "), std::string::npos) << log[0];
    }
}

TEST_F(ShellTest, NormalStartCallSequence)
{
    ShellOptions options;
    options.executable = shellWithStandin;
    options.env[L"QUILLMERE_URL"] = std::nullopt;
    options.env[L"LOCALAPPDATA"] = L"C:\\Users\\ana\\AppData\\Local";
    options.closeWhen = navigated;
    const ShellRun run = runShell(options);
    ASSERT_TRUE(run.started);
    EXPECT_FALSE(run.timedOut);
    EXPECT_EQ(run.exitCode, 0u);
    EXPECT_TRUE(run.boxes.empty());
    EXPECT_TRUE(run.opened.empty());
    EXPECT_EQ(run.errors, "");

    // The calls that matter, in order (deliveries and other calls may come between them).
    const std::vector<std::string> expected = {
        "CreateCoreWebView2EnvironmentWithOptions browserExecutableFolder=(null) "
        "userDataFolder=C:\\\\Users\\\\ana\\\\AppData\\\\Local\\\\Quillmere\\\\WebView options=(null)",
        "CreateCoreWebView2Controller",
        "add_WebMessageReceived",
        "add_PermissionRequested",
        "add_WebResourceRequested",
        "add_NavigationCompleted",
        "add_AcceleratorKeyPressed",
        "MoveFocus 0",
        "AddScriptToExecuteOnDocumentCreated window.external={invoke:s=>window.chrome.webview.postMessage(s)}",
        "put_Bounds 0 0 ",
        "get_Settings",
        "put_AreDefaultContextMenusEnabled 0",
        "put_AreDevToolsEnabled 0",
        "AddScriptToExecuteOnDocumentCreated window.quillmereApp = 'windows';",
        "AddScriptToExecuteOnDocumentCreated (function() { var name = \"quillmereOpenExternal\";",
        "Navigate https://quillmere.app/app?source=windows",
    };
    std::size_t next = 0;
    for (const std::string& record : run.records)
        if (next < expected.size() && record.rfind(expected[next], 0) == 0)
            ++next;
    EXPECT_EQ(next, expected.size()) << "missing or out of order: " << expected[std::min(next, expected.size() - 1)];
    EXPECT_EQ(startingWith(run.records, "Navigate").size(), 1u);
}

TEST_F(ShellTest, AddressAndProfileFolderFromTheEnvironment)
{
    struct Case
    {
        std::optional<std::wstring> url;
        std::optional<std::wstring> localAppData;
        std::string navigate;
        std::string profile; // as recorded: backslashes doubled
    };
    const Case cases[] = {
        {std::nullopt, L"C:\\Users\\ana\\AppData\\Local\\", "https://quillmere.app/app?source=windows",
         "C:\\\\Users\\\\ana\\\\AppData\\\\Local\\\\Quillmere\\\\WebView"},
        {L"", L"C:/Users/ana/AppData/Local", "https://quillmere.app/app?source=windows",
         "C:\\\\Users\\\\ana\\\\AppData\\\\Local\\\\Quillmere\\\\WebView"},
        {L" ", L"C:", " ", "C:Quillmere\\\\WebView"},
        {L"not an address", std::nullopt, "not an address", "Quillmere\\\\WebView"},
        {L"http://localhost:8080/dev", L"", "http://localhost:8080/dev", "Quillmere\\\\WebView"},
    };
    for (const Case& c : cases)
    {
        ShellOptions options;
        options.executable = shellWithStandin;
        options.env[L"QUILLMERE_URL"] = c.url;
        options.env[L"LOCALAPPDATA"] = c.localAppData;
        options.closeWhen = navigated;
        const ShellRun run = runShell(options);
        EXPECT_EQ(run.exitCode, 0u) << c.navigate;
        EXPECT_EQ(startingWith(run.records, "Navigate "), std::vector<std::string>{"Navigate " + c.navigate});
        EXPECT_EQ(startingWith(run.records, "CreateCoreWebView2EnvironmentWithOptions"),
                  std::vector<std::string>{"CreateCoreWebView2EnvironmentWithOptions "
                                           "browserExecutableFolder=(null) userDataFolder=" +
                                           c.profile + " options=(null)"});
    }
}

TEST_F(ShellTest, FailuresAndTheirLogLines)
{
    struct Case
    {
        const wchar_t* standin;
        std::string logLine;
        DWORD exitCode;
        std::size_t boxes;
    };
    const Case cases[] = {
        {L"env-result=80070005", "Result: 80070005", 0, 1},
        {L"env-result=1", "Result: 00000001", 0, 1},
        {L"env-completion=80004005", "Creating environment failed with 80004005", 1, 0},
        {L"controller-completion=8007000e", "Creating controller failed with 8007000e", 1, 0},
        {L"controller-result=80070578", "Creating controller failed with 80070578", 1, 0},
    };
    for (const Case& c : cases)
    {
        ShellOptions options;
        options.executable = shellWithStandin;
        options.standin = c.standin;
        options.expectedOpens = c.boxes;
        const ShellRun run = runShell(options);
        EXPECT_FALSE(run.timedOut) << c.logLine;
        EXPECT_EQ(run.exitCode, c.exitCode) << c.logLine;
        EXPECT_EQ(logMessages(run.errors), std::vector<std::string>{c.logLine});
        EXPECT_EQ(run.boxes.size(), c.boxes) << c.logLine;
        EXPECT_EQ(run.opened.size(), c.boxes) << c.logLine;
        EXPECT_TRUE(startingWith(run.records, "Navigate").empty()) << c.logLine;
    }
}
} // namespace
} // namespace quillmere::testing
