// What pages may use, in the real engine under Xvfb: each permission's question in the view's bar
// and what each answer gives the page, now and after a restart; a frame of another site named as
// itself; questions one at a time; pop-ups asking in their own window; the asking document's
// origin as the question's site (blob: pages, blank pop-ups); reading back what a document's own
// origin wrote; a frame of an allowed site kept from notifying in another site's page;
// notifications sent to a desktop service of the test's own on a private session bus; WebRTC and
// media capture; and a cookie kept by a frame of another site. Camera and microphone are the
// engine's mock devices and the location a fixed one the test gives the engine: Xvfb has none of
// them.
#include "core/permission_rules.hpp"
#include "gtk/browser_window.hpp"
#include "gtk/engine_policy.hpp"
#include "gtk/site_store.hpp"
#include "gtk/tests/page_server.hpp"
#include "gtk/tests/session_bus.hpp"
#include "gtk/tests/test_window.hpp"
#include "gtk/tests/view_driver.hpp"
#include "gtk/view_frame.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace quillmere
{
namespace
{
// A notification service of the test's own, on the test's private session bus: it records every
// call it gets (with its arguments as GVariant text) and sends what a desktop sends when the user
// clicks or dismisses a notification. Its calls are answered in the main loop, which the tests
// run while they wait; the shell's own calls do not wait for their answers.
class NotificationService
{
  public:
    static constexpr const char* interfaceXml =
        "<node><interface name='org.freedesktop.Notifications'>"
        "<method name='GetCapabilities'><arg type='as' direction='out'/></method>"
        "<method name='Notify'><arg type='s'/><arg type='u'/><arg type='s'/><arg type='s'/>"
        "<arg type='s'/><arg type='as'/><arg type='a{sv}'/><arg type='i'/>"
        "<arg type='u' direction='out'/></method>"
        "<method name='CloseNotification'><arg type='u'/></method>"
        "<method name='GetServerInformation'><arg type='s' direction='out'/>"
        "<arg type='s' direction='out'/><arg type='s' direction='out'/>"
        "<arg type='s' direction='out'/></method>"
        "<signal name='NotificationClosed'><arg type='u'/><arg type='u'/></signal>"
        "<signal name='ActionInvoked'><arg type='u'/><arg type='s'/></signal>"
        "</interface></node>";

    // Serves on a connection of its own to `address`; false when it could not.
    bool start(const std::string& address)
    {
        bus_ = g_dbus_connection_new_for_address_sync(
            address.c_str(),
            GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                 G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, nullptr, nullptr);
        if (!bus_)
            return false;
        GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(interfaceXml, nullptr);
        static const GDBusInterfaceVTable vtable = {methodCalled, nullptr, nullptr, {}};
        const guint registered = g_dbus_connection_register_object(bus_, path, node->interfaces[0],
                                                                   &vtable, this, nullptr, nullptr);
        g_dbus_node_info_unref(node);
        GVariant* reply = g_dbus_connection_call_sync(
            bus_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
            "RequestName", g_variant_new("(su)", name, 4u /* do not queue */),
            G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
        guint32 result = 0;
        if (reply)
        {
            g_variant_get(reply, "(u)", &result);
            g_variant_unref(reply);
        }
        return registered != 0 && result == 1; // the primary owner
    }

    // The calls of `method` so far, as "(argument, ...)".
    std::vector<std::string> calls(const std::string& method) const
    {
        std::vector<std::string> found;
        for (const auto& [called, arguments] : calls_)
            if (called == method)
                found.push_back(arguments);
        return found;
    }

    // Sends `signal` with `arguments` (floating), as a desktop does.
    void emit(const char* signal, GVariant* arguments)
    {
        g_dbus_connection_emit_signal(bus_, nullptr, path, name, signal, arguments, nullptr);
        g_dbus_connection_flush_sync(bus_, nullptr, nullptr);
    }

  private:
    static constexpr const char* name = "org.freedesktop.Notifications";
    static constexpr const char* path = "/org/freedesktop/Notifications";

    static void methodCalled(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                             const gchar* method, GVariant* parameters,
                             GDBusMethodInvocation* invocation, gpointer data)
    {
        auto* self = static_cast<NotificationService*>(data);
        gchar* text = g_variant_print(parameters, FALSE);
        self->calls_.emplace_back(method, text);
        g_free(text);
        const std::string called = method;
        if (called == "GetCapabilities")
        {
            const gchar* capabilities[] = {"body", "body-markup", "actions", nullptr};
            g_dbus_method_invocation_return_value(invocation, g_variant_new("(^as)", capabilities));
        }
        else if (called == "Notify")
            g_dbus_method_invocation_return_value(invocation,
                                                  g_variant_new("(u)", self->nextId_++));
        else if (called == "CloseNotification")
        {
            guint32 id = 0;
            g_variant_get(parameters, "(u)", &id);
            g_dbus_method_invocation_return_value(invocation, nullptr);
            self->emit("NotificationClosed", g_variant_new("(uu)", id, 3u));
        }
        else
            g_dbus_method_invocation_return_value(
                invocation, g_variant_new("(ssss)", "test", "Quillmere tests", "1", "1.2"));
    }

    GDBusConnection* bus_ = nullptr; // lives as long as the test program
    guint32 nextId_ = 1;
    std::vector<std::pair<std::string, std::string>> calls_;
};

NotificationService notificationService;

// A session bus of the test's own, set before GTK or GIO first reach for one, with the
// notification service on it. Nothing of the desktop the tests run in is reached.
class PrivateDesktopBus : public testing::Environment
{
  public:
    void SetUp() override
    {
        const std::string address = startPrivateSessionBus(&daemon_);
        ASSERT_FALSE(address.empty()) << "dbus-daemon gave no address";
        ASSERT_TRUE(notificationService.start(address));
    }

    void TearDown() override
    {
        if (daemon_ > 0)
            kill(daemon_, SIGTERM);
    }

  private:
    GPid daemon_ = 0;
};
testing::Environment* const privateBus = testing::AddGlobalTestEnvironment(new PrivateDesktopBus);

// The page that asks: a click anywhere on its top part asks for what `window.asking` names and
// records the outcome in `window.results`; a frame from the other origin at the foot asks when
// told to by message, and its outcomes are recorded too.
constexpr const char* askPage = R"html(<!doctype html><html><body style="margin: 0">
<div id="area" style="height: 200px">ask</div>
<script>
// "?frame=none": no frame; "?allow=": a frame that was delegated nothing.
var params = new URLSearchParams(location.search), frame = null;
if (params.get('frame') !== 'none') {
  frame = document.createElement('iframe');
  frame.src = 'http://localhost:' + location.port + '/frame';
  frame.allow = params.has('allow') ? params.get('allow')
                                    : 'camera; microphone; geolocation; clipboard-read';
  frame.style = 'position: absolute; top: 300px; left: 0; width: 300px; height: 100px';
  document.body.appendChild(frame);
}
window.results = [];
// The outcomes are also the page's title, which the test reads without running a script: a
// script run while the page handles a click takes the click's user activation away.
function record(text) { results.push(text); document.title = results.join('|'); }
window.asking = '';
async function outcome(kind) {
  try {
    switch (kind) {
    case 'notifications': return await Notification.requestPermission();
    case 'notifications twice':
      return (await Promise.all([Notification.requestPermission(),
                                 Notification.requestPermission()])).join(',');
    case 'clipboard-read': return 'read ' + await navigator.clipboard.readText();
    case 'write': await navigator.clipboard.writeText('page wrote'); return 'wrote';
    case 'notify': return await new Promise(function(resolve) {
      var shown = new Notification('from the page');
      shown.onclose = function() { resolve('closed'); };
      shown.onshow = function() { setTimeout(function() { resolve('shown'); }, 500); }; });
    case 'popup': window.open('/ask'); return 'opened';
    case 'forging popup':
      window.open('http://localhost:' + location.port + '/forge'); return 'opened';
    case 'geolocation twice':
      return (await Promise.all([outcome('geolocation'), outcome('geolocation')])).join(',');
    case 'geolocation': return await new Promise(function(resolve) {
      navigator.geolocation.getCurrentPosition(function(p) { resolve('at ' + p.coords.latitude); },
                                               function(e) { resolve('error ' + e.code); }); });
    default:
      var stream = await navigator.mediaDevices.getUserMedia(
          {video: kind.indexOf('camera') >= 0, audio: kind.indexOf('microphone') >= 0});
      var kinds = stream.getTracks().map(function(t) { t.stop(); return t.kind; });
      return 'got ' + kinds.sort().join(',');
    }
  } catch (e) { return e.name; }
}
document.getElementById('area').addEventListener('click', function() {
  window.asking.split(' then ').forEach(function(kind) {
    outcome(kind).then(function(r) { record(kind + ': ' + r); }); });
});
window.addEventListener('message', function(e) {
  if (e.data === 'armed') window.armed = true; else record('frame ' + e.data); });
window.outcome = outcome;
</script></body></html>)html";

// The frame: asks for what the top page's message names, in its own origin; "click " before a
// kind asks at the next click inside the frame. It also does what a hostile frame does: it sends
// reports as the shell's script once did ("forge"), makes every event it creates throw
// ("suppressed geolocation"), and asks what was allowed ("query").
constexpr const char* forgeScript = R"js(
function forge() {
  ['notifications', 'user-media', 'display-media', 'geolocation', 'clipboard-read',
   'device-info'].forEach(function(api) {
    for (var i = 0; i < 300; ++i)
      window.dispatchEvent(new CustomEvent('quillmere-permission-asked', {detail: api}));
  });
  return 'done';
})js";

// A document that asks for what `window.asking` names at a click anywhere on its top part and
// records the outcome in its title; kept as text in the documents that make one (a blob: page of
// their own, or a blank pop-up they write it into) and run there.
constexpr const char* askerScript = R"js(
window.results = [];
function record(text) { results.push(text); document.title = results.join('|'); }
window.asking = '';
function outcome(kind) {
  if (kind === 'notifications') return Notification.requestPermission();
  return new Promise(function(resolve) {
    navigator.geolocation.getCurrentPosition(function(p) { resolve('at ' + p.coords.latitude); },
                                             function(e) { resolve('error ' + e.code); }); });
}
document.addEventListener('click', function() {
  var kind = window.asking;
  if (kind) outcome(kind).then(function(r) { record(kind + ': ' + r); });
});
)js";

// What makes an asking document: `toBlob()` moves the page to a blob: page of its own origin,
// `openBlank()` opens a blank pop-up and writes one into it.
std::string askerMaker()
{
    return std::string(R"html(<script type="text/plain" id="asker">)html") + askerScript +
           R"html(</script><script>
function askerDocument() {
  return '<!doctype html><html><body style="margin: 0"><div style="height: 200px">asker</div>' +
         '<script>' + document.getElementById('asker').textContent + '</' + 'script></body></html>';
}
window.toBlob = function() {
  location = URL.createObjectURL(new Blob([askerDocument()], {type: 'text/html'}));
};
window.openBlank = function() {
  var made = window.open('');
  made.document.write(askerDocument());
  made.document.close();
};
</script>)html";
}

// A page that makes asking documents: it opens a blank pop-up at a click when `window.action`
// says so. "?sandboxed" holds it in a frame that may run scripts and open pop-ups, and nothing
// else; a click in that frame opens the page again as "?asker", an asking document, in a pop-up
// that keeps the frame's sandbox.
std::string askerSource()
{
    return std::string(R"html(<!doctype html><html><body style="margin: 0">
<div style="height: 200px">source</div>)html") +
           askerMaker() + R"html(<script>
document.addEventListener('click', function() {
  if (window.action === 'blank popup') openBlank();
  else if (window !== top) window.open('/asker-source?asker');
});
if (location.search === '?asker') {
  var asker = document.createElement('script');
  asker.textContent = document.getElementById('asker').textContent;
  document.body.appendChild(asker);
}
if (location.search === '?sandboxed') {
  var frame = document.createElement('iframe');
  frame.sandbox = 'allow-scripts allow-popups';
  frame.src = '/asker-source';
  frame.style = 'position: absolute; top: 300px; left: 0; width: 300px; height: 100px';
  document.body.appendChild(frame);
}
</script></body></html>)html";
}

std::string askFrame()
{
    return std::string(R"html(<!doctype html><html><body style="height: 100px"><script>)html") +
           forgeScript + R"html(
var pending = '';
document.addEventListener('click', function() {
  var kind = pending;
  if (kind === 'click blank popup') { openBlank(); parent.postMessage(kind + ': opened', '*'); return; }
  if (kind === 'click write') {
    navigator.clipboard.writeText('frame wrote').then(function() { return 'wrote'; },
                                                      function(e) { return e.name; }).then(
        function(r) { parent.postMessage(kind + ': ' + r, '*'); });
    return;
  }
  navigator.clipboard.readText().then(function(t) { return 'read ' + t; },
                                      function(e) { return e.name; }).then(function(r) {
    parent.postMessage(kind + ': ' + r, '*'); });
});
window.addEventListener('message', async function(e) {
  var kind = e.data, r;
  if (kind.indexOf('click ') === 0) { pending = kind; parent.postMessage('armed', '*'); return; }
  try {
    if (kind === 'forge') r = forge();
    else if (kind === 'notify') r = await new Promise(function(resolve) {
      var shown = new Notification('from the frame');
      shown.onclose = function() { resolve('closed'); };
      shown.onerror = function() { resolve('error'); };
      shown.onshow = function() { setTimeout(function() { resolve('shown'); }, 500); }; });
    else if (kind === 'query')
      r = 'Notification.permission ' + Notification.permission + ', ' + (await Promise.all(
          ['notifications', 'geolocation', 'camera', 'microphone'].map(function(name) {
            return navigator.permissions.query({name: name}).then(
                function(s) { return name + ' ' + s.state; }); }))).join(', ');
    else if (kind === 'suppressed geolocation') {
      Object.defineProperty(Object.prototype, 'bubbles', {get: function() { throw 1; }});
      r = await new Promise(function(resolve) {
        navigator.geolocation.getCurrentPosition(function(p) { resolve('at ' + p.coords.latitude); },
                                                 function(e) { resolve('error ' + e.code); }); });
    }
    else if (kind === 'notifications') r = await Notification.requestPermission();
    else if (kind === 'geolocation') r = await new Promise(function(resolve) {
      navigator.geolocation.getCurrentPosition(function(p) { resolve('at ' + p.coords.latitude); },
                                               function(e) { resolve('error ' + e.code); }); });
    else {
      var stream = await navigator.mediaDevices.getUserMedia(
          {video: kind.indexOf('camera') >= 0, audio: kind.indexOf('microphone') >= 0});
      r = 'got ' + stream.getTracks().map(function(t) { t.stop(); return t.kind; }).sort().join(',');
    }
  } catch (err) { r = err.name; }
  parent.postMessage(kind + ': ' + r, '*');
});
</script>)html" +
           askerMaker() + "</body></html>";
}

// A pop-up of the second origin that forges reports as soon as it loads.
std::string forgePage()
{
    return std::string("<!doctype html><html><body><script>") + forgeScript +
           "\ndocument.title = 'forged ' + forge();</script></body></html>";
}

// A page whose notifications the test makes and closes, recording their events in its title.
constexpr const char* notifyPage = R"html(<!doctype html><html><body><script>
window.results = [];
function record(text) { results.push(text); document.title = results.join('|'); }
function notify(name, title, body) {
  var n = new Notification(title, {body: body});
  n.onclick = function() { record(name + ' clicked'); };
  n.onclose = function() { record(name + ' closed'); };
  window[name] = n;
}
</script></body></html>)html";

// The ask page and its frame: the page on the first origin, the frame on the second.
class AskServer
{
  public:
    AskServer()
        : server_(PageServer::Pages{{"/ask", askPage},
                                    {"/frame", askFrame()},
                                    {"/forge", forgePage()},
                                    {"/asker-source", askerSource()},
                                    {"/notify", notifyPage}})
    {
    }
    // The ask page, with `query` ("?frame=none", "?allow=") after its path.
    std::string page(const std::string& query = "") const { return server_.first("/ask" + query); }
    std::string origin() const { return server_.first(""); }
    std::string frameOrigin() const { return server_.second(""); }
    // `path` on the first origin, or on the second.
    std::string first(const std::string& path) const { return server_.first(path); }
    std::string second(const std::string& path) const { return server_.second(path); }

  private:
    PageServer server_;
};

// The engine asks for the location when a page wants it; the test's answer is a fixed place.
gboolean locationStarted(WebKitGeolocationManager* manager, gpointer) noexcept
{
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean
        {
            WebKitGeolocationPosition* here = webkit_geolocation_position_new(52.5, 13.4, 10);
            webkit_geolocation_manager_update_position(WEBKIT_GEOLOCATION_MANAGER(data), here);
            webkit_geolocation_position_free(here);
            return G_SOURCE_REMOVE;
        },
        g_object_ref(manager), g_object_unref);
    return TRUE;
}

// A window on `profile` whose engine has mock cameras and microphones and knows a fixed
// location, as a test machine has none: settings of the test's own, never the product's.
std::unique_ptr<BrowserWindow> makeWindow(const std::string& profile)
{
    BrowserWindowOptions options = testWindowOptions();
    options.userDataFolder = profile;
    options.autoFocus = true;
    auto window = BrowserWindow::create(options);
    if (!window)
        return window;
    WebKitWebView* view = window->control().webView();
    webkit_settings_set_enable_mock_capture_devices(webkit_web_view_get_settings(view), TRUE);
    g_signal_connect(webkit_web_context_get_geolocation_manager(webkit_web_view_get_context(view)),
                     "start", G_CALLBACK(locationStarted), nullptr);
    return window;
}

// The questions over a window's page (see ViewFrame).
GtkBox* barsOf(GtkWindow* window)
{
    return framedQuestions(framedView(window));
}

// The questions showing in a window's bars.
std::vector<GtkInfoBar*> questionsOf(GtkWindow* window)
{
    std::vector<GtkInfoBar*> found;
    GtkBox* bars = barsOf(window);
    GList* children = bars ? gtk_container_get_children(GTK_CONTAINER(bars)) : nullptr;
    for (GList* item = children; item; item = item->next)
        if (GTK_IS_INFO_BAR(item->data) && gtk_widget_get_visible(GTK_WIDGET(item->data)) &&
            g_strcmp0(gtk_widget_get_name(GTK_WIDGET(item->data)), "permission-question") == 0)
            found.push_back(GTK_INFO_BAR(item->data));
    g_list_free(children);
    return found;
}

// Every widget inside `widget`, its own internal ones too (the info bar's close button).
void everyChild(GtkWidget* widget, std::vector<GtkWidget*>& found)
{
    found.push_back(widget);
    if (GTK_IS_CONTAINER(widget))
        gtk_container_forall(
            GTK_CONTAINER(widget),
            [](GtkWidget* child, gpointer list)
            { everyChild(child, *static_cast<std::vector<GtkWidget*>*>(list)); },
            &found);
}

std::string questionText(GtkInfoBar* bar)
{
    std::vector<GtkWidget*> all;
    everyChild(gtk_info_bar_get_content_area(bar), all);
    for (GtkWidget* widget : all)
        if (GTK_IS_LABEL(widget))
            return gtk_label_get_text(GTK_LABEL(widget));
    return {};
}

enum class Answer
{
    allow,
    block,
    close, // the bar's close button
};

// Clicks the bar's button for `answer` as a user would.
void answerQuestion(GtkInfoBar* bar, Answer answer)
{
    std::vector<GtkWidget*> all;
    everyChild(GTK_WIDGET(bar), all);
    for (GtkWidget* widget : all)
    {
        if (!GTK_IS_BUTTON(widget) || !gtk_widget_get_visible(widget))
            continue;
        const char* label = gtk_button_get_label(GTK_BUTTON(widget));
        const bool wanted = answer == Answer::allow   ? g_strcmp0(label, "_Allow") == 0
                            : answer == Answer::block ? g_strcmp0(label, "_Block") == 0
                                                      : label == nullptr;
        if (wanted)
        {
            gtk_button_clicked(GTK_BUTTON(widget));
            return;
        }
    }
    ADD_FAILURE() << "no button for the answer in: " << questionText(bar);
}

// The page's recorded outcomes.
std::string results(WebKitWebView* view)
{
    const char* title = webkit_web_view_get_title(view);
    return title ? title : "";
}

// What `permissions.query` tells the page of each permission that has a name there.
std::string queryStates(WebKitWebView* view)
{
    evaluate(view, "Promise.all(['notifications', 'geolocation', 'camera', 'microphone'].map("
                   "function(name) { return navigator.permissions.query({name: name}).then("
                   "function(s) { return name + ' ' + s.state; }); })).then("
                   "function(all) { window.queried = all.join(', '); }), 0");
    std::string states;
    EXPECT_TRUE(
        pumpUntil([&] { return (states = evaluate(view, "window.queried || ''")) != "\"\""; }));
    return states.size() >= 2 ? states.substr(1, states.size() - 2) : states;
}

// Loads the ask page afresh.
void loadAskPage(BrowserWindow& window, const AskServer& pages, const std::string& query = "")
{
    LoadCounter loads(window.control().webView());
    window.navigate(pages.page(query));
    ASSERT_EQ(loads.next(), pages.page(query));
}

// Clicks a loaded ask page to ask for `kinds` (" then " between several).
void clickToAsk(WebKitWebView* view, const std::string& kinds)
{
    evaluate(view, "window.asking = '" + kinds + "'");
    sendButton(GTK_WIDGET(view), 1, 20, 20);
}

void ask(BrowserWindow& window, const AskServer& pages, const std::string& kinds,
         const std::string& query = "")
{
    loadAskPage(window, pages, query);
    clickToAsk(window.control().webView(), kinds);
}

// Waits for a question in `window` or for the page's outcome, whichever comes: a question
// leaves the request waiting, so an outcome with no question means none was asked.
GtkInfoBar* questionOrOutcome(GtkWindow* window, WebKitWebView* view)
{
    GtkInfoBar* bar = nullptr;
    EXPECT_TRUE(pumpUntil(
        [&]
        {
            const auto shown = questionsOf(window);
            bar = shown.empty() ? nullptr : shown.front();
            return bar || !results(view).empty();
        }));
    return bar;
}

std::string waitForOutcome(WebKitWebView* view)
{
    std::string outcome;
    EXPECT_TRUE(pumpUntil([&] { return !(outcome = results(view)).empty(); }));
    return outcome;
}

// What the engine itself lets frames ask for, with no shell around it. A page of the first origin
// holds a frame of its own origin, one of the second origin to which it delegated every feature
// with `allow`, and one of the second origin without; each document asks for each kind after a
// click inside it. The host allows every request that reaches it and answers every query it gets
// with "granted". The shell puts a request down to the page's top-level site (as Chromium does)
// because the engine refuses frames of other origins what the page did not delegate; where it
// does not (the clipboard, the notifications query), the shell refuses on its own.
constexpr const char* probeScript = R"js(
window.probing = '';
async function probe(kind) {
  try {
    switch (kind) {
    case 'notifications': return await Notification.requestPermission();
    case 'clipboard-read': return 'read ' + await navigator.clipboard.readText();
    case 'geolocation': return await new Promise(function(resolve) {
      navigator.geolocation.getCurrentPosition(function(p) { resolve('at ' + p.coords.latitude); },
                                               function(e) { resolve('error ' + e.code); }); });
    case 'screen':
      var shown = await navigator.mediaDevices.getDisplayMedia({video: true});
      shown.getTracks().forEach(function(t) { t.stop(); });
      return 'got screen';
    case 'query':
      return 'Notification.permission ' + Notification.permission + ', ' + (await Promise.all(
          ['geolocation', 'camera', 'microphone', 'notifications'].map(function(name) {
            return navigator.permissions.query({name: name}).then(
                function(s) { return name + ' ' + s.state; }); }))).join(', ');
    default:
      var stream = await navigator.mediaDevices.getUserMedia(
          {video: kind === 'camera', audio: kind === 'microphone'});
      stream.getTracks().forEach(function(t) { t.stop(); });
      return 'got ' + kind;
    }
  } catch (e) { return e.name; }
}
function report(text) {
  if (parent === window) document.title = text; else parent.postMessage(text, '*');
}
window.addEventListener('message', function(e) {
  if (e.source === parent && parent !== window) { window.probing = e.data; report('armed'); }
});
document.addEventListener('click', function() {
  var kind = window.probing;
  probe(kind).then(function(r) { report(kind + ': ' + r); });
});
)js";

std::string probeTop()
{
    return std::string(R"html(<!doctype html><html><body style="margin: 0">
<div style="height: 100px">top</div>
<script>
function addFrame(host, allow, top) {
  var frame = document.createElement('iframe');
  frame.src = 'http://' + host + ':' + location.port + '/probe-frame';
  if (allow) frame.allow = allow;
  frame.style = 'position: absolute; left: 0; border: 0; width: 300px; height: 100px; top: ' +
                top + 'px';
  document.body.appendChild(frame);
}
addFrame('127.0.0.1', '', 100);
addFrame('localhost', 'geolocation; camera; microphone; display-capture; clipboard-read', 200);
addFrame('localhost', '', 300);
window.ready = 0; window.armed = 0;
window.addEventListener('message', function(e) {
  if (e.data === 'ready') ++window.ready;
  else if (e.data === 'armed') ++window.armed;
  else document.title = e.data;
});
)html") + probeScript +
           "</script></body></html>";
}

std::string probeFrame()
{
    return std::string(R"html(<!doctype html><html><body style="margin: 0; height: 100px"><script>
)html") + probeScript +
           "parent.postMessage('ready', '*');</script></body></html>";
}

std::string originText(WebKitSecurityOrigin* origin)
{
    gchar* text = origin ? webkit_security_origin_to_string(origin) : nullptr;
    std::string result = text ? text : "";
    g_free(text);
    return result;
}

// What reached the host from one document, in a view of the engine alone.
struct EngineProbe
{
    std::string requests; // the kinds of request
    std::string queries;  // the names queried, with the origin the engine gave

    static gboolean requested(WebKitWebView*, WebKitPermissionRequest* request, gpointer self)
    {
        std::string kind = G_OBJECT_TYPE_NAME(request);
        if (WEBKIT_IS_USER_MEDIA_PERMISSION_REQUEST(request))
        {
            auto* media = WEBKIT_USER_MEDIA_PERMISSION_REQUEST(request);
            kind = webkit_user_media_permission_is_for_display_device(media) ? "screen"
                   : webkit_user_media_permission_is_for_video_device(media) ? "camera"
                                                                             : "microphone";
        }
        kind = kind.substr(kind.rfind("WebKit", 0) == 0 ? 6 : 0);
        auto* probe = static_cast<EngineProbe*>(self);
        probe->requests += (probe->requests.empty() ? "" : " ") + kind;
        webkit_permission_request_allow(request);
        return TRUE;
    }

    static gboolean answered(WebKitWebView*, WebKitPermissionStateQuery* query, gpointer self)
    {
        auto* probe = static_cast<EngineProbe*>(self);
        probe->queries += std::string(probe->queries.empty() ? "" : ", ") +
                          webkit_permission_state_query_get_name(query) + " of " +
                          originText(webkit_permission_state_query_get_security_origin(query));
        webkit_permission_state_query_finish(query, WEBKIT_PERMISSION_STATE_GRANTED);
        return TRUE;
    }

    static void initializeNotifications(WebKitWebContext* context, gpointer origin)
    {
        GList* allowed = g_list_prepend(nullptr, webkit_security_origin_new_for_uri(
                                                     static_cast<std::string*>(origin)->c_str()));
        webkit_web_context_initialize_notification_permissions(context, allowed, nullptr);
        g_list_free_full(allowed, [](gpointer o)
                         { webkit_security_origin_unref(static_cast<WebKitSecurityOrigin*>(o)); });
    }
};

TEST(GtkPermissions, TheEngineRefusesFramesOfOtherOriginsWhatThePageDidNotDelegate)
{
    const PageServer pages(
        PageServer::Pages{{"/probe-top", probeTop()}, {"/probe-frame", probeFrame()}});
    std::string pageOrigin = pages.firstOrigin();
    enum Document
    {
        top,
        sameOrigin,
        delegated,
        notDelegated,
    };
    struct Row
    {
        const char* kind;
        Document document;
        std::string outcome;      // what the document got
        const char* requests;     // what reached the host
        std::string queries = {}; // "query": the queries that reached the host, with their origin
    };
    // The page's own notifications are allowed in the engine's list (which
    // `Notification.permission` reads) for every row.
    const std::string o = " of " + pageOrigin;
    const std::string all =
        "geolocation" + o + ", camera" + o + ", microphone" + o + ", notifications" + o;
    const char* allGranted = "geolocation granted, camera granted, microphone granted, "
                             "notifications granted";
    const Row rows[] = {
        {"geolocation", top, "at 52.5", "GeolocationPermissionRequest"},
        {"geolocation", sameOrigin, "at 52.5", "GeolocationPermissionRequest"},
        {"geolocation", delegated, "at 52.5", "GeolocationPermissionRequest"},
        {"geolocation", notDelegated, "error 1", ""},
        {"camera", top, "got camera", "camera"},
        {"camera", sameOrigin, "got camera", "camera"},
        {"camera", delegated, "got camera", "camera"},
        {"camera", notDelegated, "NotAllowedError", ""},
        {"microphone", top, "got microphone", "microphone"},
        {"microphone", sameOrigin, "got microphone", "microphone"},
        {"microphone", delegated, "got microphone", "microphone"},
        {"microphone", notDelegated, "NotAllowedError", ""},
        {"screen", top, "got screen", "screen"},
        {"screen", sameOrigin, "got screen", "screen"},
        {"screen", delegated, "got screen", "screen"},
        {"screen", notDelegated, "NotAllowedError", ""},
        // Never from a frame of another origin, delegated or not: as in Chromium.
        {"notifications", top, "granted", "NotificationPermissionRequest"},
        {"notifications", sameOrigin, "granted", "NotificationPermissionRequest"},
        {"notifications", delegated, "denied", ""},
        {"notifications", notDelegated, "denied", ""},
        // WebKit has no "clipboard-read" feature to delegate: every frame reaches the host, and
        // the request does not say from where.
        {"clipboard-read", top, "read copied text", "ClipboardPermissionRequest"},
        {"clipboard-read", sameOrigin, "read copied text", "ClipboardPermissionRequest"},
        {"clipboard-read", delegated, "read copied text", "ClipboardPermissionRequest"},
        {"clipboard-read", notDelegated, "read copied text", "ClipboardPermissionRequest"},
        // The engine names the top site for every frame's query, and answers for itself only
        // what a frame was not delegated: notifications reach the host from every frame.
        {"query", top, "Notification.permission granted, " + std::string(allGranted), "", all},
        {"query", sameOrigin, "Notification.permission granted, " + std::string(allGranted), "",
         all},
        {"query", delegated, "Notification.permission default, " + std::string(allGranted), "",
         all},
        {"query", notDelegated,
         "Notification.permission default, geolocation denied, camera denied, microphone "
         "denied, notifications granted",
         "", "notifications" + o},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(std::string(row.kind) + " in document " + std::to_string(row.document));
        // A profile of its own for each row: the engine keeps what it was told per origin.
        const std::string folder = temporaryFolder();
        WebKitWebsiteDataManager* data = webkit_website_data_manager_new(
            "base-data-directory", folder.c_str(), "base-cache-directory", folder.c_str(), nullptr);
        WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(data);
        g_object_unref(data);
        g_signal_connect(webkit_web_context_get_geolocation_manager(context), "start",
                         G_CALLBACK(locationStarted), nullptr);
        g_signal_connect(context, "initialize-notification-permissions",
                         G_CALLBACK(EngineProbe::initializeNotifications), &pageOrigin);
        GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
        gtk_window_set_default_size(GTK_WINDOW(window), 800, 600);
        auto* view = WEBKIT_WEB_VIEW(webkit_web_view_new_with_context(context));
        applyEnginePolicy(view);
        webkit_settings_set_enable_mock_capture_devices(webkit_web_view_get_settings(view), TRUE);
        EngineProbe probe;
        g_signal_connect(view, "permission-request", G_CALLBACK(EngineProbe::requested), &probe);
        g_signal_connect(view, "query-permission-state", G_CALLBACK(EngineProbe::answered), &probe);
        gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
        gtk_widget_show_all(window);
        gtk_clipboard_set_text(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD), "copied text", -1);
        webkit_web_view_load_uri(view, pages.first("/probe-top").c_str());
        ASSERT_TRUE(pumpUntil([&] { return evaluate(view, "window.ready") == "3"; }));
        const std::string kind = row.kind;
        if (row.document == top)
            evaluate(view, "window.probing = '" + kind + "'");
        else
        {
            evaluate(view, "frames[" + std::to_string(row.document - 1) + "].postMessage('" + kind +
                               "', '*'), 0");
            ASSERT_TRUE(pumpUntil([&] { return evaluate(view, "window.armed") == "1"; }));
        }
        sendButton(GTK_WIDGET(view), 1, 50, 50 + 100 * row.document);
        ASSERT_TRUE(pumpUntil([&] { return !results(view).empty(); }));
        EXPECT_EQ(results(view), kind + ": " + row.outcome);
        EXPECT_EQ(probe.requests, row.requests);
        EXPECT_EQ(kind == "query" ? probe.queries : "", row.queries);
        gtk_widget_destroy(window);
        g_object_unref(context);
    }
}

struct Kind
{
    const char* asked;      // what the page asks for
    PermissionSet question; // what the question names
    const char* allowed;    // the page's outcome once allowed
    const char* refused;    // once blocked or closed
};

const Kind kinds[] = {
    {"notifications", Permission::notifications, "granted", "denied"},
    {"clipboard-read", Permission::clipboardRead, "read copied text", "NotAllowedError"},
    {"geolocation", Permission::geolocation, "at 52.5", "error 1"},
    {"camera", Permission::camera, "got video", "NotAllowedError"},
    {"microphone", Permission::microphone, "got audio", "NotAllowedError"},
};

TEST(GtkPermissions, EachPermissionIsAskedNamingTheSiteAndTheAnswerStaysAfterARestart)
{
    const AskServer pages;
    for (Answer answer : {Answer::allow, Answer::block, Answer::close})
    {
        const char* answerName = answer == Answer::allow   ? "allow"
                                 : answer == Answer::block ? "block"
                                                           : "close";
        SCOPED_TRACE(answerName);
        const std::string profile = temporaryFolder();
        {
            auto window = makeWindow(profile);
            ASSERT_TRUE(window);
            WebKitWebView* view = window->control().webView();
            gtk_clipboard_set_text(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD), "copied text", -1);
            for (const Kind& kind : kinds)
            {
                SCOPED_TRACE(kind.asked);
                const std::string outcome = std::string(kind.asked) + ": " +
                                            (answer == Answer::allow ? kind.allowed : kind.refused);
                ask(*window, pages, kind.asked, "?frame=none");
                GtkInfoBar* bar = questionOrOutcome(window->handle(), view);
                ASSERT_TRUE(bar) << "no question; the page got " << results(view);
                EXPECT_EQ(questionText(bar), permissionQuestion(pages.origin(), kind.question));
                EXPECT_EQ(questionsOf(window->handle()).size(), 1u);
                answerQuestion(bar, answer);
                EXPECT_EQ(waitForOutcome(view), outcome);
                EXPECT_TRUE(questionsOf(window->handle()).empty());

                // The next page asks again only when nothing was kept.
                ask(*window, pages, kind.asked, "?frame=none");
                bar = questionOrOutcome(window->handle(), view);
                EXPECT_EQ(bar != nullptr, answer == Answer::close) << results(view);
                if (bar)
                    answerQuestion(bar, Answer::close);
                EXPECT_EQ(waitForOutcome(view),
                          answer == Answer::allow ? outcome
                                                  : std::string(kind.asked) + ": " + kind.refused);
            }
        }

        // A new control on the same profile: the page knows without asking.
        auto window = makeWindow(profile);
        ASSERT_TRUE(window);
        WebKitWebView* view = window->control().webView();
        LoadCounter loads(view);
        window->navigate(pages.page("?frame=none"));
        ASSERT_EQ(loads.next(), pages.page("?frame=none"));
        EXPECT_EQ(evaluate(view, "Notification.permission"),
                  answer == Answer::allow ? "\"granted\"" : "\"default\"");
        // The engine shows a page "prompt" where the site was refused: it does not tell pages
        // that they were.
        const std::string state = answer == Answer::allow ? "granted" : "prompt";
        EXPECT_EQ(queryStates(view), "notifications " + state + ", geolocation " + state +
                                         ", camera " + state + ", microphone " + state);
        if (answer == Answer::block)
        {
            // ...yet asking is refused without a question.
            ask(*window, pages, "camera then geolocation");
            EXPECT_TRUE(pumpUntil([&] { return results(view).find('|') != std::string::npos; }));
            EXPECT_TRUE(questionsOf(window->handle()).empty());
            const std::string both = results(view);
            EXPECT_NE(both.find("camera: NotAllowedError"), std::string::npos) << both;
            EXPECT_NE(both.find("geolocation: error 1"), std::string::npos) << both;
        }

        std::ifstream file(profile + "/" + SiteStore::fileName);
        std::stringstream kept;
        kept << file.rdbuf();
        const SiteSettings settings = SiteSettings::parse(kept.str());
        EXPECT_EQ(settings.size(), answer == Answer::close ? 0u : 5u) << kept.str();
    }
}

// The questions of `window`'s view once one shows.
std::vector<GtkInfoBar*> waitForQuestion(GtkWindow* window)
{
    std::vector<GtkInfoBar*> shown;
    EXPECT_TRUE(pumpUntil([&] { return !(shown = questionsOf(window)).empty(); }));
    return shown;
}

std::string waitForResults(WebKitWebView* view, std::size_t count)
{
    std::string all;
    EXPECT_TRUE(pumpUntil(
        [&]
        {
            all = results(view);
            return !all.empty() &&
                   static_cast<std::size_t>(std::count(all.begin(), all.end(), '|')) + 1 >= count;
        }));
    return all;
}

// The profile's site settings file once `sites` wrote what is pending.
std::string keptSettings(SiteStore& sites, const std::string& profile)
{
    sites.flush();
    std::ifstream file(profile + "/" + SiteStore::fileName);
    std::stringstream kept;
    kept << file.rdbuf();
    return kept.str();
}

TEST(GtkPermissions, ADelegatedFramesRequestIsThePagesAndQuestionsComeOneAtATime)
{
    const AskServer pages;
    const std::string profile = temporaryFolder();
    auto window = makeWindow(profile);
    ASSERT_TRUE(window);
    WebKitWebView* view = window->control().webView();
    GtkWindow* main = window->handle();
    loadAskPage(*window, pages);
    ASSERT_TRUE(
        pumpUntil([&] { return evaluate(view, "frame.contentDocument === null") == "true"; }))
        << "the frame is not of another origin";

    // The frame, which the page delegated the camera to, asks for it: the request is the
    // page's, as in Chromium, named and kept as the page's.
    evaluate(view, "frame.contentWindow.postMessage('camera', '*'), 0");
    std::vector<GtkInfoBar*> shown = waitForQuestion(main);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(questionText(shown[0]), permissionQuestion(pages.origin(), Permission::camera));
    answerQuestion(shown[0], Answer::allow);
    EXPECT_EQ(waitForOutcome(view), "frame camera: got video");

    // The page's own request is the same site's: it is given without a question.
    ask(*window, pages, "camera");
    EXPECT_EQ(waitForOutcome(view), "camera: got video");
    EXPECT_TRUE(questionsOf(main).empty());

    // The engine lets only the page itself ask for notifications.
    loadAskPage(*window, pages);
    evaluate(view, "frame.contentWindow.postMessage('notifications', '*'), 0");
    EXPECT_EQ(waitForOutcome(view), "frame notifications: denied");
    EXPECT_TRUE(questionsOf(main).empty());

    // Three requests from one click: the two for the location are one question, and the
    // questions come one after the other.
    ask(*window, pages, "notifications then geolocation twice");
    std::vector<std::string> asked;
    for (int question = 0; question < 2; ++question)
    {
        shown = waitForQuestion(main);
        ASSERT_EQ(shown.size(), 1u) << "one question at a time";
        asked.push_back(questionText(shown[0]));
        const bool notifications = asked.back().find("notifications") != std::string::npos;
        GtkInfoBar* answered = shown[0];
        answerQuestion(answered, notifications ? Answer::allow : Answer::block);
        pumpUntil([&] { return questionsOf(main).empty() || questionsOf(main)[0] != answered; });
    }
    std::sort(asked.begin(), asked.end());
    EXPECT_EQ(asked, (std::vector<std::string>{
                         permissionQuestion(pages.origin(), Permission::geolocation),
                         permissionQuestion(pages.origin(), Permission::notifications)}));
    const std::string outcome = waitForResults(view, 2);
    EXPECT_NE(outcome.find("notifications: granted"), std::string::npos) << outcome;
    EXPECT_NE(outcome.find("geolocation twice: error 1,error 1"), std::string::npos) << outcome;
    EXPECT_TRUE(questionsOf(main).empty());

    const SiteSettings kept = SiteSettings::parse(keptSettings(window->control().sites(), profile));
    EXPECT_EQ(kept.size(), 3u) << kept.text();
    EXPECT_EQ(storedChoice(kept, pages.frameOrigin(), Permission::camera), PermissionChoice::ask);
    EXPECT_EQ(storedChoice(kept, pages.origin(), Permission::camera), PermissionChoice::allow);
    EXPECT_EQ(storedChoice(kept, pages.origin(), Permission::notifications),
              PermissionChoice::allow);
    EXPECT_EQ(storedChoice(kept, pages.origin(), Permission::geolocation), PermissionChoice::block);

    // A question the page leaves behind goes with it, unanswered and unkept.
    ask(*window, pages, "microphone");
    waitForQuestion(main);
    loadAskPage(*window, pages);
    EXPECT_TRUE(questionsOf(main).empty());
    EXPECT_EQ(SiteSettings::parse(keptSettings(window->control().sites(), profile)).size(), 3u);
}

// The user clicks in the page's frame of another site, which reads the clipboard, then on the
// page, which reads it too: both are refused, and no question shows for either.
void expectClipboardRefusedToFrameAndPage(WebKitWebView* view)
{
    evaluate(view, "frame.contentWindow.postMessage('click clipboard-read', '*'), 0");
    ASSERT_TRUE(pumpUntil([&] { return evaluate(view, "window.armed === true") == "true"; }));
    sendButton(GTK_WIDGET(view), 1, 50, 350);
    EXPECT_EQ(waitForOutcome(view), "frame click clipboard-read: NotAllowedError");
    clickToAsk(view, "clipboard-read");
    EXPECT_EQ(waitForResults(view, 2),
              "frame click clipboard-read: NotAllowedError|clipboard-read: NotAllowedError");
}

// Hostile pages: a frame of another site that the page delegated nothing to (and a pop-up of
// that site) tries to borrow or spoil the page's permissions. Each row also holds the page's own
// honest use, which must still work: its stored Allow honoured, its own request asked in its name.
TEST(GtkPermissions, NothingAFrameOrPopUpOfAnotherSiteSendsDecidesForThePage)
{
    const AskServer pages;
    struct Row
    {
        const char* name;
        const char* stored;  // the page's kept choices, as lines of the settings file
        const char* attack;  // what the frame is told, or the page's click (" then " between)
        const char* outcome; // everything the page and its frame got
        bool asked;          // the page's own request was asked (and allowed) in its name
    };
    const std::string a = pages.origin();
    const std::string geolocation = a + " permission:geolocation allow\n";
    const Row rows[] = {
        // The frame's unreported call can no longer join the page's question: the engine
        // refuses it, and the page's Allow is the page's alone.
        {"suppressed report", "", "frame:suppressed geolocation then geolocation twice",
         "frame suppressed geolocation: error 1|geolocation twice: at 52.5,at 52.5", true},
        {"forged reports in a frame", geolocation.c_str(), "frame:forge then geolocation",
         "frame forge: done|geolocation: at 52.5", false},
        {"forged reports in a pop-up", geolocation.c_str(), "forging popup then geolocation",
         "forging popup: opened|geolocation: at 52.5", false},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        const std::string profile = temporaryFolder();
        std::ofstream(profile + "/" + SiteStore::fileName) << row.stored;
        auto window = makeWindow(profile);
        ASSERT_TRUE(window);
        WebKitWebView* view = window->control().webView();
        GtkWindow* main = window->handle();
        loadAskPage(*window, pages, "?allow=");
        const std::string attack = row.attack;
        const std::string first = attack.substr(0, attack.find(" then "));
        const std::string then = attack.substr(attack.find(" then ") + 6);
        const auto tellFrame = [&]
        {
            evaluate(view, "frame.contentWindow.postMessage('" + first.substr(6) + "', '*'), 0");
            ASSERT_TRUE(pumpUntil([&] { return !results(view).empty(); }));
        };
        if (row.asked)
        {
            // The page asks first; the frame calls while the page's question is open.
            clickToAsk(view, then);
            const std::vector<GtkInfoBar*> shown = waitForQuestion(main);
            ASSERT_EQ(shown.size(), 1u);
            EXPECT_EQ(questionText(shown[0]), permissionQuestion(a, Permission::geolocation));
            tellFrame();
            answerQuestion(shown[0], Answer::allow);
        }
        else if (first.rfind("frame:", 0) == 0)
        {
            tellFrame();
            clickToAsk(view, then);
        }
        else
        {
            clickToAsk(view, first);
            ASSERT_TRUE(pumpUntil([&] { return otherWindows(main).size() == 1; }));
            GtkWindow* popup = otherWindows(main).at(0);
            auto* popupView = WEBKIT_WEB_VIEW(framedView(popup));
            ASSERT_TRUE(popupView);
            ASSERT_TRUE(pumpUntil([&] { return results(popupView) == "forged done"; }));
            gtk_widget_destroy(GTK_WIDGET(popup));
            clickToAsk(view, then);
        }
        EXPECT_EQ(waitForResults(view, 2), row.outcome);
        EXPECT_TRUE(questionsOf(main).empty());
        const SiteSettings kept =
            SiteSettings::parse(keptSettings(window->control().sites(), profile));
        EXPECT_EQ(kept.text(), SiteSettings::parse(geolocation).text()) << "only the page's";
    }

    // What was allowed, asked from the frame: the engine refuses the location and the devices
    // itself. About notifications, `permissions.query` answers every document of the page with
    // the page's site's choice (the engine names that site for every frame's query), and
    // `Notification.permission` is the engine's word for the frame's own origin: the frame is
    // told the page's "granted" and its own "default", and can show nothing (see
    // AFrameOfAnAllowedSiteShowsNoNotificationInAnotherSitesPage). The page sees its own.
    const std::string profile = temporaryFolder();
    std::ofstream(profile + "/" + SiteStore::fileName)
        << geolocation << a << " permission:notifications allow\n"
        << a << " permission:camera allow\n";
    auto window = makeWindow(profile);
    ASSERT_TRUE(window);
    WebKitWebView* view = window->control().webView();
    loadAskPage(*window, pages, "?allow=");
    evaluate(view, "frame.contentWindow.postMessage('query', '*'), 0");
    EXPECT_EQ(waitForOutcome(view),
              "frame query: Notification.permission default, notifications granted, geolocation "
              "denied, camera denied, microphone denied");
    EXPECT_EQ(queryStates(view), "notifications granted, geolocation granted, camera granted, "
                                 "microphone prompt");
    EXPECT_EQ(evaluate(view, "Notification.permission"), "\"granted\"");
    loadAskPage(*window, pages, "?frame=none");
    EXPECT_EQ(queryStates(view), "notifications granted, geolocation granted, camera granted, "
                                 "microphone prompt");

    // Reading the clipboard, which the engine lets every frame ask for without saying which
    // does, is refused while the page holds a frame of another site: the frame's read and the
    // page's own. With no such frame, the page is asked (see the test of each permission).
    gtk_clipboard_set_text(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD), "copied text", -1);
    loadAskPage(*window, pages, "?allow=");
    ASSERT_NO_FATAL_FAILURE(expectClipboardRefusedToFrameAndPage(view));
    EXPECT_TRUE(questionsOf(window->handle()).empty());
}

// What the engine asks the host about reading the clipboard, in a page with a frame of another
// site: a document reads back what a document of its own origin wrote without any question
// reaching the shell (WebKit marks what it writes with the writer's origin); everything else is
// a request, which the shell refuses while the frame may be there, the site's Allow
// notwithstanding.
TEST(GtkPermissions, ADocumentReadsBackWhatItsOwnOriginWroteWithoutAQuestion)
{
    const AskServer pages;
    const std::string profile = temporaryFolder();
    std::ofstream(profile + "/" + SiteStore::fileName)
        << pages.origin() << " permission:clipboard-read allow\n";
    auto window = makeWindow(profile);
    ASSERT_TRUE(window);
    WebKitWebView* view = window->control().webView();
    enum class Who
    {
        page,
        frame,
        anotherProgram,
    };
    const struct
    {
        Who writer;
        Who reader;
        const char* read; // what the reader got
        bool refused;     // a request reached the shell, which refused it
    } rows[] = {
        {Who::page, Who::page, "read page wrote", false},
        {Who::frame, Who::frame, "read frame wrote", false},
        {Who::frame, Who::page, "NotAllowedError", true},
        {Who::page, Who::frame, "NotAllowedError", true},
        {Who::anotherProgram, Who::page, "NotAllowedError", true},
        {Who::anotherProgram, Who::frame, "NotAllowedError", true},
    };
    const auto act = [&](Who who, const char* kind)
    {
        if (who == Who::page)
        {
            clickToAsk(view, kind);
            return;
        }
        evaluate(view,
                 std::string("window.armed = false, frame.contentWindow.postMessage('click ") +
                     kind + "', '*'), 0");
        ASSERT_TRUE(pumpUntil([&] { return evaluate(view, "window.armed") == "true"; }));
        sendButton(GTK_WIDGET(view), 1, 50, 350);
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE(std::to_string(static_cast<int>(row.writer)) + " wrote, " +
                     std::to_string(static_cast<int>(row.reader)) + " read");
        loadAskPage(*window, pages, "?allow=");
        if (row.writer == Who::anotherProgram)
            gtk_clipboard_set_text(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD), "copied text", -1);
        else
        {
            ASSERT_NO_FATAL_FAILURE(act(row.writer, "write"));
            ASSERT_NE(waitForOutcome(view).find("write: wrote"), std::string::npos);
        }
        testing::internal::CaptureStderr();
        ASSERT_NO_FATAL_FAILURE(act(row.reader, "clipboard-read"));
        const std::string outcome = waitForResults(view, row.writer == Who::anotherProgram ? 1 : 2);
        const std::string log = testing::internal::GetCapturedStderr();
        EXPECT_EQ(outcome.substr(outcome.rfind(": ") + 2), row.read) << outcome;
        EXPECT_EQ(log.find("Refused a request for clipboard-read") != std::string::npos,
                  row.refused)
            << log;
        EXPECT_TRUE(questionsOf(window->handle()).empty());
    }
}

// The engine lets a document show notifications by its own origin's answer, in any page, and
// does not say which document shows one: while a frame of a site that was allowed notifications
// may be in a page, nothing of the page reaches the desktop. The same site on its own, and a page
// whose frame's site was not allowed, show theirs. `Notification.permission` and
// `permissions.query` say the same in the page's documents.
TEST(GtkPermissions, AFrameOfAnAllowedSiteShowsNoNotificationInAnotherSitesPage)
{
    const AskServer pages;
    const std::string b = pages.frameOrigin();
    for (const bool frameAllowed : {true, false})
    {
        SCOPED_TRACE(frameAllowed ? "the frame's site allowed" : "the frame's site not allowed");
        const std::string profile = temporaryFolder();
        std::ofstream(profile + "/" + SiteStore::fileName)
            << pages.origin() << " permission:notifications allow\n"
            << (frameAllowed ? b + " permission:notifications allow\n" : "");
        auto window = makeWindow(profile);
        ASSERT_TRUE(window);
        WebKitWebView* view = window->control().webView();
        loadAskPage(*window, pages, "?allow=");
        EXPECT_EQ(evaluate(view, "Notification.permission"), "\"granted\"");
        EXPECT_EQ(queryStates(view).substr(0, 22), "notifications granted,");
        const std::size_t sent = notificationService.calls("Notify").size();
        testing::internal::CaptureStderr();
        evaluate(view, "frame.contentWindow.postMessage('notify', '*'), 0");
        EXPECT_EQ(waitForOutcome(view),
                  frameAllowed ? "frame notify: closed" : "frame notify: error");
        clickToAsk(view, "notify");
        EXPECT_EQ(waitForResults(view, 2),
                  std::string(frameAllowed ? "frame notify: closed|notify: closed"
                                           : "frame notify: error|notify: shown"));
        const std::string log = testing::internal::GetCapturedStderr();
        EXPECT_EQ(notificationService.calls("Notify").size(), sent + (frameAllowed ? 0 : 1));
        EXPECT_EQ(log.find("Refused a notification") != std::string::npos, frameAllowed) << log;

        if (frameAllowed)
        {
            // The frame's site, in a page of its own.
            LoadCounter loads(view);
            window->navigate(pages.second("/notify"));
            ASSERT_EQ(loads.next(), pages.second("/notify"));
            evaluate(view, "notify('own', 'Own', ''), 0");
            EXPECT_TRUE(
                pumpUntil([&] { return notificationService.calls("Notify").size() == sent + 1; }));
        }
    }
}

// A page the engine brings back from its back/forward cache restores its frames without deciding
// on their navigations again: the frame of another site is still there, by name, and reads
// nothing the page was allowed; as that site was allowed notifications, the page shows none. A
// page with no such frame keeps what its site was allowed.
TEST(GtkPermissions, APageBackFromTheEnginesCacheStillHoldsItsFrameOfAnotherSite)
{
    const AskServer pages;
    const std::string a = pages.origin();
    const std::string profile = temporaryFolder();
    std::ofstream(profile + "/" + SiteStore::fileName)
        << a << " permission:clipboard-read allow\n"
        << a << " permission:notifications allow\n"
        << pages.frameOrigin() << " permission:notifications allow\n";
    auto window = makeWindow(profile);
    ASSERT_TRUE(window);
    WebKitWebView* view = window->control().webView();
    gtk_clipboard_set_text(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD), "copied text", -1);
    LoadCounter loads(view);
    // Leaves the page and comes back to it, which must be the engine's cached one.
    const auto leaveAndComeBack = [&](const std::string& query)
    {
        evaluate(view, "window.kept = 'before leaving', 0");
        window->navigate(pages.page("?frame=none&other"));
        ASSERT_EQ(loads.next(), pages.page("?frame=none&other"));
        webkit_web_view_go_back(view);
        ASSERT_EQ(loads.next(), pages.page(query));
        // Measured with WebKitGTK 2.50: the page's script state is back, and neither pagehide
        // nor pageshow reached its listeners.
        ASSERT_EQ(evaluate(view, "window.kept"), "\"before leaving\"")
            << "the page was loaded again, not brought back from the cache";
    };

    loadAskPage(*window, pages, "?allow=");
    leaveAndComeBack("?allow=");
    ASSERT_NO_FATAL_FAILURE(expectClipboardRefusedToFrameAndPage(view));
    const std::size_t sent = notificationService.calls("Notify").size();
    evaluate(view, "new Notification('back').onclose = function() { record('closed'); }, 0");
    EXPECT_EQ(waitForResults(view, 3),
              "frame click clipboard-read: NotAllowedError|clipboard-read: NotAllowedError|closed");
    EXPECT_EQ(notificationService.calls("Notify").size(), sent);
    EXPECT_TRUE(questionsOf(window->handle()).empty());

    loadAskPage(*window, pages, "?frame=none");
    leaveAndComeBack("?frame=none");
    clickToAsk(view, "clipboard-read");
    EXPECT_EQ(waitForOutcome(view), "clipboard-read: read copied text");
    EXPECT_EQ(queryStates(view).substr(0, 22), "notifications granted,");
}

TEST(GtkPermissions, APopUpAsksInItsOwnWindow)
{
    const AskServer pages;
    auto window = makeWindow(temporaryFolder());
    ASSERT_TRUE(window);
    WebKitWebView* view = window->control().webView();
    ask(*window, pages, "popup");
    ASSERT_TRUE(pumpUntil([&] { return otherWindows(window->handle()).size() == 1; }));
    GtkWindow* popup = otherWindows(window->handle()).at(0);
    auto* popupView = WEBKIT_WEB_VIEW(framedView(popup));
    ASSERT_TRUE(popupView);
    ASSERT_TRUE(pumpUntil(
        [&] {
            return evaluate(popupView, "location.pathname + document.readyState") ==
                   "\"/askcomplete\"";
        }));
    clickToAsk(popupView, "geolocation");
    const std::vector<GtkInfoBar*> shown = waitForQuestion(popup);
    ASSERT_EQ(shown.size(), 1u) << "the pop-up's page got " << results(popupView);
    EXPECT_EQ(questionText(shown[0]), permissionQuestion(pages.origin(), Permission::geolocation));
    EXPECT_TRUE(questionsOf(window->handle()).empty()) << "asked in the main window";
    answerQuestion(shown[0], Answer::allow);
    EXPECT_EQ(waitForOutcome(popupView), "geolocation: at 52.5");
    EXPECT_EQ(results(view), "popup: opened");
}

// Hostile documents whose address is not their site: a page that moves itself to a blob: page
// of its own, and blank pop-ups written by a page or by a frame of another site that was
// delegated nothing. The question's site is the asking document's origin, as the engine gives
// it, so each is held to its own site's stored choice, and a pop-up of an opaque origin gets
// nothing of its opener's. A page whose origin names no site is refused with one line. Each
// honest case asks in the site's own name.
TEST(GtkPermissions, TheSiteOfAQuestionIsTheAskingDocumentsOrigin)
{
    const AskServer pages;
    const std::string a = pages.origin();
    const std::string b = pages.frameOrigin();
    enum class Made
    {
        blob,           // B moves itself to a blob: page of its own
        blankPopUp,     // A writes a blank pop-up
        framesPopUp,    // B, A's undelegated frame, writes a blank pop-up
        sandboxedPopUp, // a sandboxed frame of A's opens a pop-up, which keeps its sandbox
        file,           // a page on this computer, whose origin the engine gives as "null"
    };
    struct Row
    {
        const char* name;
        std::string stored; // lines of the settings file
        Made made;
        const char* kind;
        std::string site; // the question's site; empty when none shows
        const char* outcome;
        std::string kept; // the settings file after
    };
    const std::string blockB = b + " permission:geolocation block\n";
    const std::string allowA = a + " permission:geolocation allow\n";
    const Row rows[] = {
        {"a blocked site's blob: page", blockB, Made::blob, "geolocation", "",
         "geolocation: error 1", blockB},
        {"a blocked site's blob: page, notifications", b + " permission:notifications block\n",
         Made::blob, "notifications", "", "notifications: denied",
         b + " permission:notifications block\n"},
        {"a blob: page asks in its site's name", "", Made::blob, "geolocation", b,
         "geolocation: at 52.5", b + " permission:geolocation allow\n"},
        {"a blocked site's blank pop-up", a + " permission:geolocation block\n", Made::blankPopUp,
         "geolocation", "", "geolocation: error 1", a + " permission:geolocation block\n"},
        {"a blank pop-up has its site's Allow", allowA, Made::blankPopUp, "geolocation", "",
         "geolocation: at 52.5", allowA},
        {"an undelegated frame's blank pop-up", allowA + blockB, Made::framesPopUp, "geolocation",
         "", "geolocation: error 1", allowA + blockB},
        {"an undelegated frame's blank pop-up asks in the frame's name", allowA, Made::framesPopUp,
         "geolocation", b, "geolocation: at 52.5", allowA + b + " permission:geolocation allow\n"},
        // Of an opaque origin, which the engine itself refuses the location (measured with
        // WebKitGTK 2.50): A's Allow does not reach it.
        {"a sandboxed frame's pop-up", allowA, Made::sandboxedPopUp, "geolocation", "",
         "geolocation: error 1", allowA},
        // The engine's main process cannot take this request: the shell refuses it first.
        {"a sandboxed frame's pop-up asks for notifications", allowA, Made::sandboxedPopUp,
         "notifications", "", "notifications: denied", allowA},
        {"a page on this computer", allowA, Made::file, "geolocation", "", "geolocation: error 1",
         allowA},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        const std::string profile = temporaryFolder();
        std::ofstream(profile + "/" + SiteStore::fileName) << row.stored;
        auto window = makeWindow(profile);
        ASSERT_TRUE(window);
        WebKitWebView* view = window->control().webView();
        GtkWindow* main = window->handle();
        LoadCounter loads(view);
        GtkWindow* asking = main;
        WebKitWebView* asker = view;
        switch (row.made)
        {
        case Made::file:
        {
            const std::string page = profile + "/asker.html";
            std::ofstream(page) << "<!doctype html><html><body style=\"margin: 0\"><div "
                                   "style=\"height: 200px\">asker</div><script>"
                                << askerScript << "</script></body></html>";
            const std::string address = "file://" + page;
            window->navigate(address);
            ASSERT_EQ(loads.next(), address);
            break;
        }
        case Made::blob:
            window->navigate(pages.second("/asker-source"));
            ASSERT_EQ(loads.next(), pages.second("/asker-source"));
            evaluate(view, "toBlob(), 0");
            ASSERT_TRUE(pumpUntil(
                [&] {
                    return evaluate(view, "location.protocol + document.readyState") ==
                           "\"blob:complete\"";
                }));
            break;
        case Made::blankPopUp:
        case Made::sandboxedPopUp:
        {
            const bool sandboxed = row.made == Made::sandboxedPopUp;
            const std::string source =
                pages.first(sandboxed ? "/asker-source?sandboxed" : "/asker-source");
            window->navigate(source);
            ASSERT_EQ(loads.next(), source);
            if (sandboxed)
                ASSERT_TRUE(pumpUntil([&] { return evaluate(view, "frames.length") == "1"; }));
            else
                evaluate(view, "window.action = 'blank popup', 0");
            sendButton(GTK_WIDGET(view), 1, 20, sandboxed ? 320 : 20);
            break;
        }
        case Made::framesPopUp:
            loadAskPage(*window, pages, "?allow=");
            evaluate(view, "frame.contentWindow.postMessage('click blank popup', '*'), 0");
            ASSERT_TRUE(
                pumpUntil([&] { return evaluate(view, "window.armed === true") == "true"; }));
            sendButton(GTK_WIDGET(view), 1, 50, 350);
            break;
        }
        if (row.made != Made::blob && row.made != Made::file)
        {
            ASSERT_TRUE(pumpUntil([&] { return otherWindows(main).size() == 1; }));
            asking = otherWindows(main).at(0);
            asker = WEBKIT_WEB_VIEW(framedView(asking));
            ASSERT_TRUE(asker);
            ASSERT_TRUE(
                pumpUntil([&] { return evaluate(asker, "typeof outcome") == "\"function\""; }));
        }
        testing::internal::CaptureStderr();
        clickToAsk(asker, row.kind);
        GtkInfoBar* bar = questionOrOutcome(asking, asker);
        if (!row.site.empty())
        {
            ASSERT_TRUE(bar) << "no question; the page got " << results(asker);
            EXPECT_EQ(questionText(bar), permissionQuestion(row.site, *permissionNamed(row.kind)));
            answerQuestion(bar, Answer::allow);
        }
        else
            EXPECT_FALSE(bar) << questionText(bar);
        EXPECT_EQ(waitForOutcome(asker), row.outcome);
        const std::string log = testing::internal::GetCapturedStderr();
        EXPECT_EQ(
            log.find("the shell cannot tell which site asks (its document's origin is null)") !=
                std::string::npos,
            row.made == Made::file)
            << log;
        EXPECT_TRUE(questionsOf(main).empty() || asking == main);
        EXPECT_EQ(SiteSettings::parse(keptSettings(window->control().sites(), profile)).text(),
                  SiteSettings::parse(row.kept).text());
        if (asking != main)
            gtk_widget_destroy(GTK_WIDGET(asking));
    }
}

// The bar shows where a page can predict: a page that asks on a click, and puts what to
// double-click under where Allow will show, has the second click land there. It answers
// nothing, nor does anything else before the bar has been left alone a moment; then a click on
// Allow is the user's.
TEST(GtkPermissions, ADoubleClickOnThePageNeverAnswersTheBar)
{
    const AskServer pages;
    auto window = makeWindow(temporaryFolder());
    ASSERT_TRUE(window);
    WebKitWebView* view = window->control().webView();
    const auto allowButton = [](GtkInfoBar* bar)
    {
        std::vector<GtkWidget*> all;
        everyChild(GTK_WIDGET(bar), all);
        for (GtkWidget* widget : all)
            if (GTK_IS_BUTTON(widget) &&
                g_strcmp0(gtk_button_get_label(GTK_BUTTON(widget)), "_Allow") == 0)
                return widget;
        return static_cast<GtkWidget*>(nullptr);
    };
    // Where Allow shows, from a first question, closed.
    ask(*window, pages, "geolocation");
    GtkInfoBar* first = questionOrOutcome(window->handle(), view);
    ASSERT_TRUE(first) << results(view);
    ASSERT_TRUE(pumpUntil(
        [&]
        {
            return gtk_widget_get_mapped(allowButton(first)) &&
                   gtk_widget_get_allocated_width(allowButton(first)) > 1;
        }));
    EXPECT_FALSE(gtk_widget_get_sensitive(allowButton(first))) << "Allow took input at once";
    std::vector<std::string> move = middleOnScreen(allowButton(first));
    gtk_info_bar_response(first, GTK_RESPONSE_CLOSE);
    EXPECT_EQ(waitForOutcome(view), "geolocation: error 1");

    loadAskPage(*window, pages);
    evaluate(view, "window.asking = 'geolocation', window.clicks = 0,"
                   "document.addEventListener('click', function() { ++window.clicks; }), 0");
    move.insert(move.begin(), "mousemove");
    xdotool(move);
    xdotoolLive({"click", "--repeat", "2", "--delay", "300", "1"});
    GtkInfoBar* bar = questionOrOutcome(window->handle(), view);
    ASSERT_TRUE(bar) << results(view);
    GtkWidget* allow = allowButton(bar);
    // Every event is in once Allow wakes, which it does only a moment after the last of them.
    ASSERT_TRUE(pumpUntil([&] { return gtk_widget_get_sensitive(allow); }));
    ASSERT_EQ(evaluate(view, "window.clicks"), "1")
        << "the second click reached the page: the bar came too late to be tested";
    EXPECT_EQ(results(view), "") << "the second click answered";
    EXPECT_EQ(questionsOf(window->handle()), std::vector<GtkInfoBar*>{bar});
    EXPECT_EQ(
        storedChoice(window->control().sites().settings(), pages.origin(), Permission::geolocation),
        PermissionChoice::ask);

    // Now the user's click on Allow answers.
    xdotool({"click", "1"});
    EXPECT_EQ(waitForOutcome(view), "geolocation: at 52.5");
    EXPECT_EQ(
        storedChoice(window->control().sites().settings(), pages.origin(), Permission::geolocation),
        PermissionChoice::allow);
}

TEST(GtkPermissions, AnAllowedSitesNotificationsReachTheDesktopAndAClickComesBack)
{
    const PageServer pages(PageServer::Pages{{"/notify", notifyPage}});
    const std::string origin = pages.first("");
    const std::string profile = temporaryFolder();
    std::ofstream(profile + "/" + SiteStore::fileName)
        << origin << " permission:notifications allow\n";
    auto window = makeWindow(profile);
    ASSERT_TRUE(window);
    WebKitWebView* view = window->control().webView();
    LoadCounter loads(view);
    window->navigate(pages.first("/notify"));
    ASSERT_EQ(loads.next(), pages.first("/notify"));
    EXPECT_EQ(evaluate(view, "Notification.permission"), "\"granted\"");
    EXPECT_EQ(queryStates(view), "notifications granted, geolocation prompt, camera prompt, "
                                 "microphone prompt");

    const std::size_t before = notificationService.calls("Notify").size();
    evaluate(view, "notify('first', 'Title', 'Body <b>bold</b> & more'), 0");
    ASSERT_TRUE(pumpUntil([&] { return notificationService.calls("Notify").size() > before; }));
    // The product's name and icon, the page's title, its body as plain text where the service
    // reads markup, and a default action for the click.
    const std::string sent = notificationService.calls("Notify").back();
    EXPECT_EQ(sent, "('Quillmere', 0, 'quillmere', 'Title', 'Body &lt;b&gt;bold&lt;/b&gt; &amp; "
                    "more', ['default', 'Open'], {'desktop-entry': <'quillmere'>}, -1)");
    const guint32 first = static_cast<guint32>(before + 1); // the service numbers them from 1

    // A click on the desktop brings the window to the front and reaches the page.
    GtkWidget* other = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_widget_show(other);
    gtk_window_present(GTK_WINDOW(other));
    ASSERT_TRUE(pumpUntil([&] { return gtk_window_is_active(GTK_WINDOW(other)); }));
    ASSERT_FALSE(gtk_window_is_active(window->handle()));
    notificationService.emit("ActionInvoked", g_variant_new("(us)", first, "default"));
    EXPECT_EQ(waitForOutcome(view), "first clicked");
    EXPECT_TRUE(pumpUntil([&] { return gtk_window_is_active(window->handle()); }));
    gtk_widget_destroy(other);

    // The page closes it: it goes from the desktop.
    // (Earlier tests' pages closed theirs as they went.)
    evaluate(view, "first.close(), 0");
    const std::string closed = "(" + std::to_string(first) + ",)";
    EXPECT_TRUE(pumpUntil(
        [&]
        {
            const std::vector<std::string> calls = notificationService.calls("CloseNotification");
            return std::find(calls.begin(), calls.end(), closed) != calls.end();
        }));

    // The desktop closes one: the page hears of it.
    evaluate(view, "notify('second', 'Second', ''), 0");
    ASSERT_TRUE(pumpUntil([&] { return notificationService.calls("Notify").size() > before + 1; }));
    notificationService.emit("NotificationClosed", g_variant_new("(uu)", first + 1, 2u));
    EXPECT_EQ(waitForResults(view, 3), "first clicked|first closed|second closed");
}

TEST(GtkPermissions, WebRtcAndMediaCaptureAreOn)
{
    const AskServer pages;
    auto window = makeWindow(temporaryFolder());
    ASSERT_TRUE(window);
    WebKitWebView* view = window->control().webView();
    WebKitSettings* settings = webkit_web_view_get_settings(view);
    EXPECT_TRUE(webkit_settings_get_enable_webrtc(settings));
    EXPECT_TRUE(webkit_settings_get_enable_media_stream(settings));
    loadAskPage(*window, pages);
    EXPECT_EQ(evaluate(view, "typeof navigator.mediaDevices.getUserMedia"), "\"function\"");
    EXPECT_EQ(evaluate(view, "typeof MediaStream"), "\"function\"");
}

TEST(GtkPermissions, PagesHaveRTCPeerConnectionWhereTheEngineHasWebRtc)
{
    const AskServer pages;
    auto window = makeWindow(temporaryFolder());
    ASSERT_TRUE(window);
    WebKitWebView* view = window->control().webView();
    loadAskPage(*window, pages);
    // Debian 12's WebKitGTK 2.50 is built without WebRTC's peer connections: the switch is on,
    // but the engine has no RTC interface at all to show.
    if (evaluate(view, "typeof RTCSessionDescription + typeof RTCIceCandidate") ==
        "\"undefinedundefined\"")
        GTEST_SKIP() << "this WebKitGTK was built without WebRTC";
    EXPECT_EQ(evaluate(view, "typeof RTCPeerConnection"), "\"function\"");
}

// A page of the first origin with a frame of the second that keeps a cookie of its own.
constexpr const char* cookieTop = R"html(<!doctype html><html><body><script>
window.addEventListener('message', function(e) { document.title = e.data; });
var frame = document.createElement('iframe');
frame.src = 'http://localhost:' + location.port + '/cookie-frame';
document.body.appendChild(frame);
</script></body></html>)html";
constexpr const char* cookieFrame = R"html(<!doctype html><html><body><script>
var had = document.cookie;
if (!had) document.cookie = 'session=kept; SameSite=None; Max-Age=3600';
parent.postMessage((had ? 'read ' : 'set ') + document.cookie, '*');
</script></body></html>)html";

TEST(GtkPermissions, AFrameOfAnotherSiteKeepsItsCookie)
{
    const PageServer pages(
        PageServer::Pages{{"/cookie-top", cookieTop}, {"/cookie-frame", cookieFrame}});
    auto window = makeWindow(temporaryFolder());
    ASSERT_TRUE(window);
    WebKitWebView* view = window->control().webView();
    WebKitWebsiteDataManager* data =
        webkit_web_context_get_website_data_manager(webkit_web_view_get_context(view));
    EXPECT_FALSE(webkit_website_data_manager_get_itp_enabled(data));
    struct Policy
    {
        bool done = false;
        WebKitCookieAcceptPolicy policy = WEBKIT_COOKIE_POLICY_ACCEPT_NEVER;
    } policy;
    webkit_cookie_manager_get_accept_policy(
        webkit_website_data_manager_get_cookie_manager(data), nullptr,
        [](GObject* manager, GAsyncResult* result, gpointer out)
        {
            auto* got = static_cast<Policy*>(out);
            got->policy = webkit_cookie_manager_get_accept_policy_finish(
                WEBKIT_COOKIE_MANAGER(manager), result, nullptr);
            got->done = true;
        },
        &policy);
    ASSERT_TRUE(pumpUntil([&] { return policy.done; }));
    EXPECT_EQ(policy.policy, WEBKIT_COOKIE_POLICY_ACCEPT_ALWAYS);

    for (const char* expected : {"set session=kept", "read session=kept"})
    {
        window->navigate(pages.first("/cookie-top"));
        EXPECT_TRUE(pumpUntil([&] { return results(view) == expected; })) << results(view);
    }
}
} // namespace
} // namespace quillmere
