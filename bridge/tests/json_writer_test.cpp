// The writer's string form, which every script sent to a page relies on, and value writing.
#include "bridge/json_writer.hpp"

#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>

namespace quillmere
{
namespace
{
TEST(JsonWriter, StringForm)
{
    struct Case
    {
        std::string text;
        std::string written; // without the quotes
    };
    const Case cases[] = {
        {"plain text", "plain text"},
        {"\"quoted\" back\\slash /", "\\\"quoted\\\" back\\\\slash /"},
        {"\b\f\n\r\t", "\\b\\f\\n\\r\\t"},
        {std::string("\0\x01\x1f", 3), "\\u0000\\u0001\\u001f"},
        {"</script><!-- & -->", "\\u003c/script\\u003e\\u003c!-- \\u0026 --\\u003e"},
        {"\x7f", "\x7f"}, // DEL stays
        {"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"}, // é € 😀
        {"a\xE2\x80\xA8"
         "b\xE2\x80\xA9"
         "c",
         "a\\u2028b\\u2029c"},
        {"\xE2\x80\xA7\xE2\x80\xAA", "\xE2\x80\xA7\xE2\x80\xAA"}, // the neighbours stay
        // Each byte outside valid UTF-8 on its own.
        {"\x80", "\\ufffd"},
        {"\xff\xfe", "\\ufffd\\ufffd"},
        {"\xC0\xAF", "\\ufffd\\ufffd"}, // overlong '/'
        {"\xE2\x82"
         "A",
         "\\ufffd\\ufffdA"},                                  // cut short
        {"\xED\xA0\x80", "\\ufffd\\ufffd\\ufffd"},            // an encoded surrogate
        {"\xF4\x90\x80\x80", "\\ufffd\\ufffd\\ufffd\\ufffd"}, // past U+10FFFF
        {"x\xE2\x80", "x\\ufffd\\ufffd"},                     // cut short at the end
    };
    for (const Case& c : cases)
        EXPECT_EQ(jsonString(c.text), "\"" + c.written + "\"") << ::testing::PrintToString(c.text);
}

TEST(JsonWriter, NoByteValueLeavesANulOrAnUnescapedSpecial)
{
    for (int byte = 0; byte < 256; ++byte)
    {
        const std::string written = jsonString(std::string(1, static_cast<char>(byte)) + "x");
        EXPECT_EQ(written.find('\0'), std::string::npos) << byte;
        EXPECT_EQ(written.find_first_of("<>&\n\r", 0), std::string::npos) << byte;
    }
}

TEST(JsonWriter, Values)
{
    using Json = nlohmann::json;
    struct Case
    {
        Json value;
        std::optional<std::string> written; // nullopt: the writer fails with `error`
        std::string error = {};
    };
    const double infinity = std::numeric_limits<double>::infinity();
    const Case cases[] = {
        {Json(nullptr), "null"},
        {Json::parse(R"({"b":[1,-2,2.5,true,false,null],"a":{},"<":[]})"),
         R"({"\u003c":[],"a":{},"b":[1,-2,2.5,true,false,null]})"},
        {Json(std::numeric_limits<std::uint64_t>::max()), "18446744073709551615"},
        {Json(std::numeric_limits<std::int64_t>::min()), "-9223372036854775808"},
        {Json(0.1), "0.1"},
        {Json(1e21), "1e+21"},
        {Json(std::nan("")), std::nullopt, "json: unsupported value: NaN"},
        {Json::array({1, Json::object({{"k", -infinity}})}), std::nullopt,
         "json: unsupported value: -Inf"},
        {Json::binary({1, 2}), std::nullopt, "json: binary data has no JSON form"},
    };
    for (const Case& c : cases)
    {
        std::string out;
        const auto error = appendJson(out, c.value);
        if (c.written)
        {
            EXPECT_EQ(error, std::nullopt) << c.value.dump();
            EXPECT_EQ(out, *c.written);
        }
        else
            EXPECT_EQ(error, c.error);
    }
}

// Numbers are written by our own search for the shortest digits (std::to_chars for double is too
// large for the executable), so they are held to std::to_chars itself: on the hard cases (powers
// of two and their neighbours, where the numbers that read back reach further up than down;
// subnormals; whole numbers past 2^53, written exactly) and on random bit patterns.
TEST(JsonWriter, NumbersAreWrittenAsToCharsWritesThem)
{
    const auto check = [](double value)
    {
        // Both behind a '[' so that the writer is seen to append.
        char expected[64] = "[";
        const auto end = std::to_chars(expected + 1, expected + sizeof expected, value).ptr;
        std::string out = "[";
        ASSERT_EQ(appendJsonNumber(out, value), std::nullopt);
        ASSERT_EQ(out, std::string_view(expected, end)) << std::hexfloat << value;
    };
    for (const double value :
         {0.0, -0.0, 0.1, -2.5, 1e21, 1e-7, 1e-6, 0.0001, 100.0, 1e15, 1e16, 5e-324,
          2.2250738585072014e-308, std::numeric_limits<double>::max(), 9.007199254740993e15,
          123456789012345680000.0, 9.999999999999999e22, 0.3, 9.5})
        check(value);
    for (int power = -1074; power <= 1023; ++power)
    {
        const double two = std::ldexp(1.0, power);
        check(two);
        check(-std::nextafter(two, 0.0));
        check(std::nextafter(two, std::numeric_limits<double>::infinity()));
    }
    std::mt19937_64 random(7);
    for (int i = 0; i < 20000; ++i)
    {
        const std::uint64_t bits = random();
        double value = 0;
        std::memcpy(&value, &bits, sizeof value);
        if (std::isfinite(value))
            check(value);
        check(static_cast<double>(static_cast<std::int64_t>(bits)));
    }
}

TEST(JsonWriter, DeepNestingFailsInsteadOfExhaustingTheStack)
{
    nlohmann::json deep = nlohmann::json::array();
    for (int i = 0; i < 100000; ++i)
        deep = nlohmann::json::array({std::move(deep)});
    std::string out;
    EXPECT_EQ(appendJson(out, deep), "json: value nested deeper than 512 levels");
    nlohmann::json shallow = nlohmann::json::array();
    for (int i = 0; i < 500; ++i)
        shallow = nlohmann::json::array({std::move(shallow)});
    out.clear();
    EXPECT_EQ(appendJson(out, shallow), std::nullopt);
    EXPECT_EQ(out, std::string(501, '[') + std::string(501, ']'));
}
} // namespace
} // namespace quillmere
