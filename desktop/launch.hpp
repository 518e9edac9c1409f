// The launch sequence, written against a small platform interface so that its order and its
// fallback can be exercised natively. `Platform` provides:
//   std::string environment(std::string_view name)      an unset variable reads as ""
//   createWindow(const BrowserWindowOptions&)           pointer-like window, null on failure
//   bool closedBeforeReady()                            after a null window: the user closed the
//                                                       window while the control was being made
//   void showMessage(std::string_view text, std::string_view caption, unsigned style)
//   void open(std::string_view address)
// and, optionally, where the Windows rules do not fit the platform:
//   std::string profileFolder()                         the browser profile folder; without it,
//                                                       LOCALAPPDATA joined with the app's folders
//   std::string fallbackText()                          the fallback message; without it, the
//                                                       WebView2 text
//   std::string_view variant()                          the product variant pages and the app
//                                                       see; without it, "windows"
//   bool nothingCanBeShown()                            after a null window: there is no screen
//                                                       at all, so no message can be shown and
//                                                       no browser started; the platform has
//                                                       logged why and the sequence ends with
//                                                       status 1. Without it, never
// and the window provides setMinimumSize, addInitScript, bind, navigate, run and destroy.
#pragma once

#include "core/browser_window_options.hpp"
#include "core/log.hpp"
#include "desktop/launch_rules.hpp"

#include <exception>
#include <string>
#include <string_view>

namespace quillmere
{
inline BrowserWindowOptions shellWindowOptions(std::string profile)
{
    BrowserWindowOptions options;
    options.devTools = false;
    options.userDataFolder = std::move(profile);
    options.autoFocus = true;
    options.title = std::string(windowTitle);
    options.width = 1280;
    options.height = 820;
    options.iconId = 1;
    options.center = true;
    return options;
}

// Calls `destroy` once when the sequence leaves its scope, on return and on an exception alike.
template <class Window> class DestroyGuard
{
  public:
    explicit DestroyGuard(Window& window) : window_(window) {}
    DestroyGuard(const DestroyGuard&) = delete;
    DestroyGuard& operator=(const DestroyGuard&) = delete;
    ~DestroyGuard() { window_.destroy(); }

  private:
    Window& window_;
};

// Runs the whole launch sequence; the result is the process's exit status.
template <class Platform> int runLaunchSequence(Platform& platform, std::string_view productOrigin)
{
    std::string_view variant = windowsVariant;
    if constexpr (requires { platform.variant(); })
        variant = platform.variant();
    const std::string app = appAddress(productOrigin, variant);
    const std::string overrideValue = platform.environment(overrideVariable);
    std::string profile;
    if constexpr (requires { platform.profileFolder(); })
        profile = platform.profileFolder();
    else
        profile = profileFolder(platform.environment(profileVariable));

    auto window = platform.createWindow(shellWindowOptions(profile));
    const std::string address = chooseAddress(overrideValue, app);
    if (!window && platform.closedBeforeReady())
        return 0; // the user closed the window before it was ready: nothing is left to do
    if constexpr (requires { platform.nothingCanBeShown(); })
        if (!window && platform.nothingCanBeShown())
            return 1;
    if (!window)
    {
        // No browser control: say so and open the product's site instead. Never the override:
        // it may point anywhere, and the user asked for the product.
        if constexpr (requires { platform.fallbackText(); })
            platform.showMessage(platform.fallbackText(), fallbackCaption, fallbackStyle);
        else
            platform.showMessage(fallbackMessage(), fallbackCaption, fallbackStyle);
        platform.open(productOrigin);
        return 0;
    }

    DestroyGuard guard(*window);
    // Load bearing: the marker and the page function must both be registered before the first
    // navigation, and the marker before the bridge's glue script, so pages see both at once.
    window->setMinimumSize(minimumWidth, minimumHeight);
    window->addInitScript(markerScript(variant));
    (void)window->bind(std::string(pageFunctionName),
                       [&platform](std::string target)
                       {
                           if (isWebAddress(target))
                               platform.open(target);
                       });
    window->navigate(address);
    window->run();
    return 0;
}

// The program's body: the launch sequence, with an exception that escapes it logged and turned
// into exit status 1 rather than an abort.
template <class Platform> int runShellMain(std::string_view productOrigin) noexcept
{
    try
    {
        Platform platform;
        return runLaunchSequence(platform, productOrigin);
    }
    catch (const std::exception& error)
    {
        logLine(std::string("Quillmere stopped: ") + error.what());
    }
    catch (...)
    {
        logLine("Quillmere stopped: unexpected error");
    }
    return 1;
}
} // namespace quillmere
