// Hands an address to the desktop's default handler for it, through GIO.
#include "desktop/open.hpp"

#include <gio/gio.h>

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
        GError* error = nullptr;
        if (!g_app_info_launch_default_for_uri(target.c_str(), nullptr, &error))
            g_clear_error(&error); // not reported, as on Windows
    }
    catch (...)
    {
        // Out of memory copying the text: nothing is opened, as for any other failure.
    }
}
} // namespace quillmere
