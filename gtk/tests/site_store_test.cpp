// The profile's site settings file shared by instances: choices from two stores on one profile
// both kept, a large file read and kept, a file that cannot be read never written over nor
// waited on, and pending changes written when a store or its window ends.
#include "gtk/site_store.hpp"
#include "gtk/tests/test_window.hpp"
#include "gtk/tests/view_driver.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace quillmere
{
namespace
{
std::string fileText(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

std::string storePath(const std::string& profile)
{
    return profile + "/" + SiteStore::fileName;
}

SiteSettings keptIn(const std::string& profile)
{
    return SiteSettings::parse(fileText(storePath(profile)));
}

// The names in `profile` that start with the store's name and ".unreadable-".
std::vector<std::filesystem::path> setAside(const std::string& profile)
{
    std::vector<std::filesystem::path> found;
    for (const auto& entry : std::filesystem::directory_iterator(profile))
        if (entry.path().filename().string().starts_with(std::string(SiteStore::fileName) +
                                                         ".unreadable-"))
            found.push_back(entry.path());
    return found;
}

bool settle(const SiteStore& store)
{
    return pumpUntil([&] { return store.settled(); });
}

TEST(GtkSiteStore, TwoStoresOnOneProfileKeepEachOthersChoices)
{
    const std::string profile = temporaryFolder();
    SiteStore first;
    SiteStore second;
    first.useProfileFolder(profile);
    second.useProfileFolder(profile);

    // The first zooms on A and blocks C's camera, the second zooms on B: once each is written,
    // the file holds all three.
    ASSERT_TRUE(first.set("http://a.example", "zoom", "1.1"));
    ASSERT_TRUE(first.set("http://c.example", "permission:camera", "block"));
    ASSERT_TRUE(settle(first));
    ASSERT_TRUE(second.set("http://b.example", "zoom", "1.25"));
    ASSERT_TRUE(settle(second));
    SiteSettings kept = keptIn(profile);
    EXPECT_EQ(kept.size(), 3u) << kept.text();
    EXPECT_EQ(kept.get("http://c.example", "permission:camera"), "block");
    // The second's write brought it the first's choices.
    EXPECT_EQ(second.get("http://a.example", "zoom"), "1.1");
    // A change in the file reaches a store that makes none itself.
    ASSERT_TRUE(second.set("http://d.example", "permission:camera", "block"));
    ASSERT_TRUE(settle(second));
    EXPECT_TRUE(
        pumpUntil([&] { return first.get("http://d.example", "permission:camera") == "block"; }));
    second.erase("http://d.example", "permission:camera");
    ASSERT_TRUE(settle(second));
    EXPECT_TRUE(
        pumpUntil([&] { return !first.get("http://d.example", "permission:camera").has_value(); }));

    // Changes from both in flight at once, each on its own worker thread: the lock orders them,
    // and none is lost.
    for (int i = 0; i < 40; ++i)
    {
        const std::string n = std::to_string(i);
        first.set("http://first" + n + ".example", "zoom", "1.1");
        second.set("http://second" + n + ".example", "zoom", "0.9");
        if (i % 10 == 9)
        {
            first.flush();
            g_main_context_iteration(nullptr, FALSE);
        }
    }
    second.erase("http://a.example", "zoom");
    ASSERT_TRUE(settle(first) && settle(second));
    kept = keptIn(profile);
    EXPECT_EQ(kept.size(), 82u) << kept.text();
    EXPECT_FALSE(kept.get("http://a.example", "zoom")) << "the second's erase holds";
    EXPECT_EQ(kept.get("http://c.example", "permission:camera"), "block")
        << "a Block in one is not lost at the other's changes";
    EXPECT_EQ(second.settings().size(), 82u) << "the second sees the first's choices";
}

// The other instance of the test below, in a process of its own: the test runs this binary
// again with the profile in QUILLMERE_SECOND_INSTANCE.
TEST(GtkSiteStore, SecondInstance)
{
    const char* profile = std::getenv("QUILLMERE_SECOND_INSTANCE");
    if (!profile)
        GTEST_SKIP() << "run by TwoProcessesOnOneProfileKeepEachOthersChoices";
    SiteStore store;
    store.useProfileFolder(profile);
    for (int i = 0; i < 60; ++i)
    {
        store.set("http://second" + std::to_string(i) + ".example", "permission:camera", "block");
        ASSERT_TRUE(i % 6 != 5 || settle(store)); // every sixth change written on its own
    }
}

TEST(GtkSiteStore, TwoProcessesOnOneProfileKeepEachOthersChoices)
{
    const std::string profile = temporaryFolder();
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    gchar** environment =
        g_environ_setenv(g_get_environ(), "QUILLMERE_SECOND_INSTANCE", profile.c_str(), TRUE);
    const gchar* arguments[] = {self.c_str(), "--gtest_filter=GtkSiteStore.SecondInstance",
                                nullptr};
    GPid child = 0;
    GError* error = nullptr;
    const bool spawned = g_spawn_async(nullptr, const_cast<gchar**>(arguments), environment,
                                       G_SPAWN_DO_NOT_REAP_CHILD, nullptr, nullptr, &child, &error);
    g_strfreev(environment);
    ASSERT_TRUE(spawned) << (error ? error->message : "");
    struct Ended
    {
        bool done = false;
        int status = -1;
    } ended;
    g_child_watch_add(
        child,
        [](GPid pid, gint status, gpointer data)
        {
            auto* out = static_cast<Ended*>(data);
            out->status = status;
            out->done = true;
            g_spawn_close_pid(pid);
        },
        &ended);

    SiteStore store;
    store.useProfileFolder(profile);
    for (int i = 0; i < 60; ++i)
    {
        store.set("http://first" + std::to_string(i) + ".example", "zoom", "1.5");
        ASSERT_TRUE(i % 6 != 5 || settle(store)); // every sixth change written on its own
    }
    ASSERT_TRUE(pumpUntil([&] { return ended.done; }));
    EXPECT_TRUE(g_spawn_check_wait_status(ended.status, nullptr)) << "the second instance failed";
    const SiteSettings kept = keptIn(profile);
    EXPECT_EQ(kept.size(), 120u) << kept.text();
    EXPECT_EQ(kept.get("http://second59.example", "permission:camera"), "block");
    EXPECT_EQ(kept.get("http://first59.example", "zoom"), "1.5");
}

TEST(GtkSiteStore, ABurstOfChangesIsWrittenOnceItSettlesAndAtTheEnd)
{
    const std::string profile = temporaryFolder();
    {
        SiteStore store;
        store.useProfileFolder(profile);
        for (int step = 1; step <= 30; ++step)
            store.set("https://a.example", "zoom", "1." + std::to_string(step));
        // Nothing touched the disk on this thread yet.
        EXPECT_FALSE(std::filesystem::exists(storePath(profile)));
        EXPECT_EQ(store.get("https://a.example", "zoom"), "1.30");
        ASSERT_TRUE(settle(store));
        EXPECT_EQ(keptIn(profile).get("https://a.example", "zoom"), "1.30");

        // A change the store ends with before it settled is written as the store goes.
        store.set("https://b.example", "zoom", "2");
    }
    EXPECT_EQ(keptIn(profile).get("https://b.example", "zoom"), "2");
    EXPECT_EQ(keptIn(profile).size(), 2u);
}

TEST(GtkSiteStore, ALargeFileThatAStoreCouldWriteIsReadAndKept)
{
    const std::string profile = temporaryFolder();
    std::string large;
    for (int i = 0; i < 4900; ++i)
        large += "https://" + std::string(200, 's') + std::to_string(i) +
                 ".example open-scheme:mailto allow\n";
    ASSERT_GT(large.size(), std::size_t{1} << 20);
    std::ofstream(storePath(profile)) << large;

    SiteStore store;
    store.useProfileFolder(profile);
    EXPECT_EQ(store.settings().size(), 4900u);
    store.set("https://a.example", "zoom", "1.25");
    store.flush();
    const SiteSettings kept = keptIn(profile);
    EXPECT_EQ(kept.size(), 4901u);
    EXPECT_EQ(kept.get("https://" + std::string(200, 's') + "4899.example", "open-scheme:mailto"),
              "allow");
    EXPECT_TRUE(setAside(profile).empty());
}

TEST(GtkSiteStore, AFileThatCannotBeReadIsNeitherWaitedOnNorWrittenOver)
{
    enum class Kind
    {
        fifo,
        folder,
        tooLarge,
        linkToAHugeFile,
        binary,
    };
    const struct
    {
        const char* name;
        Kind kind;
        const char* logged;
    } cases[] = {
        {"a FIFO", Kind::fifo, "it is not a regular file"},
        {"a folder", Kind::folder, "it is not a regular file"},
        {"larger than a store writes", Kind::tooLarge, "it is larger than any settings file"},
        {"a link to a huge file", Kind::linkToAHugeFile, "it is larger than any settings file"},
        {"not a settings file", Kind::binary, "it is not a settings file"},
    };
    for (const auto& c : cases)
    {
        const std::string profile = temporaryFolder();
        const std::string path = storePath(profile);
        std::string content;
        switch (c.kind)
        {
        case Kind::fifo:
            ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
            break;
        case Kind::folder:
            ASSERT_EQ(mkdir(path.c_str(), 0700), 0);
            break;
        case Kind::tooLarge:
            for (std::size_t i = 0; content.size() <= SiteSettings::largestText; ++i)
                content += "https://h" + std::to_string(i) + ".example zoom 1.1\n";
            std::ofstream(path) << content;
            break;
        case Kind::linkToAHugeFile:
        {
            const std::string huge = profile + "/huge";
            std::ofstream(huge) << "https://a.example zoom 1.1\n";
            std::filesystem::resize_file(huge, std::uintmax_t{1} << 32);
            std::filesystem::create_symlink(huge, path);
            break;
        }
        case Kind::binary:
            content = std::string("\x7f"
                                  "ELF\0\0https://a.example zoom 1.1\n",
                                  33);
            std::ofstream(path, std::ios::binary) << content;
            break;
        }

        testing::internal::CaptureStderr();
        {
            SiteStore store;
            store.useProfileFolder(profile); // a FIFO would hang the test here
            EXPECT_EQ(store.settings().size(), 0u) << c.name;
            store.set("https://b.example", "zoom", "1.5");
        }
        const std::string log = testing::internal::GetCapturedStderr();
        EXPECT_NE(log.find(c.logged), std::string::npos) << c.name << "\n" << log;

        // What was there is kept aside whole, and a new file holds the change.
        const std::vector<std::filesystem::path> aside = setAside(profile);
        ASSERT_EQ(aside.size(), 1u) << c.name;
        EXPECT_NE(log.find("it was kept as " + aside[0].string()), std::string::npos) << log;
        struct stat status
        {
        };
        ASSERT_EQ(lstat(aside[0].c_str(), &status), 0);
        switch (c.kind)
        {
        case Kind::fifo:
            EXPECT_TRUE(S_ISFIFO(status.st_mode));
            break;
        case Kind::folder:
            EXPECT_TRUE(S_ISDIR(status.st_mode));
            break;
        case Kind::linkToAHugeFile:
            EXPECT_TRUE(S_ISLNK(status.st_mode));
            EXPECT_EQ(std::filesystem::file_size(profile + "/huge"), std::uintmax_t{1} << 32);
            break;
        case Kind::tooLarge:
        case Kind::binary:
            EXPECT_EQ(fileText(aside[0].string()), content) << c.name;
            break;
        }
        const SiteSettings kept = keptIn(profile);
        EXPECT_EQ(kept.size(), 1u) << c.name;
        EXPECT_EQ(kept.get("https://b.example", "zoom"), "1.5") << c.name;
        struct stat written
        {
        };
        ASSERT_EQ(stat(path.c_str(), &written), 0);
        EXPECT_EQ(written.st_mode & 0777, 0600u);
        std::filesystem::remove_all(profile);
    }
}

// Another program damages the file while the store runs (a sync tool's conflict copy): the
// damage is set aside, and the new file goes on from the choices the store last read or wrote.
TEST(GtkSiteStore, AFileDamagedWhileTheStoreRunsKeepsItsChoices)
{
    const std::string profile = temporaryFolder();
    const std::string path = storePath(profile);
    std::ofstream(path) << "https://a.example permission:geolocation block\n"
                           "https://b.example open-scheme:mailto allow\n";
    SiteStore store;
    store.useProfileFolder(profile);
    store.set("https://c.example", "zoom", "1.5");
    store.flush();
    ASSERT_EQ(keptIn(profile).size(), 3u);

    const std::string damage("<<<<<<< conflict\n\x01\x02", 21);
    {
        // Written where it stands, as such tools do; the store's read of it changes nothing.
        std::ofstream(path, std::ios::binary | std::ios::trunc) << damage;
    }
    ASSERT_TRUE(pumpUntil([&] { return store.settled(); }));
    EXPECT_EQ(store.settings().size(), 3u);
    testing::internal::CaptureStderr();
    store.set("https://d.example", "zoom", "2");
    store.flush();
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("a new one started from the choices last read"), std::string::npos) << log;

    const SiteSettings kept = keptIn(profile);
    EXPECT_EQ(kept.text(), SiteSettings::parse("https://a.example permission:geolocation block\n"
                                               "https://b.example open-scheme:mailto allow\n"
                                               "https://c.example zoom 1.5\n"
                                               "https://d.example zoom 2\n")
                               .text());
    EXPECT_EQ(store.settings().text(), kept.text());
    const std::vector<std::filesystem::path> aside = setAside(profile);
    ASSERT_EQ(aside.size(), 1u);
    EXPECT_EQ(fileText(aside[0].string()), damage);
}

// The lock file is never opened through a link: what the link names is neither made nor locked.
TEST(GtkSiteStore, TheLockIsNotTakenThroughALink)
{
    const std::string profile = temporaryFolder();
    const std::string elsewhere = profile + "/elsewhere";
    std::filesystem::create_symlink(elsewhere, profile + "/" + SiteStore::lockName);
    testing::internal::CaptureStderr();
    {
        SiteStore store;
        store.useProfileFolder(profile);
        store.set("https://a.example", "zoom", "1.5");
        store.flush();
        EXPECT_EQ(store.get("https://a.example", "zoom"), "1.5") << "kept in memory";
    }
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("The site settings could not be written: the lock file could not be "
                       "opened (Too many levels of symbolic links)"),
              std::string::npos)
        << log;
    EXPECT_FALSE(std::filesystem::exists(elsewhere));
    EXPECT_FALSE(std::filesystem::exists(storePath(profile)));
}

TEST(GtkSiteStore, AWindowThatClosesWritesItsPendingChoices)
{
    BrowserWindowOptions options = testWindowOptions();
    const std::string profile = options.userDataFolder;
    auto window = BrowserWindow::create(options);
    ASSERT_TRUE(window);
    window->control().sites().set("https://a.example", "zoom", "1.25");
    // The window goes before the main loop could run the write.
    window.reset();
    EXPECT_EQ(keptIn(profile).get("https://a.example", "zoom"), "1.25");
}
} // namespace
} // namespace quillmere
