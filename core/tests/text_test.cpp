// UTF-8/UTF-16 conversions, including invalid bytes and lone surrogates.
#include "core/text.hpp"

#include <gtest/gtest.h>

#include <tuple>

namespace quillmere
{
namespace
{
// Runs both conversions over valid text and over input that cannot be converted, then checks the
// ASCII-only comparison. Damage never fails a conversion: each bad unit becomes one U+FFFD and the
// text around it survives. Expected UTF-8 is spelled in bytes, where EF BF BD is U+FFFD.
TEST(Utf16ToUtf8, PairsAndLoneSurrogates)
{
    EXPECT_EQ(utf16ToUtf8(u""), "");
    EXPECT_EQ(utf16ToUtf8(u"abc"), "abc");
    EXPECT_EQ(utf16ToUtf8(u"\u00e9\u20ac"), "\xc3\xa9\xe2\x82\xac");
    EXPECT_EQ(utf16ToUtf8(u"\U0001F600"), "\xf0\x9f\x98\x80");
    // The closing zero ends the string when the array is turned into a view. The 'b' after the
    // lone half must not be swallowed as its partner.
    const char16_t loneHigh[] = {u'a', 0xD83D, u'b', 0};
    EXPECT_EQ(utf16ToUtf8(loneHigh), "a\xef\xbf\xbd"
                                     "b");
    const char16_t loneLow[] = {0xDE00, 0};
    EXPECT_EQ(utf16ToUtf8(loneLow), "\xef\xbf\xbd");
    const char16_t highAtEnd[] = {u'x', 0xD800, 0};
    EXPECT_EQ(utf16ToUtf8(highAtEnd), "x\xef\xbf\xbd");
    const char16_t reversed[] = {0xDC00, 0xD800, 0};
    EXPECT_EQ(utf16ToUtf8(reversed), "\xef\xbf\xbd\xef\xbf\xbd");
}

TEST(Utf8ToUtf16, RoundTripAndInvalidBytes)
{
    EXPECT_EQ(utf8ToUtf16("\xf0\x9f\x98\x80"), u"\U0001F600");
    EXPECT_EQ(utf8ToUtf16("https://example.com/\xc3\xa9"), u"https://example.com/\u00e9");
    // The number of replacements equals the number of bytes, since decoding resumes one byte after
    // a failure: E2 82 fails as a whole, then 82 fails again as a lead byte.
    const std::pair<std::string, std::u16string> invalid[] = {
        {"\xff", u"\ufffd"},
        {"\xc0\xaf", u"\ufffd\ufffd"},                     // overlong slash
        {"\xed\xa0\x80", u"\ufffd\ufffd\ufffd"},           // encoded surrogate
        {"\xe2\x82", u"\ufffd\ufffd"},                     // cut short
        {"\xf4\x90\x80\x80", u"\ufffd\ufffd\ufffd\ufffd"}, // past U+10FFFF
    };
    for (const auto& [in, out] : invalid)
        EXPECT_EQ(utf8ToUtf16(in), out) << testing::PrintToString(in);
    // Explicit lengths carry the zero byte through; built from a bare literal, both strings would
    // stop at "a".
    EXPECT_EQ(utf8ToUtf16(std::string("a\0b", 3)), std::u16string(u"a\0b", 3));
}

// Only ASCII letters fold: '@' and '`' or '[' and '{' differ only in the bit that folds letters.
TEST(Text, EqualsIgnoringCase)
{
    const std::tuple<std::string, std::string, bool> cases[] = {
        {"UNC", "unc", true},
        {"Params", "params", true},
        {"", "", true},
        {"unc", "uncs", false},
        {"@", "`", false},
        {"[", "{", false},
        {"\xc3\x89", "\xc3\xa9", false},
    };
    for (const auto& [a, b, equal] : cases)
        EXPECT_EQ(equalsIgnoringCase(a, b), equal) << a << " ~ " << b;
}
} // namespace
} // namespace quillmere
