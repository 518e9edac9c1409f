// Reads an icon's colour image as pixels, and the shared-memory report through which the icon
// reader hook hands a window's icons from inside its process to the icon test.
#pragma once

#include <windows.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

namespace quillmere::test
{
template <typename Handle, auto release> struct Releaser
{
    void operator()(Handle handle) const noexcept { release(handle); }
};
template <typename Handle, auto release>
using Owner = std::unique_ptr<std::remove_pointer_t<Handle>, Releaser<Handle, release>>;

inline void deleteBitmap(HBITMAP bitmap) noexcept
{
    DeleteObject(bitmap);
}
inline void unmapView(void* view) noexcept
{
    UnmapViewOfFile(view);
}

using IconOwner = Owner<HICON, DestroyIcon>;
using BitmapOwner = Owner<HBITMAP, deleteBitmap>;
using KernelHandle = Owner<HANDLE, CloseHandle>;
using ViewOwner = Owner<void*, unmapView>;

// An icon's colour image as 32-bit top-down pixels (alpha in the high byte).
struct IconPicture
{
    LONG width = 0;
    LONG height = 0;
    std::vector<std::uint32_t> pixels;
    bool operator==(const IconPicture&) const = default;

    std::uint8_t alphaAt(LONG x, LONG y) const
    {
        return static_cast<std::uint8_t>(pixels[static_cast<std::size_t>(y * width + x)] >> 24);
    }
};

inline std::optional<IconPicture> pictureOf(HICON icon)
{
    ICONINFO info{};
    if (icon == nullptr || !GetIconInfo(icon, &info))
        return std::nullopt;
    const BitmapOwner color(info.hbmColor);
    const BitmapOwner mask(info.hbmMask);
    BITMAP bitmap{};
    if (!color || GetObjectW(color.get(), sizeof bitmap, &bitmap) == 0)
        return std::nullopt;
    IconPicture picture{bitmap.bmWidth, bitmap.bmHeight, {}};
    picture.pixels.resize(static_cast<std::size_t>(bitmap.bmWidth * bitmap.bmHeight));
    BITMAPINFO format{};
    format.bmiHeader.biSize = sizeof format.bmiHeader;
    format.bmiHeader.biWidth = bitmap.bmWidth;
    format.bmiHeader.biHeight = -bitmap.bmHeight; // top-down rows
    format.bmiHeader.biPlanes = 1;
    format.bmiHeader.biBitCount = 32;
    format.bmiHeader.biCompression = BI_RGB;
    const HDC screen = GetDC(nullptr);
    const int lines = GetDIBits(screen, color.get(), 0, static_cast<UINT>(bitmap.bmHeight),
                                picture.pixels.data(), &format, DIB_RGB_COLORS);
    ReleaseDC(nullptr, screen);
    if (lines != bitmap.bmHeight)
        return std::nullopt;
    return picture;
}

// The icons a window shows, as read inside its own process. Wine keeps class icons in the
// owning process only: GetClassLongPtrW(GCLP_HICON) from another process gives null there.
enum class ShownIcon : std::uint32_t
{
    classIcon,      // GetClassLongPtrW(GCLP_HICON)
    smallClassIcon, // GetClassLongPtrW(GCLP_HICONSM)
    windowBigIcon,  // WM_GETICON ICON_BIG
    count
};
constexpr LONG maxIconSide = 256;

struct ReportedIcon
{
    std::int32_t width; // 0: no icon, or one that could not be read
    std::int32_t height;
    std::uint32_t pixels[maxIconSide * maxIconSide];
};

struct IconReport
{
    ReportedIcon icons[static_cast<std::size_t>(ShownIcon::count)];
};

// Names of the report's file mapping and of the event set once it is filled, for one process.
inline std::wstring reportMappingName(DWORD processId)
{
    return L"Local\\QuillmereIconReport-" + std::to_wstring(processId);
}
inline std::wstring reportReadyName(DWORD processId)
{
    return L"Local\\QuillmereIconReportReady-" + std::to_wstring(processId);
}
// The message that the test posts to a window to have the hook report its icons.
inline UINT reportRequestMessage()
{
    return RegisterWindowMessageW(L"QuillmereIconReportRequest");
}
} // namespace quillmere::test
