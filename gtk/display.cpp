// The display's primary monitor, and launches of the desktop's handler with a launch context.
#include "gtk/display.hpp"

namespace quillmere
{
GdkMonitor* primaryMonitor(GdkDisplay* display) noexcept
{
    if (!display)
        return nullptr;
    GdkMonitor* monitor = gdk_display_get_primary_monitor(display);
    // Both lookups lend a pointer that GDK owns, so callers must not unref it.
    return monitor ? monitor : gdk_display_get_monitor(display, 0);
}

bool launchDefaultHandler(GdkDisplay* display, const char* address, GError** error) noexcept
{
    GdkAppLaunchContext* context = nullptr;
    if (display)
    {
        context = gdk_display_get_app_launch_context(display);
        // Outside event handling this time is GDK_CURRENT_TIME (0); only a call made while
        // handling the user's event carries its real time.
        gdk_app_launch_context_set_timestamp(context, gtk_get_current_event_time());
    }
    // The cast lets null through, and GIO accepts a null context.
    const bool launched =
        g_app_info_launch_default_for_uri(address, G_APP_LAUNCH_CONTEXT(context), error);
    // The display handed over a new reference, released here.
    if (context)
        g_object_unref(context);
    return launched;
}
} // namespace quillmere
