// The bar at the foot of the window that tells the user about downloads: what became of the
// latest one (started, saved where, failed and why, cancelled), with a button that opens its
// folder, and a row for each download under way with its bytes, its share of the whole when the
// server gave the length, and a Cancel button. It floats over the bottom of the page.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace quillmere
{
class DownloadBar
{
  public:
    // Told when the user presses the Cancel button of `download`'s row.
    using CancelPressed = std::function<void(WebKitDownload* download)>;

    explicit DownloadBar(CancelPressed cancelPressed);
    DownloadBar(const DownloadBar&) = delete;
    DownloadBar& operator=(const DownloadBar&) = delete;
    // Removes the rows; the bar itself stays with the window, saying nothing more.
    ~DownloadBar();

    // Adds the bar, hidden, over the bottom of `overlay`. Called once.
    void attach(GtkOverlay* overlay);

    // What the bar says, each shown until the next; "Open folder" opens `folder`.
    void started(const std::string& path, const std::string& folder);
    void saved(const std::string& path, const std::string& folder);
    void failed(const std::string& path, const std::string& folder, const std::string& reason);
    void cancelled(const std::string& path, const std::string& folder);
    void notSaved(const std::string& name, const std::string& folder);

    // A row for `download`, being saved as `path`, until removeRow.
    void addRow(WebKitDownload* download, const std::string& path);
    void removeRow(WebKitDownload* download);

    // The bar's text while it shows, else empty: what the user reads.
    std::string notice() const;
    // Whether the bar is still in its window (it goes with it).
    bool attached() const noexcept { return revealer_ != nullptr; }

  private:
    struct Row; // one download's row

    static void cancelClicked(GtkButton* button, gpointer row) noexcept;
    static gboolean refresh(gpointer self) noexcept;
    static void response(GtkInfoBar* bar, gint response, gpointer self) noexcept;
    static void destroyed(GtkWidget* revealer, gpointer self) noexcept;

    void show(const std::string& text, const std::string& folder);
    void update(Row& row);

    CancelPressed cancelPressed_;
    std::vector<std::unique_ptr<Row>> rows_;
    guint refresh_ = 0;               // the rows' timer while any row shows
    GtkRevealer* revealer_ = nullptr; // owned by the window; null once destroyed
    GtkWidget* bar_ = nullptr;
    GtkLabel* label_ = nullptr;
    GtkBox* rowBox_ = nullptr;
    GtkWidget* rowsArea_ = nullptr; // scrolls the rows
    std::string shownFolder_;
};
} // namespace quillmere
