// Crash recovery for a browser view: reload within the budget, else the error page.
#include "gtk/crash_recovery.hpp"

#include "core/log.hpp"
#include "gtk/engine_calls.hpp"
#include "gtk/translation.hpp"

#include <string>

namespace quillmere
{
namespace
{
// A translated text, escaped for the page's HTML.
std::string html(const char* text)
{
    gchar* escaped = g_markup_escape_text(text, -1);
    std::string result = escaped;
    g_free(escaped);
    return result;
}

// Shown in place of the page, at the page's address and with the page's address for its base:
// the button goes there again, with GET. (A reload would not: the text shown has no address of
// its own.) `why` is one sentence, in the user's language.
std::string errorPage(const char* why)
{
    return "<!doctype html><html><head><meta charset=\"utf-8\"><title>" + html(_("Page stopped")) +
           "</title><style>body{font:16px system-ui,sans-serif;max-width:34em;margin:15vh auto;"
           "padding:0 1em}button{font:inherit;padding:.4em 1.2em}</style></head><body><h1>" +
           html(_("This page stopped working")) + "</h1><p>" + html(why) +
           "</p><button id=\"reload\" onclick=\"location.replace(document.baseURI)\">" +
           html(_("Reload")) + "</button></body></html>";
}

// Why the error page shows, named where it is shown and translated then.
constexpr const char* tooOften =
    N_("It stopped several times within a minute, so it was not loaded again on its own.");
constexpr const char* formAnswer =
    N_("It was the answer to a form, so it was not loaded again on its own: that would send the "
       "form again. The button loads the address without the form.");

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
    g_signal_connect(view_, "decide-policy", G_CALLBACK(decidePolicy), this);
    g_signal_connect(view_, "load-changed", G_CALLBACK(loadChanged), this);
    g_signal_connect(view_, "web-process-terminated", G_CALLBACK(terminated), this);
}

gboolean CrashRecovery::decidePolicy(WebKitWebView*, WebKitPolicyDecision* decision,
                                     WebKitPolicyDecisionType type, gpointer self) noexcept
{
    const NavigationRequest navigation = navigationRequestOf(decision, type);
    if (!navigation.address)
        return FALSE;
    // Null for an address that is not HTTP's: nothing is sent again when it is loaded again.
    const char* method = webkit_uri_request_get_http_method(navigation.request);
    try
    {
        static_cast<CrashRecovery*>(self)->decided_.emplace_back(
            navigation.address, !method || g_ascii_strcasecmp(method, "GET") == 0);
    }
    catch (...)
    {
    }
    return FALSE; // only watched: the decision is the engine's and the navigation rules'
}

void CrashRecovery::loadChanged(WebKitWebView* view, WebKitLoadEvent event, gpointer self) noexcept
{
    if (event != WEBKIT_LOAD_COMMITTED)
        return;
    auto* recovery = static_cast<CrashRecovery*>(self);
    const char* address = webkit_web_view_get_uri(view);
    recovery->shownWithGet_ = false;
    // The latest decision for the address is the one that committed (frames decide too).
    for (auto it = recovery->decided_.rbegin(); address && it != recovery->decided_.rend(); ++it)
        if (it->first == address)
        {
            recovery->shownWithGet_ = it->second;
            break;
        }
    recovery->decided_.clear();
}

void CrashRecovery::terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason,
                               gpointer self) noexcept
{
    auto* recovery = static_cast<CrashRecovery*>(self);
    const char* address = webkit_web_view_get_uri(view);
    // A form's answer is not loaded again at all, so it takes nothing from the budget.
    const bool withGet = recovery->shownWithGet_;
    const bool reload = withGet && recovery->budget_.tryReload(ReloadBudget::Clock::now());
    try
    {
        logLine(std::string("The page's web process ") + reasonText(reason) +
                (reload    ? "; reloading the page"
                 : withGet ? "; it stopped too often within a minute, showing the error page"
                           : "; the page was not loaded with GET (a form's answer), showing "
                             "the error page"));
        if (!address)
            return; // nothing was loaded yet: nothing to bring back
        if (reload)
            webkit_web_view_reload(view);
        else
            webkit_web_view_load_alternate_html(
                view, errorPage(_(withGet ? tooOften : formAnswer)).c_str(), address, address);
    }
    catch (...)
    {
    }
}
} // namespace quillmere
