// Text handling of the stand-in WebView2 runtime.
#include "win32/tests/standin/standin_text.hpp"

#include "core/text.hpp"

#include <charconv>
#include <cstdio>

namespace quillmere::standin
{
namespace
{
// On Windows wchar_t is 16 bits wide, so a code point above U+FFFF arrives as a high surrogate
// followed by a low one. Either half without its partner has no UTF-8 form and needs an escape.
bool isHighSurrogate(wchar_t unit)
{
    return unit >= 0xD800 && unit <= 0xDBFF;
}
bool isLowSurrogate(wchar_t unit)
{
    return unit >= 0xDC00 && unit <= 0xDFFF;
}

// Writes a backslash, a "u" and four hex digits: six characters and the terminator, which fit the
// 8-byte buffer. The mask holds the width at four digits whatever the argument.
void appendUnitEscape(std::string& out, unsigned unit)
{
    char buffer[8];
    std::snprintf(buffer, sizeof buffer, "\\u%04x", unit & 0xFFFFu);
    out += buffer;
}

// Gives exactly one char per unit, so lengths carry over to the callers' checks. A unit outside
// ASCII turns into '?', which no number contains, so the parsers below reject such text instead of
// misreading it.
std::string narrow(std::wstring_view text)
{
    std::string out;
    for (wchar_t unit : text)
        out += unit < 0x80 ? static_cast<char>(unit) : '?';
    return out;
}

std::wstring widen(std::string_view utf8)
{
    const std::u16string wide = utf8ToUtf16(utf8);
    return std::wstring(wide.begin(), wide.end());
}

// Parses as unsigned because failure codes have the top bit set: 80004005 does not fit a signed
// 32-bit parse, but casts to the negative HRESULT. A bare "0x" keeps its prefix (the length must
// exceed 2), so parsing stops at the "x" and the result is nullopt. Values wider than 32 bits fail
// too.
std::optional<std::int32_t> parseCode(std::wstring_view text)
{
    std::string digits = narrow(text);
    std::string_view view = digits;
    if (view.size() > 2 && view[0] == '0' && (view[1] == 'x' || view[1] == 'X'))
        view.remove_prefix(2);
    std::uint32_t value = 0;
    const auto [end, error] = std::from_chars(view.data(), view.data() + view.size(), value, 16);
    if (view.empty() || error != std::errc{} || end != view.data() + view.size())
        return std::nullopt;
    return static_cast<std::int32_t>(value);
}

// A plain decimal number of the given type, nothing before or after it.
template <typename Number = int> std::optional<Number> parseDecimal(std::wstring_view text)
{
    const std::string digits = narrow(text);
    Number value = 0;
    // The range comes from Number itself: a value too large for it is an error, and an unsigned
    // type refuses a minus sign, so "-1" is no call count. Leading blanks or a plus sign fail as
    // well.
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (digits.empty() || error != std::errc{} || end != digits.data() + digits.size())
        return std::nullopt;
    return value;
}

// Undoes the escapes of an `s` line. Returns nullopt for an unknown or cut-off escape.
std::optional<std::wstring> unescapeMessage(std::wstring_view text)
{
    std::wstring out;
    for (std::size_t i = 0; i < text.size(); ++i)
    {
        if (text[i] != L'\\')
        {
            out += text[i];
            continue;
        }
        // Steps onto the character after the backslash; a backslash at the very end has none and
        // counts as cut off.
        if (++i == text.size())
            return std::nullopt;
        switch (text[i])
        {
        case L'\\':
            out += L'\\';
            break;
        case L'n':
            out += L'\n';
            break;
        case L'r':
            out += L'\r';
            break;
        case L't':
            out += L'\t';
            break;
        case L'u':
        {
            // Near the end of the text substr returns fewer than four characters. The size test
            // below is what catches that, since "12" alone would parse as valid hex.
            const std::string hex = narrow(text.substr(i + 1, 4));
            unsigned unit = 0;
            const auto [end, error] =
                std::from_chars(hex.data(), hex.data() + hex.size(), unit, 16);
            if (hex.size() != 4 || error != std::errc{} || end != hex.data() + hex.size())
                return std::nullopt;
            out += static_cast<wchar_t>(unit);
            // Leaves i on the last hex digit; the loop's own increment then moves past it.
            i += 4;
            break;
        }
        default:
            return std::nullopt;
        }
    }
    return out;
}
} // namespace

std::string recordText(std::wstring_view text)
{
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i)
    {
        const wchar_t unit = text[i];
        // Pairs must be tried before the lone-surrogate branch, which would otherwise escape both
        // halves.
        if (isHighSurrogate(unit) && i + 1 < text.size() && isLowSurrogate(text[i + 1]))
        {
            // For D83D DE00: 0x3D shifted left by 10 is 0xF400, plus 0x200, plus 0x10000, gives
            // U+1F600.
            const char32_t codePoint =
                0x10000 + ((static_cast<char32_t>(unit) - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            appendUtf8(out, codePoint);
            // The low half was used up here; without the skip it would be escaped again as a lone
            // surrogate.
            ++i;
        }
        else if (isHighSurrogate(unit) || isLowSurrogate(unit))
            appendUnitEscape(out, unit);
        else if (unit == L'\\')
            out += "\\\\";
        else if (unit == L'\r')
            out += "\\r";
        else if (unit == L'\n')
            out += "\\n";
        else if (unit == L'\t')
            out += "\\t";
        else if (unit < 0x20)
            appendUnitEscape(out, unit);
        else
            appendUtf8(out, static_cast<char32_t>(unit));
    }
    return out;
}

std::string recordArgument(const wchar_t* text)
{
    return text ? recordText(text) : "(null)";
}

// The cast to unsigned shows a negative code by its bits, so E_FAIL prints as 80004005 and S_OK,
// zero-padded, as 00000000.
std::string codeText(std::int32_t code)
{
    char buffer[12];
    std::snprintf(buffer, sizeof buffer, "%08x", static_cast<unsigned>(code));
    return buffer;
}

std::wstring jsonString(std::wstring_view text)
{
    std::wstring out = L"\"";
    for (std::size_t i = 0; i < text.size(); ++i)
    {
        const wchar_t unit = text[i];
        const bool pairedHigh =
            isHighSurrogate(unit) && i + 1 < text.size() && isLowSurrogate(text[i + 1]);
        // Pairs are copied through as two units here, so the loop also visits the low half and has
        // to look back to know that it belongs to a pair.
        const bool pairedLow = isLowSurrogate(unit) && i > 0 && isHighSurrogate(text[i - 1]);
        if (unit == L'"' || unit == L'\\')
        {
            out += L'\\';
            out += unit;
        }
        else if (unit == L'\n')
            out += L"\\n";
        else if (unit == L'\r')
            out += L"\\r";
        else if (unit == L'\t')
            out += L"\\t";
        else if (unit == L'\b')
            out += L"\\b";
        else if (unit == L'\f')
            out += L"\\f";
        else if (unit < 0x20 ||
                 ((isHighSurrogate(unit) || isLowSurrogate(unit)) && !pairedHigh && !pairedLow))
        {
            std::string escape;
            appendUnitEscape(escape, unit);
            out += widen(escape);
        }
        else
            out += unit;
    }
    out += L'"';
    return out;
}

// Splits at each ';' and then at the first '=', so a value may contain '=' but not ';'. Nothing
// stops the parse: a faulty setting adds an error and the next one is read. When a key is
// repeated, the later setting is applied over the earlier.
Configuration parseConfiguration(std::wstring_view text)
{
    Configuration config;
    while (!text.empty())
    {
        const std::size_t end = text.find(L';');
        const std::wstring_view setting = text.substr(0, end);
        text = end == std::wstring_view::npos ? std::wstring_view{} : text.substr(end + 1);
        if (setting.empty())
            continue;
        const std::size_t equals = setting.find(L'=');
        if (equals == std::wstring_view::npos)
        {
            config.errors.push_back("setting without '=': " + recordText(setting));
            continue;
        }
        const std::wstring_view key = setting.substr(0, equals);
        const std::wstring_view value = setting.substr(equals + 1);
        bool valid = true;
        // Assigns the parse result directly, so a bad value leaves the optional empty, as if the
        // key had not been given.
        auto code = [&](std::optional<std::int32_t>& field)
        {
            field = parseCode(value);
            valid = field.has_value();
        };
        // Unlike `code`, keeps the field's present value when parsing fails, so a bad count leaves
        // the default in force.
        auto count = [&]<typename Number>(Number& field)
        {
            const std::optional<Number> parsed = parseDecimal<Number>(value);
            valid = parsed.has_value();
            if (parsed)
                field = *parsed;
        };
        // The order of the branches matters where a key appears twice:
        // "controller-completion=never" has to match before the branch that reads the value as hex
        // and would report it as bad.
        if (key == L"record")
            config.recordPath = value;
        else if (key == L"messages")
            config.messagesPath = value;
        else if (key == L"env-result")
            code(config.envResult);
        else if (key == L"env-completion")
            code(config.envCompletion);
        else if (key == L"controller-result")
            code(config.controllerResult);
        else if (key == L"controller-completion" && value == L"never")
            config.controllerNeverCompletes = true;
        else if (key == L"controller-completion")
            code(config.controllerCompletion);
        else if (key == L"complete-at-close" && value == L"environment")
            config.completeAtClose = Completion::environment;
        else if (key == L"complete-at-close" && value == L"controller")
            config.completeAtClose = Completion::controller;
        else if (key == L"complete-at-close")
            valid = false;
        else if (key == L"navigate-result")
            code(config.navigateResult);
        else if (key == L"stamp")
            config.stampPath = value;
        else if (key == L"navigate-exit")
            code(config.navigateExit);
        else if (key == L"settings-result")
            code(config.settingsResult);
        else if (key == L"settings-last-error")
        {
            config.settingsLastError = parseDecimal(value);
            valid = config.settingsLastError.has_value();
        }
        else if (key == L"soak")
            config.soakPath = value;
        else if (key == L"soak-calls")
            count(config.soakCalls);
        else if (key == L"soak-burst")
        {
            count(config.soakBurst);
            // Combined with the earlier result, because a failed parse leaves the default of 100
            // in the field, and testing that alone would hide an error such as "1x".
            valid = valid && config.soakBurst > 0;
        }
        else if (key == L"soak-gap")
            count(config.soakGapMs);
        else if (key == L"soak-interval")
            count(config.soakIntervalMs);
        else if (key == L"soak-settle")
            config.soakSettle = value;
        else if (key == L"permission")
        {
            config.permission = parseDecimal(value);
            valid = config.permission.has_value();
        }
        else if (key == L"process-failed")
        {
            config.processFailed = parseDecimal(value);
            valid = config.processFailed.has_value();
        }
        else if (key == L"process-failed-times")
            count(config.processFailedTimes);
        else
        {
            config.errors.push_back("unknown key: " + recordText(key));
            continue;
        }
        if (!valid)
            config.errors.push_back("bad value: " + recordText(setting));
    }
    return config;
}

std::vector<PageMessage> parseMessages(std::string_view fileText, std::vector<std::string>& errors)
{
    std::vector<PageMessage> messages;
    std::size_t lineNumber = 0;
    while (!fileText.empty())
    {
        const std::size_t end = fileText.find('\n');
        std::string_view line = fileText.substr(0, end);
        fileText = end == std::string_view::npos ? std::string_view{} : fileText.substr(end + 1);
        // Counted before blank lines are skipped, so the number in an error matches the line in
        // the file.
        ++lineNumber;
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        if (line.empty())
            continue;
        const std::wstring wide = widen(line);
        // The offset is chosen by length because substr throws when it starts past the end, as it
        // would for a one-character line.
        const std::wstring_view body = std::wstring_view(wide).substr(wide.size() >= 2 ? 2 : 0);
        if (wide.size() >= 2 && wide[0] == L's' && wide[1] == L' ')
        {
            // A failed unescape falls through to the error below, the same one that lines of an
            // unknown kind reach.
            if (std::optional<std::wstring> text = unescapeMessage(body))
            {
                messages.push_back({true, std::move(*text)});
                continue;
            }
        }
        else if (wide.size() >= 2 && wide[0] == L'j' && wide[1] == L' ')
        {
            // The JSON text is taken as it stands: it is not validated and its backslashes are not
            // undone.
            messages.push_back({false, std::wstring(body)});
            continue;
        }
        errors.push_back("bad message line " + std::to_string(lineNumber) + ": " +
                         recordText(wide));
    }
    return messages;
}
} // namespace quillmere::standin
