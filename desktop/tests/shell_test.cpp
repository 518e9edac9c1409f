// End to end on the real quillmere.exe under wine: the fallback without a runtime, the normal
// start against the stand-in runtime, the failure table's log lines and exit statuses, and pages
// calling quillmereOpenExternal.
#include "desktop/tests/shell_process.hpp"

#include "core/sha256.hpp"
#include "win32/win32_text.hpp"

#include <shlobj.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>

namespace quillmere::testing
{
namespace
{
const std::wstring shellAlone = hostPath(QUILLMERE_SHELL_ALONE);
const std::wstring shellWithStandin = hostPath(QUILLMERE_SHELL_WITH_STANDIN);
const std::wstring shellStandalone = hostPath(QUILLMERE_SHELL_STANDALONE);
const std::wstring shellStandaloneNativeTls = hostPath(QUILLMERE_SHELL_STANDALONE_NATIVE_TLS);

class ShellTest : public ::testing::Test
{
  protected:
    // googletest runs this once, before the first test of the suite. The open commands live in the
    // registry and not in a process, so one registration serves each run that follows. Without it,
    // an address handed to the browser would not reach the recorder.
    static void SetUpTestSuite() { registerUrlRecorder(hostPath(QUILLMERE_URL_RECORDER)); }
};

// Serves as closeWhen: runShell calls it with the records so far and asks the window to close once
// it returns true. rfind with position 0 can match only at the start of a record, so the word
// further along in another record does not count.
bool navigated(const std::vector<std::string>& records)
{
    return std::any_of(
        records.begin(), records.end(),
        [](const std::string& r) { return r.rfind("Navigate ", 0) == 0; });
}

// Keeps the order of the lines, which the sequence checks rely on. The prefix is compared as plain
// text: "Navigate " with its space matches that call alone, while "Navigate" also matches longer
// names that begin with it, which makes it the stricter choice for checking absence.
std::vector<std::string> startingWith(const std::vector<std::string>& lines,
                                      const std::string& prefix)
{
    std::vector<std::string> matching;
    for (const std::string& line : lines)
        if (line.rfind(prefix, 0) == 0)
            matching.push_back(line);
    return matching;
}

TEST_F(ShellTest, WithoutARuntimeShowsOneMessageBoxThenOpensTheProductSite)
{
    // The first value is an empty optional, which removes QUILLMERE_URL from the child's
    // environment; the second sets it. Both rounds expect the same product origin, so the override
    // must have no influence on the address the fallback opens.
    for (const std::optional<std::wstring>& overrideValue :
         {std::optional<std::wstring>(),
          std::optional<std::wstring>(L"https://elsewhere.example/x")})
    {
        ShellOptions options;
        options.executable = shellAlone;
        options.env[L"QUILLMERE_URL"] = overrideValue;
        // runShell waits up to five seconds for this one address and then 700 ms more, so a
        // second, unwanted address would also be in run.opened.
        options.expectedOpens = 1;
        const ShellRun run = runShell(options);
        ASSERT_TRUE(run.started);
        EXPECT_FALSE(run.timedOut);
        EXPECT_EQ(run.exitCode, 0u);
        // This has to be an ASSERT, because the lines below index boxes[0].
        ASSERT_EQ(run.boxes.size(), 1u);
        EXPECT_EQ(run.boxes[0].caption, L"Quillmere");
        EXPECT_EQ(run.boxes[0].text, fallbackText);
        EXPECT_TRUE(run.boxes[0].hasOk);
        EXPECT_FALSE(run.boxes[0].hasCancel);
        EXPECT_TRUE(run.boxes[0].hasInformationIcon);
        EXPECT_EQ(run.opened, std::vector<std::string>{QUILLMERE_PRODUCT_ORIGIN});
        const auto log = logMessages(run.errors);
        ASSERT_EQ(log.size(), 1u) << run.errors;
        // One log line carries the outcome of both attempts, from disk and from memory. Only the
        // fixed wording is compared; the reasons that follow each part are left open.
        EXPECT_EQ(log[0].rfind("Error calling Webview2Loader: Unable to load WebView2Loader.dll "
                               "from disk: ",
                               0),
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
        "userDataFolder=C:\\\\Users\\\\ana\\\\AppData\\\\Local\\\\Quillmere\\\\WebView "
        "options=(null)",
        "CreateCoreWebView2Controller",
        "add_WebMessageReceived",
        "add_PermissionRequested",
        "add_WebResourceRequested",
        "add_NavigationCompleted",
        "add_ProcessFailed",
        "add_AcceleratorKeyPressed",
        "MoveFocus 0",
        "AddScriptToExecuteOnDocumentCreated "
        "window.external={invoke:s=>window.chrome.webview.postMessage(s)}",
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
    EXPECT_EQ(next, expected.size())
        << "missing or out of order: " << expected[std::min(next, expected.size() - 1)];
    EXPECT_EQ(startingWith(run.records, "Navigate").size(), 1u);
}

// A file that cannot be opened gives an empty vector, not an error, so callers check the reference
// bytes for emptiness before comparing. Binary mode keeps carriage returns and Ctrl-Z bytes of a
// DLL as they are.
std::vector<std::uint8_t> readBytes(const std::wstring& path)
{
    std::ifstream file(path.c_str(), std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// True when nobody may write `path`: the running shell has it mapped as its loader.
bool heldAgainstWriting(const std::wstring& path)
{
    // All three share flags are given so that this open does not itself conflict with handles
    // others hold; what refuses it is the image mapping of a loaded DLL. OPEN_EXISTING makes sure
    // the probe never creates the file. Any failed open counts as held, a missing file included,
    // so the caller also compares the file's bytes.
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return true;
    CloseHandle(file);
    // Write access was granted, so the handle is closed without a byte being written and the file
    // stays as it was.
    return false;
}

// `<temp>\quillmere-<name>-<process id>`, made if missing and emptied of files.
std::wstring scratchFolder(const std::wstring& name)
{
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    const std::wstring folder =
        std::wstring(temp) + L"quillmere-" + name + L"-" + std::to_wstring(GetCurrentProcessId());
    // The result is not looked at because the folder may already be there: process ids are reused,
    // and an earlier run can have left one of the same name. That is also why it is emptied next.
    CreateDirectoryW(folder.c_str(), nullptr);
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW((folder + L"\\*").c_str(), &found);
    if (search != INVALID_HANDLE_VALUE)
    {
        // FindFirstFileW has already filled in the first entry, hence the test at the end. Only
        // files directly in the folder go; subfolders keep their contents, so a test that cares
        // about files deeper down must delete them itself.
        do
            if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0)
                DeleteFileW((folder + L"\\" + found.cFileName).c_str());
        while (FindNextFileW(search, &found));
        FindClose(search);
    }
    return folder;
}

// The user's local application-data folder as the system knows it (not LOCALAPPDATA).
std::wstring knownLocalAppData()
{
    wchar_t* path = nullptr;
    std::wstring folder;
    if (SUCCEEDED(SHGetKnownFolderPath(FOLDERID_LocalAppData, KF_FLAG_DEFAULT, nullptr, &path)))
        folder = path;
    // The buffer belongs to the caller and has to be released whether or not the call succeeded;
    // CoTaskMemFree accepts null. On failure the result is an empty string, which the caller must
    // check for before building paths on it.
    CoTaskMemFree(path);
    return folder;
}

// No WebView2Loader.dll lies beside these copies: the built-in one, a stand-in without and with a
// native thread-local, is written beside the profile (in LOCALAPPDATA\Quillmere) and loaded from
// there, and the shell takes its normal path. When LOCALAPPDATA is unset or relative the profile
// stays relative to the working folder, but a DLL is never written to or loaded from a folder
// that the working folder decides: the copy goes to the known local application-data folder. So
// it does when LOCALAPPDATA is a share or a device path (the profile stays there): the system
// would read a DLL on a share again through the server, past the handle that checked it.
TEST_F(ShellTest, StandsAloneWithTheLoaderBuiltIn)
{
    wchar_t exe[MAX_PATH];
    const std::wstring self(exe, GetModuleFileNameW(nullptr, exe, MAX_PATH));
    const std::wstring testFolder = self.substr(0, self.rfind(L'\\') + 1);
    const std::wstring known = knownLocalAppData();
    ASSERT_FALSE(known.empty());
    const std::wstring working = scratchFolder(L"standalone-working");
    struct Case
    {
        const char* what;
        std::wstring executable;
        std::wstring builtIn;
        std::optional<std::wstring> localAppData; // nullopt: unset
        std::wstring copyFolder;                  // where the copy must be
    };
    const Case cases[] = {
        {"the stand-in", shellStandalone, hostPath(QUILLMERE_STANDIN_BUILT_IN),
         testFolder + L"standalone-appdata", testFolder + L"standalone-appdata\\Quillmere"},
        {"the stand-in with a native thread-local", shellStandaloneNativeTls,
         hostPath(QUILLMERE_STANDIN_NATIVE_TLS_BUILT_IN),
         testFolder + L"standalone-native-tls-appdata",
         testFolder + L"standalone-native-tls-appdata\\Quillmere"},
        {"LOCALAPPDATA unset", shellStandalone, hostPath(QUILLMERE_STANDIN_BUILT_IN), std::nullopt,
         known + L"\\Quillmere"},
        {"LOCALAPPDATA relative", shellStandalone, hostPath(QUILLMERE_STANDIN_BUILT_IN),
         L"relative-appdata", known + L"\\Quillmere"},
        {"LOCALAPPDATA on a share", shellStandalone, hostPath(QUILLMERE_STANDIN_BUILT_IN),
         L"\\\\server\\share\\AppData", known + L"\\Quillmere"},
        {"LOCALAPPDATA on a share in long form", shellStandalone,
         hostPath(QUILLMERE_STANDIN_BUILT_IN), L"\\\\?\\UNC\\server\\share\\AppData",
         known + L"\\Quillmere"},
        {"LOCALAPPDATA a device path", shellStandalone, hostPath(QUILLMERE_STANDIN_BUILT_IN),
         L"\\\\.\\pipe\\AppData", known + L"\\Quillmere"},
        // The test prefix maps N: as a network drive (cmake/wine-env.sh).
        {"LOCALAPPDATA on a drive mapped to a share", shellStandalone,
         hostPath(QUILLMERE_STANDIN_BUILT_IN), L"N:\\AppData", known + L"\\Quillmere"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        const std::vector<std::uint8_t> image = readBytes(c.builtIn);
        ASSERT_FALSE(image.empty());
        const std::string digest = hexDigest(sha256(image));
        const std::wstring name =
            L"WebView2Loader-" + std::wstring(digest.begin(), digest.end()) + L".dll";
        const std::wstring copy = c.copyFolder + L"\\" + name;
        // Where a copy must never be: the working folder's idea of the folder.
        const std::wstring workingCopies[] = {working + L"\\Quillmere\\" + name,
                                              working + L"\\relative-appdata\\Quillmere\\" + name};
        DeleteFileW(copy.c_str());
        for (const std::wstring& wrong : workingCopies)
            DeleteFileW(wrong.c_str());

        ShellOptions options;
        options.executable = c.executable;
        options.workingFolder = working;
        options.env[L"LOCALAPPDATA"] = c.localAppData;
        bool heldWhileRunning = false;
        options.closeWhen = [&](const std::vector<std::string>& records)
        {
            if (!navigated(records))
                return false;
            heldWhileRunning = heldAgainstWriting(copy);
            return true;
        };
        const ShellRun run = runShell(options);
        ASSERT_FALSE(run.timedOut);
        EXPECT_EQ(run.exitCode, 0u);
        EXPECT_EQ(run.errors, "");
        EXPECT_TRUE(run.boxes.empty());
        EXPECT_EQ(startingWith(run.records, "Navigate "),
                  std::vector<std::string>{"Navigate https://quillmere.app/app?source=windows"});
        EXPECT_EQ(startingWith(run.records, "put_AreDevToolsEnabled").size(), 1u);
        EXPECT_EQ(readBytes(copy), image) << "the built-in copy's file";
        EXPECT_TRUE(heldWhileRunning) << "the running shell had the file loaded";
        for (const std::wstring& wrong : workingCopies)
            EXPECT_EQ(GetFileAttributesW(wrong.c_str()), INVALID_FILE_ATTRIBUTES)
                << narrow(wrong.c_str());
    }
}

// A folder at the built-in copy's name (made by hand, or by another program) is not a file that
// is busy, and waiting would never end it: the shell moves it aside, says so in one line, and
// starts as usual.
TEST_F(ShellTest, AFolderInTheWayOfTheBuiltInCopyIsMovedAside)
{
    wchar_t exe[MAX_PATH];
    const std::wstring self(exe, GetModuleFileNameW(nullptr, exe, MAX_PATH));
    const std::wstring appData = self.substr(0, self.rfind(L'\\') + 1) + L"in-the-way-appdata";
    const std::vector<std::uint8_t> image = readBytes(hostPath(QUILLMERE_STANDIN_BUILT_IN));
    const std::string digest = hexDigest(sha256(image));
    const std::wstring copy = appData + L"\\Quillmere\\WebView2Loader-" +
                              std::wstring(digest.begin(), digest.end()) + L".dll";
    const std::wstring aside = copy + L".moved-aside";
    DeleteFileW(copy.c_str());
    RemoveDirectoryW(copy.c_str());
    DeleteFileW((aside + L"\\notes.txt").c_str());
    RemoveDirectoryW(aside.c_str());
    ASSERT_EQ(SHCreateDirectoryExW(nullptr, copy.c_str(), nullptr), ERROR_SUCCESS);
    std::ofstream(narrow((copy + L"\\notes.txt").c_str())) << "the user's";

    ShellOptions options;
    options.executable = shellStandalone;
    options.env[L"LOCALAPPDATA"] = appData;
    options.closeWhen = navigated;
    const ShellRun run = runShell(options);
    ASSERT_FALSE(run.timedOut);
    EXPECT_EQ(run.exitCode, 0u);
    EXPECT_EQ(logMessages(run.errors),
              std::vector<std::string>{narrow(copy.c_str()) +
                                       " was a folder, not a file: moved aside to " +
                                       narrow(aside.c_str())});
    EXPECT_TRUE(navigated(run.records));
    EXPECT_EQ(readBytes(copy), image);
    EXPECT_EQ(readBytes(aside + L"\\notes.txt"),
              (std::vector<std::uint8_t>{'t', 'h', 'e', ' ', 'u', 's', 'e', 'r', '\'', 's'}));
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
    // Folder rules: a trailing backslash is not doubled, forward slashes come out as backslashes,
    // "C:" gets no separator and gives C:Quillmere\WebView, and an unset or empty value leaves a
    // path relative to the working folder. Address rules: only an unset or empty value yields the
    // default; a single space or text that is no address is passed on unchanged.
    const Case cases[] = {
        {std::nullopt, L"C:\\Users\\ana\\AppData\\Local\\",
         "https://quillmere.app/app?source=windows",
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
        EXPECT_EQ(startingWith(run.records, "Navigate "),
                  std::vector<std::string>{"Navigate " + c.navigate});
        EXPECT_EQ(startingWith(run.records, "CreateCoreWebView2EnvironmentWithOptions"),
                  std::vector<std::string>{"CreateCoreWebView2EnvironmentWithOptions "
                                           "browserExecutableFolder=(null) userDataFolder=" +
                                           c.profile + " options=(null)"});
    }
}

// A WebView2Loader.dll planted where the standard search order would find it runs its DllMain in
// our process, so only the one beside the program may ever be attached (and it must be: that is
// where a loader shipped with the program lies). The planted DLL ends the process with its own
// exit status as it attaches; a run that never attaches it takes the fallback of a shell without
// a loader.
TEST_F(ShellTest, OnlyALoaderBesideTheProgramIsLoadedFromDisk)
{
    const std::wstring planted = hostPath(QUILLMERE_PLANTED_LOADER);
    const std::wstring working = scratchFolder(L"planted-working");
    const std::wstring onPath = scratchFolder(L"planted-path");
    const std::wstring beside = scratchFolder(L"planted-beside");
    // Stays without a planted DLL, so a case that uses it as working folder tests only its other
    // location.
    const std::wstring empty = scratchFolder(L"planted-empty");
    for (const std::wstring& folder : {working, onPath, beside})
        ASSERT_TRUE(CopyFileW(planted.c_str(), (folder + L"\\WebView2Loader.dll").c_str(), FALSE));
    const std::wstring shellBeside = beside + L"\\quillmere.exe";
    // The program is copied next to the planted DLL because the place under test is the folder of
    // the running executable.
    ASSERT_TRUE(CopyFileW(shellAlone.c_str(), shellBeside.c_str(), FALSE));
    // Replaces the inherited PATH altogether, so no folder from the tester's machine takes part.
    // In the PATH cases the planted folder comes before these.
    const std::wstring systemPath = L"C:\\windows\\system32;C:\\windows";

    struct Case
    {
        const char* where;
        std::wstring executable;
        std::wstring workingFolder;
        std::wstring path;
        bool attaches;
    };
    const Case cases[] = {
        {"in the working folder", shellAlone, working, systemPath, false},
        {"in a folder on PATH", shellAlone, empty, onPath + L";" + systemPath, false},
        {"on PATH and in the working folder", shellAlone, working, onPath + L";" + systemPath,
         false},
        {"beside the program", shellBeside, empty, systemPath, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.where);
        ShellOptions options;
        options.executable = c.executable;
        options.workingFolder = c.workingFolder;
        options.env[L"PATH"] = c.path;
        // A process ended by the planted DLL opens no address, and asking for one would make
        // runShell wait its full five seconds.
        options.expectedOpens = c.attaches ? 0 : 1;
        const ShellRun run = runShell(options);
        ASSERT_TRUE(run.started);
        EXPECT_FALSE(run.timedOut);
        if (c.attaches)
        {
            // The status shows that the DLL was attached, and the absence of a box that the
            // process ended before any fallback.
            EXPECT_EQ(run.exitCode, static_cast<DWORD>(QUILLMERE_PLANTED_EXIT_CODE));
            EXPECT_TRUE(run.boxes.empty());
        }
        else
        {
            EXPECT_EQ(run.exitCode, 0u) << "0x" << std::hex << run.exitCode;
            EXPECT_EQ(run.boxes.size(), 1u) << "the fallback of a shell without a loader";
            EXPECT_EQ(run.opened, std::vector<std::string>{QUILLMERE_PRODUCT_ORIGIN});
        }
    }
}

TEST_F(ShellTest, FailuresAndTheirLogLines)
{
    struct Case
    {
        const wchar_t* standin;
        std::string logLine;
        DWORD exitCode;
        // Also the number of addresses expected, since the fallback shows one box and opens one
        // address.
        std::size_t boxes;
    };
    // A non-zero result returned directly from creating the environment leads to the fallback with
    // status 0, even 1, whose high bit is clear; it is logged padded to eight digits as 00000001.
    // A failure reported through a completion, or any failure to create the controller, ends the
    // process with status 1 and no box.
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
        // Requires exactly one line with a proper time stamp: logMessages puts "(no time stamp) "
        // before a line that lacks one, which would not match.
        EXPECT_EQ(logMessages(run.errors), std::vector<std::string>{c.logLine});
        EXPECT_EQ(run.boxes.size(), c.boxes) << c.logLine;
        EXPECT_EQ(run.opened.size(), c.boxes) << c.logLine;
        EXPECT_TRUE(startingWith(run.records, "Navigate").empty()) << c.logLine;
    }
}
std::string systemText(DWORD code)
{
    wchar_t* buffer = nullptr;
    // With FORMAT_MESSAGE_ALLOCATE_BUFFER the function stores a pointer to memory it allocates, so
    // the address of buffer is passed under a cast. Ignoring inserts matters because no arguments
    // are given for placeholders such as %1. If there is no text for the code, buffer stays null
    // and the result is empty.
    FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                       FORMAT_MESSAGE_IGNORE_INSERTS,
                   nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    std::wstring text = buffer ? buffer : L"";
    LocalFree(buffer);
    // System messages end in a line break, whereas logMessages returns its lines without one.
    while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r'))
        text.pop_back();
    return std::string(text.begin(), text.end()); // the system's texts here are ASCII
}

TEST_F(ShellTest, ASettingsFailureEndsTheProcessWithTheSystemsText)
{
    struct Case
    {
        const wchar_t* standin;
        // The number whose system text must be logged: the last-error value 5 in the first case,
        // and the call's own result in the second, where there is no last error to report.
        DWORD code;
    };
    // A last-error value left by the settings call, and a failed call that leaves none.
    const Case cases[] = {{L"settings-last-error=5", 5}, {L"settings-result=80004005", 0x80004005}};
    for (const Case& c : cases)
    {
        ShellOptions options;
        options.executable = shellWithStandin;
        options.standin = c.standin;
        const ShellRun run = runShell(options);
        ASSERT_FALSE(run.timedOut);
        EXPECT_EQ(run.exitCode, 1u);
        EXPECT_EQ(logMessages(run.errors), std::vector<std::string>{systemText(c.code)});
        EXPECT_TRUE(run.boxes.empty());
        EXPECT_TRUE(startingWith(run.records, "Navigate").empty());
    }
}

// Closed while the controller never comes, and closed just as the runtime answers (that
// completion then runs before the quit message, against the window that is gone).
TEST_F(ShellTest, ClosingTheWindowWhileTheControlIsBeingMadeEndsQuietly)
{
    struct Case
    {
        const wchar_t* standin;
        const char* closeAfter; // the record after which the window is closed
        const char* delivered;  // the completion that then still comes
    };
    const Case cases[] = {
        {L"controller-completion=never", "CreateCoreWebView2Controller",
         "deliver EnvironmentCompleted"},
        {L"complete-at-close=environment", "CreateCoreWebView2EnvironmentWithOptions",
         "deliver EnvironmentCompleted"},
        {L"complete-at-close=controller", "CreateCoreWebView2Controller",
         "deliver ControllerCompleted"},
    };
    for (const Case& c : cases)
    {
        ShellOptions options;
        options.executable = shellWithStandin;
        options.standin = c.standin;
        // Each case closes the window at a chosen moment: once the request named in closeAfter has
        // been recorded. Capturing c by reference is fine because runShell returns before the loop
        // moves on.
        options.closeWhen = [&c](const std::vector<std::string>& records)
        { return !startingWith(records, c.closeAfter).empty(); };
        const ShellRun run = runShell(options);
        ASSERT_FALSE(run.timedOut) << c.standin;
        EXPECT_EQ(run.exitCode, 0u) << c.standin;
        EXPECT_EQ(run.errors, "") << c.standin;
        EXPECT_TRUE(run.boxes.empty());
        EXPECT_TRUE(run.opened.empty());
        EXPECT_TRUE(startingWith(run.records, "Navigate").empty());
        // Shows that the completion really was delivered; otherwise a quiet end would say nothing
        // about how the shell copes with it.
        EXPECT_FALSE(startingWith(run.records, c.delivered).empty()) << c.standin;
    }
}

// A page message as the glue posts it for one call of quillmereOpenExternal, written for the
// stand-in's messages file (where a backslash is doubled).
std::string call(int id, const std::string& params,
                 const std::string& method = "quillmereOpenExternal")
{
    std::string line = "s {\"id\":" + std::to_string(id) + ",\"method\":\"" + method +
                       "\",\"params\":" + params + "}";
    std::string escaped;
    for (char c : line)
    {
        if (c == '\\')
            escaped += '\\';
        escaped += c;
    }
    return escaped;
}

std::function<bool(const std::vector<std::string>&)> scriptsEvaluated(std::size_t count)
{
    // count is captured by value because the returned function outlives this call. The test is >=
    // since several scripts can arrive between two polls. Each poll rescans every record.
    return [count](const std::vector<std::string>& records)
    { return startingWith(records, "ExecuteScript ").size() >= count; };
}

std::string resolved(int id)
{
    const std::string n = std::to_string(id);
    return "ExecuteScript window._rpc[" + n + "].resolve(null); window._rpc[" + n + "] = undefined";
}

// reason goes between the quotes unescaped, so it must contain no quote or backslash.
std::string rejected(int id, const std::string& reason)
{
    const std::string n = std::to_string(id);
    return "ExecuteScript window._rpc[" + n + "].reject(\"" + reason + "\"); window._rpc[" + n +
           "] = undefined";
}

TEST_F(ShellTest, PagesCallQuillmereOpenExternal)
{
    ShellOptions options;
    options.executable = shellWithStandin;
    // Of these thirteen messages only calls 1 and 12 reach the browser. Other schemes, an empty
    // string, a leading space, an embedded NUL, null and an unknown method resolve without opening
    // anything. Calls 8 and 9 fail on the argument count and 10 on the type. The line that is not
    // JSON has no id to settle, so it gives a log line and no script.
    options.pageMessages = {
        call(1, R"(["HTTPS://Example.COM/Path?q=1"])"),
        call(2, R"(["mailto:someone@example.com"])"),
        call(3, R"(["file:///C:/Windows/notepad.exe"])"),
        call(4, R"([""])"),
        call(5, R"([" https://example.com/"])"),
        call(6, R"(["https://example.com/\u0000calc"])"),
        call(7, R"([null])"),
        call(8, R"([])"),
        call(9, R"(["https://a.example/","https://b.example/"])"),
        call(10, R"([42])"),
        call(11, R"(["https://example.com/"])", "noSuchFunction"),
        "s this is not JSON",
        call(12, R"(["http://example.com/x y"])"),
    };
    // Thirteen messages give twelve scripts; waiting for a thirteenth would run into the timeout.
    options.closeWhen = scriptsEvaluated(12);
    options.expectedOpens = 2;
    const ShellRun run = runShell(options);
    ASSERT_FALSE(run.timedOut);
    EXPECT_EQ(run.exitCode, 0u);
    // Each address starts a browser process of its own, so they may record in either order.
    std::vector<std::string> opened = run.opened;
    // Upper-case letters sort before lower-case ones, so the HTTPS address comes first in the
    // expected list.
    std::sort(opened.begin(), opened.end());
    const std::vector<std::string> expected = {"HTTPS://Example.COM/Path?q=1",
                                               "http://example.com/x y"};
    EXPECT_EQ(opened, expected);

    const auto scripts = startingWith(run.records, "ExecuteScript ");
    ASSERT_EQ(scripts.size(), 12u);
    // Call n is settled by the script at index n - 1. The undecodable message between calls 11 and
    // 12 adds no script, so call 12 is still at index 11.
    for (int id : {1, 2, 3, 4, 5, 6, 7, 11, 12})
        EXPECT_EQ(scripts[static_cast<std::size_t>(id > 11 ? 11 : id - 1)], resolved(id));
    EXPECT_EQ(scripts[7], rejected(8, "function arguments mismatch"));
    EXPECT_EQ(scripts[8], rejected(9, "function arguments mismatch"));
    // The decoder's wording is not pinned down: the reason only has to mention the number it was
    // given.
    EXPECT_EQ(scripts[9].rfind("ExecuteScript window._rpc[10].reject(\"", 0), 0u) << scripts[9];
    EXPECT_NE(scripts[9].find("number"), std::string::npos) << scripts[9];

    const auto log = logMessages(run.errors);
    ASSERT_EQ(log.size(), 1u) << run.errors;
    EXPECT_EQ(log[0].rfind("invalid RPC message: ", 0), 0u) << log[0];
    // Every message was echoed back to the page, the undecodable one too.
    EXPECT_EQ(startingWith(run.records, "PostWebMessageAsString ").size(), 13u);
}

TEST_F(ShellTest, ABurstOfMessagesIsSettledInOrder)
{
    constexpr int count = 3000;
    ShellOptions options;
    options.executable = shellWithStandin;
    // Odd ids resolve and even ids are rejected, so neighbouring calls that changed places would
    // differ in outcome as well as in id.
    for (int id = 1; id <= count; ++id)
        options.pageMessages.push_back(call(id, id % 2 ? R"(["mailto:x@example.com"])" : "[]"));
    options.closeWhen = scriptsEvaluated(count);
    // The limit covers the whole run, from start to exit, and the default of 20 seconds is meant
    // for a handful of messages.
    options.timeoutMs = 120000;
    const ShellRun run = runShell(options);
    ASSERT_FALSE(run.timedOut);
    EXPECT_EQ(run.exitCode, 0u);
    const auto scripts = startingWith(run.records, "ExecuteScript ");
    ASSERT_EQ(scripts.size(), static_cast<std::size_t>(count));
    // ASSERT stops at the first mismatch; after one lost call every later script would be off by
    // one, and thousands of failures would bury the first.
    for (int id = 1; id <= count; ++id)
        ASSERT_EQ(scripts[static_cast<std::size_t>(id - 1)],
                  id % 2 ? resolved(id) : rejected(id, "function arguments mismatch"));
    // expectedOpens was left at 0, so runShell still watched for 1.5 seconds after the exit before
    // this list was read.
    EXPECT_TRUE(run.opened.empty());
}
} // namespace
} // namespace quillmere::testing

namespace quillmere::testing
{
namespace
{
// The records after the first that starts with `prefix`, or none when no record does.
std::vector<std::string> after(const std::vector<std::string>& records, const std::string& prefix)
{
    const auto found = std::find_if(records.begin(), records.end(),
                                    [&](const std::string& r) { return r.rfind(prefix, 0) == 0; });
    return found == records.end() ? std::vector<std::string>{}
                                  : std::vector<std::string>(std::next(found), records.end());
}

std::function<bool(const std::vector<std::string>&)> recordedTimes(std::string prefix,
                                                                   std::size_t count)
{
    return [prefix = std::move(prefix), count](const std::vector<std::string>& records)
    { return startingWith(records, prefix).size() >= count; };
}

// The browser process exits after the first navigation: in the same window the shell makes the
// environment again with the same profile, then the controller, and gives the new control all
// that the first one had before it navigates to the same address again.
TEST_F(ShellTest, ABrowserProcessThatExitsGetsTheControlMadeAgain)
{
    ShellOptions options;
    options.executable = shellWithStandin;
    options.env[L"QUILLMERE_URL"] = std::nullopt;
    options.env[L"LOCALAPPDATA"] = L"C:\\Users\\ana\\AppData\\Local";
    options.standin = L"process-failed=0";
    options.closeWhen = recordedTimes("Navigate ", 2);
    const ShellRun run = runShell(options);
    ASSERT_FALSE(run.timedOut);
    EXPECT_EQ(run.exitCode, 0u);
    EXPECT_EQ(logMessages(run.errors),
              std::vector<std::string>{
                  "WebView2's browser process exited; making the browser control again"});
    EXPECT_TRUE(startingWith(run.records, "error").empty())
        << startingWith(run.records, "error")[0];

    const std::vector<std::string> bounds = startingWith(run.records, "put_Bounds ");
    ASSERT_EQ(bounds.size(), 2u);
    EXPECT_EQ(bounds[1], bounds[0]);
    const std::vector<std::string> glue =
        startingWith(run.records, "AddScriptToExecuteOnDocumentCreated (function()");
    ASSERT_EQ(glue.size(), 2u);
    EXPECT_EQ(glue[1], glue[0]);
    const std::vector<std::string> expected = {
        "ProcessFailed.get_ProcessFailedKind",
        "CreateCoreWebView2EnvironmentWithOptions browserExecutableFolder=(null) "
        "userDataFolder=C:\\\\Users\\\\ana\\\\AppData\\\\Local\\\\Quillmere\\\\WebView "
        "options=(null)",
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
        "AddScriptToExecuteOnDocumentCreated window.quillmereApp = 'windows';",
        glue[0],
        "get_Settings",
        "put_AreDefaultContextMenusEnabled 0",
        "put_AreDevToolsEnabled 0",
        bounds[0],
        "MoveFocus 0",
        "Navigate https://quillmere.app/app?source=windows",
    };
    std::vector<std::string> next = after(run.records, "deliver ProcessFailed 0");
    // What follows the second navigation (its completion) is not part of the recovery.
    next.resize(std::min(next.size(), expected.size()));
    EXPECT_EQ(next, expected);
}

// Each kind of failure, raised after every navigation or reload for as long as the stand-in is
// told to: the log lines, what the shell asks of the runtime, and how it ends.
TEST_F(ShellTest, ProcessFailuresOfEachKind)
{
    struct Case
    {
        const wchar_t* standin;
        std::vector<std::string> log;
        DWORD exitCode;
        std::size_t navigations;
        std::size_t reloads;
        bool closes; // the window is closed once every failure has come; else it ends by itself
    };
    const std::string remade =
        "WebView2's browser process exited; making the browser control again";
    const std::string exited = "WebView2's render process of the page exited";
    const std::string stopped = "WebView2's render process of the page stopped answering";
    const std::string reloading = "; reloading the page";
    const std::string leaving =
        "; it failed too often within a minute, leaving the page as the runtime shows it";
    const Case cases[] = {
        {L"process-failed=0;process-failed-times=4",
         {remade, remade, remade,
          "WebView2's browser process exited again after three recoveries within a minute; "
          "giving up"},
         1,
         4,
         0,
         false},
        {L"process-failed=1;process-failed-times=4",
         {exited + reloading, exited + reloading, exited + reloading, exited + leaving},
         0,
         1,
         3,
         true},
        {L"process-failed=2;process-failed-times=4",
         {stopped + reloading, stopped + reloading, stopped + reloading, stopped + leaving},
         0,
         1,
         3,
         true},
        {L"process-failed=3",
         {"WebView2 reports that a frame's render process exited; the runtime deals with it"},
         0,
         1,
         0,
         true},
        {L"process-failed=6",
         {"WebView2 reports that the GPU process exited; the runtime deals with it"},
         0,
         1,
         0,
         true},
    };
    for (const Case& c : cases)
    {
        ShellOptions options;
        options.executable = shellWithStandin;
        options.standin = c.standin;
        if (c.closes)
            options.closeWhen = recordedTimes("deliver ProcessFailed ", c.log.size());
        const ShellRun run = runShell(options);
        ASSERT_FALSE(run.timedOut) << c.standin;
        EXPECT_EQ(run.exitCode, c.exitCode) << c.standin;
        EXPECT_EQ(logMessages(run.errors), c.log) << c.standin;
        EXPECT_EQ(startingWith(run.records, "Navigate ").size(), c.navigations) << c.standin;
        EXPECT_EQ(startingWith(run.records, "Reload").size(), c.reloads) << c.standin;
        EXPECT_EQ(startingWith(run.records, "CreateCoreWebView2Controller").size(), c.navigations)
            << c.standin;
        EXPECT_TRUE(startingWith(run.records, "error").empty()) << c.standin;
        EXPECT_TRUE(run.boxes.empty()) << c.standin;
        // The last failure is answered by its log line alone.
        const auto last = std::find_if(run.records.rbegin(), run.records.rend(),
                                       [](const std::string& r)
                                       { return r.rfind("deliver ProcessFailed ", 0) == 0; });
        ASSERT_NE(last, run.records.rend()) << c.standin;
        EXPECT_EQ(std::vector<std::string>(run.records.rbegin(), last),
                  std::vector<std::string>{"ProcessFailed.get_ProcessFailedKind"})
            << c.standin;
    }
}

// A page's call whose page is lost before its answer: the host function has run, but the answer
// never reaches the page that replaced it, whose own first call has the same number. After a
// reload the stand-in's page posts nothing; a new control's page makes its call again.
TEST_F(ShellTest, AnswersOfCallsLostWithTheirPageAreDropped)
{
    struct Case
    {
        const wchar_t* standin;
        std::size_t opens;
        const char* closeAfter;
    };
    const Case cases[] = {{L"process-failed=1", 1, "Reload"},
                          {L"process-failed=0", 2, "ExecuteScript "}};
    for (const Case& c : cases)
    {
        ShellOptions options;
        options.executable = shellWithStandin;
        options.standin = c.standin;
        options.pageMessages = {call(1, R"(["https://example.com/"])")};
        options.closeWhen = recordedTimes(c.closeAfter, 1);
        options.expectedOpens = c.opens;
        const ShellRun run = runShell(options);
        ASSERT_FALSE(run.timedOut) << c.standin;
        EXPECT_EQ(run.exitCode, 0u) << c.standin;
        EXPECT_EQ(run.opened, std::vector<std::string>(c.opens, "https://example.com/"))
            << c.standin;
        // Only the new page's own call is answered, after it was navigated to.
        const std::vector<std::string> answers = startingWith(run.records, "ExecuteScript ");
        EXPECT_EQ(answers.size(), c.opens - 1) << c.standin;
        EXPECT_EQ(
            startingWith(after(after(run.records, "Navigate "), "Navigate "), "ExecuteScript "),
            answers)
            << c.standin;
        EXPECT_EQ(logMessages(run.errors).size(), 1u) << run.errors;
    }
}
} // namespace
} // namespace quillmere::testing
