// Which site asked: the script's reports read strictly, and each engine request put down to the
// one open report of its API, or to nobody.
#include "core/permission_askers.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quillmere
{
namespace
{
using namespace std::chrono_literals;
using Clock = PermissionAskers::Clock;

// A report is text of one field per line, and its first line decides how many must follow: three
// after "asked", one after "settled".
TEST(PermissionAskers, ReadsOnlyWellFormedReports)
{
    // The key holds a colon, and so does the origin; only line breaks part the fields.
    const auto asked = parseAskReport("asked\nk1:7\nuser-media\nhttps://a.example:8443");
    ASSERT_TRUE(asked);
    EXPECT_FALSE(asked->settled);
    EXPECT_EQ(asked->key, "k1:7");
    EXPECT_EQ(asked->api, PermissionApi::userMedia);
    EXPECT_EQ(asked->origin, "https://a.example:8443");
    const auto settled = parseAskReport("settled\nk1:7");
    ASSERT_TRUE(settled);
    EXPECT_TRUE(settled->settled);
    EXPECT_EQ(settled->key, "k1:7");

    // One bad field refuses the whole report, so no half-filled one can reach the matching. A line
    // too many counts as much as a line too few, an empty field as much as a missing one, and 401
    // characters are too long for a key as well as for an origin.
    const std::string refused[] = {
        "",
        "asked",
        "asked\nk\ncamera\nhttps://a.example", // not an API
        "asked\nk\nuser-media",                // no origin
        "asked\nk\nuser-media\n",              //
        "asked\n\nuser-media\nhttps://a.example",
        "asked\nk\nuser-media\nhttps://a.example\nmore",
        "settled\n",
        "settled\nk\nmore",
        "opened\nk\nuser-media\nhttps://a.example",
        "asked\n" + std::string(401, 'k') + "\nuser-media\nhttps://a.example",
        "asked\nk\nuser-media\n" + std::string(401, 'o'),
    };
    for (const std::string& text : refused)
        EXPECT_FALSE(parseAskReport(text)) << text;
    // These name the API that was called, not the permission it needs, which is why "camera" is
    // refused above.
    for (const char* name : {"notifications", "user-media", "display-media", "geolocation",
                             "clipboard-read", "device-info"})
        EXPECT_TRUE(permissionApiNamed(name)) << name;
}

// Fills in the struct directly, so the matching tests do not lean on the text format. It leaves
// settled at its default, which has to be false for the report to count as open.
AskReport asked(const std::string& key, PermissionApi api, const std::string& origin)
{
    AskReport report;
    report.key = key;
    report.api = api;
    report.origin = origin;
    return report;
}

// The key alone tells which call is over; the text form carries no API or origin for it either.
AskReport settled(const std::string& key)
{
    AskReport report;
    report.settled = true;
    report.key = key;
    return report;
}

TEST(PermissionAskers, NamesTheOneOriginWithAnOpenReportOfTheRequestsApi)
{
    // Times are counted from a made-up start, so the cases about minutes need no waiting.
    const Clock::time_point t0{};
    const std::string a = "https://a.example", b = "https://b.example";
    const auto media = PermissionApi::userMedia, geo = PermissionApi::geolocation;
    struct Step
    {
        // Stamped t0 even in a later step, so a step's "after" is also the age of its reports when
        // the request comes.
        std::vector<AskReport> reports; // taken in first
        PermissionApi take;
        Clock::duration after; // since t0
        Asker::Found found;
        std::string origin;
    };
    // Taking a request must use up the oldest matching report: with "1" and "2" open, the first
    // take removes "1", the late settling of "1" then finds nothing, and "2" still answers the
    // next request. An ambiguous take leaves b's report open, as b is named once "1" settles.
    // Reports are not weighed by number, so two of b against one of a stay ambiguous. An age of
    // nine minutes still counts and one of ten does not.
    const struct
    {
        const char* name;
        std::vector<Step> steps;
    } cases[] = {
        {"no report: the call did not come through the script",
         {{{}, media, 0s, Asker::Found::none, ""}}},
        {"the report of the call", {{{asked("1", media, a)}, media, 0s, Asker::Found::origin, a}}},
        {"a report of another API does not count",
         {{{asked("1", geo, a)}, media, 0s, Asker::Found::none, ""}}},
        {"a report is used up by its request",
         {{{asked("1", media, a)}, media, 0s, Asker::Found::origin, a},
          {{}, media, 0s, Asker::Found::none, ""}}},
        {"a settled call's report is gone",
         {{{asked("1", media, a), settled("1")}, media, 0s, Asker::Found::none, ""}}},
        {"a settled report of a call the engine took leaves the next one",
         {{{asked("1", media, a), asked("2", media, a)}, media, 0s, Asker::Found::origin, a},
          {{settled("1")}, media, 0s, Asker::Found::origin, a},
          {{}, media, 0s, Asker::Found::none, ""}}},
        {"two origins asking at once cannot be told apart",
         {{{asked("1", media, a), asked("2", media, b)}, media, 0s, Asker::Found::ambiguous, ""},
          {{settled("1")}, media, 0s, Asker::Found::origin, b}}},
        {"a frame that forges reports of its own origin only blocks",
         {{{asked("1", media, b), asked("2", media, b), asked("3", media, a)},
           media,
           0s,
           Asker::Found::ambiguous,
           ""}}},
        {"the engine holds calls while it asks: their reports wait in order",
         {{{asked("1", media, a)}, media, 0s, Asker::Found::origin, a},
          {{asked("2", media, b)}, media, 9min, Asker::Found::origin, b}}},
        {"a report older than the lifetime is gone",
         {{{asked("1", media, a)}, media, 10min, Asker::Found::none, ""}}},
    };
    for (const auto& c : cases)
    {
        // New for each case but shared by its steps, because later steps check what earlier ones
        // used up or left open.
        PermissionAskers askers;
        int n = 0;
        for (const Step& step : c.steps)
        {
            // Reports go in before the take, since a request is matched only against what is open
            // at that moment.
            for (const AskReport& report : step.reports)
                askers.report(report, t0);
            const Asker asker = askers.take(step.take, t0 + step.after);
            EXPECT_EQ(asker.found, step.found) << c.name << ", step " << n;
            // Compared for the failing outcomes too: unless one origin was found, the name has to
            // be empty.
            EXPECT_EQ(asker.origin, step.origin) << c.name << ", step " << n;
            ++n;
        }
    }
}

TEST(PermissionAskers, KeepsAtMostTheLimitOpen)
{
    PermissionAskers askers;
    const Clock::time_point now{};
    askers.report(asked("first", PermissionApi::geolocation, "https://a.example"), now);
    // With the geolocation report this makes one more than the limit. The limit spans all APIs, so
    // the oldest report is dropped even though it is the only one of its kind.
    for (std::size_t i = 0; i < PermissionAskers::limit; ++i)
        askers.report(asked(std::to_string(i), PermissionApi::userMedia, "https://b.example"), now);
    EXPECT_EQ(askers.open(), PermissionAskers::limit);
    EXPECT_EQ(askers.take(PermissionApi::geolocation, now).found, Asker::Found::none)
        << "the oldest went";
}
} // namespace
} // namespace quillmere
