#include "core/instance_name.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <regex>
#include <set>
#include <string>

namespace quillmere
{
namespace
{
TEST(InstanceName, OneValidBusNameForEachProfileFolder)
{
    // The rules of a D-Bus well-known name: elements of [A-Za-z0-9_-] that do not start with a
    // digit, at least two, 255 characters at most.
    const std::regex busName(R"(([A-Za-z_-][A-Za-z0-9_-]*)(\.[A-Za-z_-][A-Za-z0-9_-]*)+)");
    constexpr std::uint64_t most = std::numeric_limits<std::uint64_t>::max();
    const FolderIdentity folders[] = {
        {2049, 1311}, {2049, 1312},               // another folder on the same device
        {2050, 1311},                             // the same inode number on another device
        {0, 0},       {most, most}, {1311, 2049}, // the numbers do not run together
    };
    std::set<std::string> names;
    for (const FolderIdentity& folder : folders)
    {
        const std::string name = instanceName(folder);
        EXPECT_TRUE(std::regex_match(name, busName)) << name;
        EXPECT_LE(name.size(), 255u);
        EXPECT_EQ(name.rfind("app.quillmere.Shell.p", 0), 0u) << name;
        EXPECT_EQ(instanceName(folder), name) << "the same folder, the same name";
        names.insert(name);
    }
    EXPECT_EQ(names.size(), std::size(folders));
    // A fixed value: a name that changed between versions would let an old and a new shell
    // answer under two names (the profile's lock still keeps the second off the profile).
    EXPECT_EQ(instanceName({2049, 1311}), "app.quillmere.Shell.p4e92c80e059dadcae851d3eb5c13d6db");
}
} // namespace
} // namespace quillmere
