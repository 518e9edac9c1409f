// The find bar's "3 of 12": the first match after a search, steps that wrap both ways, no
// matches, and more than it counts.
#include "core/find_position.hpp"

#include <gtest/gtest.h>

namespace quillmere
{
namespace
{
TEST(FindPosition, StepsWrapAroundBothWays)
{
    FindPosition position;
    EXPECT_EQ(position.text(), "") << "nothing before the engine answers";
    position.found(3);
    EXPECT_EQ(position.text(), "1 of 3");
    position.stepped(true);
    position.stepped(true);
    EXPECT_EQ(position.text(), "3 of 3");
    position.stepped(true);
    EXPECT_EQ(position.text(), "1 of 3") << "past the last";
    position.stepped(false);
    EXPECT_EQ(position.text(), "3 of 3") << "before the first";
    EXPECT_EQ(position.current(), 3u);

    position.found(1);
    position.stepped(true);
    position.stepped(false);
    EXPECT_EQ(position.text(), "1 of 1");

    position.reset();
    EXPECT_EQ(position.text(), "");
    EXPECT_FALSE(position.current());
}

TEST(FindPosition, NoMatchesAndMoreThanItCounts)
{
    FindPosition position;
    position.notFound();
    EXPECT_EQ(position.text(), "No matches");
    position.stepped(true);
    EXPECT_EQ(position.text(), "No matches");
    position.found(0);
    EXPECT_EQ(position.text(), "No matches");

    position.found(FindPosition::limit);
    EXPECT_EQ(position.text(), "1 of 1000");
    position.found(4294967295u); // the engine's "more than asked for"
    EXPECT_EQ(position.text(), "More than 1000 matches");
    position.stepped(false);
    EXPECT_EQ(position.text(), "More than 1000 matches");
    EXPECT_FALSE(position.current());
}
} // namespace
} // namespace quillmere
