// Reads a 64-bit Windows DLL (PE32+) from bytes: headers and sections from the file, and the
// relocation, import, export, TLS and exception directories from its mapped image. Every offset
// and size is checked against its buffer; failures come back as texts.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quillmere::pe
{
// A value, or the reason it could not be read (`error` empty on success).
template <typename T> struct Parsed
{
    T value{};
    std::string error;
};

struct DataDirectory
{
    std::uint32_t rva = 0;
    std::uint32_t size = 0;
};

enum DirectoryIndex : std::size_t
{
    exportDirectory = 0,
    importDirectory = 1,
    exceptionDirectory = 3,
    relocationDirectory = 5,
    tlsDirectory = 9,
};

struct Section
{
    std::uint32_t rva = 0;
    std::uint32_t virtualSize = 0;
    std::uint32_t fileOffset = 0;
    std::uint32_t fileSize = 0;
    std::uint32_t characteristics = 0;
};

struct Headers
{
    std::uint16_t fileCharacteristics = 0;
    std::uint64_t imageBase = 0;
    std::uint32_t imageSize = 0;
    std::uint32_t headersSize = 0;
    std::uint32_t entryPoint = 0; // RVA; 0 when the image has none
    std::array<DataDirectory, 16> directories{};
    std::vector<Section> sections;

    bool relocationsStripped() const { return (fileCharacteristics & 0x0001) != 0; }
};

// The largest image the reader accepts; a WebView2 loader is a few hundred kilobytes.
inline constexpr std::uint32_t maxImageSize = 64u << 20;

// Validates the DOS, NT and section headers of a DLL for x86-64 and every range they name.
Parsed<Headers> readHeaders(std::span<const std::uint8_t> file);

// Lays the file out as the loader would: `image` holds headers.imageSize bytes, all zero, and
// receives the headers and each section's file data at its RVA. `headers` must come from
// readHeaders of the same file.
void copySections(std::span<const std::uint8_t> file, const Headers& headers,
                  std::span<std::uint8_t> image);

// Adds `newBase - headers.imageBase` at each place the relocation directory names.
std::string applyRelocations(std::span<std::uint8_t> image, const Headers& headers,
                             std::uint64_t newBase);

struct ImportedFunction
{
    std::string name;          // empty when imported by ordinal
    std::uint16_t ordinal = 0; // meaningful only when `name` is empty
    std::uint32_t slotRva = 0; // where the function's address goes (8 bytes)
};

struct ImportedModule
{
    std::string name;
    std::vector<ImportedFunction> functions;
};

Parsed<std::vector<ImportedModule>> readImports(std::span<const std::uint8_t> image,
                                                const Headers& headers);

// An export: its RVA inside the image, or, for a forwarded export, the "Module.Function" or
// "Module.#ordinal" text that names where it really lives.
struct ExportTarget
{
    std::uint32_t rva = 0;
    std::string forwarder;
};

Parsed<ExportTarget> findExport(std::span<const std::uint8_t> image, const Headers& headers,
                                std::string_view name);

// The TLS callbacks' RVAs, in order. The directory holds absolute addresses, so this reads the
// image after relocation to `base`.
Parsed<std::vector<std::uint32_t>> readTlsCallbacks(std::span<const std::uint8_t> image,
                                                    const Headers& headers, std::uint64_t base);

// The x64 function table (12-byte entries) that stack unwinding needs.
struct FunctionTable
{
    std::uint32_t rva = 0;
    std::uint32_t count = 0;
};

Parsed<FunctionTable> readExceptionTable(std::span<const std::uint8_t> image,
                                         const Headers& headers);

// The access that pages [rva, rva + size) need: headers are read-only, each page gets the union
// of the sections that touch it.
struct PageAccess
{
    std::uint32_t rva = 0;
    std::uint32_t size = 0;
    bool read = false;
    bool write = false;
    bool execute = false;
};

std::vector<PageAccess> pageAccess(const Headers& headers, std::uint32_t pageSize);
} // namespace quillmere::pe
