// What pages may use (notifications, location, camera, microphone, the clipboard, the screen): a
// request is the top-level site's, as in Chromium, whichever frame of the page makes it. That
// site is the top-level document's origin as the engine gives it to a script world of the
// shell's own when the document commits (a blob: page's inner origin, a blank pop-up's opener's),
// never the view's address; a document whose origin names no site is refused. A bar at the top
// of the view names that site and what it asks for, with Allow and Block. The answer is kept per
// origin and permission in the profile's site settings (the screen's excepted, which is asked
// every time), so the next start does not ask again; closing the bar refuses this once and keeps
// nothing. One question shows at a time per view, the others wait in order, and a request for
// what is already being asked joins that question. A new document in the view takes its
// questions with it, unanswered. `permissions.query` is answered from the kept choices of the
// site the engine names.
//
// The engine keeps frames of other origins from what the page did not delegate to them with
// `allow`, and from asking for notifications; reading the clipboard it does not (unless a
// document reads what its own origin wrote, which it never asks about), and it never says which
// frame asks, so that is refused while a frame of another origin may be in the page
// (core/page_origins, fed by the engine's own navigation decisions and commits, and by the
// reports of the hand-over's script world that a document of another origin is in the page: the
// only word of the frames of a page the engine brings back from its back/forward cache). It lets
// any document show notifications by its own origin's answer, so a page shows none while a frame
// of a site allowed them may be in it.
//
// Without a question: pointer lock and access to a site's own storage from a frame are allowed, as
// WebView2 allows them; device names for a site whose camera or microphone is allowed are shown
// (not while a frame of another origin may be in the page); protected-media keys and installing
// media plugins are refused.
#pragma once

#include "core/permission_rules.hpp"
#include "gtk/site_store.hpp"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace quillmere
{
// The question's text in the user's language: "<site> wants to use your camera and microphone",
// the site's name given as a parameter of the translated sentence. A question of several wishes
// (which the engine never asks) has a sentence for each, one a line.
std::string permissionQuestion(const std::string& site, PermissionSet asked);

class PermissionPrompts
{
  public:
    // `sites` keeps the answers; it must outlive this.
    explicit PermissionPrompts(SiteStore& sites);
    PermissionPrompts(const PermissionPrompts&) = delete;
    PermissionPrompts& operator=(const PermissionPrompts&) = delete;
    // Refuses every request still waiting and takes its bars down.
    ~PermissionPrompts();

    // Tells `context`'s pages which sites may show notifications: when its first page process
    // starts, and again after each answer. Called once, before anything loads.
    void attach(WebKitWebContext* context);

    // Refuses notification requests of documents of an opaque origin in `content`'s pages, before
    // they reach the engine, which cannot take them. Called once, before anything loads.
    void watchContent(WebKitUserContentManager* content);

    // Decides `view`'s permission requests and queries, asking in a bar in `bars` (the view
    // frame's question box, which shows over the top of the page).
    void watch(WebKitWebView* view, GtkBox* bars);

    // The shell's own script world reports a document of `origin` in `view`'s page (see
    // SchemeHandOver::onOtherOrigin).
    void reported(WebKitWebView* view, const std::string& origin) noexcept;

  private:
    struct Question;
    struct Watched;
    struct OriginAsked;

    static gboolean navigationDecided(GSignalInvocationHint* hint, guint count,
                                      const GValue* values, gpointer self) noexcept;
    static gboolean permissionRequested(WebKitWebView* view, WebKitPermissionRequest* request,
                                        gpointer watched) noexcept;
    static gboolean queried(WebKitWebView* view, WebKitPermissionStateQuery* query,
                            gpointer watched) noexcept;
    static void originFound(GObject* view, GAsyncResult* result, gpointer asking) noexcept;
    static gboolean showing(WebKitWebView* view, WebKitNotification* notification,
                            gpointer watched) noexcept;
    static void loadChanged(WebKitWebView* view, WebKitLoadEvent event, gpointer watched) noexcept;
    static void viewDestroyed(GtkWidget* view, gpointer watched) noexcept;
    static void answered(GtkInfoBar* bar, gint response, gpointer watched) noexcept;
    static void initializeNotifications(WebKitWebContext* context, gpointer self) noexcept;

    void decide(Watched& watched, WebKitPermissionRequest* request);
    // Asks the shell's script world for the origin of `watched`'s committed document.
    void readOrigin(Watched& watched);
    // Decides the request in `asking` once its document's `origin` is known.
    void decideFor(Watched& watched, OriginAsked& asking, const std::string& origin);
    void askNext(Watched& watched);
    void refuseAll(Watched& watched);
    void updateNotifications();
    void forget(Watched* watched) noexcept;

    SiteStore& sites_;
    GCancellable* cancellable_;           // ours; cancelled as this goes
    WebKitWebContext* context_ = nullptr; // one reference of ours
    std::uint64_t watchedCount_ = 0;
    std::vector<std::unique_ptr<Watched>> views_;
    guint decideSignal_ = 0;
    gulong navigationHook_ = 0;
};
} // namespace quillmere
