// Download names claimed exclusively in the download folder, and released only while they still
// hold what was claimed.
#include "gtk/download_folder.hpp"

#include "core/download_names.hpp"

#include <glib.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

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
} // namespace

std::string downloadFolder()
{
    if (const char* folder = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD))
        return folder;
    gchar* fallback = g_build_filename(g_get_home_dir(), "Downloads", nullptr);
    std::string folder = fallback;
    g_free(fallback);
    return folder;
}

void ReservedDownload::releasePartial() const
{
    release(path + partialSuffix, partial);
    release(path + partialSuffix + backupSuffix, partial);
    release(path + partialSuffix + backupSuffix, backup);
}

void ReservedDownload::releaseFile() const
{
    release(path, file);
}

void ReservedDownload::removeDownloaded(std::uint64_t size) const
{
    struct stat status
    {
    };
    if (lstat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode) &&
        static_cast<std::uint64_t>(status.st_size) == size)
        ::unlink(path.c_str());
}

ReservedDownload reserveDownload(const std::string& folder, std::string_view suggested)
{
    ReservedDownload reserved;
    reserved.folder = folder;
    g_mkdir_with_parents(folder.c_str(), 0700);
    reserved.name = safeDownloadName(suggested);
    for (unsigned n = 0; n <= maximumNumber; ++n)
    {
        const std::string path = folder + "/" + numberedDownloadName(reserved.name, n);
        Claim file = claim(path);
        if (!file.created)
        {
            reserved.error = file.error;
            if (reserved.error != EEXIST)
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
            reserved.error = partial.created ? backup.error : partial.error;
            if (reserved.error != EEXIST)
                break;
            continue;
        }
        reserved.path = path;
        reserved.file = file;
        reserved.partial = partial;
        reserved.backup = backup;
        reserved.error = 0;
        return reserved;
    }
    return reserved;
}
} // namespace quillmere
