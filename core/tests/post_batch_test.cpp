// The page's batches of posts: split back whole, and refused when they are not made of posts.
#include "core/post_batch.hpp"

#include <gtest/gtest.h>

#include <string>

namespace quillmere
{
namespace
{
using namespace std::string_literals;
using namespace std::string_view_literals;
using Posts = std::vector<std::string_view>;

TEST(PostBatch, SplitsIntoThePostsAsScriptCountedThem)
{
    const struct
    {
        std::string batch;
        Posts posts;
    } cases[] = {
        {"", {}},
        {"0:", {""}},
        {"5:hello", {"hello"}},
        {"2:ab0:3:cde", {"ab", "", "cde"}},
        // What a post holds is never read as framing.
        {"4:3:ab1::", {"3:ab", ":"}},
        {"3:a\0b2:\0\0"s, {"a\0b"sv, "\0\0"sv}},
        // "é" and "€" are one unit each, "😀" (beyond the basic plane) two; an unpaired
        // surrogate comes as U+FFFD, one unit.
        {"3:é!€2:😀1:\xef\xbf\xbd", {"é!€", "😀", "\xef\xbf\xbd"}},
        {"9:{\"id\":1}\n", {"{\"id\":1}\n"}},
    };
    for (const auto& c : cases)
    {
        const auto posts = splitPostBatch(c.batch);
        ASSERT_TRUE(posts) << c.batch;
        EXPECT_EQ(*posts, c.posts) << c.batch;
    }
}

TEST(PostBatch, RefusesWhatIsNotMadeOfWholePosts)
{
    for (const std::string& batch : {
             "hello"s,                  // no length
             ":hello"s,                 // an empty length
             "5hello"s,                 // no colon
             "6:hello"s,                // runs past the end
             "5:hello4"s,               // a second length with no colon
             "-1:x"s,                   // not digits
             " 1:x"s,                   // nor spaces
             "1:\xf0\x9f\x98\x80"s,     // ends inside a surrogate pair
             "2:\xe2\x82"s,             // ends inside a character's bytes
             "1:\x80"s,                 // not UTF-8
             "99999999999999999999:x"s, // more digits than any length
             "18446744073709551617:x"s, // past 64 bits
         })
        EXPECT_FALSE(splitPostBatch(batch)) << batch;
}
} // namespace
} // namespace quillmere
