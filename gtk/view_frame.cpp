// The frame around a web view.
#include "gtk/view_frame.hpp"

#include <algorithm>

namespace quillmere
{
namespace
{
// Other boxes may float over the same page, so framedQuestions knows this one by its widget name.
constexpr const char* questionsName = "site-questions";

// The questions' box is hidden while empty: an overlay child has a window of its own, which
// would take the pointer off a strip of the page even with nothing in it.
void questionAdded(GtkContainer* box, GtkWidget*, gpointer) noexcept
{
    gtk_widget_show(GTK_WIDGET(box));
}

// GTK takes the child out before this handler runs, so a null list, which is GLib's empty list,
// means that the last question has gone.
void questionRemoved(GtkContainer* box, GtkWidget*, gpointer) noexcept
{
    GList* children = gtk_container_get_children(box);
    if (!children)
        gtk_widget_hide(GTK_WIDGET(box));
    g_list_free(children);
}
} // namespace

// Builds a vertical box with exactly two children: the bars, then the overlay that holds the view.
// framedView and framedBars find their way by that count and order, so a third child packed into
// the root would make both return null. Further bars belong inside `bars`, and whatever floats
// belongs on the overlay.
ViewFrame frameView(GtkWidget* view)
{
    ViewFrame frame;
    frame.root = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    GtkWidget* bars = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    GtkWidget* overlay = gtk_overlay_new();
    gtk_container_add(GTK_CONTAINER(overlay), view);
    gtk_box_pack_start(GTK_BOX(frame.root), bars, FALSE, FALSE, 0);
    // Only the overlay expands: the bars take the height they need and the page gets the rest, so
    // a bar shown above resizes the page.
    gtk_box_pack_start(GTK_BOX(frame.root), overlay, TRUE, TRUE, 0);
    gtk_widget_show(bars);
    gtk_widget_show(overlay);
    gtk_widget_show(view);
    gtk_widget_show(frame.root);
    frame.bars = GTK_BOX(bars);
    frame.overlay = GTK_OVERLAY(overlay);

    GtkWidget* questions = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    gtk_widget_set_name(questions, questionsName);
    // The box spans the page's width but is only as tall as its content. Being aligned to the top
    // also keeps it out of footBarsHeight.
    gtk_widget_set_halign(questions, GTK_ALIGN_FILL);
    gtk_widget_set_valign(questions, GTK_ALIGN_START);
    // A gtk_widget_show_all on the window would otherwise reveal the box while it is still empty;
    // only questionAdded shows it.
    gtk_widget_set_no_show_all(questions, TRUE);
    g_signal_connect(questions, "add", G_CALLBACK(questionAdded), nullptr);
    g_signal_connect(questions, "remove", G_CALLBACK(questionRemoved), nullptr);
    gtk_overlay_add_overlay(frame.overlay, questions);
    frame.questions = GTK_BOX(questions);
    return frame;
}

GtkLabel* addFloatingLabel(GtkOverlay* overlay, const char* name, GtkAlign halign, GtkAlign valign)
{
    // The theme's own colours, so the tag reads on a light or a dark theme.
    static constexpr const char* style =
        "label { background-color: @theme_base_color; color: @theme_text_color;"
        " border: 1px solid alpha(@theme_fg_color, 0.25); border-radius: 3px;"
        " padding: 2px 6px; }";
    GtkWidget* label = gtk_label_new(nullptr);
    gtk_widget_set_name(label, name);
    gtk_label_set_single_line_mode(GTK_LABEL(label), TRUE);
    gtk_widget_set_halign(label, halign);
    gtk_widget_set_valign(label, valign);
    // The provider goes on this label's own style context, so the bare "label" selector styles no
    // other label. The context keeps its own reference, which is why ours can be dropped below.
    GtkCssProvider* provider = gtk_css_provider_new();
    gtk_css_provider_load_from_data(provider, style, -1, nullptr);
    gtk_style_context_add_provider(gtk_widget_get_style_context(label),
                                   GTK_STYLE_PROVIDER(provider),
                                   GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    g_object_unref(provider);
    gtk_widget_set_no_show_all(label, TRUE);
    gtk_overlay_add_overlay(overlay, label);
    gtk_overlay_set_overlay_pass_through(overlay, label, TRUE);
    return GTK_LABEL(label);
}

// Takes the tallest bar, not the sum, because children aligned to the foot overlap there instead
// of stacking: visible bars of 30 and 42 pixels give 42.
int footBarsHeight(GtkOverlay* overlay)
{
    int height = 0;
    GtkWidget* page = gtk_bin_get_child(GTK_BIN(overlay));
    GList* children = gtk_container_get_children(GTK_CONTAINER(overlay));
    for (GList* item = children; item; item = item->next)
    {
        GtkWidget* child = GTK_WIDGET(item->data);
        // The overlay lists the page among its children, so it is passed over by pointer. The
        // full-width test leaves out corner labels, which would otherwise be raised by their own
        // height.
        if (child == page || !gtk_widget_get_visible(child) ||
            gtk_widget_get_valign(child) != GTK_ALIGN_END ||
            gtk_widget_get_halign(child) != GTK_ALIGN_FILL)
            continue;
        // The natural height, which a sliding bar gives as far as it has come, is what the
        // overlay gives it: the bars are placed from it in the same pass.
        int natural = 0;
        gtk_widget_get_preferred_height(child, nullptr, &natural);
        height = std::max(height, natural);
    }
    g_list_free(children);
    return height;
}

// Walks down from the window: its box, the box's second child, then the overlay's main child. A
// null or empty window, or one laid out otherwise, gives null at the first step that doesn't fit.
GtkWidget* framedView(GtkWindow* window)
{
    GtkWidget* root = window ? gtk_bin_get_child(GTK_BIN(window)) : nullptr;
    if (!root || !GTK_IS_BOX(root))
        return nullptr;
    GList* children = gtk_container_get_children(GTK_CONTAINER(root));
    GtkWidget* overlay =
        g_list_length(children) == 2 ? GTK_WIDGET(g_list_nth_data(children, 1)) : nullptr;
    // This frees only the list's own nodes; the widget stays valid because the root still holds
    // it.
    g_list_free(children);
    return overlay && GTK_IS_OVERLAY(overlay) ? gtk_bin_get_child(GTK_BIN(overlay)) : nullptr;
}

// Walks up instead, from the view to its overlay and on to the root box, then takes the root's
// first child. It therefore needs no window, and a view that sits in no container gives null.
GtkBox* framedBars(GtkWidget* view)
{
    GtkWidget* overlay = view ? gtk_widget_get_parent(view) : nullptr;
    GtkWidget* root = overlay && GTK_IS_OVERLAY(overlay) ? gtk_widget_get_parent(overlay) : nullptr;
    if (!root || !GTK_IS_BOX(root))
        return nullptr;
    GList* children = gtk_container_get_children(GTK_CONTAINER(root));
    GtkWidget* bars =
        g_list_length(children) == 2 ? GTK_WIDGET(g_list_nth_data(children, 0)) : nullptr;
    g_list_free(children);
    return bars && GTK_IS_BOX(bars) ? GTK_BOX(bars) : nullptr;
}

GtkBox* framedQuestions(GtkWidget* view)
{
    GtkWidget* overlay = view ? gtk_widget_get_parent(view) : nullptr;
    if (!overlay || !GTK_IS_OVERLAY(overlay))
        return nullptr;
    // The type and the name must both match, and the search stops at the first child that does. A
    // hidden box is found too, so a question can be added while none shows.
    GtkWidget* found = nullptr;
    GList* children = gtk_container_get_children(GTK_CONTAINER(overlay));
    for (GList* item = children; item && !found; item = item->next)
        if (GTK_IS_BOX(item->data) &&
            g_strcmp0(gtk_widget_get_name(GTK_WIDGET(item->data)), questionsName) == 0)
            found = GTK_WIDGET(item->data);
    g_list_free(children);
    return found ? GTK_BOX(found) : nullptr;
}
} // namespace quillmere
