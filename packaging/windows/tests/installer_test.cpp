// The installer as a user meets it, under wine in a prefix of its own: silent install, the files,
// the Start-menu shortcut and the uninstall entry, the installed program's first start, silent
// uninstall through the entry's own command, an upgrade over an older version, and an uninstall
// that must not touch anything it did not put down.
#include "desktop/tests/shell_process.hpp"
#include "core/sha256.hpp"
#include "win32/win32_text.hpp"

#include <objbase.h>
#include <shlobj.h>
#include <shobjidl.h>
#include <wrl/client.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cwctype>
#include <fstream>
#include <iterator>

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

std::wstring lower(std::wstring text)
{
    for (wchar_t& c : text)
        c = static_cast<wchar_t>(towlower(c));
    return text;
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
            names.push_back(lower(name));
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

struct Shortcut
{
    bool loaded = false;
    std::wstring target;
    std::wstring icon;
    int iconIndex = -1;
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

    // Runs the entry's QuietUninstallString as Windows' settings would. The uninstaller starts a
    // copy of itself from the temporary folder and returns at once, so the copy's last step is
    // waited for: it deletes the entry after the files and the shortcut.
    void uninstallThroughEntry()
    {
        const auto command = readString(entryKey, L"QuietUninstallString");
        ASSERT_TRUE(command.has_value());
        ASSERT_EQ(run(*command), std::optional<DWORD>(0));
        const ULONGLONG deadline = GetTickCount64() + 60000;
        while (readString(entryKey, L"DisplayName") && GetTickCount64() < deadline)
            Sleep(100);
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
    EXPECT_EQ(lower(shortcut.target), lower(exe));
    EXPECT_EQ(lower(shortcut.icon), lower(exe));
    EXPECT_EQ(shortcut.iconIndex, 0);

    const std::wstring uninstaller = defaultFolder + L"\\uninstall.exe";
    const std::pair<const wchar_t*, std::wstring> strings[] = {
        {L"DisplayName", L"Quillmere"},
        {L"DisplayVersion", widen(QUILLMERE_VERSION)},
        {L"Publisher", L"Quillmere"},
        {L"DisplayIcon", exe + L",0"},
        {L"InstallLocation", defaultFolder},
        {L"URLInfoAbout", widen(QUILLMERE_PRODUCT_ORIGIN)},
        {L"UninstallString", L"\"" + uninstaller + L"\""},
        {L"QuietUninstallString", L"\"" + uninstaller + L"\" /S"},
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

    uninstallThroughEntry();
    expectNothingInstalled(defaultFolder);
    EXPECT_FALSE(exists(defaultFolder));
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
    EXPECT_EQ(lower(readShortcut(shortcutPath).target), lower(chosen + L"\\quillmere.exe"));

    uninstallThroughEntry();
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
        uninstallThroughEntry();

        expectNothingInstalled(folder);
        EXPECT_EQ(fileBytes(path), "mine");
        EXPECT_EQ(folderNames(folder), before);
    }
}
// The release as signed by the signing test: the signed installer installs the signed program,
// which still starts.
TEST_F(InstallerTest, SignedReleaseInstallsAndRuns)
{
    const std::string release = QUILLMERE_SIGNED_RELEASE;
    const std::wstring folder = localAppData + L"\\Programs\\QuillmereSigned";
    ASSERT_EQ(install((release + "/Quillmere-" QUILLMERE_VERSION "-setup.exe").c_str(), folder),
              std::optional<DWORD>(0));
    const std::wstring exe = folder + L"\\quillmere.exe";
    EXPECT_TRUE(fileBytes(exe) == fileBytes(hostPath(release + "/quillmere.exe")))
        << "the signed installer does not carry the signed program";

    ShellOptions options;
    options.executable = exe;
    options.expectedOpens = 1;
    const ShellRun started = runShell(options);
    ASSERT_TRUE(started.started);
    EXPECT_FALSE(started.timedOut);
    EXPECT_EQ(started.exitCode, 0u);
    EXPECT_EQ(started.boxes.size(), 1u);
    EXPECT_EQ(started.opened, std::vector<std::string>{QUILLMERE_PRODUCT_ORIGIN});

    uninstallThroughEntry();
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
    EXPECT_FALSE(started.timedOut);
    EXPECT_EQ(started.exitCode, 0u);
    // HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND): Microsoft's documented result without a runtime.
    EXPECT_EQ(logMessages(started.errors), std::vector<std::string>{"Result: 80070002"})
        << started.errors;
    ASSERT_EQ(started.boxes.size(), 1u);
    EXPECT_EQ(started.boxes[0].caption, L"Quillmere");
    EXPECT_EQ(started.opened, std::vector<std::string>{QUILLMERE_PRODUCT_ORIGIN});
    std::vector<std::wstring> loaders;
    for (const std::wstring& module : started.modules)
        if (lower(module).find(L"\\webview2loader") != std::wstring::npos)
            loaders.push_back(lower(module));
    EXPECT_EQ(loaders, std::vector<std::wstring>{lower(perUserFile)})
        << "the module loaded is not the per-user file";
    EXPECT_TRUE(fileBytes(perUserFile) == dll)
        << "the per-user file is not byte for byte Microsoft's DLL";

    uninstallThroughEntry();
    expectNothingInstalled(defaultFolder);
    EXPECT_FALSE(exists(defaultFolder));
}
#endif
} // namespace
} // namespace quillmere::testing
