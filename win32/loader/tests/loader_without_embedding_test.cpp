// The lookup in an executable that carries no built-in loader: the disk attempt's reasons and
// the combined failure text.
#include "win32/webview2_loader.hpp"
#include "win32/loader/tests/test_files.hpp"

#include <gtest/gtest.h>

#include <string>

namespace quillmere
{
namespace
{
// Tail of the combined failure text. The failing lookups below must end with exactly this, after
// the disk attempt's own reason.
const std::string noBuiltIn =
    " -- or from memory: no WebView2 loader is built into this executable";

// A wrong prefix is recorded as a failure but does not stop the test, so the cut still happens.
// Its length is capped at the text's size because substr throws when the start lies past the end;
// a text shorter than the prefix gives an empty string.
std::string stripPrefix(const std::string& text, const std::string& prefix)
{
    EXPECT_EQ(text.substr(0, prefix.size()), prefix) << text;
    return text.substr(std::min(prefix.size(), text.size()));
}

TEST(LoaderWithoutEmbedding, NoDllOnDiskGivesBothReasons)
{
    const LoaderLookup lookup = findCreateEnvironment("unused");
    EXPECT_EQ(lookup.function, nullptr);
    const std::string rest =
        stripPrefix(lookup.error, "Unable to load WebView2Loader.dll from disk: ");
    // Must stop the test here: the sizes are unsigned, so a shorter rest would make the
    // subtractions below wrap to a huge position.
    ASSERT_GE(rest.size(), noBuiltIn.size());
    EXPECT_EQ(rest.substr(rest.size() - noBuiltIn.size()), noBuiltIn);
    EXPECT_TRUE(test::isModuleNotFoundText(rest.substr(0, rest.size() - noBuiltIn.size())))
        << lookup.error;
}

TEST(LoaderWithoutEmbedding, DiskDllWithoutTheExportIsNamed)
{
    ASSERT_TRUE(SetDllDirectoryW((test::testFolder() + L"no_export").c_str()));
    const LoaderLookup lookup = findCreateEnvironment("unused");
    // Restores the default search order before anything is checked, so the folder does not affect
    // later lookups in this process.
    SetDllDirectoryW(nullptr);
    EXPECT_EQ(lookup.function, nullptr);
    const std::string rest = stripPrefix(
        lookup.error, "Unable to load WebView2Loader.dll from disk: Failed to find "
                      "CreateCoreWebView2EnvironmentWithOptions procedure in WebView2Loader: ");
    EXPECT_TRUE(rest == "Procedure not found." + noBuiltIn ||
                rest == "The specified procedure could not be found." + noBuiltIn)
        << lookup.error;
    // The DLL without the export is not kept loaded.
    EXPECT_EQ(GetModuleHandleW(L"WebView2Loader.dll"), nullptr);
}

TEST(LoaderWithoutEmbedding, DiskDllIsUsedOnEveryCall)
{
    ASSERT_TRUE(SetDllDirectoryW((test::testFolder() + L"good").c_str()));
    for (int call = 1; call <= 3; ++call)
    {
        SCOPED_TRACE("call " + std::to_string(call));
        // Read afresh on each pass, because the count lives in the process environment and keeps
        // growing with every attach, including those of other variants.
        const int attachesBefore = test::attachCount();
        const LoaderLookup lookup = findCreateEnvironment("unused");
        ASSERT_NE(lookup.function, nullptr) << lookup.error;
        EXPECT_EQ(lookup.error, "");
        const HMODULE disk = GetModuleHandleW(L"WebView2Loader.dll");
        ASSERT_NE(disk, nullptr);
        EXPECT_EQ(test::systemModuleOf(reinterpret_cast<const void*>(lookup.function)), disk);
        // Unloaded after each call, so only a fresh load from disk can attach it again.
        EXPECT_EQ(test::attachCount(), attachesBefore + 1);
        // GetModuleHandleW took no reference, so this gives back the one the lookup left, and the
        // module must then be gone.
        FreeLibrary(disk);
        EXPECT_EQ(GetModuleHandleW(L"WebView2Loader.dll"), nullptr);
    }
    SetDllDirectoryW(nullptr);
}
} // namespace
} // namespace quillmere
