// Which addresses a browser view shows itself and which it hands to the desktop, and how often a
// view whose page process died is reloaded before it gives up: pure rules, kept apart from the
// engine so they are tested without one.
#pragma once

#include <chrono>
#include <cstddef>
#include <deque>
#include <string>
#include <string_view>

namespace quillmere
{
// Whether a top-level navigation to `address` stays in the view: http, https, about, data, blob
// and file addresses do (the scheme compared without regard to ASCII case). Every other scheme
// (mailto:, tel:, an app's own scheme) belongs to a desktop handler. Text with no scheme stays,
// as there is nothing to hand over.
bool staysInView(std::string_view address) noexcept;

// How a navigation came about, as the engine tells it.
enum class NavigationCause
{
    linkClicked,
    formSubmitted,
    backForward,
    reload,
    formResubmitted,
    other, // a script, a drop, an address the host loads
};

// One navigation of the main window's view, as the engine and the shell know it.
struct MainViewNavigation
{
    std::string_view address;
    NavigationCause cause = NavigationCause::other;
    bool userGesture = false;  // the engine's word that a user's action led to it
    bool askedByShell = false; // the shell itself loads this address (the app's address)
};

// Whether the main view may go to a file: address: when the shell asked for it, when the user
// clicked a link to it in the page, and back, forward and reload to a document already shown.
// Anything else (a file dropped on the window that the page did not take, a script, a form) would
// replace the app and its unsaved work with the raw file, and is refused. Addresses of other
// schemes are not this rule's: true.
bool mainViewMayGo(const MainViewNavigation& navigation) noexcept;

// The scheme of an absolute address in lower case ("mailto" for "MailTo:x"); empty when the
// address has none.
std::string addressScheme(std::string_view address);

// Counts automatic reloads after a page process died: at most `limit` within any `window` of
// time. The caller passes the time, so the rule is tested without waiting.
class ReloadBudget
{
  public:
    using Clock = std::chrono::steady_clock;

    explicit ReloadBudget(std::size_t limit = 3,
                          Clock::duration window = std::chrono::minutes(1)) noexcept
        : limit_(limit), window_(window)
    {
    }

    // Whether one more reload may happen at `now`; a reload that may is counted.
    bool tryReload(Clock::time_point now);

  private:
    std::size_t limit_;
    Clock::duration window_;
    std::deque<Clock::time_point> reloads_; // the counted reloads still inside the window
};
} // namespace quillmere
