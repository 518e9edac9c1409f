// The Quillmere desktop shell's entry point on Linux: runs the launch sequence with the GTK
// window, a message dialog and the desktop's default handler.
#include "gtk/browser_window.hpp"
#include "gtk/message_dialog.hpp"
#include "gtk/single_instance.hpp"
#include "gtk/user_languages.hpp"
#include "core/log.hpp"
#include "desktop/launch.hpp"
#include "desktop/linux_rules.hpp"
#include "desktop/open.hpp"

#include <fcntl.h>
#include <glib-unix.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <vector>

#ifndef QUILLMERE_PRODUCT_ORIGIN
#error "QUILLMERE_PRODUCT_ORIGIN must be set by the build"
#endif

namespace quillmere
{
namespace
{
std::string variable(const char* name)
{
    const char* value = std::getenv(name);
    return value ? std::string(value) : std::string();
}

// HOME, else the account's home folder.
std::string homeFolder()
{
    std::string home = variable("HOME");
    if (!home.empty())
        return home;
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* found = nullptr;
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found &&
        found->pw_dir)
        home = found->pw_dir;
    return home;
}

// Makes `folder` and any missing parents with mode 0700, as the base directory rules ask: it
// holds the user's cookies and the pages they visited. A folder that exists already, or a link's
// target, is narrowed to 0700 when it is the user's own: earlier versions let the engine create
// the profile with the umask's mode, usually readable by everyone. The folder is judged and
// narrowed through one descriptor, so what was checked is what was changed.
FolderVerdict makePrivateFolder(const std::string& folder)
{
    if (!isAbsoluteFolder(folder))
        return FolderVerdict::relative; // made now, it would land in the working folder
    if (g_mkdir_with_parents(folder.c_str(), 0700) != 0)
        return FolderVerdict::unavailable;
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    FolderFound found;
    struct stat status
    {
    };
    if (fd >= 0 && fstat(fd, &status) == 0)
        found = {true, status.st_uid, status.st_mode & 07777};
    FolderVerdict verdict = folderVerdict(found, geteuid());
    if (verdict == FolderVerdict::narrow && fchmod(fd, 0700) != 0)
        verdict = FolderVerdict::unavailable;
    if (fd >= 0)
        ::close(fd);
    return verdict;
}

// A private folder of its own for one run (mode 0700, from mkdtemp), removed with everything in
// it when the run ends: what a refused profile is replaced with. The removal is a courtesy, not
// a promise: the engine's network process outlives the window briefly and may still write a file
// there, which then stays in the user's private folder until the temporary folder is cleaned.
class TemporaryFolder
{
  public:
    TemporaryFolder() = default;
    TemporaryFolder(const TemporaryFolder&) = delete;
    TemporaryFolder& operator=(const TemporaryFolder&) = delete;
    ~TemporaryFolder()
    {
        std::error_code ignored;
        if (!path_.empty())
            std::filesystem::remove_all(path_, ignored);
    }

    // Makes the folder. Without one the shell stops: an empty profile would be the engine's
    // shared default, which nobody checked.
    const std::string& make()
    {
        std::string pattern = std::string(g_get_tmp_dir()) + "/quillmere-profile-XXXXXX";
        if (!mkdtemp(pattern.data()))
            throw std::runtime_error("no private temporary profile could be made");
        path_ = pattern;
        return path_;
    }

  private:
    std::string path_;
};

class LinuxPlatform
{
  public:
    std::string environment(std::string_view name) { return variable(std::string(name).c_str()); }

    // The profile folder, made private; one that cannot be is refused, with one log line, for a
    // temporary profile that goes when the shell ends. A profile that another shell has is handed
    // over to it: that shell shows its window, and this one opens none and ends with status 0.
    std::string profileFolder()
    {
        const std::string folder = linuxProfileFolder(variable("XDG_DATA_HOME"), homeFolder());
        FolderVerdict verdict = makePrivateFolder(folder);
        if (verdict == FolderVerdict::use || verdict == FolderVerdict::narrow)
        {
            switch (instance_.claim(folder))
            {
            case SingleInstance::Claim::ours:
                return folder;
            case SingleInstance::Claim::handedOver:
                handedOver_ = true;
                return folder;
            case SingleInstance::Claim::taken:
                verdict = FolderVerdict::inUse;
                break;
            }
        }
        logLine(refusedFolderMessage("profile folder", folder, verdict,
                                     "using a private temporary profile for this run"));
        return temporaryProfile_.make();
    }

    std::string fallbackText() { return linuxFallbackMessage(); }

    // The Linux shell is a product variant of its own: pages see 'linux', the app source=linux.
    std::string_view variant() const { return linuxVariant; }

    std::unique_ptr<BrowserWindow> createWindow(const BrowserWindowOptions& options)
    {
        if (handedOver_)
            return nullptr; // the shell that has the profile shows the window
        // A cache folder that is not private is refused like the profile; the cache then lives
        // in the profile, which is.
        std::string cache = linuxCacheFolder(variable("XDG_CACHE_HOME"), homeFolder());
        const FolderVerdict verdict = makePrivateFolder(cache);
        if (verdict != FolderVerdict::use && verdict != FolderVerdict::narrow)
        {
            logLine(refusedFolderMessage("cache folder", cache, verdict,
                                         "keeping the cache in the profile"));
            cache.clear();
        }
        // A polite stop (logout, `kill`) closes the window at once, without asking its pages
        // (the session is going away), so the sequence ends through its normal path and the
        // sites' settings are written as the window goes. The handlers are in place before the
        // window can be seen, so a stop that comes as soon as it shows waits for the main loop,
        // and the window exists by then; the window outlives every main loop turn they can run
        // in.
        // Without a window they go again, and a stop ends the fallback as it always did.
        const guint stops[] = {g_unix_signal_add(SIGTERM, closeWindow, &window_),
                               g_unix_signal_add(SIGINT, closeWindow, &window_),
                               g_unix_signal_add(SIGHUP, closeWindow, &window_)};
        auto window = BrowserWindow::create(options, &failure_, cache);
        if (failure_ == BrowserWindow::CreateFailure::noToolkit)
            logLine(std::string(linuxNoDisplayMessage));
        window_ = window.get();
        // A later launch on this profile brings the window to the front, with the startup id
        // that the desktop gave that launch (which lets the window take the focus).
        instance_.onLaunch = [this](const std::string& startupId)
        {
            GtkWindow* shown = window_ ? window_->handle() : nullptr;
            if (!shown)
                return;
            if (!startupId.empty())
                gtk_window_set_startup_id(shown, startupId.c_str());
            gtk_window_present(shown);
        };
        if (!window)
            for (guint stop : stops)
                g_source_remove(stop);
        return window;
    }

    // Creation here does not wait on the user, so it cannot be cut short by a close. A launch
    // handed over to the shell that has the profile is done once that shell was asked.
    bool closedBeforeReady() const { return handedOver_; }

    // Without a display neither the message nor a browser could be shown: the message dialog
    // and the browser need the display that GTK could not open. With one, the fallback runs.
    bool nothingCanBeShown() const { return failure_ == BrowserWindow::CreateFailure::noToolkit; }

    void showMessage(std::string_view text, std::string_view caption, unsigned /*style*/)
    {
        // The dialog always has the information icon and an OK button, which is what the
        // Windows style value asks for.
        showMessageDialog(text, caption);
    }

    void open(std::string_view address) { quillmere::open(address); }

  private:
    static gboolean closeWindow(gpointer slot) noexcept
    {
        if (BrowserWindow* window = *static_cast<BrowserWindow**>(slot))
            window->destroy();
        return G_SOURCE_CONTINUE;
    }

    BrowserWindow::CreateFailure failure_ = BrowserWindow::CreateFailure::none;
    BrowserWindow* window_ = nullptr;  // the sequence's window, once made; not ours
    TemporaryFolder temporaryProfile_; // outlives the window, which the sequence destroys first
    SingleInstance instance_;          // answers later launches while the window is there
    bool handedOver_ = false;          // another shell has the profile and was asked to show it
};
} // namespace
} // namespace quillmere

int main()
{
    // GTK derives the window's WM_CLASS ("quillmere", "Quillmere") and the Wayland app id from
    // the program name, which it would otherwise take from the command line (a symlink's name).
    // The desktop entry's StartupWMClass and file name carry these, so launchers can group the
    // window with its entry.
    g_set_prgname("quillmere");
    // Before the first text is shown: the shell's words come from the catalogues installed
    // beside it.
    quillmere::useShellTranslations(quillmere::installedLocaleFolder());
    return quillmere::runShellMain<quillmere::LinuxPlatform>(QUILLMERE_PRODUCT_ORIGIN);
}
