// The Quillmere desktop shell's entry point on Linux: runs the launch sequence with the GTK
// window, a message dialog and the desktop's default handler.
#include "gtk/browser_window.hpp"
#include "gtk/message_dialog.hpp"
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
#include <memory>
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
// holds the user's cookies and the pages they visited. A folder that exists already is narrowed
// to 0700 when it is a directory (not a link) of this user's: earlier versions let the engine
// create the profile with the umask's mode, usually readable by everyone. Anything else there
// (another user's folder, a link the user made) was set up on purpose and is left as it is.
void makePrivateFolder(const std::string& folder)
{
    if (folder.empty())
        return;
    if (g_mkdir_with_parents(folder.c_str(), 0700) != 0)
        return; // the engine reports what it cannot store
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return;
    struct stat status
    {
    };
    if (fstat(fd, &status) == 0 && status.st_uid == geteuid() && (status.st_mode & 077) != 0)
        (void)fchmod(fd, 0700);
    ::close(fd);
}

class LinuxPlatform
{
  public:
    std::string environment(std::string_view name) { return variable(std::string(name).c_str()); }

    std::string profileFolder()
    {
        return linuxProfileFolder(variable("XDG_DATA_HOME"), homeFolder());
    }

    std::string fallbackText() { return linuxFallbackMessage(); }

    // The Linux shell is a product variant of its own: pages see 'linux', the app source=linux.
    std::string_view variant() const { return linuxVariant; }

    std::unique_ptr<BrowserWindow> createWindow(const BrowserWindowOptions& options)
    {
        const std::string cache = linuxCacheFolder(variable("XDG_CACHE_HOME"), homeFolder());
        makePrivateFolder(options.userDataFolder);
        makePrivateFolder(cache);
        auto window = BrowserWindow::create(options, &failure_, cache);
        if (failure_ == BrowserWindow::CreateFailure::noToolkit)
            logLine(std::string(linuxNoDisplayMessage));
        if (window)
        {
            // A polite stop (logout, `kill`) closes the window as its close button does, so the
            // sequence ends through its normal path. The window outlives every main loop turn
            // these sources can run in.
            g_unix_signal_add(SIGTERM, closeWindow, window.get());
            g_unix_signal_add(SIGINT, closeWindow, window.get());
            g_unix_signal_add(SIGHUP, closeWindow, window.get());
        }
        return window;
    }

    // Creation here does not wait on the user, so it cannot be cut short by a close.
    bool closedBeforeReady() const { return false; }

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
    static gboolean closeWindow(gpointer window) noexcept
    {
        static_cast<BrowserWindow*>(window)->destroy();
        return G_SOURCE_CONTINUE;
    }

    BrowserWindow::CreateFailure failure_ = BrowserWindow::CreateFailure::none;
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
    return quillmere::runShellMain<quillmere::LinuxPlatform>(QUILLMERE_PRODUCT_ORIGIN);
}
