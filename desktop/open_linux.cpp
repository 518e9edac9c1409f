// Hands an address to the desktop's default handler for it, through GIO.
#include "desktop/open.hpp"

#include "gtk/display.hpp"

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
        // With a display, the browser's window may come to the front rather than open behind
        // the shell. A failure is not reported, as on Windows.
        launchDefaultHandler(gdk_display_get_default(), target.c_str(), nullptr);
    }
    catch (...)
    {
        // Out of memory copying the text: nothing is opened, as for any other failure.
    }
}
} // namespace quillmere
