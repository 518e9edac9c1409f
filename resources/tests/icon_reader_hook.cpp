// A message hook that the icon test sets on another program's UI thread: wine loads this DLL into
// that program, where it reads the window's icons and copies their pixels into the test's report.
#include "resources/tests/icon_picture.hpp"

#include <algorithm>

namespace
{
using namespace quillmere::test;

void copyInto(ReportedIcon& slot, HICON icon)
{
    slot.width = 0;
    slot.height = 0;
    const auto picture = pictureOf(icon);
    if (!picture || picture->width > maxIconSide || picture->height > maxIconSide)
        return;
    std::copy(picture->pixels.begin(), picture->pixels.end(), slot.pixels);
    slot.width = picture->width;
    slot.height = picture->height;
}

void report(HWND window)
{
    const DWORD processId = GetCurrentProcessId();
    const KernelHandle mapping(
        OpenFileMappingW(FILE_MAP_WRITE, FALSE, reportMappingName(processId).c_str()));
    const KernelHandle ready(
        OpenEventW(EVENT_MODIFY_STATE, FALSE, reportReadyName(processId).c_str()));
    if (!mapping || !ready)
        return;
    const ViewOwner view(MapViewOfFile(mapping.get(), FILE_MAP_WRITE, 0, 0, sizeof(IconReport)));
    if (!view)
        return;
    auto& icons = static_cast<IconReport*>(view.get())->icons;
    copyInto(icons[static_cast<std::size_t>(ShownIcon::classIcon)],
             reinterpret_cast<HICON>(GetClassLongPtrW(window, GCLP_HICON)));
    copyInto(icons[static_cast<std::size_t>(ShownIcon::smallClassIcon)],
             reinterpret_cast<HICON>(GetClassLongPtrW(window, GCLP_HICONSM)));
    copyInto(icons[static_cast<std::size_t>(ShownIcon::windowBigIcon)],
             reinterpret_cast<HICON>(SendMessageW(window, WM_GETICON, ICON_BIG, 0)));
    SetEvent(ready.get());
}
} // namespace

// WH_GETMESSAGE hook procedure; it acts only on the test's request message.
extern "C" __declspec(dllexport) LRESULT CALLBACK
    readIcons(int code, WPARAM wParam, LPARAM lParam) noexcept
{
    const auto* message = reinterpret_cast<const MSG*>(lParam);
    if (code == HC_ACTION && wParam == PM_REMOVE && message != nullptr &&
        message->message == reportRequestMessage())
        report(message->hwnd);
    return CallNextHookEx(nullptr, code, wParam, lParam);
}
