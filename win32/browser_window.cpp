// The Windows browser window: its class, placement, window procedure, message loop and dispatch
// queue, around the WebView2 control that fills it.
#include "win32/browser_window.hpp"

#include "core/log.hpp"
#include "core/window_placement.hpp"
#include "win32/win32_text.hpp"

namespace quillmere
{
namespace
{
constexpr wchar_t className[] = L"webview";

// WM_APP posted to the UI thread (no window, wParam and lParam 0): run the dispatch queue.
constexpr UINT wakeUpMessage = WM_APP;

// Registers the "webview" class: `procedure`, and the icon group `iconId` of `module` as a shared
// icon at the system's default icon size (never destroyed); 0 leaves the system's default icon.
// Neither the load nor the registration is examined: a failed load leaves the default icon.
void registerWindowClass(HMODULE module, WNDPROC procedure, std::uint32_t iconId)
{
    HICON icon = nullptr;
    if (iconId != 0)
        icon = static_cast<HICON>(LoadImageW(module, MAKEINTRESOURCEW(iconId), IMAGE_ICON, 0, 0,
                                             LR_DEFAULTSIZE | LR_SHARED));

    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof windowClass;
    windowClass.style = 0;
    windowClass.lpfnWndProc = procedure;
    windowClass.cbClsExtra = 0;
    windowClass.cbWndExtra = 0;
    windowClass.hInstance = module;
    windowClass.hIcon = icon;
    windowClass.hCursor = nullptr;
    windowClass.hbrBackground = nullptr; // the control paints the whole client area
    windowClass.lpszMenuName = nullptr;
    windowClass.lpszClassName = className;
    windowClass.hIconSm = icon;
    RegisterClassExW(&windowClass);
}

// Where the window goes and its outer size: centred on the primary screen (taskbar included),
// or wherever the system puts it.
struct Placement
{
    int x = CW_USEDEFAULT;
    int y = CW_USEDEFAULT;
    WindowSize size;
};

Placement placeWindow(const BrowserWindowOptions& options)
{
    Placement placement{CW_USEDEFAULT, CW_USEDEFAULT, effectiveSize(options.width, options.height)};
    if (options.center)
    {
        const WindowOrigin origin = centredOrigin(GetSystemMetrics(SM_CXSCREEN),
                                                  GetSystemMetrics(SM_CYSCREEN), placement.size);
        placement.x = origin.x;
        placement.y = origin.y;
    }
    return placement;
}

// Makes one settings call, judged by the thread's last-error value, which the runtime may set,
// and ends the process with the system's text for it when it is not 0. A failed result also ends
// the process (as does a missing settings object, given as E_POINTER): carrying on would call
// through a null pointer.
template <class Call> void settingsCallOrExit(Call&& call)
{
    SetLastError(0);
    const HRESULT result = call();
    const DWORD error = GetLastError();
    if (error != 0)
        fatal(systemMessage(error));
    if (FAILED(result))
        fatal(systemMessage(static_cast<DWORD>(result)));
}
} // namespace

BrowserWindow::BrowserWindow(const BrowserWindowOptions& options)
    : autoFocus_(options.autoFocus), devTools_(options.devTools),
      bridge_(lock_,
              PageBridge::Host{
                  [this](std::string script) { control_.addInitScript(script); },
                  [this](std::string script) { control_.evaluate(script); },
                  // An answer is for the page that made the call: one lost to a failed process
                  // since then takes its calls with it, and the page that replaced it never
                  // gets their answers (its own calls count from 1 again).
                  [this](Task task)
                  {
                      dispatch(
                          [this, page = control_.pageNumber(), task = std::move(task)]
                          {
                              if (control_.pageNumber() == page)
                                  task();
                          });
                  },
              })
{
    control_.onWebMessage = [this](const std::string& text) { bridge_.handleMessage(text); };
    control_.onNewWebView = [this] { applyControlSettings(devTools_); };
    control_.userDataFolder = options.userDataFolder;
}

// Every window object lives until the process ends, and is never freed: the runtime's handlers
// call into the control through `this` for as long as the runtime runs, and the control's COM
// references must never be released (releasing the controller closes it). That holds whether or
// not its control was made, and after its native window is gone. Callers get plain pointers.
BrowserWindow* BrowserWindow::makeForProcessLifetime(const BrowserWindowOptions& options)
{
    return new BrowserWindow(options);
}

BrowserWindow* BrowserWindow::create(const BrowserWindowOptions& options, CreateFailure* failure)
{
    CreateFailure ignored;
    CreateFailure& reason = failure ? *failure : ignored;
    reason = CreateFailure::noControl;

    BrowserWindow* self = makeForProcessLifetime(options);
    self->uiThread_ = GetCurrentThreadId();
    HMODULE module = nullptr;
    GetModuleHandleExW(0, nullptr, &module);
    registerWindowClass(module, windowProcedure, options.iconId);
    if (!self->createNativeWindow(module, options))
        return nullptr;

    // Load bearing: the window reaches its object before showing, so the activation that showing
    // causes reaches the window procedure and asks for focus before the control exists.
    HWND window = self->window_;
    ShowWindow(window, SW_SHOW);
    UpdateWindow(window);
    SetFocus(window);

    switch (self->control_.embed(window))
    {
    case BrowserControl::EmbedResult::ready:
        break;
    case BrowserControl::EmbedResult::closedByUser:
        reason = CreateFailure::closedByUser;
        return nullptr;
    case BrowserControl::EmbedResult::failed:
        return nullptr;
    }

    self->control_.resize();
    // Load bearing: both settings are in place before the first navigation.
    self->applyControlSettings(options.devTools);
    reason = CreateFailure::none;
    return self;
}

bool BrowserWindow::createNativeWindow(HMODULE module, const BrowserWindowOptions& options)
{
    const Placement placement = placeWindow(options);
    const std::wstring title = widen(options.title);
    HWND window = CreateWindowExW(0, className, title.c_str(), WS_OVERLAPPEDWINDOW, placement.x,
                                  placement.y, placement.size.width, placement.size.height, nullptr,
                                  nullptr, module, nullptr);
    if (!window)
        return false;
    // The window reaches its object through GWLP_USERDATA, set here rather than from
    // WM_NCCREATE: every handler acts on `window_`, which is known only once CreateWindowExW has
    // returned, so the messages sent while it runs get default processing only.
    window_ = window;
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    return true;
}

void BrowserWindow::applyControlSettings(bool devTools)
{
    Microsoft::WRL::ComPtr<ICoreWebView2Settings> settings;
    settingsCallOrExit(
        [&]
        {
            const HRESULT result = control_.webView()->get_Settings(&settings);
            return SUCCEEDED(result) && !settings ? E_POINTER : result;
        });
    const BOOL value = devTools ? TRUE : FALSE;
    settingsCallOrExit([&] { return settings->put_AreDefaultContextMenusEnabled(value); });
    settingsCallOrExit([&] { return settings->put_AreDevToolsEnabled(value); });
}

void BrowserWindow::setMinimumSize(int width, int height)
{
    const LONG_PTR style = GetWindowLongPtrW(window_, GWL_STYLE);
    SetWindowLongPtrW(window_, GWL_STYLE, style | WS_THICKFRAME | WS_MAXIMIZEBOX);
    minimumWidth_ = static_cast<std::int32_t>(width);
    minimumHeight_ = static_cast<std::int32_t>(height);
}

void BrowserWindow::dispatch(Task task)
{
    queue_.push(std::move(task));
    PostThreadMessageW(uiThread_, wakeUpMessage, 0, 0);
}

// A nested loop (a message box, the system's move and size loop) retrieves the thread's
// wake-up message and drops it, since it names no window. Once such a loop has returned here,
// tasks still queued get a wake-up of their own instead of waiting for an unrelated one.
void BrowserWindow::ensureWakeUp()
{
    if (!queue_.hasPending())
        return;
    MSG waiting;
    if (!PeekMessageW(&waiting, reinterpret_cast<HWND>(-1), wakeUpMessage, wakeUpMessage,
                      PM_NOREMOVE | PM_NOYIELD))
        PostThreadMessageW(uiThread_, wakeUpMessage, 0, 0);
}

void BrowserWindow::run()
{
    ensureWakeUp();
    MSG message;
    for (;;)
    {
        // -1 only comes with an invalid argument; it would otherwise spin on a stale message.
        if (GetMessageW(&message, nullptr, 0, 0) == -1)
            return;
        if (message.message == wakeUpMessage)
            queue_.runAll();
        if (message.message == WM_QUIT)
            return;
        HWND root = GetAncestor(message.hwnd, GA_ROOT);
        if (!IsDialogMessageW(root, &message))
        {
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
        ensureWakeUp();
    }
}

void BrowserWindow::destroy()
{
    if (window_)
        PostMessageW(window_, WM_CLOSE, 0, 0);
}

LRESULT CALLBACK BrowserWindow::windowProcedure(HWND window, UINT message, WPARAM wParam,
                                                LPARAM lParam)
{
    auto* self = reinterpret_cast<BrowserWindow*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (!self)
        return DefWindowProcW(window, message, wParam, lParam);
    try
    {
        return self->handleMessage(window, message, wParam, lParam);
    }
    catch (...)
    {
        // Nothing may unwind into the system's message dispatching.
        return 0;
    }
}

LRESULT BrowserWindow::handleMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message)
    {
    case WM_DESTROY:
        PostQuitMessage(0);
        return 0;
    case WM_NCDESTROY:
        // The window's last message. Its handle is forgotten, so that a late `destroy` cannot
        // close another window that the system gives the same handle.
        SetWindowLongPtrW(window, GWLP_USERDATA, 0);
        window_ = nullptr;
        return DefWindowProcW(window, message, wParam, lParam);
    case WM_MOVE:
    case WM_MOVING:
        control_.notifyParentMoved();
        return 0;
    case WM_SIZE:
        control_.resize();
        return 0;
    case WM_ACTIVATE:
        // Never handed to DefWindowProcW: its default would put focus on the top-level window.
        if (wParam != 0 && autoFocus_)
            control_.focus();
        return 0;
    case WM_CLOSE:
        DestroyWindow(window);
        return 0;
    case WM_GETMINMAXINFO:
        if (minimumWidth_ > 0 && minimumHeight_ > 0)
        {
            auto* info = reinterpret_cast<MINMAXINFO*>(lParam);
            info->ptMinTrackSize.x = minimumWidth_;
            info->ptMinTrackSize.y = minimumHeight_;
        }
        return 0;
    case WM_NCLBUTTONDOWN:
        SetFocus(window);
        return DefWindowProcW(window, message, wParam, lParam);
    default:
        return DefWindowProcW(window, message, wParam, lParam);
    }
}
} // namespace quillmere
