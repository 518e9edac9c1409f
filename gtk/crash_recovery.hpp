// Brings a browser view back after its web process died: the page is reloaded, at most three
// times a minute; past that the view shows a short error page with a reload button, so a page
// that crashes at once does not keep the machine busy. One log line for each crash.
#pragma once

#include "core/navigation_rules.hpp"

#include <webkit2/webkit2.h>

namespace quillmere
{
class CrashRecovery
{
  public:
    CrashRecovery() = default;
    CrashRecovery(const CrashRecovery&) = delete;
    CrashRecovery& operator=(const CrashRecovery&) = delete;
    ~CrashRecovery();

    // Recovers `view` from now on; one view per object, and the view may go first.
    void watch(WebKitWebView* view);

  private:
    static void terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason,
                           gpointer self) noexcept;

    WebKitWebView* view_ = nullptr; // a weak pointer: null once the view is gone
    ReloadBudget budget_;
};
} // namespace quillmere
