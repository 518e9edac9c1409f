// Permission requests: the site they are put down to, the kept choice or the question in the
// view's bar, and the answers given to the engine.
#include "gtk/permission_prompts.hpp"

#include "core/log.hpp"
#include "core/page_origins.hpp"
#include "core/permission_rules.hpp"
#include "gtk/answer_delay.hpp"
#include "gtk/engine_calls.hpp"
#include "gtk/translation.hpp"

#include <algorithm>
#include <cstdint>
#include <deque>
#include <string>

namespace quillmere
{
namespace
{
// The bar's answers.
constexpr gint blockResponse = 1;
constexpr gint allowResponse = 2;

// The script world the asking document's origin is read in: the page's scripts cannot answer for
// it, and the engine gives the document's own origin there (a blob: document's inner one, an
// about:blank document's creator's).
constexpr const char* originWorld = "quillmere-permissions";

// Run in the page's own world at the start of every document: a document whose origin is opaque
// (a sandboxed document's, and its pop-ups') has its notification requests refused before they
// reach the engine's main process, which ends the whole shell on the request of an opaque origin
// (WebKitGTK 2.50 fails an assertion there before it tells the shell). Nothing the page does
// with it decides anything: the shell refuses every request of such a document anyway.
constexpr const char* opaqueNotificationScript = R"js((function() {
  if (self.origin !== 'null' || typeof Notification !== 'function') return;
  Object.defineProperty(Notification, 'requestPermission', {
    configurable: true, writable: true,
    value: function requestPermission(callback) {
      var answer = Promise.resolve('denied');
      if (typeof callback === 'function') answer.then(callback);
      return answer;
    }});
})();)js";

// What the engine asks, as the shell decides it.
struct Kind
{
    enum class Decision
    {
        ask,         // ask the site's kept choice, or the user
        deviceNames, // allowed when the site may use its camera or microphone
        allow,       // without a question
        refuse,      // without a question
    };
    Decision decision = Decision::refuse;
    PermissionSet asked;
};

Kind kindOf(WebKitPermissionRequest* request)
{
    using D = Kind::Decision;
    if (WEBKIT_IS_NOTIFICATION_PERMISSION_REQUEST(request))
        return {D::ask, Permission::notifications};
    if (WEBKIT_IS_GEOLOCATION_PERMISSION_REQUEST(request))
        return {D::ask, Permission::geolocation};
    if (WEBKIT_IS_CLIPBOARD_PERMISSION_REQUEST(request))
        return {D::ask, Permission::clipboardRead};
    if (WEBKIT_IS_USER_MEDIA_PERMISSION_REQUEST(request))
    {
        auto* media = WEBKIT_USER_MEDIA_PERMISSION_REQUEST(request);
        if (webkit_user_media_permission_is_for_display_device(media))
            return {D::ask, Permission::screen};
        PermissionSet asked;
        if (webkit_user_media_permission_is_for_video_device(media))
            asked = asked | Permission::camera;
        if (webkit_user_media_permission_is_for_audio_device(media))
            asked = asked | Permission::microphone;
        return {asked.empty() ? D::refuse : D::ask, asked};
    }
    if (WEBKIT_IS_DEVICE_INFO_PERMISSION_REQUEST(request))
        return {D::deviceNames, {}};
    if (WEBKIT_IS_POINTER_LOCK_PERMISSION_REQUEST(request) ||
        WEBKIT_IS_WEBSITE_DATA_ACCESS_PERMISSION_REQUEST(request))
        return {D::allow, {}};
    // Protected-media keys (off in the engine's settings anyway), the distribution's installer
    // of media plugins, and whatever a later engine adds.
    return {};
}

void answer(WebKitPermissionRequest* request, bool allow)
{
    if (allow)
        webkit_permission_request_allow(request);
    else
        webkit_permission_request_deny(request);
}

// What a refused request asked for, for the log: "geolocation", "camera and microphone".
std::string wanted(PermissionSet asked)
{
    std::string names;
    for (Permission one : asked.each())
        names += (names.empty() ? "" : " and ") + std::string(permissionName(one));
    return names;
}

// The sentence of one wish, with "%s" where the site's name goes.
const char* wishSentence(PermissionWish wish)
{
    switch (wish)
    {
    case PermissionWish::showNotifications:
        // TRANSLATORS: %s is the site, as https://example.com.
        return _("%s wants to show notifications");
    case PermissionWish::knowLocation:
        return _("%s wants to know your location");
    case PermissionWish::useCamera:
        return _("%s wants to use your camera");
    case PermissionWish::useMicrophone:
        return _("%s wants to use your microphone");
    case PermissionWish::useCameraAndMicrophone:
        return _("%s wants to use your camera and microphone");
    case PermissionWish::seeClipboard:
        return _("%s wants to see text and images copied to the clipboard");
    case PermissionWish::shareScreen:
        return _("%s wants to share your screen");
    }
    return "%s";
}

std::string originText(WebKitSecurityOrigin* origin)
{
    gchar* text = origin ? webkit_security_origin_to_string(origin) : nullptr;
    std::string result = text ? text : "";
    g_free(text);
    return result;
}

// The origin of the document at `address`, as the engine reads it; empty when it has none.
std::string originOf(const char* address)
{
    WebKitSecurityOrigin* origin = address ? webkit_security_origin_new_for_uri(address) : nullptr;
    std::string text = originText(origin);
    if (origin)
        webkit_security_origin_unref(origin);
    return text;
}

// The security origins of `origins`, for the engine; freed with `freeOrigins`.
GList* securityOrigins(const std::vector<std::string>& origins)
{
    GList* list = nullptr;
    for (const std::string& origin : origins)
        if (WebKitSecurityOrigin* made = webkit_security_origin_new_for_uri(origin.c_str()))
            list = g_list_prepend(list, made);
    return g_list_reverse(list);
}

void freeOrigins(GList* list)
{
    g_list_free_full(
        list, [](gpointer origin)
        { webkit_security_origin_unref(static_cast<WebKitSecurityOrigin*>(origin)); });
}
} // namespace

std::string permissionQuestion(const std::string& site, PermissionSet asked)
{
    std::string text;
    for (PermissionWish wish : permissionWishes(asked))
    {
        gchar* sentence = g_strdup_printf(wishSentence(wish), site.c_str());
        if (!text.empty())
            text += '\n';
        text += sentence;
        g_free(sentence);
    }
    return text;
}

// One question: a site and what it asks for, with every request waiting on the answer.
struct PermissionPrompts::Question
{
    std::string origin;
    PermissionSet asked;
    std::vector<WebKitPermissionRequest*> requests; // one reference each

    Question() = default;
    Question(const Question&) = delete;
    Question& operator=(const Question&) = delete;
    ~Question()
    {
        // A request let go unanswered is refused by the engine.
        for (WebKitPermissionRequest* request : requests)
            g_object_unref(request);
    }

    void answerAll(bool allow)
    {
        std::vector<WebKitPermissionRequest*> waiting = std::move(requests);
        requests.clear();
        for (WebKitPermissionRequest* request : waiting)
        {
            answer(request, allow);
            g_object_unref(request);
        }
    }
};

// A request waiting for its document's origin, which the shell's script world reads.
struct PermissionPrompts::OriginAsked
{
    WebKitPermissionRequest* request = nullptr; // one reference
    PermissionSet asked;
    bool deviceNames = false;

    OriginAsked() = default;
    OriginAsked(const OriginAsked&) = delete;
    OriginAsked& operator=(const OriginAsked&) = delete;
    ~OriginAsked()
    {
        // A request let go unanswered is refused by the engine.
        if (request)
            g_object_unref(request);
    }
};

// Carries the origin read for a view's document back to it, if the view and the document still
// are.
struct OriginRead
{
    PermissionPrompts* owner;
    std::uint64_t watched;
    std::uint64_t document;
};

// A view and its questions: the first one shows in the view's bar, the others wait.
struct PermissionPrompts::Watched
{
    PermissionPrompts* owner = nullptr;
    std::uint64_t id = 0;       // never reused, so an answer on its way finds a view that went
    std::uint64_t document = 0; // counts the view's commits: which document a request came from
    WebKitWebView* view = nullptr;
    // The committed top-level document's origin, once the shell's script world has read it.
    enum class Origin
    {
        none,    // no document committed yet
        reading, // asked for; the requests in `waiting` wait for it
        known,
    };
    Origin originState = Origin::none;
    std::string origin; // empty when the document could not say
    std::vector<std::unique_ptr<OriginAsked>> waiting;
    GtkBox* bars = nullptr;   // the frame's; a weak pointer
    GtkWidget* bar = nullptr; // the first question's bar while it shows; a weak pointer
    std::deque<std::unique_ptr<Question>> questions;
    PageOrigins page; // the view's top-level site, and whether another origin may be in it
};

PermissionPrompts::PermissionPrompts(SiteStore& sites)
    : sites_(sites), cancellable_(g_cancellable_new())
{
    // A hook sees every navigation decision of every view, before any handler can end the
    // signal's emission by deciding: a frame is never missed for the order handlers came in.
    // Load bearing: a class's signals exist only once the class has been made.
    gpointer viewClass = g_type_class_ref(WEBKIT_TYPE_WEB_VIEW);
    decideSignal_ = g_signal_lookup("decide-policy", WEBKIT_TYPE_WEB_VIEW);
    g_type_class_unref(viewClass);
    navigationHook_ =
        g_signal_add_emission_hook(decideSignal_, 0, navigationDecided, this, nullptr);
}

PermissionPrompts::~PermissionPrompts()
{
    // Origins still on their way find the cancellable cancelled and touch nothing of ours.
    g_cancellable_cancel(cancellable_);
    g_object_unref(cancellable_);
    g_signal_remove_emission_hook(decideSignal_, navigationHook_);
    for (auto& watched : views_)
    {
        g_signal_handlers_disconnect_by_data(watched->view, watched.get());
        refuseAll(*watched);
        if (watched->bars)
            g_object_remove_weak_pointer(G_OBJECT(watched->bars),
                                         reinterpret_cast<gpointer*>(&watched->bars));
    }
    if (context_)
    {
        g_signal_handlers_disconnect_by_data(context_, this);
        g_object_unref(context_);
    }
}

void PermissionPrompts::attach(WebKitWebContext* context)
{
    context_ = WEBKIT_WEB_CONTEXT(g_object_ref(context));
    g_signal_connect(context_, "initialize-notification-permissions",
                     G_CALLBACK(initializeNotifications), this);
}

void PermissionPrompts::watchContent(WebKitUserContentManager* content)
{
    WebKitUserScript* script =
        webkit_user_script_new(opaqueNotificationScript, WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, script);
    webkit_user_script_unref(script);
}

void PermissionPrompts::watch(WebKitWebView* view, GtkBox* bars)
{
    auto watched = std::make_unique<Watched>();
    watched->owner = this;
    watched->id = ++watchedCount_;
    watched->view = view;
    watched->bars = bars;
    g_object_add_weak_pointer(G_OBJECT(bars), reinterpret_cast<gpointer*>(&watched->bars));
    g_signal_connect(view, "permission-request", G_CALLBACK(permissionRequested), watched.get());
    g_signal_connect(view, "query-permission-state", G_CALLBACK(queried), watched.get());
    // Load bearing: connected before the desktop's notifications, which show what gets past this.
    g_signal_connect(view, "show-notification", G_CALLBACK(showing), watched.get());
    g_signal_connect(view, "load-changed", G_CALLBACK(loadChanged), watched.get());
    g_signal_connect(view, "destroy", G_CALLBACK(viewDestroyed), watched.get());
    views_.push_back(std::move(watched));
}

gboolean PermissionPrompts::navigationDecided(GSignalInvocationHint*, guint count,
                                              const GValue* values, gpointer self) noexcept
{
    if (count < 3 || g_value_get_enum(&values[2]) != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION)
        return TRUE;
    auto* owner = static_cast<PermissionPrompts*>(self);
    const gpointer view = g_value_get_object(&values[0]);
    const auto watched = std::find_if(owner->views_.begin(), owner->views_.end(),
                                      [view](const auto& held) { return held->view == view; });
    if (watched == owner->views_.end())
        return TRUE;
    auto* decision = WEBKIT_NAVIGATION_POLICY_DECISION(g_value_get_object(&values[1]));
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(decision);
    const char* address = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    try
    {
        (*watched)->page.navigating(address ? address : "", originOf(address));
    }
    catch (...)
    {
        // Out of memory: the frame may be of another origin.
        (*watched)->page.navigating("data:", "");
    }
    return TRUE; // stay hooked
}

void PermissionPrompts::reported(WebKitWebView* view, const std::string& origin) noexcept
{
    for (auto& watched : views_)
        if (watched->view == view)
            watched->page.reported(origin);
}

gboolean PermissionPrompts::permissionRequested(WebKitWebView*, WebKitPermissionRequest* request,
                                                gpointer data) noexcept
{
    auto* watched = static_cast<Watched*>(data);
    try
    {
        watched->owner->decide(*watched, request);
    }
    catch (...)
    {
        answer(request, false);
    }
    return TRUE;
}

void PermissionPrompts::decide(Watched& watched, WebKitPermissionRequest* request)
{
    const Kind kind = kindOf(request);
    if (kind.decision == Kind::Decision::allow || kind.decision == Kind::Decision::refuse)
    {
        answer(request, kind.decision == Kind::Decision::allow);
        return;
    }
    auto asking = std::make_unique<OriginAsked>();
    asking->request = WEBKIT_PERMISSION_REQUEST(g_object_ref(request));
    asking->asked = kind.asked;
    asking->deviceNames = kind.decision == Kind::Decision::deviceNames;
    switch (watched.originState)
    {
    case Watched::Origin::known:
        decideFor(watched, *asking, watched.origin);
        return;
    case Watched::Origin::reading:
        // A read of the clipboard holds the page's process until it is answered, so the origin
        // cannot arrive meanwhile.
        if (!kind.asked.has(Permission::clipboardRead))
        {
            watched.waiting.push_back(std::move(asking));
            return;
        }
        break;
    case Watched::Origin::none:
        break;
    }
    decideFor(watched, *asking, {});
}

void PermissionPrompts::readOrigin(Watched& watched)
{
    // The request is the page's top-level site's, whichever frame made it (see PageOrigins):
    // the top-level document's origin, as the engine gives it to the shell's own script world.
    // The engine's request says nothing of it, and the view's address is not it (a blob: or
    // about:blank document has another's origin).
    watched.originState = Watched::Origin::reading;
    watched.origin.clear();
    webkit_web_view_evaluate_javascript(watched.view, "self.origin", -1, originWorld, nullptr,
                                        cancellable_, originFound,
                                        new OriginRead{this, watched.id, watched.document});
}

void PermissionPrompts::originFound(GObject* view, GAsyncResult* result, gpointer data) noexcept
{
    const std::unique_ptr<OriginRead> read(static_cast<OriginRead*>(data));
    const ScriptAnswer origin = finishScript(view, result);
    if (origin.cancelled)
        return; // the shell is ending
    PermissionPrompts* self = read->owner;
    const auto watched = std::find_if(self->views_.begin(), self->views_.end(),
                                      [&](const auto& held) { return held->id == read->watched; });
    if (watched == self->views_.end() || (*watched)->document != read->document)
        return; // its document went, and took its requests with it
    Watched& found = **watched;
    std::vector<std::unique_ptr<OriginAsked>> waiting = std::move(found.waiting);
    found.waiting.clear();
    try
    {
        found.origin = origin.text ? origin.text.get() : "";
    }
    catch (...)
    {
        found.origin.clear();
    }
    found.originState = Watched::Origin::known;
    for (auto& asking : waiting)
    {
        try
        {
            self->decideFor(found, *asking, found.origin);
        }
        catch (...)
        {
            answer(asking->request, false);
        }
    }
}

void PermissionPrompts::decideFor(Watched& watched, OriginAsked& asking, const std::string& origin)
{
    WebKitPermissionRequest* request = asking.request;
    const std::string what = asking.deviceNames ? "device names" : wanted(asking.asked);
    // Only a site whose answers can be kept is asked: the engine would keep a one-time
    // notification grant for the rest of the session, and an opaque origin (a sandboxed
    // document's, a data: one's, a page on this computer's) names no site.
    if (!SiteSettings::canRemember(origin))
    {
        logLine("Refused a request for " + what +
                ": the shell cannot tell which site asks (its document's origin is " +
                (origin.empty() ? "not known" : origin) + ")");
        answer(request, false);
        return;
    }
    const PageOrigins& page = watched.page;
    if (!askableOfTopSite(asking.asked, page.holdsOtherOrigins()) ||
        (asking.deviceNames && page.holdsOtherOrigins()))
    {
        logLine("Refused a request for " + what +
                ": a frame of another site may be in the page, and the engine does not say "
                "which frame asks");
        answer(request, false);
        return;
    }
    const SiteSettings& kept = sites_.settings();
    if (asking.deviceNames)
    {
        answer(request,
               storedChoice(kept, origin, Permission::camera) == PermissionChoice::allow ||
                   storedChoice(kept, origin, Permission::microphone) == PermissionChoice::allow);
        return;
    }
    const PermissionChoice choice = storedChoice(kept, origin, asking.asked);
    if (choice != PermissionChoice::ask)
    {
        answer(request, choice == PermissionChoice::allow);
        return;
    }
    // A request for what is being asked already waits for that answer.
    for (auto& question : watched.questions)
        if (question->origin == origin && question->asked == asking.asked)
        {
            question->requests.push_back(WEBKIT_PERMISSION_REQUEST(g_object_ref(request)));
            return;
        }
    auto question = std::make_unique<Question>();
    question->origin = origin;
    question->asked = asking.asked;
    question->requests.push_back(WEBKIT_PERMISSION_REQUEST(g_object_ref(request)));
    watched.questions.push_back(std::move(question));
    if (!watched.bar)
        askNext(watched);
}

void PermissionPrompts::askNext(Watched& watched)
{
    // Questions whose answer came meanwhile (the same site, asked in another way) are answered.
    while (!watched.questions.empty())
    {
        Question& first = *watched.questions.front();
        const PermissionChoice choice = storedChoice(sites_.settings(), first.origin, first.asked);
        if (choice == PermissionChoice::ask)
            break;
        const std::unique_ptr<Question> done = std::move(watched.questions.front());
        watched.questions.pop_front();
        done->answerAll(choice == PermissionChoice::allow);
    }
    if (watched.questions.empty() || !watched.bars)
        return;
    const Question& question = *watched.questions.front();
    GtkWidget* bar = gtk_info_bar_new();
    gtk_widget_set_name(bar, "permission-question");
    gtk_info_bar_set_message_type(GTK_INFO_BAR(bar), GTK_MESSAGE_QUESTION);
    gtk_info_bar_set_show_close_button(GTK_INFO_BAR(bar), TRUE);
    const std::string text = permissionQuestion(question.origin, question.asked);
    GtkWidget* label = gtk_label_new(text.c_str());
    gtk_label_set_line_wrap(GTK_LABEL(label), TRUE);
    gtk_label_set_xalign(GTK_LABEL(label), 0);
    gtk_widget_set_hexpand(label, TRUE);
    gtk_container_add(GTK_CONTAINER(gtk_info_bar_get_content_area(GTK_INFO_BAR(bar))), label);
    gtk_info_bar_add_button(GTK_INFO_BAR(bar), _("_Block"), blockResponse);
    gtk_info_bar_add_button(GTK_INFO_BAR(bar), _("_Allow"), allowResponse);
    // The bar shows where a page can predict: a click meant for the page must not answer it.
    holdAnswers(bar);
    g_signal_connect(bar, "response", G_CALLBACK(answered), &watched);
    gtk_container_add(GTK_CONTAINER(watched.bars), bar); // shows the frame's box of questions
    gtk_widget_show_all(bar);
    watched.bar = bar;
    g_object_add_weak_pointer(G_OBJECT(bar), reinterpret_cast<gpointer*>(&watched.bar));
}

void PermissionPrompts::answered(GtkInfoBar* bar, gint response, gpointer data) noexcept
{
    auto* watched = static_cast<Watched*>(data);
    PermissionPrompts* self = watched->owner;
    if (watched->bar != GTK_WIDGET(bar) || watched->questions.empty())
        return;
    g_object_remove_weak_pointer(G_OBJECT(bar), reinterpret_cast<gpointer*>(&watched->bar));
    watched->bar = nullptr;
    gtk_widget_destroy(GTK_WIDGET(bar));
    const std::unique_ptr<Question> question = std::move(watched->questions.front());
    watched->questions.pop_front();
    // The close button (and anything else) refuses this once, keeping nothing.
    bool allow = response == allowResponse;
    bool kept = false;
    try
    {
        kept = (allow || response == blockResponse) &&
               rememberChoice(self->sites_, question->origin, question->asked, allow);
        if (kept && question->asked.has(Permission::notifications))
            self->updateNotifications();
    }
    catch (...)
    {
    }
    if ((allow || response == blockResponse) && !kept)
        logLine("The answer to a site's question could not be kept");
    // The engine would keep a notification grant for the rest of the session.
    if (allow && !kept && question->asked.has(Permission::notifications))
        allow = false;
    question->answerAll(allow);
    try
    {
        self->askNext(*watched);
    }
    catch (...)
    {
        self->refuseAll(*watched);
    }
}

gboolean PermissionPrompts::queried(WebKitWebView*, WebKitPermissionStateQuery* query,
                                    gpointer data) noexcept
{
    auto* watched = static_cast<Watched*>(data);
    const char* name = webkit_permission_state_query_get_name(query);
    const std::optional<Permission> permission = permissionNamed(name ? name : "");
    if (!permission)
        return FALSE; // the engine's own answer
    try
    {
        // The engine names the top-level document's origin here, whichever frame asks.
        const std::string origin =
            originText(webkit_permission_state_query_get_security_origin(query));
        const SiteSettings& kept = watched->owner->sites_.settings();
        switch (queryAnswer(storedChoice(kept, origin, *permission)))
        {
        case QueryAnswer::granted:
            webkit_permission_state_query_finish(query, WEBKIT_PERMISSION_STATE_GRANTED);
            break;
        case QueryAnswer::denied:
            webkit_permission_state_query_finish(query, WEBKIT_PERMISSION_STATE_DENIED);
            break;
        case QueryAnswer::prompt:
            webkit_permission_state_query_finish(query, WEBKIT_PERMISSION_STATE_PROMPT);
            break;
        }
    }
    catch (...)
    {
        webkit_permission_state_query_finish(query, WEBKIT_PERMISSION_STATE_PROMPT);
    }
    return TRUE;
}

void PermissionPrompts::loadChanged(WebKitWebView* view, WebKitLoadEvent event,
                                    gpointer data) noexcept
{
    // The questions belong to the document that asked; a new one starts without them. The site
    // is the committed document's: a page cannot lend its requests another site's name by
    // starting a navigation there.
    if (event == WEBKIT_LOAD_COMMITTED)
    {
        auto* watched = static_cast<Watched*>(data);
        ++watched->document;
        watched->owner->refuseAll(*watched);
        try
        {
            watched->page.committed(originOf(webkit_web_view_get_uri(view)));
            watched->owner->readOrigin(*watched);
        }
        catch (...)
        {
            // Out of memory: no site, and any frame may be of another origin.
            watched->page.committed({});
            watched->page.reported({});
            watched->originState = Watched::Origin::known;
            watched->origin.clear();
        }
    }
}

gboolean PermissionPrompts::showing(WebKitWebView*, WebKitNotification* notification,
                                    gpointer data) noexcept
{
    auto* watched = static_cast<Watched*>(data);
    bool shows = false;
    try
    {
        shows = pageMayShowNotifications(watched->owner->sites_.settings(),
                                         watched->page.otherOrigins(),
                                         watched->page.holdsUnnamedOrigins());
    }
    catch (...)
    {
    }
    if (shows)
        return FALSE; // on to the desktop
    logLine("Refused a notification: a frame of a site allowed notifications may be in the "
            "page, and the engine does not say which document shows it");
    // The page hears that it closed; the engine has sent `show` already.
    webkit_notification_close(notification);
    return TRUE;
}

void PermissionPrompts::viewDestroyed(GtkWidget*, gpointer data) noexcept
{
    auto* watched = static_cast<Watched*>(data);
    watched->owner->forget(watched);
}

void PermissionPrompts::refuseAll(Watched& watched)
{
    if (watched.bar)
    {
        g_signal_handlers_disconnect_by_data(watched.bar, &watched);
        g_object_remove_weak_pointer(G_OBJECT(watched.bar),
                                     reinterpret_cast<gpointer*>(&watched.bar));
        gtk_widget_destroy(watched.bar);
        watched.bar = nullptr;
    }
    std::deque<std::unique_ptr<Question>> questions = std::move(watched.questions);
    watched.questions.clear();
    for (auto& question : questions)
        question->answerAll(false);
    std::vector<std::unique_ptr<OriginAsked>> waiting = std::move(watched.waiting);
    watched.waiting.clear();
    for (auto& asking : waiting)
        answer(asking->request, false);
}

void PermissionPrompts::forget(Watched* watched) noexcept
{
    g_signal_handlers_disconnect_by_data(watched->view, watched);
    refuseAll(*watched);
    if (watched->bars)
        g_object_remove_weak_pointer(G_OBJECT(watched->bars),
                                     reinterpret_cast<gpointer*>(&watched->bars));
    const auto found = std::find_if(views_.begin(), views_.end(),
                                    [watched](const auto& held) { return held.get() == watched; });
    if (found != views_.end())
        views_.erase(found);
}

void PermissionPrompts::initializeNotifications(WebKitWebContext*, gpointer self) noexcept
{
    try
    {
        static_cast<PermissionPrompts*>(self)->updateNotifications();
    }
    catch (...)
    {
        logLine("The sites allowed to show notifications could not be told to the engine");
    }
}

void PermissionPrompts::updateNotifications()
{
    if (!context_)
        return;
    const SiteSettings& kept = sites_.settings();
    GList* allowed = securityOrigins(
        originsWithChoice(kept, Permission::notifications, PermissionChoice::allow));
    GList* blocked = securityOrigins(
        originsWithChoice(kept, Permission::notifications, PermissionChoice::block));
    webkit_web_context_initialize_notification_permissions(context_, allowed, blocked);
    freeOrigins(allowed);
    freeOrigins(blocked);
}
} // namespace quillmere
