// The PE header reader over Microsoft's own x64 WebView2Loader.dll, read where the SDK package
// was unpacked in the build tree: the release builds this DLL in, and the reader must take it.
#include "win32/loader/pe_image.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

namespace quillmere
{
namespace
{
constexpr std::uint32_t sectionExecutable = 0x20000000; // IMAGE_SCN_MEM_EXECUTE

std::vector<std::uint8_t> microsoftsLoader()
{
    std::ifstream file(QUILLMERE_SDK_LOADER_DLL, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// The section holding [rva, rva + length) in its file data, through the reader's section table.
const pe::Section* sectionOf(const pe::Headers& headers, std::uint32_t rva, std::uint32_t length)
{
    for (const pe::Section& section : headers.sections)
        if (rva >= section.rva && rva - section.rva <= section.fileSize &&
            length <= section.fileSize - (rva - section.rva))
            return &section;
    return nullptr;
}

// Reads what an RVA points at, or nothing when no section's file data holds it.
class ImageView
{
  public:
    ImageView(const std::vector<std::uint8_t>& file, const pe::Headers& headers)
        : file_(file), headers_(headers)
    {
    }

    template <typename T> std::optional<T> at(std::uint32_t rva) const
    {
        const pe::Section* section = sectionOf(headers_, rva, sizeof(T));
        if (section == nullptr)
            return std::nullopt;
        T value;
        std::memcpy(&value, file_.data() + section->fileOffset + (rva - section->rva),
                    sizeof value);
        return value;
    }

    std::optional<std::string> text(std::uint32_t rva) const
    {
        std::string result;
        for (std::uint32_t i = 0; i < 256; ++i)
        {
            const std::optional<char> c = at<char>(rva + i);
            if (!c)
                return std::nullopt;
            if (*c == '\0')
                return result;
            result += *c;
        }
        return std::nullopt;
    }

  private:
    const std::vector<std::uint8_t>& file_;
    const pe::Headers& headers_;
};

class MicrosoftsLoader : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        ASSERT_FALSE(file.empty()) << "cannot read " << QUILLMERE_SDK_LOADER_DLL;
        ASSERT_EQ(parsed.error, "");
    }

    const std::vector<std::uint8_t> file = microsoftsLoader();
    const pe::Parsed<pe::Headers> parsed = pe::readHeaders(file);
    const pe::Headers& headers = parsed.value;
};

TEST_F(MicrosoftsLoader, IsReadAsADllForX86_64WithItsEntryPointInCode)
{
    EXPECT_EQ(headers.fileCharacteristics & 0x2000, 0x2000); // IMAGE_FILE_DLL
    EXPECT_EQ(headers.imageBase % 0x10000, 0u);
    ASSERT_NE(headers.entryPoint, 0u);
    const pe::Section* code = sectionOf(headers, headers.entryPoint, 1);
    ASSERT_NE(code, nullptr);
    EXPECT_NE(code->characteristics & sectionExecutable, 0u);
    // Its Authenticode signature is named by a file offset, which the reader leaves out.
    EXPECT_EQ(headers.directories[4].rva, 0u);
    EXPECT_EQ(headers.directories[4].size, 0u);
}

// The image features that make the system loader, not a hand-made one, the right way to load
// it: each directory is present and lies in the file data of one section.
TEST_F(MicrosoftsLoader, HasTheDirectoriesOfAnMsvcDll)
{
    const struct
    {
        const char* name;
        std::size_t index;
    } directories[] = {{"export", 0},
                       {"import", 1},
                       {"exception data", 3},
                       {"thread-local", 9},
                       {"load configuration", 10},
                       {"delay-load import", 13}};
    for (const auto& directory : directories)
    {
        const pe::DataDirectory& entry = headers.directories[directory.index];
        EXPECT_NE(entry.size, 0u) << directory.name;
        EXPECT_NE(sectionOf(headers, entry.rva, entry.size), nullptr) << directory.name;
    }
}

TEST_F(MicrosoftsLoader, ExportsTheEnvironmentEntryPointInCode)
{
    const ImageView image(file, headers);
    const std::uint32_t exports = headers.directories[0].rva;
    const auto nameCount = image.at<std::uint32_t>(exports + 24);
    const auto functions = image.at<std::uint32_t>(exports + 28);
    const auto names = image.at<std::uint32_t>(exports + 32);
    const auto ordinals = image.at<std::uint32_t>(exports + 36);
    ASSERT_TRUE(nameCount && functions && names && ordinals);
    ASSERT_LT(*nameCount, 4096u);

    std::optional<std::uint32_t> entry;
    for (std::uint32_t i = 0; i < *nameCount; ++i)
    {
        const auto nameRva = image.at<std::uint32_t>(*names + 4 * i);
        ASSERT_TRUE(nameRva) << i;
        const std::optional<std::string> name = image.text(*nameRva);
        ASSERT_TRUE(name) << i;
        if (*name != "CreateCoreWebView2EnvironmentWithOptions")
            continue;
        const auto ordinal = image.at<std::uint16_t>(*ordinals + 2 * i);
        ASSERT_TRUE(ordinal);
        entry = image.at<std::uint32_t>(*functions + 4 * *ordinal);
    }
    ASSERT_TRUE(entry) << "no export named CreateCoreWebView2EnvironmentWithOptions";
    const pe::Section* code = sectionOf(headers, *entry, 1);
    ASSERT_NE(code, nullptr);
    EXPECT_NE(code->characteristics & sectionExecutable, 0u);
}

// A copy cut short in its headers or in any section's data is refused. The signature after the
// last section is named by a file offset and never mapped, so the reader does not look at it.
TEST_F(MicrosoftsLoader, EveryTruncationOfTheMappedPartIsRejected)
{
    std::size_t mappedEnd = headers.headersSize;
    std::vector<std::size_t> sizes{0, 64, 0x200, headers.headersSize - 1};
    for (const pe::Section& section : headers.sections)
    {
        mappedEnd = std::max<std::size_t>(mappedEnd, section.fileOffset + section.fileSize);
        sizes.push_back(section.fileOffset + section.fileSize / 2);
    }
    sizes.push_back(mappedEnd - 1);
    for (std::size_t size = 0; size < mappedEnd; size += 4093)
        sizes.push_back(size);
    for (const std::size_t size : sizes)
    {
        const std::vector<std::uint8_t> cut(file.begin(), file.begin() + size);
        EXPECT_NE(pe::readHeaders(cut).error, "") << size;
    }
    ASSERT_LT(mappedEnd, file.size()) << "the loader is expected to carry its signature at the end";
    const std::vector<std::uint8_t> unsigned_(file.begin(), file.begin() + mappedEnd);
    EXPECT_EQ(pe::readHeaders(unsigned_).error, "");
}

} // namespace
} // namespace quillmere
