// The download bar: its text, its "Open folder" button, and the rows it reads from the engine
// while downloads run.
#include "gtk/download_bar.hpp"

#include "gtk/display.hpp"
#include "gtk/download_length.hpp"

#include "gtk/translation.hpp"
#include <algorithm>

namespace quillmere
{
namespace
{
// The rows are read from the engine this often while downloads run: often enough to show
// movement, and never once for each piece that arrives.
constexpr guint refreshMilliseconds = 250;

// Gives the last part of a path as valid UTF-8 for a label, even where the name on disk is not:
// "/tmp/a.pdf" gives "a.pdf". The result is for reading only, as it may differ from the real name.
std::string displayName(const std::string& path)
{
    gchar* name = g_filename_display_basename(path.c_str());
    std::string text = name;
    g_free(name);
    return text;
}

// Converts like displayName but keeps the whole path; used for folders.
std::string displayPath(const std::string& path)
{
    gchar* name = g_filename_display_name(path.c_str());
    std::string text = name;
    g_free(name);
    return text;
}

// What the bar's rows say: the bytes so far, and the whole when it is known.
std::string sizeText(guint64 received, guint64 total)
{
    gchar* got = g_format_size(received);
    std::string text = got;
    g_free(got);
    // A total of zero means the size is not known, and the text stops at the bytes so far. Units
    // go by thousands: 1200000 of 3400000 bytes reads "1.2 MB of 3.4 MB".
    if (total > 0)
    {
        gchar* whole = g_format_size(total);
        // TRANSLATORS: a download's bytes so far and its size, "1.2 MB of 3.4 MB".
        text = formatText(_("%s of %s"), text.c_str(), whole);
        g_free(whole);
    }
    return text;
}
} // namespace

// One running download in the bar. It has no destructor, so whoever drops a Row must also release
// its download reference, as removeRow, destroyed and the bar's destructor do.
struct DownloadBar::Row
{
    DownloadBar* owner = nullptr;
    WebKitDownload* download = nullptr; // one reference of ours
    GtkWidget* row = nullptr;           // owned by the bar
    GtkLabel* size = nullptr;
    GtkProgressBar* progress = nullptr;
};

DownloadBar::DownloadBar(CancelPressed cancelPressed) : cancelPressed_(std::move(cancelPressed)) {}

DownloadBar::~DownloadBar()
{
    // The timer holds a bare pointer to this bar and must not fire once it is gone.
    if (refresh_)
        g_source_remove(refresh_);
    for (auto& row : rows_)
    {
        // The row's button must not reach the row once it is gone.
        if (row->row)
            gtk_widget_destroy(row->row);
        g_object_unref(row->download);
    }
    // Null when the widgets were destroyed first or never attached. Otherwise they may outlive
    // this object, and their signals must no longer reach it.
    if (revealer_)
    {
        g_signal_handlers_disconnect_by_data(revealer_, this);
        g_signal_handlers_disconnect_by_data(bar_, this);
    }
}

// Builds the widgets hidden at the overlay's bottom edge and keeps pointers to them without
// references; destroyed clears these pointers when the overlay takes the widgets down.
void DownloadBar::attach(GtkOverlay* overlay)
{
    GtkWidget* bar = gtk_info_bar_new();
    gtk_info_bar_set_message_type(GTK_INFO_BAR(bar), GTK_MESSAGE_INFO);
    gtk_info_bar_set_show_close_button(GTK_INFO_BAR(bar), TRUE);
    GtkWidget* label = gtk_label_new(nullptr);
    gtk_label_set_ellipsize(GTK_LABEL(label), PANGO_ELLIPSIZE_MIDDLE);
    gtk_label_set_xalign(GTK_LABEL(label), 0);
    // The downloads under way, one row each; past a few rows they scroll.
    GtkWidget* rows = gtk_box_new(GTK_ORIENTATION_VERTICAL, 4);
    GtkWidget* scroller = gtk_scrolled_window_new(nullptr, nullptr);
    gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(scroller), GTK_POLICY_NEVER,
                                   GTK_POLICY_AUTOMATIC);
    // The area grows with its rows up to the 140 pixels set below, and only then scrolls.
    gtk_scrolled_window_set_propagate_natural_height(GTK_SCROLLED_WINDOW(scroller), TRUE);
    gtk_scrolled_window_set_max_content_height(GTK_SCROLLED_WINDOW(scroller), 140);
    gtk_container_add(GTK_CONTAINER(scroller), rows);
    GtkWidget* column = gtk_box_new(GTK_ORIENTATION_VERTICAL, 6);
    gtk_widget_set_hexpand(column, TRUE);
    gtk_box_pack_start(GTK_BOX(column), label, FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(column), scroller, FALSE, FALSE, 0);
    gtk_container_add(GTK_CONTAINER(gtk_info_bar_get_content_area(GTK_INFO_BAR(bar))), column);
    gtk_info_bar_add_button(GTK_INFO_BAR(bar), _("Open folder"), GTK_RESPONSE_ACCEPT);
    g_signal_connect(bar, "response", G_CALLBACK(response), this);

    GtkWidget* revealer = gtk_revealer_new();
    gtk_revealer_set_transition_type(GTK_REVEALER(revealer), GTK_REVEALER_TRANSITION_TYPE_SLIDE_UP);
    gtk_widget_set_valign(revealer, GTK_ALIGN_END);
    gtk_widget_set_halign(revealer, GTK_ALIGN_FILL);
    gtk_container_add(GTK_CONTAINER(revealer), bar);
    gtk_overlay_add_overlay(overlay, revealer);
    gtk_widget_show_all(revealer);
    gtk_revealer_set_reveal_child(GTK_REVEALER(revealer), FALSE);
    // Shown only while it has rows: empty, it would still take a line's height.
    gtk_widget_hide(scroller);
    revealer_ = GTK_REVEALER(revealer);
    bar_ = bar;
    label_ = GTK_LABEL(label);
    rowBox_ = GTK_BOX(rows);
    rowsArea_ = scroller;
    g_signal_connect(revealer, "destroy", G_CALLBACK(destroyed), this);
}

void DownloadBar::started(const std::string& path, const std::string& folder)
{
    // TRANSLATORS: the file's name, then the folder it goes to.
    show(formatText(_("Downloading “%s” to %s…"), displayName(path).c_str(),
                    displayPath(folder).c_str()),
         folder);
}

void DownloadBar::saved(const std::string& path, const std::string& folder)
{
    show(formatText(_("“%s” was saved in %s"), displayName(path).c_str(),
                    displayPath(folder).c_str()),
         folder);
}

void DownloadBar::failed(const std::string& path, const std::string& folder,
                         const std::string& reason)
{
    // TRANSLATORS: the file's name, then why its download failed.
    show(
        formatText(_("The download of “%s” failed: %s"), displayName(path).c_str(), reason.c_str()),
        folder);
}

// The folder is not in the text but still goes along, for the "Open folder" button.
void DownloadBar::cancelled(const std::string& path, const std::string& folder)
{
    show(formatText(_("The download of “%s” was cancelled"), displayName(path).c_str()), folder);
}

// Takes a name ready for display, not a path, so it is not converted here.
void DownloadBar::notSaved(const std::string& name, const std::string& folder)
{
    show(formatText(_("The download of “%s” could not be saved in %s"), name.c_str(),
                    displayPath(folder).c_str()),
         folder);
}

// Empty when the bar is not attached or not revealed, even though the label keeps its last text
// after the bar closes.
std::string DownloadBar::notice() const
{
    if (!revealer_ || !gtk_revealer_get_reveal_child(revealer_))
        return {};
    return gtk_label_get_text(label_);
}

// The bar has one label, so a new message replaces the one before, and "Open folder" follows the
// latest message. Without widgets only the folder is remembered.
void DownloadBar::show(const std::string& text, const std::string& folder)
{
    shownFolder_ = folder;
    if (!revealer_)
        return;
    gtk_label_set_text(label_, text.c_str());
    gtk_revealer_set_reveal_child(revealer_, TRUE);
}

// Does nothing before attach or after the widgets are gone; removeRow then finds no row and
// returns.
void DownloadBar::addRow(WebKitDownload* download, const std::string& path)
{
    if (!rowBox_)
        return;
    auto added = std::make_unique<Row>();
    added->owner = this;
    added->download = WEBKIT_DOWNLOAD(g_object_ref(download));
    GtkWidget* row = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 12);
    GtkWidget* name = gtk_label_new(displayName(path).c_str());
    gtk_label_set_ellipsize(GTK_LABEL(name), PANGO_ELLIPSIZE_MIDDLE);
    gtk_label_set_xalign(GTK_LABEL(name), 0);
    gtk_widget_set_hexpand(name, TRUE);
    GtkWidget* size = gtk_label_new(nullptr);
    GtkWidget* progress = gtk_progress_bar_new();
    gtk_widget_set_valign(progress, GTK_ALIGN_CENTER);
    gtk_widget_set_size_request(progress, 160, -1);
    GtkWidget* cancel = gtk_button_new_with_label(_("Cancel"));
    gtk_box_pack_start(GTK_BOX(row), name, TRUE, TRUE, 0);
    gtk_box_pack_start(GTK_BOX(row), size, FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(row), progress, FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(row), cancel, FALSE, FALSE, 0);
    // The button keeps the Row's address, which stays the same when the unique_ptr moves into the
    // vector and when the vector grows.
    g_signal_connect(cancel, "clicked", G_CALLBACK(cancelClicked), added.get());
    gtk_box_pack_start(rowBox_, row, FALSE, FALSE, 0);
    gtk_widget_show_all(row);
    gtk_widget_show(rowsArea_);
    added->row = row;
    added->size = GTK_LABEL(size);
    added->progress = GTK_PROGRESS_BAR(progress);
    // Filled at once, so that the new row does not stay blank until the first tick. One timer
    // serves all rows.
    update(*rows_.emplace_back(std::move(added)));
    if (!refresh_)
        refresh_ = g_timeout_add(refreshMilliseconds, refresh, this);
}

void DownloadBar::removeRow(WebKitDownload* download)
{
    const auto found =
        std::find_if(rows_.begin(), rows_.end(),
                     [download](const auto& row) { return row->download == download; });
    if (found == rows_.end())
        return;
    // Moved out before the erase so that the Row lives until its widget, whose button points at
    // it, has been destroyed.
    const std::unique_ptr<Row> row = std::move(*found);
    rows_.erase(found);
    gtk_widget_destroy(row->row);
    if (rows_.empty())
        gtk_widget_hide(rowsArea_);
    g_object_unref(row->download);
}

void DownloadBar::update(Row& row)
{
    const guint64 total = announcedLength(row.download);
    const guint64 received = webkit_download_get_received_data_length(row.download);
    const std::string text = sizeText(received, total);
    // The label is set only when its text changes, which spares a new layout on ticks that bring
    // nothing new to show.
    if (text != gtk_label_get_text(row.size))
        gtk_label_set_text(row.size, text.c_str());
    // With 500 of 2000 bytes the bar stands at 0.25. The cap holds it at 1.0 if more arrives than
    // was announced. Without a known size each call moves the pulse one step.
    if (total > 0)
        gtk_progress_bar_set_fraction(row.progress, std::min(1.0, static_cast<double>(received) /
                                                                      static_cast<double>(total)));
    else
        gtk_progress_bar_pulse(row.progress);
}

// Exceptions stop here, since they must not pass into GLib's C main loop; the next tick tries
// again.
gboolean DownloadBar::refresh(gpointer self) noexcept
{
    auto* bar = static_cast<DownloadBar*>(self);
    try
    {
        for (auto& row : bar->rows_)
            bar->update(*row);
    }
    catch (...)
    {
    }
    if (!bar->rows_.empty())
        return G_SOURCE_CONTINUE;
    // Returning G_SOURCE_REMOVE ends the timer, so the id is zeroed with it: addRow can then start
    // a new one, and the destructor does not remove a source that no longer exists.
    bar->refresh_ = 0;
    return G_SOURCE_REMOVE;
}

// Only passes the press on; the row stays until removeRow is called. Nothing here reads `row`
// after the callback, so the callback may remove it.
void DownloadBar::cancelClicked(GtkButton*, gpointer data) noexcept
{
    auto* row = static_cast<Row*>(data);
    try
    {
        row->owner->cancelPressed_(row->download);
    }
    catch (...)
    {
    }
}

void DownloadBar::response(GtkInfoBar* bar, gint response, gpointer self) noexcept
{
    auto* downloads = static_cast<DownloadBar*>(self);
    if (response == GTK_RESPONSE_ACCEPT && !downloads->shownFolder_.empty())
    {
        // Null when the folder is not an absolute path; then nothing is opened.
        if (gchar* uri = g_filename_to_uri(downloads->shownFolder_.c_str(), nullptr, nullptr))
        {
            launchDefaultHandler(gtk_widget_get_display(GTK_WIDGET(bar)), uri, nullptr);
            g_free(uri);
        }
    }
    // Reached for the close button as well as for "Open folder". This hides the bar but stops no
    // download, and the next message reveals it again.
    if (downloads->revealer_)
        gtk_revealer_set_reveal_child(downloads->revealer_, FALSE);
}

// Runs when the widgets go before this object. With the pointers null, later messages and rows are
// ignored, and a timer still running finds no rows at its next tick and ends itself.
void DownloadBar::destroyed(GtkWidget*, gpointer self) noexcept
{
    auto* bar = static_cast<DownloadBar*>(self);
    bar->revealer_ = nullptr;
    bar->bar_ = nullptr;
    bar->label_ = nullptr;
    bar->rowBox_ = nullptr;
    bar->rowsArea_ = nullptr;
    // The rows went with it.
    for (auto& row : bar->rows_)
        g_object_unref(row->download);
    bar->rows_.clear();
}
} // namespace quillmere
