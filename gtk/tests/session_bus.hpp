// A session bus of a test's own, so that the desktop services a test plays (a notification
// service, a settings portal) are the only ones the shell reaches: a dbus-daemon started for the
// test program, and a service's connection to it under a well-known name.
#pragma once

#include <gio/gio.h>
#include <signal.h>
#include <unistd.h>

#include <string>

namespace quillmere
{
// Starts a session bus and sets DBUS_SESSION_BUS_ADDRESS to it; call before GTK or GIO first
// reach for a bus. Gives its address (empty when none started) and its process in `daemon`.
inline std::string startPrivateSessionBus(GPid* daemon)
{
    const char* command[] = {"dbus-daemon", "--session", "--nofork", "--print-address=1", nullptr};
    gint out = -1;
    if (!g_spawn_async_with_pipes(nullptr, const_cast<gchar**>(command), nullptr,
                                  G_SPAWN_SEARCH_PATH, nullptr, nullptr, daemon, nullptr, &out,
                                  nullptr, nullptr))
        return {};
    std::string address;
    for (char c; read(out, &c, 1) == 1 && c != '\n';)
        address += c;
    close(out);
    if (!address.empty())
        setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);
    return address;
}

// A connection of its own to the bus at `address`, which owns `name`; null when either failed.
// Its method calls are answered in the main context that is the thread's default now.
inline GDBusConnection* connectAs(const std::string& address, const char* name)
{
    GDBusConnection* bus = g_dbus_connection_new_for_address_sync(
        address.c_str(),
        GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                             G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, nullptr);
    if (!bus)
        return nullptr;
    GVariant* reply = g_dbus_connection_call_sync(
        bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
        g_variant_new("(su)", name, 4u /* do not queue */), G_VARIANT_TYPE("(u)"),
        G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
    guint32 result = 0;
    if (reply)
    {
        g_variant_get(reply, "(u)", &result);
        g_variant_unref(reply);
    }
    if (result != 1) // not the primary owner
        g_clear_object(&bus);
    return bus;
}
} // namespace quillmere
