// The windows pages open: a target=_blank (or named) link, a form with a target and window.open
// get a new top-level window of the shell, as under WebView2, holding a web view that the engine
// makes through `create`, so that the engine's rules hold: window.opener (sign-in flows, and
// rel=opener), noopener for a _blank link, the window's name and the reuse of a named window, and
// the opening frame's sandbox flags. A pop-up has the opener's icon and its own page's title,
// the same keys, hand-over of other schemes, crash recovery and tools (find, zoom, printing, the
// link bubble), and no way to the main window's host: what its pages post reaches nobody.
// Closing a pop-up, or `window.close()` in it, closes only that window; how it closes is
// WindowClose's (gtk/window_close), which `onNewView` hands each pop-up to.
//
// The engine hands a view made for `create` its opener's start-up scripts and message handlers,
// whatever content manager it was made with, so the main window's page scripts step aside in
// documents that have an opener, and the posting channel only ever carries texts from documents
// of the main window's own view, which the control arms one by one (see BrowserControl). A
// pop-up without an opener (a _blank link's, noopener's) runs the page interface, but what it
// posts reaches nobody.
#pragma once

#include "gtk/crash_recovery.hpp"
#include "gtk/scheme_handover.hpp"
#include "gtk/site_store.hpp"
#include "gtk/view_frame.hpp"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstddef>
#include <functional>
#include <memory>
#include <vector>

namespace quillmere
{
class PopupWindows
{
  public:
    PopupWindows();
    PopupWindows(const PopupWindows&) = delete;
    PopupWindows& operator=(const PopupWindows&) = delete;
    // Closes every pop-up still open: they end with the main window.
    ~PopupWindows();

    // Opens pop-ups for what `opener` asks for, and for what those pop-ups ask for in turn (all
    // kept here, so closing one pop-up leaves the ones it opened). One opener per object; the
    // opener may go first. Requests for other schemes, and the pop-ups' own navigations to them,
    // go to `handOver`, and the pop-ups keep their zoom levels in `sites`; both must outlive this
    // object.
    void watch(WebKitWebView* opener, SchemeHandOver& handOver, SiteStore& sites);

    // Set before `watch`: called with each pop-up's view, the view that opened it and its frame,
    // before the view loads anything, so that the control's other features attach themselves to
    // it as well.
    std::function<void(WebKitWebView* view, WebKitWebView* opener, const ViewFrame& frame)>
        onNewView;

    // A download started in `view`: a pop-up that never showed a document (a window a page
    // opened only to download a file) has nothing to show, and closes. Anything else stays.
    void downloadStarted(WebKitWebView* view);

    // How many pop-ups are open.
    std::size_t size() const noexcept { return popups_.size(); }

  private:
    struct Popup;

    static GtkWidget* create(WebKitWebView* opener, WebKitNavigationAction* action,
                             gpointer self) noexcept;
    static void readyToShow(WebKitWebView* view, gpointer popup) noexcept;
    static void titleChanged(WebKitWebView* view, GParamSpec* property, gpointer popup) noexcept;
    static void loadChanged(WebKitWebView* view, WebKitLoadEvent event, gpointer popup) noexcept;
    static gboolean closeBlank(gpointer window) noexcept;
    static void windowDestroyed(GtkWidget* window, gpointer popup) noexcept;
    Popup* open(WebKitWebView* opener);
    void forget(Popup* popup) noexcept;

    WebKitWebView* opener_ = nullptr; // a weak pointer: null once the view is gone
    SchemeHandOver* handOver_ = nullptr;
    SiteStore* sites_ = nullptr;
    std::vector<std::unique_ptr<Popup>> popups_;
};
} // namespace quillmere
