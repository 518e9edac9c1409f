// Builds small PE32+ DLL files in memory for the header reader's tests and fuzz seeds: headers,
// one read/write/execute section at RVA 0x1000, and directories placed where a test wants them.
#pragma once

#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

namespace quillmere::test
{
class PeBuilder
{
  public:
    static constexpr std::uint64_t imageBase = 0x180000000;
    static constexpr std::uint32_t sectionRva = 0x1000;
    static constexpr std::uint32_t sectionSize = 0x1000;
    static constexpr std::uint32_t headersSize = 0x400;
    // File offsets of the headers.
    static constexpr std::size_t ntHeaders = 0x40;
    static constexpr std::size_t fileHeader = ntHeaders + 4;
    static constexpr std::size_t optionalHeader = fileHeader + 20;
    static constexpr std::size_t sectionTable = optionalHeader + 240;

    PeBuilder() : file_(headersSize + sectionSize, 0)
    {
        file_[0] = 'M';
        file_[1] = 'Z';
        set<std::uint32_t>(0x3c, ntHeaders);
        set<std::uint32_t>(ntHeaders, 0x00004550);
        set<std::uint16_t>(fileHeader, 0x8664);
        set<std::uint16_t>(fileHeader + 2, 1);       // sections
        set<std::uint16_t>(fileHeader + 16, 240);    // optional header size
        set<std::uint16_t>(fileHeader + 18, 0x2022); // DLL, large-address aware, executable
        set<std::uint16_t>(optionalHeader, 0x20b);
        set<std::uint64_t>(optionalHeader + 24, imageBase);
        set<std::uint32_t>(optionalHeader + 32, 0x1000); // section alignment
        set<std::uint32_t>(optionalHeader + 36, 0x200);  // file alignment
        set<std::uint32_t>(optionalHeader + 56, sectionRva + sectionSize);
        set<std::uint32_t>(optionalHeader + 60, headersSize);
        set<std::uint32_t>(optionalHeader + 108, 16);
        std::memcpy(file_.data() + sectionTable, ".text", 5);
        set<std::uint32_t>(sectionTable + 8, sectionSize);
        set<std::uint32_t>(sectionTable + 12, sectionRva);
        set<std::uint32_t>(sectionTable + 16, sectionSize);
        set<std::uint32_t>(sectionTable + 20, headersSize);
        set<std::uint32_t>(sectionTable + 36, 0xe0000020); // code; read, write, execute
    }

    // Writes `value` at file offset `offset`.
    template <typename T> PeBuilder& set(std::size_t offset, T value)
    {
        std::memcpy(file_.data() + offset, &value, sizeof value);
        return *this;
    }
    // Writes `value` into the section at `rva`.
    template <typename T> PeBuilder& at(std::uint32_t rva, T value)
    {
        return set(rva - sectionRva + headersSize, value);
    }
    PeBuilder& text(std::uint32_t rva, std::string_view value)
    {
        std::memcpy(file_.data() + (rva - sectionRva + headersSize), value.data(), value.size());
        file_[rva - sectionRva + headersSize + value.size()] = 0;
        return *this;
    }
    PeBuilder& directory(std::size_t index, std::uint32_t rva, std::uint32_t size)
    {
        set(optionalHeader + 112 + index * 8, rva);
        return set(optionalHeader + 112 + index * 8 + 4, size);
    }
    PeBuilder& entryPoint(std::uint32_t rva) { return set(optionalHeader + 16, rva); }

    const std::vector<std::uint8_t>& bytes() const { return file_; }

  private:
    std::vector<std::uint8_t> file_;
};

} // namespace quillmere::test
