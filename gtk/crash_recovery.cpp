// Crash recovery for a browser view: reload within the budget, else the error page.
#include "gtk/crash_recovery.hpp"

#include "core/log.hpp"

#include <string>

namespace quillmere
{
namespace
{
// Shown in place of the page, at the page's address and with the page's address for its base:
// the button goes there again. (A reload would not: the text shown has no address of its own.)
constexpr const char* errorPage =
    "<!doctype html><html><head><meta charset=\"utf-8\"><title>Page stopped</title>"
    "<style>body{font:16px system-ui,sans-serif;max-width:34em;margin:15vh auto;padding:0 1em}"
    "button{font:inherit;padding:.4em 1.2em}</style></head><body>"
    "<h1>This page stopped working</h1>"
    "<p>It stopped several times within a minute, so it was not loaded again on its own.</p>"
    "<button id=\"reload\" onclick=\"location.replace(document.baseURI)\">Reload</button>"
    "</body></html>";

const char* reasonText(WebKitWebProcessTerminationReason reason)
{
    switch (reason)
    {
    case WEBKIT_WEB_PROCESS_CRASHED:
        return "crashed";
    case WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT:
        return "ran out of memory";
    case WEBKIT_WEB_PROCESS_TERMINATED_BY_API:
        return "was ended";
    }
    return "ended";
}
} // namespace

CrashRecovery::~CrashRecovery()
{
    if (view_)
    {
        g_signal_handlers_disconnect_by_data(view_, this);
        g_object_remove_weak_pointer(G_OBJECT(view_), reinterpret_cast<gpointer*>(&view_));
    }
}

void CrashRecovery::watch(WebKitWebView* view)
{
    view_ = view;
    g_object_add_weak_pointer(G_OBJECT(view_), reinterpret_cast<gpointer*>(&view_));
    g_signal_connect(view_, "web-process-terminated", G_CALLBACK(terminated), this);
}

void CrashRecovery::terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason,
                               gpointer self) noexcept
{
    auto* recovery = static_cast<CrashRecovery*>(self);
    const char* address = webkit_web_view_get_uri(view);
    const bool reload = recovery->budget_.tryReload(ReloadBudget::Clock::now());
    try
    {
        logLine(std::string("The page's web process ") + reasonText(reason) +
                (reload ? "; reloading the page"
                        : "; it stopped too often within a minute, showing the error page"));
    }
    catch (...)
    {
    }
    if (!address)
        return; // nothing was loaded yet: nothing to bring back
    if (reload)
        webkit_web_view_reload(view);
    else
        webkit_web_view_load_alternate_html(view, errorPage, address, address);
}
} // namespace quillmere
