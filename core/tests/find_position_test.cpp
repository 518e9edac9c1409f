// The find bar's "3 of 12": the first match after a search, steps that wrap both ways, no
// matches, and more than it counts.
#include "core/find_position.hpp"

#include <gtest/gtest.h>

#include <string>

namespace quillmere
{
namespace
{
// What the bar shows, as its English words would say it.
std::string shown(const FindPosition& position)
{
    switch (position.state())
    {
    case FindPosition::State::unknown:
        return "";
    case FindPosition::State::none:
        return "No matches";
    case FindPosition::State::counted:
        return std::to_string(position.current().value_or(0)) + " of " +
               std::to_string(position.count());
    case FindPosition::State::tooMany:
        return "More than " + std::to_string(FindPosition::limit) + " matches";
    }
    return "?";
}

TEST(FindPosition, StepsWrapAroundBothWays)
{
    FindPosition position;
    EXPECT_EQ(shown(position), "") << "nothing before the engine answers";
    position.found(3);
    EXPECT_EQ(shown(position), "1 of 3");
    position.stepped(true);
    position.stepped(true);
    EXPECT_EQ(shown(position), "3 of 3");
    position.stepped(true);
    EXPECT_EQ(shown(position), "1 of 3") << "past the last";
    position.stepped(false);
    EXPECT_EQ(shown(position), "3 of 3") << "before the first";
    EXPECT_EQ(position.current(), 3u);

    position.found(1);
    position.stepped(true);
    position.stepped(false);
    EXPECT_EQ(shown(position), "1 of 1");

    position.reset();
    EXPECT_EQ(shown(position), "");
    EXPECT_FALSE(position.current());
}

TEST(FindPosition, NoMatchesAndMoreThanItCounts)
{
    FindPosition position;
    position.notFound();
    EXPECT_EQ(shown(position), "No matches");
    position.stepped(true);
    EXPECT_EQ(shown(position), "No matches");
    position.found(0);
    EXPECT_EQ(shown(position), "No matches");

    position.found(FindPosition::limit);
    EXPECT_EQ(shown(position), "1 of 1000");
    position.found(4294967295u); // the engine's "more than asked for"
    EXPECT_EQ(shown(position), "More than 1000 matches");
    position.stepped(false);
    EXPECT_EQ(shown(position), "More than 1000 matches");
    EXPECT_FALSE(position.current());
}
} // namespace
} // namespace quillmere
