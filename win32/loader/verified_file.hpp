// Loads a DLL held in memory through the system loader, by way of a per-user file that is
// written once, named after the bytes' SHA-256, and checked against the bytes before every load.
#pragma once

#include <windows.h>

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace quillmere
{
struct LibraryRelease
{
    void operator()(HMODULE module) const noexcept { FreeLibrary(module); }
};
using LibraryOwner = std::unique_ptr<std::remove_pointer_t<HMODULE>, LibraryRelease>;

// Why a load failed. `text` names the step and its file ("cannot write C:\...\x.dll"); when
// `systemCode` is not 0, the system's message for that code completes the reason (the caller
// adds ": " and the message, since that wording lives with the Win32 text helpers).
struct FileLoadError
{
    std::string text;
    DWORD systemCode = 0;
};

struct FileLoad
{
    LibraryOwner library; // null on failure
    std::wstring path;    // the file's full path, once it is known
    FileLoadError error;  // meaningful only when `library` is null
    // What was found wrong and put right on the way, one line each for the log: the path, what
    // was wrong and what was done ("... lets other accounts change it: written again").
    std::vector<std::string> repairs;
};

// Loads `image`, the bytes of a DLL for x86-64, from `<folder>\<stem>-<SHA-256 in hex>.dll`.
// `folder` must be absolute and on a local volume (isOnLocalVolume); when missing it is created
// private to the current user (owned by the user, a protected DACL granting only the user). An
// existing one is refused when it is a link, junction or mount point, or another account owns it
// (the user, the system and the administrators may); one that the user owns is made private as
// above, and one whose DACL lets other accounts change it and that cannot be made private is
// refused. The temporary files that killed writers left are deleted every time. The file is
// written (atomically, through a temporary file in the same folder) when it is missing, holds
// other bytes, or is owned by another account or changeable by one (the user, the system and the
// administrators may), and it is loaded only after its content, read through a handle that
// denies writing and deleting until the load has returned, equals `image`; a file that is a link
// is refused, and one with a reparse point that keeps its name (compression, deduplication, a
// cloud placeholder) is read as a plain file. A folder at the file's name, or a file at the
// folder's, is moved aside to "<name>.moved-aside" (or "-2", ...) when the user owns it, and
// refused otherwise. What was put right is listed in `repairs`. The system is given that handle's
// final path, which must be on a local volume (isOnLocalVolume). Its own imports come from the
// system folder only. After a load, the other
// `<stem>-<hex>.dll` copies in `folder` are deleted where they can be. An image that is not a DLL
// for x86-64, or is cut short, is refused before anything is written.
FileLoad loadThroughVerifiedFile(std::span<const std::uint8_t> image, std::wstring_view folder,
                                 std::wstring_view stem) noexcept;

// Whether `path` (absolute) lies on a local volume: a drive letter, plain or in long form
// ("\\?\C:\x"), that the system does not map to a share. Shares and device paths are not.
bool isOnLocalVolume(std::wstring_view path);

// The file name that `loadThroughVerifiedFile` gives `image`: "<stem>-<SHA-256 in hex>.dll".
std::wstring verifiedFileName(std::span<const std::uint8_t> image, std::wstring_view stem);
} // namespace quillmere
