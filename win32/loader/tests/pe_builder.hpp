// Builds small PE32+ DLL files in memory for the image reader's tests and fuzz seeds: headers,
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

// Where richImage() puts things.
namespace rich
{
inline constexpr std::uint32_t code = 0x1000;          // one `ret`
inline constexpr std::uint32_t relocated = 0x1200;     // holds imageBase + code
inline constexpr std::uint32_t firstSlot = 0x13a0;     // import address table
inline constexpr std::uint32_t forwarderText = 0x1480; // "kernel32.GetTickCount"
inline constexpr std::uint32_t functionTable = 0x1600; // one entry
} // namespace rich

// An image with every directory the reader knows: one relocation, imports from kernel32.dll by
// name and by ordinal, two exports (CreateCoreWebView2EnvironmentWithOptions and the forwarded
// "Forwarded"), one TLS callback and a one-entry function table.
inline PeBuilder richImage()
{
    using namespace rich;
    constexpr std::uint64_t base = PeBuilder::imageBase;
    PeBuilder image;
    image.at<std::uint8_t>(code, 0xc3).entryPoint(code);

    image.at<std::uint64_t>(relocated, base + code)
        .at<std::uint32_t>(0x1100, 0x1000) // block for page 0x1000
        .at<std::uint32_t>(0x1104, 12)
        .at<std::uint16_t>(0x1108, (10 << 12) | (relocated - 0x1000))
        .at<std::uint16_t>(0x110a, 0) // padding entry
        .directory(5, 0x1100, 12);

    image
        .at<std::uint32_t>(0x1300, 0x1380)    // lookup table
        .at<std::uint32_t>(0x130c, 0x1360)    // module name
        .at<std::uint32_t>(0x1310, firstSlot) // address table; then an all-zero descriptor
        .text(0x1360, "kernel32.dll")
        .text(0x13c2, "GetTickCount") // after a two-byte hint
        .at<std::uint64_t>(0x1380, 0x13c0)
        .at<std::uint64_t>(0x1388, (std::uint64_t{1} << 63) | 5)
        .at<std::uint64_t>(firstSlot, 0x13c0)
        .at<std::uint64_t>(firstSlot + 8, (std::uint64_t{1} << 63) | 5)
        .directory(1, 0x1300, 40);

    image
        .at<std::uint32_t>(0x1414, 2) // functions
        .at<std::uint32_t>(0x1418, 2) // names
        .at<std::uint32_t>(0x141c, 0x1440)
        .at<std::uint32_t>(0x1420, 0x1450)
        .at<std::uint32_t>(0x1424, 0x1460)
        .at<std::uint32_t>(0x1440, code)
        .at<std::uint32_t>(0x1444, forwarderText)
        .at<std::uint32_t>(0x1450, 0x14a0)
        .at<std::uint32_t>(0x1454, 0x1470)
        .at<std::uint16_t>(0x1460, 0)
        .at<std::uint16_t>(0x1462, 1)
        .text(0x1470, "Forwarded")
        .text(forwarderText, "kernel32.GetTickCount")
        .text(0x14a0, "CreateCoreWebView2EnvironmentWithOptions")
        .directory(0, 0x1400, 0x100);

    image
        .at<std::uint64_t>(0x1518, base + 0x1540) // callback list
        .at<std::uint64_t>(0x1540, base + code)
        .directory(9, 0x1500, 40);

    image.at<std::uint32_t>(functionTable, code)
        .at<std::uint32_t>(functionTable + 4, code + 1)
        .at<std::uint32_t>(functionTable + 8, 0x1610)
        .at<std::uint32_t>(0x1610, 1)
        .directory(3, functionTable, 12);
    return image;
}
} // namespace quillmere::test
