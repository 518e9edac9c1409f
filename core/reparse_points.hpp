// Which reparse points a file or folder may carry and still stand for itself, decided from its
// attributes and reparse tag as Windows reports them (FileAttributeTagInfo).
#pragma once

#include <cstdint>

namespace quillmere
{
// What opening a path without following reparse points (FILE_FLAG_OPEN_REPARSE_POINT) gave.
enum class ReparseKind
{
    none,          // no reparse point: the file or folder itself
    dataFilter,    // a reparse point that keeps its name and lets a filter supply the content
                   // (WOF compression, deduplication, a cloud placeholder, an app alias, or any
                   // tag that does not say it names something else): still the file itself
    nameSurrogate, // a name for something elsewhere (a symbolic link, a junction, a mount
                   // point, or any tag marked as a name surrogate): refused
};

// FILE_ATTRIBUTE_REPARSE_POINT, and the tag bit that IsReparseTagNameSurrogate tests.
inline constexpr std::uint32_t reparsePointAttribute = 0x400;
inline constexpr std::uint32_t nameSurrogateTagBit = 0x20000000;

// The kind of what was opened, from its attributes and its reparse tag. The tag means nothing
// without the attribute (Windows leaves it 0 then).
ReparseKind reparseKindOf(std::uint32_t attributes, std::uint32_t tag);
} // namespace quillmere
