// The PE image reader over hand-built images: what it reads from a good one, and the reason it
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
namespace rich = test::rich;

struct Mapped
{
    pe::Headers headers;
    std::vector<std::uint8_t> image;
};

Mapped map(const std::vector<std::uint8_t>& file)
{
    pe::Parsed<pe::Headers> headers = pe::readHeaders(file);
    EXPECT_EQ(headers.error, "");
    std::vector<std::uint8_t> image(headers.value.imageSize, 0);
    pe::copySections(file, headers.value, image);
    return {std::move(headers.value), std::move(image)};
}

std::uint64_t read64(const std::vector<std::uint8_t>& image, std::uint32_t rva)
{
    std::uint64_t value = 0;
    std::memcpy(&value, image.data() + rva, sizeof value);
    return value;
}

TEST(PeImage, ReadsEveryDirectoryOfAGoodImage)
{
    Mapped mapped = map(test::richImage().bytes());
    EXPECT_EQ(mapped.headers.imageBase, PeBuilder::imageBase);
    EXPECT_EQ(mapped.headers.entryPoint, rich::code);
    ASSERT_EQ(mapped.headers.sections.size(), 1u);
    EXPECT_EQ(mapped.image[rich::code], 0xc3);
    EXPECT_EQ(mapped.image[0], 'M'); // headers are mapped too

    const auto imports = pe::readImports(mapped.image, mapped.headers);
    ASSERT_EQ(imports.error, "");
    ASSERT_EQ(imports.value.size(), 1u);
    EXPECT_EQ(imports.value[0].name, "kernel32.dll");
    ASSERT_EQ(imports.value[0].functions.size(), 2u);
    EXPECT_EQ(imports.value[0].functions[0].name, "GetTickCount");
    EXPECT_EQ(imports.value[0].functions[0].slotRva, rich::firstSlot);
    EXPECT_EQ(imports.value[0].functions[1].name, "");
    EXPECT_EQ(imports.value[0].functions[1].ordinal, 5);
    EXPECT_EQ(imports.value[0].functions[1].slotRva, rich::firstSlot + 8);

    const auto entry =
        pe::findExport(mapped.image, mapped.headers, "CreateCoreWebView2EnvironmentWithOptions");
    EXPECT_EQ(entry.error, "");
    EXPECT_EQ(entry.value.rva, rich::code);
    EXPECT_EQ(entry.value.forwarder, "");
    const auto forwarded = pe::findExport(mapped.image, mapped.headers, "Forwarded");
    EXPECT_EQ(forwarded.error, "");
    EXPECT_EQ(forwarded.value.forwarder, "kernel32.GetTickCount");
    EXPECT_EQ(pe::findExport(mapped.image, mapped.headers, "CreateCoreWebView2Environment").error,
              "the image has no export named CreateCoreWebView2Environment");

    const auto callbacks = pe::readTlsCallbacks(mapped.image, mapped.headers, PeBuilder::imageBase);
    EXPECT_EQ(callbacks.error, "");
    EXPECT_EQ(callbacks.value, std::vector<std::uint32_t>{rich::code});

    const auto table = pe::readExceptionTable(mapped.image, mapped.headers);
    EXPECT_EQ(table.error, "");
    EXPECT_EQ(table.value.rva, rich::functionTable);
    EXPECT_EQ(table.value.count, 1u);
}

TEST(PeImage, RelocationsMoveAddressesByTheDelta)
{
    Mapped mapped = map(test::richImage().bytes());
    const std::uint64_t newBase = PeBuilder::imageBase + 0x7fff0000;
    EXPECT_EQ(pe::applyRelocations(mapped.image, mapped.headers, PeBuilder::imageBase), "");
    EXPECT_EQ(read64(mapped.image, rich::relocated), PeBuilder::imageBase + rich::code);
    EXPECT_EQ(pe::applyRelocations(mapped.image, mapped.headers, newBase), "");
    EXPECT_EQ(read64(mapped.image, rich::relocated), newBase + rich::code);
    // A lower base works as well (the delta wraps around).
    const std::uint64_t lowBase = 0x10000000;
    Mapped low = map(test::richImage().bytes());
    EXPECT_EQ(pe::applyRelocations(low.image, low.headers, lowBase), "");
    EXPECT_EQ(read64(low.image, rich::relocated), lowBase + rich::code);
}

struct Damage
{
    const char* what;
    std::function<void(PeBuilder&)> apply;
    std::string error; // a part of the reason
};

TEST(PeImage, DamagedHeadersGiveReasons)
{
    constexpr std::size_t optional = PeBuilder::optionalHeader;
    constexpr std::size_t section = PeBuilder::sectionTable;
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
        PeBuilder builder = test::richImage();
        c.apply(builder);
        const auto headers = pe::readHeaders(builder.bytes());
        EXPECT_NE(headers.error.find(c.error), std::string::npos) << headers.error;
    }
    // The certificate directory is a file offset that is never mapped, so it is not checked.
    PeBuilder signedImage = test::richImage();
    signedImage.directory(4, 0x7fffffff, 0x1000);
    EXPECT_EQ(pe::readHeaders(signedImage.bytes()).error, "");
}

TEST(PeImage, EveryTruncationIsRejectedOrReadSafely)
{
    const std::vector<std::uint8_t> file = test::richImage().bytes();
    for (std::size_t size = 0; size < file.size(); size += 7)
    {
        const std::vector<std::uint8_t> cut(file.begin(), file.begin() + size);
        EXPECT_NE(pe::readHeaders(cut).error, "") << size;
    }
}

// A damaged directory in an otherwise good image, and the reader that must notice it.
TEST(PeImage, DamagedDirectoriesGiveReasons)
{
    using Read = std::function<std::string(const Mapped&)>;
    const Read imports = [](const Mapped& m) { return pe::readImports(m.image, m.headers).error; };
    const Read exports = [](const Mapped& m) {
        return pe::findExport(m.image, m.headers, "CreateCoreWebView2EnvironmentWithOptions").error;
    };
    const Read tls = [](const Mapped& m)
    { return pe::readTlsCallbacks(m.image, m.headers, PeBuilder::imageBase).error; };
    const Read table = [](const Mapped& m)
    { return pe::readExceptionTable(m.image, m.headers).error; };
    const Read moved = [](const Mapped& m)
    {
        std::vector<std::uint8_t> image = m.image;
        return pe::applyRelocations(image, m.headers, PeBuilder::imageBase + 0x10000);
    };
    struct Case
    {
        const char* what;
        std::function<void(PeBuilder&)> apply;
        Read read;
        std::string error;
    };
    const Case cases[] = {
        {"relocation of another type",
         [](PeBuilder& b) { b.at<std::uint16_t>(0x1108, (3 << 12) | 0x200); }, moved,
         "relocation of unsupported type 3"},
        {"relocation block too small", [](PeBuilder& b) { b.at<std::uint32_t>(0x1104, 4); }, moved,
         "relocation block of bad size 0x4"},
        {"relocation block past the directory",
         [](PeBuilder& b) { b.at<std::uint32_t>(0x1104, 0x1000); }, moved,
         "relocation block of bad size 0x1000"},
        {"relocated address past the image",
         [](PeBuilder& b)
         { b.at<std::uint32_t>(0x1100, 0x1ffc).at<std::uint16_t>(0x1108, 0xa000); },
         moved, "relocation outside the image"},
        {"moved without relocations", [](PeBuilder& b) { b.directory(5, 0, 0); }, moved,
         "cannot move from its preferred base 0x180000000: it has no relocations"},
        {"module name past the image",
         [](PeBuilder& b) { b.at<std::uint32_t>(0x130c, 0x7fffffff); }, imports,
         "an imported module's name lies outside the image"},
        {"unterminated module name",
         [](PeBuilder& b)
         {
             for (std::uint32_t rva = 0x1fc0; rva < 0x2000; ++rva)
                 b.at<std::uint8_t>(rva, 'a');
             b.at<std::uint32_t>(0x130c, 0x1fc0);
         },
         imports, "an imported module's name has no end inside the image"},
        {"function name past the image",
         [](PeBuilder& b) { b.at<std::uint64_t>(0x1380, 0x7ffffff0); }, imports,
         "imports from kernel32.dll name a function badly"},
        {"thunks running off the image",
         [](PeBuilder& b)
         { b.at<std::uint32_t>(0x1300, 0x1ff8).at<std::uint64_t>(0x1ff8, 0x13c0); },
         imports, "imports from kernel32.dll have no end inside the image"},
        {"descriptors running off the image",
         [](PeBuilder& b)
         {
             // Two descriptors with empty lists fill the image's end; no all-zero one follows.
             for (std::uint32_t at = 0x1fd8; at < 0x2000; at += 20)
                 b.at<std::uint32_t>(at + 12, 0x1360).at<std::uint32_t>(at + 16, 0x1700);
             b.directory(1, 0x1fd8, 0x28);
         },
         imports, "import table has no end inside the image"},
        {"export directory too small", [](PeBuilder& b) { b.directory(0, 0x1400, 8); }, exports,
         "export directory lies outside the image"},
        {"export name table past the image",
         [](PeBuilder& b) { b.at<std::uint32_t>(0x1418, 0x40000000); }, exports,
         "export table lies outside the image"},
        {"export ordinal past the functions", [](PeBuilder& b) { b.at<std::uint16_t>(0x1460, 9); },
         exports, "has a bad ordinal"},
        {"export address past the image", [](PeBuilder& b) { b.at<std::uint32_t>(0x1440, 0x9000); },
         exports, "export CreateCoreWebView2EnvironmentWithOptions lies outside the image"},
        {"TLS list outside the image", [](PeBuilder& b) { b.at<std::uint64_t>(0x1518, 0x1000); },
         tls, "TLS callback list lies outside the image"},
        {"TLS callback outside the image",
         [](PeBuilder& b) { b.at<std::uint64_t>(0x1540, PeBuilder::imageBase + 0x5000); }, tls,
         "a TLS callback of the image lies outside the image"},
        {"TLS list without its end",
         [](PeBuilder& b)
         {
             b.at<std::uint64_t>(0x1518, PeBuilder::imageBase + 0x1ff8)
                 .at<std::uint64_t>(0x1ff8, PeBuilder::imageBase + 0x1000);
         },
         tls, "TLS callback list lies outside the image"},
        {"partial function table entry", [](PeBuilder& b) { b.directory(3, 0x1600, 13); }, table,
         "not a whole number of entries"},
        {"function past the image", [](PeBuilder& b) { b.at<std::uint32_t>(0x1604, 0x3000); },
         table, "names code outside the image"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        PeBuilder builder = test::richImage();
        c.apply(builder);
        const Mapped mapped = map(builder.bytes());
        const std::string error = c.read(mapped);
        EXPECT_NE(error.find(c.error), std::string::npos) << error;
    }
}

TEST(PeImage, PageAccessMergesSectionsThatShareAPage)
{
    PeBuilder builder;
    // Two small sections in one page (alignment below the page size): code, then data.
    builder.set<std::uint16_t>(PeBuilder::fileHeader + 2, 2)
        .set<std::uint32_t>(PeBuilder::optionalHeader + 32, 0x200)
        .set<std::uint32_t>(PeBuilder::optionalHeader + 56, 0x3000)
        .set<std::uint32_t>(PeBuilder::sectionTable + 8, 0x200)
        .set<std::uint32_t>(PeBuilder::sectionTable + 16, 0x200)
        .set<std::uint32_t>(PeBuilder::sectionTable + 36, 0x60000020) // read, execute
        .set<std::uint32_t>(PeBuilder::sectionTable + 40 + 8, 0x1200)
        .set<std::uint32_t>(PeBuilder::sectionTable + 40 + 12, 0x1200)
        .set<std::uint32_t>(PeBuilder::sectionTable + 40 + 16, 0)
        .set<std::uint32_t>(PeBuilder::sectionTable + 40 + 36, 0xc0000040); // read, write
    const auto headers = pe::readHeaders(builder.bytes());
    ASSERT_EQ(headers.error, "");
    const std::vector<pe::PageAccess> runs = pe::pageAccess(headers.value, 0x1000);
    ASSERT_EQ(runs.size(), 3u);
    EXPECT_TRUE(runs[0].rva == 0 && runs[0].size == 0x1000 && runs[0].read && !runs[0].write &&
                !runs[0].execute);
    EXPECT_TRUE(runs[1].rva == 0x1000 && runs[1].size == 0x1000 && runs[1].read && runs[1].write &&
                runs[1].execute);
    EXPECT_TRUE(runs[2].rva == 0x2000 && runs[2].size == 0x1000 && runs[2].read && runs[2].write &&
                !runs[2].execute);
}
} // namespace
} // namespace quillmere
