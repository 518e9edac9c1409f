// Spell checking in the real engine under Xvfb: the dictionaries follow the locale, and a word
// typed into a text area that is not in them is marked, so that the context menu on it offers
// guesses, while a word that is spelled right gets none. In a process of its own: GLib reads the
// user's languages from the environment, which the test sets first. The menu is the shell's, which
// keeps the engine's guesses.
#include "gtk/browser_window.hpp"
#include "gtk/tests/view_driver.hpp"
#include "gtk/tests/page_server.hpp"
#include "gtk/tests/test_window.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace quillmere
{
namespace
{
// A language with no dictionary anywhere, then English of a country without one of its own: the
// engine gets American English, which the tests install.
const bool localeSet = []
{
    setenv("LANGUAGE", "xx_XX:en_ZW", 1);
    return true;
}();

// One word a line, each line 40 pixels high from the top of the page.
constexpr const char* textPage = R"html(<!doctype html><html><body style="margin: 0">
<textarea id="text" spellcheck="true" autofocus style="position: fixed; left: 0; top: 0; width: 400px;
  height: 200px; margin: 0; padding: 0; border: 0; font: 20px/40px sans-serif"></textarea>
</body></html>)html";

// What the context menu offered: the labels of its spelling guesses.
struct Menu
{
    bool shown = false;
    std::vector<std::string> guesses;
};

gboolean contextMenu(WebKitWebView*, WebKitContextMenu* menu, GdkEvent*, WebKitHitTestResult*,
                     gpointer data)
{
    auto* seen = static_cast<Menu*>(data);
    seen->shown = true;
    seen->guesses.clear();
    for (GList* item = webkit_context_menu_get_items(menu); item; item = item->next)
    {
        auto* entry = static_cast<WebKitContextMenuItem*>(item->data);
        if (webkit_context_menu_item_get_stock_action(entry) !=
            WEBKIT_CONTEXT_MENU_ACTION_SPELLING_GUESS)
            continue;
        // The item's label lives only on its GtkAction in this version of the API.
        G_GNUC_BEGIN_IGNORE_DEPRECATIONS
        GtkAction* action = webkit_context_menu_item_get_action(entry);
        const char* label = action ? gtk_action_get_label(action) : nullptr;
        G_GNUC_END_IGNORE_DEPRECATIONS
        seen->guesses.emplace_back(label ? label : "");
    }
    return TRUE; // the test only reads the menu
}

TEST(GtkSpellChecking, AWordNotInTheLocalesDictionaryIsMarkedWithGuesses)
{
    ASSERT_TRUE(localeSet);
    const PageServer server(PageServer::Pages{{"/text", textPage}});
    BrowserWindowOptions options = testWindowOptions();
    options.autoFocus = true;
    auto window = BrowserWindow::create(options);
    ASSERT_TRUE(window);
    WebKitWebView* view = window->control().webView();
    GtkWidget* widget = GTK_WIDGET(view);

    window->navigate(server.first("/text"));
    // The page puts the caret into its text area.
    ASSERT_TRUE(
        pumpUntil([&] { return evaluate(view, "document.activeElement.id") == "\"text\""; }));
    // The dictionaries follow the locale, loaded once the first page is in.
    WebKitWebContext* context = webkit_web_view_get_context(view);
    ASSERT_TRUE(pumpUntil([&] { return webkit_web_context_get_spell_checking_enabled(context); }));
    std::vector<std::string> languages;
    for (const gchar* const* name = webkit_web_context_get_spell_checking_languages(context);
         name && *name; ++name)
        languages.emplace_back(*name);
    EXPECT_EQ(languages, std::vector<std::string>{"en_US"});
    // The user types a word a line.
    for (const char* word : {"sentense", "sentence"})
    {
        for (const char* letter = word; *letter; ++letter)
            sendKey(widget, static_cast<guint>(*letter));
        sendKey(widget, GDK_KEY_Return);
    }
    ASSERT_TRUE(
        pumpUntil([&] { return evaluate(view, "text.value") == "\"sentense\\nsentence\\n\""; }));

    Menu menu;
    g_signal_connect(view, "context-menu", G_CALLBACK(contextMenu), &menu);
    const struct
    {
        const char* word;
        double y;
        bool marked;
    } cases[] = {{"sentense", 20, true}, {"sentence", 60, false}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.word);
        // The engine checks a word once it is typed, in the background: the user may have to
        // ask again before the mark is there.
        ASSERT_TRUE(pumpUntil(
            [&]
            {
                menu = Menu{};
                sendButton(widget, 3, 30, c.y);
                if (!pumpUntil([&] { return menu.shown; }))
                    return true;
                return !c.marked || !menu.guesses.empty();
            }));
        if (c.marked)
            EXPECT_NE(std::find(menu.guesses.begin(), menu.guesses.end(), "sentence"),
                      menu.guesses.end())
                << menu.guesses.size() << " guesses";
        else
            EXPECT_EQ(menu.guesses, std::vector<std::string>{});
    }
    g_signal_handlers_disconnect_by_data(view, &menu);
}
} // namespace
} // namespace quillmere
