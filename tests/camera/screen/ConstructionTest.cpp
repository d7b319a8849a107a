// Construction in two stages, the crash prompt, the toolbar height, the hints, the thumbnail and
// its spinner.
#include <cmath>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include "kit/ExpandyButton.h"
#include "platform/foundation/Files.h"
#include "platform/ui/ActivityIndicatorView.h"
#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/Slider.h"
#include "tests/camera/screen/ScreenFixture.h"

namespace {

using namespace testing_support::screen;
using geometry::Rect;

// Builds the camera screen for chosen device models and moves the main loop's clock by hand, so
// each check says what exists or shows at a known moment. Settings are written before the screen
// is made when construction has to read them, and read back afterwards to see what it stored. The
// layout of the first stage is turned into text, one line a control, and compared with a
// checked-in table. Tests that loop over cases drop the screen at the end of each round, so the
// next one starts with a newly built screen.
std::string describe(ui::View const* view, ui::View const* screen, ui::View const* window)
{
    // A control that was not built still gets its line in the table, and the null pointer is not
    // touched.
    if (!view)
        return "absent";
    std::ostringstream out;
    auto const f = view->frame();
    // A view with no parent is reported as "other" too, since only the screen and the window are
    // told apart.
    char const* parent = view->superview() == screen ? "screen" : view->superview() == window ? "window" : "other";
    // The word "hidden" is written only for hidden views, so a change of visibility alone is
    // enough to make the table differ.
    out << parent << " (" << f.origin.x << ", " << f.origin.y << ", " << f.size.width << ", " << f.size.height << ")"
        << (view->isHidden() ? " hidden" : "") << " mask " << view->autoresizingMask();
    return out.str();
}

// The first stage's controls, one line each.
std::string firstStageTable(CamInterfaceView const& s, ui::View const* window)
{
    std::ostringstream out;
    auto row = [&](char const* name, ui::View const* view) { out << name << ": " << describe(view, &s, window) << "\n"; };
    // The order of these rows is part of the stored table: moving, adding or renaming one means
    // writing every golden file again.
    row("gridImageView", s.gridImageView());
    row("toolbarBg", s.toolbarBg());
    row("toolbarBgLeft", s.toolbarBgLeft());
    row("cameraModesHelperView", s.cameraModesHelperView());
    row("takePictureButton", s.takePictureButton());
    row("thumbnailImageView", s.thumbnailImageView());
    row("thumbnailSpinnerBgView", s.thumbnailSpinnerBgView());
    row("thumbnailButton", s.thumbnailButton());
    row("showExpandy", s.showExpandy());
    row("flashExpandy", s.flashExpandy());
    row("cameraToggleExpandy", s.cameraToggleExpandy());
    row("whiteBalanceExpandy", s.whiteBalanceExpandy());
    row("bigButtonImageView", s.bigButtonImageView());
    row("zoomSliderBgImageView", s.zoomSliderBgImageView());
    row("zoomPlusButton", s.zoomPlusButton());
    row("zoomMinusButton", s.zoomMinusButton());
    row("horizonImageView", s.horizonImageView());
    row("horizonBgImageView", s.horizonBgImageView());
    row("folderInfoView", s.folderInfoView());
    row("zoomSpeedInfoView", s.zoomSpeedInfoView());
    row("settingsButton", s.settingsButton());
    return out.str();
}

class ConstructionTest : public ScreenTest {
protected:
    // Compares with the checked-in table; QUILLO_UPDATE_GOLDEN=1 writes it instead.
    void expectGolden(std::string const& name, std::string const& table)
    {
        // The tables live in the source tree, so an update run changes checked-in files and not
        // test output.
        std::string const path = testing_support::sourceDirectory() + "/tests/camera/screen/golden/" + name + ".txt";
        // Only the presence of the variable is looked at, not its value. An update run returns
        // after writing and compares nothing.
        if (std::getenv("QUILLO_UPDATE_GOLDEN")) {
            ASSERT_TRUE(foundation::writeFileAtomically(path, table).has_value());
            return;
        }
        auto bytes = foundation::readFile(path);
        // A failed assertion here leaves this helper but not the calling test, so the remaining
        // device classes are still compared. The message carries the whole table, which can be
        // used to create the file.
        ASSERT_TRUE(bytes.has_value()) << path << " is missing; the table is:\n" << table;
        EXPECT_EQ(std::string(bytes->begin(), bytes->end()), table) << name;
    }
};

// One row for each combination of model and turning interface that has a table of its own; the
// last field is the file name without folder or extension.
struct DeviceClass {
    char const* model;
    bool rotate;
    char const* golden;
};

TEST_F(ConstructionTest, FirstStageControlsByDeviceClass)
{
    for (auto [model, rotate, golden] : { DeviceClass { "iPhone4,1", false, "first-stage-3.5-inch" },
             DeviceClass { "iPhone4,1", true, "first-stage-3.5-inch-rotating" },
             DeviceClass { "iPhone2,1", false, "first-stage-3gs" }, DeviceClass { "iPhone5,1", false, "first-stage-4-inch" },
             DeviceClass { "iPhone5,1", true, "first-stage-4-inch-rotating" },
             DeviceClass { "iPad3,1", true, "first-stage-tablet" } }) {
        configure(model, rotate);
        makeScreen();
        // The clock has not been moved since the screen was made, so the table shows the first
        // stage before the second can add to it.
        expectGolden(golden, firstStageTable(*screen, delegate->m_window.get()));
        // The fixture and the delegate both refer to the screen, so both are cleared before the
        // next device is configured.
        screen.reset();
        delegate->m_screen.reset();
    }
}

TEST_F(ConstructionTest, SecondStageArrivesAfterHalfASecond)
{
    makeScreen();
    // The two advances, to 0.4 s and then 0.6 s, bracket the half second. The same objects are
    // looked at on both sides, so the test fails if the stage comes too early as well as too late.
    mainLoop.advance(0.4);
    EXPECT_FALSE(screen->delayedInitDone());
    // Battery monitoring and the accelerometer belong to the second stage; until then the screen
    // must not have switched them on.
    EXPECT_FALSE(ui::Device::current().isBatteryMonitoringEnabled());
    EXPECT_EQ(ui::Accelerometer::shared().delegate(), nullptr);
    EXPECT_EQ(screen->videoTimeBgImageView(), nullptr);
    EXPECT_EQ(screen->acceptExpandy(), nullptr);
    EXPECT_EQ(screen->stabilizerView(), nullptr);
    EXPECT_EQ(screen->camModesPopoverImageView(), nullptr);
    EXPECT_EQ(screen->timerView(0), nullptr);
    EXPECT_EQ(screen->bottomSliderView(), nullptr);
    // Unlike the controls above, this button is built in the first stage and only revealed by the
    // second.
    EXPECT_TRUE(screen->settingsButton()->isHidden());
    mainLoop.advance(0.2);
    EXPECT_TRUE(screen->delayedInitDone());
    // The pointer assertions stop the test before a missing view is dereferenced in the checks
    // that follow them.
    ASSERT_NE(screen->videoTimeBgImageView(), nullptr);
    EXPECT_EQ(screen->videoTimeBgImageView()->frame(), (Rect { 224, 10, 92, 54 }));
    EXPECT_TRUE(screen->videoTimeBgImageView()->isHidden());
    EXPECT_EQ(screen->videoTimeLabel()->text(), "00:00:00");
    ASSERT_NE(screen->acceptExpandy(), nullptr);
    EXPECT_EQ(screen->acceptExpandy()->getFixedFrame().origin, (geometry::Point { 115, 8 }));
    EXPECT_TRUE(screen->acceptExpandy()->isHidden());
    EXPECT_TRUE(screen->cancelExpandy()->isHidden());
    ASSERT_NE(screen->stabilizerView(), nullptr);
    // Centred on the 200-point scale; the first samples after the stage open it to its widest.
    EXPECT_EQ(screen->stabilizerView()->frame(), (Rect { 58, 396, 204, 22 }));
    ASSERT_NE(screen->camModesPopoverImageView(), nullptr);
    EXPECT_EQ(screen->camModesPopoverImageView()->frame(), (Rect { 0, 209, 320, 233 }));
    ASSERT_NE(screen->timerView(1), nullptr);
    EXPECT_EQ(screen->timerView(1)->frame(), (Rect { 120, 210, 80, 60 }));
    ASSERT_NE(screen->bottomSliderView(), nullptr);
    EXPECT_EQ(screen->bottomSliderView()->frame(), (Rect { 0, 360, 320, 54 }));
    // Centred in its bar: 48 + 224 + 48 = 320 across and 15 + 24 + 15 = 54 down.
    EXPECT_EQ(screen->bottomSlider()->frame(), (Rect { 48, 15, 224, 24 }));
    EXPECT_FALSE(screen->settingsButton()->isHidden());
    EXPECT_TRUE(ui::Device::current().isBatteryMonitoringEnabled());
    // An interval of 0.04 s asks for 25 samples a second.
    EXPECT_EQ(ui::Accelerometer::shared().updateInterval(), 0.04);
    // The cast turns the screen's pointer into one to its delegate base, so that both sides
    // compare the same part of the object.
    EXPECT_EQ(ui::Accelerometer::shared().delegate().get(), static_cast<ui::AccelerometerDelegate*>(screen.get()));
    // The controller's view loading, the second layout and the last step.
    EXPECT_EQ(controller->count("resetExpose"), 3);
}

// Between the stages the later references are empty; every call must cope.
TEST_F(ConstructionTest, EveryOperationBetweenTheStages)
{
    makeScreen();
    // 0.1 s is well before the half second, so none of the calls below finds the second stage's
    // views.
    mainLoop.advance(0.1);
    auto& s = *screen;
    s.updateButtonVisibility();
    s.showExpandiesAction();
    s.showHideExpandiesAnimated();
    s.showHideExpandiesAnimationDidStop();
    s.showGrid();
    s.hideGrid();
    s.showHideHorizon();
    s.hideHorizon();
    s.showZoomSlider();
    s.hideZoomSlider();
    s.startStopLocationManager();
    for (int o = 1; o <= 4; ++o) {
        s.rotationWillStart(o);
        s.rotationDidEnd(o);
    }
    s.rotateControls();
    s.updateGrid();
    s.updateExpandiesLocations();
    s.updateCancelAcceptExpandy();
    s.changeModeAction();
    s.showChangeModePopover();
    s.hideChangeModePopover();
    s.showPopoverAnimationDidStop();
    s.hidePopoverAnimationDidStop();
    s.updateModeButtonsImages();
    s.updateModeButtons();
    s.changeModeToStabilizerAction();
    s.changeModeToTimerAction();
    s.changeModeToBurstAction();
    s.changeModeToHDRAction();
    s.changeModeToSlowShutterAction();
    s.changeModeToNormalAction();
    s.switchVideoAction();
    s.switchVideoAction2();
    s.resetCameraModes();
    s.updateTakePictureImages();
    s.updateTakePictureActions();
    s.takePictureActionDown();
    s.takePictureAction();
    s.takePicture();
    s.shoot();
    s.enableShooting();
    s.disableShooting();
    s.enableShooting2();
    s.enableTakePictureButton();
    s.disableTakePictureButton();
    // The timer is started, prepared and fired while its views do not exist yet. Hiding them must
    // still leave the timer stopped.
    s.startTimer();
    s.prepareTimerView(0, 3);
    s.prepareTimerView(1, 2);
    s.fireTimerView();
    s.flyAwayTimerSecond();
    s.hideTimerViews();
    EXPECT_FALSE(s.isTimerRunning());
    // Showing has no stabilizer view to work on here, and the hide after it must leave the state
    // at not visible.
    s.showStabilizer();
    s.hideStabilizer();
    EXPECT_FALSE(s.isStabilizerVisible());
    s.bigButtonActionDown();
    s.bigButtonAction();
    s.playShutterSound();
    s.startThumbnailSpinner();
    s.stopThumbnailSpinner();
    s.setProgress(0.5);
    s.updateThumbnail();
    s.showFolderInfo();
    s.hideFolderInfo();
    s.hideFolderInfo2();
    s.showZoomSpeedInfo();
    s.hideZoomSpeedInfo();
    s.hideZoomSpeedInfo2();
    s.readdAllViews();
    s.removeAllViews();
    (void)s.getThumbnailFrame();
    // Hiding a popover that was never shown must do nothing; only then is it shown and hidden for
    // real.
    s.hideSettingsPopover();
    EXPECT_FALSE(s.isSettingsPopoverVisible());
    s.showSettingsPopover();
    EXPECT_TRUE(s.isSettingsPopoverVisible());
    s.hideSettingsPopover();
    // The popover gets 0.4 s to go away before it is checked, as hiding need not be finished when
    // the call returns.
    mainLoop.advance(0.4);
    EXPECT_FALSE(s.isSettingsPopoverVisible());
    s.resetCrash();
    // Lets everything the calls above have scheduled run out. The clock ends at 0.1 + 0.4 + 6 =
    // 6.5 s, past the second stage, which must still complete after all of this.
    mainLoop.advance(6);
    EXPECT_TRUE(s.delayedInitDone());
}

TEST_F(ConstructionTest, StoredModesAreResetAndStored)
{
    // The modes are stored as on before the screen exists, so the checks below show that
    // construction itself turns them off, both in memory and in the settings.
    for (char const* key : { "cameraHDR", "cameraBurst", "cameraTimer", "cameraStabilizer", "cameraSlowShutter", "video" })
        x->setSetting(true, key);
    x->setSetting(2, "soundShutter");
    makeScreen();
    EXPECT_FALSE(
        screen->hdr() || screen->burst() || screen->timer() || screen->stabilizer() || screen->slowShutter() || screen->video());
    EXPECT_EQ(screen->flashMode(), 0);
    for (char const* key : { "cameraHDR", "cameraBurst", "cameraTimer", "cameraStabilizer", "cameraSlowShutter", "video" }) {
        // The type is checked as well as the value, so a setting that was merely removed does not
        // pass for one stored as off.
        EXPECT_TRUE(x->getSetting(key).isBool() || x->getSetting(key).isInteger()) << key;
        EXPECT_FALSE(x->getSetting(key).boolValue()) << key;
    }
    EXPECT_EQ(x->getSetting("soundShutter").intValue(), 0);
}

struct CrashCase {
    char const* name;
    // Without a value the test stores an empty setting, which must behave like a stored NO and
    // raise no prompt.
    std::optional<bool> stored;
    bool prompt;
};

TEST_F(ConstructionTest, CrashPromptAndItsClearing)
{
    for (auto [name, stored, prompt] :
        { CrashCase { "YES", true, true }, CrashCase { "NO", false, false }, CrashCase { "missing", std::nullopt, false } }) {
        configure("iPhone4,1");
        if (stored)
            x->setSetting(*stored, "crashed");
        else
            x->setSetting(foundation::Value(), "crashed");
        makeScreen();
        mainLoop.advance(0.6);
        // The count must be exact in each round: the case after the prompting one expects no
        // alerts at all, so none may be left over from it.
        EXPECT_EQ(ui::AlertView::shownAlerts().size(), prompt ? 1u : 0u) << name;
        if (prompt) {
            EXPECT_EQ(ui::AlertView::shownAlerts().front()->title(), "");
            EXPECT_NE(ui::AlertView::shownAlerts().front()->message().find("Quillo quit unexpectedly."), std::string::npos);
        }
        // The clock is now at 0.6 + 4.8 = 5.4 s and the next advance takes it to 5.7 s. The flag
        // is cleared between the two, which fits 5 s counted from the second stage at 0.5 s.
        mainLoop.advance(4.8);
        EXPECT_EQ(x->getSetting("crashed").boolValue(), prompt) << name << ": not cleared before 5 s";
        mainLoop.advance(0.3);
        EXPECT_FALSE(x->getSetting("crashed").boolValue()) << name;
        // After clearing, a real boolean is stored even where the setting was empty before.
        EXPECT_TRUE(x->getSetting("crashed").isBool()) << name;
        screen.reset();
        delegate->m_screen.reset();
    }
}

struct ToolbarCase {
    char const* model;
    bool rotate;
    ui::Orientation orientation;
    double height;
};

// The tall toolbar appears only on the 4-inch phone while its interface is upright. It takes up
// the extra length of that screen: 142 - 54 = 88 = 568 - 480. With turning off, the interface
// stays upright when the device is turned, so the height remains 142.
TEST_F(ConstructionTest, ToolbarHeights)
{
    for (auto [model, rotate, orientation, height] : {
             ToolbarCase { "iPhone4,1", true, ui::Orientation::Portrait, 54 },
             ToolbarCase { "iPhone4,1", true, ui::Orientation::LandscapeLeft, 54 },
             ToolbarCase { "iPhone5,1", true, ui::Orientation::Portrait, 142 },
             ToolbarCase { "iPhone5,1", true, ui::Orientation::PortraitUpsideDown, 142 },
             ToolbarCase { "iPhone5,1", true, ui::Orientation::LandscapeRight, 54 },
             ToolbarCase { "iPhone5,1", false, ui::Orientation::Portrait, 142 },
             ToolbarCase { "iPhone5,1", false, ui::Orientation::LandscapeRight, 142 },
         }) {
        configure(model, rotate);
        makeScreen();
        turn(orientation);
        EXPECT_EQ(screen->getBottomToolbarHeight(), height) << model << " " << int(orientation);
        // The argument is not consulted.
        EXPECT_EQ(screen->getBottomToolbarHeightForOrientation(1), height);
        // Both 1 and 3 must give the height of the current orientation; on the 4-inch phone turned
        // to landscape that is 54 for either.
        EXPECT_EQ(screen->getBottomToolbarHeightForOrientation(3), height);
        screen.reset();
        delegate->m_screen.reset();
    }
}

TEST_F(ConstructionTest, ProgressBarWidthStaysWithinTheTrack)
{
    makeScreen();
    // The full track is 28 points wide, so 0.5 gives 14, while 1.7 and infinity stop at 28. NaN
    // needs its own care, because it fails every comparison and would pass through a plain clamp
    // into the frame; it must give 0.
    for (auto [value, width] : std::initializer_list<std::pair<double, double>> { { 0, 0 }, { 0.5, 14 }, { 1, 28 }, { 1.7, 28 },
             { -1, 0 }, { std::nan(""), 0 }, { -INFINITY, 0 }, { INFINITY, 28 } }) {
        screen->setProgress(value);
        EXPECT_EQ(screen->progressImageView()->frame(), (Rect { 3, 27, width, 6 })) << value;
    }
}

TEST_F(ConstructionTest, SpinnerFromAWorkerThread)
{
    makeFullScreen();
    std::thread worker([&] { screen->startThumbnailSpinner(); });
    // Joining first means the worker has finished its call before the main thread reads the views,
    // so the check below cannot race with it.
    worker.join();
    EXPECT_TRUE(screen->thumbnailSpinnerBgView()->isHidden()); // handed to main, not yet run
    // Advancing by zero runs what was handed to the main loop without letting any time pass.
    mainLoop.advance(0);
    EXPECT_FALSE(screen->thumbnailSpinnerBgView()->isHidden());
    EXPECT_TRUE(screen->thumbnailSpinner()->isAnimating());
    // The crash flag is set while the spinner runs and cleared when it stops. If the app dies in
    // between, the flag stays set and the next start shows the prompt.
    EXPECT_TRUE(x->getSetting("crashed").boolValue());
    // A second start leaves the progress as it is.
    screen->setProgress(0.5);
    screen->startThumbnailSpinner();
    // Half of the 28-point track; a start that reset the progress would give 0 here.
    EXPECT_EQ(screen->progressImageView()->frame().size.width, 14);
    // Called on the main thread, the stop takes effect at once, so the clock is not moved before
    // the checks.
    screen->stopThumbnailSpinner();
    EXPECT_TRUE(screen->thumbnailSpinnerBgView()->isHidden());
    EXPECT_FALSE(screen->thumbnailSpinner()->isAnimating());
    EXPECT_FALSE(x->getSetting("crashed").boolValue());
}

TEST_F(ConstructionTest, FolderHintTimeline)
{
    x->setSetting("", "currentCamFolderName");
    makeScreen();
    mainLoop.advance(1.0);
    auto* hint = screen->folderInfoView();
    EXPECT_FALSE(hint->isHidden());
    EXPECT_EQ(screen->folderInfoLabel()->text(), "current folder: Main folder");
    // Brings the clock to 5.5 s, inside the fade; the 0.6 s after it leads to 6.1 s, when the fade
    // is over.
    mainLoop.advance(1.0 + 3.0 + 0.5);
    EXPECT_FALSE(hint->isHidden()); // fading out
    mainLoop.advance(0.6);
    EXPECT_TRUE(hint->isHidden());
    // The fade must put the alpha back once the view is hidden, or the next hint would be shown
    // fully transparent.
    EXPECT_EQ(hint->alpha(), 1);

    x->setSetting("Trips", "currentCamFolderName");
    // The name is read when the hint is shown, so a folder changed after construction appears
    // without building the screen again.
    screen->showFolderInfo();
    EXPECT_EQ(screen->folderInfoLabel()->text(), "current folder: Trips");
}

TEST_F(ConstructionTest, ThumbnailWithoutALastShotAndWithAMissingOne)
{
    makeScreen();
    EXPECT_EQ(screen->thumbnailImageView()->image(), ui::ImageRef::named("Spacer.png"));
    // A name is stored but no such picture has been saved, so the screen has to fall back to its
    // default thumbnail and not keep the spacer.
    x->setSetting("IMG_99999999999999.jpg", "lastPhotoFilename");
    screen->updateThumbnail();
    EXPECT_EQ(screen->thumbnailImageView()->image(), ui::ImageRef::named("CamDefaultThumbnail.png"));
}

} // namespace
