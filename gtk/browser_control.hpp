// The WebKitGTK browser control that fills a browser window: it makes the web view with its own
// profile, installs the page's posting channel, and hands every text the view's top-level
// document posts to its web-message callback. It also gives the view what WebView2 gives by
// default: pop-up windows, other schemes handed to the desktop, navigation keys, crash recovery,
// downloads with their progress and their limit on pages that download on their own, spell
// checking, the view's tools (find, zoom, printing and the link bubble), permission questions
// and desktop notifications; and a user's close of a window asks its pages first.
#pragma once

#include "gtk/crash_recovery.hpp"
#include "gtk/desktop_notifications.hpp"
#include "gtk/downloads.hpp"
#include "gtk/file_navigation.hpp"
#include "gtk/page_channel.hpp"
#include "gtk/permission_prompts.hpp"
#include "gtk/popup_window.hpp"
#include "gtk/scheme_handover.hpp"
#include "gtk/site_store.hpp"
#include "gtk/view_tools.hpp"
#include "gtk/window_close.hpp"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <functional>
#include <string>

namespace quillmere
{
class BrowserControl
{
  public:
    // How `embed` ended.
    enum class EmbedResult
    {
        ready,  // the web view exists and fills the host window
        failed, // no web view could be made (the caller falls back)
    };

    BrowserControl() = default;
    BrowserControl(const BrowserControl&) = delete;
    BrowserControl& operator=(const BrowserControl&) = delete;
    ~BrowserControl();

    // Set before `embed`: receives each text the view's top-level document posts, as UTF-8 and
    // whole (NULs included), synchronously. That is any document the view shows, whichever
    // site it comes from, and what a frame of the same origin posts through it
    // (`parent.chrome.webview.postMessage`), as on Windows. Frames of another origin cannot
    // reach the channel, nor can pop-ups; a document the page opens again keeps it.
    std::function<void(const std::string&)> onWebMessage;
    // Set before `embed`: the profile folder; empty uses WebKit's default profile. Cookies are
    // kept in it, in "cookies.sqlite".
    std::string userDataFolder;
    // Set before `embed`: the HTTP cache folder; empty puts the cache in the profile's "Cache".
    std::string cacheFolder;

    // Makes the web view and puts it into `window`.
    EmbedResult embed(GtkWindow* window);

    // GTK lays the view out with its window; kept so both window implementations read alike.
    void resize() {}
    // Moves keyboard focus into the view; a request made before the view exists waits for it.
    void focus();
    void navigate(const std::string& address);
    void addInitScript(const std::string& script);
    void evaluate(const std::string& script);
    // Settles a call of the page bridge as its result script would (see PageChannel::settle).
    void settle(std::int64_t id, bool ok, std::string text);
    // The engine's whole context menu and its developer tools, one switch for both (without it
    // the menu is the shell's: gtk/context_menu).
    void setDevTools(bool enabled);

    // The web view while it exists, else null. No reference is added.
    WebKitWebView* webView() const noexcept { return view_; }
    // The downloads the view's pages start, and the bar that shows them.
    const Downloads& downloads() const noexcept { return downloads_; }
    // The pop-up windows its pages opened.
    const PopupWindows& popups() const noexcept { return popups_; }
    // What the user decided for each site, kept in the profile.
    SiteStore& sites() noexcept { return sites_; }
    // What decides its pages' requests to open other schemes.
    const SchemeHandOver& handOver() const noexcept { return handOver_; }
    // What keeps a file from replacing the page unasked.
    const FileNavigation& fileNavigation() const noexcept { return files_; }

  private:
    static void viewDestroyed(GtkWidget* view, gpointer self) noexcept;
    void webMessageReceived(const std::string& text, bool listening);

    WebKitWebView* view_ = nullptr; // owned by the window once added; null after its destruction
    WebKitUserContentManager* content_ = nullptr; // one reference of ours
    // Before the control's features: its start-up script runs first in each document.
    PageChannel channel_;
    bool focusPending_ = false;
    Downloads downloads_;
    // What the user decided for each site; before the features that keep their choices in it.
    SiteStore sites_;
    // Before the pop-ups, which use it until they are gone.
    SchemeHandOver handOver_{sites_};
    // The find bar, zoom, the print key and the link bubble; zoom levels are kept in sites_.
    ViewTools tools_;
    // Before the pop-ups, whose views they watch too.
    PermissionPrompts permissions_{sites_};
    DesktopNotifications notifications_;
    // Before the pop-ups, whose windows it watches until they are gone.
    WindowClose closing_;
    PopupWindows popups_;
    CrashRecovery recovery_;
    FileNavigation files_;
};
} // namespace quillmere
