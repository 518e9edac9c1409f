// The shell's error page for pages that cannot be reached, and its retry when the network is back.
#include "gtk/error_page.hpp"

#include "core/load_failure.hpp"
#include "core/log.hpp"
#include "gtk/translation.hpp"

#include <gio/gio.h>

#include <new>
#include <string>

namespace quillmere
{
namespace
{
// Puts a page of the shell's own in place of one that failed to load, and loads the address again
// when the network returns. The engine's error is sorted into a LoadFailure, from which core's
// rules say whether it gets a page and whether it is retried. One Shown per view, stored on the
// view under this key, carries the outcome from the load-failed handler to the load-changed and
// network-changed ones. The order matters: a failure marks the error page as awaited, its commit
// turns that into showing, and only a showing page is retried.
constexpr const char* stateKey = "quillmere-error-page";

// What a view's error page stands for.
struct Shown
{
    std::string address; // the page that could not be reached
    // Settled when the load fails, so networkChanged need not know what went wrong.
    bool retries = false;
    bool awaiting = false; // the error page's own commit is still to come
    bool showing = false;  // the view shows the error page now
};

LoadFailure failureOf(const GError* error) noexcept
{
    if (!error)
        return LoadFailure::other;
    // Must stay ahead of the G_IO_ERROR switch below: a cancelled G_IO_ERROR has no case there and
    // would come out as other, not stopped.
    if (error->domain == WEBKIT_POLICY_ERROR || error->domain == WEBKIT_DOWNLOAD_ERROR ||
        (error->domain == WEBKIT_PLUGIN_ERROR &&
         error->code == WEBKIT_PLUGIN_ERROR_WILL_HANDLE_LOAD) ||
        (error->domain == WEBKIT_NETWORK_ERROR && error->code == WEBKIT_NETWORK_ERROR_CANCELLED) ||
        g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED))
        return LoadFailure::stopped;
    if (error->domain == WEBKIT_NETWORK_ERROR &&
        error->code == WEBKIT_NETWORK_ERROR_FILE_DOES_NOT_EXIST)
        return LoadFailure::noFile;
    if (error->domain == G_RESOLVER_ERROR)
        return LoadFailure::notFound;
    if (error->domain == G_IO_ERROR)
        switch (error->code)
        {
        case G_IO_ERROR_CONNECTION_REFUSED:
            return LoadFailure::refused;
        case G_IO_ERROR_TIMED_OUT:
            return LoadFailure::timedOut;
        case G_IO_ERROR_NETWORK_UNREACHABLE:
        case G_IO_ERROR_HOST_UNREACHABLE:
            return LoadFailure::unreachable;
        case G_IO_ERROR_NOT_FOUND:
            return LoadFailure::noFile;
        default:
            break;
        }
    return LoadFailure::other;
}

const char* reasonOf(LoadFailure failure)
{
    switch (failure)
    {
    case LoadFailure::refused:
        return _("The server refused the connection. It may not be running.");
    case LoadFailure::notFound:
        return _("The server's name could not be found.");
    case LoadFailure::timedOut:
        return _("The server took too long to answer.");
    case LoadFailure::unreachable:
        return _("This computer cannot reach the network.");
    case LoadFailure::noFile:
        return _("There is no file at this address.");
    case LoadFailure::stopped:
    case LoadFailure::other:
        break;
    }
    return _("The page could not be loaded.");
}

std::string escaped(const char* text)
{
    // The -1 makes GLib read up to the NUL. In an address ending in ?a=1&b=2 the ampersand becomes
    // an entity, so the page shows it as text.
    gchar* markup = g_markup_escape_text(text ? text : "", -1);
    std::string result = markup ? markup : "";
    g_free(markup);
    return result;
}

// Shown at the page's address, with it for its base: Try again goes there once more. The
// engine's own words for the failure follow the shell's, as a detail.
std::string errorPage(LoadFailure failure, const char* address, const GError* error)
{
    // Every inserted text goes through escaped, as an address or an engine message may hold
    // characters that HTML reads as markup. location.replace gives the retry the current history
    // entry instead of adding one.
    return "<!doctype html><html><head><meta charset=\"utf-8\"><title>" +
           escaped(_("Page not reached")) +
           "</title><style>body{font:16px system-ui,sans-serif;max-width:34em;margin:15vh auto;"
           "padding:0 1em}button{font:inherit;padding:.4em 1.2em}.detail{color:GrayText;"
           "overflow-wrap:anywhere}</style></head><body><h1>" +
           escaped(_("This page cannot be reached")) + "</h1><p id=\"reason\">" +
           escaped(reasonOf(failure)) + "</p><p class=\"detail\">" + escaped(address) + "<br>" +
           escaped(error && error->message ? error->message : "") +
           "</p><button id=\"try-again\" onclick=\"location.replace(document.baseURI)\">" +
           escaped(_("Try again")) + "</button></body></html>";
}

// Makes the state at a view's first failure and reuses it for later ones. The view owns it and
// deletes it through the callback, so callers must not. Null only when the allocation failed.
Shown* shownOf(WebKitWebView* view)
{
    auto* shown = static_cast<Shown*>(g_object_get_data(G_OBJECT(view), stateKey));
    if (!shown)
    {
        shown = new (std::nothrow) Shown;
        if (shown)
            g_object_set_data_full(G_OBJECT(view), stateKey, shown,
                                   [](gpointer data) { delete static_cast<Shown*>(data); });
    }
    return shown;
}

gboolean loadFailed(WebKitWebView* view, WebKitLoadEvent, gchar* address, GError* error,
                    gpointer) noexcept
{
    const LoadFailure failure = failureOf(error);
    // FALSE leaves the failure to the engine's own handling.
    if (!showsErrorPage(failure) || !address)
        return FALSE;
    try
    {
        Shown* shown = shownOf(view);
        if (!shown)
            return FALSE;
        shown->address = address;
        shown->retries = retriesWhenOnline(failure);
        // Set before the load is asked for, so that the commit finds it. Until then showing stays
        // false, and a network signal in between does nothing.
        shown->awaiting = true;
        shown->showing = false;
        webkit_web_view_load_alternate_html(view, errorPage(failure, address, error).c_str(),
                                            address, address);
        return TRUE; // the engine's own plain page is not shown
    }
    catch (...)
    {
        // The strings above can throw, and an exception leaving this noexcept handler would end
        // the process.
        return FALSE;
    }
}

void loadChanged(WebKitWebView* view, WebKitLoadEvent event, gpointer) noexcept
{
    if (event != WEBKIT_LOAD_COMMITTED)
        return;
    auto* shown = static_cast<Shown*>(g_object_get_data(G_OBJECT(view), stateKey));
    if (!shown)
        return;
    // One commit uses up awaiting. The error page's commit finds it true and sets showing; the
    // next page's commit finds it false and clears showing, so a later network change does not
    // reload over that page.
    shown->showing = shown->awaiting;
    shown->awaiting = false;
}

void networkChanged(GNetworkMonitor*, gboolean available, gpointer view) noexcept
{
    auto* shown = static_cast<Shown*>(g_object_get_data(G_OBJECT(view), stateKey));
    if (!available || !shown || !shown->showing || !shown->retries)
        return;
    // Cleared first, so a repeated signal does not start the load again. If this load fails too,
    // loadFailed sets the state anew.
    shown->showing = false;
    logLine("The network is back; loading the page that could not be reached again");
    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), shown->address.c_str());
}
} // namespace

// Call it once per view: with loadChanged connected twice, the second run would find awaiting
// already used up and clear showing, and the retry would never come.
void addErrorPage(WebKitWebView* view)
{
    g_signal_connect(view, "load-failed", G_CALLBACK(loadFailed), nullptr);
    g_signal_connect(view, "load-changed", G_CALLBACK(loadChanged), nullptr);
    // Disconnected when the view goes.
    g_signal_connect_object(g_network_monitor_get_default(), "network-changed",
                            G_CALLBACK(networkChanged), view, GConnectFlags{});
}
} // namespace quillmere
