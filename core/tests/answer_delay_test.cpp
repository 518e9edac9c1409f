// The moment a new question keeps its answers from clicks and keys meant for the page.
#include "core/answer_delay.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <vector>

namespace quillmere
{
namespace
{
using namespace std::chrono_literals;
using Clock = AnswerDelay::Clock;

TEST(AnswerDelay, AnswersWaitUntilTheQuestionWasShownAndLeftAlone)
{
    const Clock::time_point start{};
    const struct
    {
        const char* name;
        std::vector<Clock::duration> inputs; // clicks or keys that came to it, after `start`
        Clock::duration asked;               // when the answers are tried, after `start`
        bool ready;
        Clock::duration remaining;
    } cases[] = {
        {"at once", {}, 0ms, false, 750ms},
        {"just before the moment is over", {}, 749ms, false, 1ms},
        {"once it is over", {}, 750ms, true, 0ms},
        {"a double-click's second click holds it back", {150ms}, 800ms, false, 100ms},
        {"after the second click, the moment again", {150ms}, 900ms, true, 0ms},
        {"a word typed on: each key holds it back",
         {100ms, 250ms, 400ms, 550ms, 700ms},
         1400ms,
         false,
         50ms},
        {"the typing stopped", {100ms, 250ms, 400ms, 550ms, 700ms}, 1450ms, true, 0ms},
        {"a click once ready is the user's answer", {800ms}, 800ms, true, 0ms},
        {"a click from before the question came", {-100ms}, 750ms, true, 0ms},
    };
    for (const auto& c : cases)
    {
        AnswerDelay delay;
        delay.shown(start);
        for (Clock::duration at : c.inputs)
            delay.input(start + at);
        EXPECT_EQ(delay.ready(start + c.asked), c.ready) << c.name;
        EXPECT_EQ(delay.remaining(start + c.asked), c.remaining) << c.name;
    }

    AnswerDelay hidden;
    EXPECT_FALSE(hidden.ready(start + 1h)) << "never shown";
    hidden.input(start);
    EXPECT_FALSE(hidden.ready(start + 1h));

    AnswerDelay again;
    again.shown(start);
    ASSERT_TRUE(again.ready(start + 1s));
    again.shown(start + 2s); // shown anew: the window came back to the screen
    EXPECT_FALSE(again.ready(start + 2s + 500ms));
    EXPECT_TRUE(again.ready(start + 2s + 750ms));
    EXPECT_FALSE(again.ready(start + 1s)) << "a clock that went back";
}
} // namespace
} // namespace quillmere
