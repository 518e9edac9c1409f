// Fuzz target for the PE header reader: any bytes go through readHeaders, and a result that
// claims success must describe ranges that lie inside the file and the image. Built with
// -DPE_IMAGE_FUZZ_SEEDS instead, it writes hand-built seed images into a folder.
#include "win32/loader/pe_image.hpp"
#include "win32/loader/tests/pe_builder.hpp"

#include <cstdlib>
#include <fstream>
#include <string>

namespace
{
using namespace quillmere;

void check(bool condition)
{
    if (!condition)
        std::abort();
}

void readAll(std::span<const std::uint8_t> file)
{
    const pe::Parsed<pe::Headers> headers = pe::readHeaders(file);
    if (!headers.error.empty())
        return;
    const pe::Headers& h = headers.value;
    check(h.imageSize != 0 && h.imageSize <= pe::maxImageSize);
    check(h.headersSize <= file.size() && h.headersSize <= h.imageSize);
    check(h.entryPoint < h.imageSize);
    for (const pe::DataDirectory& directory : h.directories)
        check(std::uint64_t{directory.rva} + directory.size <= h.imageSize);
    for (const pe::Section& section : h.sections)
    {
        check(section.rva >= h.headersSize);
        check(std::uint64_t{section.rva} + std::max(section.virtualSize, section.fileSize) <=
              h.imageSize);
        check(section.fileSize == 0 ||
              std::uint64_t{section.fileOffset} + section.fileSize <= file.size());
    }
}
} // namespace

#ifdef PE_IMAGE_FUZZ_SEEDS
int main(int argc, char** argv)
{
    if (argc != 2)
        return 2;
    const std::string folder = argv[1];
    const auto write = [&](const char* name, const std::vector<std::uint8_t>& bytes)
    {
        std::ofstream(folder + "/" + name, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()),
                   static_cast<std::streamsize>(bytes.size()));
    };
    write("bare.dll", test::PeBuilder().bytes());
    write("directories.dll", test::PeBuilder()
                                 .entryPoint(0x1000)
                                 .directory(0, 0x1400, 0x100)
                                 .directory(9, 0x1500, 40)
                                 .bytes());
    return 0;
}
#else
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    readAll({data, size});
    return 0;
}
#endif
