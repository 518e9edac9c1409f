#include "core/path.hpp"

#include <gtest/gtest.h>

namespace quillmere
{
namespace
{
struct ProfileCase
{
    const char* localAppData;
    const char* expected;
};

class ProfileJoin : public testing::TestWithParam<ProfileCase>
{
};

TEST_P(ProfileJoin, JoinsAndCleans)
{
    const auto& c = GetParam();
    EXPECT_EQ(joinPath({c.localAppData, "Quillmere", "WebView"}), c.expected)
        << "LOCALAPPDATA=\"" << c.localAppData << "\"";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ProfileJoin,
    testing::Values(
        ProfileCase{R"(C:\Users\ana\AppData\Local)",
                    R"(C:\Users\ana\AppData\Local\Quillmere\WebView)"},
        ProfileCase{R"(C:\Users\ana\AppData\Local\)",
                    R"(C:\Users\ana\AppData\Local\Quillmere\WebView)"},
        ProfileCase{R"(C:\Users\ana\AppData\Local\\\)",
                    R"(C:\Users\ana\AppData\Local\Quillmere\WebView)"},
        ProfileCase{"C:/Users/ana/AppData/Local",
                    R"(C:\Users\ana\AppData\Local\Quillmere\WebView)"},
        ProfileCase{"C:/Users//ana/./AppData/Local/",
                    R"(C:\Users\ana\AppData\Local\Quillmere\WebView)"},
        ProfileCase{"C:", R"(C:Quillmere\WebView)"},
        ProfileCase{R"(C:\)", R"(C:\Quillmere\WebView)"}, ProfileCase{"", R"(Quillmere\WebView)"},
        ProfileCase{".", R"(Quillmere\WebView)"}, ProfileCase{"..", R"(..\Quillmere\WebView)"},
        ProfileCase{R"(C:\Users\ana\..\bob)", R"(C:\Users\bob\Quillmere\WebView)"},
        ProfileCase{R"(C:\..\..)", R"(C:\Quillmere\WebView)"},
        ProfileCase{R"(\\server\share)", R"(\\server\share\Quillmere\WebView)"},
        ProfileCase{"//server/share/profiles/", R"(\\server\share\profiles\Quillmere\WebView)"},
        ProfileCase{R"(\\server\share\..\x)", R"(\\server\share\x\Quillmere\WebView)"},
        ProfileCase{" ", R"( \Quillmere\WebView)"}));

TEST(JoinPath, EmptyPiecesAddNothing)
{
    EXPECT_EQ(joinPath({}), "");
    EXPECT_EQ(joinPath({"", ""}), "");
    EXPECT_EQ(joinPath({"", "app.exe"}), "app.exe");
    EXPECT_EQ(joinPath({R"(C:\Roaming)", "", "app.exe"}), R"(C:\Roaming\app.exe)");
}

TEST(CleanPath, Cases)
{
    const std::pair<const char*, const char*> cases[] = {
        {"", "."},
        {"a/b/../..", "."},
        {"../../a", R"(..\..\a)"},
        {"a/../../b", R"(..\b)"},
        {"/", "\\"},
        {"/..", "\\"},
        {"C:", "C:."},
        {"C:/", "C:\\"},
        {"C:a/./b/", R"(C:a\b)"},
        {R"(\\server\share)", R"(\\server\share)"},
        {R"(\\server\share\)", R"(\\server\share\)"},
    };
    for (const auto& [input, expected] : cases)
        EXPECT_EQ(cleanPath(input), expected) << "input \"" << input << "\"";
}

TEST(BaseName, LastElement)
{
    EXPECT_EQ(baseName(R"(C:\Program Files\Quillmere\quillmere.exe)"), "quillmere.exe");
    EXPECT_EQ(baseName("app.exe"), "app.exe");
    EXPECT_EQ(baseName("C:app.exe"), "app.exe");
}
} // namespace
} // namespace quillmere
