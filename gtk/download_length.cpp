// The length a download's response announced, read from the engine, and the check against the
// bytes received.
#include "gtk/download_length.hpp"

#include "gtk/translation.hpp"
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

std::string shortfall(WebKitDownload* download, bool inUserLanguage)
{
    const std::uint64_t announced = announcedLength(download);
    const std::uint64_t received = webkit_download_get_received_data_length(download);
    std::string reason = shortDownloadReason(announced, received);
    if (reason.empty() || !inUserLanguage)
        return reason;
    // The plural form follows the last number shown; gettext's count is a long, and above that
    // every language has its plural form already.
    const gulong count = announced > G_MAXLONG ? G_MAXLONG : static_cast<gulong>(announced);
    return formatText(g_dngettext(GETTEXT_PACKAGE, "only %s of %s byte arrived",
                                  "only %s of %s bytes arrived", count),
                      std::to_string(received).c_str(), std::to_string(announced).c_str());
}
} // namespace quillmere
