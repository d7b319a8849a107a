// The injected device orientation and its change notification.
#include "platform/ui/DeviceOrientation.h"

#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/RunLoop.h"

namespace ui {

// Holds the one injected orientation, created on first use, and posts a notification on the
// default centre when it really changes.
DeviceOrientation& DeviceOrientation::current()
{
    static DeviceOrientation s_current;
    return s_current;
}

void DeviceOrientation::setOrientation(Orientation orientation)
{
    foundation::assertMainThread();
    // A cast integer such as 9 falls outside 0 to 6 and becomes Unknown.
    int value = static_cast<int>(orientation);
    if (value < 0 || value > 6)
        orientation = Orientation::Unknown;
    if (orientation == m_orientation)
        return;
    // Stored before posting, so observers read the new value.
    m_orientation = orientation;
    foundation::NotificationCenter::defaultCenter().post(kDeviceOrientationDidChangeNotification, this);
}

} // namespace ui
