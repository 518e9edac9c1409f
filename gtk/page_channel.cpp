// The page's posting channel: the page interface in the page's world and the host's key check.
#include "gtk/page_channel.hpp"

#include "bridge/bridge_message.hpp"
#include "bridge/json_writer.hpp"
#include "core/log.hpp"
#include "core/post_batch.hpp"
#include "gtk/engine_calls.hpp"

#include <sys/random.h>

#include <array>
#include <cstring>

namespace quillmere
{
namespace
{
constexpr const char* messageHandler = "quillmere";
// The key's length in hexadecimal digits: 128 bits drawn from the kernel.
constexpr std::size_t keyDigits = 32;

// Runs first in the top document, in the page's world: the same page interface as on Windows.
// `window.chrome.webview` posts to the host and raises `message` events for the echo;
// `window.external.invoke` posts through it. The posts of one task go to the engine together, in
// order, once the task's script is done (a microtask), or at once when they come to 64 Ki code
// units: each as its length, a colon and itself (core/post_batch.hpp), after the key and
// whether the page listens. Built from strings alone, so no array a page could watch through
// its prototype ever holds the key. An unpaired surrogate in a post becomes U+FFFD first: the
// engine hands the host nothing past one, which would cut the rest of the batch short. The handler,
// its postMessage and queueMicrotask are taken before any page script runs; the key lives only in
// this closure. The entry points the host calls (the echo and the key's arrival) are fixed in place
// so a page cannot redirect them, and no built-in a page can replace is called on the key's way. A
// key that arrives again replaces the last (a page that hands its own document a wrong one only
// cuts its own channel, until the next document). `__quillmereSettle` settles calls of the page
// bridge as their result scripts would, each on its own (one that fails leaves the rest to settle),
// from a text the host writes. document.open() runs the start-up scripts again in the same window,
// whose channel stays: the entry point found there is this script's own (it cannot be configured,
// and this script defines it before any page script runs), and `in` asks the window without any
// function a page could replace.
constexpr const char* channelScript =
    "(function() {"
    "if ('__quillmereArm' in window) return;"
    "var handler = window.webkit.messageHandlers.quillmere;"
    "var post = handler.postMessage.bind(handler);"
    "var later = window.queueMicrotask.bind(window);"
    "var wellFormed = Function.prototype.call.bind(String.prototype.toWellFormed);"
    "var key = '', waiting = [], limit = 10000, batch = '', due = false;"
    "var target = new EventTarget(), listening = false;"
    "var add = target.addEventListener.bind(target);"
    "function flush() {"
    "due = false;"
    "if (!batch) return;"
    "var texts = batch; batch = '';"
    "post(key + (listening ? '1' : '0') + texts); }"
    "function queue(text) {"
    "batch += text.length + ':' + text;"
    "if (batch.length >= 65536) flush();"
    "else if (!due) { due = true; later(flush); } }"
    "function send(m) {"
    "var text = typeof m === 'string' ? wellFormed(m) : '';"
    "if (key) queue(text);"
    "else if (waiting.length < limit) waiting[waiting.length] = text; }"
    "window.chrome = window.chrome || {};"
    "window.chrome.webview = {"
    "postMessage: send,"
    "addEventListener: function(type, listener, options) {"
    "if (type === 'message') listening = true;"
    "add(type, listener, options); },"
    "removeEventListener: target.removeEventListener.bind(target)};"
    "Object.defineProperty(window, '__quillmereEcho', {value: function(s) {"
    "if (listening) target.dispatchEvent(new MessageEvent('message', {data: s})); }});"
    "Object.defineProperty(window, '__quillmereArm', {value: function(k) {"
    "if (typeof k !== 'string' || !k) return;"
    "key = k;"
    "var queued = waiting; waiting = [];"
    "for (var i = 0; i < queued.length; i++) queue(queued[i]);"
    "}});"
    "var parse = JSON.parse;"
    "Object.defineProperty(window, '__quillmereSettle', {value: function(text) {"
    "var results = parse(text);"
    "for (var i = 0; i + 2 < results.length; i += 3) {"
    "try {"
    "window._rpc[results[i]][results[i + 1] ? 'resolve' : 'reject'](results[i + 2]);"
    "window._rpc[results[i]] = undefined;"
    "} catch (e) {} } }});"
    "})();"
    "window.external={invoke:s=>window.chrome.webview.postMessage(s)}";

// 128 random bits from the kernel as lowercase hexadecimal; empty when the kernel gives none.
std::string drawKey()
{
    std::array<unsigned char, keyDigits / 2> bits{};
    std::size_t have = 0;
    while (have < bits.size())
    {
        const ssize_t got = getrandom(bits.data() + have, bits.size() - have, 0);
        if (got <= 0)
            return {};
        have += static_cast<std::size_t>(got);
    }
    static constexpr char digits[] = "0123456789abcdef";
    std::string key;
    key.reserve(keyDigits);
    for (const unsigned char bit : bits)
    {
        key.push_back(digits[bit >> 4]);
        key.push_back(digits[bit & 0xf]);
    }
    return key;
}
} // namespace

void addMainWindowScript(WebKitUserContentManager* content, const std::string& source)
{
    const std::string guarded = "if (window.opener === null) {\n" + source + "\n}";
    WebKitUserScript* script =
        webkit_user_script_new(guarded.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, script);
    webkit_user_script_unref(script);
}

PageChannel::~PageChannel()
{
    if (flushSource_)
        g_source_remove(flushSource_);
    if (content_)
    {
        g_signal_handlers_disconnect_by_data(content_, this);
        g_object_remove_weak_pointer(G_OBJECT(content_), reinterpret_cast<gpointer*>(&content_));
    }
    if (view_)
    {
        g_signal_handlers_disconnect_by_data(view_, this);
        g_object_remove_weak_pointer(G_OBJECT(view_), reinterpret_cast<gpointer*>(&view_));
    }
}

bool PageChannel::attach(WebKitWebView* view, WebKitUserContentManager* content)
{
    key_ = drawKey();
    if (key_.empty())
    {
        logLine("Could not draw a key for the page's channel");
        return false;
    }
    armScript_ = "window.__quillmereArm && window.__quillmereArm('" + key_ + "')";
    // Load bearing: the handler must exist before the channel script can take it.
    if (!webkit_user_content_manager_register_script_message_handler(content, messageHandler))
    {
        logLine("Could not register the page's message handler");
        return false;
    }
    view_ = view;
    content_ = content;
    g_object_add_weak_pointer(G_OBJECT(view_), reinterpret_cast<gpointer*>(&view_));
    g_object_add_weak_pointer(G_OBJECT(content_), reinterpret_cast<gpointer*>(&content_));
    g_signal_connect(content_, "script-message-received::quillmere", G_CALLBACK(received), this);
    g_signal_connect(view_, "load-changed", G_CALLBACK(loadChanged), this);
    addMainWindowScript(content_, channelScript);
    return true;
}

void PageChannel::received(WebKitUserContentManager*, WebKitJavascriptResult* result,
                           gpointer self) noexcept
{
    auto* channel = static_cast<PageChannel*>(self);
    // The channel script only ever posts a string; anything else came from elsewhere.
    JSCValue* value = result ? webkit_javascript_result_get_js_value(result) : nullptr;
    if (!value || !jsc_value_is_string(value))
        return;
    // The whole text as UTF-8, NULs included: jsc_value_to_string would end it at the first NUL
    // and hand the bridge less than the page posted.
    GBytes* bytes = jsc_value_to_string_as_bytes(value);
    if (!bytes)
        return;
    gsize size = 0;
    const auto* data = static_cast<const char*>(g_bytes_get_data(bytes, &size));
    const std::string& key = channel->key_;
    // Without the view's key the text came from a frame of another origin or another view.
    // After the key, one character says whether the page listens for the echo, then the posts.
    if (data && size > key.size() && std::memcmp(data, key.data(), key.size()) == 0 &&
        channel->onPost)
    {
        const bool listening = data[key.size()] == '1';
        const auto posts =
            splitPostBatch(std::string_view(data + key.size() + 1, size - key.size() - 1));
        if (!posts)
            logLine("A page's posts could not be read");
        else
            for (const std::string_view post : *posts)
            {
                try
                {
                    channel->onPost(post, listening);
                }
                catch (...)
                {
                    logLine("A page message could not be handled");
                }
            }
    }
    g_bytes_unref(bytes);
}

void PageChannel::loadChanged(WebKitWebView* view, WebKitLoadEvent event, gpointer self) noexcept
{
    // Each document the view commits to gets the key: only this view's documents, never a
    // pop-up's, can post to the host.
    if (event == WEBKIT_LOAD_COMMITTED)
        webkit_web_view_evaluate_javascript(view,
                                            static_cast<PageChannel*>(self)->armScript_.c_str(), -1,
                                            nullptr, nullptr, nullptr, nullptr, nullptr);
}

void PageChannel::settle(std::int64_t id, bool ok, std::string_view text)
{
    // The engine takes only UTF-8 as an argument: a result that is not goes alone, as its
    // result script, after those before it.
    if (!g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr))
    {
        flush();
        const std::string script = ok ? resolveScript(id, text) : rejectScript(id, text);
        if (view_)
            webkit_web_view_evaluate_javascript(view_, script.data(),
                                                static_cast<gssize>(script.size()), nullptr,
                                                nullptr, nullptr, nullptr, nullptr);
        return;
    }
    if (pending_.empty())
    {
        pending_.push_back('[');
        // Below the engine's own sources: the posts that have come in meanwhile are answered in
        // the same batch (about a hundred a batch for a busy page, against 17 at the default
        // priority).
        if (!flushSource_)
            flushSource_ = g_idle_add_full(G_PRIORITY_DEFAULT_IDLE, flushLater, this, nullptr);
    }
    else
        pending_.push_back(',');
    pending_.append(std::to_string(id)).append(ok ? ",1," : ",0,");
    if (ok)
        pending_.append(text);
    else
        appendJsonString(pending_, text);
}

void PageChannel::flush()
{
    if (pending_.empty())
        return;
    pending_.push_back(']');
    if (view_)
    {
        GVariantBuilder arguments;
        g_variant_builder_init(&arguments, G_VARIANT_TYPE_VARDICT);
        g_variant_builder_add(&arguments, "{sv}", "r", g_variant_new_string(pending_.c_str()));
        // Load bearing: the engine takes the arguments without sinking their floating reference
        // (measured: every batch's text stayed in the shell's heap), so the channel owns them.
        const VariantPtr owned{g_variant_ref_sink(g_variant_builder_end(&arguments))};
        // One constant body for every batch: the engine compiles it once.
        webkit_web_view_call_async_javascript_function(
            view_, "window.__quillmereSettle && window.__quillmereSettle(r)", -1, owned.get(),
            nullptr, nullptr, nullptr, nullptr, nullptr);
    }
    pending_.clear();
}

gboolean PageChannel::flushLater(gpointer self) noexcept
{
    auto* channel = static_cast<PageChannel*>(self);
    channel->flushSource_ = 0;
    channel->flush();
    return G_SOURCE_REMOVE;
}
} // namespace quillmere
