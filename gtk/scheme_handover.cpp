// The hand-over of other schemes: the user-action reports, the verdict, the dialog and the store.
#include "gtk/scheme_handover.hpp"

#include "core/log.hpp"
#include "gtk/engine_calls.hpp"
#include "core/navigation_rules.hpp"
#include "gtk/answer_delay.hpp"
#include "gtk/display.hpp"
#include "gtk/translation.hpp"

#include <glib/gstdio.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string_view>

namespace quillmere
{
namespace
{
constexpr const char* reportHandler = "quillmereActivation";
constexpr const char* reportWorld = "quillmere-activation";

// Runs first in every frame, in a world of its own. It says that the frame's document is there
// (again when the engine brings the page back from its cache, which runs no script anew), then
// reports each trusted press of a button or key (and its end, whichever frame it comes to), and
// each trusted click that follows a link once
// the page's own handlers let it through (the engine follows the link only then), with the
// frame's origin and its top document's origin (from the frame's ancestors, which a frame of
// another origin cannot otherwise read). The listeners are the first on the window, so the page
// cannot stop them before they report, except the link's, which the page can only keep from
// making its request certain; the engine delivers a report to the host before the navigation
// that follows it. The click and touch ends are for the downloads only, and the documents'
// word that they are there serves the permission questions too.
constexpr const char* reportScript =
    "(function() {"
    "var handler = window.webkit.messageHandlers.quillmereActivation;"
    "var top = '';"
    "if (window === window.top) top = self.origin;"
    "else { var a = location.ancestorOrigins; if (a && a.length) top = a[a.length - 1]; }"
    "var place = '\\n' + String(self.origin) + '\\n' + String(top) + '\\n' +"
    " (window === window.top ? 'top' : 'frame') + '\\n';"
    "var send = function(type, link) { handler.postMessage(type + place + link); };"
    "send('present', '');"
    "window.addEventListener('pageshow', function(e) {"
    " if (e.isTrusted && e.persisted) send('present', ''); }, true);"
    "var report = function(e) { if (e.isTrusted) send(e.type, ''); };"
    "['pointerdown', 'mousedown', 'keydown', 'keyup', 'click', 'touchend'].forEach(function(type) {"
    " window.addEventListener(type, report, true); });"
    "window.addEventListener('click', function(e) {"
    " if (!e.isTrusted || e.defaultPrevented) return;"
    " for (var n = e.target; n; n = n.parentNode)"
    "  if ((n.localName === 'a' || n.localName === 'area') && typeof n.href === 'string' &&"
    "      n.href) { send('link', n.href); return; } });"
    "})();";

// How the rules name a view.
UserActivations::View viewId(WebKitWebView* view) noexcept
{
    return reinterpret_cast<std::uintptr_t>(view);
}

// Gives words for the refusals that consider logs in its default branch. Open, ask and noProgram
// have branches of their own there, so they share the empty text. With no default label here, a
// compiler can warn when a new verdict lacks its reason.
const char* verdictReason(HandOverVerdict verdict) noexcept
{
    switch (verdict)
    {
    case HandOverVerdict::noGesture:
        return "no user action asked for it";
    case HandOverVerdict::redirect:
        return "a server redirect led to it";
    case HandOverVerdict::noActivation:
        return "no recent click or key on the page asked for it";
    case HandOverVerdict::otherOrigin:
        return "the click was in a frame of another site";
    case HandOverVerdict::otherPage:
        return "the click was on another page";
    case HandOverVerdict::questionOpen:
        return "a question about a link is open already";
    case HandOverVerdict::noProgram:
    case HandOverVerdict::open:
    case HandOverVerdict::ask:
        break;
    }
    return "";
}

// How the dialog names the site: its origin, or words for a page that has none worth showing.
std::string siteName(const std::string& origin, const char* page)
{
    if (SiteSettings::canRemember(origin))
        return origin;
    return addressScheme(page ? page : "") == "file" ? _("A page on this computer")
                                                     : _("This page");
}

// Who the dialog says asks: the site, or the site and the frames of other sites in its page.
std::string askerName(const std::string& site, bool frameMayAsk)
{
    return frameMayAsk ? site + ", or a frame of another site inside it," : site;
}

// Puts `address` under the dialog's sentence, on a line of its own that never wraps: escaped and
// cut in the middle (shownAddress), and narrowed further from the middle if the dialog is.
void showAddress(GtkWidget* dialog, const std::string& address)
{
    GtkWidget* label = gtk_label_new(shownAddress(address).c_str());
    gtk_widget_set_name(label, "address");
    gtk_label_set_single_line_mode(GTK_LABEL(label), TRUE);
    gtk_label_set_ellipsize(GTK_LABEL(label), PANGO_ELLIPSIZE_MIDDLE);
    gtk_label_set_max_width_chars(GTK_LABEL(label), 80);
    gtk_label_set_xalign(GTK_LABEL(label), 0);
    GtkWidget* area = gtk_message_dialog_get_message_area(GTK_MESSAGE_DIALOG(dialog));
    gtk_box_pack_start(GTK_BOX(area), label, FALSE, FALSE, 0);
    gtk_widget_show(label);
}
} // namespace

// What answered needs once the user has decided, kept as copies because ask returns while the
// dialog is still up. While question_ holds one, consider reports a question as open to the
// judgement.
struct SchemeHandOver::Question
{
    // GLib holds the address of this field, so the Question has to stay where it was allocated.
    // Moving the unique_ptr that owns it is fine, as that leaves the object in place.
    GtkWidget* dialog = nullptr; // a weak pointer: the dialog is the window system's
    GtkWidget* always = nullptr; // the "Always allow" box; null when the site cannot be remembered
    std::string address;
    std::string origin;
    std::string scheme;
    bool offersOpen = false;
};

SchemeHandOver::SchemeHandOver(SiteStore& sites) : sites_(sites) {}

// Views, content managers and the dialog can outlive this object. Their handlers carry a pointer
// to it, and GLib would write null into the freed slots when they die, so both ties are cut here.
// A slot that is already null belongs to an object that has gone and needs nothing.
SchemeHandOver::~SchemeHandOver()
{
    for (auto& slot : watched_)
        if (*slot)
        {
            g_signal_handlers_disconnect_by_data(*slot, this);
            g_object_remove_weak_pointer(G_OBJECT(*slot), slot.get());
        }
    if (question_ && question_->dialog)
    {
        g_signal_handlers_disconnect_by_data(question_->dialog, this);
        g_object_remove_weak_pointer(G_OBJECT(question_->dialog),
                                     reinterpret_cast<gpointer*>(&question_->dialog));
        gtk_widget_destroy(question_->dialog);
    }
}

// Each slot has its own allocation because GLib remembers its address: when the vector grows, the
// unique_ptrs move but the slots do not. Slots of objects that have died stay in the list as null.
void SchemeHandOver::keepWeak(gpointer object)
{
    watched_.push_back(std::make_unique<gpointer>(object));
    g_object_add_weak_pointer(G_OBJECT(object), watched_.back().get());
}

void SchemeHandOver::watchContent(WebKitUserContentManager* content)
{
    // Load bearing: the handler must exist before the script can report through it.
    g_signal_connect(content, "script-message-received::quillmereActivation",
                     G_CALLBACK(activationReported), this);
    webkit_user_content_manager_register_script_message_handler_in_world(content, reportHandler,
                                                                         reportWorld);
    // Injected in all frames, so that a click inside an embedded frame is reported with that
    // frame's origin beside the top document's.
    addWorldScript(content, reportScript, reportWorld, WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES);
    keepWeak(content);
}

void SchemeHandOver::watch(WebKitWebView* view, WebKitWebView* opener)
{
    families_.opened(viewId(view),
                     opener ? std::optional<UserActivations::View>(viewId(opener)) : std::nullopt);
    g_signal_connect(view, "decide-policy", G_CALLBACK(decidePolicy), this);
    g_signal_connect(view, "load-changed", G_CALLBACK(loadChanged), this);
    g_signal_connect(view, "destroy", G_CALLBACK(viewDestroyed), this);
    // Before the engine's own handlers, which pass the event on to the page.
    g_signal_connect(view, "button-press-event", G_CALLBACK(userPressed), this);
    g_signal_connect(view, "key-press-event", G_CALLBACK(userPressed), this);
    g_signal_connect(view, "touch-event", G_CALLBACK(userPressed), this);
    keepWeak(view);
}

gboolean SchemeHandOver::userPressed(GtkWidget* view, GdkEvent*, gpointer self) noexcept
{
    // The display's event: a page can neither make nor stop it. The report of what the page saw
    // of it follows, and is put down to this view.
    static_cast<SchemeHandOver*>(self)->inputView_ = viewId(WEBKIT_WEB_VIEW(view));
    return FALSE;
}

void SchemeHandOver::viewDestroyed(GtkWidget* view, gpointer self) noexcept
{
    auto* handOver = static_cast<SchemeHandOver*>(self);
    const UserActivations::View id = viewId(WEBKIT_WEB_VIEW(view));
    handOver->families_.closed(id);
    handOver->activations_.forget(id);
    if (handOver->inputView_ == id)
        handOver->inputView_ = 0;
}

void SchemeHandOver::loadChanged(WebKitWebView* view, WebKitLoadEvent event, gpointer self) noexcept
{
    // A new top document: the frames of the one before are gone. Its own frames report after
    // this, since they start only once it has. Until a view commits, it keeps the origin of its
    // last committed document: the address it shows meanwhile is the one it is going to.
    if (event != WEBKIT_LOAD_COMMITTED)
        return;
    auto* handOver = static_cast<SchemeHandOver*>(self);
    try
    {
        const char* page = webkit_web_view_get_uri(view);
        handOver->families_.committed(viewId(view), originOf(page ? page : ""));
    }
    catch (...)
    {
        // Out of memory: no site, so nothing is handed over without a question.
        handOver->families_.committed(viewId(view), {});
    }
}

void SchemeHandOver::markOtherOrigins(const std::string& topOrigin, const std::string& origin)
{
    // The report does not say which view it came from: the views of its top document's origin
    // are marked, or all of them when none has that origin (a page whose address is not its
    // origin, such as about:blank written by its opener).
    const std::vector<UserActivations::View> ofTop = families_.viewsOf(topOrigin);
    std::vector<WebKitWebView*> views;
    for (const auto& slot : watched_)
        if (*slot && WEBKIT_IS_WEB_VIEW(*slot))
            views.push_back(WEBKIT_WEB_VIEW(*slot));
    bool marked = false;
    for (WebKitWebView* view : views)
        if (std::find(ofTop.begin(), ofTop.end(), viewId(view)) != ofTop.end())
        {
            mark(view, origin);
            marked = true;
        }
    if (!marked)
        for (WebKitWebView* view : views)
            mark(view, origin);
}

void SchemeHandOver::mark(WebKitWebView* view, const std::string& origin) noexcept
{
    try
    {
        families_.holdsAnotherOrigin(viewId(view));
    }
    catch (...)
    {
    }
    if (onOtherOrigin)
        onOtherOrigin(view, origin);
}

void SchemeHandOver::activationReported(WebKitUserContentManager*, WebKitJavascriptResult* result,
                                        gpointer self) noexcept
{
    const OwnedText text = scriptMessageText(result);
    if (!text)
        return;
    try
    {
        std::optional<Activation> activation = readActivationReport(text.get());
        if (!activation)
            return;
        auto* handOver = static_cast<SchemeHandOver*>(self);
        if (activation->event == "present")
        {
            if (!ofItsPagesOrigin(*activation))
                handOver->markOtherOrigins(activation->topOrigin, activation->frameOrigin);
            return;
        }
        if (handOver->onUserAction)
            handOver->onUserAction(*activation);
        handOver->activations_.record(handOver->inputView_, std::move(*activation),
                                      UserActivations::Clock::now());
    }
    catch (...)
    {
        // Out of memory: an action goes unrecorded, so what it asks for is dropped. A frame's
        // word that it is there may be what was lost, so every view counts as holding a frame
        // of another origin.
        auto* handOver = static_cast<SchemeHandOver*>(self);
        for (const auto& slot : handOver->watched_)
            if (*slot && WEBKIT_IS_WEB_VIEW(*slot))
                handOver->mark(WEBKIT_WEB_VIEW(*slot), {});
    }
}

// FALSE leaves the decision to the engine and to handlers connected later; TRUE says it is
// settled. The address is ignored before it is judged, so an exception in consider still leaves
// the view on its page.
gboolean SchemeHandOver::decidePolicy(WebKitWebView* view, WebKitPolicyDecision* decision,
                                      WebKitPolicyDecisionType type, gpointer self) noexcept
{
    // New windows come through PopupWindows, which asks takeNewWindow.
    const auto [action, request, address] = navigationRequestOf(decision, type);
    if (!address || staysInView(address))
        return FALSE;
    // The view never shows the address, whatever the verdict: the page stays as it is.
    webkit_policy_decision_ignore(decision);
    try
    {
        static_cast<SchemeHandOver*>(self)->consider(view, action, address);
    }
    catch (...)
    {
        logLine("A request to open a link in another program could not be handled");
    }
    return TRUE;
}

// True means the address was dealt with here, even if it was refused or handling it failed, and
// the caller must open no window. False, also given for a missing action, request or address, lets
// PopupWindows carry on with an ordinary pop-up.
bool SchemeHandOver::takeNewWindow(WebKitWebView* opener, WebKitNavigationAction* action) noexcept
{
    WebKitURIRequest* request = action ? webkit_navigation_action_get_request(action) : nullptr;
    const char* address = request ? webkit_uri_request_get_uri(request) : nullptr;
    if (!address || staysInView(address))
        return false;
    // A new window for mailto: and the like would stay empty: it is never opened.
    try
    {
        consider(opener, action, address);
    }
    catch (...)
    {
        logLine("A request to open a link in another program could not be handled");
    }
    return true;
}

void SchemeHandOver::consider(WebKitWebView* view, WebKitNavigationAction* action,
                              const std::string& address)
{
    ++decided_;
    HandOverRequest request;
    request.userGesture = webkit_navigation_action_is_user_gesture(action);
    request.redirect = webkit_navigation_action_is_redirect(action);
    const UserActivations::View id = viewId(view);
    request.pageOrigin = families_.origin(id);
    request.scheme = addressScheme(address);
    request.questionOpen = question_ != nullptr;
    request.linkClicked =
        webkit_navigation_action_get_navigation_type(action) == WEBKIT_NAVIGATION_TYPE_LINK_CLICKED;
    request.address = address;
    request.otherOriginsInReach = families_.mayHoldAnotherSite(id);
    GAppInfo* program = request.scheme.empty()
                            ? nullptr
                            : g_app_info_get_default_for_uri_scheme(request.scheme.c_str());
    request.hasProgram = program != nullptr;
    UserActions actions;
    if (request.userGesture)
        actions = activations_.take(id, UserActivations::Clock::now());

    const HandOverJudgement judged = judgeHandOver(request, actions, sites_.settings());
    const std::string kind = "the " + request.scheme + ": address";
    switch (judged.verdict)
    {
    case HandOverVerdict::open:
        logLine("Opened " + kind + " in another program for " + judged.site + ", as allowed");
        if (GError* error = nullptr; !launchDefaultHandler(gtk_widget_get_display(GTK_WIDGET(view)),
                                                           address.c_str(), &error))
        {
            logLine(std::string("No program took the address: ") +
                    (error && error->message ? error->message : "unknown reason"));
            g_clear_error(&error);
        }
        break;
    case HandOverVerdict::ask:
        ask(view, address, judged, program, true);
        break;
    case HandOverVerdict::noProgram:
        logLine("No program opens " + request.scheme + ": links; " +
                askerName(judged.site, judged.frameMayAsk) + " asked to open one");
        ask(view, address, judged, nullptr, false);
        break;
    default:
        logLine("Did not open " + kind + " in another program: " + verdictReason(judged.verdict));
        break;
    }
    if (program)
        g_object_unref(program);
}

void SchemeHandOver::ask(WebKitWebView* view, const std::string& address,
                         const HandOverJudgement& judged, GAppInfo* program, bool offerOpen)
{
    const std::string& origin = judged.site;
    const std::string scheme = addressScheme(address);
    auto question = std::make_unique<Question>();
    question->address = address;
    question->origin = origin;
    question->scheme = scheme;
    question->offersOpen = offerOpen;
    GtkWidget* toplevel = gtk_widget_get_toplevel(GTK_WIDGET(view));
    GtkWindow* parent = GTK_IS_WINDOW(toplevel) ? GTK_WINDOW(toplevel) : nullptr;
    const std::string site = siteName(origin, webkit_web_view_get_uri(view));
    GtkWidget* dialog = nullptr;
    if (offerOpen)
    {
        const char* name = g_app_info_get_display_name(program);
        dialog = gtk_message_dialog_new(parent, GTK_DIALOG_MODAL, GTK_MESSAGE_QUESTION,
                                        GTK_BUTTONS_NONE, _("Open this link with %s?"),
                                        name ? name : _("another program"));
        gtk_message_dialog_format_secondary_text(
            GTK_MESSAGE_DIALOG(dialog),
            judged.frameMayAsk
                // TRANSLATORS: the site; the address it wants another program to open follows
                // on a line of its own.
                ? _("%s, or a frame of another site inside it, wants to open")
                : _("%s wants to open"),
            site.c_str());
        showAddress(dialog, address);
        gtk_dialog_add_buttons(GTK_DIALOG(dialog), _("_Cancel"), GTK_RESPONSE_CANCEL, _("_Open"),
                               GTK_RESPONSE_ACCEPT, nullptr);
        // Enter must not start a program: the safe answer is the default, and the first focus.
        gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_CANCEL);
        // The choice is the site's: it is not offered when a frame of another site may be the one
        // that asks.
        if (SiteSettings::canRemember(origin) && !judged.frameMayAsk)
        {
            question->always = gtk_check_button_new_with_label(
                _("Always allow this site to open links of this type"));
            gtk_widget_set_name(question->always, "always-allow");
            gtk_box_pack_end(
                GTK_BOX(gtk_message_dialog_get_message_area(GTK_MESSAGE_DIALOG(dialog))),
                question->always, FALSE, FALSE, 0);
            gtk_widget_show(question->always);
        }
        // The dialog takes the keyboard as it shows, over where the user clicked: what the user
        // meant for the page (a double-click, a word typed on) answers nothing, nor ticks the box.
        holdAnswers(dialog,
                    gtk_dialog_get_widget_for_response(GTK_DIALOG(dialog), GTK_RESPONSE_CANCEL));
    }
    else
    {
        dialog = gtk_message_dialog_new(parent, GTK_DIALOG_MODAL, GTK_MESSAGE_INFO, GTK_BUTTONS_OK,
                                        _("No program on this computer opens %s: links."),
                                        scheme.c_str());
        gtk_message_dialog_format_secondary_text(
            GTK_MESSAGE_DIALOG(dialog),
            judged.frameMayAsk ? _("%s, or a frame of another site inside it, wanted to open")
                               : _("%s wanted to open"),
            site.c_str());
        showAddress(dialog, address);
    }
    gtk_window_set_title(GTK_WINDOW(dialog), "Quillmere");
    question->dialog = dialog;
    g_object_add_weak_pointer(G_OBJECT(dialog), reinterpret_cast<gpointer*>(&question->dialog));
    g_signal_connect(dialog, "response", G_CALLBACK(answered), this);
    question_ = std::move(question);
    gtk_widget_show(dialog);
}

void SchemeHandOver::answered(GtkDialog* dialog, gint response, gpointer self) noexcept
{
    auto* handOver = static_cast<SchemeHandOver*>(self);
    // Taking the question out first leaves question_ null, so a request made from now on is not
    // judged as coming during an open question. The local copy keeps the address and origin alive
    // after the dialog is destroyed.
    std::unique_ptr<Question> question = std::move(handOver->question_);
    if (!question || question->dialog != GTK_WIDGET(dialog))
        return;
    g_signal_handlers_disconnect_by_data(dialog, self);
    g_object_remove_weak_pointer(G_OBJECT(dialog), reinterpret_cast<gpointer*>(&question->dialog));
    // Anything but the Open button counts as no, including closing the dialog or pressing Escape.
    // The notice has offersOpen false, so none of its responses can launch a program.
    const bool open = question->offersOpen && response == GTK_RESPONSE_ACCEPT;
    // Read while the box still exists, as destroying the dialog takes it along. A ticked box with
    // Cancel keeps nothing, because open is false.
    const bool always = open && question->always &&
                        gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(question->always));
    // Fetched before the dialog goes, because the launch below needs a display and no longer has a
    // widget to ask.
    GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(dialog));
    gtk_widget_destroy(GTK_WIDGET(dialog));
    if (!open)
        return;
    // Keeping the choice and opening the link are separate: if saving fails, the link the user
    // agreed to still opens this once.
    try
    {
        if (always)
            handOver->remember(question->origin, question->scheme);
    }
    catch (...)
    {
        logLine("The choice to always allow the site could not be kept");
    }
    if (GError* error = nullptr; !launchDefaultHandler(display, question->address.c_str(), &error))
    {
        // Building the message can itself run out of memory, and an exception leaving this
        // noexcept callback would end the program. The error is freed either way.
        try
        {
            logLine(std::string("No program took the address: ") +
                    (error && error->message ? error->message : "unknown reason"));
        }
        catch (...)
        {
        }
        g_clear_error(&error);
    }
}

// Stores "allow" under the origin and a setting name made from the scheme, so a yes for one scheme
// does not cover another. Later requests meet it through the settings that consider hands to
// judgeHandOver.
void SchemeHandOver::remember(const std::string& origin, const std::string& scheme)
{
    if (!sites_.set(origin, handOverSetting(scheme), "allow"))
        logLine("The choice to always allow this site could not be kept");
}
} // namespace quillmere
