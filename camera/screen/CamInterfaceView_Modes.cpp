// The shooting modes, their stored copies, the modes popover and the shutter's look and wiring.
//
// Flags change only when a change's 0.3 s animation ends. While any change of normal, burst,
// timer, HDR or slow shutter animates, changeModeTimerBurstAnimation is above 0 and a new one is
// refused; a change that switches a conflicting mode off lowers the counter by one just before
// its nested call, so the nested change passes that test.
#include "camera/screen/CamInterfaceView.h"

#include "camera/engine/CamViewController.h"
#include "core/X.h"
#include "kit/ExpandyButton.h"
#include "kit/UIVideoSwitch.h"
#include "platform/foundation/LocalizedStrings.h"
#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/Slider.h"
#include "platform/ui/ViewAnimation.h"

namespace camera::screen {

namespace {

core::X& theX() { return *core::X::shared(); }

std::string localized(std::string_view text) { return foundation::localizedString(text); }

// Light green marks the chosen one of normal, burst, HDR and slow shutter, which exclude one
// another. Plain white marks the timer and the stabilizer, which can be on beside HDR or slow
// shutter. Anything not chosen is white at 0.7.
graphics::Color const kChosenExclusive = graphics::Color::rgb(0.64, 1.0, 0.57, 1);
graphics::Color const kChosenOption = graphics::Color::white(1, 1);
graphics::Color const kNotChosen = graphics::Color::white(1, 0.7);

char const* settingsKey(int mode)
{
    // Indexed by the numeric value of Mode, so the order here must follow the enum. Entry 0 is
    // normal, which has no stored copy: callers must not ask for its key. With burst as 1, the key
    // is "cameraBurst".
    static char const* const keys[] = { nullptr, "cameraBurst", "cameraHDR", "cameraSlowShutter", "cameraTimer",
        "cameraStabilizer" };
    return keys[mode];
}

} // namespace

// -- Building the popover. --

void CamInterfaceView::createCamModesPopover()
{
    auto& x = theX();
    // Normal counts as one mode, and each optional exclusive mode the device offers adds one. A
    // result of 1 means there is nothing to switch to, and the normal button is hidden further
    // down.
    int const modes = 1 + int(x.AVFoundationAvailable()) + int(x.slowShutterPossible()) + int(x.hdrPossible());
    double const w = frame().size.width, h = frame().size.height;

    // Centred and 320 wide, with its lower edge 38 points above the bottom (271 - 233). The
    // truncation keeps x on a whole point: a width of 375 gives 27.5 and so 27.
    m_camModesPopoverImageView = ui::ImageView::create({ std::trunc((w - 320) / 2), h - 271, 320, 233 });
    m_camModesPopoverImageView->setImage(ui::ImageRef::named("CamModesPopover.png"));
    m_camModesPopoverImageView->setAutoresizingMask(
        ui::Autoresizing::FlexibleLeftMargin | ui::Autoresizing::FlexibleRightMargin | ui::Autoresizing::FlexibleTopMargin);
    // Hidden is the state that changeModeAction reads to choose between opening and closing, while
    // alpha is what the fades move. Both start in the closed position.
    m_camModesPopoverImageView->setHidden(true);
    m_camModesPopoverImageView->setAlpha(0);
    // UIKit image views ignore touches by default, and that would also shut out the buttons placed
    // inside this one.
    m_camModesPopoverImageView->setUserInteractionEnabled(true);
    m_viewToAddSubview->addSubview(m_camModesPopoverImageView);
    ui::View* popover = m_camModesPopoverImageView.get();

    if (x.is3gsOrLater()) {
        m_videoModeSwitch = kit::UIVideoSwitch::create({ 102, 14, 116, 57 });
        m_videoModeSwitch->setOn(x.getSetting("video").boolValue());
        wire(*m_videoModeSwitch, "switchVideoAction", &CamInterfaceView::switchVideoAction, ui::ControlEvent::ValueChanged);
        popover->addSubview(m_videoModeSwitch);
    }

    // Builds one mode button, already showing the picture for the stored state of its mode. Normal
    // and pressed get the same picture, so a press alone does not look like a change. The cast on
    // some actions below picks the overload without a parameter.
    auto button = [&](Mode mode, geometry::Rect frame, std::string selector, void (CamInterfaceView::*action)()) {
        char const* image = modeImageName(mode, modeIsOn(mode));
        return x.createButton(image, image, std::nullopt, this,
            { std::move(selector), [this, action](ui::Control&, ui::Event const*) { (this->*action)(); } }, std::nullopt, 1,
            frame, popover);
    };
    m_stabilizerModeButton = button(Mode::Stabilizer, { 10, 71, 150, 70 }, "changeModeToStabilizerAction",
        &CamInterfaceView::changeModeToStabilizerAction);
    m_stabilizerLabel = createCamModesLabel(localized("Stabilizer"), { 58, 97, 102, 20 });
    m_timerModeButton = button(Mode::Timer, { 160, 71, 150, 70 }, "changeModeToTimerAction",
        &CamInterfaceView::changeModeToTimerAction);
    m_timerLabel = createCamModesLabel(localized("Timer"), { 192, 97, 118, 20 });
    m_normalModeButton = button(Mode::Normal, { 10, 141, 75, 71 }, "changeModeToNormalAction",
        static_cast<void (CamInterfaceView::*)()>(&CamInterfaceView::changeModeToNormalAction));
    m_normalLabel = createCamModesLabel("", { 10, 191, 75, 20 });
    if (modes == 1) {
        m_normalModeButton->setHidden(true);
        m_normalLabel->setHidden(true);
    }
    // Optional buttons and labels are created only where the device supports the mode. Elsewhere
    // their pointers stay null, which modeButton and modeLabel pass on, so callers have to test
    // the result.
    if (x.AVFoundationAvailable()) {
        m_burstModeButton = button(Mode::Burst, { 235, 141, 75, 71 }, "changeModeToBurstAction",
            static_cast<void (CamInterfaceView::*)()>(&CamInterfaceView::changeModeToBurstAction));
        m_burstLabel = createCamModesLabel("", { 235, 191, 75, 20 });
    }
    if (x.hdrPossible()) {
        m_hdrModeButton = button(Mode::HDR, { 85, 141, 75, 71 }, "changeModeToHDRAction",
            static_cast<void (CamInterfaceView::*)()>(&CamInterfaceView::changeModeToHDRAction));
        m_hdrLabel = createCamModesLabel("", { 85, 191, 75, 20 });
    }
    if (x.slowShutterPossible()) {
        m_slowShutterModeButton = button(Mode::SlowShutter, { 160, 141, 75, 71 }, "changeModeToSlowShutterAction",
            static_cast<void (CamInterfaceView::*)()>(&CamInterfaceView::changeModeToSlowShutterAction));
        m_slowShutterLabel = createCamModesLabel("", { 155, 191, 85, 20 });
    }
    // createCamModesLabel gives each label the unchosen colour, so modes that are already on need
    // theirs set here. The slow shutter label may not exist at all, hence the extra test.
    if (m_stabilizer)
        m_stabilizerLabel->setTextColor(kChosenOption);
    if (m_timer)
        m_timerLabel->setTextColor(kChosenOption);
    if (m_slowShutter && m_slowShutterLabel)
        m_slowShutterLabel->setTextColor(kChosenExclusive);
}

std::shared_ptr<ui::Label> CamInterfaceView::createCamModesLabel(std::string const& text, geometry::Rect frame)
{
    auto label = ui::Label::create(frame);
    label->setText(text);
    label->setTextAlignment(graphics::TextAlignment::Center);
    label->setFont("Arial-BoldMT", 12);
    label->setShadowColor(graphics::Color::black());
    label->setShadowOffset({ 0, -1 });
    label->setTextColor(kNotChosen);
    label->setBackgroundColor(graphics::Color::clear());
    label->setAdjustsFontSizeToFitWidth(true);
    label->setMinimumFontSize(8);
    // The label is added after the button it belongs to, so it lies above the button's picture.
    // The popover must therefore exist before labels are made, or they are returned without a
    // parent.
    if (m_camModesPopoverImageView)
        m_camModesPopoverImageView->addSubview(label);
    return label;
}

// -- Opening and closing. --

void CamInterfaceView::changeModeAction()
{
    // A tap is dropped while the popover itself fades or any mode change is still running, so the
    // popover cannot start to close under a half-finished change.
    if (m_changeModePopoverAnimation || m_changeModeStabilizerAnimation || m_changeModeTimerBurstAnimation > 0)
        return;
    if (!m_camModesPopoverImageView)
        return;
    bool const hidden = m_camModesPopoverImageView->isHidden();
    // Disabled shooting blocks only the opening. A popover that is already open can still be
    // closed, which matters because closing is what gives the shutter button back.
    if (!m_shootingEnabled && hidden)
        return;
    hideFolderInfo2();
    if (isSettingsPopoverVisible())
        hideSettingsPopover();
    theX().playBeepSound();
    if (hidden)
        showChangeModePopover();
    else
        hideChangeModePopover();
}

void CamInterfaceView::showChangeModePopover()
{
    if (!m_camModesPopoverImageView)
        return;
    // The modes decide how a picture is taken and processed, so the popover stays shut during a
    // recording or while processing runs, and an alert is shown instead.
    if (m_camViewController && (m_camViewController->isProcessingRunning() || m_camViewController->isRecording())) {
        showProcessingAlert();
        return;
    }
    // Both refreshes come before the fade, because the video switch and the mode flags may have
    // changed since the popover was last seen, for example through resetCameraModes.
    updateModeButtons();
    updateModeButtonsImages();
    // The shutter stays disabled for as long as the popover is open. hidePopoverAnimationDidStop
    // enables it again, so a path that closes the popover has to end there.
    disableTakePictureButton();
    // Must be cleared before the fade starts: a hidden view draws nothing, whatever its alpha.
    m_camModesPopoverImageView->setHidden(false);
    m_changeModePopoverAnimation = true;
    // The completion runs 0.3 s later, when the screen may be gone. The weak pointer lets it do
    // nothing in that case. It is a pointer to the base class View, hence the cast inside.
    std::weak_ptr<ui::View> weak = weak_from_this();
    ui::ViewAnimation::animateWithDuration(
        0.3, 0, ui::AnimationCurve::EaseOut, [this] { m_camModesPopoverImageView->setAlpha(1); },
        [weak](bool) {
            if (auto self = weak.lock())
                static_cast<CamInterfaceView*>(self.get())->showPopoverAnimationDidStop();
        });
    if (m_cameraModesButton)
        m_cameraModesButton->setImage(ui::ImageRef::named("CamButtonModesPressed.png"), ui::ControlState::Normal);
}

void CamInterfaceView::hideChangeModePopover()
{
    if (!m_camModesPopoverImageView)
        return;
    // Set for closing as well as opening, so a second tap during the fade cannot start the
    // opposite animation.
    m_changeModePopoverAnimation = true;
    std::weak_ptr<ui::View> weak = weak_from_this();
    ui::ViewAnimation::animateWithDuration(
        0.3, 0, ui::AnimationCurve::EaseOut, [this] { m_camModesPopoverImageView->setAlpha(0); },
        [weak](bool) {
            if (auto self = weak.lock())
                static_cast<CamInterfaceView*>(self.get())->hidePopoverAnimationDidStop();
        });
    if (m_cameraModesButton)
        m_cameraModesButton->setImage(ui::ImageRef::named("CamButtonModes.png"), ui::ControlState::Normal);
}

void CamInterfaceView::showPopoverAnimationDidStop()
{
    // Clears the guards of the mode changes along with the popover's own, so a freshly opened
    // popover accepts taps.
    m_changeModePopoverAnimation = false;
    m_changeModeStabilizerAnimation = false;
    m_changeModeTimerBurstAnimation = 0;
}

void CamInterfaceView::hidePopoverAnimationDidStop()
{
    // Hiding waits for the end of the fade, since doing it at the start would make the popover
    // vanish at once.
    if (m_camModesPopoverImageView)
        m_camModesPopoverImageView->setHidden(true);
    m_changeModePopoverAnimation = false;
    // The settings popover can be open at this moment, for instance when it took the place of this
    // one. The shutter then stays disabled.
    if (!isSettingsPopoverVisible())
        enableTakePictureButton();
    updateButtonVisibility();
}

void CamInterfaceView::updateModeButtonsImages()
{
    // Repaints buttons and labels from the flags, without animation or sound. Missing controls are
    // skipped, here for buttons and inside colourModeLabel for labels.
    for (Mode mode : { Mode::Normal, Mode::Burst, Mode::HDR, Mode::SlowShutter, Mode::Timer, Mode::Stabilizer }) {
        if (auto* button = modeButton(mode)) {
            auto image = ui::ImageRef::named(modeImageName(mode, modeIsOn(mode)));
            button->setImage(image, ui::ControlState::Normal);
            button->setImage(image, ui::ControlState::Highlighted);
        }
        colourModeLabel(mode);
    }
}

void CamInterfaceView::updateModeButtons()
{
    // Reads the switch and not m_video, because m_video follows only in switchVideoAction2, after
    // the fade that calls this method. Using m_video would dim the buttons for the old state.
    bool const videoOn = m_videoModeSwitch && m_videoModeSwitch->isOn();
    for (Mode mode : { Mode::Normal, Mode::Burst, Mode::HDR, Mode::SlowShutter, Mode::Timer, Mode::Stabilizer }) {
        if (auto* button = modeButton(mode)) {
            // In video the photo modes are dimmed and cannot be tapped, but their flags are left
            // alone, so going back to photo finds the same choice.
            button->setAlpha(videoOn ? 0.2 : 1);
            button->setEnabled(!videoOn);
        }
        if (auto* label = modeLabel(mode))
            label->setAlpha(videoOn ? 0.2 : 1);
    }
}

// -- The mode helpers. --

bool CamInterfaceView::modeIsOn(Mode mode) const
{
    switch (mode) {
    case Mode::Normal:
        return isNormalMode();
    case Mode::Burst:
        return m_burst;
    case Mode::HDR:
        return m_hdr;
    case Mode::SlowShutter:
        return m_slowShutter;
    case Mode::Timer:
        return m_timer;
    case Mode::Stabilizer:
        return m_stabilizer;
    }
    return false;
}

ui::Button* CamInterfaceView::modeButton(Mode mode) const
{
    switch (mode) {
    case Mode::Normal:
        return m_normalModeButton.get();
    case Mode::Burst:
        return m_burstModeButton.get();
    case Mode::HDR:
        return m_hdrModeButton.get();
    case Mode::SlowShutter:
        return m_slowShutterModeButton.get();
    case Mode::Timer:
        return m_timerModeButton.get();
    case Mode::Stabilizer:
        return m_stabilizerModeButton.get();
    }
    return nullptr;
}

ui::Label* CamInterfaceView::modeLabel(Mode mode) const
{
    switch (mode) {
    case Mode::Normal:
        return m_normalLabel.get();
    case Mode::Burst:
        return m_burstLabel.get();
    case Mode::HDR:
        return m_hdrLabel.get();
    case Mode::SlowShutter:
        return m_slowShutterLabel.get();
    case Mode::Timer:
        return m_timerLabel.get();
    case Mode::Stabilizer:
        return m_stabilizerLabel.get();
    }
    return nullptr;
}

// Returns the member itself by reference, because beginModeChange stores a new view in it and
// commitModeChange empties it. The stabilizer leaves the switch to reach the final return, so
// every path yields a valid reference.
std::shared_ptr<ui::ImageView>& CamInterfaceView::modeHighlight(Mode mode)
{
    switch (mode) {
    case Mode::Normal:
        return m_auxNormalImgView;
    case Mode::Burst:
        return m_auxBurstImgView;
    case Mode::HDR:
        return m_auxHDRImgView;
    case Mode::SlowShutter:
        return m_auxSlowShutterImgView;
    case Mode::Timer:
        return m_auxTimerImgView;
    case Mode::Stabilizer:
        break;
    }
    return m_auxStabilizerImgView;
}

char const* CamInterfaceView::modeImageName(Mode mode, bool highlighted)
{
    switch (mode) {
    case Mode::Normal:
        return highlighted ? "CamModeNormalHighlighted.png" : "CamModeNormal.png";
    case Mode::Burst:
        return highlighted ? "CamModeBurstHighlighted.png" : "CamModeBurst.png";
    case Mode::HDR:
        return highlighted ? "CamModeHDRHighlighted.png" : "CamModeHDR.png";
    case Mode::SlowShutter:
        return highlighted ? "CamModeSlowShutterHighlighted.png" : "CamModeSlowShutter.png";
    case Mode::Timer:
        return highlighted ? "CamModeTimerHighlighted.png" : "CamModeTimer.png";
    case Mode::Stabilizer:
        break;
    }
    return highlighted ? "CamModeStabilizerHighlighted.png" : "CamModeStabilizer.png";
}

void CamInterfaceView::colourModeLabel(Mode mode)
{
    auto* label = modeLabel(mode);
    if (!label)
        return;
    bool const option = mode == Mode::Timer || mode == Mode::Stabilizer;
    label->setTextColor(!modeIsOn(mode) ? kNotChosen : option ? kChosenOption : kChosenExclusive);
}

// The shared first half of a change: the highlight view fades in (switching on) or out
// (switching off), and the label follows; `on` is the direction.
void CamInterfaceView::beginModeChange(Mode mode)
{
    // The flags still hold the old state here, so the direction is the opposite of what they say.
    // For normal the old state is m_normal, which changeModeToNormalAction(bool) has just
    // recorded.
    bool const on = mode == Mode::Normal ? !m_normal : !modeIsOn(mode);
    auto* button = modeButton(mode);
    bool const wide = mode == Mode::Timer || mode == Mode::Stabilizer;
    auto& highlight = modeHighlight(mode);
    // The highlight lies at the button's origin and must match the button sizes in
    // createCamModesPopover: 150 by 70 for the timer and stabilizer, 75 by 71 for the others.
    highlight = ui::ImageView::create({ 0, 0, wide ? 150.0 : 75.0, wide ? 70.0 : 71.0 });
    highlight->setImage(ui::ImageRef::named(modeImageName(mode, true)));
    // When a mode goes off, the plain picture is put under the highlight first, so that fading the
    // highlight out uncovers it. When a mode goes on, the button already shows the plain picture
    // and changes only in commitModeChange.
    if (!on && button) {
        auto plain = ui::ImageRef::named(modeImageName(mode, false));
        button->setImage(plain, ui::ControlState::Normal);
        button->setImage(plain, ui::ControlState::Highlighted);
    }
    // Starts at the opposite end of the fade: 0 rising to 1 for on, 1 falling to 0 for off.
    highlight->setAlpha(on ? 0 : 1);
    if (button)
        button->addSubview(highlight);
    // The timer and the stabilizer beep on every change, the exclusive modes only when chosen.
    if (on || wide)
        theX().playBeep2Sound();
    bool const option = wide;
    auto* label = modeLabel(mode);
    std::weak_ptr<ui::View> weak = weak_from_this();
    ui::ViewAnimation::animateWithDuration(
        0.3, 0, ui::AnimationCurve::Linear,
        [&highlight, label, on, option] {
            highlight->setAlpha(on ? 1 : 0);
            if (label)
                label->setTextColor(!on ? kNotChosen : option ? kChosenOption : kChosenExclusive);
        },
        [weak, mode](bool) {
            auto self = weak.lock();
            if (!self)
                return;
            auto* screen = static_cast<CamInterfaceView*>(self.get());
            switch (mode) {
            case Mode::Normal:
                screen->normalAnimationDidStop();
                break;
            case Mode::Burst:
                screen->burstAnimationDidStop();
                break;
            case Mode::HDR:
                screen->hdrAnimationDidStop();
                break;
            case Mode::SlowShutter:
                screen->slowShutterAnimationDidStop();
                break;
            case Mode::Timer:
                screen->timerAnimationDidStop();
                break;
            case Mode::Stabilizer:
                screen->stabilizerAnimationDidStop();
                break;
            }
        });
}

// The shared end of a change: the flag flips and is stored, the counter comes down.
void CamInterfaceView::commitModeChange(Mode mode)
{
    auto& highlight = modeHighlight(mode);
    if (highlight) {
        highlight->removeFromSuperview();
        highlight.reset();
    }
    // Must be read before the flag flips. Normal needs the recorded m_normal: when HDR gives way
    // to normal, HDR's own commit may already have cleared m_hdr, and isNormalMode() would then
    // say normal was on before, leaving its button with the plain picture.
    bool const wasOn = mode == Mode::Normal ? m_normal : modeIsOn(mode);
    if (auto* button = modeButton(mode); button && !wasOn) {
        auto image = ui::ImageRef::named(modeImageName(mode, true));
        button->setImage(image, ui::ControlState::Normal);
        button->setImage(image, ui::ControlState::Highlighted);
    }
    // Normal leaves this null, as it has neither a flag nor a settings key; it is simply the
    // absence of the other three.
    std::atomic<bool>* flag = nullptr;
    switch (mode) {
    case Mode::Normal:
        break;
    case Mode::Burst:
        flag = &m_burst;
        break;
    case Mode::HDR:
        flag = &m_hdr;
        break;
    case Mode::SlowShutter:
        flag = &m_slowShutter;
        break;
    case Mode::Timer:
        flag = &m_timer;
        break;
    case Mode::Stabilizer:
        flag = &m_stabilizer;
        break;
    }
    if (flag) {
        *flag = !wasOn;
        theX().setSetting(!wasOn, settingsKey(int(mode)));
    }
    // The stabilizer has its own guard, apart from the counter. The counter holds a single 1 for a
    // whole chain of nested changes, yet each change in the chain ends here. With burst giving way
    // to normal, the first end takes 1 to 0 and the second would give -1 without the limit.
    if (mode == Mode::Stabilizer)
        m_changeModeStabilizerAnimation = false;
    else
        m_changeModeTimerBurstAnimation = std::max(0, m_changeModeTimerBurstAnimation - 1);
    // Both read the flags, so they have to come after the flip. In a chain they run once for each
    // change, and the last run settles the shutter's final look.
    updateTakePictureActions();
    updateTakePictureImages();
    // Only switching HDR on drops a chosen expose point, both here and in the controller.
    // Switching it off leaves the point as it is.
    if (mode == Mode::HDR && !wasOn) {
        resetExposePoint();
        if (m_camViewController) {
            m_camViewController->resetExpose();
            m_camViewController->hideExposureBox();
        }
    }
}

// -- Changing a mode. --

void CamInterfaceView::changeModeToStabilizerAction()
{
    // The stabilizer excludes no other mode, so it tests only its own guard and may fade while
    // another change is running.
    if (m_changeModeStabilizerAnimation)
        return;
    m_changeModeStabilizerAnimation = true;
    beginModeChange(Mode::Stabilizer);
}

void CamInterfaceView::changeModeToTimerAction()
{
    if (m_changeModeTimerBurstAnimation > 0)
        return;
    ++m_changeModeTimerBurstAnimation;
    bool const on = !m_timer;
    // Of the exclusive modes only burst conflicts with the timer; HDR and slow shutter may stay
    // on. The overload without a parameter is used on purpose: with burst on it goes through
    // normal, so normal lights up as burst goes out.
    if (on && m_burst) {
        // Back to normal: the nested change must pass the counter's test like every other.
        --m_changeModeTimerBurstAnimation;
        changeModeToBurstAction();
    }
    beginModeChange(Mode::Timer);
}

void CamInterfaceView::changeModeToNormalAction()
{
    if (m_changeModeTimerBurstAnimation > 0)
        return;
    changeModeToNormalAction(false);
}

void CamInterfaceView::changeModeToBurstAction()
{
    if (m_changeModeTimerBurstAnimation > 0)
        return;
    // Tapping the mode that is already chosen means going back to normal. Normal's change then
    // switches this mode off itself.
    if (m_burst)
        changeModeToNormalAction();
    else
        changeModeToBurstAction(false);
}

void CamInterfaceView::changeModeToHDRAction()
{
    if (m_changeModeTimerBurstAnimation > 0)
        return;
    if (m_hdr)
        changeModeToNormalAction();
    else
        changeModeToHDRAction(false);
}

void CamInterfaceView::changeModeToSlowShutterAction()
{
    if (m_changeModeTimerBurstAnimation > 0)
        return;
    if (m_slowShutter)
        changeModeToNormalAction();
    else
        changeModeToSlowShutterAction(false);
}

void CamInterfaceView::changeModeToNormalAction(bool fromOtherChange)
{
    if (m_changeModeTimerBurstAnimation > 0)
        return;
    // A nested call may arrive while normal is on, because another mode is about to replace it.
    // Then the change must go ahead and fade normal out.
    if (isNormalMode() && !fromOtherChange)
        return; // a tap on the chosen normal button
    ++m_changeModeTimerBurstAnimation;
    // Recorded now because the flags this depends on may change before normal's own animation
    // ends.
    m_normal = isNormalMode();
    if (!m_normal) {
        // The overload with a parameter is essential. The one without would see burst still on,
        // call normal again and recurse without end, since no flag moves until an animation
        // finishes. The same holds for HDR and slow shutter below.
        if (m_burst) {
            --m_changeModeTimerBurstAnimation;
            changeModeToBurstAction(true);
        }
        if (m_hdr) {
            --m_changeModeTimerBurstAnimation;
            changeModeToHDRAction(true);
        }
        if (m_slowShutter) {
            --m_changeModeTimerBurstAnimation;
            changeModeToSlowShutterAction(true);
        }
    }
    beginModeChange(Mode::Normal);
}

void CamInterfaceView::changeModeToBurstAction(bool)
{
    if (m_changeModeTimerBurstAnimation > 0)
        return;
    ++m_changeModeTimerBurstAnimation;
    // With burst already on, this whole block is skipped and the call only fades burst out. That
    // is the path changeModeToNormalAction(bool) relies on.
    if (!m_burst) {
        // Burst and timer exclude each other. The timer is on here, so the nested call switches it
        // off and does not come back to burst.
        if (m_timer) {
            --m_changeModeTimerBurstAnimation;
            changeModeToTimerAction();
        }
        if (m_hdr) {
            --m_changeModeTimerBurstAnimation;
            changeModeToHDRAction(true);
        }
        if (m_slowShutter) {
            --m_changeModeTimerBurstAnimation;
            changeModeToSlowShutterAction(true);
        }
        // The flags have not moved yet, so this is true only if no exclusive mode was on at the
        // start. Going from HDR to burst, m_hdr is still set, and normal is rightly left alone.
        if (isNormalMode()) {
            --m_changeModeTimerBurstAnimation;
            changeModeToNormalAction(true);
        }
    }
    beginModeChange(Mode::Burst);
}

void CamInterfaceView::changeModeToHDRAction(bool)
{
    if (m_changeModeTimerBurstAnimation > 0)
        return;
    ++m_changeModeTimerBurstAnimation;
    // Works like burst, except that the timer is not touched and stays on beside HDR. From normal,
    // for example, the counter goes 1, 0, 1 while normal fades out and HDR fades in under that one
    // count.
    if (!m_hdr) {
        if (m_burst) {
            --m_changeModeTimerBurstAnimation;
            changeModeToBurstAction(true);
        }
        if (m_slowShutter) {
            --m_changeModeTimerBurstAnimation;
            changeModeToSlowShutterAction(true);
        }
        if (isNormalMode()) {
            --m_changeModeTimerBurstAnimation;
            changeModeToNormalAction(true);
        }
    }
    beginModeChange(Mode::HDR);
}

void CamInterfaceView::changeModeToSlowShutterAction(bool)
{
    if (m_changeModeTimerBurstAnimation > 0)
        return;
    ++m_changeModeTimerBurstAnimation;
    // Follows the same pattern as HDR, with the timer again left as it is.
    if (!m_slowShutter) {
        if (m_burst) {
            --m_changeModeTimerBurstAnimation;
            changeModeToBurstAction(true);
        }
        if (m_hdr) {
            --m_changeModeTimerBurstAnimation;
            changeModeToHDRAction(true);
        }
        if (isNormalMode()) {
            --m_changeModeTimerBurstAnimation;
            changeModeToNormalAction(true);
        }
    }
    beginModeChange(Mode::SlowShutter);
}

void CamInterfaceView::stabilizerAnimationDidStop() { commitModeChange(Mode::Stabilizer); }
void CamInterfaceView::timerAnimationDidStop() { commitModeChange(Mode::Timer); }
void CamInterfaceView::normalAnimationDidStop() { commitModeChange(Mode::Normal); }
void CamInterfaceView::burstAnimationDidStop() { commitModeChange(Mode::Burst); }
void CamInterfaceView::hdrAnimationDidStop() { commitModeChange(Mode::HDR); }
void CamInterfaceView::slowShutterAnimationDidStop() { commitModeChange(Mode::SlowShutter); }

// Timer and stabilizer do not count: normal with the timer on is still normal.
bool CamInterfaceView::isNormalMode() const { return !m_burst && !m_hdr && !m_slowShutter; }

// -- Photo and video. --

void CamInterfaceView::switchVideoAction()
{
    theX().playBeep2Sound();
    std::weak_ptr<ui::View> weak = weak_from_this();
    // The alpha changes made by updateModeButtons fade because they are set inside the animation.
    // The actual move to video or photo waits for the end.
    ui::ViewAnimation::animateWithDuration(
        0.3, 0, ui::AnimationCurve::EaseInOut, [this] { updateModeButtons(); },
        [weak](bool) {
            if (auto self = weak.lock())
                static_cast<CamInterfaceView*>(self.get())->switchVideoAction2();
        });
}

void CamInterfaceView::switchVideoAction2()
{
    auto& x = theX();
    // Without a switch, on devices that get none, the result is photo. m_video has to be set
    // before the shutter updates below, which read it.
    m_video = m_videoModeSwitch && m_videoModeSwitch->isOn();
    x.setSetting(m_video.load(), "video");
    m_flashMode = 0;
    createFlashVideoExpandy();
    updateTakePictureImages();
    updateTakePictureActions();
    if (m_zoomSlider)
        m_zoomSlider->setValue(1.0);
    // In UIKit, setting a slider's value from code sends no event, so the zoom action is called by
    // hand.
    zoomActionWithPopup(false);
    // Shown once: the setting is stored before the alert appears, so later moves to video skip it.
    if (m_video && !x.getSetting("videoZoomInfoDisplayed").boolValue()) {
        x.setSetting(true, "videoZoomInfoDisplayed");
        ui::AlertView::create("",
            localized("In video mode use Zoom slider during recording to add zoom-in and zoom-out effects. If you want to "
                      "export or share video with zoom, it must be rendered first."),
            localized("OK"))
            ->show();
    }
    hideChangeModePopover();
}

// -- The plain state. --

void CamInterfaceView::resetCameraModes()
{
    auto& x = theX();
    // Sets the flags directly, without fades, beeps or commitModeChange. The stored copies
    // therefore have to be cleared by hand below, or the old modes would remain in the settings.
    m_video = m_hdr = m_stabilizer = m_slowShutter = m_burst = m_timer = false;
    if (m_videoModeSwitch)
        m_videoModeSwitch->setOn(false);
    m_flashMode = 0;
    for (char const* key : { "cameraStabilizer", "cameraBurst", "cameraTimer", "cameraHDR", "cameraSlowShutter", "video" })
        x.setSetting(false, key);
    x.setSetting(0, "soundShutter");

    // White balance, focus lock and exposure lock each exist in three places: the member, the
    // picture on the button and the controller. All three are reset together so they agree, and
    // the last two are skipped if absent.
    m_whiteBalanceMode = 0;
    if (m_whiteBalanceExpandy)
        m_whiteBalanceExpandy->changeTitleImage(ui::ImageRef::named("CamWBAuto.png"));
    if (m_camViewController)
        m_camViewController->whiteBalanceChange(0);
    m_focusLockMode = false;
    if (m_focusLockExpandy)
        m_focusLockExpandy->changeTitleImage(ui::ImageRef::named("CamFocusAuto.png"));
    if (m_camViewController)
        m_camViewController->focusLockChange(false);
    m_exposureLockMode = false;
    if (m_exposureLockExpandy)
        m_exposureLockExpandy->changeTitleImage(ui::ImageRef::named("CamExposureAuto.png"));
    if (m_camViewController)
        m_camViewController->exposureLockChange(false);

    if (isSettingsPopoverVisible())
        hideSettingsPopover();
    // Hiding is asked for only when the popover is visible. On a hidden one the fade would still
    // run, and its end could enable the shutter.
    if (m_camModesPopoverImageView && !m_camModesPopoverImageView->isHidden())
        hideChangeModePopover();

    for (auto* button :
        { m_brightnessExpandy.get(), m_contrastExpandy.get(), m_saturationExpandy.get(), m_temperatureExpandy.get() }) {
        if (button)
            button->setSelectedItem(0);
    }
    // The members go back to 0 together with item 0 on the buttons and 0 on the labels, so the
    // three do not drift apart.
    m_brightness = m_contrast = m_saturation = m_temperature = 0;
    updateAdjustmentLabel(m_brightnessExpandy.get(), 0);
    updateAdjustmentLabel(m_contrastExpandy.get(), 0);
    updateAdjustmentLabel(m_saturationExpandy.get(), 0);
    updateAdjustmentLabel(m_temperatureExpandy.get(), 0);
    if (m_stroboExpandy)
        m_stroboExpandy->setSelectedItem(0);
    m_stroboSpeed = 4;
    updateStroboLabel();
    m_expandiesVisible = false;

    resetExposePoint();
    resetFocusPoint();
    if (m_camViewController) {
        m_camViewController->resetExpose();
        m_camViewController->resetFocus();
        m_camViewController->showAVPreview();
    }
}

// -- The shutter's wiring and look. --

void CamInterfaceView::updateTakePictureActions()
{
    if (m_takePictureButton) {
        auto& button = *m_takePictureButton;
        // The old wiring goes first. Otherwise moving from photo to video would leave
        // takePictureAction beside recordVideoAction, and one tap would run both. Both events are
        // named because burst and video also listen for a release outside.
        button.removeTarget(this, "", ui::ControlEvent::TouchUpInside | ui::ControlEvent::TouchUpOutside);
        if (m_video) {
            wire(button, "recordVideoAction", &CamInterfaceView::recordVideoAction,
                ui::ControlEvent::TouchUpInside | ui::ControlEvent::TouchUpOutside);
        } else {
            // In burst a finger sliding off the button still ends the burst.
            wire(button, "takePictureAction", &CamInterfaceView::takePictureAction,
                m_burst ? ui::ControlEvent::TouchUpInside | ui::ControlEvent::TouchUpOutside : ui::ControlEvent::TouchUpInside);
        }
    }
    // While an HDR picture is still being processed, a mode change must not make the shutter
    // usable again. This part runs even if there is no button.
    if (m_hdr && m_camViewController && m_camViewController->isProcessingRunning())
        disableShooting();
    else
        enableShooting();
}

void CamInterfaceView::updateTakePictureImages()
{
    if (!m_takePictureButton)
        return;
    auto& button = *m_takePictureButton;
    bool const videoMode = m_video;
    auto const background = ui::ImageRef::named(videoMode ? "CamButtonTakePictureRed.png" : "CamButtonTakePicture.png");
    auto const backgroundPressed = ui::ImageRef::named(
        videoMode ? "CamButtonTakePictureRedPressed.png" : "CamButtonTakePicturePressed.png");
    std::string icon, iconPressed;
    if (videoMode) {
        // Video has one icon for both states and ignores the stabilizer and the other photo modes.
        icon = iconPressed = "CamShootVideo1.png";
    } else {
        // The order matters because the timer can be on with HDR or slow shutter, and the
        // exclusive mode then wins. HDR with timer and stabilizer gives
        // "CamShootHDRStabilizer.png" and "CamShootHDRStabilizerPressed.png", so a picture pair
        // must exist for each combination.
        std::string base = m_burst ? "CamShootBurst"
            : m_slowShutter        ? "CamShootSlowShutter"
            : m_hdr                ? "CamShootHDR"
            : m_timer              ? "CamShootTimer"
                                   : "CamShoot";
        if (m_stabilizer)
            base += "Stabilizer";
        icon = base + ".png";
        iconPressed = base + "Pressed.png";
    }
    auto const iconImage = ui::ImageRef::named(icon), iconPressedImage = ui::ImageRef::named(iconPressed);
    button.setBackgroundImage(backgroundPressed, ui::ControlState::Highlighted);
    button.setBackgroundImage(backgroundPressed, ui::ControlState::Disabled);
    // No icon is set for the disabled state, and UIKit then falls back to the normal one. That is
    // why a disabled button gets the pressed icon as its normal picture.
    if (!button.isEnabled()) {
        button.setBackgroundImage(background, ui::ControlState::Normal);
        button.setImage(iconPressedImage, ui::ControlState::Normal);
    } else if (m_shootingEnabled) {
        button.setBackgroundImage(background, ui::ControlState::Normal);
        button.setImage(iconImage, ui::ControlState::Normal);
        button.setImage(iconPressedImage, ui::ControlState::Highlighted);
    } else {
        // The button is enabled but shooting is not, so it looks pressed in both states and a
        // touch changes nothing in its look.
        button.setBackgroundImage(backgroundPressed, ui::ControlState::Normal);
        button.setImage(iconPressedImage, ui::ControlState::Normal);
        button.setImage(iconPressedImage, ui::ControlState::Highlighted);
    }
}

} // namespace camera::screen
