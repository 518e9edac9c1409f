// Downloads a page starts on its own, on the shell's views: a page's downloads follow
// core/download_rules. Its first one, and one for each action of the user on it, go ahead; more
// made on its own within a minute wait for the user's answer to a question in a bar above that
// page ("This site is trying to download several files": Allow, Block), which holds while the
// page stays on its site. The user's actions are the hand-over's reports of trusted presses in
// the page (SchemeHandOver::onUserAction): the engine says nothing about a download's gesture,
// and the gesture flag of its navigation is set for the host's own scripts too.
#pragma once

#include "core/download_rules.hpp"
#include "core/handover_rules.hpp"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace quillmere
{
class AutomaticDownloads
{
  public:
    using Page = DownloadRules::Page;
    // Told when the downloads `page` holds for its question may go ahead (true) or are dropped
    // (false): the user answered, or the page left its site or closed.
    using Settled = std::function<void(Page page, bool goAhead)>;

    explicit AutomaticDownloads(Settled settled);
    AutomaticDownloads(const AutomaticDownloads&) = delete;
    AutomaticDownloads& operator=(const AutomaticDownloads&) = delete;
    // Closes the open questions and stops following the views, telling nobody.
    ~AutomaticDownloads();

    // A user's action on a page, as the hand-over's script reported it.
    void userAction(const Activation& action);

    // The page `view` shows, followed from now on until the view closes.
    Page pageOf(WebKitWebView* view);

    // The verdict for a download that `page` starts now, its document showing `origin` (empty:
    // a page of no site). A page whose view closed meanwhile gets `blocked`. For `ask`, the
    // caller holds the download and then calls ask(page), which may settle it at once.
    DownloadVerdict judge(Page page, const std::string& origin);

    // Opens `page`'s question in a bar above it; a page with nowhere to ask is blocked at once.
    void ask(Page page);

    // How many downloads of pages have been judged so far.
    std::size_t judged() const noexcept { return judged_; }

  private:
    struct Watched; // a view whose downloads are judged, and its question

    static void questionAnswered(GtkInfoBar* bar, gint response, gpointer page) noexcept;
    static void pageCommitted(WebKitWebView* view, WebKitLoadEvent event, gpointer page) noexcept;
    static void pageGone(gpointer page, GObject* view) noexcept;

    Watched* find(Page number) const noexcept;
    void settle(Watched& page, bool allow);
    void leave(Watched& page);
    void closeQuestion(Watched& page);

    Settled settled_;
    std::vector<std::unique_ptr<Watched>> pages_;
    DownloadRules rules_;
    Page nextPage_ = 1;
    std::size_t judged_ = 0;
};
} // namespace quillmere
