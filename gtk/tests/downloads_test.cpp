// Downloads in the real engine under Xvfb: the same name twice beside a file that was there
// already, into the folder the user's directory settings name, and the bar that tells the user.
#include "gtk/browser_window.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

namespace quillmere
{
namespace
{
namespace fs = std::filesystem;

fs::path makeRoot()
{
    std::string pattern = (fs::temp_directory_path() / "quillmere-downloads-XXXXXX").string();
    return mkdtemp(pattern.data()) ? fs::path(pattern) : fs::path();
}

// GLib reads HOME and the user's directory settings once, so they are set before any test runs.
const fs::path root = makeRoot();
const bool environmentSet = []
{
    fs::create_directories(root / "config");
    std::ofstream(root / "config" / "user-dirs.dirs") << "XDG_DOWNLOAD_DIR=\"$HOME/Saved\"\n";
    setenv("HOME", root.c_str(), 1);
    setenv("XDG_CONFIG_HOME", (root / "config").c_str(), 1);
    return true;
}();

std::string contents(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void write(const fs::path& path, const std::string& text)
{
    std::ofstream(path, std::ios::binary) << text;
}

std::set<std::string> names(const fs::path& folder)
{
    std::set<std::string> found;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(folder, error))
        found.insert(entry.path().filename().string());
    return found;
}

TEST(GtkDownloads, SameNameTwiceKeepsEveryFileAndTheBarSaysWhere)
{
    ASSERT_TRUE(environmentSet && !root.empty());
    const fs::path saved = root / "Saved";
    fs::create_directories(saved);
    fs::create_directories(root / "site");
    write(saved / "notes.txt", "the user's own notes\n");
    write(root / "site" / "notes.txt", "served notes\n");

    BrowserWindowOptions options;
    options.userDataFolder = (root / "profile").string();
    options.title = "Quillmere downloads test";
    options.width = 800;
    options.height = 600;
    auto window = BrowserWindow::create(options);
    ASSERT_TRUE(window);
    EXPECT_EQ(window->control().downloads().notice(), "") << "the bar shows before any download";

    const std::string source = "file://" + (root / "site" / "notes.txt").string();
    webkit_web_view_download_uri(window->control().webView(), source.c_str());
    webkit_web_view_download_uri(window->control().webView(), source.c_str());

    // Polls until both downloads are in place and the bar says so, then closes the window; the
    // turn limit is only a safety net for a hung engine.
    struct Watch
    {
        BrowserWindow* window;
        fs::path folder;
        int turnsLeft;
        bool done;
        std::string notice;
    } watch{window.get(), saved, 3000, false, {}};
    g_timeout_add(
        100,
        [](gpointer data) -> gboolean
        {
            auto* w = static_cast<Watch*>(data);
            const std::set<std::string> expected = {"notes.txt", "notes (1).txt", "notes (2).txt"};
            w->notice = w->window->control().downloads().notice();
            w->done = names(w->folder) == expected && w->notice.find("saved") != std::string::npos;
            if (w->done || --w->turnsLeft == 0)
            {
                w->window->destroy();
                return G_SOURCE_REMOVE;
            }
            return G_SOURCE_CONTINUE;
        },
        &watch);
    window->run();
    ASSERT_TRUE(watch.done) << names(saved).size() << " files; the bar says: " << watch.notice;

    EXPECT_EQ(contents(saved / "notes.txt"), "the user's own notes\n");
    EXPECT_EQ(contents(saved / "notes (1).txt"), "served notes\n");
    EXPECT_EQ(contents(saved / "notes (2).txt"), "served notes\n");
    // The bar names the file saved last and the folder it went to.
    const std::string tail = "” was saved in " + saved.string();
    ASSERT_GE(watch.notice.size(), tail.size());
    EXPECT_EQ(watch.notice.substr(watch.notice.size() - tail.size()), tail) << watch.notice;
    EXPECT_TRUE(watch.notice.starts_with("“notes (")) << watch.notice;
    window.reset();
    fs::remove_all(root);
}
} // namespace
} // namespace quillmere
