// What the mode, the device and the settings show: every control, the capture preset, the live
// preview path, location updates and the hardware triggers.
//
// The top row's buttons are never shown or hidden here directly: a button that must appear is
// unhidden at alpha 0.01, one that must disappear gets 0.99, and the 0.3 s fade of
// showHideExpandiesAnimated turns the marks into 1 or 0, hiding what reached 0.
#include "camera/screen/CamInterfaceView.h"

#include <cmath>

#include "camera/engine/CamViewController.h"
#include "core/X.h"
#include "kit/ExpandyButton.h"
#include "platform/audio/SoundEffectPlayer.h"
#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Slider.h"
#include "platform/ui/ViewAnimation.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/VolumeView.h"
#include "platform/ui/Window.h"

namespace camera::screen {

namespace {

core::X& theX() { return *core::X::shared(); }

// The marks must differ from 0 and 1 and from each other, since showHideExpandiesAnimated compares
// for exact equality. Setting a button's alpha between mark and fade loses the mark.
constexpr double kAppearMark = 0.01;
constexpr double kDisappearMark = 0.99;

bool setting(char const* key) { return theX().getSetting(key).boolValue(); }

// Moves a button sideways and keeps its height and size. A null button is passed over, as the
// video light's is until it is first made.
void setFixedX(kit::ExpandyButton* button, double x)
{
    if (!button)
        return;
    auto frame = button->getFixedFrame();
    frame.origin.x = x;
    button->setFixedFrame(frame);
}

} // namespace

// A button already on screen is left alone, so repeated updates do not make it fade in afresh.
// Null is accepted, for controls that have not been made yet.
void CamInterfaceView::markToAppear(ui::View* view)
{
    if (view && view->isHidden()) {
        view->setHidden(false);
        view->setAlpha(kAppearMark);
    }
}

// A hidden button needs no fade and gets no mark.
void CamInterfaceView::markToDisappear(ui::View* view)
{
    if (view && !view->isHidden())
        view->setAlpha(kDisappearMark);
}

// Derives the whole screen from the settings, the mode and the controller, so a caller changes its
// state first and then calls this, as showExpandiesAction does. The order matters: steps 7 to 10
// only mark and place the row's buttons, step 11 turns the marks into a fade, and step 20 starts
// again what step 2 has stopped.
void CamInterfaceView::updateButtonVisibility()
{
    // Hand over before looking at the view tree: it belongs to main.
    if (!foundation::isMainThread()) {
        std::weak_ptr<ui::View> weak = weak_from_this();
        // Wait::No means a caller off main goes on before the update has run and must not count on
        // its result.
        foundation::performOnMainThread(
            [weak] {
                if (auto self = weak.lock())
                    static_cast<CamInterfaceView*>(self.get())->updateButtonVisibility();
            },
            foundation::Wait::No);
        return;
    }
    // 1. Nothing while the screen is away.
    if (isHidden() || !superview())
        return;
    auto& x = theX();
    auto* controller = m_camViewController;

    // 2.
    stopVolumeShutterSnd();
    // The counterpart of applyTriggers at the end: sound and volume view are taken down here, and
    // the last step brings back what the present mode and settings ask for.
    audio::SoundEffectPlayer::shared().deactivateAudioSession();

    // 3.
    if (m_acceptExpandy)
        m_acceptExpandy->setHidden(true);

    // 4. Grid.
    if (setting("grid"))
        showGrid();
    else
        hideGrid();

    // 5. Full-screen shutter.
    bool const big = setting("fullScreenShootButton");
    // fullScreenShutterOn reads this hidden state, so here the full-screen shutter is really
    // switched on or off for touches.
    if (m_bigButtonImageView)
        m_bigButtonImageView->setHidden(!big);
    if (controller) {
        controller->setDontHideExposureBox(big);
        controller->setDontHideFocusBox(big);
    }

    // 6.
    applyCapturePreset();

    // 7.
    applyFlashButtons();

    // 8. The rest of the row.
    if (controller && x.getSetting("whiteBalanceVisible").boolValue() && controller->hasWhiteBalance())
        markToAppear(m_whiteBalanceExpandy.get());
    else
        markToDisappear(m_whiteBalanceExpandy.get());
    // Read from the time display, which recordingBegan shows and recordingFinished hides, and not
    // from the controller.
    bool const recording = m_videoTimeBgImageView && !m_videoTimeBgImageView->isHidden();
    if (controller && controller->cameraCount() >= 2 && !recording)
        markToAppear(m_cameraToggleExpandy.get());
    else
        markToDisappear(m_cameraToggleExpandy.get());
    if (focusLockAvailable()) {
        markToAppear(m_focusLockExpandy.get());
    } else {
        markToDisappear(m_focusLockExpandy.get());
        // Hiding the button is not enough: a lock left on would have no control to release it, so
        // the mode and the controller are both unlocked.
        m_focusLockMode = false;
        if (controller)
            controller->focusLockChange(false);
    }
    if (exposureLockAvailable()) {
        markToAppear(m_exposureLockExpandy.get());
    } else {
        markToDisappear(m_exposureLockExpandy.get());
        // Released for the same reason as the focus lock above.
        m_exposureLockMode = false;
        if (controller)
            controller->exposureLockChange(false);
    }
    // Ties a button to its setting and to the member holding its value. The value is a pointer, so
    // the loop can reset the member itself.
    struct Adjustment {
        kit::ExpandyButton* button;
        char const* key;
        std::atomic<int>* value;
    };
    for (auto [button, key, value] : { Adjustment { m_brightnessExpandy.get(), "brightnessVisible", &m_brightness },
             Adjustment { m_contrastExpandy.get(), "contrastVisible", &m_contrast },
             Adjustment { m_saturationExpandy.get(), "saturationVisible", &m_saturation },
             Adjustment { m_temperatureExpandy.get(), "temperatureVisible", &m_temperature } }) {
        if (adjustmentAvailable(key)) {
            markToAppear(button);
        } else {
            // A control that goes away takes its effect with it: the value returns to 0, as the
            // user could no longer undo it.
            markToDisappear(button);
            *value = 0;
            updateAdjustmentLabel(button, 0);
        }
    }

    // 9.
    updateExpandiesLocations();

    // 10. Strobe.
    if (m_video && m_flashMode == 4 && x.is3gsOrLater()) {
        // Flash mode 4 is the video light's Blink. The control is null until showStroboExpandy has
        // run, which the mark functions allow.
        markToAppear(m_stroboExpandy.get());
    } else {
        markToDisappear(m_stroboExpandy.get());
        // The same speed showStroboExpandy starts with, so the label and the value agree when the
        // strobe comes back.
        m_stroboSpeed = 4;
        updateStroboLabel();
    }

    // 11.
    showHideExpandiesAnimated();
    // Not one of rowButtons, so folding the row does not hide the button that unfolds it.
    if (m_showExpandy)
        m_showExpandy->setHidden(false);

    // 12. to 18. in one animation block of the platform's default length.
    ui::ViewAnimation::beginAnimations();

    // 13. Zoom.
    if (setting("zoomSliderVisible") && controller && controller->hasZoom()) {
        showZoomSlider();
    } else {
        // A hidden slider could not be used to leave a zoom, so it goes to 1 before zoomAction is
        // called.
        if (m_zoomSlider)
            m_zoomSlider->setValue(1);
        zoomAction();
        x.stopSpinner();
        hideZoomSlider();
    }

    // 14. Boxes.
    if (controller) {
        if (setting("exposureBoxVisible") && controller->hasExposure() && !m_hdr) {
            controller->showExposureBox();
            // Applies the remembered point again, so an update does not throw away where the user
            // put the box.
            controller->tapToExpose(m_exposePoint, true, false, true);
        } else {
            // The stored point goes back to the centre along with the controller's, so a later hit
            // test does not look for the box at its old place.
            resetExposePoint();
            controller->resetExpose();
            controller->hideExposureBox();
        }
        // Unlike exposure above, focus does not ask about HDR, so its box can stay visible there.
        if (setting("focusBoxVisible") && controller->hasFocus()) {
            controller->showFocusBox();
            controller->tapToFocus(m_focusPoint, true, false, true);
        } else {
            resetFocusPoint();
            controller->resetFocus();
            controller->hideFocusBox();
        }
    }

    // 15. Horizon, location, the accelerometer.
    showHideHorizon();
    startStopLocationManager();
    becomeAccelerometerDelegate();
    if (m_hdr) {
        resetExposePoint();
        if (controller) {
            controller->resetExpose();
            controller->hideExposureBox();
        }
    }

    // 16. What a slow-shutter review left.
    if (m_finalImageView) {
        // Pointers to the members, not copies, so that reset() below empties the members
        // themselves.
        for (auto* view : { &m_finalImageView, &m_firstFrameImageView, &m_lastFrameImageView }) {
            if (*view) {
                (*view)->removeFromSuperview();
                view->reset();
            }
        }
        // Opens the gate only where a review was there to clear. An ordinary update must not open
        // it, for instance while a movie's start order is waiting.
        enableShooting();
    }
    if (m_acceptExpandy) {
        m_acceptExpandy->setHidden(true);
        m_acceptExpandy->replaceActions(
            this, "hdrAcceptAction", [this](ui::Control&, ui::Event const*) { hdrAcceptAction(); },
            ui::ControlEvent::TouchUpInside);
    }
    if (m_cancelExpandy)
        m_cancelExpandy->setHidden(true);
    if (m_bottomSliderView)
        m_bottomSliderView->setHidden(true);

    // 17. The live preview path.
    if (controller) {
        // Video does without the GPU view; among the still modes, slow shutter or available
        // adjustments call for it.
        bool const wanted = !m_video && (m_slowShutter || adjustmentsAvailable());
        if (wanted) {
            // 1 stands for the slow-shutter view, 2 for the normal one and 0 for none. The view is
            // made anew when it is missing, when the wanted width differs from the present one, or
            // when the type changes: going from 2 to 1 rebuilds it even at the same width.
            int const type = m_slowShutter ? 1 : 2;
            // The type of the GPU view is the one this screen last asked for.
            if (!controller->openGLExists() || x.getNormalAuxSize(m_burst, m_slowShutter).width != controller->auxSize().width
                || m_openGLType != type) {
                m_openGLType = type;
                if (m_slowShutter) {
                    controller->createSlowShutterOpenGL();
                } else {
                    controller->createNormalOpenGL();
                    updateAdjustmentLabel(m_temperatureExpandy.get(), m_temperature);
                }
            }
            showOrHideAVPreview();
        } else {
            // Here the preview is switched before the GPU view is destroyed; the branch above
            // creates first and switches after. The type then goes to 0, which matches neither
            // kind, so the next need builds a new view.
            showOrHideAVPreview();
            controller->destroyOpenGL();
            m_openGLType = 0;
        }
    }

    // 18.
    updateGrid();
    if (controller)
        controller->rotationDidEnd(0);
    // Ends the block before the window order and the triggers, which are not part of the
    // animation.
    ui::ViewAnimation::commitAnimations();

    // 19. Window order.
    bringControlsToFront();

    // 20. Hardware triggers.
    applyTriggers();
}

// Chooses a preset and a frame rate for the mode and hands them over if they differ from the
// session's. Each real change also resets the focus and exposure locks.
void CamInterfaceView::applyCapturePreset()
{
    auto& x = theX();
    auto* controller = m_camViewController;
    if (!controller || !x.AVFoundationAvailable())
        return;
    // These devices get one fixed choice on each pass, whatever the mode, without the comparison
    // made at the end.
    if (!x.is3gsOrLater()) {
        controller->setSessionPreset("Photo", 0);
        resetFocusExposureLock();
        return;
    }
    // Left empty when no rule below applies, and the session then keeps what it has.
    std::optional<std::string> preset;
    int fps = 0;
    if (m_video) {
        int const quality = x.getSetting("qualityVideo").intValue();
        // Indexed by "qualityVideo". Quality 1, for example, is 1280x720 in the first table,
        // 640x480 in the second and Medium in the third.
        static char const* const fast[] = { "High", "1280x720", "640x480" };
        static char const* const retina[] = { "High", "640x480", "Medium" };
        static char const* const other[] = { "High", "Medium", "Low" };
        if (quality >= 0 && quality <= 2) {
            // The fast test has to come before the retina one, because a fast device can have a
            // retina screen too and would otherwise get the smaller sizes.
            char const* const* table = x.isIPad3() || x.is4sOrLater() ? fast : x.hasRetina() ? retina : other;
            preset = table[quality];
            fps = -1;
        }
    } else if (m_slowShutter) {
        bool const small = controller->getCameraPosition() == 2 || x.getSlowShutterAuxSize().width < 640;
        preset = small ? "640x480" : "Photo";
        fps = x.getSlowShutterFPS();
    } else if (m_burst) {
        // The width needed for the Photo preset depends on the device, and isIPad3 is asked before
        // the wider isIPad. A width of 1000 is too small where the limit is 1536, but enough where
        // it is 720.
        double const limit = x.isIPad3() ? 1536 : x.isIPod() || x.isIPad() ? 720 : 640;
        bool const small = controller->getCameraPosition() == 2 || x.getCurrentQualitySize(true, false).width < limit;
        preset = small ? "640x480" : "Photo";
        fps = x.getBurstFPS();
    } else {
        auto const size = x.getCurrentQualitySize(false, false);
        // Available adjustments win over HDR, and HDR over the normal rate.
        int const v = adjustmentsAvailable() ? 4 : m_hdr ? 0 : x.getNormalFPS();
        // Both sides must agree. 480 by 640 still takes the small preset and 1536 by 2048 takes
        // Photo, while 480 by 800 fits neither test and leaves the session as it is.
        if (size.width <= 480 && size.height <= 640) {
            preset = "640x480";
            fps = v;
        } else if (size.width > 480 && size.height > 640) {
            preset = "Photo";
            fps = v;
        }
    }
    if (!preset)
        return;
    // updateButtonVisibility comes through here on each full pass. Without this test every pass
    // would set the session up again and drop the user's focus and exposure locks.
    if (controller->getSessionPreset() == preset && controller->getSessionFPS() == fps)
        return;
    controller->setSessionPreset(*preset, fps);
    resetFocusExposureLock();
}

// The photo flash and the video light share one place in the row: the one in use stands at x = 70,
// the other is parked at -100. Without a flash both are parked and marked to disappear.
void CamInterfaceView::applyFlashButtons()
{
    auto* controller = m_camViewController;
    auto* flash = m_flashExpandy.get();
    bool const hasFlash = controller && controller->hasFlash();
    if (m_video && hasFlash) {
        createFlashVideoExpandy();
        auto* light = m_flashVideoExpandy.get();
        setFixedX(light, 70);
        // Modes 3 and 4 become On and Blink, any other becomes Off. The controller gets 0 for
        // those others, but m_flashMode itself is not changed, so a photo mode chosen earlier is
        // still there on leaving video.
        int const item = m_flashMode == 3 ? 1 : m_flashMode == 4 ? 2 : 0;
        if (light)
            light->setSelectedItem(item);
        controller->flashChange(m_flashMode == 3 || m_flashMode == 4 ? m_flashMode : 0);
        // If the photo flash was showing, the light takes over its place at full strength without
        // a fade. markToAppear below then finds it unhidden and leaves it alone.
        if (light && flash && !flash->isHidden()) {
            light->setHidden(false);
            light->setAlpha(1);
        }
        markToAppear(light);
        markToDisappear(flash);
        setFixedX(flash, -100);
    } else if (hasFlash) {
        setFixedX(flash, 70);
        if (flash)
            flash->setSelectedItem(m_flashMode);
        controller->flashChange(m_flashMode);
        auto* light = m_flashVideoExpandy.get();
        setFixedX(light, -100);
        if (light && flash && !flash->isHidden()) {
            light->setHidden(false);
            light->setAlpha(1);
        }
        // The swap in the other direction: with the light showing, the photo flash is at full
        // strength at once and only the light fades.
        if (light && flash && !light->isHidden()) {
            flash->setHidden(false);
            flash->setAlpha(1);
        }
        markToAppear(flash);
        markToDisappear(light);
    } else {
        setFixedX(flash, -100);
        setFixedX(m_flashVideoExpandy.get(), -100);
        markToDisappear(flash);
        markToDisappear(m_flashVideoExpandy.get());
    }
}

// Each call to front puts a view above those before it, so the order of the calls is the stacking
// order: grid lowest, then horizon, screen, controls and settings, with the root view on top.
void CamInterfaceView::bringControlsToFront()
{
    ui::Window* window = appWindow();
    if (!window)
        return;
    auto front = [window](ui::View* view) {
        // A window can reorder only its own subviews. Views that are null or sit elsewhere, such
        // as inside the screen, are passed over.
        if (view && view->superview() == window)
            window->bringSubviewToFront(view);
    };
    front(m_gridImageView.get());
    front(m_horizonImageView.get());
    // With a fixed interface the controls can lie in the window beside the screen. Once the screen
    // itself is raised it would cover them, so they must follow it.
    if (!m_rotateInterface) {
        front(this);
        for (ui::View* view :
            std::initializer_list<ui::View*> { m_toolbarBg.get(), m_toolbarBgLeft.get(), m_cameraModesHelperView.get(),
                m_takePictureButton.get(), m_thumbnailImageView.get(), m_thumbnailSpinnerBgView.get(), m_thumbnailButton.get(),
                m_showExpandy.get(), m_flashExpandy.get(), m_cameraToggleExpandy.get(), m_whiteBalanceExpandy.get(),
                m_zoomSliderBgImageView.get(), m_zoomSlider.get(), m_zoomPlusButton.get(), m_zoomMinusButton.get(),
                m_horizonBgImageView.get(), m_folderInfoView.get(), m_settingsButton.get(), m_acceptExpandy.get(),
                m_cancelExpandy.get(), m_videoTimeBgImageView.get(), m_bottomSliderView.get(), m_focusLockExpandy.get(),
                m_exposureLockExpandy.get(), m_brightnessExpandy.get(), m_contrastExpandy.get(), m_saturationExpandy.get(),
                m_temperatureExpandy.get(), m_stroboExpandy.get(), m_camModesPopoverImageView.get() })
            front(view);
        bringSettingsToFront();
    }
    if (auto* root = theX().getRootViewController(); root && root->isViewLoaded())
        front(root->view().get());
}

// Starts or stops the volume-button and sound shutters. Running it last means it sees the mode and
// settings the rest of the update worked with.
void CamInterfaceView::applyTriggers()
{
    auto& x = theX();
    if (setting("shutterButton")) {
        if (!m_mpVolumeView) {
            // Off screen, it keeps the system's volume overlay from showing.
            m_mpVolumeView = ui::VolumeView::create({ -1000, -1000, 1, 1 });
            if (auto* window = appWindow())
                window->addSubview(m_mpVolumeView);
        }
        // In video the volume view stays but the silent player is not made.
        if (!m_video)
            startVolumeShutterSnd();
    } else if (m_mpVolumeView) {
        m_mpVolumeView->removeFromSuperview();
        m_mpVolumeView.reset();
    }
    auto& player = audio::SoundEffectPlayer::shared();
    // The audio session is activated before the meter starts. startLevelMeter also disarms the
    // meter, so after each update a quiet poll has to come before a loud one can fire.
    if (x.getSetting("soundShutter").intValue() >= 1 && !m_video) {
        player.activateAudioSession(true);
        startLevelMeter();
    } else {
        player.activateAudioSession(false);
        stopLevelMeter();
    }
}

// The flag alone changes nothing on screen; the update marks the buttons and its fade reads the
// flag.
void CamInterfaceView::showExpandiesAction()
{
    m_expandiesVisible = !m_expandiesVisible;
    updateButtonVisibility();
}

// The buttons that the fade and its completion go through. A new button in the row must be added
// here, or a mark given to it would stay at 0.01 or 0.99. Entries are null for controls not made
// yet.
std::vector<ui::View*> CamInterfaceView::rowButtons() const
{
    return { m_whiteBalanceExpandy.get(), m_cameraToggleExpandy.get(), m_flashExpandy.get(), m_flashVideoExpandy.get(),
        m_focusLockExpandy.get(), m_exposureLockExpandy.get(), m_brightnessExpandy.get(), m_contrastExpandy.get(),
        m_saturationExpandy.get(), m_temperatureExpandy.get(), m_stroboExpandy.get() };
}

// Turns the marks into final alphas. A folded row sends every button to 0 whatever its mark; an
// unfolded one moves marked buttons and leaves those at 1 alone.
void CamInterfaceView::showHideExpandiesAnimated()
{
    std::weak_ptr<ui::View> weak = weak_from_this();
    auto const buttons = rowButtons();
    bool const visible = m_expandiesVisible;
    // The first block takes the list by reference, so it has to run before this method returns.
    // The completion comes later and so holds the screen weakly and fetches the list again.
    ui::ViewAnimation::animateWithDuration(
        0.3,
        [&buttons, visible] {
            for (auto* button : buttons) {
                if (!button)
                    continue;
                if (!visible)
                    button->setAlpha(0);
                else if (button->alpha() == kAppearMark)
                    button->setAlpha(1);
                else if (button->alpha() == kDisappearMark)
                    button->setAlpha(0);
            }
        },
        [weak](bool) {
            if (auto self = weak.lock())
                static_cast<CamInterfaceView*>(self.get())->showHideExpandiesAnimationDidStop();
        });
}

// Finishes the fade. Buttons that reached 0 are really hidden, which also lets markToAppear pick
// them up later, as it acts on hidden views only.
void CamInterfaceView::showHideExpandiesAnimationDidStop()
{
    for (auto* button : rowButtons()) {
        if (button && button->alpha() == 0)
            button->setHidden(true);
    }
    struct Adjustment {
        kit::ExpandyButton* button;
        char const* key;
        std::atomic<int>* value;
    };
    for (auto [button, key, value] : { Adjustment { m_brightnessExpandy.get(), "brightnessVisible", &m_brightness },
             Adjustment { m_contrastExpandy.get(), "contrastVisible", &m_contrast },
             Adjustment { m_saturationExpandy.get(), "saturationVisible", &m_saturation },
             Adjustment { m_temperatureExpandy.get(), "temperatureVisible", &m_temperature } }) {
        // The reset is made here as well because the strobe's show and hide start this fade
        // without a full update. The button is hidden at once and its selection goes back to 0
        // with its value.
        if (adjustmentsAvailable() && setting(key))
            continue;
        *value = 0;
        if (button) {
            button->setHidden(true);
            button->setSelectedItem(0);
        }
        updateAdjustmentLabel(button, 0);
    }
    showOrHideAVPreview();
}

// Raises the grid, then the horizon, then the root view, so the grid ends lowest of the three.
// Those that are not direct children of the window keep their place.
void CamInterfaceView::showGrid()
{
    if (!m_gridImageView)
        return;
    m_gridImageView->setHidden(false);
    if (auto* window = appWindow()) {
        if (m_gridImageView->superview() == window)
            window->bringSubviewToFront(m_gridImageView.get());
        if (m_horizonImageView && m_horizonImageView->superview() == window)
            window->bringSubviewToFront(m_horizonImageView.get());
        if (auto* root = theX().getRootViewController(); root && root->isViewLoaded() && root->view()->superview() == window)
            window->bringSubviewToFront(root->view().get());
    }
}

void CamInterfaceView::hideGrid()
{
    if (m_gridImageView)
        m_gridImageView->setHidden(true);
}

void CamInterfaceView::showHideHorizon()
{
    bool const visible = setting("virtualHorizonVisible");
    if (m_horizonImageView)
        m_horizonImageView->setHidden(!visible);
    if (m_horizonBgImageView)
        m_horizonBgImageView->setHidden(!visible);
}

// Hides both views whatever the setting says and leaves the setting alone, so the next
// showHideHorizon can bring them back.
void CamInterfaceView::hideHorizon()
{
    if (m_horizonImageView)
        m_horizonImageView->setHidden(true);
    if (m_horizonBgImageView)
        m_horizonBgImageView->setHidden(true);
}

void CamInterfaceView::showZoomSlider()
{
    for (ui::View* view : std::initializer_list<ui::View*> { m_zoomSlider.get(), m_zoomSliderBgImageView.get(),
             m_zoomPlusButton.get(), m_zoomMinusButton.get() }) {
        if (view)
            view->setHidden(false);
    }
}

// Puts the slider at 1, so it reappears without a zoom. It does not call zoomAction; the update
// does that before coming here.
void CamInterfaceView::hideZoomSlider()
{
    if (m_zoomSlider)
        m_zoomSlider->setValue(1);
    for (ui::View* view : std::initializer_list<ui::View*> { m_zoomSlider.get(), m_zoomSliderBgImageView.get(),
             m_zoomPlusButton.get(), m_zoomMinusButton.get() }) {
        if (view)
            view->setHidden(true);
    }
}

// Turning "geotagging" off stops the updates at once. Starting also needs a camera screen that is
// in a view tree; if there is none, nothing is started or stopped.
void CamInterfaceView::startStopLocationManager()
{
    auto& x = theX();
    if (!setting("geotagging")) {
        x.stopLocationManager();
        return;
    }
    auto* directory = kit::screenDirectory();
    auto* screen = directory ? directory->camInterfaceView() : nullptr;
    if (screen && screen->superview())
        x.startLocationManager();
}

} // namespace camera::screen
