// SHA-256 against the FIPS 180-2 example messages and, around the padding's block boundaries,
// digests computed with Python's hashlib; and the same digest however the input is split.
#include "core/sha256.hpp"

#include <gtest/gtest.h>

#include <string_view>
#include <vector>

namespace quillmere
{
namespace
{
// Compares the hex digests of whole messages with known ones, then feeds one message in pieces to
// a Sha256 object and expects the digest of the one-shot call. bytesOf views a text's characters
// as bytes without copying, so the text must outlive the span; the case table holds the messages
// for the whole loop. The second test needs no known digest, only that both routes agree.
std::span<const std::uint8_t> bytesOf(std::string_view text)
{
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

TEST(Sha256, PublishedAndBoundaryDigests)
{
    struct Case
    {
        std::string message;
        const char* digest;
    };
    // Padding adds at least nine bytes, a marker and an eight-byte length, so 119 + 9 = 128 fills
    // two blocks exactly. A million bytes are 15625 full blocks, which leaves the padding a block
    // of its own.
    const Case cases[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {"abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqr"
         "lmnopqrsmnopqrstnopqrstu",
         "cf5b16a778af8380036ce59e7b0492370b249b11e8f07a51afac45037afee9d1"},
        {std::string(1000000, 'a'),
         "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
        // 55 bytes leave room for the length in one block, 56 do not; 64 fill a block exactly.
        {std::string(55, 'a'), "9f4390f8d30c2dd92ec9f095b65e2b9ae9b0a925a5258e241c9f1e910f734318"},
        {std::string(56, 'a'), "b35439a4ac6f0948b6d6f9e3c6af0f5f590ce20f1bde7090ef7970686ec6738a"},
        {std::string(63, 'a'), "7d3e74a05d7db15bce4ad9ec0658ea98e3f06eeecf16b4c6fff2da457ddc2f34"},
        {std::string(64, 'a'), "ffe054fe7ae0cb6dc65c3af9b61d5209f439851db43d0ba5997337df154668eb"},
        {std::string(65, 'a'), "635361c48bb9eab14198e76ea8ab7f1a41685d6ad62aa9146d301d4f17eb0ae0"},
        {std::string(119, 'a'), "31eba51c313a5c08226adf18d4a359cfdfd8d2e816b13f4af952f7ea6584dcfb"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(hexDigest(sha256(bytesOf(c.message))), c.digest) << c.message.size() << " bytes";
}

TEST(Sha256, PiecesGiveTheDigestOfTheWhole)
{
    std::vector<std::uint8_t> message(300);
    // The cast wraps at 256 (index 36 gives 255, index 37 gives 6), and bytes 64 apart differ, so
    // swapped or repeated blocks would not go unnoticed.
    for (std::size_t i = 0; i < message.size(); ++i)
        message[i] = static_cast<std::uint8_t>(i * 7 + 3);
    const Sha256::Digest whole = sha256(message);
    for (const std::size_t piece : {1u, 3u, 63u, 64u, 65u, 129u})
    {
        Sha256 hash;
        // The last piece is usually short: 300 bytes in pieces of 129 end with 42. Without the
        // min, subspan would reach past the end.
        for (std::size_t at = 0; at < message.size(); at += piece)
            hash.add(std::span(message).subspan(at, std::min(piece, message.size() - at)));
        EXPECT_EQ(hash.finish(), whole) << "pieces of " << piece;
    }
}
} // namespace
} // namespace quillmere
