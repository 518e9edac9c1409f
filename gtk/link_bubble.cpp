// The link bubble: the engine's mouse target shown over the foot of the view.
#include "gtk/link_bubble.hpp"

#include "gtk/view_frame.hpp"

namespace quillmere
{
namespace
{
// Narrower than this the address says too little to be worth showing cut.
constexpr int minimumWidth = 120; // pixels
} // namespace

// Each half runs only while its object lives: the weak pointer clears view_, and labelDestroyed
// clears label_. The handlers carry `this` as their data, so one left connected would call into a
// freed bubble.
LinkBubble::~LinkBubble()
{
    if (view_)
    {
        g_signal_handlers_disconnect_by_data(view_, this);
        g_object_remove_weak_pointer(G_OBJECT(view_), reinterpret_cast<gpointer*>(&view_));
    }
    if (label_)
    {
        // overlay_ has no weak pointer of its own; it is used only while label_ is set, since
        // labelDestroyed clears the two together.
        g_signal_handlers_disconnect_by_data(label_, this);
        g_signal_handlers_disconnect_by_data(overlay_, this);
    }
}

void LinkBubble::attach(WebKitWebView* view, GtkOverlay* overlay)
{
    view_ = view;
    overlay_ = overlay;
    // GLib keeps the address of view_ itself, so the bubble must stay where it is in memory from
    // here until the destructor takes the pointer back.
    g_object_add_weak_pointer(G_OBJECT(view_), reinterpret_cast<gpointer*>(&view_));
    label_ = addFloatingLabel(overlay, "link-bubble", GTK_ALIGN_START, GTK_ALIGN_END);
    // Keeps the start and the end of a long address readable, and lets the label be given less
    // than its natural width.
    gtk_label_set_ellipsize(label_, PANGO_ELLIPSIZE_MIDDLE);
    gtk_label_set_xalign(label_, 0);
    g_signal_connect(label_, "destroy", G_CALLBACK(labelDestroyed), this);
    g_signal_connect(overlay, "get-child-position", G_CALLBACK(placeChild), this);
    g_signal_connect(view_, "mouse-target-changed", G_CALLBACK(targetChanged), this);
    // Before the view's own handlers, which end both events: these only watch.
    g_signal_connect(view_, "motion-notify-event", G_CALLBACK(pointerMoved), this);
    g_signal_connect(view_, "leave-notify-event", G_CALLBACK(pointerLeft), this);
    g_signal_connect(view_, "load-changed", G_CALLBACK(loadChanged), this);
}

// Works from the label's natural size, the width its whole address would take, and leaves the cut
// and the corner to placeBubble. Changes nothing, so pointerMoved can call it just to compare.
BubbleRect LinkBubble::place() const
{
    int width = 0;
    int height = 0;
    gtk_widget_get_preferred_width(GTK_WIDGET(label_), nullptr, &width);
    gtk_widget_get_preferred_height(GTK_WIDGET(label_), nullptr, &height);
    return placeBubble(gtk_widget_get_allocated_width(GTK_WIDGET(overlay_)),
                       gtk_widget_get_allocated_height(GTK_WIDGET(overlay_)), width, height,
                       minimumWidth, pointer_, footBarsHeight(overlay_));
}

void LinkBubble::hide()
{
    if (label_)
        gtk_widget_hide(GTK_WIDGET(label_));
}

void LinkBubble::targetChanged(WebKitWebView*, WebKitHitTestResult* hit, guint,
                               gpointer self) noexcept
{
    auto* bubble = static_cast<LinkBubble*>(self);
    const char* address = webkit_hit_test_result_context_is_link(hit)
                              ? webkit_hit_test_result_get_link_uri(hit)
                              : nullptr;
    // Also the way the bubble goes when the pointer moves off a link onto plain page: the hit then
    // has no link.
    if (!address || !*address || !bubble->label_)
    {
        bubble->hide();
        return;
    }
    gtk_label_set_text(bubble->label_, address);
    gtk_widget_show(GTK_WIDGET(bubble->label_));
}

gboolean LinkBubble::pointerMoved(GtkWidget*, GdkEventMotion* event, gpointer self) noexcept
{
    auto* bubble = static_cast<LinkBubble*>(self);
    bubble->pointer_ = BubblePoint{static_cast<int>(event->x), static_cast<int>(event->y)};
    // Only a change of corner needs the overlay to place the label again.
    if (bubble->label_ && gtk_widget_get_visible(GTK_WIDGET(bubble->label_)) &&
        bubble->place().x != bubble->shownX_)
        gtk_widget_queue_resize(GTK_WIDGET(bubble->label_));
    return FALSE;
}

// Forgetting the pointer keeps a later placement from dodging a position it has left.
gboolean LinkBubble::pointerLeft(GtkWidget*, GdkEventCrossing* event, gpointer self) noexcept
{
    auto* bubble = static_cast<LinkBubble*>(self);
    if (event->detail == GDK_NOTIFY_INFERIOR)
        return FALSE; // into a window inside the view: still over the page
    bubble->pointer_.reset();
    bubble->hide();
    return FALSE;
}

void LinkBubble::loadChanged(WebKitWebView*, WebKitLoadEvent event, gpointer self) noexcept
{
    // Not sooner: until the commit the old document, and the link pointed at, is still on show.
    if (event == WEBKIT_LOAD_COMMITTED)
        static_cast<LinkBubble*>(self)->hide();
}

// Answering TRUE makes the overlay use this rectangle instead of the label's alignment.
gboolean LinkBubble::placeChild(GtkOverlay*, GtkWidget* child, GdkRectangle* place,
                                gpointer self) noexcept
{
    auto* bubble = static_cast<LinkBubble*>(self);
    if (!bubble->label_ || child != GTK_WIDGET(bubble->label_))
        return FALSE; // another feature's: the overlay places it
    const BubbleRect where = bubble->place();
    *place = GdkRectangle{where.x, where.y, where.width, where.height};
    // Recorded only here, so pointerMoved compares with what the overlay was last told: with 0
    // here and place() now giving 600, it queues a resize, which leads back to this handler.
    bubble->shownX_ = where.x;
    return TRUE;
}

void LinkBubble::labelDestroyed(GtkWidget*, gpointer self) noexcept
{
    auto* bubble = static_cast<LinkBubble*>(self);
    bubble->label_ = nullptr;
    bubble->overlay_ = nullptr;
}
} // namespace quillmere
