// Whether a download arrived whole. A connection closed early ends a download as if it were
// complete: only the count of bytes tells, compared with the length the server announced, and
// only when that length counts the same bytes the engine counts.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quillmere
{
// The announced length that can be compared with the bytes the engine counts, or 0 when none
// can: `contentLength` is 0 when the server gave none, and a body sent with a
// `contentEncoding` other than "identity" (gzip, say; any case) is counted by its encoded
// bytes while the engine counts the decoded ones. No encoding is `std::nullopt`.
std::uint64_t comparableLength(std::uint64_t contentLength,
                               std::optional<std::string_view> contentEncoding) noexcept;

// Why a download that ended with `received` bytes is no use, as the user reads it ("only 1000
// of 200000 bytes arrived"), or empty when it is whole. `announced` is a comparable length;
// 0 (unknown) never makes a download short.
std::string shortDownloadReason(std::uint64_t announced, std::uint64_t received);
} // namespace quillmere
