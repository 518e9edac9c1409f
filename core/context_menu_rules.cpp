// The context menu's rule.
#include "core/context_menu_rules.hpp"

namespace quillmere
{
// Picks the engine's list, no menu or an editing menu; the engine switch is tested first, so it
// wins off editable text too.
std::vector<MenuItem> contextMenuItems(const std::vector<MenuItem>& offered, bool editable,
                                       bool engineMenu)
{
    if (engineMenu)
        return offered;
    if (!editable)
        return {};
    std::vector<MenuItem> shown;
    for (MenuItem item : offered)
        if (item == MenuItem::spellingGuess)
            shown.push_back(item);
    // These four are added whether or not the engine offered them.
    for (MenuItem item : {MenuItem::cut, MenuItem::copy, MenuItem::paste, MenuItem::selectAll})
        shown.push_back(item);
    return shown;
}
} // namespace quillmere
