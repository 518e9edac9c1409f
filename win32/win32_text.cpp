// Text at the Win32 boundary: UTF-8/UTF-16, environment variables, the system's error text.
#include "win32/win32_text.hpp"

#include "core/log.hpp"
#include "core/text.hpp"

#include <cwchar>

namespace quillmere
{
std::wstring widen(std::string_view text)
{
    const std::u16string wide = utf8ToUtf16(text);
    // On Windows wchar_t is 16 bits wide, so the UTF-16 units copy across one for one and a
    // surrogate pair stays two elements.
    return std::wstring(wide.begin(), wide.end());
}

std::string narrow(const wchar_t* text)
{
    if (!text)
        return {};
    const std::size_t length = std::wcslen(text);
    return utf16ToUtf8(std::u16string_view(reinterpret_cast<const char16_t*>(text), length));
}

std::string environmentVariable(std::string_view name)
{
    const std::wstring wideName = widen(name);
    // The value can change between the two calls; try again until it fits.
    std::wstring value(256, L'\0');
    for (;;)
    {
        const DWORD length = GetEnvironmentVariableW(wideName.c_str(), value.data(),
                                                     static_cast<DWORD>(value.size()));
        // Zero covers an empty value as well as an unset variable, so callers cannot tell them
        // apart.
        if (length == 0)
            return {};
        // On success the result excludes the NUL; when the buffer is too small it is the size
        // needed, NUL included. A 300-character value first returns 301, then 300 in the resized
        // buffer, which passes this test.
        if (length < value.size())
        {
            value.resize(length);
            return narrow(value.c_str());
        }
        value.resize(length);
    }
}

std::string systemMessage(DWORD code)
{
    wchar_t* buffer = nullptr;
    // With ALLOCATE_BUFFER the system stores its own allocation's address through the cast
    // pointer; IGNORE_INSERTS leaves placeholders such as %1 untouched, since no arguments are
    // supplied.
    const DWORD length = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    if (length == 0 || !buffer)
        return "error 0x" + formatCode(code);
    std::string message = narrow(buffer);
    LocalFree(buffer);
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r'))
        message.pop_back();
    return message;
}
} // namespace quillmere
