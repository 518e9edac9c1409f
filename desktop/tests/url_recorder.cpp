// Stands in for the default browser in the end-to-end tests: registered as the open command of
// http and https, it appends the address it was given (its whole argument text, exactly as the
// shell passed it) as one line to the file named by QUILLMERE_OPEN_LOG.
#include <windows.h>

#include <cwchar>
#include <string>

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int)
{
    wchar_t logPath[MAX_PATH];
    if (GetEnvironmentVariableW(L"QUILLMERE_OPEN_LOG", logPath, MAX_PATH) == 0)
        return 2;
    // The command line is `"recorder.exe" <address>`: everything after the program's own name.
    std::wstring line = GetCommandLineW();
    std::size_t start = 0;
    if (!line.empty() && line[0] == L'"')
        start = line.find(L'"', 1) + 1;
    else
        start = line.find(L' ');
    line = start == std::wstring::npos ? L"" : line.substr(start);
    while (!line.empty() && line.front() == L' ')
        line.erase(0, 1);
    if (line.size() >= 2 && line.front() == L'"' && line.back() == L'"')
        line = line.substr(1, line.size() - 2);
    line += L"\n";

    const int bytes = WideCharToMultiByte(CP_UTF8, 0, line.c_str(), static_cast<int>(line.size()),
                                          nullptr, 0, nullptr, nullptr);
    std::string utf8(static_cast<std::size_t>(bytes), '\0');
    WideCharToMultiByte(CP_UTF8, 0, line.c_str(), static_cast<int>(line.size()), utf8.data(), bytes,
                        nullptr, nullptr);
    HANDLE file = CreateFileW(logPath, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE,
                              nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return 3;
    DWORD written = 0;
    WriteFile(file, utf8.data(), static_cast<DWORD>(utf8.size()), &written, nullptr);
    CloseHandle(file);
    return 0;
}
