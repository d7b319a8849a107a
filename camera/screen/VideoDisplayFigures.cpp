/*
 * Turns readings passed in by the caller into display text and decides when a low battery
 * interrupts a recording. Battery and disk figures become a whole percentage first, and red is
 * chosen from that number, so text and colour agree. For an alert, the step from lowBatteryStep
 * selects a format, which formatWithoutArguments can make plain text.
 */
#include "camera/screen/VideoDisplayFigures.h"

#include <cmath>
#include <cstdio>

namespace camera::screen {

namespace {

constexpr int kLowShare = 20; // a reading at or below it is red

std::string percent(int value) { return std::to_string(value) + "%"; }

} // namespace

std::string recordingTimeText(int seconds)
{
    char text[32];
    // 3725 seconds gives 1, 62 - 60 = 2 and 5, so "01:02:05"; hours are not wrapped at 24.
    std::snprintf(text, sizeof text, "%02d:%02d:%02d", seconds / 3600, seconds / 60 - (seconds / 3600) * 60, seconds % 60);
    return text;
}

DisplayFigure batteryFigure(float level)
{
    // In float, as the level is: 0.7f * 100 is 70, where the double product truncates to 69.
    int const value = static_cast<int>(level * 100.0f);
    return { percent(value), value <= kLowShare };
}

DisplayFigure diskFigure(foundation::Result<foundation::FileSystemSpace> const& space)
{
    if (!space.has_value() || space.value().totalBytes == 0)
        return { "?", false };
    float const share = static_cast<float>(space.value().freeBytes) / static_cast<float>(space.value().totalBytes) * 100.0f;
    int const value = static_cast<int>(std::lround(share));
    // The rounded number decides: 20.4 becomes 20 and is red, 20.6 becomes 21 and is not.
    return { percent(value), value <= kLowShare };
}

LowBatteryStep lowBatteryStep(float level, ui::BatteryState state, bool recording)
{
    if (state != ui::BatteryState::Unplugged || !recording)
        return LowBatteryStep::None;
    // A narrow band, because 0.2 has no exact float; 0.15 lies between the bands and gives None.
    if (level >= 0.199f && level <= 0.201f)
        return LowBatteryStep::Warning20;
    if (level >= 0.099f && level <= 0.101f)
        return LowBatteryStep::Warning10;
    // Unlike the warnings this has no lower bound, so a level that jumps past 5 % still stops.
    if (level <= 0.051f)
        return LowBatteryStep::Stop;
    return LowBatteryStep::None;
}

std::string lowBatteryMessageFormat(LowBatteryStep step)
{
    switch (step) {
    case LowBatteryStep::Warning20:
        return "Battery level is 20%%. Video recording will be stopped at 5%%.";
    case LowBatteryStep::Warning10:
        return "Battery level is 10%%. Video recording will be stopped at 5%%.";
    case LowBatteryStep::Stop:
        return "Battery level is below 5%%. Video recording has been stopped.";
    case LowBatteryStep::None:
        break;
    }
    return {};
}

std::string formatWithoutArguments(std::string const& format)
{
    std::string text;
    text.reserve(format.size());
    for (std::size_t i = 0; i < format.size(); ++i) {
        text += format[i];
        // Skipping the second sign collapses pairs from the left: "%%%" gives "%%", and a lone "%"
        // stays.
        if (format[i] == '%' && i + 1 < format.size() && format[i + 1] == '%')
            ++i;
    }
    return text;
}

} // namespace camera::screen
