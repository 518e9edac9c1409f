// The shell's one top-level window: the native window with its class, placement, window
// procedure, message loop and dispatch queue, holding a browser control in its client area and
// the page bridge that pages call host functions through.
#pragma once

#include "win32/browser_control.hpp"
#include "core/browser_window_options.hpp"
#include "core/dispatch_queue.hpp"
#include "bridge/page_bridge.hpp"

#include <windows.h>

#include <cstdint>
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
        noControl,    // no browser control could be made: the caller falls back
        closedByUser, // the user closed the window before the control was ready
    };

    // Builds, shows and focuses the native window, then embeds the control. Null when no
    // control could be embedded; the shown window then stays on screen until the process ends.
    // The window object is never freed (makeForProcessLifetime says why), so the pointer stays
    // valid until the process ends, whatever the outcome.
    static BrowserWindow* create(const BrowserWindowOptions& options,
                                 CreateFailure* failure = nullptr);

    BrowserWindow(const BrowserWindow&) = delete;
    BrowserWindow& operator=(const BrowserWindow&) = delete;
    ~BrowserWindow() = delete; // lives until the process ends

    // The smallest outer size the user can drag the window to; 0 or less in either applies none.
    void setMinimumSize(int width, int height);
    void addInitScript(const std::string& script) { control_.addInitScript(script); }
    void navigate(const std::string& address) { control_.navigate(address); }
    void evaluate(const std::string& script) { control_.evaluate(script); }

    // Makes `function` callable from pages under `name`; the error text, or nothing on success.
    template <class Function> std::optional<std::string> bind(std::string name, Function&& function)
    {
        return bridge_.bind(std::move(name), std::forward<Function>(function));
    }

    // Queues a task for the UI thread; callable from any thread.
    void dispatch(Task task);

    // The message loop; returns once the window has been destroyed.
    void run();

    // Asks the window to close. Does nothing once the window is gone: its handle is forgotten
    // then, because the system may give it to another window.
    void destroy();

    // The native window; null once it has been destroyed.
    HWND handle() const noexcept { return window_; }
    BrowserControl& control() noexcept { return control_; }

  private:
    explicit BrowserWindow(const BrowserWindowOptions& options);
    static BrowserWindow* makeForProcessLifetime(const BrowserWindowOptions& options);

    bool createNativeWindow(HMODULE module, const BrowserWindowOptions& options);
    void applyControlSettings(bool devTools);

    static LRESULT CALLBACK windowProcedure(HWND window, UINT message, WPARAM wParam,
                                            LPARAM lParam);
    LRESULT handleMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    void ensureWakeUp();

    HWND window_ = nullptr; // set once CreateWindowExW returns; null again after WM_NCDESTROY
    DWORD uiThread_ = 0;
    bool autoFocus_ = false;
    bool devTools_ = false;
    std::int32_t minimumWidth_ = 0;
    std::int32_t minimumHeight_ = 0;
    std::mutex lock_; // guards the dispatch queue and the bridge's registry
    DispatchQueue queue_{lock_};
    BrowserControl control_;
    PageBridge bridge_;
};
} // namespace quillmere
