// Conversions between the shell's UTF-8 text and the UTF-16 text of Windows calls.
#pragma once

#include <string>
#include <string_view>

namespace quillmere
{
// UTF-8 to UTF-16. Each byte that is not part of valid UTF-8 becomes U+FFFD.
std::u16string utf8ToUtf16(std::string_view text);

// UTF-16 to UTF-8. An unpaired surrogate half becomes U+FFFD.
std::string utf16ToUtf8(std::u16string_view text);

// Appends the UTF-8 form of one code point (U+FFFD for a surrogate or a value past U+10FFFF).
void appendUtf8(std::string& out, char32_t codePoint);

// Length of the valid UTF-8 sequence at the start of `text`, or 0 when its first byte does not
// begin one (overlong forms, surrogates and values past U+10FFFF are invalid).
std::size_t validUtf8Length(std::string_view text, char32_t* codePoint = nullptr);

// Whether `a` and `b` are the same text when ASCII letters are compared without regard to case;
// every other byte must match exactly.
bool equalsIgnoringCase(std::string_view a, std::string_view b);
} // namespace quillmere
