// AudioPlayer on OpenAL Soft: its own device and context, made current before every AL call
// because currency is process-wide (the sound-effect player does the same).
#include "platform/audio/AudioPlayer.h"

#include <AL/al.h>
#include <AL/alc.h>

#include "platform/foundation/AppPaths.h"
#include "platform/foundation/Files.h"
#include "platform/foundation/Log.h"

namespace audio {

namespace {

ALCdevice* asDevice(void* device) { return static_cast<ALCdevice*>(device); }
ALCcontext* asContext(void* context) { return static_cast<ALCcontext*>(context); }

std::string resolvePath(std::string const& fileName)
{
    if (fileName.find('/') != std::string::npos)
        return fileName;
    auto extension = foundation::pathExtension(fileName);
    // The extra 1 drops the dot: "tap.wav" has the extension "wav", so 7 - 3 - 1 leaves the 3
    // characters "tap".
    auto name = extension.empty() ? fileName : fileName.substr(0, fileName.size() - extension.size() - 1);
    return foundation::AppPaths::pathForResource(name, extension);
}

} // namespace

foundation::Result<std::unique_ptr<AudioPlayer>> AudioPlayer::create(std::string const& fileName)
{
    auto path = resolvePath(fileName);
    if (path.empty())
        return foundation::Error::make("audio", 2, "cannot open sound \"" + fileName + "\": not in the bundle");
    auto sound = TRY(decodeSoundFile(path));
    return std::unique_ptr<AudioPlayer>(new AudioPlayer(fileName, std::move(sound)));
}

AudioPlayer::AudioPlayer(std::string fileName, PcmSound sound)
    : m_fileName(std::move(fileName))
    , m_sound(std::move(sound))
{
}

AudioPlayer::~AudioPlayer()
{
    // m_device is stored only once a context exists and is current, so a null device means there
    // is no context, source or buffer to release.
    if (!m_device)
        return;
    alcMakeContextCurrent(asContext(m_context));
    alSourceStop(m_source);
    // The source goes before the buffer, because OpenAL refuses to delete a buffer that is still
    // attached to a source. The context then stops being current before it is destroyed, and the
    // device closes last.
    alDeleteSources(1, &m_source);
    if (m_buffer)
        alDeleteBuffers(1, &m_buffer);
    alcMakeContextCurrent(nullptr);
    alcDestroyContext(asContext(m_context));
    alcCloseDevice(asDevice(m_device));
}

bool AudioPlayer::prepareToPlay()
{
    if (m_buffer)
        return true;
    if (!m_device) {
        // A failed opening is remembered, so later calls answer false without trying the device or
        // logging again.
        if (m_deviceFailed)
            return false;
        ALCdevice* device = alcOpenDevice(nullptr);
        ALCcontext* context = device ? alcCreateContext(device, nullptr) : nullptr;
        if (!context || !alcMakeContextCurrent(context)) {
            foundation::log("audio player for \"" + m_fileName
                + "\": " + (device ? "cannot make an audio context" : "cannot open the audio device") + ", it stays silent");
            // The context can exist here when only making it current failed. It has to go before
            // the device it was created on.
            if (context)
                alcDestroyContext(context);
            if (device)
                alcCloseDevice(device);
            m_deviceFailed = true;
            return false;
        }
        m_device = device;
        m_context = context;
        alGenSources(1, &m_source);
        // The position, left at the origin, is taken relative to the listener, so the sound has no
        // distance loss wherever the listener is.
        alSourcei(m_source, AL_SOURCE_RELATIVE, AL_TRUE);
    }
    alcMakeContextCurrent(asContext(m_context));
    // Clears any earlier error, so that the check below speaks only for creating and filling this
    // buffer.
    alGetError();
    ALuint buffer = 0;
    alGenBuffers(1, &buffer);
    alBufferData(buffer, m_sound.channels == 2 ? AL_FORMAT_STEREO16 : AL_FORMAT_MONO16, m_sound.samples.data(),
        static_cast<ALsizei>(m_sound.samples.size() * sizeof(std::int16_t)), m_sound.sampleRate);
    if (alGetError() != AL_NO_ERROR) {
        // m_buffer stays 0, so the player does not count as prepared; the device and source are
        // kept, and the next call tries only the buffer again.
        alDeleteBuffers(1, &buffer);
        foundation::log("audio player for \"" + m_fileName + "\": the device refused its samples");
        return false;
    }
    m_buffer = buffer;
    alSourcei(m_source, AL_BUFFER, static_cast<ALint>(m_buffer));
    return true;
}

bool AudioPlayer::play()
{
    if (!prepareToPlay())
        return false;
    alcMakeContextCurrent(asContext(m_context));
    // There is one source per player, so play() during playback restarts the sound instead of
    // layering a second one.
    alSourceRewind(m_source);
    alSourcePlay(m_source);
    return true;
}

void AudioPlayer::stop()
{
    // Before the first successful opening there is no context to make current and no source to
    // stop.
    if (!m_device)
        return;
    alcMakeContextCurrent(asContext(m_context));
    alSourceStop(m_source);
    alSourceRewind(m_source);
}

bool AudioPlayer::isPlaying() const
{
    if (!m_device)
        return false;
    alcMakeContextCurrent(asContext(m_context));
    ALint state = AL_STOPPED;
    alGetSourcei(m_source, AL_SOURCE_STATE, &state);
    return state == AL_PLAYING;
}

} // namespace audio
