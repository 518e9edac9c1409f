// The writer's string form and value writing.
#include "browser/json_writer.hpp"

#include <gtest/gtest.h>

namespace quillmere
{
namespace
{
TEST(JsonWriter, StringForm)
{
    EXPECT_EQ(jsonString("a<b>&\"\\\n"), "\"a\\u003cb\\u003e\\u0026\\\"\\\\\\n\"");
}
} // namespace
} // namespace quillmere
