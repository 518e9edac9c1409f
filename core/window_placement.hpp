// Where a new window goes and how big it is: pure arithmetic, kept apart from Win32.
#pragma once

#include <cstdint>

namespace quillmere
{
struct WindowSize
{
    std::int32_t width;
    std::int32_t height;
};

struct WindowOrigin
{
    std::int32_t x;
    std::int32_t y;
};

// The outer size to create: 640 by 480 stand in for a zero width or height.
constexpr WindowSize effectiveSize(std::uint32_t width, std::uint32_t height)
{
    return {static_cast<std::int32_t>(width == 0 ? 640 : width),
            static_cast<std::int32_t>(height == 0 ? 480 : height)};
}

constexpr std::int32_t floorHalf(std::int64_t value)
{
    return static_cast<std::int32_t>(value >= 0 ? value / 2 : -((-value + 1) / 2));
}

// Top-left corner that centres a window on a screen; the halves are floored, so a window
// larger than the screen gets negative coordinates.
constexpr WindowOrigin centredOrigin(std::int32_t screenWidth, std::int32_t screenHeight,
                                     WindowSize window)
{
    return {floorHalf(std::int64_t{screenWidth} - window.width),
            floorHalf(std::int64_t{screenHeight} - window.height)};
}
} // namespace quillmere
