/*
 * Finds capture devices, keeps each one's control settings behind a mutex, and builds the inputs
 * and observations that depend on a device. A mode or point setter takes the mutex, checks support
 * and the configuration lock, then stores the value; a change that calls for new metering or lens
 * movement also raises a generation counter. controls() hands the whole set to the sensor as a
 * copy. Reports flow the other way: reportAdjusting() works out which states changed and notify()
 * posts their handlers to the main thread. DeviceKeyObservation sits on top of that and carries
 * one handler from device to device.
 */
#include "platform/capture/Device.h"

#include <algorithm>

#include "platform/capture/Hardware.h"
#include "platform/capture/Session.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/RunLoop.h"

namespace capture {

using foundation::Error;
using foundation::Result;

std::vector<std::shared_ptr<CaptureDevice>> CaptureDevice::devices() { return Hardware::current().devices(); }

// The hardware's order is kept, and defaultDeviceWithMediaType() relies on it by taking the first
// match, or null when there is none.
std::vector<std::shared_ptr<CaptureDevice>> CaptureDevice::devicesWithMediaType(MediaType type)
{
    std::vector<std::shared_ptr<CaptureDevice>> result;
    for (auto& device : devices())
        if (device->hasMediaType(type))
            result.push_back(device);
    return result;
}

std::shared_ptr<CaptureDevice> CaptureDevice::defaultDeviceWithMediaType(MediaType type)
{
    auto list = devicesWithMediaType(type);
    return list.empty() ? nullptr : list.front();
}

// The hardware is held as a plain pointer and not owned, so it must outlive any use of
// isConnected() or lockForConfiguration().
CaptureDevice::CaptureDevice(Hardware* hardware, std::string uniqueID, std::string name, MediaType type, DevicePosition position,
    std::shared_ptr<CameraDescription const> description)
    : m_hardware(hardware)
    , m_uniqueID(std::move(uniqueID))
    , m_name(std::move(name))
    , m_mediaType(type)
    , m_position(position)
    , m_description(std::move(description))
{
    // The controls start in continuous focus, a mode that isFocusModeSupported() denies to a
    // camera without focus, so such a camera starts locked instead.
    if (m_description && !m_description->hasFocus)
        m_controls.focus = FocusMode::Locked;
}

CaptureDevice::~CaptureDevice() = default;

bool CaptureDevice::isConnected() const { return m_hardware->isConnected(*this); }

bool CaptureDevice::supportsSessionPreset(std::string_view preset) const
{
    if (!m_description)
        return true; // the microphone works with any preset
    return m_description->presets.find(preset) != m_description->presets.end();
}

geometry::Size CaptureDevice::frameSizeForPreset(std::string_view preset) const
{
    if (!m_description)
        return {};
    auto it = m_description->presets.find(preset);
    // An unlisted preset gives a zero size. The microphone accepts every preset but has no frame
    // size for any.
    return it == m_description->presets.end() ? geometry::Size {} : it->second;
}

geometry::Size CaptureDevice::stillSize() const { return m_description ? m_description->stillSize : geometry::Size {}; }
double CaptureDevice::fNumber() const { return m_description ? m_description->fNumber : 0; }

Result<void> CaptureDevice::lockForConfiguration()
{
    // A refusal returns before the flag is touched, so a lock already held stays held.
    if (m_hardware->lockFails())
        return Error::make("capture", -11800, "cannot lock " + m_name + " for configuration");
    std::lock_guard lock(m_mutex);
    // The lock is a flag, not a count, and has no owner: after two calls, one
    // unlockForConfiguration() ends it for every caller.
    m_locked = true;
    return {};
}

void CaptureDevice::unlockForConfiguration()
{
    std::lock_guard lock(m_mutex);
    m_locked = false;
}

bool CaptureDevice::isLockedForConfiguration() const
{
    std::lock_guard lock(m_mutex);
    return m_locked;
}

// Returns true when the change must be dropped. The caller already holds m_mutex, which is not
// recursive, so the flag is read directly; isLockedForConfiguration() would deadlock here.
bool CaptureDevice::needsLock(char const* what) const
{
    if (m_locked)
        return false;
    foundation::log(std::string("capture: ") + what + " of " + m_name + " set without lockForConfiguration; ignored");
    return true;
}

bool CaptureDevice::hasFlash() const { return m_description && m_description->hasFlash; }
// Off is accepted by every device, the microphone included. The setter calls this with m_mutex
// held, so it must not take the mutex itself.
bool CaptureDevice::isFlashModeSupported(FlashMode mode) const { return mode == FlashMode::Off || hasFlash(); }
FlashMode CaptureDevice::flashMode() const
{
    std::lock_guard lock(m_mutex);
    return m_controls.flash;
}
void CaptureDevice::setFlashMode(FlashMode mode)
{
    std::lock_guard lock(m_mutex);
    if (!isFlashModeSupported(mode) || needsLock("the flash mode"))
        return;
    m_controls.flash = mode;
}

bool CaptureDevice::hasTorch() const { return m_description && m_description->hasTorch; }
bool CaptureDevice::isTorchModeSupported(TorchMode mode) const { return mode == TorchMode::Off || hasTorch(); }
TorchMode CaptureDevice::torchMode() const
{
    std::lock_guard lock(m_mutex);
    return m_controls.torch;
}
void CaptureDevice::setTorchMode(TorchMode mode)
{
    std::lock_guard lock(m_mutex);
    if (!isTorchModeSupported(mode) || needsLock("the torch mode"))
        return;
    m_controls.torch = mode;
}

bool CaptureDevice::isFocusModeSupported(FocusMode mode) const
{
    if (!m_description)
        return false;
    // Without focus hardware the only mode left is Locked, the one the constructor sets.
    return m_description->hasFocus || mode == FocusMode::Locked;
}
FocusMode CaptureDevice::focusMode() const
{
    std::lock_guard lock(m_mutex);
    return m_controls.focus;
}
// Setting AutoFocus twice raises the generation twice, while setting continuous focus twice in a
// row raises it at most once. That is how a repeated focus request shows although the mode stays
// the same.
void CaptureDevice::setFocusMode(FocusMode mode)
{
    std::lock_guard lock(m_mutex);
    if (!isFocusModeSupported(mode) || needsLock("the focus mode"))
        return;
    // Focusing once always moves the lens; continuous focus moves it when it was not on.
    if (mode == FocusMode::AutoFocus || (mode == FocusMode::ContinuousAutoFocus && m_controls.focus != mode))
        ++m_controls.focusGeneration;
    // Stored last, because the test above compares with the previous mode.
    m_controls.focus = mode;
}
bool CaptureDevice::isFocusPointOfInterestSupported() const { return m_description && m_description->hasFocus; }
geometry::Point CaptureDevice::focusPointOfInterest() const
{
    std::lock_guard lock(m_mutex);
    return m_controls.focusPoint;
}
void CaptureDevice::setFocusPointOfInterest(geometry::Point point)
{
    std::lock_guard lock(m_mutex);
    if (!isFocusPointOfInterestSupported() || needsLock("the focus point"))
        return;
    // Points are fractions of the unit square: (1.2, -0.1) is stored as (1, 0).
    m_controls.focusPoint = { std::clamp(point.x, 0.0, 1.0), std::clamp(point.y, 0.0, 1.0) };
    // With focus locked the point is only stored, and the generation stays as it is.
    if (m_controls.focus != FocusMode::Locked)
        ++m_controls.focusGeneration;
}
bool CaptureDevice::isAdjustingFocus() const
{
    std::lock_guard lock(m_mutex);
    return m_adjustingFocus;
}

bool CaptureDevice::isExposureModeSupported(ExposureMode mode) const
{
    // Like the phones' cameras: locked and continuous, no single metering.
    return m_description && mode != ExposureMode::AutoExpose;
}
ExposureMode CaptureDevice::exposureMode() const
{
    std::lock_guard lock(m_mutex);
    return m_controls.exposure;
}
void CaptureDevice::setExposureMode(ExposureMode mode)
{
    std::lock_guard lock(m_mutex);
    if (!isExposureModeSupported(mode) || needsLock("the exposure mode"))
        return;
    // Going from Locked to continuous starts new metering; setting the current mode again, or
    // locking, does not.
    if (mode != ExposureMode::Locked && m_controls.exposure != mode)
        ++m_controls.exposureGeneration;
    m_controls.exposure = mode;
}
bool CaptureDevice::isExposurePointOfInterestSupported() const { return m_description && m_description->hasExposurePoint; }
geometry::Point CaptureDevice::exposurePointOfInterest() const
{
    std::lock_guard lock(m_mutex);
    return m_controls.exposurePoint;
}
void CaptureDevice::setExposurePointOfInterest(geometry::Point point)
{
    std::lock_guard lock(m_mutex);
    if (!isExposurePointOfInterestSupported() || needsLock("the exposure point"))
        return;
    m_controls.exposurePoint = { std::clamp(point.x, 0.0, 1.0), std::clamp(point.y, 0.0, 1.0) };
    // As with focus, a point set while exposure is locked is kept without starting new metering.
    if (m_controls.exposure != ExposureMode::Locked)
        ++m_controls.exposureGeneration;
}
bool CaptureDevice::isAdjustingExposure() const
{
    std::lock_guard lock(m_mutex);
    return m_adjustingExposure;
}
void CaptureDevice::setExposureBias(double stops)
{
    std::lock_guard lock(m_mutex);
    // The bias is limited to eight stops either way, so 10 becomes 8. Outside Locked, each call
    // raises the generation, even when the value stays the same.
    m_controls.exposureBias = std::clamp(stops, -8.0, 8.0);
    if (m_controls.exposure != ExposureMode::Locked)
        ++m_controls.exposureGeneration;
}
double CaptureDevice::exposureBias() const
{
    std::lock_guard lock(m_mutex);
    return m_controls.exposureBias;
}

bool CaptureDevice::isWhiteBalanceModeSupported(WhiteBalanceMode mode) const
{
    // The microphone has no description, so it supports no mode here, not even Locked.
    return m_description && mode != WhiteBalanceMode::AutoWhiteBalance;
}
WhiteBalanceMode CaptureDevice::whiteBalanceMode() const
{
    std::lock_guard lock(m_mutex);
    return m_controls.whiteBalance;
}
void CaptureDevice::setWhiteBalanceMode(WhiteBalanceMode mode)
{
    std::lock_guard lock(m_mutex);
    if (!isWhiteBalanceModeSupported(mode) || needsLock("the white balance mode"))
        return;
    // Only a switch to a different, unlocked mode counts as new work for the sensor.
    if (mode != WhiteBalanceMode::Locked && m_controls.whiteBalance != mode)
        ++m_controls.whiteBalanceGeneration;
    m_controls.whiteBalance = mode;
}
bool CaptureDevice::isAdjustingWhiteBalance() const
{
    std::lock_guard lock(m_mutex);
    return m_adjustingWhiteBalance;
}

// One copy under one lock gives the reader modes, points and generations of the same moment;
// separate getters could straddle a change.
CaptureDevice::Controls CaptureDevice::controls() const
{
    std::lock_guard lock(m_mutex);
    return m_controls;
}

void CaptureDevice::addObserver(void const* observer, std::string keyPath, KeyObserver handler)
{
    std::lock_guard lock(m_mutex);
    // The handler is held by a shared pointer so that notify() can refer to it weakly. Registering
    // the same observer and key twice makes two entries, and both are called.
    m_observers.push_back({ observer, std::move(keyPath), std::make_shared<KeyObserver>(std::move(handler)) });
}

void CaptureDevice::removeObserver(void const* observer, std::string_view keyPath)
{
    std::lock_guard lock(m_mutex);
    // Only the latest matching registration goes, as the platform removes one at a time.
    for (auto it = m_observers.rbegin(); it != m_observers.rend(); ++it)
        if (it->observer == observer && it->keyPath == keyPath) {
            // A reverse iterator's base() lies one element further on, so the iterator is advanced
            // first to erase the matching entry itself. The erase invalidates the iterators, hence
            // the immediate return.
            m_observers.erase(std::next(it).base());
            return;
        }
}

std::size_t CaptureDevice::observerCountForTesting() const
{
    std::lock_guard lock(m_mutex);
    return m_observers.size();
}

void CaptureDevice::reportAdjusting(bool focus, bool exposure, bool whiteBalance)
{
    // Changes are gathered under the mutex and sent after its release, because notify() takes the
    // same mutex. Going from (true, false, false) to (true, true, false) sends just
    // "adjustingExposure" with true.
    std::vector<std::pair<std::string_view, bool>> changed;
    {
        std::lock_guard lock(m_mutex);
        if (focus != m_adjustingFocus)
            changed.push_back({ "adjustingFocus", focus });
        if (exposure != m_adjustingExposure)
            changed.push_back({ "adjustingExposure", exposure });
        if (whiteBalance != m_adjustingWhiteBalance)
            changed.push_back({ "adjustingWhiteBalance", whiteBalance });
        // All three states are stored before anything is sent, so a handler that asks for another
        // state does not get one from before this report.
        m_adjustingFocus = focus;
        m_adjustingExposure = exposure;
        m_adjustingWhiteBalance = whiteBalance;
    }
    for (auto& [key, value] : changed)
        notify(key, value);
}

void CaptureDevice::notify(std::string_view keyPath, bool value)
{
    // Weak references let a removal take effect even after posting: once removeObserver() has
    // dropped the entry, the pending call finds nothing to run.
    std::vector<std::weak_ptr<KeyObserver>> handlers;
    {
        std::lock_guard lock(m_mutex);
        for (auto& o : m_observers)
            if (o.keyPath == keyPath)
                handlers.push_back(o.handler);
    }
    if (handlers.empty())
        return;
    // Posted even from the main thread: observers never run inside a frame tick.
    foundation::performOnMainThread(
        [handlers = std::move(handlers), value] {
            // Locking keeps the handler alive while it runs, even if it removes its own
            // registration.
            for (auto& weak : handlers)
                if (auto handler = weak.lock())
                    (*handler)(foundation::Value(value));
        },
        foundation::Wait::No);
}

// --- Inputs -----------------------------------------------------------------------------------

DeviceInput::DeviceInput(std::shared_ptr<CaptureDevice> device)
    : m_device(std::move(device))
{
}

// Null is ruled out before the device is used, and connection is checked before refusal. The
// checks hold for this moment only; a later disconnect does not undo the input.
Result<std::shared_ptr<DeviceInput>> DeviceInput::deviceInputWithDevice(std::shared_ptr<CaptureDevice> device)
{
    if (!device)
        return Error::make("capture", -11814, "cannot make a device input: no device");
    if (!device->isConnected())
        return Error::make("capture", -11814, "cannot make a device input: " + device->localizedName() + " is not connected");
    if (Hardware::current().refusesInput(*device))
        return Error::make("capture", -11852, "cannot use " + device->localizedName());
    return std::make_shared<DeviceInput>(std::move(device));
}

std::vector<InputPort> DeviceInput::ports() const
{
    InputPort port;
    port.mediaType = m_device->mediaType();
    if (port.mediaType == MediaType::Video) {
        geometry::Size size;
        // The session is held weakly, so an input outside a session, or one whose session is gone,
        // reports an empty frame size.
        if (auto session = m_session.lock())
            size = m_device->frameSizeForPreset(session->sessionPreset());
        // The clean aperture starts at the origin and covers the whole frame. An audio port skips
        // this and keeps the default description.
        port.formatDescription = { kPixelFormat32BGRA, size, geometry::Rect({ 0, 0 }, size) };
    }
    return { port };
}

// --- Observation following a device -------------------------------------------------------------

DeviceKeyObservation::DeviceKeyObservation(std::string keyPath, CaptureDevice::KeyObserver handler)
    : m_keyPath(std::move(keyPath))
    , m_handler(std::make_shared<CaptureDevice::KeyObserver>(std::move(handler)))
{
}

// Unbinding removes the registration, which is filed under this object's address and must not
// outlast it.
DeviceKeyObservation::~DeviceKeyObservation() { bind(nullptr); }

// Reads the current state for a key. Any key other than the two tested here is read as white
// balance.
static bool adjustingValue(CaptureDevice const& device, std::string_view key)
{
    if (key == "adjustingFocus")
        return device.isAdjustingFocus();
    if (key == "adjustingExposure")
        return device.isAdjustingExposure();
    return device.isAdjustingWhiteBalance();
}

void DeviceKeyObservation::bind(std::shared_ptr<CaptureDevice> device)
{
    // Binding the same device again changes nothing, so the handler is not registered twice.
    if (device == m_device)
        return;
    std::optional<bool> before;
    if (m_device) {
        // The old device's state is read now, because the pointer to it is replaced below.
        before = adjustingValue(*m_device, m_keyPath);
        m_device->removeObserver(this, m_keyPath);
    }
    m_device = std::move(device);
    // After an unbind the old state is forgotten, so the next bind() has nothing to compare with
    // and reports nothing.
    if (!m_device)
        return;
    // The device's entry and the posted call hold the handler only weakly, so neither can run it
    // once this observation is destroyed.
    std::weak_ptr<CaptureDevice::KeyObserver> weak = m_handler;
    m_device->addObserver(this, m_keyPath, [weak](foundation::Value const& value) {
        if (auto handler = weak.lock())
            (*handler)(value);
    });
    // Read after registering: a later change arrives through notify(), whereas one falling between
    // an earlier read and the registration would be missed.
    bool const now = adjustingValue(*m_device, m_keyPath);
    // If the old camera was focusing and the new one is not, the handler gets false. Equal states,
    // or a first binding, give no call.
    if (before && *before != now)
        foundation::performOnMainThread(
            [weak, now] {
                if (auto handler = weak.lock())
                    (*handler)(foundation::Value(now));
            },
            foundation::Wait::No);
}

} // namespace capture
