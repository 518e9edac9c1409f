// Downloads in the real engine under Xvfb: the same name twice beside a file that was there
// already and beside a file with the engine's backup name, into the folder the user's directory
// settings name, a download the server cuts short, the bar that tells the user and shows each
// download's progress with a Cancel button, and the question for pages that download several
// files on their own.
#include "gtk/browser_window.hpp"
#include "gtk/tests/view_driver.hpp"
#include "gtk/tests/page_server.hpp"
#include "gtk/view_frame.hpp"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <regex>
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

// Every widget of `type` under `top`, internal children too, in order.
std::vector<GtkWidget*> widgetsOf(GtkWidget* top, GType type)
{
    std::vector<GtkWidget*> found;
    if (!top)
        return found;
    if (G_TYPE_CHECK_INSTANCE_TYPE(top, type))
        found.push_back(top);
    struct Search
    {
        std::vector<GtkWidget*>* found;
        GType type;
    } search{&found, type};
    if (GTK_IS_CONTAINER(top))
        gtk_container_forall(
            GTK_CONTAINER(top),
            [](GtkWidget* child, gpointer data)
            {
                auto* into = static_cast<Search*>(data);
                for (GtkWidget* widget : widgetsOf(child, into->type))
                    into->found->push_back(widget);
            },
            &search);
    return found;
}

// The button labelled `label` under `top`, or null.
GtkButton* buttonOf(GtkWidget* top, const std::string& label)
{
    for (GtkWidget* button : widgetsOf(top, GTK_TYPE_BUTTON))
        if (const char* text = gtk_button_get_label(GTK_BUTTON(button)); text && label == text)
            return GTK_BUTTON(button);
    return nullptr;
}

// A download's row in the bar, as the user sees it.
struct Row
{
    std::string name;
    std::string size;
    double fraction = 0;
    GtkButton* cancel = nullptr;
};

// The rows of the bar in `window`: each holds a name, its size, a progress bar and a button.
std::vector<Row> rowsOf(GtkWindow* window)
{
    std::vector<Row> rows;
    for (GtkWidget* progress : widgetsOf(GTK_WIDGET(window), GTK_TYPE_PROGRESS_BAR))
    {
        GtkWidget* row = gtk_widget_get_parent(progress);
        const std::vector<GtkWidget*> labels = widgetsOf(row, GTK_TYPE_LABEL);
        if (labels.size() < 2)
            continue;
        rows.push_back(
            {gtk_label_get_text(GTK_LABEL(labels[0])), gtk_label_get_text(GTK_LABEL(labels[1])),
             gtk_progress_bar_get_fraction(GTK_PROGRESS_BAR(progress)), buttonOf(row, "Cancel")});
    }
    return rows;
}

std::unique_ptr<BrowserWindow> makeWindow(const std::string& profile)
{
    BrowserWindowOptions options;
    options.userDataFolder = (root / profile).string();
    options.title = "Quillmere downloads test";
    options.width = 800;
    options.height = 600;
    options.autoFocus = true;
    return BrowserWindow::create(options);
}

TEST(GtkDownloads, TheBarShowsEachDownloadsProgressAndCancelLeavesNothing)
{
    ASSERT_TRUE(environmentSet && !root.empty());
    const fs::path saved = root / "Saved";
    fs::remove_all(saved);
    fs::create_directories(saved);
    // The big one comes in 60 pieces over six seconds, the small one in 20 over two.
    const std::string big(600000, 'b');
    const std::string small(200000, 's');
    const std::chrono::milliseconds pause(100);
    const PageServer server({}, {{"/big", {"big.bin", big, 10000, pause}},
                                 {"/small", {"small.bin", small, 10000, pause}}});
    auto window = makeWindow("profile-progress");
    ASSERT_TRUE(window);
    const Downloads& downloads = window->control().downloads();
    webkit_web_view_download_uri(window->control().webView(), server.first("/big").c_str());
    webkit_web_view_download_uri(window->control().webView(), server.first("/small").c_str());

    // Both under way at once, a row each: bytes so far of the whole, and the share of it.
    // GLib keeps a size's number and unit together with a no-break space.
    const std::regex partway("[0-9.]+\xc2\xa0(bytes|kB) of (600\\.0|200\\.0)\xc2\xa0kB");
    std::vector<Row> rows;
    ASSERT_TRUE(pumpUntil(
        [&]
        {
            rows = rowsOf(window->handle());
            return rows.size() == 2 &&
                   std::all_of(
                       rows.begin(), rows.end(),
                       [&](const Row& row) { return row.fraction > 0 && row.fraction < 1; });
        }));
    std::sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) { return a.name < b.name; });
    EXPECT_EQ(rows[0].name, "big.bin");
    EXPECT_EQ(rows[1].name, "small.bin");
    for (const Row& row : rows)
    {
        EXPECT_TRUE(std::regex_match(row.size, partway)) << row.size;
        EXPECT_NE(row.cancel, nullptr) << row.name;
    }
    EXPECT_TRUE(downloads.notice().starts_with("Downloading “")) << downloads.notice();

    // The user cancels the big one: the bar says so at once, and the small one goes on to its
    // end.
    gtk_button_clicked(rows[0].cancel);
    ASSERT_TRUE(pumpUntil(
        [&]
        {
            return downloads.notice() == "The download of “big.bin” was cancelled" ||
                   downloads.active() == 0;
        }));
    EXPECT_EQ(downloads.notice(), "The download of “big.bin” was cancelled");
    EXPECT_EQ(downloads.active(), 1u);
    EXPECT_EQ(rowsOf(window->handle()).size(), 1u);
    ASSERT_TRUE(pumpUntil([&] { return downloads.active() == 0; }));
    EXPECT_EQ(downloads.notice(), "“small.bin” was saved in " + saved.string());
    EXPECT_TRUE(rowsOf(window->handle()).empty());
    // Nothing of the big one is left: neither its name nor the engine's working files.
    EXPECT_EQ(names(saved), std::set<std::string>{"small.bin"});
    EXPECT_EQ(contents(saved / "small.bin"), small);
}

// A page with two links to files, and a way for its own script to download one.
constexpr const char* downloadingPage = R"html(<!doctype html><html><head><style>
a { position: fixed; left: 0; width: 200px; height: 40px; display: block; }
</style></head><body>
<a href="/f7" style="top: 0">seven</a>
<a href="/f8" style="top: 50px">eight</a>
<a href="#" style="top: 100px"
  onclick="window.open('/page', 'more', 'width=500,height=400'); return false">pop-up</a>
<script>
function grab(path) {
  var a = document.createElement('a');
  a.href = path;
  a.download = '';
  document.body.appendChild(a);
  a.click();
  a.remove();
}
</script></body></html>)html";

// Waits until `view` has drawn its page: a click before that goes nowhere.
void waitUntilDrawn(WebKitWebView* view)
{
    evaluate(view, "requestAnimationFrame(function() {"
                   " requestAnimationFrame(function() { window.drawn = true; }); })");
    ASSERT_TRUE(pumpUntil([&] { return evaluate(view, "window.drawn") == "true"; }));
}

// The question bar above `view`, or null.
GtkWidget* questionOver(WebKitWebView* view)
{
    const std::vector<GtkWidget*> bars =
        widgetsOf(GTK_WIDGET(framedBars(GTK_WIDGET(view))), GTK_TYPE_INFO_BAR);
    return bars.empty() ? nullptr : bars.front();
}

TEST(GtkDownloads, APageAsksBeforeItsSecondDownloadOnItsOwnAndNeverAfterAClick)
{
    ASSERT_TRUE(environmentSet && !root.empty());
    const fs::path saved = root / "Saved";
    fs::remove_all(saved);
    fs::create_directories(saved);
    PageServer::Files files;
    for (int n = 1; n <= 10; ++n)
        files["/f" + std::to_string(n)] = {
            "f" + std::to_string(n) + ".txt", "file " + std::to_string(n), 0, {}};
    const PageServer server({{"/page", downloadingPage}}, files);
    auto window = makeWindow("profile-repeated");
    ASSERT_TRUE(window);
    WebKitWebView* view = window->control().webView();
    const Downloads& downloads = window->control().downloads();

    enum class Start
    {
        page,  // the page's own timer
        click, // the user's click on a link of the page
    };
    enum class Answer
    {
        none, // no question comes
        allow,
        block,
    };
    const struct
    {
        const char* name;
        bool secondSite; // on localhost rather than 127.0.0.1
        Start start;
        int file;
        Answer answer;
        bool saved;
    } cases[] = {
        {"the first download on its own is not asked about", false, Start::page, 1, Answer::none,
         true},
        {"a second within the window is: allowed", false, Start::page, 2, Answer::allow, true},
        {"the page's later ones follow the answer", false, Start::page, 3, Answer::none, true},
        {"another site's first", true, Start::page, 4, Answer::none, true},
        {"a click is never asked about", true, Start::click, 7, Answer::none, true},
        {"one more on its own: blocked", true, Start::page, 5, Answer::block, false},
        {"its later ones follow the answer", true, Start::page, 6, Answer::none, false},
        {"a click still downloads", true, Start::click, 8, Answer::none, true},
    };
    testing::internal::CaptureStderr();
    std::set<std::string> expected;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const std::string page = c.secondSite ? server.second("/page") : server.first("/page");
        const auto shown = [&]
        {
            const char* address = webkit_web_view_get_uri(view);
            return address && address == page && !webkit_web_view_is_loading(view);
        };
        if (!shown())
        {
            window->navigate(page);
            ASSERT_TRUE(pumpUntil(shown));
            waitUntilDrawn(view);
        }
        const std::size_t before = downloads.judged();
        const std::string file = "f" + std::to_string(c.file);
        if (c.start == Start::page)
            evaluate(view, "setTimeout(function() { grab('/" + file + "'); }, 0)");
        else
            sendButton(GTK_WIDGET(view), 1, 20, c.file == 7 ? 20 : 70);
        ASSERT_TRUE(pumpUntil([&] { return downloads.judged() > before; }));
        GtkWidget* question = questionOver(view);
        if (c.answer == Answer::none)
            EXPECT_EQ(question, nullptr);
        else
        {
            ASSERT_NE(question, nullptr);
            const std::vector<GtkWidget*> labels = widgetsOf(question, GTK_TYPE_LABEL);
            ASSERT_FALSE(labels.empty());
            EXPECT_EQ(gtk_label_get_text(GTK_LABEL(labels.front())),
                      "This site is trying to download several files\n" + originOf(page));
            // Nothing is saved while the question waits.
            EXPECT_EQ(names(saved), expected);
            GtkButton* button = buttonOf(question, c.answer == Answer::allow ? "Allow" : "Block");
            ASSERT_NE(button, nullptr);
            // A click meant for the page, as the bar comes, does not answer it.
            EXPECT_FALSE(gtk_widget_get_sensitive(GTK_WIDGET(button)));
            ASSERT_TRUE(pumpUntil([&] { return gtk_widget_get_sensitive(GTK_WIDGET(button)); }));
            gtk_button_clicked(button);
            EXPECT_EQ(questionOver(view), nullptr);
        }
        ASSERT_TRUE(pumpUntil([&] { return downloads.active() == 0; }));
        if (c.saved)
            expected.insert(file + ".txt");
        EXPECT_EQ(names(saved), expected);
    }
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("Allowed " + originOf(server.first("")) + " to download several files"),
              std::string::npos)
        << log;
    EXPECT_NE(
        log.find("Blocked a download from " + originOf(server.second("")) + ", as the user chose"),
        std::string::npos)
        << log;
    EXPECT_EQ(contents(saved / "f8.txt"), "file 8");

    // A pop-up is a page of its own, asked in a bar above it.
    sendButton(GTK_WIDGET(view), 1, 20, 120);
    GtkWindow* popup = waitForOtherWindow(window->handle());
    ASSERT_TRUE(popup);
    WebKitWebView* popupView = WEBKIT_WEB_VIEW(framedView(popup));
    ASSERT_TRUE(pumpUntil([&] { return evaluate(popupView, "typeof grab") == "\"function\""; }));
    for (int file : {9, 10})
    {
        const std::size_t before = downloads.judged();
        evaluate(popupView,
                 "setTimeout(function() { grab('/f" + std::to_string(file) + "'); }, 0)");
        ASSERT_TRUE(pumpUntil([&] { return downloads.judged() > before; }));
    }
    GtkWidget* question = questionOver(popupView);
    ASSERT_NE(question, nullptr);
    EXPECT_EQ(questionOver(view), nullptr);
    gtk_button_clicked(buttonOf(question, "Block"));
    ASSERT_TRUE(pumpUntil([&] { return downloads.active() == 0; }));
    expected.insert("f9.txt");
    EXPECT_EQ(names(saved), expected);
    gtk_window_close(popup);
}

TEST(GtkDownloads, APopUpThatOnlyBecameADownloadClosesAndItsOpenerTells)
{
    ASSERT_TRUE(environmentSet && !root.empty());
    const fs::path saved = root / "Saved";
    fs::remove_all(saved);
    fs::create_directories(saved);
    // "Download as": a new window whose only content turns into the file; and a pop-up with a
    // page of its own that downloads.
    const char* opener = R"html(<!doctype html><html><body>
<style>button { position: fixed; left: 0; width: 200px; height: 60px; }</style>
<button id="blank" style="top: 0" onclick="var w = window.open(); w.location = '/export'">export</button>
<button id="page" style="top: 100px" onclick="window.open('/page', '', 'width=500,height=400')">
page</button></body></html>)html";
    const char* page = R"html(<!doctype html><html><head><title>Page</title></head><body>
<a id="get" href="/report" style="position: fixed; left: 0; top: 0; width: 200px; height: 60px;
display: block">report</a></body></html>)html";
    const PageServer server({{"/opener", opener}, {"/page", page}},
                            {{"/export", {"export.txt", "exported", 0, {}}},
                             {"/report", {"report.txt", "reported", 0, {}}}});
    auto window = makeWindow("profile-popups");
    ASSERT_TRUE(window);
    WebKitWebView* view = window->control().webView();
    const Downloads& downloads = window->control().downloads();
    LoadCounter loads(view);
    window->navigate(server.first("/opener"));
    ASSERT_EQ(loads.next(), server.first("/opener"));

    sendButton(GTK_WIDGET(view), 1, 20, 20);
    ASSERT_TRUE(
        pumpUntil([&] { return fs::exists(saved / "export.txt") && downloads.active() == 0; }))
        << names(saved).size() << " files, " << downloads.active() << " active, "
        << window->control().popups().size() << " pop-ups; " << downloads.notice();
    EXPECT_TRUE(pumpUntil([&] { return window->control().popups().size() == 0; }))
        << "the blank pop-up stayed";
    EXPECT_EQ(contents(saved / "export.txt"), "exported");
    EXPECT_NE(downloads.notice().find("export.txt” was saved in"), std::string::npos)
        << downloads.notice();

    // A pop-up that shows a page stays when its link downloads, and tells in its own bar.
    sendButton(GTK_WIDGET(view), 1, 20, 120);
    GtkWindow* popup = waitForOtherWindow(window->handle());
    ASSERT_TRUE(popup);
    WebKitWebView* popupView = WEBKIT_WEB_VIEW(framedView(popup));
    ASSERT_TRUE(
        pumpUntil([&] { return evaluate(popupView, "document.readyState") == "\"complete\""; }));
    const std::string mainNotice = downloads.notice();
    // A window that has only just shown may miss the first click.
    const std::size_t before = downloads.judged();
    ASSERT_TRUE(pumpUntil(
        [&]
        {
            sendButton(GTK_WIDGET(popupView), 1, 20, 20);
            return evaluate(popupView, "1") == "1" && downloads.judged() > before;
        }));
    ASSERT_TRUE(
        pumpUntil([&] { return fs::exists(saved / "report.txt") && downloads.active() == 0; }));
    EXPECT_NE(downloads.notice(popupView).find("report.txt” was saved in"), std::string::npos)
        << downloads.notice(popupView);
    EXPECT_EQ(downloads.notice(), mainNotice) << "the pop-up's news went to the main window";
    EXPECT_EQ(window->control().popups().size(), 1u);
    gtk_widget_destroy(GTK_WIDGET(popup));
}

// The folders the tests made go when the tests are done.
const struct RemoveRoot
{
    ~RemoveRoot()
    {
        // The engine's processes may still be writing into the profiles: what is left stays.
        std::error_code error;
        if (!root.empty())
            fs::remove_all(root, error);
    }
} removeRoot;
} // namespace
} // namespace quillmere
