// One shell a profile. The engine keeps a profile's cookies and site storage (IndexedDB) in
// files that two of its network processes write over each other, so a second shell on the same
// profile would lose what the first one kept. A later launch on a profile that a shell already
// has asks that shell to bring its window to the front and ends; the running shell answers on the
// session bus under its profile's name (a GApplication, the desktop's usual way). Where no bus
// answers, a lock in the profile folder tells whether another shell has it.
#pragma once

#include <gio/gio.h>

#include <functional>
#include <string>

namespace quillmere
{
class SingleInstance
{
  public:
    enum class Claim
    {
        ours,       // this shell has the profile, and answers later launches when a bus is there
        handedOver, // another shell has it and was asked to show its window: this one ends
        taken,      // another shell has it and could not be reached
    };

    SingleInstance() = default;
    SingleInstance(const SingleInstance&) = delete;
    SingleInstance& operator=(const SingleInstance&) = delete;
    ~SingleInstance();

    // Claims the profile in `profileFolder`, which exists. Once. Before GTK starts, so that the
    // launch's startup id is still in the environment.
    Claim claim(const std::string& profileFolder);

    // Called on the UI thread when a later launch asks for the window, with that launch's startup
    // id (empty when it had none).
    std::function<void(const std::string& startupId)> onLaunch;

  private:
    // The lock in the profile folder decides.
    Claim claimLock(const std::string& profileFolder);
    static void activated(GApplication* application, gpointer self) noexcept;
    static void launched(GSimpleAction* action, GVariant* parameter, gpointer self) noexcept;

    GApplication* application_ = nullptr; // ours; kept for the whole run while it answers
    int lock_ = -1;                       // held for the whole run once the profile is ours
};
} // namespace quillmere
