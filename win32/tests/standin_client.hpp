// Test-side access to the stand-in WebView2 runtime loaded in this process: its configuration,
// its call records and its page-message and permission triggers.
#pragma once

#include "win32/tests/standin/standin_api.hpp"
#include "win32/win32_text.hpp"

#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

namespace quillmere::testing
{
inline HMODULE standinModule()
{
    static HMODULE module = LoadLibraryW(standin::libraryName);
    return module;
}

template <class Function> Function standinExport(const char* name)
{
    return reinterpret_cast<Function>(
        reinterpret_cast<void*>(GetProcAddress(standinModule(), name)));
}

// Forgets the stand-in's state and sets its configuration for the next environment call.
inline void resetStandin(const std::wstring& configuration = L"")
{
    SetEnvironmentVariableW(standin::configurationVariable,
                            configuration.empty() ? nullptr : configuration.c_str());
    standinExport<QuillmereStandinResetFunction>(standin::resetExport)();
}

// Every record line so far, as UTF-8.
inline std::vector<std::string> standinRecords()
{
    auto records = standinExport<QuillmereStandinRecordsFunction>(standin::recordsExport);
    const unsigned length = records(nullptr, 0);
    std::wstring text(length + 1, L'\0');
    records(text.data(), length + 1);
    text.resize(length);
    std::vector<std::string> lines;
    std::istringstream stream(narrow(text.c_str()));
    for (std::string line; std::getline(stream, line);)
        lines.push_back(line);
    return lines;
}

// The record lines that start with `prefix`.
inline std::vector<std::string> standinRecordsStartingWith(const std::string& prefix)
{
    std::vector<std::string> matching;
    for (const std::string& line : standinRecords())
        if (line.rfind(prefix, 0) == 0)
            matching.push_back(line);
    return matching;
}

// S_OK, or E_UNEXPECTED when no web view exists (none was made, or the last one was released).
inline long postPageMessage(const wchar_t* text)
{
    return standinExport<QuillmereStandinPostWebMessageFunction>(standin::postWebMessageExport)(
        text);
}

inline void requestPermission(int kind)
{
    standinExport<QuillmereStandinRequestPermissionFunction>(standin::requestPermissionExport)(
        kind);
}

// Posts WM_CLOSE, after `milliseconds`, to the top-level window of class `className` titled
// `title`, as the user's close button does. The timer fires from whichever loop pumps this
// thread's messages then, and the window is looked for only then.
inline void closeLater(const wchar_t* className, const wchar_t* title, UINT milliseconds = 50)
{
    static const wchar_t* targetClass = nullptr;
    static const wchar_t* targetTitle = nullptr;
    targetClass = className;
    targetTitle = title;
    SetTimer(nullptr, 0, milliseconds,
             [](HWND, UINT, UINT_PTR timer, DWORD)
             {
                 KillTimer(nullptr, timer);
                 PostMessageW(FindWindowW(targetClass, targetTitle), WM_CLOSE, 0, 0);
             });
}

// Pumps this thread's messages until `done` holds or `milliseconds` pass; whether it held.
template <class Predicate> bool pumpUntil(Predicate done, DWORD milliseconds = 5000)
{
    const ULONGLONG end = GetTickCount64() + milliseconds;
    MSG message;
    while (!done())
    {
        if (GetTickCount64() > end)
            return false;
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE))
        {
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
        Sleep(1);
    }
    return true;
}
} // namespace quillmere::testing
