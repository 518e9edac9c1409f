// How long a download should be, as its server announced it, and the check made when the
// engine says it finished: a short file is no use (the shell cannot resume it), so it counts as
// failed (core/download_length).
#pragma once

#include <webkit2/webkit2.h>

#include <cstdint>
#include <string>

namespace quillmere
{
// How many bytes the server announced for `download`, or 0 when they cannot be compared with
// the bytes that arrived (see comparableLength).
std::uint64_t announcedLength(WebKitDownload* download) noexcept;

// Why `download`, which the engine says finished, is short ("only 1000 of 200000 bytes
// arrived"), or empty when it is whole: in English for the log, and `inUserLanguage` for the
// download bar, in the user's language with the count's plural form.
std::string shortfall(WebKitDownload* download, bool inUserLanguage = false);
} // namespace quillmere
