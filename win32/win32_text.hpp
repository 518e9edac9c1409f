// Text at the Win32 boundary: UTF-8 inside, NUL-terminated UTF-16 at every Windows call, and
// the system's own wording for error codes.
#pragma once

#include <windows.h>

#include <string>
#include <string_view>

namespace quillmere
{
// UTF-8 to UTF-16; invalid bytes become U+FFFD. An embedded NUL is kept (and so ends the text
// at any call that takes a NUL-terminated string).
std::wstring widen(std::string_view text);

// UTF-16 up to its terminating NUL (a null pointer is the empty text) to UTF-8; an unpaired
// surrogate half becomes U+FFFD.
std::string narrow(const wchar_t* text);

// The value of an environment variable (its name matched without regard to case); an unset
// variable reads as the empty text.
std::string environmentVariable(std::string_view name);

// The system's message for a Win32 error code or an HRESULT, without the trailing line break;
// "error 0x%08x" when the system has no text for it.
std::string systemMessage(DWORD code);
} // namespace quillmere
