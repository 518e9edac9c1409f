// The launch sequence's Linux-specific decisions, as pure functions: where the browser profile
// and the HTTP cache live, whether a folder is private enough to hold them, and what the
// fallback, no-display and refused-folder messages say.
#pragma once

#include <string>
#include <string_view>

namespace quillmere
{
namespace detail
{
// A base directory of the XDG rules: `value` when it is an absolute path (the rules ignore a
// relative one), else HOME followed by `inHome`; trailing slashes dropped, then "Quillmere".
inline std::string xdgFolder(std::string_view value, std::string_view home, std::string_view inHome)
{
    std::string folder;
    if (!value.empty() && value.front() == '/')
        folder = value;
    else
    {
        folder = home;
        if (!folder.empty() && folder.back() != '/')
            folder += '/';
        folder += inHome;
    }
    while (folder.size() > 1 && folder.back() == '/')
        folder.pop_back();
    if (folder != "/")
        folder += '/';
    folder += "Quillmere";
    return folder;
}
} // namespace detail

// The per-user data folder followed by "Quillmere" and "WebView": XDG_DATA_HOME when it is an
// absolute path, else HOME's ".local/share". With neither, the relative
// ".local/share/Quillmere/WebView", which `isAbsoluteFolder` refuses.
inline std::string linuxProfileFolder(std::string_view xdgDataHome, std::string_view home)
{
    return detail::xdgFolder(xdgDataHome, home, ".local/share") + "/WebView";
}

// The per-user cache folder followed by "Quillmere", where the HTTP cache lives apart from the
// profile (so a cleaner of caches may empty it): XDG_CACHE_HOME when it is an absolute path,
// else HOME's ".cache".
inline std::string linuxCacheFolder(std::string_view xdgCacheHome, std::string_view home)
{
    return detail::xdgFolder(xdgCacheHome, home, ".cache");
}

// What the shell found at a profile or cache folder after making sure it exists. A symbolic link
// is followed: these are its target's.
struct FolderFound
{
    bool directory = false; // false when no folder could be made or opened there
    unsigned owner = 0;     // the owner's user id
    unsigned mode = 0;      // the permission bits
};

// Whether a folder may hold the user's cookies, history and cache.
enum class FolderVerdict
{
    use,              // the user's own and closed to everyone else
    narrow,           // the user's own, but others may read or enter it: made 0700, then used
    relative,         // refused: a relative path lands wherever the shell was started from
    unavailable,      // refused: no folder could be made, opened or narrowed there
    otherOwner,       // refused: another account owns it and can read and change it
    writableByOthers, // refused: other accounts can write in it, so what is there is not the
                      // user's alone, and narrowing it now would not undo what they put there
    inUse, // refused for this run: another shell has it and cannot be reached, and the engine's
           // files would be written by both
};

// Checked before anything is made at `path`.
inline bool isAbsoluteFolder(std::string_view path)
{
    return !path.empty() && path.front() == '/';
}

// The verdict on a folder that `found` describes, for the user with id `user`. A link's target
// is judged (and narrowed) like a folder: the user chose where their profile lives, not who
// may read it.
inline FolderVerdict folderVerdict(const FolderFound& found, unsigned user)
{
    if (!found.directory)
        return FolderVerdict::unavailable;
    if (found.owner != user)
        return FolderVerdict::otherOwner;
    if ((found.mode & 022) != 0)
        return FolderVerdict::writableByOthers;
    if ((found.mode & 077) != 0)
        return FolderVerdict::narrow;
    return FolderVerdict::use;
}

// The one log line for a refused folder: what it is ("profile folder"), where, why, and what the
// shell does `instead`. Empty for a folder that is used.
inline std::string refusedFolderMessage(std::string_view what, std::string_view path,
                                        FolderVerdict verdict, std::string_view instead)
{
    std::string_view why;
    switch (verdict)
    {
    case FolderVerdict::use:
    case FolderVerdict::narrow:
        return {};
    case FolderVerdict::relative:
        why = "is not an absolute path (no home folder is known)";
        break;
    case FolderVerdict::unavailable:
        why = "could not be made private";
        break;
    case FolderVerdict::otherOwner:
        why = "belongs to another account";
        break;
    case FolderVerdict::writableByOthers:
        why = "can be written by other accounts";
        break;
    case FolderVerdict::inUse:
        why = "is in use by another Quillmere that this one cannot reach";
        break;
    }
    std::string line = "The ";
    line += what;
    line += " \"";
    line += path;
    line += "\" ";
    line += why;
    line += "; ";
    line += instead;
    return line;
}

// The fallback message on Linux: the same two paragraphs, naming the engine the shell needs.
inline std::string linuxFallbackMessage()
{
    return "This computer needs the WebKitGTK web engine to run the Quillmere app.\n\nQuillmere "
           "will open in your web browser instead. You can install WebKitGTK (libwebkit2gtk-4.1) "
           "with your system's package manager and then open the app again.";
}

// The one log line when there is no display at all: nothing can be shown, and a browser started
// now would have no display either.
inline constexpr std::string_view linuxNoDisplayMessage =
    "Quillmere needs a graphical session to show its window: no display could be opened "
    "(DISPLAY and WAYLAND_DISPLAY name none that answers)";
} // namespace quillmere
