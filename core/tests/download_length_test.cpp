// The short-download check: which announced lengths count, and when a download is short.
#include "core/download_length.hpp"

#include <gtest/gtest.h>

namespace quillmere
{
namespace
{
// A result of 0 means there is no length to compare with. A length sent with an encoding such as
// gzip counts the encoded bytes, which says nothing about the size once decoded, so only
// "identity", in whatever case, or no encoding keeps the length.
TEST(DownloadLength, OnlyAnUnencodedLengthIsCompared)
{
    struct Case
    {
        std::uint64_t length;
        // No value means the header was absent, which differs from a header that is empty.
        std::optional<std::string_view> encoding;
        std::uint64_t expected;
    };
    const Case cases[] = {
        {200000, std::nullopt, 200000},
        {200000, "identity", 200000},
        {200000, "Identity", 200000},
        {200000, "gzip", 0},
        {200000, "br", 0},
        {200000, "", 0}, // a header present but empty names no known encoding
        {200000, "identity, gzip", 0},
        {0, std::nullopt, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(comparableLength(c.length, c.encoding), c.expected)
            << c.length << " with "
            << (c.encoding ? "\"" + std::string(*c.encoding) + "\"" : "none");
}

// An empty reason means the download is not short. An announced length of 0 is unknown, matching
// what comparableLength gives, and extra bytes are accepted.
TEST(DownloadLength, ADownloadIsShortOnlyWhenLessThanAKnownLengthArrived)
{
    EXPECT_EQ(shortDownloadReason(200000, 1000), "only 1000 of 200000 bytes arrived");
    EXPECT_EQ(shortDownloadReason(200000, 199999), "only 199999 of 200000 bytes arrived");
    EXPECT_EQ(shortDownloadReason(200000, 200000), "");
    EXPECT_EQ(shortDownloadReason(200000, 300000), "");
    EXPECT_EQ(shortDownloadReason(0, 5), "") << "no length was announced";
    EXPECT_EQ(shortDownloadReason(0, 0), "");
}
} // namespace
} // namespace quillmere
