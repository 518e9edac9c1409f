// Proves our WebView2 declarations against the published slot tables and interface ids, and
// round-trips values through the stand-in runtime's real objects.
#include "win32/webview2.hpp"

#include "win32/tests/standin/standin_client.hpp"

#include <gtest/gtest.h>
#include <wrl/client.h>

#include <cstring>
#include <string>
#include <vector>

namespace
{
using Microsoft::WRL::ComPtr;
using namespace quillmere::standin;

// An implementation of `Interface` whose every method only notes its own name, so that calling
// a raw vtable slot shows which declared method sits there.
template <typename Implemented> class Probe : public Implemented
{
  public:
    using Interface = Implemented;

    // The overrides of slots 0 to 2 exist because the probe must be a concrete class. expectSlots
    // starts at slot 3, so these bodies play no part in the slot check. The out pointer is cleared
    // before the refusal, which is COM's rule for a failed query, and it must not be null because
    // it is written without a test.
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void** out) override
    {
        *out = nullptr;
        return E_NOINTERFACE;
    }
    // No count is kept, since expectSlots makes the probe a local variable and scope ends its
    // life. The constant 1 means a Release can never destroy it.
    ULONG STDMETHODCALLTYPE AddRef() override { return 1; }
    ULONG STDMETHODCALLTYPE Release() override { return 1; }

    // Public because expectSlots clears it before a call and reads it afterwards. Being a
    // std::string, it makes EXPECT_EQ compare text; two plain char pointers would be compared by
    // address.
    std::string last;

  protected:
    // Shared body of the probe methods: it records which method ran and reports success. It takes
    // only the name, because the raw call in expectSlots supplies nothing but the object pointer
    // and the declared arguments hold no usable values.
    HRESULT hit(const char* name)
    {
        last = name;
        return S_OK;
    }
};

// Defines one override whose recorded name is the spelling of the method itself, so the two cannot
// drift apart. The `override` makes the compiler reject a name or parameter list that differs from
// the interface. `this->` is needed for HandlerProbe, whose base depends on a template parameter,
// so a bare hit() would not be found there. With nothing after the name, as for Close, the
// parameter list is empty.
#define QUILLMERE_PROBE(name, ...)                                                                 \
    HRESULT STDMETHODCALLTYPE name(__VA_ARGS__) override                                           \
    {                                                                                              \
        return this->hit(#name);                                                                   \
    }

// The order of the lines in a probe has no effect on the result. An overriding method takes the
// slot that its base interface gave it, so the vtable under test follows the declarations in
// webview2.hpp. Reordering lines here changes nothing, while reordering them in the header moves
// slots.
struct EnvironmentProbe : Probe<ICoreWebView2Environment>
{
    QUILLMERE_PROBE(CreateCoreWebView2Controller, HWND,
                    ICoreWebView2CreateCoreWebView2ControllerCompletedHandler*)
    QUILLMERE_PROBE(CreateWebResourceResponse, IStream*, int, LPCWSTR, LPCWSTR,
                    ICoreWebView2WebResourceResponse**)
    QUILLMERE_PROBE(get_BrowserVersionString, LPWSTR*)
    QUILLMERE_PROBE(add_NewBrowserVersionAvailable,
                    ICoreWebView2NewBrowserVersionAvailableEventHandler*, EventRegistrationToken*)
    QUILLMERE_PROBE(remove_NewBrowserVersionAvailable, EventRegistrationToken)
};

// The compiler checks parameter types but cannot see every swap. add_GotFocus and add_LostFocus
// take identical parameters, so exchanging them in the header would still build; the recorded name
// is what tells slot 15 from slot 17.
struct ControllerProbe : Probe<ICoreWebView2Controller>
{
    QUILLMERE_PROBE(get_IsVisible, BOOL*)
    QUILLMERE_PROBE(put_IsVisible, BOOL)
    QUILLMERE_PROBE(get_Bounds, RECT*)
    QUILLMERE_PROBE(put_Bounds, RECT)
    QUILLMERE_PROBE(get_ZoomFactor, double*)
    QUILLMERE_PROBE(put_ZoomFactor, double)
    QUILLMERE_PROBE(add_ZoomFactorChanged, ICoreWebView2ZoomFactorChangedEventHandler*,
                    EventRegistrationToken*)
    QUILLMERE_PROBE(remove_ZoomFactorChanged, EventRegistrationToken)
    QUILLMERE_PROBE(SetBoundsAndZoomFactor, RECT, double)
    QUILLMERE_PROBE(MoveFocus, COREWEBVIEW2_MOVE_FOCUS_REASON)
    QUILLMERE_PROBE(add_MoveFocusRequested, ICoreWebView2MoveFocusRequestedEventHandler*,
                    EventRegistrationToken*)
    QUILLMERE_PROBE(remove_MoveFocusRequested, EventRegistrationToken)
    QUILLMERE_PROBE(add_GotFocus, ICoreWebView2FocusChangedEventHandler*, EventRegistrationToken*)
    QUILLMERE_PROBE(remove_GotFocus, EventRegistrationToken)
    QUILLMERE_PROBE(add_LostFocus, ICoreWebView2FocusChangedEventHandler*, EventRegistrationToken*)
    QUILLMERE_PROBE(remove_LostFocus, EventRegistrationToken)
    QUILLMERE_PROBE(add_AcceleratorKeyPressed, ICoreWebView2AcceleratorKeyPressedEventHandler*,
                    EventRegistrationToken*)
    QUILLMERE_PROBE(remove_AcceleratorKeyPressed, EventRegistrationToken)
    QUILLMERE_PROBE(get_ParentWindow, HWND*)
    QUILLMERE_PROBE(put_ParentWindow, HWND)
    QUILLMERE_PROBE(NotifyParentWindowPositionChanged)
    QUILLMERE_PROBE(Close)
    QUILLMERE_PROBE(get_CoreWebView2, ICoreWebView2**)
};

// Main-frame and frame navigation events share their handler types, so add_NavigationStarting and
// add_FrameNavigationStarting have the same signature. The same holds for the two
// NavigationCompleted pairs. Their places, 7 and 17, 15 and 19, are told apart by name alone.
struct WebViewProbe : Probe<ICoreWebView2>
{
    QUILLMERE_PROBE(get_Settings, ICoreWebView2Settings**)
    QUILLMERE_PROBE(get_Source, LPWSTR*)
    QUILLMERE_PROBE(Navigate, LPCWSTR)
    QUILLMERE_PROBE(NavigateToString, LPCWSTR)
    QUILLMERE_PROBE(add_NavigationStarting, ICoreWebView2NavigationStartingEventHandler*,
                    EventRegistrationToken*)
    QUILLMERE_PROBE(remove_NavigationStarting, EventRegistrationToken)
    QUILLMERE_PROBE(add_ContentLoading, ICoreWebView2ContentLoadingEventHandler*,
                    EventRegistrationToken*)
    QUILLMERE_PROBE(remove_ContentLoading, EventRegistrationToken)
    QUILLMERE_PROBE(add_SourceChanged, ICoreWebView2SourceChangedEventHandler*,
                    EventRegistrationToken*)
    QUILLMERE_PROBE(remove_SourceChanged, EventRegistrationToken)
    QUILLMERE_PROBE(add_HistoryChanged, ICoreWebView2HistoryChangedEventHandler*,
                    EventRegistrationToken*)
    QUILLMERE_PROBE(remove_HistoryChanged, EventRegistrationToken)
    QUILLMERE_PROBE(add_NavigationCompleted, ICoreWebView2NavigationCompletedEventHandler*,
                    EventRegistrationToken*)
    QUILLMERE_PROBE(remove_NavigationCompleted, EventRegistrationToken)
    QUILLMERE_PROBE(add_FrameNavigationStarting, ICoreWebView2NavigationStartingEventHandler*,
                    EventRegistrationToken*)
    QUILLMERE_PROBE(remove_FrameNavigationStarting, EventRegistrationToken)
    QUILLMERE_PROBE(add_FrameNavigationCompleted, ICoreWebView2NavigationCompletedEventHandler*,
                    EventRegistrationToken*)
    QUILLMERE_PROBE(remove_FrameNavigationCompleted, EventRegistrationToken)
    QUILLMERE_PROBE(add_ScriptDialogOpening, ICoreWebView2ScriptDialogOpeningEventHandler*,
                    EventRegistrationToken*)
    QUILLMERE_PROBE(remove_ScriptDialogOpening, EventRegistrationToken)
    QUILLMERE_PROBE(add_PermissionRequested, ICoreWebView2PermissionRequestedEventHandler*,
                    EventRegistrationToken*)
    QUILLMERE_PROBE(remove_PermissionRequested, EventRegistrationToken)
    QUILLMERE_PROBE(add_ProcessFailed, ICoreWebView2ProcessFailedEventHandler*,
                    EventRegistrationToken*)
    QUILLMERE_PROBE(remove_ProcessFailed, EventRegistrationToken)
    QUILLMERE_PROBE(AddScriptToExecuteOnDocumentCreated, LPCWSTR,
                    ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler*)
    QUILLMERE_PROBE(RemoveScriptToExecuteOnDocumentCreated, LPCWSTR)
    QUILLMERE_PROBE(ExecuteScript, LPCWSTR, ICoreWebView2ExecuteScriptCompletedHandler*)
    QUILLMERE_PROBE(CapturePreview, COREWEBVIEW2_CAPTURE_PREVIEW_IMAGE_FORMAT, IStream*,
                    ICoreWebView2CapturePreviewCompletedHandler*)
    QUILLMERE_PROBE(Reload)
    QUILLMERE_PROBE(PostWebMessageAsJson, LPCWSTR)
    QUILLMERE_PROBE(PostWebMessageAsString, LPCWSTR)
    QUILLMERE_PROBE(add_WebMessageReceived, ICoreWebView2WebMessageReceivedEventHandler*,
                    EventRegistrationToken*)
    QUILLMERE_PROBE(remove_WebMessageReceived, EventRegistrationToken)
    QUILLMERE_PROBE(CallDevToolsProtocolMethod, LPCWSTR, LPCWSTR,
                    ICoreWebView2CallDevToolsProtocolMethodCompletedHandler*)
    QUILLMERE_PROBE(get_BrowserProcessId, UINT32*)
    QUILLMERE_PROBE(get_CanGoBack, BOOL*)
    QUILLMERE_PROBE(get_CanGoForward, BOOL*)
    QUILLMERE_PROBE(GoBack)
    QUILLMERE_PROBE(GoForward)
    QUILLMERE_PROBE(GetDevToolsProtocolEventReceiver, LPCWSTR,
                    ICoreWebView2DevToolsProtocolEventReceiver**)
    QUILLMERE_PROBE(Stop)
    QUILLMERE_PROBE(add_NewWindowRequested, ICoreWebView2NewWindowRequestedEventHandler*,
                    EventRegistrationToken*)
    QUILLMERE_PROBE(remove_NewWindowRequested, EventRegistrationToken)
    QUILLMERE_PROBE(add_DocumentTitleChanged, ICoreWebView2DocumentTitleChangedEventHandler*,
                    EventRegistrationToken*)
    QUILLMERE_PROBE(remove_DocumentTitleChanged, EventRegistrationToken)
    QUILLMERE_PROBE(get_DocumentTitle, LPWSTR*)
    QUILLMERE_PROBE(AddHostObjectToScript, LPCWSTR, VARIANT*)
    QUILLMERE_PROBE(RemoveHostObjectFromScript, LPCWSTR)
    QUILLMERE_PROBE(OpenDevToolsWindow)
    QUILLMERE_PROBE(add_ContainsFullScreenElementChanged,
                    ICoreWebView2ContainsFullScreenElementChangedEventHandler*,
                    EventRegistrationToken*)
    QUILLMERE_PROBE(remove_ContainsFullScreenElementChanged, EventRegistrationToken)
    QUILLMERE_PROBE(get_ContainsFullScreenElement, BOOL*)
    QUILLMERE_PROBE(add_WebResourceRequested, ICoreWebView2WebResourceRequestedEventHandler*,
                    EventRegistrationToken*)
    QUILLMERE_PROBE(remove_WebResourceRequested, EventRegistrationToken)
    QUILLMERE_PROBE(AddWebResourceRequestedFilter, const LPCWSTR,
                    const COREWEBVIEW2_WEB_RESOURCE_CONTEXT)
    QUILLMERE_PROBE(RemoveWebResourceRequestedFilter, const LPCWSTR,
                    const COREWEBVIEW2_WEB_RESOURCE_CONTEXT)
    QUILLMERE_PROBE(add_WindowCloseRequested, ICoreWebView2WindowCloseRequestedEventHandler*,
                    EventRegistrationToken*)
    QUILLMERE_PROBE(remove_WindowCloseRequested, EventRegistrationToken)
};

// All getters here have one signature and all setters another, so the compiler could not notice
// two exchanged properties. The slot table carries the whole burden of the check for this
// interface.
struct SettingsProbe : Probe<ICoreWebView2Settings>
{
    QUILLMERE_PROBE(get_IsScriptEnabled, BOOL*)
    QUILLMERE_PROBE(put_IsScriptEnabled, BOOL)
    QUILLMERE_PROBE(get_IsWebMessageEnabled, BOOL*)
    QUILLMERE_PROBE(put_IsWebMessageEnabled, BOOL)
    QUILLMERE_PROBE(get_AreDefaultScriptDialogsEnabled, BOOL*)
    QUILLMERE_PROBE(put_AreDefaultScriptDialogsEnabled, BOOL)
    QUILLMERE_PROBE(get_IsStatusBarEnabled, BOOL*)
    QUILLMERE_PROBE(put_IsStatusBarEnabled, BOOL)
    QUILLMERE_PROBE(get_AreDevToolsEnabled, BOOL*)
    QUILLMERE_PROBE(put_AreDevToolsEnabled, BOOL)
    QUILLMERE_PROBE(get_AreDefaultContextMenusEnabled, BOOL*)
    QUILLMERE_PROBE(put_AreDefaultContextMenusEnabled, BOOL)
    QUILLMERE_PROBE(get_AreHostObjectsAllowed, BOOL*)
    QUILLMERE_PROBE(put_AreHostObjectsAllowed, BOOL)
    QUILLMERE_PROBE(get_IsZoomControlEnabled, BOOL*)
    QUILLMERE_PROBE(put_IsZoomControlEnabled, BOOL)
    QUILLMERE_PROBE(get_IsBuiltInErrorPageEnabled, BOOL*)
    QUILLMERE_PROBE(put_IsBuiltInErrorPageEnabled, BOOL)
};

// The three methods share the signature LPWSTR*, so any exchange among them would build and would
// hand a caller the wrong text, for example the JSON form where the plain string was wanted.
struct WebMessageReceivedEventArgsProbe : Probe<ICoreWebView2WebMessageReceivedEventArgs>
{
    QUILLMERE_PROBE(get_Source, LPWSTR*)
    QUILLMERE_PROBE(get_WebMessageAsJson, LPWSTR*)
    QUILLMERE_PROBE(TryGetWebMessageAsString, LPWSTR*)
};

// get_State takes a pointer and put_State takes the enum value itself. If the two were exchanged
// in the header, a caller's enum value would be taken as an address to write to, so their order
// matters beyond naming.
struct PermissionRequestedEventArgsProbe : Probe<ICoreWebView2PermissionRequestedEventArgs>
{
    QUILLMERE_PROBE(get_Uri, LPWSTR*)
    QUILLMERE_PROBE(get_PermissionKind, COREWEBVIEW2_PERMISSION_KIND*)
    QUILLMERE_PROBE(get_IsUserInitiated, BOOL*)
    QUILLMERE_PROBE(get_State, COREWEBVIEW2_PERMISSION_STATE*)
    QUILLMERE_PROBE(put_State, COREWEBVIEW2_PERMISSION_STATE)
    QUILLMERE_PROBE(GetDeferral, ICoreWebView2Deferral**)
};

// The out parameters differ in width: BOOL has four bytes and UINT64 eight. With slots 3 and 5
// exchanged, a caller asking for success with a BOOL variable would have eight bytes written over
// its four.
struct NavigationCompletedEventArgsProbe : Probe<ICoreWebView2NavigationCompletedEventArgs>
{
    QUILLMERE_PROBE(get_IsSuccess, BOOL*)
    QUILLMERE_PROBE(get_WebErrorStatus, COREWEBVIEW2_WEB_ERROR_STATUS*)
    QUILLMERE_PROBE(get_NavigationId, UINT64*)
};

struct ProcessFailedEventArgsProbe : Probe<ICoreWebView2ProcessFailedEventArgs>
{
    QUILLMERE_PROBE(get_ProcessFailedKind, COREWEBVIEW2_PROCESS_FAILED_KIND*)
};

// Besides the names, the exact pointer types are pinned by the overrides: UINT* for the virtual
// key and INT* for the LParam are distinct types to C++ although both values have four bytes.
struct AcceleratorKeyPressedEventArgsProbe : Probe<ICoreWebView2AcceleratorKeyPressedEventArgs>
{
    QUILLMERE_PROBE(get_KeyEventKind, COREWEBVIEW2_KEY_EVENT_KIND*)
    QUILLMERE_PROBE(get_VirtualKey, UINT*)
    QUILLMERE_PROBE(get_KeyEventLParam, INT*)
    QUILLMERE_PROBE(get_PhysicalKeyStatus, COREWEBVIEW2_PHYSICAL_KEY_STATUS*)
    QUILLMERE_PROBE(get_Handled, BOOL*)
    QUILLMERE_PROBE(put_Handled, BOOL)
};

// GetDeferral sits between the response pair and get_ResourceContext, so the deferral is at slot 6
// here but at slot 8 in the permission arguments. A slot number learned from one argument
// interface does not carry over to another.
struct WebResourceRequestedEventArgsProbe : Probe<ICoreWebView2WebResourceRequestedEventArgs>
{
    QUILLMERE_PROBE(get_Request, ICoreWebView2WebResourceRequest**)
    QUILLMERE_PROBE(get_Response, ICoreWebView2WebResourceResponse**)
    QUILLMERE_PROBE(put_Response, ICoreWebView2WebResourceResponse*)
    QUILLMERE_PROBE(GetDeferral, ICoreWebView2Deferral**)
    QUILLMERE_PROBE(get_ResourceContext, COREWEBVIEW2_WEB_RESOURCE_CONTEXT*)
};

struct WebResourceRequestProbe : Probe<ICoreWebView2WebResourceRequest>
{
    QUILLMERE_PROBE(get_Uri, LPWSTR*)
    QUILLMERE_PROBE(put_Uri, LPCWSTR)
    QUILLMERE_PROBE(get_Method, LPWSTR*)
    QUILLMERE_PROBE(put_Method, LPCWSTR)
    QUILLMERE_PROBE(get_Content, IStream**)
    QUILLMERE_PROBE(put_Content, IStream*)
    QUILLMERE_PROBE(get_Headers, ICoreWebView2HttpRequestHeaders**)
};

struct WebResourceResponseProbe : Probe<ICoreWebView2WebResourceResponse>
{
    QUILLMERE_PROBE(get_Content, IStream**)
    QUILLMERE_PROBE(put_Content, IStream*)
    QUILLMERE_PROBE(get_Headers, ICoreWebView2HttpResponseHeaders**)
    QUILLMERE_PROBE(get_StatusCode, int*)
    QUILLMERE_PROBE(put_StatusCode, int)
    QUILLMERE_PROBE(get_ReasonPhrase, LPWSTR*)
    QUILLMERE_PROBE(put_ReasonPhrase, LPCWSTR)
};

// Request and response headers share several method names but not their order. Contains is slot 5
// here and slot 4 in the response headers, while GetHeader is slot 3 here and slot 5 there, so
// each interface needs its own probe and table.
struct HttpRequestHeadersProbe : Probe<ICoreWebView2HttpRequestHeaders>
{
    QUILLMERE_PROBE(GetHeader, LPCWSTR, LPWSTR*)
    QUILLMERE_PROBE(GetHeaders, LPCWSTR, ICoreWebView2HttpHeadersCollectionIterator**)
    QUILLMERE_PROBE(Contains, LPCWSTR, BOOL*)
    QUILLMERE_PROBE(SetHeader, LPCWSTR, LPCWSTR)
    QUILLMERE_PROBE(RemoveHeader, LPCWSTR)
    QUILLMERE_PROBE(GetIterator, ICoreWebView2HttpHeadersCollectionIterator**)
};

struct HttpResponseHeadersProbe : Probe<ICoreWebView2HttpResponseHeaders>
{
    QUILLMERE_PROBE(AppendHeader, LPCWSTR, LPCWSTR)
    QUILLMERE_PROBE(Contains, LPCWSTR, BOOL*)
    QUILLMERE_PROBE(GetHeader, LPCWSTR, LPWSTR*)
    QUILLMERE_PROBE(GetHeaders, LPCWSTR, ICoreWebView2HttpHeadersCollectionIterator**)
    QUILLMERE_PROBE(GetIterator, ICoreWebView2HttpHeadersCollectionIterator**)
};

// GetCurrentHeader is the one method here with two out parameters, both LPWSTR*. A slot check
// cannot tell which comes first, name or value, as the parameters are unnamed and never used.
struct HttpHeadersCollectionIteratorProbe : Probe<ICoreWebView2HttpHeadersCollectionIterator>
{
    QUILLMERE_PROBE(GetCurrentHeader, LPWSTR*, LPWSTR*)
    QUILLMERE_PROBE(get_HasCurrentHeader, BOOL*)
    QUILLMERE_PROBE(MoveNext, BOOL*)
};

// One template serves the handler interfaces in the tests because each is probed for a single
// two-argument Invoke. First and Second must repeat the interface's own parameter types exactly;
// otherwise the `override` in the macro fails to compile, so naming the types at the point of use
// is itself part of the check.
template <typename Handler, typename First, typename Second> struct HandlerProbe : Probe<Handler>
{
    QUILLMERE_PROBE(Invoke, First, Second)
};

#undef QUILLMERE_PROBE

struct SlotRow
{
    // Index into the vtable with QueryInterface counted as 0, AddRef as 1 and Release as 2, so the
    // first method an interface adds for itself has slot 3.
    int slot;
    // Must match the C++ method name letter for letter, because it is compared with the name that
    // the probe macro turned into a string.
    const char* method;
};

// Calls each slot of the table through the raw vtable with only the object pointer: every probe
// method ignores its arguments, and on x64 the caller owns the argument registers and stack.
template <typename ProbeType>
void expectSlots(const char* interfaceName, const std::vector<SlotRow>& rows)
{
    // Adds the interface name to any failure reported before this function returns. Without it, a
    // message such as "slot 3" would not say which of the tables it belongs to.
    SCOPED_TRACE(interfaceName);
    ProbeType probe;
    // The conversion to the interface type comes first so that the pointer addresses the interface
    // part of the probe, as a COM client's pointer would. Reading the vtable from some other part
    // of the object would test the wrong table.
    auto* object = static_cast<typename ProbeType::Interface*>(&probe);
    // A COM object pointer addresses a structure whose first pointer-sized field is the address of
    // the vtable. One dereference therefore gives the array of method addresses, which the rows
    // index directly.
    void** vtable = *reinterpret_cast<void***>(object);
    // Slots 0, 1 and 2 belong to IUnknown, so the count begins after them.
    int expectedSlot = 3;
    for (const SlotRow& row : rows)
    {
        // This must be an ASSERT: the slot is about to be used as an index, and a wrong one must
        // not be called. Rows 3, 4, 6 pass twice and then fail, as 6 is compared with 5. The
        // failure leaves this function only, so the caller's next table is still checked. Nothing
        // here knows the table's length, so a row past the last declared method must not be added.
        ASSERT_EQ(row.slot, expectedSlot++) << "the table must list consecutive slots from 3";
        using Method = HRESULT(STDMETHODCALLTYPE*)(void*);
        // The call type has just the object pointer, whatever the real method declares. This
        // relies on the x64 convention, where the caller cleans up. Under 32-bit stdcall the
        // callee removes its own arguments from the stack, and calling with fewer than it expects
        // would unbalance it.
        Method method = nullptr;
        // The bytes of the entry are copied because the table is viewed as void* while the target
        // is a function pointer, and standard C++ does not promise a direct cast between the two.
        // For slot 5 with eight-byte pointers, this copies the eight bytes at offset 40 of the
        // vtable.
        std::memcpy(&method, &vtable[row.slot], sizeof method);
        // Cleared for each row so that a name left by the previous call cannot stand in for this
        // one. If a call recorded nothing, the comparison would see an empty name and fail.
        probe.last.clear();
        // The returned HRESULT is ignored, as hit() answers S_OK whichever method ran; the
        // evidence is the name it stores in the probe.
        method(object);
        // An EXPECT lets the loop go on, so one run shows the whole extent of a shift. If slots 15
        // and 17 were exchanged, exactly those two rows would be reported, each with the name
        // found in its place.
        EXPECT_EQ(probe.last, row.method) << "slot " << row.slot;
    }
}

// The rows are the published slot tables of each interface, slot by slot.
TEST(WebView2Slots, MainInterfacesMatchThePublishedOrder)
{
    // Traced for row {5, "get_BrowserVersionString"}: the expected counter has reached 5, entry 5
    // of the vtable is called, the override stores its own name, and the two texts are compared.
    expectSlots<EnvironmentProbe>("ICoreWebView2Environment",
                                  {{3, "CreateCoreWebView2Controller"},
                                   {4, "CreateWebResourceResponse"},
                                   {5, "get_BrowserVersionString"},
                                   {6, "add_NewBrowserVersionAvailable"},
                                   {7, "remove_NewBrowserVersionAvailable"}});
    // The last row, slot 25, is the call through which a client gets from the controller to the
    // web view. An error earlier in the declaration order would move it as well, so it depends on
    // the 22 methods before it.
    expectSlots<ControllerProbe>("ICoreWebView2Controller",
                                 {{3, "get_IsVisible"},
                                  {4, "put_IsVisible"},
                                  {5, "get_Bounds"},
                                  {6, "put_Bounds"},
                                  {7, "get_ZoomFactor"},
                                  {8, "put_ZoomFactor"},
                                  {9, "add_ZoomFactorChanged"},
                                  {10, "remove_ZoomFactorChanged"},
                                  {11, "SetBoundsAndZoomFactor"},
                                  {12, "MoveFocus"},
                                  {13, "add_MoveFocusRequested"},
                                  {14, "remove_MoveFocusRequested"},
                                  {15, "add_GotFocus"},
                                  {16, "remove_GotFocus"},
                                  {17, "add_LostFocus"},
                                  {18, "remove_LostFocus"},
                                  {19, "add_AcceleratorKeyPressed"},
                                  {20, "remove_AcceleratorKeyPressed"},
                                  {21, "get_ParentWindow"},
                                  {22, "put_ParentWindow"},
                                  {23, "NotifyParentWindowPositionChanged"},
                                  {24, "Close"},
                                  {25, "get_CoreWebView2"}});
    // In a table this long, the pattern of failures locates a mistake. If the header declared
    // Reload before CapturePreview, rows 30 and 31 would fail and 32 onwards would pass; if one
    // method were moved a long way, the rows between its old and new place would fail together.
    expectSlots<WebViewProbe>("ICoreWebView2", {{3, "get_Settings"},
                                                {4, "get_Source"},
                                                {5, "Navigate"},
                                                {6, "NavigateToString"},
                                                {7, "add_NavigationStarting"},
                                                {8, "remove_NavigationStarting"},
                                                {9, "add_ContentLoading"},
                                                {10, "remove_ContentLoading"},
                                                {11, "add_SourceChanged"},
                                                {12, "remove_SourceChanged"},
                                                {13, "add_HistoryChanged"},
                                                {14, "remove_HistoryChanged"},
                                                {15, "add_NavigationCompleted"},
                                                {16, "remove_NavigationCompleted"},
                                                {17, "add_FrameNavigationStarting"},
                                                {18, "remove_FrameNavigationStarting"},
                                                {19, "add_FrameNavigationCompleted"},
                                                {20, "remove_FrameNavigationCompleted"},
                                                {21, "add_ScriptDialogOpening"},
                                                {22, "remove_ScriptDialogOpening"},
                                                {23, "add_PermissionRequested"},
                                                {24, "remove_PermissionRequested"},
                                                {25, "add_ProcessFailed"},
                                                {26, "remove_ProcessFailed"},
                                                {27, "AddScriptToExecuteOnDocumentCreated"},
                                                {28, "RemoveScriptToExecuteOnDocumentCreated"},
                                                {29, "ExecuteScript"},
                                                {30, "CapturePreview"},
                                                {31, "Reload"},
                                                {32, "PostWebMessageAsJson"},
                                                {33, "PostWebMessageAsString"},
                                                {34, "add_WebMessageReceived"},
                                                {35, "remove_WebMessageReceived"},
                                                {36, "CallDevToolsProtocolMethod"},
                                                {37, "get_BrowserProcessId"},
                                                {38, "get_CanGoBack"},
                                                {39, "get_CanGoForward"},
                                                {40, "GoBack"},
                                                {41, "GoForward"},
                                                {42, "GetDevToolsProtocolEventReceiver"},
                                                {43, "Stop"},
                                                {44, "add_NewWindowRequested"},
                                                {45, "remove_NewWindowRequested"},
                                                {46, "add_DocumentTitleChanged"},
                                                {47, "remove_DocumentTitleChanged"},
                                                {48, "get_DocumentTitle"},
                                                {49, "AddHostObjectToScript"},
                                                {50, "RemoveHostObjectFromScript"},
                                                {51, "OpenDevToolsWindow"},
                                                {52, "add_ContainsFullScreenElementChanged"},
                                                {53, "remove_ContainsFullScreenElementChanged"},
                                                {54, "get_ContainsFullScreenElement"},
                                                {55, "add_WebResourceRequested"},
                                                {56, "remove_WebResourceRequested"},
                                                {57, "AddWebResourceRequestedFilter"},
                                                {58, "RemoveWebResourceRequestedFilter"},
                                                {59, "add_WindowCloseRequested"},
                                                {60, "remove_WindowCloseRequested"}});
    // The table is nine getter and setter pairs, so property number n, counted from 0, has its
    // getter at 3 + 2n and its setter at 4 + 2n. AreDevToolsEnabled is number 4, which gives 11
    // and 12, and the last pair, number 8, gives 19 and 20.
    expectSlots<SettingsProbe>("ICoreWebView2Settings", {{3, "get_IsScriptEnabled"},
                                                         {4, "put_IsScriptEnabled"},
                                                         {5, "get_IsWebMessageEnabled"},
                                                         {6, "put_IsWebMessageEnabled"},
                                                         {7, "get_AreDefaultScriptDialogsEnabled"},
                                                         {8, "put_AreDefaultScriptDialogsEnabled"},
                                                         {9, "get_IsStatusBarEnabled"},
                                                         {10, "put_IsStatusBarEnabled"},
                                                         {11, "get_AreDevToolsEnabled"},
                                                         {12, "put_AreDevToolsEnabled"},
                                                         {13, "get_AreDefaultContextMenusEnabled"},
                                                         {14, "put_AreDefaultContextMenusEnabled"},
                                                         {15, "get_AreHostObjectsAllowed"},
                                                         {16, "put_AreHostObjectsAllowed"},
                                                         {17, "get_IsZoomControlEnabled"},
                                                         {18, "put_IsZoomControlEnabled"},
                                                         {19, "get_IsBuiltInErrorPageEnabled"},
                                                         {20, "put_IsBuiltInErrorPageEnabled"}});
}

// Argument objects are created by the runtime and merely read by the client, so an event handler
// relies on these slots as soon as it is invoked. Each expectSlots call builds its own probe, so
// the tables are independent and can be put in any order.
TEST(WebView2Slots, EventArgumentsMatchThePublishedOrder)
{
    expectSlots<WebMessageReceivedEventArgsProbe>(
        "ICoreWebView2WebMessageReceivedEventArgs",
        {{3, "get_Source"}, {4, "get_WebMessageAsJson"}, {5, "TryGetWebMessageAsString"}});
    expectSlots<PermissionRequestedEventArgsProbe>("ICoreWebView2PermissionRequestedEventArgs",
                                                   {{3, "get_Uri"},
                                                    {4, "get_PermissionKind"},
                                                    {5, "get_IsUserInitiated"},
                                                    {6, "get_State"},
                                                    {7, "put_State"},
                                                    {8, "GetDeferral"}});
    expectSlots<NavigationCompletedEventArgsProbe>(
        "ICoreWebView2NavigationCompletedEventArgs",
        {{3, "get_IsSuccess"}, {4, "get_WebErrorStatus"}, {5, "get_NavigationId"}});
    expectSlots<AcceleratorKeyPressedEventArgsProbe>("ICoreWebView2AcceleratorKeyPressedEventArgs",
                                                     {{3, "get_KeyEventKind"},
                                                      {4, "get_VirtualKey"},
                                                      {5, "get_KeyEventLParam"},
                                                      {6, "get_PhysicalKeyStatus"},
                                                      {7, "get_Handled"},
                                                      {8, "put_Handled"}});
    // With one row this proves little about order, but building the probe still confirms the
    // method's name and parameter type against the declaration.
    expectSlots<ProcessFailedEventArgsProbe>("ICoreWebView2ProcessFailedEventArgs",
                                             {{3, "get_ProcessFailedKind"}});
    expectSlots<WebResourceRequestedEventArgsProbe>("ICoreWebView2WebResourceRequestedEventArgs",
                                                    {{3, "get_Request"},
                                                     {4, "get_Response"},
                                                     {5, "put_Response"},
                                                     {6, "GetDeferral"},
                                                     {7, "get_ResourceContext"}});
}

// Covers the objects reached from a web resource event: the request, the response, their two kinds
// of header collection and the iterator over headers.
TEST(WebView2Slots, WebResourceObjectsMatchThePublishedOrder)
{
    expectSlots<WebResourceRequestProbe>("ICoreWebView2WebResourceRequest", {{3, "get_Uri"},
                                                                             {4, "put_Uri"},
                                                                             {5, "get_Method"},
                                                                             {6, "put_Method"},
                                                                             {7, "get_Content"},
                                                                             {8, "put_Content"},
                                                                             {9, "get_Headers"}});
    // The response headers have a getter and no setter, which breaks the pairing: content is 3 and
    // 4, headers 5 alone, and the status code pair therefore starts at 6, an even slot.
    expectSlots<WebResourceResponseProbe>("ICoreWebView2WebResourceResponse",
                                          {{3, "get_Content"},
                                           {4, "put_Content"},
                                           {5, "get_Headers"},
                                           {6, "get_StatusCode"},
                                           {7, "put_StatusCode"},
                                           {8, "get_ReasonPhrase"},
                                           {9, "put_ReasonPhrase"}});
    expectSlots<HttpRequestHeadersProbe>("ICoreWebView2HttpRequestHeaders", {{3, "GetHeader"},
                                                                             {4, "GetHeaders"},
                                                                             {5, "Contains"},
                                                                             {6, "SetHeader"},
                                                                             {7, "RemoveHeader"},
                                                                             {8, "GetIterator"}});
    expectSlots<HttpResponseHeadersProbe>("ICoreWebView2HttpResponseHeaders", {{3, "AppendHeader"},
                                                                               {4, "Contains"},
                                                                               {5, "GetHeader"},
                                                                               {6, "GetHeaders"},
                                                                               {7, "GetIterator"}});
    expectSlots<HttpHeadersCollectionIteratorProbe>(
        "ICoreWebView2HttpHeadersCollectionIterator",
        {{3, "GetCurrentHeader"}, {4, "get_HasCurrentHeader"}, {5, "MoveNext"}});
}

// For handlers the direction of the call is reversed: the client implements the object and the
// runtime calls into it. A handler declared with anything ahead of Invoke would put another method
// where the runtime expects slot 3.
TEST(WebView2Slots, EveryHandlerHasInvokeInSlotThree)
{
    // One table is shared by the handler checks, so the label given as the first argument is what
    // tells their failures apart.
    const std::vector<SlotRow> invoke{{3, "Invoke"}};
    expectSlots<HandlerProbe<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler, HRESULT,
                             ICoreWebView2Environment*>>("environment completed", invoke);
    expectSlots<HandlerProbe<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler, HRESULT,
                             ICoreWebView2Controller*>>("controller completed", invoke);
    expectSlots<HandlerProbe<ICoreWebView2WebMessageReceivedEventHandler, ICoreWebView2*,
                             ICoreWebView2WebMessageReceivedEventArgs*>>("web message", invoke);
    expectSlots<HandlerProbe<ICoreWebView2PermissionRequestedEventHandler, ICoreWebView2*,
                             ICoreWebView2PermissionRequestedEventArgs*>>("permission", invoke);
    expectSlots<HandlerProbe<ICoreWebView2WebResourceRequestedEventHandler, ICoreWebView2*,
                             ICoreWebView2WebResourceRequestedEventArgs*>>("web resource", invoke);
    expectSlots<HandlerProbe<ICoreWebView2NavigationCompletedEventHandler, ICoreWebView2*,
                             ICoreWebView2NavigationCompletedEventArgs*>>("navigation", invoke);
    // The sender here is the controller, while the other event handlers in this test receive the
    // web view. The probe's First argument has to follow that difference or it does not compile.
    expectSlots<
        HandlerProbe<ICoreWebView2AcceleratorKeyPressedEventHandler, ICoreWebView2Controller*,
                     ICoreWebView2AcceleratorKeyPressedEventArgs*>>("accelerator key", invoke);
    // Completion handlers take an HRESULT first, where event handlers take the sender. In this one
    // and the script result handler, the second argument is a string rather than an interface
    // pointer.
    expectSlots<HandlerProbe<ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler,
                             HRESULT, LPCWSTR>>("add script completed", invoke);
    expectSlots<HandlerProbe<ICoreWebView2ExecuteScriptCompletedHandler, HRESULT, LPCWSTR>>(
        "execute script completed", invoke);
    expectSlots<HandlerProbe<ICoreWebView2ProcessFailedEventHandler, ICoreWebView2*,
                             ICoreWebView2ProcessFailedEventArgs*>>("process failed", invoke);
}

// Pairs the id that the compiler takes from our declaration with the same id written out as text,
// so the expected value does not come from the header being tested.
struct IidRow
{
    const char* name;
    IID declared;
    // Written without braces; the test adds them before parsing.
    const wchar_t* published;
};

// Ids and slots fail in different ways, which is why both are tested. A wrong id makes
// QueryInterface refuse the object, whereas a right id with a wrong slot order gives a valid
// pointer whose calls reach the wrong methods.
TEST(WebView2Iids, DeclaredIdsEqualThePublishedOnes)
{
    // __uuidof reads the id attached to each interface declaration, so an interface with no id
    // attached would stop the build here. A row for a new interface needs the published text
    // copied in, not a value derived from the declaration, or it would compare the header with
    // itself.
    const IidRow rows[] = {
        {"Environment", __uuidof(ICoreWebView2Environment),
         L"b96d755e-0319-4e92-a296-23436f46a1fc"},
        {"Controller", __uuidof(ICoreWebView2Controller), L"4d00c0d1-9434-4eb6-8078-8697a560334f"},
        {"WebView", __uuidof(ICoreWebView2), L"76eceacb-0462-4d94-ac83-423a6793775e"},
        {"Settings", __uuidof(ICoreWebView2Settings), L"e562e4f0-d7fa-43ac-8d71-c05150499f00"},
        {"WebMessageReceivedEventArgs", __uuidof(ICoreWebView2WebMessageReceivedEventArgs),
         L"0f99a40c-e962-4207-9e92-e3d542eff849"},
        {"PermissionRequestedEventArgs", __uuidof(ICoreWebView2PermissionRequestedEventArgs),
         L"973ae2ef-ff18-4894-8fb2-3c758f046810"},
        {"EnvironmentCompletedHandler",
         __uuidof(ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler),
         L"4e8a3389-c9d8-4bd2-b6b5-124fee6cc14d"},
        {"ControllerCompletedHandler",
         __uuidof(ICoreWebView2CreateCoreWebView2ControllerCompletedHandler),
         L"6c4819f3-c9b7-4260-8127-c9f5bde7f68c"},
        {"WebMessageReceivedEventHandler", __uuidof(ICoreWebView2WebMessageReceivedEventHandler),
         L"57213f19-00e6-49fa-8e07-898ea01ecbd2"},
        {"PermissionRequestedEventHandler", __uuidof(ICoreWebView2PermissionRequestedEventHandler),
         L"15e1c6a3-c72a-4df3-91d7-d097fbec6bfd"},
        {"WebResourceRequestedEventHandler",
         __uuidof(ICoreWebView2WebResourceRequestedEventHandler),
         L"ab00b74c-15f1-4646-80e8-e76341d25d71"},
        {"NavigationCompletedEventHandler", __uuidof(ICoreWebView2NavigationCompletedEventHandler),
         L"d33a35bf-1c49-4f98-93ab-006e0533fe1c"},
        {"AcceleratorKeyPressedEventHandler",
         __uuidof(ICoreWebView2AcceleratorKeyPressedEventHandler),
         L"b29c7e28-fa79-41a8-8e44-65811c76dcb2"},
        {"AddScriptCompletedHandler",
         __uuidof(ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler),
         L"b99369f3-9b11-47b5-bc6f-8e7895fcea17"},
        {"ExecuteScriptCompletedHandler", __uuidof(ICoreWebView2ExecuteScriptCompletedHandler),
         L"49511172-cc67-4bca-9923-137112f4c4cc"},
        {"NavigationCompletedEventArgs", __uuidof(ICoreWebView2NavigationCompletedEventArgs),
         L"30d68b7d-20d9-4752-a9ca-ec8448fbb5c1"},
        {"AcceleratorKeyPressedEventArgs", __uuidof(ICoreWebView2AcceleratorKeyPressedEventArgs),
         L"9f760f8a-fb79-42be-9990-7b56900fa9c7"},
        {"WebResourceRequestedEventArgs", __uuidof(ICoreWebView2WebResourceRequestedEventArgs),
         L"453e667f-12c7-49d4-be6d-ddbe7956f57a"},
        {"WebResourceRequest", __uuidof(ICoreWebView2WebResourceRequest),
         L"97055cd4-512c-4264-8b5f-e3f446cea6a5"},
        {"WebResourceResponse", __uuidof(ICoreWebView2WebResourceResponse),
         L"aafcc94f-fa27-48fd-97df-830ef75aaec9"},
        {"HttpRequestHeaders", __uuidof(ICoreWebView2HttpRequestHeaders),
         L"e86cac0e-5523-465c-b536-8fb9fc8c8c60"},
        {"HttpResponseHeaders", __uuidof(ICoreWebView2HttpResponseHeaders),
         L"03c5ff5a-9b45-4a88-881c-89a9f328619c"},
        {"HttpHeadersCollectionIterator", __uuidof(ICoreWebView2HttpHeadersCollectionIterator),
         L"0702fc30-f43b-47bb-ab52-a42cb552ad9f"},
        {"ProcessFailedEventHandler", __uuidof(ICoreWebView2ProcessFailedEventHandler),
         L"79e0aea4-990b-42d9-aa1d-0fcc2e5bc7f1"},
        {"ProcessFailedEventArgs", __uuidof(ICoreWebView2ProcessFailedEventArgs),
         L"8155a9a4-1474-4a86-8cae-151b0fa6b8ca"},
    };
    for (const IidRow& row : rows)
    {
        IID published{};
        // IIDFromString accepts the registry form, with braces around the id. The joined text is
        // kept in a named string so that the pointer passed on the next line stays valid.
        const std::wstring braced = std::wstring(L"{") + row.published + L"}";
        // Checks the table before the declaration: a mistyped id stops the test as a parse failure
        // and is not reported as a wrong declaration. Being an ASSERT, it also leaves the later
        // rows unchecked.
        ASSERT_EQ(IIDFromString(braced.c_str(), &published), S_OK) << row.name;
        // The comparison is between the 128-bit values, so upper or lower case in the text makes
        // no difference. It is an EXPECT so that all differing ids appear in one run.
        EXPECT_TRUE(IsEqualIID(row.declared, published)) << row.name;
    }
}

// The stand-in's real objects, reached through our declarations.
class WebView2Objects : public ::testing::Test
{
  protected:
    // The steps depend on one another: COM first, then the library, then the environment variable,
    // then the session that uses them, and last the settings object obtained from the session's
    // web view. A failed ASSERT ends SetUp at that step, and GoogleTest then skips the test body.
    void SetUp() override
    {
        // SUCCEEDED is used in place of a comparison with S_OK because COM returns S_FALSE when
        // the thread is already initialised in the same mode. That result also counts as an
        // initialisation and needs its own CoUninitialize, which TearDown provides.
        ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)));
        ASSERT_TRUE(library.loaded()) << "cannot load " << QUILLMERE_STANDIN_DLL;
        library.reset();
        // The environment belongs to the whole process, so a value set by other code in it would
        // still be present. It is overwritten before start() so that the session begins from a
        // known setting.
        SetEnvironmentVariableW(configurationVariable, L"");
        ASSERT_EQ(session.start(library, nullptr), S_OK);
        // Taking the address of a ComPtr releases what it held and exposes the raw pointer for the
        // call to fill. The reference that arrives is then owned by the fixture until TearDown.
        ASSERT_EQ(session.webView->get_Settings(&settings), S_OK);
    }
    // GoogleTest calls this even when SetUp stopped at an ASSERT, so the pointers may still be
    // empty; resetting an empty ComPtr does nothing.
    void TearDown() override
    {
        // Interface pointers are given up here explicitly because the members are destroyed only
        // with the fixture, after TearDown has returned. Left to that, their Release calls would
        // come after CoUninitialize.
        settings.Reset();
        // Assigning a fresh session drops the old environment, controller and web view now, ahead
        // of the library reset and the end of COM on this thread.
        session = {};
        library.reset();
        CoUninitialize();
    }

    // A reference, so the library object is not owned by the fixture and outlives each test; that
    // is why it is reset at both ends. The L prefix on the neighbouring literal makes the joined
    // path a wide string, so the macro must expand to a plain string literal, which SetUp also
    // prints in its narrow form.
    StandinLibrary& library = standinLibrary(L"" QUILLMERE_STANDIN_DLL);
    StandinSession session;
    ComPtr<ICoreWebView2Settings> settings;
};

// Tests both halves of QueryInterface on live objects: the id that our header declares must be
// accepted, and an id belonging to a different object must be refused.
TEST_F(WebView2Objects, ObjectsAnswerTheirOwnIidsAndRefuseOthers)
{
    struct Row
    {
        const char* name;
        // Borrowed without AddRef; the fixture's session and settings keep the objects alive while
        // the rows are in use.
        IUnknown* object;
        IID own;
    };
    const Row rows[] = {
        {"environment", session.environment.Get(), __uuidof(ICoreWebView2Environment)},
        {"controller", session.controller.Get(), __uuidof(ICoreWebView2Controller)},
        {"web view", session.webView.Get(), __uuidof(ICoreWebView2)},
        {"settings", settings.Get(), __uuidof(ICoreWebView2Settings)},
    };
    for (const Row& row : rows)
    {
        ComPtr<IUnknown> answer;
        // The answer is held as IUnknown whatever id was asked for. This works because a COM
        // interface begins with the three IUnknown slots, so the ComPtr can release it correctly
        // at the end of each pass.
        EXPECT_EQ(row.object->QueryInterface(row.own, &answer), S_OK) << row.name;
        // Stricter than COM itself, which promises a stable pointer only for queries for IUnknown.
        // Here the object's own interface must come back at the same address.
        EXPECT_EQ(answer.Get(), row.object) << row.name;
        ComPtr<IUnknown> refused;
        // Chooses an id that the object does not own. The environment row is asked for
        // ICoreWebView2, and the controller, web view and settings rows are asked for
        // ICoreWebView2Environment. A fixed id would fail for one row, since some object would
        // rightly accept it.
        EXPECT_EQ(row.object->QueryInterface(__uuidof(ICoreWebView2Environment) == row.own
                                                 ? __uuidof(ICoreWebView2)
                                                 : __uuidof(ICoreWebView2Environment),
                                             &refused),
                  E_NOINTERFACE)
            << row.name;
        // The ComPtr starts out null, so this fails if the refused call still stored a pointer,
        // which its caller would then have to release.
        EXPECT_EQ(refused.Get(), nullptr) << row.name;
    }
}

TEST_F(WebView2Objects, SimpleValuesRoundTrip)
{
    // Starts as TRUE, the opposite of what is written, so a getter that returned S_OK without
    // storing anything would be caught.
    BOOL value = TRUE;
    ASSERT_EQ(session.controller->put_IsVisible(FALSE), S_OK);
    ASSERT_EQ(session.controller->get_IsVisible(&value), S_OK);
    EXPECT_EQ(value, FALSE);

    ASSERT_EQ(settings->put_IsScriptEnabled(FALSE), S_OK);
    // The two settings receive opposite values, and both are written before either is read. A
    // getter or setter that reached the neighbouring property would then return the wrong one of
    // the two.
    ASSERT_EQ(settings->put_IsWebMessageEnabled(TRUE), S_OK);
    ASSERT_EQ(settings->get_IsScriptEnabled(&value), S_OK);
    EXPECT_EQ(value, FALSE);
    ASSERT_EQ(settings->get_IsWebMessageEnabled(&value), S_OK);
    EXPECT_EQ(value, TRUE);
}

// Checks arguments that the slot tests never pass. On x64 a RECT has 16 bytes and travels as a
// pointer to a copy, while a double goes in a floating-point register. A declaration that took
// either of them differently could have the right slot and still deliver a wrong value.
TEST_F(WebView2Objects, StructAndDoubleByValueRoundTrip)
{
    // Four different non-zero values, so exchanged fields show up, and so does a field left at the
    // zero that `read` starts with.
    const RECT written{11, 22, 333, 4444};
    RECT read{};
    ASSERT_EQ(session.controller->put_Bounds(written), S_OK);
    ASSERT_EQ(session.controller->get_Bounds(&read), S_OK);
    EXPECT_EQ(read.left, 11);
    EXPECT_EQ(read.top, 22);
    EXPECT_EQ(read.right, 333);
    EXPECT_EQ(read.bottom, 4444);

    double zoom = 0;
    ASSERT_EQ(session.controller->put_ZoomFactor(1.25), S_OK);
    ASSERT_EQ(session.controller->get_ZoomFactor(&zoom), S_OK);
    // Exact comparison is sound here because 1.25 is 5/4, which binary floating point holds
    // without rounding. A value such as 1.1 would also survive plain copying, but not a detour
    // through float.
    EXPECT_EQ(zoom, 1.25);
}

// Registers two handlers, removes both by token, then triggers both events and expects silence.
// The removals must come before the triggers. The handlers are locals that end with the test body,
// ahead of TearDown, so neither should still be registered by then.
TEST_F(WebView2Objects, TokensPassedByValueRemoveTheirHandler)
{
    WebMessageHandler messages(nullptr);
    NavigationCompletedHandler navigations(nullptr);
    EventRegistrationToken messageToken{};
    EventRegistrationToken navigationToken{};
    ASSERT_EQ(session.webView->add_WebMessageReceived(&messages, &messageToken), S_OK);
    ASSERT_EQ(session.webView->add_NavigationCompleted(&navigations, &navigationToken), S_OK);
    // Different tokens make the later search of the records meaningful: a removal carrying the
    // navigation token could not be mistaken for this one.
    EXPECT_NE(messageToken.value, navigationToken.value);

    ASSERT_EQ(session.webView->remove_WebMessageReceived(messageToken), S_OK);
    ASSERT_EQ(session.webView->remove_NavigationCompleted(navigationToken), S_OK);
    ASSERT_EQ(library.postWebMessage(L"after removal"), S_OK);
    ASSERT_EQ(session.webView->Navigate(L"https://example.test/"), S_OK);
    // The counts are read after pending work has been pumped. Checked sooner, they could be zero
    // merely because nothing had been delivered yet.
    pumpPending();
    EXPECT_EQ(messages.calls, 0);
    EXPECT_EQ(navigations.calls, 0);

    // Silence alone does not show that the token arrived intact, so the record of the call is
    // searched as well. For a token value of 7 the text sought is "remove_WebMessageReceived 7"; a
    // token damaged on the way in would have left a different number.
    const std::vector<std::string> records = library.records();
    EXPECT_NE(std::find(records.begin(), records.end(),
                        "remove_WebMessageReceived " + std::to_string(messageToken.value)),
              records.end());
}

TEST_F(WebView2Objects, ScriptResultReachesTheHandlerAsJson)
{
    // E_PENDING marks the handler as not yet called. If it never ran, the check for S_OK below
    // would fail instead of passing on a default value of zero.
    HRESULT code = E_PENDING;
    std::wstring json;
    // The lambda writes to `code` and `json` by reference, so both are declared before the handler
    // and outlive it. The handler in turn must stay in scope until pumpPending has delivered the
    // result.
    ExecuteScriptHandler done(
        [&](HRESULT errorCode, LPCWSTR result)
        {
            code = errorCode;
            // The text is copied because the pointer belongs to the caller and need not stay valid
            // after Invoke returns. A null result becomes a readable marker, as building a
            // std::wstring from a null pointer is undefined.
            json = result ? result : L"(null)";
            return S_OK;
        });
    ASSERT_EQ(session.webView->ExecuteScript(L"1+1", &done), S_OK);
    pumpPending();
    EXPECT_EQ(code, S_OK);
    // The result is JSON text, so the number arrives as the single character 2 without quotes. A
    // script that gave a string would yield the quotes as part of the text.
    EXPECT_EQ(json, L"2");
}

// Ties the slot and id checks together on a real object: the pointer comes out of the controller's
// last slot, and As() then queries it with the id from our declaration.
TEST_F(WebView2Objects, ControllerHandsOutAWebViewAnsweringItsIid)
{
    ComPtr<ICoreWebView2> webView;
    ASSERT_EQ(session.controller->get_CoreWebView2(&webView), S_OK);
    // An ASSERT, because As() calls QueryInterface through this pointer and a null one must not
    // get that far.
    ASSERT_NE(webView.Get(), nullptr);
    ComPtr<ICoreWebView2> again;
    EXPECT_EQ(webView.As(&again), S_OK);
}
} // namespace
