// Pop-up windows: a related web view in a top-level window of its own.
#include "gtk/popup_window.hpp"

#include "core/log.hpp"
#include "gtk/display.hpp"
#include "gtk/navigation.hpp"
#include "gtk/view_frame.hpp"
#include "gtk/view_tools.hpp"

#include <algorithm>

namespace quillmere
{
namespace
{
// Used when the page asks for no size: a common browser pop-up size.
constexpr int defaultWidth = 1024;
constexpr int defaultHeight = 768;
// Smaller requests are raised to this, as browsers do, so a page cannot hide a pop-up.
constexpr int smallestSide = 100;

// The size a pop-up opens at: what the page asked for (window.open's width and height), kept
// within the screen's work area and no smaller than 100 pixels a side; else the default.
void popupSize(WebKitWebView* view, GtkWindow* window, int& width, int& height)
{
    GdkRectangle requested{0, 0, 0, 0};
    webkit_window_properties_get_geometry(webkit_web_view_get_window_properties(view), &requested);
    if (requested.width <= 0 || requested.height <= 0)
        gtk_window_get_default_size(window, &requested.width, &requested.height);
    width = requested.width > 0 ? std::max(requested.width, smallestSide) : defaultWidth;
    height = requested.height > 0 ? std::max(requested.height, smallestSide) : defaultHeight;
    if (GdkMonitor* monitor = primaryMonitor(gtk_widget_get_display(GTK_WIDGET(window))))
    {
        GdkRectangle area{};
        gdk_monitor_get_workarea(monitor, &area);
        if (area.width > 0)
            width = std::min(width, std::max(area.width, smallestSide));
        if (area.height > 0)
            height = std::min(height, std::max(area.height, smallestSide));
    }
}
} // namespace

struct PopupWindows::Popup
{
    PopupWindows* owner = nullptr;
    GtkWindow* window = nullptr; // owns the view; null once destroyed
    WebKitWebView* view = nullptr;
    bool showedDocument = false; // a document of its own committed in the view
    CrashRecovery recovery;
    ViewTools tools;
};

PopupWindows::PopupWindows() = default;

PopupWindows::~PopupWindows()
{
    if (opener_)
    {
        g_signal_handlers_disconnect_by_data(opener_, this);
        g_object_remove_weak_pointer(G_OBJECT(opener_), reinterpret_cast<gpointer*>(&opener_));
    }
    // Taken out first: destroying a window must not find itself in the list being walked.
    std::vector<std::unique_ptr<Popup>> popups = std::move(popups_);
    for (auto& popup : popups)
    {
        g_signal_handlers_disconnect_by_data(popup->window, popup.get());
        g_signal_handlers_disconnect_by_data(popup->view, popup.get());
        g_signal_handlers_disconnect_by_data(popup->view, this);
        gtk_widget_destroy(GTK_WIDGET(popup->window));
    }
}

void PopupWindows::watch(WebKitWebView* opener, SchemeHandOver& handOver, SiteStore& sites)
{
    opener_ = opener;
    handOver_ = &handOver;
    sites_ = &sites;
    g_object_add_weak_pointer(G_OBJECT(opener_), reinterpret_cast<gpointer*>(&opener_));
    g_signal_connect(opener_, "create", G_CALLBACK(create), this);
}

GtkWidget* PopupWindows::create(WebKitWebView* opener, WebKitNavigationAction* action,
                                gpointer self) noexcept
{
    // Every new window comes here, a link's and a form's as well as window.open's: the engine
    // decided its new-window policy already, and now gives the new window its opener (or none,
    // for noopener), its name and the opening frame's sandbox flags, and reuses a window of
    // that name instead of asking again.
    if (static_cast<PopupWindows*>(self)->handOver_->takeNewWindow(opener, action))
        return nullptr;
    try
    {
        Popup* popup = static_cast<PopupWindows*>(self)->open(opener);
        return popup ? GTK_WIDGET(popup->view) : nullptr;
    }
    catch (...)
    {
        logLine("A pop-up window could not be opened");
        return nullptr;
    }
}

PopupWindows::Popup* PopupWindows::open(WebKitWebView* opener)
{
    // The engine requires a view related to the opener: it shares the opener's web process and
    // profile, and reports the user's actions through the opener's content manager, which the
    // engine gives it in place of this one.
    WebKitUserContentManager* content = webkit_user_content_manager_new();
    GtkWidget* widget = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", opener,
                                                "user-content-manager", content, "settings",
                                                webkit_web_view_get_settings(opener), nullptr));
    g_object_unref(content);
    if (!widget || !WEBKIT_IS_WEB_VIEW(widget))
        return nullptr;

    auto popup = std::make_unique<Popup>();
    popup->owner = this;
    popup->view = WEBKIT_WEB_VIEW(widget);
    popup->window = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
    // The size a page that asks for none is told it has.
    gtk_window_set_default_size(popup->window, defaultWidth, defaultHeight);
    GtkWidget* openerWindow = gtk_widget_get_toplevel(GTK_WIDGET(opener));
    if (GTK_IS_WINDOW(openerWindow))
    {
        // The opener's icon list is the product icon (or its own opener's): shared, not loaded
        // again. The list is ours, its images are not.
        GList* icons = gtk_window_get_icon_list(GTK_WINDOW(openerWindow));
        gtk_window_set_icon_list(popup->window, icons);
        g_list_free(icons);
        if (const char* title = gtk_window_get_title(GTK_WINDOW(openerWindow)))
            gtk_window_set_title(popup->window, title);
    }
    const ViewFrame frame = frameView(widget);
    gtk_container_add(GTK_CONTAINER(popup->window), frame.root);

    Popup* raw = popup.get();
    g_signal_connect(popup->window, "destroy", G_CALLBACK(windowDestroyed), raw);
    g_signal_connect(widget, "ready-to-show", G_CALLBACK(readyToShow), raw);
    g_signal_connect(widget, "notify::title", G_CALLBACK(titleChanged), raw);
    g_signal_connect(widget, "load-changed", G_CALLBACK(loadChanged), raw);
    addNavigationBehaviour(popup->view);
    handOver_->watch(popup->view, opener);
    popup->recovery.watch(popup->view);
    popup->tools.attach(popup->view, frame, *sites_);
    if (onNewView)
        onNewView(popup->view, opener, frame);
    // What a pop-up opens is kept here too, so it outlives the pop-up that opened it.
    g_signal_connect(widget, "create", G_CALLBACK(create), this);
    popups_.push_back(std::move(popup));
    // The engine takes no reference on a view from `create`: the window holds it.
    return raw;
}

void PopupWindows::readyToShow(WebKitWebView* view, gpointer data) noexcept
{
    auto* popup = static_cast<Popup*>(data);
    int width = 0;
    int height = 0;
    popupSize(view, popup->window, width, height);
    gtk_window_set_default_size(popup->window, width, height);
    gtk_window_set_position(popup->window, GTK_WIN_POS_CENTER);
    gtk_window_present(popup->window);
    gtk_widget_grab_focus(GTK_WIDGET(view));
}

void PopupWindows::titleChanged(WebKitWebView* view, GParamSpec*, gpointer data) noexcept
{
    const char* title = webkit_web_view_get_title(view);
    if (title && *title)
        gtk_window_set_title(static_cast<Popup*>(data)->window, title);
}

void PopupWindows::loadChanged(WebKitWebView* view, WebKitLoadEvent event, gpointer data) noexcept
{
    // The empty document a window starts with is not one of its own.
    const char* address = webkit_web_view_get_uri(view);
    if (event == WEBKIT_LOAD_COMMITTED && g_strcmp0(address, "about:blank") != 0)
        static_cast<Popup*>(data)->showedDocument = true;
}

void PopupWindows::downloadStarted(WebKitWebView* view)
{
    const auto found = std::find_if(popups_.begin(), popups_.end(),
                                    [view](const auto& popup) { return popup->view == view; });
    if (found == popups_.end() || (*found)->showedDocument)
        return;
    // Closed from the main loop, once the engine is done starting the download: it goes on
    // without the view.
    g_idle_add_full(G_PRIORITY_DEFAULT, closeBlank, g_object_ref((*found)->window), g_object_unref);
}

gboolean PopupWindows::closeBlank(gpointer window) noexcept
{
    gtk_widget_destroy(GTK_WIDGET(window));
    return G_SOURCE_REMOVE;
}

void PopupWindows::windowDestroyed(GtkWidget*, gpointer data) noexcept
{
    auto* popup = static_cast<Popup*>(data);
    popup->owner->forget(popup);
}

void PopupWindows::forget(Popup* popup) noexcept
{
    // The view dies after its window's destroy handlers: its signals must not reach the record.
    g_signal_handlers_disconnect_by_data(popup->view, popup);
    g_signal_handlers_disconnect_by_data(popup->view, this);
    const auto found = std::find_if(popups_.begin(), popups_.end(),
                                    [popup](const auto& held) { return held.get() == popup; });
    if (found != popups_.end())
        popups_.erase(found);
}
} // namespace quillmere
