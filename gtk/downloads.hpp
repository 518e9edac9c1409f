// The shell's downloads on Linux: each file a page downloads is saved under a name of its own in
// the user's download folder, never over an existing file, and a bar at the foot of the window
// says that it started and where it went.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <string>
#include <vector>

namespace quillmere
{
class Downloads
{
  public:
    Downloads() = default;
    Downloads(const Downloads&) = delete;
    Downloads& operator=(const Downloads&) = delete;
    // Stops following the context and the downloads under way; they go on, unseen.
    ~Downloads();

    // Takes the downloads of `context`, keeping a reference to it, and shows the bar over the
    // bottom of `overlay`. Called once.
    void attach(WebKitWebContext* context, GtkOverlay* overlay);

    // The bar's text while it shows, else empty: what the user reads.
    std::string notice() const;

  private:
    struct Reserved; // the files made for one download, kept on the download object

    static void started(WebKitWebContext* context, WebKitDownload* download,
                        gpointer self) noexcept;
    static gboolean decideDestination(WebKitDownload* download, gchar* suggested,
                                      gpointer self) noexcept;
    static void finished(WebKitDownload* download, gpointer self) noexcept;
    static void failed(WebKitDownload* download, GError* error, gpointer self) noexcept;
    static void barResponse(GtkInfoBar* bar, gint response, gpointer self) noexcept;
    static void barDestroyed(GtkWidget* bar, gpointer self) noexcept;

    void forget(WebKitDownload* download);
    void show(const std::string& text, const std::string& folder);

    WebKitWebContext* context_ = nullptr;    // one reference of ours
    std::vector<WebKitDownload*> following_; // one reference of ours each
    GtkRevealer* revealer_ = nullptr;        // owned by the window; null once destroyed
    GtkLabel* label_ = nullptr;
    std::string shownFolder_;
};
} // namespace quillmere
