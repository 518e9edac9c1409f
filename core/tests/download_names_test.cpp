// Download names from hostile server suggestions, and the numbered names that avoid existing
// files.
#include "core/download_names.hpp"

#include <gtest/gtest.h>

namespace quillmere
{
namespace
{
// What follows the last slash or backslash is kept, control and direction characters and invalid
// UTF-8 bytes are dropped, and dots and spaces are trimmed from both ends. When nothing is left,
// as with "dir/", the name is "download".
TEST(DownloadNames, ServerSuggestionsBecomeOneSafeName)
{
    struct Case
    {
        // A view carries its length, so the row with the "sv" suffix can hold a NUL; a plain
        // literal would end there.
        std::string_view suggested;
        std::string_view expected;
    };
    using namespace std::string_view_literals;
    const Case cases[] = {
        {"report.pdf", "report.pdf"},
        {"Grüße 2024.txt", "Grüße 2024.txt"},
        {"../../.bashrc", "bashrc"},
        {"/etc/passwd", "passwd"},
        {"..\\..\\autorun.inf", "autorun.inf"},
        {"dir/", "download"},
        {"..", "download"},
        {".", "download"},
        {"...hidden", "hidden"},
        {" . .profile", "profile"},
        {"", "download"},
        {"name.  ", "name"},
        {"a..b.txt", "a..b.txt"},
        {"line\nbreak\r\t.txt", "linebreak.txt"},
        {"nul\0byte.txt"sv, "nulbyte.txt"},
        {"bell\x7f\u0085.txt", "bell.txt"},
        {"invoice\u202etxt.exe", "invoicetxt.exe"},
        {"bad\xff\xfeutf8.txt", "badutf8.txt"},
        {"\u2066\u202e", "download"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(safeDownloadName(c.suggested), c.expected) << "suggested: " << c.suggested;
}

TEST(DownloadNames, LongNamesAreCutAtACharacterKeepingTheExtension)
{
    const std::string longStem(300, 'a');
    const std::string cut = safeDownloadName(longStem + ".txt");
    // The limit covers the whole name, so the four bytes of ".txt" come off the stem.
    EXPECT_EQ(cut, std::string(maximumDownloadNameBytes - 4, 'a') + ".txt");

    // Two-byte characters: the cut never splits one.
    std::string wide;
    // 150 characters of two bytes each make 300 bytes, which is over the limit.
    for (int i = 0; i < 150; ++i)
        wide += "ü";
    const std::string cutWide = safeDownloadName(wide);
    EXPECT_LE(cutWide.size(), maximumDownloadNameBytes);
    // An odd size would mean that half a character was left at the end. The size may fall a byte
    // short of the limit, hence the looser check above.
    EXPECT_EQ(cutWide.size() % 2, 0u);
    EXPECT_EQ(cutWide.substr(0, 2), "ü");

    // An extension too long to be one is cut like the rest.
    EXPECT_EQ(safeDownloadName("a." + longStem).size(), maximumDownloadNameBytes);
}

// Number 0 leaves the name as it is. ".tar.gz" counts as one extension only when a stem stands
// before it: "site.tar.gz" is split after "site", but "tar.gz" itself only at its last dot.
// "a.b.c" is also split at the last dot.
TEST(DownloadNames, NumbersGoBeforeTheExtension)
{
    struct Case
    {
        std::string_view name;
        unsigned n;
        std::string_view expected;
    };
    const Case cases[] = {
        {"report.txt", 0, "report.txt"},   {"report.txt", 1, "report (1).txt"},
        {"notes", 2, "notes (2)"},         {"site.tar.gz", 3, "site (3).tar.gz"},
        {"a.b.c", 1, "a.b (1).c"},         {"tar.gz", 1, "tar (1).gz"},
        {"download", 10, "download (10)"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(numberedDownloadName(c.name, c.n), c.expected) << c.name << " #" << c.n;
}
} // namespace
} // namespace quillmere
