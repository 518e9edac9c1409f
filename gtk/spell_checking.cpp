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
void firstLoadChanged(WebKitWebView* view, WebKitLoadEvent event, gpointer) noexcept
{
    if (event != WEBKIT_LOAD_FINISHED)
        return;
    g_signal_handlers_disconnect_by_func(view, reinterpret_cast<gpointer>(firstLoadChanged),
                                         nullptr);
    try
    {
        enableSpellChecking(webkit_web_view_get_context(view));
    }
    catch (...)
    {
        logLine("Spell checking could not be switched on");
    }
}
} // namespace

void enableSpellCheckingAfterFirstLoad(WebKitWebView* view)
{
    g_signal_connect(view, "load-changed", G_CALLBACK(firstLoadChanged), nullptr);
}
} // namespace quillmere
