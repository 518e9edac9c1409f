// The WebView2 control inside the browser window: loader, environment and controller creation
// with its wait, the event handlers, and the calls the window and the page bridge make.
#include "win32/browser_control.hpp"

#include "win32/com.hpp"
#include "core/log.hpp"
#include "core/navigation_rules.hpp"
#include "core/path.hpp"
#include "win32/webview2_loader.hpp"
#include "win32/win32_text.hpp"

#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace quillmere
{
namespace
{
// The start-up script: every document gets `window.external.invoke`, the posting channel that
// the page bridge's glue uses.
constexpr wchar_t startupScript[] =
    L"window.external={invoke:s=>window.chrome.webview.postMessage(s)}";

constexpr COREWEBVIEW2_MOVE_FOCUS_REASON programmaticFocus =
    COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC;

// Text for a WebView2 call. A NUL would silently cut the text short at the call, so it is refused
// as a fatal error instead: the process ends.
std::wstring callTextOrExit(const std::string& text)
{
    if (text.find('\0') != std::string::npos)
        fatal("invalid argument");
    return widen(text);
}

// Ends the process with the log line `what` followed by the code when `result` failed, or when a
// call that reported success gave no object (`gotObject` false), which counts as E_POINTER.
void exitIfFailed(std::string_view what, HRESULT result, bool gotObject = true)
{
    if (SUCCEEDED(result) && gotObject)
        return;
    const HRESULT code = FAILED(result) ? result : E_POINTER;
    fatal(std::string(what) + formatCode(static_cast<std::uint32_t>(code)));
}

// Whether two interface pointers are the same COM object: only their IUnknown pointers are sure
// to be equal, the runtime may hand out another pointer of the same interface.
bool sameObject(IUnknown* first, IUnknown* second)
{
    if (!first || !second)
        return false;
    Microsoft::WRL::ComPtr<IUnknown> one;
    Microsoft::WRL::ComPtr<IUnknown> other;
    return SUCCEEDED(first->QueryInterface(IID_PPV_ARGS(&one))) &&
           SUCCEEDED(second->QueryInterface(IID_PPV_ARGS(&other))) && one == other;
}

// The executable's full path, or empty when it cannot be read.
std::wstring executablePath()
{
    std::vector<wchar_t> buffer(MAX_PATH);
    for (;;)
    {
        const DWORD length =
            GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (length == 0)
            return {};
        if (length < buffer.size())
            return std::wstring(buffer.data(), length);
        // Truncated: a longer path needs a larger buffer, or the file name would come out wrong.
        buffer.resize(buffer.size() * 2);
        if (buffer.size() > 32768)
            return {};
    }
}
} // namespace

void BrowserControl::initializeUiThread() noexcept
{
    const HRESULT result = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    if (FAILED(result))
        logLine("Warning: CoInitializeEx call failed: E=" +
                formatCode(static_cast<std::uint32_t>(result)));
}

BrowserControl::BrowserControl()
{
    environmentHandler_ = makeHandler<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler>(
        [this](HRESULT result, ICoreWebView2Environment* environment)
        { return environmentCreated(result, environment); });
    controllerHandler_ = makeHandler<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler>(
        [this](HRESULT result, ICoreWebView2Controller* controller)
        { return controllerCreated(result, controller); });
    webMessageHandler_ = makeHandler<ICoreWebView2WebMessageReceivedEventHandler>(
        [this](ICoreWebView2* sender, ICoreWebView2WebMessageReceivedEventArgs* args)
        { return webMessageReceived(sender, args); });
    // Permission requests get the default state at once: the runtime then asks the user or
    // refuses as it does by default; the host grants nothing by itself.
    permissionHandler_ = makeHandler<ICoreWebView2PermissionRequestedEventHandler>(
        [](ICoreWebView2*, ICoreWebView2PermissionRequestedEventArgs* args)
        {
            if (args)
                args->put_State(COREWEBVIEW2_PERMISSION_STATE_DEFAULT);
            return S_OK;
        });
    // No resource filter is ever added, so this is never raised; it intercepts nothing.
    resourceHandler_ = makeHandler<ICoreWebView2WebResourceRequestedEventHandler>(
        [](ICoreWebView2*, ICoreWebView2WebResourceRequestedEventArgs*) { return S_OK; });
    // Not marking keys handled leaves every shortcut to the browser.
    acceleratorHandler_ = makeHandler<ICoreWebView2AcceleratorKeyPressedEventHandler>(
        [](ICoreWebView2Controller*, ICoreWebView2AcceleratorKeyPressedEventArgs*)
        { return S_OK; });
    navigationHandler_ = makeHandler<ICoreWebView2NavigationCompletedEventHandler>(
        [](ICoreWebView2*, ICoreWebView2NavigationCompletedEventArgs*) { return S_OK; });
    processFailedHandler_ = makeHandler<ICoreWebView2ProcessFailedEventHandler>(
        [this](ICoreWebView2* sender, ICoreWebView2ProcessFailedEventArgs* args)
        { return processFailed(sender, args); });
}

BrowserControl::EmbedResult BrowserControl::embed(HWND window)
{
    hostWindow_ = window;

    std::string folder = userDataFolder;
    if (folder.empty())
    {
        const std::wstring path = executablePath();
        if (path.empty())
            return EmbedResult::failed;
        const std::string exe = narrow(path.c_str());
        folder = joinPath({environmentVariable("AppData"), baseName(exe)});
    }
    profileFolder_ = std::move(folder);
    if (const EmbedResult started = createEnvironment(); started != EmbedResult::ready)
        return started;

    // Both completions arrive through this thread's message loop; the window's own messages
    // (painting, sizing, activation) keep flowing meanwhile. The wait ends when the control is
    // ready, or as closed by the user on the quit message or on a completion that finds the host
    // window gone (the quit message comes only after messages posted before it).
    MSG message;
    while (!ready_.load())
    {
        if (hostClosed_)
            return EmbedResult::closedByUser;
        const BOOL got = GetMessageW(&message, nullptr, 0, 0);
        if (got == 0)
            return EmbedResult::closedByUser;
        if (got == -1)
            return EmbedResult::failed;
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }

    webView_->AddScriptToExecuteOnDocumentCreated(startupScript, nullptr);
    return EmbedResult::ready;
}

BrowserControl::EmbedResult BrowserControl::createEnvironment()
{
    // A built-in loader copy is written beside the profile, in the profile's parent folder; for
    // a relative profile, in the same-named folder of the user's local application data.
    const LoaderLookup loader = findCreateEnvironment(joinPath({profileFolder_, ".."}));
    if (!loader.function)
    {
        logLine("Error calling Webview2Loader: " + loader.error);
        return EmbedResult::failed;
    }
    const std::wstring folderText = callTextOrExit(profileFolder_);
    const HRESULT result =
        loader.function(nullptr, folderText.c_str(), nullptr, environmentHandler_.Get());
    if (result != S_OK)
    {
        logLine("Result: " + formatCode(static_cast<std::uint32_t>(result)));
        return EmbedResult::failed;
    }
    return EmbedResult::ready;
}

bool BrowserControl::hostGone() noexcept
{
    if (!IsWindow(hostWindow_))
        hostClosed_ = true;
    return hostClosed_;
}

HRESULT BrowserControl::environmentCreated(HRESULT result, ICoreWebView2Environment* environment)
{
    // Closed while the runtime answered: whatever it reports, there is no window to make the
    // controller in, and the wait ends as the quit message would end it.
    if (hostGone())
        return S_OK;
    exitIfFailed("Creating environment failed with ", result, environment != nullptr);
    environment_ = environment;
    // When the runtime refuses the request outright, no completion will ever end the wait.
    exitIfFailed("Creating controller failed with ",
                 environment_->CreateCoreWebView2Controller(hostWindow_, controllerHandler_.Get()));
    return S_OK;
}

HRESULT BrowserControl::controllerCreated(HRESULT result, ICoreWebView2Controller* controller)
{
    // The runtime fails a controller whose window has gone; that is the user's close, not a
    // failure of the host.
    if (hostGone())
        return S_OK;
    exitIfFailed("Creating controller failed with ", result, controller != nullptr);
    Microsoft::WRL::ComPtr<ICoreWebView2> webView;
    const HRESULT got = controller->get_CoreWebView2(&webView);
    exitIfFailed("Creating controller failed with ", got, webView != nullptr);
    controller_ = controller;
    webView_ = std::move(webView);

    EventRegistrationToken token;
    webView_->add_WebMessageReceived(webMessageHandler_.Get(), &token);
    webView_->add_PermissionRequested(permissionHandler_.Get(), &token);
    webView_->add_WebResourceRequested(resourceHandler_.Get(), &token);
    webView_->add_NavigationCompleted(navigationHandler_.Get(), &token);
    webView_->add_ProcessFailed(processFailedHandler_.Get(), &token);
    controller_->add_AcceleratorKeyPressed(acceleratorHandler_.Get(), &token);

    ready_.store(true);
    if (remaking_)
    {
        restore();
        return S_OK;
    }
    if (focusPending_)
        focus();
    return S_OK;
}

HRESULT BrowserControl::processFailed(ICoreWebView2* sender,
                                      ICoreWebView2ProcessFailedEventArgs* args)
{
    // A web view that has been replaced, or one whose failure is being recovered from already,
    // is not the page the user sees.
    if (!webView_ || !sameObject(sender, webView_.Get()))
        return S_OK;
    COREWEBVIEW2_PROCESS_FAILED_KIND kind{};
    if (!args || FAILED(args->get_ProcessFailedKind(&kind)))
        return S_OK;
    const ProcessRecovery::Response response = recovery_.respond(kind, ReloadBudget::Clock::now());
    if (response.action == ProcessRecovery::Action::giveUp)
        fatal(response.logLine);
    logLine(response.logLine);
    switch (response.action)
    {
    case ProcessRecovery::Action::reloadPage:
        // The page's calls in flight go with it; their answers would reach the new page.
        ++pageNumber_;
        webView_->Reload();
        break;
    case ProcessRecovery::Action::remakeControl:
    {
        ++pageNumber_;
        // The runtime has closed environment, controller and web view with their browser
        // process; they are released once this event has returned (the runtime holds the sender
        // while it calls), and nothing is asked of them any more.
        const Microsoft::WRL::ComPtr<ICoreWebView2> closed = std::move(webView_);
        controller_.Reset();
        environment_.Reset();
        ready_.store(false);
        remaking_ = true;
        // Made in the same window with the same profile. A call that fails has logged why, and
        // ends the process as a failure does once the window exists.
        if (createEnvironment() != EmbedResult::ready)
            std::_Exit(1);
        break;
    }
    default:
        break;
    }
    return S_OK;
}

void BrowserControl::restore()
{
    remaking_ = false;
    webView_->AddScriptToExecuteOnDocumentCreated(startupScript, nullptr);
    for (const std::wstring& script : scripts_)
        webView_->AddScriptToExecuteOnDocumentCreated(script.c_str(), nullptr);
    if (onNewWebView)
        onNewWebView();
    resize();
    if (focusPending_ || focused_)
        focus();
    if (!address_.empty())
        webView_->Navigate(address_.c_str());
}

HRESULT BrowserControl::webMessageReceived(ICoreWebView2* sender,
                                           ICoreWebView2WebMessageReceivedEventArgs* args)
{
    // A page that posted something other than a string yields no text: it is handed on, and
    // echoed, as the empty text.
    CoTaskMemString text;
    const bool hasText = args && SUCCEEDED(args->TryGetWebMessageAsString(text.put())) && text;
    const wchar_t* posted = hasText ? text.get() : L"";
    if (onWebMessage)
        onWebMessage(narrow(posted));
    if (sender)
        sender->PostWebMessageAsString(posted);
    return S_OK;
}

void BrowserControl::resize()
{
    if (!controller_)
        return;
    RECT bounds{};
    GetClientRect(hostWindow_, &bounds);
    controller_->put_Bounds(bounds);
}

void BrowserControl::focus()
{
    if (!controller_)
    {
        focusPending_ = true;
        return;
    }
    controller_->MoveFocus(programmaticFocus);
    focusPending_ = false;
    focused_ = true;
}

HRESULT BrowserControl::notifyParentMoved()
{
    return controller_ ? controller_->NotifyParentWindowPositionChanged() : S_OK;
}

void BrowserControl::navigate(const std::string& address)
{
    std::wstring text = callTextOrExit(address);
    if (webView_)
        webView_->Navigate(text.c_str());
    if (address_.empty())
        address_ = std::move(text);
}

void BrowserControl::addInitScript(const std::string& script)
{
    std::wstring text = callTextOrExit(script);
    if (webView_)
        webView_->AddScriptToExecuteOnDocumentCreated(text.c_str(), nullptr);
    // Kept for a web view made again, which runs it in every document as this one does.
    scripts_.push_back(std::move(text));
}

void BrowserControl::evaluate(const std::string& script)
{
    const std::wstring text = callTextOrExit(script);
    if (webView_)
        webView_->ExecuteScript(text.c_str(), nullptr);
}
} // namespace quillmere
