// Downloads followed from the engine's first word to their end: the page's site asked for and
// judged, a name reserved when the engine asks where to save, and the bar told what became of
// each.
#include "gtk/downloads.hpp"

#include "gtk/download_folder.hpp"
#include "gtk/download_length.hpp"
#include "gtk/engine_calls.hpp"
#include "gtk/translation.hpp"
#include "core/log.hpp"

#include <algorithm>
#include <memory>
#include <string>

namespace quillmere
{
namespace
{
// The script world the page's origin is asked in: the page's scripts cannot answer for it.
constexpr const char* originWorld = "quillmere-downloads";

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
    std::unique_ptr<ReservedDownload> reserved; // once a destination is set
    Place* place = nullptr;                     // where it came from
};

Downloads::Downloads()
    : automatic_([this](DownloadRules::Page page, bool goAhead) { settleHeld(page, goAhead); })
{
    places_.push_back(
        std::make_unique<Place>([this](WebKitDownload* download) { cancelPressed(download); }));
}

Downloads::~Downloads()
{
    if (cancellable_)
    {
        g_cancellable_cancel(cancellable_);
        g_object_unref(cancellable_);
    }
    if (context_)
    {
        g_signal_handlers_disconnect_by_data(context_, this);
        g_object_unref(context_);
    }
    for (auto& place : places_)
        if (place->view)
            g_object_remove_weak_pointer(G_OBJECT(place->view),
                                         reinterpret_cast<gpointer*>(&place->view));
    for (auto& entry : entries_)
    {
        g_signal_handlers_disconnect_by_data(entry->download, this);
        // Nobody is left to answer for a download that waits.
        if (entry->state != Entry::State::going)
            webkit_download_cancel(entry->download);
        g_object_unref(entry->download);
    }
}

void Downloads::attach(WebKitWebContext* context, GtkOverlay* overlay)
{
    context_ = WEBKIT_WEB_CONTEXT(g_object_ref(context));
    cancellable_ = g_cancellable_new();
    g_signal_connect(context_, "download-started", G_CALLBACK(started), this);
    places_.front()->bar.attach(overlay);
}

void Downloads::showIn(WebKitWebView* view, GtkOverlay* overlay, WebKitWebView* opener)
{
    auto place =
        std::make_unique<Place>([this](WebKitDownload* download) { cancelPressed(download); });
    place->view = view;
    g_object_add_weak_pointer(G_OBJECT(view), reinterpret_cast<gpointer*>(&place->view));
    Place* found = opener ? placeOf(opener) : nullptr;
    place->opener = found ? found : places_.front().get();
    place->bar.attach(overlay);
    places_.push_back(std::move(place));
}

Downloads::Place* Downloads::placeOf(WebKitWebView* view) const noexcept
{
    for (const auto& place : places_)
        if (view && place->view == view)
            return place.get();
    return nullptr;
}

DownloadBar& Downloads::barFor(const Entry& entry) const noexcept
{
    // A pop-up's bar goes with its window; the news goes where the user still looks.
    for (Place* place = entry.place; place; place = place->opener)
        if (place->bar.attached() || !place->opener)
            return place->bar;
    return places_.front()->bar;
}

std::string Downloads::notice(WebKitWebView* view) const
{
    const Place* place = placeOf(view);
    return place ? place->bar.notice() : std::string();
}

Downloads::Entry* Downloads::find(WebKitDownload* download) const noexcept
{
    for (const auto& entry : entries_)
        if (entry->download == download)
            return entry.get();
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
        Place* place = downloads->placeOf(view);
        added.place = place ? place : downloads->places_.front().get();
        if (!view || !webkit_web_view_get_uri(view))
            return;
        added.page = downloads->automatic_.pageOf(view);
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
    const ScriptAnswer answer = finishScript(view, result);
    std::string origin;
    if (answer.text)
    {
        try
        {
            origin = answer.text.get();
        }
        catch (...)
        {
        }
    }
    if (!answer.cancelled)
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

void Downloads::judge(Entry& entry, const std::string& origin)
{
    switch (automatic_.judge(entry.page, origin))
    {
    case DownloadVerdict::afterAction:
    case DownloadVerdict::first:
    case DownloadVerdict::allowed:
        proceed(entry);
        break;
    case DownloadVerdict::blocked:
        entry.state = Entry::State::blocked;
        webkit_download_cancel(entry.download);
        break;
    case DownloadVerdict::ask:
        // Held before the question opens: a page with nowhere to ask blocks what it holds at
        // once.
        entry.state = Entry::State::held;
        automatic_.ask(entry.page);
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

void Downloads::settleHeld(DownloadRules::Page page, bool goAhead)
{
    // Taken out first: a download may end, and its entry be forgotten, at once.
    std::vector<WebKitDownload*> held;
    for (auto& entry : entries_)
        if (entry->page == page && entry->state == Entry::State::held)
        {
            if (!goAhead)
                entry->state = Entry::State::blocked;
            held.push_back(WEBKIT_DOWNLOAD(g_object_ref(entry->download)));
        }
    for (WebKitDownload* download : held)
    {
        if (!goAhead)
            webkit_download_cancel(download);
        else if (Entry* entry = find(download); entry && entry->state == Entry::State::held)
            proceed(*entry);
        g_object_unref(download);
    }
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
    auto reserved =
        std::make_unique<ReservedDownload>(reserveDownload(downloadFolder(), entry.suggested));
    if (!reserved->reserved())
    {
        logLine("A download could not be saved in " + reserved->folder + ": " +
                g_strerror(reserved->error));
        barFor(entry).notSaved(reserved->name, reserved->folder);
        entry.state = Entry::State::blocked;
        webkit_download_cancel(entry.download);
        return;
    }
    // Both files are ours now, so the engine may write over them.
    entry.reserved = std::move(reserved);
    webkit_download_set_allow_overwrite(entry.download, TRUE);
    webkit_download_set_destination(entry.download, entry.reserved->path.c_str());
    DownloadBar& bar = barFor(entry);
    bar.started(entry.reserved->path, entry.reserved->folder);
    bar.addRow(entry.download, entry.reserved->path);
    if (WebKitWebView* view = webkit_download_get_web_view(entry.download); view && onStarted)
        onStarted(view);
}

void Downloads::cancelPressed(WebKitDownload* download)
{
    if (Entry* entry = find(download))
    {
        entry->cancelledByUser = true;
        webkit_download_cancel(download);
    }
}

void Downloads::finished(WebKitDownload* download, gpointer self) noexcept
{
    auto* downloads = static_cast<Downloads*>(self);
    try
    {
        // "finished" follows "failed" as well; only a download that did not fail has its file.
        if (Entry* entry = downloads->find(download); entry && entry->reserved && !entry->failed)
        {
            const ReservedDownload& reserved = *entry->reserved;
            reserved.releasePartial();
            // A connection closed early ends a download as "finished" too: only the count of
            // bytes tells. A short file is no use (the shell cannot resume it), so it goes, as
            // the file of any failed download does.
            if (const std::string reason = shortfall(download); !reason.empty())
            {
                reserved.removeDownloaded(webkit_download_get_received_data_length(download));
                reserved.releaseFile();
                logLine("A download failed: " + reason);
                downloads->barFor(*entry).failed(reserved.path, reserved.folder,
                                                 shortfall(download, true));
            }
            else
                downloads->barFor(*entry).saved(reserved.path, reserved.folder);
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
    const ReservedDownload& reserved = *entry->reserved;
    reserved.releasePartial();
    reserved.releaseFile();
    try
    {
        if (cancelled)
        {
            if (entry->cancelledByUser)
                downloads->barFor(*entry).cancelled(reserved.path, reserved.folder);
            return;
        }
        const bool said = error && error->message;
        logLine(std::string("A download failed: ") + (said ? error->message : "unknown error"));
        downloads->barFor(*entry).failed(reserved.path, reserved.folder,
                                         said ? error->message : _("unknown error"));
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
    for (auto& place : places_)
        place->bar.removeRow(download);
    g_object_unref(entry->download);
}
} // namespace quillmere
