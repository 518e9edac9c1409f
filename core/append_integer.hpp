// Appending an integer's decimal text to a string, without a temporary string or a locale.
#pragma once

#include <charconv>
#include <concepts>
#include <string>

namespace quillmere
{
// Appends `value` in decimal: a minus sign for a negative number, no leading zeros.
template <std::integral Integer> void appendInteger(std::string& out, Integer value)
{
    // 20 digits and a sign hold every 64-bit value.
    char digits[24];
    out.append(digits, std::to_chars(digits, digits + sizeof digits, value).ptr);
}
} // namespace quillmere
