// Our own declarations of the WebView2 COM interfaces the shell uses, written from the published
// interface ids and vtable slot orders; every slot is declared so that the layout matches the
// runtime's objects exactly.
#pragma once

#include <windows.h>
#include <unknwn.h>
#include <objidl.h>
#include <oaidl.h>
#include <eventtoken.h>

// See the name of every interface declared with an IID below (with the IID's text), of every
// struct, and of every enum with its list of values. Empty; the test against Microsoft's header
// defines them to list what we declare, so that no interface, enum, value or struct of ours goes
// unchecked.
#ifndef QUILLMERE_WEBVIEW2_DECLARED
#define QUILLMERE_WEBVIEW2_DECLARED(name, text)
#endif
#ifndef QUILLMERE_WEBVIEW2_DECLARED_TYPE
#define QUILLMERE_WEBVIEW2_DECLARED_TYPE(name)
#endif
#ifndef QUILLMERE_WEBVIEW2_DECLARED_ENUM
// VALUES arrives as the name of a list macro, not as an expanded list. A definition of this hook
// can therefore write VALUES(X) with an X of its own and visit each name and number. The enum
// macro calls it after the closing brace, so the enumerators can already be used.
#define QUILLMERE_WEBVIEW2_DECLARED_ENUM(name, VALUES)
#endif

// Declares an enum, 32 bits wide and signed as every one is in the ABI (a C enum's constants are
// int), whose whole body is VALUES: a list macro of X(name, value) entries. Declare every enum of
// this header with it, so that the test sees each of its names and values, whatever the number.
#define QUILLMERE_WEBVIEW2_ENUMERATOR(name, value) name = value,
// The list macro is handed the enumerator macro as its X. For the capture preview formats the body
// becomes COREWEBVIEW2_CAPTURE_PREVIEW_IMAGE_FORMAT_PNG = 0,
// COREWEBVIEW2_CAPTURE_PREVIEW_IMAGE_FORMAT_JPEG = 1, and C++ accepts the comma left at the end.
// The enum is unscoped, so its constants are visible globally, which is why each carries the full
// prefix.
#define QUILLMERE_WEBVIEW2_ENUM(name, VALUES)                                                      \
    enum name : int                                                                                \
    {                                                                                              \
        VALUES(QUILLMERE_WEBVIEW2_ENUMERATOR)                                                      \
    };                                                                                             \
    QUILLMERE_WEBVIEW2_DECLARED_ENUM(name, VALUES)

// Begins the declaration of a struct, which follows in braces. Declare every struct of this
// header with it.
#define QUILLMERE_WEBVIEW2_STRUCT(name)                                                            \
    struct name;                                                                                   \
    QUILLMERE_WEBVIEW2_DECLARED_TYPE(name)                                                         \
    struct name

// Gives an interface its IID so that __uuidof, IID_PPV_ARGS and ComPtr work. Doubles as the
// forward declaration of the interface. MSVC reads the id from the declspec; mingw keeps it in a
// template specialisation, which needs the id's parts as numbers.
#if defined(_MSC_VER)
#define QUILLMERE_WEBVIEW2_IID(name, text, l, w1, w2, b1, b2, b3, b4, b5, b6, b7, b8)              \
    struct __declspec(uuid(text)) name;                                                            \
    QUILLMERE_WEBVIEW2_DECLARED(name, text)
#else
// This branch takes the id from the numbers, while the MSVC branch takes it from the text, so an
// error in one form shows up under only one compiler. The two must agree:
// "b96d755e-0319-4e92-a296-23436f46a1fc" becomes 0xb96d755e, 0x0319, 0x4e92, then the bytes 0xa2,
// 0x96, 0x23, 0x43, 0x6f, 0x46, 0xa1, 0xfc. Use the macro at global scope, because the
// specialisation it makes belongs to a global template.
#define QUILLMERE_WEBVIEW2_IID(name, text, l, w1, w2, b1, b2, b3, b4, b5, b6, b7, b8)              \
    struct name;                                                                                   \
    __CRT_UUID_DECL(name, l, w1, w2, b1, b2, b3, b4, b5, b6, b7, b8)                               \
    QUILLMERE_WEBVIEW2_DECLARED(name, text)
#endif

// Interfaces that are only passed through (never called by the shell) stay incomplete.
struct ICoreWebView2EnvironmentOptions;
// A pointer to an incomplete type is enough for a signature, because its size doesn't depend on
// what it points to. Calling a method, converting to IUnknown* or releasing through a ComPtr needs
// the full declaration, so code that wants a deferral must first have this interface declared with
// its slots.
struct ICoreWebView2Deferral;
struct ICoreWebView2NewBrowserVersionAvailableEventHandler;
struct ICoreWebView2ZoomFactorChangedEventHandler;
struct ICoreWebView2MoveFocusRequestedEventHandler;
// One handler type serves both add_GotFocus and add_LostFocus of the controller.
struct ICoreWebView2FocusChangedEventHandler;
// Used by add_NavigationStarting and also by add_FrameNavigationStarting, so declaring it in full
// would serve both events.
struct ICoreWebView2NavigationStartingEventHandler;
struct ICoreWebView2ContentLoadingEventHandler;
struct ICoreWebView2SourceChangedEventHandler;
struct ICoreWebView2HistoryChangedEventHandler;
struct ICoreWebView2ScriptDialogOpeningEventHandler;
struct ICoreWebView2CapturePreviewCompletedHandler;
struct ICoreWebView2CallDevToolsProtocolMethodCompletedHandler;
struct ICoreWebView2DevToolsProtocolEventReceiver;
struct ICoreWebView2NewWindowRequestedEventHandler;
struct ICoreWebView2DocumentTitleChangedEventHandler;
struct ICoreWebView2ContainsFullScreenElementChangedEventHandler;
struct ICoreWebView2WindowCloseRequestedEventHandler;

// Enums and structs (clang-format would join each macro to the brace after it, and reflow the
// value lists).
// clang-format off
#define QUILLMERE_WEBVIEW2_PERMISSION_STATE_VALUES(X)                                              \
    X(COREWEBVIEW2_PERMISSION_STATE_DEFAULT, 0)                                                    \
    X(COREWEBVIEW2_PERMISSION_STATE_ALLOW, 1)                                                      \
    X(COREWEBVIEW2_PERMISSION_STATE_DENY, 2)
// The numbers cross the ABI, so they must never be renumbered, even if the entries are reordered.
// Zero is DEFAULT, so a zero-initialised state means that the browser decides, not that the
// permission is denied.
QUILLMERE_WEBVIEW2_ENUM(COREWEBVIEW2_PERMISSION_STATE, QUILLMERE_WEBVIEW2_PERMISSION_STATE_VALUES)

#define QUILLMERE_WEBVIEW2_MOVE_FOCUS_REASON_VALUES(X)                                             \
    X(COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC, 0)                                              \
    X(COREWEBVIEW2_MOVE_FOCUS_REASON_NEXT, 1)                                                      \
    X(COREWEBVIEW2_MOVE_FOCUS_REASON_PREVIOUS, 2)
QUILLMERE_WEBVIEW2_ENUM(COREWEBVIEW2_MOVE_FOCUS_REASON, QUILLMERE_WEBVIEW2_MOVE_FOCUS_REASON_VALUES)

#define QUILLMERE_WEBVIEW2_PERMISSION_KIND_VALUES(X)                                               \
    X(COREWEBVIEW2_PERMISSION_KIND_UNKNOWN_PERMISSION, 0)                                          \
    X(COREWEBVIEW2_PERMISSION_KIND_MICROPHONE, 1)                                                  \
    X(COREWEBVIEW2_PERMISSION_KIND_CAMERA, 2)                                                      \
    X(COREWEBVIEW2_PERMISSION_KIND_GEOLOCATION, 3)                                                 \
    X(COREWEBVIEW2_PERMISSION_KIND_NOTIFICATIONS, 4)                                               \
    X(COREWEBVIEW2_PERMISSION_KIND_OTHER_SENSORS, 5)                                               \
    X(COREWEBVIEW2_PERMISSION_KIND_CLIPBOARD_READ, 6)                                              \
    X(COREWEBVIEW2_PERMISSION_KIND_MULTIPLE_AUTOMATIC_DOWNLOADS, 7)                                \
    X(COREWEBVIEW2_PERMISSION_KIND_FILE_READ_WRITE, 8)                                             \
    X(COREWEBVIEW2_PERMISSION_KIND_AUTOPLAY, 9)                                                    \
    X(COREWEBVIEW2_PERMISSION_KIND_LOCAL_FONTS, 10)                                                \
    X(COREWEBVIEW2_PERMISSION_KIND_MIDI_SYSTEM_EXCLUSIVE_MESSAGES, 11)                             \
    X(COREWEBVIEW2_PERMISSION_KIND_WINDOW_MANAGEMENT, 12)
QUILLMERE_WEBVIEW2_ENUM(COREWEBVIEW2_PERMISSION_KIND, QUILLMERE_WEBVIEW2_PERMISSION_KIND_VALUES)

#define QUILLMERE_WEBVIEW2_CAPTURE_PREVIEW_IMAGE_FORMAT_VALUES(X)                                  \
    X(COREWEBVIEW2_CAPTURE_PREVIEW_IMAGE_FORMAT_PNG, 0)                                            \
    X(COREWEBVIEW2_CAPTURE_PREVIEW_IMAGE_FORMAT_JPEG, 1)
QUILLMERE_WEBVIEW2_ENUM(COREWEBVIEW2_CAPTURE_PREVIEW_IMAGE_FORMAT, QUILLMERE_WEBVIEW2_CAPTURE_PREVIEW_IMAGE_FORMAT_VALUES)

#define QUILLMERE_WEBVIEW2_WEB_RESOURCE_CONTEXT_VALUES(X)                                          \
    X(COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL, 0)                                                    \
    X(COREWEBVIEW2_WEB_RESOURCE_CONTEXT_DOCUMENT, 1)                                               \
    X(COREWEBVIEW2_WEB_RESOURCE_CONTEXT_STYLESHEET, 2)                                             \
    X(COREWEBVIEW2_WEB_RESOURCE_CONTEXT_IMAGE, 3)                                                  \
    X(COREWEBVIEW2_WEB_RESOURCE_CONTEXT_MEDIA, 4)                                                  \
    X(COREWEBVIEW2_WEB_RESOURCE_CONTEXT_FONT, 5)                                                   \
    X(COREWEBVIEW2_WEB_RESOURCE_CONTEXT_SCRIPT, 6)                                                 \
    X(COREWEBVIEW2_WEB_RESOURCE_CONTEXT_XML_HTTP_REQUEST, 7)                                       \
    X(COREWEBVIEW2_WEB_RESOURCE_CONTEXT_FETCH, 8)                                                  \
    X(COREWEBVIEW2_WEB_RESOURCE_CONTEXT_TEXT_TRACK, 9)                                             \
    X(COREWEBVIEW2_WEB_RESOURCE_CONTEXT_EVENT_SOURCE, 10)                                          \
    X(COREWEBVIEW2_WEB_RESOURCE_CONTEXT_WEBSOCKET, 11)                                             \
    X(COREWEBVIEW2_WEB_RESOURCE_CONTEXT_MANIFEST, 12)                                              \
    X(COREWEBVIEW2_WEB_RESOURCE_CONTEXT_SIGNED_EXCHANGE, 13)                                       \
    X(COREWEBVIEW2_WEB_RESOURCE_CONTEXT_PING, 14)                                                  \
    X(COREWEBVIEW2_WEB_RESOURCE_CONTEXT_CSP_VIOLATION_REPORT, 15)                                  \
    X(COREWEBVIEW2_WEB_RESOURCE_CONTEXT_OTHER, 16)
QUILLMERE_WEBVIEW2_ENUM(COREWEBVIEW2_WEB_RESOURCE_CONTEXT, QUILLMERE_WEBVIEW2_WEB_RESOURCE_CONTEXT_VALUES)

#define QUILLMERE_WEBVIEW2_KEY_EVENT_KIND_VALUES(X)                                                \
    X(COREWEBVIEW2_KEY_EVENT_KIND_KEY_DOWN, 0)                                                     \
    X(COREWEBVIEW2_KEY_EVENT_KIND_KEY_UP, 1)                                                       \
    X(COREWEBVIEW2_KEY_EVENT_KIND_SYSTEM_KEY_DOWN, 2)                                              \
    X(COREWEBVIEW2_KEY_EVENT_KIND_SYSTEM_KEY_UP, 3)
QUILLMERE_WEBVIEW2_ENUM(COREWEBVIEW2_KEY_EVENT_KIND, QUILLMERE_WEBVIEW2_KEY_EVENT_KIND_VALUES)

#define QUILLMERE_WEBVIEW2_WEB_ERROR_STATUS_VALUES(X)                                              \
    X(COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN, 0)                                                    \
    X(COREWEBVIEW2_WEB_ERROR_STATUS_CERTIFICATE_COMMON_NAME_IS_INCORRECT, 1)                       \
    X(COREWEBVIEW2_WEB_ERROR_STATUS_CERTIFICATE_EXPIRED, 2)                                        \
    X(COREWEBVIEW2_WEB_ERROR_STATUS_CLIENT_CERTIFICATE_CONTAINS_ERRORS, 3)                         \
    X(COREWEBVIEW2_WEB_ERROR_STATUS_CERTIFICATE_REVOKED, 4)                                        \
    X(COREWEBVIEW2_WEB_ERROR_STATUS_CERTIFICATE_IS_INVALID, 5)                                     \
    X(COREWEBVIEW2_WEB_ERROR_STATUS_SERVER_UNREACHABLE, 6)                                         \
    X(COREWEBVIEW2_WEB_ERROR_STATUS_TIMEOUT, 7)                                                    \
    X(COREWEBVIEW2_WEB_ERROR_STATUS_ERROR_HTTP_INVALID_SERVER_RESPONSE, 8)                         \
    X(COREWEBVIEW2_WEB_ERROR_STATUS_CONNECTION_ABORTED, 9)                                         \
    X(COREWEBVIEW2_WEB_ERROR_STATUS_CONNECTION_RESET, 10)                                          \
    X(COREWEBVIEW2_WEB_ERROR_STATUS_DISCONNECTED, 11)                                              \
    X(COREWEBVIEW2_WEB_ERROR_STATUS_CANNOT_CONNECT, 12)                                            \
    X(COREWEBVIEW2_WEB_ERROR_STATUS_HOST_NAME_NOT_RESOLVED, 13)                                    \
    X(COREWEBVIEW2_WEB_ERROR_STATUS_OPERATION_CANCELED, 14)                                        \
    X(COREWEBVIEW2_WEB_ERROR_STATUS_REDIRECT_FAILED, 15)                                           \
    X(COREWEBVIEW2_WEB_ERROR_STATUS_UNEXPECTED_ERROR, 16)                                          \
    X(COREWEBVIEW2_WEB_ERROR_STATUS_VALID_AUTHENTICATION_CREDENTIALS_REQUIRED, 17)                 \
    X(COREWEBVIEW2_WEB_ERROR_STATUS_VALID_PROXY_AUTHENTICATION_REQUIRED, 18)
QUILLMERE_WEBVIEW2_ENUM(COREWEBVIEW2_WEB_ERROR_STATUS, QUILLMERE_WEBVIEW2_WEB_ERROR_STATUS_VALUES)

#define QUILLMERE_WEBVIEW2_PROCESS_FAILED_KIND_VALUES(X)                                           \
    X(COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED, 0)                                  \
    X(COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED, 1)                                   \
    X(COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE, 2)                             \
    X(COREWEBVIEW2_PROCESS_FAILED_KIND_FRAME_RENDER_PROCESS_EXITED, 3)                             \
    X(COREWEBVIEW2_PROCESS_FAILED_KIND_UTILITY_PROCESS_EXITED, 4)                                  \
    X(COREWEBVIEW2_PROCESS_FAILED_KIND_SANDBOX_HELPER_PROCESS_EXITED, 5)                           \
    X(COREWEBVIEW2_PROCESS_FAILED_KIND_GPU_PROCESS_EXITED, 6)                                      \
    X(COREWEBVIEW2_PROCESS_FAILED_KIND_PPAPI_PLUGIN_PROCESS_EXITED, 7)                             \
    X(COREWEBVIEW2_PROCESS_FAILED_KIND_PPAPI_BROKER_PROCESS_EXITED, 8)                             \
    X(COREWEBVIEW2_PROCESS_FAILED_KIND_UNKNOWN_PROCESS_EXITED, 9)
QUILLMERE_WEBVIEW2_ENUM(COREWEBVIEW2_PROCESS_FAILED_KIND, QUILLMERE_WEBVIEW2_PROCESS_FAILED_KIND_VALUES)

QUILLMERE_WEBVIEW2_STRUCT(COREWEBVIEW2_PHYSICAL_KEY_STATUS)
{
    // The six fields unpack the lParam of a Windows key message: bits 0 to 15 are the repeat
    // count, 16 to 23 the scan code, 24 the extended flag, 29 the Alt state, 30 the previous state
    // and 31 the release flag. For 0xC01E0001 that gives a count of 1, scan code 0x1E, not
    // extended, no Alt, was down, is released.
    UINT32 RepeatCount;
    // Identifies the physical key, independent of the keyboard layout. For a key that follows the
    // layout, use get_VirtualKey instead.
    UINT32 ScanCode;
    // Tells apart keys that share a scan code, such as the right Ctrl key from the left one.
    BOOL IsExtendedKey;
    BOOL IsMenuKeyDown;
    // On a key down event, a true value here means auto-repeat. Check it before acting on a
    // shortcut that should run once per press.
    BOOL WasKeyDown;
    BOOL IsKeyReleased;
};

// The bytes lie in memory as alpha, red, green, blue. A COLORREF lies as red, green, blue, zero,
// so one can't be cast to the other and the channels have to be copied one by one.
QUILLMERE_WEBVIEW2_STRUCT(COREWEBVIEW2_COLOR)
{
    // Zero is fully transparent and 255 is opaque, so a zero-initialised colour is transparent,
    // not solid black.
    BYTE A;
    BYTE R;
    BYTE G;
    BYTE B;
};

// clang-format on

// Interface ids. Each line also forward-declares its interface.
QUILLMERE_WEBVIEW2_IID(ICoreWebView2Environment, "b96d755e-0319-4e92-a296-23436f46a1fc", 0xb96d755e,
                       0x0319, 0x4e92, 0xa2, 0x96, 0x23, 0x43, 0x6f, 0x46, 0xa1, 0xfc)
QUILLMERE_WEBVIEW2_IID(ICoreWebView2Controller, "4d00c0d1-9434-4eb6-8078-8697a560334f", 0x4d00c0d1,
                       0x9434, 0x4eb6, 0x80, 0x78, 0x86, 0x97, 0xa5, 0x60, 0x33, 0x4f)
QUILLMERE_WEBVIEW2_IID(ICoreWebView2, "76eceacb-0462-4d94-ac83-423a6793775e", 0x76eceacb, 0x0462,
                       0x4d94, 0xac, 0x83, 0x42, 0x3a, 0x67, 0x93, 0x77, 0x5e)
QUILLMERE_WEBVIEW2_IID(ICoreWebView2Settings, "e562e4f0-d7fa-43ac-8d71-c05150499f00", 0xe562e4f0,
                       0xd7fa, 0x43ac, 0x8d, 0x71, 0xc0, 0x51, 0x50, 0x49, 0x9f, 0x00)
QUILLMERE_WEBVIEW2_IID(ICoreWebView2WebMessageReceivedEventArgs,
                       "0f99a40c-e962-4207-9e92-e3d542eff849", 0x0f99a40c, 0xe962, 0x4207, 0x9e,
                       0x92, 0xe3, 0xd5, 0x42, 0xef, 0xf8, 0x49)
QUILLMERE_WEBVIEW2_IID(ICoreWebView2PermissionRequestedEventArgs,
                       "973ae2ef-ff18-4894-8fb2-3c758f046810", 0x973ae2ef, 0xff18, 0x4894, 0x8f,
                       0xb2, 0x3c, 0x75, 0x8f, 0x04, 0x68, 0x10)
QUILLMERE_WEBVIEW2_IID(ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler,
                       "4e8a3389-c9d8-4bd2-b6b5-124fee6cc14d", 0x4e8a3389, 0xc9d8, 0x4bd2, 0xb6,
                       0xb5, 0x12, 0x4f, 0xee, 0x6c, 0xc1, 0x4d)
QUILLMERE_WEBVIEW2_IID(ICoreWebView2CreateCoreWebView2ControllerCompletedHandler,
                       "6c4819f3-c9b7-4260-8127-c9f5bde7f68c", 0x6c4819f3, 0xc9b7, 0x4260, 0x81,
                       0x27, 0xc9, 0xf5, 0xbd, 0xe7, 0xf6, 0x8c)
QUILLMERE_WEBVIEW2_IID(ICoreWebView2WebMessageReceivedEventHandler,
                       "57213f19-00e6-49fa-8e07-898ea01ecbd2", 0x57213f19, 0x00e6, 0x49fa, 0x8e,
                       0x07, 0x89, 0x8e, 0xa0, 0x1e, 0xcb, 0xd2)
QUILLMERE_WEBVIEW2_IID(ICoreWebView2PermissionRequestedEventHandler,
                       "15e1c6a3-c72a-4df3-91d7-d097fbec6bfd", 0x15e1c6a3, 0xc72a, 0x4df3, 0x91,
                       0xd7, 0xd0, 0x97, 0xfb, 0xec, 0x6b, 0xfd)
QUILLMERE_WEBVIEW2_IID(ICoreWebView2WebResourceRequestedEventHandler,
                       "ab00b74c-15f1-4646-80e8-e76341d25d71", 0xab00b74c, 0x15f1, 0x4646, 0x80,
                       0xe8, 0xe7, 0x63, 0x41, 0xd2, 0x5d, 0x71)
QUILLMERE_WEBVIEW2_IID(ICoreWebView2NavigationCompletedEventHandler,
                       "d33a35bf-1c49-4f98-93ab-006e0533fe1c", 0xd33a35bf, 0x1c49, 0x4f98, 0x93,
                       0xab, 0x00, 0x6e, 0x05, 0x33, 0xfe, 0x1c)
QUILLMERE_WEBVIEW2_IID(ICoreWebView2AcceleratorKeyPressedEventHandler,
                       "b29c7e28-fa79-41a8-8e44-65811c76dcb2", 0xb29c7e28, 0xfa79, 0x41a8, 0x8e,
                       0x44, 0x65, 0x81, 0x1c, 0x76, 0xdc, 0xb2)
QUILLMERE_WEBVIEW2_IID(ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler,
                       "b99369f3-9b11-47b5-bc6f-8e7895fcea17", 0xb99369f3, 0x9b11, 0x47b5, 0xbc,
                       0x6f, 0x8e, 0x78, 0x95, 0xfc, 0xea, 0x17)
QUILLMERE_WEBVIEW2_IID(ICoreWebView2ExecuteScriptCompletedHandler,
                       "49511172-cc67-4bca-9923-137112f4c4cc", 0x49511172, 0xcc67, 0x4bca, 0x99,
                       0x23, 0x13, 0x71, 0x12, 0xf4, 0xc4, 0xcc)
QUILLMERE_WEBVIEW2_IID(ICoreWebView2NavigationCompletedEventArgs,
                       "30d68b7d-20d9-4752-a9ca-ec8448fbb5c1", 0x30d68b7d, 0x20d9, 0x4752, 0xa9,
                       0xca, 0xec, 0x84, 0x48, 0xfb, 0xb5, 0xc1)
QUILLMERE_WEBVIEW2_IID(ICoreWebView2AcceleratorKeyPressedEventArgs,
                       "9f760f8a-fb79-42be-9990-7b56900fa9c7", 0x9f760f8a, 0xfb79, 0x42be, 0x99,
                       0x90, 0x7b, 0x56, 0x90, 0x0f, 0xa9, 0xc7)
QUILLMERE_WEBVIEW2_IID(ICoreWebView2WebResourceRequestedEventArgs,
                       "453e667f-12c7-49d4-be6d-ddbe7956f57a", 0x453e667f, 0x12c7, 0x49d4, 0xbe,
                       0x6d, 0xdd, 0xbe, 0x79, 0x56, 0xf5, 0x7a)
QUILLMERE_WEBVIEW2_IID(ICoreWebView2WebResourceRequest, "97055cd4-512c-4264-8b5f-e3f446cea6a5",
                       0x97055cd4, 0x512c, 0x4264, 0x8b, 0x5f, 0xe3, 0xf4, 0x46, 0xce, 0xa6, 0xa5)
QUILLMERE_WEBVIEW2_IID(ICoreWebView2WebResourceResponse, "aafcc94f-fa27-48fd-97df-830ef75aaec9",
                       0xaafcc94f, 0xfa27, 0x48fd, 0x97, 0xdf, 0x83, 0x0e, 0xf7, 0x5a, 0xae, 0xc9)
QUILLMERE_WEBVIEW2_IID(ICoreWebView2HttpRequestHeaders, "e86cac0e-5523-465c-b536-8fb9fc8c8c60",
                       0xe86cac0e, 0x5523, 0x465c, 0xb5, 0x36, 0x8f, 0xb9, 0xfc, 0x8c, 0x8c, 0x60)
QUILLMERE_WEBVIEW2_IID(ICoreWebView2HttpResponseHeaders, "03c5ff5a-9b45-4a88-881c-89a9f328619c",
                       0x03c5ff5a, 0x9b45, 0x4a88, 0x88, 0x1c, 0x89, 0xa9, 0xf3, 0x28, 0x61, 0x9c)
QUILLMERE_WEBVIEW2_IID(ICoreWebView2HttpHeadersCollectionIterator,
                       "0702fc30-f43b-47bb-ab52-a42cb552ad9f", 0x0702fc30, 0xf43b, 0x47bb, 0xab,
                       0x52, 0xa4, 0x2c, 0xb5, 0x52, 0xad, 0x9f)
QUILLMERE_WEBVIEW2_IID(ICoreWebView2ProcessFailedEventHandler,
                       "79e0aea4-990b-42d9-aa1d-0fcc2e5bc7f1", 0x79e0aea4, 0x990b, 0x42d9, 0xaa,
                       0x1d, 0x0f, 0xcc, 0x2e, 0x5b, 0xc7, 0xf1)
QUILLMERE_WEBVIEW2_IID(ICoreWebView2ProcessFailedEventArgs, "8155a9a4-1474-4a86-8cae-151b0fa6b8ca",
                       0x8155a9a4, 0x1474, 0x4a86, 0x8c, 0xae, 0x15, 0x1b, 0x0f, 0xa6, 0xb8, 0xca)

// The slot number of each method is given after it (IUnknown holds slots 0 to 2).

struct ICoreWebView2Environment : public IUnknown
{
    // Slots follow declaration order, so the order of these methods is part of the binary
    // contract. Slot 3 is found 24 bytes into the vtable on x64 (3 times 8). Inserting, removing
    // or reordering a method, or adding a virtual destructor, would make later calls land on the
    // wrong function without a compile error. The call itself only starts the work; the controller
    // arrives later through the handler's Invoke.
    virtual HRESULT STDMETHODCALLTYPE CreateCoreWebView2Controller(
        HWND parentWindow,
        ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* handler) = 0; // 3
    // Builds the object that a WebResourceRequested handler gives to put_Response, so such a
    // handler needs access to the environment as well as to its event arguments. Headers are one
    // string with a line break between entries.
    virtual HRESULT STDMETHODCALLTYPE CreateWebResourceResponse(
        IStream* content, int statusCode, LPCWSTR reasonPhrase, LPCWSTR headers,
        ICoreWebView2WebResourceResponse** response) = 0;                                // 4
    // Strings returned through an LPWSTR* here and in the other interfaces are allocated by the
    // callee with the COM task allocator. The caller owns them and must release each one with
    // CoTaskMemFree.
    virtual HRESULT STDMETHODCALLTYPE get_BrowserVersionString(LPWSTR* versionInfo) = 0; // 5
    // Each add_ method fills in a token that is the only means of undoing the registration. Keep
    // it, and pass it to the matching remove_ method of the same object; a token from another
    // event or object doesn't identify this handler.
    virtual HRESULT STDMETHODCALLTYPE add_NewBrowserVersionAvailable(
        ICoreWebView2NewBrowserVersionAvailableEventHandler* eventHandler,
        EventRegistrationToken* token) = 0; // 6
    virtual HRESULT STDMETHODCALLTYPE
    remove_NewBrowserVersionAvailable(EventRegistrationToken token) = 0; // 7
};

// Hosts one web view inside a window: place, visibility, zoom, focus and lifetime are set here,
// while content, scripts and messages go through the ICoreWebView2 that get_CoreWebView2 returns.
// Slots run from 3 to 25, so the last method sits at byte 200 of the vtable on x64.
struct ICoreWebView2Controller : public IUnknown
{
    // The callee writes a four-byte BOOL. Pass the address of a real BOOL, not of a bool, or the
    // write would run over the neighbouring bytes.
    virtual HRESULT STDMETHODCALLTYPE get_IsVisible(BOOL* isVisible) = 0;     // 3
    // Hiding or minimising the parent window doesn't by itself change this value. A host that
    // wants the page to stop rendering while it is out of sight has to set it, and set it back on
    // restore.
    virtual HRESULT STDMETHODCALLTYPE put_IsVisible(BOOL isVisible) = 0;      // 4
    virtual HRESULT STDMETHODCALLTYPE get_Bounds(RECT* bounds) = 0;           // 5
    // The rectangle is relative to the parent's client area, with right and bottom exclusive. An
    // 800 by 600 client area is filled by {0, 0, 800, 600}, which is just what GetClientRect
    // returns. The web view doesn't follow its parent's size, so this must be called again on each
    // resize.
    virtual HRESULT STDMETHODCALLTYPE put_Bounds(RECT bounds) = 0;            // 6
    virtual HRESULT STDMETHODCALLTYPE get_ZoomFactor(double* zoomFactor) = 0; // 7
    // A factor, not a percentage: 1.0 is normal size and 1.5 is 150 percent.
    virtual HRESULT STDMETHODCALLTYPE put_ZoomFactor(double zoomFactor) = 0;  // 8
    virtual HRESULT STDMETHODCALLTYPE
    add_ZoomFactorChanged(ICoreWebView2ZoomFactorChangedEventHandler* eventHandler,
                          EventRegistrationToken* token) = 0; // 9
    virtual HRESULT STDMETHODCALLTYPE
    remove_ZoomFactorChanged(EventRegistrationToken token) = 0; // 10
    // Applies both values together, so the page isn't laid out once with the new bounds and the
    // old zoom, as could happen with put_Bounds followed by put_ZoomFactor.
    virtual HRESULT STDMETHODCALLTYPE SetBoundsAndZoomFactor(RECT bounds,
                                                             double zoomFactor) = 0;        // 11
    // The reason tells the page where focus should land: NEXT suits tabbing forwards into the web
    // view and starts at the first element, PREVIOUS suits tabbing backwards and starts at the
    // last, and PROGRAMMATIC implies no direction.
    virtual HRESULT STDMETHODCALLTYPE MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON reason) = 0; // 12
    virtual HRESULT STDMETHODCALLTYPE
    add_MoveFocusRequested(ICoreWebView2MoveFocusRequestedEventHandler* eventHandler,
                           EventRegistrationToken* token) = 0; // 13
    virtual HRESULT STDMETHODCALLTYPE
    remove_MoveFocusRequested(EventRegistrationToken token) = 0; // 14
    virtual HRESULT STDMETHODCALLTYPE
    add_GotFocus(ICoreWebView2FocusChangedEventHandler* eventHandler,
                 EventRegistrationToken* token) = 0;                                     // 15
    virtual HRESULT STDMETHODCALLTYPE remove_GotFocus(EventRegistrationToken token) = 0; // 16
    virtual HRESULT STDMETHODCALLTYPE
    add_LostFocus(ICoreWebView2FocusChangedEventHandler* eventHandler,
                  EventRegistrationToken* token) = 0;                                     // 17
    virtual HRESULT STDMETHODCALLTYPE remove_LostFocus(EventRegistrationToken token) = 0; // 18
    // While the page has focus, its key messages go to a browser window and not through the host's
    // message loop, so TranslateAccelerator in the host doesn't see them. This event is how the
    // host's own shortcuts keep working then.
    virtual HRESULT STDMETHODCALLTYPE
    add_AcceleratorKeyPressed(ICoreWebView2AcceleratorKeyPressedEventHandler* eventHandler,
                              EventRegistrationToken* token) = 0; // 19
    virtual HRESULT STDMETHODCALLTYPE
    remove_AcceleratorKeyPressed(EventRegistrationToken token) = 0;                       // 20
    virtual HRESULT STDMETHODCALLTYPE get_ParentWindow(HWND* parentWindow) = 0;           // 21
    // Moves the web view to another window without creating a new one. Bounds are relative to the
    // parent, so set them again if the new client area differs.
    virtual HRESULT STDMETHODCALLTYPE put_ParentWindow(HWND parentWindow) = 0;            // 22
    // Bounds are relative to the parent, so they stay the same when the top-level window moves on
    // the screen. Call this on such a move, or popups and dialogs of the page may be placed by the
    // old screen position.
    virtual HRESULT STDMETHODCALLTYPE NotifyParentWindowPositionChanged() = 0;            // 23
    // Ends the web view itself, whereas Release only gives up one reference. It also makes the web
    // view drop its event handlers, which breaks the cycle when a handler holds a reference to the
    // controller. After it, calls on the controller and its web view fail, so do any remaining
    // work with them first.
    virtual HRESULT STDMETHODCALLTYPE Close() = 0;                                        // 24
    // As COM requires for interface out-parameters, the pointer comes with a reference that the
    // caller must release. Receive it in a ComPtr or pair it with Release.
    virtual HRESULT STDMETHODCALLTYPE get_CoreWebView2(ICoreWebView2** coreWebView2) = 0; // 25
};

// Drives the page. Most work here is asynchronous: a call returns once it is accepted, and the
// result comes through a completion handler or an event, so register handlers before starting the
// navigation whose events they should see.
struct ICoreWebView2 : public IUnknown
{
    // Returns the web view's own settings object, not a snapshot, so its put_ methods act on this
    // web view directly.
    virtual HRESULT STDMETHODCALLTYPE get_Settings(ICoreWebView2Settings** settings) = 0; // 3
    virtual HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* uri) = 0;                        // 4
    // Success means only that the navigation was accepted. Whether the page loaded is known from
    // NavigationCompleted. The text must be a full URI with its scheme; a bare host name is
    // refused.
    virtual HRESULT STDMETHODCALLTYPE Navigate(LPCWSTR uri) = 0;                          // 5
    // Meant for small documents, because the runtime limits the size of the text. Content loaded
    // this way has no address of its own, so relative links and same-origin requests don't resolve
    // as they would for a page loaded with Navigate.
    virtual HRESULT STDMETHODCALLTYPE NavigateToString(LPCWSTR htmlContent) = 0;          // 6
    virtual HRESULT STDMETHODCALLTYPE
    add_NavigationStarting(ICoreWebView2NavigationStartingEventHandler* eventHandler,
                           EventRegistrationToken* token) = 0; // 7
    virtual HRESULT STDMETHODCALLTYPE
    remove_NavigationStarting(EventRegistrationToken token) = 0; // 8
    virtual HRESULT STDMETHODCALLTYPE
    add_ContentLoading(ICoreWebView2ContentLoadingEventHandler* eventHandler,
                       EventRegistrationToken* token) = 0;                                     // 9
    virtual HRESULT STDMETHODCALLTYPE remove_ContentLoading(EventRegistrationToken token) = 0; // 10
    virtual HRESULT STDMETHODCALLTYPE
    add_SourceChanged(ICoreWebView2SourceChangedEventHandler* eventHandler,
                      EventRegistrationToken* token) = 0;                                     // 11
    virtual HRESULT STDMETHODCALLTYPE remove_SourceChanged(EventRegistrationToken token) = 0; // 12
    virtual HRESULT STDMETHODCALLTYPE
    add_HistoryChanged(ICoreWebView2HistoryChangedEventHandler* eventHandler,
                       EventRegistrationToken* token) = 0;                                     // 13
    virtual HRESULT STDMETHODCALLTYPE remove_HistoryChanged(EventRegistrationToken token) = 0; // 14
    // Raised for the top-level document, on failure as well as on success. The handler must read
    // get_IsSuccess before treating the page as loaded.
    virtual HRESULT STDMETHODCALLTYPE
    add_NavigationCompleted(ICoreWebView2NavigationCompletedEventHandler* eventHandler,
                            EventRegistrationToken* token) = 0; // 15
    virtual HRESULT STDMETHODCALLTYPE
    remove_NavigationCompleted(EventRegistrationToken token) = 0; // 16
    virtual HRESULT STDMETHODCALLTYPE
    add_FrameNavigationStarting(ICoreWebView2NavigationStartingEventHandler* eventHandler,
                                EventRegistrationToken* token) = 0; // 17
    virtual HRESULT STDMETHODCALLTYPE
    remove_FrameNavigationStarting(EventRegistrationToken token) = 0; // 18
    // Takes the same handler type as add_NavigationCompleted, and the sender is the same web view
    // in both cases. One object registered for both events can't tell from the sender which one
    // called it, so use separate handler objects when the difference matters.
    virtual HRESULT STDMETHODCALLTYPE
    add_FrameNavigationCompleted(ICoreWebView2NavigationCompletedEventHandler* eventHandler,
                                 EventRegistrationToken* token) = 0; // 19
    virtual HRESULT STDMETHODCALLTYPE
    remove_FrameNavigationCompleted(EventRegistrationToken token) = 0; // 20
    virtual HRESULT STDMETHODCALLTYPE
    add_ScriptDialogOpening(ICoreWebView2ScriptDialogOpeningEventHandler* eventHandler,
                            EventRegistrationToken* token) = 0; // 21
    virtual HRESULT STDMETHODCALLTYPE
    remove_ScriptDialogOpening(EventRegistrationToken token) = 0; // 22
    // Without a handler, or with the state left at DEFAULT, the browser's own behaviour applies,
    // which can be a prompt to the user. A host that wants fixed answers registers here before the
    // first navigation.
    virtual HRESULT STDMETHODCALLTYPE
    add_PermissionRequested(ICoreWebView2PermissionRequestedEventHandler* eventHandler,
                            EventRegistrationToken* token) = 0; // 23
    virtual HRESULT STDMETHODCALLTYPE
    remove_PermissionRequested(EventRegistrationToken token) = 0; // 24
    // The kinds call for different recovery. After BROWSER_PROCESS_EXITED the web view is dead and
    // has to be created anew, while after RENDER_PROCESS_EXITED the objects still work and Reload
    // can bring the page back.
    virtual HRESULT STDMETHODCALLTYPE
    add_ProcessFailed(ICoreWebView2ProcessFailedEventHandler* eventHandler,
                      EventRegistrationToken* token) = 0;                                     // 25
    virtual HRESULT STDMETHODCALLTYPE remove_ProcessFailed(EventRegistrationToken token) = 0; // 26
    // The script runs in documents created after it has been registered, before their own scripts,
    // and not in the document already shown. To be sure that the first page gets it, call Navigate
    // from the completion handler.
    virtual HRESULT STDMETHODCALLTYPE AddScriptToExecuteOnDocumentCreated(
        LPCWSTR javaScript,
        ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler* handler) = 0;       // 27
    // Takes the id that the completion handler above received, so that handler must keep a copy if
    // the script is ever to be removed. Documents in which the script has already run aren't
    // changed.
    virtual HRESULT STDMETHODCALLTYPE RemoveScriptToExecuteOnDocumentCreated(LPCWSTR id) = 0; // 28
    // Runs in the current top-level document, once. A navigation discards what it set up, so code
    // needed on each page belongs in AddScriptToExecuteOnDocumentCreated.
    virtual HRESULT STDMETHODCALLTYPE ExecuteScript(
        LPCWSTR javaScript, ICoreWebView2ExecuteScriptCompletedHandler* handler) = 0; // 29
    // The image is written while the call is pending, so the stream isn't complete until the
    // handler runs. The write leaves the stream's position at the end; seek back to the start
    // before reading it.
    virtual HRESULT STDMETHODCALLTYPE
    CapturePreview(COREWEBVIEW2_CAPTURE_PREVIEW_IMAGE_FORMAT imageFormat, IStream* imageStream,
                   ICoreWebView2CapturePreviewCompletedHandler* handler) = 0;                 // 30
    virtual HRESULT STDMETHODCALLTYPE Reload() = 0;                                           // 31
    // The text must be valid JSON, and the page receives the parsed value. Sending {"a":1} gives
    // the page an object, whereas the same text sent with PostWebMessageAsString gives it a string
    // of seven characters.
    virtual HRESULT STDMETHODCALLTYPE PostWebMessageAsJson(LPCWSTR webMessageAsJson) = 0;     // 32
    virtual HRESULT STDMETHODCALLTYPE PostWebMessageAsString(LPCWSTR webMessageAsString) = 0; // 33
    // Receives what the page sends with window.chrome.webview.postMessage, and depends on the
    // IsWebMessageEnabled setting. Any page that the web view navigates to can post, so a handler
    // that acts on messages should check the source in the arguments.
    virtual HRESULT STDMETHODCALLTYPE
    add_WebMessageReceived(ICoreWebView2WebMessageReceivedEventHandler* handler,
                           EventRegistrationToken* token) = 0; // 34
    virtual HRESULT STDMETHODCALLTYPE
    remove_WebMessageReceived(EventRegistrationToken token) = 0; // 35
    // Parameters are a JSON object in text form, and the reply comes to the handler as JSON too. A
    // method without parameters takes {}.
    virtual HRESULT STDMETHODCALLTYPE CallDevToolsProtocolMethod(
        LPCWSTR methodName, LPCWSTR parametersAsJson,
        ICoreWebView2CallDevToolsProtocolMethodCompletedHandler* handler) = 0;  // 36
    virtual HRESULT STDMETHODCALLTYPE get_BrowserProcessId(UINT32* value) = 0;  // 37
    virtual HRESULT STDMETHODCALLTYPE get_CanGoBack(BOOL* canGoBack) = 0;       // 38
    virtual HRESULT STDMETHODCALLTYPE get_CanGoForward(BOOL* canGoForward) = 0; // 39
    // Acts only when there is an entry to go back to, so test get_CanGoBack first. The history
    // changes as the page runs; read the flag just before use or on HistoryChanged instead of
    // storing it.
    virtual HRESULT STDMETHODCALLTYPE GoBack() = 0;                             // 40
    virtual HRESULT STDMETHODCALLTYPE GoForward() = 0;                          // 41
    virtual HRESULT STDMETHODCALLTYPE GetDevToolsProtocolEventReceiver(
        LPCWSTR eventName, ICoreWebView2DevToolsProtocolEventReceiver** receiver) = 0; // 42
    virtual HRESULT STDMETHODCALLTYPE Stop() = 0;                                      // 43
    // Lets the host decide what happens to window.open and to links that ask for a new window.
    // Without a handler the runtime opens a window of its own.
    virtual HRESULT STDMETHODCALLTYPE
    add_NewWindowRequested(ICoreWebView2NewWindowRequestedEventHandler* eventHandler,
                           EventRegistrationToken* token) = 0; // 44
    virtual HRESULT STDMETHODCALLTYPE
    remove_NewWindowRequested(EventRegistrationToken token) = 0; // 45
    virtual HRESULT STDMETHODCALLTYPE
    add_DocumentTitleChanged(ICoreWebView2DocumentTitleChangedEventHandler* eventHandler,
                             EventRegistrationToken* token) = 0; // 46
    virtual HRESULT STDMETHODCALLTYPE
    remove_DocumentTitleChanged(EventRegistrationToken token) = 0;          // 47
    virtual HRESULT STDMETHODCALLTYPE get_DocumentTitle(LPWSTR* title) = 0; // 48
    // The page reaches the object by this name through the runtime's host object proxies. The
    // AreHostObjectsAllowed setting governs that access, and the object stays available to later
    // pages until it is removed by the same name.
    virtual HRESULT STDMETHODCALLTYPE AddHostObjectToScript(LPCWSTR name,
                                                            VARIANT* object) = 0;   // 49
    virtual HRESULT STDMETHODCALLTYPE RemoveHostObjectFromScript(LPCWSTR name) = 0; // 50
    virtual HRESULT STDMETHODCALLTYPE OpenDevToolsWindow() = 0;                     // 51
    virtual HRESULT STDMETHODCALLTYPE add_ContainsFullScreenElementChanged(
        ICoreWebView2ContainsFullScreenElementChangedEventHandler* eventHandler,
        EventRegistrationToken* token) = 0; // 52
    virtual HRESULT STDMETHODCALLTYPE
    remove_ContainsFullScreenElementChanged(EventRegistrationToken token) = 0; // 53
    virtual HRESULT STDMETHODCALLTYPE
    get_ContainsFullScreenElement(BOOL* containsFullScreenElement) = 0; // 54
    // The handler alone receives nothing: the event is raised for requests that match a filter
    // added with AddWebResourceRequestedFilter, so both calls are needed.
    virtual HRESULT STDMETHODCALLTYPE
    add_WebResourceRequested(ICoreWebView2WebResourceRequestedEventHandler* eventHandler,
                             EventRegistrationToken* token) = 0; // 55
    virtual HRESULT STDMETHODCALLTYPE
    remove_WebResourceRequested(EventRegistrationToken token) = 0; // 56
    // The URI may hold the wildcards * and ?, so a lone * matches all addresses, and the context
    // narrows the match by type of resource. Keep the filter tight, because each matching request
    // has to wait for the handler. The const on the parameters binds only an implementation and
    // doesn't alter the method's type or slot.
    virtual HRESULT STDMETHODCALLTYPE AddWebResourceRequestedFilter(
        const LPCWSTR uri, const COREWEBVIEW2_WEB_RESOURCE_CONTEXT resourceContext) = 0; // 57
    // Must be given the same URI text and the same context as the call that added the filter.
    // Removing the event handler doesn't remove the filter.
    virtual HRESULT STDMETHODCALLTYPE RemoveWebResourceRequestedFilter(
        const LPCWSTR uri, const COREWEBVIEW2_WEB_RESOURCE_CONTEXT resourceContext) = 0; // 58
    // Raised when the page calls window.close. The host owns the window, so nothing closes unless
    // the handler does it.
    virtual HRESULT STDMETHODCALLTYPE
    add_WindowCloseRequested(ICoreWebView2WindowCloseRequestedEventHandler* eventHandler,
                             EventRegistrationToken* token) = 0; // 59
    virtual HRESULT STDMETHODCALLTYPE
    remove_WindowCloseRequested(EventRegistrationToken token) = 0; // 60
};

// Nine switches, each a getter in an odd slot followed by its setter in the next even one: 3 and 4
// for the first, 19 and 20 for the last. Changes generally reach the page with the next top-level
// navigation, so set them after obtaining the web view and before the first Navigate.
struct ICoreWebView2Settings : public IUnknown
{
    virtual HRESULT STDMETHODCALLTYPE get_IsScriptEnabled(BOOL* isScriptEnabled) = 0;         // 3
    // Governs the page's own scripts. ExecuteScript from the host still works when this is off.
    virtual HRESULT STDMETHODCALLTYPE put_IsScriptEnabled(BOOL isScriptEnabled) = 0;          // 4
    virtual HRESULT STDMETHODCALLTYPE get_IsWebMessageEnabled(BOOL* isWebMessageEnabled) = 0; // 5
    // Governs both directions: with it off, the page's messages don't reach add_WebMessageReceived
    // and the two PostWebMessage calls don't reach the page.
    virtual HRESULT STDMETHODCALLTYPE put_IsWebMessageEnabled(BOOL isWebMessageEnabled) = 0;  // 6
    virtual HRESULT STDMETHODCALLTYPE
    get_AreDefaultScriptDialogsEnabled(BOOL* areDefaultScriptDialogsEnabled) = 0; // 7
    // Turning this off suppresses the built-in alert, confirm and prompt windows. The
    // ScriptDialogOpening event is then the host's way to answer them.
    virtual HRESULT STDMETHODCALLTYPE
    put_AreDefaultScriptDialogsEnabled(BOOL areDefaultScriptDialogsEnabled) = 0;            // 8
    virtual HRESULT STDMETHODCALLTYPE get_IsStatusBarEnabled(BOOL* isStatusBarEnabled) = 0; // 9
    virtual HRESULT STDMETHODCALLTYPE put_IsStatusBarEnabled(BOOL isStatusBarEnabled) = 0;  // 10
    virtual HRESULT STDMETHODCALLTYPE get_AreDevToolsEnabled(BOOL* areDevToolsEnabled) = 0; // 11
    virtual HRESULT STDMETHODCALLTYPE put_AreDevToolsEnabled(BOOL areDevToolsEnabled) = 0;  // 12
    virtual HRESULT STDMETHODCALLTYPE get_AreDefaultContextMenusEnabled(BOOL* enabled) = 0; // 13
    virtual HRESULT STDMETHODCALLTYPE put_AreDefaultContextMenusEnabled(BOOL enabled) = 0;  // 14
    virtual HRESULT STDMETHODCALLTYPE get_AreHostObjectsAllowed(BOOL* allowed) = 0;         // 15
    virtual HRESULT STDMETHODCALLTYPE put_AreHostObjectsAllowed(BOOL allowed) = 0;          // 16
    virtual HRESULT STDMETHODCALLTYPE get_IsZoomControlEnabled(BOOL* enabled) = 0;          // 17
    // Affects zooming by the user with the keyboard or mouse wheel. The host can still zoom with
    // put_ZoomFactor on the controller.
    virtual HRESULT STDMETHODCALLTYPE put_IsZoomControlEnabled(BOOL enabled) = 0;           // 18
    virtual HRESULT STDMETHODCALLTYPE get_IsBuiltInErrorPageEnabled(BOOL* enabled) = 0;     // 19
    virtual HRESULT STDMETHODCALLTYPE put_IsBuiltInErrorPageEnabled(BOOL enabled) = 0;      // 20
};

// The object is lent for the length of Invoke. A handler that needs it or its strings later must
// take its own reference or copy the text, which holds for the other event argument interfaces
// too.
struct ICoreWebView2WebMessageReceivedEventArgs : public IUnknown
{
    // The address of the document that sent the message, which is what a handler compares with the
    // origins it accepts before it reads the content.
    virtual HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* source) = 0;                           // 3
    // Works for each kind of message. A posted string hi comes back with its quotes, as "hi", and
    // a posted object as its JSON text.
    virtual HRESULT STDMETHODCALLTYPE get_WebMessageAsJson(LPWSTR* webMessageAsJson) = 0;       // 4
    // Gives the plain text, hi without quotes, but only when the page posted a string. For an
    // object or number it returns a failure code, so check the HRESULT before touching the
    // pointer.
    virtual HRESULT STDMETHODCALLTYPE TryGetWebMessageAsString(LPWSTR* webMessageAsString) = 0; // 5
};

// The handler reads the kind and the origin and answers with put_State. If it returns without
// putting a state or taking a deferral, the state already in the arguments applies.
struct ICoreWebView2PermissionRequestedEventArgs : public IUnknown
{
    virtual HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) = 0; // 3
    virtual HRESULT STDMETHODCALLTYPE
    get_PermissionKind(COREWEBVIEW2_PERMISSION_KIND* permissionKind) = 0;                  // 4
    // True when the request followed from an action of the user, such as a click; a request that
    // the page made by itself gives false.
    virtual HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL* isUserInitiated) = 0;      // 5
    virtual HRESULT STDMETHODCALLTYPE get_State(COREWEBVIEW2_PERMISSION_STATE* state) = 0; // 6
    virtual HRESULT STDMETHODCALLTYPE put_State(COREWEBVIEW2_PERMISSION_STATE state) = 0;  // 7
    // Taking a deferral holds the request open after Invoke returns, until the deferral is
    // completed. A handler that can decide at once needs only put_State.
    virtual HRESULT STDMETHODCALLTYPE GetDeferral(ICoreWebView2Deferral** deferral) = 0;   // 8
};

struct ICoreWebView2NavigationCompletedEventArgs : public IUnknown
{
    virtual HRESULT STDMETHODCALLTYPE get_IsSuccess(BOOL* isSuccess) = 0; // 3
    // Meaningful when get_IsSuccess gave FALSE. UNKNOWN is zero, so it doesn't by itself tell
    // success from failure.
    virtual HRESULT STDMETHODCALLTYPE
    get_WebErrorStatus(COREWEBVIEW2_WEB_ERROR_STATUS* webErrorStatus) = 0;        // 4
    // The same number accompanies the other events of one navigation, so it can match this
    // completion to its start when navigations overlap. It is 64 bits wide and needs a UINT64 to
    // receive it.
    virtual HRESULT STDMETHODCALLTYPE get_NavigationId(UINT64* navigationId) = 0; // 5
};

struct ICoreWebView2ProcessFailedEventArgs : public IUnknown
{
    virtual HRESULT STDMETHODCALLTYPE
    get_ProcessFailedKind(COREWEBVIEW2_PROCESS_FAILED_KIND* processFailedKind) = 0; // 3
};

struct ICoreWebView2AcceleratorKeyPressedEventArgs : public IUnknown
{
    // With Alt held, keys arrive as the SYSTEM_ kinds, as with WM_SYSKEYDOWN in Windows. A handler
    // for Alt shortcuts that tests only KEY_DOWN would miss them, and one that ignores the kind
    // would act twice, on press and on release.
    virtual HRESULT STDMETHODCALLTYPE
    get_KeyEventKind(COREWEBVIEW2_KEY_EVENT_KIND* keyEventKind) = 0;        // 3
    // A Windows VK_ code for the key alone. Modifiers aren't included, so a shortcut such as
    // Ctrl+F needs GetKeyState as well.
    virtual HRESULT STDMETHODCALLTYPE get_VirtualKey(UINT* virtualKey) = 0; // 4
    // The packed form of what get_PhysicalKeyStatus gives in fields. The INT is signed and bit 31
    // marks a release, so a key up value reads as negative; mask bits instead of comparing sizes.
    virtual HRESULT STDMETHODCALLTYPE get_KeyEventLParam(INT* lParam) = 0;  // 5
    virtual HRESULT STDMETHODCALLTYPE
    get_PhysicalKeyStatus(COREWEBVIEW2_PHYSICAL_KEY_STATUS* physicalKeyStatus) = 0; // 6
    virtual HRESULT STDMETHODCALLTYPE get_Handled(BOOL* handled) = 0;               // 7
    // Setting TRUE keeps the key from the browser and the page. This interface offers no deferral,
    // so it has to be set before Invoke returns; start slow work afterwards, for instance with a
    // posted message.
    virtual HRESULT STDMETHODCALLTYPE put_Handled(BOOL handled) = 0;                // 8
};

// Lets the host answer a request itself. The handler reads the request, builds a response with the
// environment's CreateWebResourceResponse and puts it here; when it puts none, the request goes on
// as usual.
struct ICoreWebView2WebResourceRequestedEventArgs : public IUnknown
{
    virtual HRESULT STDMETHODCALLTYPE
    get_Request(ICoreWebView2WebResourceRequest** request) = 0; // 3
    // Gives a null pointer when no response has been put, so test the pointer as well as the
    // HRESULT.
    virtual HRESULT STDMETHODCALLTYPE
    get_Response(ICoreWebView2WebResourceResponse** response) = 0; // 4
    virtual HRESULT STDMETHODCALLTYPE
    put_Response(ICoreWebView2WebResourceResponse* response) = 0;                        // 5
    // Needed when the response can't be ready before Invoke returns. The page's request stays
    // pending until the deferral is completed, so it must be completed on error paths too.
    virtual HRESULT STDMETHODCALLTYPE GetDeferral(ICoreWebView2Deferral** deferral) = 0; // 6
    virtual HRESULT STDMETHODCALLTYPE
    get_ResourceContext(COREWEBVIEW2_WEB_RESOURCE_CONTEXT* context) = 0; // 7
};

struct ICoreWebView2WebResourceRequest : public IUnknown
{
    virtual HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) = 0;           // 3
    // The put_ methods of the request change what is sent when the host doesn't supply a response.
    virtual HRESULT STDMETHODCALLTYPE put_Uri(LPCWSTR uri) = 0;           // 4
    virtual HRESULT STDMETHODCALLTYPE get_Method(LPWSTR* method) = 0;     // 5
    virtual HRESULT STDMETHODCALLTYPE put_Method(LPCWSTR method) = 0;     // 6
    // The body of the request. One without a body, as a GET normally is, gives a null stream.
    virtual HRESULT STDMETHODCALLTYPE get_Content(IStream** content) = 0; // 7
    virtual HRESULT STDMETHODCALLTYPE put_Content(IStream* content) = 0;  // 8
    virtual HRESULT STDMETHODCALLTYPE
    get_Headers(ICoreWebView2HttpRequestHeaders** headers) = 0; // 9
};

struct ICoreWebView2WebResourceResponse : public IUnknown
{
    virtual HRESULT STDMETHODCALLTYPE get_Content(IStream** content) = 0; // 3
    // The runtime reads the stream after the handler has returned, so its data must stay valid and
    // unchanged until then. A stream that has just been written has to be moved back to its start,
    // or the body would appear empty.
    virtual HRESULT STDMETHODCALLTYPE put_Content(IStream* content) = 0;  // 4
    virtual HRESULT STDMETHODCALLTYPE
    get_Headers(ICoreWebView2HttpResponseHeaders** headers) = 0;                  // 5
    virtual HRESULT STDMETHODCALLTYPE get_StatusCode(int* statusCode) = 0;        // 6
    virtual HRESULT STDMETHODCALLTYPE put_StatusCode(int statusCode) = 0;         // 7
    virtual HRESULT STDMETHODCALLTYPE get_ReasonPhrase(LPWSTR* reasonPhrase) = 0; // 8
    virtual HRESULT STDMETHODCALLTYPE put_ReasonPhrase(LPCWSTR reasonPhrase) = 0; // 9
};

// The slot order differs from that of the response headers: slot 3 is GetHeader here and
// AppendHeader there, and Contains is slot 5 here and 4 there. The two interfaces can't stand in
// for each other, even where methods share a name and signature.
struct ICoreWebView2HttpRequestHeaders : public IUnknown
{
    virtual HRESULT STDMETHODCALLTYPE GetHeader(LPCWSTR name, LPWSTR* value) = 0; // 3
    // The iterator covers only the headers with this name, whereas GetIterator below covers the
    // whole collection.
    virtual HRESULT STDMETHODCALLTYPE
    GetHeaders(LPCWSTR name,
               ICoreWebView2HttpHeadersCollectionIterator** iterator) = 0;        // 4
    virtual HRESULT STDMETHODCALLTYPE Contains(LPCWSTR name, BOOL* contains) = 0; // 5
    // Replaces the value of a header that exists already. The response interface has AppendHeader
    // instead, which adds another entry, as repeated headers such as Set-Cookie need.
    virtual HRESULT STDMETHODCALLTYPE SetHeader(LPCWSTR name, LPCWSTR value) = 0; // 6
    virtual HRESULT STDMETHODCALLTYPE RemoveHeader(LPCWSTR name) = 0;             // 7
    virtual HRESULT STDMETHODCALLTYPE
    GetIterator(ICoreWebView2HttpHeadersCollectionIterator** iterator) = 0; // 8
};

struct ICoreWebView2HttpResponseHeaders : public IUnknown
{
    virtual HRESULT STDMETHODCALLTYPE AppendHeader(LPCWSTR name, LPCWSTR value) = 0; // 3
    virtual HRESULT STDMETHODCALLTYPE Contains(LPCWSTR name, BOOL* contains) = 0;    // 4
    virtual HRESULT STDMETHODCALLTYPE GetHeader(LPCWSTR name, LPWSTR* value) = 0;    // 5
    virtual HRESULT STDMETHODCALLTYPE
    GetHeaders(LPCWSTR name,
               ICoreWebView2HttpHeadersCollectionIterator** iterator) = 0; // 6
    virtual HRESULT STDMETHODCALLTYPE
    GetIterator(ICoreWebView2HttpHeadersCollectionIterator** iterator) = 0; // 7
};

// Starts on the first header, if there is one. Loop while get_HasCurrentHeader gives TRUE, read
// with GetCurrentHeader, then call MoveNext; calling MoveNext first would skip an entry, and an
// empty collection is covered by the first test.
struct ICoreWebView2HttpHeadersCollectionIterator : public IUnknown
{
    // Allocates two strings on each call, so a loop must free both the name and the value on each
    // pass.
    virtual HRESULT STDMETHODCALLTYPE GetCurrentHeader(LPWSTR* name, LPWSTR* value) = 0; // 3
    virtual HRESULT STDMETHODCALLTYPE get_HasCurrentHeader(BOOL* hasCurrent) = 0;        // 4
    // Reports through hasNext whether the iterator now stands on a header. FALSE is the normal end
    // and comes with a success code, so the HRESULT alone can't end the loop.
    virtual HRESULT STDMETHODCALLTYPE MoveNext(BOOL* hasNext) = 0;                       // 5
};

// Handlers: objects the program implements and the runtime calls. Each has one method, Invoke,
// in slot 3, and must answer QueryInterface for IUnknown and for its own IID.

struct ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler : public IUnknown
{
    // Called on the thread that asked for the environment, through its message loop. That thread
    // must keep pumping messages; if it blocked while waiting for this call, the call would never
    // come. On failure the pointer is null, so check errorCode before starting on the controller.
    virtual HRESULT STDMETHODCALLTYPE Invoke(HRESULT errorCode,
                                             ICoreWebView2Environment* createdEnvironment) = 0;
};

struct ICoreWebView2CreateCoreWebView2ControllerCompletedHandler : public IUnknown
{
    // The second step of startup: on success, take a reference to the controller, because the
    // pointer is lent for this call and the web view closes when its last reference goes. Then set
    // the bounds and get the web view from it.
    virtual HRESULT STDMETHODCALLTYPE Invoke(HRESULT errorCode,
                                             ICoreWebView2Controller* createdController) = 0;
};

struct ICoreWebView2WebMessageReceivedEventHandler : public IUnknown
{
    // Both pointers are borrowed, so the handler doesn't release them. No C++ exception may leave
    // Invoke, since the caller is across a COM boundary; turn errors into an HRESULT.
    virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2* sender,
                                             ICoreWebView2WebMessageReceivedEventArgs* args) = 0;
};

struct ICoreWebView2PermissionRequestedEventHandler : public IUnknown
{
    virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2* sender,
                                             ICoreWebView2PermissionRequestedEventArgs* args) = 0;
};

struct ICoreWebView2WebResourceRequestedEventHandler : public IUnknown
{
    // The page waits for this answer, so a handler that reads from a slow source should take a
    // deferral instead of holding up the thread.
    virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2* sender,
                                             ICoreWebView2WebResourceRequestedEventArgs* args) = 0;
};

struct ICoreWebView2NavigationCompletedEventHandler : public IUnknown
{
    virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2* sender,
                                             ICoreWebView2NavigationCompletedEventArgs* args) = 0;
};

struct ICoreWebView2ProcessFailedEventHandler : public IUnknown
{
    // The sender can belong to a browser process that is gone, in which case further calls on it
    // fail. Start the recovery from the kind in the arguments.
    virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2* sender,
                                             ICoreWebView2ProcessFailedEventArgs* args) = 0;
};

// The sender of this event is the controller, not the web view.
struct ICoreWebView2AcceleratorKeyPressedEventHandler : public IUnknown
{
    virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2Controller* sender,
                                             ICoreWebView2AcceleratorKeyPressedEventArgs* args) = 0;
};

struct ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler : public IUnknown
{
    // The id is lent for the call. Copy it if RemoveScriptToExecuteOnDocumentCreated is to be used
    // later.
    virtual HRESULT STDMETHODCALLTYPE Invoke(HRESULT errorCode, LPCWSTR id) = 0;
};

struct ICoreWebView2ExecuteScriptCompletedHandler : public IUnknown
{
    // The result is JSON, not plain text: the script 1 + 2 gives 3, a string result keeps its
    // quotes and escapes, and undefined gives null as four characters. A script that throws also
    // gives null with a success code, so errorCode doesn't reveal a script error.
    virtual HRESULT STDMETHODCALLTYPE Invoke(HRESULT errorCode, LPCWSTR resultObjectAsJson) = 0;
};

// Sizes the runtime relies on; a mismatch here would shift arguments or slots.
static_assert(sizeof(EventRegistrationToken) == 8 && alignof(EventRegistrationToken) == 8);
// The getters write four bytes through each BOOL*, and the key status struct counts on the same
// width.
static_assert(sizeof(BOOL) == 4);
// Four LONGs of four bytes. put_Bounds and SetBoundsAndZoomFactor take it by value, so its size
// decides how the argument is passed.
static_assert(sizeof(RECT) == 16);
// The enum checks guard the fixed int base in the enum macro. Getters such as get_State write 32
// bits through a pointer to the enum, and a narrower type would let them overwrite what lies
// beside it.
static_assert(sizeof(COREWEBVIEW2_PERMISSION_STATE) == 4);
static_assert(sizeof(COREWEBVIEW2_MOVE_FOCUS_REASON) == 4);
static_assert(sizeof(COREWEBVIEW2_PERMISSION_KIND) == 4);
static_assert(sizeof(COREWEBVIEW2_CAPTURE_PREVIEW_IMAGE_FORMAT) == 4);
static_assert(sizeof(COREWEBVIEW2_WEB_RESOURCE_CONTEXT) == 4);
static_assert(sizeof(COREWEBVIEW2_KEY_EVENT_KIND) == 4);
static_assert(sizeof(COREWEBVIEW2_WEB_ERROR_STATUS) == 4);
static_assert(sizeof(COREWEBVIEW2_PROCESS_FAILED_KIND) == 4);
// Six members of four bytes each, 6 times 4, with no padding. The runtime fills the caller's
// struct through a pointer, so a smaller one would be overrun.
static_assert(sizeof(COREWEBVIEW2_PHYSICAL_KEY_STATUS) == 24);
// Four single bytes without padding; a wider channel type would change this.
static_assert(sizeof(COREWEBVIEW2_COLOR) == 4);

namespace quillmere
{
// The loader's environment entry point, as found with GetProcAddress.
using CreateCoreWebView2EnvironmentWithOptionsFunction = HRESULT(STDAPICALLTYPE*)(
    PCWSTR browserExecutableFolder, PCWSTR userDataFolder,
    ICoreWebView2EnvironmentOptions* environmentOptions,
    ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* environmentCreatedHandler);

// The export's name in WebView2Loader.dll (undecorated on x64).
inline constexpr char createEnvironmentExportName[] = "CreateCoreWebView2EnvironmentWithOptions";
} // namespace quillmere
