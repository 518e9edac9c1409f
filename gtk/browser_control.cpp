// The WebKitGTK control: the web view, its start-up scripts and the posting channel.
#include "gtk/browser_control.hpp"

#include "bridge/json_writer.hpp"
#include "core/log.hpp"
#include "gtk/navigation.hpp"

#include <sys/random.h>

#include <cerrno>
#include <string_view>

namespace quillmere
{
namespace
{
// The name of the script message handler; pages reach it as
// window.webkit.messageHandlers.quillmere.
constexpr const char* messageHandler = "quillmere";

// The length of the channel token: 16 random bytes as lower-case hexadecimal digits.
constexpr std::size_t tokenLength = 32;

// A token for one control's posting channel, from the kernel's random source; empty when that
// cannot be read.
std::string channelToken()
{
    unsigned char bytes[tokenLength / 2];
    std::size_t filled = 0;
    while (filled < sizeof bytes)
    {
        const ssize_t got = getrandom(bytes + filled, sizeof bytes - filled, 0);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return {};
        filled += static_cast<std::size_t>(got);
    }
    constexpr char digits[] = "0123456789abcdef";
    std::string token;
    for (unsigned char byte : bytes)
    {
        token += digits[byte >> 4];
        token += digits[byte & 15];
    }
    return token;
}

// Runs first in the top-level document: the same page interface as on Windows.
// `window.chrome.webview` posts to the host and raises `message` events for the echo;
// `window.external.invoke` posts through it. The echo entry point is fixed in place so a page
// cannot redirect it.
//
// Every frame can reach the engine's message handler, so each text is posted behind the
// control's token, which lives only in this closure: a frame (or a page script posting to the
// handler itself) cannot know it, and the host drops what comes without it. The handler's
// posting function is bound here, before any page script runs, so a page that replaces it later
// never sees the token go by.
std::string startupScript(const std::string& token)
{
    return "(function() {"
           "var token = '" +
           token +
           "';"
           "var handler = window.webkit.messageHandlers.quillmere;"
           "var post = handler.postMessage.bind(handler);"
           "var target = new EventTarget();"
           "window.chrome = window.chrome || {};"
           "window.chrome.webview = {"
           "postMessage: function(m) { post(token + (typeof m === 'string' ? m : '')); },"
           "addEventListener: target.addEventListener.bind(target),"
           "removeEventListener: target.removeEventListener.bind(target)};"
           "Object.defineProperty(window, '__quillmereEcho', {value: function(s) {"
           "target.dispatchEvent(new MessageEvent('message', {data: s})); }});"
           "})();"
           "window.external={invoke:s=>window.chrome.webview.postMessage(s)}";
}

// Whether `posted` begins with `token`, compared in time that does not depend on where they
// differ.
bool carriesToken(std::string_view posted, std::string_view token) noexcept
{
    if (token.empty() || posted.size() < token.size())
        return false;
    unsigned char difference = 0;
    for (std::size_t i = 0; i < token.size(); ++i)
        difference |= static_cast<unsigned char>(posted[i] ^ token[i]);
    return difference == 0;
}

// A NUL would cut the text short at the C call, so it is refused as a fatal error instead.
void requireNoNul(const std::string& text)
{
    if (text.find('\0') != std::string::npos)
        fatal("invalid argument");
}

// Every script of the control runs only in a document without an opener: the main window's
// documents never have one, while a pop-up opened by window.open always starts with one and, as
// the engine gives it its opener's scripts, would otherwise get the page interface too.
void addScript(WebKitUserContentManager* content, const std::string& source)
{
    const std::string guarded = "if (window.opener === null) {\n" + source + "\n}";
    WebKitUserScript* script =
        webkit_user_script_new(guarded.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, script);
    webkit_user_script_unref(script);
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

    // Without a token the channel could not tell the top document from its frames.
    token_ = channelToken();
    if (token_.empty())
    {
        logLine("Could not read random bytes for the page's posting channel");
        gtk_widget_destroy(widget);
        view_ = nullptr;
        return EmbedResult::failed;
    }
    // Load bearing: the handler must exist before the start-up script can post through it.
    g_signal_connect(content_, "script-message-received::quillmere", G_CALLBACK(scriptMessage),
                     this);
    if (!webkit_user_content_manager_register_script_message_handler(content_, messageHandler))
    {
        logLine("Could not register the page's message handler");
        g_object_unref(context);
        gtk_widget_destroy(widget);
        view_ = nullptr;
        return EmbedResult::failed;
    }
    g_signal_connect(view_, "context-menu", G_CALLBACK(contextMenu), this);
    g_signal_connect(view_, "destroy", G_CALLBACK(viewDestroyed), this);
    addNavigationBehaviour(view_);
    popups_.watch(view_);
    recovery_.watch(view_);

    // The view fills the window; the download bar slides in over its foot when there is news.
    GtkWidget* overlay = gtk_overlay_new();
    gtk_container_add(GTK_CONTAINER(overlay), widget);
    downloads_.attach(context, GTK_OVERLAY(overlay));
    g_object_unref(context);
    gtk_container_add(GTK_CONTAINER(window), overlay);
    gtk_widget_show(overlay);
    gtk_widget_show(widget);
    if (focusPending_)
    {
        focusPending_ = false;
        gtk_widget_grab_focus(widget);
    }
    addScript(content_, startupScript(token_));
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
    if (view_)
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
    devTools_ = enabled;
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
        // Dropped without a word: a frame that posts in a loop must not fill the log.
        if (carriesToken(posted, control->token_))
            control->webMessageReceived(std::string(posted.substr(control->token_.size())));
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

gboolean BrowserControl::contextMenu(WebKitWebView*, WebKitContextMenu*, GdkEvent*,
                                     WebKitHitTestResult*, gpointer self) noexcept
{
    // TRUE keeps the browser's own menu from showing.
    return static_cast<BrowserControl*>(self)->devTools_ ? FALSE : TRUE;
}

void BrowserControl::viewDestroyed(GtkWidget*, gpointer self) noexcept
{
    static_cast<BrowserControl*>(self)->view_ = nullptr;
}
} // namespace quillmere
