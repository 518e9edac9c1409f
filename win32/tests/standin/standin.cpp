// The stand-in WebView2 runtime: a WebView2Loader.dll for tests that answers the shell's calls
// as the real runtime does (completions and events later, from the UI thread's message loop) and
// records every call it receives. standin_api.hpp documents what tests may rely on.
#include "win32/webview2.hpp"

#include "win32/tests/standin/standin_api.hpp"
#include "win32/tests/standin/standin_soak.hpp"
#include "win32/tests/standin/standin_text.hpp"
#include "core/text.hpp"

#include <psapi.h>
#include <wrl/client.h>

#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <new>
#include <string>
#include <utility>
#include <vector>

namespace quillmere::standin
{
namespace
{
using Microsoft::WRL::ComPtr;

// Implements the WebView2 COM interfaces inside the host process: the exported creation function
// leads to an environment, which makes a controller, which owns a web view. Results promised for
// later go through post(), which stores a closure and sends its id to a message-only window, so
// they run while the calling thread pumps messages. One State object ties this together:
// configuration, pending tasks, event tokens, the generation that tells which objects an exited
// browser has closed, and an optional soak that drives the web view in bursts.
// QuillmereStandinReset discards that state, and the next creation call reads its configuration
// again.
class WebView;

// What the runtime's objects answer once their browser process has exited.
const HRESULT closedResult = HRESULT_FROM_WIN32(ERROR_INVALID_STATE);

// Posted to the queue window: WPARAM is the id of the task to run, LPARAM is unused.
constexpr UINT runTaskMessage = WM_APP + 1;
// The queue window's timer that ends the pause between two bursts of a soak.
constexpr UINT_PTR soakTimer = 1;

// A soak under way: the page that makes the calls, and where and since when it reports.
struct Soak
{
    // Null unless the configuration names a soak report. The rest of the code takes a non-null
    // page to mean that a soak is configured, and it stays set after the last burst, so records
    // are kept out of memory until a reset.
    std::unique_ptr<SoakPage> page;
    // Goes back to INVALID_HANDLE_VALUE when the soak ends. writeLine ignores that value, so a
    // complaint that comes later is not written to a closed handle.
    HANDLE report = INVALID_HANDLE_VALUE;
    // Keeps a second Navigate from starting the soak again, and scripts the host evaluates before
    // its first navigation from counting as settled calls.
    bool started = false;
    ULONGLONG start = 0;      // GetTickCount64 as the first burst was posted
    ULONGLONG lastSample = 0; // likewise, at the last memory sample
};

// Everything the stand-in remembers between calls. Reached only from the thread that made the
// queue window (the tests' UI thread), so it takes no lock.
struct State
{
    bool configured = false;
    Configuration config;
    // Posted anew by each Navigate that succeeds; emptied when a soak is configured, because its
    // page makes the calls then.
    std::vector<PageMessage> messages;
    std::vector<std::string> records;
    HANDLE recordFile = INVALID_HANDLE_VALUE;
    HWND window = nullptr;
    std::wstring className;
    UINT_PTR nextTask = 1;
    // Owns the closures that wait for their message, and through them the references on handlers
    // and web views. The ids are not reused within one state, so a message whose task is gone
    // finds nothing.
    std::map<UINT_PTR, std::function<void()>> tasks;
    // One counter for the events of all objects, so a token from one handler list does not match
    // an entry in another.
    INT64 nextToken = 1;
    UINT64 nextNavigation = 1;
    UINT64 generation = 0;    // environments made so far; each object is of the one made last
    UINT64 closedThrough = 0; // objects of this generation and earlier belong to an exited browser
    // Kept here and not in the web view, so that the count carries on when the host makes its
    // control again after a failure.
    std::uint32_t processFailuresPosted = 0;
    unsigned nextScriptId = 1;
    WebView* latestWebView = nullptr;     // not owned; cleared by the web view's destructor
    std::function<void()> heldCompletion; // `complete-at-close`: posted when a window closes
    HHOOK closeWatch = nullptr;           // the thread hook that waits for that close
    // The soak finds the window to close at its end through this one.
    HWND host = nullptr;                  // the parent window of the latest controller
    Soak soak;
};

// Made on first use rather than at load, so that nothing depends on the order in which static
// constructors run.
State& state()
{
    // The pointer has a constant initial value and the object is not deleted, so no destructor of
    // State runs as the module unloads. Handles and pending closures last until
    // QuillmereStandinReset or the end of the process.
    static State* instance = nullptr;
    if (!instance)
        instance = new State;
    return *instance;
}

// An invalid handle is the normal case when no file is configured, so callers need not check. The
// line and its newline go out in a single WriteFile, and a failed write goes unreported, since
// record() itself ends up here.
void writeLine(HANDLE file, const std::string& line)
{
    if (file == INVALID_HANDLE_VALUE)
        return;
    const std::string written = line + "\n";
    DWORD count = 0;
    WriteFile(file, written.data(), static_cast<DWORD>(written.size()), &count, nullptr);
}

// During a soak the records are not kept in memory, where a million calls would pile up and be
// measured as the host's; its complaints go to the soak's report as well.
void record(std::string line)
{
    State& s = state();
    // Written before the branch below, so a configured record file gets the line during a soak as
    // well; it is the in-memory list that is skipped then.
    writeLine(s.recordFile, line);
    if (!s.soak.page)
    {
        s.records.push_back(std::move(line));
        return;
    }
    // rfind from position 0 can match at the start and nowhere else, so this is a prefix test:
    // "error soak: no web view to post from" passes, "get_Settings" does not. Complaints must keep
    // these prefixes to reach the report.
    if (line.rfind("error ", 0) == 0 || line.rfind("config-error ", 0) == 0)
        writeLine(s.soak.report, line);
}

// GetEnvironmentVariableW returns the length without the terminator when the value fits, and the
// size needed with the terminator when it does not. With the first buffer of 256, a value of 255
// characters returns 255 and is done; one of 256 returns 257, the buffer grows and the loop asks
// again. Looping also covers a value that grew between two calls. A variable that is unset and one
// that is empty both give an empty string.
std::wstring readEnvironment(const wchar_t* name)
{
    std::wstring value(256, L'\0');
    for (;;)
    {
        const DWORD length =
            GetEnvironmentVariableW(name, value.data(), static_cast<DWORD>(value.size()));
        if (length == 0)
            return {};
        if (length < value.size())
        {
            value.resize(length);
            return value;
        }
        value.resize(length);
    }
}

// Returns the raw bytes of the file, read in pieces of up to 4096. `ok` reports whether the file
// could be opened, which tells an empty file from a missing one: both return an empty string.
std::string readFile(const std::wstring& path, bool& ok)
{
    ok = false;
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                              nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return {};
    std::string content;
    char buffer[4096];
    DWORD count = 0;
    while (ReadFile(file, buffer, sizeof buffer, &count, nullptr) && count > 0)
        content.append(buffer, count);
    CloseHandle(file);
    ok = true;
    return content;
}

// Turns the environment variable into state once, until a reset. Problems are gathered in
// config.errors and recorded at the end, because they can come up before the record file and the
// soak report that are to show them are open.
void configure()
{
    State& s = state();
    if (s.configured)
        return;
    // Set before the work, so that an exception part of the way through does not make a later call
    // open the files a second time.
    s.configured = true;
    s.config = parseConfiguration(readEnvironment(configurationVariable));
    if (!s.config.recordPath.empty())
    {
        // FILE_APPEND_DATA without general write access puts each write at the current end of the
        // file, and OPEN_ALWAYS keeps what is there. Together with the sharing flags this lets
        // several runs, or several processes at once, add to one record file.
        s.recordFile = CreateFileW(s.config.recordPath.c_str(), FILE_APPEND_DATA,
                                   FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                                   FILE_ATTRIBUTE_NORMAL, nullptr);
        if (s.recordFile == INVALID_HANDLE_VALUE)
            s.config.errors.push_back("cannot open record file " + recordText(s.config.recordPath));
    }
    if (!s.config.messagesPath.empty())
    {
        bool ok = false;
        const std::string text = readFile(s.config.messagesPath, ok);
        if (ok)
            s.messages = parseMessages(text, s.config.errors);
        else
            s.config.errors.push_back("cannot read messages file " +
                                      recordText(s.config.messagesPath));
    }
    if (!s.config.soakPath.empty())
    {
        // CREATE_ALWAYS empties a report from an earlier run, unlike the record file, which is
        // added to.
        s.soak.report = CreateFileW(s.config.soakPath.c_str(), GENERIC_WRITE, FILE_SHARE_READ,
                                    nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (s.soak.report == INVALID_HANDLE_VALUE)
            s.config.errors.push_back("cannot open soak report " + recordText(s.config.soakPath));
        s.soak.page = std::make_unique<SoakPage>(std::move(s.messages), s.config.soakSettle,
                                                 s.config.soakCalls, s.config.soakBurst);
        // Makes the list empty whatever the move above left in it. Otherwise Navigate would post
        // these messages on its own, beside the bursts.
        s.messages.clear();
    }
    // Has to stay after the soak's setup: record() copies config-error lines to the report only
    // once the soak page exists.
    for (const std::string& error : s.config.errors)
        record("config-error " + error);
}

// Appends the moment and the process's peak memory to the stamp file, when one is configured.
// Written with plain Win32 calls and one small buffer, so that stamping adds little of its own.
void stampNavigation()
{
    const std::wstring& path = state().config.stampPath;
    if (path.empty())
        return;
    // The counter goes into the line with its frequency, so that a reader can turn the difference
    // of two readings into time: 25,000,000 ticks at 10,000,000 per second are 2.5 seconds.
    LARGE_INTEGER counter{};
    LARGE_INTEGER frequency{};
    QueryPerformanceCounter(&counter);
    QueryPerformanceFrequency(&frequency);
    PROCESS_MEMORY_COUNTERS memory{};
    memory.cb = sizeof memory;
    GetProcessMemoryInfo(GetCurrentProcess(), &memory, sizeof memory);
    // Four 64-bit numbers of at most 20 characters, the word, the blanks and the newline come to
    // 93 characters, so snprintf does not cut the line and `length` is the number of bytes to
    // write.
    char line[160];
    const int length = std::snprintf(line, sizeof line, "navigate %lld %lld %llu %llu\n",
                                     static_cast<long long>(counter.QuadPart),
                                     static_cast<long long>(frequency.QuadPart),
                                     static_cast<unsigned long long>(memory.PeakWorkingSetSize),
                                     static_cast<unsigned long long>(memory.PeakPagefileUsage));
    // Opened, written and closed for the one line, so that the stamp is complete even when the
    // configuration makes Navigate end the process right after it.
    HANDLE file = CreateFileW(path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE,
                              nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
    {
        record("error cannot open stamp file " + recordText(path));
        return;
    }
    DWORD written = 0;
    WriteFile(file, line, static_cast<DWORD>(length), &written, nullptr);
    CloseHandle(file);
}

// Takes the task out of the map before running it, because the task may post more tasks or reset
// the state while it runs. The local copy keeps the captured references until the function
// returns. An id without a task is ignored, and an exception is recorded here instead of passing
// through the window procedure into the system's message dispatch.
void runTask(UINT_PTR id)
{
    State& s = state();
    const auto found = s.tasks.find(id);
    if (found == s.tasks.end())
        return;
    std::function<void()> task = std::move(found->second);
    s.tasks.erase(found);
    try
    {
        task();
    }
    catch (...)
    {
        record("error a delivery failed with an exception");
    }
}

// Declared ahead because the queue window and WebView call them, while their bodies further down
// lead to postBurst(), which needs WebView to be complete.
void startSoak();
void soakEvaluated(std::wstring_view script);
void soakBetweenBursts() noexcept;

LRESULT CALLBACK queueWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == runTaskMessage)
    {
        runTask(static_cast<UINT_PTR>(wParam));
        return 0;
    }
    if (message == WM_TIMER && wParam == soakTimer)
    {
        // A SetTimer timer repeats until it is killed. Stopping it first makes one pause of it;
        // another tick could otherwise post a burst while the last one is still being settled.
        KillTimer(window, soakTimer);
        soakBetweenBursts();
        return 0;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

// The class is registered against the executable and named after this image's address, so that
// two copies of the stand-in (one from disk, one from the shell's built-in copy) never share a
// class.
bool ensureWindow()
{
    // The window belongs to the thread that gets here first, and deliveries run on that thread's
    // message loop. It must exist before post() is called, which is why the creation function
    // calls this ahead of postCompletion().
    State& s = state();
    if (s.window)
        return true;
    wchar_t name[64];
    std::swprintf(name, 64, L"QuillmereStandinQueue%p", reinterpret_cast<void*>(&queueWindowProc));
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof windowClass;
    windowClass.lpfnWndProc = queueWindowProc;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.lpszClassName = name;
    // An existing class is accepted, since the name is tied to this image: after a registration
    // that worked and a CreateWindowExW that failed, the next attempt finds its own class still
    // there.
    if (!RegisterClassExW(&windowClass) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS)
        return false;
    // Stored before the window is made, so that a reset unregisters the class even if the creation
    // fails.
    s.className = name;
    // HWND_MESSAGE makes a message-only window: it is not shown, is not found among the top-level
    // windows and gets no broadcasts.
    s.window = CreateWindowExW(0, name, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                               GetModuleHandleW(nullptr), nullptr);
    return s.window != nullptr;
}

// Runs `task` later, from its own message on the queue window.
void post(std::function<void()> task)
{
    State& s = state();
    if (!s.window)
    {
        record("error no message window to deliver from");
        return;
    }
    // The message carries just the id, and the closure stays in the map. A message lost with its
    // window therefore loses no reference; the map still owns the closure. Posted messages arrive
    // in the order of posting, and Navigate relies on that for the order of its events.
    const UINT_PTR id = s.nextTask++;
    s.tasks.emplace(id, std::move(task));
    if (!PostMessageW(s.window, runTaskMessage, id, 0))
    {
        // Without a message nothing would run this task, so it is dropped together with the
        // references it holds.
        s.tasks.erase(id);
        record("error PostMessageW failed");
    }
}

// Sees every message sent to a window of the holding thread. At the first WM_DESTROY of a
// top-level window other than the queue window, it posts the held completion (before the
// window's own WM_DESTROY handling, so ahead of any quit message that handling posts) and removes
// itself.
LRESULT CALLBACK watchForClose(int code, WPARAM wParam, LPARAM lParam)
{
    State& s = state();
    const auto* sent = reinterpret_cast<const CWPSTRUCT*>(lParam);
    // The structure is read only after the HC_ACTION test. Child windows get WM_DESTROY as well,
    // hence the WS_CHILD test, and the queue window is left out because a reset destroys it while
    // this hook may still be set.
    if (code == HC_ACTION && sent->message == WM_DESTROY && sent->hwnd != s.window &&
        !(GetWindowLongPtrW(sent->hwnd, GWL_STYLE) & WS_CHILD) && s.heldCompletion)
    {
        // The exchange empties the member as the completion is posted, so a further WM_DESTROY
        // finds nothing to post again.
        post(std::exchange(s.heldCompletion, nullptr));
        UnhookWindowsHookEx(std::exchange(s.closeWatch, nullptr));
    }
    return CallNextHookEx(nullptr, code, wParam, lParam);
}

// Posts a completion now, or, when the configuration holds this one until a close, at the moment
// the next top-level window of this thread is destroyed.
void postCompletion(Completion which, std::function<void()> completion)
{
    State& s = state();
    // With completeAtClose set to the controller, for example, the environment's completion is
    // posted at once as usual and the controller's is held back.
    if (s.config.completeAtClose != which)
    {
        post(std::move(completion));
        return;
    }
    // A hook for the calling thread alone, which needs no module handle. If it cannot be set, the
    // completion is dropped with a complaint and the host's handler is not called.
    s.closeWatch = SetWindowsHookExW(WH_CALLWNDPROC, watchForClose, nullptr, GetCurrentThreadId());
    if (!s.closeWatch)
    {
        record("error cannot watch for a window closing");
        return;
    }
    s.heldCompletion = std::move(completion);
}

// Runs an entry point so that no exception leaves the stand-in.
template <typename Body> HRESULT guarded(Body&& body) noexcept
{
    // Bodies are lambdas without a written return type, so their return statements must agree on
    // one type. That is why configured codes are cast to HRESULT before they are returned. Running
    // out of memory keeps its own code; other exceptions become E_UNEXPECTED.
    try
    {
        return body();
    }
    catch (const std::bad_alloc&)
    {
        return E_OUTOFMEMORY;
    }
    catch (...)
    {
        return E_UNEXPECTED;
    }
}

// The receiver frees a WebView2 string with CoTaskMemFree, so it has to come from CoTaskMemAlloc.
// Room is made for the terminator, which string_view's copy does not write: "null" takes 5
// characters, 10 bytes. When the allocation fails, the caller's pointer is left null.
HRESULT copyOut(std::wstring_view text, LPWSTR* out)
{
    if (!out)
        return E_POINTER;
    *out = static_cast<LPWSTR>(CoTaskMemAlloc((text.size() + 1) * sizeof(wchar_t)));
    if (!*out)
        return E_OUTOFMEMORY;
    text.copy(*out, text.size());
    (*out)[text.size()] = L'\0';
    return S_OK;
}

// Value is deduced from both arguments, and the two must agree. get_BrowserProcessId names UINT32
// for that reason: a DWORD has the same size but is another type.
template <typename Value> HRESULT giveOut(Value value, Value* out)
{
    if (!out)
        return E_POINTER;
    *out = value;
    return S_OK;
}

// Gives the number and not a word, so TRUE shows as 1 and some other nonzero value a caller passes
// stays visible in the record.
std::string boolText(BOOL value)
{
    return std::to_string(value);
}

// Reference counting and QueryInterface for IUnknown and the one interface an object serves.
template <typename Interface> class ComObject : public Interface
{
  public:
    ComObject() = default;
    ComObject(const ComObject&) = delete;
    ComObject& operator=(const ComObject&) = delete;
    // Release deletes through this base class, so the destructor must be virtual for the members
    // of the derived object, such as its handler lists, to be released.
    virtual ~ComObject() = default;

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override
    {
        if (!out)
            return E_POINTER;
        // Exact matches only. A host that asks for a later interface of the same object gets
        // E_NOINTERFACE and a null pointer, as it would from a runtime that does not know that
        // interface.
        if (IsEqualIID(iid, __uuidof(IUnknown)) || IsEqualIID(iid, __uuidof(Interface)))
        {
            *out = static_cast<Interface*>(this);
            AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    // A plain integer and not an interlocked one: AddRef and Release have to come from the one
    // thread that uses State.
    ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
    ULONG STDMETHODCALLTYPE Release() override
    {
        const ULONG left = --references_;
        if (left == 0)
            delete this;
        return left;
    }

  protected:
    // Whether the browser process this object belongs to has exited: the runtime has closed it.
    bool closed() const { return generation_ <= state().closedThrough; }
    // Records a call on this object; a call on a closed one is recorded as an error.
    void record(std::string line) const
    {
        // This marks the record and no more. A method called on a closed object still goes on with
        // its work unless it asks closed() itself, as Navigate and Reload do.
        standin::record(closed() ? "error call on a closed object: " + line : std::move(line));
    }

  private:
    // Starts at 1 for the creator; make() hands that reference to its pointer without another
    // AddRef.
    ULONG references_ = 1;
    // Fixed at construction. When the browser of generation 1 exits, closedThrough becomes 1 and
    // the objects numbered 1 are closed, while those of the environment made next carry 2 and stay
    // open.
    UINT64 generation_ = state().generation;
};

// A new object whose one reference the pointer takes over. Not through Attach: mingw-w64's
// ComPtr::Attach adds a reference (Microsoft's does not), which would keep every object alive.
template <typename Object, typename... Arguments> ComPtr<Object> make(Arguments&&... arguments)
{
    // The pointer must be empty here, because writing through GetAddressOf releases nothing. The
    // new object's count of 1 simply becomes the pointer's.
    ComPtr<Object> object;
    *object.GetAddressOf() = new Object(std::forward<Arguments>(arguments)...);
    return object;
}

// Takes a reference on a handler the way the runtime does: by asking it for its own interface.
// Records a clear complaint when it does not answer.
template <typename Handler>
HRESULT holdHandler(Handler* handler, const char* what, ComPtr<Handler>& held)
{
    // Null is refused here, so methods whose handler is optional, such as ExecuteScript, test for
    // null before they call this.
    if (!handler)
        return E_INVALIDARG;
    const HRESULT result = handler->QueryInterface(IID_PPV_ARGS(&held));
    // Both are tested, as a handler written by hand can report success and still leave the pointer
    // null.
    if (FAILED(result) || !held)
    {
        record(
            std::string("error ") + what +
            " handler does not answer QueryInterface for its own interface: " + codeText(result));
        held.Reset();
        return E_NOINTERFACE;
    }
    return S_OK;
}

// The registered handlers of one event, in registration order, each under its token.
template <typename Handler> class EventHandlers
{
  public:
    HRESULT add(const char* event, Handler* handler, EventRegistrationToken* token)
    {
        // Recorded ahead of the checks, so that a refused registration shows up as well. This is
        // the namespace's record(): the list does not know which object it belongs to, so the line
        // has no closed-object mark.
        record(std::string("add_") + event);
        if (!token)
            return E_POINTER;
        ComPtr<Handler> held;
        const HRESULT result = holdHandler(handler, event, held);
        if (FAILED(result))
            return result;
        // The token is written and the counter moved on only once the handler has been accepted; a
        // refused registration leaves the caller's token as it was.
        token->value = state().nextToken++;
        handlers_.emplace_back(token->value, std::move(held));
        return S_OK;
    }

    HRESULT remove(const char* event, EventRegistrationToken token)
    {
        record(std::string("remove_") + event + " " + std::to_string(token.value));
        // A token that is not in the list removes nothing, and the call still succeeds. Dropping
        // the entry releases its reference, which may free the handler.
        std::erase_if(handlers_, [&](const auto& entry) { return entry.first == token.value; });
        return S_OK;
    }

    // A copy, so that a handler that removes itself while being called does not disturb the
    // walk.
    std::vector<ComPtr<Handler>> snapshot() const
    {
        // Each copied pointer holds its own reference. A handler that is removed during the walk
        // therefore stays alive and is still called in that round; it is left out from the next
        // event on.
        std::vector<ComPtr<Handler>> copy;
        for (const auto& entry : handlers_)
            copy.push_back(entry.second);
        return copy;
    }

  private:
    std::vector<std::pair<INT64, ComPtr<Handler>>> handlers_;
};

// Handlers of events the stand-in never raises; their interfaces are only forward-declared, so
// they are held as plain IUnknown references (their IUnknown lies at offset 0).
class OpaqueHandlers
{
  public:
    template <typename Handler>
    HRESULT add(const char* event, Handler* handler, EventRegistrationToken* token)
    {
        record(std::string("add_") + event);
        if (!handler)
            return E_INVALIDARG;
        if (!token)
            return E_POINTER;
        token->value = state().nextToken++;
        // The pointer class takes its reference with AddRef alone. Unlike holdHandler, this does
        // not ask the handler for its interface, which cannot be named through a forward
        // declaration.
        handlers_.emplace_back(token->value, reinterpret_cast<IUnknown*>(handler));
        return S_OK;
    }

    HRESULT remove(const char* event, EventRegistrationToken token)
    {
        record(std::string("remove_") + event + " " + std::to_string(token.value));
        std::erase_if(handlers_, [&](const auto& entry) { return entry.first == token.value; });
        return S_OK;
    }

  private:
    std::vector<std::pair<INT64, ComPtr<IUnknown>>> handlers_;
};

// One BOOL property of the settings: records both directions and keeps the value.
#define STANDIN_BOOL_PROPERTY(Name)                                                                \
    HRESULT STDMETHODCALLTYPE get_##Name(BOOL* value) override                                     \
    {                                                                                              \
        record("get_" #Name);                                                                      \
        return giveOut(Name##_, value);                                                            \
    }                                                                                              \
    HRESULT STDMETHODCALLTYPE put_##Name(BOOL value) override                                      \
    {                                                                                              \
        record("put_" #Name " " + boolText(value));                                                \
        Name##_ = value;                                                                           \
        return S_OK;                                                                               \
    }                                                                                              \
    BOOL Name##_ = TRUE;

// Settings start with the runtime's defaults: everything enabled.
class Settings final : public ComObject<ICoreWebView2Settings>
{
  public:
    // Each line expands to a getter, a setter and a member that starts as TRUE. The values are
    // kept for reading back and change nothing else: a message is delivered even after
    // IsWebMessageEnabled was set to FALSE.
    STANDIN_BOOL_PROPERTY(IsScriptEnabled)
    STANDIN_BOOL_PROPERTY(IsWebMessageEnabled)
    STANDIN_BOOL_PROPERTY(AreDefaultScriptDialogsEnabled)
    STANDIN_BOOL_PROPERTY(IsStatusBarEnabled)
    // Written out, so that a test can make it leave a last-error value behind as a runtime may.
    HRESULT STDMETHODCALLTYPE get_AreDevToolsEnabled(BOOL* value) override
    {
        record("get_AreDevToolsEnabled");
        return giveOut(AreDevToolsEnabled_, value);
    }
    HRESULT STDMETHODCALLTYPE put_AreDevToolsEnabled(BOOL value) override
    {
        record("put_AreDevToolsEnabled " + boolText(value));
        AreDevToolsEnabled_ = value;
        // Tests whether a value is configured, not whether it is nonzero, so a configured 0 sets
        // the last error to 0. The call succeeds either way, and a caller that looks at
        // GetLastError after S_OK would be misled.
        if (const auto& error = state().config.settingsLastError)
            SetLastError(static_cast<DWORD>(*error));
        return S_OK;
    }
    BOOL AreDevToolsEnabled_ = TRUE;
    STANDIN_BOOL_PROPERTY(AreDefaultContextMenusEnabled)
    STANDIN_BOOL_PROPERTY(AreHostObjectsAllowed)
    STANDIN_BOOL_PROPERTY(IsZoomControlEnabled)
    STANDIN_BOOL_PROPERTY(IsBuiltInErrorPageEnabled)
};

#undef STANDIN_BOOL_PROPERTY

class WebMessageArgs final : public ComObject<ICoreWebView2WebMessageReceivedEventArgs>
{
  public:
    // Takes the source and the message by value, so that a handler which keeps a reference to the
    // arguments can still read them after the event.
    WebMessageArgs(std::wstring source, PageMessage message)
        : source_(std::move(source)), message_(std::move(message))
    {
    }

    HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* source) override
    {
        record("WebMessageReceived.get_Source");
        return copyOut(source_, source);
    }
    HRESULT STDMETHODCALLTYPE get_WebMessageAsJson(LPWSTR* json) override
    {
        record("WebMessageReceived.get_WebMessageAsJson");
        // A string goes through jsonString, while the text of a non-string message is JSON
        // already, such as the {} that QuillmereStandinPostWebMessage uses for a null pointer.
        return copyOut(message_.isString ? jsonString(message_.text) : message_.text, json);
    }
    HRESULT STDMETHODCALLTYPE TryGetWebMessageAsString(LPWSTR* text) override
    {
        record("WebMessageReceived.TryGetWebMessageAsString");
        if (!text)
            return E_POINTER;
        // The runtime refuses a message that is not a string in the same way, with E_INVALIDARG.
        // The null pointer lets a caller free the result without looking at the code first.
        if (!message_.isString)
        {
            *text = nullptr;
            return E_INVALIDARG;
        }
        return copyOut(message_.text, text);
    }

  private:
    std::wstring source_;
    PageMessage message_;
};

// Carries one permission question to the handlers. Nothing reads the decision back after the
// event; a test learns it from the put_State record, which has the numeric state.
class PermissionArgs final : public ComObject<ICoreWebView2PermissionRequestedEventArgs>
{
  public:
    PermissionArgs(std::wstring uri, int kind) : uri_(std::move(uri)), kind_(kind) {}

    HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override
    {
        record("PermissionRequested.get_Uri");
        return copyOut(uri_, uri);
    }
    HRESULT STDMETHODCALLTYPE get_PermissionKind(COREWEBVIEW2_PERMISSION_KIND* kind) override
    {
        record("PermissionRequested.get_PermissionKind");
        return giveOut(static_cast<COREWEBVIEW2_PERMISSION_KIND>(kind_), kind);
    }
    HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL* isUserInitiated) override
    {
        record("PermissionRequested.get_IsUserInitiated");
        return giveOut<BOOL>(FALSE, isUserInitiated);
    }
    HRESULT STDMETHODCALLTYPE get_State(COREWEBVIEW2_PERMISSION_STATE* value) override
    {
        record("PermissionRequested.get_State");
        return giveOut(state_, value);
    }
    HRESULT STDMETHODCALLTYPE put_State(COREWEBVIEW2_PERMISSION_STATE value) override
    {
        record("PermissionRequested.put_State " + std::to_string(static_cast<int>(value)));
        state_ = value;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetDeferral(ICoreWebView2Deferral** deferral) override
    {
        record("PermissionRequested.GetDeferral");
        // With no deferral to be had, a handler has to decide before its Invoke returns.
        if (deferral)
            *deferral = nullptr;
        return E_NOTIMPL;
    }

  private:
    std::wstring uri_;
    int kind_;
    COREWEBVIEW2_PERMISSION_STATE state_ = COREWEBVIEW2_PERMISSION_STATE_DEFAULT;
};

// The result of a navigation that succeeded, the one outcome that is delivered. The status stays
// at UNKNOWN, which goes with success, and the id is the one the navigation was given when it was
// posted.
class NavigationCompletedArgs final : public ComObject<ICoreWebView2NavigationCompletedEventArgs>
{
  public:
    explicit NavigationCompletedArgs(UINT64 navigationId) : navigationId_(navigationId) {}

    HRESULT STDMETHODCALLTYPE get_IsSuccess(BOOL* isSuccess) override
    {
        record("NavigationCompleted.get_IsSuccess");
        return giveOut<BOOL>(TRUE, isSuccess);
    }
    HRESULT STDMETHODCALLTYPE get_WebErrorStatus(COREWEBVIEW2_WEB_ERROR_STATUS* status) override
    {
        record("NavigationCompleted.get_WebErrorStatus");
        return giveOut(COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN, status);
    }
    HRESULT STDMETHODCALLTYPE get_NavigationId(UINT64* navigationId) override
    {
        record("NavigationCompleted.get_NavigationId");
        return giveOut(navigationId_, navigationId);
    }

  private:
    UINT64 navigationId_;
};

class ProcessFailedArgs final : public ComObject<ICoreWebView2ProcessFailedEventArgs>
{
  public:
    // An int that is cast on reading, so a number outside the enumeration reaches the host
    // unchanged.
    explicit ProcessFailedArgs(int kind) : kind_(kind) {}

    HRESULT STDMETHODCALLTYPE get_ProcessFailedKind(COREWEBVIEW2_PROCESS_FAILED_KIND* kind) override
    {
        // The arguments of the event that reports the exit stay readable.
        standin::record("ProcessFailed.get_ProcessFailedKind");
        return giveOut(static_cast<COREWEBVIEW2_PROCESS_FAILED_KIND>(kind_), kind);
    }

  private:
    int kind_;
};

// The result of a script as JSON: the sum for "<digits>+<digits>", otherwise null (what the
// runtime gives for a script whose value is undefined).
std::wstring scriptResult(std::wstring_view script)
{
    // Splits at the first plus sign. "12+30" has it at position 2, giving 12 and 30 and the result
    // 42. "1+2+3" leaves "2+3" on the right, which is not all digits, so it gives null, and so
    // does "1 + 2" with its blanks.
    const std::size_t plus = script.find(L'+');
    auto number = [](std::wstring_view digits, long long& value)
    {
        // An empty side, as in "+5", is no number. Nine digits at most keep the sum at 1999999998
        // or less, far inside the range of long long; a side of ten digits gives null.
        if (digits.empty() || digits.size() > 9)
            return false;
        value = 0;
        for (wchar_t digit : digits)
        {
            if (digit < L'0' || digit > L'9')
                return false;
            value = value * 10 + (digit - L'0');
        }
        return true;
    };
    long long left = 0;
    long long right = 0;
    if (plus != std::wstring_view::npos && number(script.substr(0, plus), left) &&
        number(script.substr(plus + 1), right))
        return std::to_wstring(left + right);
    return L"null";
}

// The object that events are raised from. A delivery has two halves: the posting half queues a
// closure that holds a reference to this view, so the view outlives its pending events; the
// delivering half runs from the message loop, checks whether the view has been closed by then
// (except for process failures) and calls the handlers in registration order.
class WebView final : public ComObject<ICoreWebView2>
{
  public:
    WebView() : settings_(make<Settings>()) { state().latestWebView = this; }
    ~WebView() override
    {
        // A newer view may have taken the place already. Clearing the pointer regardless would,
        // when an old control is released after its successor was made, leave the soak and the
        // exported functions without a view.
        if (state().latestWebView == this)
            state().latestWebView = nullptr;
    }

    // Queues one page message for the WebMessageReceived handlers.
    void postPageMessage(PageMessage message)
    {
        ComPtr<WebView> self(this);
        post([self, message = std::move(message)] { self->deliverMessage(message); });
    }

    void postPermissionRequest(int kind)
    {
        ComPtr<WebView> self(this);
        post([self, kind] { self->deliverPermission(kind); });
    }

    HRESULT STDMETHODCALLTYPE get_Settings(ICoreWebView2Settings** settings) override
    {
        record("get_Settings");
        if (!settings)
            return E_POINTER;
        // A configured code replaces the normal answer and comes with a null pointer, so the
        // host's handling of missing settings can be tested.
        if (const auto& result = state().config.settingsResult)
        {
            *settings = nullptr;
            return static_cast<HRESULT>(*result);
        }
        return settings_.CopyTo(settings);
    }
    HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* uri) override
    {
        record("get_Source");
        return copyOut(source_, uri);
    }
    HRESULT STDMETHODCALLTYPE Navigate(LPCWSTR uri) override
    {
        return guarded(
            [&]
            {
                // Comes first, so that the recording below, which may write to a file, is in
                // neither the stamped time nor the stamped memory.
                stampNavigation();
                record("Navigate " + recordArgument(uri));
                // By now the stamp and the record have been written, so a test can still read them
                // after the process has ended with this code.
                if (const auto& code = state().config.navigateExit)
                    ExitProcess(static_cast<UINT>(*code));
                if (!uri)
                    return E_INVALIDARG;
                if (closed())
                    return closedResult;
                // The checks up to here change nothing that later calls depend on: a refused
                // Navigate keeps the old source, uses no navigation id and posts no event.
                if (const auto& result = state().config.navigateResult)
                    return static_cast<HRESULT>(*result);
                source_ = uri;
                const UINT64 navigationId = state().nextNavigation++;
                ComPtr<WebView> self(this);
                // Posted ahead of everything else, so that the host hears of the completed
                // navigation before the page's messages, the permission request and the process
                // failure queued below.
                post([self, navigationId] { self->deliverNavigationCompleted(navigationId); });
                // Does nothing unless a soak is configured and has not begun. It must come after
                // the navigation's completion is posted, since the first burst queues up behind
                // it.
                startSoak();
                for (const PageMessage& message : state().messages)
                    postPageMessage(message);
                if (const auto& kind = state().config.permission)
                    postPermissionRequest(*kind);
                postProcessFailureIfDue();
                return S_OK;
            });
    }
    HRESULT STDMETHODCALLTYPE NavigateToString(LPCWSTR htmlContent) override
    {
        record("NavigateToString " + recordArgument(htmlContent));
        // Nothing is loaded: the source stays as it was and no completion follows, unlike
        // Navigate.
        return htmlContent ? S_OK : E_INVALIDARG;
    }
    HRESULT STDMETHODCALLTYPE
    add_NavigationStarting(ICoreWebView2NavigationStartingEventHandler* handler,
                           EventRegistrationToken* token) override
    {
        return others_.add("NavigationStarting", handler, token);
    }
    HRESULT STDMETHODCALLTYPE remove_NavigationStarting(EventRegistrationToken token) override
    {
        return others_.remove("NavigationStarting", token);
    }
    HRESULT STDMETHODCALLTYPE add_ContentLoading(ICoreWebView2ContentLoadingEventHandler* handler,
                                                 EventRegistrationToken* token) override
    {
        return others_.add("ContentLoading", handler, token);
    }
    HRESULT STDMETHODCALLTYPE remove_ContentLoading(EventRegistrationToken token) override
    {
        return others_.remove("ContentLoading", token);
    }
    HRESULT STDMETHODCALLTYPE add_SourceChanged(ICoreWebView2SourceChangedEventHandler* handler,
                                                EventRegistrationToken* token) override
    {
        return others_.add("SourceChanged", handler, token);
    }
    HRESULT STDMETHODCALLTYPE remove_SourceChanged(EventRegistrationToken token) override
    {
        return others_.remove("SourceChanged", token);
    }
    HRESULT STDMETHODCALLTYPE add_HistoryChanged(ICoreWebView2HistoryChangedEventHandler* handler,
                                                 EventRegistrationToken* token) override
    {
        return others_.add("HistoryChanged", handler, token);
    }
    HRESULT STDMETHODCALLTYPE remove_HistoryChanged(EventRegistrationToken token) override
    {
        return others_.remove("HistoryChanged", token);
    }
    HRESULT STDMETHODCALLTYPE
    add_NavigationCompleted(ICoreWebView2NavigationCompletedEventHandler* handler,
                            EventRegistrationToken* token) override
    {
        return guarded([&]
                       { return navigationCompleted_.add("NavigationCompleted", handler, token); });
    }
    HRESULT STDMETHODCALLTYPE remove_NavigationCompleted(EventRegistrationToken token) override
    {
        return navigationCompleted_.remove("NavigationCompleted", token);
    }
    HRESULT STDMETHODCALLTYPE
    add_FrameNavigationStarting(ICoreWebView2NavigationStartingEventHandler* handler,
                                EventRegistrationToken* token) override
    {
        return others_.add("FrameNavigationStarting", handler, token);
    }
    HRESULT STDMETHODCALLTYPE remove_FrameNavigationStarting(EventRegistrationToken token) override
    {
        return others_.remove("FrameNavigationStarting", token);
    }
    HRESULT STDMETHODCALLTYPE
    add_FrameNavigationCompleted(ICoreWebView2NavigationCompletedEventHandler* handler,
                                 EventRegistrationToken* token) override
    {
        return guarded(
            [&]
            { return frameNavigationCompleted_.add("FrameNavigationCompleted", handler, token); });
    }
    HRESULT STDMETHODCALLTYPE remove_FrameNavigationCompleted(EventRegistrationToken token) override
    {
        return frameNavigationCompleted_.remove("FrameNavigationCompleted", token);
    }
    HRESULT STDMETHODCALLTYPE
    add_ScriptDialogOpening(ICoreWebView2ScriptDialogOpeningEventHandler* handler,
                            EventRegistrationToken* token) override
    {
        return others_.add("ScriptDialogOpening", handler, token);
    }
    HRESULT STDMETHODCALLTYPE remove_ScriptDialogOpening(EventRegistrationToken token) override
    {
        return others_.remove("ScriptDialogOpening", token);
    }
    HRESULT STDMETHODCALLTYPE
    add_PermissionRequested(ICoreWebView2PermissionRequestedEventHandler* handler,
                            EventRegistrationToken* token) override
    {
        return guarded([&]
                       { return permissionRequested_.add("PermissionRequested", handler, token); });
    }
    HRESULT STDMETHODCALLTYPE remove_PermissionRequested(EventRegistrationToken token) override
    {
        return permissionRequested_.remove("PermissionRequested", token);
    }
    HRESULT STDMETHODCALLTYPE add_ProcessFailed(ICoreWebView2ProcessFailedEventHandler* handler,
                                                EventRegistrationToken* token) override
    {
        return guarded([&] { return processFailed_.add("ProcessFailed", handler, token); });
    }
    HRESULT STDMETHODCALLTYPE remove_ProcessFailed(EventRegistrationToken token) override
    {
        return processFailed_.remove("ProcessFailed", token);
    }
    HRESULT STDMETHODCALLTYPE AddScriptToExecuteOnDocumentCreated(
        LPCWSTR javaScript,
        ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler* handler) override
    {
        return guarded(
            [&]
            {
                record("AddScriptToExecuteOnDocumentCreated " + recordArgument(javaScript));
                if (!javaScript)
                    return E_INVALIDARG;
                ComPtr<ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler> held;
                if (handler)
                {
                    const HRESULT result =
                        holdHandler(handler, "AddScriptToExecuteOnDocumentCreatedCompleted", held);
                    // Returns before the script is stored, so a refused handler leaves nothing
                    // registered.
                    if (FAILED(result))
                        return result;
                }
                scripts_.emplace_back(javaScript);
                // Ids are "1", "2" and so on, counted over all web views of the state. A call
                // without a handler uses one up too, although nobody is told.
                const std::wstring id = std::to_wstring(state().nextScriptId++);
                if (held)
                    post(
                        [held, id]
                        {
                            standin::record(
                                "deliver AddScriptToExecuteOnDocumentCreatedCompleted " +
                                recordText(id));
                            held->Invoke(S_OK, id.c_str());
                        });
                return S_OK;
            });
    }
    HRESULT STDMETHODCALLTYPE RemoveScriptToExecuteOnDocumentCreated(LPCWSTR id) override
    {
        record("RemoveScriptToExecuteOnDocumentCreated " + recordArgument(id));
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE
    ExecuteScript(LPCWSTR javaScript, ICoreWebView2ExecuteScriptCompletedHandler* handler) override
    {
        return guarded(
            [&]
            {
                record("ExecuteScript " + recordArgument(javaScript));
                if (!javaScript)
                    return E_INVALIDARG;
                // A call is settled as the script is handed over and not when its completion is
                // delivered, so a script evaluated without a handler counts as well.
                soakEvaluated(javaScript);
                ComPtr<ICoreWebView2ExecuteScriptCompletedHandler> held;
                if (handler)
                {
                    const HRESULT result = holdHandler(handler, "ExecuteScriptCompleted", held);
                    if (FAILED(result))
                        return result;
                    // Worked out now, because the caller's string need not outlive this call while
                    // the completion runs later.
                    const std::wstring json = scriptResult(javaScript);
                    post(
                        [held, json]
                        {
                            standin::record("deliver ExecuteScriptCompleted " + recordText(json));
                            held->Invoke(S_OK, json.c_str());
                        });
                }
                return S_OK;
            });
    }
    HRESULT STDMETHODCALLTYPE CapturePreview(COREWEBVIEW2_CAPTURE_PREVIEW_IMAGE_FORMAT format,
                                             IStream*,
                                             ICoreWebView2CapturePreviewCompletedHandler*) override
    {
        record("CapturePreview " + std::to_string(static_cast<int>(format)));
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE Reload() override
    {
        return guarded(
            [&]
            {
                record("Reload");
                if (closed())
                    return closedResult;
                // A reload gets a navigation id of its own and keeps the source. It does not post
                // the configured messages or the permission request again.
                const UINT64 navigationId = state().nextNavigation++;
                ComPtr<WebView> self(this);
                post([self, navigationId] { self->deliverNavigationCompleted(navigationId); });
                // This is how repeated failures of a render process come about. With a count of 4,
                // Navigate posts the first failure, the three reloads that answer it and its
                // successors post the others, and the fourth reload is left in peace.
                postProcessFailureIfDue();
                return S_OK;
            });
    }
    HRESULT STDMETHODCALLTYPE PostWebMessageAsJson(LPCWSTR json) override
    {
        record("PostWebMessageAsJson " + recordArgument(json));
        // Nothing receives the message; its record is the whole effect, and the result depends on
        // the pointer alone.
        return json ? S_OK : E_INVALIDARG;
    }
    HRESULT STDMETHODCALLTYPE PostWebMessageAsString(LPCWSTR text) override
    {
        record("PostWebMessageAsString " + recordArgument(text));
        return text ? S_OK : E_INVALIDARG;
    }
    HRESULT STDMETHODCALLTYPE
    add_WebMessageReceived(ICoreWebView2WebMessageReceivedEventHandler* handler,
                           EventRegistrationToken* token) override
    {
        return guarded([&]
                       { return webMessageReceived_.add("WebMessageReceived", handler, token); });
    }
    HRESULT STDMETHODCALLTYPE remove_WebMessageReceived(EventRegistrationToken token) override
    {
        return webMessageReceived_.remove("WebMessageReceived", token);
    }
    HRESULT STDMETHODCALLTYPE
    CallDevToolsProtocolMethod(LPCWSTR methodName, LPCWSTR,
                               ICoreWebView2CallDevToolsProtocolMethodCompletedHandler*) override
    {
        record("CallDevToolsProtocolMethod " + recordArgument(methodName));
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE get_BrowserProcessId(UINT32* value) override
    {
        record("get_BrowserProcessId");
        // No browser process is started, so the host's own id is the answer.
        return giveOut<UINT32>(GetCurrentProcessId(), value);
    }
    HRESULT STDMETHODCALLTYPE get_CanGoBack(BOOL* canGoBack) override
    {
        record("get_CanGoBack");
        return giveOut<BOOL>(FALSE, canGoBack);
    }
    HRESULT STDMETHODCALLTYPE get_CanGoForward(BOOL* canGoForward) override
    {
        record("get_CanGoForward");
        return giveOut<BOOL>(FALSE, canGoForward);
    }
    HRESULT STDMETHODCALLTYPE GoBack() override
    {
        record("GoBack");
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GoForward() override
    {
        record("GoForward");
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetDevToolsProtocolEventReceiver(
        LPCWSTR eventName, ICoreWebView2DevToolsProtocolEventReceiver** receiver) override
    {
        record("GetDevToolsProtocolEventReceiver " + recordArgument(eventName));
        if (receiver)
            *receiver = nullptr;
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE Stop() override
    {
        record("Stop");
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE
    add_NewWindowRequested(ICoreWebView2NewWindowRequestedEventHandler* handler,
                           EventRegistrationToken* token) override
    {
        return others_.add("NewWindowRequested", handler, token);
    }
    HRESULT STDMETHODCALLTYPE remove_NewWindowRequested(EventRegistrationToken token) override
    {
        return others_.remove("NewWindowRequested", token);
    }
    HRESULT STDMETHODCALLTYPE
    add_DocumentTitleChanged(ICoreWebView2DocumentTitleChangedEventHandler* handler,
                             EventRegistrationToken* token) override
    {
        return others_.add("DocumentTitleChanged", handler, token);
    }
    HRESULT STDMETHODCALLTYPE remove_DocumentTitleChanged(EventRegistrationToken token) override
    {
        return others_.remove("DocumentTitleChanged", token);
    }
    HRESULT STDMETHODCALLTYPE get_DocumentTitle(LPWSTR* title) override
    {
        record("get_DocumentTitle");
        return copyOut(L"", title);
    }
    HRESULT STDMETHODCALLTYPE AddHostObjectToScript(LPCWSTR name, VARIANT*) override
    {
        record("AddHostObjectToScript " + recordArgument(name));
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE RemoveHostObjectFromScript(LPCWSTR name) override
    {
        record("RemoveHostObjectFromScript " + recordArgument(name));
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE OpenDevToolsWindow() override
    {
        record("OpenDevToolsWindow");
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE add_ContainsFullScreenElementChanged(
        ICoreWebView2ContainsFullScreenElementChangedEventHandler* handler,
        EventRegistrationToken* token) override
    {
        return others_.add("ContainsFullScreenElementChanged", handler, token);
    }
    HRESULT STDMETHODCALLTYPE
    remove_ContainsFullScreenElementChanged(EventRegistrationToken token) override
    {
        return others_.remove("ContainsFullScreenElementChanged", token);
    }
    HRESULT STDMETHODCALLTYPE get_ContainsFullScreenElement(BOOL* contains) override
    {
        record("get_ContainsFullScreenElement");
        return giveOut<BOOL>(FALSE, contains);
    }
    HRESULT STDMETHODCALLTYPE
    add_WebResourceRequested(ICoreWebView2WebResourceRequestedEventHandler* handler,
                             EventRegistrationToken* token) override
    {
        return guarded(
            [&] { return webResourceRequested_.add("WebResourceRequested", handler, token); });
    }
    HRESULT STDMETHODCALLTYPE remove_WebResourceRequested(EventRegistrationToken token) override
    {
        return webResourceRequested_.remove("WebResourceRequested", token);
    }
    HRESULT STDMETHODCALLTYPE AddWebResourceRequestedFilter(
        const LPCWSTR uri, const COREWEBVIEW2_WEB_RESOURCE_CONTEXT context) override
    {
        record("AddWebResourceRequestedFilter " + recordArgument(uri) + " " +
               std::to_string(static_cast<int>(context)));
        return uri ? S_OK : E_INVALIDARG;
    }
    HRESULT STDMETHODCALLTYPE RemoveWebResourceRequestedFilter(
        const LPCWSTR uri, const COREWEBVIEW2_WEB_RESOURCE_CONTEXT context) override
    {
        record("RemoveWebResourceRequestedFilter " + recordArgument(uri) + " " +
               std::to_string(static_cast<int>(context)));
        return uri ? S_OK : E_INVALIDARG;
    }
    HRESULT STDMETHODCALLTYPE
    add_WindowCloseRequested(ICoreWebView2WindowCloseRequestedEventHandler* handler,
                             EventRegistrationToken* token) override
    {
        return others_.add("WindowCloseRequested", handler, token);
    }
    HRESULT STDMETHODCALLTYPE remove_WindowCloseRequested(EventRegistrationToken token) override
    {
        return others_.remove("WindowCloseRequested", token);
    }

  private:
    void deliverNavigationCompleted(UINT64 navigationId)
    {
        // Asked at delivery and not when the event was posted. If a browser exit is delivered
        // while this event still waits in the queue, the event is dropped.
        if (closed())
            return; // a closed web view raises no more events
        record("deliver NavigationCompleted");
        // One arguments object serves all handlers of the event. It goes away after the walk
        // unless a handler took a reference.
        const auto args = make<NavigationCompletedArgs>(navigationId);
        for (const auto& handler : navigationCompleted_.snapshot())
            handler->Invoke(this, args.Get());
    }

    void deliverMessage(const PageMessage& message)
    {
        if (closed())
            return; // a closed web view raises no more events
        record(message.isString
                   ? "deliver WebMessageReceived " + recordText(message.text)
                   : "deliver WebMessageReceived (non-string) " + recordText(message.text));
        // The source is read at delivery. A message queued before a second Navigate, but delivered
        // after it, therefore carries the new address.
        const auto args = make<WebMessageArgs>(source_, message);
        for (const auto& handler : webMessageReceived_.snapshot())
            handler->Invoke(this, args.Get());
    }

    // After a navigation or reload: the configured process failure, while it is due.
    void postProcessFailureIfDue()
    {
        State& s = state();
        // The count is shared by all web views of the state. With the browser-exit kind and a
        // count of 2, the first control fails after its Navigate, the one made in its place fails
        // too, and the third stays up.
        if (!s.config.processFailed || s.processFailuresPosted >= s.config.processFailedTimes)
            return;
        ++s.processFailuresPosted;
        ComPtr<WebView> self(this);
        post([self, kind = *s.config.processFailed] { self->deliverProcessFailed(kind); });
    }

    // A browser process that exits takes its environment, controllers and web views with it:
    // they are closed before the event is raised.
    void deliverProcessFailed(int kind)
    {
        const auto args = make<ProcessFailedArgs>(kind);
        // Closes what has been made so far, this view included. There is no closed() check above,
        // because the event that reports the exit still has to reach its handlers.
        if (kind == COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED)
            state().closedThrough = state().generation;
        // The namespace's record() on purpose: this object may have been closed on the line
        // before, and its own record() would then report the delivery as an error.
        standin::record("deliver ProcessFailed " + std::to_string(kind));
        for (const auto& handler : processFailed_.snapshot())
            handler->Invoke(this, args.Get());
    }

    void deliverPermission(int kind)
    {
        if (closed())
            return; // a closed web view raises no more events
        record("deliver PermissionRequested " + std::to_string(kind));
        const auto args = make<PermissionArgs>(source_, kind);
        for (const auto& handler : permissionRequested_.snapshot())
            handler->Invoke(this, args.Get());
    }

    // One object for the life of the view, so what the host sets is still there the next time it
    // asks for the settings.
    ComPtr<Settings> settings_;
    std::wstring source_ = L"about:blank";
    std::vector<std::wstring> scripts_;
    EventHandlers<ICoreWebView2WebMessageReceivedEventHandler> webMessageReceived_;
    EventHandlers<ICoreWebView2PermissionRequestedEventHandler> permissionRequested_;
    // Registrations are checked and held as for the raised events, but no delivery walks this
    // list.
    EventHandlers<ICoreWebView2WebResourceRequestedEventHandler> webResourceRequested_;
    EventHandlers<ICoreWebView2NavigationCompletedEventHandler> navigationCompleted_;
    EventHandlers<ICoreWebView2NavigationCompletedEventHandler> frameNavigationCompleted_;
    EventHandlers<ICoreWebView2ProcessFailedEventHandler> processFailed_;
    OpaqueHandlers others_;
};

// Appends one memory sample of this process, the host's, to the soak's report:
//   sample <ms since the soak began> <calls settled> <private bytes> <working set bytes>
// Private bytes are read as PagefileUsage, the commit charge, which Windows reports as the same
// figure as PROCESS_MEMORY_COUNTERS_EX::PrivateUsage; wine 8 leaves PrivateUsage at 0 and fills
// PagefileUsage from the process's resident anonymous memory (RssAnon + VmSwap).
void sampleMemory(ULONGLONG now)
{
    Soak& soak = state().soak;
    PROCESS_MEMORY_COUNTERS memory{};
    memory.cb = sizeof memory;
    GetProcessMemoryInfo(GetCurrentProcess(), &memory, sizeof memory);
    char line[160];
    // Time is counted from the first burst: with a start at 5000 and a sample at 65000, the line
    // begins "sample 60000". The newline comes from writeLine.
    std::snprintf(line, sizeof line, "sample %llu %llu %llu %llu",
                  static_cast<unsigned long long>(now - soak.start),
                  static_cast<unsigned long long>(soak.page->settled()),
                  static_cast<unsigned long long>(memory.PagefileUsage),
                  static_cast<unsigned long long>(memory.WorkingSetSize));
    writeLine(soak.report, line);
    // The next sample falls due counted from this one, not from a fixed schedule.
    soak.lastSample = now;
}

void postBurst()
{
    // Looked up for each burst, so the soak carries on in a newer control if the host made one.
    // With no view left it stops here, and the complaint goes to the report as well.
    WebView* webView = state().latestWebView;
    if (!webView)
    {
        record("error soak: no web view to post from");
        return;
    }
    std::vector<PageMessage> burst = state().soak.page->nextBurst();
    // A page with nothing to post (no calls, or no messages to make them from) is done at once.
    if (burst.empty())
        soakBetweenBursts();
    for (PageMessage& message : burst)
        webView->postPageMessage(std::move(message));
}

// After the first successful navigation: the first sample, then the first burst, which comes
// after the navigation's completion like any page's calls.
void startSoak()
{
    Soak& soak = state().soak;
    if (!soak.page || soak.started)
        return;
    soak.started = true;
    const Configuration& config = state().config;
    // The report opens with the settings of the run: calls, burst size, pause and sampling
    // interval, the last two in milliseconds.
    writeLine(soak.report, "soak " + std::to_string(config.soakCalls) + " " +
                               std::to_string(config.soakBurst) + " " +
                               std::to_string(config.soakGapMs) + " " +
                               std::to_string(config.soakIntervalMs));
    soak.start = GetTickCount64();
    // Taken before the first call is made, this gives the memory that later samples can be
    // compared with; its time is 0.
    sampleMemory(soak.start);
    post(postBurst);
}

// Each script the host evaluates during a soak settles one call; once a burst is settled the
// next one follows after the pause, from the queue window's timer.
void soakEvaluated(std::wstring_view script)
{
    State& s = state();
    if (!s.soak.page || !s.soak.started)
        return;
    // The page matches the script to its calls and tells whether this one completed the burst. Its
    // errors are fetched after each script, so they are reported even in the middle of a burst.
    const bool burstSettled = s.soak.page->evaluated(script);
    for (const std::string& error : s.soak.page->takeErrors())
        record("error " + error);
    if (!burstSettled)
        return;
    // Without a pause the step is posted, since SetTimer would stretch a period of 0 to its
    // minimum of 10 milliseconds. Posting it, where a direct call would also work, lets the host's
    // ExecuteScript call return before the next burst is made.
    if (s.config.soakGapMs == 0)
        post(soakBetweenBursts);
    else if (!SetTimer(s.window, soakTimer, s.config.soakGapMs, nullptr))
        record("error soak: SetTimer failed");
}

// Between two bursts, with nothing in flight: a memory sample when one is due, then the next
// burst. After the last: a final sample, how the calls were settled, and the host window closed.
void soakBetweenBursts() noexcept
{
    // The timer path comes straight from the window procedure, without the handler in runTask(),
    // so exceptions have to be stopped here.
    try
    {
        State& s = state();
        Soak& soak = s.soak;
        const ULONGLONG now = GetTickCount64();
        if (!soak.page->finished())
        {
            // Looked at between bursts only, so samples are at least one interval apart but can be
            // late. With an interval of 1000 and the last sample at 5000, a burst that ends at
            // 5990 gives none, one that ends at 6010 gives one, and the next is due from 7010.
            if (now - soak.lastSample >= s.config.soakIntervalMs)
                sampleMemory(now);
            postBurst();
            return;
        }
        // Taken whether or not the interval has passed, so that the report ends with the memory
        // after the last call.
        sampleMemory(now);
        // The number comes before the text, so an outcome that contains blanks can still be read
        // as the rest of the line.
        for (const auto& [outcome, times] : soak.page->outcomes())
            writeLine(soak.report, "outcome " + std::to_string(times) + " " + outcome);
        // The last line: the milliseconds taken, the calls settled and the mismatches. A report
        // without it belongs to a soak that did not finish.
        writeLine(soak.report, "done " + std::to_string(now - soak.start) + " " +
                                   std::to_string(soak.page->settled()) + " " +
                                   std::to_string(soak.page->mismatches()));
        // Closing the file here completes it before the host window goes, and the exchange keeps a
        // later reset from closing the handle a second time.
        CloseHandle(std::exchange(soak.report, INVALID_HANDLE_VALUE));
        // The controller's parent may be a child window, so the close request goes to the
        // top-level window above it. It is posted, which lets this step finish before the host
        // begins to shut down.
        if (s.host)
            PostMessageW(GetAncestor(s.host, GA_ROOT), WM_CLOSE, 0, 0);
    }
    catch (...)
    {
        record("error soak: a step between bursts failed");
    }
}

class Controller final : public ComObject<ICoreWebView2Controller>
{
  public:
    // The web view is made with the controller and lives at least as long; each get_CoreWebView2
    // call hands out another reference to the same one.
    explicit Controller(HWND parent) : parent_(parent), webView_(make<WebView>()) {}

    HRESULT STDMETHODCALLTYPE get_IsVisible(BOOL* isVisible) override
    {
        record("get_IsVisible");
        return giveOut(visible_, isVisible);
    }
    HRESULT STDMETHODCALLTYPE put_IsVisible(BOOL isVisible) override
    {
        record("put_IsVisible " + boolText(isVisible));
        visible_ = isVisible;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_Bounds(RECT* bounds) override
    {
        record("get_Bounds");
        return giveOut(bounds_, bounds);
    }
    HRESULT STDMETHODCALLTYPE put_Bounds(RECT bounds) override
    {
        record("put_Bounds " + rectText(bounds));
        // Stored for get_Bounds; there is no window of the control to move.
        bounds_ = bounds;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_ZoomFactor(double* zoomFactor) override
    {
        record("get_ZoomFactor");
        return giveOut(zoom_, zoomFactor);
    }
    HRESULT STDMETHODCALLTYPE put_ZoomFactor(double zoomFactor) override
    {
        record("put_ZoomFactor " + doubleText(zoomFactor));
        zoom_ = zoomFactor;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE add_ZoomFactorChanged(
        ICoreWebView2ZoomFactorChangedEventHandler* handler, EventRegistrationToken* token) override
    {
        return others_.add("ZoomFactorChanged", handler, token);
    }
    HRESULT STDMETHODCALLTYPE remove_ZoomFactorChanged(EventRegistrationToken token) override
    {
        return others_.remove("ZoomFactorChanged", token);
    }
    HRESULT STDMETHODCALLTYPE SetBoundsAndZoomFactor(RECT bounds, double zoomFactor) override
    {
        record("SetBoundsAndZoomFactor " + rectText(bounds) + " " + doubleText(zoomFactor));
        bounds_ = bounds;
        zoom_ = zoomFactor;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON reason) override
    {
        record("MoveFocus " + std::to_string(static_cast<int>(reason)));
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE
    add_MoveFocusRequested(ICoreWebView2MoveFocusRequestedEventHandler* handler,
                           EventRegistrationToken* token) override
    {
        return others_.add("MoveFocusRequested", handler, token);
    }
    HRESULT STDMETHODCALLTYPE remove_MoveFocusRequested(EventRegistrationToken token) override
    {
        return others_.remove("MoveFocusRequested", token);
    }
    HRESULT STDMETHODCALLTYPE add_GotFocus(ICoreWebView2FocusChangedEventHandler* handler,
                                           EventRegistrationToken* token) override
    {
        return others_.add("GotFocus", handler, token);
    }
    HRESULT STDMETHODCALLTYPE remove_GotFocus(EventRegistrationToken token) override
    {
        return others_.remove("GotFocus", token);
    }
    HRESULT STDMETHODCALLTYPE add_LostFocus(ICoreWebView2FocusChangedEventHandler* handler,
                                            EventRegistrationToken* token) override
    {
        return others_.add("LostFocus", handler, token);
    }
    HRESULT STDMETHODCALLTYPE remove_LostFocus(EventRegistrationToken token) override
    {
        return others_.remove("LostFocus", token);
    }
    HRESULT STDMETHODCALLTYPE
    add_AcceleratorKeyPressed(ICoreWebView2AcceleratorKeyPressedEventHandler* handler,
                              EventRegistrationToken* token) override
    {
        return guarded(
            [&] { return acceleratorKeyPressed_.add("AcceleratorKeyPressed", handler, token); });
    }
    HRESULT STDMETHODCALLTYPE remove_AcceleratorKeyPressed(EventRegistrationToken token) override
    {
        return acceleratorKeyPressed_.remove("AcceleratorKeyPressed", token);
    }
    HRESULT STDMETHODCALLTYPE get_ParentWindow(HWND* parentWindow) override
    {
        record("get_ParentWindow");
        return giveOut(parent_, parentWindow);
    }
    HRESULT STDMETHODCALLTYPE put_ParentWindow(HWND parentWindow) override
    {
        record("put_ParentWindow");
        parent_ = parentWindow;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE NotifyParentWindowPositionChanged() override
    {
        record("NotifyParentWindowPositionChanged");
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Close() override
    {
        record("Close");
        // Does not touch closedThrough, so events that are already queued are still delivered
        // after this call.
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_CoreWebView2(ICoreWebView2** coreWebView2) override
    {
        record("get_CoreWebView2");
        if (!coreWebView2)
            return E_POINTER;
        return webView_.CopyTo(coreWebView2);
    }

  private:
    static std::string rectText(const RECT& rect)
    {
        // Edges and not sizes, in the order left, top, right, bottom: an area 800 wide and 600
        // high at (10, 20) is recorded as "10 20 810 620".
        return std::to_string(rect.left) + " " + std::to_string(rect.top) + " " +
               std::to_string(rect.right) + " " + std::to_string(rect.bottom);
    }
    static std::string doubleText(double value)
    {
        char buffer[32];
        // %g drops trailing zeros and keeps six significant digits: 1.0 is recorded as "1" and
        // 1.25 as "1.25".
        std::snprintf(buffer, sizeof buffer, "%g", value);
        return buffer;
    }

    HWND parent_;
    ComPtr<WebView> webView_;
    BOOL visible_ = TRUE;
    RECT bounds_{};
    double zoom_ = 1.0;
    EventHandlers<ICoreWebView2AcceleratorKeyPressedEventHandler> acceleratorKeyPressed_;
    OpaqueHandlers others_;
};

class Environment final : public ComObject<ICoreWebView2Environment>
{
  public:
    HRESULT STDMETHODCALLTYPE CreateCoreWebView2Controller(
        HWND parentWindow,
        ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* handler) override
    {
        return guarded(
            [&]
            {
                record("CreateCoreWebView2Controller");
                ComPtr<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler> held;
                const HRESULT accepted = holdHandler(handler, "ControllerCompleted", held);
                if (FAILED(accepted))
                    return accepted;
                const Configuration& config = state().config;
                // A configured result is the answer of the call itself, and the handler is not
                // invoked. controllerCompletion below is the other way to fail: the call succeeds
                // and the handler gets the code later.
                if (config.controllerResult)
                    return static_cast<HRESULT>(*config.controllerResult);
                // The call looks accepted, but the reference on the handler is let go on return
                // and no completion follows, which is what a host's timeout has to cope with.
                if (config.controllerNeverCompletes)
                    return S_OK;
                const HRESULT configured =
                    static_cast<HRESULT>(config.controllerCompletion.value_or(S_OK));
                postCompletion(
                    Completion::controller,
                    [held, configured, parentWindow]
                    {
                        // A parent window that is gone by now fails the creation, as in the
                        // runtime; the code names the cause.
                        const HRESULT code = parentWindow && !IsWindow(parentWindow)
                                                 ? HRESULT_FROM_WIN32(ERROR_INVALID_WINDOW_HANDLE)
                                                 : configured;
                        standin::record("deliver ControllerCompleted " + codeText(code));
                        if (FAILED(code))
                        {
                            held->Invoke(code, nullptr);
                            return;
                        }
                        // Made as the completion is delivered, and held here just for the length
                        // of the call. A handler that wants the controller must take its own
                        // reference during Invoke; otherwise the controller is destroyed when this
                        // returns.
                        const auto controller = make<Controller>(parentWindow);
                        state().host = parentWindow;
                        held->Invoke(code, controller.Get());
                    });
                return S_OK;
            });
    }
    HRESULT STDMETHODCALLTYPE
    CreateWebResourceResponse(IStream*, int statusCode, LPCWSTR, LPCWSTR,
                              ICoreWebView2WebResourceResponse** response) override
    {
        record("CreateWebResourceResponse " + std::to_string(statusCode));
        if (response)
            *response = nullptr;
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE get_BrowserVersionString(LPWSTR* versionInfo) override
    {
        record("get_BrowserVersionString");
        return copyOut(L"123.0.2420.47", versionInfo);
    }
    HRESULT STDMETHODCALLTYPE
    add_NewBrowserVersionAvailable(ICoreWebView2NewBrowserVersionAvailableEventHandler* handler,
                                   EventRegistrationToken* token) override
    {
        return others_.add("NewBrowserVersionAvailable", handler, token);
    }
    HRESULT STDMETHODCALLTYPE
    remove_NewBrowserVersionAvailable(EventRegistrationToken token) override
    {
        return others_.remove("NewBrowserVersionAvailable", token);
    }

  private:
    OpaqueHandlers others_;
};

// The runtime insists on a single-threaded apartment on the calling thread.
HRESULT apartmentResult()
{
    // A thread without an apartment makes CoGetApartmentType fail, and that code is passed on. A
    // thread in the multithreaded apartment gets RPC_E_CHANGED_MODE. The process's first
    // single-threaded apartment is reported as MAINSTA, so both kinds have to be accepted.
    APTTYPE type{};
    APTTYPEQUALIFIER qualifier{};
    const HRESULT result = CoGetApartmentType(&type, &qualifier);
    if (FAILED(result))
        return result;
    return type == APTTYPE_STA || type == APTTYPE_MAINSTA ? S_OK : RPC_E_CHANGED_MODE;
}
} // namespace
} // namespace quillmere::standin

using namespace quillmere::standin;

#ifdef QUILLMERE_STANDIN_NATIVE_TLS
// standin_native_tls.cpp, built by clang with the image's own TLS: true when a thread-local there
// reads its initial value and keeps what is written to it.
extern "C" bool quillmereStandinNativeTls() noexcept;
#endif

extern "C" __declspec(dllexport) HRESULT STDAPICALLTYPE CreateCoreWebView2EnvironmentWithOptions(
    PCWSTR browserExecutableFolder, PCWSTR userDataFolder,
    ICoreWebView2EnvironmentOptions* environmentOptions,
    ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* environmentCreatedHandler)
{
    return guarded(
        [&]
        {
            // Must come first: the record below needs the record file to be open, and the checks
            // after it read the configuration.
            configure();
            record("CreateCoreWebView2EnvironmentWithOptions browserExecutableFolder=" +
                   recordArgument(browserExecutableFolder) +
                   " userDataFolder=" + recordArgument(userDataFolder) +
                   " options=" + (environmentOptions ? "(set)" : "(null)"));
#ifdef QUILLMERE_STANDIN_NATIVE_TLS
            if (!quillmereStandinNativeTls())
                return HRESULT_FROM_WIN32(ERROR_INVALID_DATA); // logged by the shell as "Result"
#endif
            const Configuration& config = state().config;
            // Comes before the checks of the apartment and the handler, so a configured failure is
            // returned whatever the caller got wrong, and no window is made for it.
            if (config.envResult)
                return static_cast<HRESULT>(*config.envResult);
            const HRESULT apartment = apartmentResult();
            if (FAILED(apartment))
            {
                record("error the calling thread is not in a single-threaded apartment: " +
                       codeText(apartment));
                return apartment;
            }
            ComPtr<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler> held;
            const HRESULT accepted =
                holdHandler(environmentCreatedHandler, "EnvironmentCompleted", held);
            if (FAILED(accepted))
                return accepted;
            if (!ensureWindow())
            {
                // Read before anything else is called, as recording the failure could replace the
                // thread's last error.
                const HRESULT failure = HRESULT_FROM_WIN32(GetLastError());
                record("error cannot create the message window: " + codeText(failure));
                return failure;
            }
            // Raised before the objects are made, so the environment and what comes from it are
            // numbered above a browser that exited earlier. After an exit in generation 1,
            // closedThrough is 1 and the new objects carry 2. Counting from 1 also keeps the first
            // objects clear of the initial closedThrough of 0.
            ++state().generation;
            const HRESULT code = static_cast<HRESULT>(config.envCompletion.value_or(S_OK));
            postCompletion(Completion::environment,
                           [held, code]
                           {
                               record("deliver EnvironmentCompleted " + codeText(code));
                               if (FAILED(code))
                               {
                                   held->Invoke(code, nullptr);
                                   return;
                               }
                               // As with the controller, the handler has to take its own reference
                               // during Invoke to keep the environment.
                               const auto environment = make<Environment>();
                               held->Invoke(code, environment.Get());
                           });
            return S_OK;
        });
}

extern "C" __declspec(dllexport) void QuillmereStandinReset()
{
    State& s = state();
    // The window goes first: a class cannot be unregistered while a window of it exists. Its
    // queued messages and the soak's timer go with it. Windows lets only the thread that made a
    // window destroy it, so the reset belongs on that thread.
    if (s.window)
        DestroyWindow(s.window);
    if (!s.className.empty())
        UnregisterClassW(s.className.c_str(), GetModuleHandleW(nullptr));
    if (s.recordFile != INVALID_HANDLE_VALUE)
        CloseHandle(s.recordFile);
    if (s.soak.report != INVALID_HANDLE_VALUE)
        CloseHandle(s.soak.report);
    if (s.closeWatch)
        UnhookWindowsHookEx(s.closeWatch);
    // Pending deliveries hold references on handlers; they go with the old state.
    std::map<UINT_PTR, std::function<void()>> dropped = std::move(s.tasks);
    // Releasing these closures can destroy web views, whose destructor reads and writes state().
    // They are moved out here and released after the assignment below, so that those destructors
    // meet a complete new state and not one that is half replaced.
    std::function<void()> held = std::move(s.heldCompletion);
    s = State{};
    dropped.clear();
    held = nullptr;
}

extern "C" __declspec(dllexport) unsigned QuillmereStandinRecords(wchar_t* buffer,
                                                                  unsigned capacity)
{
    // Returns the length in UTF-16 units without the terminator, whether or not anything was
    // copied. A caller can ask with a null buffer first and then pass one with room for one more:
    // a length of 10 needs a capacity of 11, and with 10 nothing is written. During a soak the
    // list gets no new lines.
    std::string all;
    for (const std::string& line : state().records)
        all += line + "\n";
    const std::u16string wide = quillmere::utf8ToUtf16(all);
    const auto length = static_cast<unsigned>(wide.size());
    if (buffer && capacity > length)
    {
        // wchar_t has 16 bits on Windows, so the units can be copied as they are. The copy adds no
        // terminator, hence the line after it.
        wide.copy(reinterpret_cast<char16_t*>(buffer), wide.size());
        buffer[length] = L'\0';
    }
    return length;
}

extern "C" __declspec(dllexport) long QuillmereStandinPostWebMessage(const wchar_t* text)
{
    return guarded(
        [&]
        {
            WebView* webView = state().latestWebView;
            if (!webView)
                return E_UNEXPECTED;
            // Null text stands for a message that is not a string, whose JSON is an empty object.
            // The message is queued, so the caller must run the message loop before the handlers
            // see it.
            webView->postPageMessage(text ? PageMessage{true, text} : PageMessage{false, L"{}"});
            return S_OK;
        });
}

extern "C" __declspec(dllexport) long QuillmereStandinRequestPermission(int kind)
{
    return guarded(
        [&]
        {
            WebView* webView = state().latestWebView;
            if (!webView)
                return E_UNEXPECTED;
            // Asks on behalf of the latest view, with its current source as the origin. The kind
            // is passed on unchecked, so a test can also send a number the enumeration does not
            // have.
            webView->postPermissionRequest(kind);
            return S_OK;
        });
}

// Nothing to set up or tear down per process or thread.
extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD, LPVOID)
{
    return TRUE;
}
