// The non-template parts of argument conversion (see argument_conversion.hpp).
#include "bridge/argument_conversion.hpp"

#include "bridge/json_writer.hpp"

#include <cmath>

namespace quillmere::bridge_detail
{
namespace
{
std::string numberText(const Json& value)
{
    std::string text;
    if (value.is_number_float())
    {
        // Finite numbers only reach here from a parse; the reader turns overflow into infinity.
        if (appendJsonNumber(text, value.get_ref<const double&>()))
            return value.get_ref<const double&>() > 0 ? "+Inf" : "-Inf";
        return text;
    }
    return value.dump();
}

std::optional<std::string> outOfRange(const Json& value, std::string_view typeName)
{
    // For 300 read into an int8 the text is "number 300 does not fit int8".
    return "number " + numberText(value) + " does not fit " + std::string(typeName);
}

// An integral number held as a double: whether it is one, and within [-2^63, 2^64).
bool isWhole(double number)
{
    // Infinity equals its own truncation, so it has to be excluded separately. No range is checked
    // here: both callers bound the number before casting it.
    return std::isfinite(number) && std::trunc(number) == number;
}
} // namespace

std::string typeMismatch(std::string_view expected, const Json& found)
{
    return "type must be " + std::string(expected) + ", but is " + found.type_name();
}

// Each stored form of number is brought into `out` as 64 bits first, and only then held against
// the target type's limits. `out` may therefore already be written when an error is returned, so
// fromJson uses it only on success.
std::optional<std::string> readSigned(const Json& value, std::int64_t minimum, std::int64_t maximum,
                                      std::string_view typeName, std::int64_t& out)
{
    // is_number_integer() is also true for unsigned values, which the parser uses for non-negative
    // integers, hence the second test.
    if (value.is_number_integer() && !value.is_number_unsigned())
        out = value.get_ref<const std::int64_t&>();
    else if (value.is_number_unsigned())
    {
        // Compared while still unsigned: 2^63 cast first would turn negative and could slip past
        // the maximum.
        const auto number = value.get_ref<const std::uint64_t&>();
        if (number > static_cast<std::uint64_t>(maximum))
            return outOfRange(value, typeName);
        out = static_cast<std::int64_t>(number);
    }
    else if (value.is_number_float())
    {
        // Whole numbers in float notation are accepted: 1e2 reads as 100, while 1.5 is an error.
        const double number = value.get_ref<const double&>();
        if (!isWhole(number))
            return std::isfinite(number) ? "number " + numberText(value) + " is not an integer"
                                         : outOfRange(value, typeName);
        // 2^63 is the first double past the signed 64-bit range.
        if (number < -9223372036854775808.0 || number >= 9223372036854775808.0)
            return outOfRange(value, typeName);
        // Casting a double outside the target's range is undefined behaviour, so the bounds above
        // must come first.
        out = static_cast<std::int64_t>(number);
    }
    else
        return typeMismatch("number", value);
    if (out < minimum || out > maximum)
        return outOfRange(value, typeName);
    return std::nullopt;
}

std::optional<std::string> readUnsigned(const Json& value, std::uint64_t maximum,
                                        std::string_view typeName, std::uint64_t& out)
{
    if (value.is_number_unsigned())
        out = value.get_ref<const std::uint64_t&>();
    else if (value.is_number_integer())
        return outOfRange(value, typeName); // a negative number
    else if (value.is_number_float())
    {
        const double number = value.get_ref<const double&>();
        if (!isWhole(number))
            return std::isfinite(number) ? "number " + numberText(value) + " is not an integer"
                                         : outOfRange(value, typeName);
        // The upper bound is 2^64, excluded because the largest uint64 is one less.
        if (number < 0 || number >= 18446744073709551616.0)
            return outOfRange(value, typeName);
        out = static_cast<std::uint64_t>(number);
    }
    else
        return typeMismatch("number", value);
    if (out > maximum)
        return outOfRange(value, typeName);
    return std::nullopt;
}

// The maximum guards fromJson's narrowing cast: 1e39 is a finite double but exceeds float's limit
// of about 3.4e38, so it is refused.
std::optional<std::string> readFloating(const Json& value, double maximum,
                                        std::string_view typeName, double& out)
{
    if (!value.is_number())
        return typeMismatch("number", value);
    // Integers are accepted too, but beyond 2^53 they may be rounded: 9007199254740993 becomes
    // 9007199254740992.
    out = value.get<double>();
    if (std::isfinite(out) && std::fabs(out) > maximum)
        return outOfRange(value, typeName);
    return std::nullopt;
}

Json parseArgument(std::string_view text, std::optional<std::string>& error)
{
    try
    {
        return Json::parse(text);
    }
    catch (const Json::parse_error& parseError)
    {
        error = jsonReaderMessage(parseError);
        // fromJson would accept this null as a valid argument, so convertArguments must test
        // `error` before converting.
        return Json();
    }
}

bool readPlainText(std::string_view text, std::string& out)
{
    if (text == "null")
        return true;
    // The size test keeps a lone quote from counting as both the opening and the closing one.
    if (text.size() < 2 || text.front() != '"' || text.back() != '"')
        return false;
    // Bytes of multi-byte UTF-8 fail the test below whether char is signed (negative) or unsigned
    // (above 0x7e). `out` is assigned only after the whole scan, so the reader still gets a fresh
    // target.
    const std::string_view inner = text.substr(1, text.size() - 2);
    for (const char c : inner)
        if (c < 0x20 || c > 0x7e || c == '"' || c == '\\')
            return false;
    out.assign(inner);
    return true;
}
} // namespace quillmere::bridge_detail
