// SHA-256 as FIPS 180-4 defines it (section 6.2), on 64-byte blocks.
#include "core/sha256.hpp"

#include <bit>
#include <cstring>

namespace quillmere
{
namespace
{
// One constant for each round, indexed by the round number in compress; changing a value or the
// order changes the digests.
constexpr std::array<std::uint32_t, 64> roundConstants = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2,
};

// Put together byte by byte, so neither the host's byte order nor the pointer's alignment matters:
// 01 02 03 04 gives 0x01020304.
std::uint32_t bigEndian32(const std::uint8_t* bytes)
{
    return (std::uint32_t{bytes[0]} << 24) | (std::uint32_t{bytes[1]} << 16) |
           (std::uint32_t{bytes[2]} << 8) | std::uint32_t{bytes[3]};
}
} // namespace

Sha256::Sha256()
    : state_{0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
             0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19}
{
}

// Mixes one block into state_. It reads exactly 64 bytes from the pointer, so the caller must have
// that many.
void Sha256::compress(const std::uint8_t* block)
{
    std::array<std::uint32_t, 64> w;
    for (std::size_t i = 0; i < 16; ++i)
        w[i] = bigEndian32(block + i * 4);
    // Each entry needs those up to 16 places before it, so the array has to be filled in rising
    // order.
    for (std::size_t i = 16; i < 64; ++i)
    {
        const std::uint32_t s0 =
            std::rotr(w[i - 15], 7) ^ std::rotr(w[i - 15], 18) ^ (w[i - 15] >> 3);
        const std::uint32_t s1 =
            std::rotr(w[i - 2], 17) ^ std::rotr(w[i - 2], 19) ^ (w[i - 2] >> 10);
        w[i] = w[i - 16] + s0 + w[i - 7] + s1;
    }
    // These are copies: state_ keeps its old values until the rounds are done, because they are
    // added back in at the end.
    auto [a, b, c, d, e, f, g, h] = state_;
    for (std::size_t i = 0; i < 64; ++i)
    {
        const std::uint32_t t1 = h + (std::rotr(e, 6) ^ std::rotr(e, 11) ^ std::rotr(e, 25)) +
                                 ((e & f) ^ (~e & g)) + roundConstants[i] + w[i];
        const std::uint32_t t2 =
            (std::rotr(a, 2) ^ std::rotr(a, 13) ^ std::rotr(a, 22)) + ((a & b) ^ (a & c) ^ (b & c));
        // t1 and t2 are taken from the old values first; then each variable receives its neighbour
        // before that neighbour is overwritten, so the order of these lines matters.
        h = g;
        g = f;
        f = e;
        e = d + t1;
        d = c;
        c = b;
        b = a;
        a = t1 + t2;
    }
    const std::array<std::uint32_t, 8> added{a, b, c, d, e, f, g, h};
    for (std::size_t i = 0; i < 8; ++i)
        state_[i] += added[i];
}

void Sha256::add(std::span<const std::uint8_t> bytes)
{
    // This counts the padding that finish adds too, which is why finish works out the length
    // before its first add.
    length_ += bytes.size();
    if (blockUsed_ != 0)
    {
        // Bytes held over go first, to keep the message in order: with 60 held and 10 given, 4
        // complete the block and 6 remain.
        const std::size_t take = std::min(bytes.size(), block_.size() - blockUsed_);
        std::memcpy(block_.data() + blockUsed_, bytes.data(), take);
        blockUsed_ += take;
        bytes = bytes.subspan(take);
        // Returning here keeps blockUsed_, which the last line of this method would otherwise
        // reset to 0.
        if (blockUsed_ < block_.size())
            return;
        compress(block_.data());
        blockUsed_ = 0;
    }
    // Whole blocks are compressed straight from the caller's memory, without a copy through
    // block_.
    while (bytes.size() >= block_.size())
    {
        compress(bytes.data());
        bytes = bytes.subspan(block_.size());
    }
    if (!bytes.empty())
        std::memcpy(block_.data(), bytes.data(), bytes.size());
    // Fewer than 64 bytes are left, so blockUsed_ stays below the block size between calls.
    blockUsed_ = bytes.size();
}

Sha256::Digest Sha256::finish()
{
    // Padding: one 1 bit, zeros up to 56 bytes into a block, then the length in bits.
    const std::uint64_t bits = length_ * 8;
    static constexpr std::uint8_t one[1] = {0x80};
    static constexpr std::uint8_t zeros[64] = {};
    add(one);
    // blockUsed_ already includes the 0x80 byte. For a 3-byte message it is 4, and 52 zeros reach
    // 56; for 60 bytes it is 61, and 59 zeros fill this block and 56 bytes of the next.
    add(std::span(zeros, (block_.size() + 56 - blockUsed_) % block_.size()));
    std::uint8_t lengthBytes[8];
    for (std::size_t i = 0; i < 8; ++i)
        lengthBytes[i] = static_cast<std::uint8_t>(bits >> (56 - 8 * i));
    // These eight bytes complete the last block, so add compresses it and state_ is final before
    // it is read below.
    add(lengthBytes);

    Digest digest;
    for (std::size_t i = 0; i < 8; ++i)
        for (std::size_t j = 0; j < 4; ++j)
            digest[i * 4 + j] = static_cast<std::uint8_t>(state_[i] >> (24 - 8 * j));
    return digest;
}

Sha256::Digest sha256(std::span<const std::uint8_t> bytes)
{
    Sha256 hash;
    hash.add(bytes);
    return hash.finish();
}

std::string hexDigest(const Sha256::Digest& digest)
{
    static constexpr char digits[] = "0123456789abcdef";
    std::string text;
    text.reserve(digest.size() * 2);
    for (const std::uint8_t byte : digest)
    {
        text.push_back(digits[byte >> 4]);
        text.push_back(digits[byte & 0xf]);
    }
    return text;
}
} // namespace quillmere
