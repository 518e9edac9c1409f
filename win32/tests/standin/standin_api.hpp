// What tests can rely on from the stand-in WebView2 runtime (WebView2Loader.dll of the test
// tree): its configuration, the format of its call records and its extra exports.
//
// Configuration: the environment variable QUILLMERE_STANDIN, read once at the first
// CreateCoreWebView2EnvironmentWithOptions call (again after QuillmereStandinReset). It holds
// `;`-separated `key=value` settings; codes are hexadecimal, with or without 0x:
//   record=<path>                 append every record line to this file, written per line
//   env-result=<hex>              the environment call returns this code; nothing else happens
//   env-completion=<hex>          the environment completion reports this code (null environment
//                                 when it is a failure)
//   controller-result=<hex>       CreateCoreWebView2Controller returns this code; no completion
//   controller-completion=<hex>   the controller completion reports this code (null controller
//                                 when it is a failure)
//   controller-completion=never   the controller request is accepted and never answered
//   complete-at-close=environment|controller
//                                 that completion is held back and posted at the moment the next
//                                 top-level window of the thread is destroyed (as WM_DESTROY is
//                                 sent, so ahead of a quit message posted in answer to it): a
//                                 user closing the window just as the runtime answers
//   settings-result=<hex>         get_Settings fails with this code and gives no object
//   settings-last-error=<decimal> put_AreDevToolsEnabled leaves this as the thread's last error
//   navigate-result=<hex>         Navigate returns this code and nothing is delivered after it
//   messages=<path>               UTF-8 file of page messages, one per line, delivered after each
//                                 successful Navigate:
//                                   s <text>   a string; in <text> \uXXXX is one raw UTF-16 unit
//                                              (lone surrogates allowed), \n \r \t and \\ as usual
//                                   j <json>   a value that is not a string, with this JSON form
//                                 Empty lines are skipped.
//   permission=<kind>             after each successful Navigate (after the messages), raise one
//                                 PermissionRequested event of this COREWEBVIEW2_PERMISSION_KIND
//   process-failed=<kind>         after the first successful Navigate (after the permission
//                                 request), raise one ProcessFailed event of this
//                                 COREWEBVIEW2_PROCESS_FAILED_KIND (decimal) on that web view.
//                                 BROWSER_PROCESS_EXITED (0) first closes every environment,
//                                 controller and web view made so far, as the runtime does when
//                                 its browser process ends: a later call on one of them records
//                                 `error call on a closed object: <the call's line>`, Navigate and
//                                 Reload there answer HRESULT_FROM_WIN32(ERROR_INVALID_STATE),
//                                 8007139f, and they raise no more events. A new environment call
//                                 makes objects that are open again.
//   process-failed-times=<n>      raise it after each of the first n successful Navigates or
//                                 Reloads instead (decimal, by default 1); Reload delivers
//                                 NavigationCompleted and then, while due, the failure
//   stamp=<path>                  each Navigate, as it arrives, appends one line to this file:
//                                   navigate <counter> <frequency> <peak-working-set> <peak-commit>
//                                 QueryPerformanceCounter and its frequency, then the process's
//                                 PeakWorkingSetSize and PeakPagefileUsage in bytes (decimal), so
//                                 that another process can time start-up to the first navigation
//   navigate-exit=<hex>           each Navigate, once recorded and stamped, ends the process with
//                                 this exit code
//   soak=<path>                   a soak: after the first successful Navigate the page makes
//                                 `soak-calls` calls in bursts of `soak-burst` instead of posting
//                                 the messages once. Call n posts the messages file's line
//                                 (n - 1) modulo its line count with every `{id}` in the text
//                                 replaced by n, and is settled by the n-th ExecuteScript, which
//                                 must begin with `soak-settle` with `{id}` replaced by n. Once a
//                                 burst is settled the next follows `soak-gap` ms later, from the
//                                 message loop. When every call is settled the stand-in posts
//                                 WM_CLOSE to the root of the latest controller's parent window.
//                                 Records are then not kept in memory (the record file is still
//                                 written). The report at <path>, rewritten, has the lines
//                                   soak <calls> <burst> <gap-ms> <interval-ms>
//                                   sample <ms> <settled> <private-bytes> <working-set-bytes>
//                                   error <detail>  (and config-error <detail>)
//                                   outcome <count> <settling script, its prefix as the template>
//                                   done <ms> <scripts taken> <scripts that were not due>
//                                 ms count from the first sample, taken before the first burst;
//                                 the process's own counters (GetProcessMemoryInfo) are sampled
//                                 between bursts once `soak-interval` ms have passed since the
//                                 last sample, and once more after the last burst.
//   soak-calls=<n>, soak-burst=<n>, soak-gap=<ms>, soak-interval=<ms>
//                                 decimal; by default 1000, 100, 10 and 10000
//   soak-settle=<text>            by default empty: any script settles the call whose turn it is
// An unknown key, a bad value, a bad message line or an unreadable file is recorded as
// `config-error <detail>` when the configuration is read (so before the environment call's own
// line) and otherwise ignored. The record file is appended to, never truncated.
//
// Timing: every completion and event is delivered from its own message posted to a message-only
// window that the first environment call creates on its thread, so nothing arrives inside the
// call that asked for it. A controller completion whose parent window no longer exists when it
// is delivered reports HRESULT_FROM_WIN32(ERROR_INVALID_WINDOW_HANDLE), 80070578, and no
// controller: the runtime fails a creation whose window has gone (with a code of its own). After a
// successful Navigate the deliveries are, in order: NavigationCompleted, each page message, the
// permission request, the process failure.
//
// Records: one line per call received, in order: the method's name, then its arguments
// separated by single spaces. Text arguments are UTF-8 with `\` written `\\`, CR `\r`, LF `\n`,
// TAB `\t`, any other control character below U+0020 and every unpaired surrogate as `\uXXXX`
// (four lower-case hex digits), so one call is always one line. A null text is `(null)`.
// BOOL and enum values are decimal, codes are 8 lower-case hex digits, doubles use %g. Lines:
//   CreateCoreWebView2EnvironmentWithOptions browserExecutableFolder=<t> userDataFolder=<t>
//       options=(null)|(set)
//   CreateCoreWebView2Controller
//   get_BrowserVersionString        and likewise for every other call with no arguments
//   add_<Event>                     e.g. add_WebMessageReceived, add_AcceleratorKeyPressed
//   remove_<Event> <token>
//   get_CoreWebView2 / get_Settings / get_<Property> / put_<Property> <value>
//       e.g. put_IsVisible 0, put_AreDevToolsEnabled 0, put_ZoomFactor 1.25
//   put_Bounds <left> <top> <right> <bottom>
//   MoveFocus <reason>
//   NotifyParentWindowPositionChanged
//   Navigate <uri> / NavigateToString <html>
//   AddScriptToExecuteOnDocumentCreated <script>
//   ExecuteScript <script>
//   PostWebMessageAsString <text> / PostWebMessageAsJson <json>
//   WebMessageReceived.TryGetWebMessageAsString / WebMessageReceived.get_WebMessageAsJson
//   PermissionRequested.put_State <state>    (other argument calls likewise, prefixed by event)
//   ProcessFailed.get_ProcessFailedKind
// and deliveries, recorded as each one starts:
//   deliver EnvironmentCompleted <code>
//   deliver ControllerCompleted <code>
//   deliver AddScriptToExecuteOnDocumentCreatedCompleted <id>
//   deliver ExecuteScriptCompleted <json>
//   deliver NavigationCompleted
//   deliver WebMessageReceived <text>                (a posted string)
//   deliver WebMessageReceived (non-string) <json>   (any other posted value)
//   deliver PermissionRequested <kind>
//   deliver ProcessFailed <kind>
// and its own complaints: `error <detail>` (e.g. a handler that does not answer QueryInterface
// for its interface) and `config-error <detail>`.
#pragma once

extern "C"
{
    // Forgets all state, records and configuration and destroys the message window; the next
    // environment call reads QUILLMERE_STANDIN again. Call on the thread that made the window.
    using QuillmereStandinResetFunction = void (*)();

    // Copies every record line, each ending in '\n', as UTF-16 into `buffer` followed by a NUL
    // when `capacity` (in UTF-16 units) exceeds the text's length; otherwise writes nothing.
    // Returns the text's length without the NUL. (nullptr, 0) asks for the length.
    using QuillmereStandinRecordsFunction = unsigned (*)(wchar_t* buffer, unsigned capacity);

    // Delivers one page message later through the message loop to the WebMessageReceived
    // handlers of the most recent web view: `text` as a string, or, when null, a value that is
    // not a string (JSON `{}`). Returns S_OK, or E_UNEXPECTED when no web view exists.
    using QuillmereStandinPostWebMessageFunction = long (*)(const wchar_t* text);

    // Raises one PermissionRequested event of `kind` later on the most recent web view. Returns
    // S_OK, or E_UNEXPECTED when no web view exists.
    using QuillmereStandinRequestPermissionFunction = long (*)(int kind);
}

namespace quillmere::standin
{
// The stand-in's file name without extension, and the names of its test exports.
inline constexpr wchar_t libraryName[] = L"WebView2Loader";
inline constexpr char resetExport[] = "QuillmereStandinReset";
inline constexpr char recordsExport[] = "QuillmereStandinRecords";
inline constexpr char postWebMessageExport[] = "QuillmereStandinPostWebMessage";
inline constexpr char requestPermissionExport[] = "QuillmereStandinRequestPermission";
inline constexpr wchar_t configurationVariable[] = L"QUILLMERE_STANDIN";
} // namespace quillmere::standin
