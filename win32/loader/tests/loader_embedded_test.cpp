// The lookup in an executable with a working built-in loader: the disk copy wins when present,
// and otherwise the built-in copy is loaded once, from its file, and serves every later call.
#include "win32/webview2_loader.hpp"
#include "win32/loader/embedded_loader.hpp"
#include "win32/loader/tests/completed_handler.hpp"
#include "win32/loader/tests/test_files.hpp"

#include <gtest/gtest.h>

#include <string>

namespace quillmere
{
namespace
{
// One test, in steps: what the process has done so far decides what each step must see.
TEST(LoaderEmbedded, DiskFirstThenTheBuiltInCopyOnce)
{
    const std::wstring folder = test::freshFolder(L"embedded");
    const std::wstring file =
        folder + L"\\" + verifiedFileName(embeddedLoaderImage(), L"WebView2Loader");
    {
        SCOPED_TRACE("a DLL on disk is used and the built-in copy is never written");
        ASSERT_TRUE(SetDllDirectoryW((test::testFolder() + L"good").c_str()));
        const LoaderLookup lookup = findCreateEnvironment(test::utf8(folder));
        SetDllDirectoryW(nullptr);
        ASSERT_NE(lookup.function, nullptr) << lookup.error;
        HMODULE disk = GetModuleHandleW(L"WebView2Loader.dll");
        ASSERT_NE(disk, nullptr);
        EXPECT_EQ(test::systemModuleOf(reinterpret_cast<const void*>(lookup.function)), disk);
        EXPECT_EQ(test::attachCount(), 1); // the disk copy's attach only
        EXPECT_EQ(test::openForDeleteOutcome(), "allowed") << "nothing holds a DLL on disk";
        FreeLibrary(disk);
        ASSERT_EQ(GetModuleHandleW(L"WebView2Loader.dll"), nullptr);
        EXPECT_TRUE(test::filesIn(folder).empty());
    }
    CreateCoreWebView2EnvironmentWithOptionsFunction fromMemory = nullptr;
    {
        SCOPED_TRACE("with none on disk the built-in copy is written and loaded, and it works");
        const LoaderLookup lookup = findCreateEnvironment(test::utf8(folder));
        ASSERT_NE(lookup.function, nullptr) << lookup.error;
        EXPECT_EQ(lookup.error, "");
        void* module = test::systemModuleOf(reinterpret_cast<const void*>(lookup.function));
        EXPECT_EQ(test::moduleFile(module), file);
        EXPECT_EQ(test::readFile(file), std::vector<std::uint8_t>(embeddedLoaderImage().begin(),
                                                                  embeddedLoaderImage().end()));
        EXPECT_EQ(test::attachCount(), 2);
        EXPECT_EQ(test::openForDeleteOutcome(),
                  "refused " + std::to_string(ERROR_SHARING_VIOLATION))
            << "the checked file is held against deleting until it is attached";
        test::CompletedHandler handler;
        EXPECT_EQ(test::createEnvironment(lookup.function, L"profile", handler), S_OK);
        EXPECT_EQ(handler.invocations, 1);
        EXPECT_EQ(handler.result, S_OK);
        EXPECT_NE(handler.environment, nullptr);
        fromMemory = lookup.function;
    }
    {
        SCOPED_TRACE("a later call reuses the loaded copy, whatever folder it names");
        const LoaderLookup lookup = findCreateEnvironment("elsewhere");
        EXPECT_EQ(lookup.function, fromMemory);
        EXPECT_EQ(test::attachCount(), 2);
    }
}
} // namespace
} // namespace quillmere
