// The frame around a web view.
#include "gtk/view_frame.hpp"

namespace quillmere
{
ViewFrame frameView(GtkWidget* view)
{
    ViewFrame frame;
    frame.root = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    GtkWidget* bars = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    GtkWidget* overlay = gtk_overlay_new();
    gtk_container_add(GTK_CONTAINER(overlay), view);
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

GtkWidget* framedView(GtkWindow* window)
{
    GtkWidget* root = window ? gtk_bin_get_child(GTK_BIN(window)) : nullptr;
    if (!root || !GTK_IS_BOX(root))
        return nullptr;
    GList* children = gtk_container_get_children(GTK_CONTAINER(root));
    GtkWidget* overlay =
        g_list_length(children) == 2 ? GTK_WIDGET(g_list_nth_data(children, 1)) : nullptr;
    g_list_free(children);
    return overlay && GTK_IS_OVERLAY(overlay) ? gtk_bin_get_child(GTK_BIN(overlay)) : nullptr;
}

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
} // namespace quillmere
