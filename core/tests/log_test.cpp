// The log line format and the result-code format.
#include "core/log.hpp"

#include <gtest/gtest.h>

namespace quillmere
{
namespace
{
TEST(LogLine, DateTimeSpaceMessageLineFeed)
{
    std::tm t{};
    t.tm_year = 2026 - 1900;
    t.tm_mon = 0;
    t.tm_mday = 5;
    t.tm_hour = 7;
    t.tm_min = 3;
    t.tm_sec = 9;
    EXPECT_EQ(formatLogLine(t, "Result: 80004005"), "2026/01/05 07:03:09 Result: 80004005\n");
    EXPECT_EQ(formatLogLine(t, ""), "2026/01/05 07:03:09 \n");
}

TEST(FormatCode, EightLowerCaseHexDigitsAtLeast)
{
    EXPECT_EQ(formatCode(0), "00000000");
    EXPECT_EQ(formatCode(0x1), "00000001");
    EXPECT_EQ(formatCode(0x80070002u), "80070002");
    EXPECT_EQ(formatCode(0xDEADBEEFu), "deadbeef");
}
} // namespace
} // namespace quillmere
