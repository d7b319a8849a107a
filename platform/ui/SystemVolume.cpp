/*
 * Holds the one volume level that callers reach through shared() and tells observers when it is
 * set. A button press moves it one step and stops at the ends, while setVolume refuses a value out
 * of range. Both store the level first and then call post, so an observer that reads volume()
 * finds the number the notification carries.
 */
#include "platform/ui/SystemVolume.h"

#include <algorithm>
#include <cmath>
#include <sstream>

#include "platform/foundation/Log.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Value.h"
#include "platform/ui/VolumeView.h"

namespace ui {

SystemVolume& SystemVolume::shared()
{
    static SystemVolume volume;
    return volume;
}

void SystemVolume::pressVolumeButton(VolumeButton button)
{
    // From 0.97 a press up would give 1.0325, which is held at 1.
    m_volume = std::clamp(m_volume + (button == VolumeButton::Up ? kStep : -kStep), 0.0, 1.0);
    if (!isOverlaySuppressed())
        ++m_overlaysShown;
    post(kExplicitVolumeChange);
}

foundation::Result<void> SystemVolume::setVolume(double volume, std::string const& reason)
{
    // NaN fails both comparisons, so only isfinite catches it.
    if (!std::isfinite(volume) || volume < 0 || volume > 1) {
        std::ostringstream message;
        message << "system volume " << volume << " refused: the volume is a number from 0 to 1";
        foundation::log(message.str());
        return foundation::Error::make("volume", 1, message.str());
    }
    m_volume = volume;
    post(reason);
    return {};
}

bool SystemVolume::isOverlaySuppressed() const { return VolumeView::anyShownInWindow(); }

void SystemVolume::post(std::string const& reason)
{
    auto info = foundation::Value::dictionary();
    info.set(kVolumeNotificationParameter, m_volume);
    info.set(kVolumeChangeReasonNotificationParameter, reason);
    foundation::NotificationCenter::defaultCenter().post(kSystemVolumeDidChangeNotification, this, std::move(info));
}

void SystemVolume::resetForTesting()
{
    m_volume = kDefaultVolume;
    m_overlaysShown = 0;
}

} // namespace ui
