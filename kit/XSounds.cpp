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

std::shared_ptr<kit::MoxaSound> X::loadSound(std::string const& fileName)
{
    return kit::MoxaSound::create(fileName);
}

void X::loadSounds()
{
    m_beepSound = loadSound("Beep.aif");
    m_beep2Sound = loadSound("Beep2.aif");
    m_exportSound = loadSound("Export.aif");
    m_timer1Sound = loadSound("Timer1.aif");
    m_timer2Sound = loadSound("Timer2.aif");
    m_starSound = loadSound("Star.aif");
    m_ideaSound = loadSound("Idea.aif");
    m_bugSound = loadSound("Bug.aif");
    m_bravoSound = loadSound("Bravo.aif");
}

void X::playBeepSound() { playIfSoundsOn(*this, m_beepSound); }
void X::playBeep2Sound() { playIfSoundsOn(*this, m_beep2Sound); }
void X::playExportSound() { playIfSoundsOn(*this, m_exportSound); }
void X::playTimer1Sound() { playIfSoundsOn(*this, m_timer1Sound); }
void X::playTimer2Sound() { playIfSoundsOn(*this, m_timer2Sound); }
void X::playStarSound() { playIfSoundsOn(*this, m_starSound); }
void X::playIdeaSound() { playIfSoundsOn(*this, m_ideaSound); }
void X::playBugSound() { playIfSoundsOn(*this, m_bugSound); }
void X::playBravoSound() { playIfSoundsOn(*this, m_bravoSound); }

} // namespace core
