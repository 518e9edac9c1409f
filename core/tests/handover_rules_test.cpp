// The hand-over rules: origins as pages see them, the reports of the shell's script world, the
// user's last action used once and only while recent (and only its start), the allowed schemes
// among the site settings, and the verdict for each kind of request.
#include "core/handover_rules.hpp"
#include "core/navigation_rules.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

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

TEST(HandOverRules, ReportsOfTheScriptWorld)
{
    const std::string a = "https://a.example";
    const struct
    {
        std::string_view report;
        std::optional<Activation> read;
    } cases[] = {
        {"keydown\nhttps://a.example\nhttps://a.example\ntop\n", Activation{a, a, true, "keydown"}},
        {"pointerdown\nhttps://b.example\nhttps://a.example\nframe\n",
         Activation{"https://b.example", a, false, "pointerdown"}},
        {"link\nhttps://a.example\nhttps://a.example\ntop\nssh://host/a%20b?x=1#f\nmore",
         Activation{a, a, true, "link", "ssh://host/a%20b?x=1#f\nmore"}},
        {"present\nnull\nhttps://a.example\nframe\n", Activation{"null", a, false, "present"}},
        {"present\n\n\nframe\n", Activation{"", "", false, "present"}},
        {"keydown\nhttps://a.example\nhttps://a.example\ntop", std::nullopt},
        {"keydown\nhttps://a.example\nhttps://a.example\nTOP\n", std::nullopt},
        {"\nhttps://a.example\nhttps://a.example\ntop\n", std::nullopt},
        {"keydown", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases)
    {
        const std::optional<Activation> read = readActivationReport(c.report);
        ASSERT_EQ(read.has_value(), c.read.has_value()) << c.report;
        if (!read)
            continue;
        EXPECT_EQ(read->event, c.read->event) << c.report;
        EXPECT_EQ(read->frameOrigin, c.read->frameOrigin) << c.report;
        EXPECT_EQ(read->topOrigin, c.read->topOrigin) << c.report;
        EXPECT_EQ(read->inTopFrame, c.read->inTopFrame) << c.report;
        EXPECT_EQ(read->link, c.read->link) << c.report;
    }
}

TEST(HandOverRules, AnActionIsUsedOnceOnlyWhileRecentAndOnlyInItsView)
{
    using namespace std::chrono_literals;
    const std::string a = "https://a.example";
    constexpr UserActivations::View view = 1;
    constexpr UserActivations::View popup = 2;
    UserActivations activations(10s);
    const UserActivations::Clock::time_point start{};
    EXPECT_FALSE(activations.take(view, start).action) << "nothing recorded";

    activations.record(view, {a, a, true, "pointerdown"}, start);
    EXPECT_FALSE(activations.take(popup, start + 1s).action)
        << "an action in one view used by another: a frame of the first can navigate the second";
    const auto taken = activations.take(view, start + 9s).action;
    ASSERT_TRUE(taken);
    EXPECT_EQ(taken->frameOrigin, a);
    EXPECT_FALSE(activations.take(view, start + 9s).action) << "one action, one hand-over";

    activations.record(view, {a, a, true, "mousedown"}, start);
    activations.record(popup, {a, a, true, "keydown"}, start);
    activations.record(view, {"https://frame.example", a, false, "keydown"}, start + 1s);
    EXPECT_EQ(activations.take(view, start + 2s).action->frameOrigin, "https://frame.example")
        << "the last";
    EXPECT_TRUE(activations.take(popup, start + 2s).action) << "each view keeps its own";

    activations.record(view, {a, a, true, "keydown"}, start);
    EXPECT_FALSE(activations.take(view, start + 10s).action) << "too old";
    EXPECT_FALSE(activations.take(view, start + 1s).action) << "an old one is gone once asked for";

    activations.record(view, {a, a, true, "keydown"}, start);
    activations.forget(view);
    EXPECT_FALSE(activations.take(view, start + 1s).action) << "a view gone takes its action along";
}

TEST(HandOverRules, OnlyTheStartOfAnActionCountsItsEndMarksItAndALinkIsKeptApart)
{
    using namespace std::chrono_literals;
    const std::string a = "https://a.example";
    const std::string b = "https://b.example";
    constexpr UserActivations::View view = 7;
    const UserActivations::Clock::time_point start{};
    // The focus trick: a key goes down in a frame, which moves the focus into its page, so the
    // key comes up there. Ends of the page's own origin leave the start as it was.
    for (const char* end : {"keyup", "mouseup", "click", "auxclick", "touchend", "present", ""})
    {
        UserActivations activations;
        activations.record(view, {b, a, false, "keydown"}, start);
        activations.record(view, {a, a, true, end}, start + 1s);
        const auto taken = activations.take(view, start + 2s).action;
        ASSERT_TRUE(taken) << end;
        EXPECT_EQ(taken->frameOrigin, b) << end;
        EXPECT_FALSE(taken->endedInAnotherOrigin) << end;
        EXPECT_TRUE(startsAction("pointerdown") && !startsAction(end)) << end;
    }
    // The other way round: a Tab in the page's field moves the focus into a frame of another
    // site, whose document the key comes up in, and which the engine then counts as a gesture.
    const struct
    {
        Activation end;
        bool marks;
    } ends[] = {
        {{b, a, false, "keyup"}, true},
        {{"null", a, false, "keyup"}, true},
        {{a, a, false, "keyup"}, false}, // a frame of the page's own origin
        {{b, a, false, "click"}, true},
        {{b, a, false, "present"}, false}, // a frame's word that it is there ends nothing
        {{b, a, false, "keydown"}, false}, // the start of the next action, kept in its place
    };
    for (const auto& c : ends)
    {
        UserActivations activations;
        activations.record(view, {a, a, true, "keydown"}, start);
        activations.record(view, c.end, start + 1s);
        const auto taken = activations.take(view, start + 2s).action;
        ASSERT_TRUE(taken) << c.end.event << " in " << c.end.frameOrigin;
        EXPECT_EQ(taken->endedInAnotherOrigin, c.marks)
            << c.end.event << " in " << c.end.frameOrigin;
    }
    UserActivations ended;
    ended.record(view, {b, a, false, "keyup"}, start);
    EXPECT_FALSE(ended.take(view, start + 1s).action) << "an end alone is no action";

    UserActivations activations;
    activations.record(view, {a, a, true, "mousedown"}, start);
    activations.record(view, {a, a, true, "link", "ssh://host/"}, start + 1s);
    activations.record(view, {a, a, true, "link"}, start + 1s); // no address: not a link
    UserActions taken = activations.take(view, start + 2s);
    ASSERT_TRUE(taken.action && taken.link);
    EXPECT_EQ(taken.action->event, "mousedown");
    EXPECT_EQ(taken.link->link, "ssh://host/");
    taken = activations.take(view, start + 2s);
    EXPECT_FALSE(taken.action || taken.link) << "both are used up together";

    activations.record(view, {a, a, true, "link", "ssh://host/"}, start);
    EXPECT_FALSE(activations.take(view, start + 10s).link) << "too old";
}

// A view and the pop-ups opened from it, and theirs, are one family: a document of another site
// anywhere in it may be the one that asks in any of its views.
TEST(HandOverRules, AViewMayHoldAnotherSiteWhenAnyViewOfItsFamilyDoes)
{
    const std::string a = "https://a.example";
    const std::string b = "https://b.example";
    using View = ViewFamilies::View;
    constexpr View main = 1, popup = 2, popupOfPopup = 3, stranger = 4;
    const struct
    {
        const char* name;
        std::function<void(ViewFamilies&)> make;
        View asks;
        bool mayHoldAnotherSite;
    } cases[] = {
        {"a view of one site alone", [](ViewFamilies&) {}, main, false},
        {"a view never watched", [](ViewFamilies&) {}, 9, true},
        {"a view without a committed site (about:blank, a blob)",
         [&](ViewFamilies& f) { f.committed(main, ""); }, main, true},
        {"a frame of another site in the view",
         [&](ViewFamilies& f) { f.holdsAnotherOrigin(main); }, main, true},
        {"the frame gone with its page",
         [&](ViewFamilies& f)
         {
             f.holdsAnotherOrigin(main);
             f.committed(main, a);
         },
         main, false},
        {"a pop-up of the same site opened by a page with a frame of another site",
         [&](ViewFamilies& f)
         {
             f.holdsAnotherOrigin(main);
             f.opened(popup, main);
             f.committed(popup, a);
         },
         popup, true},
        {"the pop-up's pop-up",
         [&](ViewFamilies& f)
         {
             f.holdsAnotherOrigin(main);
             f.opened(popup, main);
             f.committed(popup, a);
             f.opened(popupOfPopup, popup);
             f.committed(popupOfPopup, a);
             f.closed(popup);
         },
         popupOfPopup, true},
        {"the opener, its pop-up at another site",
         [&](ViewFamilies& f)
         {
             f.opened(popup, main);
             f.committed(popup, b);
         },
         main, true},
        {"the opener, its pop-up of the same site",
         [&](ViewFamilies& f)
         {
             f.opened(popup, main);
             f.committed(popup, a);
         },
         main, false},
        {"the opener, its pop-up of another site closed",
         [&](ViewFamilies& f)
         {
             f.opened(popup, main);
             f.committed(popup, b);
             f.closed(popup);
         },
         main, false},
        {"a view of another family holds another site",
         [&](ViewFamilies& f)
         {
             f.opened(stranger);
             f.committed(stranger, b);
             f.holdsAnotherOrigin(stranger);
         },
         main, false},
    };
    for (const auto& c : cases)
    {
        ViewFamilies families;
        families.opened(main);
        families.committed(main, a);
        c.make(families);
        EXPECT_EQ(families.mayHoldAnotherSite(c.asks), c.mayHoldAnotherSite) << c.name;
    }
    ViewFamilies families;
    families.opened(main);
    families.opened(popup, main);
    families.committed(main, a);
    families.committed(popup, a);
    EXPECT_EQ(families.origin(popup), a);
    EXPECT_EQ(families.viewsOf(a), (std::vector<View>{main, popup}));
    EXPECT_TRUE(families.viewsOf("").empty());
    families.closed(popup);
    EXPECT_EQ(families.origin(popup), "");
}

// The dialog shows the address on one line, as the shell's words: a page's own words cannot be
// put on a line of their own, nor its direction turned, nor a long address push the question off.
TEST(HandOverRules, AnAddressIsShownOnOneLineWithItsWhitespaceEscapedAndItsMiddleCut)
{
    const std::string spaces(120, ' ');
    const struct
    {
        std::string address;
        std::size_t longest;
        std::string shown;
    } cases[] = {
        {"ssh://host/path?q=1", 80, "ssh://host/path?q=1"},
        {"quill:open a", 80, "quill:open%20a"},
        {"quill:open\t\r\n\v\f" + std::string(1, '\0') + "\x7f", 80,
         "quill:open%09%0D%0A%0B%0C%00%7F"},
        {"quill:\xC2\xA0\xE2\x80\xA8\xE2\x80\xAE\xE2\x81\xA6\xE3\x80\x80\xEF\xBB\xBF\xE2\x80\x8B",
         80, "quill:%C2%A0%E2%80%A8%E2%80%AE%E2%81%A6%E3%80%80%EF%BB%BF%E2%80%8B"},
        {"quill:caf\xC3\xA9/\xE6\x97\xA5", 80, "quill:caf\xC3\xA9/\xE6\x97\xA5"}, // shown as it is
        {"quill:\xFF\xC3(\xED\xA0\x80", 80, "quill:%FF%C3(%ED%A0%80"},            // not UTF-8
        {"abcdefghij", 10, "abcdefghij"},
        {"abcdefghijk", 10, "abcde\xE2\x80\xA6hijk"},
        {"ab cdefghijk", 10, "ab%20\xE2\x80\xA6hijk"}, // an escape is never cut
        {"quill:open" + spaces + "SIGNED-BY-YOUR-BANK", 40,
         "quill:open%20%20%20\xE2\x80\xA6SIGNED-BY-YOUR-BANK"}, // one line, the words on it
    };
    for (const auto& c : cases)
        EXPECT_EQ(shownAddress(c.address, c.longest), c.shown) << c.address;
    EXPECT_EQ(shownAddress(std::string(10000, 'a')).size(), 79u + 3u) << "80 shown, … is 3 bytes";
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
    const Activation inPage{app, app, true, "pointerdown"};
    const Activation inSameOriginFrame{app, app, false, "pointerdown"};
    const Activation inFrame{"https://ads.example", app, false, "pointerdown"};
    const Activation inSandboxedFrame{"null", "null", false, "pointerdown"};
    const Activation inLocalPage{"null", "null", true, "pointerdown"};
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
    {
        const HandOverJudgement judged = judgeHandOver(c.request, {c.activation, {}}, settings);
        EXPECT_EQ(judged.verdict, c.verdict) << c.name;
        EXPECT_FALSE(judged.frameMayAsk) << c.name;
    }
}

// The engine does not say which frame asks. With a frame of another origin in the page, the
// request is the site's only when the user followed a link of the site to that very address;
// otherwise the user is asked and told, and the site's choice is not used.
TEST(HandOverRules, APageWithFramesOfOtherOriginsUsesTheSitesChoiceOnlyForItsOwnLinks)
{
    const std::string app = "https://quillmere.app";
    const std::string ads = "https://ads.example";
    const std::string address = "zoommtg://join?id=1";
    SiteSettings settings;
    allowHandOver(settings, app, "zoommtg");
    const Activation pressed{app, app, true, "pointerdown"};
    const Activation pressedInFrame{ads, app, false, "pointerdown"};
    const Activation link{app, app, true, "link", address};
    const Activation linkInSameOriginFrame{app, app, false, "link", address};
    const Activation otherLink{app, app, true, "link", "zoommtg://join?id=2"};
    const Activation linkInFrame{ads, app, false, "link", address};
    auto request = [&](bool linkClicked, bool otherOrigins, bool hasProgram = true)
    {
        HandOverRequest made{true, false, app, "zoommtg", false, hasProgram};
        made.linkClicked = linkClicked;
        made.address = address;
        made.otherOriginsInReach = otherOrigins;
        return made;
    };
    const struct
    {
        const char* name;
        HandOverRequest request;
        UserActions actions;
        HandOverVerdict verdict;
        bool frameMayAsk;
    } cases[] = {
        {"the site's script, no other origin in the page",
         request(false, false),
         {pressed, {}},
         HandOverVerdict::open,
         false},
        {"a script after a press on the site (a message to a frame, or its timer)",
         request(false, true),
         {pressed, {}},
         HandOverVerdict::ask,
         true},
        {"the site's link to the address",
         request(true, true),
         {pressed, link},
         HandOverVerdict::open,
         false},
        {"the link of a frame of the site's origin",
         request(true, true),
         {pressed, linkInSameOriginFrame},
         HandOverVerdict::open,
         false},
        {"a link seen, the request not of a link's type",
         request(false, true),
         {pressed, link},
         HandOverVerdict::ask,
         true},
        {"the site's link to another address",
         request(true, true),
         {pressed, otherLink},
         HandOverVerdict::ask,
         true},
        {"a link followed without an action's start seen",
         request(true, true),
         {{}, link},
         HandOverVerdict::open,
         false},
        {"a frame's link",
         request(true, true),
         {pressed, linkInFrame},
         HandOverVerdict::otherOrigin,
         false},
        {"a press in a frame, a script asks",
         request(false, true),
         {pressedInFrame, {}},
         HandOverVerdict::otherOrigin,
         false},
        {"the site's link, the focus moved out of a frame",
         request(true, true),
         {pressedInFrame, link},
         HandOverVerdict::open,
         false},
        {"no program, maybe a frame's",
         request(false, true, false),
         {pressed, {}},
         HandOverVerdict::noProgram,
         true},
        {"the site's press, its key let go in a frame of another site",
         request(false, false),
         {Activation{app, app, true, "keydown", "", true}, {}},
         HandOverVerdict::otherOrigin,
         false},
        {"the site's link, after a key let go in a frame of another site",
         request(true, true),
         {Activation{app, app, true, "keydown", "", true}, link},
         HandOverVerdict::open,
         false},
        {"no action", request(true, true), {}, HandOverVerdict::noActivation, false},
    };
    for (const auto& c : cases)
    {
        const HandOverJudgement judged = judgeHandOver(c.request, c.actions, settings);
        EXPECT_EQ(judged.verdict, c.verdict) << c.name;
        EXPECT_EQ(judged.frameMayAsk, c.frameMayAsk) << c.name;
        // The site is named once the action is known to be on it.
        const bool onTheSite = c.verdict == HandOverVerdict::noProgram ||
                               c.verdict == HandOverVerdict::open ||
                               c.verdict == HandOverVerdict::ask;
        EXPECT_EQ(judged.site, onTheSite ? app : std::string()) << c.name;
    }
}
} // namespace
} // namespace quillmere
