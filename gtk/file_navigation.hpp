// A file dropped on the main window that the page does not take makes the engine load the raw
// file in place of the app, and the app's unsaved work is gone. So the main window's view goes
// to a file: address only when the shell loads it itself, when the user clicked a link to it in
// the page, or back, forward or reload; anything else is refused with one log line (the rule is
// core's mainViewMayGo). The engine does not say which frame a navigation is for, so a frame's
// navigation to a file: address is held to the same rule.
#pragma once

#include <webkit2/webkit2.h>

#include <string>

namespace quillmere
{
class FileNavigation
{
  public:
    FileNavigation() = default;
    FileNavigation(const FileNavigation&) = delete;
    FileNavigation& operator=(const FileNavigation&) = delete;
    ~FileNavigation();

    // Decides `view`'s navigations to file: addresses from now on; one view, which may go first.
    void watch(WebKitWebView* view);

    // The shell is about to load `address` itself: its next navigation there goes.
    void expect(const std::string& address);

    // How many navigations were refused so far.
    int refused() const noexcept { return refused_; }

  private:
    static std::string normalized(const char* address);
    static gboolean decidePolicy(WebKitWebView* view, WebKitPolicyDecision* decision,
                                 WebKitPolicyDecisionType type, gpointer self) noexcept;

    WebKitWebView* view_ = nullptr; // a weak pointer: null once the view is gone
    std::string expected_;
    int refused_ = 0;
};
} // namespace quillmere
