// Whether a frame of another origin may be in a page, from the engine's commits and navigations.
#include "core/page_origins.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quillmere
{
namespace
{
constexpr const char* site = "https://a.example";

TEST(PageOrigins, ANavigationBringsAnotherOriginOnlyWhenItLoadsADocumentOfOne)
{
    const struct
    {
        const char* address;
        const char* origin; // as the engine reads it
        bool another;
    } cases[] = {
        {"https://a.example/frame", "https://a.example", false},
        {"https://b.example/ad", "https://b.example", true},
        {"https://a.example:8443/", "https://a.example:8443", true},
        {"http://a.example/", "http://a.example", true},
        {"HTTPS://b.example/", "https://b.example", true},
        {"data:text/html,<script>1</script>", "null", true},
        {"data:text/html,x", "", true},
        {"blob:https://b.example/5f0c", "https://b.example", true},
        {"blob:https://a.example/5f0c", "https://a.example", false},
        {"file:///tmp/page.html", "file://", true},
        // Made by the frame that holds it, of that frame's origin.
        {"about:blank", "null", false},
        {"about:srcdoc", "", false},
        // Handed over to the desktop or refused, never shown in a frame.
        {"mailto:someone@b.example", "null", false},
        {"quill:open", "", false},
        {"javascript:alert(1)", "", false},
        {"", "", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(bringsAnotherOrigin(c.address, c.origin, site), c.another) << c.address;
}

TEST(PageOrigins, WhatWasSeenGoesWithTheDocumentThatSawIt)
{
    PageOrigins page;
    EXPECT_EQ(page.site(), "");
    EXPECT_FALSE(page.holdsOtherOrigins());
    page.navigating("https://a.example/", "https://a.example"); // before any commit
    EXPECT_TRUE(page.holdsOtherOrigins());
    page.committed(site);
    EXPECT_EQ(page.site(), site);
    EXPECT_FALSE(page.holdsOtherOrigins());

    page.navigating("https://a.example/frame", "https://a.example");
    page.navigating("about:blank", "null");
    page.navigating("mailto:x@a.example", "null");
    EXPECT_FALSE(page.holdsOtherOrigins());
    page.navigating("https://b.example/ad", "https://b.example");
    EXPECT_TRUE(page.holdsOtherOrigins());
    // The frame leaving again proves nothing: its document may have made others.
    page.navigating("https://a.example/frame", "https://a.example");
    EXPECT_TRUE(page.holdsOtherOrigins());

    page.committed("https://b.example");
    EXPECT_FALSE(page.holdsOtherOrigins());
    page.navigating("https://a.example/", "https://a.example");
    EXPECT_TRUE(page.holdsOtherOrigins()) << "a frame of the last site is another origin here";
}
// The reports of the shell's script world are the only word of the frames of a page the engine
// brings back from its cache.
TEST(PageOrigins, AReportedDocumentOfAnotherOriginCountsAsAFrameOfIt)
{
    const struct
    {
        const char* origin;
        bool another;
    } cases[] = {
        {"https://a.example", false},
        {"https://b.example", true},
        {"https://a.example:8443", true},
        {"http://a.example", true},
        {"null", true}, // a sandboxed frame, or a data: one
        {"", true},
    };
    for (const auto& c : cases)
    {
        PageOrigins page;
        page.committed(site);
        page.reported(c.origin);
        EXPECT_EQ(page.holdsOtherOrigins(), c.another) << c.origin;
        page.committed(site);
        EXPECT_FALSE(page.holdsOtherOrigins()) << "a report goes with its page";
    }
    PageOrigins opaque;
    opaque.committed("null");
    opaque.reported("null");
    EXPECT_TRUE(opaque.holdsOtherOrigins()) << "no two opaque origins are the same";
}
// Each other origin is kept by name, once, up to a limit; beyond it, and for an origin that could
// not be read, the page holds origins it cannot name.
TEST(PageOrigins, TheOtherOriginsAreKeptByNameUpToALimit)
{
    PageOrigins page;
    page.committed(site);
    page.navigating("https://b.example/ad", "https://b.example");
    page.navigating("https://b.example/again", "https://b.example");
    page.reported("https://c.example");
    page.navigating("data:text/html,x", "data://");
    page.reported("https://a.example");
    EXPECT_EQ(page.otherOrigins(),
              (std::vector<std::string>{"https://b.example", "https://c.example", "data://"}));
    EXPECT_FALSE(page.holdsUnnamedOrigins());

    page.navigating("data:text/html,x", ""); // no origin read
    EXPECT_TRUE(page.holdsUnnamedOrigins());
    page.committed(site);
    EXPECT_TRUE(page.otherOrigins().empty());
    EXPECT_FALSE(page.holdsUnnamedOrigins());

    for (std::size_t i = 0; i < PageOrigins::namedOrigins; ++i)
        page.reported("https://h" + std::to_string(i) + ".example");
    EXPECT_FALSE(page.holdsUnnamedOrigins());
    page.reported("https://h0.example");
    EXPECT_FALSE(page.holdsUnnamedOrigins()) << "known already";
    page.reported("https://one-more.example");
    EXPECT_TRUE(page.holdsUnnamedOrigins());
    EXPECT_EQ(page.otherOrigins().size(), PageOrigins::namedOrigins);
}
} // namespace
} // namespace quillmere
