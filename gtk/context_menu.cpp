// The context menu, rebuilt from the engine's by core's rule.
#include "gtk/context_menu.hpp"

#include "core/context_menu_rules.hpp"

#include <vector>

namespace quillmere
{
namespace
{
// Sorts an engine item into the kinds core's rule works with. Whatever has no case here, such as a
// link or reload command, becomes `other`.
MenuItem kindOf(WebKitContextMenuItem* item) noexcept
{
    switch (webkit_context_menu_item_get_stock_action(item))
    {
    case WEBKIT_CONTEXT_MENU_ACTION_SPELLING_GUESS:
        return MenuItem::spellingGuess;
    case WEBKIT_CONTEXT_MENU_ACTION_CUT:
        return MenuItem::cut;
    case WEBKIT_CONTEXT_MENU_ACTION_COPY:
        return MenuItem::copy;
    case WEBKIT_CONTEXT_MENU_ACTION_PASTE:
        return MenuItem::paste;
    case WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL:
        return MenuItem::selectAll;
    default:
        return MenuItem::other;
    }
}

// The way back from `kindOf`, for the four editing commands only. A guess has no stock action that
// could recreate it, so `contextMenu` puts the engine's own item back instead.
WebKitContextMenuAction stockAction(MenuItem item) noexcept
{
    switch (item)
    {
    case MenuItem::cut:
        return WEBKIT_CONTEXT_MENU_ACTION_CUT;
    case MenuItem::copy:
        return WEBKIT_CONTEXT_MENU_ACTION_COPY;
    case MenuItem::paste:
        return WEBKIT_CONTEXT_MENU_ACTION_PASTE;
    case MenuItem::selectAll:
        return WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL;
    case MenuItem::spellingGuess:
    case MenuItem::other:
        break;
    }
    return WEBKIT_CONTEXT_MENU_ACTION_NO_ACTION;
}

// Runs before the menu shows and edits the engine's menu in place: it lists the kinds offered,
// asks core's rule which to show, then refills the menu in that order.
gboolean contextMenu(WebKitWebView* view, WebKitContextMenu* menu, GdkEvent*,
                     WebKitHitTestResult* hit, gpointer) noexcept
{
    // Read at each opening, so a changed setting applies from the next menu on.
    const bool engineMenu =
        webkit_settings_get_enable_developer_extras(webkit_web_view_get_settings(view));
    const bool editable = hit && webkit_hit_test_result_context_is_editable(hit);
    // GTK's C code calls this handler and it is `noexcept`: an exception that got out would end
    // the process.
    try
    {
        std::vector<MenuItem> offered;
        std::vector<WebKitContextMenuItem*> guesses; // one reference each
        for (GList* item = webkit_context_menu_get_items(menu); item; item = item->next)
        {
            auto* entry = static_cast<WebKitContextMenuItem*>(item->data);
            offered.push_back(kindOf(entry));
            // The extra reference keeps the guess alive when `webkit_context_menu_remove_all`
            // drops the menu's own.
            if (offered.back() == MenuItem::spellingGuess)
                guesses.push_back(WEBKIT_CONTEXT_MENU_ITEM(g_object_ref(entry)));
        }
        const std::vector<MenuItem> shown = contextMenuItems(offered, editable, engineMenu);
        if (!engineMenu)
        {
            // The engine's guesses carry the word they replace: they are put back as they
            // were, and the shell's editing items follow them.
            webkit_context_menu_remove_all(menu);
            std::size_t guess = 0;
            for (MenuItem item : shown)
            {
                // `shown` holds kinds, not items, so the first guess in it takes the first item
                // kept, the second the next.
                if (item == MenuItem::spellingGuess && guess < guesses.size())
                    webkit_context_menu_append(menu, guesses[guess++]);
                else if (item != MenuItem::spellingGuess)
                {
                    // Two guesses give guess, guess, separator, Cut; with no guess placed, the
                    // menu starts without a separator.
                    if (guess > 0 && item == MenuItem::cut)
                        webkit_context_menu_append(menu, webkit_context_menu_item_new_separator());
                    webkit_context_menu_append(
                        menu, webkit_context_menu_item_new_from_stock_action(stockAction(item)));
                }
            }
        }
        for (WebKitContextMenuItem* item : guesses)
            g_object_unref(item);
        return shown.empty() ? TRUE : FALSE; // TRUE shows no menu
    }
    catch (...)
    {
        return TRUE;
    }
}
} // namespace

void addContextMenu(WebKitWebView* view)
{
    g_signal_connect(view, "context-menu", G_CALLBACK(contextMenu), nullptr);
}
} // namespace quillmere
