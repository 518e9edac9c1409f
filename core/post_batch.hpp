// The texts a page posted in one go: the page's channel hands the engine the posts of one task
// as one text, each post as its length in UTF-16 code units (as script counts it), a colon and
// the post itself. The host gets that text as UTF-8 and splits it back into the posts, whole
// (NULs, colons and digits included).
#pragma once

#include <optional>
#include <string_view>
#include <vector>

namespace quillmere
{
// The posts in `batch` (UTF-8, views into it), in order; nullopt when it is not made of whole
// posts as above: a length that is not decimal digits and a colon, that runs past the end, or
// that ends inside a character, or text that is not valid UTF-8.
std::optional<std::vector<std::string_view>> splitPostBatch(std::string_view batch);
} // namespace quillmere
