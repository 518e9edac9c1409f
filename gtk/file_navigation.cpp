// The main view's navigations to file: addresses, judged by core's rule.
#include "gtk/file_navigation.hpp"

#include "core/log.hpp"
#include "core/navigation_rules.hpp"
#include "gtk/engine_calls.hpp"

namespace quillmere
{
namespace
{
// Judges each navigation action of the watched view and refuses those that core's mainViewMayGo
// turns down. The shell announces a load of its own with expect, and decidePolicy compares the
// next addresses with it, both in normalized spelling. The expectation is spent on the first
// match, so it must be set before each such load.
NavigationCause causeOf(WebKitNavigationType type) noexcept
{
    switch (type)
    {
    case WEBKIT_NAVIGATION_TYPE_LINK_CLICKED:
        return NavigationCause::linkClicked;
    case WEBKIT_NAVIGATION_TYPE_FORM_SUBMITTED:
        return NavigationCause::formSubmitted;
    case WEBKIT_NAVIGATION_TYPE_BACK_FORWARD:
        return NavigationCause::backForward;
    case WEBKIT_NAVIGATION_TYPE_RELOAD:
        return NavigationCause::reload;
    case WEBKIT_NAVIGATION_TYPE_FORM_RESUBMITTED:
        return NavigationCause::formResubmitted;
    case WEBKIT_NAVIGATION_TYPE_OTHER:
        return NavigationCause::other;
    }
    return NavigationCause::other;
}
} // namespace

std::string FileNavigation::normalized(const char* address)
{
    // The engine hands back an address in its own spelling (escapes, case): both sides are
    // compared as GLib writes them again.
    GUri* uri = g_uri_parse(address, G_URI_FLAGS_ENCODED, nullptr);
    // An address that GLib cannot parse is compared just as it is spelled.
    if (!uri)
        return address;
    gchar* text = g_uri_to_string(uri);
    g_uri_unref(uri);
    std::string written = text ? text : address;
    g_free(text);
    return written;
}

void FileNavigation::expect(const std::string& address)
{
    // Holds one address: a second call replaces the first, and empty means that no load is
    // expected.
    expected_ = normalized(address.c_str());
}

FileNavigation::~FileNavigation()
{
    if (view_)
    {
        // The handler carries this as its data, and the weak pointer would have GObject write null
        // into view_ after this object is gone, so both must be undone.
        g_signal_handlers_disconnect_by_data(view_, this);
        g_object_remove_weak_pointer(G_OBJECT(view_), reinterpret_cast<gpointer*>(&view_));
    }
}

void FileNavigation::watch(WebKitWebView* view)
{
    view_ = view;
    g_object_add_weak_pointer(G_OBJECT(view_), reinterpret_cast<gpointer*>(&view_));
    g_signal_connect(view_, "decide-policy", G_CALLBACK(decidePolicy), this);
}

gboolean FileNavigation::decidePolicy(WebKitWebView*, WebKitPolicyDecision* decision,
                                      WebKitPolicyDecisionType type, gpointer self) noexcept
{
    auto* files = static_cast<FileNavigation*>(self);
    const NavigationRequest navigation = navigationRequestOf(decision, type);
    if (!navigation.address)
        return FALSE;
    MainViewNavigation facts;
    facts.address = navigation.address;
    facts.cause = causeOf(webkit_navigation_action_get_navigation_type(navigation.action));
    facts.userGesture = webkit_navigation_action_is_user_gesture(navigation.action);
    try
    {
        // If normalizing throws, askedByShell keeps its initial value and the rule still runs.
        facts.askedByShell =
            !files->expected_.empty() && files->expected_ == normalized(navigation.address);
    }
    catch (...)
    {
    }
    if (facts.askedByShell)
        files->expected_.clear();
    if (mainViewMayGo(facts))
        return FALSE; // the other rules and the engine decide
    webkit_policy_decision_ignore(decision);
    ++files->refused_;
    logLine("Refused to replace the page with a file that no click in the page asked for");
    // TRUE ends the signal here, so no later handler decides again.
    return TRUE;
}
} // namespace quillmere
