// The lookup in an executable whose built-in bytes are no DLL at all: refused before anything is
// written, with the exact combined reason.
#include "win32/webview2_loader.hpp"
#include "win32/loader/tests/test_files.hpp"
#include "win32/win32_text.hpp"

#include <gtest/gtest.h>

namespace quillmere
{
namespace
{
TEST(LoaderEmbeddedRefused, BytesThatAreNoDllAreNeverWritten)
{
    const std::wstring folder = test::freshFolder(L"refused");
    const LoaderLookup lookup = findCreateEnvironment(test::utf8(folder));
    EXPECT_EQ(lookup.function, nullptr);
    EXPECT_EQ(lookup.error,
              "Unable to load WebView2Loader.dll from disk: " + systemMessage(ERROR_MOD_NOT_FOUND) +
                  " -- or from memory: the image has no DOS header (it is "
                  "truncated or not a DLL)");
    EXPECT_TRUE(test::filesIn(folder).empty());
}
} // namespace
} // namespace quillmere
