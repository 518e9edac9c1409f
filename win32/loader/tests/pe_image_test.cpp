// The PE header reader over hand-built images: what it reads from a good one, and the reason it
// gives for each kind of damage.
#include "win32/loader/pe_image.hpp"
#include "win32/loader/tests/pe_builder.hpp"

#include <gtest/gtest.h>

#include <functional>

namespace quillmere
{
namespace
{
using test::PeBuilder;

// Checks that a good image reads back with no reason set and with the values the builder wrote.
TEST(PeImage, ReadsTheHeadersOfAGoodImage)
{
    PeBuilder builder;
    // Both lie inside the 0x2000-byte image that is checked below: the entry point at 0x1000, and
    // directory 0 from 0x1400 up to 0x1500.
    builder.entryPoint(0x1000).directory(0, 0x1400, 0x100);
    // The certificate directory is a file offset that is never mapped, so it is not checked.
    builder.directory(4, 0x7fffffff, 0x1000);
    const pe::Parsed<pe::Headers> headers = pe::readHeaders(builder.bytes());
    // An assertion rather than an expectation, as the values mean nothing to compare once the
    // reader has given a reason.
    ASSERT_EQ(headers.error, "");
    EXPECT_EQ(headers.value.imageBase, PeBuilder::imageBase);
    EXPECT_EQ(headers.value.imageSize, 0x2000u);
    EXPECT_EQ(headers.value.headersSize, PeBuilder::headersSize);
    EXPECT_EQ(headers.value.entryPoint, 0x1000u);
    EXPECT_EQ(headers.value.directories[0].rva, 0x1400u);
    EXPECT_EQ(headers.value.directories[0].size, 0x100u);
    // The builder wrote 0x7fffffff here, so the zero shows that the reader drops the certificate
    // directory's offset instead of passing it on as an address in the image.
    EXPECT_EQ(headers.value.directories[4].rva, 0u);
    // Must stop the test on failure, since the lines after it index the first section.
    ASSERT_EQ(headers.value.sections.size(), 1u);
    EXPECT_EQ(headers.value.sections[0].rva, PeBuilder::sectionRva);
    EXPECT_EQ(headers.value.sections[0].fileOffset, PeBuilder::headersSize);
    EXPECT_EQ(headers.value.sections[0].fileSize, PeBuilder::sectionSize);
}

// One way to spoil a good image, with the reason the reader must then give.
struct Damage
{
    const char* what;
    // Changes one thing in a freshly built image, so the rest stays good and the reason can come
    // only from that change.
    std::function<void(PeBuilder&)> apply;
    std::string error; // a part of the reason
};

TEST(PeImage, DamagedHeadersGiveReasons)
{
    // Being constexpr, these two offsets can be used in the lambdas below without a capture.
    constexpr std::size_t optional = PeBuilder::optionalHeader;
    constexpr std::size_t section = PeBuilder::sectionTable;
    // Several values sit just past a limit. Directory 1 starts inside the image, but 0x1ff0 + 0x20
    // = 0x2010 passes its end at 0x2000. Directory 0 has 0x1000 + 0xfffff000, which is 0 in 32
    // bits, so a sum of that width would look harmless. The base 0x180001000 is a multiple of 4
    // KiB but not of 64 KiB.
    const Damage cases[] = {
        {"no MZ", [](PeBuilder& b) { b.set<std::uint8_t>(0, 'X'); }, "has no DOS header"},
        {"NT headers past the end", [](PeBuilder& b) { b.set<std::uint32_t>(0x3c, 0xfffffff0); },
         "NT headers lie outside the file"},
        {"no PE signature", [](PeBuilder& b) { b.set<std::uint32_t>(PeBuilder::ntHeaders, 0); },
         "has no PE signature"},
        {"32-bit machine", [](PeBuilder& b) { b.set<std::uint16_t>(PeBuilder::fileHeader, 0x14c); },
         "the image is for machine 0x14c, not x86-64"},
        {"an executable, not a DLL",
         [](PeBuilder& b) { b.set<std::uint16_t>(PeBuilder::fileHeader + 18, 0x0022); },
         "the image is not a DLL"},
        {"PE32 optional header", [](PeBuilder& b) { b.set<std::uint16_t>(optional, 0x10b); },
         "not a 64-bit (PE32+) image"},
        {"optional header too short",
         [](PeBuilder& b) { b.set<std::uint16_t>(PeBuilder::fileHeader + 16, 100); },
         "optional header lies outside the file"},
        {"alignment not a power of two",
         [](PeBuilder& b) { b.set<std::uint32_t>(optional + 32, 0x1800); },
         "section alignment 0x1800 is not a power of two"},
        {"zero image size", [](PeBuilder& b) { b.set<std::uint32_t>(optional + 56, 0); },
         "size 0x0 is zero or too large"},
        {"huge image size", [](PeBuilder& b) { b.set<std::uint32_t>(optional + 56, 0xffffffff); },
         "is zero or too large"},
        {"unaligned base", [](PeBuilder& b) { b.set<std::uint64_t>(optional + 24, 0x180001000); },
         "not 64 KiB aligned"},
        {"too many sections",
         [](PeBuilder& b) { b.set<std::uint16_t>(PeBuilder::fileHeader + 2, 0xffff); },
         "section table lies outside the file"},
        {"headers larger than the file",
         [](PeBuilder& b) { b.set<std::uint32_t>(optional + 60, 0x100000); },
         "header size 0x100000 does not fit"},
        {"headers end before the section table",
         [](PeBuilder& b) { b.set<std::uint32_t>(optional + 60, 0x100); },
         "header size 0x100 does not fit"},
        {"entry point past the image", [](PeBuilder& b) { b.entryPoint(0x2000); },
         "entry point lies outside the image"},
        {"directory past the image", [](PeBuilder& b) { b.directory(1, 0x1ff0, 0x20); },
         "data directory 1 lies outside the image"},
        {"directory wrapping around", [](PeBuilder& b) { b.directory(0, 0x1000, 0xfffff000); },
         "data directory 0 lies outside the image"},
        {"section past the image", [](PeBuilder& b) { b.set<std::uint32_t>(section + 8, 0x1001); },
         "section 1 lies outside the image"},
        {"section over the headers", [](PeBuilder& b) { b.set<std::uint32_t>(section + 12, 0); },
         "section 1 lies outside the image"},
        {"section data past the file",
         [](PeBuilder& b) { b.set<std::uint32_t>(section + 20, 0x401); },
         "section 1 lies outside the file (it is truncated)"},
    };
    for (const Damage& c : cases)
    {
        SCOPED_TRACE(c.what);
        // A new builder for each case keeps one damage from hiding or causing the reason of the
        // next.
        PeBuilder builder;
        c.apply(builder);
        const auto headers = pe::readHeaders(builder.bytes());
        // An image that is wrongly accepted fails here too, because an empty reason contains none
        // of the expected texts.
        EXPECT_NE(headers.error.find(c.error), std::string::npos) << headers.error;
    }
}

// Cuts the file to 0, 7, 14 and so on bytes, always short of its full length, and expects a reason
// each time; the size is printed on failure.
TEST(PeImage, EveryTruncationIsRejected)
{
    const std::vector<std::uint8_t> file = PeBuilder().entryPoint(0x1000).bytes();
    for (std::size_t size = 0; size < file.size(); size += 7)
    {
        // A separate vector of exactly this size, so the reader is told the shortened length and
        // not that of the whole file.
        const std::vector<std::uint8_t> cut(file.begin(), file.begin() + size);
        EXPECT_NE(pe::readHeaders(cut).error, "") << size;
    }
}

} // namespace
} // namespace quillmere
