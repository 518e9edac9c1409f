// Window size defaults, centring on the primary screen with odd and negative differences, and
// fitting into a monitor's work area.
#include "core/window_placement.hpp"

#include <gtest/gtest.h>

namespace quillmere
{
namespace
{
// Checks plain arithmetic on sizes and rectangles, with no real window or screen involved.
// effectiveSize fills in missing dimensions, centredOrigin places a size on the primary screen,
// and fitIntoWorkArea shrinks and places a window inside a monitor's usable area. Coordinates may
// be negative, both for windows larger than the screen and for monitors left of or above the
// primary one.
TEST(WindowPlacement, CentresWithFlooredHalves)
{
    struct Case
    {
        std::int32_t screenWidth, screenHeight;
        std::uint32_t width, height;
        std::int32_t x, y;
    };
    // Halves round down, not towards zero: (1365 - 1280) / 2 is 42.5 and gives 42, while (1023 -
    // 1280) / 2 is -128.5 and gives -129. Truncation would give -128.
    const Case cases[] = {
        {1920, 1080, 1280, 820, 320, 130}, {1366, 768, 1280, 820, 43, -26},
        {1365, 768, 1280, 820, 42, -26},   {1023, 768, 1280, 820, -129, -26},
        {1920, 1080, 0, 0, 640, 300},      {0, 0, 1280, 820, -640, -410},
        {1, 1, 0, 0, -320, -240},
    };
    for (const Case& c : cases)
    {
        const WindowOrigin origin =
            centredOrigin(c.screenWidth, c.screenHeight, effectiveSize(c.width, c.height));
        EXPECT_EQ(origin.x, c.x) << c.screenWidth << " wide, window " << c.width;
        EXPECT_EQ(origin.y, c.y) << c.screenHeight << " high, window " << c.height;
    }
}

// Each dimension falls back by itself, so a given width is kept when only the height is zero.
TEST(WindowPlacement, ZeroSizeMeansDefaults)
{
    EXPECT_EQ(effectiveSize(0, 0).width, 640);
    EXPECT_EQ(effectiveSize(0, 0).height, 480);
    EXPECT_EQ(effectiveSize(1280, 0).width, 1280);
    EXPECT_EQ(effectiveSize(0, 820).height, 820);
}

// The shell's window (1280 by 820, never below 900 by 600) on screens and work areas in logical
// pixels: a scale-2 1920 by 1080 screen is 960 by 540.
TEST(WindowPlacement, FitsIntoTheWorkArea)
{
    struct Case
    {
        const char* name;
        ScreenArea screen, workArea;
        WindowSize wanted;
        WindowBounds expected;
    };
    constexpr WindowSize shell{1280, 820};
    // Shrinking keeps the proportions and rounds down: at 768 high, 1280 * 768 / 820 gives 1198,
    // and (1366 - 1198) / 2 puts it at 84. On 960 by 540 the same rule would give 842, so the
    // minimum width of 900 takes over. Under the full HD panel the place centred on the screen,
    // 130 down, still fits and is kept; centring in the work area would give 146.
    const Case cases[] = {
        {"full HD, as before", {0, 0, 1920, 1080}, {0, 0, 1920, 1080}, shell, {{320, 130}, shell}},
        {"full HD under a top panel: the old place still fits",
         {0, 0, 1920, 1080},
         {0, 32, 1920, 1048},
         shell,
         {{320, 130}, shell}},
        {"1366x768: height limits",
         {0, 0, 1366, 768},
         {0, 0, 1366, 768},
         shell,
         {{84, 0}, {1198, 768}}},
        {"1366x768 under a panel: centred in the work area",
         {0, 0, 1366, 768},
         {0, 27, 1366, 741},
         shell,
         {{105, 27}, {1156, 741}}},
        {"1024x700: width limits",
         {0, 0, 1024, 700},
         {0, 0, 1024, 700},
         shell,
         {{0, 22}, {1024, 656}}},
        {"scale 2 on full HD: the floor's width stays",
         {0, 0, 960, 540},
         {0, 0, 960, 540},
         shell,
         {{30, 0}, {900, 540}}},
        {"smaller than the floor: fills the work area",
         {0, 0, 800, 500},
         {0, 0, 800, 500},
         shell,
         {{0, 0}, {800, 500}}},
        {"work area at the left of the screen",
         {0, 0, 1024, 768},
         {64, 0, 960, 768},
         shell,
         {{64, 76}, {960, 615}}},
        {"second monitor right of the first",
         {1920, 0, 1280, 1024},
         {1920, 0, 1280, 1024},
         shell,
         {{1920, 102}, shell}},
        {"monitor left of and above the primary",
         {-1366, -768, 1366, 768},
         {-1366, -768, 1366, 768},
         shell,
         {{-1282, -768}, {1198, 768}}},
        {"a small wanted size is not raised to the floor",
         {0, 0, 1920, 1080},
         {0, 0, 1920, 1080},
         {640, 480},
         {{640, 300}, {640, 480}}},
        {"unknown work area: as before",
         {0, 0, 1366, 768},
         {0, 0, 0, 0},
         shell,
         {{43, -26}, shell}},
        {"nothing known: as before", {0, 0, 0, 0}, {0, 0, 0, 0}, shell, {{-640, -410}, shell}},
    };
    for (const Case& c : cases)
    {
        // The minimum limits only the shrinking: a wanted size already below it, such as 640 by
        // 480, passes unchanged.
        const WindowBounds got = fitIntoWorkArea(c.wanted, {900, 600}, c.screen, c.workArea);
        EXPECT_EQ(got.size.width, c.expected.size.width) << c.name;
        EXPECT_EQ(got.size.height, c.expected.size.height) << c.name;
        EXPECT_EQ(got.origin.x, c.expected.origin.x) << c.name;
        EXPECT_EQ(got.origin.y, c.expected.origin.y) << c.name;
    }
}

// A minimum larger than the work area would force the window off it, so each dimension is capped
// by itself: 600 becomes 540 while 900 stays. An empty work area means unknown and caps nothing.
TEST(WindowPlacement, MinimumNeverExceedsTheWorkArea)
{
    const WindowSize scaled = fitMinimum({900, 600}, {0, 0, 960, 540});
    EXPECT_EQ(scaled.width, 900);
    EXPECT_EQ(scaled.height, 540);
    const WindowSize unknown = fitMinimum({900, 600}, {0, 0, 0, 0});
    EXPECT_EQ(unknown.width, 900);
    EXPECT_EQ(unknown.height, 600);
}
} // namespace
} // namespace quillmere
