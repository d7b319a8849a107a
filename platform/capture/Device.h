// Capture devices (the cameras and the microphone of the simulated hardware) and device inputs.
// Modes use the platform's numbers (Types.h). A mode change needs lockForConfiguration(); a
// change without the lock or to an unsupported mode is ignored and logged. The adjusting states
// follow the simulated sensor and are observable by key ("adjustingFocus", "adjustingExposure",
// "adjustingWhiteBalance"); observers are called on the main thread with the new value.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/capture/SampleBuffer.h"
#include "platform/capture/Types.h"
#include "platform/foundation/Result.h"
#include "platform/foundation/Value.h"
#include "platform/geometry/Geometry.h"

namespace capture {

class Hardware;
class Session;
struct CameraDescription;

class CaptureDevice : public std::enable_shared_from_this<CaptureDevice> {
public:
    // The devices of the current hardware (Hardware::current()).
    static std::vector<std::shared_ptr<CaptureDevice>> devices();
    static std::vector<std::shared_ptr<CaptureDevice>> devicesWithMediaType(MediaType);
    static std::shared_ptr<CaptureDevice> defaultDeviceWithMediaType(MediaType);

    std::string const& uniqueID() const { return m_uniqueID; }
    std::string const& localizedName() const { return m_name; }
    MediaType mediaType() const { return m_mediaType; }
    bool hasMediaType(MediaType type) const { return m_mediaType == type; }
    DevicePosition position() const { return m_position; }
    bool isConnected() const;

    bool supportsSessionPreset(std::string_view preset) const;
    // Pixel size of the frames for a preset, and of stills; zero when the device lacks it.
    geometry::Size frameSizeForPreset(std::string_view preset) const;
    geometry::Size stillSize() const;
    double fNumber() const;

    foundation::Result<void> lockForConfiguration();
    void unlockForConfiguration();
    bool isLockedForConfiguration() const;

    bool hasFlash() const;
    bool isFlashModeSupported(FlashMode) const;
    FlashMode flashMode() const;
    void setFlashMode(FlashMode);
    bool hasTorch() const;
    bool isTorchModeSupported(TorchMode) const;
    TorchMode torchMode() const;
    void setTorchMode(TorchMode);

    bool isFocusModeSupported(FocusMode) const;
    FocusMode focusMode() const;
    void setFocusMode(FocusMode);
    bool isFocusPointOfInterestSupported() const;
    geometry::Point focusPointOfInterest() const;
    void setFocusPointOfInterest(geometry::Point);
    bool isAdjustingFocus() const;

    bool isExposureModeSupported(ExposureMode) const;
    ExposureMode exposureMode() const;
    void setExposureMode(ExposureMode);
    bool isExposurePointOfInterestSupported() const;
    geometry::Point exposurePointOfInterest() const;
    void setExposurePointOfInterest(geometry::Point);
    bool isAdjustingExposure() const;
    // Exposure compensation in stops, applied to what is metered (no lock needed: a test knob).
    void setExposureBias(double stops);
    double exposureBias() const;

    bool isWhiteBalanceModeSupported(WhiteBalanceMode) const;
    WhiteBalanceMode whiteBalanceMode() const;
    void setWhiteBalanceMode(WhiteBalanceMode);
    bool isAdjustingWhiteBalance() const;

    // Key-value observation of the three adjusting states, filed under the observer's identity.
    // Handlers run on the main thread, once per change, with the new value (a bool).
    using KeyObserver = std::function<void(foundation::Value const& newValue)>;
    void addObserver(void const* observer, std::string keyPath, KeyObserver);
    // Removing an observation that was never added does nothing.
    void removeObserver(void const* observer, std::string_view keyPath);
    std::size_t observerCountForTesting() const;

    // What the sensor reads each frame; safe from any thread.
    struct Controls {
        FlashMode flash = FlashMode::Off;
        TorchMode torch = TorchMode::Off;
        FocusMode focus = FocusMode::ContinuousAutoFocus;
        ExposureMode exposure = ExposureMode::ContinuousAutoExposure;
        WhiteBalanceMode whiteBalance = WhiteBalanceMode::ContinuousAutoWhiteBalance;
        geometry::Point focusPoint { 0.5, 0.5 };
        geometry::Point exposurePoint { 0.5, 0.5 };
        double exposureBias = 0;
        int focusGeneration = 0; // bumped by every focus change that makes the lens move
        int exposureGeneration = 0;
        int whiteBalanceGeneration = 0;
    };
    Controls controls() const;
    // The sensor reports the adjusting states at each frame; changes reach observers on main.
    void reportAdjusting(bool focus, bool exposure, bool whiteBalance);

    // Made by Hardware only.
    CaptureDevice(Hardware*, std::string uniqueID, std::string name, MediaType, DevicePosition,
        std::shared_ptr<CameraDescription const>);
    ~CaptureDevice();

private:
    struct Observer {
        void const* observer;
        std::string keyPath;
        std::shared_ptr<KeyObserver> handler;
    };
    bool needsLock(char const* what) const; // with m_mutex held
    void notify(std::string_view keyPath, bool value);

    Hardware* m_hardware;
    std::string m_uniqueID;
    std::string m_name;
    MediaType m_mediaType;
    DevicePosition m_position;
    std::shared_ptr<CameraDescription const> m_description; // null for the microphone

    mutable std::mutex m_mutex; // guards everything below
    Controls m_controls;
    bool m_locked = false;
    bool m_adjustingFocus = false;
    bool m_adjustingExposure = false;
    bool m_adjustingWhiteBalance = false;
    std::vector<Observer> m_observers;
};

struct InputPort {
    MediaType mediaType = MediaType::Video;
    // The active preset's frame size as the clean aperture (zero outside a session).
    FormatDescription formatDescription;
};

class DeviceInput {
public:
    // Fails when the hardware refuses the device (Hardware::setRefuseInput) or it is not connected.
    static foundation::Result<std::shared_ptr<DeviceInput>> deviceInputWithDevice(std::shared_ptr<CaptureDevice>);

    std::shared_ptr<CaptureDevice> const& device() const { return m_device; }
    std::vector<InputPort> ports() const;

    DeviceInput(std::shared_ptr<CaptureDevice>);

private:
    friend class Session;
    std::shared_ptr<CaptureDevice> m_device;
    std::weak_ptr<Session> m_session; // the session holding the input, for the clean aperture
};

// One key observed on whatever device it is bound to, so an observation of
// "...videoInput.device.adjustingFocus" can follow the input after a camera toggle: bind() the new
// device and the old one's observation goes. A rebinding whose value differs reports it.
class DeviceKeyObservation {
public:
    DeviceKeyObservation(std::string keyPath, CaptureDevice::KeyObserver);
    ~DeviceKeyObservation();
    DeviceKeyObservation(DeviceKeyObservation const&) = delete;
    DeviceKeyObservation& operator=(DeviceKeyObservation const&) = delete;

    void bind(std::shared_ptr<CaptureDevice>); // null unbinds
    std::shared_ptr<CaptureDevice> device() const { return m_device; }

private:
    std::string m_keyPath;
    std::shared_ptr<CaptureDevice::KeyObserver> m_handler;
    std::shared_ptr<CaptureDevice> m_device;
};

} // namespace capture
