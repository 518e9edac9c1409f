// The installer as a user meets it, under wine in a prefix of its own: silent install, the files,
// the Start-menu shortcut and the uninstall entry, the installed program's first start, silent
// uninstall through the entry's own command (whose status must be the real one), an upgrade over
// an older version, an uninstall that must not touch anything it did not put down but removes
// the folders it made once they are empty, an upgrade and an uninstall that must change nothing
// while the installed program is in use, and the product's image on the finish page.
#include "desktop/tests/shell_process.hpp"
#include "core/sha256.hpp"
#include "win32/win32_text.hpp"

#include <objbase.h>
#include <shellapi.h>
#include <shlobj.h>
#include <shobjidl.h>
#include <tlhelp32.h>
#include <wrl/client.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cwctype>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>

namespace quillmere::testing
{
namespace
{
const wchar_t uninstallKey[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall";
const wchar_t entryKey[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Quillmere";

std::wstring knownFolder(REFKNOWNFOLDERID id)
{
    PWSTR path = nullptr;
    std::wstring result;
    if (SUCCEEDED(SHGetKnownFolderPath(id, 0, nullptr, &path)))
        result = path;
    CoTaskMemFree(path);
    return result;
}

bool exists(const std::wstring& path)
{
    return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

std::vector<std::wstring> folderNames(const std::wstring& folder)
{
    std::vector<std::wstring> names;
    WIN32_FIND_DATAW found{};
    HANDLE search = FindFirstFileW((folder + L"\\*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE)
        return names;
    do
    {
        const std::wstring name = found.cFileName;
        if (name != L"." && name != L"..")
            names.push_back(lowerPath(name));
    } while (FindNextFileW(search, &found));
    FindClose(search);
    std::sort(names.begin(), names.end());
    return names;
}

std::string fileBytes(const std::wstring& path)
{
    std::ifstream file(narrow(path.c_str()), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), {});
}

bool makeFolders(const std::wstring& folder)
{
    const int result = SHCreateDirectoryExW(nullptr, folder.c_str(), nullptr);
    return result == ERROR_SUCCESS || result == ERROR_ALREADY_EXISTS;
}

void writeFile(const std::wstring& path, const std::string& content)
{
    std::ofstream(narrow(path.c_str()), std::ios::binary) << content;
}

// Deletes a folder and everything in it (what an earlier test left in the shared prefix).
void removeTree(const std::wstring& folder)
{
    if (!exists(folder))
        return;
    std::wstring from = folder;
    from.push_back(L'\0'); // the list ends with an empty name
    SHFILEOPSTRUCTW operation{};
    operation.wFunc = FO_DELETE;
    operation.pFrom = from.c_str();
    operation.fFlags = FOF_NO_UI;
    SHFileOperationW(&operation);
}

// Waits up to a minute each for the uninstaller's copies in the temporary folder to end: they
// delete its own file, and the folders that only it kept, once it has ended. True when none runs
// any more.
bool waitForHandOver()
{
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE)
        return false;
    const std::wstring prefix = L"quillmere-remove-uninstaller-";
    bool ended = true;
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof entry;
    for (BOOL more = Process32FirstW(snapshot, &entry); more;
         more = Process32NextW(snapshot, &entry))
    {
        if (lowerPath(entry.szExeFile).rfind(prefix, 0) != 0)
            continue;
        HANDLE copy = OpenProcess(SYNCHRONIZE, FALSE, entry.th32ProcessID);
        if (copy)
        {
            ended = WaitForSingleObject(copy, 60000) == WAIT_OBJECT_0 && ended;
            CloseHandle(copy);
        }
    }
    CloseHandle(snapshot);
    return ended;
}

// Runs a command line and waits for it; the exit code, or nullopt when it did not start or end.
std::optional<DWORD> run(std::wstring commandLine)
{
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                        &startup, &process))
        return std::nullopt;
    std::optional<DWORD> code;
    if (WaitForSingleObject(process.hProcess, 120000) == WAIT_OBJECT_0)
    {
        DWORD exitCode = 0;
        GetExitCodeProcess(process.hProcess, &exitCode);
        code = exitCode;
    }
    else
        TerminateProcess(process.hProcess, 99);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return code;
}

std::optional<DWORD> install(const char* installer, const std::wstring& folder = L"")
{
    std::wstring commandLine = L"\"" + hostPath(installer) + L"\" /S";
    if (!folder.empty())
        commandLine += L" /D=" + folder; // NSIS takes /D last and unquoted
    return run(commandLine);
}

std::optional<std::wstring> readString(const wchar_t* key, const wchar_t* name)
{
    wchar_t value[2048] = {};
    DWORD size = sizeof value;
    if (RegGetValueW(HKEY_CURRENT_USER, key, name, RRF_RT_REG_SZ, nullptr, value, &size) !=
        ERROR_SUCCESS)
        return std::nullopt;
    return std::wstring(value);
}

std::optional<DWORD> readDword(const wchar_t* key, const wchar_t* name)
{
    DWORD value = 0;
    DWORD size = sizeof value;
    if (RegGetValueW(HKEY_CURRENT_USER, key, name, RRF_RT_REG_DWORD, nullptr, &value, &size) !=
        ERROR_SUCCESS)
        return std::nullopt;
    return value;
}

// The current user's uninstall entries whose display name starts with "Quillmere", by key name.
std::vector<std::wstring> quillmereEntries()
{
    std::vector<std::wstring> entries;
    HKEY uninstall = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, uninstallKey, 0, KEY_READ, &uninstall) != ERROR_SUCCESS)
        return entries;
    wchar_t name[256];
    for (DWORD index = 0;; ++index)
    {
        DWORD length = 256;
        if (RegEnumKeyExW(uninstall, index, name, &length, nullptr, nullptr, nullptr, nullptr) !=
            ERROR_SUCCESS)
            break;
        const std::wstring key = std::wstring(uninstallKey) + L"\\" + name;
        const auto displayName = readString(key.c_str(), L"DisplayName");
        if (displayName && displayName->rfind(L"Quillmere", 0) == 0)
            entries.push_back(name);
    }
    RegCloseKey(uninstall);
    return entries;
}

// Runs one of the entry's commands (UninstallString or QuietUninstallString) as Windows'
// settings or a package manager would, and returns its exit status.
std::optional<DWORD> runEntryCommand(const wchar_t* name)
{
    const auto command = readString(entryKey, name);
    if (!command)
        return std::nullopt;
    return run(*command);
}

struct Shortcut
{
    bool loaded = false;
    std::wstring target;
    std::wstring icon;
    int iconIndex = -1;
    std::wstring workingFolder;
};

// Reads a .lnk file through the shell's own IShellLinkW, as Explorer does.
Shortcut readShortcut(const std::wstring& path)
{
    Shortcut shortcut;
    Microsoft::WRL::ComPtr<IShellLinkW> link;
    Microsoft::WRL::ComPtr<IPersistFile> file;
    if (FAILED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER,
                                IID_PPV_ARGS(&link))) ||
        FAILED(link.As(&file)) || FAILED(file->Load(path.c_str(), STGM_READ)))
        return shortcut;
    shortcut.loaded = true;
    wchar_t text[MAX_PATH] = {};
    if (SUCCEEDED(link->GetPath(text, MAX_PATH, nullptr, SLGP_RAWPATH)))
        shortcut.target = text;
    text[0] = L'\0';
    if (SUCCEEDED(link->GetIconLocation(text, MAX_PATH, &shortcut.iconIndex)))
        shortcut.icon = text;
    text[0] = L'\0';
    if (SUCCEEDED(link->GetWorkingDirectory(text, MAX_PATH)))
        shortcut.workingFolder = text;
    return shortcut;
}

class InstallerTest : public ::testing::Test
{
  protected:
    static void SetUpTestSuite() { registerUrlRecorder(hostPath(QUILLMERE_URL_RECORDER)); }
    void SetUp() override
    {
        ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)));
    }
    void TearDown() override { CoUninitialize(); }

    const std::wstring localAppData = knownFolder(FOLDERID_LocalAppData);
    const std::wstring defaultFolder = localAppData + L"\\Programs\\Quillmere";
    const std::wstring shortcutPath = knownFolder(FOLDERID_Programs) + L"\\Quillmere.lnk";
    const std::vector<std::wstring> installedNames{L"quillmere.exe", L"uninstall.exe"};

    // Runs the entry's QuietUninstallString as a package manager would: by the time its status
    // is known the uninstall is done, all but the uninstaller's own file (and the folders that
    // only it keeps), which its copy deletes once it has ended.
    void uninstallThroughEntry(const std::wstring& folder)
    {
        ASSERT_EQ(runEntryCommand(L"QuietUninstallString"), std::optional<DWORD>(0));
        EXPECT_TRUE(quillmereEntries().empty()) << "the entry outlived the uninstaller";
        EXPECT_FALSE(exists(folder + L"\\quillmere.exe"));
        EXPECT_FALSE(exists(shortcutPath));
        EXPECT_TRUE(waitForHandOver());
        EXPECT_FALSE(exists(folder + L"\\uninstall.exe")) << narrow(folder.c_str());
    }

    void expectNothingInstalled(const std::wstring& folder)
    {
        EXPECT_FALSE(exists(folder + L"\\quillmere.exe")) << narrow(folder.c_str());
        EXPECT_FALSE(exists(folder + L"\\uninstall.exe")) << narrow(folder.c_str());
        EXPECT_FALSE(exists(shortcutPath));
        EXPECT_TRUE(quillmereEntries().empty());
    }
};

TEST_F(InstallerTest, InstallsRunsAndUninstallsForThisUserOnly)
{
    ASSERT_FALSE(exists(defaultFolder)) << "the prefix is not fresh";
    ASSERT_TRUE(quillmereEntries().empty()) << "the prefix is not fresh";
    const bool programsExisted = exists(localAppData + L"\\Programs");
    // The browser profile a user already has: the uninstaller must leave it alone.
    const std::wstring profile = localAppData + L"\\Quillmere";
    ASSERT_TRUE(makeFolders(profile + L"\\WebView\\Default"));
    writeFile(profile + L"\\WebView\\Default\\Preferences", "{\"kept\":true}");

    ASSERT_EQ(install(QUILLMERE_INSTALLER), std::optional<DWORD>(0));

    EXPECT_EQ(folderNames(defaultFolder), installedNames);
    const std::wstring exe = defaultFolder + L"\\quillmere.exe";
    EXPECT_TRUE(fileBytes(exe) == fileBytes(hostPath(QUILLMERE_SHELL)))
        << "the installed program is not the build's quillmere.exe";

    const Shortcut shortcut = readShortcut(shortcutPath);
    ASSERT_TRUE(shortcut.loaded) << narrow(shortcutPath.c_str());
    EXPECT_EQ(lowerPath(shortcut.target), lowerPath(exe));
    EXPECT_EQ(lowerPath(shortcut.icon), lowerPath(exe));
    EXPECT_EQ(shortcut.iconIndex, 0);
    EXPECT_EQ(lowerPath(shortcut.workingFolder), lowerPath(defaultFolder));

    const std::wstring uninstaller = defaultFolder + L"\\uninstall.exe";
    const std::pair<const wchar_t*, std::wstring> strings[] = {
        {L"DisplayName", L"Quillmere"},
        {L"DisplayVersion", widen(QUILLMERE_VERSION)},
        {L"Publisher", L"Quillmere"},
        {L"DisplayIcon", exe + L",0"},
        {L"InstallLocation", defaultFolder},
        {L"URLInfoAbout", widen(QUILLMERE_PRODUCT_ORIGIN)},
        // Run where it is installed (_?=), so the caller waits for the real status.
        {L"UninstallString", L"\"" + uninstaller + L"\" _?=" + defaultFolder},
        {L"QuietUninstallString", L"\"" + uninstaller + L"\" /S _?=" + defaultFolder},
    };
    for (const auto& [name, expected] : strings)
        EXPECT_EQ(readString(entryKey, name), std::optional<std::wstring>(expected))
            << narrow(name);
    const std::size_t bytes = fileBytes(exe).size() + fileBytes(uninstaller).size();
    EXPECT_EQ(readDword(entryKey, L"EstimatedSize"),
              std::optional<DWORD>(static_cast<DWORD>((bytes + 1023) / 1024)));
    EXPECT_EQ(readDword(entryKey, L"NoModify"), std::optional<DWORD>(1));
    EXPECT_EQ(readDword(entryKey, L"NoRepair"), std::optional<DWORD>(1));

    // No WebView2 runtime here: the installed program shows its one message box (pressed OK) and
    // hands the product site to the default browser.
    ShellOptions options;
    options.executable = exe;
    options.expectedOpens = 1;
    const ShellRun started = runShell(options);
    ASSERT_TRUE(started.started);
    EXPECT_FALSE(started.timedOut);
    EXPECT_EQ(started.exitCode, 0u);
    ASSERT_EQ(started.boxes.size(), 1u);
    EXPECT_EQ(started.boxes[0].caption, L"Quillmere");
    EXPECT_EQ(started.opened, std::vector<std::string>{QUILLMERE_PRODUCT_ORIGIN});

    uninstallThroughEntry(defaultFolder);
    expectNothingInstalled(defaultFolder);
    EXPECT_FALSE(exists(defaultFolder));
    if (programsExisted)
        EXPECT_TRUE(exists(localAppData + L"\\Programs"));
    else
        EXPECT_FALSE(exists(localAppData + L"\\Programs")) << "the install made it";
    EXPECT_EQ(fileBytes(profile + L"\\WebView\\Default\\Preferences"), "{\"kept\":true}");
}

TEST_F(InstallerTest, InstallingANewerVersionUpgradesInPlace)
{
    // The older version went into a folder the user chose; the newer one, installed silently
    // with no folder given, must find it there.
    const std::wstring chosen = localAppData + L"\\Apps\\QM";
    ASSERT_EQ(install(QUILLMERE_INSTALLER, chosen), std::optional<DWORD>(0));
    ASSERT_EQ(readString(entryKey, L"DisplayVersion"),
              std::optional<std::wstring>(widen(QUILLMERE_VERSION)));

    ASSERT_EQ(install(QUILLMERE_INSTALLER_NEXT), std::optional<DWORD>(0));
    EXPECT_EQ(quillmereEntries(), std::vector<std::wstring>{L"Quillmere"});
    EXPECT_EQ(readString(entryKey, L"DisplayVersion"),
              std::optional<std::wstring>(widen(QUILLMERE_VERSION_NEXT)));
    EXPECT_EQ(readString(entryKey, L"InstallLocation"), std::optional<std::wstring>(chosen));
    EXPECT_EQ(folderNames(chosen), installedNames);
    EXPECT_FALSE(exists(defaultFolder));
    const Shortcut shortcut = readShortcut(shortcutPath);
    EXPECT_EQ(lowerPath(shortcut.target), lowerPath(chosen + L"\\quillmere.exe"));
    EXPECT_EQ(lowerPath(shortcut.workingFolder), lowerPath(chosen));

    uninstallThroughEntry(chosen);
    expectNothingInstalled(chosen);
    EXPECT_FALSE(exists(chosen));
}

TEST_F(InstallerTest, UninstallDeletesOnlyWhatItPutDown)
{
    // Folders a user could pick by mistake, each already holding their own files.
    const std::pair<std::wstring, std::wstring> cases[] = {
        {localAppData + L"\\Quillmere", L"WebView\\Default\\Preferences"}, // the browser profile
        {localAppData, L"Other\\settings.ini"},                            // LOCALAPPDATA itself
    };
    for (const auto& [folder, userFile] : cases)
    {
        SCOPED_TRACE(narrow(folder.c_str()));
        const std::wstring path = folder + L"\\" + userFile;
        ASSERT_TRUE(makeFolders(path.substr(0, path.rfind(L'\\'))));
        writeFile(path, "mine");
        const std::vector<std::wstring> before = folderNames(folder);

        ASSERT_EQ(install(QUILLMERE_INSTALLER, folder), std::optional<DWORD>(0));
        EXPECT_TRUE(exists(folder + L"\\quillmere.exe"));
        uninstallThroughEntry(folder);

        expectNothingInstalled(folder);
        EXPECT_EQ(fileBytes(path), "mine");
        EXPECT_EQ(folderNames(folder), before);
    }
}
// What an install put down, as a user would see it: compared before and after a step that must
// change nothing.
struct InstalledState
{
    std::vector<std::wstring> names;
    std::string program;
    std::string uninstaller;
    std::optional<std::wstring> version;
    std::wstring shortcutTarget;
    std::vector<std::wstring> entries;
    bool operator==(const InstalledState&) const = default;
};

struct HandleCloser
{
    void operator()(HANDLE handle) const { CloseHandle(handle); }
};
using UniqueHandle = std::unique_ptr<void, HandleCloser>;

// The ways a user's machine holds the installed program: each returns what holds it, and letting
// go of that releases it.
struct Holder
{
    const char* name;
    std::function<std::shared_ptr<void>(const std::wstring& program)> hold;
};

// A program started without waiting for it, to be driven through its windows; ended if the test
// leaves it running.
class StartedProgram
{
  public:
    explicit StartedProgram(std::wstring commandLine)
    {
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        PROCESS_INFORMATION started{};
        if (!CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr,
                            nullptr, &startup, &started))
            return;
        CloseHandle(started.hThread);
        process_.reset(started.hProcess);
        id_ = started.dwProcessId;
    }
    ~StartedProgram()
    {
        if (process_ && WaitForSingleObject(process_.get(), 0) == WAIT_TIMEOUT)
            TerminateProcess(process_.get(), 99);
    }
    bool started() const { return process_ != nullptr; }

    // The first visible dialog of the program (class #32770, which both NSIS's wizard and a
    // message box are) for which `wanted` holds, waited for up to a minute.
    HWND waitForDialog(const std::function<bool(HWND)>& wanted) const
    {
        const ULONGLONG deadline = GetTickCount64() + 60000;
        while (GetTickCount64() < deadline &&
               WaitForSingleObject(process_.get(), 50) == WAIT_TIMEOUT)
        {
            struct Search
            {
                DWORD id;
                const std::function<bool(HWND)>& wanted;
                HWND found = nullptr;
            } search{id_, wanted};
            EnumWindows(
                [](HWND window, LPARAM parameter) -> BOOL
                {
                    auto* found = reinterpret_cast<Search*>(parameter);
                    DWORD owner = 0;
                    GetWindowThreadProcessId(window, &owner);
                    wchar_t name[16] = {};
                    GetClassNameW(window, name, 16);
                    if (owner != found->id || wcscmp(name, L"#32770") != 0 ||
                        !IsWindowVisible(window) || !found->wanted(window))
                        return TRUE;
                    found->found = window;
                    return FALSE;
                },
                reinterpret_cast<LPARAM>(&search));
            if (search.found)
                return search.found;
        }
        return nullptr;
    }

    std::optional<DWORD> exitCode() const
    {
        DWORD code = 0;
        if (WaitForSingleObject(process_.get(), 60000) != WAIT_OBJECT_0 ||
            !GetExitCodeProcess(process_.get(), &code))
            return std::nullopt;
        return code;
    }

  private:
    std::unique_ptr<void, HandleCloser> process_;
    DWORD id_ = 0;
};

// The message box that asks the user to close Quillmere (its text is the static control 0xFFFF).
bool isInUseQuestion(HWND window)
{
    wchar_t text[512] = {};
    GetDlgItemTextW(window, 0xFFFF, text, 512);
    return std::wstring(text).find(L"Quillmere is running. Close Quillmere") != std::wstring::npos;
}

void press(HWND dialog, int button)
{
    PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(button, BN_CLICKED),
                 reinterpret_cast<LPARAM>(GetDlgItem(dialog, button)));
}

TEST_F(InstallerTest, UpgradeAndUninstallChangeNothingWhileTheProgramIsInUse)
{
    ASSERT_EQ(install(QUILLMERE_INSTALLER), std::optional<DWORD>(0));
    const std::wstring exe = defaultFolder + L"\\quillmere.exe";
    // The profile, beside the program's copies of the WebView2 loader: only those copies go
    // with the program, and only files.
    const std::wstring profile = localAppData + L"\\Quillmere";
    const std::wstring loaderCopy =
        profile + L"\\WebView2Loader-" + std::wstring(64, L'a') + L".dll";
    // What a writer of that copy that was killed midway leaves behind.
    const std::wstring staleTemporary = loaderCopy + L".4242-0.tmp";
    const std::wstring notACopy = profile + L"\\WebView2Loader-folder.dll";
    ASSERT_TRUE(makeFolders(profile + L"\\WebView\\Default"));
    ASSERT_TRUE(makeFolders(notACopy));
    writeFile(profile + L"\\WebView\\Default\\Preferences", "{\"kept\":true}");
    writeFile(loaderCopy, "a loader copy");
    writeFile(staleTemporary, "half a loader copy");

    const auto state = [&]
    {
        return InstalledState{folderNames(defaultFolder),
                              fileBytes(exe),
                              fileBytes(defaultFolder + L"\\uninstall.exe"),
                              readString(entryKey, L"DisplayVersion"),
                              lowerPath(readShortcut(shortcutPath).target),
                              quillmereEntries()};
    };
    const InstalledState installed = state();
    ASSERT_EQ(installed.version, std::optional<std::wstring>(widen(QUILLMERE_VERSION)));

    const Holder holders[] = {
        {"a handle that shares only reading",
         [](const std::wstring& program) -> std::shared_ptr<void>
         {
             return UniqueHandle(CreateFileW(program.c_str(), GENERIC_READ, FILE_SHARE_READ,
                                             nullptr, OPEN_EXISTING, 0, nullptr));
         }},
        {"the running program",
         [](const std::wstring& program) -> std::shared_ptr<void>
         {
             // With no WebView2 runtime here it waits on its message box until it is ended.
             STARTUPINFOW startup{};
             startup.cb = sizeof startup;
             PROCESS_INFORMATION started{};
             std::wstring commandLine = L"\"" + program + L"\"";
             // Under wine a start has failed once, on a fresh clone, right after the upgrade and
             // uninstall that the open handle turned away; the code is printed so that it shows
             // if it happens again, and the start is tried a second time.
             for (int attempt = 1;; ++attempt)
             {
                 if (CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0,
                                    nullptr, nullptr, &startup, &started))
                     break;
                 const DWORD error = GetLastError();
                 std::printf("starting %s failed (attempt %d): error %lu\n",
                             narrow(program.c_str()).c_str(), attempt, error);
                 if (attempt == 2)
                     return nullptr;
                 Sleep(1000);
             }
             CloseHandle(started.hThread);
             WaitForInputIdle(started.hProcess, 20000);
             return std::shared_ptr<void>(started.hProcess,
                                          [](HANDLE process)
                                          {
                                              TerminateProcess(process, 0);
                                              WaitForSingleObject(process, 20000);
                                              CloseHandle(process);
                                          });
         }},
    };
    for (const Holder& holder : holders)
    {
        SCOPED_TRACE(holder.name);
        const std::shared_ptr<void> held = holder.hold(exe);
        ASSERT_TRUE(held && held.get() != INVALID_HANDLE_VALUE);

        // Silently, the user's Retry/Cancel question is answered Cancel: exit status 2.
        EXPECT_EQ(install(QUILLMERE_INSTALLER_NEXT), std::optional<DWORD>(2));
        EXPECT_TRUE(state() == installed) << "the upgrade changed the installed program";

        // The entry's own command, as a package manager runs it, reports the refusal.
        EXPECT_EQ(runEntryCommand(L"QuietUninstallString"), std::optional<DWORD>(2));
        EXPECT_TRUE(state() == installed) << "the uninstall changed the installed program";
        EXPECT_TRUE(exists(loaderCopy));
        EXPECT_TRUE(exists(staleTemporary));
    }

    // Let go, and both go through.
    ASSERT_EQ(install(QUILLMERE_INSTALLER_NEXT), std::optional<DWORD>(0));
    EXPECT_EQ(readString(entryKey, L"DisplayVersion"),
              std::optional<std::wstring>(widen(QUILLMERE_VERSION_NEXT)));
    EXPECT_FALSE(fileBytes(defaultFolder + L"\\uninstall.exe") == installed.uninstaller)
        << "the upgrade did not write its own uninstaller";
    uninstallThroughEntry(defaultFolder);
    expectNothingInstalled(defaultFolder);
    EXPECT_FALSE(exists(defaultFolder));
    EXPECT_FALSE(exists(loaderCopy));
    EXPECT_FALSE(exists(staleTemporary));
    EXPECT_TRUE(exists(notACopy));
    EXPECT_EQ(fileBytes(profile + L"\\WebView\\Default\\Preferences"), "{\"kept\":true}");
}

// Interactively an upgrade or uninstall asks the user to close Quillmere, with Retry and Cancel:
// Retry while it is still held asks again, Cancel leaves everything as it was, and Retry once it
// is let go goes on.
TEST_F(InstallerTest, InteractiveUpgradeAndUninstallAskToCloseQuillmere)
{
    ASSERT_EQ(install(QUILLMERE_INSTALLER), std::optional<DWORD>(0));
    const std::wstring exe = defaultFolder + L"\\quillmere.exe";
    // The entry's interactive command, as the user's list of installed apps runs it.
    const std::wstring commandLine = readString(entryKey, L"UninstallString").value_or(L"");
    // The confirmation page's Uninstall button is the wizard's IDOK, as is Close at the end.
    const auto wizard = [](HWND window)
    { return GetDlgItem(window, IDOK) && !isInUseQuestion(window); };

    UniqueHandle held(CreateFileW(exe.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                  OPEN_EXISTING, 0, nullptr));
    ASSERT_NE(held.get(), INVALID_HANDLE_VALUE);
    {
        SCOPED_TRACE("upgrade: Retry, then Cancel");
        const std::string uninstallerBefore = fileBytes(defaultFolder + L"\\uninstall.exe");
        StartedProgram installer(L"\"" + hostPath(QUILLMERE_INSTALLER_NEXT) + L"\"");
        ASSERT_TRUE(installer.started());
        HWND page = installer.waitForDialog(wizard); // the folder page; IDOK is Install
        ASSERT_NE(page, nullptr);
        press(page, IDOK);
        HWND question = installer.waitForDialog(isInUseQuestion);
        ASSERT_NE(question, nullptr);
        EXPECT_TRUE(GetDlgItem(question, IDRETRY) && GetDlgItem(question, IDCANCEL));
        press(question, IDRETRY);
        HWND again = installer.waitForDialog(
            [&](HWND window) { return window != question && isInUseQuestion(window); });
        ASSERT_NE(again, nullptr);
        press(again, IDCANCEL);
        EXPECT_EQ(installer.exitCode(), std::optional<DWORD>(2));
        EXPECT_EQ(readString(entryKey, L"DisplayVersion"),
                  std::optional<std::wstring>(widen(QUILLMERE_VERSION)));
        EXPECT_TRUE(fileBytes(defaultFolder + L"\\uninstall.exe") == uninstallerBefore);
    }
    {
        SCOPED_TRACE("uninstall: Cancel");
        StartedProgram uninstaller(commandLine);
        ASSERT_TRUE(uninstaller.started());
        HWND page = uninstaller.waitForDialog(wizard);
        ASSERT_NE(page, nullptr);
        press(page, IDOK);
        HWND question = uninstaller.waitForDialog(isInUseQuestion);
        ASSERT_NE(question, nullptr);
        EXPECT_TRUE(GetDlgItem(question, IDRETRY) && GetDlgItem(question, IDCANCEL));
        press(question, IDCANCEL);
        EXPECT_EQ(uninstaller.exitCode(), std::optional<DWORD>(2));
        EXPECT_EQ(folderNames(defaultFolder), installedNames);
        EXPECT_TRUE(readString(entryKey, L"DisplayName").has_value());
        EXPECT_TRUE(exists(shortcutPath));
    }
    {
        SCOPED_TRACE("uninstall: Retry, then Retry once let go");
        StartedProgram uninstaller(commandLine);
        ASSERT_TRUE(uninstaller.started());
        HWND page = uninstaller.waitForDialog(wizard);
        ASSERT_NE(page, nullptr);
        press(page, IDOK);
        HWND question = uninstaller.waitForDialog(isInUseQuestion);
        ASSERT_NE(question, nullptr);
        press(question, IDRETRY);
        // Still held: asked again, in a new box.
        HWND again = uninstaller.waitForDialog(
            [&](HWND window) { return window != question && isInUseQuestion(window); });
        ASSERT_NE(again, nullptr);
        EXPECT_EQ(folderNames(defaultFolder), installedNames);
        held.reset();
        press(again, IDRETRY);
        // The finished page waits for Close, which is enabled once every step has run.
        page = uninstaller.waitForDialog(
            [&](HWND window)
            { return wizard(window) && IsWindowEnabled(GetDlgItem(window, IDOK)); });
        ASSERT_NE(page, nullptr);
        press(page, IDOK);
        EXPECT_EQ(uninstaller.exitCode(), std::optional<DWORD>(0));
    }
    EXPECT_TRUE(waitForHandOver());
    expectNothingInstalled(defaultFolder);
    EXPECT_FALSE(exists(defaultFolder));
}

// Whether a window of another process holds a control with this text, at any depth; the text
// is asked for with WM_GETTEXT, which crosses processes.
HWND findControl(HWND window, const std::wstring& text)
{
    struct Search
    {
        const std::wstring& text;
        HWND found = nullptr;
    } search{text};
    EnumChildWindows(
        window,
        [](HWND child, LPARAM parameter) -> BOOL
        {
            auto* wanted = reinterpret_cast<Search*>(parameter);
            wchar_t buffer[256] = {};
            DWORD_PTR length = 0;
            if (SendMessageTimeoutW(child, WM_GETTEXT, 256, reinterpret_cast<LPARAM>(buffer),
                                    SMTO_ABORTIFHUNG, 5000, &length) &&
                wanted->text == buffer)
            {
                wanted->found = child;
                return FALSE;
            }
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.found;
}

// The images the Modern UI pages of running installers have written out to show
// ($PLUGINSDIR, a folder ns*.tmp in the temporary folder).
std::vector<std::string> wizardImagesInUse()
{
    wchar_t temporary[MAX_PATH] = {};
    GetTempPathW(MAX_PATH, temporary);
    std::vector<std::string> images;
    for (const std::wstring& name : folderNames(temporary))
        if (name.rfind(L"ns", 0) == 0 && name.size() > 4 && name.ends_with(L".tmp"))
        {
            const std::wstring image = temporary + name + L"\\modern-wizard.bmp";
            if (exists(image))
                images.push_back(fileBytes(image));
        }
    return images;
}

// The interactive install ends on a page with the product's image, drawn from its icon, in
// place of NSIS's own picture.
TEST_F(InstallerTest, InteractiveInstallShowsTheProductImage)
{
    const std::string image = fileBytes(hostPath(QUILLMERE_WIZARD_BITMAP));
    ASSERT_FALSE(image.empty());
    StartedProgram installer(L"\"" + hostPath(QUILLMERE_INSTALLER) + L"\"");
    ASSERT_TRUE(installer.started());
    HWND page = installer.waitForDialog([](HWND window) { return GetDlgItem(window, IDOK); });
    ASSERT_NE(page, nullptr); // the folder page; IDOK is Install
    press(page, IDOK);
    HWND finish = installer.waitForDialog([](HWND window)
                                          { return findControl(window, L"Start Quillmere"); });
    ASSERT_NE(finish, nullptr);
    const std::vector<std::string> shown = wizardImagesInUse();
    EXPECT_TRUE(std::find(shown.begin(), shown.end(), image) != shown.end())
        << shown.size() << " image(s) shown, none of them the product's";
    // Finish without starting the program.
    SendMessageW(findControl(finish, L"Start Quillmere"), BM_SETCHECK, BST_UNCHECKED, 0);
    press(finish, IDOK);
    EXPECT_EQ(installer.exitCode(), std::optional<DWORD>(0));
    uninstallThroughEntry(defaultFolder);
    expectNothingInstalled(defaultFolder);
}

// An install into another folder than the installed version's first removes that version, with
// its own uninstaller: no program stays behind without an entry that points to it, and no old
// uninstaller can take the new entry and shortcut with it later. While the old program is in use
// that uninstaller cannot, and the install changes nothing and exits 2.
TEST_F(InstallerTest, InstallingIntoAnotherFolderRemovesTheInstalledVersionFirst)
{
    const std::wstring old = localAppData + L"\\My Apps\\Q mere";
    const std::wstring other = localAppData + L"\\Elsewhere\\QM";
    ASSERT_EQ(install(QUILLMERE_INSTALLER, old), std::optional<DWORD>(0));
    const std::wstring oldProgram = old + L"\\quillmere.exe";
    {
        const UniqueHandle held(CreateFileW(oldProgram.c_str(), GENERIC_READ, FILE_SHARE_READ,
                                            nullptr, OPEN_EXISTING, 0, nullptr));
        ASSERT_NE(held.get(), INVALID_HANDLE_VALUE);
        EXPECT_EQ(install(QUILLMERE_INSTALLER_NEXT, other), std::optional<DWORD>(2));
        EXPECT_FALSE(exists(other));
        EXPECT_EQ(folderNames(old), installedNames);
        EXPECT_EQ(readString(entryKey, L"InstallLocation"), std::optional<std::wstring>(old));
        EXPECT_EQ(readString(entryKey, L"DisplayVersion"),
                  std::optional<std::wstring>(widen(QUILLMERE_VERSION)));
        EXPECT_EQ(lowerPath(readShortcut(shortcutPath).target), lowerPath(oldProgram));
    }

    ASSERT_EQ(install(QUILLMERE_INSTALLER_NEXT, other), std::optional<DWORD>(0));
    EXPECT_TRUE(waitForHandOver());
    EXPECT_FALSE(exists(localAppData + L"\\My Apps")) << "the old files and the folders made";
    EXPECT_EQ(quillmereEntries(), std::vector<std::wstring>{L"Quillmere"});
    EXPECT_EQ(readString(entryKey, L"InstallLocation"), std::optional<std::wstring>(other));
    EXPECT_EQ(readString(entryKey, L"DisplayVersion"),
              std::optional<std::wstring>(widen(QUILLMERE_VERSION_NEXT)));
    EXPECT_EQ(folderNames(other), installedNames);
    EXPECT_EQ(lowerPath(readShortcut(shortcutPath).target), lowerPath(other + L"\\quillmere.exe"));

    uninstallThroughEntry(other);
    expectNothingInstalled(other);
    EXPECT_FALSE(exists(localAppData + L"\\Elsewhere"));
}

// A copy of the install folder (a user's backup, say) has an uninstaller too. Run there, it
// removes the copy's files, but the entry, the shortcut and the loader copies belong to the
// Quillmere that the entry points to, and stay.
TEST_F(InstallerTest, AnUninstallerLeavesTheEntryAndShortcutOfAnotherFolder)
{
    ASSERT_EQ(install(QUILLMERE_INSTALLER), std::optional<DWORD>(0));
    const std::wstring copy = localAppData + L"\\Quillmere backup";
    ASSERT_TRUE(makeFolders(copy));
    for (const std::wstring& name : installedNames)
        ASSERT_TRUE(CopyFileW((defaultFolder + L"\\" + name).c_str(), (copy + L"\\" + name).c_str(),
                              FALSE));
    const std::wstring loaderCopy =
        localAppData + L"\\Quillmere\\WebView2Loader-" + std::wstring(64, L'c') + L".dll";
    ASSERT_TRUE(makeFolders(localAppData + L"\\Quillmere"));
    writeFile(loaderCopy, "the installed program's loader copy");

    EXPECT_EQ(run(L"\"" + copy + L"\\uninstall.exe\" /S _?=" + copy), std::optional<DWORD>(0));
    EXPECT_TRUE(waitForHandOver());
    EXPECT_FALSE(exists(copy));
    EXPECT_EQ(quillmereEntries(), std::vector<std::wstring>{L"Quillmere"});
    EXPECT_EQ(readString(entryKey, L"InstallLocation"), std::optional<std::wstring>(defaultFolder));
    EXPECT_EQ(folderNames(defaultFolder), installedNames);
    EXPECT_EQ(lowerPath(readShortcut(shortcutPath).target),
              lowerPath(defaultFolder + L"\\quillmere.exe"));
    EXPECT_TRUE(exists(loaderCopy));

    uninstallThroughEntry(defaultFolder);
    expectNothingInstalled(defaultFolder);
    EXPECT_FALSE(exists(loaderCopy));
}

// The uninstaller's copies in the temporary folder that no longer run.
std::vector<std::wstring> handOverCopies()
{
    wchar_t temporary[MAX_PATH] = {};
    GetTempPathW(MAX_PATH, temporary);
    std::vector<std::wstring> names;
    for (const std::wstring& name : folderNames(temporary))
        if (name.rfind(L"quillmere-remove-uninstaller-", 0) == 0)
            names.push_back(name);
    return names;
}

// The copy that deletes the uninstaller once it has ended cannot delete its own file; the next
// install or uninstall does.
TEST_F(InstallerTest, TheUninstallersCopiesGoAtTheNextInstallOrUninstall)
{
    ASSERT_EQ(install(QUILLMERE_INSTALLER), std::optional<DWORD>(0));
    uninstallThroughEntry(defaultFolder);
    const std::vector<std::wstring> left = handOverCopies();
    EXPECT_EQ(left.size(), 1u);

    ASSERT_EQ(install(QUILLMERE_INSTALLER), std::optional<DWORD>(0));
    EXPECT_EQ(handOverCopies(), std::vector<std::wstring>{});
    wchar_t temporary[MAX_PATH] = {};
    GetTempPathW(MAX_PATH, temporary);
    const std::wstring earlier =
        std::wstring(temporary) + L"Quillmere-remove-uninstaller-4.exe"; // an earlier one's
    writeFile(earlier, "an earlier uninstall's copy");
    uninstallThroughEntry(defaultFolder);
    EXPECT_FALSE(exists(earlier));
    EXPECT_EQ(handOverCopies().size(), 1u) << "this uninstall's own";
}

// The uninstaller removes the folders that the install or the program made, once they are
// empty, and no folder of the user's, even an empty one.
TEST_F(InstallerTest, UninstallRemovesTheFoldersItMadeOnceEmpty)
{
    // Earlier tests leave a profile behind; here the program's folder holds only what the
    // program itself makes: a loader copy and a killed writer's temporary file.
    const std::wstring programFolder = localAppData + L"\\Quillmere";
    removeTree(programFolder);
    const std::wstring programs = localAppData + L"\\Programs";
    struct Case
    {
        const char* name;
        std::wstring folder;                  // empty: the default folder
        std::vector<std::wstring> usersFirst; // folders the user has beforehand
        std::vector<std::wstring> gone;
        std::vector<std::wstring> kept;
    };
    const Case cases[] = {
        {"the default folder, Programs made by the install",
         L"",
         {},
         {defaultFolder, programs},
         {}},
        {"the default folder in the user's Programs",
         L"",
         {programs + L"\\Other"},
         {defaultFolder},
         {programs + L"\\Other"}},
        {"a chosen folder two levels down",
         localAppData + L"\\Apps\\Deep\\QM",
         {},
         {localAppData + L"\\Apps"},
         {}},
        {"a chosen folder in an empty folder of the user's",
         localAppData + L"\\Mine\\QM",
         {localAppData + L"\\Mine"},
         {localAppData + L"\\Mine\\QM"},
         {localAppData + L"\\Mine"}},
    };
    for (const Case& row : cases)
    {
        SCOPED_TRACE(row.name);
        const std::wstring folder = row.folder.empty() ? defaultFolder : row.folder;
        ASSERT_TRUE(RemoveDirectoryW(programs.c_str()) || !exists(programs))
            << "Programs holds something";
        for (const std::wstring& made : row.usersFirst)
            ASSERT_TRUE(makeFolders(made));
        ASSERT_TRUE(makeFolders(programFolder));
        const std::wstring loaderCopy =
            programFolder + L"\\WebView2Loader-" + std::wstring(64, L'b') + L".dll";
        writeFile(loaderCopy, "a loader copy");
        writeFile(loaderCopy + L".77-3.tmp", "half a loader copy");

        ASSERT_EQ(install(QUILLMERE_INSTALLER, row.folder), std::optional<DWORD>(0));
        uninstallThroughEntry(folder);
        expectNothingInstalled(folder);
        for (const std::wstring& path : row.gone)
            EXPECT_FALSE(exists(path)) << narrow(path.c_str());
        EXPECT_FALSE(exists(programFolder));
        for (const std::wstring& path : row.kept)
            EXPECT_TRUE(exists(path)) << narrow(path.c_str());
        for (const std::wstring& made : row.usersFirst)
            removeTree(made);
    }
    RemoveDirectoryW(programs.c_str());
}

// The release as signed by the signing test: the signed installer installs the signed program,
// which still starts. The uninstaller it writes out is left beside the release, where the test's
// next step checks its signature against the test CA.
TEST_F(InstallerTest, SignedReleaseInstallsAndRuns)
{
    const std::string release = QUILLMERE_SIGNED_RELEASE;
    const std::wstring folder = localAppData + L"\\Programs\\QuillmereSigned";
    ASSERT_EQ(install((release + "/Quillmere-" QUILLMERE_VERSION "-setup.exe").c_str(), folder),
              std::optional<DWORD>(0));
    const std::wstring exe = folder + L"\\quillmere.exe";
    EXPECT_TRUE(fileBytes(exe) == fileBytes(hostPath(release + "/quillmere.exe")))
        << "the signed installer does not carry the signed program";
    const std::wstring installedUninstaller = hostPath(release + "/installed-uninstall.exe");
    DeleteFileW(installedUninstaller.c_str());
    EXPECT_TRUE(
        CopyFileW((folder + L"\\uninstall.exe").c_str(), installedUninstaller.c_str(), FALSE));

    ShellOptions options;
    options.executable = exe;
    options.expectedOpens = 1;
    const ShellRun started = runShell(options);
    ASSERT_TRUE(started.started);
    EXPECT_FALSE(started.timedOut);
    EXPECT_EQ(started.exitCode, 0u);
    EXPECT_EQ(started.boxes.size(), 1u);
    EXPECT_EQ(started.opened, std::vector<std::string>{QUILLMERE_PRODUCT_ORIGIN});

    uninstallThroughEntry(folder);
    expectNothingInstalled(folder);
}

#ifdef QUILLMERE_INSTALLER_MICROSOFT_LOADER
// The release as users get it: the installer around the program with Microsoft's WebView2 loader
// built in, in a profile that has never run the program and with no WebView2Loader.dll on disk.
// The program writes the per-user copy of Microsoft's DLL and the system loads it from there;
// Microsoft's loader finds no runtime here, and the program falls back.
TEST_F(InstallerTest, MicrosoftLoaderRunsFromThePerUserFile)
{
    const std::string dll = fileBytes(hostPath(QUILLMERE_MICROSOFT_LOADER_DLL));
    ASSERT_FALSE(dll.empty());
    const std::string digest = hexDigest(sha256(std::vector<std::uint8_t>(dll.begin(), dll.end())));
    const std::wstring perUserFile =
        localAppData + L"\\Quillmere\\WebView2Loader-" + widen(digest) + L".dll";
    ASSERT_FALSE(exists(perUserFile)) << "the prefix is not fresh";
    wchar_t found[MAX_PATH] = {};
    ASSERT_EQ(SearchPathW(nullptr, L"WebView2Loader.dll", nullptr, MAX_PATH, found, nullptr), 0u)
        << "a WebView2Loader.dll is on the search path: " << narrow(found);

    ASSERT_EQ(install(QUILLMERE_INSTALLER_MICROSOFT_LOADER), std::optional<DWORD>(0));
    EXPECT_EQ(folderNames(defaultFolder), installedNames) << "the installer carries more";
    const std::wstring exe = defaultFolder + L"\\quillmere.exe";
    EXPECT_TRUE(fileBytes(exe) == fileBytes(hostPath(QUILLMERE_SHELL_MICROSOFT_LOADER)))
        << "the installed program is not the one with Microsoft's loader built in";

    ShellOptions options;
    options.executable = exe;
    options.expectedOpens = 1;
    options.listModules = true;
    const ShellRun started = runShell(options);
    ASSERT_TRUE(started.started);
    expectFallback(started, QUILLMERE_PRODUCT_ORIGIN);
    // HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND): Microsoft's documented result without a runtime.
    EXPECT_EQ(logMessages(started.errors), std::vector<std::string>{"Result: 80070002"})
        << started.errors;
    EXPECT_EQ(loaderModules(started.modules), std::vector<std::wstring>{lowerPath(perUserFile)})
        << "the module loaded is not the per-user file";
    EXPECT_TRUE(fileBytes(perUserFile) == dll)
        << "the per-user file is not byte for byte Microsoft's DLL";

    uninstallThroughEntry(defaultFolder);
    expectNothingInstalled(defaultFolder);
    EXPECT_FALSE(exists(defaultFolder));
    EXPECT_FALSE(exists(perUserFile)) << "the uninstall left the program's copy of the loader";
}
#endif
} // namespace
} // namespace quillmere::testing
