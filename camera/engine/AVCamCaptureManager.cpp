// The capture layer: session, devices and outputs; stills, recording and the frame router.
#include "camera/engine/AVCamCaptureManager.h"

#include "camera/engine/CamViewController.h"
#include "camera/engine/CameraAppDelegate.h"
#include "camera/engine/CameraScreen.h"
#include "core/X.h"
#include "platform/capture/DispatchQueue.h"
#include "platform/capture/Hardware.h"
#include "platform/foundation/AppPaths.h"
#include "platform/foundation/Files.h"
#include "platform/foundation/Log.h"

namespace camera::engine {

using capture::MediaTime;
using capture::MediaType;
using foundation::Value;

namespace {

// Stills arrive zoomed, and connections carry durations, from system 5 on.
bool systemFiveOrLater() { return capture::Hardware::current().systemVersion() > 4.999; }

// This can return null, so the code below tests the result before using it and falls back to a
// default or skips the step.
core::X* x() { return core::X::shared(); }

// The interface orientation when the screen turns its interface, else the device's (2, 3 or 4;
// anything else portrait).
capture::VideoOrientation connectionOrientation(bool useInterface)
{
    // The value starts at 1 and returns to 1 for anything outside 1 to 4, so the cast below only
    // sees that range. A device orientation of 5, for example, becomes 1, and so does a missing X.
    int o = 1;
    if (auto* shared = x())
        o = useInterface ? shared->getOrientation() : shared->getDeviceOrientation();
    if (o < 1 || o > 4)
        o = 1;
    return capture::VideoOrientation(o);
}

} // namespace

// The object needs a shared_ptr owner before init() runs, because weak_from_this() yields an empty
// pointer until then. Calling init() from the constructor would give both device observers a
// pointer that can never be locked, and their notifications would be dropped.
std::shared_ptr<AVCamCaptureManager> AVCamCaptureManager::create()
{
    std::shared_ptr<AVCamCaptureManager> manager(new AVCamCaptureManager());
    manager->init();
    return manager;
}

void AVCamCaptureManager::init()
{
    m_focusStateCounter = 0;
    m_capturingStillImage = 0;
    m_focusLocked = false;
    m_burstShooting = false;
    // The notifications come on the posting thread; the inputs are reconfigured on main.
    std::weak_ptr<AVCamCaptureManager> weak = weak_from_this();
    // Both observers capture the manager weakly, so a registered closure doesn't keep it alive.
    // The lock is taken only once the main thread runs the inner closure, so a manager destroyed
    // in between is skipped.
    auto& center = foundation::NotificationCenter::defaultCenter();
    m_deviceConnectedObserver = center.observe(capture::kDeviceWasConnectedNotification, nullptr, [weak](auto const&) {
        foundation::performOnMainThread(
            [weak] {
                if (auto self = weak.lock())
                    self->deviceConnectedHandler();
            },
            foundation::Wait::No);
    });
    m_deviceDisconnectedObserver = center.observe(capture::kDeviceWasDisconnectedNotification, nullptr, [weak](auto const&) {
        foundation::performOnMainThread(
            [weak] {
                if (auto self = weak.lock())
                    self->deviceDisconnectedHandler();
            },
            foundation::Wait::No);
    });
}

AVCamCaptureManager::~AVCamCaptureManager()
{
    // The sources of callbacks go before the session does: observers, then the exposure timer,
    // then the frame delegate. Closures already queued on the main thread hold weak pointers and
    // do nothing once destruction has begun.
    m_deviceConnectedObserver.reset();
    m_deviceDisconnectedObserver.reset();
    m_exposureTimer.invalidate();
    if (m_videoDataOutput)
        m_videoDataOutput->setSampleBufferDelegate({}, nullptr);
    if (m_session && m_session->isRunning())
        m_session->stopRunning();
}

// -- Devices. -----------------------------------------------------------------------------------

namespace {

std::shared_ptr<capture::CaptureDevice> firstVideoDeviceAt(capture::DevicePosition position)
{
    // The first match in the system's device order wins. The result is null when no camera faces
    // that way, which callers must expect on hardware with a single camera or none.
    for (auto const& device : capture::CaptureDevice::devicesWithMediaType(MediaType::Video))
        if (device->position() == position)
            return device;
    return nullptr;
}

} // namespace

std::shared_ptr<capture::CaptureDevice> AVCamCaptureManager::frontFacingCamera()
{
    return firstVideoDeviceAt(capture::DevicePosition::Front);
}
std::shared_ptr<capture::CaptureDevice> AVCamCaptureManager::backFacingCamera()
{
    return firstVideoDeviceAt(capture::DevicePosition::Back);
}

std::shared_ptr<capture::CaptureDevice> AVCamCaptureManager::audioDevice()
{
    auto devices = capture::CaptureDevice::devicesWithMediaType(MediaType::Audio);
    return devices.empty() ? nullptr : devices.front();
}

std::shared_ptr<capture::Connection> AVCamCaptureManager::connectionWithMediaType(MediaType type,
    std::vector<std::shared_ptr<capture::Connection>> const& connections)
{
    return capture::connectionWithMediaType(type, connections);
}

std::shared_ptr<capture::CaptureDevice> AVCamCaptureManager::currentDevice() const
{
    // Null means no video input is set; the device controls below check for it and then do
    // nothing.
    return m_videoInput ? m_videoInput->device() : nullptr;
}

void AVCamCaptureManager::setVideoInput(std::shared_ptr<capture::DeviceInput> input)
{
    // Changes of the video input go through here so that m_cameraPosition stays in step with it.
    // The still completion and the frame router read that copy instead of asking the input, which
    // the main thread may be replacing. Without a device the copy is 1.
    m_videoInput = std::move(input);
    auto device = currentDevice();
    m_cameraPosition = device && device->position() == capture::DevicePosition::Front ? 2 : 1;
}

int AVCamCaptureManager::cameraCount() const
{
    return int(capture::CaptureDevice::devicesWithMediaType(MediaType::Video).size());
}

int AVCamCaptureManager::getCameraPosition() const
{
    // With fewer than two cameras the answer is 1, whatever the single device reports. Otherwise
    // it is the device's own position value, and 1 when no input is set.
    if (cameraCount() < 2)
        return 1;
    auto device = currentDevice();
    return device ? int(device->position()) : 1;
}

// -- Session set-up and configurations. -------------------------------------------------------

bool AVCamCaptureManager::setupSessionWithPreset(std::string const& preset, int fps, std::optional<foundation::Error>& error)
{
    // The two inputs are treated differently on failure. A missing or refused camera fills the
    // caller's error and ends in a false result, while a missing microphone is only logged, since
    // stills and frames work without sound.
    std::shared_ptr<capture::DeviceInput> videoInput, audioInput;
    if (auto camera = backFacingCamera()) {
        auto input = capture::DeviceInput::deviceInputWithDevice(camera);
        if (input.has_value())
            videoInput = input.value();
        else
            error = input.error();
    } else {
        error = foundation::Error::make("capture", 1, "no camera");
    }
    if (auto microphone = audioDevice()) {
        auto input = capture::DeviceInput::deviceInputWithDevice(microphone);
        if (input.has_value())
            audioInput = input.value();
        else
            foundation::log("no microphone input: " + input.error().message);
    } else {
        foundation::log("no microphone");
    }
    // Even a null input is stored, which resets m_cameraPosition to 1 and lets the check at the
    // end tell that no camera was found.
    setVideoInput(videoInput);
    m_audioInput = audioInput;

    m_stillImageOutput = capture::StillImageOutput::create();
    Value stillSettings = Value::dictionary();
    stillSettings.set("codec", Value("jpeg"));
    m_stillImageOutput->setOutputSettings(stillSettings);
    // The movie and data outputs are created here but not added to the session; setSessionPreset()
    // puts in the one that the mode needs. The setters further down rely on these output objects
    // existing whenever m_session does.
    m_movieFileOutput = capture::MovieFileOutput::create();
    m_videoDataOutput = capture::VideoDataOutput::create();
    // Late frames are kept rather than dropped, so slow work in the frame router delays the frames
    // behind it.
    m_videoDataOutput->setAlwaysDiscardsLateVideoFrames(false);
    Value videoSettings = Value::dictionary();
    videoSettings.set("pixelFormat", Value(std::int64_t(capture::kPixelFormat32BGRA)));
    m_videoDataOutput->setVideoSettings(videoSettings);

    auto session = capture::Session::create();
    if (m_videoInput && session->canAddInput(m_videoInput))
        session->addInput(m_videoInput);
    if (session->canAddOutput(m_stillImageOutput))
        session->addOutput(m_stillImageOutput);
    // The member must be set before setSessionPreset(), which returns at once without a session.
    // It stays set when this method fails, so a camera connected later can still be added by
    // deviceConnectedHandler().
    m_session = session;
    setSessionPreset(preset, fps);
    if (auto d = delegate())
        d->deviceCountChanged();
    // Without a camera there is nothing to show: the caller reports the failure.
    if (!m_videoInput) {
        // This fills in a general error only if no more specific one was recorded above.
        if (!error)
            error = foundation::Error::make("capture", 1, "no camera input");
        return false;
    }
    return true;
}

void AVCamCaptureManager::applyFrameDurations(int fps)
{
    // A minimum duration caps the frame rate and a maximum duration sets its floor. Both 15 and 30
    // therefore give a range of 15 to 24 frames a second on a connection that supports it. Without
    // that support the output itself is capped at 15. Other positive rates clear the limits, and
    // zero or a negative value changes nothing.
    auto connection = connectionWithMediaType(MediaType::Video, m_videoDataOutput->connections());
    if (fps == 15 || fps == 30) {
        if (connection && connection->isVideoMinFrameDurationSupported()) {
            connection->setVideoMinFrameDuration(MediaTime::make(1, 24));
            connection->setVideoMaxFrameDuration(MediaTime::make(1, 15));
        } else {
            m_videoDataOutput->setMinFrameDuration(MediaTime::make(1, 15));
        }
    } else if (fps > 0) {
        m_videoDataOutput->setMinFrameDuration(MediaTime::invalid());
        // A window left by slow shutter would keep limiting the rate.
        if (connection && connection->isVideoMinFrameDurationSupported()) {
            connection->setVideoMinFrameDuration(MediaTime::invalid());
            connection->setVideoMaxFrameDuration(MediaTime::invalid());
        }
    }
}

void AVCamCaptureManager::attachFrameQueue()
{
    // The old delegate is detached before the new queue is attached, so the output is never given
    // a second queue while the first is still in use. The delegate is passed as a weak pointer, so
    // the output doesn't own the manager.
    m_videoDataOutput->setSampleBufferDelegate({}, nullptr);
    auto queue = capture::DispatchQueue::create("MY QUEUE");
    m_videoDataOutput->setSampleBufferDelegate(weak_from_this(), queue);
}

void AVCamCaptureManager::setSessionPreset(std::string const& preset, int fps)
{
    foundation::assertMainThread();
    if (!m_session)
        return;
    // The sign of fps selects the mode. A positive value delivers frames through the data output,
    // zero leaves only the still output, and a negative value records movies with the microphone.
    // For example, going from 30 to -1 removes the data output and then adds the movie output and
    // the audio input. The old value is kept to detect a change of mode below.
    int const previous = m_fps;
    if (fps < 1)
        m_session->removeOutput(m_videoDataOutput);
    if (fps > 0) {
        if (m_session->canAddOutput(m_videoDataOutput))
            m_session->addOutput(m_videoDataOutput);
        // The durations are per connection, which the output has once it is in the session.
        applyFrameDurations(fps);
    }
    if (fps >= 0) {
        m_session->removeOutput(m_movieFileOutput);
        if (m_audioInput)
            m_session->removeInput(m_audioInput);
    } else {
        if (m_session->canAddOutput(m_movieFileOutput)) {
            // Mirroring belongs to the connection, which exists only once the output is in the
            // session, so it is applied right after each adding. Mode 3 mirrors the front camera
            // only.
            m_session->addOutput(m_movieFileOutput);
            setMirroringMode(3);
        }
        if (m_audioInput && m_session->canAddInput(m_audioInput))
            m_session->addInput(m_audioInput);
    }
    // The preset is set again when either the preset or the mode differs from before, provided the
    // session accepts it. A repeated call with the same values leaves the session's preset and the
    // frame queue alone.
    if ((preset != m_session->sessionPreset() || fps != previous) && m_session->canSetSessionPreset(preset)) {
        m_session->beginConfiguration();
        m_session->setSessionPreset(preset);
        if (fps != 0)
            attachFrameQueue();
        m_session->commitConfiguration();
    }
    // The mode is recorded even if the session refused the preset, because the outputs above have
    // already been changed to suit it. checkSession() restores the outputs from this value.
    m_fps = fps;
}

std::string AVCamCaptureManager::sessionPreset() const { return m_session ? m_session->sessionPreset() : std::string(); }

void AVCamCaptureManager::checkSession()
{
    foundation::assertMainThread();
    if (!m_session)
        return;
    // This brings the session back to what m_fps asks for without taking anything out: it starts a
    // stopped session and offers the outputs and inputs of the current mode again. The canAdd
    // tests skip whatever the session won't take, so it can be called repeatedly.
    if (!m_session->isRunning())
        m_session->startRunning();
    if (m_fps > 0) {
        if (m_session->canAddOutput(m_videoDataOutput))
            m_session->addOutput(m_videoDataOutput);
        applyFrameDurations(m_fps);
    }
    if (m_videoInput && m_session->canAddInput(m_videoInput))
        m_session->addInput(m_videoInput);
    if (m_fps < 0) {
        if (m_session->canAddOutput(m_movieFileOutput)) {
            m_session->addOutput(m_movieFileOutput);
            setMirroringMode(3);
        }
        if (m_audioInput && m_session->canAddInput(m_audioInput))
            m_session->addInput(m_audioInput);
    }
}

bool AVCamCaptureManager::cameraToggle()
{
    foundation::assertMainThread();
    // The result is true only if the other camera is really in use afterwards. One camera, no
    // session, no opposite device, a failed input or a refused input all return false; only a
    // failed input is also reported to the delegate.
    if (cameraCount() < 2 || !m_session)
        return false;
    auto current = currentDevice();
    std::shared_ptr<capture::CaptureDevice> next;
    if (current && current->position() == capture::DevicePosition::Back)
        next = frontFacingCamera();
    else if (current && current->position() == capture::DevicePosition::Front)
        next = backFacingCamera();
    if (!next)
        return false;
    // The new input is created before the session is touched, so a failure here leaves the running
    // camera as it was.
    auto created = capture::DeviceInput::deviceInputWithDevice(next);
    if (!created.has_value()) {
        if (auto d = delegate())
            d->someOtherError(created.error());
        return false;
    }
    auto input = created.value();
    std::string const previousPreset = m_session->sessionPreset();
    bool switched = false;
    // The whole exchange is one configuration, so the session never runs with the old input gone
    // and the new one not yet in. The old input comes out first because a session may refuse a
    // second camera beside it.
    m_session->beginConfiguration();
    if (m_videoInput)
        m_session->removeInput(m_videoInput);
    // The preset has to suit the new camera before canAddInput() is asked, or the input could be
    // refused for a size that it doesn't offer. High is the fallback, and the previous preset
    // returns if the switch fails.
    if (!next->supportsSessionPreset(previousPreset))
        m_session->setSessionPreset(capture::Preset::High);
    if (m_session->canAddInput(input)) {
        m_session->addInput(input);
        bool const front = next->position() == capture::DevicePosition::Front;
        // Replacing the input gives the movie output a new connection, so its mirroring must be
        // set again. The side is taken from the new device, because getCameraPosition() still
        // reports the old one until setVideoInput() runs. With mode 3, changing from back to front
        // turns mirroring on.
        if (auto connection = connectionWithMediaType(MediaType::Video, m_movieFileOutput->connections());
            connection && connection->isVideoMirroringSupported() && m_mirroringMode != 0)
            connection->setVideoMirrored(m_mirroringMode == 2 || (m_mirroringMode == 3 && front));
        setVideoInput(input);
        switched = true;
    } else {
        // Rollback restores the preset and then the old input. m_videoInput was not reassigned, so
        // it still names the camera that was removed.
        m_session->setSessionPreset(previousPreset);
        if (m_videoInput)
            m_session->addInput(m_videoInput);
    }
    m_session->commitConfiguration();
    return switched;
}

void AVCamCaptureManager::setMirroringMode(int mode)
{
    // Mode 0 is remembered but leaves the connections as they are. Mode 2 mirrors both cameras,
    // mode 3 mirrors the front one only, and other values turn mirroring off. cameraToggle() uses
    // the stored mode later.
    m_mirroringMode = mode;
    if (!m_session || mode == 0)
        return;
    bool const front = getCameraPosition() == 2;
    bool const mirrored = mode == 2 || (mode == 3 && front);
    auto movie = connectionWithMediaType(MediaType::Video, m_movieFileOutput->connections());
    auto still = connectionWithMediaType(MediaType::Video, m_stillImageOutput->connections());
    m_session->beginConfiguration();
    // Either connection can be null, as when the movie output isn't in the session, so each one is
    // tested separately.
    for (auto const& connection : { movie, still })
        if (connection && connection->isVideoMirroringSupported())
            connection->setVideoMirrored(mirrored);
    m_session->commitConfiguration();
}

// -- Device controls. ---------------------------------------------------------------------------

bool AVCamCaptureManager::lockDevice(capture::CaptureDevice& device)
{
    // A true result means the caller holds the configuration lock and must call
    // unlockForConfiguration(). A failure has already been reported to the delegate, so callers
    // simply return.
    auto locked = device.lockForConfiguration();
    if (locked.has_value())
        return true;
    if (auto d = delegate())
        d->acquiringDeviceLockFailedWithError(locked.error());
    return false;
}

bool AVCamCaptureManager::hasFlash() const
{
    auto device = currentDevice();
    return device && device->hasFlash();
}

bool AVCamCaptureManager::hasFocus() const
{
    auto device = currentDevice();
    using capture::FocusMode;
    // One supported mode of the three is enough; this doesn't promise that a particular mode can
    // be set, so the setters test for theirs again.
    return device
        && (device->isFocusModeSupported(FocusMode::Locked) || device->isFocusModeSupported(FocusMode::AutoFocus)
            || device->isFocusModeSupported(FocusMode::ContinuousAutoFocus));
}

bool AVCamCaptureManager::hasExposure() const
{
    auto device = currentDevice();
    using capture::ExposureMode;
    return device
        && (device->isExposureModeSupported(ExposureMode::Locked) || device->isExposureModeSupported(ExposureMode::AutoExpose)
            || device->isExposureModeSupported(ExposureMode::ContinuousAutoExposure));
}

bool AVCamCaptureManager::hasWhiteBalance() const
{
    auto device = currentDevice();
    using capture::WhiteBalanceMode;
    return device
        && (device->isWhiteBalanceModeSupported(WhiteBalanceMode::Locked)
            || device->isWhiteBalanceModeSupported(WhiteBalanceMode::AutoWhiteBalance));
}

void AVCamCaptureManager::setFlashMode(int mode)
{
    auto device = currentDevice();
    // The lock is taken last in this condition, so it is held only when the other tests have
    // passed and no early return has to release it.
    if (!device || !device->isFlashModeSupported(capture::FlashMode(mode)) || !lockDevice(*device))
        return;
    device->setFlashMode(capture::FlashMode(mode));
    // A lit torch is put out with each accepted flash change, under the same lock, so it can't
    // stay on beside the new flash mode.
    if (device->isTorchModeSupported(capture::TorchMode::Off))
        device->setTorchMode(capture::TorchMode::Off);
    device->unlockForConfiguration();
}

void AVCamCaptureManager::setTorchMode(int mode)
{
    auto device = currentDevice();
    // Asking for the mode that is already set returns before locking, so repeated calls cost no
    // lock and can't raise a lock error.
    if (!device || !device->isTorchModeSupported(capture::TorchMode(mode)) || device->torchMode() == capture::TorchMode(mode))
        return;
    if (!lockDevice(*device))
        return;
    device->setTorchMode(capture::TorchMode(mode));
    device->unlockForConfiguration();
}

void AVCamCaptureManager::setFocusMode(int mode)
{
    // The wish is stored before any test, so it survives a missing device or an unsupported mode.
    // focusAtPoint() returns to it when focus isn't locked.
    m_focusModeSet = mode;
    auto device = currentDevice();
    if (!device || !device->isFocusModeSupported(capture::FocusMode(mode)) || device->focusMode() == capture::FocusMode(mode))
        return;
    if (!lockDevice(*device))
        return;
    device->setFocusMode(capture::FocusMode(mode));
    device->unlockForConfiguration();
}

void AVCamCaptureManager::setExposureMode(int mode)
{
    // Mode 1 is replaced by 2 before it is stored, so the delayed call after exposureAtPoint()
    // also gets 2.
    if (mode == 1)
        mode = 2;
    m_exposureModeSet = mode;
    auto device = currentDevice();
    if (!device || !device->isExposureModeSupported(capture::ExposureMode(mode)))
        return;
    // A mode the device already reports is normally skipped. m_forceExposure lets
    // setExposureModeDelayed() get past that once, and it is cleared before the lock is attempted,
    // so a failed lock uses it up too.
    if (device->exposureMode() == capture::ExposureMode(mode) && !m_forceExposure)
        return;
    m_forceExposure = false;
    if (!lockDevice(*device))
        return;
    device->setExposureMode(capture::ExposureMode(mode));
    device->unlockForConfiguration();
}

void AVCamCaptureManager::setWhiteBalanceMode(int mode)
{
    // As with exposure, 1 is taken as 2, and this happens before the comparison with the device's
    // current mode.
    if (mode == 1)
        mode = 2;
    auto device = currentDevice();
    if (!device || !device->isWhiteBalanceModeSupported(capture::WhiteBalanceMode(mode))
        || device->whiteBalanceMode() == capture::WhiteBalanceMode(mode))
        return;
    if (!lockDevice(*device))
        return;
    device->setWhiteBalanceMode(capture::WhiteBalanceMode(mode));
    device->unlockForConfiguration();
}

void AVCamCaptureManager::lockFocus()
{
    auto device = currentDevice();
    if (!device || !device->isFocusPointOfInterestSupported() || !device->isFocusModeSupported(capture::FocusMode::Locked))
        return;
    if (!lockDevice(*device))
        return;
    // The device gets the single-scan mode, and m_focusLocked is what remembers the lock. The flag
    // changes only after the device lock was obtained, so a failure leaves the earlier state.
    device->setFocusMode(capture::FocusMode::AutoFocus);
    device->unlockForConfiguration();
    m_focusLocked = true;
}

void AVCamCaptureManager::unlockFocus()
{
    auto device = currentDevice();
    if (!device || !device->isFocusPointOfInterestSupported() || !device->isFocusModeSupported(capture::FocusMode::AutoFocus))
        return;
    if (!lockDevice(*device))
        return;
    device->setFocusMode(capture::FocusMode::ContinuousAutoFocus);
    device->unlockForConfiguration();
    m_focusLocked = false;
}

void AVCamCaptureManager::focusAtPoint(geometry::Point point)
{
    auto device = currentDevice();
    if (!device || !device->isFocusPointOfInterestSupported() || !device->isFocusModeSupported(capture::FocusMode::AutoFocus))
        return;
    if (!lockDevice(*device))
        return;
    // The point goes in before the mode, since setting the mode is what starts focusing there; the
    // other order would focus on the old point. While focus is locked a tap makes a single scan,
    // and otherwise the mode last given to setFocusMode() is used if the device supports it.
    device->setFocusPointOfInterest(point);
    capture::FocusMode const mode = m_focusLocked ? capture::FocusMode::AutoFocus : capture::FocusMode(m_focusModeSet);
    if (device->isFocusModeSupported(mode))
        device->setFocusMode(mode);
    device->unlockForConfiguration();
}

void AVCamCaptureManager::exposureAtPoint(geometry::Point point)
{
    auto device = currentDevice();
    if (!device || !device->isExposurePointOfInterestSupported()
        || !device->isExposureModeSupported(capture::ExposureMode::ContinuousAutoExposure))
        return;
    if (!lockDevice(*device))
        return;
    // Metering runs continuously at the new point for a while, and the timer then puts back the
    // mode held in m_exposureModeSet. That member isn't changed here, so the user's choice
    // outlasts the temporary mode.
    device->setExposurePointOfInterest(point);
    device->setExposureMode(capture::ExposureMode::ContinuousAutoExposure);
    // A second tap cancels the first one's timer, so the wait is counted from the latest tap.
    m_exposureTimer.invalidate();
    double delay = 2.0;
    // The first true test decides, so the order matters where a device meets more than one: the
    // iPad 3 test gives 1.2 seconds before the general iPad test can give 1.0. Devices matching
    // none wait 2.0 seconds.
    if (auto* shared = x()) {
        if (shared->isIPad3())
            delay = 1.2;
        else if (shared->isIPad())
            delay = 1.0;
        else if (shared->hasRetina())
            delay = 1.2;
    }
    std::weak_ptr<AVCamCaptureManager> weak = weak_from_this();
    m_exposureTimer = foundation::Timer::scheduled(delay, foundation::Repeats::No, [weak] {
        if (auto self = weak.lock())
            self->setExposureModeDelayed();
    });
    device->unlockForConfiguration();
}

void AVCamCaptureManager::setExposureModeDelayed()
{
    m_exposureTimer.invalidate();
    // The mode is forced because it may equal the one the device is in already, and
    // setExposureMode() would otherwise skip it.
    m_forceExposure = true;
    setExposureMode(m_exposureModeSet);
}

// -- Device notifications (main). -----------------------------------------------------------------

void AVCamCaptureManager::deviceConnectedHandler()
{
    foundation::assertMainThread();
    if (!m_session)
        return;
    // Both inputs are made anew, whichever device was connected, and the camera is always the back
    // one, so a front camera in use is given up. Creating them before the configuration begins
    // keeps that block short.
    std::shared_ptr<capture::DeviceInput> newAudio, newVideo;
    if (auto microphone = audioDevice())
        if (auto input = capture::DeviceInput::deviceInputWithDevice(microphone); input.has_value())
            newAudio = input.value();
    if (auto camera = backFacingCamera())
        if (auto input = capture::DeviceInput::deviceInputWithDevice(camera); input.has_value())
            newVideo = input.value();
    m_session->beginConfiguration();
    if (m_audioInput)
        m_session->removeInput(m_audioInput);
    if (newAudio && m_session->canAddInput(newAudio))
        m_session->addInput(newAudio);
    if (m_videoInput)
        m_session->removeInput(m_videoInput);
    if (newVideo && m_session->canAddInput(newVideo))
        m_session->addInput(newVideo);
    m_session->commitConfiguration();
    // The members are replaced only after the configuration, because the removals above need the
    // old inputs.
    m_audioInput = newAudio;
    setVideoInput(newVideo);
    if (auto d = delegate())
        d->deviceCountChanged();
    if (!m_session->isRunning())
        m_session->startRunning();
}

void AVCamCaptureManager::deviceDisconnectedHandler()
{
    foundation::assertMainThread();
    if (!m_session)
        return;
    m_session->beginConfiguration();
    // Only an input whose own device is gone is removed, so unplugging an unrelated device leaves
    // the camera and microphone in place.
    if (m_audioInput && !m_audioInput->device()->isConnected()) {
        m_session->removeInput(m_audioInput);
        // Cleared only when it went: a microphone still there is still ours.
        m_audioInput.reset();
    }
    if (m_videoInput && !m_videoInput->device()->isConnected())
        m_session->removeInput(m_videoInput);
    m_session->commitConfiguration();
    if (auto d = delegate())
        d->deviceCountChanged();
    if (!m_session->isRunning())
        m_session->startRunning();
}

// -- Stills. ------------------------------------------------------------------------------------

float AVCamCaptureManager::controllerZoom() const
{
    auto* delegate = CameraAppDelegate::current();
    auto* controller = delegate ? delegate->camViewController() : nullptr;
    // Without a controller the zoom counts as 1.0, which passes the 1.01 limit used below. That
    // limit leaves a little room for rounding around the unzoomed value.
    return controller ? controller->zoom() : 1.0f;
}

void AVCamCaptureManager::captureStillImage()
{
    foundation::assertMainThread();
    auto* screen = CameraAppDelegate::currentScreen();
    auto* shared = x();
    // Rapid burst takes its shots from the frames instead.
    if (screen && shared && screen->burst() && shared->getBurstFPS() > 0 && shared->isRapidBurst() && controllerZoom() <= 1.01f)
        return;
    // The ring is emptied before the counter is set, because a non-zero counter lets the frame
    // router save into it. In the other order, frames saved for this shot could be wiped.
    if (shared)
        shared->clearSavedSampleBuffer();
    // From here the router collects frames, and the still itself is requested 0.1 seconds later,
    // so the ring can already hold pictures from around the moment of the press.
    m_capturingStillImage = 1;
    std::weak_ptr<AVCamCaptureManager> weak = weak_from_this();
    foundation::RunLoop::main().performAfterDelay(0.1,
        [weak] {
            if (auto self = weak.lock())
                self->captureStillImageRequest();
        },
        { this, "captureStillImage2" });
}

void AVCamCaptureManager::captureStillImageRequest()
{
    if (!m_stillImageOutput)
        return;
    auto connection = connectionWithMediaType(MediaType::Video, m_stillImageOutput->connections());
    auto* screen = CameraAppDelegate::currentScreen();
    // The orientation is set for each shot, since the device may have turned since the last one.
    // It follows the interface only if the screen rotates it.
    if (connection && connection->isVideoOrientationSupported())
        connection->setVideoOrientation(connectionOrientation(screen && screen->rotateInterface()));
    bool const zoomed = systemFiveOrLater();
    if (zoomed && connection)
        connection->setVideoScaleAndCropFactor(
            std::clamp(double(controllerZoom()), 1.0, connection->videoMaxScaleAndCropFactor()));
    std::weak_ptr<AVCamCaptureManager> weak = weak_from_this();
    m_stillImageOutput->captureStillImageAsynchronously(connection,
        [weak, connection, zoomed](std::shared_ptr<capture::SampleBuffer> buffer, std::optional<foundation::Error> error) {
            auto self = weak.lock();
            if (!self)
                return;
            // The crop is needed only for this one capture, so the connection goes back to 1.0
            // whether it succeeded or failed.
            if (zoomed && connection)
                connection->setVideoScaleAndCropFactor(1.0);
            // A value of -2 ends the collecting after two more frames: they count it to -1 and
            // then to 0. If the counter had already run out, it opens again for those two.
            self->m_capturingStillImage = -2;
            // The position is read now and carried along, so switching cameras before the main
            // thread gets to the closure doesn't change what is reported for this picture.
            int const position = self->m_cameraPosition.load();
            foundation::performOnMainThread(
                [weak, buffer, error, position] {
                    auto self = weak.lock();
                    auto d = self ? self->delegate() : nullptr;
                    if (!d)
                        return;
                    if (buffer)
                        d->takePhotoStartedActionWithSampleBuffer(buffer, position);
                    else if (error)
                        d->captureStillImageFailedWithError(*error);
                },
                foundation::Wait::No);
        });
}

// -- Recording. ---------------------------------------------------------------------------------

std::string AVCamCaptureManager::tempFileURL()
{
    // Each recording uses the same path, so the previous movie has to go before a new one can be
    // written. The path is returned even if removal fails; m_oldMovieKept then makes the finish
    // handler reject the result. An m_removeItem function, if set, takes the place of the normal
    // removal.
    std::string const path = foundation::AppPaths::shared().temporaryDirectory() + "output.mov";
    m_oldMovieKept = false;
    if (foundation::fileExists(path)) {
        auto removed = m_removeItem ? m_removeItem(path) : foundation::removeItem(path);
        if (!removed.has_value()) {
            m_oldMovieKept = true;
            foundation::log("cannot remove the old movie: " + removed.error().message);
            if (auto d = delegate())
                d->someOtherError(removed.error());
        }
    }
    return path;
}

void AVCamCaptureManager::startRecording()
{
    foundation::assertMainThread();
    auto* shared = x();
    auto& application = ui::Application::shared();
    // One task per recording, ended when it finishes or when the system expires it.
    if (shared && shared->backgroundSupported() && m_backgroundRecordingID == ui::Application::kInvalidBackgroundTask) {
        std::weak_ptr<AVCamCaptureManager> weak = weak_from_this();
        m_backgroundRecordingID = application.beginBackgroundTask([weak] {
            foundation::performOnMainThread(
                [weak] {
                    if (auto self = weak.lock())
                        self->endRecordingTask();
                },
                foundation::Wait::No);
        });
    }
    // The orientation is fixed before recording begins and comes from the device, not the
    // interface.
    if (m_movieFileOutput)
        if (auto connection = connectionWithMediaType(MediaType::Video, m_movieFileOutput->connections());
            connection && connection->isVideoOrientationSupported())
            connection->setVideoOrientation(connectionOrientation(false));
    // A wait already polling goes on with its count restarted.
    m_focusStateCounter = 0;
    // Recording starts through a chain of delayed calls: 0.2 seconds here, up to 20 polls 0.1
    // seconds apart, then 0.2 seconds more. That is about 0.4 seconds with a steady focus and
    // about 2.4 at the longest. The flag stays set until startRecording3(), so a second call can't
    // begin a parallel chain.
    if (!m_focusWaitRunning) {
        m_focusWaitRunning = true;
        std::weak_ptr<AVCamCaptureManager> weak = weak_from_this();
        foundation::RunLoop::main().performAfterDelay(0.2,
            [weak] {
                if (auto self = weak.lock())
                    self->startRecording2();
            },
            { this, "startRecording2" });
    }
    // This starts the focusing that the chain waits for. It comes after the scheduling in the text
    // but still runs before the first poll, which can't fire until this main-thread call has
    // returned.
    if (auto* screen = CameraAppDelegate::currentScreen())
        screen->lockFocus();
}

void AVCamCaptureManager::startRecording2()
{
    std::weak_ptr<AVCamCaptureManager> weak = weak_from_this();
    auto device = currentDevice();
    // The limit of 20 keeps a lens that never settles from holding up the recording for good. A
    // missing device counts as settled.
    if (device && device->isAdjustingFocus() && m_focusStateCounter < 20) {
        ++m_focusStateCounter;
        foundation::RunLoop::main().performAfterDelay(0.1,
            [weak] {
                if (auto self = weak.lock())
                    self->startRecording2();
            },
            { this, "startRecording2" });
        return;
    }
    m_focusStateCounter = 0;
    foundation::RunLoop::main().performAfterDelay(0.2,
        [weak] {
            if (auto self = weak.lock())
                self->startRecording3();
        },
        { this, "startRecording3" });
}

void AVCamCaptureManager::startRecording3()
{
    // The flag is cleared before the output is checked, so a missing output doesn't block later
    // attempts.
    m_focusWaitRunning = false;
    if (!m_movieFileOutput)
        return;
    m_movieFileOutput->startRecording(tempFileURL(), weak_from_this());
}

void AVCamCaptureManager::stopRecording()
{
    if (m_movieFileOutput)
        m_movieFileOutput->stopRecording();
}

bool AVCamCaptureManager::isRecording() const { return m_movieFileOutput && m_movieFileOutput->isRecording(); }

void AVCamCaptureManager::endRecordingTask()
{
    // Both the finish handler and the system's expiry call this. Whichever is second finds the
    // invalid ID and returns, so a task is ended once, and the next recording can begin a new one.
    if (m_backgroundRecordingID == ui::Application::kInvalidBackgroundTask)
        return;
    ui::Application::shared().endBackgroundTask(m_backgroundRecordingID);
    m_backgroundRecordingID = ui::Application::kInvalidBackgroundTask;
}

void AVCamCaptureManager::captureOutputDidStartRecordingToOutputFileAtURLFromConnections(capture::MovieFileOutput&,
    std::string const&, std::vector<std::shared_ptr<capture::Connection>> const&)
{
    std::weak_ptr<AVCamCaptureManager> weak = weak_from_this();
    foundation::performOnMainThread(
        [weak] {
            if (auto self = weak.lock())
                if (auto d = self->delegate())
                    d->recordingBegan();
        },
        foundation::Wait::No);
}

void AVCamCaptureManager::captureOutputDidFinishRecordingToOutputFileAtURLFromConnectionsError(capture::MovieFileOutput&,
    std::string const& url, std::vector<std::shared_ptr<capture::Connection>> const&,
    std::optional<foundation::Error> const& error)
{
    std::weak_ptr<AVCamCaptureManager> weak = weak_from_this();
    // The URL and error are copied into the closure, because the references passed in may no
    // longer be valid when the main thread runs it.
    foundation::performOnMainThread(
        [weak, url, error] {
            auto self = weak.lock();
            if (!self)
                return;
            // Ending the task, unlocking focus and telling the delegate that recording finished
            // come before the result is judged, so they also happen for recordings that are thrown
            // away.
            self->endRecordingTask();
            if (auto* screen = CameraAppDelegate::currentScreen())
                screen->unlockFocus();
            auto d = self->delegate();
            if (d)
                d->recordingFinished();
            // A broken movie, or a stale one that could not be replaced, must not become a shot;
            // nothing is stored then, so the shutter opens again here rather than after storing.
            auto nothingStored = [] {
                if (auto* screen = CameraAppDelegate::currentScreen())
                    screen->enableShooting();
            };
            if (error) {
                foundation::log("the recording is not usable: " + error->message);
                nothingStored();
                return;
            }
            if (self->m_oldMovieKept) {
                foundation::log("the old movie could not be replaced; the recording is not kept");
                nothingStored();
                return;
            }
            // Only this path hands the movie on. Shooting isn't enabled again here, as it is on
            // the two paths above.
            if (d)
                d->videoRecordedActionWithFileURL(url, self->m_cameraPosition.load());
        },
        foundation::Wait::No);
}

// -- The frame router (on "MY QUEUE"). ----------------------------------------------------------

void AVCamCaptureManager::countFrameForStill()
{
    // Zero means no still is under way, and the counter then stays put. From 1 it rises by one per
    // frame and falls back to 0 instead of reaching 16, so a window lasts at most 15 frames if the
    // completion never comes.
    int value = m_capturingStillImage.load();
    while (value != 0) {
        int const next = value + 1 >= 16 ? 0 : value + 1;
        // The still completion can store -2 at any moment. A plain store could overwrite that with
        // an old count; a failed exchange instead reloads the value, and the loop works out the
        // next step from it.
        if (m_capturingStillImage.compare_exchange_weak(value, next))
            break;
    }
}

void AVCamCaptureManager::captureOutputDidOutputSampleBufferFromConnection(capture::CaptureOutput&,
    std::shared_ptr<capture::SampleBuffer> const& buffer, capture::Connection&)
{
    auto* appDelegate = CameraAppDelegate::current();
    // Frames arriving during a database update are dropped before the counting, so the window for
    // a still doesn't shrink meanwhile.
    if (appDelegate && appDelegate->updatingDatabase())
        return;
    auto* screen = appDelegate ? appDelegate->cameraScreen() : nullptr;
    auto* shared = x();
    auto d = delegate();
    float const zoom = controllerZoom();

    // At most one of the three branches takes a frame, in order of priority: slow shutter, then
    // rapid burst, then the ring for a still. Slow shutter takes its frames even when there is no
    // delegate to receive them.
    if (screen && screen->slowShutter()) {
        if (d)
            d->captureVideoDataWithSampleBuffer(buffer);
    } else if (screen && shared && screen->burst() && shared->getBurstFPS() > 0 && m_burstShooting && shared->isRapidBurst()
        && zoom <= 1.01f && foundation::currentTime() > screen->lastShootTime()) {
        // The flag is lowered first, so one arming yields one picture and the next frame can't
        // fire again until it is raised. The test against the last shoot time holds back frames
        // that come too early.
        m_burstShooting = false;
        screen->playShutterSound();
        screen->updateLastShootTime();
        if (d)
            d->takePhotoStartedActionWithSampleBuffer(buffer, m_cameraPosition.load());
    } else if (shared && shared->getNormalFPS() != 0 && !(screen && screen->hdr()) && m_capturingStillImage.load() != 0
        && zoom <= 1.01f) {
        if (auto pixels = buffer->imageBuffer()) {
            // The base address is valid only between lock and unlock, so saveSampleBuffer() must
            // be finished with the raw pointer when it returns. Row length is passed separately
            // because rows may be padded beyond width times four bytes.
            pixels->lockBaseAddress();
            shared->saveSampleBuffer({ buffer->presentationTimeStamp().value, pixels->width(), pixels->height(),
                int(pixels->bytesPerRow()), pixels->baseAddress() });
            pixels->unlockBaseAddress();
        }
    }
    // Every frame counts while a still is under way, kept in the ring or not.
    countFrameForStill();

    // This test stands apart from the branches above, so a frame already used for slow shutter or
    // a burst can also go to the adjustments. With all four values at zero the picture would not
    // change, and the call is saved.
    if (screen && screen->adjustmentsAvailable()
        && (screen->brightness() != 0 || screen->contrast() != 0 || screen->saturation() != 0 || screen->temperature() != 0)) {
        if (d)
            d->captureVideoDataForAdjustmentsWithSampleBuffer(buffer);
    }
}

} // namespace camera::engine
