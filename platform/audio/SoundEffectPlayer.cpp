// SoundEffectPlayer on OpenAL Soft. Each player has its own device and context; the context is
// made current before every AL call because currency is process-wide.
#include "platform/audio/SoundEffectPlayer.h"

#include <algorithm>

#include <AL/al.h>
#include <AL/alc.h>
#include <AL/alext.h>

#include "platform/audio/AudioSession.h"
#include "platform/audio/SoundDecoder.h"
#include "platform/foundation/AppPaths.h"
#include "platform/foundation/Files.h"
#include "platform/foundation/Log.h"

namespace audio {

using foundation::Error;
using foundation::Result;

namespace {

ALCdevice* asDevice(void* device) { return static_cast<ALCdevice*>(device); }
ALCcontext* asContext(void* context) { return static_cast<ALCcontext*>(context); }

// A name holding a slash is taken as a path and comes back unchanged; any other is split for the
// bundle lookup. With "beep.aif" and the extension "aif", the name keeps 8 - 3 - 1 = 4 characters,
// "beep"; the extra one is the dot.
std::string resolveSoundPath(std::string const& fileName)
{
    if (fileName.find('/') != std::string::npos)
        return fileName;
    auto extension = foundation::pathExtension(fileName);
    auto name = extension.empty() ? fileName : fileName.substr(0, fileName.size() - extension.size() - 1);
    return foundation::AppPaths::pathForResource(name, extension);
}

} // namespace

SoundEffectPlayer& SoundEffectPlayer::shared()
{
    // The reference is valid even when the device failed to open, because create() then still
    // returns a player, one that is merely silent.
    static std::unique_ptr<SoundEffectPlayer> player = create();
    return *player;
}

std::unique_ptr<SoundEffectPlayer> SoundEffectPlayer::create(std::string const& deviceName, int voiceCount)
{
    // The constructor is private, so make_unique could not reach it. At least one voice is asked
    // for, because playSound() takes over the oldest voice and needs one to exist.
    return std::unique_ptr<SoundEffectPlayer>(new SoundEffectPlayer(deviceName, std::max(1, voiceCount)));
}

SoundEffectPlayer::SoundEffectPlayer(std::string const& deviceName, int voiceCount)
{
    // A null name makes OpenAL open the default device.
    ALCdevice* device = alcOpenDevice(deviceName.empty() ? nullptr : deviceName.c_str());
    if (!device) {
        foundation::log("cannot open the audio device" + (deviceName.empty() ? std::string() : " \"" + deviceName + "\"")
            + ": sounds are off");
        // Returning here leaves m_device null and the pool empty, so voiceCount() is 0. The other
        // methods test m_device before they touch AL.
        return;
    }
    ALCcontext* context = alcCreateContext(device, nullptr);
    if (!context || !alcMakeContextCurrent(context)) {
        foundation::log("cannot make an audio context: sounds are off");
        // The context has to go first: alcCloseDevice() refuses a device that still has contexts.
        if (context)
            alcDestroyContext(context);
        alcCloseDevice(device);
        return;
    }
    // The members are set only after both steps succeeded, so a non-null m_device implies a
    // context too.
    m_device = device;
    m_context = context;
    m_voices.resize(static_cast<std::size_t>(voiceCount));
    for (auto& voice : m_voices) {
        alGenSources(1, &voice.source);
        // Positions are taken relative to the listener, so the default position of zero plays
        // centred wherever the listener is.
        alSourcei(voice.source, AL_SOURCE_RELATIVE, AL_TRUE);
    }
    // AL keeps the first error until it is read, so one check covers the whole loop.
    if (alGetError() != AL_NO_ERROR)
        foundation::log("audio: could not make every voice");
}

SoundEffectPlayer::~SoundEffectPlayer()
{
    if (!m_device)
        return;
    alcMakeContextCurrent(asContext(m_context));
    // Sources go before buffers, because AL does not delete a buffer that is still attached to a
    // source.
    for (auto& voice : m_voices) {
        alSourceStop(voice.source);
        alDeleteSources(1, &voice.source);
    }
    for (auto& [key, buffer] : m_buffers)
        alDeleteBuffers(1, &buffer);
    // The context is released first, since a current context must not be destroyed.
    alcMakeContextCurrent(nullptr);
    alcDestroyContext(asContext(m_context));
    alcCloseDevice(asDevice(m_device));
}

Result<void> SoundEffectPlayer::loadSound(std::string const& key, std::string const& fileName)
{
    if (m_buffers.contains(key))
        return {};
    if (!m_device)
        return Error::make("audio", 3, "cannot load sound \"" + fileName + "\": no audio device");
    auto path = resolveSoundPath(fileName);
    if (path.empty()) {
        foundation::log("cannot load sound \"" + fileName + "\": not in the bundle");
        return Error::make("audio", 2, "cannot load sound \"" + fileName + "\": not in the bundle");
    }
    auto sound = decodeSoundFile(path);
    if (!sound.has_value()) {
        foundation::log(sound.error().message);
        return sound.release_error();
    }
    alcMakeContextCurrent(asContext(m_context));
    // Reading the error clears anything left by earlier calls, so the check below speaks only for
    // this buffer.
    alGetError();
    ALuint buffer = 0;
    alGenBuffers(1, &buffer);
    // AL wants the size in bytes: 1000 stereo frames are 2000 samples, so 4000 bytes. It copies
    // the data, so the decoded sound may go when this method returns.
    alBufferData(buffer, sound->channels == 2 ? AL_FORMAT_STEREO16 : AL_FORMAT_MONO16, sound->samples.data(),
        static_cast<ALsizei>(sound->samples.size() * sizeof(std::int16_t)), sound->sampleRate);
    if (alGetError() != AL_NO_ERROR) {
        alDeleteBuffers(1, &buffer);
        foundation::log("cannot load sound \"" + fileName + "\": the device refused its samples");
        return Error::make("audio", 4, "cannot load sound \"" + fileName + "\": the device refused its samples");
    }
    m_buffers.emplace(key, buffer);
    return {};
}

// Picks a voice, sets every source property anew so that nothing remains from the voice's last
// sound, and returns the index used. The call does not wait for the sound to end.
std::optional<int> SoundEffectPlayer::playSound(std::string const& key, float gain, float pitch, geometry::Point position,
    bool loops, int voice)
{
    if (!m_device || !m_active)
        return std::nullopt;
    auto buffer = m_buffers.find(key);
    if (buffer == m_buffers.end())
        return std::nullopt;
    alcMakeContextCurrent(asContext(m_context));

    // A voice within the pool is used as asked, even if it is playing. Anything else, such as -1,
    // or 16 in a pool of 16, starts the search for a free one.
    int chosen = voice;
    if (chosen < 0 || chosen >= voiceCount()) {
        chosen = -1;
        for (int i = 0; i < voiceCount() && chosen < 0; ++i) {
            if (!isVoicePlaying(i))
                chosen = i;
        }
        if (chosen < 0) {
            // The lowest play serial is the oldest start: with serials 7, 5 and 9, voice 1 is
            // taken over. Looping sounds get no exemption.
            auto oldest = std::min_element(m_voices.begin(), m_voices.end(),
                [](Voice const& a, Voice const& b) { return a.started < b.started; });
            chosen = static_cast<int>(oldest - m_voices.begin());
        }
    }
    auto& slot = m_voices[static_cast<std::size_t>(chosen)];
    // AL rejects a new buffer on a source that is playing or paused, so the stop must come first.
    alSourceStop(slot.source);
    alSourcei(slot.source, AL_BUFFER, static_cast<ALint>(buffer->second));
    alSourcef(slot.source, AL_GAIN, gain);
    // AL accepts only a positive pitch, so zero and below play at normal pitch.
    alSourcef(slot.source, AL_PITCH, pitch > 0 ? pitch : 1.0f);
    alSource3f(slot.source, AL_POSITION, static_cast<float>(position.x), static_cast<float>(position.y), 0);
    alSourcei(slot.source, AL_LOOPING, loops ? AL_TRUE : AL_FALSE);
    alSourcePlay(slot.source);
    // The serial is raised before use, so the first play gets 1 and 0 stays the mark of an unused
    // voice.
    slot.started = ++m_serial;
    slot.key = key;
    // The record holds the pitch as passed in, before the replacement above, but the voice that
    // was really chosen.
    if (m_recordsPlayed)
        m_played.push_back({ key, gain, pitch, position, loops, chosen });
    return chosen;
}

void SoundEffectPlayer::stopSound(std::string const& key)
{
    if (!m_device)
        return;
    alcMakeContextCurrent(asContext(m_context));
    for (auto& voice : m_voices) {
        // A voice keeps its key after its sound ends, and stopping it again does nothing. A voice
        // taken over carries the new key, so the old key no longer stops it.
        if (voice.key == key)
            alSourceStop(voice.source);
    }
}

bool SoundEffectPlayer::isVoicePlaying(int voice) const
{
    if (!m_device || voice < 0 || voice >= voiceCount())
        return false;
    alcMakeContextCurrent(asContext(m_context));
    // If the query fails, the voice reads as stopped. A paused voice counts as playing, so the
    // search in playSound() passes it over.
    ALint state = AL_STOPPED;
    alGetSourcei(m_voices[static_cast<std::size_t>(voice)].source, AL_SOURCE_STATE, &state);
    return state == AL_PLAYING || state == AL_PAUSED;
}

void SoundEffectPlayer::setVolume(float volume)
{
    // The value is kept even without a device, so volume() still reports it; 1.5 is stored as 1.
    m_volume = std::clamp(volume, 0.0f, 1.0f);
    if (!m_device)
        return;
    alcMakeContextCurrent(asContext(m_context));
    alListenerf(AL_GAIN, m_volume);
}

void SoundEffectPlayer::activateAudioSession(bool playAndRecord)
{
    auto& session = AudioSession::shared();
    session.setCategory(playAndRecord ? AudioCategory::PlayAndRecord : AudioCategory::Playback);
    session.setActive(true);
    // The device is resumed only when coming back from the inactive state. Pausing is an OpenAL
    // Soft extension, so its functions are looked up at run time and skipped where absent.
    if (!m_active && m_device && alcIsExtensionPresent(asDevice(m_device), "ALC_SOFT_pause_device")) {
        auto resume = reinterpret_cast<LPALCDEVICERESUMESOFT>(alcGetProcAddress(asDevice(m_device), "alcDeviceResumeSOFT"));
        if (resume)
            resume(asDevice(m_device));
    }
    m_active = true;
}

void SoundEffectPlayer::deactivateAudioSession()
{
    AudioSession::shared().setActive(false);
    if (m_active && m_device) {
        alcMakeContextCurrent(asContext(m_context));
        // The voices are stopped before the pause; otherwise their sounds would carry on from
        // where they were once the device resumes.
        for (auto& voice : m_voices)
            alSourceStop(voice.source);
        if (alcIsExtensionPresent(asDevice(m_device), "ALC_SOFT_pause_device")) {
            auto pause = reinterpret_cast<LPALCDEVICEPAUSESOFT>(alcGetProcAddress(asDevice(m_device), "alcDevicePauseSOFT"));
            if (pause)
                pause(asDevice(m_device));
        }
    }
    m_active = false;
}

} // namespace audio
