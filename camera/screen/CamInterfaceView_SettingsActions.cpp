// The settings popover's button and actions: the toggle, showing and hiding the container, its
// frame, the folder row's refresh, and what the switches and choice controls store.
#include "camera/engine/CamViewController.h"
#include "camera/screen/CamInterfaceView.h"
#include "camera/screen/SettingsPopoverState.h"
#include "core/X.h"
#include "kit/SegmentTint.h"
#include "kit/SettingsGallery.h"
#include "platform/foundation/LocalizedStrings.h"
#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/SegmentedControl.h"
#include "platform/ui/Switch.h"
#include "platform/ui/TableView.h"
#include "platform/ui/ViewAnimation.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"

namespace camera::screen {

namespace {

// Opens and closes the settings popover and stores what its controls choose. A tap on the button
// passes several checks, beeps, and after a short delay shows or hides the container depending on
// its state at that moment. Showing places, sizes and fades in the container and disables the
// shutter button; the end of the fade-out hides it and enables the button again. Control actions
// write straight to the settings, and a few also grey out controls that depend on them.
core::X& theX() { return *core::X::shared(); }

std::string localized(std::string_view key, std::string_view defaultText = {})
{
    return foundation::localizedString(key, defaultText);
}

// A switch's state under its key, as a boolean.
void storeSwitch(ui::Control& sender, char const* key)
{
    // A sender that isn't a switch stores nothing.
    if (auto* toggle = dynamic_cast<ui::Switch*>(&sender))
        theX().setSetting(toggle->isOn(), std::string(key));
}

// A choice's index under its key, as an integer, and the segments coloured for it. A control
// without a selected segment stores nothing.
void storeChoice(ui::SegmentedControl& sender, char const* key, int segments)
{
    int index = sender.selectedSegmentIndex();
    // With 4 segments, indexes 0 to 3 are stored. An index of -1, or one past the end, leaves the
    // earlier setting alone, though the colours are still refreshed below.
    if (index >= 0 && index < segments)
        theX().setSetting(index, std::string(key));
    recolourSegments(sender, segments);
    kit::highlightSelected(sender);
}

// A null control is ignored, so callers may pass one whose row hasn't been made. Greying also
// disables it, so it can't be used while dimmed.
void setGreyed(ui::Control* control, bool greyed)
{
    if (!control)
        return;
    control->setEnabled(!greyed);
    control->setAlpha(greyed ? 0.3 : 1);
}

// True only if the studio view exists and is not hidden. It decides the container's parent and
// size, and whether closing reloads the grid.
bool galleryVisible()
{
    auto* studio = theX().getStudioView();
    return studio && !studio->isHidden();
}

} // namespace

// Puts a 64 by 54 button in the bottom right corner: a 320 by 480 device gives the origin (256,
// 426). The flexible left and top margins keep it in that corner when the parent changes size.
void CamInterfaceView::createSettingsButton()
{
    auto* x = core::X::shared();
    int const W = x->deviceW(), H = x->deviceH();
    m_settingsButton = x->createButton("CamButtonSettings.png", "CamButtonSettingsPressed.png", std::nullopt, this,
        { "settingsAction", [this](ui::Control&, ui::Event const*) { settingsAction(); } }, std::nullopt, 1,
        { double(W - 64), double(H - 54), 64, 54 }, m_viewToAddSubview);
    m_settingsButton->setAutoresizingMask(ui::Autoresizing::FlexibleLeftMargin | ui::Autoresizing::FlexibleTopMargin);
}

void CamInterfaceView::settingsAction()
{
    // Processing or recording blocks only the opening. A popover that is already up gets past this
    // test, so it can still be closed.
    if (!isSettingsPopoverVisible() && m_camViewController
        && (m_camViewController->isProcessingRunning() || m_camViewController->isRecording())) {
        showProcessingAlert();
        return;
    }
    // Unlike the test above, a closed shooting gate stops both opening and closing.
    if (!shootingEnabled())
        return;
    hideFolderInfo2();
    // The mode popover is closed first, so the two are not open together.
    if (m_camModesPopoverImageView && !m_camModesPopoverImageView->isHidden())
        hideChangeModePopover();
    theX().playBeepSound();
    // Showing or hiding waits a tenth of a second after the beep.
    after(0.1, "settingsAction2", &CamInterfaceView::settingsAction2);
}

void CamInterfaceView::settingsAction2()
{
    // Visibility is read now and not at the tap, so a popover that opened or closed during the
    // delay is handled by its present state.
    if (isSettingsPopoverVisible())
        hideSettingsPopover();
    else
        showSettingsPopover();
}

void CamInterfaceView::showSettingsPopover()
{
    auto& x = theX();
    // Must come first: everything below needs the container, and without one the method stops
    // before touching the shutter button.
    createSettingsPopover();
    if (!m_settingsContainer)
        return;
    // Relies on the popover state existing whenever the container does.
    auto& s = *m_settingsPopover;
    auto* root = x.getRootViewController();
    auto* window = appWindow();
    // 2. Placement.
    if (!m_rotateInterface) {
        // An interface that doesn't turn moves the container on each showing: into the root view
        // over the gallery, otherwise into the window. A turning interface leaves the parent as it
        // is and only raises the container further down.
        if (galleryVisible() && root) {
            m_settingsContainer->removeFromSuperview();
            root->view()->addSubview(m_settingsContainer);
            root->view()->bringSubviewToFront(m_settingsContainer.get());
        } else if (window) {
            window->addSubview(m_settingsContainer);
            window->bringSubviewToFront(m_settingsContainer.get());
        }
    }
    // 3. The sound shutter's stored choice, stored again and coloured. Before its cell exists
    // there is no control, and nothing is stored.
    if (s.soundShutterControl) {
        s.soundShutterControl->setSelectedSegmentIndex(x.getSetting("soundShutter").intValue());
        soundShutterAction(*s.soundShutterControl);
    }
    // 4.
    disableTakePictureButton();
    updateFolderCell();
    if (m_settingsButton)
        m_settingsButton->setImage(ui::ImageRef::named("CamButtonSettingsPressed.png"), ui::ControlState::Normal);
    // 5, 6.
    updateSettingsBgSize();
    m_settingsContainer->setHidden(false);
    if (m_rotateInterface && root) {
        root->view()->bringSubviewToFront(m_settingsContainer.get());
        // The root view is unhidden as well, since a container inside a hidden parent would not be
        // seen.
        root->view()->setHidden(false);
    } else if (window) {
        window->bringSubviewToFront(m_settingsContainer.get());
    }
    // 7. Back on screen, fading in.
    x.showFrame(m_settingsContainer.get());
    // The completion may outlive this view, so it holds a weak pointer.
    std::weak_ptr<ui::View> weak = weak_from_this();
    ui::ViewAnimation::animateWithDuration(
        0.3, 0, ui::AnimationCurve::EaseOut, [this] { m_settingsContainer->setAlpha(1); },
        [weak](bool) {
            if (auto self = weak.lock())
                static_cast<CamInterfaceView*>(self.get())->showSettingsPopoverAnimationDidStop();
        });
}

void CamInterfaceView::showSettingsPopoverAnimationDidStop() { }

void CamInterfaceView::hideSettingsPopover()
{
    // The picture and the calibration panel are dealt with before the early return, so they are
    // reset even when the popover isn't open.
    if (m_settingsButton)
        m_settingsButton->setImage(ui::ImageRef::named("CamButtonSettings.png"), ui::ControlState::Normal);
    // An open horizon calibration ends without storing anything, its button timer with it.
    closeCalibrationPanel();
    // Both conditions must hold to stop here. A container that is transparent but not yet hidden
    // is still fading, and goes on.
    if (!m_settingsContainer || (m_settingsContainer->alpha() == 0 && m_settingsContainer->isHidden()))
        return;
    // Goes back to the first page, so the next showing doesn't open on a subpage.
    if (m_settingsPopover && m_settingsPopover->navigation)
        m_settingsPopover->navigation->popToRootViewControllerAnimated(true);
    // The settings may have changed what the grid shows, so it is reloaded shortly after. The
    // gallery is looked up when the delay ends, and may be null by then.
    if (galleryVisible()) {
        foundation::RunLoop::main().performAfterDelay(0.02, [] {
            if (auto* gallery = kit::settingsGallery(false))
                gallery->reloadGridTable();
        });
    }
    updateButtonVisibility();
    std::weak_ptr<ui::View> weak = weak_from_this();
    // The container only turns transparent here; hiding it is left to the completion so that the
    // fade can be seen.
    ui::ViewAnimation::animateWithDuration(
        0.3, 0, ui::AnimationCurve::EaseOut, [this] { m_settingsContainer->setAlpha(0); },
        [weak](bool) {
            if (auto self = weak.lock())
                static_cast<CamInterfaceView*>(self.get())->hideSettingsPopoverAnimationDidStop();
        });
}

void CamInterfaceView::hideSettingsPopoverAnimationDidStop()
{
    if (!m_settingsContainer)
        return;
    // A showing that began during the fade keeps the container.
    if (m_settingsContainer->alpha() > 0)
        return;
    m_settingsContainer->setHidden(true);
    theX().hideFrame(m_settingsContainer.get());
    // An open mode popover keeps the shutter disabled even though the settings have closed.
    if (!m_camModesPopoverImageView || m_camModesPopoverImageView->isHidden())
        enableTakePictureButton();
}

// Goes by the hidden flag and not by alpha, so it stays true during the fade-out until the
// completion has run.
bool CamInterfaceView::isSettingsPopoverVisible() const { return m_settingsContainer && !m_settingsContainer->isHidden(); }

// Raises the container within the parent used for the interface: the root view if it turns, the
// window if not.
void CamInterfaceView::bringSettingsToFront()
{
    if (!m_settingsContainer)
        return;
    if (m_rotateInterface) {
        if (auto* root = theX().getRootViewController())
            root->view()->bringSubviewToFront(m_settingsContainer.get());
    } else if (auto* window = appWindow()) {
        window->bringSubviewToFront(m_settingsContainer.get());
    }
}

// Pins a panel 320 points wide to the right edge, with a height that depends on the orientation,
// the gallery and the screen.
void CamInterfaceView::updateSettingsBgSize()
{
    if (!m_settingsContainer)
        return;
    auto& x = theX();
    bool gallery = galleryVisible();
    // A fixed interface without the gallery counts as upright however the device is held.
    int orientation = (m_rotateInterface || gallery) ? x.getOrientation() : 1;
    double W = x.deviceW(), H = x.deviceH();
    bool tall = x.isIphone5();
    if (orientation == 1 || orientation == 2)
        m_settingsContainer->setFrame({ W - 320, 0, 320, gallery ? (tall ? 532.0 : 444.0) : (tall ? 482.0 : 438.0) });
    else
        m_settingsContainer->setFrame({ H - 320, 0, 320, gallery ? 296.0 : 278.0 });
}

// Reads the folder name anew on each showing, and does nothing until the folder row has its label.
void CamInterfaceView::updateFolderCell()
{
    if (m_settingsPopover && m_settingsPopover->folderLabel)
        m_settingsPopover->folderLabel->setText(theX().getSetting("currentCamFolderName").stringValue());
}

// These switches store their state and nothing else; whatever depends on it sees the change when
// it next reads the key.
void CamInterfaceView::switchShutterButtonAction(ui::Control& sender) { storeSwitch(sender, "shutterButton"); }
void CamInterfaceView::switchBigButtonAction(ui::Control& sender) { storeSwitch(sender, "fullScreenShootButton"); }
void CamInterfaceView::switchSoundsAction(ui::Control& sender) { storeSwitch(sender, "sounds"); }
void CamInterfaceView::switchSliderAction(ui::Control& sender) { storeSwitch(sender, "zoomSliderVisible"); }
void CamInterfaceView::switchGridAction(ui::Control& sender) { storeSwitch(sender, "grid"); }
void CamInterfaceView::switchVirtualHorizonAction(ui::Control& sender) { storeSwitch(sender, "virtualHorizonVisible"); }
// This key and the two lock keys below are read by flashHideAction() under the same spelling, so
// rename them in both places.
void CamInterfaceView::switchWhiteBalanceAction(ui::Control& sender) { storeSwitch(sender, "whiteBalanceVisible"); }
void CamInterfaceView::switchFocusLockAction(ui::Control& sender) { storeSwitch(sender, "focusLockVisible"); }
void CamInterfaceView::switchExposureLockAction(ui::Control& sender) { storeSwitch(sender, "exposureLockVisible"); }
void CamInterfaceView::switchExposureBoxAction(ui::Control& sender) { storeSwitch(sender, "exposureBoxVisible"); }
void CamInterfaceView::switchFocusBoxAction(ui::Control& sender) { storeSwitch(sender, "focusBoxVisible"); }

void CamInterfaceView::switchRotateInterfaceAction(ui::Control& sender)
{
    storeSwitch(sender, "rotateInterface");
    // The screen reads the setting once, when it is made.
    std::weak_ptr<ui::AlertViewDelegate> delegate = std::static_pointer_cast<CamInterfaceView>(shared_from_this());
    // The alert gets a weak delegate, so it doesn't keep this screen alive.
    ui::AlertView::create("", localized("To make 'rotate interface' take effect please restart Quillo."), delegate,
        localized("OK"))
        ->show();
}

// This key and the next three decide adjustmentsAvailable(): one of them switched on is enough.
void CamInterfaceView::switchBrightnessAction(ui::Control& sender) { storeSwitch(sender, "brightnessVisible"); }
void CamInterfaceView::switchContrastAction(ui::Control& sender) { storeSwitch(sender, "contrastVisible"); }
void CamInterfaceView::switchSaturationAction(ui::Control& sender) { storeSwitch(sender, "saturationVisible"); }
void CamInterfaceView::switchTemperatureAction(ui::Control& sender) { storeSwitch(sender, "temperatureVisible"); }
void CamInterfaceView::switchRenderZoomAction(ui::Control& sender) { storeSwitch(sender, "renderZoom"); }
void CamInterfaceView::switchPanscanAction(ui::Control& sender) { storeSwitch(sender, "panscan"); }
void CamInterfaceView::switchFlareAction(ui::Control& sender) { storeSwitch(sender, "flare"); }
void CamInterfaceView::switchGeotaggingAction(ui::Control& sender) { storeSwitch(sender, "geotagging"); }
void CamInterfaceView::switchHDRSaveOriginalAction(ui::Control& sender) { storeSwitch(sender, "HDRSaveOriginal"); }
void CamInterfaceView::switchHDRAlignAction(ui::Control& sender) { storeSwitch(sender, "HDRAlign"); }
void CamInterfaceView::switchTrashAction(ui::Control& sender) { storeSwitch(sender, "trash"); }
void CamInterfaceView::switchMarkSavedAction(ui::Control& sender) { storeSwitch(sender, "markSaved"); }

// Stores the index, not the seconds. startTimer() turns 0 to 3 into 2, 5, 10 and 20, so the
// segment count and that table must change together.
void CamInterfaceView::segmentTimerAction(ui::SegmentedControl& sender) { storeChoice(sender, "timerSeconds", 4); }
void CamInterfaceView::segmentStabilizerSensitivityAction(ui::SegmentedControl& sender)
{
    storeChoice(sender, "stabilizerSensitivity", 3);
}
// Also called by showSettingsPopover(), with the stored choice already selected.
void CamInterfaceView::soundShutterAction(ui::SegmentedControl& sender) { storeChoice(sender, "soundShutter", 3); }
void CamInterfaceView::thumbnailOpensAction(ui::SegmentedControl& sender) { storeChoice(sender, "thumbnailOpens", 2); }
void CamInterfaceView::segmentStartAction(ui::SegmentedControl& sender) { storeChoice(sender, "appLaunch", 3); }

void CamInterfaceView::hdrModeAction(ui::SegmentedControl& sender)
{
    storeChoice(sender, "HDRAutoManual", 2);
    if (!m_settingsPopover)
        return;
    // Read back from the settings and not from the sender, so a control with nothing selected
    // follows the earlier choice. Value 1 greys the effect and save-original controls; 0 frees
    // them.
    bool manual = theX().getSetting("HDRAutoManual").intValue() == 1;
    setGreyed(m_settingsPopover->hdrEffectControl.get(), manual);
    setGreyed(m_settingsPopover->hdrSaveOriginalSwitch.get(), manual);
}

void CamInterfaceView::hdrEffectAction(ui::SegmentedControl& sender) { storeChoice(sender, "HDREffect", 3); }

void CamInterfaceView::slowShutterModeAction(ui::SegmentedControl& sender)
{
    storeChoice(sender, "SlowShutterMode", 3);
    // Mode 0 takes no exposure choice, so that control is greyed; modes 1 and 2 enable it.
    if (m_settingsPopover)
        setGreyed(m_settingsPopover->slowShutterExposureControl.get(), theX().getSetting("SlowShutterMode").intValue() == 0);
}

void CamInterfaceView::slowShutterTimeAction(ui::SegmentedControl& sender) { storeChoice(sender, "SlowShutterTime", 7); }
void CamInterfaceView::slowShutterExpAction(ui::SegmentedControl& sender) { storeChoice(sender, "SlowShutterExp", 7); }

// The restart alert's one button only dismisses it.
void CamInterfaceView::alertViewClickedButtonAtIndex(ui::AlertView&, int) { }

} // namespace camera::screen
