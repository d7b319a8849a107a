// The recording display on the virtual clock: the start and stop orders through the gate, the
// time, battery and disk figures, the zoom samples, the strobe and the low-battery watch.
#include <filesystem>

#include "tests/camera/screen/OptionsFixture.h"

#include "camera/screen/VideoDisplayFigures.h"
#include "kit/ExpandyButton.h"
#include "kit/UIVideoSwitch.h"
#include "platform/foundation/AppPaths.h"
#include "platform/foundation/Files.h"
#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/Slider.h"

namespace testing_support::screen {
namespace {

using camera::screen::DisplayFigure;
using camera::screen::LowBatteryStep;

// A controller that also records the recording orders and says it records once started.
class VideoController final : public Cam2Controller {
public:
    // The constructor is private, so each controller comes out of here with init() already run,
    // and init() runs when the shared_ptr owns the object. The bare new is needed because
    // std::make_shared cannot reach a private constructor.
    static std::shared_ptr<VideoController> make()
    {
        std::shared_ptr<VideoController> controller(new VideoController());
        controller->init();
        return controller;
    }
    // Logs the call and does nothing else, so a test can check its place in the order before
    // startRecording.
    void checkSession() override { calls.push_back("checkSession"); }
    // Sets the flag at once but does not tell the screen. A test reports the real start itself
    // through began(), which lets it look at the time between the order and the start.
    void startRecording() override
    {
        calls.push_back("startRecording");
        recording = true;
    }
    // Likewise leaves the screen uninformed: a test calls recordingFinished() itself once it has
    // looked at the state between the stop order and the end.
    void stopRecording() override
    {
        calls.push_back("stopRecording");
        recording = false;
    }

private:
    VideoController() = default;
};

class VideoDisplayTest : public Cam2Test {
protected:
    // The same object as cam and controller, kept under its own type. makeVideoCam() replaces all
    // three together.
    std::shared_ptr<VideoController> video;
    std::vector<std::shared_ptr<VideoController>> earlier; // outlive the screens that point at them

    // The screen in video mode with the recording controller, both stages done; a screen made
    // before leaves the window.
    void makeVideoCam(int cameras = 2)
    {
        // A test may call this several times. The branch reads video, so a screen that is already
        // there must come from an earlier call of this helper.
        if (screen) {
            screen->removeFromSuperview();
            video->preview->removeFromSuperview();
            earlier.push_back(video);
        }
        screen = CamInterfaceView::create();
        handOff->m_screen = screen;
        video = VideoController::make();
        video->cameras = cameras;
        cam = video;
        controller = video;
        screen->setCamViewController(video.get());
        handOff->m_controller = video.get();
        // The preview goes in at index 0 and the screen at 1, so the controls lie above the camera
        // picture.
        handOff->m_window->insertSubview(video->preview, 0);
        handOff->m_window->insertSubview(screen, 1);
        // Part of the setup runs delayed on the virtual clock, so time must pass before the mode
        // is switched.
        mainLoop.advance(0.6);
        settle();
        screen->updateButtonVisibility();
        settle();
        screen->videoModeSwitch()->setOn(true);
        screen->switchVideoAction();
        mainLoop.advance(1);
        ui::AlertView::resetForTesting(); // the first-time note on recorded zoom
        ASSERT_TRUE(screen->video());
        // Drops what the setup logged, so the counts in a test start from zero.
        video->clear();
    }

    // The controller has started: the display and the samples begin.
    void began()
    {
        // The flag goes first, so the controller already says it records when the screen is told.
        video->recording = true;
        screen->recordingBegan();
    }

    bool iconIs(char const* name) const
    {
        return screen->takePictureButton()->imageForState(ui::ControlState::Normal) == ui::ImageRef::named(name);
    }

    // Puts a label in the form the figure functions return, so the two can be compared directly.
    // Red means exactly rgb(1, 0, 0); a label in any other colour counts as not red.
    static DisplayFigure shown(ui::Label* label)
    {
        return { label->text(), label->textColor() == graphics::Color::rgb(1, 0, 0) };
    }

    // Flattens the recorded zoom track into (time, zoom) pairs in the order they were taken, which
    // makes whole tracks comparable with ==.
    std::vector<std::pair<double, double>> samples() const
    {
        std::vector<std::pair<double, double>> out;
        // Holding the track in a local keeps it alive through the loop, also if asArray() hands
        // out a reference into it.
        auto const track = screen->videoZoomValues();
        for (auto const& sample : track.asArray())
            out.emplace_back(sample.getOr("time", {}).doubleValue(), sample.getOr("zoom", {}).doubleValue());
        return out;
    }
};

// 3725 is 1 * 3600 + 2 * 60 + 5 and reads 01:02:05. Hours are padded to two digits but neither
// wrapped nor cut: 360000 / 3600 gives 100:00:00.
TEST(VideoDisplayFigures, TimeReadsHoursMinutesSeconds)
{
    struct Case {
        int seconds;
        char const* text;
    };
    for (auto [seconds, text] : { Case { 0, "00:00:00" }, Case { 59, "00:00:59" }, Case { 60, "00:01:00" },
             Case { 3599, "00:59:59" }, Case { 3600, "01:00:00" }, Case { 3725, "01:02:05" }, Case { 360000, "100:00:00" } })
        EXPECT_EQ(camera::screen::recordingTimeText(seconds), text) << seconds;
}

// 0.215 is 21.5 percent and reads 21, not 22. Plain truncation is not enough, though: 0.7f is
// stored as about 0.69999999, which would cut down to 69 while 70 is expected. The calculation has
// to absorb that float error without lifting 0.199f, which must stay 19.
TEST(VideoDisplayFigures, BatteryIsTruncatedAndRedAtTwentyOrLess)
{
    struct Case {
        float level;
        DisplayFigure figure;
    };
    for (auto const& [level, figure] : { Case { 1.0f, { "100%", false } }, Case { 0.7f, { "70%", false } },
             Case { 0.215f, { "21%", false } }, Case { 0.2f, { "20%", true } }, Case { 0.199f, { "19%", true } },
             Case { 0.05f, { "5%", true } }, Case { 0.0f, { "0%", true } } })
        EXPECT_EQ(camera::screen::batteryFigure(level), figure) << level;
    // Every level the device reports reads as its own percentage.
    for (int k = 0; k <= 20; ++k)
        EXPECT_EQ(camera::screen::batteryFigure(static_cast<float>(k / 20.0)).text, std::to_string(5 * k) + "%") << k;
}

// The colour follows the rounded number, not the exact share: 204 of 1000 is 20.4 percent, shown
// as 20 and red, while 206 rounds to 21 and is not. A total of 0 gives the question mark even with
// 5 bytes free, so there is no division by zero.
TEST(VideoDisplayFigures, DiskShareIsRoundedAndAnUnknownSizeIsAQuestionMark)
{
    using foundation::FileSystemSpace;
    struct Case {
        std::uint64_t freeBytes, totalBytes;
        DisplayFigure figure;
    };
    std::uint64_t const gb = 1'000'000'000;
    for (auto const& [freeBytes, totalBytes, figure] :
        { Case { 204, 1000, { "20%", true } }, Case { 206, 1000, { "21%", false } }, Case { 200, 1000, { "20%", true } },
            Case { 0, 1000, { "0%", true } }, Case { 1000, 1000, { "100%", false } },
            Case { 64 * gb, 128 * gb, { "50%", false } }, Case { 0, 0, { "?", false } }, Case { 5, 0, { "?", false } } })
        EXPECT_EQ(camera::screen::diskFigure(FileSystemSpace { freeBytes, totalBytes }), figure)
            << freeBytes << " of " << totalBytes;
    // A failed reading takes the place of the sizes and ends in the same plain question mark as an
    // unknown total.
    EXPECT_EQ(camera::screen::diskFigure(foundation::Error::make("files", 2, "no such file")), (DisplayFigure { "?", false }));
}

// The two warnings are narrow bands around their level, so 0.199 to 0.201 warns and 0.198 does
// not. The stop has no lower end: 0.051 and everything down to 0 stops. A step needs both
// Unplugged and a running recording, which also keeps the level -1 of an unknown battery from
// counting as below the stop limit.
TEST(VideoDisplayFigures, LowBatteryStepsInTheTablesOrder)
{
    using ui::BatteryState;
    struct Case {
        float level;
        BatteryState state;
        bool recording;
        LowBatteryStep step;
    };
    for (auto const& [level, state, recording, step] : {
             Case { 0.2f, BatteryState::Unplugged, true, LowBatteryStep::Warning20 },
             Case { 0.199f, BatteryState::Unplugged, true, LowBatteryStep::Warning20 },
             Case { 0.201f, BatteryState::Unplugged, true, LowBatteryStep::Warning20 },
             Case { 0.198f, BatteryState::Unplugged, true, LowBatteryStep::None },
             Case { 0.15f, BatteryState::Unplugged, true, LowBatteryStep::None },
             Case { 0.1f, BatteryState::Unplugged, true, LowBatteryStep::Warning10 },
             Case { 0.052f, BatteryState::Unplugged, true, LowBatteryStep::None },
             Case { 0.051f, BatteryState::Unplugged, true, LowBatteryStep::Stop },
             Case { 0.05f, BatteryState::Unplugged, true, LowBatteryStep::Stop },
             Case { 0.0f, BatteryState::Unplugged, true, LowBatteryStep::Stop },
             Case { 0.2f, BatteryState::Charging, true, LowBatteryStep::None },
             Case { 0.05f, BatteryState::Full, true, LowBatteryStep::None },
             Case { 0.2f, BatteryState::Unplugged, false, LowBatteryStep::None },
             Case { 0.05f, BatteryState::Unplugged, false, LowBatteryStep::None },
             Case { -1.0f, BatteryState::Unknown, true, LowBatteryStep::None },
         })
        EXPECT_EQ(camera::screen::lowBatteryStep(level, state, recording), step)
            << level << " state " << int(state) << (recording ? " recording" : "");
    // The text is treated as a format string although no values go in, so each doubled percent
    // sign comes out as one.
    EXPECT_EQ(camera::screen::formatWithoutArguments("at 20%%. stopped at 5%%."), "at 20%. stopped at 5%.");
}

// The press closes the gate at once, but the orders go out 0.15 seconds later: nothing is logged
// at 0.149, and everything is at 0.151. The second press falls in between and must not lead to a
// second start.
TEST_F(VideoDisplayTest, APressOrdersTheStartLaterAndIgnoresPressesUntilRecordingBegins)
{
    makeVideoCam();
    // The camera's folder is stored under its own keys. By the time the start order is out, number
    // and name must have been copied to currentFolder and currentFolderName.
    x->setSetting(7, "currentCamFolder");
    x->setSetting("Trips", "currentCamFolderName");
    screen->recordVideoAction();
    EXPECT_FALSE(screen->shootingEnabled());
    mainLoop.advance(0.149);
    EXPECT_TRUE(video->calls.empty()) << ::testing::PrintToString(video->calls);
    screen->recordVideoAction(); // the gate is closed: ignored
    mainLoop.advance(0.002);
    EXPECT_EQ(video->calls, (std::vector<std::string> { "checkSession", "startRecording", "setHdr:NO" }));
    EXPECT_EQ(x->getSetting("currentFolder").intValue(), 7);
    EXPECT_EQ(x->getSetting("currentFolderName").stringValue(), "Trips");
    // A second press that had been queued instead of ignored would show up as another start within
    // this second.
    mainLoop.advance(1);
    EXPECT_EQ(video->count("startRecording"), 1);
    EXPECT_TRUE(screen->videoTimeBgImageView()->isHidden()) << "nothing shows before the controller has started";

    // Only the report of the real start opens the gate again; from then on a press can order the
    // stop.
    began();
    EXPECT_TRUE(screen->shootingEnabled());
    EXPECT_FALSE(screen->videoTimeBgImageView()->isHidden());
    EXPECT_TRUE(screen->cameraToggleExpandy()->isHidden());
}

// Runs all four pairs of flare setting and camera count, each with a new screen. The flare comes
// with the press itself, the stop order 0.15 seconds later, and the display is reset only by
// recordingFinished().
TEST_F(VideoDisplayTest, AStopFlashesOnlyWithFlareAndFinishingResetsTheDisplay)
{
    for (bool flare : { true, false }) {
        for (int cameras : { 2, 1 }) {
            SCOPED_TRACE(std::string(flare ? "flare" : "no flare") + ", cameras " + std::to_string(cameras));
            makeVideoCam(cameras);
            x->setSetting(flare, "flare");
            began();
            // Moved away from 1 so that the reset checked below is a visible change.
            screen->zoomSlider()->setValue(3.0);
            mainLoop.advance(2);
            screen->recordVideoAction();
            EXPECT_EQ(video->count("takePictureFlare"), flare ? 1 : 0);
            EXPECT_FALSE(screen->shootingEnabled());
            mainLoop.advance(0.15);
            EXPECT_EQ(video->count("stopRecording"), 1);
            // Start and stop share one action, and the controller's recording state picks between
            // them.
            EXPECT_EQ(video->count("startRecording"), 0);

            screen->recordingFinished();
            EXPECT_TRUE(screen->videoTimeBgImageView()->isHidden());
            EXPECT_FALSE(screen->videoTimeTimerRunning());
            EXPECT_FALSE(screen->videoZoomTimerRunning());
            EXPECT_TRUE(iconIs("CamShootVideo1.png"));
            // The toggle was hidden for the recording and returns only where there is a second
            // camera to switch to.
            EXPECT_EQ(screen->cameraToggleExpandy()->isHidden(), cameras < 2);
            EXPECT_DOUBLE_EQ(screen->zoomSlider()->value(), 1.0);
            // The reset must reach the controller too, not just the slider.
            EXPECT_FLOAT_EQ(video->zooms.back(), 1.0f);
            EXPECT_FALSE(screen->shootingEnabled()) << "the gate waits for the movie to be stored";
        }
    }
}

// The display ticks every half second. The icon changes at each tick, the text at every second
// one: at 0.5 the text still reads zero with the first icon, at 1.0 it reads one second with the
// second icon again.
TEST_F(VideoDisplayTest, TheTimeMovesEverySecondTickAndTheIconBlinks)
{
    makeVideoCam();
    began();
    EXPECT_EQ(screen->videoTimeLabel()->text(), "00:00:00");
    EXPECT_TRUE(iconIs("CamShootVideo2.png"));
    mainLoop.advance(0.5);
    EXPECT_EQ(screen->videoTimeLabel()->text(), "00:00:00") << "half a tick behind the clock";
    EXPECT_TRUE(iconIs("CamShootVideo1.png"));
    mainLoop.advance(0.5);
    EXPECT_EQ(screen->videoTimeLabel()->text(), "00:00:01");
    EXPECT_TRUE(iconIs("CamShootVideo2.png"));
    // One second has already passed, so this brings the recording to 3725 seconds, which is
    // 01:02:05.
    mainLoop.advance(3725 - 1);
    EXPECT_EQ(screen->videoTimeLabel()->text(), "01:02:05");
    EXPECT_EQ(screen->recordingTimeSeconds(), 3725) << "counted on at this tick";

    // A new recording starts from nothing, with one tick chain.
    screen->recordingFinished();
    began();
    EXPECT_EQ(screen->videoTimeLabel()->text(), "00:00:00");
    mainLoop.advance(10);
    EXPECT_EQ(screen->videoTimeLabel()->text(), "00:00:10");
    // One sample at the start and one for each of the 20 half seconds makes 21. A tick chain left
    // over from the first recording would add more.
    EXPECT_EQ(samples().size(), 21u);
}

TEST_F(VideoDisplayTest, TheBatteryAndDiskFiguresFollowTheDeviceAndTheFileSystem)
{
    makeVideoCam();
    ASSERT_TRUE(ui::Device::current().isBatteryMonitoringEnabled()) << "the screen watches the battery";
    // On a charging battery the levels 0.2 and 0.05 below bring no warning and no stop, so only
    // the labels react.
    ASSERT_TRUE(ui::Device::current().injectBatteryState(ui::BatteryState::Charging).has_value());
    began();
    struct Case {
        double level;
        DisplayFigure figure;
    };
    for (auto const& [level, figure] : { Case { 0.8, { "80%", false } }, Case { 0.25, { "25%", false } },
             Case { 0.2, { "20%", true } }, Case { 0.05, { "5%", true } } }) {
        ASSERT_TRUE(ui::Device::current().injectBatteryLevel(level).has_value());
        // One tick of the display, which is when the figures are read again.
        mainLoop.advance(0.5);
        EXPECT_EQ(shown(screen->videoBatteryLabel()), figure) << level;
    }

    // The disk figure is the Documents file system's, as statvfs reports it now.
    auto const documents = foundation::AppPaths::shared().documentsDirectory();
    auto const expected = camera::screen::diskFigure(foundation::fileSystemSpace(documents));
    // Without a readable figure std::stoi would throw on the question mark further down.
    ASSERT_NE(expected.text, "?");
    auto const disk = shown(screen->videoDiskLabel());
    // The free space of a real disk can change between the last tick and this reading, so one
    // percent of difference is allowed.
    EXPECT_NEAR(std::stoi(disk.text), std::stoi(expected.text), 1);
    EXPECT_EQ(disk.red, expected.red);

    // With the folder gone its file system cannot be read: "?" in white, and back once it returns.
    std::filesystem::path const away = std::filesystem::path(documents).parent_path() / "Documents.away";
    std::filesystem::rename(std::filesystem::path(documents), away);
    mainLoop.advance(0.5);
    // The check does not end the test when it fails, so the folder is still put back by the rename
    // that follows.
    EXPECT_EQ(shown(screen->videoDiskLabel()), (DisplayFigure { "?", false }));
    std::filesystem::rename(away, std::filesystem::path(documents));
    mainLoop.advance(0.5);
    EXPECT_NE(screen->videoDiskLabel()->text(), "?");
}

// Sample times count from the start of the recording, not from the clock's own half seconds. The
// slider moves at 0.7, so the sample at 0.5 still has 2.0 and the one at 1.0 has 3.5.
TEST_F(VideoDisplayTest, ZoomSamplesStartAtNoughtAndEndWithTheRecording)
{
    makeVideoCam();
    screen->zoomSlider()->setValue(2.0);
    mainLoop.advance(0.3); // recording begins off the tick grid
    began();
    mainLoop.advance(0.7);
    screen->zoomSlider()->setValue(3.5);
    // Brings the recording to 1.5 seconds. The sample due at exactly that moment is included,
    // which makes four.
    mainLoop.advance(0.8);
    auto const during = samples();
    // Fatal, because the loop below indexes the samples by the expected length.
    ASSERT_EQ(during.size(), 4u);
    std::vector<std::pair<double, double>> const expected { { 0, 2.0 }, { 0.5, 2.0 }, { 1.0, 3.5 }, { 1.5, 3.5 } };
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_NEAR(during[i].first, expected[i].first, 1e-6) << i;
        EXPECT_DOUBLE_EQ(during[i].second, expected[i].second) << i;
    }
    // The first time must be exactly zero, where the loop above allows a small difference.
    EXPECT_EQ(screen->videoZoomValues().asArray().front().getOr("time", {}).doubleValue(), 0.0);

    screen->recordingFinished();
    EXPECT_DOUBLE_EQ(screen->zoomSlider()->value(), 1.0);
    // Long enough for ten more samples if the timer were still running.
    mainLoop.advance(5);
    EXPECT_EQ(samples(), during) << "no samples after the end; the track stays for the save code";
}

TEST_F(VideoDisplayTest, BlinkShowsTheStrobeWhoseStepsStopAtOneAndTen)
{
    makeVideoCam();
    screen->showExpandiesAction();
    settle();
    auto* light = screen->flashVideoExpandy();
    ASSERT_NE(light, nullptr);
    EXPECT_EQ(light->labels().size(), 3u);
    EXPECT_EQ(light->labels()[2]->text(), "Blink");
    // The flash mode is not the item's index: item 2, Blink, gives mode 4, and item 1, On, gives
    // mode 3.
    light->setSelectedItem(2);
    EXPECT_EQ(screen->flashMode(), 4);
    settle();
    auto* strobe = screen->stroboExpandy();
    ASSERT_NE(strobe, nullptr);
    EXPECT_FALSE(strobe->isHidden());
    EXPECT_EQ(strobe->alpha(), 1);
    EXPECT_EQ(strobe->titleLabel()->text(), "Blink speed");
    // Item 0 of the strobe control is no choice but the display of the current speed; items 1 and
    // 2 change it.
    EXPECT_EQ(strobe->labels().front()->text(), "4");

    struct Case {
        std::vector<int> taps; // 1 "-", 2 "+"
        int speed;
    };
    // From 4, three steps down reach 1 and further ones leave it there; six steps up reach 10, and
    // eight end there as well. Six up and one down give 9.
    for (auto const& [taps, speed] : { Case { { 1, 1, 1 }, 1 }, Case { { 1, 1, 1, 1, 1 }, 1 }, Case { { 2, 2 }, 6 },
             Case { { 2, 2, 2, 2, 2, 2 }, 10 }, Case { { 2, 2, 2, 2, 2, 2, 2, 2 }, 10 }, Case { { 2, 2, 2, 2, 2, 2, 1 }, 9 } }) {
        // The cases share one control, so each must start from the same speed.
        screen->setStroboSpeed(4);
        for (int tap : taps)
            strobe->setSelectedItem(tap);
        EXPECT_EQ(screen->stroboSpeed(), speed) << ::testing::PrintToString(taps);
        // The speed can be read through two getters, and both must give the same value.
        EXPECT_EQ(screen->strobeSpeed(), speed);
        EXPECT_EQ(strobe->labels().front()->text(), std::to_string(speed));
    }

    // Choosing On hides it again; Blink once more starts from 4.
    light->setSelectedItem(1);
    EXPECT_EQ(screen->flashMode(), 3);
    settle();
    EXPECT_TRUE(strobe->isHidden());
    light->setSelectedItem(2);
    settle();
    EXPECT_FALSE(strobe->isHidden());
    // The last case of the table left the speed at 9, so a 4 here comes from choosing Blink again.
    EXPECT_EQ(screen->stroboSpeed(), 4);
    EXPECT_EQ(screen->stroboExpandy(), strobe) << "made once";
}

// Takes the step table through the whole screen: an injected battery level leads to the alert at
// once, and for the stop also to a closed gate and a delayed stop order.
TEST_F(VideoDisplayTest, LowBatteryWarnsAtTwentyAndTenAndStopsAtFive)
{
    makeVideoCam();
    auto& device = ui::Device::current();
    struct Case {
        double level;
        ui::BatteryState state;
        bool recording;
        char const* message; // null: no alert
        bool stops;
    };
    for (auto const& [level, state, recording, message, stops] :
        {
            Case { 0.2, ui::BatteryState::Unplugged, true, "Battery level is 20%. Video recording will be stopped at 5%.",
                false },
            Case { 0.1, ui::BatteryState::Unplugged, true, "Battery level is 10%. Video recording will be stopped at 5%.",
                false },
            Case { 0.05, ui::BatteryState::Unplugged, true, "Battery level is below 5%. Video recording has been stopped.",
                true },
            Case { 0.0, ui::BatteryState::Unplugged, true, "Battery level is below 5%. Video recording has been stopped.", true },
            Case { 0.15, ui::BatteryState::Unplugged, true, nullptr, false },
            Case { 0.2, ui::BatteryState::Charging, true, nullptr, false },
            Case { 0.05, ui::BatteryState::Full, true, nullptr, false },
            Case { 0.2, ui::BatteryState::Unplugged, false, nullptr, false },
        }) {
        SCOPED_TRACE(std::to_string(level) + " state " + std::to_string(int(state)) + (recording ? " recording" : ""));
        // 0.8 belongs to no step, so the change of state further down cannot raise an alert by
        // itself. Only the level injected after it can.
        ASSERT_TRUE(device.injectBatteryLevel(0.8).has_value());
        ui::AlertView::resetForTesting();
        // A case that stops leaves the gate closed; it is opened here, and the clock then moves on
        // so that delayed work of the previous case is over before the log is cleared.
        screen->enableShooting();
        mainLoop.advance(0.2);
        video->recording = recording;
        video->clear();
        // The state goes in before the level, so the level is judged with the state of its own
        // case.
        ASSERT_TRUE(device.injectBatteryState(state).has_value());
        ASSERT_TRUE(device.injectBatteryLevel(level).has_value());
        // Read without moving the clock, so the alert must appear within the injection itself.
        auto const& alerts = ui::AlertView::shownAlerts();
        if (!message) {
            EXPECT_TRUE(alerts.empty());
        } else {
            ASSERT_EQ(alerts.size(), 1u);
            EXPECT_EQ(alerts.front()->title(), "Low battery");
            EXPECT_EQ(alerts.front()->message(), message);
            EXPECT_EQ(alerts.front()->buttonTitles(), (std::vector<std::string> { "OK" }));
        }
        // The stop closes the gate straight away, as a press would; a warning leaves it open.
        EXPECT_EQ(screen->shootingEnabled(), !stops);
        // The stop order has the same delay of 0.15 seconds as one from the button.
        mainLoop.advance(0.15);
        EXPECT_EQ(video->count("stopRecording"), stops ? 1 : 0);
        EXPECT_EQ(video->count("startRecording"), 0);
    }
}

} // namespace
} // namespace testing_support::screen
