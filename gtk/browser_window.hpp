// The shell's one top-level window on Linux: a GTK window with its placement, icon, minimum
// size, main loop and dispatch queue, holding the WebKitGTK control and the page bridge that
// pages call host functions through.
#pragma once

#include "core/browser_window_options.hpp"
#include "core/dispatch_queue.hpp"
#include "core/window_placement.hpp"
#include "gtk/browser_control.hpp"
#include "bridge/page_bridge.hpp"

#include <gtk/gtk.h>

#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace quillmere
{
class BrowserWindow
{
  public:
    // Why `create` gave no window.
    enum class CreateFailure
    {
        none,
        noToolkit, // GTK could not start (no display): nothing can be shown
        noControl, // no web view could be made: the caller falls back
    };

    // Builds, shows and focuses the window, then embeds the control. Null when GTK cannot start
    // or no web view could be made; a window already shown is then taken down again. The size
    // asked for is fitted into the work area of the primary monitor (in GTK's logical pixels),
    // and a centred window is centred there. `cacheFolder` is the HTTP cache's folder; empty
    // keeps the cache in the profile.
    static std::unique_ptr<BrowserWindow> create(const BrowserWindowOptions& options,
                                                 CreateFailure* failure = nullptr,
                                                 const std::string& cacheFolder = {});

    BrowserWindow(const BrowserWindow&) = delete;
    BrowserWindow& operator=(const BrowserWindow&) = delete;
    ~BrowserWindow();

    // The smallest size the user can drag the window's content (the page) to, never more than
    // the work area; 0 or less in either applies none. A window `create` made smaller grows to it.
    void setMinimumSize(int width, int height);
    void addInitScript(const std::string& script) { control_.addInitScript(script); }
    void navigate(const std::string& address) { control_.navigate(address); }
    void evaluate(const std::string& script) { control_.evaluate(script); }

    // Makes `function` callable from pages under `name`; the error text, or nothing on success.
    template <class Function> std::optional<std::string> bind(std::string name, Function&& function)
    {
        return bridge_.bind(std::move(name), std::forward<Function>(function));
    }

    // Queues a task for the UI thread; callable from any thread. Each call wakes the main loop
    // once, and one wake-up runs every task queued so far.
    void dispatch(Task task);

    // The main loop; returns once the window has been destroyed (at once if it already is).
    void run();

    // Closes the window at once, asking no page (a user's close asks them: gtk/window_close);
    // the sites' settings reach the profile as it goes. Harmless once the window is gone.
    void destroy();

    GtkWindow* handle() const noexcept { return window_; }
    BrowserControl& control() noexcept { return control_; }

  private:
    // What queued wake-ups share with the window: they may outlive it, and then run nothing
    // (the window closes the queue as it goes).
    struct Shared
    {
        std::mutex lock; // guards the dispatch queue and the bridge's registry
        DispatchQueue queue{lock};
    };

    explicit BrowserWindow(const BrowserWindowOptions& options);

    static gboolean wakeUp(gpointer shared) noexcept;
    static void windowDestroyed(GtkWidget* widget, gpointer self) noexcept;
    static gboolean focusIn(GtkWidget* widget, GdkEvent* event, gpointer self) noexcept;

    GtkWindow* window_ = nullptr; // null once GTK has destroyed it
    // Where `create` placed the window: the size asked for, the primary monitor's screen and
    // work area (empty when unknown), and the fitted place.
    WindowSize wanted_{0, 0};
    ScreenArea screen_{0, 0, 0, 0};
    ScreenArea workArea_{0, 0, 0, 0};
    WindowBounds bounds_{{0, 0}, {0, 0}};
    bool centre_ = false;
    bool autoFocus_ = false;
    bool running_ = false;
    std::shared_ptr<Shared> shared_ = std::make_shared<Shared>();
    BrowserControl control_;
    PageBridge bridge_;
};
} // namespace quillmere
