// The response to each kind of WebView2 process failure, and its log line.
#include "win32/process_recovery.hpp"

#include "win32/webview2.hpp"

namespace quillmere
{
namespace
{
// The process that a kind other than the browser's and the page's names, as the log line says it.
std::string otherProcess(int kind)
{
    switch (kind)
    {
    case COREWEBVIEW2_PROCESS_FAILED_KIND_FRAME_RENDER_PROCESS_EXITED:
        return "a frame's render process";
    case COREWEBVIEW2_PROCESS_FAILED_KIND_UTILITY_PROCESS_EXITED:
        return "a utility process";
    case COREWEBVIEW2_PROCESS_FAILED_KIND_SANDBOX_HELPER_PROCESS_EXITED:
        return "the sandbox helper process";
    case COREWEBVIEW2_PROCESS_FAILED_KIND_GPU_PROCESS_EXITED:
        return "the GPU process";
    case COREWEBVIEW2_PROCESS_FAILED_KIND_PPAPI_PLUGIN_PROCESS_EXITED:
        return "a plug-in process";
    case COREWEBVIEW2_PROCESS_FAILED_KIND_PPAPI_BROKER_PROCESS_EXITED:
        return "the plug-in broker process";
    case COREWEBVIEW2_PROCESS_FAILED_KIND_UNKNOWN_PROCESS_EXITED:
        return "a process of an unknown kind";
    default:
        return "a process of kind " + std::to_string(kind);
    }
}
} // namespace

ProcessRecovery::Response ProcessRecovery::respond(int kind, ReloadBudget::Clock::time_point now)
{
    switch (kind)
    {
    case COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED:
        if (remakes_.tryReload(now))
            return {Action::remakeControl,
                    "WebView2's browser process exited; making the browser control again"};
        return {Action::giveUp, "WebView2's browser process exited again after three recoveries "
                                "within a minute; giving up"};
    case COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED:
    case COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE:
    {
        const std::string failure = kind == COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED
                                        ? "WebView2's render process of the page exited"
                                        : "WebView2's render process of the page stopped answering";
        if (reloads_.tryReload(now))
            return {Action::reloadPage, failure + "; reloading the page"};
        return {Action::leavePage, failure + "; it failed too often within a minute, leaving the "
                                             "page as the runtime shows it"};
    }
    default:
        return {Action::none, "WebView2 reports that " + otherProcess(kind) +
                                  " exited; the runtime deals with it"};
    }
}
} // namespace quillmere
