// The reparse tags that Windows sets on files in a user's folders, each with its kind.
#include "core/reparse_points.hpp"

#include <gtest/gtest.h>

#include <cstdint>

namespace quillmere
{
namespace
{
// Feeds pairs of attributes and tag to reparseKindOf as plain integers, so no real links are
// needed on disk. The attribute is decisive first: without it the kind is none, whatever the tag.
// With it, bit 0x20000000 of the tag, which Windows reserves for name surrogates, separates
// nameSurrogate from dataFilter.
TEST(ReparseKind, OnlyNameSurrogatesLeadElsewhere)
{
    constexpr std::uint32_t reparse = reparsePointAttribute;
    // Mixed into some rows so that the reparse attribute has to be found among other bits, not
    // compared as the whole value.
    constexpr std::uint32_t archive = 0x20;
    struct Case
    {
        const char* what;
        std::uint32_t attributes;
        std::uint32_t tag;
        ReparseKind expected;
    };
    // 0xA000000C and 0x2000ABCD contain bit 0x20000000, 0x80000017 and 0x9000001A do not. The two
    // unknown tags show that the bit counts, not a list of known tags.
    const Case cases[] = {
        {"a plain file", archive, 0, ReparseKind::none},
        {"a tag without the attribute", archive, 0xA000000C, ReparseKind::none},
        {"IO_REPARSE_TAG_SYMLINK", reparse | archive, 0xA000000C, ReparseKind::nameSurrogate},
        {"IO_REPARSE_TAG_MOUNT_POINT (a junction)", reparse, 0xA0000003,
         ReparseKind::nameSurrogate},
        {"IO_REPARSE_TAG_WCI_LINK", reparse, 0xA0000027, ReparseKind::nameSurrogate},
        {"IO_REPARSE_TAG_WOF (compact /exe)", reparse | archive, 0x80000017,
         ReparseKind::dataFilter},
        {"IO_REPARSE_TAG_DEDUP", reparse, 0x80000013, ReparseKind::dataFilter},
        {"IO_REPARSE_TAG_CLOUD", reparse, 0x9000001A, ReparseKind::dataFilter},
        {"IO_REPARSE_TAG_CLOUD_1", reparse, 0x9000101A, ReparseKind::dataFilter},
        {"IO_REPARSE_TAG_CLOUD_F", reparse, 0x9000F01A, ReparseKind::dataFilter},
        {"IO_REPARSE_TAG_APPEXECLINK", reparse, 0x8000001B, ReparseKind::dataFilter},
        {"IO_REPARSE_TAG_AF_UNIX", reparse, 0x80000023, ReparseKind::dataFilter},
        {"an unknown tag", reparse, 0x0000ABCD, ReparseKind::dataFilter},
        {"an unknown tag marked as a name surrogate", reparse, 0x2000ABCD,
         ReparseKind::nameSurrogate},
        {"the attribute with tag 0", reparse, 0, ReparseKind::dataFilter},
    };
    for (const Case& c : cases)
        EXPECT_EQ(reparseKindOf(c.attributes, c.tag), c.expected) << c.what;
}
} // namespace
} // namespace quillmere
