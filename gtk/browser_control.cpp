// The WebKitGTK control: the web view, its start-up scripts and the posting channel.
#include "gtk/browser_control.hpp"

#include "gtk/context_menu.hpp"
#include "gtk/engine_calls.hpp"
#include "gtk/error_page.hpp"
#include "gtk/engine_policy.hpp"
#include "bridge/json_writer.hpp"
#include "core/log.hpp"
#include "gtk/navigation.hpp"
#include "gtk/spell_checking.hpp"
#include "gtk/user_languages.hpp"
#include "gtk/view_frame.hpp"

#include <string_view>

namespace quillmere
{
namespace
{
// The name of the script message handler, and the script world it lives in. Page scripts run in
// the page's own world and cannot reach the handler, nor anything the channel script keeps.
constexpr const char* messageHandler = "quillmere";
constexpr const char* channelWorld = "quillmere-channel";

// Runs first in the top-level document, in the page's world: the same page interface as on
// Windows. `window.chrome.webview` posts to the host and raises `message` events for the echo;
// `window.external.invoke` posts through it. The echo entry point is fixed in place so a page
// cannot redirect it. A post is handed to the channel script as a 'quillmere-post' event on the
// document, which a frame of another origin cannot reach.
constexpr const char* startupScript =
    "(function() {"
    "var target = new EventTarget();"
    "var dispatch = document.dispatchEvent.bind(document);"
    "window.chrome = window.chrome || {};"
    "window.chrome.webview = {"
    "postMessage: function(m) { dispatch(new CustomEvent('quillmere-post',"
    " {detail: typeof m === 'string' ? m : ''})); },"
    "addEventListener: target.addEventListener.bind(target),"
    "removeEventListener: target.removeEventListener.bind(target)};"
    "Object.defineProperty(window, '__quillmereEcho', {value: function(s) {"
    "target.dispatchEvent(new MessageEvent('message', {data: s})); }});"
    "})();"
    "window.external={invoke:s=>window.chrome.webview.postMessage(s)}";

// Runs first in the top-level document of every view that shares the control's scripts, in the
// channel's world: it passes the document's posts on to the host's handler once the host has
// armed it. The host arms only the documents of its own view, so a pop-up (which the engine
// gives the same scripts and handler) never reaches the host, whatever its page does to its
// opener. Posts made before the arming, while the document loads, wait for it in order; a
// document that is never armed keeps at most `limit` of them.
// document.open() (and so document.write() after the load) takes every listener off the
// document, this one too, and neither a new document nor a commit follows that would add it
// again. Replacing the document's children is the one trace it leaves, so an observer of the
// document listens again then (adding the same listener twice adds it once).
constexpr const char* channelScript =
    "(function() {"
    "var handler = window.webkit.messageHandlers.quillmere;"
    "var armed = false, waiting = [], limit = 10000;"
    "function pass(e) {"
    "var text = typeof e.detail === 'string' ? e.detail : '';"
    "if (armed) handler.postMessage(text);"
    "else if (waiting.length < limit) waiting.push(text); }"
    "function listen() { document.addEventListener('quillmere-post', pass); }"
    "listen();"
    "new MutationObserver(listen).observe(document, {childList: true});"
    "window.__quillmereArm = function() {"
    "if (armed) return;"
    "armed = true;"
    "var queued = waiting; waiting = [];"
    "queued.forEach(function(t) { handler.postMessage(t); }); };"
    "})();";

constexpr const char* armScript = "window.__quillmereArm && window.__quillmereArm()";

// A NUL would cut the text short at the C call, so it is refused as a fatal error instead.
void requireNoNul(const std::string& text)
{
    if (text.find('\0') != std::string::npos)
        fatal("invalid argument");
}

// Every page-world script of the control runs only in a document without an opener: the main
// window's documents never have one, while a pop-up opened by window.open starts with one and, as
// the engine gives it its opener's scripts, would otherwise see the page interface too. (A pop-up
// that drops its opener sees it in its next document, but its posts go nowhere: its channel is
// never armed.)
void addScript(WebKitUserContentManager* content, const std::string& source)
{
    const std::string guarded = "if (window.opener === null) {\n" + source + "\n}";
    WebKitUserScript* script =
        webkit_user_script_new(guarded.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, script);
    webkit_user_script_unref(script);
}

// The channel script, in its own world: pages, frames and pop-ups cannot see or call into it.
void addChannelScript(WebKitUserContentManager* content)
{
    addWorldScript(content, channelScript, channelWorld, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME);
}
} // namespace

BrowserControl::~BrowserControl()
{
    if (content_)
    {
        g_signal_handlers_disconnect_by_data(content_, this);
        g_object_unref(content_);
    }
    if (view_)
        g_signal_handlers_disconnect_by_data(view_, this);
}

BrowserControl::EmbedResult BrowserControl::embed(GtkWindow* window)
{
    WebKitWebContext* context = nullptr;
    if (!userDataFolder.empty())
    {
        requireNoNul(userDataFolder);
        requireNoNul(cacheFolder);
        const std::string cache = cacheFolder.empty() ? userDataFolder + "/Cache" : cacheFolder;
        WebKitWebsiteDataManager* data =
            webkit_website_data_manager_new("base-data-directory", userDataFolder.c_str(),
                                            "base-cache-directory", cache.c_str(), nullptr);
        // Sessions survive a restart, as in the WebView2 profile: the cookies go into the
        // profile, in the format that keeps the expiry and flags of each.
        const std::string cookies = userDataFolder + "/cookies.sqlite";
        webkit_cookie_manager_set_persistent_storage(
            webkit_website_data_manager_get_cookie_manager(data), cookies.c_str(),
            WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);
        context = webkit_web_context_new_with_website_data_manager(data);
        g_object_unref(data);
    }
    else
        context = WEBKIT_WEB_CONTEXT(g_object_ref(webkit_web_context_get_default()));
    applyContextPolicy(context);
    applyPreferredLanguages(context);
    // Load bearing: the sandbox can only be switched on before the context starts its first web
    // process, which the first load does. Pages then run under bubblewrap, shut out of the
    // user's files and the session bus.
    if (!webkit_web_context_get_sandbox_enabled(context))
        webkit_web_context_set_sandbox_enabled(context, TRUE);
    content_ = webkit_user_content_manager_new();
    // The view takes its own references on the context and the content manager.
    GtkWidget* widget = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context,
                                                "user-content-manager", content_, nullptr));
    if (!widget || !WEBKIT_IS_WEB_VIEW(widget))
    {
        g_object_unref(context);
        return EmbedResult::failed;
    }
    view_ = WEBKIT_WEB_VIEW(widget);
    applyEnginePolicy(view_);

    // Load bearing: the handler must exist before the start-up script can post through it.
    g_signal_connect(content_, "script-message-received::quillmere", G_CALLBACK(scriptMessage),
                     this);
    if (!webkit_user_content_manager_register_script_message_handler_in_world(
            content_, messageHandler, channelWorld))
    {
        logLine("Could not register the page's message handler");
        g_object_unref(context);
        gtk_widget_destroy(widget);
        view_ = nullptr;
        return EmbedResult::failed;
    }
    addContextMenu(view_);
    addErrorPage(view_);
    g_signal_connect(view_, "destroy", G_CALLBACK(viewDestroyed), this);
    g_signal_connect(view_, "load-changed", G_CALLBACK(loadChanged), this);
    // Load bearing: crash recovery watches every navigation decision, so it connects before
    // the navigation rules, which may end the signal's emission by deciding.
    recovery_.watch(view_);
    files_.watch(view_);
    addNavigationBehaviour(view_);
    enableSpellCheckingAfterFirstPaint(view_);
    sites_.useProfileFolder(userDataFolder);
    // The downloads count the user's actions the hand-over's script reports.
    handOver_.onUserAction = [this](const Activation& action) { downloads_.userAction(action); };
    // Its script's word of a frame of another origin is the permissions' only word of the frames
    // of a page the engine brings back from its back/forward cache.
    handOver_.onOtherOrigin = [this](WebKitWebView* view, const std::string& origin)
    { permissions_.reported(view, origin); };
    handOver_.watchContent(content_);
    permissions_.watchContent(content_);
    handOver_.watch(view_);
    popups_.onNewView = [this](WebKitWebView* popup, WebKitWebView* opener, const ViewFrame& frame)
    {
        permissions_.watch(popup, frame.questions);
        notifications_.watch(popup);
        downloads_.showIn(popup, frame.overlay, opener);
        addContextMenu(popup);
        addErrorPage(popup);
        if (GtkWidget* popupWindow = gtk_widget_get_toplevel(frame.root);
            GTK_IS_WINDOW(popupWindow))
            closing_.watchPopup(GTK_WINDOW(popupWindow), popup);
    };
    popups_.watch(view_, handOver_, sites_);
    // A pop-up that only became a download closes; the download's news shows in its opener.
    downloads_.onStarted = [this](WebKitWebView* view) { popups_.downloadStarted(view); };

    // The view fills the window; the download bar slides in over its foot when there is news,
    // and a site's question over its top.
    const ViewFrame frame = frameView(widget);
    downloads_.attach(context, frame.overlay);
    tools_.attach(view_, frame, sites_);
    permissions_.attach(context);
    permissions_.watch(view_, frame.questions);
    notifications_.watch(view_);
    g_object_unref(context);
    gtk_container_add(GTK_CONTAINER(window), frame.root);
    closing_.watchMain(window, view_);
    if (focusPending_)
    {
        focusPending_ = false;
        gtk_widget_grab_focus(widget);
    }
    addChannelScript(content_);
    addScript(content_, startupScript);
    return EmbedResult::ready;
}

void BrowserControl::focus()
{
    if (view_)
        gtk_widget_grab_focus(GTK_WIDGET(view_));
    else
        focusPending_ = true;
}

void BrowserControl::navigate(const std::string& address)
{
    if (!view_)
        return;
    files_.expect(address);
    webkit_web_view_load_uri(view_, address.c_str());
}

void BrowserControl::addInitScript(const std::string& script)
{
    requireNoNul(script);
    if (content_)
        addScript(content_, script);
}

void BrowserControl::evaluate(const std::string& script)
{
    requireNoNul(script);
    if (view_)
        webkit_web_view_evaluate_javascript(view_, script.data(),
                                            static_cast<gssize>(script.size()), nullptr, nullptr,
                                            nullptr, nullptr, nullptr);
}

void BrowserControl::setDevTools(bool enabled)
{
    if (view_)
        webkit_settings_set_enable_developer_extras(webkit_web_view_get_settings(view_), enabled);
}

void BrowserControl::scriptMessage(WebKitUserContentManager*, WebKitJavascriptResult* result,
                                   gpointer self) noexcept
{
    auto* control = static_cast<BrowserControl*>(self);
    // The start-up script only ever posts a string; anything else came from elsewhere.
    JSCValue* value = result ? webkit_javascript_result_get_js_value(result) : nullptr;
    if (!value || !jsc_value_is_string(value))
        return;
    // The whole text as UTF-8, NULs included: jsc_value_to_string would end it at the first NUL
    // and hand the bridge less than the page posted.
    GBytes* bytes = jsc_value_to_string_as_bytes(value);
    if (!bytes)
        return;
    gsize size = 0;
    const auto* data = static_cast<const char*>(g_bytes_get_data(bytes, &size));
    const std::string_view posted(data ? data : "", data ? size : 0);
    try
    {
        control->webMessageReceived(std::string(posted));
    }
    catch (...)
    {
        logLine("A page message could not be handled");
    }
    g_bytes_unref(bytes);
}

void BrowserControl::webMessageReceived(const std::string& text)
{
    if (onWebMessage)
        onWebMessage(text);
    // The echo, as WebView2 posts it back: after the callback, to the top-level document.
    evaluate("window.__quillmereEcho && window.__quillmereEcho(" + jsonString(text) + ")");
}

void BrowserControl::loadChanged(WebKitWebView* view, WebKitLoadEvent event, gpointer) noexcept
{
    // Each document the view commits to gets its channel armed: only this view's documents, never
    // a pop-up's, can post to the host.
    if (event == WEBKIT_LOAD_COMMITTED)
        webkit_web_view_evaluate_javascript(view, armScript, -1, channelWorld, nullptr, nullptr,
                                            nullptr, nullptr);
}

void BrowserControl::viewDestroyed(GtkWidget*, gpointer self) noexcept
{
    auto* control = static_cast<BrowserControl*>(self);
    control->view_ = nullptr;
    // The window is closing: the choices its pages made reach the profile now, not when the
    // process gets round to freeing the control (the store flushes again then, for any left).
    control->sites_.flush();
}
} // namespace quillmere
