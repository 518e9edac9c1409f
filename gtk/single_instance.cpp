#include "gtk/single_instance.hpp"

#include "core/instance_name.hpp"
#include "core/log.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>

namespace quillmere
{
namespace
{
// The action a later launch asks for; its parameter is that launch's startup id.
constexpr const char* presentAction = "present";

// What the desktop gave this launch to bring a window to the front with: an XDG activation token
// on Wayland, a startup notification id on X11.
std::string startupId()
{
    for (const char* name : {"XDG_ACTIVATION_TOKEN", "DESKTOP_STARTUP_ID"})
        if (const char* value = std::getenv(name); value && *value)
            return value;
    return {};
}
} // namespace

SingleInstance::~SingleInstance()
{
    if (application_)
        g_object_unref(application_);
    if (lock_ >= 0)
        ::close(lock_);
}

SingleInstance::Claim SingleInstance::claim(const std::string& profileFolder)
{
    // The folder's identity names it, not its path's spelling: "…/./data" or a linked home
    // reaches the same shell.
    struct stat folder
    {
    };
    if (::stat(profileFolder.c_str(), &folder) != 0)
    {
        logLine(std::string("Later launches cannot reach this window: the profile folder could "
                            "not be examined (") +
                g_strerror(errno) + ")");
        return claimLock(profileFolder);
    }
    const std::string name = instanceName(
        {static_cast<std::uint64_t>(folder.st_dev), static_cast<std::uint64_t>(folder.st_ino)});
    application_ = g_application_new(name.c_str(), G_APPLICATION_DEFAULT_FLAGS);
    GSimpleAction* present = g_simple_action_new(presentAction, G_VARIANT_TYPE_STRING);
    g_signal_connect(present, "activate", G_CALLBACK(launched), this);
    g_action_map_add_action(G_ACTION_MAP(application_), G_ACTION(present));
    g_object_unref(present);
    // The desktop's own way to ask for the window (org.gtk.Application.Activate, as a dock or
    // `gapplication launch` sends it) is a later launch without a startup id.
    g_signal_connect(application_, "activate", G_CALLBACK(activated), this);

    // With a session bus, the bus name decides: the first shell to own it has the profile, and
    // two shells that start at once cannot both own it. Without a bus GApplication goes on as an
    // application of its own, and the lock below decides.
    GError* error = nullptr;
    if (!g_application_register(application_, nullptr, &error))
    {
        logLine(std::string("Later launches cannot reach this window: ") +
                (error ? error->message : "the session bus refused its name"));
        g_clear_error(&error);
    }
    else if (g_application_get_is_remote(application_))
    {
        const std::string id = startupId();
        g_action_group_activate_action(G_ACTION_GROUP(application_), presentAction,
                                       g_variant_new_string(id.c_str()));
        // The request is on its way only once the connection has sent it.
        if (GDBusConnection* bus = g_application_get_dbus_connection(application_))
            g_dbus_connection_flush_sync(bus, nullptr, nullptr);
        return Claim::handedOver;
    }
    return claimLock(profileFolder);
}

SingleInstance::Claim SingleInstance::claimLock(const std::string& profileFolder)
{
    // The lock in the profile folder is held for the whole run. Not inherited by the engine's
    // processes, which may outlive this one for a moment.
    const std::string lockPath = profileFolder + "/instance.lock";
    lock_ = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (lock_ < 0 || flock(lock_, LOCK_EX | LOCK_NB) != 0)
    {
        // Another shell has the profile and answers on no bus that this one reaches. The name,
        // if this one took it, goes with the application.
        g_clear_object(&application_);
        return Claim::taken;
    }
    return Claim::ours;
}

void SingleInstance::activated(GApplication*, gpointer self) noexcept
{
    launched(nullptr, nullptr, self);
}

void SingleInstance::launched(GSimpleAction*, GVariant* parameter, gpointer self) noexcept
{
    try
    {
        auto* instance = static_cast<SingleInstance*>(self);
        if (!instance->onLaunch)
            return;
        const char* id = parameter && g_variant_is_of_type(parameter, G_VARIANT_TYPE_STRING)
                             ? g_variant_get_string(parameter, nullptr)
                             : "";
        instance->onLaunch(id);
    }
    catch (...)
    {
        logLine("A later launch could not bring the window to the front");
    }
}
} // namespace quillmere
