// Reads a 64-bit Windows DLL (PE32+) from bytes, checking every offset and size it follows.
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
constexpr std::size_t maxNameLength = 4096;
constexpr std::size_t securityDirectory = 4; // a file offset, not an RVA; never mapped

// True when [offset, offset + length) lies inside a buffer of `size` bytes.
bool within(std::size_t size, std::uint64_t offset, std::uint64_t length)
{
    return offset <= size && length <= size - offset;
}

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
    do
    {
        text.insert(text.begin(), digits[value & 0xf]);
        value >>= 4;
    } while (value != 0);
    return "0x" + text;
}

// Reads a NUL-terminated name at `rva`; empty `error` on success.
Parsed<std::string> readName(std::span<const std::uint8_t> image, std::uint64_t rva,
                             std::string_view what)
{
    if (rva >= image.size())
        return {{}, std::string(what) + " lies outside the image"};
    const auto begin = image.begin() + static_cast<std::ptrdiff_t>(rva);
    const auto limit =
        image.begin() +
        static_cast<std::ptrdiff_t>(std::min<std::uint64_t>(image.size(), rva + maxNameLength));
    const auto end = std::find(begin, limit, std::uint8_t{0});
    if (end == limit)
        return {{}, std::string(what) + " has no end inside the image"};
    return {std::string(begin, end), {}};
}

// The directory at `index` if present, checked to lie inside the image and to hold at least
// `minimumSize` bytes.
Parsed<DataDirectory> directory(std::span<const std::uint8_t> image, const Headers& headers,
                                std::size_t index, std::uint32_t minimumSize, std::string_view what)
{
    const DataDirectory found = headers.directories[index];
    if (found.rva == 0 && found.size == 0)
        return {};
    if (found.size < minimumSize || !within(image.size(), found.rva, found.size))
        return {{}, "the image's " + std::string(what) + " directory lies outside the image"};
    return {found, {}};
}
} // namespace

Parsed<Headers> readHeaders(std::span<const std::uint8_t> file)
{
    if (file.size() < 64 || file[0] != 'M' || file[1] != 'Z')
        return {{}, "the image has no DOS header (it is truncated or not a DLL)"};
    const std::uint32_t ntOffset = load<std::uint32_t>(file, 0x3c);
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
    if ((headers.fileCharacteristics & (fileExecutableImage | fileDll)) !=
        (fileExecutableImage | fileDll))
        return {{}, "the image is not a DLL"};

    const std::size_t optional = fileHeader + 20;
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
    if (headers.imageSize == 0 || headers.imageSize > maxImageSize)
        return {{}, "the image's size " + hex(headers.imageSize) + " is zero or too large"};
    if (headers.imageBase % 0x10000 != 0)
    {
        return {{},
                "the image's preferred base " + hex(headers.imageBase) + " is not 64 KiB aligned"};
    }
    const std::size_t sectionTable = optional + optionalSize;
    if (sectionCount > maxSections ||
        !within(file.size(), sectionTable, sectionCount * sectionHeaderSize))
        return {{}, "the image's section table lies outside the file (it is truncated)"};
    if (headers.headersSize < sectionTable + sectionCount * sectionHeaderSize ||
        headers.headersSize > file.size() || headers.headersSize > headers.imageSize)
    {
        return {{},
                "the image's header size " + hex(headers.headersSize) +
                    " does not fit the file and the image"};
    }
    if (headers.entryPoint >= headers.imageSize)
        return {{}, "the image's entry point lies outside the image"};

    const std::size_t usedDirectories = std::min<std::size_t>(
        {directoryCount, headers.directories.size(), (optionalSize - optionalHeaderFixedSize) / 8});
    for (std::size_t i = 0; i < usedDirectories; ++i)
    {
        DataDirectory& entry = headers.directories[i];
        entry.rva = load<std::uint32_t>(file, optional + optionalHeaderFixedSize + i * 8);
        entry.size = load<std::uint32_t>(file, optional + optionalHeaderFixedSize + i * 8 + 4);
        if (i == securityDirectory)
        {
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
        const std::uint32_t mappedSize = std::max(section.virtualSize, section.fileSize);
        if (section.rva < headers.headersSize ||
            !within(headers.imageSize, section.rva, mappedSize))
            return {{}, "the image's section " + std::to_string(i + 1) + " lies outside the image"};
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

void copySections(std::span<const std::uint8_t> file, const Headers& headers,
                  std::span<std::uint8_t> image)
{
    std::copy_n(file.begin(), headers.headersSize, image.begin());
    for (const Section& section : headers.sections)
    {
        // Bytes past the virtual size are file padding; a zero virtual size means the file size.
        const std::uint32_t size = section.virtualSize == 0
                                       ? section.fileSize
                                       : std::min(section.virtualSize, section.fileSize);
        std::copy_n(file.begin() + section.fileOffset, size, image.begin() + section.rva);
    }
}

std::string applyRelocations(std::span<std::uint8_t> image, const Headers& headers,
                             std::uint64_t newBase)
{
    const std::uint64_t delta = newBase - headers.imageBase;
    const Parsed<DataDirectory> relocations =
        directory(image, headers, relocationDirectory, 0, "relocation");
    if (!relocations.error.empty())
        return relocations.error;
    if (delta == 0)
        return {};
    if (relocations.value.size == 0)
    {
        return "the image cannot move from its preferred base " + hex(headers.imageBase) +
               ": it has no relocations";
    }
    std::size_t block = relocations.value.rva;
    const std::size_t end = block + relocations.value.size;
    while (end - block >= 8)
    {
        const auto page = load<std::uint32_t>(image, block);
        const auto blockSize = load<std::uint32_t>(image, block + 4);
        if (blockSize < 8 || blockSize > end - block)
            return "the image has a relocation block of bad size " + hex(blockSize);
        for (std::size_t entry = block + 8; entry + 2 <= block + blockSize; entry += 2)
        {
            const auto value = load<std::uint16_t>(image, entry);
            const unsigned type = value >> 12;
            const std::uint64_t target = std::uint64_t{page} + (value & 0xfffu);
            if (type == 0) // padding
                continue;
            if (type != 10) // only 64-bit absolute addresses occur in x64 code
                return "the image has a relocation of unsupported type " + std::to_string(type);
            if (!within(image.size(), target, 8))
                return "the image has a relocation outside the image, at " + hex(target);
            const std::uint64_t moved = load<std::uint64_t>(image, target) + delta;
            std::memcpy(image.data() + target, &moved, sizeof moved);
        }
        block += blockSize;
    }
    return {};
}

Parsed<std::vector<ImportedModule>> readImports(std::span<const std::uint8_t> image,
                                                const Headers& headers)
{
    const Parsed<DataDirectory> imports = directory(image, headers, importDirectory, 0, "import");
    if (!imports.error.empty())
        return {{}, imports.error};
    std::vector<ImportedModule> modules;
    if (imports.value.size == 0)
        return {};
    // The descriptor array ends with an all-zero entry, which may lie past the directory's size.
    for (std::size_t at = imports.value.rva;; at += 20)
    {
        if (!within(image.size(), at, 20))
            return {{}, "the image's import table has no end inside the image"};
        const auto lookup = load<std::uint32_t>(image, at);
        const auto nameRva = load<std::uint32_t>(image, at + 12);
        const auto slots = load<std::uint32_t>(image, at + 16);
        if (nameRva == 0 && slots == 0)
            break;
        Parsed<std::string> name = readName(image, nameRva, "an imported module's name");
        if (!name.error.empty())
            return {{}, name.error};
        ImportedModule module{std::move(name.value), {}};
        const std::uint32_t thunks = lookup != 0 ? lookup : slots;
        for (std::uint64_t i = 0;; ++i)
        {
            const std::uint64_t thunk = thunks + i * 8;
            const std::uint64_t slot = slots + i * 8;
            if (!within(image.size(), thunk, 8) || !within(image.size(), slot, 8))
            {
                return {{},
                        "the image's imports from " + module.name +
                            " have no end inside the image"};
            }
            const auto value = load<std::uint64_t>(image, thunk);
            if (value == 0)
                break;
            ImportedFunction function;
            function.slotRva = static_cast<std::uint32_t>(slot);
            if ((value >> 63) != 0)
            {
                function.ordinal = static_cast<std::uint16_t>(value & 0xffff);
            }
            else
            {
                // Skips the two-byte hint in front of the name.
                Parsed<std::string> functionName =
                    readName(image, (value & 0x7fffffffu) + 2, "an imported function's name");
                if (!functionName.error.empty() || functionName.value.empty())
                {
                    return {{},
                            "the image's imports from " + module.name + " name a function badly"};
                }
                function.name = std::move(functionName.value);
            }
            module.functions.push_back(std::move(function));
        }
        modules.push_back(std::move(module));
    }
    return {std::move(modules), {}};
}

Parsed<ExportTarget> findExport(std::span<const std::uint8_t> image, const Headers& headers,
                                std::string_view name)
{
    const Parsed<DataDirectory> exports = directory(image, headers, exportDirectory, 40, "export");
    if (!exports.error.empty())
        return {{}, exports.error};
    const std::string missing = "the image has no export named " + std::string(name);
    if (exports.value.size == 0)
        return {{}, missing};
    const std::size_t at = exports.value.rva;
    const auto functionCount = load<std::uint32_t>(image, at + 20);
    const auto nameCount = load<std::uint32_t>(image, at + 24);
    const auto functions = load<std::uint32_t>(image, at + 28);
    const auto names = load<std::uint32_t>(image, at + 32);
    const auto ordinals = load<std::uint32_t>(image, at + 36);
    if (!within(image.size(), functions, std::uint64_t{functionCount} * 4) ||
        !within(image.size(), names, std::uint64_t{nameCount} * 4) ||
        !within(image.size(), ordinals, std::uint64_t{nameCount} * 2))
        return {{}, "the image's export table lies outside the image"};
    for (std::uint32_t i = 0; i < nameCount; ++i)
    {
        const auto nameRva = load<std::uint32_t>(image, names + std::size_t{i} * 4);
        const Parsed<std::string> exported = readName(image, nameRva, "an exported name");
        if (!exported.error.empty())
            return {{}, exported.error};
        if (exported.value != name)
            continue;
        const auto index = load<std::uint16_t>(image, ordinals + std::size_t{i} * 2);
        if (index >= functionCount)
            return {{}, "the image's export " + std::string(name) + " has a bad ordinal"};
        const auto rva = load<std::uint32_t>(image, functions + std::size_t{index} * 4);
        if (rva == 0 || rva >= image.size())
            return {{}, "the image's export " + std::string(name) + " lies outside the image"};
        // An address inside the export directory is the text of a forwarder, not code.
        if (rva >= exports.value.rva && rva - exports.value.rva < exports.value.size)
        {
            Parsed<std::string> forwarder = readName(image, rva, "a forwarder");
            if (!forwarder.error.empty())
                return {{}, forwarder.error};
            return {{0, std::move(forwarder.value)}, {}};
        }
        return {{rva, {}}, {}};
    }
    return {{}, missing};
}

Parsed<std::vector<std::uint32_t>> readTlsCallbacks(std::span<const std::uint8_t> image,
                                                    const Headers& headers, std::uint64_t base)
{
    const Parsed<DataDirectory> tls = directory(image, headers, tlsDirectory, 40, "TLS");
    if (!tls.error.empty())
        return {{}, tls.error};
    std::vector<std::uint32_t> callbacks;
    if (tls.value.size == 0)
        return {};
    // Absolute addresses: each must point into the image at `base`.
    const auto toRva = [&](std::uint64_t address, std::uint64_t length, std::uint64_t& rva)
    {
        rva = address - base;
        return address >= base && within(image.size(), rva, length);
    };
    const auto list = load<std::uint64_t>(image, tls.value.rva + 24);
    if (list == 0)
        return {};
    for (std::uint64_t entry = 0;; ++entry)
    {
        std::uint64_t listRva = 0;
        if (!toRva(list + entry * 8, 8, listRva))
            return {{}, "the image's TLS callback list lies outside the image"};
        const auto callback = load<std::uint64_t>(image, listRva);
        if (callback == 0)
            break;
        std::uint64_t callbackRva = 0;
        if (!toRva(callback, 1, callbackRva))
            return {{}, "a TLS callback of the image lies outside the image"};
        callbacks.push_back(static_cast<std::uint32_t>(callbackRva));
    }
    return {std::move(callbacks), {}};
}

Parsed<FunctionTable> readExceptionTable(std::span<const std::uint8_t> image,
                                         const Headers& headers)
{
    const Parsed<DataDirectory> table =
        directory(image, headers, exceptionDirectory, 0, "exception");
    if (!table.error.empty())
        return {{}, table.error};
    if (table.value.size % 12 != 0)
        return {{}, "the image's exception table is not a whole number of entries"};
    for (std::size_t at = table.value.rva; at < table.value.rva + table.value.size; at += 12)
    {
        const auto begin = load<std::uint32_t>(image, at);
        const auto end = load<std::uint32_t>(image, at + 4);
        const auto unwind = load<std::uint32_t>(image, at + 8);
        if (begin > end || end > image.size() || unwind >= image.size())
            return {{}, "the image's exception table names code outside the image"};
    }
    return {{table.value.rva, table.value.size / 12}, {}};
}

std::vector<PageAccess> pageAccess(const Headers& headers, std::uint32_t pageSize)
{
    enum : std::uint8_t
    {
        read = 1,
        write = 2,
        execute = 4
    };
    const std::size_t pageCount = (std::size_t{headers.imageSize} + pageSize - 1) / pageSize;
    std::vector<std::uint8_t> pages(pageCount, 0);
    std::fill_n(pages.begin(), (std::size_t{headers.headersSize} + pageSize - 1) / pageSize, read);
    for (const Section& section : headers.sections)
    {
        const std::uint32_t size =
            section.virtualSize != 0 ? section.virtualSize : section.fileSize;
        if (size == 0)
            continue;
        std::uint8_t access = 0;
        access |= (section.characteristics & 0x40000000u) != 0 ? read : 0;
        access |= (section.characteristics & 0x80000000u) != 0 ? write : 0;
        access |= (section.characteristics & 0x20000000u) != 0 ? execute : 0;
        const std::size_t first = section.rva / pageSize;
        const std::size_t last = (std::size_t{section.rva} + size - 1) / pageSize;
        for (std::size_t page = first; page <= last && page < pageCount; ++page)
            pages[page] = static_cast<std::uint8_t>(pages[page] | access);
    }
    std::vector<PageAccess> runs;
    for (std::size_t page = 0; page < pageCount;)
    {
        std::size_t next = page + 1;
        while (next < pageCount && pages[next] == pages[page])
            ++next;
        const std::uint64_t end = std::min<std::uint64_t>(next * std::uint64_t{pageSize},
                                                          std::uint64_t{headers.imageSize});
        runs.push_back({static_cast<std::uint32_t>(page * pageSize),
                        static_cast<std::uint32_t>(end - page * pageSize),
                        (pages[page] & read) != 0, (pages[page] & write) != 0,
                        (pages[page] & execute) != 0});
        page = next;
    }
    return runs;
}
} // namespace quillmere::pe
