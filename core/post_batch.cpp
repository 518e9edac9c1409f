// Splitting the page's batch of posts back into its texts.
#include "core/post_batch.hpp"

#include <cstdint>

namespace quillmere
{
namespace
{
// The UTF-8 bytes and the UTF-16 code units of the character that starts with `lead`: a
// character beyond the basic plane is two units (a surrogate pair) in script. A byte that
// cannot start a character counts as one of each: the engine hands over valid UTF-8, so this
// only keeps the walk going over text it never sends.
struct Character
{
    std::size_t bytes;
    std::size_t units;
};

Character characterAt(unsigned char lead) noexcept
{
    if (lead >= 0xf0)
        return {4, 2};
    if (lead >= 0xe0)
        return {3, 1};
    if (lead >= 0xc0)
        return {2, 1};
    return {1, 1};
}
} // namespace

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
            const Character character = characterAt(static_cast<unsigned char>(batch[at]));
            if (character.units > units || character.bytes > batch.size() - at)
                return std::nullopt;
            units -= character.units;
            at += character.bytes;
        }
        posts.push_back(batch.substr(from, at - from));
    }
    return posts;
}
} // namespace quillmere
