// The system's volume: its level, the hardware volume buttons (a press is injected by tests and
// the driver) and the volume notification. Every change posts
// "AVSystemController_SystemVolumeDidChangeNotification" on the default centre with this object
// as sender and a user info of the new volume and the reason: "ExplicitVolumeChange" for a button
// press, another reason ("RouteChange" unless told) for any other change. A press posts even at
// the ends of the range, where the level stays.
//
// A press shows the system's volume overlay unless a volume view (VolumeView) lies in a window,
// visible, however far off screen; the overlays shown are counted for tests.
//
// Main thread only.
#pragma once

#include <string>

#include "platform/foundation/Result.h"

namespace ui {

inline constexpr char const* kSystemVolumeDidChangeNotification = "AVSystemController_SystemVolumeDidChangeNotification";
inline constexpr char const* kVolumeNotificationParameter = "AVSystemController_AudioVolumeNotificationParameter";
inline constexpr char const* kVolumeChangeReasonNotificationParameter
    = "AVSystemController_AudioVolumeChangeReasonNotificationParameter";
inline constexpr char const* kExplicitVolumeChange = "ExplicitVolumeChange";
inline constexpr char const* kRouteChange = "RouteChange";

enum class VolumeButton { Up, Down };

class SystemVolume {
public:
    static constexpr double kStep = 1.0 / 16; // one button press
    static constexpr double kDefaultVolume = 0.5;

    static SystemVolume& shared();

    double volume() const { return m_volume; }

    void pressVolumeButton(VolumeButton);
    // A change that is not a press (a route change, another app); the volume is 0 to 1, anything
    // else (NaN and infinity included) is refused and nothing is posted.
    foundation::Result<void> setVolume(double volume, std::string const& reason = kRouteChange);

    // Whether a press now would keep the overlay hidden, and how many overlays presses showed.
    bool isOverlaySuppressed() const;
    int overlaysShown() const { return m_overlaysShown; }

    void resetForTesting();

private:
    SystemVolume() = default;
    void post(std::string const& reason);

    double m_volume = kDefaultVolume;
    int m_overlaysShown = 0;
};

} // namespace ui
