#include "win32/browser_window.hpp"

#include "core/log.hpp"
#include "win32/win32_text.hpp"
#include "core/window_placement.hpp"

#include <exception>
#include <shared_mutex>
#include <unordered_map>
#include <vector>

namespace quillmere
{
namespace
{
constexpr wchar_t className[] = L"webview";

// WM_APP posted to the UI thread (no window, wParam and lParam 0): run the dispatch queue.
constexpr UINT wakeUpMessage = WM_APP;

// Maps each native window to its BrowserWindow, so the window procedure can find it. Written
// once per window right after CreateWindowExW; read at the start of every message.
struct HandleTable
{
    std::shared_mutex lock;
    std::unordered_map<HWND, BrowserWindow*> windows;
};

HandleTable& handleTable()
{
    static HandleTable table;
    return table;
}

BrowserWindow* findWindow(HWND window)
{
    HandleTable& table = handleTable();
    std::shared_lock guard(table.lock);
    const auto found = table.windows.find(window);
    return found == table.windows.end() ? nullptr : found->second;
}

// A window whose control could not be made stays on screen, and in the handle table, until the
// process ends; its object must live as long, or a later message would reach freed memory.
void keepForProcessLifetime(std::unique_ptr<BrowserWindow> window)
{
    static std::vector<std::unique_ptr<BrowserWindow>> kept;
    kept.push_back(std::move(window));
}

// The settings calls are judged by the thread's last-error value, which the runtime may set.
// A failed result or a missing settings object also ends the process: carrying on would call
// through a null pointer.
void checkSettingsCall(HRESULT result)
{
    const DWORD error = GetLastError();
    if (error != 0)
        fatal(systemMessage(error));
    if (FAILED(result))
        fatal(systemMessage(static_cast<DWORD>(result)));
}
} // namespace

BrowserWindow::BrowserWindow(const BrowserWindowOptions& options)
    : autoFocus_(options.autoFocus),
      bridge_(lock_,
              PageBridge::Host{
                  [this](std::string script) { control_.addInitScript(script); },
                  [this](std::string script) { control_.evaluate(script); },
                  [this](Task task) { dispatch(std::move(task)); },
              })
{
    control_.onWebMessage = [this](const std::string& text) { bridge_.handleMessage(text); };
    control_.userDataFolder = options.userDataFolder;
}

BrowserWindow::~BrowserWindow()
{
    // Forget this object, so that no later message of a still existing window can reach it.
    HandleTable& table = handleTable();
    std::unique_lock guard(table.lock);
    const auto found = table.windows.find(window_);
    if (found != table.windows.end() && found->second == this)
        table.windows.erase(found);
}

std::unique_ptr<BrowserWindow> BrowserWindow::create(const BrowserWindowOptions& options,
                                                     CreateFailure* failure)
{
    CreateFailure ignored;
    CreateFailure& reason = failure ? *failure : ignored;
    reason = CreateFailure::noControl;

    std::unique_ptr<BrowserWindow> self(new BrowserWindow(options));
    self->uiThread_ = GetCurrentThreadId();

    HMODULE module = nullptr;
    GetModuleHandleExW(0, nullptr, &module);

    // A shared icon at the system's default icon size; never destroyed.
    HICON icon = nullptr;
    if (options.iconId != 0)
        icon = static_cast<HICON>(LoadImageW(module, MAKEINTRESOURCEW(options.iconId), IMAGE_ICON,
                                             0, 0, LR_DEFAULTSIZE | LR_SHARED));

    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof windowClass;
    windowClass.style = 0;
    windowClass.lpfnWndProc = windowProcedure;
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

    const WindowSize size = effectiveSize(options.width, options.height);
    int x = CW_USEDEFAULT;
    int y = CW_USEDEFAULT;
    if (options.center)
    {
        const WindowOrigin origin =
            centredOrigin(GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN), size);
        x = origin.x;
        y = origin.y;
    }

    const std::wstring title = widen(options.title);
    HWND window = CreateWindowExW(0, className, title.c_str(), WS_OVERLAPPEDWINDOW, x, y,
                                  size.width, size.height, nullptr, nullptr, module, nullptr);
    if (!window)
        return nullptr;
    self->window_ = window;
    {
        HandleTable& table = handleTable();
        std::unique_lock guard(table.lock);
        table.windows.insert_or_assign(window, self.get());
    }

    // Load bearing: the entry exists before showing, so the activation that showing causes
    // reaches the window procedure and asks for focus before the control exists.
    ShowWindow(window, SW_SHOW);
    UpdateWindow(window);
    SetFocus(window);

    switch (self->control_.embed(window))
    {
    case BrowserControl::EmbedResult::ready:
        break;
    case BrowserControl::EmbedResult::closedByUser:
        reason = CreateFailure::closedByUser;
        keepForProcessLifetime(std::move(self));
        return nullptr;
    case BrowserControl::EmbedResult::failed:
        keepForProcessLifetime(std::move(self));
        return nullptr;
    }

    self->control_.resize();

    // Context menus and developer tools follow `devTools`, both in place before the first
    // navigation.
    Microsoft::WRL::ComPtr<ICoreWebView2Settings> settings;
    SetLastError(0);
    HRESULT result = self->control_.webView()->get_Settings(&settings);
    checkSettingsCall(SUCCEEDED(result) && !settings ? E_POINTER : result);
    const BOOL devTools = options.devTools ? TRUE : FALSE;
    SetLastError(0);
    result = settings->put_AreDefaultContextMenusEnabled(devTools);
    checkSettingsCall(result);
    SetLastError(0);
    result = settings->put_AreDevToolsEnabled(devTools);
    checkSettingsCall(result);

    reason = CreateFailure::none;
    return self;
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

void BrowserWindow::runTasks()
{
    for (Task& task : queue_.takeAll())
    {
        try
        {
            if (task)
                task();
        }
        catch (const std::exception& error)
        {
            logLine(std::string("task failed: ") + error.what());
        }
        catch (...)
        {
            logLine("task failed");
        }
    }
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
            runTasks();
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
    PostMessageW(window_, WM_CLOSE, 0, 0);
}

LRESULT CALLBACK BrowserWindow::windowProcedure(HWND window, UINT message, WPARAM wParam,
                                                LPARAM lParam)
{
    // Messages sent while CreateWindowExW runs find no entry yet and get default handling.
    BrowserWindow* self = findWindow(window);
    if (!self)
        return DefWindowProcW(window, message, wParam, lParam);
    try
    {
        return self->handleMessage(message, wParam, lParam);
    }
    catch (...)
    {
        // Nothing may unwind into the system's message dispatching.
        return 0;
    }
}

LRESULT BrowserWindow::handleMessage(UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message)
    {
    case WM_DESTROY:
        PostQuitMessage(0);
        return 0;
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
        DestroyWindow(window_);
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
        SetFocus(window_);
        return DefWindowProcW(window_, message, wParam, lParam);
    default:
        return DefWindowProcW(window_, message, wParam, lParam);
    }
}
} // namespace quillmere
