// The zoom steps, their text and their per-site setting.
#include "core/zoom_steps.hpp"

#include <charconv>
#include <cmath>

namespace quillmere
{
double nextZoomStep(double level) noexcept
{
    for (double step : zoomSteps)
        if (step > level + zoomTolerance)
            return step;
    return zoomSteps.back();
}

double previousZoomStep(double level) noexcept
{
    for (auto step = zoomSteps.rbegin(); step != zoomSteps.rend(); ++step)
        if (*step < level - zoomTolerance)
            return *step;
    return zoomSteps.front();
}

bool isDefaultZoom(double level) noexcept
{
    return std::fabs(level - 1.0) < zoomTolerance;
}

std::string zoomPercentText(double level)
{
    return std::to_string(static_cast<long>(std::lround(level * 100.0))) + "%";
}

std::string zoomSettingValue(double level)
{
    char text[32];
    const auto written =
        std::to_chars(text, text + sizeof text, level, std::chars_format::fixed, 6);
    std::string value(text, written.ptr);
    // "1.250000" reads as "1.25"; "2.000000" as "2".
    while (!value.empty() && value.back() == '0')
        value.pop_back();
    if (!value.empty() && value.back() == '.')
        value.pop_back();
    return value;
}

std::optional<double> parseZoomSetting(std::string_view value) noexcept
{
    // Digits and at most one point: no sign, exponent, "inf" or "nan".
    bool point = false;
    for (char c : value)
        if (c == '.' && !point)
            point = true;
        else if (c < '0' || c > '9')
            return std::nullopt;
    double level = 0;
    const auto read =
        std::from_chars(value.data(), value.data() + value.size(), level, std::chars_format::fixed);
    if (value.empty() || read.ec != std::errc() || read.ptr != value.data() + value.size())
        return std::nullopt;
    if (level < zoomSteps.front() - zoomTolerance || level > zoomSteps.back() + zoomTolerance)
        return std::nullopt;
    return level;
}

int WheelZoom::add(double notches) noexcept
{
    if (!std::isfinite(notches) || notches == 0)
        return 0;
    if ((notches > 0) != (pending_ > 0) && pending_ != 0)
        pending_ = 0;
    pending_ += notches;
    // Whole notches are taken; a rounding error in a run of deltas that add up to one counts.
    const double whole = std::trunc(pending_ + (pending_ > 0 ? 1e-9 : -1e-9));
    pending_ -= whole;
    if (std::fabs(pending_) < 1e-9)
        pending_ = 0;
    // A wild delta (a device that reports thousands) moves a few steps, not off the scale.
    return static_cast<int>(std::fmax(-16.0, std::fmin(16.0, whole)));
}
} // namespace quillmere
