// Test-side helpers for driving the stand-in WebView2 runtime in process: loading it, handler
// objects that forward Invoke to a lambda and count their references, and message pumping.
#pragma once

#include "win32/tests/standin/standin_api.hpp"
#include "core/text.hpp"
#include "win32/webview2.hpp"

#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace quillmere::standin
{
// A handler object for any of the two-argument WebView2 handler interfaces. `answersOwnIid`
// false makes it answer QueryInterface for IUnknown only, as a faulty host handler would.
template <typename Interface, typename First, typename Second> class TestHandler : public Interface
{
  public:
    explicit TestHandler(std::function<HRESULT(First, Second)> body, bool answersOwnIid = true)
        : body_(std::move(body)), answersOwnIid_(answersOwnIid)
    {
    }
    TestHandler(const TestHandler&) = delete;
    TestHandler& operator=(const TestHandler&) = delete;
    virtual ~TestHandler() = default;

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override
    {
        if (IsEqualIID(iid, __uuidof(IUnknown)) ||
            (answersOwnIid_ && IsEqualIID(iid, __uuidof(Interface))))
        {
            *out = static_cast<Interface*>(this);
            AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
    // Test handlers live on the stack of the test, so reaching zero does not free them.
    ULONG STDMETHODCALLTYPE Release() override { return --references_; }
    HRESULT STDMETHODCALLTYPE Invoke(First first, Second second) override
    {
        ++calls;
        return body_ ? body_(first, second) : S_OK;
    }

    ULONG references() const { return references_; }
    int calls = 0;

  private:
    std::function<HRESULT(First, Second)> body_;
    bool answersOwnIid_;
    ULONG references_ = 1;
};

using EnvironmentHandler = TestHandler<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler,
                                       HRESULT, ICoreWebView2Environment*>;
using ControllerHandler = TestHandler<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler,
                                      HRESULT, ICoreWebView2Controller*>;
using WebMessageHandler = TestHandler<ICoreWebView2WebMessageReceivedEventHandler, ICoreWebView2*,
                                      ICoreWebView2WebMessageReceivedEventArgs*>;
using PermissionHandler = TestHandler<ICoreWebView2PermissionRequestedEventHandler, ICoreWebView2*,
                                      ICoreWebView2PermissionRequestedEventArgs*>;
using NavigationCompletedHandler =
    TestHandler<ICoreWebView2NavigationCompletedEventHandler, ICoreWebView2*,
                ICoreWebView2NavigationCompletedEventArgs*>;
using ExecuteScriptHandler =
    TestHandler<ICoreWebView2ExecuteScriptCompletedHandler, HRESULT, LPCWSTR>;

// Runs every message waiting on this thread's queue, including those posted while running.
inline void pumpPending()
{
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE))
    {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
}

// Runs at most one waiting message; false when none was waiting.
inline bool pumpOne()
{
    MSG message;
    if (!PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE))
        return false;
    TranslateMessage(&message);
    DispatchMessageW(&message);
    return true;
}

// The stand-in DLL loaded from `path`, with its test exports.
class StandinLibrary
{
  public:
    explicit StandinLibrary(const wchar_t* path) : module_(LoadLibraryW(path))
    {
        if (!module_)
            return;
        create_ =
            find<CreateCoreWebView2EnvironmentWithOptionsFunction>(createEnvironmentExportName);
        reset_ = find<QuillmereStandinResetFunction>(resetExport);
        records_ = find<QuillmereStandinRecordsFunction>(recordsExport);
        post_ = find<QuillmereStandinPostWebMessageFunction>(postWebMessageExport);
        permission_ = find<QuillmereStandinRequestPermissionFunction>(requestPermissionExport);
    }
    StandinLibrary(const StandinLibrary&) = delete;
    StandinLibrary& operator=(const StandinLibrary&) = delete;
    ~StandinLibrary()
    {
        if (module_)
            FreeLibrary(module_);
    }

    bool loaded() const { return create_ && reset_ && records_ && post_ && permission_; }

    HRESULT createEnvironment(const wchar_t* browserFolder, const wchar_t* userDataFolder,
                              ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler)
    {
        return create_(browserFolder, userDataFolder, nullptr, handler);
    }
    void reset() { reset_(); }
    HRESULT postWebMessage(const wchar_t* text) { return post_(text); }
    HRESULT requestPermission(int kind) { return permission_(kind); }

    // Every record line so far, as UTF-8.
    std::vector<std::string> records() const
    {
        std::wstring text(records_(nullptr, 0), L'\0');
        records_(text.data(), static_cast<unsigned>(text.size() + 1));
        const std::string utf8 = utf16ToUtf8(std::u16string(text.begin(), text.end()));
        std::vector<std::string> lines;
        std::istringstream stream(utf8);
        for (std::string line; std::getline(stream, line);)
            lines.push_back(line);
        return lines;
    }

  private:
    // GetProcAddress hands back a generic function pointer; going through void(*)() tells the
    // compiler the cast to the export's real type is deliberate.
    template <typename Function> Function find(const char* name) const
    {
        return reinterpret_cast<Function>(
            reinterpret_cast<void (*)()>(GetProcAddress(module_, name)));
    }

    HMODULE module_;
    CreateCoreWebView2EnvironmentWithOptionsFunction create_ = nullptr;
    QuillmereStandinResetFunction reset_ = nullptr;
    QuillmereStandinRecordsFunction records_ = nullptr;
    QuillmereStandinPostWebMessageFunction post_ = nullptr;
    QuillmereStandinRequestPermissionFunction permission_ = nullptr;
};
} // namespace quillmere::standin

#include <wrl/client.h>

namespace quillmere::standin
{
// The stand-in loaded once per test process from the path the build gives.
inline StandinLibrary& standinLibrary(const wchar_t* path)
{
    static StandinLibrary library(path);
    return library;
}

// Environment, controller and web view made through the stand-in the way the shell makes them,
// pumping this thread's messages until each completion has come.
struct StandinSession
{
    Microsoft::WRL::ComPtr<ICoreWebView2Environment> environment;
    Microsoft::WRL::ComPtr<ICoreWebView2Controller> controller;
    Microsoft::WRL::ComPtr<ICoreWebView2> webView;

    // S_OK when all three exist; otherwise the first failure, from a call or a completion.
    HRESULT start(StandinLibrary& library, HWND parent, const wchar_t* userDataFolder = nullptr)
    {
        HRESULT completion = E_PENDING;
        EnvironmentHandler environmentDone(
            [&](HRESULT code, ICoreWebView2Environment* created)
            {
                completion = code;
                environment = created;
                return S_OK;
            });
        HRESULT result = library.createEnvironment(nullptr, userDataFolder, &environmentDone);
        if (FAILED(result))
            return result;
        pumpPending();
        if (FAILED(completion) || !environment)
            return completion;

        completion = E_PENDING;
        ControllerHandler controllerDone(
            [&](HRESULT code, ICoreWebView2Controller* created)
            {
                completion = code;
                controller = created;
                return S_OK;
            });
        result = environment->CreateCoreWebView2Controller(parent, &controllerDone);
        if (FAILED(result))
            return result;
        pumpPending();
        if (FAILED(completion) || !controller)
            return completion;
        return controller->get_CoreWebView2(&webView);
    }
};
} // namespace quillmere::standin
