// The name under which the running shell of one profile answers later launches on the session
// bus: one name a profile folder, whichever way its path is spelt (a "./" in it, a linked home),
// so every launch on a profile reaches the shell that has it, and shells of other profiles
// (another XDG_DATA_HOME) never answer for each other.
#pragma once

#include <cstdint>
#include <string>

namespace quillmere
{
// Which folder a profile is, as the file system knows it: its device and inode numbers, the
// same for every path that reaches it.
struct FolderIdentity
{
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
};

// "app.quillmere.Shell.p" followed by the first 32 hexadecimal digits of the SHA-256 of
// "<device>:<inode>" in decimal: a valid D-Bus name and GApplication id for any folder.
std::string instanceName(FolderIdentity profileFolder);
} // namespace quillmere
