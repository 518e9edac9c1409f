// Reads the headers of a 64-bit Windows DLL (PE32+), checking every offset and size they name.
#include "win32/loader/pe_image.hpp"

#include <algorithm>
#include <bit>
#include <cstring>

namespace quillmere::pe
{
namespace
{
static_assert(std::endian::native == std::endian::little, "PE fields are read in place");

constexpr std::uint16_t machineAmd64 = 0x8664;
constexpr std::uint16_t optionalMagicPe32Plus = 0x20b;
constexpr std::uint16_t fileExecutableImage = 0x0002;
constexpr std::uint16_t fileDll = 0x2000;
constexpr std::size_t optionalHeaderFixedSize = 112; // up to the data directories
constexpr std::size_t sectionHeaderSize = 40;
constexpr std::size_t maxSections = 96;
constexpr std::size_t securityDirectory = 4; // a file offset, not an RVA; never mapped

// True when [offset, offset + length) lies inside a buffer of `size` bytes.
bool within(std::size_t size, std::uint64_t offset, std::uint64_t length)
{
    // Testing the offset first keeps the subtraction from wrapping, and no sum is formed that
    // could overflow. With size 100, offset 90 and length 20, 20 <= 10 fails; offset 100 with
    // length 0 passes.
    return offset <= size && length <= size - offset;
}

// Checks no bounds: callers must have tested the range with `within` or an equivalent. The copy
// allows any alignment, which matters because the file chooses where its headers start.
template <typename T> T load(std::span<const std::uint8_t> bytes, std::size_t offset)
{
    T value;
    std::memcpy(&value, bytes.data() + offset, sizeof value);
    return value;
}

std::string hex(std::uint64_t value)
{
    static constexpr char digits[] = "0123456789abcdef";
    std::string text;
    // Digits come out lowest first, so each goes in front of the last. The loop runs at least
    // once, so 0 gives "0x0".
    do
    {
        text.insert(text.begin(), digits[value & 0xf]);
        value >>= 4;
    } while (value != 0);
    return "0x" + text;
}

} // namespace

// Stops at the first failure and returns empty headers with the reason. Each range is tested
// before anything is read from it, so a new field must be read after the check that covers it.
Parsed<Headers> readHeaders(std::span<const std::uint8_t> file)
{
    // 64 bytes is the least that holds the 4-byte field at 0x3c, which occupies bytes 60 to 63.
    if (file.size() < 64 || file[0] != 'M' || file[1] != 'Z')
        return {{}, "the image has no DOS header (it is truncated or not a DLL)"};
    const std::uint32_t ntOffset = load<std::uint32_t>(file, 0x3c);
    // Covers the 4-byte signature, the 20-byte file header and the fixed 112 bytes of the optional
    // header, 136 in all. With `ntOffset` 0x80 the file must hold at least 264 bytes.
    if (!within(file.size(), ntOffset, 24 + optionalHeaderFixedSize))
        return {{}, "the image's NT headers lie outside the file (it is truncated)"};
    if (load<std::uint32_t>(file, ntOffset) != 0x00004550)
        return {{}, "the image has no PE signature"};
    const std::size_t fileHeader = ntOffset + 4;
    const auto machine = load<std::uint16_t>(file, fileHeader);
    if (machine != machineAmd64)
        return {{}, "the image is for machine " + hex(machine) + ", not x86-64"};
    Headers headers;
    const auto sectionCount = load<std::uint16_t>(file, fileHeader + 2);
    const auto optionalSize = load<std::uint16_t>(file, fileHeader + 16);
    headers.fileCharacteristics = load<std::uint16_t>(file, fileHeader + 18);
    // Both flags must be set. 0x2022 masked with 0x2002 leaves 0x2002 and passes, while 0x0022
    // leaves only 0x0002 and is refused.
    if ((headers.fileCharacteristics & (fileExecutableImage | fileDll)) !=
        (fileExecutableImage | fileDll))
        return {{}, "the image is not a DLL"};

    const std::size_t optional = fileHeader + 20;
    // The size is the file's own claim and may exceed the 112 bytes already checked, since the
    // data directories follow them. With 16 directories it is 112 + 16 * 8 = 240.
    if (optionalSize < optionalHeaderFixedSize || !within(file.size(), optional, optionalSize))
        return {{}, "the image's optional header lies outside the file (it is truncated)"};
    if (load<std::uint16_t>(file, optional) != optionalMagicPe32Plus)
        return {{}, "the image is not a 64-bit (PE32+) image"};
    headers.entryPoint = load<std::uint32_t>(file, optional + 16);
    headers.imageBase = load<std::uint64_t>(file, optional + 24);
    const auto sectionAlignment = load<std::uint32_t>(file, optional + 32);
    headers.imageSize = load<std::uint32_t>(file, optional + 56);
    headers.headersSize = load<std::uint32_t>(file, optional + 60);
    const auto directoryCount = load<std::uint32_t>(file, optional + 108);

    if (sectionAlignment == 0 || !std::has_single_bit(sectionAlignment))
    {
        return {{},
                "the image's section alignment " + hex(sectionAlignment) +
                    " is not a power of two"};
    }
    // The cap also limits how much memory `MemoryModule::map` will ask for on the file's word.
    if (headers.imageSize == 0 || headers.imageSize > maxImageSize)
        return {{}, "the image's size " + hex(headers.imageSize) + " is zero or too large"};
    // Windows reserves memory at 64 KiB boundaries and would round any other address down.
    // 0x180000000 passes; 0x180001000 does not.
    if (headers.imageBase % 0x10000 != 0)
    {
        return {{},
                "the image's preferred base " + hex(headers.imageBase) + " is not 64 KiB aligned"};
    }
    // The table starts where the optional header ends by its declared size, not at a fixed
    // distance.
    const std::size_t sectionTable = optional + optionalSize;
    if (sectionCount > maxSections ||
        !within(file.size(), sectionTable, sectionCount * sectionHeaderSize))
        return {{}, "the image's section table lies outside the file (it is truncated)"};
    // The headers must reach past the section table and fit both the file they come from and the
    // image they go into. The section loop below relies on this size as the lowest address a
    // section may have.
    if (headers.headersSize < sectionTable + sectionCount * sectionHeaderSize ||
        headers.headersSize > file.size() || headers.headersSize > headers.imageSize)
    {
        return {{},
                "the image's header size " + hex(headers.headersSize) +
                    " does not fit the file and the image"};
    }
    // An entry point of 0 passes and means that the image has none.
    if (headers.entryPoint >= headers.imageSize)
        return {{}, "the image's entry point lies outside the image"};

    // Takes the smallest of the count claimed, the 16 slots kept and the entries the optional
    // header has room for. A claim of 16 with an optional header of 160 bytes gives (160 - 112) /
    // 8 = 6; the remaining slots stay zero.
    const std::size_t usedDirectories = std::min<std::size_t>(
        {directoryCount, headers.directories.size(), (optionalSize - optionalHeaderFixedSize) / 8});
    for (std::size_t i = 0; i < usedDirectories; ++i)
    {
        DataDirectory& entry = headers.directories[i];
        entry.rva = load<std::uint32_t>(file, optional + optionalHeaderFixedSize + i * 8);
        entry.size = load<std::uint32_t>(file, optional + optionalHeaderFixedSize + i * 8 + 4);
        if (i == securityDirectory)
        {
            // Cleared instead of range-checked, so that nothing later mistakes its file offset for
            // an address in the image.
            entry = {};
        }
        else if (!within(headers.imageSize, entry.rva, entry.size))
        {
            return {{},
                    "the image's data directory " + std::to_string(i) + " lies outside the image"};
        }
    }

    for (std::size_t i = 0; i < sectionCount; ++i)
    {
        const std::size_t at = sectionTable + i * sectionHeaderSize;
        Section section;
        section.virtualSize = load<std::uint32_t>(file, at + 8);
        section.rva = load<std::uint32_t>(file, at + 12);
        section.fileSize = load<std::uint32_t>(file, at + 16);
        section.fileOffset = load<std::uint32_t>(file, at + 20);
        section.characteristics = load<std::uint32_t>(file, at + 36);
        // Either size can be the larger: file data is padded to the file's alignment, while
        // zero-initialised data takes no file space. Sizes 0x1234 in memory and 0x1400 in the file
        // are checked as 0x1400, so both extents fit the image.
        const std::uint32_t mappedSize = std::max(section.virtualSize, section.fileSize);
        // A section starting below `headersSize` would overlap the mapped headers.
        if (section.rva < headers.headersSize ||
            !within(headers.imageSize, section.rva, mappedSize))
            return {{}, "the image's section " + std::to_string(i + 1) + " lies outside the image"};
        // A section without file bytes, such as one for zero-initialised data, may carry any file
        // offset, since nothing is read from it.
        if (section.fileSize != 0 && !within(file.size(), section.fileOffset, section.fileSize))
        {
            return {{},
                    "the image's section " + std::to_string(i + 1) +
                        " lies outside the file (it is truncated)"};
        }
        headers.sections.push_back(section);
    }
    return {std::move(headers), {}};
}

} // namespace quillmere::pe
