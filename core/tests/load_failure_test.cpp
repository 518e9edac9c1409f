// The rule for pages that could not be loaded: which get the error page and which come back on
// their own with the network.
#include "core/load_failure.hpp"

#include <gtest/gtest.h>

namespace quillmere
{
namespace
{
TEST(LoadFailure, ANetworkFailureShowsThePageAndRetriesAMissingFileOnlyShowsIt)
{
    using F = LoadFailure;
    const struct
    {
        F failure;
        bool shows;
        bool retries;
    } cases[] = {
        {F::stopped, false, false}, {F::refused, true, true},     {F::notFound, true, true},
        {F::timedOut, true, true},  {F::unreachable, true, true}, {F::noFile, true, false},
        {F::other, true, true},
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ(showsErrorPage(c.failure), c.shows) << static_cast<int>(c.failure);
        EXPECT_EQ(retriesWhenOnline(c.failure), c.retries) << static_cast<int>(c.failure);
    }
}
} // namespace
} // namespace quillmere
