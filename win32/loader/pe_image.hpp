// Reads the headers of a 64-bit Windows DLL (PE32+) from bytes, so that an image can be refused
// before it is written anywhere. Every offset and size is checked against the file and the
// image; failures come back as texts.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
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
};

// The largest image the reader accepts; a WebView2 loader is a few hundred kilobytes.
inline constexpr std::uint32_t maxImageSize = 64u << 20;

// Validates the DOS, NT and section headers of a DLL for x86-64 and every range they name.
Parsed<Headers> readHeaders(std::span<const std::uint8_t> file);
} // namespace quillmere::pe
