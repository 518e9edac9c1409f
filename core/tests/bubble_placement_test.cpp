// The link bubble's place: bottom left, at most half the view wide, bottom right when the pointer
// comes near.
#include "core/bubble_placement.hpp"

#include <gtest/gtest.h>

#include <optional>

namespace quillmere
{
namespace
{
// The table fixes the arithmetic. In a view 800 by 600, a bubble of 200 by 20 sits at y = 600 - 20
// = 580, and moves to x = 800 - 200 = 600 when the pointer is near. Its width is capped at half
// the view (3000 becomes 400), raised to the minimum when half is less (100 / 2 = 50 gives 80),
// and never exceeds the view itself (60).
TEST(BubblePlacement, BottomLeftAtMostHalfWideAndOutOfThePointersWay)
{
    using Point = std::optional<BubblePoint>;
    const struct
    {
        const char* name;
        int viewWidth, viewHeight, width, height;
        // Empty when the pointer is not over the view, in which case the bubble stays at the left.
        Point pointer;
        BubbleRect place;
    } cases[] = {
        {"short address, pointer far", 800, 600, 200, 20, BubblePoint{400, 100}, {0, 580, 200, 20}},
        {"no pointer in the view", 800, 600, 200, 20, std::nullopt, {0, 580, 200, 20}},
        {"long address: half the view",
         800,
         600,
         3000,
         20,
         BubblePoint{400, 100},
         {0, 580, 400, 20}},
        {"pointer on it", 800, 600, 200, 20, BubblePoint{10, 590}, {600, 580, 200, 20}},
        {"pointer just above it",
         800,
         600,
         200,
         20,
         BubblePoint{10, 580 - bubbleNearness},
         {600, 580, 200, 20}},
        {"pointer higher up",
         800,
         600,
         200,
         20,
         BubblePoint{10, 580 - bubbleNearness - 1},
         {0, 580, 200, 20}},
        {"pointer just right of it",
         800,
         600,
         200,
         20,
         BubblePoint{200 + bubbleNearness - 1, 590},
         {600, 580, 200, 20}},
        {"pointer further right",
         800,
         600,
         200,
         20,
         BubblePoint{200 + bubbleNearness, 590},
         {0, 580, 200, 20}},
        {"narrow view: the minimum width", 100, 600, 300, 20, std::nullopt, {0, 580, 80, 20}},
        {"narrower than the minimum: the view's width",
         60,
         600,
         300,
         20,
         std::nullopt,
         {0, 580, 60, 20}},
        {"lower than the bubble", 800, 10, 200, 20, std::nullopt, {0, 0, 200, 10}},
        {"no view yet", 0, 0, 200, 20, BubblePoint{0, 0}, {0, 0, 0, 0}},
        {"nonsense sizes", -5, -5, -1, -1, std::nullopt, {0, 0, 0, 0}},
    };
    // The 80 is the minimum width. No foot is given here, so its default has to act like a foot of
    // zero: the bubble's lower edge, 580 + 20, meets the view's.
    for (const auto& c : cases)
        EXPECT_EQ(placeBubble(c.viewWidth, c.viewHeight, c.width, c.height, 80, c.pointer), c.place)
            << c.name;
}

// The foot lifts the bubble: 600 - 60 - 20 = 520. When the bar leaves less room than the bubble
// needs, the height gives way before y goes below 0: 100 - 90 leaves 10, and a bar of 150 leaves
// 0. A negative foot counts as none.
TEST(BubblePlacement, SitsOnABarAcrossTheFoot)
{
    using Point = std::optional<BubblePoint>;
    const struct
    {
        const char* name;
        int viewHeight, height, foot;
        Point pointer;
        BubbleRect place;
    } cases[] = {
        {"a bar 60 high", 600, 20, 60, std::nullopt, {0, 520, 200, 20}},
        {"pointer on it above the bar", 600, 20, 60, BubblePoint{10, 530}, {600, 520, 200, 20}},
        {"pointer near the old place only",
         600,
         20,
         60,
         BubblePoint{10, 520 - bubbleNearness - 1},
         {0, 520, 200, 20}},
        {"a bar leaving less than the bubble", 100, 20, 90, std::nullopt, {0, 0, 200, 10}},
        {"a bar taller than the view", 100, 20, 150, std::nullopt, {0, 0, 200, 0}},
        {"a nonsense height", 600, 20, -40, std::nullopt, {0, 580, 200, 20}},
    };
    // Width, minimum and view width stay fixed, so a failing row points at the vertical rule.
    for (const auto& c : cases)
        EXPECT_EQ(placeBubble(800, c.viewHeight, 200, c.height, 80, c.pointer, c.foot), c.place)
            << c.name;
}
} // namespace
} // namespace quillmere
