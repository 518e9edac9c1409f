// The short-download check: the announced length that counts, and the reason given.
#include "core/download_length.hpp"

#include "core/text.hpp"

namespace quillmere
{
std::uint64_t comparableLength(std::uint64_t contentLength,
                               std::optional<std::string_view> contentEncoding) noexcept
{
    if (contentEncoding && !equalsIgnoringCase(*contentEncoding, "identity"))
        return 0;
    return contentLength;
}

std::string shortDownloadReason(std::uint64_t announced, std::uint64_t received)
{
    if (received >= announced)
        return {};
    return "only " + std::to_string(received) + " of " + std::to_string(announced) +
           " bytes arrived";
}
} // namespace quillmere
