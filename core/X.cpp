// The service object's construction and its settings store.
#include "core/X.h"

#include "core/CameraControllerInterface.h"
#include "core/DeviceHardware.h"
#include "core/FeedbackInterface.h"
#include "core/FrameRing.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/Device.h"

namespace core {

using foundation::Value;

namespace {

std::shared_ptr<X> s_shared; // set once by the application delegate

} // namespace

std::shared_ptr<X> X::create() { return create(Makers {}); }

std::shared_ptr<X> X::create(Makers const& makers)
{
    // std::make_shared cannot reach the private constructor, so the object is made with new.
    std::shared_ptr<X> x(new X);
    x->init(makers);
    return x;
}

// The pointer owns nothing; it is good only while s_shared holds the object.
X* X::shared() { return s_shared.get(); }

void X::setShared(std::shared_ptr<X> x) { s_shared = std::move(x); }

X::X() = default;
// Defaulted here, where FrameRing is a complete type, because the unique_ptr in m_frameRing needs
// that to delete it.
X::~X() = default;

// Runs without m_settingsLock, since create hands the object out only after this returns.
void X::init(Makers const& makers)
{
    m_waitForForeground = false;
    // Calling an empty std::function throws, so an unset maker is passed over and m_feedback stays
    // null.
    if (makers.feedback)
        m_feedback = makers.feedback();
    m_bufferData.clear();
    m_bufferPath.clear();
    // The ring starts without pixel buffers; they come with its first accepted frame or an
    // allocate call.
    m_frameRing = std::make_unique<FrameRing>();

    auto bounds = ui::Screen::main().bounds();
    m_deviceW = static_cast<int>(bounds.width());
    m_deviceH = static_cast<int>(bounds.height());

    m_lastThumbnailPath.clear();
    m_lastSaveDBImage.reset();

    auto const& device = ui::Device::current();
    m_hasRetina = DeviceHardware::hasRetinaDisplay(device);
    m_hasCamera = DeviceHardware::hasCamera(device);
    m_platform = DeviceHardware::platform(device);
    m_platformShort = DeviceHardware::platformShort(device);
    // The iPod and iPad tests read the model string, so it comes first.
    m_hasFocus = !(isIPod() || isIPad());
    m_backgroundSupported = device.answersMultitaskingQuestion() && device.isMultitaskingSupported();

    // A stored dictionary is taken as it is, not merged with the defaults.
    auto stored = foundation::UserDefaults::standard().objectForKey(kSettingsKey);
    if (stored && stored->isDictionary())
        m_settings = *stored;
    else
        m_settings = defaultSettings();
    // False after taking the defaults, so that a first batch stores even a value equal to its
    // default.
    m_settingsOnDisk = stored && stored->isDictionary();
}

// Returns a value of its own, because the pointer from get leads into m_settings, which another
// thread may change once the lock is gone.
Value X::getSetting(std::string_view key) const
{
    std::lock_guard lock(m_settingsLock);
    auto const* value = m_settings.get(key);
    return value ? *value : Value {};
}

void X::setSetting(Value value, std::optional<std::string> key)
{
    if (value.isNull() || !key)
        return;
    std::lock_guard lock(m_settingsLock);
    // Equality proves nothing while m_settingsOnDisk is false, as after a failed write. With it
    // true and 1 held, setting 1, 2 and 1 again skips only the first: m_settingsUnwritten stays
    // set and the batch still flushes once.
    if (m_settingsBatchDepth > 0 && m_settingsOnDisk) {
        // A batch rewrites nothing for a value the file already holds.
        if (auto const* held = m_settings.get(*key); held && *held == value)
            return;
    }
    m_settings.set(*key, std::move(value));
    auto& defaults = foundation::UserDefaults::standard();
    defaults.setObject(m_settings, kSettingsKey);
    if (m_settingsBatchDepth > 0) {
        m_settingsUnwritten = true;
        return;
    }
    // A failed write is logged by the store.
    m_settingsOnDisk = defaults.synchronize().has_value();
}

void X::beginSettingsBatch()
{
    std::lock_guard lock(m_settingsLock);
    ++m_settingsBatchDepth;
}

void X::endSettingsBatch()
{
    std::lock_guard lock(m_settingsLock);
    // The order of tests matters: an extra end at depth 0 returns before the decrement, an inner
    // end takes 2 to 1 and returns, and only the step from 1 to 0 goes on to look for unwritten
    // changes.
    if (m_settingsBatchDepth == 0 || --m_settingsBatchDepth > 0 || !m_settingsUnwritten)
        return;
    m_settingsUnwritten = false;
    // If this write fails, the false left here makes the next batch store its values even when
    // they equal those in memory.
    m_settingsOnDisk = foundation::UserDefaults::standard().synchronize().has_value();
}

void X::setSettingWithDict(Value const& dictionary)
{
    // A key that is absent or not a string leaves keyText empty, and an absent "obj" becomes null;
    // setSetting ignores both.
    auto const* key = dictionary.get("key");
    std::optional<std::string> keyText;
    if (key && key->isString())
        keyText = key->asString();
    setSetting(dictionary.getOr("obj", Value {}), keyText);
}

Value X::settingsSnapshot() const
{
    std::lock_guard lock(m_settingsLock);
    return m_settings;
}

// Because init does not merge this table into a stored dictionary, a key added here is absent
// where settings were already stored, and getSetting gives null for it. Keep the point in a float:
// 4.0 and 4 are different kinds.
Value X::defaultSettings()
{
    // The first-launch table: ints, bools, floats and texts, each stored as its own kind.
    Value::Dictionary d {
        { "lastPhotoPk", 0 },
        { "thumbnailsDisplayedSoFar", 0 },
        { "stabilizerSensitivity", 1 },
        { "appLaunch", 0 },
        { "cleaningDone", true },
        { "checkedForIOS5", true },
        { "crashed", false },
        { "video", false },
        { "renderZoom", false },
        { "reviewDisplayed", false },
        { "reviewDisplayed2", false },
        { "reviewDisplayed3", false },
        { "deleteInfoDisplayed", false },
        { "editorInfoDisplayed", false },
        { "videoZoomInfoDisplayed", false },
        { "twitterLocation", false },
        { "trash", false },
        { "markSaved", true },
        { "cleanProcessingQueue", false },
        { "shutterButton", false },
        { "soundShutter", 0 },
        { "reviewCount", 0 },
        { "fullScreenShootButton", false },
        { "quality", 0 },
        { "thumbnailOpens", 0 },
        { "qualityBurst", 3 },
        { "qualitySlowShutter", 0 },
        { "qualityVideo", 0 },
        { "currentFolder", 0 },
        { "currentCamFolder", 0 },
        { "currentFolderName", "" },
        { "currentCamFolderName", "" },
        { "panscan", false },
        { "geotagging", true },
        { "flare", true },
        { "sounds", true },
        { "zoomSliderVisible", true },
        { "grid", true },
        { "whiteBalanceVisible", true },
        { "focusLockVisible", false },
        { "exposureLockVisible", false },
        { "brightnessVisible", true },
        { "contrastVisible", true },
        { "saturationVisible", true },
        { "temperatureVisible", true },
        { "focusBoxVisible", true },
        { "exposureBoxVisible", true },
        { "virtualHorizonVisible", true },
        { "timerSeconds", 1 },
        { "savingTime", 4.0 },
        { "zoomSavingTime", 8.0 },
        { "hdrSavingTime", 18.0 },
        { "calibrationOffset", 0.0 },
        { "calibrationOffsetHorizontalLeft", 0.0 },
        { "calibrationOffsetHorizontalRight", 0.0 },
        { "flashMode", 0 },
        { "cameraBurst", false },
        { "cameraTimer", false },
        { "cameraStabilizer", false },
        { "cameraHDR", false },
        { "cameraSlowShutter", false },
        { "HDRSaveOriginal", false },
        { "HDREffect", 2 },
        { "HDRAutoManual", 0 },
        { "HDRAlign", true },
        { "SlowShutterMode", 0 },
        { "SlowShutterTime", 4 },
        { "SlowShutterExp", 0 },
        { "rotateInterface", false },
        { "prepareImageTimePer1MPix", 1.0 },
        { "prepareImageQuickTimePer1MPix", 0.4 },
        { "clipboardImageTimePer1MPix", 1.0 },
        { "clipboardImageQuickTimePer1MPix", 0.4 },
        { "saveInPhotosTimePer1MPix", 1.0 },
        { "autosave", 0 },
        { "lastPhotoFilename", "" },
    };
    return Value(std::move(d));
}

int X::cameraPosition() const
{
    // lock keeps the controller alive during the call. It gives null when none was set or the
    // controller is gone, and the answer is then the back camera.
    if (auto controller = m_cameraController.lock())
        return controller->getCameraPosition();
    return 1;
}

} // namespace core
