// The WebView2 browser control that fills a browser window's client area: it obtains the
// runtime, creates environment, controller and web view for a host window, hands every text a
// page posts to its web-message callback, and comes back when a WebView2 process fails.
#pragma once

#include "win32/process_recovery.hpp"
#include "win32/webview2.hpp"

#include <windows.h>
#include <wrl/client.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace quillmere
{
class BrowserControl
{
  public:
    // How `embed` ended.
    enum class EmbedResult
    {
        ready,        // the control exists and shows in the host window
        failed,       // no control could be made (the caller falls back)
        closedByUser, // the window was closed while waiting: the quit message came, or a
                      // completion found the window gone; nothing is logged
    };

    BrowserControl();
    BrowserControl(const BrowserControl&) = delete;
    BrowserControl& operator=(const BrowserControl&) = delete;

    // Initialises COM on the calling thread, the process's UI thread, as a single-threaded
    // apartment; a failure is logged as a warning and start-up goes on. Called once, first.
    static void initializeUiThread() noexcept;

    // Set before `embed`: receives each text a page posts, as UTF-8, synchronously.
    std::function<void(const std::string&)> onWebMessage;
    // Set before `embed`: the profile folder; empty picks "AppData" joined with the executable's
    // file name.
    std::string userDataFolder;
    // Set before `embed`: called for each web view made again after WebView2's browser process
    // exited, once it has the start-up scripts and before it navigates; the window applies its
    // settings there.
    std::function<void()> onNewWebView;

    // Creates the control inside `window` and waits for it, pumping the thread's messages.
    EmbedResult embed(HWND window);

    void resize();
    void focus();
    HRESULT notifyParentMoved();
    void navigate(const std::string& address);
    void addInitScript(const std::string& script);
    void evaluate(const std::string& script);

    // The web view once ready, else null. No reference is added.
    ICoreWebView2* webView() const noexcept { return webView_.Get(); }

    // Changes whenever the page is lost to a failed process (reloaded, or made again with the
    // control): a bridge call's answer is for the page of the number it was made under.
    std::uint64_t pageNumber() const noexcept { return pageNumber_.load(); }

  private:
    // Whether the host window has been destroyed while the control was being made; once it
    // has, the wait in `embed` ends as closed by the user.
    bool hostGone() noexcept;
    HRESULT environmentCreated(HRESULT result, ICoreWebView2Environment* environment);
    HRESULT controllerCreated(HRESULT result, ICoreWebView2Controller* controller);
    HRESULT webMessageReceived(ICoreWebView2* sender,
                               ICoreWebView2WebMessageReceivedEventArgs* args);
    HRESULT processFailed(ICoreWebView2* sender, ICoreWebView2ProcessFailedEventArgs* args);
    // Calls the loader's environment function for the profile folder; `embed`'s failure, logged,
    // or ready when the call was accepted.
    EmbedResult createEnvironment();
    // Gives a web view made again what the first one had, then navigates it to the address.
    void restore();

    HWND hostWindow_ = nullptr;
    std::string profileFolder_; // the folder `embed` chose, used again for a new environment
    bool focusPending_ = false;
    bool focused_ = false;  // the controller was given focus, so a new one is given it too
    bool remaking_ = false; // the controller is being made again after its browser exited
    std::wstring address_;  // the first address navigated to, where a new control goes
    std::vector<std::wstring> scripts_; // added after the start-up script, in order
    ProcessRecovery recovery_;
    std::atomic<std::uint64_t> pageNumber_{0};
    bool hostClosed_ = false; // a completion found the host window gone
    std::atomic<bool> ready_{false};
    Microsoft::WRL::ComPtr<ICoreWebView2Environment> environment_;
    Microsoft::WRL::ComPtr<ICoreWebView2Controller> controller_;
    Microsoft::WRL::ComPtr<ICoreWebView2> webView_;

    // Made with the control, before `embed`; they live as long as the control.
    Microsoft::WRL::ComPtr<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler>
        environmentHandler_;
    Microsoft::WRL::ComPtr<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler>
        controllerHandler_;
    Microsoft::WRL::ComPtr<ICoreWebView2WebMessageReceivedEventHandler> webMessageHandler_;
    Microsoft::WRL::ComPtr<ICoreWebView2PermissionRequestedEventHandler> permissionHandler_;
    Microsoft::WRL::ComPtr<ICoreWebView2WebResourceRequestedEventHandler> resourceHandler_;
    Microsoft::WRL::ComPtr<ICoreWebView2AcceleratorKeyPressedEventHandler> acceleratorHandler_;
    Microsoft::WRL::ComPtr<ICoreWebView2NavigationCompletedEventHandler> navigationHandler_;
    Microsoft::WRL::ComPtr<ICoreWebView2ProcessFailedEventHandler> processFailedHandler_;
};
} // namespace quillmere
