// SoundEffectPlayer: short sounds loaded once under a key and played on a fixed pool of OpenAL
// voices. Play returns at once; a second play of a key overlaps the first on another voice, and
// when every voice is busy the one started longest ago is taken over.
//
// Active --deactivateAudioSession()--> Inactive --activateAudioSession(...)--> Active
// Active: plays start. Inactive: the device is paused and plays do nothing.
// Without a device (it failed to open, logged once) loads fail and plays do nothing.
// Main thread only.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/Result.h"
#include "platform/geometry/Geometry.h"

namespace audio {

// A sound started, as recorded for the driver and the tests.
struct PlayedSound {
    std::string key;
    float gain = 1;
    float pitch = 1;
    geometry::Point position;
    bool loops = false;
    int voice = 0;
};

class SoundEffectPlayer {
public:
    static constexpr int kNextFreeVoice = -1;
    static constexpr int kDefaultVoiceCount = 16;

    // The process's player on the default device, made on first use.
    static SoundEffectPlayer& shared();
    // A player on a named device (empty: the default one).
    static std::unique_ptr<SoundEffectPlayer> create(std::string const& deviceName = {}, int voiceCount = kDefaultVoiceCount);
    ~SoundEffectPlayer();
    SoundEffectPlayer(SoundEffectPlayer const&) = delete;
    SoundEffectPlayer& operator=(SoundEffectPlayer const&) = delete;

    bool hasDevice() const { return m_device != nullptr; }
    int voiceCount() const { return static_cast<int>(m_voices.size()); }

    // Decodes the file (a bundle resource by name and extension, or a path holding a "/") and
    // keeps it under the key. A key already loaded stays as it is and its file is not read.
    foundation::Result<void> loadSound(std::string const& key, std::string const& fileName);
    bool isLoaded(std::string const& key) const { return m_buffers.contains(key); }

    // Starts the key's sound; the voice used, or nothing when the key is unknown, the session is
    // inactive or there is no device.
    std::optional<int> playSound(std::string const& key, float gain = 1, float pitch = 1, geometry::Point position = {},
        bool loops = false, int voice = kNextFreeVoice);
    void stopSound(std::string const& key); // every voice playing the key
    bool isVoicePlaying(int voice) const;

    void setVolume(float volume); // the listener's gain, 0 to 1
    float volume() const { return m_volume; }

    // Makes the shared audio session active with the play-and-record category or plainly
    // (playback), and resumes the device.
    void activateAudioSession(bool playAndRecord);
    // Stops claiming audio: every voice stops and the device pauses.
    void deactivateAudioSession();
    bool isSessionActive() const { return m_active; }

    // Every sound started while recording is on, in order. Off unless asked for, so that a
    // running app does not keep a record of every sound it ever played.
    void setRecordsPlayedSounds(bool records) { m_recordsPlayed = records; }
    bool recordsPlayedSounds() const { return m_recordsPlayed; }
    std::vector<PlayedSound> const& playedSounds() const { return m_played; }
    void clearPlayedSounds() { m_played.clear(); }

private:
    SoundEffectPlayer(std::string const& deviceName, int voiceCount);

    struct Voice {
        unsigned source = 0;
        std::uint64_t started = 0; // play serial; 0: never
        std::string key;
    };

    void* m_device = nullptr;  // ALCdevice
    void* m_context = nullptr; // ALCcontext
    std::vector<Voice> m_voices;
    std::map<std::string, unsigned, std::less<>> m_buffers; // key -> AL buffer
    std::vector<PlayedSound> m_played;
    std::uint64_t m_serial = 0;
    float m_volume = 1;
    bool m_active = true;
    bool m_recordsPlayed = false;
};

} // namespace audio
