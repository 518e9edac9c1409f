// The WebKitGTK control: the web view and its start-up scripts.
#include "gtk/browser_control.hpp"

#include "gtk/context_menu.hpp"
#include "gtk/engine_calls.hpp"
#include "gtk/error_page.hpp"
#include "gtk/engine_policy.hpp"
#include "bridge/json_writer.hpp"
#include "core/log.hpp"
#include "gtk/navigation.hpp"
#include "gtk/page_channel.hpp"
#include "gtk/spell_checking.hpp"
#include "gtk/user_languages.hpp"
#include "gtk/view_frame.hpp"

#include <string_view>

namespace quillmere
{
namespace
{
// A NUL would cut the text short at the C call, so it is refused as a fatal error instead.
void requireNoNul(const std::string& text)
{
    if (text.find('\0') != std::string::npos)
        fatal("invalid argument");
}

} // namespace

BrowserControl::~BrowserControl()
{
    if (content_)
        g_object_unref(content_);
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

    channel_.onPost = [this](std::string_view text, bool listening)
    { webMessageReceived(std::string(text), listening); };
    if (!channel_.attach(view_, content_))
    {
        g_object_unref(context);
        gtk_widget_destroy(widget);
        view_ = nullptr;
        return EmbedResult::failed;
    }
    addContextMenu(view_);
    addErrorPage(view_);
    g_signal_connect(view_, "destroy", G_CALLBACK(viewDestroyed), this);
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
        addMainWindowScript(content_, script);
}

void BrowserControl::evaluate(const std::string& script)
{
    requireNoNul(script);
    // What the page bridge settled before this script reaches the page before it.
    channel_.flush();
    if (view_)
        webkit_web_view_evaluate_javascript(view_, script.data(),
                                            static_cast<gssize>(script.size()), nullptr, nullptr,
                                            nullptr, nullptr, nullptr);
}

void BrowserControl::settle(std::int64_t id, bool ok, std::string text)
{
    channel_.settle(id, ok, text);
}

void BrowserControl::setDevTools(bool enabled)
{
    if (view_)
        webkit_settings_set_enable_developer_extras(webkit_web_view_get_settings(view_), enabled);
}

void BrowserControl::webMessageReceived(const std::string& text, bool listening)
{
    if (onWebMessage)
        onWebMessage(text);
    // The echo, as WebView2 posts it back: after the callback, to the top-level document. A
    // script evaluated costs the web process memory for a while, and one per post would double
    // the cost of every bridge call, so a document that does not listen gets none.
    if (listening)
        evaluate("window.__quillmereEcho && window.__quillmereEcho(" + jsonString(text) + ")");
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
