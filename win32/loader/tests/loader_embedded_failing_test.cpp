// The lookup in an executable whose built-in loader refuses to attach: the system's reason for
// its file in the combined text, and no second attempt at the built-in copy.
#include "win32/webview2_loader.hpp"
#include "win32/loader/embedded_loader.hpp"
#include "win32/loader/tests/test_files.hpp"
#include "win32/win32_text.hpp"

#include <gtest/gtest.h>

namespace quillmere
{
namespace
{
TEST(LoaderEmbeddedFailing, FallbackFailsOnceAndItsReasonIsKept)
{
    const std::wstring folder = test::freshFolder(L"failing");
    const std::wstring file =
        folder + L"\\" + verifiedFileName(embeddedLoaderImage(), L"WebView2Loader");
    const std::string expected =
        "Unable to load WebView2Loader.dll from disk: " + systemMessage(ERROR_MOD_NOT_FOUND) +
        " -- or from memory: cannot load " + test::utf8(file) + ": " +
        systemMessage(ERROR_DLL_INIT_FAILED);
    const LoaderLookup first = findCreateEnvironment(test::utf8(folder));
    const LoaderLookup second = findCreateEnvironment(test::utf8(folder));
    for (const LoaderLookup& lookup : {first, second})
    {
        EXPECT_EQ(lookup.function, nullptr);
        EXPECT_EQ(lookup.error, expected);
    }
    EXPECT_EQ(test::attachCount(), 1);
    EXPECT_EQ(test::readFile(file), std::vector<std::uint8_t>(embeddedLoaderImage().begin(),
                                                              embeddedLoaderImage().end()));
}
} // namespace
} // namespace quillmere
