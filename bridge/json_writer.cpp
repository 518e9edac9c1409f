// The bridge's JSON writer: the string form, whole values and numbers in their shortest digits.
#include "bridge/json_writer.hpp"

#include "core/append_integer.hpp"
#include "core/text.hpp"

#include <array>
#include <cmath>
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace quillmere
{
namespace
{
// What to do with each byte value: 0 copies it, 1 escapes it, 2 looks at a UTF-8 sequence.
constexpr std::array<unsigned char, 256> byteActions = []
{
    std::array<unsigned char, 256> actions{};
    for (std::size_t i = 0; i < 0x20; ++i)
        actions[i] = 1;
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
        if (value.is_number_unsigned())
            appendInteger(out, value.get_ref<const std::uint64_t&>());
        else
            appendInteger(out, value.get_ref<const std::int64_t&>());
        return std::nullopt;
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

// A positive finite number's decimal digits (the first not zero) and the power of ten of the
// first digit.
struct Decimal
{
    std::string digits;
    int exponent = 0;
};

// The decimal form of printf's "%.*e" text for a positive number.
Decimal readScientific(const char* text)
{
    Decimal decimal;
    const char* p = text;
    for (; *p != 'e'; ++p)
        if (*p >= '0' && *p <= '9')
            decimal.digits.push_back(*p);
    decimal.exponent = std::atoi(p + 1);
    return decimal;
}

// -1, 0 or 1 as `decimal` lies below, at or above the positive `bound`. The bounds used here
// have at most 55 significant bits, and no decimal of 17 digits comes within 80 digits of such a
// number without being it, so 81 correctly rounded digits decide.
int compareDecimal(const Decimal& decimal, long double bound)
{
    char text[128];
    std::snprintf(text, sizeof text, "%.80Le", bound);
    const Decimal other = readScientific(text);
    if (decimal.exponent != other.exponent)
        return decimal.exponent < other.exponent ? -1 : 1;
    for (std::size_t i = 0; i < other.digits.size(); ++i)
    {
        const char digit = i < decimal.digits.size() ? decimal.digits[i] : '0';
        if (digit != other.digits[i])
            return digit < other.digits[i] ? -1 : 1;
    }
    return 0;
}

// Whether a correct reader turns `decimal` back into `magnitude` (positive, finite): it lies
// between the midpoints to the neighbouring doubles, or on one when the mantissa is even. The
// midpoints are exact in long double. (mingw's strtod misreads some decimals next to powers of
// two, so it cannot be the judge.)
bool readsBackAs(const Decimal& decimal, double magnitude)
{
    const double below = std::nextafter(magnitude, 0.0);
    const double above = std::nextafter(magnitude, std::numeric_limits<double>::infinity());
    const long double value = magnitude;
    const long double low = (value + below) / 2;
    const long double high = std::isinf(above) ? value + (value - below) / 2 : (value + above) / 2;
    std::uint64_t bits = 0;
    std::memcpy(&bits, &magnitude, sizeof bits);
    const bool even = bits % 2 == 0;
    const int fromLow = compareDecimal(decimal, low);
    const int fromHigh = compareDecimal(decimal, high);
    return (fromLow > 0 || (fromLow == 0 && even)) && (fromHigh < 0 || (fromHigh == 0 && even));
}

// The fewest digits that read back as `magnitude`, and of those the nearest, as std::to_chars
// finds them. std::to_chars for double brings some 170 KiB of tables into the executable; the C
// library's printf and strtod are linked anyway and printf rounds correctly, so this asks them
// instead: each precision's correctly rounded digits, and, since the numbers that read back as a
// power of two reach further above it than below, the next digits up when those fall short.
Decimal shortestDecimal(double magnitude)
{
    const double below = std::nextafter(magnitude, 0.0);
    const double above = std::nextafter(magnitude, std::numeric_limits<double>::infinity());
    Decimal decimal;
    for (int precision = 0;; ++precision)
    {
        char text[40];
        std::snprintf(text, sizeof text, "%.*e", precision, magnitude);
        decimal = readScientific(text);
        // Seventeen digits always read back.
        if (precision >= 16)
            break;
        // strtod is at most one step off, so digits it reads further away are too few; only the
        // last few candidates need the exact test.
        const double read = std::strtod(text, nullptr);
        if (read != magnitude && read != below && read != above)
            continue;
        if (readsBackAs(decimal, magnitude))
            break;
        if (compareDecimal(decimal, magnitude) < 0)
        {
            Decimal up = decimal;
            std::size_t i = up.digits.size();
            while (i > 0 && up.digits[i - 1] == '9')
                up.digits[--i] = '0';
            if (i == 0)
            {
                up.digits.insert(up.digits.begin(), '1');
                up.digits.pop_back();
                ++up.exponent;
            }
            else
                ++up.digits[i - 1];
            if (readsBackAs(up, magnitude))
                return up;
        }
    }
    while (decimal.digits.size() > 1 && decimal.digits.back() == '0')
        decimal.digits.pop_back();
    return decimal;
}

// Appends a finite number as std::to_chars(first, last, value) writes it: the shortest digits in
// fixed or scientific notation, whichever is shorter, fixed on a tie; a whole number in fixed
// notation is written exactly.
void appendShortest(std::string& out, double value)
{
    if (value == 0)
    {
        out.append(std::signbit(value) ? "-0" : "0");
        return;
    }
    const double magnitude = std::fabs(value);
    const Decimal decimal = shortestDecimal(magnitude);
    const std::string& digits = decimal.digits;
    const int count = static_cast<int>(digits.size());
    const int exponent = decimal.exponent;

    std::string scientific(1, digits[0]);
    if (count > 1)
        scientific.append(".").append(digits, 1);
    char power[16];
    std::snprintf(power, sizeof power, "e%c%02d", exponent < 0 ? '-' : '+', std::abs(exponent));
    scientific.append(power);

    std::string fixed;
    if (exponent >= count - 1)
    {
        char whole[320]; // DBL_MAX has 309 digits
        std::snprintf(whole, sizeof whole, "%.0f", magnitude);
        fixed = whole;
    }
    else if (exponent >= 0)
        fixed.append(digits, 0, static_cast<std::size_t>(exponent + 1))
            .append(".")
            .append(digits, static_cast<std::size_t>(exponent + 1));
    else
        fixed.append("0.").append(static_cast<std::size_t>(-exponent - 1), '0').append(digits);

    if (value < 0)
        out.push_back('-');
    out.append(fixed.size() <= scientific.size() ? fixed : scientific);
}

} // namespace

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
        if (length == 0 || codePoint == 0x2028 || codePoint == 0x2029)
        {
            out.append(data + runStart, i - runStart);
            appendUnicodeEscape(out, length == 0 ? 0xFFFDu : static_cast<unsigned>(codePoint));
            i += length == 0 ? 1 : length;
            runStart = i;
            continue;
        }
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

std::optional<std::string> appendJsonNumber(std::string& out, double value)
{
    if (std::isnan(value))
        return std::string("json: unsupported value: NaN");
    if (std::isinf(value))
        return std::string(value > 0 ? "json: unsupported value: +Inf"
                                     : "json: unsupported value: -Inf");
    appendShortest(out, value);
    return std::nullopt;
}

std::optional<std::string> appendJson(std::string& out, const nlohmann::json& value)
{
    return appendValue(out, value, 0);
}
} // namespace quillmere
