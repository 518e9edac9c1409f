// Lexical Windows path handling: joining pieces and cleaning the result, without touching the
// file system.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

namespace quillmere
{
// Joins the pieces in order: an empty piece adds nothing; after a trailing separator the next
// piece loses its leading separators; after a trailing colon (a bare drive) it follows
// directly; otherwise one backslash goes between. A non-empty result is then cleaned.
std::string joinPath(std::initializer_list<std::string_view> pieces);

// Lexical clean: slashes become backslashes, runs of separators collapse, "." elements go, ".."
// removes the element before it, and no trailing separator remains except after a root. A drive
// ("C:"), share ("\\server\share") or device ("\\?\C:", "\\.\pipe", "\\?\UNC\server\share")
// prefix stays in front. The empty text cleans to ".".
std::string cleanPath(std::string_view path);

// Whether a path names the same place whatever the current folder and drive: a drive followed by
// a separator ("C:\x"), or two leading separators (a share or device path, "\\server\share",
// "\\?\C:\x"). "x", "C:x" (relative to C:'s current folder) and "\x" (the current drive's
// root) are relative.
bool isAbsolutePath(std::string_view path);

// Where the volume of an absolute path lies, as far as its text tells.
enum class PathVolume
{
    relative,   // no volume of its own: "x", "C:x", "\x" (see isAbsolutePath)
    localDrive, // a drive letter: "C:\x", or the same in long form, "\\?\C:\x"
    share,      // a server's share: "\\server\share\x", "\\?\UNC\server\share\x"
    device,     // any other "\\.\" or "\\?\" path: a pipe, a volume by its GUID, a
                // console, or a drive through the device namespace ("\\.\C:\x")
};

// The volume of `path` by its text alone. A drive letter that Windows maps to a share still
// reads as a local drive here; only the system can tell (GetDriveTypeW). The long form counts
// only with backslashes, as the system reads it ("//?/C:/x" is a device path), and only with a
// folder after the drive ("\\?\C:" is the volume itself, a device).
PathVolume volumeOf(std::string_view path);

// The last element of a path (the text after its last separator or drive colon).
std::string_view baseName(std::string_view path);
} // namespace quillmere
