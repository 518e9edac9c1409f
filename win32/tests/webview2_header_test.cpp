// Holds our WebView2 declarations (win32/webview2.hpp) against Microsoft's own WebView2.h from
// the SDK package: every interface we declare has Microsoft's IID, in numbers and in the text
// that an MSVC build reads, each of our methods sits in the vtable slot that Microsoft's C vtable
// gives it and takes parameters of the same types (ours standing for Microsoft's), no slot is
// left out before our last one, every enum of ours is int like Microsoft's and each of its names
// is Microsoft's with the same value (all of them: our header declares each enum from one list,
// which this test reads whole), and every struct layout we declare is Microsoft's. Every interface
// and struct field that we declare must have a row here. Every difference is reported by name,
// not only the first.

// clang-format off
// The Windows headers first, in their C++ form. Microsoft's header then goes into a namespace of
// its own in its C form (CINTERFACE), whose ...Vtbl structures give every method's slot as an
// offset; its own includes of the Windows headers are no-ops by then. It comes before ours
// because its `typedef interface X X;` lines would otherwise name our types instead of
// declaring its own.
#include <windows.h>
#include <rpc.h>
#include <rpcndr.h>
#include <unknwn.h>
#include <objidl.h>
#include <oaidl.h>
#include <eventtoken.h>

namespace microsoft
{
#define CINTERFACE
#include <WebView2.h>
#undef CINTERFACE
} // namespace microsoft

#include <optional>
#include <string>
#include <type_traits>
#include <vector>

// The name of a WebView2 type (an interface, enum or struct), ours or Microsoft's, so that a
// parameter's type can be named in both declarations; null for every other type.
template <typename T> constexpr const char* typeName = nullptr;
// The type of ours that stands for Microsoft's `T`: ours of the same name for a WebView2 type,
// `T` itself for the Windows types that both declarations share, through pointers and const.
template <typename T> struct OursFor
{
    using type = T;
};
template <typename T> struct OursFor<T*>
{
    using type = typename OursFor<T>::type*;
};
template <typename T> struct OursFor<const T>
{
    using type = const typename OursFor<T>::type;
};
#define QUILLMERE_NAME_TYPE(name)                                                                  \
    template <> constexpr const char* typeName<::name> = #name;                                    \
    template <> constexpr const char* typeName<microsoft::name> = #name;                           \
    template <> struct OursFor<microsoft::name>                                                    \
    {                                                                                              \
        using type = ::name;                                                                       \
    };

// Lists every interface that our header declares with an IID (with the IID's text), and every
// enum and struct, by counter value, and names it.
template <int Counter> struct DeclaredInterface;
template <int Counter> struct DeclaredType;
template <typename T> constexpr const char* ourIidText = nullptr;
#define QUILLMERE_WEBVIEW2_DECLARED(declared, text)                                                \
    template <> struct DeclaredInterface<__COUNTER__>                                              \
    {                                                                                              \
        static constexpr const char* name = #declared;                                             \
    };                                                                                             \
    template <> constexpr const char* ourIidText<::declared> = text;                               \
    QUILLMERE_NAME_TYPE(declared)
#define QUILLMERE_WEBVIEW2_DECLARED_TYPE(declared)                                                 \
    template <> struct DeclaredType<__COUNTER__>                                                   \
    {                                                                                              \
        static constexpr const char* name = #declared;                                             \
    };                                                                                             \
    QUILLMERE_NAME_TYPE(declared)
// One enumerator of ours, with its value, and Microsoft's value of the same name in the same enum
// (none when Microsoft's enum has no such name). `Ours` and `Theirs` are the enum types where the
// row is made.
struct EnumValue
{
    std::string name;
    long long ours;
    std::optional<long long> theirs;
};
#define QUILLMERE_ENUM_VALUE(Value, number)                                                        \
    EnumValue{#Value, static_cast<long long>(Ours::Value), [](const auto* type) {                  \
        using Enum = std::remove_cvref_t<decltype(*type)>;                                         \
        if constexpr (requires { Enum::Value; })                                                   \
            return std::optional<long long>(static_cast<long long>(Enum::Value));                  \
        else                                                                                       \
            return std::optional<long long>();                                                     \
    }(static_cast<const Theirs*>(nullptr))},
// Every enum of ours comes with the list that is its whole body, so all its values are known.
#define QUILLMERE_WEBVIEW2_DECLARED_ENUM(declared, VALUES)                                         \
    template <> struct DeclaredType<__COUNTER__>                                                   \
    {                                                                                              \
        static constexpr const char* name = #declared;                                             \
        using Ours = ::declared;                                                                   \
        using Theirs = microsoft::declared;                                                        \
        static std::vector<EnumValue> values() { return {VALUES(QUILLMERE_ENUM_VALUE)}; }          \
    };                                                                                             \
    QUILLMERE_NAME_TYPE(declared)
constexpr int firstDeclared = __COUNTER__ + 1;
#include "win32/webview2.hpp"
constexpr int endDeclared = __COUNTER__;

// The interfaces that our header only passes through, declared without an IID.
#define QUILLMERE_PASSED_THROUGH(X)                                                                \
    X(ICoreWebView2EnvironmentOptions) X(ICoreWebView2Deferral)                                    \
    X(ICoreWebView2NewBrowserVersionAvailableEventHandler)                                         \
    X(ICoreWebView2ZoomFactorChangedEventHandler) X(ICoreWebView2MoveFocusRequestedEventHandler)   \
    X(ICoreWebView2FocusChangedEventHandler) X(ICoreWebView2NavigationStartingEventHandler)        \
    X(ICoreWebView2ContentLoadingEventHandler) X(ICoreWebView2SourceChangedEventHandler)           \
    X(ICoreWebView2HistoryChangedEventHandler) X(ICoreWebView2ScriptDialogOpeningEventHandler)     \
    X(ICoreWebView2CapturePreviewCompletedHandler)                                                 \
    X(ICoreWebView2CallDevToolsProtocolMethodCompletedHandler)                                     \
    X(ICoreWebView2DevToolsProtocolEventReceiver) X(ICoreWebView2NewWindowRequestedEventHandler)   \
    X(ICoreWebView2DocumentTitleChangedEventHandler)                                               \
    X(ICoreWebView2ContainsFullScreenElementChangedEventHandler)                                   \
    X(ICoreWebView2WindowCloseRequestedEventHandler)
QUILLMERE_PASSED_THROUGH(QUILLMERE_NAME_TYPE)
// clang-format on

#include <gtest/gtest.h>

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

namespace
{
// The vtable slot of a virtual method, read from its member-function pointer: in the Itanium C++
// ABI that g++ and clang use for mingw-w64, a pointer to a virtual method holds 1 + the method's
// byte offset in the vtable, and a this-adjustment of 0 under single inheritance. -1 when the
// pointer does not have that form.
template <typename Method> int ourSlot(Method method)
{
    // Anything that is not a member pointer, such as a static member function, is turned away at
    // compile time instead of having its bits misread as a slot.
    static_assert(std::is_member_function_pointer_v<Method>);
    // The two words of a member-function pointer in the order the ABI stores them. The fields only
    // name the bits; no function is ever called through them.
    struct Representation
    {
        std::uintptr_t pointer;
        std::ptrdiff_t adjustment;
    };
    // Stops the build on an ABI whose member pointers have another size. Microsoft's own C++ ABI,
    // for one, uses a single pointer for a class with single inheritance, and the reading below
    // would mean nothing there.
    static_assert(sizeof(Method) == sizeof(Representation));
    const auto bits = std::bit_cast<Representation>(method);
    // An even first word is the address of a non-virtual function, which has no slot. A nonzero
    // adjustment means that the method belongs to a base at another offset, so its slot would be
    // in a different vtable than the one compared here.
    if ((bits.pointer & 1) == 0 || bits.adjustment != 0)
        return -1;
    // In a 64-bit build, Release holds 1 + 2 * 8 = 17, and (17 - 1) / 8 gives slot 2.
    return static_cast<int>((bits.pointer - 1) / sizeof(void*));
}

// A method added after an interface's own takes the first slot past them, which makes it the
// number of slots the interface has.
template <typename Interface> struct AfterLast : Interface
{
    // Being pure, it needs no body, and no object of this type is ever made; only its member
    // pointer is read. The name and parameter list must not match a virtual method of Interface,
    // because it would then override that method and take over its slot instead of getting a new
    // one.
    virtual void afterLast() = 0;
};
// For an interface with IUnknown's three methods and five of its own, slots 0 to 7 are taken,
// afterLast lands in slot 8, and the count is 8. The count comes from the declaration itself, so
// it also includes methods that no list in this test mentions.
template <typename Interface> int ourSlotCount()
{
    return ourSlot(&AfterLast<Interface>::afterLast);
}

// What the ABI sees of a type: its kind, size and constness, and the name of a WebView2 type
// (which the ABI does not see, but which decides what the value means). Any other class behind a
// pointer is an "object".
template <typename T, bool pointedTo = false> std::string shapeOf()
{
    const std::string constness = std::is_const_v<T> ? "const " : "";
    using U = std::remove_cv_t<T>;
    if constexpr (std::is_pointer_v<U>)
        return constness + "pointer to " + shapeOf<std::remove_pointer_t<U>, true>();
    else if constexpr (std::is_void_v<U>)
        return constness + "void";
    else if constexpr (std::is_class_v<U> && pointedTo)
        return constness + (typeName<U> != nullptr ? typeName<U> : "object");
    else if constexpr (std::is_class_v<U>)
        return constness + (typeName<U> != nullptr ? std::string(typeName<U>) + ", " : "") +
               "struct of " + std::to_string(sizeof(U)) + " bytes";
    else if constexpr (std::is_enum_v<U>)
        return constness + (typeName<U> != nullptr ? std::string(typeName<U>) + ", " : "") +
               "enum of " + std::to_string(sizeof(U)) + " bytes";
    else if constexpr (std::is_floating_point_v<U>)
        return constness + "float of " + std::to_string(sizeof(U)) + " bytes";
    else if constexpr (std::is_integral_v<U>)
    {
        return constness + (std::is_signed_v<U> ? "signed" : "unsigned") + " integer of " +
               std::to_string(sizeof(U)) + " bytes";
    }
    else
        return constness + "something else";
}

// Builds the text by which two methods are compared and which is also printed when they differ. A
// method that takes one LPCWSTR and returns HRESULT reads "takes (pointer to const unsigned
// integer of 2 bytes) and returns signed integer of 4 bytes".
template <typename Result, typename... Parameters> std::string signatureText()
{
    // The comma fold runs from left to right, so the shapes stay in parameter order and two
    // swapped parameters of different shape give different texts. The empty() test keeps a
    // separator from leading the list; a method without parameters gives "takes ()".
    std::string parameters;
    ((parameters += (parameters.empty() ? "" : ", ") + shapeOf<Parameters>()), ...);
    return "takes (" + parameters + ") and returns " + shapeOf<Result>();
}

// Our methods are members; Microsoft's C vtable holds plain function pointers whose first
// parameter is the object.
template <typename> struct Signature;
// The class is matched and then ignored, since the object is implied on our side. The pattern fits
// methods without qualifiers; a const method would find no specialization and fail to compile.
template <typename Result, typename Class, typename... Parameters>
struct Signature<Result (Class::*)(Parameters...)>
{
    static std::string text() { return signatureText<Result, Parameters...>(); }
};
// This is split off from Parameters and dropped, so that the remaining list lines up with that of
// our member function. Were it kept, every one of Microsoft's signatures would have one parameter
// more than ours.
template <typename Result, typename This, typename... Parameters>
struct Signature<Result (*)(This, Parameters...)>
{
    static std::string text() { return signatureText<Result, Parameters...>(); }
};

// Whether our method takes and returns exactly the types that stand for Microsoft's.
template <typename OurMethod, typename TheirPointer> struct SameTypes : std::false_type
{
};
template <typename Result, typename Class, typename... Parameters, typename TheirResult,
          typename This, typename... TheirParameters>
struct SameTypes<Result (Class::*)(Parameters...), TheirResult (*)(This, TheirParameters...)>
    : std::is_same<std::tuple<Result, Parameters...>,
                   std::tuple<typename OursFor<TheirResult>::type,
                              typename OursFor<TheirParameters>::type...>>
{
};

// Gives both IIDs in the usual 8-4-4-4-12 form, so that a reported mismatch can be searched for in
// either header.
std::string iidText(const IID& iid)
{
    // The text takes 32 hex digits, 4 dashes and the terminating null, 37 characters in all, so it
    // fits without being cut.
    char text[40];
    std::snprintf(text, sizeof text, "%08lx-%04x-%04x-%02x%02x-%02x%02x%02x%02x%02x%02x",
                  static_cast<unsigned long>(iid.Data1), iid.Data2, iid.Data3, iid.Data4[0],
                  iid.Data4[1], iid.Data4[2], iid.Data4[3], iid.Data4[4], iid.Data4[5],
                  iid.Data4[6], iid.Data4[7]);
    return text;
}

// Microsoft's slot and signature of one method, or slot -1 when its vtable has no such method;
// `sameTypes` says whether ours has the types that stand for Microsoft's.
struct TheirMethod
{
    int slot = -1;
    std::string signature;
    bool sameTypes = false;
};

// One interface of ours beside Microsoft's C vtable; collects the differences as sentences.
template <typename Ours, typename TheirTable> class InterfaceCheck
{
  public:
    InterfaceCheck(std::string name, const IID& theirIid) : name_(std::move(name))
    {
        if (!IsEqualIID(__uuidof(Ours), theirIid))
        {
            differences_.push_back(name_ + ": IID " + iidText(__uuidof(Ours)) + " in ours, " +
                                   iidText(theirIid) + " in Microsoft's");
        }
        // What an MSVC build takes from __declspec(uuid(...)) instead of the numbers.
        if (ourIidText<Ours> == nullptr || ourIidText<Ours> != iidText(theirIid))
        {
            differences_.push_back(name_ + ": IID text \"" +
                                   (ourIidText<Ours> ? ourIidText<Ours> : "(none)") +
                                   "\" in ours, " + iidText(theirIid) + " in Microsoft's");
        }
    }

    // `lookup` gets a null TheirTable pointer and uses it in unevaluated contexts only.
    template <typename Method, typename Lookup>
    void method(const char* method, Method ours, Lookup lookup)
    {
        const std::string where = name_ + "::" + method;
        const int slot = ourSlot(ours);
        checked_.insert(slot);
        const TheirMethod theirs = lookup(static_cast<const TheirTable*>(nullptr));
        if (theirs.slot < 0)
        {
            differences_.push_back(where + ": in ours (slot " + std::to_string(slot) +
                                   "), not in Microsoft's");
            return;
        }
        if (slot != theirs.slot)
        {
            differences_.push_back(where + ": slot " + std::to_string(slot) + " in ours, slot " +
                                   std::to_string(theirs.slot) + " in Microsoft's");
        }
        const std::string signature = Signature<Method>::text();
        if (signature != theirs.signature)
        {
            differences_.push_back(where + ": " + signature + " in ours, " + theirs.signature +
                                   " in Microsoft's");
        }
        else if (!theirs.sameTypes)
        {
            differences_.push_back(where + ": " + signature +
                                   " in both, but the types are not the ones that stand for "
                                   "Microsoft's");
        }
    }

    // Every slot of ours past IUnknown's must have been checked above, so that none of Microsoft's
    // slots before our last one can be missing from ours.
    std::vector<std::string> differences()
    {
        // To be called once, after all the rows: it adds to the collected sentences, so an earlier
        // call would report slots that are still to be checked, and a second call would repeat its
        // findings.
        const int ours = ourSlotCount<Ours>();
        // Microsoft's C table is a struct made up of function pointers, one for each slot and
        // IUnknown's three among them, so its size divided by the pointer size is the slot count.
        const int theirs = static_cast<int>(sizeof(TheirTable) / sizeof(void*));
        // Slots 0 to 2 are QueryInterface, AddRef and Release, which no method list names.
        // Everything from 3 up to our last slot needs a row.
        for (int slot = 3; slot < ours; ++slot)
        {
            if (!checked_.contains(slot))
            {
                differences_.push_back(name_ + ": slot " + std::to_string(slot) +
                                       " of ours is in no row of this test's table");
            }
        }
        // Only a surplus is a difference. Our declaration may end before Microsoft's does, because
        // leaving out methods at the end moves none of the slots in front of them.
        if (ours > theirs)
        {
            differences_.push_back(name_ + ": " + std::to_string(ours) + " slots in ours, " +
                                   std::to_string(theirs) + " in Microsoft's");
        }
        return differences_;
    }

  private:
    std::string name_;
    // Slots as our own declaration numbers them, not Microsoft's. A set suffices, since only
    // presence matters and the rows may come in any order.
    std::set<int> checked_;
    std::vector<std::string> differences_;
};

// clang-format off
#define QUILLMERE_METHOD(Method)                                                                   \
    check.method(#Method, &Ours::Method, [](const auto* table) {                                   \
        using Table = std::remove_cvref_t<decltype(*table)>;                                       \
        if constexpr (requires { table->Method; })                                                 \
            return TheirMethod{static_cast<int>(offsetof(Table, Method) / sizeof(void*)),          \
                               Signature<decltype(Table::Method)>::text(),                         \
                               SameTypes<decltype(&Ours::Method), decltype(Table::Method)>::value}; \
        else                                                                                       \
            return TheirMethod{};                                                                  \
    });

// The differences of one interface; METHODS lists every method that we declare on it.
#define QUILLMERE_INTERFACE(Name, METHODS)                                                         \
    {#Name, [] {                                                                                   \
        using Ours = ::Name;                                                                       \
        InterfaceCheck<Ours, microsoft::Name##Vtbl> check(#Name, microsoft::IID_##Name);           \
        METHODS(QUILLMERE_METHOD)                                                                  \
        return check.differences();                                                                \
    }()}

#define QUILLMERE_ENVIRONMENT(X)                                                                   \
    X(CreateCoreWebView2Controller) X(CreateWebResourceResponse) X(get_BrowserVersionString)       \
    X(add_NewBrowserVersionAvailable) X(remove_NewBrowserVersionAvailable)
#define QUILLMERE_CONTROLLER(X)                                                                    \
    X(get_IsVisible) X(put_IsVisible) X(get_Bounds) X(put_Bounds) X(get_ZoomFactor)                \
    X(put_ZoomFactor) X(add_ZoomFactorChanged) X(remove_ZoomFactorChanged)                         \
    X(SetBoundsAndZoomFactor) X(MoveFocus) X(add_MoveFocusRequested) X(remove_MoveFocusRequested)  \
    X(add_GotFocus) X(remove_GotFocus) X(add_LostFocus) X(remove_LostFocus)                        \
    X(add_AcceleratorKeyPressed) X(remove_AcceleratorKeyPressed) X(get_ParentWindow)               \
    X(put_ParentWindow) X(NotifyParentWindowPositionChanged) X(Close) X(get_CoreWebView2)
#define QUILLMERE_WEBVIEW(X)                                                                       \
    X(get_Settings) X(get_Source) X(Navigate) X(NavigateToString) X(add_NavigationStarting)        \
    X(remove_NavigationStarting) X(add_ContentLoading) X(remove_ContentLoading)                    \
    X(add_SourceChanged) X(remove_SourceChanged) X(add_HistoryChanged) X(remove_HistoryChanged)    \
    X(add_NavigationCompleted) X(remove_NavigationCompleted) X(add_FrameNavigationStarting)        \
    X(remove_FrameNavigationStarting) X(add_FrameNavigationCompleted)                              \
    X(remove_FrameNavigationCompleted) X(add_ScriptDialogOpening) X(remove_ScriptDialogOpening)    \
    X(add_PermissionRequested) X(remove_PermissionRequested) X(add_ProcessFailed)                  \
    X(remove_ProcessFailed) X(AddScriptToExecuteOnDocumentCreated)                                 \
    X(RemoveScriptToExecuteOnDocumentCreated) X(ExecuteScript) X(CapturePreview) X(Reload)         \
    X(PostWebMessageAsJson) X(PostWebMessageAsString) X(add_WebMessageReceived)                    \
    X(remove_WebMessageReceived) X(CallDevToolsProtocolMethod) X(get_BrowserProcessId)             \
    X(get_CanGoBack) X(get_CanGoForward) X(GoBack) X(GoForward)                                    \
    X(GetDevToolsProtocolEventReceiver) X(Stop) X(add_NewWindowRequested)                          \
    X(remove_NewWindowRequested) X(add_DocumentTitleChanged) X(remove_DocumentTitleChanged)        \
    X(get_DocumentTitle) X(AddHostObjectToScript) X(RemoveHostObjectFromScript)                    \
    X(OpenDevToolsWindow) X(add_ContainsFullScreenElementChanged)                                  \
    X(remove_ContainsFullScreenElementChanged) X(get_ContainsFullScreenElement)                    \
    X(add_WebResourceRequested) X(remove_WebResourceRequested) X(AddWebResourceRequestedFilter)    \
    X(RemoveWebResourceRequestedFilter) X(add_WindowCloseRequested) X(remove_WindowCloseRequested)
#define QUILLMERE_SETTINGS(X)                                                                      \
    X(get_IsScriptEnabled) X(put_IsScriptEnabled) X(get_IsWebMessageEnabled)                       \
    X(put_IsWebMessageEnabled) X(get_AreDefaultScriptDialogsEnabled)                               \
    X(put_AreDefaultScriptDialogsEnabled) X(get_IsStatusBarEnabled) X(put_IsStatusBarEnabled)      \
    X(get_AreDevToolsEnabled) X(put_AreDevToolsEnabled) X(get_AreDefaultContextMenusEnabled)       \
    X(put_AreDefaultContextMenusEnabled) X(get_AreHostObjectsAllowed) X(put_AreHostObjectsAllowed) \
    X(get_IsZoomControlEnabled) X(put_IsZoomControlEnabled) X(get_IsBuiltInErrorPageEnabled)       \
    X(put_IsBuiltInErrorPageEnabled)
#define QUILLMERE_WEB_MESSAGE_ARGS(X)                                                              \
    X(get_Source) X(get_WebMessageAsJson) X(TryGetWebMessageAsString)
#define QUILLMERE_PERMISSION_ARGS(X)                                                               \
    X(get_Uri) X(get_PermissionKind) X(get_IsUserInitiated) X(get_State) X(put_State)              \
    X(GetDeferral)
#define QUILLMERE_NAVIGATION_COMPLETED_ARGS(X)                                                     \
    X(get_IsSuccess) X(get_WebErrorStatus) X(get_NavigationId)
#define QUILLMERE_ACCELERATOR_KEY_ARGS(X)                                                          \
    X(get_KeyEventKind) X(get_VirtualKey) X(get_KeyEventLParam) X(get_PhysicalKeyStatus)           \
    X(get_Handled) X(put_Handled)
#define QUILLMERE_WEB_RESOURCE_ARGS(X)                                                             \
    X(get_Request) X(get_Response) X(put_Response) X(GetDeferral) X(get_ResourceContext)
#define QUILLMERE_WEB_RESOURCE_REQUEST(X)                                                          \
    X(get_Uri) X(put_Uri) X(get_Method) X(put_Method) X(get_Content) X(put_Content) X(get_Headers)
#define QUILLMERE_WEB_RESOURCE_RESPONSE(X)                                                         \
    X(get_Content) X(put_Content) X(get_Headers) X(get_StatusCode) X(put_StatusCode)               \
    X(get_ReasonPhrase) X(put_ReasonPhrase)
#define QUILLMERE_REQUEST_HEADERS(X)                                                               \
    X(GetHeader) X(GetHeaders) X(Contains) X(SetHeader) X(RemoveHeader) X(GetIterator)
#define QUILLMERE_RESPONSE_HEADERS(X)                                                              \
    X(AppendHeader) X(Contains) X(GetHeader) X(GetHeaders) X(GetIterator)
#define QUILLMERE_HEADERS_ITERATOR(X) X(GetCurrentHeader) X(get_HasCurrentHeader) X(MoveNext)
#define QUILLMERE_PROCESS_FAILED_ARGS(X) X(get_ProcessFailedKind)
#define QUILLMERE_HANDLER(X) X(Invoke)
// clang-format on

struct InterfaceDifferences
{
    std::string name;
    // Empty when the declaration agrees with Microsoft's. The enum and struct test uses the same
    // type for its results.
    std::vector<std::string> differences;
};

std::vector<InterfaceDifferences> interfaceDifferences()
{
    return {
        QUILLMERE_INTERFACE(ICoreWebView2Environment, QUILLMERE_ENVIRONMENT),
        QUILLMERE_INTERFACE(ICoreWebView2Controller, QUILLMERE_CONTROLLER),
        QUILLMERE_INTERFACE(ICoreWebView2, QUILLMERE_WEBVIEW),
        QUILLMERE_INTERFACE(ICoreWebView2Settings, QUILLMERE_SETTINGS),
        QUILLMERE_INTERFACE(ICoreWebView2WebMessageReceivedEventArgs, QUILLMERE_WEB_MESSAGE_ARGS),
        QUILLMERE_INTERFACE(ICoreWebView2PermissionRequestedEventArgs, QUILLMERE_PERMISSION_ARGS),
        QUILLMERE_INTERFACE(ICoreWebView2NavigationCompletedEventArgs,
                            QUILLMERE_NAVIGATION_COMPLETED_ARGS),
        QUILLMERE_INTERFACE(ICoreWebView2AcceleratorKeyPressedEventArgs,
                            QUILLMERE_ACCELERATOR_KEY_ARGS),
        QUILLMERE_INTERFACE(ICoreWebView2WebResourceRequestedEventArgs,
                            QUILLMERE_WEB_RESOURCE_ARGS),
        QUILLMERE_INTERFACE(ICoreWebView2WebResourceRequest, QUILLMERE_WEB_RESOURCE_REQUEST),
        QUILLMERE_INTERFACE(ICoreWebView2WebResourceResponse, QUILLMERE_WEB_RESOURCE_RESPONSE),
        QUILLMERE_INTERFACE(ICoreWebView2HttpRequestHeaders, QUILLMERE_REQUEST_HEADERS),
        QUILLMERE_INTERFACE(ICoreWebView2HttpResponseHeaders, QUILLMERE_RESPONSE_HEADERS),
        QUILLMERE_INTERFACE(ICoreWebView2HttpHeadersCollectionIterator, QUILLMERE_HEADERS_ITERATOR),
        QUILLMERE_INTERFACE(ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler,
                            QUILLMERE_HANDLER),
        QUILLMERE_INTERFACE(ICoreWebView2CreateCoreWebView2ControllerCompletedHandler,
                            QUILLMERE_HANDLER),
        QUILLMERE_INTERFACE(ICoreWebView2WebMessageReceivedEventHandler, QUILLMERE_HANDLER),
        QUILLMERE_INTERFACE(ICoreWebView2PermissionRequestedEventHandler, QUILLMERE_HANDLER),
        QUILLMERE_INTERFACE(ICoreWebView2WebResourceRequestedEventHandler, QUILLMERE_HANDLER),
        QUILLMERE_INTERFACE(ICoreWebView2NavigationCompletedEventHandler, QUILLMERE_HANDLER),
        QUILLMERE_INTERFACE(ICoreWebView2AcceleratorKeyPressedEventHandler, QUILLMERE_HANDLER),
        QUILLMERE_INTERFACE(ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler,
                            QUILLMERE_HANDLER),
        QUILLMERE_INTERFACE(ICoreWebView2ExecuteScriptCompletedHandler, QUILLMERE_HANDLER),
        QUILLMERE_INTERFACE(ICoreWebView2ProcessFailedEventArgs, QUILLMERE_PROCESS_FAILED_ARGS),
        QUILLMERE_INTERFACE(ICoreWebView2ProcessFailedEventHandler, QUILLMERE_HANDLER),
    };
}

template <int... Offsets>
std::vector<std::string> declaredNames(std::integer_sequence<int, Offsets...>, bool types = false)
{
    std::vector<std::string> names;
    const auto add = [&]<int Counter>()
    {
        if constexpr (requires { DeclaredInterface<Counter>::name; })
        {
            if (!types)
                names.push_back(DeclaredInterface<Counter>::name);
        }
        else if constexpr (requires { DeclaredType<Counter>::name; })
        {
            if (types)
                names.push_back(DeclaredType<Counter>::name);
        }
    };
    (add.template operator()<firstDeclared + Offsets>(), ...);
    return names;
}

// The slot reading itself, on the one interface whose layout is beyond doubt.
TEST(WebView2Header, SlotsAreReadFromOurMethodPointers)
{
    // mingw-w64's IUnknown also has a QueryInterface template, so the virtual one is picked out.
    using QueryInterface = HRESULT (STDMETHODCALLTYPE IUnknown::*)(REFIID, void**);
    // The comparisons below rest on ourSlot(), so it is tried first where the answers are known:
    // IUnknown's methods are in slots 0, 1 and 2 by the definition of COM.
    EXPECT_EQ(ourSlot(static_cast<QueryInterface>(&IUnknown::QueryInterface)), 0);
    EXPECT_EQ(ourSlot(&IUnknown::AddRef), 1);
    EXPECT_EQ(ourSlot(&IUnknown::Release), 2);
    EXPECT_EQ(ourSlotCount<IUnknown>(), 3);
    // Three slots from IUnknown and the five methods listed in QUILLMERE_ENVIRONMENT. This also
    // shows that ourSlotCount() counts inherited slots along with an interface's own.
    EXPECT_EQ(ourSlotCount<ICoreWebView2Environment>(), 8);
}

TEST(WebView2Header, EveryInterfaceHasMicrosoftsIidSlotsAndParameters)
{
    const std::vector<InterfaceDifferences> checked = interfaceDifferences();
    std::set<std::string> names;
    for (const InterfaceDifferences& entry : checked)
    {
        names.insert(entry.name);
        for (const std::string& difference : entry.differences)
            ADD_FAILURE() << difference;
    }
    // An interface added to our header without a row here would otherwise go unchecked.
    const std::vector<std::string> declared =
        declaredNames(std::make_integer_sequence<int, endDeclared - firstDeclared>());
    for (const std::string& name : declared)
        EXPECT_TRUE(names.contains(name)) << name << " is declared but has no row in this test";
}

// The name of an integer type, for a difference's sentence.
template <typename T> std::string integerName()
{
    return (std::is_signed_v<T> ? "signed " : "unsigned ") + std::to_string(sizeof(T) * 8) +
           "-bit integer";
}

// The differences of one enum of ours from Microsoft's: its size, its underlying type (Microsoft's
// header is C, whose enumeration constants are int; the C++ view of it lets the compiler pick
// another type, so ours is held against int itself), and each of its names and values, which
// Microsoft's enum must have alike. Any name that Microsoft's enum lacks is reported, whatever
// its value: one far outside the usual range, or a second name for a value that has one.
template <typename Ours, typename Theirs>
std::vector<std::string> enumDifferences(const std::string& name,
                                         const std::vector<EnumValue>& values)
{
    std::vector<std::string> differences;
    if (sizeof(Ours) != sizeof(Theirs))
        differences.push_back(name + ": " + std::to_string(sizeof(Ours)) + " bytes in ours, " +
                              std::to_string(sizeof(Theirs)) + " in Microsoft's");
    using Underlying = std::underlying_type_t<Ours>;
    if (!std::is_same_v<Underlying, int>)
        differences.push_back(name + ": underlying type " + integerName<Underlying>() +
                              " in ours, int (" + integerName<int>() + ") in Microsoft's");
    if (values.empty())
        differences.push_back(name + ": no values in ours");
    for (const EnumValue& value : values)
    {
        if (!value.theirs)
            differences.push_back(value.name + ": in ours, not in Microsoft's " + name);
        else if (*value.theirs != value.ours)
            differences.push_back(value.name + ": " + std::to_string(value.ours) + " in ours, " +
                                  std::to_string(*value.theirs) + " in Microsoft's");
    }
    return differences;
}

// Every enum that our header declares, with its differences.
template <int... Offsets>
std::vector<InterfaceDifferences> declaredEnums(std::integer_sequence<int, Offsets...>)
{
    std::vector<InterfaceDifferences> enums;
    const auto add = [&]<int Counter>()
    {
        if constexpr (requires { DeclaredType<Counter>::values(); })
        {
            using Declared = DeclaredType<Counter>;
            enums.push_back({Declared::name,
                             enumDifferences<typename Declared::Ours, typename Declared::Theirs>(
                                 Declared::name, Declared::values())});
        }
    };
    (add.template operator()<firstDeclared + Offsets>(), ...);
    return enums;
}

// Anything that a field can be initialised from.
struct AnyField
{
    template <typename T> operator T() const;
};

// The number of fields of the aggregate `T` (whose fields are no aggregates themselves).
template <typename T, typename... Fields> constexpr int fieldCount()
{
    if constexpr (requires { T{Fields{}..., AnyField{}}; })
        return fieldCount<T, Fields..., AnyField>();
    else
        return static_cast<int>(sizeof...(Fields));
}

// The field count itself, on structs whose counts are beyond doubt.
TEST(WebView2Header, FieldsAreCounted)
{
    EXPECT_EQ(fieldCount<COREWEBVIEW2_PHYSICAL_KEY_STATUS>(), 6);
    EXPECT_EQ(fieldCount<COREWEBVIEW2_COLOR>(), 4);
}

// Faulty copies of one of our enums, each held against Microsoft's the way ours are.
namespace faulty
{
enum ExtraValues : int
{
    COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC = 0,
    COREWEBVIEW2_MOVE_FOCUS_REASON_NEXT = 1,
    COREWEBVIEW2_MOVE_FOCUS_REASON_PREVIOUS = 2,
    COREWEBVIEW2_MOVE_FOCUS_REASON_FAR = 1000,
    COREWEBVIEW2_MOVE_FOCUS_REASON_NEGATIVE = -100,
    COREWEBVIEW2_MOVE_FOCUS_REASON_FIRST = 0,
};
enum UnsignedValues : unsigned
{
    COREWEBVIEW2_PERMISSION_STATE_DEFAULT = 0,
    COREWEBVIEW2_PERMISSION_STATE_ALLOW = 1,
    COREWEBVIEW2_PERMISSION_STATE_DENY = 3,
};
} // namespace faulty

// clang-format off
#define QUILLMERE_FAULTY_EXTRA_VALUES(X)                                                           \
    X(COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC, 0) X(COREWEBVIEW2_MOVE_FOCUS_REASON_NEXT, 1)    \
    X(COREWEBVIEW2_MOVE_FOCUS_REASON_PREVIOUS, 2) X(COREWEBVIEW2_MOVE_FOCUS_REASON_FAR, 1000)      \
    X(COREWEBVIEW2_MOVE_FOCUS_REASON_NEGATIVE, -100) X(COREWEBVIEW2_MOVE_FOCUS_REASON_FIRST, 0)
#define QUILLMERE_FAULTY_UNSIGNED_VALUES(X)                                                        \
    X(COREWEBVIEW2_PERMISSION_STATE_DEFAULT, 0) X(COREWEBVIEW2_PERMISSION_STATE_ALLOW, 1)          \
    X(COREWEBVIEW2_PERMISSION_STATE_DENY, 3)
// clang-format on

TEST(WebView2Header, EnumCheckReportsEveryKindOfDifference)
{
    {
        using Ours = faulty::ExtraValues;
        using Theirs = microsoft::COREWEBVIEW2_MOVE_FOCUS_REASON;
        const std::vector<std::string> expected = {
            "COREWEBVIEW2_MOVE_FOCUS_REASON_FAR: in ours, not in Microsoft's "
            "COREWEBVIEW2_MOVE_FOCUS_REASON",
            "COREWEBVIEW2_MOVE_FOCUS_REASON_NEGATIVE: in ours, not in Microsoft's "
            "COREWEBVIEW2_MOVE_FOCUS_REASON",
            "COREWEBVIEW2_MOVE_FOCUS_REASON_FIRST: in ours, not in Microsoft's "
            "COREWEBVIEW2_MOVE_FOCUS_REASON",
        };
        EXPECT_EQ(
            (enumDifferences<Ours, Theirs>("COREWEBVIEW2_MOVE_FOCUS_REASON",
                                           {QUILLMERE_FAULTY_EXTRA_VALUES(QUILLMERE_ENUM_VALUE)})),
            expected);
    }
    {
        using Ours = faulty::UnsignedValues;
        using Theirs = microsoft::COREWEBVIEW2_PERMISSION_STATE;
        const std::vector<std::string> expected = {
            "COREWEBVIEW2_PERMISSION_STATE: underlying type unsigned 32-bit integer in ours, int "
            "(signed 32-bit integer) in Microsoft's",
            "COREWEBVIEW2_PERMISSION_STATE_DENY: 3 in ours, 2 in Microsoft's",
        };
        EXPECT_EQ((enumDifferences<Ours, Theirs>(
                      "COREWEBVIEW2_PERMISSION_STATE",
                      {QUILLMERE_FAULTY_UNSIGNED_VALUES(QUILLMERE_ENUM_VALUE)})),
                  expected);
    }
}

// clang-format off
#define QUILLMERE_FIELD(Member)                                                                    \
    ++listed;                                                                                      \
    check(#Member, FieldLayout{offsetof(Ours, Member), sizeof(Ours::Member),                       \
                               shapeOf<decltype(Ours::Member)>()},                                 \
          [](const auto* type) {                                                                   \
              using Struct = std::remove_cvref_t<decltype(*type)>;                                 \
              if constexpr (requires { type->Member; })                                            \
                  return std::optional<FieldLayout>(                                               \
                      FieldLayout{offsetof(Struct, Member), sizeof(Struct::Member),                \
                                  shapeOf<decltype(Struct::Member)>()});                           \
              else                                                                                 \
                  return std::optional<FieldLayout>();                                             \
          });

// The differences of one struct; FIELDS lists every field that we declare in it.
#define QUILLMERE_STRUCT(Name, FIELDS)                                                             \
    {#Name, [] {                                                                                   \
        using Ours = ::Name;                                                                       \
        std::vector<std::string> differences;                                                      \
        if (sizeof(Ours) != sizeof(microsoft::Name) || alignof(Ours) != alignof(microsoft::Name))  \
            differences.push_back(#Name ": " + std::to_string(sizeof(Ours)) + " bytes aligned to " \
                                  + std::to_string(alignof(Ours)) + " in ours, " +                 \
                                  std::to_string(sizeof(microsoft::Name)) + " aligned to " +       \
                                  std::to_string(alignof(microsoft::Name)) + " in Microsoft's");   \
        const auto check = [&](const char* member, const FieldLayout& ours, auto lookup) {         \
            const std::string where = std::string(#Name "::") + member;                            \
            const std::optional<FieldLayout> theirs =                                              \
                lookup(static_cast<const microsoft::Name*>(nullptr));                              \
            if (!theirs)                                                                           \
                differences.push_back(where + ": in ours, not in Microsoft's");                    \
            else if (ours.text() != theirs->text())                                                \
                differences.push_back(where + ": " + ours.text() + " in ours, " + theirs->text() + \
                                      " in Microsoft's");                                          \
        };                                                                                         \
        int listed = 0;                                                                            \
        FIELDS(QUILLMERE_FIELD)                                                                    \
        if (listed != fieldCount<Ours>())                                                          \
            differences.push_back(#Name ": " + std::to_string(fieldCount<Ours>()) +                \
                                  " fields in ours, " + std::to_string(listed) +                   \
                                  " in this test's row");                                          \
        return differences;                                                                        \
    }()}

#define QUILLMERE_PHYSICAL_KEY_STATUS(X)                                                           \
    X(RepeatCount) X(ScanCode) X(IsExtendedKey) X(IsMenuKeyDown) X(WasKeyDown) X(IsKeyReleased)
#define QUILLMERE_COLOR(X) X(A) X(R) X(G) X(B)
// clang-format on

struct FieldLayout
{
    // In bytes from the start of the struct, as offsetof gives it.
    std::size_t offset;
    std::size_t size;
    std::string shape;

    // Serves as the comparison as well as the message, so all three members have to be part of it;
    // one left out would no longer be checked. A BOOL at offset 8 reads "signed integer of 4 bytes
    // at offset 8 (4 bytes)".
    std::string text() const
    {
        return shape + " at offset " + std::to_string(offset) + " (" + std::to_string(size) +
               " bytes)";
    }
};

TEST(WebView2Header, EveryEnumValueAndStructLayoutIsMicrosofts)
{
    // Every enum is checked from its own list of values; each struct needs a row here.
    std::vector<InterfaceDifferences> checked =
        declaredEnums(std::make_integer_sequence<int, endDeclared - firstDeclared>());
    EXPECT_GE(checked.size(), 8u);
    checked.push_back(
        QUILLMERE_STRUCT(COREWEBVIEW2_PHYSICAL_KEY_STATUS, QUILLMERE_PHYSICAL_KEY_STATUS));
    checked.push_back(QUILLMERE_STRUCT(COREWEBVIEW2_COLOR, QUILLMERE_COLOR));
    std::set<std::string> names;
    for (const InterfaceDifferences& entry : checked)
    {
        names.insert(entry.name);
        for (const std::string& difference : entry.differences)
            ADD_FAILURE() << difference;
    }
    // An enum or struct added to our header without a row here would otherwise go unchecked.
    const std::vector<std::string> declared =
        declaredNames(std::make_integer_sequence<int, endDeclared - firstDeclared>(), true);
    EXPECT_FALSE(declared.empty());
    for (const std::string& name : declared)
        EXPECT_TRUE(names.contains(name)) << name << " is declared but has no row in this test";
}

// The loader's entry point as we call it through GetProcAddress, against Microsoft's declaration
// of the export.
TEST(WebView2Header, LoaderEntryPointIsMicrosofts)
{
    using Theirs = decltype(&microsoft::CreateCoreWebView2EnvironmentWithOptions);
    using Ours = quillmere::CreateCoreWebView2EnvironmentWithOptionsFunction;
    // Takes the function pointer only to deduce its result and parameter types; the value is
    // ignored, so null pointers will do as arguments. No parameter is dropped here, since the
    // entry point is a free function on both sides.
    const auto text = []<typename Result, typename... Parameters>(Result (*)(Parameters...))
    { return signatureText<Result, Parameters...>(); };
    // Through GetProcAddress the compiler never sees our function type beside the real one, so a
    // wrong parameter would compile and fail only when the call is made. This comparison stands in
    // for that check.
    EXPECT_EQ(text(Ours{}), text(Theirs{}));
    // The name as Microsoft declares the function (the x64 export is undecorated).
#define QUILLMERE_DECLARED_NAME(function) (static_cast<void>(&microsoft::function), #function)
    // GetProcAddress matches names exactly, including case, and returns null for one it does not
    // find. The macro takes the function's address before it yields the text, so the expected
    // string cannot be a name that Microsoft's header does not declare.
    EXPECT_STREQ(quillmere::createEnvironmentExportName,
                 QUILLMERE_DECLARED_NAME(CreateCoreWebView2EnvironmentWithOptions));
}
} // namespace
