// The Linux browser window: a GTK window with its placement, icon, minimum size, main loop and
// dispatch queue, around the WebKitGTK control.
#include "gtk/browser_window.hpp"

#include "core/log.hpp"
#include "core/window_placement.hpp"
#include "gtk/color_scheme.hpp"
#include "gtk/display.hpp"
#include "gtk/window_title.hpp"

#include <array>

// Made by glib-compile-resources from resources/icons (browser/gtk/gtk.cmake).
extern "C" void quillmere_icons_register_resource(void);

namespace quillmere
{
namespace
{
// The product icon at each size it is drawn in, from the resource bundle built into the program
// out of resources/icons.
GList* productIcons()
{
    static const bool registered = (quillmere_icons_register_resource(), true);
    (void)registered;
    constexpr std::array sizes = {16, 32, 48, 64, 256};
    GList* icons = nullptr;
    for (int size : sizes)
    {
        const std::string path = "/app/quillmere/icons/quillmere-" + std::to_string(size) + ".png";
        if (GdkPixbuf* icon = gdk_pixbuf_new_from_resource(path.c_str(), nullptr))
            icons = g_list_append(icons, icon);
    }
    return icons;
}

ScreenArea screenArea(const GdkRectangle& area)
{
    return {area.x, area.y, area.width, area.height};
}
} // namespace

BrowserWindow::BrowserWindow(const BrowserWindowOptions& options)
    : autoFocus_(options.autoFocus),
      bridge_(shared_->lock,
              PageBridge::Host{
                  [this](std::string script) { addInitScript(script); },
                  [this](std::string script) { evaluate(script); },
                  [this](Task task) { dispatch(std::move(task)); },
                  [this](std::int64_t id, bool ok, std::string text)
                  { control_.settle(id, ok, std::move(text)); },
              })
{
    control_.onWebMessage = [this](const std::string& text) { bridge_.handleMessage(text); };
    control_.userDataFolder = options.userDataFolder;
}

BrowserWindow::~BrowserWindow()
{
    // Wake-ups still queued find the queue closed and run nothing, and a pass that is running
    // (this window freed by one of its tasks) stops here.
    shared_->queue.close();
    if (window_)
    {
        g_signal_handlers_disconnect_by_data(window_, this);
        gtk_widget_destroy(GTK_WIDGET(window_));
        window_ = nullptr;
    }
}

std::unique_ptr<BrowserWindow> BrowserWindow::create(const BrowserWindowOptions& options,
                                                     CreateFailure* failure,
                                                     const std::string& cacheFolder)
{
    if (failure)
        *failure = CreateFailure::none;
    if (!gtk_init_check(nullptr, nullptr))
    {
        if (failure)
            *failure = CreateFailure::noToolkit;
        return nullptr;
    }
    // Before the window shows, so its first frame and the first page are in the user's style.
    followDesktopColorScheme();

    std::unique_ptr<BrowserWindow> self(new BrowserWindow(options));
    self->control_.cacheFolder = cacheFolder;
    GtkWidget* widget = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    self->window_ = GTK_WINDOW(widget);
    gtk_window_set_title(self->window_, options.title.c_str());

    // GTK sizes are logical pixels and so is the work area: on a scale-2 screen the window is
    // fitted into half the device pixels, and on a small screen it is made smaller, so that it
    // never starts larger than the monitor or above its top.
    ScreenArea screen{0, 0, 0, 0};
    if (GdkMonitor* monitor = primaryMonitor(gdk_display_get_default()))
    {
        GdkRectangle area{};
        gdk_monitor_get_geometry(monitor, &area);
        screen = screenArea(area);
        gdk_monitor_get_workarea(monitor, &area);
        self->workArea_ = screenArea(area);
    }
    self->wanted_ = effectiveSize(options.width, options.height);
    self->screen_ = screen;
    self->centre_ = options.center;
    self->bounds_ = fitIntoWorkArea(self->wanted_, {0, 0}, screen, self->workArea_);
    gtk_window_set_default_size(self->window_, self->bounds_.size.width, self->bounds_.size.height);
    if (options.iconId != 0)
    {
        GList* icons = productIcons();
        gtk_window_set_icon_list(self->window_, icons);
        g_list_free_full(icons, g_object_unref);
    }
    if (options.center)
        gtk_window_move(self->window_, self->bounds_.origin.x, self->bounds_.origin.y);

    g_signal_connect(widget, "destroy", G_CALLBACK(windowDestroyed), self.get());
    g_signal_connect(widget, "focus-in-event", G_CALLBACK(focusIn), self.get());
    gtk_widget_show(widget);
    gtk_window_present(self->window_);

    if (self->control_.embed(self->window_) != BrowserControl::EmbedResult::ready)
    {
        if (failure)
            *failure = CreateFailure::noControl;
        return nullptr;
    }
    self->control_.resize();
    followPageTitle(self->window_, self->control_.webView(), options.title);
    // Load bearing: both switches are set before the first navigation.
    self->control_.setDevTools(options.devTools);
    return self;
}

void BrowserWindow::setMinimumSize(int width, int height)
{
    if (!window_)
        return;
    const WindowSize minimum = fitMinimum({width, height}, workArea_);
    const bool applies = width > 0 && height > 0;
    // The floor goes on the window's content, and GTK adds what it draws around it. A geometry
    // hint on the window would count the title bar and shadows that GTK draws itself on Wayland
    // (and GTK 3 then takes the shadows off the hint once more): the page could shrink to 848 by
    // 511 there. On X11 the window manager's frame is outside the client window either way.
    if (GtkWidget* content = gtk_bin_get_child(GTK_BIN(window_)))
        gtk_widget_set_size_request(content, applies ? minimum.width : -1,
                                    applies ? minimum.height : -1);
    if (!applies)
        return;
    // A window that `create` scaled below the minimum grows to it; it is fitted again with the
    // minimum as its floor, so a centred window stays centred.
    const WindowBounds bounds = fitIntoWorkArea(wanted_, minimum, screen_, workArea_);
    if (bounds.size.width == bounds_.size.width && bounds.size.height == bounds_.size.height)
        return;
    bounds_ = bounds;
    gtk_window_resize(window_, bounds_.size.width, bounds_.size.height);
    if (centre_)
        gtk_window_move(window_, bounds_.origin.x, bounds_.origin.y);
}

void BrowserWindow::dispatch(Task task)
{
    shared_->queue.push(std::move(task));
    // The source holds its own reference to the shared part, released when the source goes.
    g_idle_add_full(G_PRIORITY_DEFAULT, wakeUp, new std::shared_ptr<Shared>(shared_),
                    [](gpointer shared) { delete static_cast<std::shared_ptr<Shared>*>(shared); });
}

gboolean BrowserWindow::wakeUp(gpointer shared) noexcept
{
    (*static_cast<std::shared_ptr<Shared>*>(shared))->queue.runAll();
    return G_SOURCE_REMOVE;
}

void BrowserWindow::run()
{
    if (!window_)
        return;
    running_ = true;
    gtk_main();
    running_ = false;
}

void BrowserWindow::destroy()
{
    if (window_)
        gtk_widget_destroy(GTK_WIDGET(window_));
}

void BrowserWindow::windowDestroyed(GtkWidget*, gpointer self) noexcept
{
    auto* window = static_cast<BrowserWindow*>(self);
    window->window_ = nullptr;
    if (window->running_)
        gtk_main_quit();
}

gboolean BrowserWindow::focusIn(GtkWidget*, GdkEvent*, gpointer self) noexcept
{
    auto* window = static_cast<BrowserWindow*>(self);
    if (window->autoFocus_)
        window->control_.focus();
    return FALSE;
}
} // namespace quillmere
