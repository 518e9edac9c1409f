// The hand-over rules: origins as pages see them, the user's last action used once and only
// while recent, the allowed schemes among the site settings, and the verdict for each kind of
// request.
#include "core/handover_rules.hpp"
#include "core/navigation_rules.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <utility>

namespace quillmere
{
namespace
{
TEST(HandOverRules, OriginsAsPagesSeeThem)
{
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"https://quillmere.app/app?source=linux", "https://quillmere.app"},
        {"HTTPS://Quillmere.APP", "https://quillmere.app"},
        {"http://127.0.0.1:8080/x#y", "http://127.0.0.1:8080"},
        {"http://example.com:80/", "http://example.com"},
        {"https://example.com:443?q", "https://example.com"},
        {"https://example.com:80/", "https://example.com:80"},
        {"http://user:secret@example.com/", "http://example.com"},
        {"http://[::1]:8080/", "http://[::1]:8080"},
        {"file:///home/user/page.html", "null"},
        {"about:blank", ""},
        {"data:text/html,hi", ""},
        {"mailto:a@b", ""},
        {"http:/example.com", ""},
        {"http://", ""},
        {"http://exa mple.com/", ""},
        {"http://example.com:99999999/", ""},
        {"", ""},
    };
    for (const auto& [address, origin] : cases)
        EXPECT_EQ(originOf(address), origin) << address;
    EXPECT_EQ(addressScheme("SSH://host"), "ssh");
    EXPECT_EQ(addressScheme("no scheme"), "");
}

TEST(HandOverRules, AnActionIsUsedOnceAndOnlyWhileRecent)
{
    using namespace std::chrono_literals;
    UserActivations activations(10s);
    const UserActivations::Clock::time_point start{};
    EXPECT_FALSE(activations.take(start)) << "nothing recorded";

    activations.record({"https://a.example", "https://a.example"}, start);
    const auto taken = activations.take(start + 9s);
    ASSERT_TRUE(taken);
    EXPECT_EQ(taken->frameOrigin, "https://a.example");
    EXPECT_FALSE(activations.take(start + 9s)) << "one action, one hand-over";

    activations.record({"https://a.example", "https://a.example"}, start);
    activations.record({"https://frame.example", "https://a.example"}, start + 1s);
    EXPECT_EQ(activations.take(start + 2s)->frameOrigin, "https://frame.example") << "the last";

    activations.record({"https://a.example", "https://a.example"}, start);
    EXPECT_FALSE(activations.take(start + 10s)) << "too old";
    EXPECT_FALSE(activations.take(start + 1s)) << "an old one is gone once asked for";
}

TEST(HandOverRules, AllowedSchemesAreKeptPerOriginAndSchemeAmongTheSiteSettings)
{
    SiteSettings settings;
    EXPECT_TRUE(allowHandOver(settings, "https://quillmere.app", "mailto"));
    EXPECT_TRUE(allowHandOver(settings, "http://127.0.0.1:8080", "ssh"));
    const std::pair<std::string_view, std::string_view> refused[] = {
        {"null", "mailto"},               // a sandboxed page
        {"https://a.example/", "mailto"}, // not an origin
        {"https://a.example", ""},        //
        {"https://a.example", "MAILTO"},  // schemes are kept in lower case
        {"https://a.example", "ma ilto"},
        {"https://a.example", "1x"},
    };
    for (const auto& [origin, scheme] : refused)
        EXPECT_FALSE(allowHandOver(settings, origin, scheme)) << origin << " " << scheme;

    const SiteSettings read = SiteSettings::parse(settings.text());
    EXPECT_EQ(read.size(), 2u) << read.text();
    EXPECT_TRUE(handOverAllowed(read, "https://quillmere.app", "mailto"));
    EXPECT_TRUE(handOverAllowed(read, "http://127.0.0.1:8080", "ssh"));
    EXPECT_FALSE(handOverAllowed(read, "https://quillmere.app", "ssh")) << "per scheme";
    EXPECT_FALSE(handOverAllowed(read, "http://quillmere.app", "mailto")) << "per origin";

    SiteSettings blocked;
    blocked.set("https://quillmere.app", handOverSetting("mailto"), "block");
    EXPECT_FALSE(handOverAllowed(blocked, "https://quillmere.app", "mailto"))
        << "only an allow allows";
}

TEST(HandOverRules, VerdictsInTheOrderOfTheirReasons)
{
    const std::string app = "https://quillmere.app";
    SiteSettings settings;
    allowHandOver(settings, app, "zoommtg");
    const Activation inPage{app, app, true};
    const Activation inSameOriginFrame{app, app, false};
    const Activation inFrame{"https://ads.example", app, false};
    const Activation inSandboxedFrame{"null", "null", false};
    const Activation inLocalPage{"null", "null", true};
    const HandOverRequest asked{true, false, app, "mailto", false, true};
    const struct
    {
        const char* name;
        HandOverRequest request;
        std::optional<Activation> activation;
        HandOverVerdict verdict;
    } cases[] = {
        {"a click on the page", asked, inPage, HandOverVerdict::ask},
        {"a timer", {false, false, app, "mailto", false, true}, inPage, HandOverVerdict::noGesture},
        {"a redirect", {true, true, app, "mailto", false, true}, inPage, HandOverVerdict::redirect},
        {"the host's own script call", asked, std::nullopt, HandOverVerdict::noActivation},
        {"a click in a frame of another site", asked, inFrame, HandOverVerdict::otherOrigin},
        {"a click in a frame of the page's origin", asked, inSameOriginFrame, HandOverVerdict::ask},
        {"a click in a sandboxed frame",
         {true, false, "null", "mailto", false, true},
         inSandboxedFrame,
         HandOverVerdict::otherOrigin},
        {"a click on a local page",
         {true, false, "null", "mailto", false, true},
         inLocalPage,
         HandOverVerdict::ask},
        {"a click on a local page, asked for by a site", asked, inLocalPage,
         HandOverVerdict::otherPage},
        {"a click on another page",
         {true, false, "https://other.example", "mailto", false, true},
         inPage,
         HandOverVerdict::otherPage},
        {"a page without an origin",
         {true, false, "", "mailto", false, true},
         inPage,
         HandOverVerdict::otherPage},
        {"while a question is open",
         {true, false, app, "mailto", true, true},
         inPage,
         HandOverVerdict::questionOpen},
        {"no program",
         {true, false, app, "mailto", false, false},
         inPage,
         HandOverVerdict::noProgram},
        {"a remembered choice",
         {true, false, app, "zoommtg", false, true},
         inPage,
         HandOverVerdict::open},
        {"a remembered choice needs a click too",
         {false, false, app, "zoommtg", false, true},
         inPage,
         HandOverVerdict::noGesture},
        {"a remembered choice is not a frame's",
         {true, false, app, "zoommtg", false, true},
         inFrame,
         HandOverVerdict::otherOrigin},
    };
    for (const auto& c : cases)
        EXPECT_EQ(judgeHandOver(c.request, c.activation, settings), c.verdict) << c.name;
}
} // namespace
} // namespace quillmere
