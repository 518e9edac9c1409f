// The zoom levels a browser view steps through and how a level is kept among the per-site
// settings: Chromium's preset levels, from 25% to 500%, and its rule that a step in or out from
// any level (a level kept from elsewhere, say) goes to the nearest preset beyond it. Pure rules,
// kept apart from the engine so they are tested without one.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace quillmere
{
// The preset levels as factors (1 is 100%), in Chromium's order; a third and two thirds show as
// 33% and 67%.
inline constexpr std::array<double, 17> zoomSteps = {
    0.25, 1.0 / 3.0, 0.5,  2.0 / 3.0, 0.75, 0.8, 0.9, 1.0, 1.1,
    1.25, 1.5,       1.75, 2.0,       2.5,  3.0, 4.0, 5.0,
};

// Two levels closer than this are the same level (a kept "0.333333" is the 33% step).
inline constexpr double zoomTolerance = 0.001;

// The smallest preset above `level`; the largest preset when none is (500% stays 500%).
double nextZoomStep(double level) noexcept;
// The largest preset below `level`; the smallest preset when none is (25% stays 25%).
double previousZoomStep(double level) noexcept;
// Whether `level` is 100%, give or take the tolerance.
bool isDefaultZoom(double level) noexcept;

// What the user reads: the level in whole percent, "125%".
std::string zoomPercentText(double level);

// The per-site setting that keeps a level, and its value: "1.25", "0.333333".
inline constexpr const char* zoomSettingName = "zoom";
std::string zoomSettingValue(double level);
// A kept value read back: a plain decimal number from the smallest to the largest preset; anything
// else (a damaged file, another program's word) is no level.
std::optional<double> parseZoomSetting(std::string_view value) noexcept;

// Turns the wheel's movement into zoom steps while Ctrl is held. A wheel's notch moves one step; a
// touchpad's small deltas add up until they make a notch's worth. A turn the other way drops
// what was left over, so a hand that changes its mind does not have to undo it first.
class WheelZoom
{
  public:
    // `notches` up (away from the user: zoom in) are positive, down negative. Returns the steps
    // to take now: positive in, negative out, usually 0 or 1 either way.
    int add(double notches) noexcept;
    // Drops what was left over (the wheel went quiet, the page changed).
    void reset() noexcept { pending_ = 0; }

  private:
    double pending_ = 0;
};
} // namespace quillmere
