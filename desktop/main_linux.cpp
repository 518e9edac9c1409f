// The Quillmere desktop shell's entry point on Linux: runs the launch sequence with the GTK
// window, a message dialog and the desktop's default handler.
#include "gtk/browser_window.hpp"
#include "gtk/message_dialog.hpp"
#include "core/log.hpp"
#include "desktop/launch.hpp"
#include "desktop/linux_rules.hpp"
#include "desktop/open.hpp"

#include <glib-unix.h>
#include <pwd.h>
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
        auto window = BrowserWindow::create(options, &failure_);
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
