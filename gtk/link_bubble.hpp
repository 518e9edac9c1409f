// The link bubble: pointing at a link shows its full address in a small label at the bottom left
// of the view (above the download bar while that shows), as Chromium's status bubble does, cut in
// the middle when it is longer than about half the view is wide. It moves to the bottom right when
// the pointer comes near it, and goes when the pointer leaves the link, or the view, or a new
// document comes (core/bubble_placement).
#pragma once

#include "core/bubble_placement.hpp"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <optional>

namespace quillmere
{
class LinkBubble
{
  public:
    LinkBubble() = default;
    LinkBubble(const LinkBubble&) = delete;
    LinkBubble& operator=(const LinkBubble&) = delete;
    // Disconnects from the view and the overlay.
    ~LinkBubble();

    // Shows the links `view` points at, over the page in `overlay`. Once; the view may go first.
    void attach(WebKitWebView* view, GtkOverlay* overlay);

  private:
    static void targetChanged(WebKitWebView* view, WebKitHitTestResult* hit, guint modifiers,
                              gpointer self) noexcept;
    static gboolean pointerMoved(GtkWidget* view, GdkEventMotion* event, gpointer self) noexcept;
    static gboolean pointerLeft(GtkWidget* view, GdkEventCrossing* event, gpointer self) noexcept;
    static void loadChanged(WebKitWebView* view, WebKitLoadEvent event, gpointer self) noexcept;
    static gboolean placeChild(GtkOverlay* overlay, GtkWidget* child, GdkRectangle* place,
                               gpointer self) noexcept;
    static void labelDestroyed(GtkWidget* label, gpointer self) noexcept;

    void hide();
    BubbleRect place() const;

    WebKitWebView* view_ = nullptr;      // a weak pointer: null once the view is gone
    GtkOverlay* overlay_ = nullptr;      // null once the label is gone
    GtkLabel* label_ = nullptr;          // owned by the overlay; null once destroyed
    std::optional<BubblePoint> pointer_; // where the pointer is in the view, while it is in it
    int shownX_ = 0;                     // where the label is now, to move it only when it must
};
} // namespace quillmere
