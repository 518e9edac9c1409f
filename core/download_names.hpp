// The names downloads are saved under: a server's suggestion made safe to create in the user's
// download folder, and the numbered forms that keep an existing file from being replaced. Pure
// text rules, kept apart from GTK.
#pragma once

#include <string>
#include <string_view>

namespace quillmere
{
// The name given when a server suggests nothing usable.
inline constexpr std::string_view defaultDownloadName = "download";

// A single file name made from `suggested`, which a server chose and is not trusted: only the
// part after the last '/' or '\\' is kept; control characters, the marks that reverse the
// direction of text (they disguise an extension), bytes that are not UTF-8 and leading dots and
// spaces are dropped, and trailing spaces and dots are trimmed, so the result is never "." or
// "..", never hidden and never a path. It is at most `maximumDownloadNameBytes` bytes, cut at a
// character boundary and keeping a short extension. Empty results give `defaultDownloadName`.
std::string safeDownloadName(std::string_view suggested);

// Room is left in a file name (255 bytes on Linux) for " (n)" and a suffix the engine adds.
inline constexpr std::size_t maximumDownloadNameBytes = 200;

// `name` with " (n)" before its extension: "report (2).txt", "notes (1)", "site (3).tar.gz".
// 0 gives `name` itself.
std::string numberedDownloadName(std::string_view name, unsigned n);
} // namespace quillmere
