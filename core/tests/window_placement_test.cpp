// Window size defaults and centring on the primary screen, with odd and negative differences.
#include "core/window_placement.hpp"

#include <gtest/gtest.h>

namespace quillmere
{
namespace
{
TEST(WindowPlacement, CentresWithFlooredHalves)
{
    struct Case
    {
        std::int32_t screenWidth, screenHeight;
        std::uint32_t width, height;
        std::int32_t x, y;
    };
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

TEST(WindowPlacement, ZeroSizeMeansDefaults)
{
    EXPECT_EQ(effectiveSize(0, 0).width, 640);
    EXPECT_EQ(effectiveSize(0, 0).height, 480);
    EXPECT_EQ(effectiveSize(1280, 0).width, 1280);
    EXPECT_EQ(effectiveSize(0, 820).height, 820);
}
} // namespace
} // namespace quillmere
