// The Linux profile and cache folder rules, the verdict on a folder's privacy, and the fallback
// text.
#include "desktop/linux_rules.hpp"

#include <gtest/gtest.h>

namespace quillmere
{
namespace
{
// An absolute XDG_DATA_HOME wins and HOME is then not consulted, as the row with an empty HOME
// shows. An empty or relative value falls back to HOME plus .local/share. Quillmere/WebView is
// appended in both cases.
TEST(LinuxProfileFolder, FollowsTheBaseDirectoryRules)
{
    struct Case
    {
        const char* xdgDataHome;
        const char* home;
        const char* expected;
    };
    // Trailing slashes are dropped before joining, so "/" shrinks to nothing and gives
    // "/Quillmere/WebView", not "//Quillmere/WebView". With both inputs empty the result stays
    // relative; isAbsoluteFolder, tested below, is what tells such a path apart.
    const Case cases[] = {
        {"/home/ana/.data", "/home/ana", "/home/ana/.data/Quillmere/WebView"},
        {"/home/ana/.data/", "/home/ana", "/home/ana/.data/Quillmere/WebView"},
        {"", "/home/ana", "/home/ana/.local/share/Quillmere/WebView"},
        {"", "/home/ana/", "/home/ana/.local/share/Quillmere/WebView"},
        // A relative XDG_DATA_HOME is invalid and ignored.
        {"relative/data", "/home/ana", "/home/ana/.local/share/Quillmere/WebView"},
        {"/", "/home/ana", "/Quillmere/WebView"},
        {"", "/", "/.local/share/Quillmere/WebView"},
        {"", "", ".local/share/Quillmere/WebView"},
        {"/data with space/ü", "", "/data with space/ü/Quillmere/WebView"},
    };
    // EXPECT_EQ lets the loop carry on after a mismatch, so one run reports every failing row. The
    // rows have no names, so the two inputs are printed to identify them.
    for (const Case& c : cases)
        EXPECT_EQ(linuxProfileFolder(c.xdgDataHome, c.home), c.expected)
            << "XDG_DATA_HOME=\"" << c.xdgDataHome << "\" HOME=\"" << c.home << "\"";
}

// Same choice between variable and HOME as for the profile, but the fallback is .cache and the
// result ends at Quillmere, with no WebView level.
TEST(LinuxCacheFolder, FollowsTheBaseDirectoryRules)
{
    struct Case
    {
        const char* xdgCacheHome;
        const char* home;
        const char* expected;
    };
    // The "//" row requires a whole run of trailing slashes to go, not just one.
    const Case cases[] = {
        {"/home/ana/.cachedir", "/home/ana", "/home/ana/.cachedir/Quillmere"},
        {"/var/cache/ana//", "/home/ana", "/var/cache/ana/Quillmere"},
        {"", "/home/ana", "/home/ana/.cache/Quillmere"},
        {"relative/cache", "/home/ana/", "/home/ana/.cache/Quillmere"},
        {"/", "/home/ana", "/Quillmere"},
        {"", "", ".cache/Quillmere"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(linuxCacheFolder(c.xdgCacheHome, c.home), c.expected)
            << "XDG_CACHE_HOME=\"" << c.xdgCacheHome << "\" HOME=\"" << c.home << "\"";
}

// Ownership outranks the mode: owner 1001 with 0777 must give otherOwner, not writableByOthers.
// Write access for others in turn outranks mere read or enter access, which only asks for
// narrowing.
TEST(LinuxPrivateFolder, OnlyTheUsersOwnFolderThatOthersCannotWriteIsUsed)
{
    // Any non-zero id would do, provided it differs from the 0 and 1001 that the table uses as
    // foreign owners.
    constexpr unsigned user = 1000;
    struct Case
    {
        FolderFound found;
        FolderVerdict expected;
    };
    // The modes are octal, and the last two digits decide. 0755 & 022 is 0 but 0755 & 077 is 055,
    // so it is narrowed; 0770 & 022 is 020, so it is refused. 0500 leaves nothing for others and
    // is used, although its owner cannot write. The leading digit changes nothing: the sticky bit
    // in 01777 does not excuse its write bits.
    const Case cases[] = {
        {{true, user, 0700}, FolderVerdict::use},
        {{true, user, 0500}, FolderVerdict::use},
        // Readable or enterable by others: an earlier version's folder, or a link's target.
        {{true, user, 0755}, FolderVerdict::narrow},
        {{true, user, 0750}, FolderVerdict::narrow},
        {{true, user, 0701}, FolderVerdict::narrow},
        {{true, user, 02710}, FolderVerdict::narrow},
        // Anyone else who can write may have put files there.
        {{true, user, 0777}, FolderVerdict::writableByOthers},
        {{true, user, 0770}, FolderVerdict::writableByOthers},
        {{true, user, 0702}, FolderVerdict::writableByOthers},
        {{true, user, 01777}, FolderVerdict::writableByOthers},
        {{true, 0, 0700}, FolderVerdict::otherOwner},
        {{true, 1001, 0700}, FolderVerdict::otherOwner},
        {{true, 1001, 0777}, FolderVerdict::otherOwner},
        {{false, user, 0700}, FolderVerdict::unavailable},
    };
    // std::oct affects everything streamed after it, so it comes after the owner, which must print
    // in decimal.
    for (const Case& c : cases)
        EXPECT_EQ(folderVerdict(c.found, user), c.expected)
            << "directory=" << c.found.directory << " owner=" << c.found.owner << " mode=0"
            << std::oct << c.found.mode;
    // Root's own folder is root's.
    EXPECT_EQ(folderVerdict({true, 0, 0700}, 0), FolderVerdict::use);

    // The first relative path is exactly what linuxProfileFolder returns when both variables are
    // empty. An empty path counts as not absolute.
    const struct
    {
        const char* path;
        bool absolute;
    } paths[] = {
        {"/home/ana/.local/share/Quillmere/WebView", true},
        {"/", true},
        {".local/share/Quillmere/WebView", false},
        {"./WebView", false},
        {"", false},
    };
    for (const auto& p : paths)
        EXPECT_EQ(isAbsoluteFolder(p.path), p.absolute) << "\"" << p.path << "\"";
}

// The two verdicts that let a folder be used, use and narrow, give an empty message. The others
// give one sentence built from the folder's label, its path and the reason, followed by a
// semicolon and the caller's text on what happens instead.
TEST(LinuxPrivateFolder, OneLineSaysWhyAFolderIsRefusedAndWhatHappensInstead)
{
    // The expected strings below spell this text out again, so a change here must be repeated in
    // each of them.
    const std::string instead = "using a private temporary profile for this run";
    const struct
    {
        FolderVerdict verdict;
        const char* expected;
    } cases[] = {
        {FolderVerdict::use, ""},
        {FolderVerdict::narrow, ""},
        {FolderVerdict::relative, "The profile folder \"p\" is not an absolute path (no home "
                                  "folder is known); using a private temporary profile for this "
                                  "run"},
        {FolderVerdict::unavailable, "The profile folder \"p\" could not be made private; using "
                                     "a private temporary profile for this run"},
        {FolderVerdict::otherOwner, "The profile folder \"p\" belongs to another account; using "
                                    "a private temporary profile for this run"},
        {FolderVerdict::writableByOthers, "The profile folder \"p\" can be written by other "
                                          "accounts; using a private temporary profile for this "
                                          "run"},
        {FolderVerdict::inUse, "The profile folder \"p\" is in use by another Quillmere that this "
                               "one cannot reach; using a private temporary profile for this run"},
    };
    // The verdict is printed as its number, to be matched against the order of the enumerators.
    for (const auto& c : cases)
        EXPECT_EQ(refusedFolderMessage("profile folder", "p", c.verdict, instead), c.expected)
            << static_cast<int>(c.verdict);
}

TEST(LinuxFallbackMessage, TwoParagraphsNamingTheEngine)
{
    // The blank line must be asserted before the later checks: with gap at npos, gap + 2 would
    // wrap round to 1 and substr(gap) would throw. Searching from gap + 2 demands that no line
    // break follows the blank line, and substr(gap) ties the browser wording to the second
    // paragraph, while WebKitGTK may stand in either.
    const std::string text = linuxFallbackMessage();
    const auto gap = text.find("\n\n");
    ASSERT_NE(gap, std::string::npos);
    EXPECT_EQ(text.find('\n', gap + 2), std::string::npos);
    EXPECT_EQ(text.find('\r'), std::string::npos);
    EXPECT_NE(text.find("WebKitGTK"), std::string::npos);
    EXPECT_NE(text.substr(gap).find("web browser instead"), std::string::npos);
}
} // namespace
} // namespace quillmere
