// Downloads: a name reserved exclusively in the download folder for each file, so nothing is
// ever overwritten, and the bar that tells the user about it.
#include "gtk/downloads.hpp"

#include "gtk/display.hpp"
#include "gtk/download_names.hpp"
#include "core/log.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <string>

namespace quillmere
{
namespace
{
// The engine writes a download into this file beside its destination and renames it over the
// destination when complete (WebKitGTK's network process, "%s.wkdownload"). Allowed to
// overwrite, it replaces a file already there keeping that one as a backup, with "~" added:
// the empty file reserved for it. Whatever had the backup's name is removed first, so that name
// is reserved too.
constexpr const char* partialSuffix = ".wkdownload";
constexpr const char* backupSuffix = "~";

// Enough numbered names for any folder a person keeps; past them the download fails.
constexpr unsigned maximumNumber = 9999;

std::string downloadFolder()
{
    if (const char* folder = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD))
        return folder;
    gchar* fallback = g_build_filename(g_get_home_dir(), "Downloads", nullptr);
    std::string folder = fallback;
    g_free(fallback);
    return folder;
}

// A file created empty for us alone; `created` is false when the name was taken.
struct Claim
{
    bool created = false;
    int error = 0;
    dev_t device = 0;
    ino_t inode = 0;
};

Claim claim(const std::string& path)
{
    Claim result;
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0)
    {
        result.error = errno;
        return result;
    }
    struct stat status
    {
    };
    if (fstat(fd, &status) == 0)
    {
        result.device = status.st_dev;
        result.inode = status.st_ino;
    }
    ::close(fd);
    result.created = true;
    return result;
}

// Removes a file made by `claim` if it is still that file and still empty: a download that
// failed leaves nothing behind, and a file someone put there since is left alone.
void release(const std::string& path, const Claim& made)
{
    struct stat status
    {
    };
    if (made.created && lstat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode) &&
        status.st_dev == made.device && status.st_ino == made.inode && status.st_size == 0)
        ::unlink(path.c_str());
}

// Removes what a download left at `path` if it is still what the engine wrote there: a regular
// file of `size` bytes. The name was reserved for the download, so nothing of the user's was
// ever under it.
void removeDownloaded(const std::string& path, guint64 size)
{
    struct stat status
    {
    };
    if (lstat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode) &&
        static_cast<guint64>(status.st_size) == size)
        ::unlink(path.c_str());
}

// How many bytes the server announced for `download`, or 0 when it cannot be compared with what
// arrived: no length was given, or the body was encoded (gzip, say) and the length counts the
// encoded bytes while the engine counts the decoded ones.
guint64 announcedLength(WebKitDownload* download)
{
    WebKitURIResponse* response = webkit_download_get_response(download);
    if (!response)
        return 0;
    SoupMessageHeaders* headers = webkit_uri_response_get_http_headers(response);
    const char* encoding =
        headers ? soup_message_headers_get_one(headers, "Content-Encoding") : nullptr;
    if (encoding && g_ascii_strcasecmp(encoding, "identity") != 0)
        return 0;
    return webkit_uri_response_get_content_length(response);
}

std::string displayName(const std::string& path)
{
    gchar* name = g_filename_display_basename(path.c_str());
    std::string text = name;
    g_free(name);
    return text;
}

std::string displayPath(const std::string& path)
{
    gchar* name = g_filename_display_name(path.c_str());
    std::string text = name;
    g_free(name);
    return text;
}
} // namespace

struct Downloads::Reserved
{
    std::string folder;
    std::string path;
    Claim file;
    Claim partial;
    Claim backup;
    bool failed = false;

    // The engine's working files go, if they are still the files reserved for them.
    void releasePartial() const
    {
        release(path + partialSuffix, partial);
        release(path + partialSuffix + backupSuffix, partial);
        release(path + partialSuffix + backupSuffix, backup);
    }
};

namespace
{
constexpr const char* reservedKey = "quillmere-reserved";
}

Downloads::~Downloads()
{
    if (context_)
    {
        g_signal_handlers_disconnect_by_data(context_, this);
        g_object_unref(context_);
    }
    for (WebKitDownload* download : following_)
    {
        g_signal_handlers_disconnect_by_data(download, this);
        g_object_unref(download);
    }
    if (revealer_)
        g_signal_handlers_disconnect_by_data(revealer_, this);
}

void Downloads::attach(WebKitWebContext* context, GtkOverlay* overlay)
{
    context_ = WEBKIT_WEB_CONTEXT(g_object_ref(context));
    g_signal_connect(context_, "download-started", G_CALLBACK(started), this);

    GtkWidget* bar = gtk_info_bar_new();
    gtk_info_bar_set_message_type(GTK_INFO_BAR(bar), GTK_MESSAGE_INFO);
    gtk_info_bar_set_show_close_button(GTK_INFO_BAR(bar), TRUE);
    GtkWidget* label = gtk_label_new(nullptr);
    gtk_label_set_ellipsize(GTK_LABEL(label), PANGO_ELLIPSIZE_MIDDLE);
    gtk_label_set_xalign(GTK_LABEL(label), 0);
    gtk_widget_set_hexpand(label, TRUE);
    gtk_container_add(GTK_CONTAINER(gtk_info_bar_get_content_area(GTK_INFO_BAR(bar))), label);
    gtk_info_bar_add_button(GTK_INFO_BAR(bar), "Open folder", GTK_RESPONSE_ACCEPT);
    g_signal_connect(bar, "response", G_CALLBACK(barResponse), this);

    GtkWidget* revealer = gtk_revealer_new();
    gtk_revealer_set_transition_type(GTK_REVEALER(revealer), GTK_REVEALER_TRANSITION_TYPE_SLIDE_UP);
    gtk_widget_set_valign(revealer, GTK_ALIGN_END);
    gtk_widget_set_halign(revealer, GTK_ALIGN_FILL);
    gtk_container_add(GTK_CONTAINER(revealer), bar);
    gtk_overlay_add_overlay(overlay, revealer);
    gtk_widget_show_all(revealer);
    gtk_revealer_set_reveal_child(GTK_REVEALER(revealer), FALSE);
    revealer_ = GTK_REVEALER(revealer);
    label_ = GTK_LABEL(label);
    g_signal_connect(revealer, "destroy", G_CALLBACK(barDestroyed), this);
}

std::string Downloads::notice() const
{
    if (!revealer_ || !gtk_revealer_get_reveal_child(revealer_))
        return {};
    return gtk_label_get_text(label_);
}

void Downloads::started(WebKitWebContext*, WebKitDownload* download, gpointer self) noexcept
{
    auto* downloads = static_cast<Downloads*>(self);
    try
    {
        downloads->following_.push_back(WEBKIT_DOWNLOAD(g_object_ref(download)));
    }
    catch (...)
    {
        g_object_unref(download);
        webkit_download_cancel(download);
        return;
    }
    g_signal_connect(download, "decide-destination", G_CALLBACK(decideDestination), self);
    g_signal_connect(download, "finished", G_CALLBACK(finished), self);
    g_signal_connect(download, "failed", G_CALLBACK(failed), self);
}

gboolean Downloads::decideDestination(WebKitDownload* download, gchar* suggested,
                                      gpointer self) noexcept
{
    auto* downloads = static_cast<Downloads*>(self);
    try
    {
        auto reserved = std::make_unique<Reserved>();
        reserved->folder = downloadFolder();
        g_mkdir_with_parents(reserved->folder.c_str(), 0700);
        const std::string name = safeDownloadName(suggested ? suggested : "");
        int error = 0;
        for (unsigned n = 0; n <= maximumNumber && !reserved->file.created; ++n)
        {
            const std::string path = reserved->folder + "/" + numberedDownloadName(name, n);
            Claim file = claim(path);
            if (!file.created)
            {
                error = file.error;
                if (error != EEXIST)
                    break;
                continue;
            }
            // The engine's partial file and its backup must not replace someone's file either.
            Claim partial = claim(path + partialSuffix);
            Claim backup = partial.created ? claim(path + partialSuffix + backupSuffix) : Claim{};
            if (!backup.created)
            {
                release(path + partialSuffix, partial);
                release(path, file);
                error = partial.created ? backup.error : partial.error;
                if (error != EEXIST)
                    break;
                continue;
            }
            reserved->path = path;
            reserved->file = file;
            reserved->partial = partial;
            reserved->backup = backup;
        }
        if (!reserved->file.created)
        {
            logLine("A download could not be saved in " + reserved->folder + ": " +
                    g_strerror(error));
            downloads->show("The download of “" + name + "” could not be saved in " +
                                displayPath(reserved->folder),
                            reserved->folder);
            webkit_download_cancel(download);
            return TRUE;
        }
        // Both files are ours now, so the engine may write over them.
        webkit_download_set_allow_overwrite(download, TRUE);
        webkit_download_set_destination(download, reserved->path.c_str());
        downloads->show("Downloading “" + displayName(reserved->path) + "” to " +
                            displayPath(reserved->folder) + "…",
                        reserved->folder);
        g_object_set_data_full(G_OBJECT(download), reservedKey, reserved.release(),
                               [](gpointer data) { delete static_cast<Reserved*>(data); });
    }
    catch (...)
    {
        webkit_download_cancel(download);
    }
    return TRUE;
}

void Downloads::finished(WebKitDownload* download, gpointer self) noexcept
{
    auto* downloads = static_cast<Downloads*>(self);
    try
    {
        auto* reserved = static_cast<Reserved*>(g_object_get_data(G_OBJECT(download), reservedKey));
        // "finished" follows "failed" as well; only a download that did not fail has its file.
        if (reserved && !reserved->failed)
        {
            reserved->releasePartial();
            // A connection closed early ends a download as "finished" too: only the count of
            // bytes tells. A short file is no use (the shell cannot resume it), so it goes, as
            // the file of any failed download does.
            const guint64 announced = announcedLength(download);
            const guint64 received = webkit_download_get_received_data_length(download);
            if (received < announced)
            {
                removeDownloaded(reserved->path, received);
                release(reserved->path, reserved->file);
                const std::string reason = "only " + std::to_string(received) + " of " +
                                           std::to_string(announced) + " bytes arrived";
                logLine("A download failed: " + reason);
                downloads->show("The download of “" + displayName(reserved->path) +
                                    "” failed: " + reason,
                                reserved->folder);
            }
            else
                downloads->show("“" + displayName(reserved->path) + "” was saved in " +
                                    displayPath(reserved->folder),
                                reserved->folder);
        }
    }
    catch (...)
    {
    }
    downloads->forget(download);
}

void Downloads::failed(WebKitDownload* download, GError* error, gpointer self) noexcept
{
    auto* downloads = static_cast<Downloads*>(self);
    auto* reserved = static_cast<Reserved*>(g_object_get_data(G_OBJECT(download), reservedKey));
    if (!reserved)
        return;
    reserved->failed = true;
    reserved->releasePartial();
    release(reserved->path, reserved->file);
    if (error &&
        g_error_matches(error, WEBKIT_DOWNLOAD_ERROR, WEBKIT_DOWNLOAD_ERROR_CANCELLED_BY_USER))
        return;
    try
    {
        const std::string reason = error && error->message ? error->message : "unknown error";
        logLine("A download failed: " + reason);
        downloads->show("The download of “" + displayName(reserved->path) + "” failed: " + reason,
                        reserved->folder);
    }
    catch (...)
    {
    }
}

void Downloads::forget(WebKitDownload* download)
{
    g_signal_handlers_disconnect_by_data(download, this);
    const auto found = std::find(following_.begin(), following_.end(), download);
    if (found != following_.end())
    {
        following_.erase(found);
        g_object_unref(download);
    }
}

void Downloads::show(const std::string& text, const std::string& folder)
{
    shownFolder_ = folder;
    if (!revealer_)
        return;
    gtk_label_set_text(label_, text.c_str());
    gtk_revealer_set_reveal_child(revealer_, TRUE);
}

void Downloads::barResponse(GtkInfoBar* bar, gint response, gpointer self) noexcept
{
    auto* downloads = static_cast<Downloads*>(self);
    if (response == GTK_RESPONSE_ACCEPT && !downloads->shownFolder_.empty())
    {
        if (gchar* uri = g_filename_to_uri(downloads->shownFolder_.c_str(), nullptr, nullptr))
        {
            launchDefaultHandler(gtk_widget_get_display(GTK_WIDGET(bar)), uri, nullptr);
            g_free(uri);
        }
    }
    if (downloads->revealer_)
        gtk_revealer_set_reveal_child(downloads->revealer_, FALSE);
}

void Downloads::barDestroyed(GtkWidget*, gpointer self) noexcept
{
    auto* downloads = static_cast<Downloads*>(self);
    downloads->revealer_ = nullptr;
    downloads->label_ = nullptr;
}
} // namespace quillmere
