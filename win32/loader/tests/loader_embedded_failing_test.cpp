// The lookup in an executable whose built-in loader refuses to attach: the combined reason, and
// no second attempt at the built-in copy.
#include "win32/webview2_loader.hpp"
#include "win32/loader/tests/test_files.hpp"

#include <gtest/gtest.h>

namespace quillmere
{
namespace
{
TEST(LoaderEmbeddedFailing, FallbackFailsOnceAndItsReasonIsKept)
{
    const std::string tail =
        " -- or from memory: the image's entry point reported failure for DLL_PROCESS_ATTACH";
    const LoaderLookup first = findCreateEnvironment(".");
    const LoaderLookup second = findCreateEnvironment(".");
    for (const LoaderLookup& lookup : {first, second})
    {
        EXPECT_EQ(lookup.function, nullptr);
        ASSERT_GT(lookup.error.size(), tail.size());
        EXPECT_EQ(lookup.error.substr(lookup.error.size() - tail.size()), tail);
        EXPECT_EQ(lookup.error.rfind("Unable to load WebView2Loader.dll from disk: ", 0), 0u);
    }
    EXPECT_EQ(second.error, first.error);
    EXPECT_EQ(test::attachCount(), 1);
}
} // namespace
} // namespace quillmere
