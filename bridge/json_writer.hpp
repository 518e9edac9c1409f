// The bridge's JSON writer: the escaped string form used in every script sent to a page, and
// the writing of whole values, which fails for values that have no JSON form.
#pragma once

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <string_view>

namespace quillmere
{
// Appends `text` as a quoted JSON string. Besides the escapes JSON requires, `<`, `>`, `&`,
// U+2028 and U+2029 are escaped so the result is safe inside HTML and inside script text, and
// each byte that is not part of valid UTF-8 becomes \ufffd; the output never holds a NUL.
void appendJsonString(std::string& out, std::string_view text);

// `text` as a quoted JSON string in the form of appendJsonString.
std::string jsonString(std::string_view text);

// Appends `value` as compact JSON text, strings in the form of appendJsonString. Returns the
// error text when the value has no JSON form (a number that is not finite, binary data, nesting
// deeper than the writer follows); `out` then holds a partial text.
std::optional<std::string> appendJson(std::string& out, const nlohmann::json& value);

// Appends a number that is not an integer; returns the error text when it is not finite.
std::optional<std::string> appendJsonNumber(std::string& out, double value);
} // namespace quillmere
