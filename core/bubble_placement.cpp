// The link bubble's corner and width.
#include "core/bubble_placement.hpp"

#include <algorithm>

namespace quillmere
{
// Fits the bubble into the view first and picks its corner last, since the pointer test needs the
// final size.
BubbleRect placeBubble(int viewWidth, int viewHeight, int width, int height, int minimumWidth,
                       std::optional<BubblePoint> pointer, int footHeight) noexcept
{
    viewWidth = std::max(viewWidth, 0);
    viewHeight = std::max(viewHeight, 0);
    const int above = viewHeight - std::clamp(footHeight, 0, viewHeight);
    BubbleRect place;
    place.width = std::min({std::max(width, 0), std::max(viewWidth / 2, minimumWidth), viewWidth});
    place.height = std::clamp(height, 0, above);
    place.x = 0;
    place.y = above - place.height;
    // In an 800 by 600 view without a foot bar, a 300 by 20 bubble moves to x 500 when the pointer
    // is left of 324 and at 556 or lower.
    if (pointer && pointer->x < place.x + place.width + bubbleNearness &&
        pointer->y >= place.y - bubbleNearness)
        place.x = viewWidth - place.width;
    return place;
}
} // namespace quillmere
