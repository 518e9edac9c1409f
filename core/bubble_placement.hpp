// Where the link bubble (a hovered link's address over the foot of a view) goes: in the bottom
// left corner, at most half the view wide, as in Chromium; when the pointer comes near it there,
// in the bottom right corner, out of the way; above a bar across the foot of the view (the
// download bar) while one shows. Pure geometry, tested without a toolkit.
#pragma once

#include <optional>

namespace quillmere
{
struct BubblePoint
{
    int x = 0;
    int y = 0;
};

struct BubbleRect
{
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;

    bool operator==(const BubbleRect&) const = default;
};

// How near (in pixels, above and to the right) the pointer may come to the bubble in its corner
// before it moves to the other.
inline constexpr int bubbleNearness = 24;

// The bubble's place in a view `viewWidth` by `viewHeight` (origin top left), for a bubble that
// would like `width` by `height`; `pointer` is where the pointer is in the view, if it is in it.
// The width is cut to half the view's (never below `minimumWidth`, never above the view's).
// `footHeight` is the height of the bar across the view's foot, 0 when none shows: the bubble
// sits on it, and is cut to the height above it.
BubbleRect placeBubble(int viewWidth, int viewHeight, int width, int height, int minimumWidth,
                       std::optional<BubblePoint> pointer, int footHeight = 0) noexcept;
} // namespace quillmere
