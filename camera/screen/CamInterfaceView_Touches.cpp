// Touches on the preview: taps move or reset the exposure and focus points, a tap on a box grabs
// it, and the full-screen shutter turns a tap into a press and the lift into the release.
#include "camera/screen/CamInterfaceView.h"

#include "camera/engine/CamViewController.h"
#include "core/X.h"
#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Touch.h"

namespace camera::screen {

namespace {

core::X& theX() { return *core::X::shared(); }

bool setting(char const* key) { return theX().getSetting(key).boolValue(); }

// A box at x = 100 is therefore hit from 64 up to, but not including, 136.
constexpr double kHalfHit = 36; // half the side of a box's hit square

// From point - 36 inclusive to point + 36 exclusive on each axis.
bool inHitArea(geometry::Point p, geometry::Point box)
{
    return p.x >= box.x - kHalfHit && p.x < box.x + kHalfHit && p.y >= box.y - kHalfHit && p.y < box.y + kHalfHit;
}

// The frame is in the superview's coordinates, so q must be given in that space too, not in the
// view's own. A null view contains no point.
bool inside(ui::View const* view, geometry::Point q)
{
    if (!view)
        return false;
    auto const f = view->frame();
    return q.x >= f.x() && q.x < f.x() + f.width() && q.y >= f.y() && q.y < f.y() + f.height();
}

} // namespace

// Outside HDR the visibility setting alone decides. In HDR, "HDRAutoManual" must also be 1, while
// focusFollowsTaps asks for 0, so at most one of the two points follows a tap there.
bool CamInterfaceView::exposureFollowsTaps() const
{
    return setting("exposureBoxVisible") && (!m_hdr || theX().getSetting("HDRAutoManual").intValue() == 1);
}

bool CamInterfaceView::focusFollowsTaps() const
{
    return setting("focusBoxVisible") && (!m_hdr || theX().getSetting("HDRAutoManual").intValue() == 0);
}

// The setting is not enough: the big button's view must also exist and be shown.
// updateButtonVisibility keeps its hidden state in step with the setting, so a changed setting
// takes full effect after that pass.
bool CamInterfaceView::fullScreenShutterOn() const
{
    return setting("fullScreenShootButton") && m_bigButtonImageView && !m_bigButtonImageView->isHidden();
}

// Sorts a touch by its tap count and leaves the work to the handlers, which run a little later on
// the main loop. The delay lets a following tap drop a request that is still waiting.
void CamInterfaceView::touchesBegan(ui::TouchSet const& touches, ui::Event const& event)
{
    // Cleared ahead of the early returns, so a touch that is ignored below cannot go on dragging a
    // box grabbed before it.
    m_exposeBoxDraging = false;
    m_focusBoxDraging = false;
    if (m_camModesPopoverImageView && !m_camModesPopoverImageView->isHidden()) {
        hideChangeModePopover();
        return;
    }
    // A second finger anywhere in the event makes the touch count for nothing here.
    if (event.allTouches().size() != 1 || touches.size() != 1)
        return;
    auto const& touch = touches.front();
    ui::View* preview = m_camViewController ? m_camViewController->getPreviewView() : nullptr;
    geometry::Point const p = touch->locationInView(preview);
    // The toolbar backgrounds lie in the screen or, with a fixed interface, beside it in the
    // window: each is asked in its own superview's space.
    auto onToolbar = [&](ui::View const* bar) { return bar && inside(bar, touch->locationInView(bar->superview())); };
    if (onToolbar(m_toolbarBg.get()) || onToolbar(m_toolbarBgLeft.get()))
        return;

    auto& loop = foundation::RunLoop::main();
    int const taps = touch->tapCount();
    // A waiting request holds the view weakly: if the screen is gone when the delay ends, lock()
    // gives null and the tap is dropped.
    std::weak_ptr<ui::View> weak = weak_from_this();
    // With the full-screen shutter on the tap count is ignored, so quick taps are shots in a row
    // and do not reset the points.
    if (fullScreenShutterOn() || taps == 1) {
        loop.performAfterDelay(0.01,
            [weak, p] {
                if (auto self = weak.lock())
                    static_cast<CamInterfaceView*>(self.get())->handleSingleTap(p);
            },
            { this, "handleSingleTap:", std::nullopt });
    } else if (taps == 2) {
        loop.cancelPreviousPerformRequests(this, "handleSingleTap:");
        // 0.1 s leaves room for a third tap, whose branch below cancels this request by the same
        // target and name.
        loop.performAfterDelay(0.1,
            [weak, p] {
                if (auto self = weak.lock())
                    static_cast<CamInterfaceView*>(self.get())->handleDoubleTap(p);
            },
            { this, "handleDoubleTap:", std::nullopt });
    } else if (taps == 3) {
        loop.cancelPreviousPerformRequests(this, "handleSingleTap:");
        loop.cancelPreviousPerformRequests(this, "handleDoubleTap:");
        handleTripleTap();
    }
}

// Moves the box that handleSingleTap grabbed. The HDR choice is read again on each move, so a box
// that may no longer follow the finger stays where it is.
void CamInterfaceView::touchesMoved(ui::TouchSet const& touches, ui::Event const&)
{
    if (touches.empty() || !m_camViewController)
        return;
    auto& x = theX();
    int const manual = x.getSetting("HDRAutoManual").intValue();
    geometry::Point const p = touches.front()->locationInView(m_camViewController->getPreviewView());
    if (m_exposeBoxDraging && (!m_hdr || manual == 1)) {
        m_exposePoint = p;
        m_camViewController->tapToExpose(p, false, false, true);
    } else if (m_focusBoxDraging && (!m_hdr || manual == 0)) {
        m_focusPoint = p;
        m_camViewController->tapToFocus(p, false, false, true);
    }
}

// The drag flags are asked before the shutter, so letting go of a box ends the drag without taking
// a picture.
void CamInterfaceView::touchesEnded(ui::TouchSet const&, ui::Event const&)
{
    if (m_exposeBoxDraging)
        m_exposeBoxDraging = false;
    else if (m_focusBoxDraging)
        m_focusBoxDraging = false;
    else if (fullScreenShutterOn())
        bigButtonAction();
}

// Gives the tap to the first taker in a fixed order: the exposure box, the focus box, the
// full-screen shutter, and last the points themselves, which move to the tap.
void CamInterfaceView::handleSingleTap(geometry::Point p)
{
    auto* controller = m_camViewController;
    // 1. A big box counts as being at the centre.
    if (controller && controller->exposeBoxIsBig())
        resetExposePoint();
    if (controller && controller->focusBoxIsBig())
        resetFocusPoint();

    // Tested after the recentring above, so a big box is hit around the middle of the preview and
    // not around its former point.
    bool const exposureHit = inHitArea(p, m_exposePoint) && exposureFollowsTaps();
    bool const focusHit = inHitArea(p, m_focusPoint) && focusFollowsTaps();

    // Where both boxes lie under the finger, exposure is the one dragged; focus is applied again
    // at its own point and stays there.
    if (exposureHit) {
        m_exposeBoxDraging = true;
        if (controller) {
            // The stored point is passed, not p, so grabbing a box off its middle does not make it
            // jump. The first move then puts it under the finger.
            controller->tapToExpose(m_exposePoint, false, false, true);
            if (focusHit)
                controller->tapToFocus(m_focusPoint, false, false, true);
        }
        return;
    }
    if (focusHit) {
        m_focusBoxDraging = true;
        if (controller)
            controller->tapToFocus(m_focusPoint, false, false, true);
        return;
    }
    if (fullScreenShutterOn()) {
        if (m_takePictureButton) {
            auto const image = ui::ImageRef::named(
                m_video ? "CamButtonTakePictureRedPressed.png" : "CamButtonTakePicturePressed.png");
            // One image for the three states keeps the pressed look even if the button is
            // highlighted or disabled meanwhile.
            for (auto state : { ui::ControlState::Normal, ui::ControlState::Highlighted, ui::ControlState::Disabled })
                m_takePictureButton->setBackgroundImage(image, state);
        }
        // The press half of the shot; touchesEnded sends the release through bigButtonAction, as
        // no drag flag is set on this path.
        bigButtonActionDown();
        return;
    }
    // Outside HDR both points can move to the same tap; in HDR at most one does.
    if (exposureFollowsTaps()) {
        m_exposePoint = p;
        if (controller)
            controller->tapToExpose(p, true, false, true);
    }
    if (focusFollowsTaps()) {
        m_focusPoint = p;
        if (controller)
            controller->tapToFocus(p, true, false, true);
    }
}

// Centres the points the tap refers to. On the exposure box alone that is exposure, away from both
// boxes it is both. On the focus box it is focus, joined by exposure if that box is hit too or if
// HDR keeps focus from following taps.
void CamInterfaceView::handleDoubleTap(geometry::Point p)
{
    auto& x = theX();
    auto* controller = m_camViewController;
    int const manual = x.getSetting("HDRAutoManual").intValue();
    // 1. Manual HDR's first step keeps its areas.
    if (m_hdr && manual == 1 && controller && controller->hdrStep() == 1)
        return;
    bool const exposureHit = inHitArea(p, m_exposePoint) && exposureFollowsTaps();
    // Asks for visibility alone, not focusFollowsTaps, so in HDR the focus box still counts as hit
    // when "HDRAutoManual" is 1.
    bool const onFocus = inHitArea(p, m_focusPoint) && setting("focusBoxVisible");
    bool const focusLocked = m_hdr && manual != 0;
    // The stored point and the controller are reset together; otherwise the hit area and the box
    // would part.
    auto resetExposure = [&] {
        resetExposePoint();
        if (controller)
            controller->resetExpose();
    };
    auto resetFocus = [&] {
        resetFocusPoint();
        if (controller)
            controller->resetFocus();
    };
    if (onFocus) {
        if (exposureHit || focusLocked)
            resetExposure();
        // Both boxes hit while HDR holds focus: exposure has been reset and focus keeps its point.
        if (exposureHit && focusLocked)
            return;
        resetFocus();
        return;
    }
    resetExposure();
    if (!exposureHit)
        resetFocus();
}

void CamInterfaceView::handleTripleTap() { }

// Half the preview's size, in the preview's own space like the touch points: 320 by 426 gives
// (160, 213). Without a preview the old point stays. The controller is not told; callers do that.
void CamInterfaceView::resetExposePoint()
{
    ui::View* preview = m_camViewController ? m_camViewController->getPreviewView() : nullptr;
    if (!preview)
        return;
    auto const size = preview->frame().size;
    m_exposePoint = { size.width / 2, size.height / 2 };
}

void CamInterfaceView::resetFocusPoint()
{
    ui::View* preview = m_camViewController ? m_camViewController->getPreviewView() : nullptr;
    if (!preview)
        return;
    auto const size = preview->frame().size;
    m_focusPoint = { size.width / 2, size.height / 2 };
}

} // namespace camera::screen
