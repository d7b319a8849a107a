// The figures the recording display shows and the low-battery rule, as plain functions so their
// edges can be checked without a screen.
#pragma once

#include <string>

#include "platform/foundation/Files.h"
#include "platform/foundation/Result.h"
#include "platform/ui/Device.h"

namespace camera::screen {

// A text of the display and whether it is drawn red (a low reading) rather than white.
struct DisplayFigure {
    std::string text;
    bool red = false;

    bool operator==(DisplayFigure const&) const = default;
};

// Whole seconds as "hh:mm:ss".
std::string recordingTimeText(int seconds);

// The battery level (0 to 1) as a truncated percentage; red at 20 % or less.
DisplayFigure batteryFigure(float level);

// The free share of a file system, rounded; red at 20 % or less. A file system that cannot be
// read, or reports no size at all, gives "?" in white rather than a made-up share.
DisplayFigure diskFigure(foundation::Result<foundation::FileSystemSpace> const& space);

// What a battery-level change does while recording on battery: nothing, one of the two
// warnings, or the stop. Charging, a full battery or no recording do nothing.
enum class LowBatteryStep { None, Warning20, Warning10, Stop };
LowBatteryStep lowBatteryStep(float level, ui::BatteryState state, bool recording);

// The alert's message format for a step ("%%" for a percent sign); empty for None.
std::string lowBatteryMessageFormat(LowBatteryStep step);

// A format filled with nothing: "%%" becomes "%".
std::string formatWithoutArguments(std::string const& format);

} // namespace camera::screen
