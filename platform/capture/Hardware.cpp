/*
 * Turns a device profile into a list of simulated cameras and a microphone, and keeps that list
 * together with the switches that make capture steps fail. The model string picks picture sizes
 * from built-in tables, the sizes become camera descriptions, and configuring wraps those in
 * device objects that point back to their owner. One mutex covers the list, the disconnected marks
 * and the switches, so one thread can change them while another reads. Disconnecting only marks a
 * device and leaves it in the list, and notifications go out once the mutex is released.
 */
#include "platform/capture/Hardware.h"

#include <algorithm>

#include "platform/capture/Sensor.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/Device.h"

namespace capture {

using geometry::Size;

namespace {

// A string shorter than the prefix compares unequal, so short model names need no length check
// first.
bool startsWith(std::string const& s, std::string_view prefix) { return s.compare(0, prefix.size(), prefix) == 0; }

struct ModelFacts {
    Size still; // landscape
    Size videoHigh, videoMedium, videoLow;
    Size photoFrames; // frames of the Photo preset
    double fNumber = 2.8;
};

// The model's quality tables, turned landscape.
ModelFacts factsFor(ui::DeviceProfile const& profile)
{
    std::string const& model = profile.model;
    // The family keys: seven characters of a long model string, else five ("iPod4,1" is "iPod4").
    std::string const key7 = model.size() >= 8 ? model.substr(0, 7) : model.size() < 5 ? "?" : model.substr(0, 5);
    // The two keys differ only for strings of eight characters or more: "iPhone4,1" gives
    // "iPhone4" and "iPhon", while "iPad2,1" gives "iPad2" twice. Below five characters both are
    // "?", which matches no family.
    std::string const key5 = model.size() >= 5 ? model.substr(0, 5) : "?";
    bool const retina = profile.scale >= 2;
    bool const iPod = startsWith(model, "iPod") && key7 != "iPod5";
    bool const iPad = startsWith(model, "iPad");
    bool const iPad3 = key5 == "iPad3" || key5 == "iPad4";
    bool const fourS = key7 == "iPhone4" || key7 == "iPhone5" || key7 == "iPod5";

    ModelFacts f;
    // A model that no branch names, the "?" of a short string included, ends at 2592 by 1936.
    if (model == "iPhone1,1" || model == "iPhone1,2")
        f.still = { 1600, 1200 };
    else if (key7 == "iPhone2")
        f.still = { 2048, 1536 };
    else if (key7 == "iPhone4" || key7 == "iPhone5")
        f.still = { 3264, 2448 };
    else if (key7 == "iPod4" || key5 == "iPad2")
        f.still = { 960, 720 };
    else
        f.still = { 2592, 1936 };

    // The family is tested before the screen scale: "iPhone4,1" gets 1920 by 1080, while
    // "iPhone3,1" at scale 2 falls through to 1280 by 720.
    if (iPad3 || fourS)
        f.videoHigh = { 1920, 1080 }, f.videoMedium = { 1280, 720 }, f.videoLow = { 640, 480 };
    else if (retina)
        f.videoHigh = { 1280, 720 }, f.videoMedium = { 640, 480 }, f.videoLow = { 480, 360 };
    else
        f.videoHigh = { 640, 480 }, f.videoMedium = { 480, 360 }, f.videoLow = { 192, 144 };

    if (iPad || iPod)
        f.photoFrames = { 960, 720 };
    else if (retina)
        f.photoFrames = { 852, 640 };
    else
        f.photoFrames = { 640, 480 };
    f.fNumber = fourS ? 2.4 : 2.8;
    return f;
}

} // namespace

// The back camera comes before the front one, and the result is empty when the profile has no
// capture session, even if it lists cameras.
std::vector<CameraDescription> CameraDescription::forProfile(ui::DeviceProfile const& profile)
{
    std::vector<CameraDescription> cameras;
    if (!profile.captureSessionAvailable)
        return cameras;
    ModelFacts const f = factsFor(profile);
    if (profile.hasBackCamera) {
        CameraDescription back;
        back.position = DevicePosition::Back;
        back.stillSize = f.still;
        back.presets = {
            { std::string(Preset::Photo), f.photoFrames },
            { std::string(Preset::High), f.videoHigh },
            { std::string(Preset::Medium), f.videoMedium },
            { std::string(Preset::Low), f.videoLow },
            { std::string(Preset::VGA640x480), { 640, 480 } },
        };
        // The 720p preset exists only where High is at least that wide, so a model whose High is
        // 640 by 480 has no such key in the map.
        if (f.videoHigh.width >= 1280)
            back.presets[std::string(Preset::HD1280x720)] = { 1280, 720 };
        back.hasFlash = back.hasTorch = profile.hasFlash;
        back.hasFocus = profile.hasFocus;
        back.fNumber = f.fNumber;
        cameras.push_back(back);
    }
    if (profile.hasFrontCamera) {
        // The front cameras are VGA sensors with a fixed focus and no flash.
        CameraDescription front;
        front.position = DevicePosition::Front;
        front.stillSize = { 640, 480 };
        front.presets = {
            { std::string(Preset::Photo), { 640, 480 } },
            { std::string(Preset::High), { 640, 480 } },
            { std::string(Preset::Medium), { 480, 360 } },
            { std::string(Preset::Low), { 192, 144 } },
            { std::string(Preset::VGA640x480), { 640, 480 } },
        };
        front.fNumber = 2.4;
        cameras.push_back(front);
    }
    return cameras;
}

// The static is built once, on the first call, even if threads race for it. It is never deleted,
// so the plain pointer each device holds to it stays valid until the process ends.
Hardware& Hardware::current()
{
    static Hardware* hardware = [] {
        auto* h = new Hardware;
        h->configure(ui::Device::current().profile());
        return h;
    }();
    return *hardware;
}

Hardware::Hardware()
    : m_sensor(std::make_unique<SimulatedSensor>())
{
}

// Defined here because destroying the sensor needs its full type, which the header only declares.
Hardware::~Hardware() = default;

void Hardware::configure(ui::DeviceProfile const& profile)
{
    configure(CameraDescription::forProfile(profile), profile.captureSessionAvailable, profile.systemVersionNumber());
}

// Replaces the device list without posting any notification. A device still held from the earlier
// list stays alive through its shared pointer, but isConnected() is then false for it.
void Hardware::configure(std::vector<CameraDescription> cameras, bool microphone, double systemVersion)
{
    std::lock_guard lock(m_mutex);
    m_devices.clear();
    m_disconnected.clear();
    for (auto& description : cameras) {
        bool const back = description.position == DevicePosition::Back;
        // The number keeps counting across calls, so an id is not reused: a first setup may give
        // camera-1, camera-2 and microphone-3, and the next one starts at camera-4.
        std::string id = "camera-" + std::to_string(m_nextDeviceNumber++);
        m_devices.push_back(std::make_shared<CaptureDevice>(this, id, back ? "Back Camera" : "Front Camera", MediaType::Video,
            description.position, std::make_shared<CameraDescription const>(description)));
    }
    // The microphone has no camera description and an unspecified position; refusesInput() relies
    // on its media type instead.
    if (microphone)
        m_devices.push_back(std::make_shared<CaptureDevice>(this, "microphone-" + std::to_string(m_nextDeviceNumber++),
            "Microphone", MediaType::Audio, DevicePosition::Unspecified, nullptr));
    m_systemVersion = systemVersion;
    m_refuseBack = m_refuseFront = m_refuseAudio = m_refuseOutputs = m_lockFails = false;
    m_stillError.reset();
    m_recordingError.reset();
    m_extraPadding = 0;
}

// Returns a copy in list order, so a caller can walk it without the lock while devices come and
// go.
std::vector<std::shared_ptr<CaptureDevice>> Hardware::devices() const
{
    std::lock_guard lock(m_mutex);
    std::vector<std::shared_ptr<CaptureDevice>> result;
    for (auto& d : m_devices)
        if (std::find(m_disconnected.begin(), m_disconnected.end(), d.get()) == m_disconnected.end())
            result.push_back(d);
    return result;
}

double Hardware::systemVersion() const
{
    std::lock_guard lock(m_mutex);
    return m_systemVersion;
}

// Every position other than Front, Unspecified included, sets the back camera's switch.
void Hardware::setRefuseInput(DevicePosition position, bool refuse)
{
    std::lock_guard lock(m_mutex);
    (position == DevicePosition::Front ? m_refuseFront : m_refuseBack) = refuse;
}
void Hardware::setRefuseAudioInput(bool refuse)
{
    std::lock_guard lock(m_mutex);
    m_refuseAudio = refuse;
}
void Hardware::setRefuseOutputs(bool refuse)
{
    std::lock_guard lock(m_mutex);
    m_refuseOutputs = refuse;
}
void Hardware::setLockFails(bool fail)
{
    std::lock_guard lock(m_mutex);
    m_lockFails = fail;
}
void Hardware::setStillError(std::optional<foundation::Error> error)
{
    std::lock_guard lock(m_mutex);
    m_stillError = std::move(error);
}
void Hardware::setRecordingError(std::optional<foundation::Error> error)
{
    std::lock_guard lock(m_mutex);
    m_recordingError = std::move(error);
}

bool Hardware::refusesInput(CaptureDevice const& device) const
{
    std::lock_guard lock(m_mutex);
    // Audio must be tested first: the microphone's position is not Front, so it would otherwise
    // read the back camera's switch.
    if (device.mediaType() == MediaType::Audio)
        return m_refuseAudio;
    return device.position() == DevicePosition::Front ? m_refuseFront : m_refuseBack;
}
bool Hardware::refusesOutputs() const
{
    std::lock_guard lock(m_mutex);
    return m_refuseOutputs;
}
bool Hardware::lockFails() const
{
    std::lock_guard lock(m_mutex);
    return m_lockFails;
}
// Reading does not clear the error. It stays until it is set to an empty optional or configure()
// runs.
std::optional<foundation::Error> Hardware::stillError() const
{
    std::lock_guard lock(m_mutex);
    return m_stillError;
}
std::optional<foundation::Error> Hardware::recordingError() const
{
    std::lock_guard lock(m_mutex);
    return m_recordingError;
}

void Hardware::disconnectDevice(std::shared_ptr<CaptureDevice> const& device)
{
    if (!device)
        return;
    {
        std::lock_guard lock(m_mutex);
        if (std::find(m_disconnected.begin(), m_disconnected.end(), device.get()) == m_disconnected.end())
            m_disconnected.push_back(device.get());
    }
    // Posted outside the lock, because observers run on this thread and may call devices() or
    // isConnected(), which take the same non-recursive mutex. Disconnecting a device twice marks
    // it once but posts twice.
    foundation::NotificationCenter::defaultCenter().post(kDeviceWasDisconnectedNotification, device.get());
}

void Hardware::connectDevice(std::shared_ptr<CaptureDevice> const& device)
{
    if (!device)
        return;
    {
        std::lock_guard lock(m_mutex);
        // A known device was never taken out of the list, so dropping the mark brings it back at
        // its old place; only an unknown one goes to the end.
        std::erase(m_disconnected, device.get());
        if (std::find(m_devices.begin(), m_devices.end(), device) == m_devices.end())
            m_devices.push_back(device);
    }
    foundation::NotificationCenter::defaultCenter().post(kDeviceWasConnectedNotification, device.get());
}

// Devices are compared by address, so an equal description or name does not count.
bool Hardware::isConnected(CaptureDevice const& device) const
{
    std::lock_guard lock(m_mutex);
    bool const known = std::any_of(m_devices.begin(), m_devices.end(), [&](auto& d) { return d.get() == &device; });
    return known && std::find(m_disconnected.begin(), m_disconnected.end(), &device) == m_disconnected.end();
}

// The sensor pointer is set in the constructor and not replaced, so it is read without the mutex.
foundation::Result<void> Hardware::setCameraSource(std::string const& path) { return m_sensor->setSource(path); }
void Hardware::clearCameraSource() { m_sensor->clearSource(); }

void Hardware::setExtraRowPadding(std::size_t bytes)
{
    std::lock_guard lock(m_mutex);
    m_extraPadding = bytes;
}
std::size_t Hardware::extraRowPadding() const
{
    std::lock_guard lock(m_mutex);
    return m_extraPadding;
}

} // namespace capture
