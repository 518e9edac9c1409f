// The frame around a web view.
#include "gtk/view_frame.hpp"

namespace quillmere
{
// Builds a fixed widget tree, a vertical box holding a bars box and then an overlay whose main
// child is the view, and finds its parts again later by walking that tree, with no stored
// pointers. framedView walks down from the window and framedBars walks up from the view. Both
// expect the root to have exactly two children, bars first: a third child or a swapped order makes
// both return null. New bars therefore belong inside the bars box, and floating widgets inside the
// overlay.
ViewFrame frameView(GtkWidget* view)
{
    ViewFrame frame;
    frame.root = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    GtkWidget* bars = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    GtkWidget* overlay = gtk_overlay_new();
    gtk_container_add(GTK_CONTAINER(overlay), view);
    // Without expand, the bars take only the height they need and the overlay below gets the rest.
    gtk_box_pack_start(GTK_BOX(frame.root), bars, FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(frame.root), overlay, TRUE, TRUE, 0);
    gtk_widget_show(bars);
    gtk_widget_show(overlay);
    gtk_widget_show(view);
    gtk_widget_show(frame.root);
    frame.bars = GTK_BOX(bars);
    frame.overlay = GTK_OVERLAY(overlay);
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
    GtkCssProvider* provider = gtk_css_provider_new();
    gtk_css_provider_load_from_data(provider, style, -1, nullptr);
    // Added to this label's own style context, so the `label` selector leaves other labels alone.
    gtk_style_context_add_provider(gtk_widget_get_style_context(label),
                                   GTK_STYLE_PROVIDER(provider),
                                   GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    g_object_unref(provider);
    // A later gtk_widget_show_all on a parent would otherwise reveal the label.
    gtk_widget_set_no_show_all(label, TRUE);
    gtk_overlay_add_overlay(overlay, label);
    // Pass-through is a property of the overlay's child, so the label must be added first.
    gtk_overlay_set_overlay_pass_through(overlay, label, TRUE);
    return GTK_LABEL(label);
}

GtkWidget* framedView(GtkWindow* window)
{
    GtkWidget* root = window ? gtk_bin_get_child(GTK_BIN(window)) : nullptr;
    if (!root || !GTK_IS_BOX(root))
        return nullptr;
    GList* children = gtk_container_get_children(GTK_CONTAINER(root));
    GtkWidget* overlay =
        g_list_length(children) == 2 ? GTK_WIDGET(g_list_nth_data(children, 1)) : nullptr;
    // Frees only the list; the widgets still belong to the box.
    g_list_free(children);
    return overlay && GTK_IS_OVERLAY(overlay) ? gtk_bin_get_child(GTK_BIN(overlay)) : nullptr;
}

GtkBox* framedBars(GtkWidget* view)
{
    GtkWidget* overlay = view ? gtk_widget_get_parent(view) : nullptr;
    // A view whose parent is not an overlay gives null here.
    GtkWidget* root = overlay && GTK_IS_OVERLAY(overlay) ? gtk_widget_get_parent(overlay) : nullptr;
    if (!root || !GTK_IS_BOX(root))
        return nullptr;
    GList* children = gtk_container_get_children(GTK_CONTAINER(root));
    GtkWidget* bars =
        g_list_length(children) == 2 ? GTK_WIDGET(g_list_nth_data(children, 0)) : nullptr;
    g_list_free(children);
    return bars && GTK_IS_BOX(bars) ? GTK_BOX(bars) : nullptr;
}
} // namespace quillmere
