// Shooting modes, the modes popover, the shutter's wiring and look, the shutter path, the gate
// and the self-timer, as event logs on the virtual clock.
#include <atomic>
#include <cmath>
#include <thread>

#include <gtest/gtest.h>

#include "kit/ExpandyButton.h"
#include "kit/UIVideoSwitch.h"
#include "platform/audio/SoundEffectPlayer.h"
#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "tests/camera/screen/ScreenFixture.h"

namespace {

using namespace testing_support::screen;

// Drives the shooting modes and the shutter against a controller that only records the calls it
// gets. Taps change modes through animations on the virtual clock, and the resulting flags are
// compared both on the screen and in the settings. ShutterTest builds on this with a timed log of
// shots and sounds. As no real save code runs, its tests call enableShooting themselves where that
// code would, and without it the gate stays closed after a shot.
class ModesTest : public ScreenTest {
protected:
    void SetUp() override
    {
        ScreenTest::SetUp();
        x->setSetting(true, "sounds");
        // The player is shared by the whole process, so each test turns recording on and starts
        // with an empty list, and TearDown undoes both.
        audio::SoundEffectPlayer::shared().setRecordsPlayedSounds(true);
        audio::SoundEffectPlayer::shared().clearPlayedSounds();
        audio::SoundEffectPlayer::shared().activateAudioSession(false);
    }
    void TearDown() override
    {
        audio::SoundEffectPlayer::shared().setRecordsPlayedSounds(false);
        audio::SoundEffectPlayer::shared().clearPlayedSounds();
        ScreenTest::TearDown();
    }

    // The flags as one word: B burst, T timer, S stabilizer, H HDR, L slow shutter, V video.
    std::string flags() const
    {
        // The letters are added in a fixed order, whatever order the taps came in: tapping H, T, S
        // gives TSH. Expected strings have to be written in this order.
        std::string out;
        if (screen->burst())
            out += "B";
        if (screen->timer())
            out += "T";
        if (screen->stabilizer())
            out += "S";
        if (screen->hdr())
            out += "H";
        if (screen->slowShutter())
            out += "L";
        if (screen->video())
            out += "V";
        // N stands for normal, when no flag is set.
        return out.empty() ? "N" : out;
    }
    // Uses the same letters in the same order as flags(), so one expected string checks both the
    // screen and what was stored.
    std::string storedFlags() const
    {
        std::string out;
        for (auto [key, letter] :
            { std::pair { "cameraBurst", "B" }, std::pair { "cameraTimer", "T" }, std::pair { "cameraStabilizer", "S" },
                std::pair { "cameraHDR", "H" }, std::pair { "cameraSlowShutter", "L" }, std::pair { "video", "V" } }) {
            if (x->getSetting(key).boolValue())
                out += letter;
        }
        return out.empty() ? "N" : out;
    }
    // One letter for each mode button. An unknown letter does nothing.
    void tap(char action)
    {
        switch (action) {
        case 'B':
            screen->changeModeToBurstAction();
            break;
        case 'T':
            screen->changeModeToTimerAction();
            break;
        case 'S':
            screen->changeModeToStabilizerAction();
            break;
        case 'H':
            screen->changeModeToHDRAction();
            break;
        case 'L':
            screen->changeModeToSlowShutterAction();
            break;
        case 'N':
            screen->changeModeToNormalAction();
            break;
        }
    }
    // The pause lets each change finish. A tap made while the animation runs is ignored, so
    // without it only the first letter would count.
    void taps(std::string const& sequence)
    {
        for (char action : sequence) {
            tap(action);
            mainLoop.advance(0.31);
        }
    }
    std::vector<std::string> sounds() const
    {
        std::vector<std::string> out;
        for (auto const& played : audio::SoundEffectPlayer::shared().playedSounds())
            out.push_back(played.key);
        return out;
    }
};

struct Transition {
    char const* before; // taps that set the state up
    char tapped;
    char const* after;
};

TEST_F(ModesTest, TransitionTable)
{
    // Burst, HDR and slow shutter exclude one another, and burst and the timer do too. The
    // stabilizer combines with the others, and tapping an active mode again switches it off. So TS
    // followed by H keeps both flags and gives TSH.
    for (auto const& t : std::initializer_list<Transition> {
             { "", 'B', "B" },
             { "T", 'B', "B" }, // burst switches the timer off
             { "B", 'T', "T" }, // the timer returns burst to normal
             { "L", 'H', "H" }, // HDR switches slow shutter off
             { "H", 'H', "N" }, // HDR again: back to normal
             { "H", 'L', "L" },
             { "B", 'L', "L" },
             { "", 'N', "N" },     // the chosen normal button does nothing
             { "H", 'N', "N" },    // normal switches HDR off
             { "TS", 'H', "TSH" }, // timer and stabilizer stay with HDR
             { "TS", 'L', "TSL" },
             { "SB", 'S', "B" },
             { "T", 'T', "N" },
         }) {
        // Each row gets a newly configured device and a new screen, so no flag carries over from
        // the row before.
        configure("iPhone4,1");
        makeFullScreen();
        taps(t.before);
        tap(t.tapped);
        mainLoop.advance(0.31);
        std::string const name = std::string(t.before) + " then " + t.tapped;
        EXPECT_EQ(flags(), t.after) << name;
        // The settings must agree with the screen, so that the mode would be found again when they
        // are next read.
        EXPECT_EQ(storedFlags(), t.after) << name;
        // Back at 0 once the change is over; a value left behind would show an animation that
        // never finished.
        EXPECT_EQ(screen->changeModeTimerBurstAnimation(), 0) << name;
        screen.reset();
        // The delegate holds the screen as well, so both references have to go before the next
        // row.
        delegate->m_screen.reset();
    }
}

TEST_F(ModesTest, QuickDoubleTapsLeaveOneExclusiveMode)
{
    makeFullScreen();
    screen->changeModeToBurstAction();
    mainLoop.advance(0.1);
    EXPECT_EQ(flags(), "N"); // flags change at the animation's end
    // These three taps fall inside the burst animation and must be dropped. Had one been kept, the
    // flags at 0.35 s would show its letter and not B.
    screen->changeModeToHDRAction();
    screen->changeModeToSlowShutterAction();
    screen->changeModeToTimerAction();
    mainLoop.advance(0.25);
    EXPECT_EQ(flags(), "B");
    EXPECT_EQ(screen->changeModeTimerBurstAnimation(), 0);
    // Labels: the chosen exclusive mode light green, the others white at 0.7.
    EXPECT_EQ(screen->burstLabel()->textColor(), graphics::Color::rgb(0.64, 1.0, 0.57, 1));
    EXPECT_EQ(screen->hdrLabel()->textColor(), graphics::Color::white(1, 0.7));
}

TEST_F(ModesTest, ChoosingBeepsAndTheTimerBeepsBothWays)
{
    makeFullScreen();
    // Drops whatever was played while the screen was built, so that only the taps are counted.
    audio::SoundEffectPlayer::shared().clearPlayedSounds();
    taps("HN");
    EXPECT_EQ(sounds(), (std::vector<std::string> { "Beep2", "Beep2" })); // on HDR, on normal
    audio::SoundEffectPlayer::shared().clearPlayedSounds();
    taps("TT");
    EXPECT_EQ(sounds(), (std::vector<std::string> { "Beep2", "Beep2" }));
}

TEST_F(ModesTest, FirstVideoShowsTheZoomAlertOnce)
{
    makeFullScreen();
    // Three rounds of switching video on and off, so an alert tied to every switch would show up
    // three times.
    for (int i = 0; i < 3; ++i) {
        screen->videoModeSwitch()->setOn(true);
        // The test moves the switch and then calls its action itself, as a user's touch would do
        // both.
        screen->switchVideoAction();
        mainLoop.advance(0.31);
        EXPECT_TRUE(screen->video());
        EXPECT_TRUE(x->getSetting("video").boolValue());
        screen->videoModeSwitch()->setOn(false);
        screen->switchVideoAction();
        mainLoop.advance(0.31);
        EXPECT_FALSE(screen->video());
    }
    ASSERT_EQ(ui::AlertView::shownAlerts().size(), 1u);
    EXPECT_NE(ui::AlertView::shownAlerts().front()->message().find("In video mode use Zoom slider"), std::string::npos);
    // This stored flag is what remembers that the alert was shown.
    EXPECT_TRUE(x->getSetting("videoZoomInfoDisplayed").boolValue());
}

TEST_F(ModesTest, PopoverOpensClosesAndDimsInVideo)
{
    makeFullScreen();
    auto* popover = screen->camModesPopoverImageView();
    screen->changeModeAction();
    EXPECT_FALSE(popover->isHidden());
    // The shutter is disabled as soon as the popover starts to open, not when the fade is over.
    EXPECT_FALSE(screen->takePictureButton()->isEnabled());
    screen->changeModeAction(); // refused while it fades
    mainLoop.advance(0.31);
    // A second call that had been accepted would have started closing the popover, and the alpha
    // would not have reached 1.
    EXPECT_EQ(popover->alpha(), 1);
    screen->videoModeSwitch()->setOn(true);
    // The dimming follows the position of the switch: switchVideoAction has not been called here,
    // yet the buttons already change.
    screen->updateModeButtons();
    EXPECT_EQ(screen->burstModeButton()->alpha(), 0.2);
    EXPECT_FALSE(screen->hdrModeButton()->isEnabled());
    screen->videoModeSwitch()->setOn(false);
    screen->updateModeButtons();
    screen->changeModeAction();
    mainLoop.advance(0.31);
    EXPECT_TRUE(popover->isHidden());
    EXPECT_TRUE(screen->takePictureButton()->isEnabled());

    // While processing runs the alert replaces it.
    controller->processing = true;
    screen->changeModeAction();
    EXPECT_TRUE(popover->isHidden());
    EXPECT_EQ(ui::AlertView::shownAlerts().size(), 1u);
}

TEST_F(ModesTest, PopoverFollowsTheDevice)
{
    configure("iPhone1,2"); // no capture session: only normal, so not even that button shows
    makeFullScreen();
    // Modes the device cannot offer have no button at all, so code that uses these pointers has to
    // allow for null. The normal button is made in either case and only hidden.
    EXPECT_EQ(screen->burstModeButton(), nullptr);
    EXPECT_EQ(screen->hdrModeButton(), nullptr);
    EXPECT_EQ(screen->slowShutterModeButton(), nullptr);
    EXPECT_TRUE(screen->normalModeButton()->isHidden());
    EXPECT_EQ(screen->videoModeSwitch(), nullptr);

    configure("iPhone4,1");
    makeFullScreen();
    EXPECT_NE(screen->burstModeButton(), nullptr);
    EXPECT_NE(screen->hdrModeButton(), nullptr);
    EXPECT_FALSE(screen->normalModeButton()->isHidden());
    EXPECT_EQ(screen->burstModeButton()->frame(), (geometry::Rect { 235, 141, 75, 71 }));
}

TEST_F(ModesTest, ShutterWiringByMode)
{
    makeFullScreen();
    auto& button = *screen->takePictureButton();
    // Reads the three lists afresh at each call, so the same lambda serves before and after every
    // mode change.
    auto wiring = [&] {
        return std::tuple { button.actionsForControlEvent(ui::ControlEvent::TouchDown),
            button.actionsForControlEvent(ui::ControlEvent::TouchUpInside),
            button.actionsForControlEvent(ui::ControlEvent::TouchUpOutside) };
    };
    using Names = std::vector<std::string>;
    EXPECT_EQ(wiring(), (std::tuple { Names { "takePictureActionDown" }, Names { "takePictureAction" }, Names {} }));
    taps("B");
    // Burst also listens for a release outside the button, because a held burst has to end
    // wherever the finger is lifted.
    EXPECT_EQ(wiring(),
        (std::tuple { Names { "takePictureActionDown" }, Names { "takePictureAction" }, Names { "takePictureAction" } }));
    taps("N");
    screen->videoModeSwitch()->setOn(true);
    // Takes effect without the clock moving, which is why no advance follows it. In video the
    // release starts the recording action, inside or outside the button.
    screen->switchVideoAction2();
    EXPECT_EQ(wiring(),
        (std::tuple { Names { "takePictureActionDown" }, Names { "recordVideoAction" }, Names { "recordVideoAction" } }));
}

// One row of the image table: the taps that set up the mode, then the shutter's icon at rest and
// pressed.
struct ImageCase {
    char const* taps;
    char const* icon;
    char const* pressed;
};

TEST_F(ModesTest, ShutterImagesByModeAndState)
{
    for (auto const& c : std::initializer_list<ImageCase> {
             { "", "CamShoot.png", "CamShootPressed.png" }, { "S", "CamShootStabilizer.png", "CamShootStabilizerPressed.png" },
             { "B", "CamShootBurst.png", "CamShootBurstPressed.png" },
             { "BS", "CamShootBurstStabilizer.png", "CamShootBurstStabilizerPressed.png" },
             { "L", "CamShootSlowShutter.png", "CamShootSlowShutterPressed.png" },
             { "H", "CamShootHDR.png", "CamShootHDRPressed.png" },
             { "HS", "CamShootHDRStabilizer.png", "CamShootHDRStabilizerPressed.png" },
             { "T", "CamShootTimer.png", "CamShootTimerPressed.png" },
             { "TH", "CamShootHDR.png", "CamShootHDRPressed.png" }, // HDR comes before the timer
         }) {
        configure("iPhone4,1");
        makeFullScreen();
        taps(c.taps);
        auto& button = *screen->takePictureButton();
        auto named = [](char const* name) { return ui::ImageRef::named(name); };
        // Gate open.
        EXPECT_EQ(button.imageForState(ui::ControlState::Normal), named(c.icon)) << c.taps;
        // Highlighted shows the pressed icon of the same mode, so a touch keeps the mode
        // recognisable.
        EXPECT_EQ(button.imageForState(ui::ControlState::Highlighted), named(c.pressed)) << c.taps;
        EXPECT_EQ(button.backgroundImageForState(ui::ControlState::Normal), named("CamButtonTakePicture.png")) << c.taps;
        EXPECT_EQ(button.backgroundImageForState(ui::ControlState::Highlighted), named("CamButtonTakePicturePressed.png"));
        // Gate closed: everything pressed.
        screen->disableShooting();
        // The icon looks pressed if the gate is closed or the button is disabled; the background
        // looks pressed only if the gate is closed. The two checks further down separate these
        // cases.
        EXPECT_EQ(button.imageForState(ui::ControlState::Normal), named(c.pressed)) << c.taps;
        EXPECT_EQ(button.backgroundImageForState(ui::ControlState::Normal), named("CamButtonTakePicturePressed.png"));
        // Button disabled with the gate open: plain background, pressed icon.
        mainLoop.advance(0.2);
        screen->enableShooting();
        screen->disableTakePictureButton();
        EXPECT_EQ(button.imageForState(ui::ControlState::Normal), named(c.pressed)) << c.taps;
        EXPECT_EQ(button.backgroundImageForState(ui::ControlState::Normal), named("CamButtonTakePicture.png")) << c.taps;
        screen.reset();
        delegate->m_screen.reset();
    }
    // Video: the red set and the one icon.
    configure("iPhone4,1");
    makeFullScreen();
    screen->videoModeSwitch()->setOn(true);
    screen->switchVideoAction2();
    auto& button = *screen->takePictureButton();
    EXPECT_EQ(button.backgroundImageForState(ui::ControlState::Normal), ui::ImageRef::named("CamButtonTakePictureRed.png"));
    EXPECT_EQ(button.imageForState(ui::ControlState::Normal), ui::ImageRef::named("CamShootVideo1.png"));
    EXPECT_EQ(button.imageForState(ui::ControlState::Highlighted), ui::ImageRef::named("CamShootVideo1.png"));
}

TEST_F(ModesTest, ResetCameraModes)
{
    makeFullScreen();
    // HDR goes first because the timer and the stabilizer can be added to it, so three flags are
    // set when the reset comes.
    taps("HTS");
    x->setSetting(2, "soundShutter");
    // Sound and brightness are moved off the values expected below, so the reset has something to
    // undo.
    screen->setBrightness(3);
    // Drops the calls made by the set-up, so each count of 1 below belongs to the reset alone.
    controller->clear();
    screen->resetCameraModes();
    EXPECT_EQ(flags(), "N");
    EXPECT_EQ(storedFlags(), "N");
    EXPECT_EQ(x->getSetting("soundShutter").intValue(), 0);
    EXPECT_EQ(screen->brightness(), 0);
    EXPECT_EQ(screen->stroboSpeed(), 4);
    EXPECT_FALSE(screen->expandiesVisible());
    // The log writes a call as its name, then a colon and the argument where there is one.
    for (char const* call :
        { "whiteBalanceChange:0", "focusLockChange:NO", "exposureLockChange:NO", "resetExpose", "resetFocus", "showAVPreview" })
        EXPECT_EQ(controller->count(call), 1) << call;
}

// -- The shutter path. --

class ShutterTest : public ModesTest {
protected:
    // What happens until `until` seconds from now, in steps of 0.01 s: controller calls and
    // sounds, each with the time it was seen.
    std::vector<std::string> run(double until)
    {
        std::vector<std::string> log;
        double const start = foundation::currentTime();
        // Both indices start at the present sizes, so only events that come after the call to run
        // are logged.
        std::size_t calls = controller->calls.size();
        std::size_t played = audio::SoundEffectPlayer::shared().playedSounds().size();
        auto note = [&] {
            char when[16];
            std::snprintf(when, sizeof when, "%.2f ", foundation::currentTime() - start);
            auto const& sounds = audio::SoundEffectPlayer::shared().playedSounds();
            // Sounds are noted before calls, so within one step of 0.01 s the log lists sounds
            // first, whichever came first in fact.
            for (; played < sounds.size(); ++played)
                log.push_back(when + sounds[played].key);
            for (; calls < controller->calls.size(); ++calls) {
                auto const& call = controller->calls[calls];
                // Every call moves the index on, but only the three that begin an exposure are
                // written down.
                if (call == "takePicture" || call == "takeBurstPicture" || call == "startSlowShutter")
                    log.push_back(when + call);
            }
        };
        note();
        // Rounded, because dividing by 0.01 can land just under a whole number and cutting it off
        // would lose the last step.
        for (int i = 0; i < int(std::lround(until / 0.01)); ++i) {
            // A time in the log is when the event was seen, which can be up to one step after it
            // happened.
            mainLoop.advance(0.01);
            note();
        }
        return log;
    }
    // A press and a release at the same instant, calling the two actions directly and not through
    // the button's events.
    void release()
    {
        screen->takePictureActionDown();
        screen->takePictureAction();
    }
};

TEST_F(ShutterTest, GateReopensNoSoonerThanAfterTheShot)
{
    makeFullScreen();
    release();
    EXPECT_EQ(controller->count("takePicture"), 1);
    // The shot closes the gate, and it stays closed until the save code asks for it to open.
    EXPECT_FALSE(screen->shootingEnabled());
    mainLoop.advance(0.05);
    screen->enableShooting(); // the save code, 0.05 s after the shot
    screen->enableShooting(); // a second one schedules nothing more
    mainLoop.advance(0.05);
    EXPECT_FALSE(screen->shootingEnabled());
    // Brings the time since the shot to 0.111 s, just past the 0.1 s minimum. At 0.10 s the gate
    // was still closed, although it had been asked to open at 0.05 s.
    mainLoop.advance(0.011);
    EXPECT_TRUE(screen->shootingEnabled());
    // Later than 0.1 s it opens at once.
    release();
    mainLoop.advance(0.2);
    // Here 0.2 s have gone by since the second shot, so nothing is left to wait for and the gate
    // opens within the call.
    screen->enableShooting();
    EXPECT_TRUE(screen->shootingEnabled());
}

// A stored timerSeconds value and the log that run should return for it.
struct CountdownCase {
    int setting;
    std::vector<std::string> log;
};

TEST_F(ShutterTest, CountdownsByTimerSeconds)
{
    // The stored value selects a length and is not itself the seconds: 0 means 2 s. The first tone
    // comes 0.2 s after the release and another every 0.5 s, and the shot falls at 0.2 + 2 = 2.20
    // s.
    for (auto const& c : std::initializer_list<CountdownCase> {
             { 0, { "0.20 Timer1", "0.70 Timer1", "1.20 Timer1", "1.70 Timer1", "2.20 takePicture" } },
             { 9, { "0.20 Timer1", "0.70 Timer1", "1.20 Timer1", "1.70 Timer1", "2.20 takePicture" } }, // no earlier length: 2 s
         }) {
        configure("iPhone4,1");
        x->setSetting(true, "sounds");
        x->setSetting(c.setting, "timerSeconds");
        makeFullScreen();
        taps("T");
        audio::SoundEffectPlayer::shared().activateAudioSession(false);
        audio::SoundEffectPlayer::shared().clearPlayedSounds();
        release();
        // The label shows the full length already at the release, before the first tone.
        EXPECT_EQ(screen->timerLabel(0)->text(), "2");
        EXPECT_EQ(run(3.0), c.log) << c.setting;
        EXPECT_FALSE(screen->isTimerRunning()) << c.setting;
        // After the countdown's shot the gate is closed as after any other, and needs this call to
        // open again.
        screen->enableShooting(); // the save code
        mainLoop.advance(0.2);
        EXPECT_TRUE(screen->shootingEnabled()) << c.setting;
        screen.reset();
        delegate->m_screen.reset();
    }
}

TEST_F(ShutterTest, LongerCountdownsAndAKeptLength)
{
    // The value 1 selects a count of 5 seconds.
    x->setSetting(1, "timerSeconds");
    makeFullScreen();
    taps("T");
    audio::SoundEffectPlayer::shared().activateAudioSession(false);
    audio::SoundEffectPlayer::shared().clearPlayedSounds();
    release();
    EXPECT_EQ(screen->timerLabel(0)->text(), "5");
    // Ends just after the expected shot at 0.2 + 5 = 5.20 s.
    auto log = run(5.3);
    // Seconds 5, 4, 3: two tones each; 2: the second tone once; 1: none; the shot 0.5 s after.
    EXPECT_EQ(log,
        (std::vector<std::string> { "0.20 Timer1", "0.70 Timer1", "1.20 Timer1", "1.70 Timer1", "2.20 Timer1", "2.70 Timer1",
            "3.20 Timer1", "3.70 Timer2", "5.20 takePicture" }));
    screen->enableShooting();
    mainLoop.advance(0.2);

    // 3 counts from 20; a stored 9 afterwards keeps that length.
    x->setSetting(3, "timerSeconds");
    release();
    EXPECT_EQ(screen->timerLabel(0)->text(), "20");
    auto twenty = run(20.3);
    ASSERT_FALSE(twenty.empty());
    // The same rule as for the shorter counts: 0.2 + 20 = 20.20 s.
    EXPECT_EQ(twenty.back(), "20.20 takePicture");
    screen->enableShooting();
    mainLoop.advance(0.2);
    // A value that selects no length leaves the last one in use, here 20. With no earlier count,
    // as in the test before, it falls back to 2.
    x->setSetting(9, "timerSeconds");
    release();
    EXPECT_EQ(screen->timerLabel(0)->text(), "20");
}

TEST_F(ShutterTest, PressMidCountCancelsIt)
{
    x->setSetting(1, "timerSeconds");
    makeFullScreen();
    taps("T");
    release();
    // Well inside the 5 s count, so a step of the countdown is still pending when the press comes.
    mainLoop.advance(1.5);
    EXPECT_TRUE(screen->isTimerRunning());
    screen->takePictureActionDown();
    EXPECT_FALSE(screen->isTimerRunning());
    // The flag tells the release that belongs to this press not to start a new count, and the
    // pending step clears it.
    EXPECT_TRUE(screen->stopTimer());
    screen->takePictureAction(); // the release starts nothing
    // Long enough for the pending countdown step to run; it finds the timer stopped and ends the
    // count.
    auto log = run(1.0);
    for (auto const& line : log)
        EXPECT_EQ(line.find("takePicture"), std::string::npos) << line;
    // The pending step ran with the button up: the gate is open and the flag clear.
    EXPECT_TRUE(screen->shootingEnabled());
    EXPECT_FALSE(screen->stopTimer());
    // Goes far past the time at which the cancelled count would have taken its shot.
    run(10);
    EXPECT_EQ(controller->count("takePicture"), 0);
}

TEST_F(ShutterTest, HeldBurstTakesShotAfterShot)
{
    makeFullScreen();
    taps("B");
    controller->zoom(1.5f); // not the rapid path: each burst shot is a still
    screen->takePictureActionDown();
    // In burst the first shot comes with the press itself, not with the release.
    EXPECT_EQ(controller->count("takePicture"), 1);
    // In the first round the gate is asked to open at 0.05 s, opens 0.1 s after the shot, and the
    // held button takes the next one before 0.12 s. Four rounds and the shot of the press make
    // five.
    for (int i = 0; i < 4; ++i) {
        mainLoop.advance(0.05);
        screen->enableShooting(); // the save code took the shot over
        mainLoop.advance(0.07);
    }
    EXPECT_EQ(controller->count("takePicture"), 5);
    EXPECT_EQ(controller->count("takeBurstPicture"), 0);
    // Closed again, since the fifth shot was taken as soon as the gate had opened.
    EXPECT_FALSE(screen->shootingEnabled());
    screen->takePictureAction();
    mainLoop.advance(0.05);
    // The same call as in the loop, but with the button up: the gate opens and no sixth shot
    // follows.
    screen->enableShooting();
    mainLoop.advance(0.1);
    EXPECT_TRUE(screen->shootingEnabled());
    EXPECT_EQ(controller->count("takePicture"), 5);

    // Unzoomed, the rapid burst takes its shots from the frames.
    controller->zoom(1.0f);
    controller->clear();
    screen->takePictureActionDown();
    EXPECT_EQ(controller->count("takeBurstPicture"), 1);
    screen->takePictureAction();
}

TEST_F(ShutterTest, FlareAndTheOrderByMode)
{
    x->setSetting(true, "flare");
    makeFullScreen();
    // Set after the screen was made, so the checks below show that the folder is read at the
    // moment of the shot.
    x->setSetting(4, "currentCamFolder");
    x->setSetting("Trips", "currentCamFolderName");
    release();
    // The flare and the HDR flag have to reach the controller before the shot they apply to, so
    // takePicture must be the last call.
    EXPECT_EQ(controller->calls.back(), "takePicture");
    EXPECT_EQ(controller->count("takePictureFlare"), 1);
    EXPECT_EQ(controller->count("setHdr:NO"), 1);
    // The shot copies the camera's folder into the current folder settings.
    EXPECT_EQ(x->getSetting("currentFolder").intValue(), 4);
    EXPECT_EQ(x->getSetting("currentFolderName").stringValue(), "Trips");
    EXPECT_NEAR(screen->lastShootTime(), foundation::currentTime(), 1e-9);

    // Slow shutter: no flash, the beep, the exposure starts.
    screen->enableShooting();
    // Passes the minimum time after the shot, so the gate is open for the slow shutter.
    mainLoop.advance(0.2);
    taps("L");
    // Only calls made after this count, so the flare of the first shot cannot hide one wrongly
    // made in slow shutter.
    controller->clear();
    release();
    EXPECT_EQ(controller->count("takePictureFlare"), 0);
    EXPECT_EQ(controller->count("startSlowShutter"), 1);
    EXPECT_FALSE(screen->shootingEnabled());
}

TEST_F(ShutterTest, StabilizerWaitAndItsCancel)
{
    makeFullScreen();
    taps("S");
    release();
    // The release does not shoot; it only starts the wait and puts the bar up until the device is
    // steady.
    EXPECT_TRUE(screen->waitForStabilizer());
    EXPECT_TRUE(screen->isStabilizerVisible());
    EXPECT_EQ(controller->count("takePicture"), 0);
    // A press cancels the wait and opens the gate.
    screen->takePictureActionDown();
    EXPECT_FALSE(screen->waitForStabilizer());
    EXPECT_FALSE(screen->isStabilizerVisible());
    // The release that follows the cancelling press must not begin another wait, or the gate would
    // not be open below.
    screen->takePictureAction();
    mainLoop.advance(0.2);
    EXPECT_TRUE(screen->shootingEnabled());

    // With the timer, the bar shows from the start of the count.
    taps("T");
    release();
    EXPECT_TRUE(screen->isStabilizerVisible());
    EXPECT_TRUE(screen->isTimerRunning());
}

TEST_F(ShutterTest, HdrPressWhileProcessingShowsTheAlertOnly)
{
    makeFullScreen();
    taps("H");
    controller->processing = true;
    // The taps may have reached the controller, so the log is emptied; at the end it has to be
    // empty still.
    controller->clear();
    screen->takePictureActionDown();
    EXPECT_EQ(ui::AlertView::shownAlerts().size(), 1u);
    // The refused press is not remembered as held, so nothing later can take it for a held button.
    EXPECT_FALSE(screen->takePictureButtonDown());
    // Calling the shot directly has to be refused as well, not just the press.
    screen->takePicture();
    EXPECT_TRUE(controller->calls.empty());
}

// The capture queue and the save thread read the flags while main changes them.
TEST_F(ShutterTest, WorkersReadTheFlagsWhileMainChangesThem)
{
    makeFullScreen();
    std::atomic<bool> stop { false };
    std::atomic<int> reads { 0 };
    // The reader mostly goes through the interface the engine uses, so the calls are the same ones
    // its threads make.
    camera::engine::CameraScreen* engineSide = screen.get();
    std::thread reader([&] {
        while (!stop) {
            (void)engineSide->burst();
            (void)engineSide->video();
            (void)engineSide->hdr();
            (void)engineSide->slowShutter();
            (void)engineSide->lastShootTime();
            (void)screen->takePictureButtonDown();
            // The one write made from the worker, running against the shots that main takes in the
            // loop below.
            engineSide->updateLastShootTime();
            ++reads;
        }
    });
    // Alternates HDR and burst so the flags keep changing under the reader, with a shot and a
    // reopened gate in each round.
    for (int i = 0; i < 20; ++i) {
        taps(i % 2 ? "B" : "H");
        screen->takePictureActionDown();
        screen->takePictureAction();
        screen->enableShooting();
        mainLoop.advance(0.2);
    }
    stop = true;
    // The thread uses the screen and the two counters by reference, so it must be joined before
    // they go out of scope. Nothing between its start and this line may return early, or the
    // destructor of a running thread would end the program.
    reader.join();
    // Shows that the reader did run beside the loop. The values read are not checked, since they
    // depend on timing.
    EXPECT_GT(reads.load(), 0);
}

} // namespace
