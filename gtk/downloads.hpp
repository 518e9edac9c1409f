// The shell's downloads on Linux: each file a page downloads is saved under a name of its own in
// the user's download folder, never over an existing file (gtk/download_folder), and the bar at
// the foot of the window says that it started, how far it got and where it went
// (gtk/download_bar). A download that ends short counts as failed (gtk/download_length), and a
// page that downloads on its own is asked about (gtk/automatic_downloads).
//
// Which site a page shows is asked of its document, in a script world of the shell's own, since
// the view's address is the download's own while a link to it loads.
#pragma once

#include "gtk/automatic_downloads.hpp"
#include "gtk/download_bar.hpp"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstddef>
#include <functional>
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
    // bottom of `overlay`, the main window's. Called once.
    void attach(WebKitWebContext* context, GtkOverlay* overlay);

    // A pop-up's view and its overlay: its downloads are told of in a bar of its own, and once
    // its window has closed, in its opener's (or the main window's when the opener is not known
    // or has closed too). `opener` may be null.
    void showIn(WebKitWebView* view, GtkOverlay* overlay, WebKitWebView* opener);

    // Set to hear of each download a page's view starts, as it starts.
    std::function<void(WebKitWebView* view)> onStarted;

    // A user's action on a page, as the hand-over's script reported it.
    void userAction(const Activation& action) { automatic_.userAction(action); }

    // The main window's bar's text while it shows, else empty: what the user reads.
    std::string notice() const { return places_.front()->bar.notice(); }
    // The text of the bar of `view`, the main window's or a pop-up's, while it shows.
    std::string notice(WebKitWebView* view) const;

    // How many downloads of pages the rules have judged so far.
    std::size_t judged() const noexcept { return automatic_.judged(); }
    // How many downloads are followed: under way, or waiting for a verdict or an answer.
    std::size_t active() const noexcept { return entries_.size(); }

  private:
    struct Entry; // one download followed, and the files reserved for it
    // A view whose downloads are told of in its bar, and the place to tell them once its window
    // has gone.
    struct Place
    {
        explicit Place(DownloadBar::CancelPressed cancelPressed) : bar(std::move(cancelPressed)) {}
        WebKitWebView* view = nullptr; // a weak pointer: null once the view is gone
        Place* opener = nullptr;       // null for the main window's
        DownloadBar bar;
    };

    static void started(WebKitWebContext* context, WebKitDownload* download,
                        gpointer self) noexcept;
    static void originFound(GObject* view, GAsyncResult* result, gpointer data) noexcept;
    static gboolean decideDestination(WebKitDownload* download, gchar* suggested,
                                      gpointer self) noexcept;
    static void finished(WebKitDownload* download, gpointer self) noexcept;
    static void failed(WebKitDownload* download, GError* error, gpointer self) noexcept;

    Entry* find(WebKitDownload* download) const noexcept;
    void judge(Entry& entry, const std::string& origin);
    void proceed(Entry& entry);
    void reserve(Entry& entry);
    void settleHeld(DownloadRules::Page page, bool goAhead);
    void cancelPressed(WebKitDownload* download);
    void forget(WebKitDownload* download);
    Place* placeOf(WebKitWebView* view) const noexcept;
    // The bar the user sees `entry`'s news in: its view's, else the nearest opener's still there.
    DownloadBar& barFor(const Entry& entry) const noexcept;

    WebKitWebContext* context_ = nullptr; // one reference of ours
    GCancellable* cancellable_ = nullptr; // ends the origin questions when this goes first
    std::vector<std::unique_ptr<Entry>> entries_;
    // Declared after the entries, so they go first: neither calls back once destroyed. The main
    // window's comes first and stays.
    std::vector<std::unique_ptr<Place>> places_;
    AutomaticDownloads automatic_;
};
} // namespace quillmere
