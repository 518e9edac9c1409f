// The page's posting channel of the main window's view: the page interface
// (`window.chrome.webview` with its echo, `window.external.invoke`) in the top document, and the
// host's side, which takes only what that view's own documents post.
//
// The posts of one task go from the page's world straight to the engine's message handler,
// together (one message to the host for a busy page's hundred, not one each), with nothing
// made per post that another script world hears (an event made in the page's world and heard in
// another one is among what a busy page's web process does not collect while the calls go on,
// docs/webkit-cross-world-events.md). The
// handler is then one that every frame and pop-up can find (the engine's `window.webkit` cannot be
// hidden: it is a fixed property of each window), and the fence is on the host's side:
// each view has a key of its own, which the host hands only to the documents of its own view
// (at each commit, by a script evaluated in that view), and which the channel's start-up script
// keeps where no page script can read it. A post without the key (from a frame of another
// origin, from a pop-up, which the engine gives the same handler, or from anything that found
// the handler) is dropped. Posts made before the key arrives, while a document loads, wait for
// it in order; a document that never gets one keeps at most 10,000 of them.
#pragma once

#include <webkit2/webkit2.h>

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace quillmere
{
// Adds a script of the page's world to the views that share `content`, at document start, in the
// top document only, and only in a document without an opener: the main window's documents never
// have one, while a pop-up opened by window.open starts with one and, as the engine gives it its
// opener's scripts, would otherwise see the page interface too. (A pop-up that drops its opener
// sees it in its next document, but its posts never reach the host: see PageChannel.)
void addMainWindowScript(WebKitUserContentManager* content, const std::string& source);

class PageChannel
{
  public:
    PageChannel() = default;
    PageChannel(const PageChannel&) = delete;
    PageChannel& operator=(const PageChannel&) = delete;
    ~PageChannel();

    // Set before `attach`: receives each text `view`'s documents post, as UTF-8 and whole (NULs
    // included), synchronously, and whether the document listened for `message` events on
    // `window.chrome.webview` when it posted (else an echo would reach nobody).
    std::function<void(std::string_view text, bool listening)> onPost;

    // Installs the channel for `view`, whose content manager is `content`: the handler, the
    // page interface and the view's key. False when the engine refuses the handler or no key
    // could be drawn; nothing reaches the host then. One view per channel; both must outlive it
    // or be gone before it (the channel holds a reference on neither).
    bool attach(WebKitWebView* view, WebKitUserContentManager* content);

    // Settles call `id` of the page bridge in the view's current document, with the effect its
    // result script would have: resolved with the JSON `text` when `ok`, else rejected with the
    // error `text`. The calls settled in one turn of the main loop go to the page together, in
    // order, as one text for one constant function of the page interface: the web process then
    // compiles one script for them all, not one per call. A view that is gone settles nothing.
    void settle(std::int64_t id, bool ok, std::string_view text);

    // Hands the calls settled so far to the page now: anything else evaluated in the view must
    // come after them.
    void flush();

  private:
    static gboolean flushLater(gpointer self) noexcept;
    static void received(WebKitUserContentManager* content, WebKitJavascriptResult* result,
                         gpointer self) noexcept;
    static void loadChanged(WebKitWebView* view, WebKitLoadEvent event, gpointer self) noexcept;

    WebKitWebView* view_ = nullptr;               // a weak pointer: null once the view is gone
    WebKitUserContentManager* content_ = nullptr; // a weak pointer, likewise
    std::string key_;
    std::string armScript_;
    std::string pending_; // the calls settled since the last flush, as a JSON array's text
    guint flushSource_ = 0;
};
} // namespace quillmere
