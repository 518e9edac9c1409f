// The stand-in WebView2 runtime as a client sees it: completion timing, records, failure
// configurations, page messages and permission requests, driven through our declarations.
#include "win32/tests/standin/standin_client.hpp"
#include "win32/tests/standin/standin_soak.hpp"
#include "win32/tests/standin/standin_text.hpp"

#include <gtest/gtest.h>
#include <wrl/client.h>

#include <algorithm>
#include <cstdio>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace
{
using Microsoft::WRL::ComPtr;
using namespace quillmere::standin;

// The process id keeps test programs running side by side out of each other's files. GetTempPathW
// ends its result with a backslash, so the name can follow directly.
std::wstring temporaryPath(const wchar_t* name)
{
    wchar_t folder[MAX_PATH];
    GetTempPathW(MAX_PATH, folder);
    return std::wstring(folder) + L"quillmere-standin-" + std::to_wstring(GetCurrentProcessId()) +
           L"-" + name;
}

// Replaces a file that already exists. The ASSERT needs a void function and returns from this
// helper alone; the calling test continues and would fail on the missing content.
void writeFile(const std::wstring& path, const std::string& bytes)
{
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    DWORD written = 0;
    WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    CloseHandle(file);
}

// Sharing for writing lets the file be opened while another handle is still writing to it. At most
// 65536 bytes are read, so a longer file would come back cut short. A file that cannot be opened
// yields "(missing)", which then shows up in the failed comparison.
std::string readFile(const std::wstring& path)
{
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                              nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return "(missing)";
    std::string content(1 << 16, '\0');
    DWORD read = 0;
    ReadFile(file, content.data(), static_cast<DWORD>(content.size()), &read, nullptr);
    CloseHandle(file);
    content.resize(read);
    return content;
}

bool contains(const std::vector<std::string>& lines, const std::string& line)
{
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// Takes over a string the callee allocated: copies it, then frees it with CoTaskMemFree, so the
// pointer must not be used afterwards. Null becomes an empty string, so a caller that needs to
// tell the two apart has to test the pointer first.
std::wstring takeString(LPWSTR text)
{
    std::wstring copy = text ? text : L"";
    CoTaskMemFree(text);
    return copy;
}

class Standin : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)));
        ASSERT_TRUE(library.loaded()) << "cannot load " << QUILLMERE_STANDIN_DLL;
        library.reset();
        configure(L"");
    }
    void TearDown() override
    {
        // The session's COM pointers must be released while COM is still initialised. Left to the
        // destructor, that would happen after CoUninitialize, since gtest destroys the fixture
        // after TearDown.
        session = {};
        library.reset();
        SetEnvironmentVariableW(configurationVariable, nullptr);
        CoUninitialize();
    }

    // Sets the variable and nothing else. The tests call it before they create an environment, and
    // call library.reset() first when an earlier configuration was already in use.
    void configure(const std::wstring& settings)
    {
        SetEnvironmentVariableW(configurationVariable, settings.c_str());
    }

    // Joining the narrow path macro to a wide literal makes the whole literal wide at compile
    // time.
    StandinLibrary& library = standinLibrary(L"" QUILLMERE_STANDIN_DLL);
    StandinSession session;
};

// Pins the timing a host depends on: the creating call returns first and the handler runs from a
// later message. Both creation steps are therefore checked for zero calls before pumping and one
// call after.
TEST_F(Standin, CompletionsArriveOnlyFromTheMessageLoop)
{
    ComPtr<ICoreWebView2Environment> environment;
    EnvironmentHandler environmentDone(
        [&](HRESULT code, ICoreWebView2Environment* created)
        {
            EXPECT_EQ(code, S_OK);
            // The ComPtr takes its own reference, which keeps the environment alive after the
            // callback returns.
            environment = created;
            return S_OK;
        });
    ASSERT_EQ(library.createEnvironment(nullptr, L"C:\\x", &environmentDone), S_OK);
    EXPECT_EQ(environmentDone.calls, 0) << "the completion came inside the creating call";
    pumpPending();
    ASSERT_EQ(environmentDone.calls, 1);
    ASSERT_NE(environment.Get(), nullptr);

    ComPtr<ICoreWebView2Controller> controller;
    ControllerHandler controllerDone(
        [&](HRESULT code, ICoreWebView2Controller* created)
        {
            EXPECT_EQ(code, S_OK);
            controller = created;
            return S_OK;
        });
    ASSERT_EQ(environment->CreateCoreWebView2Controller(nullptr, &controllerDone), S_OK);
    EXPECT_EQ(controllerDone.calls, 0) << "the completion came inside the creating call";
    pumpPending();
    ASSERT_EQ(controllerDone.calls, 1);
    ASSERT_NE(controller.Get(), nullptr);

    ComPtr<ICoreWebView2> webView;
    ASSERT_EQ(controller->get_CoreWebView2(&webView), S_OK);
    ComPtr<ICoreWebView2Settings> settings;
    ASSERT_EQ(webView->get_Settings(&settings), S_OK);
    BOOL devTools = FALSE;
    ASSERT_EQ(settings->get_AreDevToolsEnabled(&devTools), S_OK);
    EXPECT_EQ(devTools, TRUE) << "settings start at the runtime's defaults";
    ASSERT_EQ(settings->put_AreDevToolsEnabled(FALSE), S_OK);
    ASSERT_EQ(controller->put_Bounds(RECT{0, 0, 1264, 781}), S_OK);
    ASSERT_EQ(controller->MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC), S_OK);

    // The whole list is compared, so an extra, missing or reordered record fails as well. The
    // folder passed as C:\x is recorded with its backslash doubled, because records escape
    // backslashes.
    const std::vector<std::string> expected{
        "CreateCoreWebView2EnvironmentWithOptions browserExecutableFolder=(null) "
        "userDataFolder=C:\\\\x options=(null)",
        "deliver EnvironmentCompleted 00000000",
        "CreateCoreWebView2Controller",
        "deliver ControllerCompleted 00000000",
        "get_CoreWebView2",
        "get_Settings",
        "get_AreDevToolsEnabled",
        "put_AreDevToolsEnabled 0",
        "put_Bounds 0 0 1264 781",
        "MoveFocus 0",
    };
    EXPECT_EQ(library.records(), expected);
}

// What a client saw of one creation attempt. E_PENDING: that completion never came.
struct Creation
{
    // The defaults describe an attempt in which nothing happened, so a stage that is never reached
    // still compares equal to a row that expects E_PENDING and a null object.
    HRESULT environmentCall = E_PENDING;
    HRESULT environmentCompletion = E_PENDING;
    bool environmentNull = true;
    HRESULT controllerCall = E_PENDING;
    HRESULT controllerCompletion = E_PENDING;
    bool controllerNull = true;

    bool operator==(const Creation&) const = default;
};

// Lets gtest print a mismatch readably. HRESULT is a 32-bit long, so in hex a failure appears as
// its usual eight digits, such as 80004005.
std::ostream& operator<<(std::ostream& out, const Creation& c)
{
    return out << std::hex << "env call " << c.environmentCall << ", env completion "
               << c.environmentCompletion << (c.environmentNull ? " (null)" : "")
               << ", controller call " << c.controllerCall << ", controller completion "
               << c.controllerCompletion << (c.controllerNull ? " (null)" : "");
}

// Runs both creation steps and notes what each call returned and what each completion carried. The
// handlers and the values they write to are locals, so the messages are pumped before the function
// returns.
Creation create(StandinLibrary& library)
{
    Creation seen;
    ComPtr<ICoreWebView2Environment> environment;
    EnvironmentHandler environmentDone(
        [&](HRESULT code, ICoreWebView2Environment* created)
        {
            seen.environmentCompletion = code;
            seen.environmentNull = created == nullptr;
            environment = created;
            return S_OK;
        });
    seen.environmentCall = library.createEnvironment(nullptr, L"profile", &environmentDone);
    pumpPending();
    // With no environment there is nothing to ask for a controller; the controller fields keep
    // their defaults.
    if (!environment)
        return seen;
    ControllerHandler controllerDone(
        [&](HRESULT code, ICoreWebView2Controller* created)
        {
            seen.controllerCompletion = code;
            seen.controllerNull = created == nullptr;
            return S_OK;
        });
    seen.controllerCall = environment->CreateCoreWebView2Controller(nullptr, &controllerDone);
    pumpPending();
    return seen;
}

TEST_F(Standin, FailureConfigurationsShapeTheCreation)
{
    constexpr HRESULT pending = E_PENDING;
    struct Row
    {
        const wchar_t* settings;
        Creation expected;
    };
    // Each stage can fail in two ways. A "-result" code is returned by the call itself and no
    // completion follows, hence `pending`; a "-completion" code lets the call succeed and arrives
    // later with a null object. The rows also mix spellings of a code: with 0x, without it, and
    // with an upper-case digit.
    const Row rows[] = {
        {L"", {S_OK, S_OK, false, S_OK, S_OK, false}},
        {L"env-result=80004005", {E_FAIL, pending, true, pending, pending, true}},
        {L"env-completion=0x80070005", {S_OK, E_ACCESSDENIED, true, pending, pending, true}},
        {L"controller-result=80070057", {S_OK, S_OK, false, E_INVALIDARG, pending, true}},
        {L"controller-completion=8007000E", {S_OK, S_OK, false, S_OK, E_OUTOFMEMORY, true}},
    };
    for (const Row& row : rows)
    {
        // Drops the previous row's environment and configuration, so that the next creation reads
        // the new settings.
        library.reset();
        configure(row.settings);
        EXPECT_EQ(create(library), row.expected)
            << std::string(row.settings, row.settings + wcslen(row.settings));
    }
    // The at-once refusal leaves nothing behind but the call itself.
    library.reset();
    configure(L"env-result=80004005");
    create(library);
    EXPECT_EQ(library.records().size(), 1u);
}

// Each page message as the host's handler read it.
struct Received
{
    // nullText is kept apart from text because takeString turns null into an empty string, and the
    // tests must tell an empty message from one that is not a string.
    HRESULT stringResult;
    bool nullText;
    std::wstring text;
    std::wstring json;
};

// Adds a handler that stores each message, for tests to compare after pumping. The handler is
// destroyed before the base class's session, but by then TearDown has emptied the session and
// reset the library.
class StandinMessages : public Standin
{
  protected:
    void startWithMessages(const std::wstring& settings)
    {
        configure(settings);
        ASSERT_EQ(session.start(library, nullptr), S_OK);
        ASSERT_EQ(session.webView->add_WebMessageReceived(&handler, &token), S_OK);
    }

    std::vector<Received> received;
    WebMessageHandler handler{
        [this](ICoreWebView2* sender, ICoreWebView2WebMessageReceivedEventArgs* args)
        {
            EXPECT_NE(sender, nullptr);
            // Starts as a non-null value so that a null afterwards proves the call wrote it, which
            // is what a message that is not a string has to do.
            LPWSTR text = reinterpret_cast<LPWSTR>(1);
            const HRESULT result = args->TryGetWebMessageAsString(&text);
            const bool nullText = text == nullptr;
            LPWSTR json = nullptr;
            args->get_WebMessageAsJson(&json);
            // nullText was taken beforehand because takeString frees the pointer and hides whether
            // it was null.
            received.push_back({result, nullText, takeString(text), takeString(json)});
            return S_OK;
        }};
    EventRegistrationToken token{};
};

// Seven lines yield five messages: the blank fourth line is skipped and the sixth is reported as
// bad. The rest cover both line endings, escapes, a surrogate pair next to a lone surrogate, a
// JSON value and an empty string.
TEST_F(StandinMessages, MessagesFromTheFileArriveOneByOneAfterNavigate)
{
    const std::wstring messages = temporaryPath(L"messages.txt");
    writeFile(messages, "s plain text\r\n"
                        "s quote \" and \\\\ backslash\\nnew line\n"
                        "s pair \\ud83d\\ude00 and lone \\ud800 end\n"
                        "\n"
                        "j {\"kind\":1}\n"
                        "x not a message\n"
                        "s \n");
    startWithMessages(L"messages=" + messages);
    NavigationCompletedHandler navigated(nullptr);
    EventRegistrationToken navigationToken{};
    ASSERT_EQ(session.webView->add_NavigationCompleted(&navigated, &navigationToken), S_OK);

    ASSERT_EQ(session.webView->Navigate(L"https://quillmere.app/app"), S_OK);
    EXPECT_TRUE(received.empty()) << "a message came inside Navigate";
    std::size_t before = 0;
    // Pumping a single message per turn shows how deliveries are spread: the count may grow by one
    // at most before control returns to the loop.
    while (pumpOne())
    {
        EXPECT_LE(received.size(), before + 1) << "two messages came from one posted message";
        before = received.size();
    }
    EXPECT_EQ(navigated.calls, 1);

    ASSERT_EQ(received.size(), 5u);
    const std::wstring lone = std::wstring(L"pair \xD83D\xDE00 and lone ") + L'\xD800' + L" end";
    EXPECT_EQ(received[0].text, L"plain text");
    EXPECT_EQ(received[0].json, L"\"plain text\"");
    EXPECT_EQ(received[1].text, L"quote \" and \\ backslash\nnew line");
    EXPECT_EQ(received[1].json, L"\"quote \\\" and \\\\ backslash\\nnew line\"");
    EXPECT_EQ(received[2].text, lone);
    EXPECT_EQ(received[2].json, std::wstring(L"\"pair \xD83D\xDE00 and lone \\ud800 end\""));
    // Reading a JSON object as a string fails and gives null, yet its JSON text is still
    // available.
    EXPECT_EQ(received[3].stringResult, E_INVALIDARG);
    EXPECT_TRUE(received[3].nullText);
    EXPECT_EQ(received[3].json, L"{\"kind\":1}");
    EXPECT_EQ(received[4].stringResult, S_OK);
    // A line of "s " alone is a real message with empty text, unlike a blank line.
    EXPECT_EQ(received[4].text, L"");

    const std::vector<std::string> records = library.records();
    EXPECT_TRUE(contains(records, "config-error bad message line 6: x not a message"));
    EXPECT_TRUE(contains(records, "deliver WebMessageReceived pair \xF0\x9F\x98\x80 and lone "
                                  "\\ud800 end"));
    EXPECT_TRUE(contains(records, "deliver WebMessageReceived (non-string) {\"kind\":1}"));
    const auto navigation =
        std::find(records.begin(), records.end(), "deliver NavigationCompleted");
    const auto first =
        std::find(records.begin(), records.end(), "deliver WebMessageReceived plain text");
    EXPECT_LT(navigation, first) << "the navigation completes before the page posts";
}

// A null argument posts a value that is not a string, so the second message fails to read as one.
// The tab is delivered as a real tab, but appears in the record as \t to keep the record on one
// line.
TEST_F(StandinMessages, ExportedPostDeliversStringsAndOtherValuesLater)
{
    EXPECT_EQ(library.postWebMessage(L"too early"), E_UNEXPECTED) << "no web view exists yet";
    startWithMessages(L"");
    ASSERT_EQ(library.postWebMessage(L"tab\there"), S_OK);
    ASSERT_EQ(library.postWebMessage(nullptr), S_OK);
    EXPECT_TRUE(received.empty());
    pumpPending();
    ASSERT_EQ(received.size(), 2u);
    EXPECT_EQ(received[0].text, L"tab\there");
    EXPECT_EQ(received[1].stringResult, E_INVALIDARG);
    EXPECT_TRUE(contains(library.records(), "deliver WebMessageReceived tab\\there"));
}

// A Navigate that fails must not start the page: neither the configured message nor anything else
// may reach the handler, even after the queue is drained.
TEST_F(StandinMessages, RefusedNavigationDeliversNothing)
{
    const std::wstring messages = temporaryPath(L"refused.txt");
    writeFile(messages, "s never\n");
    startWithMessages(L"navigate-result=80070057;messages=" + messages);
    EXPECT_EQ(session.webView->Navigate(L"not an address"), E_INVALIDARG);
    pumpPending();
    EXPECT_TRUE(received.empty());
}

// The configured request (6, clipboard read) is raised by Navigate and the camera one through the
// export, so they arrive in that order, and neither comes before the messages are pumped.
TEST_F(Standin, PermissionRequestsRememberTheStateTheHostPut)
{
    configure(L"permission=6");
    ASSERT_EQ(session.start(library, nullptr), S_OK);
    std::vector<int> kinds;
    std::vector<int> statesReadBack;
    PermissionHandler handler(
        [&](ICoreWebView2*, ICoreWebView2PermissionRequestedEventArgs* args)
        {
            COREWEBVIEW2_PERMISSION_KIND kind{};
            args->get_PermissionKind(&kind);
            kinds.push_back(kind);
            // Writing and then reading back shows that the arguments object stores the state: both
            // reads must give 2, the value of DENY.
            args->put_State(COREWEBVIEW2_PERMISSION_STATE_DENY);
            COREWEBVIEW2_PERMISSION_STATE state{};
            args->get_State(&state);
            statesReadBack.push_back(state);
            return S_OK;
        });
    EventRegistrationToken token{};
    ASSERT_EQ(session.webView->add_PermissionRequested(&handler, &token), S_OK);
    ASSERT_EQ(session.webView->Navigate(L"https://quillmere.app/"), S_OK);
    ASSERT_EQ(library.requestPermission(COREWEBVIEW2_PERMISSION_KIND_CAMERA), S_OK);
    EXPECT_TRUE(kinds.empty());
    pumpPending();

    EXPECT_EQ(kinds, (std::vector<int>{COREWEBVIEW2_PERMISSION_KIND_CLIPBOARD_READ,
                                       COREWEBVIEW2_PERMISSION_KIND_CAMERA}));
    EXPECT_EQ(statesReadBack, (std::vector<int>{2, 2}));
    const std::vector<std::string> records = library.records();
    const auto delivered =
        std::find(records.begin(), records.end(), "deliver PermissionRequested 6");
    ASSERT_NE(delivered, records.end());
    // Searching from the delivery onwards requires the put to be recorded after it.
    EXPECT_NE(std::find(delivered, records.end(), "PermissionRequested.put_State 2"),
              records.end());
}

using ProcessFailedHandler = TestHandler<ICoreWebView2ProcessFailedEventHandler, ICoreWebView2*,
                                         ICoreWebView2ProcessFailedEventArgs*>;

// A render process fails after the navigation and again after each reload while due; the web
// view stays open.
TEST_F(Standin, ProcessFailuresFollowNavigationsWhileDue)
{
    // With two failures due, Navigate leads to the first, the Reload from its handler to the
    // second, and the Reload from that one completes with no failure, which ends the chain.
    configure(L"process-failed=1;process-failed-times=2");
    ASSERT_EQ(session.start(library, nullptr), S_OK);
    std::vector<int> kinds;
    ProcessFailedHandler handler(
        [&](ICoreWebView2* sender, ICoreWebView2ProcessFailedEventArgs* args)
        {
            COREWEBVIEW2_PROCESS_FAILED_KIND kind{};
            args->get_ProcessFailedKind(&kind);
            kinds.push_back(kind);
            // Reloads from inside the event, as a host recovering from a lost page would.
            return sender->Reload();
        });
    EventRegistrationToken token{};
    ASSERT_EQ(session.webView->add_ProcessFailed(&handler, &token), S_OK);
    ASSERT_EQ(session.webView->Navigate(L"https://quillmere.app/"), S_OK);
    EXPECT_TRUE(kinds.empty());
    pumpPending();
    EXPECT_EQ(kinds, (std::vector<int>{1, 1}));
    const std::vector<std::string> records = library.records();
    // Guards the iterator arithmetic below, which would step before the beginning of a shorter
    // list.
    ASSERT_GE(records.size(), 8u);
    // The last eight records are the two rounds of failure, kind query, reload and completed
    // navigation; what came before belongs to the start and the first navigation.
    const std::vector<std::string> tail(records.end() - 8, records.end());
    EXPECT_EQ(tail,
              (std::vector<std::string>{
                  "deliver ProcessFailed 1", "ProcessFailed.get_ProcessFailedKind", "Reload",
                  "deliver NavigationCompleted", "deliver ProcessFailed 1",
                  "ProcessFailed.get_ProcessFailedKind", "Reload", "deliver NavigationCompleted"}));
}

// The browser process exits: everything made so far is closed, a new environment is open.
TEST_F(Standin, AnExitedBrowserProcessClosesItsObjects)
{
    // Kind 0 is the exit of the browser process, which takes the environment, controller and web
    // view with it, whereas a failed render process leaves the web view usable.
    configure(L"process-failed=0");
    ASSERT_EQ(session.start(library, nullptr), S_OK);
    ProcessFailedHandler handler(nullptr);
    EventRegistrationToken token{};
    ASSERT_EQ(session.webView->add_ProcessFailed(&handler, &token), S_OK);
    ASSERT_EQ(session.webView->Navigate(L"https://quillmere.app/"), S_OK);
    pumpPending();
    ASSERT_EQ(handler.calls, 1);

    // Marks where the new records start, so that the comparison covers just the three calls made
    // on the closed objects.
    const std::size_t before = library.records().size();
    EXPECT_EQ(session.webView->Navigate(L"https://quillmere.app/"),
              HRESULT_FROM_WIN32(ERROR_INVALID_STATE));
    EXPECT_EQ(session.webView->Reload(), HRESULT_FROM_WIN32(ERROR_INVALID_STATE));
    // The return value is not compared here; the record below shows that this call too found its
    // object closed.
    session.controller->put_Bounds(RECT{0, 0, 10, 10});
    pumpPending();
    std::vector<std::string> records = library.records();
    EXPECT_EQ(
        std::vector<std::string>(records.begin() + static_cast<std::ptrdiff_t>(before),
                                 records.end()),
        (std::vector<std::string>{"error call on a closed object: Navigate https://quillmere.app/",
                                  "error call on a closed object: Reload",
                                  "error call on a closed object: put_Bounds 0 0 10 10"}));

    // Started while the first session still holds its closed objects, and without a reset, so the
    // new environment has to work beside them.
    StandinSession second;
    ASSERT_EQ(second.start(library, nullptr), S_OK);
    ASSERT_EQ(second.webView->Navigate(L"https://quillmere.app/"), S_OK);
    pumpPending();
    records = library.records();
    EXPECT_TRUE(contains(records, "Navigate https://quillmere.app/"));
    // The failure is due once by default and the first session used it up, so the second session's
    // navigation must not raise it again.
    EXPECT_EQ(std::count(records.begin(), records.end(), "deliver ProcessFailed 0"), 1)
        << "raised once only";
}

TEST_F(Standin, HandlersThatDoNotAnswerTheirOwnIidAreRefused)
{
    EnvironmentHandler silentEnvironment(nullptr, false);
    EXPECT_EQ(library.createEnvironment(nullptr, L"p", &silentEnvironment), E_NOINTERFACE);
    pumpPending();
    EXPECT_EQ(silentEnvironment.calls, 0);

    ASSERT_EQ(session.start(library, nullptr), S_OK);
    WebMessageHandler silentMessages(nullptr, false);
    EventRegistrationToken token{};
    EXPECT_EQ(session.webView->add_WebMessageReceived(&silentMessages, &token), E_NOINTERFACE);
    EXPECT_TRUE(contains(library.records(),
                         "error WebMessageReceived handler does not answer QueryInterface for its "
                         "own interface: 80004002"));
    // The one reference left is the test's own, so the refused registration kept none.
    EXPECT_EQ(silentMessages.references(), 1u);
}

// The start-up benchmark times the shell to this line from another process, so the counter must
// lie between readings taken around the call, and the peak memory must be the process's own.
TEST_F(Standin, EachNavigateStampsTheCounterAndPeakMemory)
{
    const std::wstring stampPath = temporaryPath(L"stamp.txt");
    // Navigate appends to this file, so a leftover from an earlier run would be parsed as the
    // first line.
    DeleteFileW(stampPath.c_str());
    configure(L"stamp=" + stampPath);
    ASSERT_EQ(session.start(library, nullptr), S_OK);
    LARGE_INTEGER before{};
    LARGE_INTEGER after{};
    QueryPerformanceCounter(&before);
    ASSERT_EQ(session.webView->Navigate(L"https://quillmere.app/"), S_OK);
    QueryPerformanceCounter(&after);
    // Comes after the second reading on purpose of the bounds below: they apply to the first line,
    // and this call supplies the second.
    ASSERT_EQ(session.webView->Navigate(L"https://quillmere.app/2"), S_OK);

    const std::string text = readFile(stampPath);
    long long counter = 0;
    long long frequency = 0;
    unsigned long long peakWorkingSet = 0;
    unsigned long long peakCommit = 0;
    int consumed = 0;
    // %n stores how many characters were read and does not add to the return value, so four
    // conversions are expected. The count marks where the second line starts.
    ASSERT_EQ(std::sscanf(text.c_str(), "navigate %lld %lld %llu %llu\n%n", &counter, &frequency,
                          &peakWorkingSet, &peakCommit, &consumed),
              4)
        << text;
    EXPECT_GE(counter, before.QuadPart);
    EXPECT_LE(counter, after.QuadPart);
    LARGE_INTEGER expectedFrequency{};
    QueryPerformanceFrequency(&expectedFrequency);
    EXPECT_EQ(frequency, expectedFrequency.QuadPart);
    EXPECT_GT(peakWorkingSet, 1024u * 1024u) << "a running test program has more than 1 MiB";
    EXPECT_GT(peakCommit, 0u);
    EXPECT_EQ(text.substr(static_cast<std::size_t>(consumed)).rfind("navigate ", 0), 0u)
        << "the second Navigate appends its own line: " << text;
    DeleteFileW(stampPath.c_str());
}

TEST_F(Standin, HandlerReferencesAreHeldWhileNeededAndReleasedAfter)
{
    EnvironmentHandler environmentDone(nullptr);
    ASSERT_EQ(library.createEnvironment(nullptr, L"p", &environmentDone), S_OK);
    EXPECT_EQ(environmentDone.references(), 2u) << "the pending completion holds a reference";
    pumpPending();
    EXPECT_EQ(environmentDone.references(), 1u);

    ASSERT_EQ(session.start(library, nullptr), S_OK);
    WebMessageHandler messages(nullptr);
    EventRegistrationToken token{};
    ASSERT_EQ(session.webView->add_WebMessageReceived(&messages, &token), S_OK);
    EXPECT_EQ(messages.references(), 2u);
    ASSERT_EQ(session.webView->remove_WebMessageReceived(token), S_OK);
    EXPECT_EQ(messages.references(), 1u);

    // A reset drops deliveries still waiting, and their references with them.
    ExecuteScriptHandler script(nullptr);
    ASSERT_EQ(session.webView->ExecuteScript(L"document.title", &script), S_OK);
    EXPECT_EQ(script.references(), 2u);
    library.reset();
    // Pumping after the reset shows that no message left in the queue can still reach the handler:
    // its call count stays at 0.
    pumpPending();
    EXPECT_EQ(script.references(), 1u);
    EXPECT_EQ(script.calls, 0);
}

// Reads the file while the session is still running, so lines have to be on disk as the calls
// happen, not when the library is reset. At the end the file must equal the records in memory,
// line for line.
TEST_F(Standin, RecordFileReceivesEachLineAsItHappens)
{
    const std::wstring path = temporaryPath(L"record.txt");
    DeleteFileW(path.c_str());
    configure(L"record=" + path);
    ASSERT_EQ(session.start(library, nullptr, L"C:\\profile"), S_OK);
    EXPECT_EQ(readFile(path).find("get_CoreWebView2\n") != std::string::npos, true);
    // The newline inside the script is recorded as \n; written raw it would split one call over
    // two lines. The null handler means that no completion is wanted.
    ASSERT_EQ(session.webView->AddScriptToExecuteOnDocumentCreated(L"a\nb", nullptr), S_OK);

    std::string inMemory;
    for (const std::string& line : library.records())
        inMemory += line + "\n";
    EXPECT_EQ(readFile(path), inMemory);
    EXPECT_NE(inMemory.find("AddScriptToExecuteOnDocumentCreated a\\nb\n"), std::string::npos);
}

TEST_F(Standin, CallsOutsideASingleThreadedApartmentFail)
{
    // Makes the call on a new thread because an apartment belongs to its thread, and the test's
    // own thread is already single-threaded. Joining before the result is read ensures the write
    // to it has finished.
    auto callFrom = [&](bool initialise, DWORD apartment)
    {
        HRESULT result = E_PENDING;
        std::thread caller(
            [&]
            {
                // Remembers whether COM was initialised, since CoUninitialize has to be paired
                // with a successful CoInitializeEx.
                const bool initialised =
                    initialise && SUCCEEDED(CoInitializeEx(nullptr, apartment));
                EnvironmentHandler handler(nullptr);
                result = library.createEnvironment(nullptr, L"p", &handler);
                if (initialised)
                    CoUninitialize();
            });
        caller.join();
        return result;
    };
    // The two causes give different codes: no apartment at all, and an apartment of the wrong
    // kind.
    EXPECT_EQ(callFrom(false, 0), CO_E_NOTINITIALIZED);
    EXPECT_EQ(callFrom(true, COINIT_MULTITHREADED), RPC_E_CHANGED_MODE);
}

TEST_F(Standin, ResetForgetsStateAndRereadsTheConfiguration)
{
    // The first start fails at once and leaves a record. After the reset, the second start must
    // succeed under the new configuration, and its creation call must be the first and sole one
    // recorded.
    configure(L"env-result=80004005");
    EXPECT_EQ(session.start(library, nullptr), E_FAIL);
    library.reset();
    configure(L"");
    EXPECT_EQ(session.start(library, nullptr), S_OK);
    const std::vector<std::string> records = library.records();
    ASSERT_FALSE(records.empty());
    EXPECT_EQ(records.front().rfind("CreateCoreWebView2EnvironmentWithOptions ", 0), 0u);
    EXPECT_EQ(std::count_if(records.begin(), records.end(),
                            [](const std::string& line) {
                                return line.starts_with("CreateCoreWebView2EnvironmentWithOptions");
                            }),
              1);
}

// A soak as the shell meets it: bursts of calls from the page's templates, each settled by a
// script of the host's; the report samples memory between bursts, counts the outcomes and the
// host window is closed at the end.
TEST_F(Standin, ASoakRunsItsBurstsReportsAndClosesTheHostWindow)
{
    const std::wstring messages = temporaryPath(L"soak-messages.txt");
    const std::wstring report = temporaryPath(L"soak-report.txt");
    writeFile(messages, "s call {id}\ns call {id} twice\n");
    // Seven calls in bursts of three make bursts of 3, 3 and 1. The interval of 0 makes a sample
    // due between any two bursts, so the number of samples does not depend on timing.
    configure(L"soak=" + report + L";messages=" + messages +
              L";soak-calls=7;soak-burst=3;soak-gap=1;soak-interval=0;soak-settle=settle({id})");
    // The soak ends by closing the host window, so this test needs a real one; the wait below ends
    // when the window is gone.
    HWND host = CreateWindowExW(0, L"STATIC", L"host", WS_OVERLAPPEDWINDOW, 0, 0, 100, 100, nullptr,
                                nullptr, nullptr, nullptr);
    ASSERT_NE(host, nullptr);
    ASSERT_EQ(session.start(library, host), S_OK);
    std::vector<std::wstring> posted;
    WebMessageHandler handler(
        [&](ICoreWebView2* sender, ICoreWebView2WebMessageReceivedEventArgs* args)
        {
            LPWSTR text = nullptr;
            args->TryGetWebMessageAsString(&text);
            posted.push_back(takeString(text));
            // The number starts at index 5, after "call ". In "call 2 twice" the next blank is at
            // 6, so one character is taken. "call 7" has no further blank; the count is then huge
            // and substr stops at the end of the text.
            const std::wstring id = posted.back().substr(5, posted.back().find(L' ', 5) - 5);
            const bool twice = posted.back().ends_with(L"twice");
            // Answers from inside the handler, so scripts run in the order the calls arrived.
            // Calls made from the second template answer "no", which gives the report two kinds of
            // outcome to count.
            return sender->ExecuteScript(
                (L"settle(" + id + L")" + (twice ? L" no" : L" ok")).c_str(), nullptr);
        });
    EventRegistrationToken token{};
    ASSERT_EQ(session.webView->add_WebMessageReceived(&handler, &token), S_OK);
    ASSERT_EQ(session.webView->Navigate(L"https://quillmere.app/"), S_OK);
    // Limits the wait to ten seconds, so a soak that stalls fails the test instead of hanging it.
    const ULONGLONG deadline = GetTickCount64() + 10000;
    while (IsWindow(host) && GetTickCount64() < deadline)
    {
        // Sleeps until a message arrives or 20 ms pass, which avoids spinning while the soak waits
        // on its timers.
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_ALLINPUT);
        pumpPending();
    }
    EXPECT_FALSE(IsWindow(host)) << "the host window was not closed";
    // The two templates alternate, so odd calls use the first and even calls the second, across
    // burst boundaries.
    EXPECT_EQ(posted,
              (std::vector<std::wstring>{L"call 1", L"call 2 twice", L"call 3", L"call 4 twice",
                                         L"call 5", L"call 6 twice", L"call 7"}));

    // Every line but the samples is exact; a sample's figures depend on the process.
    std::istringstream lines(readFile(report));
    std::vector<std::string> others;
    std::vector<unsigned long long> settledAtSamples;
    for (std::string line; std::getline(lines, line);)
    {
        unsigned long long ms = 0, settled = 0, privateBytes = 0, workingSet = 0;
        if (line.rfind("sample ", 0) != 0)
        {
            // Cuts the first figure out of the "done" line because it varies from run to run;
            // searching from index 5 finds the blank after it, which leaves " 7 0".
            others.push_back(line.rfind("done ", 0) == 0 ? line.substr(line.find(' ', 5)) : line);
            continue;
        }
        ASSERT_EQ(std::sscanf(line.c_str(), "sample %llu %llu %llu %llu", &ms, &settled,
                              &privateBytes, &workingSet),
                  4)
            << line;
        EXPECT_GT(workingSet, 1024u * 1024u) << line;
        settledAtSamples.push_back(settled);
    }
    // The settled counts follow the bursts: 0, then 3, 6 and finally 7.
    EXPECT_EQ(settledAtSamples, (std::vector<unsigned long long>{0, 3, 6, 7}))
        << "one before the first burst, one between each two, one at the end";
    // The opening line repeats calls, burst, gap and interval. Calls 1, 3, 5 and 7 ended in "ok"
    // and calls 2, 4 and 6 in "no", listed in the order first seen.
    EXPECT_EQ(others, (std::vector<std::string>{"soak 7 3 1 0", "outcome 4 settle({id}) ok",
                                                "outcome 3 settle({id}) no", " 7 0"}))
        << "the done line: 7 scripts, none out of turn";
    EXPECT_TRUE(library.records().empty()) << "a soak keeps no records in memory";
    DeleteFileW(messages.c_str());
    DeleteFileW(report.c_str());
}

TEST(StandinSoak, EachCallIsSettledOnceAndInItsTurn)
{
    // A script is compared with the call whose turn it is, and uses up that turn even when it is
    // wrong. So a repeated s(1) costs one mismatch and the third script is in step again, while
    // swapping 2 and 3 costs two. s(23) fails against "s(2)" because the prefix includes the
    // closing bracket.
    const struct
    {
        const char* what;
        std::vector<std::wstring> scripts;
        std::uint64_t mismatches;
        std::string firstError;
    } rows[] = {
        {"in order", {L"s(1) ok", L"s(2) ok", L"s(3) no"}, 0, ""},
        {"one settled twice",
         {L"s(1) ok", L"s(1) ok", L"s(3) no"},
         1,
         "soak: call 2 was due: s(1) ok"},
        {"one skipped, settled late",
         {L"s(1) ok", L"s(3) ok", L"s(2) ok"},
         2,
         "soak: call 2 was due: s(3) ok"},
        {"a number that only begins alike",
         {L"s(1) ok", L"s(23) ok", L"s(3) ok"},
         1,
         "soak: call 2 was due: s(23) ok"},
        {"one script too many",
         {L"s(1) ok", L"s(2) ok", L"s(3) ok", L"s(4) ok"},
         1,
         "soak: no call was waiting for this script: s(4) ok"},
    };
    for (const auto& row : rows)
    {
        SoakPage page({{true, L"call {id}"}}, L"s({id})", 3, 3);
        ASSERT_EQ(page.nextBurst().size(), 3u);
        for (const std::wstring& script : row.scripts)
            page.evaluated(script);
        EXPECT_EQ(page.mismatches(), row.mismatches) << row.what;
        const std::vector<std::string> errors = page.takeErrors();
        EXPECT_EQ(errors.empty() ? "" : errors.front(), row.firstError) << row.what;
        // Finishing depends on the number of scripts, not on whether they matched: three wrong
        // ones still finish the page, while a fourth takes the settled count past the calls made.
        EXPECT_EQ(page.finished(), row.scripts.size() == 3) << row.what;
    }
}

TEST(StandinSoak, BurstsTakeTheTemplatesInTurnAndEndWhenTheirScriptsAreIn)
{
    // Five calls over two templates in bursts of two: the bursts are 1-2, 3-4 and 5, and the
    // choice of template follows the call number, not the position in the burst.
    SoakPage page({{true, L"a {id}"}, {false, L"[{id},{id}]"}}, L"s({id})", 5, 2);
    std::vector<std::wstring> made;
    std::vector<bool> strings;
    std::vector<bool> burstEnds;
    // An empty burst is the end signal, so the loop stops by itself once the fifth call has been
    // handed out.
    for (std::vector<PageMessage> burst; !(burst = page.nextBurst()).empty();)
        for (const PageMessage& message : burst)
        {
            made.push_back(message.text);
            strings.push_back(message.isString);
            // Settles each message at once, with made.size() as the call's number. The result is
            // true where a burst is complete: after calls 2, 4 and 5.
            burstEnds.push_back(page.evaluated(
                L"s(" + std::to_wstring(made.size()) + L") " +
                (made.size() == 5 ? L"late" : L"said s(" + std::to_wstring(made.size()) + L")")));
        }
    EXPECT_EQ(made, (std::vector<std::wstring>{L"a 1", L"[2,2]", L"a 3", L"[4,4]", L"a 5"}));
    EXPECT_EQ(strings, (std::vector<bool>{true, false, true, false, true}));
    EXPECT_EQ(burstEnds, (std::vector<bool>{false, true, false, true, true}));
    EXPECT_TRUE(page.finished());
    using Outcomes = std::vector<std::pair<std::string, std::uint64_t>>;
    // The prefix is written back as the template wherever it occurs, not just at the start.
    // Otherwise "s(1) said s(1)" and "s(2) said s(2)" would count as different outcomes.
    EXPECT_EQ(page.outcomes(), (Outcomes{{"s({id}) said s({id})", 4}, {"s({id}) late", 1}}));
}

TEST(StandinText, RecordTextKeepsOneCallOnOneLine)
{
    // The length of 8 is given explicitly because a plain literal would end at the embedded NUL.
    // The last row has a pair in reverse order, which is no pair, so both halves are escaped.
    const struct
    {
        std::wstring input;
        std::string expected;
    } rows[] = {
        {L"plain", "plain"},
        {L"C:\\x", "C:\\\\x"},
        {L"a\r\nb\tc", "a\\r\\nb\\tc"},
        {std::wstring(L"nul\0one\x1f", 8), "nul\\u0000one\\u001f"},
        {L"\xE9", "\xC3\xA9"},
        {L"\xD83D\xDE00", "\xF0\x9F\x98\x80"},
        {std::wstring(1, L'\xD800') + L"x", "\\ud800x"},
        {std::wstring(1, L'\xDC00'), "\\udc00"},
        {std::wstring(L"\xDE00\xD83D"), "\\ude00\\ud83d"},
    };
    for (const auto& row : rows)
        EXPECT_EQ(recordText(row.input), row.expected) << recordText(row.input);
}

TEST(StandinText, ConfigurationReportsEveryBadSetting)
{
    // Covers accepted forms: an empty setting between two semicolons is skipped, codes may have a
    // 0x prefix or not, and a gap of 0 is valid although a burst of 0 is not.
    const Configuration good = parseConfiguration(
        L"record=C:\\r.txt;env-result=0x80004005;;controller-completion=8007000e;permission=6;"
        L"stamp=C:\\s.txt;navigate-exit=2a;soak=C:\\k.txt;soak-calls=1000000;soak-burst=500;"
        L"soak-gap=0;soak-interval=10000;soak-settle=r[{id}];process-failed=2;"
        L"process-failed-times=4");
    EXPECT_TRUE(good.errors.empty());
    EXPECT_EQ(good.recordPath, L"C:\\r.txt");
    EXPECT_EQ(good.envResult, static_cast<std::int32_t>(0x80004005));
    EXPECT_EQ(good.controllerCompletion, static_cast<std::int32_t>(0x8007000e));
    EXPECT_EQ(good.permission, 6);
    EXPECT_EQ(good.stampPath, L"C:\\s.txt");
    // Exit codes are read as hexadecimal, so "2a" is 42, whereas counts and kinds are decimal.
    EXPECT_EQ(good.navigateExit, 0x2a);
    EXPECT_EQ(good.soakPath, L"C:\\k.txt");
    EXPECT_EQ(good.soakCalls, 1000000u);
    EXPECT_EQ(good.soakBurst, 500u);
    EXPECT_EQ(good.soakGapMs, 0u);
    EXPECT_EQ(good.soakIntervalMs, 10000u);
    EXPECT_EQ(good.soakSettle, L"r[{id}]");
    EXPECT_EQ(good.processFailed, 2);
    EXPECT_EQ(good.processFailedTimes, 4u);

    // Ten faulty settings must give ten errors in their own order, which shows that no fault stops
    // the parse. They include a minus sign on an unsigned count, trailing text after a number, an
    // empty value and a prefix with no digits.
    const Configuration bad = parseConfiguration(
        L"bogus=1;env-result=zz;permission=;novalue;env-completion=0x;navigate-exit=x;"
        L"soak-calls=-1;soak-burst=0;soak-gap=1x;process-failed=x");
    EXPECT_EQ(bad.errors, (std::vector<std::string>{
                              "unknown key: bogus", "bad value: env-result=zz",
                              "bad value: permission=", "setting without '=': novalue",
                              "bad value: env-completion=0x", "bad value: navigate-exit=x",
                              "bad value: soak-calls=-1", "bad value: soak-burst=0",
                              "bad value: soak-gap=1x", "bad value: process-failed=x"}));
    // A code that could not be read is left unset, so it cannot be mistaken for a configured
    // result.
    EXPECT_FALSE(bad.envResult.has_value());
}

TEST(StandinText, MessageLinesWithBadEscapesAreSkipped)
{
    std::vector<std::string> errors;
    const std::vector<PageMessage> messages =
        parseMessages("s ok\ns bad \\q\ns cut \\u12\ns trailing \\\nj [1]\n", errors);
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[0].text, L"ok");
    EXPECT_FALSE(messages[1].isString);
    EXPECT_EQ(messages[1].text, L"[1]");
    EXPECT_EQ(errors.size(), 3u);
}
} // namespace
