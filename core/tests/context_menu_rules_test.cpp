// The context menu's rule: what shows on editable text, elsewhere and with the engine's menu.
#include "core/context_menu_rules.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace quillmere
{
namespace
{
TEST(ContextMenuItems, GuessesThenEditingOnEditableTextAndNothingElsewhere)
{
    using M = MenuItem;
    const std::vector<M> editing = {M::cut, M::copy, M::paste, M::selectAll};
    const struct
    {
        const char* name;
        std::vector<M> offered;
        bool editable;
        bool engineMenu;
        std::vector<M> shown;
    } cases[] = {
        {"a misspelled word",
         {M::spellingGuess, M::spellingGuess, M::other, M::other, M::cut, M::copy, M::paste,
          M::other, M::selectAll},
         true,
         false,
         {M::spellingGuess, M::spellingGuess, M::cut, M::copy, M::paste, M::selectAll}},
        {"a field without guesses", {M::cut, M::copy, M::paste, M::other}, true, false, editing},
        // The engine leaves Cut and Paste out where nothing is selected: the shell's are there.
        {"an empty field", {M::paste, M::other}, true, false, editing},
        {"the page", {M::other, M::other, M::other}, false, false, {}},
        {"a link", {M::other, M::copy}, false, false, {}},
        {"the developer tools' switch", {M::other, M::copy}, false, true, {M::other, M::copy}},
        {"nothing offered", {}, false, false, {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(contextMenuItems(c.offered, c.editable, c.engineMenu), c.shown) << c.name;
}
} // namespace
} // namespace quillmere
