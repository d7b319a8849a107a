// The settings popover's actions: what each switch and choice stores (read back from the user
// defaults file), the toggle and its refusal, the container's frame and parent, hiding, the
// shutter button around the fades, the dependants and the restart alert.
#include <gtest/gtest.h>

#include "platform/audio/SoundEffectPlayer.h"
#include "platform/foundation/AppPaths.h"
#include "platform/foundation/PropertyList.h"
#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/SegmentedControl.h"
#include "platform/ui/Switch.h"
#include "tests/camera/screen/SettingsTestSupport.h"

namespace {

using camera::screen::CamInterfaceView;
using foundation::Value;

using SettingsActionsTest = testing_support::screen::SettingsTest;

// The "Settings" dictionary as the user defaults file holds it.
Value::Dictionary storedSettings()
{
    // The file itself is read, not the service object, so a value that was set but never written
    // out would be noticed.
    auto path = foundation::AppPaths::shared().preferencesDirectory() + "/com.quillo.camera.plist";
    auto list = foundation::readPropertyListFile(path);
    // A file that is absent or cannot be read counts as no settings, so a test can take its
    // "before" picture ahead of the first write.
    if (!list.has_value() || !list.value().isDictionary())
        return {};
    auto const* settings = list.value().get("Settings");
    // A "Settings" entry that is missing or of another kind also gives an empty dictionary.
    return settings && settings->isDictionary() ? settings->asDictionary() : Value::Dictionary {};
}

TEST_F(SettingsActionsTest, EachActionWritesExactlyItsKeyAndKind)
{
    open("iPhone4,1");
    // Pairs each switch action with the one key it may touch. A new switch is covered by adding a
    // row.
    const struct {
        void (CamInterfaceView::*action)(ui::Control&);
        char const* key;
    } kSwitches[] = {
        { &CamInterfaceView::switchShutterButtonAction, "shutterButton" },
        { &CamInterfaceView::switchBigButtonAction, "fullScreenShootButton" },
        { &CamInterfaceView::switchSoundsAction, "sounds" },
        { &CamInterfaceView::switchSliderAction, "zoomSliderVisible" },
        { &CamInterfaceView::switchGridAction, "grid" },
        { &CamInterfaceView::switchVirtualHorizonAction, "virtualHorizonVisible" },
        { &CamInterfaceView::switchWhiteBalanceAction, "whiteBalanceVisible" },
        { &CamInterfaceView::switchFocusLockAction, "focusLockVisible" },
        { &CamInterfaceView::switchExposureLockAction, "exposureLockVisible" },
        { &CamInterfaceView::switchExposureBoxAction, "exposureBoxVisible" },
        { &CamInterfaceView::switchFocusBoxAction, "focusBoxVisible" },
        { &CamInterfaceView::switchRotateInterfaceAction, "rotateInterface" },
        { &CamInterfaceView::switchBrightnessAction, "brightnessVisible" },
        { &CamInterfaceView::switchContrastAction, "contrastVisible" },
        { &CamInterfaceView::switchSaturationAction, "saturationVisible" },
        { &CamInterfaceView::switchTemperatureAction, "temperatureVisible" },
        { &CamInterfaceView::switchRenderZoomAction, "renderZoom" },
        { &CamInterfaceView::switchPanscanAction, "panscan" },
        { &CamInterfaceView::switchFlareAction, "flare" },
        { &CamInterfaceView::switchGeotaggingAction, "geotagging" },
        { &CamInterfaceView::switchHDRSaveOriginalAction, "HDRSaveOriginal" },
        { &CamInterfaceView::switchHDRAlignAction, "HDRAlign" },
        { &CamInterfaceView::switchTrashAction, "trash" },
        { &CamInterfaceView::switchMarkSavedAction, "markSaved" },
    };
    // All switches go on first and then all off, so in the second round each key already holds
    // true and has to change to false.
    for (bool on : { true, false })
        for (auto const& c : kSwitches) {
            // The file is read before and after the action. Once the action's own key is taken out
            // of both, the rest must be equal, which shows that no other key was added, changed or
            // removed.
            auto before = storedSettings();
            auto toggle = ui::Switch::create();
            toggle->setOn(on);
            ((*screen).*c.action)(*toggle);
            auto after = storedSettings();
            // An ASSERT, because at() on the next lines would throw if the key were absent.
            ASSERT_TRUE(after.count(c.key)) << c.key;
            EXPECT_EQ(after.at(c.key).kind(), Value::Kind::Bool) << c.key;
            EXPECT_EQ(after.at(c.key).boolValue(), on) << c.key;
            after.erase(c.key);
            before.erase(c.key);
            EXPECT_EQ(after, before) << c.key;
        }
    // 24 switches run twice make 48 actions, but only the one for "rotateInterface" shows an
    // alert, once for on and once for off.
    EXPECT_EQ(ui::AlertView::shownAlertsForTesting().size(), 2u); // the restart alert, each time

    // The same idea for choices, with the number of segments so that the last index can be tried:
    // 4 segments for "timerSeconds" must store 3.
    const struct {
        void (CamInterfaceView::*action)(ui::SegmentedControl&);
        char const* key;
        int segments;
    } kChoices[] = {
        { &CamInterfaceView::segmentTimerAction, "timerSeconds", 4 },
        { &CamInterfaceView::segmentStabilizerSensitivityAction, "stabilizerSensitivity", 3 },
        { &CamInterfaceView::soundShutterAction, "soundShutter", 3 },
        { &CamInterfaceView::thumbnailOpensAction, "thumbnailOpens", 2 },
        { &CamInterfaceView::segmentStartAction, "appLaunch", 3 },
        { &CamInterfaceView::hdrModeAction, "HDRAutoManual", 2 },
        { &CamInterfaceView::hdrEffectAction, "HDREffect", 3 },
        { &CamInterfaceView::slowShutterModeAction, "SlowShutterMode", 3 },
        { &CamInterfaceView::slowShutterTimeAction, "SlowShutterTime", 7 },
        { &CamInterfaceView::slowShutterExpAction, "SlowShutterExp", 7 },
    };
    for (auto const& c : kChoices) {
        auto before = storedSettings();
        // The actions are judged by the selected index alone, so every segment can carry the same
        // placeholder title.
        auto control = ui::SegmentedControl::create(std::vector<std::string>(std::size_t(c.segments), "s"));
        control->setSelectedSegmentIndex(c.segments - 1);
        ((*screen).*c.action)(*control);
        auto after = storedSettings();
        ASSERT_TRUE(after.count(c.key)) << c.key;
        // The kind is checked beside the number, so an index stored as text or as a boolean would
        // fail.
        EXPECT_EQ(after.at(c.key).kind(), Value::Kind::Integer) << c.key;
        EXPECT_EQ(after.at(c.key).intValue(), c.segments - 1) << c.key;
        after.erase(c.key);
        before.erase(c.key);
        EXPECT_EQ(after, before) << c.key;
        // A control without a selected segment stores nothing.
        control->setSelectedSegmentIndex(ui::SegmentedControl::kNoSegment);
        ((*screen).*c.action)(*control);
        // The last index is still there, so the empty selection neither overwrote the value nor
        // removed the key.
        EXPECT_EQ(storedSettings().at(c.key).intValue(), c.segments - 1) << c.key;
    }
}

TEST_F(SettingsActionsTest, TheToggleRefusesWhileProcessingAndWaitsATenthAfterTheBeep)
{
    open("iPhone4,1", false, std::nullopt, false);
    auto& player = audio::SoundEffectPlayer::shared();
    // The player is shared by the whole process. Recording is switched on for this test, old
    // entries are cleared, and it is switched off again at the end.
    player.setRecordsPlayedSounds(true);
    player.clearPlayedSounds();
    // The setting goes on before loadSounds(), so the sounds are loaded with it already in force.
    x->setSetting(true, "sounds");
    x->loadSounds();
    // Counts afresh on each call, over everything played since the list was cleared, so the
    // numbers below add up: 0, then 1, then 2.
    auto beeps = [&] {
        return std::count_if(player.playedSounds().begin(), player.playedSounds().end(),
            [](auto const& s) { return s.key == "Beep"; });
    };
    // Without an audio device the number of beeps is not checked. The timing and the alert are
    // checked either way.
    bool device = player.hasDevice();

    // Processing: the alert, no beep, nothing shown.
    controller->processing = true;
    screen->settingsAction();
    // Twice the usual 0.1 s delay, so a popover that was only late would be caught too.
    mainLoop.advance(0.2);
    EXPECT_FALSE(screen->isSettingsPopoverVisible());
    // An ASSERT, since the next line reads the first alert and there must be one.
    ASSERT_EQ(ui::AlertView::shownAlertsForTesting().size(), 1u);
    EXPECT_EQ(ui::AlertView::shownAlertsForTesting()[0]->message(),
        "Some images are being processed. Please wait until processing is finished.");
    EXPECT_EQ(beeps(), 0);

    // Not processing: the beep, and the popover 0.1 s later.
    controller->processing = false;
    screen->settingsAction();
    if (device) {
        EXPECT_EQ(beeps(), 1);
    }
    // 0.09 s falls just short of the 0.1 s delay, and the 0.02 s after the first check brings the
    // total to 0.11 s, just past it.
    mainLoop.advance(0.09);
    EXPECT_FALSE(screen->isSettingsPopoverVisible());
    mainLoop.advance(0.02);
    EXPECT_TRUE(screen->isSettingsPopoverVisible());

    // Open while processing: closing is not refused.
    controller->processing = true;
    // The fade-in is over before the second call, so this one meets a fully open popover and
    // closes it.
    mainLoop.advance(0.5);
    screen->settingsAction();
    if (device) {
        EXPECT_EQ(beeps(), 2);
    }
    // Past the 0.1 s delay first, then long enough for the fade-out, since a popover that is still
    // fading counts as visible.
    mainLoop.advance(0.11);
    mainLoop.advance(0.35);
    EXPECT_FALSE(screen->isSettingsPopoverVisible());
    // Still the single alert from the refused opening, so closing while processing added none.
    EXPECT_EQ(ui::AlertView::shownAlertsForTesting().size(), 1u);

    // With the gate shut nothing happens at all.
    controller->processing = false;
    // Processing is off again, so the disabled shooting alone is what stops the action.
    screen->disableShooting();
    screen->settingsAction();
    mainLoop.advance(0.2);
    EXPECT_FALSE(screen->isSettingsPopoverVisible());
    player.setRecordsPlayedSounds(false);
}

TEST_F(SettingsActionsTest, TheContainersFrameAndParentOverOrientationGalleryAndScreen)
{
    // The container is 320 points wide and sits at the right edge: 480 - 320 = 160 and 568 - 320 =
    // 248 for the phones in landscape, 768 - 320 = 448 for the tablet in portrait. It belongs to
    // the root view if the interface turns or the gallery is there, otherwise to the window.
    const struct {
        char const* model;
        bool rotate;
        bool gallery;
        ui::Orientation orientation;
        geometry::Rect frame;
        bool inRootView;
    } kCases[] = {
        { "iPhone4,1", false, false, ui::Orientation::Portrait, { 0, 0, 320, 438 }, false },
        { "iPhone4,1", false, true, ui::Orientation::Portrait, { 0, 0, 320, 444 }, true },
        { "iPhone5,1", false, false, ui::Orientation::Portrait, { 0, 0, 320, 482 }, false },
        { "iPhone5,1", false, true, ui::Orientation::Portrait, { 0, 0, 320, 532 }, true },
        // The service object counts every screen taller than 480 points as the 4-inch one.
        { "iPad2,1", false, false, ui::Orientation::Portrait, { 448, 0, 320, 482 }, false },
        { "iPhone4,1", true, false, ui::Orientation::LandscapeLeft, { 160, 0, 320, 278 }, true },
        { "iPhone4,1", false, true, ui::Orientation::LandscapeRight, { 160, 0, 320, 296 }, true },
        { "iPhone5,1", true, false, ui::Orientation::LandscapeLeft, { 248, 0, 320, 278 }, true },
        { "iPad2,1", true, false, ui::Orientation::PortraitUpsideDown, { 448, 0, 320, 482 }, true },
        // A fixed interface without the gallery counts as portrait whatever the device's turn.
        { "iPhone4,1", false, false, ui::Orientation::LandscapeLeft, { 0, 0, 320, 438 }, false },
    };
    for (auto const& c : kCases) {
        SCOPED_TRACE(std::string(c.model) + (c.rotate ? " rotating" : " fixed") + (c.gallery ? ", gallery" : ""));
        // Every case builds its own device, window and screen, with the popover still closed so
        // that the turn comes before the showing.
        open(c.model, c.rotate, std::nullopt, false);
        if (c.gallery)
            addGallery(true);
        // The orientation has to be in place before showSettingsPopover(), whose resulting frame
        // is what the case compares.
        turn(c.orientation);
        mainLoop.advance(0.5);
        screen->showSettingsPopover();
        mainLoop.advance(0.4);
        auto* container = screen->settingsContainer();
        ASSERT_NE(container, nullptr);
        EXPECT_EQ(container->frame(), c.frame);
        // This check and the next are opposites, so the container must be in exactly the one
        // expected parent and not in some third view.
        EXPECT_EQ(container->superview() == delegate->m_root->view().get(), c.inRootView);
        EXPECT_EQ(container->superview() == delegate->m_window.get(), !c.inRootView);
        // The last subview is drawn on top, so being last in its parent means nothing beside it
        // covers the container.
        EXPECT_EQ(container->superview()->subviews().back().get(), container); // brought to the front
        EXPECT_DOUBLE_EQ(container->alpha(), 1);
        EXPECT_EQ(container->tag(), 2);
        // Called by hand to clear the shared state before the next case. The framework calls it
        // once more after the test, so it has to bear being run twice.
        TearDown();
    }
}

TEST_F(SettingsActionsTest, ShowingFadesInAndHidingReturnsToTheRootAndRestoresTheShutter)
{
    open("iPhone4,1", false, std::nullopt, false);
    // The gallery starts hidden, so the first hiding of the popover must leave its grid alone. It
    // is shown for the second round.
    auto& gallery = addGallery(false);
    screen->showSettingsPopover();
    auto* container = screen->settingsContainer();
    EXPECT_TRUE(screen->isSettingsPopoverVisible());
    // The shutter is off as soon as the showing begins, not only when the fade has ended.
    EXPECT_FALSE(screen->takePictureButton()->isEnabled());
    // Halfway through the fade the layer's presentation value lies strictly between 0 and 1. A
    // popover that appeared at once would already be at 1.
    mainLoop.advance(0.15);
    EXPECT_GT(container->layer().presentationOpacity(), 0);
    EXPECT_LT(container->layer().presentationOpacity(), 1);
    mainLoop.advance(0.2);
    // A list open when it hides: the next showing starts at the root.
    state().navigation->pushViewController(ui::ViewController::create(), false);
    screen->hideSettingsPopover();
    EXPECT_TRUE(screen->isSettingsPopoverVisible()); // fading out still counts
    mainLoop.advance(0.35);
    EXPECT_FALSE(screen->isSettingsPopoverVisible());
    // Only the root controller is left, so the one pushed before the hiding has been popped.
    EXPECT_EQ(state().navigation->viewControllers().size(), 1u);
    EXPECT_TRUE(screen->takePictureButton()->isEnabled());
    EXPECT_GT(container->frame().x(), 5000); // parked off screen
    EXPECT_TRUE(gallery.calls.empty());      // the hidden gallery's grid stays

    // With the modes popover shown the shutter stays off; a shown gallery's grid reloads at 0.02 s.
    gallery.setHidden(false);
    screen->showSettingsPopover();
    mainLoop.advance(0.35);
    // Unhidden by hand so that a second popover is up while the settings close. It is the reason
    // the shutter stays disabled below.
    screen->camModesPopoverImageView()->setHidden(false);
    screen->hideSettingsPopover();
    // Nothing yet at 0.01 s. The next 0.015 s bring the total to 0.025 s, just past the reload's
    // 0.02 s.
    mainLoop.advance(0.01);
    EXPECT_TRUE(gallery.calls.empty());
    mainLoop.advance(0.015);
    EXPECT_EQ(gallery.calls, (std::vector<std::string> { "reloadGridTable" }));
    mainLoop.advance(0.35);
    // The fade is over and the settings are gone, yet the modes popover still keeps the shutter
    // off.
    EXPECT_FALSE(screen->takePictureButton()->isEnabled());
    // Hiding what is hidden changes only the button's picture.
    screen->hideSettingsPopover();
    EXPECT_EQ(gallery.calls.size(), 1u);
}

TEST_F(SettingsActionsTest, ShowingBeforeTheSoundShutterCellExistsStoresNothing)
{
    open("iPhone4,1", false, std::nullopt, false);
    // Stored before the first showing, while the cell with the control has not been built. The
    // value must survive, as there is no control yet whose index could be stored.
    x->setSetting(2, "soundShutter");
    screen->showSettingsPopover();
    EXPECT_EQ(x->getSetting("soundShutter").intValue(), 2);
    mainLoop.advance(0.4);
    // Once built, a showing stores the control's index again and colours it.
    cellAt(root(), { 2, 2 });
    ASSERT_NE(state().soundShutterControl, nullptr);
    // The cell takes its selection from the stored setting when it is built.
    EXPECT_EQ(state().soundShutterControl->selectedSegmentIndex(), 2);
    screen->hideSettingsPopover();
    mainLoop.advance(0.4);
    // Changed while the popover is closed, so the control still has 2 selected. The next showing
    // has to move it to 1 first, or the index it stores would bring the old 2 back.
    x->setSetting(1, "soundShutter");
    screen->showSettingsPopover();
    EXPECT_EQ(state().soundShutterControl->selectedSegmentIndex(), 1);
    EXPECT_EQ(storedSettings().at("soundShutter").intValue(), 1);
}

TEST_F(SettingsActionsTest, TheHDRAndExposureDependantsFollowTheirModes)
{
    open("iPhone4,1");
    auto& s = state();
    // These two cells are asked for first because the controls checked through the state exist
    // only once their cells are built.
    cellAt(root(), { 3, 2 });
    cellAt(root(), { 4, 2 });
    auto mode = controlAt<ui::SegmentedControl>(root(), { 3, 0 });
    ASSERT_NE(mode, nullptr);
    // Index 1 switches the dependants off and dims them to 0.3. Index 0 further down switches them
    // on again at full opacity, so both directions are covered.
    mode->setSelectedSegmentIndex(1);
    screen->hdrModeAction(*mode);
    EXPECT_FALSE(s.hdrEffectControl->isEnabled());
    EXPECT_DOUBLE_EQ(s.hdrEffectControl->alpha(), 0.3);
    EXPECT_DOUBLE_EQ(s.hdrSaveOriginalSwitch->alpha(), 0.3);
    mode->setSelectedSegmentIndex(0);
    screen->hdrModeAction(*mode);
    EXPECT_TRUE(s.hdrEffectControl->isEnabled());
    EXPECT_TRUE(s.hdrSaveOriginalSwitch->isEnabled());
    EXPECT_DOUBLE_EQ(s.hdrSaveOriginalSwitch->alpha(), 1);

    auto slow = controlAt<ui::SegmentedControl>(root(), { 4, 0 });
    // Here it is index 0 that disables the exposure choice, the reverse of the HDR control, and
    // index 2 enables it again.
    slow->setSelectedSegmentIndex(0);
    screen->slowShutterModeAction(*slow);
    EXPECT_FALSE(s.slowShutterExposureControl->isEnabled());
    EXPECT_DOUBLE_EQ(s.slowShutterExposureControl->alpha(), 0.3);
    slow->setSelectedSegmentIndex(2);
    screen->slowShutterModeAction(*slow);
    EXPECT_TRUE(s.slowShutterExposureControl->isEnabled());
}

TEST_F(SettingsActionsTest, RotateInterfaceShowsTheRestartAlertAndKeepsTheLayout)
{
    open("iPhone4,1");
    auto toggle = controlAt<ui::Switch>(root(), { 2, 22 });
    ASSERT_NE(toggle, nullptr);
    // The tap goes through the window, so it also checks that the switch can be reached by touch
    // and is connected to its action. The tests above call the actions directly.
    delegate->m_window->tapView(*toggle);
    EXPECT_TRUE(x->getSetting("rotateInterface").boolValue());
    ASSERT_EQ(ui::AlertView::shownAlertsForTesting().size(), 1u);
    EXPECT_EQ(ui::AlertView::shownAlertsForTesting()[0]->message(),
        "To make 'rotate interface' take effect please restart Quillo.");
    // The setting is stored as on, while the screen already running still answers with the value
    // it was made with.
    EXPECT_FALSE(screen->rotateInterface());
}

TEST_F(SettingsActionsTest, BringingToFrontAndTheFolderCell)
{
    open("iPhone4,1", false, std::nullopt, false);
    // Both calls must pass without effect while there is no container and no folder cell.
    screen->bringSettingsToFront(); // nothing before the container exists
    screen->updateFolderCell();
    screen->showSettingsPopover();
    mainLoop.advance(0.4);
    // A plain view is added on top, so the container is no longer the last subview and the call
    // below has something to change.
    delegate->m_window->addSubview(ui::View::create({ 0, 0, 10, 10 }));
    screen->bringSettingsToFront();
    EXPECT_EQ(delegate->m_window->subviews().back().get(), screen->settingsContainer());
}

} // namespace
