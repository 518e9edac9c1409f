// The Quillmere desktop shell's entry point: prepares the UI thread and runs the launch
// sequence with the Windows window, message box and default browser.
#include "win32/browser_window.hpp"
#include "core/log.hpp"
#include "win32/win32_text.hpp"
#include "desktop/launch.hpp"
#include "desktop/open.hpp"

#include <windows.h>

#ifndef QUILLMERE_PRODUCT_ORIGIN
#error "QUILLMERE_PRODUCT_ORIGIN must be set by the build"
#endif

namespace quillmere
{
namespace
{
class WindowsPlatform
{
  public:
    std::string environment(std::string_view name) { return environmentVariable(name); }

    // The window lives until the process ends (BrowserWindow::create); the launch sequence's
    // guard only asks it to close.
    BrowserWindow* createWindow(const BrowserWindowOptions& options)
    {
        return BrowserWindow::create(options, &failure_);
    }

    bool closedBeforeReady() const
    {
        return failure_ == BrowserWindow::CreateFailure::closedByUser;
    }

    void showMessage(std::string_view text, std::string_view caption, unsigned style)
    {
        const std::wstring wideText = widen(text);
        const std::wstring wideCaption = widen(caption);
        MessageBoxW(nullptr, wideText.c_str(), wideCaption.c_str(), style);
    }

    void open(std::string_view address) { quillmere::open(address); }

  private:
    BrowserWindow::CreateFailure failure_ = BrowserWindow::CreateFailure::none;
};
} // namespace
} // namespace quillmere

int main()
{
    // Load bearing, and first: from here on, DLLs loaded by name (WebView2Loader.dll among them)
    // come only from the executable's folder and the system folder, never from the working folder
    // or PATH, where anyone could plant one whose DllMain would run in our process. COM and
    // everything after it may load DLLs, so nothing goes before this.
    SetDefaultDllDirectories(LOAD_LIBRARY_SEARCH_DEFAULT_DIRS);
    quillmere::BrowserControl::initializeUiThread();
    return quillmere::runShellMain<quillmere::WindowsPlatform>(QUILLMERE_PRODUCT_ORIGIN);
}
