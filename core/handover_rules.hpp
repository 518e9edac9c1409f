// When a page may hand an address to another program (mailto:, ssh:, an app's own scheme), and
// how the sites a user allowed to do so without asking are kept among the per-site settings: pure
// rules, kept apart from the engine so they are tested without one.
//
// A hand-over needs the user's own action: the engine's gesture flag on the request, and a user
// event that the page's frame saw shortly before (the flag alone is not enough, since the host's
// own script calls run with it). The event names the frame the user acted in, which is what
// tells a page's own click from a click in a frame of another site.
#pragma once

#include "core/site_settings.hpp"

#include <chrono>
#include <optional>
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
    std::string event{};     // the DOM event's type ("mousedown", "keyup", ...)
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
// the request has a gesture) and the per-site settings. The first reason to refuse wins, in the
// order of the verdicts above.
HandOverVerdict judgeHandOver(const HandOverRequest& request,
                              const std::optional<Activation>& activation,
                              const SiteSettings& settings);
} // namespace quillmere
