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

// A rectangle of a screen, in the units the window is sized in.
struct ScreenArea
{
    std::int32_t x;
    std::int32_t y;
    std::int32_t width;
    std::int32_t height;
};

struct WindowBounds
{
    WindowOrigin origin;
    WindowSize size;
};

// The smallest size to allow: `minimum`, but never more than the work area in either direction.
// An empty work area (the monitor is unknown) leaves `minimum` as it is.
constexpr WindowSize fitMinimum(WindowSize minimum, ScreenArea workArea)
{
    if (workArea.width <= 0 || workArea.height <= 0)
        return minimum;
    return {minimum.width < workArea.width ? minimum.width : workArea.width,
            minimum.height < workArea.height ? minimum.height : workArea.height};
}

// Fits a window of `wanted` size into a monitor's work area (the screen less its panels). A
// size that does not fit is scaled down, keeping its proportions, until it does; `floor` (itself
// fitted into the work area) is the least either side is scaled to. The window keeps the place
// `centredOrigin` gives it on the whole screen if it lies inside the work area there, so a screen
// where it always fitted sees no change; otherwise it is centred in the work area. An empty work
// area (the monitor is unknown) leaves the size as wanted and centres on the screen.
constexpr WindowBounds fitIntoWorkArea(WindowSize wanted, WindowSize floor, ScreenArea screen,
                                       ScreenArea workArea)
{
    if (workArea.width <= 0 || workArea.height <= 0)
    {
        const WindowOrigin origin = centredOrigin(screen.width, screen.height, wanted);
        return {{screen.x + origin.x, screen.y + origin.y}, wanted};
    }
    WindowSize size = wanted;
    const std::int64_t across = std::int64_t{workArea.width} * wanted.height;
    const std::int64_t down = std::int64_t{workArea.height} * wanted.width;
    if (wanted.width > workArea.width || wanted.height > workArea.height)
    {
        // The side with the smaller ratio of room to want limits; it is set exactly, the other
        // side follows, rounded down.
        if (across <= down)
            size = {workArea.width,
                    static_cast<std::int32_t>(across / (wanted.width > 0 ? wanted.width : 1))};
        else
            size = {static_cast<std::int32_t>(down / (wanted.height > 0 ? wanted.height : 1)),
                    workArea.height};
    }
    // The floor bounds the scaling only: a window wanted smaller than it is not made larger.
    WindowSize least = fitMinimum(floor, workArea);
    least = {least.width < wanted.width ? least.width : wanted.width,
             least.height < wanted.height ? least.height : wanted.height};
    if (size.width < least.width)
        size.width = least.width;
    if (size.height < least.height)
        size.height = least.height;

    const WindowOrigin onScreen = centredOrigin(screen.width, screen.height, size);
    const WindowOrigin place{screen.x + onScreen.x, screen.y + onScreen.y};
    const bool inside =
        place.x >= workArea.x && place.y >= workArea.y &&
        std::int64_t{place.x} + size.width <= std::int64_t{workArea.x} + workArea.width &&
        std::int64_t{place.y} + size.height <= std::int64_t{workArea.y} + workArea.height;
    if (inside)
        return {place, size};
    const WindowOrigin inArea = centredOrigin(workArea.width, workArea.height, size);
    return {{workArea.x + inArea.x, workArea.y + inArea.y}, size};
}
} // namespace quillmere
