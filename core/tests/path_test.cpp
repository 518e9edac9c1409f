/*
 * Pins down how Windows paths are joined, cleaned, classified and cut to their last element, by
 * the text alone that the cases spell out. The join cases form a parameterised suite, so each runs
 * as a test of its own; the larger groups after it are tables walked in a loop, which print the
 * input when a case fails. No state passes from one test to another, so their order does not
 * matter. Joined and cleaned paths come out with backslashes whichever slash went in, while the
 * classifying functions are also given raw text that nobody cleaned.
 */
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

// Holds nothing itself: it ties the parameter type to the suite name that TEST_P and the
// instantiation share.
class ProfileJoin : public testing::TestWithParam<ProfileCase>
{
};

// The two folder names stay the same in each case, so what varies is how the first piece is
// cleaned and whether a separator has to follow it.
TEST_P(ProfileJoin, JoinsAndCleans)
{
    const auto& c = GetParam();
    EXPECT_EQ(joinPath({c.localAppData, "Quillmere", "WebView"}), c.expected)
        << "LOCALAPPDATA=\"" << c.localAppData << "\"";
}

// A root is never climbed above: C:\..\.. stays C:\, and \\server\share\..\x stays on the share.
// "C:" gets no separator, because C:\Quillmere would mean the drive's root instead of its current
// folder. An empty or "." first piece leaves the relative Quillmere\WebView, which isAbsolutePath
// answers with false, and a single space is a folder name like another.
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
        ProfileCase{" ", R"( \Quillmere\WebView)"},
        // Device paths keep their whole prefix, as a share does.
        ProfileCase{R"(\\?\C:\x)", R"(\\?\C:\x\Quillmere\WebView)"},
        ProfileCase{R"(\\.\C:\x\)", R"(\\.\C:\x\Quillmere\WebView)"},
        ProfileCase{R"(\\?\C:\..)", R"(\\?\C:\Quillmere\WebView)"},
        ProfileCase{R"(\\?\UNC\server\share\x)", R"(\\?\UNC\server\share\x\Quillmere\WebView)"},
        ProfileCase{R"(\\?\unc\server\share\..\..)", R"(\\?\unc\server\share\Quillmere\WebView)"},
        ProfileCase{"//?/C:/x", R"(\\?\C:\x\Quillmere\WebView)"},
        ProfileCase{R"(\\?\Volume{1b3b}\x)", R"(\\?\Volume{1b3b}\x\Quillmere\WebView)"}));

// An empty piece leaves no separator behind; a leading one would turn app.exe into a path from the
// root of the current drive.
TEST(JoinPath, EmptyPiecesAddNothing)
{
    // Joining nothing stays empty, whereas cleanPath makes "." of an empty path.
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
        {R"(\\?\C:)", R"(\\?\C:)"},
        {R"(\\?\C:\)", R"(\\?\C:\)"},
        {R"(\\.\pipe\name)", R"(\\.\pipe\name)"},
        {R"(\\?\UNC\server)", R"(\\?\UNC\server)"},
        {R"(\\.hidden\share\..\x)", R"(\\.hidden\share\x)"},
    };
    for (const auto& [input, expected] : cases)
        EXPECT_EQ(cleanPath(input), expected) << "input \"" << input << "\"";
}

TEST(IsAbsolutePath, OnlyPathsThatNoCurrentFolderDecides)
{
    // A drive letter alone is not enough: C:Quillmere depends on that drive's current folder, and
    // \Users\ana on the current drive. The drive has to be a letter, so 1:\x is refused too.
    const std::pair<const char*, bool> cases[] = {
        {R"(C:\Users\ana\AppData\Local)", true},
        {"c:/users", true},
        {R"(\\server\share\x)", true},
        {R"(\\?\C:\x)", true},
        {"//server/share", true},
        {"", false},
        {".", false},
        {R"(Quillmere\WebView)", false},
        {R"(..\x)", false},
        {"C:", false},
        {"C:Quillmere", false},
        {R"(\Users\ana)", false},
        {"/x", false},
        {R"(1:\x)", false},
        {R"(:\x)", false},
    };
    for (const auto& [input, expected] : cases)
        EXPECT_EQ(isAbsolutePath(input), expected) << "input \"" << input << "\"";
}

// Only a drive letter, in its plain or long form, is a local volume by its text; a share in any
// spelling, and anything reached through the device namespace, is not.
TEST(VolumeOf, LocalDrivesSharesAndDevices)
{
    // The long form counts as a local drive only when spelled with backslashes up to and after the
    // colon: \\?\C:\Users is one, but \\?\C:, \\?\C:/Users and //?/C:/Users are devices. The
    // answer can therefore change with cleaning, since joinPath rewrites //?/C:/x to \\?\C:\x. In
    // \\?x\share no separator follows the question mark, so ?x is a server name.
    const std::pair<const char*, PathVolume> cases[] = {
        {R"(C:\Users\ana\AppData\Local)", PathVolume::localDrive},
        {"c:/users", PathVolume::localDrive},
        {R"(\\?\C:\Users\ana)", PathVolume::localDrive},
        {R"(\\?\z:\)", PathVolume::localDrive},
        {R"(\\server\share\Local)", PathVolume::share},
        {"//server/share/Local", PathVolume::share},
        {R"(\\server)", PathVolume::share},
        {R"(\\?\UNC\server\share\Local)", PathVolume::share},
        {R"(\\?\unc\server\share)", PathVolume::share},
        {R"(\\?x\share)", PathVolume::share},
        {R"(\\.\C:\Users\ana)", PathVolume::device},
        {R"(\\.\pipe\name)", PathVolume::device},
        {R"(\\.\UNC\server\share)", PathVolume::device},
        {R"(\\?\Volume{26a21bda-a627-11d7-9931-806e6f6e6963}\Local)", PathVolume::device},
        {R"(\\?\C:)", PathVolume::device},
        {R"(\\?\C:/Users)", PathVolume::device},
        {"//?/C:/Users", PathVolume::device},
        {R"(\\?\UNCx\server)", PathVolume::device},
        {R"(\\?)", PathVolume::device},
        {R"(\\.)", PathVolume::device},
        {R"(\\?\)", PathVolume::device},
        {"", PathVolume::relative},
        {"Quillmere", PathVolume::relative},
        {"C:Quillmere", PathVolume::relative},
        {R"(\Users\ana)", PathVolume::relative},
        {"C:", PathVolume::relative},
    };
    for (const auto& [input, expected] : cases)
        EXPECT_EQ(volumeOf(input), expected) << "input \"" << input << "\"";
}

TEST(BaseName, LastElement)
{
    EXPECT_EQ(baseName(R"(C:\Program Files\Quillmere\quillmere.exe)"), "quillmere.exe");
    EXPECT_EQ(baseName("app.exe"), "app.exe");
    // The drive's colon ends the part that is cut off, though no separator follows it.
    EXPECT_EQ(baseName("C:app.exe"), "app.exe");
}
} // namespace
} // namespace quillmere
