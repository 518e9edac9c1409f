// When a page may hand an address to another program (mailto:, ssh:, an app's own scheme), and
// how the sites a user allowed to do so without asking are kept among the per-site settings: pure
// rules, kept apart from the engine so they are tested without one.
//
// A hand-over needs the user's own action: the engine's gesture flag on the request, and a user
// action that a frame of the view's page saw shortly before, in that same view (the flag alone
// is not enough, since the host's own script calls run with it, and the engine hands it on with
// a message from one frame to another, and from one window to another). The engine does not say
// which frame asks, so the request is the top site's only when that is certain: the user followed
// a link of that site to this very address, or neither the view nor any view it is related to
// holds a document of another origin. Otherwise the user is asked, told that a frame of another
// site may be the one asking, and the site's "Always allow" is neither used nor offered.
#pragma once

#include "core/site_settings.hpp"

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quillmere
{
// The origin of `address` as a page sees its own (`self.origin`): "scheme://host[:port]" in
// lower case for http and https, without the scheme's default port and any user name; "null"
// for file addresses, whose origin the engine keeps opaque; empty for everything else.
std::string originOf(std::string_view address);

// One action of the user (a click, a key) as the frame it went to saw it, or that frame's word
// that its document is there ("present") or that it follows a link ("link").
struct Activation
{
    std::string frameOrigin; // the frame the user acted in
    std::string topOrigin;   // the top document of that frame's page
    bool inTopFrame = false; // whether that frame is the top document itself
    std::string event{};     // the DOM event's type ("mousedown", "keydown", ...)
    std::string link{};      // for "link": the address of the link followed
    // Set by UserActivations on the start of an action: its end (the key or button let go, the
    // click) came to a document of another origin than its page's, where the engine counts it
    // as a user's gesture too (a Tab into a frame of another site).
    bool endedInAnotherOrigin = false;
};

// A report of the shell's script world, "type\nframe origin\ntop origin\nplace\nlink", where
// the place is "top" for the top document and "frame" for any other; nothing when it is not one.
std::optional<Activation> readActivationReport(std::string_view report);

// Whether the document that `frame` describes is of its page's origin: the top document itself,
// or a frame of the same origin. An opaque origin ("null") is never the same as another, not
// even another "null", so a sandboxed frame never is.
bool ofItsPagesOrigin(const Activation& frame) noexcept;

// Whether an event of `type` starts a user's action: a button or key going down. Only these
// count, since an event that ends one (a key or button let go, and the click it makes) goes to
// wherever the focus is by then, and a frame can move the focus into its page in between.
bool startsAction(std::string_view type) noexcept;
// Whether an event of `type` ends one: a key or button let go, a click, a touch's end.
bool endsAction(std::string_view type) noexcept;

// What the user did last in one view, as the hand-over may use it.
struct UserActions
{
    std::optional<Activation> action; // the start of the last action
    std::optional<Activation> link;   // the last link followed, with its frame
};

// The user's last action in each view and the last link followed there, given out at most once
// and only while recent: one action lets a page of that view hand over one address. A view
// is named by a number of the caller's; an action in one view never lets another view hand an
// address over, not even a pop-up of the same site that a frame of the first view can navigate.
class UserActivations
{
  public:
    using Clock = std::chrono::steady_clock;
    using View = std::uint64_t;

    explicit UserActivations(Clock::duration lifetime = std::chrono::seconds(10)) noexcept
        : lifetime_(lifetime)
    {
    }

    // Keeps `activation`, seen in `view` at `now`, in place of any earlier one of its kind there:
    // the start of an action, or a link followed. The end of an action marks the start kept when
    // it came to a document of another origin than its page's. Any other report is not kept.
    void record(View view, Activation activation, Clock::time_point now);
    // What was recorded in `view` less than the lifetime before `now`; all of it is used up.
    UserActions take(View view, Clock::time_point now);
    // Forgets what was recorded in `view` (a view that is gone).
    void forget(View view) noexcept;

  private:
    using Seen = std::optional<std::pair<Activation, Clock::time_point>>;
    struct Kept
    {
        Seen action;
        Seen link;
    };
    std::optional<Activation> takeOne(Seen& seen, Clock::time_point now) const;

    Clock::duration lifetime_;
    std::map<View, Kept> kept_;
};

// The views that can reach one another's pages, and the sites each holds. A view and the pop-ups
// opened from it (and theirs, in turn) are one family: a page in one of them can script or
// navigate the others' windows (with a handle from window.open or its opener), so a document of
// another site anywhere in the family may be the one that asks in any view of it. Views are named
// by numbers of the caller's.
class ViewFamilies
{
  public:
    using View = std::uint64_t;

    // `view` is watched from now on, in `opener`'s family (a family of its own without one).
    void opened(View view, std::optional<View> opener = std::nullopt);
    // `view` is gone.
    void closed(View view) noexcept;
    // `view` committed a new top document of `origin` (empty for one without a site's origin):
    // the documents of the one before are gone.
    void committed(View view, std::string origin);
    // `view` holds a document of another origin than its top document's.
    void holdsAnotherOrigin(View view);
    // The origin of `view`'s committed top document; empty when it has none or is not watched.
    std::string origin(View view) const;
    // Whether `view`, or any view of its family, may hold a document of another origin than
    // `view`'s committed one: true for a view that has none, or that is not watched.
    bool mayHoldAnotherSite(View view) const;
    // The views whose committed top document is of `origin`.
    std::vector<View> viewsOf(const std::string& origin) const;

  private:
    struct Held
    {
        View family = 0;
        std::string origin;
        bool anotherOrigin = false;
    };
    std::map<View, Held> views_;
};

// `address` as the hand-over dialog shows it, on one line: every byte of whitespace, of a control
// character, of an invisible or direction-changing character, and of text that is not UTF-8 is
// written as %XX, so a page cannot put words of its own on a line under the shell's; longer than
// `longest` characters, its middle gives way to "…" (an escape is never cut).
std::string shownAddress(std::string_view address, std::size_t longest = 80);

// The setting that allows a site to open links of `scheme` in another program without asking
// ("Always allow"), as the per-site settings keep it.
std::string handOverSetting(std::string_view scheme);
// Whether the user allowed `origin` to open links of `scheme` without asking.
bool handOverAllowed(const SiteSettings& settings, std::string_view origin,
                     std::string_view scheme);
// Remembers that `origin` may open links of `scheme` without asking; false when that cannot be
// kept (an origin that is not a site, a scheme that is not one, a full store).
bool allowHandOver(SiteSettings& settings, std::string_view origin, std::string_view scheme);

// What becomes of a page's request to hand an address to another program.
enum class HandOverVerdict
{
    noGesture,    // no user action asked for it (a timer, a page load)
    redirect,     // a server redirected a navigation to the scheme
    noActivation, // the engine says there was a gesture, but no recent user action was seen
    otherOrigin,  // the user acted in (or followed a link of) a frame of another origin
    otherPage,    // the user acted in another page than the one that asks
    questionOpen, // a question about a hand-over is on the screen already
    noProgram,    // no program opens the scheme
    open,         // the site is allowed to: hand it over
    ask,          // ask the user
};

struct HandOverRequest
{
    bool userGesture = false; // the engine's gesture flag on the navigation
    bool redirect = false;    // the request follows a server's redirect
    std::string pageOrigin;   // the origin of the committed top document of the view that asks
    std::string scheme;       // the address's scheme, as `addressScheme` gives it
    bool questionOpen = false;
    bool hasProgram = false;
    bool linkClicked = false; // the engine says the navigation follows a link
    std::string address{};    // the address asked for, as the engine gives it
    // Whether the view, or a view of its family, may hold a document of another origin than the
    // view's top document (ViewFamilies::mayHoldAnotherSite): one of them may be the one that
    // asks.
    bool otherOriginsInReach = false;
};

struct HandOverJudgement
{
    HandOverVerdict verdict = HandOverVerdict::noActivation;
    std::string site{}; // the top site the user acted on: named, and its choice used
    // Whether a frame of another origin may be the one that asks (open is never the verdict then).
    bool frameMayAsk = false;
};

// The verdict for `request`, given what the user did last in the view that asks (`take`n from
// UserActivations when the request has a gesture) and the per-site settings. The first reason
// to refuse wins, in the order of the verdicts above; an action whose end came to a document of
// another origin is that origin's. The request is the site's for certain when the user followed
// a link of the site to this address (the link's frame stands for the action then), or when the
// view and its family hold documents of the view's origin only.
HandOverJudgement judgeHandOver(const HandOverRequest& request, const UserActions& actions,
                                const SiteSettings& settings);
} // namespace quillmere
