// Checks under wine that icon group 1 of a built executable serves each of its image sizes from
// the right image, and that a running program's window shows exactly that group's icon.
//
// The files come from the environment as Linux paths: QUILLMERE_ICON_PROBE (always set by the
// build), QUILLMERE_EXE (the shell itself, set once the build has it) and QUILLMERE_ICON_READER
// (the hook DLL that reads a window's icons inside its own process).
#include "resources/tests/icon_picture.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

namespace
{
using namespace quillmere::test;
using ModuleOwner = Owner<HMODULE, FreeLibrary>;

// Group entries in order: the side in pixels and the RT_ICON image it names.
struct GroupEntry
{
    int side;
    WORD imageId;
};
constexpr GroupEntry groupEntries[] = {{256, 1}, {64, 2}, {48, 3}, {32, 4}, {16, 5}};

std::wstring widen(const std::string& text)
{
    std::wstring wide(text.size(), L'\0');
    const int length = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                           wide.data(), static_cast<int>(wide.size()));
    wide.resize(static_cast<std::size_t>(length > 0 ? length : 0));
    return wide;
}

// A Linux path as wine shows it: the whole Linux tree is drive Z:.
std::wstring windowsPathFromEnvironment(const char* variable)
{
    const char* value = std::getenv(variable);
    if (value == nullptr || *value == '\0')
        return {};
    std::wstring path = widen(value);
    for (wchar_t& c : path)
        c = c == L'/' ? L'\\' : c;
    return path.front() == L'\\' ? L"Z:" + path : path;
}

struct Program
{
    const char* variable;
    const wchar_t* windowClass;
    std::wstring path;
};

// The programs under test: the probe always, the shell when the build has made it.
std::vector<Program> programsUnderTest()
{
    std::vector<Program> programs;
    for (Program program : {Program{"QUILLMERE_ICON_PROBE", L"QuillmereIconProbe", {}},
                            Program{"QUILLMERE_EXE", L"webview", {}}})
    {
        program.path = windowsPathFromEnvironment(program.variable);
        if (!program.path.empty())
            programs.push_back(program);
    }
    return programs;
}

ModuleOwner loadAsData(const std::wstring& path)
{
    return ModuleOwner(LoadLibraryExW(path.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE));
}

// Icon group 1 of the module at the given size, chosen by the system's own icon loader.
std::optional<IconPicture> groupPicture(HMODULE module, LONG width, LONG height)
{
    const IconOwner icon(static_cast<HICON>(
        LoadImageW(module, MAKEINTRESOURCEW(1), IMAGE_ICON, width, height, LR_DEFAULTCOLOR)));
    return pictureOf(icon.get());
}

// One RT_ICON image of the module, decoded on its own.
std::optional<IconPicture> imagePicture(HMODULE module, WORD imageId, int side)
{
    const HRSRC found = FindResourceW(module, MAKEINTRESOURCEW(imageId), MAKEINTRESOURCEW(3));
    const HGLOBAL loaded = found != nullptr ? LoadResource(module, found) : nullptr;
    auto* bytes = static_cast<BYTE*>(loaded != nullptr ? LockResource(loaded) : nullptr);
    if (bytes == nullptr)
        return std::nullopt;
    const IconOwner icon(CreateIconFromResourceEx(bytes, SizeofResource(module, found), TRUE,
                                                  0x00030000, side, side, LR_DEFAULTCOLOR));
    return pictureOf(icon.get());
}

struct FindRequest
{
    DWORD processId;
    const wchar_t* windowClass;
    HWND found;
};

BOOL CALLBACK matchWindow(HWND window, LPARAM parameter) noexcept
{
    auto* request = reinterpret_cast<FindRequest*>(parameter);
    DWORD processId = 0;
    GetWindowThreadProcessId(window, &processId);
    wchar_t className[64]{};
    GetClassNameW(window, className, 64);
    if (processId == request->processId && std::wstring(className) == request->windowClass)
    {
        request->found = window;
        return FALSE;
    }
    return TRUE;
}

HWND waitForWindow(DWORD processId, HANDLE process, const wchar_t* windowClass)
{
    for (int attempt = 0; attempt < 600; ++attempt)
    {
        FindRequest request{processId, windowClass, nullptr};
        EnumWindows(matchWindow, reinterpret_cast<LPARAM>(&request));
        if (request.found != nullptr || WaitForSingleObject(process, 50) == WAIT_OBJECT_0)
            return request.found;
    }
    return nullptr;
}

TEST(IconGroup, EachSizeLoadsTheImageOfThatSize)
{
    const auto programs = programsUnderTest();
    ASSERT_FALSE(programs.empty()) << "QUILLMERE_ICON_PROBE is not set";
    for (const Program& program : programs)
    {
        SCOPED_TRACE(program.variable);
        const ModuleOwner module = loadAsData(program.path);
        ASSERT_TRUE(module) << "cannot open the executable, error " << GetLastError();
        for (const GroupEntry entry : groupEntries)
        {
            SCOPED_TRACE(entry.side);
            const auto fromGroup = groupPicture(module.get(), entry.side, entry.side);
            const auto image = imagePicture(module.get(), entry.imageId, entry.side);
            ASSERT_TRUE(fromGroup.has_value());
            ASSERT_TRUE(image.has_value());
            EXPECT_EQ(fromGroup->width, entry.side);
            EXPECT_EQ(fromGroup->height, entry.side);
            EXPECT_TRUE(*fromGroup == *image) << "the group gives another image for this size";
            // The artwork is a tile with rounded corners: clear corners, an opaque middle.
            const LONG last = entry.side - 1;
            EXPECT_EQ(fromGroup->alphaAt(0, 0), 0);
            EXPECT_EQ(fromGroup->alphaAt(last, last), 0);
            EXPECT_EQ(fromGroup->alphaAt(entry.side / 2, entry.side / 3), 255);
        }
    }
}

// Ends a started program that is still running, so that a failed assertion leaves nothing behind.
void endAndClose(HANDLE process) noexcept
{
    if (WaitForSingleObject(process, 0) == WAIT_TIMEOUT)
    {
        TerminateProcess(process, 1);
        WaitForSingleObject(process, 10000);
    }
    CloseHandle(process);
}
using ProcessOwner = Owner<HANDLE, endAndClose>;

struct RunningProgram
{
    ProcessOwner process;
    KernelHandle thread;
    DWORD processId = 0;
};

std::optional<RunningProgram> start(const std::wstring& path)
{
    std::wstring commandLine = L"\"" + path + L"\"";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION started{};
    if (!CreateProcessW(path.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr,
                        nullptr, &startup, &started))
        return std::nullopt;
    return RunningProgram{ProcessOwner(started.hProcess), KernelHandle(started.hThread),
                          started.dwProcessId};
}

// Has the hook DLL read the window's icons inside the window's own process.
std::optional<IconReport> reportIcons(HWND window)
{
    const std::wstring readerPath = windowsPathFromEnvironment("QUILLMERE_ICON_READER");
    const ModuleOwner reader(LoadLibraryW(readerPath.c_str()));
    // Through void(*)(): GetProcAddress's FARPROC has no parameters, the hook procedure has three.
    const auto procedure = reader ? reinterpret_cast<HOOKPROC>(reinterpret_cast<void (*)()>(
                                        GetProcAddress(reader.get(), "readIcons")))
                                  : nullptr;
    DWORD processId = 0;
    const DWORD threadId = GetWindowThreadProcessId(window, &processId);
    if (procedure == nullptr || threadId == 0)
        return std::nullopt;
    const KernelHandle mapping(CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0,
                                                  sizeof(IconReport),
                                                  reportMappingName(processId).c_str()));
    const KernelHandle ready(
        CreateEventW(nullptr, TRUE, FALSE, reportReadyName(processId).c_str()));
    const ViewOwner view(
        mapping ? MapViewOfFile(mapping.get(), FILE_MAP_READ, 0, 0, sizeof(IconReport)) : nullptr);
    if (!view || !ready)
        return std::nullopt;
    const HHOOK hook = SetWindowsHookExW(WH_GETMESSAGE, procedure, reader.get(), threadId);
    if (hook == nullptr)
        return std::nullopt;
    PostMessageW(window, reportRequestMessage(), 0, 0);
    const bool reported = WaitForSingleObject(ready.get(), 20000) == WAIT_OBJECT_0;
    UnhookWindowsHookEx(hook);
    if (!reported)
        return std::nullopt;
    auto report = std::make_optional<IconReport>();
    *report = *static_cast<const IconReport*>(view.get());
    return report;
}

TEST(IconGroup, RunningWindowShowsGroupOne)
{
    const auto programs = programsUnderTest();
    ASSERT_FALSE(programs.empty()) << "QUILLMERE_ICON_PROBE is not set";
    for (const Program& program : programs)
    {
        SCOPED_TRACE(program.variable);
        const ModuleOwner module = loadAsData(program.path);
        ASSERT_TRUE(module);
        const auto running = start(program.path);
        ASSERT_TRUE(running.has_value()) << "cannot start it, error " << GetLastError();
        const HWND window =
            waitForWindow(running->processId, running->process.get(), program.windowClass);
        ASSERT_NE(window, nullptr) << "no window of its class appeared";

        const auto report = reportIcons(window);
        ASSERT_TRUE(report.has_value()) << "the icon reader hook did not report";
        const struct
        {
            const char* name;
            ShownIcon which;
            bool required;
        } shown[] = {{"class icon", ShownIcon::classIcon, true},
                     {"small class icon", ShownIcon::smallClassIcon, false},
                     {"WM_GETICON ICON_BIG", ShownIcon::windowBigIcon, false}};
        for (const auto& icon : shown)
        {
            SCOPED_TRACE(icon.name);
            const ReportedIcon& reported = report->icons[static_cast<std::size_t>(icon.which)];
            if (reported.width == 0)
            {
                EXPECT_FALSE(icon.required) << "the window has no icon";
                continue;
            }
            IconPicture picture{reported.width, reported.height, {}};
            picture.pixels.assign(reported.pixels,
                                  reported.pixels + reported.width * reported.height);
            const auto expected = groupPicture(module.get(), picture.width, picture.height);
            ASSERT_TRUE(expected.has_value());
            EXPECT_TRUE(picture == *expected)
                << "the " << picture.width << "x" << picture.height << " icon is not group 1's";
        }

        // The probe closes like any window. The shell is left to ProcessOwner to end: with no
        // browser control under wine it goes on to its fallback, which would start a browser.
        if (program.windowClass == std::wstring(L"QuillmereIconProbe"))
        {
            PostMessageW(window, WM_CLOSE, 0, 0);
            ASSERT_EQ(WaitForSingleObject(running->process.get(), 20000), WAIT_OBJECT_0);
            DWORD exitCode = 1;
            GetExitCodeProcess(running->process.get(), &exitCode);
            EXPECT_EQ(exitCode, 0u);
        }
    }
}
} // namespace
