// Input protection for the shell's new questions (a site's permission bar, the hand-over
// dialog): their answers stay insensitive while the question is new, so that a click or key the
// user meant for the page (the second click of a double-click, a word being typed) never answers
// it. The rule is core/answer_delay's.
#pragma once

#include <gtk/gtk.h>

namespace quillmere
{
// Holds every button of `question` (its answers, a check box, a bar's close button) insensitive
// from each time `question` comes on the screen, or its window comes back to the front, until it
// has been left alone for AnswerDelay's moment: a click on it, or a key that comes to it (when
// it is a window), does nothing meanwhile and starts the moment again. Then the buttons take
// input, and `firstFocus` (if not null) gets the focus. Call once the buttons are in and before
// `question` shows; everything is let go with it.
void holdAnswers(GtkWidget* question, GtkWidget* firstFocus = nullptr);
} // namespace quillmere
