// A page that cannot be reached gets a page of the shell's own in its place, as the crash page
// is: what went wrong in words, the address, and a Try again button that loads it again. Such a
// page comes back on its own once the desktop's network monitor (GNetworkMonitor) says the
// network is there again, as Chromium's error pages do; a missing local file does not. Loads that
// were only stopped (a new address, a download, the shell's own refusals) get no page. The rule
// is core's (load_failure).
#pragma once

#include <webkit2/webkit2.h>

namespace quillmere
{
// Gives `view` the error page. What it keeps lives with the view, so nothing needs to outlive it.
void addErrorPage(WebKitWebView* view);
} // namespace quillmere
