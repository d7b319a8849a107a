// The top row's options: flash, camera toggle, white balance, focus and exposure locks, and the
// live adjustments with their steppers and the choice of preview.
#include "camera/screen/CamInterfaceView.h"

#include <cstdio>

#include "camera/engine/CamViewController.h"
#include "core/X.h"
#include "kit/ExpandyButton.h"
#include "platform/foundation/LocalizedStrings.h"
#include "platform/graphics/Font.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/ViewAnimation.h"

namespace camera::screen {

namespace {

// Handles the option controls over the camera view and pushes their state on to the camera
// controller. An action reads its button or flips a member, redraws the button and then tells the
// controller if there is one; the flash choice is also stored as a setting. Unfolding the flash
// fades out the buttons it covers, and folding it brings back those that the settings and the
// camera allow. The four adjustments share one stepping rule, and their combined values decide
// whether the AV preview is shown.
core::X& theX() { return *core::X::shared(); }

bool setting(char const* key) { return theX().getSetting(key).boolValue(); }

// Used for both the fade-out and the fade-in, so covering and uncovering the row take the same
// time.
constexpr double kFoldFade = 0.3;

} // namespace

// -- Flash and video light. --

void CamInterfaceView::flashChangeAction()
{
    if (!m_flashExpandy)
        return;
    m_flashMode = m_flashExpandy->selectedItem();
    if (m_camViewController)
        m_camViewController->flashChange(m_flashMode);
    theX().setSetting(m_flashMode, "flashMode");
}

void CamInterfaceView::flashVideoChangeAction()
{
    if (!m_flashVideoExpandy)
        return;
    // In video, items 1 and 2 become modes 3 and 4 while item 0 stays 0. Video choices thus stay
    // distinct from the still modes that flashChangeAction() stores under the same "flashMode"
    // key.
    int mode = m_flashVideoExpandy->selectedItem();
    if (m_video && mode == 1)
        mode = 3;
    else if (m_video && mode == 2)
        mode = 4;
    m_flashMode = mode;
    if (m_camViewController)
        m_camViewController->flashChange(m_flashMode);
    theX().setSetting(m_flashMode, "flashMode");
    // Mode 4 is reached from item 2 in video, and is the one mode that brings up the strobo
    // control; choosing another item takes it away again.
    if (m_flashMode == 4)
        showStroboExpandy();
    else
        hideStroboExpandy();
}

namespace {

// In landscape with a turning interface the locks share the top row with the flash.
bool locksInRow(bool rotateInterface)
{
    int const orientation = theX().getOrientation();
    // Orientations 3 and 4 are the landscape pair. An interface that doesn't turn gives false here
    // even when the device lies on its side.
    return rotateInterface && (orientation == 3 || orientation == 4);
}

} // namespace

void CamInterfaceView::flashShowAction()
{
    // Entries may be null, because a button may not have been made yet; both the fade and its
    // completion skip those.
    std::vector<ui::View*> covered { m_whiteBalanceExpandy.get(), m_cameraToggleExpandy.get() };
    if (locksInRow(m_rotateInterface)) {
        covered.push_back(m_focusLockExpandy.get());
        covered.push_back(m_exposureLockExpandy.get());
    }
    std::weak_ptr<ui::View> weak = weak_from_this();
    // The fade block holds the local list by reference, so it must run before this method returns.
    // The completion comes later, so it holds only a weak pointer and does nothing if the view has
    // gone by then.
    ui::ViewAnimation::animateWithDuration(
        kFoldFade, 0, ui::AnimationCurve::EaseOut,
        [&covered] {
            for (auto* view : covered)
                if (view)
                    view->setAlpha(0);
        },
        [weak](bool) {
            if (auto self = weak.lock())
                static_cast<CamInterfaceView*>(self.get())->hideWBAnimationDidStop();
        });
}

// Ends the fade that flashShowAction() began. It builds the list again, because the one used for
// the fade was local to that call.
void CamInterfaceView::hideWBAnimationDidStop()
{
    std::vector<ui::View*> covered { m_whiteBalanceExpandy.get(), m_cameraToggleExpandy.get() };
    if (locksInRow(m_rotateInterface)) {
        covered.push_back(m_focusLockExpandy.get());
        covered.push_back(m_exposureLockExpandy.get());
    }
    for (auto* view : covered) {
        if (!view)
            continue;
        view->setHidden(true);
        // Alpha goes back to 1 once the button is hidden, so code that later just unhides it gets
        // a visible button, not a transparent one.
        view->setAlpha(1);
    }
}

// Brings back the buttons that may be shown now, not simply those that were covered. Without a
// controller neither white balance nor the camera toggle returns. The locks are considered in
// every orientation, since fading in one that is already fully shown changes nothing.
void CamInterfaceView::flashHideAction()
{
    auto& x = theX();
    auto* controller = m_camViewController;
    // Recording is inferred from the visible background of the recording time; while it shows, the
    // camera toggle stays away.
    bool const recording = m_videoTimeBgImageView && !m_videoTimeBgImageView->isHidden();
    bool const locksShown = x.is3gsOrLater() && !m_slowShutter;
    std::vector<ui::View*> available;
    if (controller && setting("whiteBalanceVisible") && controller->hasWhiteBalance())
        available.push_back(m_whiteBalanceExpandy.get());
    if (controller && controller->cameraCount() >= 2 && !recording)
        available.push_back(m_cameraToggleExpandy.get());
    if (locksShown && setting("focusLockVisible"))
        available.push_back(m_focusLockExpandy.get());
    if (locksShown && setting("exposureLockVisible"))
        available.push_back(m_exposureLockExpandy.get());
    // Null buttons are dropped here, so the loops below can use each pointer unchecked.
    std::erase(available, nullptr);
    for (auto* view : available)
        if (view->isHidden())
            view->setAlpha(0);
    if (available.empty())
        return;
    ui::ViewAnimation::animateWithDuration(kFoldFade, 0, ui::AnimationCurve::EaseOut, [&available] {
        for (auto* view : available) {
            view->setHidden(false);
            view->setAlpha(1);
        }
    });
}

void CamInterfaceView::frontBackChangeAction()
{
    // The camera is switched before the buttons are updated, because what they offer, such as
    // white balance, is asked of the controller.
    if (m_camViewController)
        m_camViewController->cameraToggle();
    updateButtonVisibility();
}

// -- Locks. --

namespace {

// The picture follows the flag alone, so callers must set their mode member themselves. A missing
// button is skipped, and the mode still changes.
void showLock(kit::ExpandyButton* button, bool locked, char const* autoImage, char const* lockedImage)
{
    if (button)
        button->changeTitleImage(ui::ImageRef::named(locked ? lockedImage : autoImage));
}

} // namespace

void CamInterfaceView::whiteBalanceChangeAction()
{
    // An integer used as a two-way switch: 0 becomes 1, and any other value becomes 0.
    m_whiteBalanceMode = m_whiteBalanceMode == 0 ? 1 : 0;
    showLock(m_whiteBalanceExpandy.get(), m_whiteBalanceMode == 1, "CamWBAuto.png", "CamWBLocked.png");
    if (m_camViewController)
        m_camViewController->whiteBalanceChange(m_whiteBalanceMode);
    updateButtonVisibility();
}

void CamInterfaceView::focusLockChangeAction()
{
    m_focusLockMode = !m_focusLockMode;
    showLock(m_focusLockExpandy.get(), m_focusLockMode, "CamFocusAuto.png", "CamFocusLocked.png");
    if (m_camViewController)
        m_camViewController->focusLockChange(m_focusLockMode);
    updateButtonVisibility();
}

void CamInterfaceView::exposureLockChangeAction()
{
    m_exposureLockMode = !m_exposureLockMode;
    showLock(m_exposureLockExpandy.get(), m_exposureLockMode, "CamExposureAuto.png", "CamExposureLocked.png");
    if (m_camViewController)
        m_camViewController->exposureLockChange(m_exposureLockMode);
    updateButtonVisibility();
}

// Sets the lock outright instead of toggling it, so a second call leaves the focus locked. Unlike
// focusLockChangeAction(), it doesn't update the visibility of the buttons.
void CamInterfaceView::lockFocus()
{
    m_focusLockMode = true;
    showLock(m_focusLockExpandy.get(), true, "CamFocusAuto.png", "CamFocusLocked.png");
    if (m_camViewController)
        m_camViewController->focusLockChange(true);
}

void CamInterfaceView::unlockFocus()
{
    m_focusLockMode = false;
    showLock(m_focusLockExpandy.get(), false, "CamFocusAuto.png", "CamFocusLocked.png");
    if (m_camViewController)
        m_camViewController->focusLockChange(false);
}

// Clears both locks in the members, the pictures and the controller together, so the three agree.
// White balance keeps its own state.
void CamInterfaceView::resetFocusExposureLock()
{
    m_focusLockMode = false;
    m_exposureLockMode = false;
    showLock(m_focusLockExpandy.get(), false, "CamFocusAuto.png", "CamFocusLocked.png");
    showLock(m_exposureLockExpandy.get(), false, "CamExposureAuto.png", "CamExposureLocked.png");
    if (m_camViewController) {
        m_camViewController->focusLockChange(false);
        m_camViewController->exposureLockChange(false);
    }
}

void CamInterfaceView::camViewControllerDidLoad() { resetFocusAndExpose(); }

// Exposure goes first, then focus. The two point resets run even without a controller; only the
// controller's own resets are skipped.
void CamInterfaceView::resetFocusAndExpose()
{
    resetExposePoint();
    if (m_camViewController)
        m_camViewController->resetExpose();
    resetFocusPoint();
    if (m_camViewController)
        m_camViewController->resetFocus();
}

// -- The lock and adjustment buttons. --

void CamInterfaceView::createAdjustExpandies()
{
    ui::View* parent = m_viewToAddSubview;
    auto lock = [&](std::shared_ptr<kit::ExpandyButton>& button, char const* image, std::string selector,
                    void (CamInterfaceView::*action)()) {
        // Both locks are made at the same origin and hidden. With no parent view the button still
        // exists, but is not on screen.
        button = kit::ExpandyButton::create({ 15, 55 }, std::nullopt, ui::ImageRef::named(image), {}, 0, 0, 66, 1);
        wire(*button, std::move(selector), action, ui::ControlEvent::TouchUpInside);
        button->setHidden(true);
        if (parent)
            parent->addSubview(button);
    };
    lock(m_focusLockExpandy, "CamFocusAuto.png", "focusLockChangeAction", &CamInterfaceView::focusLockChangeAction);
    lock(m_exposureLockExpandy, "CamExposureAuto.png", "exposureLockChangeAction", &CamInterfaceView::exposureLockChangeAction);

    // The order is a contract with stepped(): index 0 is the value, 1 clears, 2 lowers and 3
    // raises. Moving an entry here means changing the cases there.
    std::vector<std::string> const items { foundation::localizedString("0"), foundation::localizedString("x"),
        foundation::localizedString("-"), foundation::localizedString("+") };
    auto stepper = [&](std::shared_ptr<kit::ExpandyButton>& button, double y, char const* image, std::string selector,
                       void (CamInterfaceView::*action)()) {
        button = kit::ExpandyButton::create({ 15, y }, std::nullopt, ui::ImageRef::named(image), items, 0, 42, 24, 6);
        // The first label gets tag 1 and the rest tag 2, which sets the value apart from the three
        // commands.
        int tag = 1;
        for (auto const& label : button->labels()) {
            label->setFont(graphics::Font::systemFontOfSize(18));
            label->setTag(tag);
            tag = 2;
        }
        wire(*button, std::move(selector), action, ui::ControlEvent::ValueChanged);
        button->setHidden(true);
        if (parent)
            parent->addSubview(button);
    };
    // The steppers are 47 points apart, from 55 to 196, and the first starts at the same height as
    // the locks.
    stepper(m_brightnessExpandy, 55, "CamBrightness.png", "brightnessAction", &CamInterfaceView::brightnessAction);
    stepper(m_contrastExpandy, 102, "CamContrast.png", "contrastAction", &CamInterfaceView::contrastAction);
    stepper(m_saturationExpandy, 149, "CamSaturation.png", "saturationAction", &CamInterfaceView::saturationAction);
    stepper(m_temperatureExpandy, 196, "CamTemperature.png", "temperatureAction", &CamInterfaceView::temperatureAction);
}

namespace {

// One step of an adjustment by the stepper's chosen item: "x" clears, "-" and "+" move by one
// within -5 and +5.
int stepped(int value, int item)
{
    switch (item) {
    case 1:
        return 0;
    case 2:
        // The test is made before the step, so -4 still moves to -5 and -5 stays. The raising case
        // mirrors it: 4 moves to 5, and 5 stays.
        return value >= -4 ? value - 1 : value;
    case 3:
        return value <= 4 ? value + 1 : value;
    default:
        // Item 0 is the value itself, so choosing it changes nothing; the caller still redraws the
        // label and checks the preview.
        return value;
    }
}

} // namespace

// Steps the value, writes it on the stepper, then looks at all four adjustments. For example, 2
// with item 3 becomes 3, the label reads "+3" and the preview is hidden. The other three actions
// work the same way on their own member.
void CamInterfaceView::brightnessAction()
{
    if (!m_brightnessExpandy)
        return;
    m_brightness = stepped(m_brightness, m_brightnessExpandy->selectedItem());
    updateAdjustmentLabel(m_brightnessExpandy.get(), m_brightness);
    showOrHideAVPreview();
}

void CamInterfaceView::contrastAction()
{
    if (!m_contrastExpandy)
        return;
    m_contrast = stepped(m_contrast, m_contrastExpandy->selectedItem());
    updateAdjustmentLabel(m_contrastExpandy.get(), m_contrast);
    showOrHideAVPreview();
}

void CamInterfaceView::saturationAction()
{
    if (!m_saturationExpandy)
        return;
    m_saturation = stepped(m_saturation, m_saturationExpandy->selectedItem());
    updateAdjustmentLabel(m_saturationExpandy.get(), m_saturation);
    showOrHideAVPreview();
}

void CamInterfaceView::temperatureAction()
{
    if (!m_temperatureExpandy)
        return;
    m_temperature = stepped(m_temperature, m_temperatureExpandy->selectedItem());
    updateAdjustmentLabel(m_temperatureExpandy.get(), m_temperature);
    showOrHideAVPreview();
}

void CamInterfaceView::updateAdjustmentLabel(kit::ExpandyButton* button, int value)
{
    if (!button || button->labels().empty())
        return;
    // Sixteen bytes hold any 32-bit value with its sign and the ending zero, so the text is never
    // cut.
    char text[16];
    // Zero is written separately, because "%+d" would turn it into "+0".
    if (value == 0)
        std::snprintf(text, sizeof text, "0");
    else
        std::snprintf(text, sizeof text, "%+d", value);
    button->labels().front()->setText(text);
}

// Must run after every change to one of the values. The preview comes back only when all four are
// zero, so clearing brightness while contrast is 1 keeps it hidden.
void CamInterfaceView::showOrHideAVPreview()
{
    if (!m_camViewController)
        return;
    if (m_brightness == 0 && m_contrast == 0 && m_saturation == 0 && m_temperature == 0)
        m_camViewController->showAVPreview();
    else
        m_camViewController->hideAVPreview();
}

// Needs a still mode other than slow shutter, at least one adjustment switched on in the settings,
// and a device that passes is3gsOrLater().
bool CamInterfaceView::adjustmentsAvailable() const
{
    if (m_video || m_slowShutter)
        return false;
    auto& x = theX();
    bool const any = setting("brightnessVisible") || setting("contrastVisible") || setting("saturationVisible")
        || setting("temperatureVisible");
    return any && x.is3gsOrLater();
}

} // namespace camera::screen
