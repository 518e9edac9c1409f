// The profile's per-site settings file, shared by every instance on the profile.
#include "gtk/site_store.hpp"

#include "core/log.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <mutex>
#include <utility>
#include <vector>

namespace quillmere
{
struct SiteStore::Writer
{
    std::string folder;
    std::string path;
    // Held through a whole write, from taking the changes to renaming the new file into place,
    // so changes reach the file in the order they were made even when the end's flush overtakes
    // a write that waits for its thread.
    // Held by a read after a change of the file too, so its result is placed in the same order.
    std::mutex writing;
    std::atomic<std::uint64_t> writes = 0; // writes and reads, counted under `writing`
    // The file as this instance last read or wrote it, under `writing`: what a new file starts
    // from when another program has damaged the one in place.
    SiteSettings lastFile;
    std::mutex queue;
    std::vector<SiteChange> pending;  // under `queue`
    std::vector<SiteChange> inFlight; // taken by the write under way, under `queue`
};

namespace
{
// A file descriptor, closed with its owner.
class Descriptor
{
  public:
    explicit Descriptor(int fd) noexcept : fd_(fd) {}
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    ~Descriptor()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    int get() const noexcept { return fd_; }

  private:
    int fd_;
};

std::string reasonOf(int error)
{
    return g_strerror(error);
}

// What reading the file found.
struct FileRead
{
    enum class Found
    {
        settings,   // the file, read
        none,       // no file yet
        unreadable, // something no store wrote: never to be written over
        failed,     // the system could not read it this time (out of descriptors, an I/O error)
    };
    Found found = Found::none;
    SiteSettings settings;
    std::string reason; // for unreadable and failed
};

// Reads the file without ever blocking on it: a FIFO or a device in its place opens at once
// and is refused by what the opened file is, and so is a link to a file larger than any store
// writes, before a byte of either is read.
FileRead readFile(const std::string& path)
{
    Descriptor file(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    if (file.get() < 0)
    {
        const int error = errno;
        if (error == ENOENT)
            return {};
        const bool passing =
            error == EMFILE || error == ENFILE || error == ENOMEM || error == EINTR || error == EIO;
        return {passing ? FileRead::Found::failed : FileRead::Found::unreadable,
                {},
                "it could not be opened (" + reasonOf(error) + ")"};
    }
    struct stat status
    {
    };
    if (fstat(file.get(), &status) != 0)
        return {FileRead::Found::failed, {}, reasonOf(errno)};
    if (!S_ISREG(status.st_mode))
        return {FileRead::Found::unreadable, {}, "it is not a regular file"};
    if (static_cast<std::uintmax_t>(status.st_size) > SiteSettings::largestText)
        return {FileRead::Found::unreadable,
                {},
                "it is larger than any settings file (" + std::to_string(status.st_size) +
                    " bytes)"};
    // One byte more than the limit tells a file that grew since fstat.
    std::string text(SiteSettings::largestText + 1, '\0');
    std::size_t length = 0;
    while (length < text.size())
    {
        const ssize_t got = ::read(file.get(), text.data() + length, text.size() - length);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return {FileRead::Found::failed, {}, reasonOf(errno)};
        if (got == 0)
            break;
        length += static_cast<std::size_t>(got);
    }
    text.resize(length);
    std::optional<SiteSettings> settings = SiteSettings::read(text);
    if (!settings)
        return {FileRead::Found::unreadable,
                {},
                length > SiteSettings::largestText ? "it is larger than any settings file"
                                                   : "it is not a settings file"};
    return {FileRead::Found::settings, std::move(*settings), {}};
}

// Renames the unreadable file to a free "<name>.unreadable-<time>" beside it; its new name, or
// empty when it could not be moved.
std::string keepAside(const std::string& path)
{
    GDateTime* now = g_date_time_new_now_local();
    gchar* stamp = g_date_time_format(now, "%Y%m%d-%H%M%S");
    const std::string base = path + ".unreadable-" + (stamp ? stamp : "0");
    g_free(stamp);
    g_date_time_unref(now);
    for (int i = 1; i < 100; ++i)
    {
        const std::string aside = i == 1 ? base : base + "-" + std::to_string(i);
        struct stat existing
        {
        };
        if (lstat(aside.c_str(), &existing) == 0)
            continue;
        if (::rename(path.c_str(), aside.c_str()) == 0)
            return aside;
        return {};
    }
    return {};
}

// Applies `changes` to the file as it is now, under the profile's lock, and writes it whole to
// a new file that then takes the old one's name, so a crash leaves either version and another
// instance reads either; private to the user like the rest of the profile. The settings
// written, or nothing when the file could not be written (logged).
std::optional<SiteSettings> applyToFile(SiteStore::Writer& writer,
                                        const std::vector<SiteChange>& changes)
{
    const std::string failed = "The site settings could not be written: ";
    const std::string lockPath = writer.folder + "/" + SiteStore::lockName;
    // Never through a link: another user's file would be created or locked in its place.
    const Descriptor lock(
        ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW, 0600));
    if (lock.get() < 0)
    {
        logLine(failed + "the lock file could not be opened (" + reasonOf(errno) + ")");
        return std::nullopt;
    }
    // Released when the descriptor closes.
    while (flock(lock.get(), LOCK_EX) != 0)
        if (errno != EINTR)
        {
            logLine(failed + "the lock could not be taken (" + reasonOf(errno) + ")");
            return std::nullopt;
        }

    FileRead found = readFile(writer.path);
    switch (found.found)
    {
    case FileRead::Found::settings:
    case FileRead::Found::none:
        break;
    case FileRead::Found::failed:
        logLine(failed + "the file could not be read (" + found.reason + ")");
        return std::nullopt;
    case FileRead::Found::unreadable:
    {
        const std::string aside = keepAside(writer.path);
        if (aside.empty())
        {
            logLine("The site settings file could not be read (" + found.reason +
                    ") nor moved aside, so choices are not saved: " + writer.path);
            return std::nullopt;
        }
        // The damage is another program's (a sync tool's conflict copy, say): the choices this
        // instance last saw in the file go on in the new one.
        logLine("The site settings file could not be read (" + found.reason + "); it was kept as " +
                aside + " and a new one started from the choices last read");
        found.settings = writer.lastFile;
        break;
    }
    }
    for (const SiteChange& change : changes)
        found.settings.apply(change);
    const std::string text = found.settings.text();
    GError* error = nullptr;
    if (!g_file_set_contents_full(writer.path.c_str(), text.data(),
                                  static_cast<gssize>(text.size()), G_FILE_SET_CONTENTS_CONSISTENT,
                                  0600, &error))
    {
        logLine(failed + (error && error->message ? error->message : "unknown reason"));
        g_clear_error(&error);
        return std::nullopt;
    }
    writer.lastFile = found.settings;
    return std::move(found.settings);
}

// The file as one write left it, and that write's place in the order of writes.
struct Written
{
    SiteSettings file;
    std::uint64_t order;
};

// Writes every pending change; nothing when there was none or the write failed, in which case
// the changes go back to the front of the queue for the next write.
std::optional<Written> writePending(SiteStore::Writer& writer)
{
    const std::lock_guard order(writer.writing);
    std::vector<SiteChange> changes;
    {
        const std::lock_guard queue(writer.queue);
        changes.swap(writer.pending);
        writer.inFlight = changes;
    }
    if (changes.empty())
        return std::nullopt;
    std::optional<SiteSettings> file = applyToFile(writer, changes);
    const std::lock_guard queue(writer.queue);
    writer.inFlight.clear();
    if (!file)
    {
        writer.pending.insert(writer.pending.begin(), std::make_move_iterator(changes.begin()),
                              std::make_move_iterator(changes.end()));
        return std::nullopt;
    }
    return Written{std::move(*file), ++writer.writes};
}

// Reads the file again after it changed: nothing when it cannot be read, which leaves memory as
// it is.
std::optional<Written> readAgain(SiteStore::Writer& writer)
{
    const std::lock_guard order(writer.writing);
    FileRead found = readFile(writer.path);
    if (found.found != FileRead::Found::settings)
        return std::nullopt;
    writer.lastFile = found.settings;
    return Written{std::move(found.settings), ++writer.writes};
}

// One write or read on a worker thread: what it works on, and the store to tell when it ends.
struct WriteJob
{
    std::shared_ptr<SiteStore::Writer> writer;
    std::shared_ptr<SiteStore*> store;
    bool write = true; // else read
};

void writeInThread(GTask* task, gpointer, gpointer data, GCancellable*) noexcept
{
    Written* result = nullptr;
    try
    {
        auto* job = static_cast<WriteJob*>(data);
        if (std::optional<Written> written =
                job->write ? writePending(*job->writer) : readAgain(*job->writer))
            result = new Written(std::move(*written));
    }
    catch (...)
    {
        logLine("The site settings could not be written: out of memory");
    }
    g_task_return_pointer(task, result,
                          [](gpointer written) { delete static_cast<Written*>(written); });
}
} // namespace

SiteStore::SiteStore() : self_(std::make_shared<SiteStore*>(this)) {}

SiteStore::~SiteStore()
{
    stopWatching();
    flush();
    *self_ = nullptr;
}

void SiteStore::stopWatching() noexcept
{
    if (!monitor_)
        return;
    g_signal_handlers_disconnect_by_data(monitor_, this);
    g_file_monitor_cancel(monitor_);
    g_object_unref(monitor_);
    monitor_ = nullptr;
}

void SiteStore::useProfileFolder(const std::string& folder)
{
    stopWatching();
    flush();
    writer_.reset();
    if (folder.empty())
        return;
    writer_ = std::make_shared<Writer>();
    writer_->folder = folder;
    writer_->path = folder + "/" + fileName;
    FileRead found = readFile(writer_->path);
    switch (found.found)
    {
    case FileRead::Found::settings:
        writer_->lastFile = found.settings; // no worker has the writer yet
        settings_ = std::move(found.settings);
        break;
    case FileRead::Found::none:
        break;
    case FileRead::Found::unreadable:
        logLine("The site settings file could not be read (" + found.reason +
                "); it is kept as it is, and set aside when a choice is saved");
        break;
    case FileRead::Found::failed:
        logLine("The site settings file could not be read (" + found.reason +
                "); choices are merged into it when saved");
        break;
    }
    // Another instance's write renames a new file into place, which the monitor sees.
    GFile* file = g_file_new_for_path(writer_->path.c_str());
    monitor_ = g_file_monitor_file(file, G_FILE_MONITOR_NONE, nullptr, nullptr);
    g_object_unref(file);
    if (monitor_)
        g_signal_connect(monitor_, "changed", G_CALLBACK(fileChanged), this);
}

void SiteStore::fileChanged(GFileMonitor*, GFile*, GFile*, GFileMonitorEvent event,
                            gpointer self) noexcept
{
    // Once for a new file renamed into place, and once for a file written where it stands.
    if (event == G_FILE_MONITOR_EVENT_CHANGES_DONE_HINT)
        static_cast<SiteStore*>(self)->startRead();
}

bool SiteStore::set(std::string_view origin, std::string_view name, std::string_view value)
{
    if (!settings_.set(origin, name, value))
        return false;
    // Recorded even when memory holds the value already: another instance may have changed it.
    record({std::string(origin), std::string(name), std::string(value)});
    return true;
}

bool SiteStore::erase(std::string_view origin, std::string_view name)
{
    const bool held = settings_.erase(origin, name);
    if (SiteSettings::canRemember(origin) && SiteSettings::isWord(name))
        record({std::string(origin), std::string(name), std::nullopt});
    return held;
}

void SiteStore::record(SiteChange change)
{
    if (!writer_)
        return;
    {
        const std::lock_guard queue(writer_->queue);
        writer_->pending.push_back(std::move(change));
    }
    if (timer_)
        g_source_remove(timer_);
    timer_ = g_timeout_add(settleMilliseconds, settle, this);
}

gboolean SiteStore::settle(gpointer self) noexcept
{
    auto* store = static_cast<SiteStore*>(self);
    store->timer_ = 0;
    if (store->writing_)
        store->again_ = true;
    else
        store->startWrite();
    return G_SOURCE_REMOVE;
}

void SiteStore::startRead()
{
    if (writer_)
        startJob(false);
}

void SiteStore::startWrite()
{
    writing_ = true;
    startJob(true);
}

void SiteStore::startJob(bool write)
{
    auto* job = new WriteJob{writer_, self_, write};
    GTask* task = g_task_new(nullptr, nullptr, writeEnded, job);
    // Freed with the task, after writeEnded.
    g_task_set_task_data(task, job, [](gpointer data) { delete static_cast<WriteJob*>(data); });
    g_task_run_in_thread(task, writeInThread);
    g_object_unref(task);
}

void SiteStore::writeEnded(GObject*, GAsyncResult* result, gpointer job) noexcept
{
    const std::unique_ptr<Written> written(
        static_cast<Written*>(g_task_propagate_pointer(G_TASK(result), nullptr)));
    const WriteJob& ended = *static_cast<WriteJob*>(job);
    SiteStore* store = *ended.store;
    if (!store)
        return;
    if (ended.write)
        store->writing_ = false;
    if (!store->writer_)
        return;
    // The file as written or read, with what this instance changed since: the other instances'
    // choices arrive here. A result older than another that is on its way or was used (a write
    // that the end's flush overtook) is not used.
    if (written && written->order > store->lastWrite_ &&
        written->order == store->writer_->writes.load())
    {
        store->lastWrite_ = written->order;
        store->settings_ = std::move(written->file);
        const std::lock_guard queue(store->writer_->queue);
        for (const SiteChange& change : store->writer_->inFlight)
            store->settings_.apply(change);
        for (const SiteChange& change : store->writer_->pending)
            store->settings_.apply(change);
    }
    if (ended.write && store->again_)
    {
        store->again_ = false;
        store->startWrite();
    }
}

void SiteStore::flush() noexcept
{
    if (timer_)
    {
        g_source_remove(timer_);
        timer_ = 0;
    }
    again_ = false;
    if (!writer_)
        return;
    try
    {
        if (std::optional<Written> written = writePending(*writer_))
        {
            lastWrite_ = written->order;
            settings_ = std::move(written->file);
        }
    }
    catch (...)
    {
        logLine("The site settings could not be written: out of memory");
    }
}

bool SiteStore::settled() const noexcept
{
    return timer_ == 0 && !writing_;
}
} // namespace quillmere
