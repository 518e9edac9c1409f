// The shell's downloads on Linux: each file a page downloads is saved under a name of its own in
// the user's download folder, never over an existing file, and a bar at the foot of the window
// says that it started, how far it got (a row for each download under way, with its bytes, its
// share of the whole when the server gave the length, and a Cancel button) and where it went.
//
// A page's downloads follow core/download_rules: its first one, and one for each action of the
// user on it, go ahead; more made on its own within a minute wait for the user's answer to a
// question in a bar above that page ("This site is trying to download several files": Allow,
// Block), which holds while the page stays on its site. The user's actions are the hand-over's
// reports of trusted presses in the page (SchemeHandOver::onUserAction): the engine says nothing
// about a download's gesture, and the gesture flag of its navigation is set for the host's own
// scripts too. Which site a page shows is asked of its document, in a script world of the
// shell's own, since the view's address is the download's own while a link to it loads.
#pragma once

#include "core/download_rules.hpp"
#include "core/handover_rules.hpp"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

namespace quillmere
{
class Downloads
{
  public:
    Downloads();
    Downloads(const Downloads&) = delete;
    Downloads& operator=(const Downloads&) = delete;
    // Stops following the context and the downloads under way; they go on, unseen. Downloads
    // waiting for an answer are cancelled.
    ~Downloads();

    // Takes the downloads of `context`, keeping a reference to it, and shows the bar over the
    // bottom of `overlay`. Called once.
    void attach(WebKitWebContext* context, GtkOverlay* overlay);

    // A user's action on a page, as the hand-over's script reported it.
    void userAction(const Activation& action);

    // The bar's text while it shows, else empty: what the user reads.
    std::string notice() const;

    // How many downloads of pages the rules have judged so far.
    std::size_t judged() const noexcept { return judged_; }
    // How many downloads are followed: under way, or waiting for a verdict or an answer.
    std::size_t active() const noexcept { return entries_.size(); }

  private:
    struct Entry; // one download followed, its files and its row in the bar
    struct Page;  // a view whose downloads the rules judge, and its question

    static void started(WebKitWebContext* context, WebKitDownload* download,
                        gpointer self) noexcept;
    static void originFound(GObject* view, GAsyncResult* result, gpointer data) noexcept;
    static gboolean decideDestination(WebKitDownload* download, gchar* suggested,
                                      gpointer self) noexcept;
    static void finished(WebKitDownload* download, gpointer self) noexcept;
    static void failed(WebKitDownload* download, GError* error, gpointer self) noexcept;
    static void cancelClicked(GtkButton* button, gpointer entry) noexcept;
    static gboolean refresh(gpointer self) noexcept;
    static void barResponse(GtkInfoBar* bar, gint response, gpointer self) noexcept;
    static void barDestroyed(GtkWidget* bar, gpointer self) noexcept;
    static void questionAnswered(GtkInfoBar* bar, gint response, gpointer page) noexcept;
    static void pageCommitted(WebKitWebView* view, WebKitLoadEvent event, gpointer page) noexcept;
    static void pageGone(gpointer page, GObject* view) noexcept;

    Entry* find(WebKitDownload* download) const noexcept;
    Page* find(DownloadRules::Page number) const noexcept;
    Page& pageOf(WebKitWebView* view);
    void judge(Entry& entry, const std::string& origin);
    void proceed(Entry& entry);
    void reserve(Entry& entry);
    void ask(Page& page);
    void settle(Page& page, bool allow);
    void leave(Page& page);
    void blockHeld(Page& page);
    void closeQuestion(Page& page);
    void addRow(Entry& entry);
    void updateRow(Entry& entry);
    void forget(WebKitDownload* download);
    void show(const std::string& text, const std::string& folder);

    WebKitWebContext* context_ = nullptr; // one reference of ours
    GCancellable* cancellable_ = nullptr; // ends the origin questions when this goes first
    std::vector<std::unique_ptr<Entry>> entries_;
    std::vector<std::unique_ptr<Page>> pages_;
    DownloadRules rules_;
    DownloadRules::Page nextPage_ = 1;
    std::size_t judged_ = 0;
    guint refresh_ = 0;               // the rows' timer while any row shows
    GtkRevealer* revealer_ = nullptr; // owned by the window; null once destroyed
    GtkLabel* label_ = nullptr;
    GtkBox* rows_ = nullptr;
    GtkWidget* rowsArea_ = nullptr; // scrolls the rows
    std::string shownFolder_;
};
} // namespace quillmere
