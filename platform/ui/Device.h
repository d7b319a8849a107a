// The simulated device: hardware model, system version, screen, cameras and capabilities.
// The profile comes from "device.plist" in the device home, then from command-line options,
// over defaults (an "iPhone4,1" on system 6.1 with a 320 x 480 point screen at scale 2).
#pragma once

#include <string>
#include <vector>

#include "platform/foundation/Result.h"
#include "platform/foundation/Value.h"
#include "platform/geometry/Geometry.h"

namespace ui {

// The battery's state as the device reports it; Unknown while monitoring is off.
enum class BatteryState : int { Unknown = 0, Unplugged = 1, Charging = 2, Full = 3 };

inline constexpr char const* kDeviceBatteryLevelDidChangeNotification = "UIDeviceBatteryLevelDidChangeNotification";

struct DeviceProfile {
    std::string model = "iPhone4,1";
    std::string systemName = "iPhone OS";
    std::string systemVersion = "6.1";
    double screenWidth = 320;  // points, portrait
    double screenHeight = 480; // points, portrait
    double scale = 2;
    bool hasBackCamera = true;
    bool hasFrontCamera = true;
    bool hasFlash = true;
    bool hasFocus = true;
    bool multitaskingSupported = true;
    bool answersMultitasking = true; // the device object answers the multitasking question
    bool captureSessionAvailable = true;
    bool canSendMail = true;

    // Sensible facts for a model string: its screen, scale and cameras; the rest stays default.
    static DeviceProfile forModel(std::string const& model);

    // Overrides from a dictionary with the keys "model", "systemVersion", "screenWidth",
    // "screenHeight", "scale", "backCamera", "frontCamera", "flash", "focus", "multitasking",
    // "captureSession", "mail". A "model" key first resets the model-derived facts. Screens are 1
    // to 10000 points a side and scales 1 to 4; anything else, NaN and infinity included, fails.
    foundation::Result<void> apply(foundation::Value const&);
    foundation::Value toValue() const;

    double systemVersionNumber() const; // "6.1" reads as 6.1
};

class Device {
public:
    // The process's device; the default profile until configure() is called.
    static Device& current();

    void configure(DeviceProfile profile) { m_profile = std::move(profile); }
    DeviceProfile const& profile() const { return m_profile; }

    // Loads "device.plist" from the home (when present), then applies the command-line options
    // --model, --system-version, --screen WxH, --scale, --no-camera, --front-camera-only.
    // Unknown options are left to the caller.
    static foundation::Result<DeviceProfile> loadProfile(std::string const& home, std::vector<std::string> const& options);

    // The hardware query: the model string, as the system reports it.
    std::string const& model() const { return m_profile.model; }
    std::string const& systemVersion() const { return m_profile.systemVersion; }
    bool isMultitaskingSupported() const { return m_profile.multitaskingSupported; }
    bool answersMultitaskingQuestion() const { return m_profile.answersMultitasking; }
    // Whether the picker reports the camera source as available.
    bool isCameraSourceAvailable() const { return m_profile.hasBackCamera || m_profile.hasFrontCamera; }

    // Battery monitoring: a recorded switch. While it is off the level reads -1 and the state
    // Unknown; while on, the level is the charge in steps of 0.05 (0.8 unplugged until a test or
    // the driver injects another), and a change of the reported level posts
    // "UIDeviceBatteryLevelDidChangeNotification" (sender: this device) on the default centre.
    // Main thread only.
    bool isBatteryMonitoringEnabled() const { return m_batteryMonitoring; }
    void setBatteryMonitoringEnabled(bool);
    float batteryLevel() const;
    BatteryState batteryState() const { return m_batteryMonitoring ? m_batteryState : BatteryState::Unknown; }
    // The charge, 0 to 1; anything else (NaN and infinity included) is refused and the charge stays.
    foundation::Result<void> injectBatteryLevel(double level);
    // Unknown is refused: a battery that is there reports one of the other three.
    foundation::Result<void> injectBatteryState(BatteryState);
    void resetBatteryForTesting();

private:
    DeviceProfile m_profile;
    bool m_batteryMonitoring = false;
    double m_batteryCharge = 0.8;
    BatteryState m_batteryState = BatteryState::Unplugged;
};

// The main screen: bounds in points and scale, from the device profile.
class Screen {
public:
    static Screen main();
    geometry::Rect bounds() const { return m_bounds; }
    geometry::Rect applicationFrame() const { return m_bounds; } // no status bar
    double scale() const { return m_scale; }

private:
    geometry::Rect m_bounds;
    double m_scale = 1;
};

} // namespace ui
