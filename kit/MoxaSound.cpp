// Sounds loaded once per key and played on the next free voice.
#include "kit/MoxaSound.h"

#include "platform/audio/SoundEffectPlayer.h"
#include "platform/foundation/RunLoop.h"

namespace kit {

std::string MoxaSound::keyForPath(std::string const& path)
{
    auto slash = path.find_last_of('/');
    auto base = slash == std::string::npos ? path : path.substr(slash + 1);
    auto dot = base.find_last_of('.');
    // A leading dot names a hidden file, not an extension.
    if (dot == std::string::npos || dot == 0)
        return base;
    return base.substr(0, dot);
}

std::shared_ptr<MoxaSound> MoxaSound::create(std::string const& path) { return create(path, audio::SoundEffectPlayer::shared()); }

std::shared_ptr<MoxaSound> MoxaSound::create(std::string const& path, audio::SoundEffectPlayer& player)
{
    foundation::assertMainThread();
    auto key = keyForPath(path);
    // A missing or unreadable file is logged by the player; the sound then plays nothing.
    (void)player.loadSound(key, path);
    return std::shared_ptr<MoxaSound>(new MoxaSound(std::move(key), player));
}

MoxaSound::MoxaSound(std::string name, audio::SoundEffectPlayer& player)
    : m_name(std::move(name))
    , m_player(&player)
{
}

void MoxaSound::play()
{
    foundation::assertMainThread();
    (void)m_player->playSound(m_name, 1.0f, 1.0f, { 0, 0 }, false, audio::SoundEffectPlayer::kNextFreeVoice);
}

} // namespace kit
