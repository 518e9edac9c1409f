// The launch rules as tables: address choice, variant, page-function filter, fallback text.
#include "desktop/launch_rules.hpp"

#include <gtest/gtest.h>

namespace quillmere
{
namespace
{
// Each test feeds the rules fixed text and compares the result exactly, with no window or platform
// involved. Address and marker script default to the windows variant, and passing linuxVariant
// changes both. The app address built first is also the expected value for an empty override, the
// one row where chooseAddress falls back; even a single space comes back untouched.
TEST(LaunchRules, AppAddressAndOverride)
{
    const std::string app = appAddress("https://quillmere.app");
    EXPECT_EQ(app, "https://quillmere.app/app?source=windows");
    EXPECT_EQ(appAddress("https://quillmere.app", linuxVariant),
              "https://quillmere.app/app?source=linux");
    EXPECT_EQ(markerScript(), "window.quillmereApp = 'windows';");
    EXPECT_EQ(markerScript(linuxVariant), "window.quillmereApp = 'linux';");
    const std::pair<std::string, std::string> cases[] = {
        {"", app},
        {" ", " "},
        {"not an address", "not an address"},
        {"  http://x/ ", "  http://x/ "},
        {"file:///C:/x.html", "file:///C:/x.html"},
    };
    for (const auto& [overrideValue, expected] : cases)
        EXPECT_EQ(chooseAddress(overrideValue, app), expected) << '"' << overrideValue << '"';
}

TEST(LaunchRules, PageFunctionFilter)
{
    // The last row states its length, 25, for 20 characters, the NUL and 4 more. Without it the
    // string would end at the NUL and pass as a plain https address.
    const std::pair<std::string, bool> cases[] = {
        {"https://example.com/a?b=c", true},
        {"http://example.com", true},
        {"HTTPS://EXAMPLE.COM/Path", true},
        {"hTtP://x", true},
        {"https://", true},
        {"mailto:a@example.com", false},
        {"file:///C:/Windows/notepad.exe", false},
        {"", false},
        {" https://example.com", false},
        {"https:/example.com", false},
        {"httpsx://example.com", false},
        {"ftp://example.com", false},
        {"javascript:alert(1)", false},
        {std::string("https://example.com/\0calc", 25), false},
    };
    for (const auto& [address, opens] : cases)
        EXPECT_EQ(isWebAddress(address), opens) << testing::PrintToString(address);
}

TEST(LaunchRules, ProfileFolderFromLocalAppData)
{
    // A trailing backslash is not doubled. An empty base leaves a relative path, and a bare "C:"
    // gets no separator, so that path depends on the drive's current folder.
    EXPECT_EQ(profileFolder(R"(C:\Users\ana\AppData\Local\)"),
              R"(C:\Users\ana\AppData\Local\Quillmere\WebView)");
    EXPECT_EQ(profileFolder(""), R"(Quillmere\WebView)");
    EXPECT_EQ(profileFolder("C:"), R"(C:Quillmere\WebView)");
}

TEST(LaunchRules, FallbackMessageIsTwoParagraphs)
{
    EXPECT_EQ(fallbackMessage(),
              "This computer needs the free Microsoft Edge WebView2 Runtime to run the Quillmere "
              "app.\n\nQuillmere will open in your web browser instead. You can install WebView2 "
              "from microsoft.com and then open the app again.");
}
} // namespace
} // namespace quillmere
