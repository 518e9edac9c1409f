// The length a download's response announced, read from the engine, and the check against the
// bytes received.
#include "gtk/download_length.hpp"

#include "core/download_length.hpp"

#include <optional>

namespace quillmere
{
std::uint64_t announcedLength(WebKitDownload* download) noexcept
{
    WebKitURIResponse* response = webkit_download_get_response(download);
    if (!response)
        return 0;
    SoupMessageHeaders* headers = webkit_uri_response_get_http_headers(response);
    const char* encoding =
        headers ? soup_message_headers_get_one(headers, "Content-Encoding") : nullptr;
    return comparableLength(webkit_uri_response_get_content_length(response),
                            encoding ? std::optional<std::string_view>(encoding) : std::nullopt);
}

std::string shortfall(WebKitDownload* download)
{
    return shortDownloadReason(announcedLength(download),
                               webkit_download_get_received_data_length(download));
}
} // namespace quillmere
