// Runs quillmere.exe under wine with an exact environment and watches what it shows and opens.
#include "desktop/tests/shell_process.hpp"

#include "win32/win32_text.hpp"

#include <psapi.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cwctype>
#include <fstream>
#include <regex>
#include <sstream>

namespace quillmere::testing
{
namespace
{
std::atomic<int> runCounter{0};

std::wstring upper(std::wstring text)
{
    for (wchar_t& c : text)
        c = static_cast<wchar_t>(towupper(c));
    return text;
}

// The parent's environment with the given changes, as a block for CreateProcessW.
std::wstring environmentBlock(const std::map<std::wstring, std::optional<std::wstring>>& changes)
{
    std::map<std::wstring, std::wstring> variables; // keyed by upper-case name
    std::map<std::wstring, std::wstring> names;
    wchar_t* strings = GetEnvironmentStringsW();
    for (const wchar_t* entry = strings; *entry; entry += wcslen(entry) + 1)
    {
        const std::wstring text = entry;
        const std::size_t equals = text.find(L'=', 1);
        if (equals == std::wstring::npos)
            continue;
        const std::wstring name = text.substr(0, equals);
        variables[upper(name)] = text.substr(equals + 1);
        names[upper(name)] = name;
    }
    FreeEnvironmentStringsW(strings);
    for (const auto& [name, value] : changes)
        if (value)
        {
            variables[upper(name)] = *value;
            names[upper(name)] = name;
        }
        else
            variables.erase(upper(name));
    std::wstring block;
    for (const auto& [key, value] : variables)
    {
        block += names[key] + L"=" + value;
        block.push_back(L'\0');
    }
    block.push_back(L'\0');
    return block;
}

struct WindowSearch
{
    DWORD process;
    const wchar_t* className;
    std::vector<HWND> found;
};

BOOL CALLBACK collectWindow(HWND window, LPARAM parameter)
{
    auto* search = reinterpret_cast<WindowSearch*>(parameter);
    DWORD owner = 0;
    GetWindowThreadProcessId(window, &owner);
    wchar_t name[64] = {};
    GetClassNameW(window, name, 64);
    if (owner == search->process && wcscmp(name, search->className) == 0 && IsWindowVisible(window))
        search->found.push_back(window);
    return TRUE;
}

std::vector<HWND> windowsOf(DWORD process, const wchar_t* className)
{
    WindowSearch search{process, className, {}};
    EnumWindows(collectWindow, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

std::wstring windowText(HWND window)
{
    wchar_t text[1024] = {};
    GetWindowTextW(window, text, 1024);
    return text;
}

// The 32-by-32 pixels at the top left of a window as they are on screen, or the given icon drawn
// over the dialog background colour the same way.
std::vector<std::uint32_t> capture(HWND window, HICON icon)
{
    HDC screen = GetDC(nullptr);
    HDC memory = CreateCompatibleDC(screen);
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = 32;
    info.bmiHeader.biHeight = -32;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    HGDIOBJ old = SelectObject(memory, bitmap);
    if (window)
    {
        RECT r{};
        GetWindowRect(window, &r);
        BitBlt(memory, 0, 0, 32, 32, screen, r.left, r.top, SRCCOPY);
    }
    else
    {
        RECT all{0, 0, 32, 32};
        HBRUSH face = CreateSolidBrush(GetSysColor(COLOR_BTNFACE));
        FillRect(memory, &all, face);
        DeleteObject(face);
        DrawIconEx(memory, 0, 0, icon, 32, 32, 0, nullptr, DI_NORMAL);
    }
    GdiFlush();
    std::vector<std::uint32_t> pixels(static_cast<const std::uint32_t*>(bits),
                                      static_cast<const std::uint32_t*>(bits) + 32 * 32);
    for (std::uint32_t& pixel : pixels)
        pixel &= 0xFFFFFFu;
    SelectObject(memory, old);
    DeleteObject(bitmap);
    DeleteDC(memory);
    ReleaseDC(nullptr, screen);
    return pixels;
}

MessageBoxSeen inspectBox(HWND box)
{
    MessageBoxSeen seen;
    seen.caption = windowText(box);
    wchar_t text[2048] = {};
    GetDlgItemTextW(box, 0xFFFF, text, 2048);
    seen.text = text;
    seen.hasOk = GetDlgItem(box, IDOK) != nullptr;
    seen.hasCancel = GetDlgItem(box, IDCANCEL) != nullptr;
    // The message box's icon is a static control showing the system's information icon.
    HWND iconControl = nullptr;
    for (HWND child = GetWindow(box, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT))
        if ((GetWindowLongW(child, GWL_STYLE) & SS_TYPEMASK) == SS_ICON)
            iconControl = child;
    // Icon handles do not cross processes, so the icon is compared by what the screen shows. A
    // box found as soon as it exists may not have painted its icon yet, least of all on a busy
    // machine, so the screen is read again for a while before the icon counts as wrong.
    if (iconControl)
    {
        const std::vector<std::uint32_t> information =
            capture(nullptr, LoadIconW(nullptr, IDI_INFORMATION));
        const std::vector<std::uint32_t> warning =
            capture(nullptr, LoadIconW(nullptr, IDI_WARNING));
        for (int attempt = 0; attempt < 100 && !seen.hasInformationIcon; ++attempt)
        {
            if (attempt > 0)
                Sleep(50);
            const std::vector<std::uint32_t> shown = capture(iconControl, nullptr);
            seen.hasInformationIcon = shown == information && shown != warning;
        }
    }
    return seen;
}

// The full paths of every module loaded in `process`, read from outside as a debugger would.
std::vector<std::wstring> modulesOf(HANDLE process)
{
    std::vector<HMODULE> modules(256);
    DWORD needed = 0;
    for (;;)
    {
        const auto size = static_cast<DWORD>(modules.size() * sizeof(HMODULE));
        if (!K32EnumProcessModulesEx(process, modules.data(), size, &needed, LIST_MODULES_ALL))
            return {};
        if (needed <= size)
            break;
        modules.resize(needed / sizeof(HMODULE));
    }
    modules.resize(needed / sizeof(HMODULE));
    std::vector<std::wstring> paths;
    for (HMODULE module : modules)
    {
        wchar_t path[MAX_PATH * 2] = {};
        if (K32GetModuleFileNameExW(process, module, path, MAX_PATH * 2) > 0)
            paths.emplace_back(path);
    }
    return paths;
}
// The whole lines appended to a file since the last poll, gathered; a poll reads only the new
// bytes, so following a large record file stays cheap.
class LineFollower
{
  public:
    explicit LineFollower(std::wstring path) : path_(std::move(path)) {}

    const std::vector<std::string>& poll()
    {
        HANDLE file = CreateFileW(path_.c_str(), GENERIC_READ,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file == INVALID_HANDLE_VALUE)
            return lines_;
        LARGE_INTEGER position{};
        position.QuadPart = offset_;
        SetFilePointerEx(file, position, nullptr, FILE_BEGIN);
        char buffer[65536];
        DWORD read = 0;
        while (ReadFile(file, buffer, sizeof buffer, &read, nullptr) && read > 0)
        {
            offset_ += read;
            partial_.append(buffer, read);
        }
        CloseHandle(file);
        std::size_t start = 0;
        for (std::size_t end; (end = partial_.find('\n', start)) != std::string::npos;
             start = end + 1)
            lines_.emplace_back(partial_, start, end - start);
        partial_.erase(0, start);
        return lines_;
    }

  private:
    std::wstring path_;
    LONGLONG offset_ = 0;
    std::string partial_;
    std::vector<std::string> lines_;
};
} // namespace

std::wstring hostPath(const std::string& unixPath)
{
    std::wstring path = L"Z:" + widen(unixPath);
    for (wchar_t& c : path)
        if (c == L'/')
            c = L'\\';
    return path;
}

std::vector<std::string> readLines(const std::wstring& path)
{
    std::vector<std::string> lines;
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return lines;
    std::string content;
    char buffer[65536];
    DWORD read = 0;
    while (ReadFile(file, buffer, sizeof buffer, &read, nullptr) && read > 0)
        content.append(buffer, read);
    CloseHandle(file);
    std::istringstream stream(content);
    for (std::string line; std::getline(stream, line);)
        lines.push_back(line);
    return lines;
}

void registerUrlRecorder(const std::wstring& recorder)
{
    const std::wstring command = L"\"" + recorder + L"\" \"%1\"";
    for (const wchar_t* scheme : {L"http", L"https"})
    {
        const std::wstring key =
            std::wstring(L"Software\\Classes\\") + scheme + L"\\shell\\open\\command";
        HKEY handle = nullptr;
        // Wine reads the open commands from the machine's classes only.
        ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, key.c_str(), 0, nullptr, 0, KEY_SET_VALUE,
                                  nullptr, &handle, nullptr),
                  ERROR_SUCCESS);
        RegSetValueExW(handle, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(command.c_str()),
                       static_cast<DWORD>((command.size() + 1) * sizeof(wchar_t)));
        RegCloseKey(handle);
    }
}

ShellRun runShell(const ShellOptions& options)
{
    ShellRun run;
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    const std::wstring folder = std::wstring(temp) + L"quillmere-e2e-" +
                                std::to_wstring(GetCurrentProcessId()) + L"-" +
                                std::to_wstring(runCounter++);
    CreateDirectoryW(folder.c_str(), nullptr);
    const std::wstring recordPath = folder + L"\\records.txt";
    const std::wstring openPath = folder + L"\\opened.txt";
    const std::wstring messagesPath = folder + L"\\messages.txt";
    // Process ids come round again, so a folder can hold an earlier run's files.
    for (const std::wstring& stale : {recordPath, openPath, messagesPath})
        DeleteFileW(stale.c_str());

    std::wstring standin = L"record=" + recordPath;
    if (!options.pageMessages.empty())
    {
        std::ofstream messages(narrow(messagesPath.c_str()), std::ios::binary);
        for (const std::string& line : options.pageMessages)
            messages << line << '\n';
        standin += L";messages=" + messagesPath;
    }
    if (!options.standin.empty())
        standin += L";" + options.standin;

    auto env = options.env;
    env.emplace(L"QUILLMERE_STANDIN", standin);
    env.emplace(L"QUILLMERE_OPEN_LOG", openPath);
    std::wstring block = environmentBlock(env);

    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE readEnd = nullptr;
    HANDLE writeEnd = nullptr;
    CreatePipe(&readEnd, &writeEnd, &inherit, 0);
    SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);

    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = nullptr;
    startup.hStdOutput = writeEnd;
    startup.hStdError = writeEnd;
    PROCESS_INFORMATION process{};
    std::wstring commandLine = L"\"" + options.executable + L"\"";
    run.started = CreateProcessW(options.executable.c_str(), commandLine.data(), nullptr, nullptr,
                                 TRUE, CREATE_UNICODE_ENVIRONMENT, block.data(),
                                 options.workingFolder.empty() ? folder.c_str()
                                                               : options.workingFolder.c_str(),
                                 &startup, &process) != FALSE;
    CloseHandle(writeEnd);
    if (!run.started)
    {
        CloseHandle(readEnd);
        return run;
    }

    // The shell's output is read only as far as it is there: a process that inherited the pipe
    // (anything the shell or wine starts) can keep it open after the shell has gone, and a read
    // that waited for the pipe's end would then never return.
    auto readAvailable = [&]() -> bool
    {
        for (;;)
        {
            DWORD available = 0;
            if (!PeekNamedPipe(readEnd, nullptr, 0, nullptr, &available, nullptr))
                return false; // every writer has gone
            if (available == 0)
                return true;
            char buffer[4096];
            DWORD read = 0;
            if (!ReadFile(readEnd, buffer, std::min<DWORD>(available, sizeof buffer), &read,
                          nullptr) ||
                read == 0)
                return false;
            run.errors.append(buffer, read);
        }
    };

    const ULONGLONG deadline = GetTickCount64() + options.timeoutMs;
    bool closeAsked = false;
    std::vector<HWND> boxesSeen;
    LineFollower records(recordPath);
    while (WaitForSingleObject(process.hProcess, 20) == WAIT_TIMEOUT)
    {
        readAvailable();
        if (GetTickCount64() > deadline)
        {
            run.timedOut = true;
            TerminateProcess(process.hProcess, 99);
            break;
        }
        for (HWND box : windowsOf(process.dwProcessId, L"#32770"))
        {
            if (std::find(boxesSeen.begin(), boxesSeen.end(), box) != boxesSeen.end())
                continue;
            boxesSeen.push_back(box);
            // The box is modal, so what the process loaded to get this far is still loaded.
            if (options.listModules && boxesSeen.size() == 1)
                run.modules = modulesOf(process.hProcess);
            Sleep(100); // let the box finish laying out its text
            run.boxes.push_back(inspectBox(box));
            PostMessageW(box, WM_COMMAND, IDOK, 0);
        }
        if (options.closeWhen && !closeAsked && options.closeWhen(records.poll()))
        {
            for (HWND window : windowsOf(process.dwProcessId, L"webview"))
                PostMessageW(window, WM_CLOSE, 0, 0);
            closeAsked = true;
        }
    }
    WaitForSingleObject(process.hProcess, 5000);
    GetExitCodeProcess(process.hProcess, &run.exitCode);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    // What the shell wrote last, until the pipe ends or has stayed quiet for a while.
    const ULONGLONG quietDeadline = GetTickCount64() + 2000;
    while (readAvailable() && GetTickCount64() < quietDeadline)
        Sleep(20);
    CloseHandle(readEnd);

    // The default browser is started asynchronously; wait for what is expected, then a little
    // longer so that an unexpected extra address shows up too.
    const ULONGLONG openDeadline = GetTickCount64() + 5000;
    while (readLines(openPath).size() < options.expectedOpens && GetTickCount64() < openDeadline)
        Sleep(50);
    Sleep(options.expectedOpens == 0 ? 1500 : 700);
    run.opened = readLines(openPath);
    run.records = readLines(recordPath);
    // A stress run's records are tens of megabytes: leave nothing behind in the prefix.
    for (const std::wstring& file : {recordPath, openPath, messagesPath})
        DeleteFileW(file.c_str());
    RemoveDirectoryW(folder.c_str());
    return run;
}

std::vector<std::string> logMessages(const std::string& errors)
{
    static const std::regex stamp(R"(^\d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2} )");
    std::vector<std::string> messages;
    std::istringstream stream(errors);
    for (std::string line; std::getline(stream, line);)
    {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        std::smatch match;
        if (std::regex_search(line, match, stamp))
            messages.push_back(line.substr(match.length()));
        else
            messages.push_back("(no time stamp) " + line);
    }
    return messages;
}

const wchar_t fallbackText[] =
    L"This computer needs the free Microsoft Edge WebView2 Runtime to run the Quillmere app.\n\n"
    L"Quillmere will open in your web browser instead. You can install WebView2 from microsoft.com "
    L"and then open the app again.";

void expectFallback(const ShellRun& run, const std::string& productOrigin)
{
    EXPECT_TRUE(run.started);
    EXPECT_FALSE(run.timedOut);
    EXPECT_EQ(run.exitCode, 0u);
    EXPECT_EQ(run.boxes.size(), 1u);
    if (!run.boxes.empty())
    {
        EXPECT_EQ(run.boxes[0].caption, L"Quillmere");
        EXPECT_EQ(run.boxes[0].text, fallbackText);
    }
    EXPECT_EQ(run.opened, std::vector<std::string>{productOrigin});
}

std::wstring lowerPath(std::wstring path)
{
    for (wchar_t& c : path)
        c = static_cast<wchar_t>(std::towlower(c));
    return path;
}

std::vector<std::wstring> loaderModules(const std::vector<std::wstring>& modules)
{
    std::vector<std::wstring> found;
    for (const std::wstring& module : modules)
    {
        const std::wstring path = lowerPath(module);
        if (path.compare(path.rfind(L'\\') + 1, 14, L"webview2loader") == 0)
            found.push_back(path);
    }
    return found;
}
} // namespace quillmere::testing
