// AudioPlayer: one sound file played on OpenAL Soft. Made from a file, which is decoded at once
// (a bundle resource by name and extension, or a path holding a "/"); prepared (device, context,
// buffer) on prepareToPlay() or the first play(); played from the start; stopped.
//
// Made --prepareToPlay()--> Prepared --play()--> Playing --stop() or the end--> Prepared
// Without an audio device (logged) prepareToPlay() and play() answer false and nothing plays.
// Main thread only.
#pragma once

#include <memory>
#include <string>

#include "platform/audio/SoundDecoder.h"
#include "platform/foundation/Result.h"

namespace audio {

class AudioPlayer {
public:
    // initWithContentsOfURL:error: — a missing or undecodable file is an error.
    static foundation::Result<std::unique_ptr<AudioPlayer>> create(std::string const& fileName);
    ~AudioPlayer();
    AudioPlayer(AudioPlayer const&) = delete;
    AudioPlayer& operator=(AudioPlayer const&) = delete;

    std::string const& fileName() const { return m_fileName; }
    double duration() const { return m_sound.duration(); }

    bool prepareToPlay();
    bool isPrepared() const { return m_buffer != 0; }
    // From the start; false when it cannot play (no device).
    bool play();
    // Halts the sound and rewinds it; the player stays prepared.
    void stop();
    bool isPlaying() const;

private:
    AudioPlayer(std::string fileName, PcmSound sound);

    std::string m_fileName;
    PcmSound m_sound;
    void* m_device = nullptr;  // ALCdevice
    void* m_context = nullptr; // ALCcontext
    unsigned m_source = 0;
    unsigned m_buffer = 0;
    bool m_deviceFailed = false; // tried once and logged
};

} // namespace audio
