// The zoom controls: the upright slider, the plus and minus buttons held for a repeating step,
// and the read-out in the progress overlay.
#include "camera/screen/CamInterfaceView.h"

#include <cstdio>

#include "camera/engine/CamViewController.h"
#include "core/X.h"
#include "platform/ui/Button.h"
#include "platform/ui/Slider.h"
#include "platform/ui/Touch.h"

namespace camera::screen {

namespace {

// Dereferences the shared instance without a null check, so it has to exist before the first zoom
// control is touched.
core::X& theX() { return *core::X::shared(); }

constexpr double kStepInterval = 0.02;    // seconds between steps while a button is held
constexpr double kPhotoStep = 0.05;       // factor per step outside video
constexpr double kHideDelay = 2.0;        // the read-out hides this long after the last change
constexpr double kReleaseFadeDelay = 0.1; // the fade starts this long after a release
constexpr float kFontSize = 20;

// One decimal is kept: 2.34 reads "x2.3". The size passed to snprintf cuts longer text off instead
// of overrunning the buffer.
std::string readout(double value)
{
    char text[32];
    std::snprintf(text, sizeof text, "x%.1f", value);
    return text;
}

} // namespace

// Shows the slider's present value without passing a zoom on; that is left to zoomActionWithPopup.
void CamInterfaceView::zoomActionDown()
{
    if (!m_zoomSlider)
        return;
    auto& x = theX();
    auto const text = readout(m_zoomSlider->value());
    if (x.isSpinnerAnimating())
        x.setSpinnerText(text);
    else
        x.startSpinnerWithText(text, false, kFontSize);
    // Dropping the old timer restarts the full two seconds, so an earlier countdown can't hide the
    // read-out early.
    m_hideZoomPopupTimer.invalidate();
    // The timer holds the view weakly: a pending countdown neither keeps it alive nor calls into
    // it once it is gone.
    std::weak_ptr<ui::View> weak = weak_from_this();
    m_hideZoomPopupTimer = foundation::Timer::scheduled(kHideDelay, foundation::Repeats::No, [weak] {
        if (auto self = weak.lock())
            static_cast<CamInterfaceView*>(self.get())->hideZoomPopup();
    });
}

void CamInterfaceView::zoomAction() { zoomActionWithPopup(true); }

// The slider is the source of the zoom value, so a caller that changes the zoom sets the slider
// first. With popup false the zoom is still passed on, but no read-out is shown and no countdown
// started.
void CamInterfaceView::zoomActionWithPopup(bool popup)
{
    if (!m_zoomSlider)
        return;
    auto& x = theX();
    double const value = m_zoomSlider->value();
    if (m_camViewController)
        m_camViewController->zoom(static_cast<float>(value));
    if (popup) {
        if (x.isSpinnerAnimating())
            x.setSpinnerText(readout(value));
        else
            x.startSpinnerWithText(readout(value), false, kFontSize);
    }
    m_hideZoomPopupTimer.invalidate();
    if (popup) {
        std::weak_ptr<ui::View> weak = weak_from_this();
        m_hideZoomPopupTimer = foundation::Timer::scheduled(kHideDelay, foundation::Repeats::No, [weak] {
            if (auto self = weak.lock())
                static_cast<CamInterfaceView*>(self.get())->hideZoomPopup();
        });
    }
}

void CamInterfaceView::zoomActionUp() { theX().stopSpinnerSmooth(); }

void CamInterfaceView::hideZoomPopup()
{
    m_hideZoomPopupTimer.invalidate();
    theX().stopSpinnerSmooth();
}

void CamInterfaceView::zoomPlusActionDown(ui::Control& sender, ui::Event const* event)
{
    // Has to come before the first step, because it resets the speed to 0: in video a press alone
    // doesn't zoom until the finger is dragged.
    if (m_video)
        zoomPlusMinusActionDragStart(sender, event);
    if (m_zoomSlider)
        theX().startSpinnerWithText(readout(m_zoomSlider->value()), false, kFontSize);
    m_zoomingPlus = true;
    m_zoomingMinus = false;
    // One chain at a time: a step left over from a quick release would run beside the new one.
    foundation::RunLoop::main().cancelPreviousPerformRequests(this, "zoomPlusMinusStep");
    // Called directly, so the first step happens at once; the later ones schedule themselves.
    zoomPlusMinusStep();
}

void CamInterfaceView::zoomMinusActionDown(ui::Control& sender, ui::Event const* event)
{
    if (m_video)
        zoomPlusMinusActionDragStart(sender, event);
    if (m_zoomSlider)
        theX().startSpinnerWithText(readout(m_zoomSlider->value()), false, kFontSize);
    m_zoomingPlus = false;
    m_zoomingMinus = true;
    foundation::RunLoop::main().cancelPreviousPerformRequests(this, "zoomPlusMinusStep");
    zoomPlusMinusStep();
}

// Clearing both flags is what ends the chain. A step still pending finds neither set, refreshes
// the text and schedules nothing more.
void CamInterfaceView::zoomPlusActionUp()
{
    m_zoomingPlus = false;
    m_zoomingMinus = false;
    // The 0.1 s delay is longer than the 0.02 s step interval, leaving time for that last text
    // update before the fade.
    foundation::RunLoop::main().performAfterDelay(kReleaseFadeDelay, [] { theX().stopSpinnerSmooth(); },
        { this, "stopSpinnerSmooth", std::nullopt });
    hideZoomSpeedInfo();
}

void CamInterfaceView::zoomMinusActionUp() { zoomPlusActionUp(); }

namespace {

// The finger's x in the plus button's space (the two buttons share theirs); none without a touch.
std::optional<double> fingerX(ui::Button* plus, ui::Event const* event)
{
    if (!plus || !event || event->allTouches().empty())
        return std::nullopt;
    return event->allTouches().front()->locationInView(plus).x;
}

} // namespace

void CamInterfaceView::zoomPlusActionDrag(ui::Control&, ui::Event const* event)
{
    auto const x = fingerX(m_zoomPlusButton.get(), event);
    if (!x)
        return;
    // Speed grows as the finger moves left. Pressed at x = 50 the start is 30, so at x = -50 each
    // step moves (30 + 50) / 4000 = 0.02.
    float const s = static_cast<float>((m_zoomButtonXStart - *x) / 4000);
    // Without the floor at 0, a finger right of the start would turn plus into minus.
    m_zoomSpeed = s > 0 ? s : 0;
}

void CamInterfaceView::zoomPlusMinusActionDragStart(ui::Control&, ui::Event const* event)
{
    auto const x = fingerX(m_zoomPlusButton.get(), event);
    // The offset of 20 is a dead zone: the finger must move more than 20 to the left before the
    // speed leaves 0.
    m_zoomButtonXStart = static_cast<float>(x.value_or(0) - 20);
    m_zoomSpeed = 0;
    showZoomSpeedInfo();
}

void CamInterfaceView::zoomPlusMinusStep()
{
    if (!m_zoomSlider)
        return;
    // Set anew on each step, so outside video a speed left by a drag has no effect.
    if (!m_video)
        m_zoomSpeed = kPhotoStep;
    if (m_zoomingPlus || m_zoomingMinus) {
        double const delta = m_zoomingPlus ? m_zoomSpeed : -m_zoomSpeed;
        // Must precede zoomAction, which reads the slider to get the zoom it passes on.
        m_zoomSlider->setValue(m_zoomSlider->value() + delta);
        zoomAction();
        // The name matches the one the down handlers cancel by; change them together.
        after(kStepInterval, "zoomPlusMinusStep", &CamInterfaceView::zoomPlusMinusStep);
    }
    theX().setSpinnerText(readout(m_zoomSlider->value()));
}

} // namespace camera::screen
