// When a page may hand an address to another program (mailto:, ssh:, an app's own scheme), and
// the sites a user allowed to do so without asking: pure rules and the store's text format, kept
// apart from the engine so they are tested without one.
//
// A hand-over needs the user's own action: the engine's gesture flag on the request, and a user
// event that the page's frame saw shortly before (the flag alone is not enough, since the host's
// own script calls run with it). The event names the frame the user acted in, which is what
// tells a page's own click from a click in a frame of another site.
#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>

namespace quillmere
{
// The origin of `address` as a page sees its own (`self.origin`): "scheme://host[:port]" in
// lower case for http and https, without the scheme's default port and any user name; "null"
// for file addresses, whose origin the engine keeps opaque; empty for everything else.
std::string originOf(std::string_view address);

// One action of the user (a click, a key) as the frame it went to saw it.
struct Activation
{
    std::string frameOrigin; // the frame the user acted in
    std::string topOrigin;   // the top document of that frame's page
    bool inTopFrame = false; // whether that frame is the top document itself
};

// The user's last action in any page, given out at most once and only while it is recent: one
// action lets a page hand over one address.
class UserActivations
{
  public:
    using Clock = std::chrono::steady_clock;

    explicit UserActivations(Clock::duration lifetime = std::chrono::seconds(10)) noexcept
        : lifetime_(lifetime)
    {
    }

    // Keeps `activation`, seen at `now`, in place of any earlier one.
    void record(Activation activation, Clock::time_point now);
    // The last action if it was recorded less than the lifetime before `now`; it is used up.
    std::optional<Activation> take(Clock::time_point now);

  private:
    Clock::duration lifetime_;
    std::optional<std::pair<Activation, Clock::time_point>> last_;
};

// The sites a user allowed to open links of a scheme in another program ("Always allow"). Only
// http and https origins can be remembered: a file page or a sandboxed page ("null") is not a
// site that a choice could stay with.
class HandOverGrants
{
  public:
    // At most this many grants are kept; reading stops there and adding beyond it fails.
    static constexpr std::size_t limit = 1000;

    // Whether a choice for `origin` can be remembered.
    static bool canRemember(std::string_view origin) noexcept;

    // Reads the store's text: one "origin scheme" a line, "#" lines and blank lines skipped.
    // A line that is not a grant is left out, so a damaged file only loses its damaged lines.
    static HandOverGrants parse(std::string_view text);

    // The store's text, one grant a line in a fixed order after a comment line.
    std::string text() const;

    bool allows(std::string_view origin, std::string_view scheme) const;
    // Adds a grant; false when it is not one (see `canRemember`, a scheme as `addressScheme`
    // gives it), the store is full or the grant was there already.
    bool add(std::string_view origin, std::string_view scheme);

    std::size_t size() const noexcept { return grants_.size(); }

  private:
    std::set<std::string> grants_; // "origin scheme": neither holds a space
};

// What becomes of a page's request to hand an address to another program.
enum class HandOverVerdict
{
    noGesture,    // no user action asked for it (a timer, a page load)
    redirect,     // a server redirected a navigation to the scheme
    noActivation, // the engine says there was a gesture, but no recent user action was seen
    otherOrigin,  // the user acted in a frame of another origin than its page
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
    std::string pageOrigin;   // the origin of the top document of the view that asks
    std::string scheme;       // the address's scheme, as `addressScheme` gives it
    bool questionOpen = false;
    bool hasProgram = false;
};

// The verdict for `request`, given the user's last action (`take`n from UserActivations when
// the request has a gesture) and the remembered grants. The first reason to refuse wins, in the
// order of the verdicts above.
HandOverVerdict judgeHandOver(const HandOverRequest& request,
                              const std::optional<Activation>& activation,
                              const HandOverGrants& grants);
} // namespace quillmere
