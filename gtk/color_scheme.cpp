// The desktop's colour scheme: the settings portal, read and followed, to GTK's dark switch.
#include "gtk/color_scheme.hpp"

#include "core/log.hpp"

#include <gio/gio.h>
#include <gtk/gtk.h>

#include <string>

namespace quillmere
{
namespace
{
constexpr const char* portalName = "org.freedesktop.portal.Desktop";
constexpr const char* portalPath = "/org/freedesktop/portal/desktop";
constexpr const char* settingsInterface = "org.freedesktop.portal.Settings";
constexpr const char* appearance = "org.freedesktop.appearance";
constexpr const char* colorSchemeKey = "color-scheme";
constexpr const char* darkSetting = "gtk-application-prefer-dark-theme";
// How long the start waits for the first answer; a portal that is still starting answers the
// same call later, and the style changes then.
constexpr gint firstReadMs = 1000;

// The portal's value inside `value`: Read wraps it in a variant once more than ReadOne and the
// signal do, so every wrapping is taken off.
std::optional<std::uint32_t> schemeValue(GVariant* value)
{
    GVariant* inner = value ? g_variant_ref(value) : nullptr;
    while (inner && g_variant_is_of_type(inner, G_VARIANT_TYPE_VARIANT))
    {
        GVariant* next = g_variant_get_variant(inner);
        g_variant_unref(inner);
        inner = next;
    }
    std::optional<std::uint32_t> scheme;
    if (inner && g_variant_is_of_type(inner, G_VARIANT_TYPE_UINT32))
        scheme = g_variant_get_uint32(inner);
    if (inner)
        g_variant_unref(inner);
    return scheme;
}

// The process's follower of the portal; lives as long as the process.
class Follower
{
  public:
    void start()
    {
        settings_ = gtk_settings_get_default();
        if (!settings_)
            return;
        gboolean own = FALSE;
        g_object_get(settings_, darkSetting, &own, nullptr);
        own_ = own;
        GError* error = nullptr;
        bus_ = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
        if (!bus_)
        {
            g_clear_error(&error); // no session bus: no portal, GTK's own settings decide
            return;
        }
        // Load bearing: subscribed before the first read, so a change made while it is on its
        // way is not lost.
        g_dbus_connection_signal_subscribe(bus_, portalName, settingsInterface, "SettingChanged",
                                           portalPath, appearance, G_DBUS_SIGNAL_FLAGS_NONE,
                                           changed, this, nullptr);
        GVariant* reply = g_dbus_connection_call_sync(
            bus_, portalName, portalPath, settingsInterface, "Read",
            g_variant_new("(ss)", appearance, colorSchemeKey), G_VARIANT_TYPE("(v)"),
            G_DBUS_CALL_FLAGS_NONE, firstReadMs, nullptr, &error);
        if (reply)
        {
            applyReply(reply);
            g_variant_unref(reply);
            return;
        }
        if (g_error_matches(error, G_IO_ERROR, G_IO_ERROR_TIMED_OUT))
            // A portal that is being started: its answer changes the style when it comes.
            g_dbus_connection_call(bus_, portalName, portalPath, settingsInterface, "Read",
                                   g_variant_new("(ss)", appearance, colorSchemeKey),
                                   G_VARIANT_TYPE("(v)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr,
                                   lateReply, this);
        // Otherwise there is no portal, or it has no such setting: GTK's settings decide.
        g_clear_error(&error);
    }

  private:
    // Applies the value of Read's reply, "(v)".
    void applyReply(GVariant* reply)
    {
        GVariant* value = g_variant_get_child_value(reply, 0);
        apply(value);
        g_variant_unref(value);
    }

    void apply(GVariant* value)
    {
        const bool dark = prefersDarkVariant(schemeValue(value), own_);
        gboolean now = FALSE;
        g_object_get(settings_, darkSetting, &now, nullptr);
        if (static_cast<bool>(now) != dark)
            g_object_set(settings_, darkSetting, dark ? TRUE : FALSE, nullptr);
    }

    static void changed(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                        GVariant* parameters, gpointer self) noexcept
    {
        if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(ssv)")))
            return;
        const gchar* space = nullptr;
        const gchar* key = nullptr;
        GVariant* value = nullptr;
        g_variant_get(parameters, "(&s&sv)", &space, &key, &value);
        if (g_strcmp0(space, appearance) == 0 && g_strcmp0(key, colorSchemeKey) == 0)
            static_cast<Follower*>(self)->apply(value);
        g_variant_unref(value);
    }

    static void lateReply(GObject* bus, GAsyncResult* result, gpointer self) noexcept
    {
        GError* error = nullptr;
        GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(bus), result, &error);
        if (reply)
        {
            static_cast<Follower*>(self)->applyReply(reply);
            g_variant_unref(reply);
        }
        else
        {
            logLine(std::string("The desktop's settings portal gave no colour scheme (") +
                    (error ? error->message : "no reason given") + "); GTK's settings decide");
            g_clear_error(&error);
        }
    }

    GtkSettings* settings_ = nullptr; // GTK's, for the default screen; lives with the process
    GDBusConnection* bus_ = nullptr;  // one reference, kept with the subscription for the process
    bool own_ = false;                // GTK's dark switch as the desktop set it
};
} // namespace

bool prefersDarkVariant(std::optional<std::uint32_t> portal, bool gtkOwnSetting) noexcept
{
    if (portal == static_cast<std::uint32_t>(PortalColorScheme::preferDark))
        return true;
    if (portal == static_cast<std::uint32_t>(PortalColorScheme::preferLight))
        return false;
    return gtkOwnSetting;
}

void followDesktopColorScheme()
{
    static Follower follower;
    static bool started = false;
    if (started)
        return;
    started = true;
    follower.start();
}
} // namespace quillmere
