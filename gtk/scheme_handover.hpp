// Addresses of other schemes (mailto:, ssh:, an app's own scheme) that a page asks to open: the
// desktop's handler gets one only when the user clicked for it on the page that asks, and said
// yes in a dialog that names the site and the program, or allowed that site before ("Always
// allow", kept per origin and scheme among the profile's site settings). Everything else is
// dropped with one log line: requests without a user's action (timers, page loads), server
// redirects, clicks in a frame of another origin than its page, and repeats while a dialog is
// open. The rules are in core/handover_rules.
//
// The engine says neither which frame the user acted in nor which frame asks, so a script in a
// world of its own, in every frame of the views watched, reports each trusted press of a button
// or key (and its end) and each link the user follows, with the frame's origin and its page's
// origin, and says when a document of another origin than its page's is there; one press lets a
// page of the view it was made in hand over one address, for a few seconds. Which view that is
// the display says: the view that got the last press. Pages cannot reach that world nor forge
// trusted events. While a view, or a view related to it (its opener, its pop-ups), holds a
// document of another origin, only the site's own links are sure to be the site's: anything else
// is asked about, the dialog says a frame may be asking, and "Always allow" is neither used nor
// offered. The site is always the view's committed document's, never the one it is loading.
#pragma once

#include "core/handover_rules.hpp"
#include "gtk/site_store.hpp"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace quillmere
{
class SchemeHandOver
{
  public:
    // `sites` keeps the "Always allow" choices; it must outlive this.
    explicit SchemeHandOver(SiteStore& sites);
    SchemeHandOver(const SchemeHandOver&) = delete;
    SchemeHandOver& operator=(const SchemeHandOver&) = delete;
    // Disconnects from everything watched and closes an open dialog unanswered.
    ~SchemeHandOver();

    // Adds the user-action script to `content` and listens to its reports. A view made for
    // `create` (window.open) reports through its opener's content manager.
    void watchContent(WebKitUserContentManager* content);

    // Decides every navigation of `view`'s frames to another scheme. A pop-up is watched with the
    // view that opened it: they are one family (see ViewFamilies).
    void watch(WebKitWebView* view, WebKitWebView* opener = nullptr);

    // Decides a new window's request from `opener` (a target=_blank link or window.open): true
    // when the address is not one to show in a window, and the request is taken care of here.
    bool takeNewWindow(WebKitWebView* opener, WebKitNavigationAction* action) noexcept;

    // Set to hear of every user action reported, as it comes: the downloads count them too.
    std::function<void(const Activation&)> onUserAction;

    // Set to hear of each document of another origin than its page's that the script reports
    // (again when the engine brings its page back from the back/forward cache), with each view it
    // may be in and the document's origin ("null" for an opaque one, empty when the report was
    // lost): the permission prompts count them too.
    std::function<void(WebKitWebView*, const std::string&)> onOtherOrigin;

    // How many requests to open another scheme were decided so far.
    std::size_t decided() const noexcept { return decided_; }

  private:
    struct Question;

    static void activationReported(WebKitUserContentManager* content,
                                   WebKitJavascriptResult* result, gpointer self) noexcept;
    static gboolean decidePolicy(WebKitWebView* view, WebKitPolicyDecision* decision,
                                 WebKitPolicyDecisionType type, gpointer self) noexcept;
    static void loadChanged(WebKitWebView* view, WebKitLoadEvent event, gpointer self) noexcept;
    static gboolean userPressed(GtkWidget* view, GdkEvent* event, gpointer self) noexcept;
    static void viewDestroyed(GtkWidget* view, gpointer self) noexcept;
    static void answered(GtkDialog* dialog, gint response, gpointer self) noexcept;
    void markOtherOrigins(const std::string& topOrigin, const std::string& origin);
    void mark(WebKitWebView* view, const std::string& origin) noexcept;
    void consider(WebKitWebView* view, WebKitNavigationAction* action, const std::string& address);
    void ask(WebKitWebView* view, const std::string& address, const HandOverJudgement& judged,
             GAppInfo* program, bool offerOpen);
    void remember(const std::string& origin, const std::string& scheme);
    void keepWeak(gpointer object);

    UserActivations activations_;
    ViewFamilies families_;
    // The view the user last pressed a button or key in (as the display says), which the reports
    // of the script world that follow are put down to; 0 before any.
    UserActivations::View inputView_ = 0;
    SiteStore& sites_;
    std::unique_ptr<Question> question_;
    std::size_t decided_ = 0;
    // What the handlers are connected to, each a weak pointer that is null once it is gone.
    std::vector<std::unique_ptr<gpointer>> watched_;
};
} // namespace quillmere
