// What the shell's context menu holds, as a pure rule: on editable text, the engine's spelling
// guesses and then Cut, Copy, Paste and Select All; elsewhere nothing, as the Windows shell shows
// no browser context menu. With the developer tools' switch the engine's whole menu shows.
#pragma once

#include <vector>

namespace quillmere
{
// The kinds of item a context menu may hold, as far as the rule tells them apart.
enum class MenuItem
{
    spellingGuess,
    cut,
    copy,
    paste,
    selectAll,
    other, // anything else the engine offers: Back, Reload, Inspect, Ignore Spelling...
};

// The items to show, in order, given the engine's items (`offered`) and whether the menu is for
// editable text. Empty: show no menu. `engineMenu` (the developer tools' switch) keeps `offered`.
std::vector<MenuItem> contextMenuItems(const std::vector<MenuItem>& offered, bool editable,
                                       bool engineMenu);
} // namespace quillmere
