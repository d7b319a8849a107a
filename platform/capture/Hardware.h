// The simulated capture hardware: the cameras and microphone that the device profile describes,
// the sensor that renders their frames, and the capabilities and refusals tests configure.
// Configure it on the main thread before a session is built; sessions read it as they go.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/capture/Device.h"
#include "platform/capture/Types.h"
#include "platform/foundation/Result.h"
#include "platform/geometry/Geometry.h"

namespace ui {
struct DeviceProfile;
}

namespace capture {

class SimulatedSensor;

struct CameraDescription {
    DevicePosition position = DevicePosition::Back;
    geometry::Size stillSize;                                   // landscape pixels
    std::map<std::string, geometry::Size, std::less<>> presets; // preset → landscape frame size
    bool hasFlash = false;
    bool hasTorch = false;
    bool hasFocus = false;        // focus modes 0 to 2 and a focus point of interest
    bool hasExposurePoint = true; // an exposure point of interest
    double fNumber = 2.4;

    // The cameras of a profile: sizes from the model's quality tables (photo Original size for
    // stills, video High/Medium/Low for those presets, the preview size for Photo frames).
    static std::vector<CameraDescription> forProfile(ui::DeviceProfile const&);
};

class Hardware {
public:
    // The process's hardware: the default profile's until configure() is called.
    static Hardware& current();

    // Devices from a profile; clears every refusal and failure, keeps the sensor's scene.
    void configure(ui::DeviceProfile const&);
    // Devices from explicit camera descriptions (tests); `microphone` adds the audio device.
    void configure(std::vector<CameraDescription> cameras, bool microphone, double systemVersion);

    std::vector<std::shared_ptr<CaptureDevice>> devices() const;
    double systemVersion() const;
    // Per-connection frame durations, mirroring, orientation and crop exist from system 5.
    bool hasConnectionFrameDurations() const { return systemVersion() > 4.999; }

    // Refusals and failures for tests.
    void setRefuseInput(DevicePosition, bool refuse); // the camera at that position
    void setRefuseAudioInput(bool refuse);
    void setRefuseOutputs(bool refuse);                       // the session cannot add outputs
    void setLockFails(bool fail);                             // lockForConfiguration fails
    void setStillError(std::optional<foundation::Error>);     // the next stills fail with it
    void setRecordingError(std::optional<foundation::Error>); // recordings finish unusable with it
    bool refusesInput(CaptureDevice const&) const;
    bool refusesOutputs() const;
    bool lockFails() const;
    std::optional<foundation::Error> stillError() const;
    std::optional<foundation::Error> recordingError() const;

    // Connection events: marks the device and posts the notification on the calling thread, the
    // device as sender. A device connected anew is appended to the device list.
    void disconnectDevice(std::shared_ptr<CaptureDevice> const&);
    void connectDevice(std::shared_ptr<CaptureDevice> const&);
    bool isConnected(CaptureDevice const&) const;

    // The sensor shared by the cameras (one scene).
    SimulatedSensor& sensor() { return *m_sensor; }

    // A user's picture or movie (JPEG, PNG or the movie's first frame) instead of the scene.
    foundation::Result<void> setCameraSource(std::string const& path);
    void clearCameraSource();

    // Extra bytes per row beyond the 64-byte alignment, to exercise per-row copies.
    void setExtraRowPadding(std::size_t bytes);
    std::size_t extraRowPadding() const;

    Hardware();
    ~Hardware();

private:
    mutable std::mutex m_mutex; // guards the fields below (not the sensor, which has its own)
    std::vector<std::shared_ptr<CaptureDevice>> m_devices;
    std::vector<CaptureDevice const*> m_disconnected;
    double m_systemVersion = 6.1;
    bool m_refuseBack = false, m_refuseFront = false, m_refuseAudio = false;
    bool m_refuseOutputs = false;
    bool m_lockFails = false;
    std::optional<foundation::Error> m_stillError;
    std::optional<foundation::Error> m_recordingError;
    std::size_t m_extraPadding = 0;
    int m_nextDeviceNumber = 1;
    std::unique_ptr<SimulatedSensor> m_sensor;
};

} // namespace capture
