// The navigation rules: which schemes stay in the view, and the reload budget after a crash,
// driven by a clock the test sets.
#include "core/navigation_rules.hpp"

#include <gtest/gtest.h>

#include <string_view>
#include <utility>

namespace quillmere
{
namespace
{
TEST(StaysInView, WebAndLocalSchemesStayEveryOtherSchemeIsHandedOver)
{
    const std::pair<std::string_view, bool> cases[] = {
        {"https://quillmere.app/app", true},
        {"HTTP://Example.COM/", true},
        {"about:blank", true},
        {"data:text/html,<p>hi", true},
        {"blob:https://quillmere.app/1b2c", true},
        {"file:///home/user/note.txt", true},
        {"FiLe:///x", true},
        {"mailto:someone@example.com", false},
        {"MAILTO:someone@example.com", false},
        {"tel:+441234", false},
        {"zoommtg://join?x=1", false},
        {"web+app:thing", false},
        {"https+x:thing", false}, // a scheme that only begins like one that stays
        {"http", true},           // no colon: no scheme to hand over
        {"", true},
        {"/relative/path:x", true}, // begins with no letter: no scheme
        {"1http://x", true},
        {"ma ilto:x", true}, // a space cannot stand in a scheme
    };
    for (const auto& [address, stays] : cases)
        EXPECT_EQ(staysInView(address), stays) << address;
}

TEST(MainViewMayGo, AFileReplacesThePageOnlyWhenTheUserOrTheShellAskedForIt)
{
    using Cause = NavigationCause;
    const struct
    {
        MainViewNavigation navigation;
        bool goes;
    } cases[] = {
        {{"file:///home/user/notes.ipynb", Cause::other, false, false}, false}, // a drop
        {{"file:///home/user/notes.ipynb", Cause::other, true, false}, false},  // a drop, a gesture
        {{"FILE:///x", Cause::other, false, false}, false},
        {{"file:///x", Cause::linkClicked, false, false}, false}, // a script's click()
        {{"file:///x", Cause::linkClicked, true, false}, true},   // the user's click
        {{"file:///x", Cause::formSubmitted, true, false}, false},
        {{"file:///x", Cause::formResubmitted, true, false}, false},
        {{"file:///x", Cause::backForward, false, false}, true},
        {{"file:///x", Cause::reload, false, false}, true},
        {{"file:///usr/share/quillmere/demo/index.html", Cause::other, false, true}, true},
        {{"https://quillmere.app/app", Cause::other, false, false}, true}, // not this rule's
        {{"about:blank", Cause::other, false, false}, true},
        {{"mailto:x@example.com", Cause::other, false, false}, true}, // the hand-over's
        {{"", Cause::other, false, false}, true},
    };
    for (const auto& [navigation, goes] : cases)
        EXPECT_EQ(mainViewMayGo(navigation), goes)
            << navigation.address << " cause " << static_cast<int>(navigation.cause) << " gesture "
            << navigation.userGesture << " shell " << navigation.askedByShell;
}

TEST(ReloadBudget, ThreeReloadsInAnyMinuteThenNoneUntilTheOldestLeavesTheWindow)
{
    using namespace std::chrono_literals;
    ReloadBudget budget;
    const ReloadBudget::Clock::time_point start{};
    EXPECT_TRUE(budget.tryReload(start));
    EXPECT_TRUE(budget.tryReload(start + 10s));
    EXPECT_TRUE(budget.tryReload(start + 20s));
    EXPECT_FALSE(budget.tryReload(start + 30s)) << "a fourth crash within the minute";
    EXPECT_FALSE(budget.tryReload(start + 59s)) << "the first reload is still inside the minute";
    EXPECT_TRUE(budget.tryReload(start + 60s)) << "the first reload is a minute old";
    EXPECT_FALSE(budget.tryReload(start + 61s));
    EXPECT_TRUE(budget.tryReload(start + 70s));
    EXPECT_TRUE(budget.tryReload(start + 10min)) << "crashes far apart always reload";
}

TEST(ReloadBudget, ZeroLimitNeverReloads)
{
    ReloadBudget budget(0);
    EXPECT_FALSE(budget.tryReload(ReloadBudget::Clock::time_point{}));
}
} // namespace
} // namespace quillmere
