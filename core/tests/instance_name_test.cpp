#include "core/instance_name.hpp"

#include <gtest/gtest.h>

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
    const std::string folders[] = {
        "/home/ana/.local/share/Quillmere/WebView",
        "/home/ana/.local/share/Quillmere/WebView/", // another spelling is another folder
        "/home/bo/.local/share/Quillmere/WebView",
        "",
        std::string(4096, '/'),
        "/home/ana/\xc3\xa9t\xc3\xa9 dossier/Quillmere/WebView",
    };
    std::set<std::string> names;
    for (const std::string& folder : folders)
    {
        const std::string name = instanceName(folder);
        EXPECT_TRUE(std::regex_match(name, busName)) << name;
        EXPECT_LE(name.size(), 255u);
        EXPECT_EQ(name.rfind("app.quillmere.Shell.p", 0), 0u) << name;
        EXPECT_EQ(instanceName(folder), name) << "the same folder, the same name";
        names.insert(name);
    }
    EXPECT_EQ(names.size(), std::size(folders));
    // A fixed value: a name that changed between versions would let an old and a new shell run
    // on one profile together.
    EXPECT_EQ(instanceName("/home/ana/.local/share/Quillmere/WebView"),
              "app.quillmere.Shell.p03fb9a0b6a66433cca348c26ff0225ea");
}
} // namespace
} // namespace quillmere
