// The service object's interface sounds: nine bundle sounds made once, each played only while the
// user's "sounds" setting is on. Other screens make their own sounds through loadSound and play
// them whatever the setting says.
#include "core/X.h"

#include "kit/MoxaSound.h"
#include "platform/foundation/RunLoop.h"

namespace core {

namespace {
void playIfSoundsOn(X const& x, std::shared_ptr<kit::MoxaSound> const& sound)
{
    foundation::assertMainThread();
    // A missing setting reads as null, which is false.
    if (sound && x.getSetting("sounds").boolValue())
        sound->play();
}
}

// The nine interface sounds, kept for the process once loaded.
struct X::Sounds {
    std::shared_ptr<kit::MoxaSound> beepSound, beep2Sound, exportSound, timer1Sound, timer2Sound, starSound, ideaSound, bugSound,
        bravoSound;
};

std::shared_ptr<kit::MoxaSound> X::loadSound(std::string const& fileName) { return kit::MoxaSound::create(fileName); }

void X::loadSounds()
{
    auto sounds = std::make_shared<Sounds>();
    sounds->beepSound = loadSound("Beep.aif");
    sounds->beep2Sound = loadSound("Beep2.aif");
    sounds->exportSound = loadSound("Export.aif");
    sounds->timer1Sound = loadSound("Timer1.aif");
    sounds->timer2Sound = loadSound("Timer2.aif");
    sounds->starSound = loadSound("Star.aif");
    sounds->ideaSound = loadSound("Idea.aif");
    sounds->bugSound = loadSound("Bug.aif");
    sounds->bravoSound = loadSound("Bravo.aif");
    m_sounds = std::move(sounds);
}

// Nothing before loadSounds().
void X::playBeepSound() { playIfSoundsOn(*this, m_sounds ? m_sounds->beepSound : nullptr); }
void X::playBeep2Sound() { playIfSoundsOn(*this, m_sounds ? m_sounds->beep2Sound : nullptr); }
void X::playExportSound() { playIfSoundsOn(*this, m_sounds ? m_sounds->exportSound : nullptr); }
void X::playTimer1Sound() { playIfSoundsOn(*this, m_sounds ? m_sounds->timer1Sound : nullptr); }
void X::playTimer2Sound() { playIfSoundsOn(*this, m_sounds ? m_sounds->timer2Sound : nullptr); }
void X::playStarSound() { playIfSoundsOn(*this, m_sounds ? m_sounds->starSound : nullptr); }
void X::playIdeaSound() { playIfSoundsOn(*this, m_sounds ? m_sounds->ideaSound : nullptr); }
void X::playBugSound() { playIfSoundsOn(*this, m_sounds ? m_sounds->bugSound : nullptr); }
void X::playBravoSound() { playIfSoundsOn(*this, m_sounds ? m_sounds->bravoSound : nullptr); }

} // namespace core
