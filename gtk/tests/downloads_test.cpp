// Downloads in the real engine under Xvfb: the same name twice beside a file that was there
// already and beside a file with the engine's backup name, into the folder the user's directory
// settings name, a download the server cuts short, and the bar that tells the user.
#include "gtk/browser_window.hpp"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <thread>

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
    // The engine keeps "<name>.wkdownload" as "<name>.wkdownload~" while it writes: a user's
    // file under that name makes the name taken too.
    write(saved / "notes (1).txt.wkdownload~", "the user's backup\n");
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
            const std::set<std::string> expected = {"notes.txt", "notes (1).txt.wkdownload~",
                                                    "notes (2).txt", "notes (3).txt"};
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
    EXPECT_EQ(contents(saved / "notes (1).txt.wkdownload~"), "the user's backup\n");
    EXPECT_EQ(contents(saved / "notes (2).txt"), "served notes\n");
    EXPECT_EQ(contents(saved / "notes (3).txt"), "served notes\n");
    // The bar names the file saved last and the folder it went to.
    const std::string tail = "” was saved in " + saved.string();
    ASSERT_GE(watch.notice.size(), tail.size());
    EXPECT_EQ(watch.notice.substr(watch.notice.size() - tail.size()), tail) << watch.notice;
    EXPECT_TRUE(watch.notice.starts_with("“notes (")) << watch.notice;
}

// Serves one download on 127.0.0.1 that declares `declared` bytes, sends `sent` and closes the
// connection, on a thread of its own so the engine may read it while the test runs the loop. It
// answers with HTTP/1.0, where the engine takes the closed connection for the end of the body
// and reports the download finished (over HTTP/1.1 it reports a failure itself).
class CuttingServer
{
  public:
    CuttingServer(std::size_t declared, std::size_t sent)
    {
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&address), size) != 0 ||
            ::listen(listener_, 4) != 0 ||
            ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size) != 0)
            return;
        port_ = ntohs(address.sin_port);
        thread_ = std::thread(
            [this, declared, sent]
            {
                const int connection = ::accept(listener_, nullptr, nullptr);
                if (connection < 0)
                    return;
                std::string request;
                char buffer[1024];
                while (request.find("\r\n\r\n") == std::string::npos)
                {
                    const ssize_t got = ::read(connection, buffer, sizeof buffer);
                    if (got <= 0)
                        break;
                    request.append(buffer, static_cast<std::size_t>(got));
                }
                const std::string response =
                    "HTTP/1.0 200 OK\r\nContent-Type: application/octet-stream\r\n"
                    "Content-Disposition: attachment; filename=\"cut.bin\"\r\n"
                    "Content-Length: " +
                    std::to_string(declared) + "\r\n\r\n" + std::string(sent, 'x');
                // A short write only cuts the download shorter still, which the test wants.
                if (::write(connection, response.data(), response.size()) < 0)
                    ::perror("cutting server: write");
                ::close(connection);
            });
    }
    CuttingServer(const CuttingServer&) = delete;
    CuttingServer& operator=(const CuttingServer&) = delete;
    ~CuttingServer()
    {
        ::shutdown(listener_, SHUT_RDWR); // ends an accept still waiting
        if (thread_.joinable())
            thread_.join();
        ::close(listener_);
    }

    std::string address() const { return "http://127.0.0.1:" + std::to_string(port_) + "/cut"; }

  private:
    int listener_ = -1;
    int port_ = 0;
    std::thread thread_;
};

TEST(GtkDownloads, ADownloadCutShortFailsAndLeavesNothing)
{
    ASSERT_TRUE(environmentSet && !root.empty());
    const fs::path saved = root / "Saved";
    fs::remove_all(saved);
    fs::create_directories(saved);
    const CuttingServer server(200000, 1000);

    BrowserWindowOptions options;
    options.userDataFolder = (root / "profile-cut").string();
    options.title = "Quillmere downloads test";
    options.width = 800;
    options.height = 600;
    auto window = BrowserWindow::create(options);
    ASSERT_TRUE(window);
    webkit_web_view_download_uri(window->control().webView(), server.address().c_str());

    // Polls until the bar has the outcome, then closes the window; the turn limit is only a
    // safety net for a hung engine.
    struct Watch
    {
        BrowserWindow* window;
        int turnsLeft;
        std::string notice;
    } watch{window.get(), 3000, {}};
    g_timeout_add(
        100,
        [](gpointer data) -> gboolean
        {
            auto* w = static_cast<Watch*>(data);
            w->notice = w->window->control().downloads().notice();
            const bool done = !w->notice.empty() && !w->notice.starts_with("Downloading");
            if (done || --w->turnsLeft == 0)
            {
                w->window->destroy();
                return G_SOURCE_REMOVE;
            }
            return G_SOURCE_CONTINUE;
        },
        &watch);
    window->run();

    EXPECT_EQ(watch.notice, "The download of “cut.bin” failed: only 1000 of 200000 bytes arrived");
    EXPECT_EQ(names(saved), std::set<std::string>{});
}

// The folders the tests made go when the tests are done.
const struct RemoveRoot
{
    ~RemoveRoot()
    {
        if (!root.empty())
            fs::remove_all(root);
    }
} removeRoot;
} // namespace
} // namespace quillmere
