// The response to each kind of WebView2 process failure, and the two budgets of three a minute.
#include "win32/process_recovery.hpp"

#include <gtest/gtest.h>

#include <chrono>

namespace quillmere
{
namespace
{
using Action = ProcessRecovery::Action;
using std::chrono::seconds;

// Feeds numeric failure kinds and made-up times to ProcessRecovery and compares the action and the
// exact log line that come back. The first test walks a table with a fresh object for each row;
// the second keeps one object through a minute of failures, so that its budgets fill up and free
// up again. Time is passed in as an argument, so nothing here waits.
TEST(ProcessRecovery, EachKindHasItsResponseAndLogLine)
{
    struct Case
    {
        // A plain int, so that the table can also hold 42 and -1, whose number has to show up in
        // the log line.
        int kind;
        Action action;
        const char* logLine;
    };
    const Case cases[] = {
        {0, Action::remakeControl,
         "WebView2's browser process exited; making the browser control again"},
        {1, Action::reloadPage, "WebView2's render process of the page exited; reloading the page"},
        {2, Action::reloadPage,
         "WebView2's render process of the page stopped answering; reloading the page"},
        {3, Action::none,
         "WebView2 reports that a frame's render process exited; the runtime deals with it"},
        {4, Action::none,
         "WebView2 reports that a utility process exited; the runtime deals with it"},
        {5, Action::none,
         "WebView2 reports that the sandbox helper process exited; the runtime deals with it"},
        {6, Action::none,
         "WebView2 reports that the GPU process exited; the runtime deals with it"},
        {7, Action::none,
         "WebView2 reports that a plug-in process exited; the runtime deals with it"},
        {8, Action::none,
         "WebView2 reports that the plug-in broker process exited; the runtime deals with it"},
        {9, Action::none,
         "WebView2 reports that a process of an unknown kind exited; the runtime deals with it"},
        {42, Action::none,
         "WebView2 reports that a process of kind 42 exited; the runtime deals with it"},
        {-1, Action::none,
         "WebView2 reports that a process of kind -1 exited; the runtime deals with it"},
    };
    for (const Case& c : cases)
    {
        // A new object per row keeps the budgets out of this test: the rows can be reordered or
        // added to without one using up another's recoveries.
        ProcessRecovery recovery;
        const ProcessRecovery::Response response = recovery.respond(c.kind, {});
        EXPECT_EQ(response.action, c.action) << c.kind;
        EXPECT_EQ(response.logLine, c.logLine) << c.kind;
    }
}

// Remakes and reloads are counted apart, each three within any minute; other kinds count for
// neither.
TEST(ProcessRecovery, RemakesAndReloadsHaveABudgetEach)
{
    ProcessRecovery recovery;
    const ReloadBudget::Clock::time_point start{};
    // Failures at 0, 1 and 2 seconds fill both budgets; kind 6 is mixed in to show that it draws
    // on neither.
    for (int i = 0; i < 3; ++i)
    {
        EXPECT_EQ(recovery.respond(0, start + seconds(i)).action, Action::remakeControl);
        EXPECT_EQ(recovery.respond(1, start + seconds(i)).action, Action::reloadPage);
        EXPECT_EQ(recovery.respond(6, start + seconds(i)).action, Action::none);
    }
    // At 59 seconds the three remakes are all less than a minute old, so a fourth is refused.
    const ProcessRecovery::Response givenUp = recovery.respond(0, start + seconds(59));
    EXPECT_EQ(givenUp.action, Action::giveUp);
    EXPECT_EQ(givenUp.logLine, "WebView2's browser process exited again after three recoveries "
                               "within a minute; giving up");
    // Kind 2 shares its budget with kind 1: the three reloads above were for kind 1, yet the first
    // failure of kind 2 is already refused.
    EXPECT_EQ(recovery.respond(2, start + seconds(59)).action, Action::leavePage);
    EXPECT_EQ(recovery.respond(2, start + seconds(59)).logLine,
              "WebView2's render process of the page stopped answering; it failed too often "
              "within a minute, leaving the page as the runtime shows it");
    // A minute after the first of them, one more of each is allowed again.
    EXPECT_EQ(recovery.respond(0, start + seconds(60)).action, Action::remakeControl);
    EXPECT_EQ(recovery.respond(1, start + seconds(60)).action, Action::reloadPage);
    // At 60 seconds the entry from second 0 has lapsed, but those from 1 and 2 still count, so one
    // reload fits and the next does not. The refusals at 59 must not have been counted, or the
    // reload just before this would have been refused too.
    EXPECT_EQ(recovery.respond(1, start + seconds(60)).action, Action::leavePage);
}
} // namespace
} // namespace quillmere
