// Hands an address to the desktop's default handler for it, through GIO.
#include "desktop/open.hpp"

#include <gio/gio.h>
#include <gtk/gtk.h>

#include <string>

namespace quillmere
{
void open(std::string_view address) noexcept
{
    // A NUL would cut the address short at the C call and open something else than asked for.
    if (address.find('\0') != std::string_view::npos)
        return;
    try
    {
        const std::string target(address);
        // With a display, the launch carries its timestamp and startup notification, so the
        // browser's window may come to the front (the activation token on Wayland, the startup
        // id on X11) rather than open behind the shell.
        GdkAppLaunchContext* context = nullptr;
        if (GdkDisplay* display = gdk_display_get_default())
        {
            context = gdk_display_get_app_launch_context(display);
            gdk_app_launch_context_set_timestamp(context, gtk_get_current_event_time());
        }
        GError* error = nullptr;
        if (!g_app_info_launch_default_for_uri(target.c_str(), G_APP_LAUNCH_CONTEXT(context),
                                               &error))
            g_clear_error(&error); // not reported, as on Windows
        if (context)
            g_object_unref(context);
    }
    catch (...)
    {
        // Out of memory copying the text: nothing is opened, as for any other failure.
    }
}
} // namespace quillmere
