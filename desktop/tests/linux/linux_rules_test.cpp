// The Linux profile and cache folder rules and the fallback text.
#include "desktop/linux_rules.hpp"

#include <gtest/gtest.h>

namespace quillmere
{
namespace
{
TEST(LinuxProfileFolder, FollowsTheBaseDirectoryRules)
{
    struct Case
    {
        const char* xdgDataHome;
        const char* home;
        const char* expected;
    };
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
    for (const Case& c : cases)
        EXPECT_EQ(linuxProfileFolder(c.xdgDataHome, c.home), c.expected)
            << "XDG_DATA_HOME=\"" << c.xdgDataHome << "\" HOME=\"" << c.home << "\"";
}

TEST(LinuxCacheFolder, FollowsTheBaseDirectoryRules)
{
    struct Case
    {
        const char* xdgCacheHome;
        const char* home;
        const char* expected;
    };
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

TEST(LinuxFallbackMessage, TwoParagraphsNamingTheEngine)
{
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
