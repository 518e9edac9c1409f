// SHA-256 (FIPS 180-4) of a byte sequence, fed in pieces.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>

namespace quillmere
{
class Sha256
{
  public:
    using Digest = std::array<std::uint8_t, 32>;

    Sha256();
    // Appends bytes to the message; may be called any number of times before `finish`.
    void add(std::span<const std::uint8_t> bytes);
    // The digest of everything added. The object is spent afterwards.
    Digest finish();

  private:
    void compress(const std::uint8_t* block);

    std::array<std::uint32_t, 8> state_;
    std::array<std::uint8_t, 64> block_{};
    std::size_t blockUsed_ = 0;
    std::uint64_t length_ = 0;
};

Sha256::Digest sha256(std::span<const std::uint8_t> bytes);

// The digest as 64 lower-case hexadecimal digits.
std::string hexDigest(const Sha256::Digest& digest);
} // namespace quillmere
