// Splitting the page's batch of posts back into its texts.
#include "core/post_batch.hpp"

#include "core/text.hpp"

#include <cstdint>

namespace quillmere
{
std::optional<std::vector<std::string_view>> splitPostBatch(std::string_view batch)
{
    std::vector<std::string_view> posts;
    std::size_t at = 0;
    while (at < batch.size())
    {
        // The length: at least one digit, then a colon. A post is never longer than the
        // batch, so more digits than the batch has bytes cannot be one.
        std::uint64_t units = 0;
        const std::size_t digitsFrom = at;
        while (at < batch.size() && batch[at] >= '0' && batch[at] <= '9')
        {
            if (at - digitsFrom >= 19)
                return std::nullopt;
            units = units * 10 + static_cast<unsigned>(batch[at] - '0');
            ++at;
        }
        if (at == digitsFrom || at == batch.size() || batch[at] != ':')
            return std::nullopt;
        ++at;
        const std::size_t from = at;
        while (units > 0)
        {
            if (at >= batch.size())
                return std::nullopt;
            // A character beyond the basic plane is two units (a surrogate pair) in script. The
            // engine hands over valid UTF-8: bytes that are not were never a page's posts.
            char32_t codePoint = 0;
            const std::size_t bytes = validUtf8Length(batch.substr(at), &codePoint);
            const std::uint64_t characterUnits = codePoint > 0xffff ? 2 : 1;
            if (bytes == 0 || characterUnits > units)
                return std::nullopt;
            units -= characterUnits;
            at += bytes;
        }
        posts.push_back(batch.substr(from, at - from));
    }
    return posts;
}
} // namespace quillmere
