// The automatic-download rules: a table of one page's downloads and actions over time, the
// window and the action's lifetime, the answer and what ends it.
#include "core/download_rules.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace quillmere
{
namespace
{
using namespace std::chrono_literals;
using Clock = DownloadRules::Clock;
using V = DownloadVerdict;

constexpr std::string_view site = "https://a.example";
constexpr std::string_view other = "https://b.example";

TEST(DownloadRules, APageAsksFromItsSecondDownloadOnItsOwnWithinTheWindow)
{
    // One page's history, step by step.
    enum class Step
    {
        action,   // a user's action on `origin`
        download, // the page, showing `origin`, starts a download
        allow,    // the user answers the open question
        block,
    };
    // The rows run in order on one DownloadRules, so each verdict depends on the rows above it;
    // inserting or moving a row can change the later ones.
    const struct
    {
        Clock::duration at;
        Step step;
        std::string_view origin;
        // Left as {} in rows that are not downloads, where it is not read.
        V expected; // for a download
        const char* why;
    } steps[] = {
        {0s, Step::download, site, V::first, "the first download is never asked about"},
        {1s, Step::download, site, V::ask, "a second one on its own, within the window"},
        {2s, Step::download, site, V::waiting, "a third while the question is open"},
        {3s, Step::action, site, {}, ""},
        {4s, Step::download, site, V::afterAction, "a click is never asked about"},
        {5s, Step::download, site, V::waiting, "one action, one download"},
        {6s, Step::action, other, {}, ""},
        {7s, Step::download, site, V::waiting, "an action on another site does not count"},
        {8s, Step::block, site, {}, ""},
        {9s, Step::download, site, V::blocked, "the answer holds"},
        {200s, Step::download, site, V::blocked, "past the window too"},
        {201s, Step::action, site, {}, ""},
        {202s, Step::download, site, V::afterAction, "a click still downloads when blocked"},
        {203s, Step::download, other, V::first, "another site is a new page"},
        {204s, Step::download, site, V::first, "and coming back starts again"},
        {205s, Step::download, site, V::ask, ""},
        {206s, Step::allow, site, {}, ""},
        {207s, Step::download, site, V::allowed, "allowed"},
        {208s, Step::action, site, {}, ""},
        {219s, Step::download, site, V::allowed, "an action ten seconds old is not counted"},
        {220s, Step::download, other, V::first, ""},
        {300s, Step::download, other, V::first, "a minute later it is the first again"},
        {359s, Step::download, other, V::ask, "within the minute"},
    };
    // A window of 60 seconds and an action lifetime of 10. The action at 208s is 11 seconds old at
    // 219s, so the verdict there comes from the standing answer. The download at 300s is 80
    // seconds after the one before it and counts as a first; the one at 359s is 59 seconds after
    // that, so it asks.
    DownloadRules rules(60s, 10s);
    const Clock::time_point start{};
    for (const auto& s : steps)
    {
        SCOPED_TRACE(testing::Message() << "at " << (s.at / 1s) << "s: " << s.why);
        switch (s.step)
        {
        case Step::action:
            rules.userAction(s.origin, start + s.at);
            break;
        case Step::download:
            EXPECT_EQ(rules.judge(1, s.origin, start + s.at), s.expected);
            // Checks one direction only: ask and waiting need an open question, but other verdicts
            // may come while one is open. At 4s a download passes because of the click while the
            // question from 1s still stands.
            EXPECT_TRUE(rules.asking(1) || (s.expected != V::ask && s.expected != V::waiting));
            break;
        case Step::allow:
        case Step::block:
            // answer returns true only if a question was open, and closes it. It goes by page, so
            // the origin in these rows is not used.
            EXPECT_TRUE(rules.answer(1, s.step == Step::allow));
            EXPECT_FALSE(rules.asking(1));
            break;
        }
    }
    // The download at 359s left a question open: the first answer closes it and the second finds
    // none.
    EXPECT_TRUE(rules.answer(1, true));
    EXPECT_FALSE(rules.answer(1, true)) << "no question is open";
}

TEST(DownloadRules, PagesAreApartAndAnActionIsUsedByOne)
{
    DownloadRules rules(60s, 10s);
    const Clock::time_point start{};
    EXPECT_EQ(rules.judge(1, site, start), V::first);
    EXPECT_EQ(rules.judge(2, site, start), V::first) << "a pop-up of the same site";
    // An action is recorded for an origin, not for a page, so whichever page of that origin
    // downloads next takes it.
    rules.userAction(site, start + 1s);
    EXPECT_EQ(rules.judge(2, site, start + 2s), V::afterAction);
    EXPECT_EQ(rules.judge(1, site, start + 2s), V::ask) << "the action went to the other page";
    // Page 2 had a first download and one after an action, neither of which opens a question.
    EXPECT_FALSE(rules.asking(2));

    // A page that closes or leaves its site takes its question and its answer with it.
    rules.forget(1);
    EXPECT_FALSE(rules.asking(1));
    EXPECT_EQ(rules.judge(1, site, start + 3s), V::first);
    EXPECT_EQ(rules.judge(1, site, start + 4s), V::ask);
    EXPECT_TRUE(rules.answer(1, false));
    // An empty origin counts as a different site, so the refusal just given is dropped, and
    // returning to the site starts afresh instead of being blocked.
    EXPECT_EQ(rules.judge(1, "", start + 5s), V::first) << "about:blank, say";
    EXPECT_EQ(rules.judge(1, site, start + 6s), V::first) << "back on the site";
}

// Times are passed in, so the test needs no waiting.
TEST(DownloadRules, ActionsAreKeptBoundedAndOnlyWhileRecent)
{
    DownloadRules rules(60s, 10s);
    const Clock::time_point start{};
    rules.userAction(site, start);
    // Each pass uses a new origin, so the actions pile up instead of replacing one another.
    for (int n = 0; n < 1000; ++n)
        rules.userAction("https://" + std::to_string(n) + ".example", start + 1s);
    // The newest action must survive the bound. The one for `site` is only 2 seconds old when
    // judged below, well within its 10, so only the bound can have removed it; had it been kept,
    // the verdict would be afterAction.
    EXPECT_EQ(rules.judge(1, "https://999.example", start + 2s), V::afterAction);
    EXPECT_EQ(rules.judge(2, site, start + 2s), V::first) << "the oldest action made room";
    EXPECT_EQ(rules.judge(2, site, start + 3s), V::ask);

    // Recorded at 10s but judged first at 5s: an action later than the download must not excuse
    // it.
    rules.userAction(other, start + 10s);
    EXPECT_EQ(rules.judge(3, other, start + 5s), V::first) << "an action after the download";
    EXPECT_EQ(rules.judge(3, other, start + 20s), V::ask) << "was used up by it";
}

// Types are matched exactly: a capital letter, a trailing space or an empty name is refused, and
// so are the release events "mouseup" and "keyup".
TEST(DownloadRules, OnlyTheStartOfAnActionCounts)
{
    for (std::string_view type : {"pointerdown", "mousedown", "keydown", "touchend", "click"})
        EXPECT_TRUE(startsUserAction(type)) << type;
    for (std::string_view type : {"mouseup", "keyup", "auxclick", "", "Click", "mousedown "})
        EXPECT_FALSE(startsUserAction(type)) << type;
}
} // namespace
} // namespace quillmere
