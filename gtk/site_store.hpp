// The per-site settings of the profile (permissions, zoom levels, the schemes a site may open in
// another program), shared by the features of a browser control and by every instance of the
// shell on the same profile. Each instance keeps a copy in memory and records its own changes;
// once they settle, a worker thread applies them to "site-settings.txt" as the file is then,
// under a lock in the profile folder, so no instance's choice overwrites another's. When the file
// changes, a worker thread reads it again, so another instance's choices reach this one.
#pragma once

#include "core/site_settings.hpp"

#include <gio/gio.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace quillmere
{
class SiteStore
{
  public:
    // The file's name in the profile folder, and the lock file's beside it.
    static constexpr const char* fileName = "site-settings.txt";
    static constexpr const char* lockName = "site-settings.lock";
    // How long changes must pause before they are written: one write for a burst of zoom steps.
    static constexpr guint settleMilliseconds = 400;

    SiteStore();
    SiteStore(const SiteStore&) = delete;
    SiteStore& operator=(const SiteStore&) = delete;
    // Writes what is still pending (see `flush`).
    ~SiteStore();

    // Reads the settings kept in `folder` (the profile) and keeps changes there; with an empty
    // folder, or before this is called, changes are kept in memory only. A file that cannot be
    // read (not a regular file, larger than any store writes, or not a settings file at all)
    // starts an empty store and is never written over: the first change keeps it aside, as
    // "site-settings.txt.unreadable-<time>", and starts a new file from the settings this
    // instance last read or wrote there (none, when the file was unreadable from the start).
    void useProfileFolder(const std::string& folder);

    // The settings as this instance last read them, with its own changes since. Another
    // instance's changes arrive once the file has been read again after it changed.
    const SiteSettings& settings() const noexcept { return settings_; }
    std::optional<std::string> get(std::string_view origin, std::string_view name) const
    {
        return settings_.get(origin, name);
    }

    // Change a setting now and in the file once changes settle; false when the setting cannot
    // be kept (see SiteSettings). A change that cannot be written is logged and tried again with
    // the next write; it stays in memory meanwhile.
    bool set(std::string_view origin, std::string_view name, std::string_view value);
    bool erase(std::string_view origin, std::string_view name);

    // Writes the pending changes now, on this thread, after any write in progress: for the end
    // of the shell.
    void flush() noexcept;

    // Whether every change made so far is in the file (or could not be written and was logged).
    bool settled() const noexcept;

    // What the worker threads share with the store: where to write, and what.
    struct Writer;

  private:
    void record(SiteChange change);
    void startWrite();
    static gboolean settle(gpointer self) noexcept;
    static void writeEnded(GObject*, GAsyncResult* result, gpointer job) noexcept;
    static void fileChanged(GFileMonitor*, GFile*, GFile*, GFileMonitorEvent event,
                            gpointer self) noexcept;
    void startRead();
    // A write (or a read) of the file on a worker thread; writeEnded takes its result.
    void startJob(bool write);
    void stopWatching() noexcept;

    SiteSettings settings_;
    std::shared_ptr<Writer> writer_; // null: kept in memory only
    // Cleared by the destructor, so a write that ends later finds no store to refresh.
    std::shared_ptr<SiteStore*> self_;
    GFileMonitor* monitor_ = nullptr; // one reference of ours, while there is a file to watch
    guint timer_ = 0;
    bool writing_ = false;        // a write is in flight on a worker thread
    bool again_ = false;          // changes settled while it was
    std::uint64_t lastWrite_ = 0; // the file's last write or read whose settings are in memory
};
} // namespace quillmere
