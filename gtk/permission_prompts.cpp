// Permission requests: who asked, the kept choice or the question in the view's bar, and the
// answers given to the engine.
#include "gtk/permission_prompts.hpp"

#include "core/log.hpp"
#include "core/permission_rules.hpp"
#include "gtk/engine_calls.hpp"

#include <algorithm>
#include <deque>
#include <string>

namespace quillmere
{
namespace
{
constexpr const char* reportHandler = "quillmerePermission";
constexpr const char* reportWorld = "quillmere-permission";

// The bar's answers.
constexpr gint blockResponse = 1;
constexpr gint allowResponse = 2;

// Runs first in every frame, in the page's world: each call of a permission's API is announced
// to the report script (below) before it reaches the engine, and again once it has settled (its
// promise, or its first callback). Built-ins are taken before any page script runs. A page can
// only announce calls of its own frame this way, and a call that skips the announcement is refused.
constexpr const char* announceScript =
    "(function() {"
    "var apply = Reflect.apply, define = Object.defineProperty, P = Promise;"
    "var then = P.prototype.then, dispatch = EventTarget.prototype.dispatchEvent;"
    "var Custom = CustomEvent, doc = document;"
    "function tell(type, api) {"
    "try { apply(dispatch, doc, [new Custom(type, {detail: api})]); } catch (e) {} }"
    // `callbacks`: where the call's callbacks are; the call has settled at the first one called.
    "function wrap(owner, name, api, callbacks) {"
    "var original = owner && owner[name];"
    "if (typeof original !== 'function') return;"
    "var wrapped = {[name]: function() {"
    "tell('quillmere-permission-asked', api);"
    "var once = false;"
    "function settled() {"
    "if (!once) { once = true; tell('quillmere-permission-settled', api); } }"
    "var args = arguments;"
    "if (callbacks) {"
    "args = [];"
    "for (var i = 0; i < arguments.length; ++i)"
    " define(args, i, {value: arguments[i], writable: true, enumerable: true, configurable: true});"
    "for (var j = 0; j < callbacks.length; ++j) {"
    "var at = callbacks[j], given = args[at];"
    "var replaced = typeof given === 'function' ?"
    " function(given) { return function() { settled(); return apply(given, this, arguments); }; }"
    "(given) : (j > 0 && given == null ? settled : given);"
    "define(args, at, {value: replaced, writable: true, enumerable: true, configurable: true}); } }"
    "var result;"
    "try { result = apply(original, this, args); } catch (e) { settled(); throw e; }"
    "if (!callbacks && result instanceof P) apply(then, result, [settled, settled]);"
    "return result; }}[name];"
    "define(owner, name, {value: wrapped, writable: true, enumerable: true, configurable: true}); }"
    "var media = window.MediaDevices && MediaDevices.prototype;"
    "wrap(window.Notification, 'requestPermission', 'notifications');"
    "wrap(media, 'getUserMedia', 'user-media');"
    "wrap(media, 'getDisplayMedia', 'display-media');"
    "wrap(media, 'enumerateDevices', 'device-info');"
    "wrap(window.Navigator && Navigator.prototype, 'getUserMedia', 'user-media', [1, 2]);"
    "var geo = window.Geolocation && Geolocation.prototype;"
    "wrap(geo, 'getCurrentPosition', 'geolocation', [0, 1]);"
    "wrap(geo, 'watchPosition', 'geolocation', [0, 1]);"
    "var clipboard = window.Clipboard && Clipboard.prototype;"
    "wrap(clipboard, 'read', 'clipboard-read');"
    "wrap(clipboard, 'readText', 'clipboard-read');"
    "})();";

// Runs first in every frame, in a world of its own that pages cannot reach: it passes each
// announcement on to the host with the frame's own origin and a key for the call, and the key
// again when that call has settled (a frame's calls of one API settle in order).
constexpr const char* reportScript =
    "(function() {"
    "var handler = window.webkit.messageHandlers.quillmerePermission;"
    "var frame = Math.random().toString(36).slice(2) + Date.now().toString(36);"
    "var next = 0, open = {};"
    "var apis = ['notifications', 'user-media', 'display-media', 'geolocation',"
    " 'clipboard-read', 'device-info'];"
    "window.addEventListener('quillmere-permission-asked', function(e) {"
    "var api = e.detail;"
    "if (apis.indexOf(api) < 0) return;"
    "var key = frame + ':' + (++next);"
    "(open[api] = open[api] || []).push(key);"
    "handler.postMessage('asked\\n' + key + '\\n' + api + '\\n' + self.origin); }, true);"
    "window.addEventListener('quillmere-permission-settled', function(e) {"
    "var keys = apis.indexOf(e.detail) < 0 ? null : open[e.detail];"
    "if (keys && keys.length) handler.postMessage('settled\\n' + keys.shift()); }, true);"
    "})();";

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
    PermissionApi api = PermissionApi::notifications;
};

Kind kindOf(WebKitPermissionRequest* request)
{
    using D = Kind::Decision;
    if (WEBKIT_IS_NOTIFICATION_PERMISSION_REQUEST(request))
        return {D::ask, Permission::notifications, PermissionApi::notifications};
    if (WEBKIT_IS_GEOLOCATION_PERMISSION_REQUEST(request))
        return {D::ask, Permission::geolocation, PermissionApi::geolocation};
    if (WEBKIT_IS_CLIPBOARD_PERMISSION_REQUEST(request))
        return {D::ask, Permission::clipboardRead, PermissionApi::clipboardRead};
    if (WEBKIT_IS_USER_MEDIA_PERMISSION_REQUEST(request))
    {
        auto* media = WEBKIT_USER_MEDIA_PERMISSION_REQUEST(request);
        if (webkit_user_media_permission_is_for_display_device(media))
            return {D::ask, Permission::screen, PermissionApi::displayMedia};
        PermissionSet asked;
        if (webkit_user_media_permission_is_for_video_device(media))
            asked = asked | Permission::camera;
        if (webkit_user_media_permission_is_for_audio_device(media))
            asked = asked | Permission::microphone;
        return {asked.empty() ? D::refuse : D::ask, asked, PermissionApi::userMedia};
    }
    if (WEBKIT_IS_DEVICE_INFO_PERMISSION_REQUEST(request))
        return {D::deviceNames, {}, PermissionApi::deviceInfo};
    if (WEBKIT_IS_POINTER_LOCK_PERMISSION_REQUEST(request) ||
        WEBKIT_IS_WEBSITE_DATA_ACCESS_PERMISSION_REQUEST(request))
        return {D::allow, {}, {}};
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

// How the bar names the site: its origin, or words for a page that has none worth showing.
std::string siteName(const std::string& origin)
{
    if (SiteSettings::canRemember(origin))
        return origin;
    return origin.rfind("file:", 0) == 0 ? "A page on this computer" : "This page";
}

std::string originText(WebKitSecurityOrigin* origin)
{
    gchar* text = origin ? webkit_security_origin_to_string(origin) : nullptr;
    std::string result = text ? text : "";
    g_free(text);
    return result;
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

// A view and its questions: the first one shows in the view's bar, the others wait.
struct PermissionPrompts::Watched
{
    PermissionPrompts* owner = nullptr;
    WebKitWebView* view = nullptr;
    GtkBox* bars = nullptr;   // the frame's; a weak pointer
    GtkWidget* bar = nullptr; // the first question's bar while it shows; a weak pointer
    std::deque<std::unique_ptr<Question>> questions;
};

PermissionPrompts::PermissionPrompts(SiteStore& sites) : sites_(sites) {}

PermissionPrompts::~PermissionPrompts()
{
    for (auto& watched : views_)
    {
        g_signal_handlers_disconnect_by_data(watched->view, watched.get());
        refuseAll(*watched);
        if (watched->bars)
            g_object_remove_weak_pointer(G_OBJECT(watched->bars),
                                         reinterpret_cast<gpointer*>(&watched->bars));
    }
    for (auto& slot : contents_)
        if (*slot)
        {
            g_signal_handlers_disconnect_by_data(*slot, this);
            g_object_remove_weak_pointer(G_OBJECT(*slot), slot.get());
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

void PermissionPrompts::watch(WebKitWebView* view, GtkBox* bars)
{
    watchContent(webkit_web_view_get_user_content_manager(view));
    auto watched = std::make_unique<Watched>();
    watched->owner = this;
    watched->view = view;
    watched->bars = bars;
    g_object_add_weak_pointer(G_OBJECT(bars), reinterpret_cast<gpointer*>(&watched->bars));
    g_signal_connect(view, "permission-request", G_CALLBACK(permissionRequested), watched.get());
    g_signal_connect(view, "query-permission-state", G_CALLBACK(queried), watched.get());
    g_signal_connect(view, "load-changed", G_CALLBACK(loadChanged), watched.get());
    g_signal_connect(view, "destroy", G_CALLBACK(viewDestroyed), watched.get());
    views_.push_back(std::move(watched));
}

void PermissionPrompts::watchContent(WebKitUserContentManager* content)
{
    for (const auto& slot : contents_)
        if (*slot == content)
            return;
    // Load bearing: the handler must exist before the script can report through it.
    g_signal_connect(content, "script-message-received::quillmerePermission", G_CALLBACK(asked),
                     this);
    webkit_user_content_manager_register_script_message_handler_in_world(content, reportHandler,
                                                                         reportWorld);
    addWorldScript(content, reportScript, reportWorld, WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES);
    WebKitUserScript* announce =
        webkit_user_script_new(announceScript, WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, announce);
    webkit_user_script_unref(announce);
    contents_.push_back(std::make_unique<gpointer>(content));
    g_object_add_weak_pointer(G_OBJECT(content), contents_.back().get());
}

void PermissionPrompts::asked(WebKitUserContentManager*, WebKitJavascriptResult* result,
                              gpointer self) noexcept
{
    const OwnedText text = scriptMessageText(result);
    if (!text)
        return;
    try
    {
        if (std::optional<AskReport> report = parseAskReport(text.get()))
            static_cast<PermissionPrompts*>(self)->askers_.report(std::move(*report),
                                                                  PermissionAskers::Clock::now());
    }
    catch (...)
    {
        // Out of memory: the call goes unreported, so its request is refused.
    }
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
    const Asker asker = askers_.take(kind.api, PermissionAskers::Clock::now());
    if (asker.found != Asker::Found::origin)
    {
        logLine(std::string("Refused a permission request: ") +
                (asker.found == Asker::Found::none ? "no frame of the page was seen asking for it"
                                                   : "frames of more than one site asked at once"));
        answer(request, false);
        return;
    }
    const std::string& origin = asker.origin;
    if (kind.decision == Kind::Decision::deviceNames)
    {
        const SiteSettings& kept = sites_.settings();
        answer(request,
               storedChoice(kept, origin, Permission::camera) == PermissionChoice::allow ||
                   storedChoice(kept, origin, Permission::microphone) == PermissionChoice::allow);
        return;
    }
    const PermissionChoice choice = storedChoice(sites_.settings(), origin, kind.asked);
    if (choice != PermissionChoice::ask)
    {
        answer(request, choice == PermissionChoice::allow);
        return;
    }
    // A request for what is being asked already waits for that answer.
    for (auto& question : watched.questions)
        if (question->origin == origin && question->asked == kind.asked)
        {
            question->requests.push_back(WEBKIT_PERMISSION_REQUEST(g_object_ref(request)));
            return;
        }
    auto question = std::make_unique<Question>();
    question->origin = origin;
    question->asked = kind.asked;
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
    const std::string text = permissionQuestion(siteName(question.origin), question.asked);
    GtkWidget* label = gtk_label_new(text.c_str());
    gtk_label_set_line_wrap(GTK_LABEL(label), TRUE);
    gtk_label_set_xalign(GTK_LABEL(label), 0);
    gtk_widget_set_hexpand(label, TRUE);
    gtk_container_add(GTK_CONTAINER(gtk_info_bar_get_content_area(GTK_INFO_BAR(bar))), label);
    gtk_info_bar_add_button(GTK_INFO_BAR(bar), "_Block", blockResponse);
    gtk_info_bar_add_button(GTK_INFO_BAR(bar), "_Allow", allowResponse);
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
    const bool allow = response == allowResponse;
    try
    {
        if ((allow || response == blockResponse) &&
            rememberChoice(self->sites_, question->origin, question->asked, allow) &&
            question->asked.has(Permission::notifications))
            self->updateNotifications();
    }
    catch (...)
    {
        logLine("The answer to a site's question could not be kept");
    }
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
        // The engine names the top document's origin here, whichever frame asks.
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

void PermissionPrompts::loadChanged(WebKitWebView*, WebKitLoadEvent event, gpointer data) noexcept
{
    // The questions belong to the document that asked; a new one starts without them.
    if (event == WEBKIT_LOAD_COMMITTED)
    {
        auto* watched = static_cast<Watched*>(data);
        watched->owner->refuseAll(*watched);
    }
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
