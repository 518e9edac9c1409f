// Brings a browser view back after its web process died: the page is reloaded, at most three
// times a minute; past that the view shows a short error page with a reload button, so a page
// that crashes at once does not keep the machine busy. A page that was not loaded with GET (a
// form's answer) gets the error page at once: reloading it would send the form again, unasked.
// One log line for each crash.
#pragma once

#include "core/navigation_rules.hpp"

#include <webkit2/webkit2.h>

#include <string>
#include <utility>
#include <vector>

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
    static gboolean decidePolicy(WebKitWebView* view, WebKitPolicyDecision* decision,
                                 WebKitPolicyDecisionType type, gpointer self) noexcept;
    static void loadChanged(WebKitWebView* view, WebKitLoadEvent event, gpointer self) noexcept;
    static void terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason,
                           gpointer self) noexcept;

    WebKitWebView* view_ = nullptr; // a weak pointer: null once the view is gone
    ReloadBudget budget_;
    // The navigations decided since the last commit: address, and whether it was loaded with GET
    // (or had no HTTP method, as a file has). A commit looks its address up here.
    std::vector<std::pair<std::string, bool>> decided_;
    // Whether the document shown now was loaded with GET; a document whose method is not known
    // (the error page) counts as not.
    bool shownWithGet_ = false;
};
} // namespace quillmere
