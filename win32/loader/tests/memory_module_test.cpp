// Loading DLLs from memory under wine: a working image end to end, and bad images that must
// give their reasons without crashing or leaving anything mapped.
#include "win32/loader/memory_module.hpp"
#include "win32/loader/tests/completed_handler.hpp"
#include "win32/loader/tests/pe_builder.hpp"
#include "win32/loader/tests/test_files.hpp"

#include <gtest/gtest.h>

#include <cstring>

namespace quillmere
{
namespace
{
std::vector<std::uint8_t> testDll(const wchar_t* folder)
{
    std::vector<std::uint8_t> bytes =
        test::readFile(test::testFolder() + folder + L"\\WebView2Loader.dll");
    EXPECT_FALSE(bytes.empty()) << "test DLL missing";
    return bytes;
}

template <typename Function> Function exportOf(MemoryModule& module, const char* name)
{
    ExportLookup found = module.findExport(name);
    EXPECT_EQ(found.error, "");
    return reinterpret_cast<Function>(found.address);
}

bool isFree(const void* address)
{
    MEMORY_BASIC_INFORMATION region{};
    return VirtualQuery(address, &region, sizeof region) != 0 && region.State == MEM_FREE;
}

std::wstring environmentText(const wchar_t* name)
{
    wchar_t text[64] = L"";
    GetEnvironmentVariableW(name, text, 64);
    return text;
}

TEST(MemoryModule, LoadsRunsAndReleasesAWorkingDll)
{
    const std::vector<std::uint8_t> file = testDll(L"good");
    SetEnvironmentVariableW(L"QUILLMERE_TEST_TLS", nullptr);
    SetEnvironmentVariableW(L"QUILLMERE_TEST_DETACHED", nullptr);
    const int attachesBefore = test::attachCount();

    MemoryModuleLoad first = MemoryModule::load(file);
    ASSERT_NE(first.module, nullptr) << first.error;
    // The copy is not known to the system loader: it came from memory, not from a file.
    EXPECT_EQ(test::systemModuleOf(first.module->base()), nullptr);
    EXPECT_EQ(test::attachCount(), attachesBefore + 1);
    EXPECT_EQ(environmentText(L"QUILLMERE_TEST_TLS"), L"attached");
    EXPECT_EQ(exportOf<int (*)()>(*first.module, "quillmereConstructed")(), 42);
    // Unwinding through the image needs its registered function table.
    EXPECT_EQ(exportOf<int (*)(int)>(*first.module, "quillmereThrowAndCatch")(6), 7);

    test::CompletedHandler handler;
    EXPECT_EQ(test::createEnvironment(
                  exportOf<void*>(*first.module, "CreateCoreWebView2EnvironmentWithOptions"),
                  L"profile", handler),
              S_OK);
    EXPECT_EQ(handler.invocations, 1);
    EXPECT_EQ(handler.result, S_OK);

    // A second copy cannot have the first one's base, so it runs relocated.
    MemoryModuleLoad second = MemoryModule::load(file);
    ASSERT_NE(second.module, nullptr) << second.error;
    EXPECT_NE(second.module->base(), first.module->base());
    EXPECT_EQ(exportOf<int (*)()>(*second.module, "quillmereConstructed")(), 42);
    EXPECT_EQ(exportOf<int (*)(int)>(*second.module, "quillmereThrowAndCatch")(1), 2);

    const void* base = first.module->base();
    first.module.reset();
    EXPECT_EQ(environmentText(L"QUILLMERE_TEST_DETACHED"), L"yes");
    EXPECT_TRUE(isFree(base));
    EXPECT_EQ(exportOf<int (*)(int)>(*second.module, "quillmereThrowAndCatch")(2), 3);
}

TEST(MemoryModule, MissingExportIsAReason)
{
    MemoryModuleLoad load = MemoryModule::load(testDll(L"no_export"));
    ASSERT_NE(load.module, nullptr) << load.error;
    const ExportLookup found = load.module->findExport("CreateCoreWebView2EnvironmentWithOptions");
    EXPECT_EQ(found.address, nullptr);
    EXPECT_EQ(found.error,
              "the image has no export named CreateCoreWebView2EnvironmentWithOptions");
}

// The hand-built image without an entry point and with only the by-name import, so that it
// runs nothing but its TLS callback (a bare `ret`).
test::PeBuilder handBuiltImage()
{
    test::PeBuilder image = test::richImage();
    image.entryPoint(0).at<std::uint64_t>(0x1388, 0).at<std::uint64_t>(test::rich::firstSlot + 8,
                                                                       0);
    return image;
}

TEST(MemoryModule, BindsImportsAndFollowsForwardersThroughTheSystem)
{
    MemoryModuleLoad load = MemoryModule::load(handBuiltImage().bytes());
    ASSERT_NE(load.module, nullptr) << load.error;
    const FARPROC real = GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "GetTickCount");
    std::uint64_t slot = 0;
    std::memcpy(&slot,
                static_cast<const std::uint8_t*>(load.module->base()) + test::rich::firstSlot,
                sizeof slot);
    EXPECT_EQ(slot, reinterpret_cast<std::uintptr_t>(real));
    const ExportLookup forwarded = load.module->findExport("Forwarded");
    EXPECT_EQ(forwarded.error, "");
    EXPECT_EQ(forwarded.address, reinterpret_cast<void*>(real));

    load.module.reset(); // the image has no relocations for its TLS list: it needs its base

    test::PeBuilder nowhere = handBuiltImage();
    nowhere.text(test::rich::forwarderText, "quillmere_missing.Nothing");
    // Without its TLS list the image can go anywhere: the process may have put something at the
    // preferred base since the first copy was released.
    nowhere.directory(9, 0, 0);
    MemoryModuleLoad second = MemoryModule::load(nowhere.bytes());
    ASSERT_NE(second.module, nullptr) << second.error;
    EXPECT_EQ(second.module->findExport("Forwarded").error,
              "the image forwards Forwarded to quillmere_missing.Nothing, which cannot be loaded "
              "(error 126)");
}

std::vector<std::uint8_t> truncated(std::vector<std::uint8_t> bytes)
{
    bytes.resize(bytes.size() / 2);
    return bytes;
}

std::vector<std::uint8_t> for32Bit(std::vector<std::uint8_t> bytes)
{
    std::uint32_t nt = 0;
    std::memcpy(&nt, bytes.data() + 0x3c, 4);
    bytes[nt + 4] = 0x4c; // IMAGE_FILE_MACHINE_I386
    bytes[nt + 5] = 0x01;
    return bytes;
}

TEST(MemoryModule, BadImagesGiveReasonsAndLeaveNothingLoaded)
{
    const std::vector<std::uint8_t> good = testDll(L"good");
    struct Case
    {
        const char* what;
        std::vector<std::uint8_t> file;
        std::string error;
    };
    const Case cases[] = {
        {"empty", {}, "the image has no DOS header (it is truncated or not a DLL)"},
        {"truncated", truncated(good), "lies outside the file (it is truncated)"},
        {"32-bit", for32Bit(good), "the image is for machine 0x14c, not x86-64"},
        {"unresolvable import", testDll(L"bad_import"),
         "the image imports from quillmere_missing.dll, which cannot be loaded (error 126)"},
        {"entry point fails", testDll(L"attach_fails"),
         "the image's entry point reported failure for DLL_PROCESS_ATTACH"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        const MemoryModuleLoad load = MemoryModule::load(c.file);
        EXPECT_EQ(load.module, nullptr);
        EXPECT_NE(load.error.find(c.error), std::string::npos) << load.error;
    }
    // None of the failures kept the DLL they tried to import.
    EXPECT_EQ(GetModuleHandleW(L"quillmere_missing.dll"), nullptr);
}
} // namespace
} // namespace quillmere
