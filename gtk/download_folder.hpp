// Names claimed in the user's download folder. Each download is saved under a name that no file
// had: the name is created empty for it alone before the engine may write there, and so are the
// names of the engine's working files beside it, so that nothing of the user's is ever
// overwritten, and what a download that fails leaves behind goes without touching anyone else's.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <string_view>

namespace quillmere
{
// The user's download folder: the desktop's setting, else ~/Downloads.
std::string downloadFolder();

// A file created empty for us alone; `created` is false when the name was taken or the file
// could not be made (`error` says why).
struct Claim
{
    bool created = false;
    int error = 0;
    dev_t device = 0;
    ino_t inode = 0;
};

// The names claimed for one download: its file, and the engine's partial file and that one's
// backup beside it.
struct ReservedDownload
{
    std::string folder;
    std::string name; // the safe name asked for, before any number was added
    std::string path; // empty when no name could be claimed
    Claim file;
    Claim partial;
    Claim backup;
    int error = 0; // why no name could be claimed

    bool reserved() const noexcept { return file.created; }
    // The engine's working files go, if they are still the files claimed for them.
    void releasePartial() const;
    // The download's own name goes, if it still holds the empty file claimed for it.
    void releaseFile() const;
    // What the download left under its name goes, if it is still what the engine wrote there:
    // a regular file of `size` bytes. The name was claimed for the download, so nothing of the
    // user's was ever under it.
    void removeDownloaded(std::uint64_t size) const;
};

// Claims a name in `folder` (made if missing) for a file a server suggested to call
// `suggested`: its safe form, else the first of its numbered forms whose names are all free.
// Past a number no folder a person keeps reaches, or at any error but a name taken, it gives up:
// `reserved()` is false and `error` says why.
ReservedDownload reserveDownload(const std::string& folder, std::string_view suggested);
} // namespace quillmere
