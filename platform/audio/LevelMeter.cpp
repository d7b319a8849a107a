/*
 * Measures the loudest input since the last read, taken from an OpenAL capture device or from
 * injected peaks. start() picks the source: with the process-wide switch on, the meter adds the
 * address of its own peak to a shared list, and injectPeak() raises each peak listed there;
 * otherwise it opens a capture device, whose waiting samples peakPower() drains. stop() undoes
 * whichever was picked. Flipping the switch later does not move a meter that is already listening.
 */
#include "platform/audio/LevelMeter.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <sstream>

#include <AL/al.h>
#include <AL/alc.h>

#include "platform/foundation/Log.h"

namespace audio {

namespace {

ALCdevice* asDevice(void* device) { return static_cast<ALCdevice*>(device); }

// The stand-in microphone and the meters listening to it; main thread only.
struct InjectedInput {
    bool inUse = false;
    // These point into the meters themselves, so a meter must leave the list before it is
    // destroyed; its destructor calls stop() for that.
    std::vector<double*> listeners; // each meter's peak since its last read
};

InjectedInput& injected()
{
    static InjectedInput input;
    return input;
}

} // namespace

std::unique_ptr<LevelMeter> LevelMeter::create(std::string captureDevice)
{
    return std::unique_ptr<LevelMeter>(new LevelMeter(std::move(captureDevice)));
}

LevelMeter::LevelMeter(std::string captureDevice)
    : m_deviceName(std::move(captureDevice))
{
}

LevelMeter::~LevelMeter() { stop(); }

bool LevelMeter::start()
{
    if (m_listening)
        return true;
    if (injected().inUse) {
        m_injected = true;
        m_injectedPeak = 0;
        injected().listeners.push_back(&m_injectedPeak);
        m_listening = true;
        return true;
    }
    // A second of samples: polls come a few times a second, and older samples are not needed.
    ALCdevice* device = alcCaptureOpenDevice(m_deviceName.empty() ? nullptr : m_deviceName.c_str(), kSampleRate, AL_FORMAT_MONO16,
        kSampleRate);
    if (!device) {
        // getenv() gives null for an unset variable, so the drivers are named in the message only
        // when there are some.
        auto const* drivers = std::getenv("ALSOFT_DRIVERS");
        foundation::log("level meter: cannot open the capture device"
            + (m_deviceName.empty() ? std::string() : " \"" + m_deviceName + "\"")
            + (drivers ? std::string(" (audio drivers \"") + drivers + "\")" : std::string()) + ": not listening");
        return false;
    }
    alcCaptureStart(device);
    // alcCaptureStart() returns nothing; a failure shows only in the device's error state.
    if (alcGetError(device) != ALC_NO_ERROR) {
        foundation::log("level meter: the capture device would not start: not listening");
        alcCaptureCloseDevice(device);
        return false;
    }
    m_capture = device;
    m_listening = true;
    return true;
}

void LevelMeter::stop()
{
    if (!m_listening)
        return;
    if (m_injected) {
        std::erase(injected().listeners, &m_injectedPeak);
        m_injected = false;
        m_injectedPeak = 0;
    }
    if (m_capture) {
        alcCaptureStop(asDevice(m_capture));
        alcCaptureCloseDevice(asDevice(m_capture));
        m_capture = nullptr;
    }
    m_listening = false;
}

float LevelMeter::peakPower()
{
    if (!m_listening)
        return 0;
    if (m_injected) {
        auto peak = static_cast<float>(m_injectedPeak);
        // Resetting on read makes each meter report an injected peak once.
        m_injectedPeak = 0;
        return peak;
    }
    return readCapture();
}

float LevelMeter::readCapture()
{
    ALCdevice* device = asDevice(m_capture);
    ALCint available = 0;
    alcGetIntegerv(device, ALC_CAPTURE_SAMPLES, 1, &available);
    int peak = 0;
    // Drains what was waiting when the count was taken, in pieces of up to 4096: 10000 samples are
    // read as 4096, 4096 and 1808. With nothing waiting the peak is 0.
    while (available > 0) {
        auto count = std::min<ALCint>(available, 4096);
        m_samples.resize(static_cast<std::size_t>(count));
        alcCaptureSamples(device, m_samples.data(), count);
        for (auto sample : m_samples)
            peak = std::max(peak, std::abs(int(sample)));
        available -= count;
    }
    // The sample -32768 has magnitude 32768, which would give slightly more than 1, hence the cap.
    return std::min(1.0f, static_cast<float>(peak) / 32767.0f);
}

void LevelMeter::useInjectedInput(bool use) { injected().inUse = use; }

bool LevelMeter::usesInjectedInput() { return injected().inUse; }

foundation::Result<void> LevelMeter::injectPeak(double peak)
{
    // NaN fails both comparisons, so it needs the isfinite() test to be refused.
    if (!std::isfinite(peak) || peak < 0 || peak > 1) {
        std::ostringstream message;
        message << "level meter: injected peak " << peak << " refused: a peak is a number from 0 to 1";
        foundation::log(message.str());
        return foundation::Error::make("audio", 5, message.str());
    }
    // Keeps the loudest until the read: 0.3 followed by 0.2 reads as 0.3. With no listeners the
    // peak is dropped and the call still succeeds.
    for (double* pending : injected().listeners)
        *pending = std::max(*pending, peak);
    return {};
}

} // namespace audio
