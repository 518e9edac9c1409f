// Which origins a page's documents may come from, as the engine tells it: the origin of the
// top-level document once it is committed, and each navigation the engine decides on, of the top
// document or of any frame (the engine does not tell them apart). A permission request says
// nothing of the frame that made it, so the shell puts it down to the top-level site, as
// Chromium does; this says whether a frame of another origin may have asked, for the kinds the
// engine does not keep such frames from. Only the engine's facts and the reports of the shell's
// own script world feed it, never a page's script: a page cannot hide a frame from it, and a page
// that makes it see more only refuses itself.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace quillmere
{
// Whether a navigation to `address` whose origin is `origin` (as the engine reads it; "null" or
// empty for an opaque one) may put a document of another origin than `site` into the page. An
// "about:" address takes its origin from the frame that made it, and an address that no frame
// loads (`mailto:`, an app's own scheme) is handed over or refused, never shown.
bool bringsAnotherOrigin(std::string_view address, std::string_view origin,
                         std::string_view site) noexcept;

class PageOrigins
{
  public:
    // The top-level document of `origin` was committed; what was seen before went with the last
    // one.
    void committed(std::string origin);
    // The engine decides on a navigation to `address`, of `origin`.
    void navigating(std::string_view address, std::string_view origin) noexcept;
    // The shell's own script, in a world of its own in every frame, reports a document of
    // `origin` ("null" or empty for an opaque one) in the page. It is the only word of a frame
    // that the engine brings back with its page from the back/forward cache: the engine decides
    // on no navigation then, and the page's commit says nothing of its frames.
    void reported(std::string_view origin) noexcept;

    // The top-level document's origin; empty before the first commit.
    const std::string& site() const noexcept { return site_; }
    // Whether a frame of another origin may be in the page.
    bool holdsOtherOrigins() const noexcept { return !others_.empty() || unnamed_; }
    // The other origins seen in the page, as the engine read them (opaque ones "null", or a
    // scheme's "blob://" or "data://"), each once, in the order they came.
    const std::vector<std::string>& otherOrigins() const noexcept { return others_; }
    // Whether a frame of another origin may be in the page that is not among otherOrigins():
    // more of them than are kept, or one that could not be recorded.
    bool holdsUnnamedOrigins() const noexcept { return unnamed_; }

    // How many other origins a page's record keeps by name.
    static constexpr std::size_t namedOrigins = 64;

  private:
    void add(std::string_view origin) noexcept;

    std::string site_;
    std::vector<std::string> others_;
    bool unnamed_ = false;
};
} // namespace quillmere
