// Fuzz target for the PE image reader: any bytes go through every reader the in-memory loader
// uses, and each result that claims success must lie inside the image. Built with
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
    std::vector<std::uint8_t> image(h.imageSize, 0);
    pe::copySections(file, h, image);
    // A base below and one above the preferred one, as VirtualAlloc may hand out either.
    const std::uint64_t base = h.imageBase ^ 0x7fff0000;
    static_cast<void>(pe::applyRelocations(image, h, base));

    const auto imports = pe::readImports(image, h);
    for (const pe::ImportedModule& module : imports.value)
        for (const pe::ImportedFunction& function : module.functions)
            check(std::uint64_t{function.slotRva} + 8 <= image.size());
    const auto exported = pe::findExport(image, h, "CreateCoreWebView2EnvironmentWithOptions");
    check(!exported.error.empty() || !exported.value.forwarder.empty() ||
          exported.value.rva < image.size());
    const auto callbacks = pe::readTlsCallbacks(image, h, base);
    for (std::uint32_t callback : callbacks.value)
        check(callback < image.size());
    const auto table = pe::readExceptionTable(image, h);
    check(std::uint64_t{table.value.rva} + std::uint64_t{table.value.count} * 12 <= image.size());
    std::uint64_t covered = 0;
    for (const pe::PageAccess& run : pe::pageAccess(h, 0x1000))
    {
        check(run.rva == covered && run.size != 0);
        covered += run.size;
    }
    check(covered == h.imageSize);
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
    write("rich.dll", test::richImage().bytes());
    write("bare.dll", test::PeBuilder().bytes());
    return 0;
}
#else
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    readAll({data, size});
    return 0;
}
#endif
