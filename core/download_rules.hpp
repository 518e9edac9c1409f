// When a page may download without asking: pure rules, kept apart from the engine so they are
// tested without one. They follow Chromium's rule for automatic downloads. A page's first
// download goes ahead; so does every download that follows a user's action on the page (a
// press of a mouse button or a key, a tap), one download for each action. A page that starts
// another download on its own within a minute of its last one gets a question ("This site is
// trying to download several files"), and the answer holds for that page's later downloads
// made on its own, for as long as it stays on the same site.
//
// A page is a view of the shell (the main window's, a pop-up's), named by a number of the
// caller's choosing; what it decided goes when it shows another origin or closes.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace quillmere
{
// What becomes of a download a page starts.
enum class DownloadVerdict
{
    afterAction, // it follows a user's action on the page: it goes ahead, never asked about
    first,       // the page's first download for a while: it goes ahead
    allowed,     // the user allowed the page's downloads: it goes ahead
    blocked,     // the user blocked the page's downloads: it is dropped
    ask,         // ask the user, and hold it until the answer
    waiting,     // a question about the page's downloads is open already: hold it for its answer
};

// Whether a download with `verdict` may go ahead now.
constexpr bool downloadGoesAhead(DownloadVerdict verdict) noexcept
{
    return verdict == DownloadVerdict::afterAction || verdict == DownloadVerdict::first ||
           verdict == DownloadVerdict::allowed;
}

// Whether a user's action reported as a DOM event of `type` counts for downloads: a press
// ("pointerdown", "mousedown", "keydown"), a tap ("touchend") or an activation without a press
// (an assistive technology's "click"). Releases ("mouseup", "keyup") do not: they end an action
// that was counted already, and would let the page have a second download from it.
bool startsUserAction(std::string_view type) noexcept;

class DownloadRules
{
  public:
    using Clock = std::chrono::steady_clock;
    using Page = std::uint64_t;

    // A download that follows an earlier one of the same page within `window` is asked about;
    // a user's action counts for a download started within `actionLifetime` of it.
    explicit DownloadRules(Clock::duration window = std::chrono::minutes(1),
                           Clock::duration actionLifetime = std::chrono::seconds(10)) noexcept
        : window_(window), actionLifetime_(actionLifetime)
    {
    }

    // The user acted on a page whose top document has `origin`, at `now`. Actions are kept per
    // origin, since the engine does not say which view an action went to.
    void userAction(std::string_view origin, Clock::time_point now);

    // The verdict for a download that `page`, showing a document of `origin`, starts at `now`. A
    // download that goes ahead is counted, and an action it follows is used up; `ask` opens the
    // page's question.
    DownloadVerdict judge(Page page, std::string_view origin, Clock::time_point now);

    // The user's answer to `page`'s open question; false when none was open. It holds for the
    // page's later downloads until the page shows another origin.
    bool answer(Page page, bool allow);

    // Whether a question about `page`'s downloads is open.
    bool asking(Page page) const;

    // Drops what `page` decided and any open question: it showed another origin, or closed.
    void forget(Page page);

  private:
    struct PageState
    {
        std::string origin;
        std::optional<Clock::time_point> lastDownload;
        std::optional<bool> allowed; // the user's answer
        bool asking = false;
    };

    Clock::duration window_;
    Clock::duration actionLifetime_;
    std::map<Page, PageState> pages_;
    std::map<std::string, Clock::time_point, std::less<>> actions_; // unused, per origin
};
} // namespace quillmere
