// Downloads: a name reserved exclusively in the download folder for each file, so nothing is
// ever overwritten, the rules for pages that download on their own, and the bars that tell the
// user about them.
#include "gtk/downloads.hpp"

#include "gtk/display.hpp"
#include "gtk/download_names.hpp"
#include "gtk/engine_calls.hpp"
#include "gtk/view_frame.hpp"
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

// What the bar's rows say: the bytes so far, and the whole when it is known.
std::string sizeText(guint64 received, guint64 total)
{
    gchar* got = g_format_size(received);
    std::string text = got;
    g_free(got);
    if (total > 0)
    {
        gchar* whole = g_format_size(total);
        text += std::string(" of ") + whole;
        g_free(whole);
    }
    return text;
}

// The rows are read from the engine this often while downloads run: often enough to show
// movement, and never once for each piece that arrives.
constexpr guint refreshMilliseconds = 250;

// The script world the page's origin is asked in: the page's scripts cannot answer for it.
constexpr const char* originWorld = "quillmere-downloads";

// The files reserved for one download.
struct Reserved
{
    std::string folder;
    std::string path;
    Claim file;
    Claim partial;
    Claim backup;

    // The engine's working files go, if they are still the files reserved for them.
    void releasePartial() const
    {
        release(path + partialSuffix, partial);
        release(path + partialSuffix + backupSuffix, partial);
        release(path + partialSuffix + backupSuffix, backup);
    }
};

// Carries an origin question's answer back to its download's entry, if the entry and the
// object still are.
struct OriginQuestion
{
    Downloads* owner;
    WebKitDownload* download; // one reference, so the pointer is not reused meanwhile
};
} // namespace

struct Downloads::Entry
{
    enum class State
    {
        judging, // the page's origin is being asked for
        held,    // waiting for the user's answer
        going,   // it may be saved
        blocked, // cancelled by the rules or the user's answer
    };

    WebKitDownload* download = nullptr; // one reference of ours
    State state = State::going;
    DownloadRules::Page page = 0; // 0: no page's rules apply (the host started it)
    // The engine asked where to save it, and waits until it is told (or the download cancelled).
    bool destinationWanted = false;
    std::string suggested;
    bool failed = false;
    bool cancelledByUser = false;
    std::unique_ptr<Reserved> reserved; // once a destination is set
    // Its row in the bar, owned by the bar; null when it has none or the bar is gone.
    GtkWidget* row = nullptr;
    GtkLabel* size = nullptr;
    GtkProgressBar* progress = nullptr;
};

struct Downloads::Page
{
    Downloads* owner = nullptr;
    DownloadRules::Page number = 0;
    WebKitWebView* view = nullptr; // watched with a weak reference; null once gone
    std::string origin;            // of the document it showed when last judged
    GtkWidget* question = nullptr; // the question's bar above the page, a weak pointer
};

Downloads::Downloads() = default;

Downloads::~Downloads()
{
    if (cancellable_)
    {
        g_cancellable_cancel(cancellable_);
        g_object_unref(cancellable_);
    }
    if (refresh_)
        g_source_remove(refresh_);
    if (context_)
    {
        g_signal_handlers_disconnect_by_data(context_, this);
        g_object_unref(context_);
    }
    for (auto& page : pages_)
    {
        if (page->view)
        {
            g_signal_handlers_disconnect_by_data(page->view, page.get());
            g_object_weak_unref(G_OBJECT(page->view), pageGone, page.get());
        }
        closeQuestion(*page);
    }
    for (auto& entry : entries_)
    {
        g_signal_handlers_disconnect_by_data(entry->download, this);
        // Nobody is left to answer for a download that waits.
        if (entry->state != Entry::State::going)
            webkit_download_cancel(entry->download);
        // The row's button must not reach the entry once it is gone.
        if (entry->row)
            gtk_widget_destroy(entry->row);
        g_object_unref(entry->download);
    }
    if (revealer_)
        g_signal_handlers_disconnect_by_data(revealer_, this);
}

void Downloads::attach(WebKitWebContext* context, GtkOverlay* overlay)
{
    context_ = WEBKIT_WEB_CONTEXT(g_object_ref(context));
    cancellable_ = g_cancellable_new();
    g_signal_connect(context_, "download-started", G_CALLBACK(started), this);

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
    gtk_scrolled_window_set_propagate_natural_height(GTK_SCROLLED_WINDOW(scroller), TRUE);
    gtk_scrolled_window_set_max_content_height(GTK_SCROLLED_WINDOW(scroller), 140);
    gtk_container_add(GTK_CONTAINER(scroller), rows);
    GtkWidget* column = gtk_box_new(GTK_ORIENTATION_VERTICAL, 6);
    gtk_widget_set_hexpand(column, TRUE);
    gtk_box_pack_start(GTK_BOX(column), label, FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(column), scroller, FALSE, FALSE, 0);
    gtk_container_add(GTK_CONTAINER(gtk_info_bar_get_content_area(GTK_INFO_BAR(bar))), column);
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
    // Shown only while it has rows: empty, it would still take a line's height.
    gtk_widget_hide(scroller);
    revealer_ = GTK_REVEALER(revealer);
    label_ = GTK_LABEL(label);
    rows_ = GTK_BOX(rows);
    rowsArea_ = scroller;
    g_signal_connect(revealer, "destroy", G_CALLBACK(barDestroyed), this);
}

void Downloads::userAction(const Activation& action)
{
    if (startsUserAction(action.event))
        rules_.userAction(action.topOrigin, DownloadRules::Clock::now());
}

std::string Downloads::notice() const
{
    if (!revealer_ || !gtk_revealer_get_reveal_child(revealer_))
        return {};
    return gtk_label_get_text(label_);
}

Downloads::Entry* Downloads::find(WebKitDownload* download) const noexcept
{
    for (const auto& entry : entries_)
        if (entry->download == download)
            return entry.get();
    return nullptr;
}

Downloads::Page* Downloads::find(DownloadRules::Page number) const noexcept
{
    for (const auto& page : pages_)
        if (page->number == number)
            return page.get();
    return nullptr;
}

void Downloads::started(WebKitWebContext*, WebKitDownload* download, gpointer self) noexcept
{
    auto* downloads = static_cast<Downloads*>(self);
    try
    {
        auto entry = std::make_unique<Entry>();
        entry->download = WEBKIT_DOWNLOAD(g_object_ref(download));
        Entry& added = *downloads->entries_.emplace_back(std::move(entry));
        g_signal_connect(download, "decide-destination", G_CALLBACK(decideDestination), self);
        g_signal_connect(download, "finished", G_CALLBACK(finished), self);
        g_signal_connect(download, "failed", G_CALLBACK(failed), self);

        // A download of the view itself (the host's) has no page behind it: the view shows
        // nothing yet. A page's is judged once its document has said which site it is.
        WebKitWebView* view = webkit_download_get_web_view(download);
        if (!view || !webkit_web_view_get_uri(view))
            return;
        added.page = downloads->pageOf(view).number;
        added.state = Entry::State::judging;
        webkit_web_view_evaluate_javascript(
            view, "self.origin", -1, originWorld, nullptr, downloads->cancellable_, originFound,
            new OriginQuestion{downloads, WEBKIT_DOWNLOAD(g_object_ref(download))});
    }
    catch (...)
    {
        logLine("A download could not be followed");
        webkit_download_cancel(download);
    }
}

void Downloads::originFound(GObject* view, GAsyncResult* result, gpointer data) noexcept
{
    const std::unique_ptr<OriginQuestion> question(static_cast<OriginQuestion*>(data));
    GError* error = nullptr;
    JSCValue* value =
        webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, &error);
    const bool gone = g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED);
    g_clear_error(&error);
    std::string origin;
    if (const OwnedText text = textOf(value))
    {
        try
        {
            origin = text.get();
        }
        catch (...)
        {
        }
    }
    if (value)
        g_object_unref(value);
    if (!gone)
    {
        // A document that could not answer (its process ended, say) is judged as a page of no
        // site: its first download goes, the next ones are asked about.
        try
        {
            if (Entry* entry = question->owner->find(question->download);
                entry && entry->state == Entry::State::judging)
                question->owner->judge(*entry, origin);
        }
        catch (...)
        {
            logLine("A download could not be judged");
            webkit_download_cancel(question->download);
        }
    }
    g_object_unref(question->download);
}

Downloads::Page& Downloads::pageOf(WebKitWebView* view)
{
    for (auto& page : pages_)
        if (page->view == view)
            return *page;
    auto page = std::make_unique<Page>();
    page->owner = this;
    page->number = nextPage_++;
    page->view = view;
    Page& added = *pages_.emplace_back(std::move(page));
    g_object_weak_ref(G_OBJECT(view), pageGone, &added);
    g_signal_connect(view, "load-changed", G_CALLBACK(pageCommitted), &added);
    return added;
}

void Downloads::judge(Entry& entry, const std::string& origin)
{
    Page* page = find(entry.page);
    if (!page)
    {
        entry.state = Entry::State::blocked;
        webkit_download_cancel(entry.download);
        return;
    }
    // A question about another site's downloads is not this one's to answer.
    if (page->origin != origin && page->question)
        leave(*page);
    page->origin = origin;
    ++judged_;
    const DownloadVerdict verdict = rules_.judge(page->number, origin, DownloadRules::Clock::now());
    const std::string site = origin.empty() ? "a page of no site" : origin;
    switch (verdict)
    {
    case DownloadVerdict::afterAction:
    case DownloadVerdict::first:
    case DownloadVerdict::allowed:
        proceed(entry);
        break;
    case DownloadVerdict::blocked:
        logLine("Blocked a download from " + site + ", as the user chose");
        entry.state = Entry::State::blocked;
        webkit_download_cancel(entry.download);
        break;
    case DownloadVerdict::ask:
        logLine("Asking whether " + site + " may download several files");
        entry.state = Entry::State::held;
        ask(*page);
        break;
    case DownloadVerdict::waiting:
        entry.state = Entry::State::held;
        break;
    }
}

void Downloads::proceed(Entry& entry)
{
    entry.state = Entry::State::going;
    if (entry.destinationWanted)
        reserve(entry);
}

gboolean Downloads::decideDestination(WebKitDownload* download, gchar* suggested,
                                      gpointer self) noexcept
{
    auto* downloads = static_cast<Downloads*>(self);
    Entry* entry = downloads->find(download);
    if (!entry)
        return FALSE;
    try
    {
        entry->suggested = suggested ? suggested : "";
        entry->destinationWanted = true;
        // A download that waits for a verdict or an answer is held here: the engine goes on
        // only once it is given a destination, or it is cancelled.
        if (entry->state == Entry::State::going)
            downloads->reserve(*entry);
    }
    catch (...)
    {
        webkit_download_cancel(download);
    }
    return TRUE;
}

void Downloads::reserve(Entry& entry)
{
    auto reserved = std::make_unique<Reserved>();
    reserved->folder = downloadFolder();
    g_mkdir_with_parents(reserved->folder.c_str(), 0700);
    const std::string name = safeDownloadName(entry.suggested);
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
        logLine("A download could not be saved in " + reserved->folder + ": " + g_strerror(error));
        show("The download of “" + name + "” could not be saved in " +
                 displayPath(reserved->folder),
             reserved->folder);
        entry.state = Entry::State::blocked;
        webkit_download_cancel(entry.download);
        return;
    }
    // Both files are ours now, so the engine may write over them.
    entry.reserved = std::move(reserved);
    webkit_download_set_allow_overwrite(entry.download, TRUE);
    webkit_download_set_destination(entry.download, entry.reserved->path.c_str());
    show("Downloading “" + displayName(entry.reserved->path) + "” to " +
             displayPath(entry.reserved->folder) + "…",
         entry.reserved->folder);
    addRow(entry);
}

void Downloads::addRow(Entry& entry)
{
    if (!rows_)
        return;
    GtkWidget* row = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 12);
    GtkWidget* name = gtk_label_new(displayName(entry.reserved->path).c_str());
    gtk_label_set_ellipsize(GTK_LABEL(name), PANGO_ELLIPSIZE_MIDDLE);
    gtk_label_set_xalign(GTK_LABEL(name), 0);
    gtk_widget_set_hexpand(name, TRUE);
    GtkWidget* size = gtk_label_new(nullptr);
    GtkWidget* progress = gtk_progress_bar_new();
    gtk_widget_set_valign(progress, GTK_ALIGN_CENTER);
    gtk_widget_set_size_request(progress, 160, -1);
    GtkWidget* cancel = gtk_button_new_with_label("Cancel");
    gtk_box_pack_start(GTK_BOX(row), name, TRUE, TRUE, 0);
    gtk_box_pack_start(GTK_BOX(row), size, FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(row), progress, FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(row), cancel, FALSE, FALSE, 0);
    g_signal_connect(cancel, "clicked", G_CALLBACK(cancelClicked), &entry);
    gtk_box_pack_start(rows_, row, FALSE, FALSE, 0);
    gtk_widget_show_all(row);
    gtk_widget_show(rowsArea_);
    entry.row = row;
    entry.size = GTK_LABEL(size);
    entry.progress = GTK_PROGRESS_BAR(progress);
    updateRow(entry);
    if (!refresh_)
        refresh_ = g_timeout_add(refreshMilliseconds, refresh, this);
}

void Downloads::updateRow(Entry& entry)
{
    if (!entry.row)
        return;
    const guint64 total = announcedLength(entry.download);
    const guint64 received = webkit_download_get_received_data_length(entry.download);
    const std::string text = sizeText(received, total);
    if (text != gtk_label_get_text(entry.size))
        gtk_label_set_text(entry.size, text.c_str());
    if (total > 0)
        gtk_progress_bar_set_fraction(
            entry.progress,
            std::min(1.0, static_cast<double>(received) / static_cast<double>(total)));
    else
        gtk_progress_bar_pulse(entry.progress);
}

gboolean Downloads::refresh(gpointer self) noexcept
{
    auto* downloads = static_cast<Downloads*>(self);
    bool any = false;
    try
    {
        for (auto& entry : downloads->entries_)
            if (entry->row)
            {
                downloads->updateRow(*entry);
                any = true;
            }
    }
    catch (...)
    {
    }
    if (any)
        return G_SOURCE_CONTINUE;
    downloads->refresh_ = 0;
    return G_SOURCE_REMOVE;
}

void Downloads::cancelClicked(GtkButton*, gpointer data) noexcept
{
    auto* entry = static_cast<Entry*>(data);
    entry->cancelledByUser = true;
    webkit_download_cancel(entry->download);
}

void Downloads::finished(WebKitDownload* download, gpointer self) noexcept
{
    auto* downloads = static_cast<Downloads*>(self);
    try
    {
        // "finished" follows "failed" as well; only a download that did not fail has its file.
        if (Entry* entry = downloads->find(download); entry && entry->reserved && !entry->failed)
        {
            const Reserved& reserved = *entry->reserved;
            reserved.releasePartial();
            // A connection closed early ends a download as "finished" too: only the count of
            // bytes tells. A short file is no use (the shell cannot resume it), so it goes, as
            // the file of any failed download does.
            const guint64 announced = announcedLength(download);
            const guint64 received = webkit_download_get_received_data_length(download);
            if (received < announced)
            {
                removeDownloaded(reserved.path, received);
                release(reserved.path, reserved.file);
                const std::string reason = "only " + std::to_string(received) + " of " +
                                           std::to_string(announced) + " bytes arrived";
                logLine("A download failed: " + reason);
                downloads->show("The download of “" + displayName(reserved.path) +
                                    "” failed: " + reason,
                                reserved.folder);
            }
            else
                downloads->show("“" + displayName(reserved.path) + "” was saved in " +
                                    displayPath(reserved.folder),
                                reserved.folder);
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
    Entry* entry = downloads->find(download);
    if (!entry)
        return;
    entry->failed = true;
    const bool cancelled = error && g_error_matches(error, WEBKIT_DOWNLOAD_ERROR,
                                                    WEBKIT_DOWNLOAD_ERROR_CANCELLED_BY_USER);
    if (!entry->reserved)
        return; // held or blocked before it had a file: nothing to clear or tell
    // The engine removes what it wrote so far; the names reserved for it go here.
    const Reserved& reserved = *entry->reserved;
    reserved.releasePartial();
    release(reserved.path, reserved.file);
    try
    {
        if (cancelled)
        {
            if (entry->cancelledByUser)
                downloads->show("The download of “" + displayName(reserved.path) +
                                    "” was cancelled",
                                reserved.folder);
            return;
        }
        const std::string reason = error && error->message ? error->message : "unknown error";
        logLine("A download failed: " + reason);
        downloads->show("The download of “" + displayName(reserved.path) + "” failed: " + reason,
                        reserved.folder);
    }
    catch (...)
    {
    }
}

void Downloads::forget(WebKitDownload* download)
{
    g_signal_handlers_disconnect_by_data(download, this);
    const auto found =
        std::find_if(entries_.begin(), entries_.end(),
                     [download](const auto& entry) { return entry->download == download; });
    if (found == entries_.end())
        return;
    std::unique_ptr<Entry> entry = std::move(*found);
    entries_.erase(found);
    if (entry->row)
    {
        gtk_widget_destroy(entry->row);
        if (std::none_of(entries_.begin(), entries_.end(),
                         [](const auto& other) { return other->row; }))
            gtk_widget_hide(rowsArea_);
    }
    g_object_unref(entry->download);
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
    downloads->rows_ = nullptr;
    downloads->rowsArea_ = nullptr;
    for (auto& entry : downloads->entries_)
    {
        entry->row = nullptr;
        entry->size = nullptr;
        entry->progress = nullptr;
    }
}

void Downloads::ask(Page& page)
{
    GtkBox* bars = page.view ? framedBars(GTK_WIDGET(page.view)) : nullptr;
    if (!bars)
    {
        // A view outside the shell's frame has nowhere to ask: its page gets no more.
        settle(page, false);
        return;
    }
    GtkWidget* bar = gtk_info_bar_new();
    gtk_info_bar_set_message_type(GTK_INFO_BAR(bar), GTK_MESSAGE_QUESTION);
    GtkWidget* text = gtk_label_new(nullptr);
    const std::string site = SiteSettings::canRemember(page.origin) ? page.origin : "This page";
    gchar* markup = g_markup_printf_escaped(
        "<b>This site is trying to download several files</b>\n%s", site.c_str());
    gtk_label_set_markup(GTK_LABEL(text), markup);
    g_free(markup);
    gtk_label_set_xalign(GTK_LABEL(text), 0);
    gtk_label_set_ellipsize(GTK_LABEL(text), PANGO_ELLIPSIZE_END);
    gtk_container_add(GTK_CONTAINER(gtk_info_bar_get_content_area(GTK_INFO_BAR(bar))), text);
    gtk_info_bar_add_button(GTK_INFO_BAR(bar), "Block", GTK_RESPONSE_REJECT);
    gtk_info_bar_add_button(GTK_INFO_BAR(bar), "Allow", GTK_RESPONSE_ACCEPT);
    g_signal_connect(bar, "response", G_CALLBACK(questionAnswered), &page);
    gtk_box_pack_start(bars, bar, FALSE, FALSE, 0);
    gtk_widget_show_all(bar);
    page.question = bar;
    g_object_add_weak_pointer(G_OBJECT(bar), reinterpret_cast<gpointer*>(&page.question));
}

void Downloads::questionAnswered(GtkInfoBar*, gint response, gpointer data) noexcept
{
    auto* page = static_cast<Page*>(data);
    try
    {
        page->owner->settle(*page, response == GTK_RESPONSE_ACCEPT);
    }
    catch (...)
    {
        logLine("The answer about several downloads could not be followed");
    }
}

void Downloads::settle(Page& page, bool allow)
{
    closeQuestion(page);
    rules_.answer(page.number, allow);
    const std::string site = page.origin.empty() ? "a page of no site" : page.origin;
    logLine(allow ? "Allowed " + site + " to download several files"
                  : "Blocked " + site + " from downloading several files");
    if (allow)
    {
        for (auto& entry : entries_)
            if (entry->page == page.number && entry->state == Entry::State::held)
                proceed(*entry);
    }
    else
        blockHeld(page);
}

void Downloads::leave(Page& page)
{
    // Whatever waited for the page's answer goes with the page, as if it said "Block"; its
    // rules start again.
    closeQuestion(page);
    rules_.forget(page.number);
    blockHeld(page);
}

void Downloads::blockHeld(Page& page)
{
    // Taken out first: a cancel may end a download, and forget its entry, at once.
    std::vector<WebKitDownload*> held;
    for (auto& entry : entries_)
        if (entry->page == page.number && entry->state == Entry::State::held)
        {
            entry->state = Entry::State::blocked;
            held.push_back(WEBKIT_DOWNLOAD(g_object_ref(entry->download)));
        }
    for (WebKitDownload* download : held)
    {
        webkit_download_cancel(download);
        g_object_unref(download);
    }
}

void Downloads::closeQuestion(Page& page)
{
    if (!page.question)
        return;
    GtkWidget* question = page.question;
    g_signal_handlers_disconnect_by_data(question, &page);
    g_object_remove_weak_pointer(G_OBJECT(question), reinterpret_cast<gpointer*>(&page.question));
    page.question = nullptr;
    gtk_widget_destroy(question);
}

void Downloads::pageCommitted(WebKitWebView* view, WebKitLoadEvent event, gpointer data) noexcept
{
    auto* page = static_cast<Page*>(data);
    if (event != WEBKIT_LOAD_COMMITTED)
        return;
    const char* address = webkit_web_view_get_uri(view);
    try
    {
        if (originOf(address ? address : "") != page->origin)
            page->owner->leave(*page);
    }
    catch (...)
    {
    }
}

void Downloads::pageGone(gpointer data, GObject*) noexcept
{
    auto* page = static_cast<Page*>(data);
    Downloads* downloads = page->owner;
    page->view = nullptr;
    try
    {
        downloads->leave(*page);
    }
    catch (...)
    {
    }
    std::erase_if(downloads->pages_, [page](const auto& held) { return held.get() == page; });
}
} // namespace quillmere
