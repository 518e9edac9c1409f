// Spell checking: the user's languages, Enchant's dictionaries and the engine's switch.
#include "gtk/spell_checking.hpp"

#include "core/log.hpp"
#include "core/spelling_languages.hpp"

#include <enchant.h>

#include <algorithm>

namespace quillmere
{
std::vector<std::string> installedDictionaries()
{
    std::vector<std::string> names;
    EnchantBroker* broker = enchant_broker_init();
    if (!broker)
        return names;
    enchant_broker_list_dicts(
        broker,
        [](const char* const tag, const char* const, const char* const, const char* const,
           void* data)
        {
            try
            {
                if (tag)
                    static_cast<std::vector<std::string>*>(data)->emplace_back(tag);
            }
            catch (...)
            {
                // Out of memory: that dictionary goes unlisted.
            }
        },
        &names);
    enchant_broker_free(broker);
    std::sort(names.begin(), names.end());
    names.erase(std::unique(names.begin(), names.end()), names.end());
    return names;
}

std::vector<std::string> enableSpellChecking(WebKitWebContext* context)
{
    std::vector<std::string> locale;
    for (const gchar* const* name = g_get_language_names(); name && *name; ++name)
        locale.emplace_back(*name);
    const std::vector<std::string> chosen = spellingLanguages(locale, installedDictionaries());
    if (chosen.empty())
    {
        // Without this the engine would check against whichever dictionary it found first.
        logLine("No spelling dictionary is installed for the user's languages (" +
                (locale.empty() ? std::string() : locale.front()) + "); spell checking is off");
        webkit_web_context_set_spell_checking_enabled(context, FALSE);
        return chosen;
    }
    std::vector<const gchar*> names;
    for (const std::string& name : chosen)
        names.push_back(name.c_str());
    names.push_back(nullptr);
    // Load bearing: the languages go first, so the engine never loads a dictionary of its own
    // choice when checking starts.
    webkit_web_context_set_spell_checking_languages(context, names.data());
    webkit_web_context_set_spell_checking_enabled(context, TRUE);
    return chosen;
}

namespace
{
// Marks the handlers of a view waiting for its spell checking, and names its pending state.
char waiting;
constexpr const char* pendingKey = "quillmere-spell-checking-pending";
// How long after the first load the dictionaries wait for the first frames to reach the screen.
constexpr guint afterLoadMs = 500;

struct Pending
{
    guint timer = 0;
};

void dropPending(gpointer data) noexcept
{
    auto* pending = static_cast<Pending*>(data);
    if (pending->timer)
        g_source_remove(pending->timer);
    delete pending;
}

void enableNow(WebKitWebView* view) noexcept
{
    g_signal_handlers_disconnect_by_data(view, &waiting);
    g_object_set_data(G_OBJECT(view), pendingKey, nullptr);
    try
    {
        enableSpellChecking(webkit_web_view_get_context(view));
    }
    catch (...)
    {
        logLine("Spell checking could not be switched on");
    }
}

gboolean timerFired(gpointer view) noexcept
{
    if (auto* pending = static_cast<Pending*>(g_object_get_data(G_OBJECT(view), pendingKey)))
        pending->timer = 0; // this source ends by returning
    enableNow(WEBKIT_WEB_VIEW(view));
    return G_SOURCE_REMOVE;
}

// Load bearing: connected before the engine's own handler, so the dictionaries are there before
// the key or click reaches the page.
gboolean firstInput(GtkWidget* view, GdkEvent*, gpointer) noexcept
{
    enableNow(WEBKIT_WEB_VIEW(view));
    return FALSE;
}

void loadChanged(WebKitWebView* view, WebKitLoadEvent event, gpointer) noexcept
{
    auto* pending = static_cast<Pending*>(g_object_get_data(G_OBJECT(view), pendingKey));
    if (event != WEBKIT_LOAD_FINISHED || !pending || pending->timer)
        return;
    // Low priority: it also waits until the window has nothing more urgent, such as drawing.
    pending->timer = g_timeout_add_full(G_PRIORITY_LOW, afterLoadMs, timerFired, view, nullptr);
}
} // namespace

void enableSpellCheckingAfterFirstPaint(WebKitWebView* view)
{
    g_object_set_data_full(G_OBJECT(view), pendingKey, new Pending, dropPending);
    g_signal_connect(view, "load-changed", G_CALLBACK(loadChanged), &waiting);
    g_signal_connect(view, "key-press-event", G_CALLBACK(firstInput), &waiting);
    g_signal_connect(view, "button-press-event", G_CALLBACK(firstInput), &waiting);
}
} // namespace quillmere
