// The widgets around a web view, the same in the main window and in pop-ups: from the top, the
// bars that come and go above the page (a site's question, the find bar), then the page with what
// floats over it (the download bar at its foot, a link's address).
#pragma once

#include <gtk/gtk.h>

namespace quillmere
{
struct ViewFrame
{
    GtkWidget* root = nullptr;     // what goes into the window; it holds the rest
    GtkBox* bars = nullptr;        // the bars above the page, top to bottom
    GtkOverlay* overlay = nullptr; // the page, and what floats over it
};

// Frames `view` (not yet in a container); the frame is shown, with no bars yet.
ViewFrame frameView(GtkWidget* view);

// The web view inside a window that `frameView` filled, or null.
GtkWidget* framedView(GtkWindow* window);

// The bars above `view`, which `frameView` framed, or null.
GtkBox* framedBars(GtkWidget* view);
} // namespace quillmere
