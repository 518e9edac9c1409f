// The WebKitGTK control: the web view, its start-up scripts and the posting channel.
#include "gtk/browser_control.hpp"

#include "gtk/engine_policy.hpp"
#include "bridge/json_writer.hpp"
#include "core/log.hpp"

namespace quillmere
{
namespace
{
// The name of the script message handler; pages reach it as
// window.webkit.messageHandlers.quillmere.
constexpr const char* messageHandler = "quillmere";

// Runs first in every document: the same page interface as on Windows. `window.chrome.webview`
// posts to the host and raises `message` events for the echo; `window.external.invoke` posts
// through it. The echo entry point is fixed in place so a page cannot redirect it.
constexpr const char* startupScript =
    "(function() {"
    "var target = new EventTarget();"
    "window.chrome = window.chrome || {};"
    "window.chrome.webview = {"
    "postMessage: function(m) { window.webkit.messageHandlers.quillmere.postMessage(m); },"
    "addEventListener: target.addEventListener.bind(target),"
    "removeEventListener: target.removeEventListener.bind(target)};"
    "Object.defineProperty(window, '__quillmereEcho', {value: function(s) {"
    "target.dispatchEvent(new MessageEvent('message', {data: s})); }});"
    "})();"
    "window.external={invoke:s=>window.chrome.webview.postMessage(s)}";

// A NUL would cut the text short at the C call, so it is refused as a fatal error instead.
void requireNoNul(const std::string& text)
{
    if (text.find('\0') != std::string::npos)
        fatal("invalid argument");
}

void addScript(WebKitUserContentManager* content, const char* source)
{
    WebKitUserScript* script =
        webkit_user_script_new(source, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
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
        const std::string cache = userDataFolder + "/Cache";
        WebKitWebsiteDataManager* data =
            webkit_website_data_manager_new("base-data-directory", userDataFolder.c_str(),
                                            "base-cache-directory", cache.c_str(), nullptr);
        context = webkit_web_context_new_with_website_data_manager(data);
        g_object_unref(data);
    }
    content_ = webkit_user_content_manager_new();
    // The view takes its own references on the context and the content manager.
    GtkWidget* widget = GTK_WIDGET(g_object_new(
        WEBKIT_TYPE_WEB_VIEW, "web-context", context ? context : webkit_web_context_get_default(),
        "user-content-manager", content_, nullptr));
    if (context)
        g_object_unref(context);
    if (!widget || !WEBKIT_IS_WEB_VIEW(widget))
        return EmbedResult::failed;
    view_ = WEBKIT_WEB_VIEW(widget);
    applyEnginePolicy(view_);

    // Load bearing: the handler must exist before the start-up script can post through it.
    g_signal_connect(content_, "script-message-received::quillmere", G_CALLBACK(scriptMessage),
                     this);
    if (!webkit_user_content_manager_register_script_message_handler(content_, messageHandler))
    {
        logLine("Could not register the page's message handler");
        gtk_widget_destroy(widget);
        view_ = nullptr;
        return EmbedResult::failed;
    }
    g_signal_connect(view_, "context-menu", G_CALLBACK(contextMenu), this);
    g_signal_connect(view_, "destroy", G_CALLBACK(viewDestroyed), this);

    gtk_container_add(GTK_CONTAINER(window), widget);
    gtk_widget_show(widget);
    if (focusPending_)
    {
        focusPending_ = false;
        gtk_widget_grab_focus(widget);
    }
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
    if (view_)
        webkit_web_view_load_uri(view_, address.c_str());
}

void BrowserControl::addInitScript(const std::string& script)
{
    requireNoNul(script);
    if (content_)
        addScript(content_, script.c_str());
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
    // A page that posted something other than a string yields no text: it is handed on, and
    // echoed, as the empty text.
    std::string text;
    JSCValue* value = result ? webkit_javascript_result_get_js_value(result) : nullptr;
    if (value && jsc_value_is_string(value))
    {
        gchar* posted = jsc_value_to_string(value);
        if (posted)
            text = posted;
        g_free(posted);
    }
    try
    {
        static_cast<BrowserControl*>(self)->webMessageReceived(text);
    }
    catch (...)
    {
        logLine("A page message could not be handled");
    }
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
