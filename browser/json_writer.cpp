// The bridge's JSON writer (see json_writer.hpp).
#include "browser/json_writer.hpp"

#include "browser/text.hpp"

#include <array>
#include <charconv>
#include <cmath>

namespace quillmere
{
namespace
{
// What to do with each byte value: 0 copies it, 1 escapes it, 2 looks at a UTF-8 sequence.
constexpr std::array<unsigned char, 256> byteActions = []
{
    // Value initialisation sets the whole table to 0, so plain ASCII, DEL included, is copied
    // unless a loop below says otherwise.
    std::array<unsigned char, 256> actions{};
    for (std::size_t i = 0; i < 0x20; ++i)
        actions[i] = 1;
    // JSON itself requires the quote and the backslash. The other three are escaped so that the
    // result can stand inside HTML, where a text such as </script> would end the element.
    for (unsigned char c : {'"', '\\', '<', '>', '&'})
        actions[c] = 1;
    for (std::size_t i = 0x80; i < 0x100; ++i)
        actions[i] = 2;
    return actions;
}();

constexpr char hexDigits[] = "0123456789abcdef";

void appendUnicodeEscape(std::string& out, unsigned value)
{
    const char escape[6] = {'\\',
                            'u',
                            hexDigits[(value >> 12) & 0xF],
                            hexDigits[(value >> 8) & 0xF],
                            hexDigits[(value >> 4) & 0xF],
                            hexDigits[value & 0xF]};
    // The array has no terminating NUL, so its length has to be passed.
    out.append(escape, sizeof escape);
}

void appendEscapedByte(std::string& out, unsigned char c)
{
    switch (c)
    {
    case '"':
        out.append("\\\"");
        return;
    case '\\':
        out.append("\\\\");
        return;
    case '\b':
        out.append("\\b");
        return;
    case '\f':
        out.append("\\f");
        return;
    case '\n':
        out.append("\\n");
        return;
    case '\r':
        out.append("\\r");
        return;
    case '\t':
        out.append("\\t");
        return;
    default:
        appendUnicodeEscape(out, c);
        return;
    }
}

// Deep enough for any value a host function returns; a limit keeps hostile nesting from
// exhausting the stack.
constexpr int maximumDepth = 512;

// Returns nullopt on success, otherwise the error text. After an error out keeps what was written
// so far, so the caller must discard it: [1.0, -Inf] leaves "[1,".
std::optional<std::string> appendValue(std::string& out, const nlohmann::json& value, int depth)
{
    using Type = nlohmann::json::value_t;
    switch (value.type())
    {
    case Type::null:
        out.append("null");
        return std::nullopt;
    case Type::boolean:
        out.append(value.get_ref<const bool&>() ? "true" : "false");
        return std::nullopt;
    case Type::number_integer:
    case Type::number_unsigned:
    {
        char digits[24];
        // The two integer kinds are read separately because values above 9223372036854775807 exist
        // just as unsigned and would turn negative if read as signed. The longest text of either
        // kind is 20 characters, so the buffer suffices.
        const auto end = value.is_number_unsigned()
                             ? std::to_chars(digits, digits + sizeof digits,
                                             value.get_ref<const std::uint64_t&>())
                                   .ptr
                             : std::to_chars(digits, digits + sizeof digits,
                                             value.get_ref<const std::int64_t&>())
                                   .ptr;
        out.append(digits, end);
        return std::nullopt;
    }
    case Type::number_float:
        return appendJsonNumber(out, value.get_ref<const double&>());
    case Type::string:
        appendJsonString(out, value.get_ref<const std::string&>());
        return std::nullopt;
    case Type::array:
    case Type::object:
        break;
    case Type::binary:
        return std::string("json: binary data has no JSON form");
    case Type::discarded:
        return std::string("json: a discarded value has no JSON form");
    }
    // depth counts the enclosing containers, so 512 nested ones pass and the 513th is refused
    // before its bracket is written. Scalars have returned above and are not limited.
    if (depth >= maximumDepth)
        return std::string("json: value nested deeper than ") + std::to_string(maximumDepth) +
               " levels";
    const bool isArray = value.is_array();
    out.push_back(isArray ? '[' : '{');
    bool first = true;
    for (auto it = value.begin(); it != value.end(); ++it)
    {
        if (!first)
            out.push_back(',');
        first = false;
        if (!isArray)
        {
            appendJsonString(out, it.key());
            out.push_back(':');
        }
        if (auto error = appendValue(out, *it, depth + 1))
            return error;
    }
    out.push_back(isArray ? ']' : '}');
    return std::nullopt;
}
} // namespace

// Bytes that need no change are gathered into a run from runStart to i and copied together. For
// a<b the "<" flushes "a", its escape follows, runStart moves to 2 and the "b" is copied after the
// loop.
void appendJsonString(std::string& out, std::string_view text)
{
    // Most texts need few escapes; one reservation spares the doubling steps on long ones.
    out.reserve(out.size() + text.size() + 2);
    out.push_back('"');
    const char* const data = text.data();
    const std::size_t size = text.size();
    std::size_t runStart = 0;
    std::size_t i = 0;
    while (i < size)
    {
        const auto c = static_cast<unsigned char>(data[i]);
        const unsigned char action = byteActions[c];
        if (action == 0)
        {
            ++i;
            continue;
        }
        if (action == 1)
        {
            out.append(data + runStart, i - runStart);
            appendEscapedByte(out, c);
            runStart = ++i;
            continue;
        }
        char32_t codePoint = 0;
        const std::size_t length = validUtf8Length(text.substr(i), &codePoint);
        // U+2028 and U+2029 are valid in JSON but end a line in older JavaScript string literals,
        // so they are escaped to let the output serve as script source.
        if (length == 0 || codePoint == 0x2028 || codePoint == 0x2029)
        {
            out.append(data + runStart, i - runStart);
            appendUnicodeEscape(out, length == 0 ? 0xFFFDu : static_cast<unsigned>(codePoint));
            i += length == 0 ? 1 : length;
            runStart = i;
            continue;
        }
        // A valid sequence just joins the run and is later copied as UTF-8.
        i += length;
    }
    out.append(data + runStart, size - runStart);
    out.push_back('"');
}

std::string jsonString(std::string_view text)
{
    std::string out;
    out.reserve(text.size() + 2);
    appendJsonString(out, text);
    return out;
}

// NaN and the infinities have no JSON form and are refused before out is touched.
std::optional<std::string> appendJsonNumber(std::string& out, double value)
{
    if (std::isnan(value))
        return std::string("json: unsupported value: NaN");
    if (std::isinf(value))
        return std::string(value > 0 ? "json: unsupported value: +Inf"
                                     : "json: unsupported value: -Inf");
    char digits[32];
    // Without a format argument to_chars gives the shortest text that reads back as the same
    // double, independent of the locale: 3.0 becomes 3 and 0.5 stays 0.5. Such text fits in 32
    // characters.
    const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    out.append(digits, end);
    return std::nullopt;
}

std::optional<std::string> appendJson(std::string& out, const nlohmann::json& value)
{
    return appendValue(out, value, 0);
}
} // namespace quillmere
