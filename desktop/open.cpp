// `open` on Windows: hands an address to the default handler with ShellExecuteW.
#include "desktop/open.hpp"

#include "win32/win32_text.hpp"

#include <windows.h>
#include <shellapi.h>

namespace quillmere
{
void open(std::string_view address) noexcept
{
    if (address.find('\0') != std::string_view::npos)
        return;
    try
    {
        const std::wstring target = widen(address);
        ShellExecuteW(nullptr, L"open", target.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
    }
    catch (...)
    {
        // Out of memory converting the text: nothing is opened, as for any other failure.
    }
}
} // namespace quillmere
