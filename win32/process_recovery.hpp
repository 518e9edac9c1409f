// What the shell does when one of WebView2's processes fails: the browser process makes the
// control again, a page's render process reloads the page, each at most three times within a
// minute; the runtime deals with every other process itself.
#pragma once

#include "core/navigation_rules.hpp"

#include <string>

namespace quillmere
{
class ProcessRecovery
{
  public:
    enum class Action
    {
        remakeControl, // the browser process exited: environment and controller are made again
        giveUp,        // it exited once too often: the log line, then exit status 1
        reloadPage,    // the page's render process exited or stopped answering
        leavePage,     // ... once too often: the page stays as the runtime shows it
        none,          // another process, which the runtime deals with itself
    };

    struct Response
    {
        Action action;
        std::string logLine; // one for every failure
    };

    // The response to one ProcessFailed event of `kind` (a COREWEBVIEW2_PROCESS_FAILED_KIND; any
    // other number counts as another process) at `now`; a remake or reload given is counted.
    Response respond(int kind, ReloadBudget::Clock::time_point now);

  private:
    ReloadBudget remakes_;
    ReloadBudget reloads_;
};
} // namespace quillmere
