// Text handling of the stand-in WebView2 runtime: record escaping, the JSON form of page
// messages, and the parsing of its configuration and message files.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillmere::standin
{
// One message a page posts: a string, or another value given by its JSON text.
struct PageMessage
{
    bool isString = true;
    std::wstring text; // the string itself, or the JSON text of a non-string value
};

// A completion that the stand-in can hold back until a window closes.
enum class Completion
{
    environment,
    controller,
};

struct Configuration
{
    std::wstring recordPath;
    std::optional<std::int32_t> envResult;
    std::optional<std::int32_t> envCompletion;
    std::optional<std::int32_t> controllerResult;
    std::optional<std::int32_t> controllerCompletion;
    bool controllerNeverCompletes = false; // the controller request is accepted and never answered
    std::optional<Completion> completeAtClose; // posted when a top-level window is destroyed
    std::optional<std::int32_t> navigateResult;
    std::optional<std::int32_t> settingsResult; // get_Settings fails with this code
    std::optional<int> settingsLastError;       // put_AreDevToolsEnabled leaves this last error
    std::wstring messagesPath;
    std::optional<int> permission;
    std::optional<int> processFailed;         // a ProcessFailed of this kind after a navigation
    std::uint32_t processFailedTimes = 1;     // ... after each of this many navigations or reloads
    std::wstring stampPath;                   // Navigate appends its time and peak memory here
    std::optional<std::int32_t> navigateExit; // the process ends with this code after Navigate
    std::wstring soakPath;                    // a soak runs after the first Navigate, reported here
    std::uint64_t soakCalls = 1000;
    std::uint64_t soakBurst = 100;
    std::uint32_t soakGapMs = 10;
    std::uint32_t soakIntervalMs = 10000;
    std::wstring soakSettle; // the prefix of each settling script, "{id}" standing for the call
    std::vector<std::string> errors; // one `config-error` detail per bad setting
};

// UTF-16 text as one record field: UTF-8 with \\, \r, \n, \t, other controls below U+0020 and
// unpaired surrogates escaped (\uXXXX, lower-case hex).
std::string recordText(std::wstring_view text);

// The text of a nullable UTF-16 argument: recordText, or "(null)".
std::string recordArgument(const wchar_t* text);

// A result code as eight lower-case hexadecimal digits.
std::string codeText(std::int32_t code);

// The JSON string literal of `text`, as JSON.stringify writes it (lone surrogates as \uXXXX).
std::wstring jsonString(std::wstring_view text);

// Parses `key=value;key=value`. Unknown keys and bad values land in `errors`.
Configuration parseConfiguration(std::wstring_view text);

// Parses a message file (UTF-8; `s <text>` or `j <json>` per line, CR LF accepted). Bad lines
// are skipped and described in `errors`.
std::vector<PageMessage> parseMessages(std::string_view fileText, std::vector<std::string>& errors);
} // namespace quillmere::standin
