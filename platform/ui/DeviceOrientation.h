// The device's physical orientation, an input that tests and the driver inject. A change posts
// "UIDeviceOrientationDidChangeNotification" (sender: this object) on the default centre.
#pragma once

namespace ui {

// The platform's numbering: 0 unknown, 1 portrait, 2 upside down, 3 landscape left (home button
// right), 4 landscape right, 5 face up, 6 face down.
enum class Orientation : int {
    Unknown = 0,
    Portrait = 1,
    PortraitUpsideDown = 2,
    LandscapeLeft = 3,
    LandscapeRight = 4,
    FaceUp = 5,
    FaceDown = 6
};

inline constexpr char const* kDeviceOrientationDidChangeNotification = "UIDeviceOrientationDidChangeNotification";

inline bool isInterfaceOrientation(Orientation o) { return static_cast<int>(o) >= 1 && static_cast<int>(o) <= 4; }
inline bool isLandscape(Orientation o) { return o == Orientation::LandscapeLeft || o == Orientation::LandscapeRight; }

class DeviceOrientation {
public:
    static DeviceOrientation& current();

    Orientation orientation() const { return m_orientation; }
    // Posts the notification when the value changes; values outside 0..6 become Unknown.
    void setOrientation(Orientation);

    // beginGeneratingDeviceOrientationNotifications: counted, recorded only.
    void beginGeneratingNotifications() { ++m_generating; }
    void endGeneratingNotifications()
    {
        if (m_generating > 0)
            --m_generating;
    }
    bool isGeneratingNotifications() const { return m_generating > 0; }

private:
    Orientation m_orientation = Orientation::Portrait;
    int m_generating = 0;
};

} // namespace ui
