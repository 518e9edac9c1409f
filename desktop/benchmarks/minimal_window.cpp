// The least a Windows window program does, as the start-up benchmark's yardstick: a
// single-threaded COM apartment, one registered class, one window created, shown and updated.
// It then appends "window <counter> <frequency> <peak-working-set> <peak-commit>" to the file
// named by its first argument and exits.
#include <windows.h>
#include <psapi.h>

#include <cstdio>

namespace
{
LRESULT CALLBACK windowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    return DefWindowProcW(window, message, wParam, lParam);
}

void stamp(const wchar_t* path)
{
    LARGE_INTEGER counter{};
    LARGE_INTEGER frequency{};
    QueryPerformanceCounter(&counter);
    QueryPerformanceFrequency(&frequency);
    PROCESS_MEMORY_COUNTERS memory{};
    memory.cb = sizeof memory;
    GetProcessMemoryInfo(GetCurrentProcess(), &memory, sizeof memory);
    char line[160];
    const int length = std::snprintf(line, sizeof line, "window %lld %lld %llu %llu\n",
                                     static_cast<long long>(counter.QuadPart),
                                     static_cast<long long>(frequency.QuadPart),
                                     static_cast<unsigned long long>(memory.PeakWorkingSetSize),
                                     static_cast<unsigned long long>(memory.PeakPagefileUsage));
    HANDLE file = CreateFileW(path, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return;
    DWORD written = 0;
    WriteFile(file, line, static_cast<DWORD>(length), &written, nullptr);
    CloseHandle(file);
}
} // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR commandLine, int)
{
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof windowClass;
    windowClass.lpfnWndProc = windowProcedure;
    windowClass.hInstance = instance;
    windowClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    windowClass.lpszClassName = L"minimal";
    RegisterClassExW(&windowClass);
    HWND window = CreateWindowExW(0, L"minimal", L"Minimal", WS_OVERLAPPEDWINDOW, CW_USEDEFAULT,
                                  CW_USEDEFAULT, 1280, 820, nullptr, nullptr, instance, nullptr);
    ShowWindow(window, SW_SHOW);
    UpdateWindow(window);
    if (commandLine && *commandLine)
        stamp(commandLine);
    DestroyWindow(window);
    return 0;
}
