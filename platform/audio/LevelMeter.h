// LevelMeter: the microphone's level as a linear peak from 0 to 1, the loudest since the last read.
// It listens on an OpenAL Soft capture device (mono, 16 bits), whose samples are read on the
// calling thread at each read, so no thread shares the peak; or, once tests or the driver switch
// the process to the injected input, on a stand-in microphone that hears the peaks they inject.
//
// Stopped --start(), a device or the injected input opens--> Listening --stop()--> Stopped
// A start that cannot open a device stays Stopped and logs why.
// Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/foundation/Result.h"

namespace audio {

class LevelMeter {
public:
    static constexpr int kSampleRate = 22050;

    // A meter on a named capture device (empty: the default one); nothing opens before start().
    static std::unique_ptr<LevelMeter> create(std::string captureDevice = {});
    ~LevelMeter();
    LevelMeter(LevelMeter const&) = delete;
    LevelMeter& operator=(LevelMeter const&) = delete;

    // Whether it listens afterwards.
    bool start();
    void stop();
    bool isListening() const { return m_listening; }

    // The loudest level since the last read (or since start), 0 to 1; 0 while not listening.
    float peakPower();

    // The process's microphone: the capture device (the default) or the injected stand-in.
    static void useInjectedInput(bool);
    static bool usesInjectedInput();
    // A sound the stand-in hears now, by its peak from 0 to 1 (NaN, infinity and anything outside
    // refused with an error); every meter listening to it reports it in its next read, and a
    // read with no sound since the last one gives 0.
    static foundation::Result<void> injectPeak(double peak);

private:
    explicit LevelMeter(std::string captureDevice);
    float readCapture();

    std::string m_deviceName;
    void* m_capture = nullptr; // ALCdevice opened for capture
    bool m_listening = false;
    bool m_injected = false;   // listening to the stand-in
    double m_injectedPeak = 0; // the loudest injected peak since the last read
    std::vector<std::int16_t> m_samples;
};

} // namespace audio
