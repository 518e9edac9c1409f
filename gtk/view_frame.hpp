// The widgets around a web view, the same in the main window and in pop-ups: from the top, the
// bars that come and go above the page (the find bar), then the page with what floats over it (a
// site's question at its top, the download bar at its foot, a link's address).
#pragma once

#include <gtk/gtk.h>

namespace quillmere
{
struct ViewFrame
{
    GtkWidget* root = nullptr;     // what goes into the window; it holds the rest
    GtkBox* bars = nullptr;        // the bars above the page, top to bottom
    GtkOverlay* overlay = nullptr; // the page, and what floats over it
    // A site's questions, over the top of the page: a bar that shows there never moves the page,
    // so a click aimed at the page as it appears lands where it was aimed. Add them with
    // gtk_container_add; the box shows while it holds one.
    GtkBox* questions = nullptr;
};

// Frames `view` (not yet in a container); the frame is shown, with no bars yet.
ViewFrame frameView(GtkWidget* view);

// A small label that floats over the page in `overlay` (a link's address, the zoom level), at
// `halign` and `valign`, drawn as a tag on the page and letting the pointer through to it. It
// starts hidden; the overlay owns it.
GtkLabel* addFloatingLabel(GtkOverlay* overlay, const char* name, GtkAlign halign, GtkAlign valign);

// The height that bars across the foot of the page in `overlay` take now (children that float
// at its foot the full width, as the download bar does; 0 while none shows): what floats in a
// corner of the foot, the link's address, sits above them.
int footBarsHeight(GtkOverlay* overlay);

// The web view inside a window that `frameView` filled, or null.
GtkWidget* framedView(GtkWindow* window);

// The bars above `view`, which `frameView` framed, or null.
GtkBox* framedBars(GtkWidget* view);

// The questions over `view`, which `frameView` framed, or null.
GtkBox* framedQuestions(GtkWidget* view);
} // namespace quillmere
