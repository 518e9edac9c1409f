// The zoom steps from any level, the kept value read back, and the wheel's notches.
#include "core/zoom_steps.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <string>
#include <string_view>

namespace quillmere
{
namespace
{
TEST(ZoomSteps, StepInAndOutFromAnyLevelToTheNearestPresetBeyondIt)
{
    const struct
    {
        double level, in, out;
    } cases[] = {
        {1.0, 1.1, 0.9},       {0.25, 1.0 / 3, 0.25}, // the smallest stays
        {5.0, 5.0, 4.0},                              // the largest stays
        {1.0 / 3, 0.5, 0.25},                         // a third is a step of its own
        {0.333333, 0.5, 0.25},                        // as kept in the file
        {0.6667, 0.75, 0.5},                          // two thirds, near enough
        {1.2, 1.25, 1.1},                             // between steps
        {1.0995, 1.25, 1.0},                          // within the tolerance of 110%
        {0.1, 0.25, 0.25},                            // below the scale
        {7.0, 5.0, 5.0},                              // above it
    };
    for (const auto& c : cases)
    {
        EXPECT_NEAR(nextZoomStep(c.level), c.in, 1e-9) << c.level;
        EXPECT_NEAR(previousZoomStep(c.level), c.out, 1e-9) << c.level;
    }

    // Every preset in and back out again.
    for (double level = zoomSteps.front(); level < zoomSteps.back();)
    {
        const double in = nextZoomStep(level);
        EXPECT_GT(in, level);
        EXPECT_NEAR(previousZoomStep(in), level, 1e-9) << in;
        level = in;
    }
}

TEST(ZoomSteps, PercentTextAndTheKeptValueReadBack)
{
    const struct
    {
        double level;
        const char* percent;
        const char* kept;
    } levels[] = {
        {0.25, "25%", "0.25"}, {1.0 / 3, "33%", "0.333333"}, {2.0 / 3, "67%", "0.666667"},
        {0.9, "90%", "0.9"},   {1.0, "100%", "1"},           {1.25, "125%", "1.25"},
        {5.0, "500%", "5"},
    };
    for (const auto& l : levels)
    {
        EXPECT_EQ(zoomPercentText(l.level), l.percent);
        EXPECT_EQ(zoomSettingValue(l.level), l.kept);
        const std::optional<double> back = parseZoomSetting(l.kept);
        ASSERT_TRUE(back) << l.kept;
        EXPECT_NEAR(*back, l.level, zoomTolerance) << l.kept;
    }
    EXPECT_TRUE(isDefaultZoom(1.0));
    EXPECT_TRUE(isDefaultZoom(1.0004));
    EXPECT_FALSE(isDefaultZoom(1.1));

    for (std::string_view damaged : {"", ".", "1.2.5", "-1", "+1.5", "1e0", "inf", "nan", "0x1",
                                     " 1.5", "1.5 ", "1,5", "0.2", "5.1", "99999999999999999999"})
        EXPECT_FALSE(parseZoomSetting(damaged)) << "\"" << damaged << "\"";
    EXPECT_EQ(parseZoomSetting("2."), 2.0);
    EXPECT_EQ(parseZoomSetting(".5"), 0.5);
}

TEST(WheelZoom, NotchesStepOnceEachSmallDeltasAddUpAndATurnDropsTheRest)
{
    WheelZoom wheel;
    EXPECT_EQ(wheel.add(1), 1) << "a wheel's notch up";
    EXPECT_EQ(wheel.add(-1), -1) << "and down";
    EXPECT_EQ(wheel.add(-2), -2) << "two notches in one event";

    // A touchpad: ten tenths make one step, not ten.
    int steps = 0;
    for (int i = 0; i < 10; ++i)
        steps += wheel.add(0.1);
    EXPECT_EQ(steps, 1);

    // What is left over goes when the hand turns.
    EXPECT_EQ(wheel.add(0.6), 0);
    EXPECT_EQ(wheel.add(-0.6), 0) << "the 0.6 up is dropped, not cancelled out";
    EXPECT_EQ(wheel.add(-0.5), -1);

    wheel.add(0.7);
    wheel.reset();
    EXPECT_EQ(wheel.add(0.5), 0) << "the gesture ended: its remainder went";

    EXPECT_EQ(wheel.add(0), 0);
    EXPECT_EQ(wheel.add(std::numeric_limits<double>::quiet_NaN()), 0);
    EXPECT_EQ(wheel.add(std::numeric_limits<double>::infinity()), 0);
    EXPECT_EQ(wheel.add(1e9), 16) << "a wild delta moves a few steps";
}
} // namespace
} // namespace quillmere
