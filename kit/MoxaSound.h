// MoxaSound: one short sound of the bundle, played through the sound-effect player under its key
// (the file name without its extension). Several sounds made for one file share the player's one
// loaded copy; a file that cannot be loaded leaves a sound that plays nothing.
// Main thread only.
#pragma once

#include <memory>
#include <string>

#include "platform/audio/Forward.h"

namespace kit {

class MoxaSound {
public:
    // A file name with its extension, found in the bundle; the player is the process's shared
    // one unless a test passes its own (it must outlive the sound).
    static std::shared_ptr<MoxaSound> create(std::string const& path);
    static std::shared_ptr<MoxaSound> create(std::string const& path, audio::SoundEffectPlayer&);

    std::string const& name() const { return m_name; }

    // Once, at gain 1 and pitch 1, at the origin, not looping, on the player's next free voice.
    void play();

    // The file name without its last extension ("Beep" for "Beep.aif", "a.b" for "a.b.wav").
    static std::string keyForPath(std::string const& path);

protected:
    MoxaSound(std::string name, audio::SoundEffectPlayer&);

private:
    std::string m_name;
    audio::SoundEffectPlayer* m_player; // outlives every sound
};

} // namespace kit
