// Spell checking in pages' text fields, as WebView2 has it by default: words that are not in the
// dictionaries of the user's languages are underlined, and the context menu (where the shell
// shows it) offers guesses. The languages come from the locale (core/spelling_languages), among
// the dictionaries the spelling library (Enchant, the engine's own) has installed.
#pragma once

#include <webkit2/webkit2.h>

#include <string>
#include <vector>

namespace quillmere
{
// The dictionary names Enchant has, sorted, each once.
std::vector<std::string> installedDictionaries();

// Switches spell checking on for the views of `context`, in the dictionaries that fit the user's
// languages (g_get_language_names()); with none that fits, leaves it off and logs why. Gives the
// dictionaries it chose. Loading a dictionary takes the engine a tenth of a second or more.
std::vector<std::string> enableSpellChecking(WebKitWebContext* context);

// Calls `enableSpellChecking` for `view`'s context once its first page has loaded and its first
// frames are on the screen (half a second after the load, when the window is idle), or at the
// first key or mouse press in the view if that comes sooner: loading the dictionaries blocks the
// window for a tenth of a second or more, which before the first paint held it back.
void enableSpellCheckingAfterFirstPaint(WebKitWebView* view);
} // namespace quillmere
