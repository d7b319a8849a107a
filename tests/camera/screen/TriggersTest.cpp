// The hardware shutters: the volume button and the sound level, with their guards.
#include "tests/camera/screen/OptionsFixture.h"

#include "kit/UIVideoSwitch.h"
#include "platform/audio/AudioPlayer.h"
#include "platform/ui/Button.h"
#include "platform/ui/VolumeView.h"

namespace testing_support::screen {
namespace {

// Records what reaches the shutter button instead of looking at the triggers themselves, so the
// volume and sound shutters are both judged by the same down and up events a finger would cause.
class TriggersTest : public Cam2Test {
protected:
    // The shutter button's events as they arrive, with their times.
    std::vector<std::pair<std::string, double>> events;

    // Adds recorders next to the button's own actions, which go on working. Call it after makeCam,
    // since the button belongs to the screen. The times follow the virtual clock, so gaps can be
    // compared to a millionth of a second.
    void listen()
    {
        auto* button = screen->takePictureButton();
        button->addTarget(
            this, "recordDown",
            [this](ui::Control&, ui::Event const*) { events.emplace_back("down", foundation::currentTime()); },
            ui::ControlEvent::TouchDown);
        button->addTarget(
            this, "recordUp", [this](ui::Control&, ui::Event const*) { events.emplace_back("up", foundation::currentTime()); },
            ui::ControlEvent::TouchUpInside);
    }
    // The mode reset of the screen's construction turns the sound trigger off; on again, as the
    // settings popover does.
    void soundShutter(int choice)
    {
        // The setting is stored first, because the visibility update is what reads it and starts
        // the meter.
        x->setSetting(choice, "soundShutter");
        screen->updateButtonVisibility();
        settle();
    }
    // Counts presses only. The release follows later, so the size of the list depends on when it
    // is read.
    int downs() const
    {
        return int(std::count_if(events.begin(), events.end(), [](auto& e) { return e.first == "down"; }));
    }

    // A failed ASSERT returns from this helper and not from the calling test, which goes on with
    // the failure recorded.
    void sound(double peak) { ASSERT_TRUE(audio::LevelMeter::injectPeak(peak).has_value()); }
    // One poll with this loudest sound since the last.
    void poll(double peak)
    {
        // The peak has to be in place before the clock moves, or the poll would run without it.
        sound(peak);
        mainLoop.advance(0.2);
    }
};

// A sound fires when the trigger is armed by an earlier quiet poll, at least 3 s have passed since
// the last shot, and the peak is strictly above the limit: 0.3 for choice 1, 0.8 for choice 2.
TEST_F(TriggersTest, PollTable)
{
    audio::LevelMeter::useInjectedInput(true);
    makeCam();
    listen();
    x->setSetting(1, "soundShutter");
    screen->updateButtonVisibility();
    ASSERT_TRUE(screen->isLevelMeterListening());
    ASSERT_TRUE(screen->levelMeterPolling());

    // The trigger starts unarmed, so noise already present when the screen opens can't take a
    // picture.
    poll(0.9);
    mainLoop.advance(0.05);
    EXPECT_EQ(downs(), 0) << "loud before the first quiet poll";
    EXPECT_FALSE(screen->levelMeterArmed());
    poll(0.05);
    EXPECT_TRUE(screen->levelMeterArmed());
    poll(0.35);
    mainLoop.advance(0.02);
    ASSERT_EQ(downs(), 1) << "0.35 fires at 1";
    // Carries the clock past the release, which follows the press by 0.21 s.
    mainLoop.advance(0.25);
    ASSERT_EQ(events.size(), 2u);
    EXPECT_NEAR(events[1].second - events[0].second, 0.21, 1e-6);
    screen->enableShooting(); // as the end of the shot's saving does
    // Only about half a second after the shot. Shooting is enabled again and the peak is high, so
    // the 3 s pause is what holds it back.
    poll(0.9);
    mainLoop.advance(0.05);
    EXPECT_EQ(downs(), 1) << "again within 3 s";
    // Gets the pause out of the way, so the next sound can fail only because of its level.
    mainLoop.advance(3.0);
    poll(0.3);
    mainLoop.advance(0.05);
    EXPECT_EQ(downs(), 1) << "exactly 0.3 does not fire";
    // The new choice counts from the next poll without a visibility update: 0.8 would have fired
    // under choice 1.
    x->setSetting(2, "soundShutter");
    poll(0.8);
    mainLoop.advance(0.05);
    EXPECT_EQ(downs(), 1) << "0.8 at 2 does not fire";
    poll(0.81);
    mainLoop.advance(0.05);
    EXPECT_EQ(downs(), 2);
}

// Out-of-range and non-finite peaks are refused where they come in; nothing reaches a trigger.
TEST_F(TriggersTest, ImpossiblePeaksAreRefused)
{
    audio::LevelMeter::useInjectedInput(true);
    makeCam();
    soundShutter(1);
    listen();
    // Peaks must lie between 0 and 1. NaN needs its own case because every ordered comparison with
    // it is false, so a plain check for too low or too high would let it through.
    for (double peak : { -0.1, 1.5, std::nan(""), std::numeric_limits<double>::infinity() })
        EXPECT_FALSE(audio::LevelMeter::injectPeak(peak).has_value()) << peak;
    // Covers several polls, so a refused peak that had been stored anyway would have had its
    // chance to fire.
    mainLoop.advance(1);
    EXPECT_EQ(downs(), 0);
}

TEST_F(TriggersTest, TheNullDeviceIsNotListening)
{
    audio::LevelMeter::useInjectedInput(false);
    makeCam();
    soundShutter(1);
    // The two states are separate: polling goes on although no device is listening.
    EXPECT_FALSE(screen->isLevelMeterListening());
    EXPECT_TRUE(screen->levelMeterPolling());
    // Lets several polls run with nothing to read; the test asks only that they pass without
    // trouble.
    mainLoop.advance(1);
}

TEST_F(TriggersTest, VolumePressPressesAndReleases)
{
    // Set before makeCam, so the volume view and the player are there as soon as the screen is
    // built.
    x->setSetting(true, "shutterButton");
    makeCam();
    ASSERT_NE(screen->mpVolumeView(), nullptr);
    EXPECT_NE(dynamic_cast<ui::VolumeView*>(screen->mpVolumeView()), nullptr);
    EXPECT_TRUE(ui::SystemVolume::shared().isOverlaySuppressed());
    EXPECT_NE(screen->volumeShutterPlayer(), nullptr);
    listen();
    // Setting the volume from code changes the level without a button press, and must not work the
    // shutter.
    ASSERT_TRUE(ui::SystemVolume::shared().setVolume(0.7).has_value());
    mainLoop.advance(0.5);
    EXPECT_TRUE(events.empty()) << "a change that is not a press";

    cam->clear();
    ui::SystemVolume::shared().pressVolumeButton(ui::VolumeButton::Up);
    // The press arrives at once, before the clock moves. Only the release is delayed.
    ASSERT_EQ(events.size(), 1u);
    mainLoop.advance(0.3);
    ASSERT_EQ(events.size(), 2u);
    EXPECT_NEAR(events[1].second - events[0].second, 0.21, 1e-6);
    // Both events together make one picture, and the system's volume overlay has not appeared.
    EXPECT_EQ(cam->count("takePicture"), 1);
    EXPECT_EQ(ui::SystemVolume::shared().overlaysShown(), 0);
}

TEST_F(TriggersTest, EachGuardAlone)
{
    x->setSetting(true, "shutterButton");
    makeCam();
    listen();
    // Gives the number of events from one press: 2 when it passed, down and up, and 0 when a guard
    // stopped it. The 0.3 s are needed for the release at 0.21 s to be counted.
    auto press = [&] {
        events.clear();
        ui::SystemVolume::shared().pressVolumeButton(ui::VolumeButton::Down);
        mainLoop.advance(0.3);
        return events.size();
    };
    // Shows that a press works with no guard in the way. Without this the zeros below would prove
    // nothing.
    ASSERT_EQ(press(), 2u);
    mainLoop.advance(1);

    x->setSetting(false, "shutterButton");
    EXPECT_EQ(press(), 0u) << "setting off";
    // Each guard is lifted again before the next is tried, so each zero has a single cause.
    x->setSetting(true, "shutterButton");

    screen->disableShooting();
    EXPECT_EQ(press(), 0u) << "gate closed";
    screen->enableShooting();
    mainLoop.advance(0.2);

    auto gallery = FakeGallery::make();
    // The gallery is both registered with the hand-off and put into the view tree, as it would be
    // after an opening, but the camera screen stays where it is.
    handOff->m_gallery = gallery;
    handOff->m_root->view()->addSubview(gallery);
    EXPECT_EQ(press(), 0u) << "gallery on screen";
    gallery->removeFromSuperview();

    // Comes last because it is not undone: any press after it would be stopped by the background
    // as well.
    ui::Application::shared().enterBackground();
    EXPECT_EQ(press(), 0u) << "in the background";
}

TEST_F(TriggersTest, PressesInEveryModeAndNothingMidCount)
{
    x->setSetting(true, "shutterButton");
    makeCam();
    listen();
    // The timer: the press starts the countdown; a press during it finds the gate closed.
    screen->changeModeToTimerAction();
    mainLoop.advance(1);
    ASSERT_TRUE(screen->timer());
    // In timer mode the same press starts the countdown instead of taking a picture at once.
    ui::SystemVolume::shared().pressVolumeButton(ui::VolumeButton::Up);
    mainLoop.advance(0.3);
    EXPECT_TRUE(screen->isTimerRunning());
    // Drops the events of the first press, so the list stays empty only if the second is stopped
    // entirely.
    events.clear();
    ui::SystemVolume::shared().pressVolumeButton(ui::VolumeButton::Up);
    mainLoop.advance(0.3);
    EXPECT_TRUE(events.empty()) << "mid-count";
    // Lets the countdown run out before the mode is changed.
    mainLoop.advance(5);

    // Video: the same pair of events, to whatever the button sends in video.
    screen->changeModeToNormalAction();
    mainLoop.advance(1);
    screen->videoModeSwitch()->setOn(true);
    screen->switchVideoAction();
    mainLoop.advance(1);
    ASSERT_TRUE(screen->video());
    events.clear();
    ui::SystemVolume::shared().pressVolumeButton(ui::VolumeButton::Up);
    mainLoop.advance(0.3);
    EXPECT_EQ(events.size(), 2u);
    // The trigger knows nothing of video. It sends its usual pair, and the button's own action for
    // the release is what leads to recording.
    auto up = screen->takePictureButton()->actionsForControlEvent(ui::ControlEvent::TouchUpInside);
    EXPECT_NE(std::find(up.begin(), up.end(), "recordVideoAction"), up.end());
}

TEST_F(TriggersTest, StoppingReleasesThePlayerAndTheVolumeView)
{
    x->setSetting(true, "shutterButton");
    audio::LevelMeter::useInjectedInput(true);
    makeCam();
    soundShutter(1);
    // The view has to exist first, or its absence after the stop would say nothing.
    ASSERT_NE(screen->mpVolumeView(), nullptr);
    // The two shutters are stopped separately: this call releases the volume view and the player,
    // the next one ends both listening and polling.
    screen->stopVolumeShutterSnd();
    screen->stopLevelMeter();
    EXPECT_EQ(screen->mpVolumeView(), nullptr);
    EXPECT_EQ(screen->volumeShutterPlayer(), nullptr);
    EXPECT_FALSE(ui::VolumeView::anyShownInWindow());
    EXPECT_FALSE(screen->isLevelMeterListening());
    EXPECT_FALSE(screen->levelMeterPolling());
}

} // namespace
} // namespace testing_support::screen
