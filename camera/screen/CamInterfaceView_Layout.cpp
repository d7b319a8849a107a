// Layout after a rotation, the grid, the secondary option buttons, accept and cancel, and the
// thumbnail's turn.
//
// W and H are the portrait screen size, B the bottom toolbar's height; halves of whole numbers
// truncate before they become coordinates.
#include "camera/screen/CamInterfaceView.h"

#include <cmath>

#include "camera/engine/CamViewController.h"
#include "core/X.h"
#include "kit/ExpandyButton.h"
#include "platform/ui/Button.h"
#include "platform/ui/DeviceOrientation.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Slider.h"
#include "platform/ui/ViewAnimation.h"

namespace camera::screen {

namespace {

// Places the camera screen's controls for the current orientation. A rotation is bracketed by
// rotationWillStart, which hides the horizon, and rotationDidEnd, which lays out the horizon,
// grid, zoom slider and option buttons in a fixed order. m_rotateInterface divides the work: when
// it is set, positions follow the interface's orientation from X; when it is not, the screen stays
// in portrait and single controls are turned to match the device. The small helpers accept null,
// so views that do not exist are passed over.
core::X& theX() { return *core::X::shared(); }

// Truncates twice, first to a whole number and then in the division, and both go towards zero:
// 273.5 gives 136, and -248 gives -124.
int half(double value) { return static_cast<int>(value) / 2; }

void setY(ui::View* view, double y)
{
    if (!view)
        return;
    auto frame = view->frame();
    frame.origin.y = y;
    view->setFrame(frame);
}

void place(ui::View* view, geometry::Rect frame)
{
    if (view)
        view->setFrame(frame);
}

// Changes one coordinate and keeps the rest of the button's fixed frame, so its size and other
// coordinate stay as they were set elsewhere.
void setFixedX(kit::ExpandyButton* button, double x)
{
    if (!button)
        return;
    auto frame = button->getFixedFrame();
    frame.origin.x = x;
    button->setFixedFrame(frame);
}

void setFixedY(kit::ExpandyButton* button, double y)
{
    if (!button)
        return;
    auto frame = button->getFixedFrame();
    frame.origin.y = y;
    button->setFixedFrame(frame);
}

void setFixedOrigin(kit::ExpandyButton* button, double x, double y)
{
    if (!button)
        return;
    auto frame = button->getFixedFrame();
    frame.origin = { x, y };
    button->setFixedFrame(frame);
}

} // namespace

// The horizon stays hidden until rotateHorizon, called from rotationDidEnd, shows it again, and
// that happens only if the setting asks for it.
void CamInterfaceView::rotationWillStart(int)
{
    m_isRotating = true;
    if (m_horizonImageView)
        m_horizonImageView->setHidden(true);
    if (m_horizonBgImageView)
        m_horizonBgImageView->setHidden(true);
}

// Expects the zoom slider to be unturned, because the slider frames below are those of a
// horizontal slider. rotationDidEnd takes the turn off before the call and puts it back
// afterwards.
void CamInterfaceView::apply4InchLayout(bool landscape)
{
    auto& x = theX();
    double const W = x.deviceW(), H = x.deviceH(), B = getBottomToolbarHeight();
    if (!landscape) {
        if (m_toolbarBg) {
            m_toolbarBg->setImage(ui::ImageRef::named("CamBottomToolbarBg-568h.png"));
            // The image is as wide as the screen is tall and is centred on W: with 320 by 568 it
            // starts at x -124 and ends at 444, 124 points past each side.
            m_toolbarBg->setFrame({ double(half(W - H)), H - 142, H, 142 });
        }
        // These controls share one row. The casts give the braced list a single element type,
        // which the loop needs.
        for (ui::View* view : { static_cast<ui::View*>(m_toolbarBgLeft.get()), static_cast<ui::View*>(m_takePictureButton.get()),
                 m_cameraModesHelperView.get(), static_cast<ui::View*>(m_thumbnailButton.get()),
                 static_cast<ui::View*>(m_settingsButton.get()) })
            setY(view, H - 98);
        setY(m_thumbnailImageView.get(), H - 88);
        setY(m_thumbnailSpinnerBgView.get(), H - 88);
        setY(m_camModesPopoverImageView.get(), H - 315);
        setY(m_stabilizerView.get(), H - 172);
        place(m_zoomSliderBgImageView.get(), { W - 31, double(half(H - 294) - 44), 24, 284 });
        // A quarter turn about the centre makes this 40 wide and 224 tall, lying over its
        // background. With 320 by 568 both are centred on (301, 235).
        place(m_zoomSlider.get(), { W - 131, H / 2 - 69, 224, 40 });
        place(m_zoomMinusButton.get(), { W - 40, double(half(H - 294) + 205), 40, 40 });
        place(m_zoomPlusButton.get(), { W - 40, double(half(H - 294) - 49), 40, 40 });
        place(m_folderInfoView.get(), { 0, H - 40 - B, W, 40 });
    } else {
        if (m_toolbarBg) {
            m_toolbarBg->setImage(ui::ImageRef::named("CamBottomToolbarLBg-568h.png"));
            m_toolbarBg->setFrame({ 0, W - 54, H, 54 });
        }
        for (ui::View* view : { static_cast<ui::View*>(m_toolbarBgLeft.get()), static_cast<ui::View*>(m_takePictureButton.get()),
                 m_cameraModesHelperView.get(), static_cast<ui::View*>(m_thumbnailButton.get()),
                 static_cast<ui::View*>(m_settingsButton.get()) })
            setY(view, W - 54);
        setY(m_thumbnailImageView.get(), W - 44);
        setY(m_thumbnailSpinnerBgView.get(), W - 44);
        setY(m_camModesPopoverImageView.get(), W - 271);
        setY(m_stabilizerView.get(), W - 84);
        place(m_zoomSliderBgImageView.get(), { H - 31, double(half(W - 190)), 24, 180 });
        place(m_zoomSlider.get(), { H - 83, W / 2 - 24, 128, 40 });
        place(m_zoomMinusButton.get(), { H - 40, double(half(W - 190) + 150), 40, 40 });
        place(m_zoomPlusButton.get(), { H - 40, double(half(W - 190) - 5), 40, 40 });
        place(m_folderInfoView.get(), { 0, W - 40 - B, H, 40 });
    }
}

// The layout follows the orientation held by X, so X must already have the new one when this is
// called. The argument is merely passed on to rotateHorizon, which ignores it.
void CamInterfaceView::rotationDidEnd(int orientation)
{
    auto& x = theX();
    double const W = x.deviceW(), H = x.deviceH();
    int const current = x.getOrientation();

    // 1. The slider's frame is set upright; its turn comes back in step 6.
    m_isRotating = false;
    if (m_zoomSlider)
        m_zoomSlider->setTransform(geometry::AffineTransform::identity());
    // The slider is horizontal by nature; this turn makes it vertical in portrait and landscape
    // alike.
    auto turn = geometry::AffineTransform::makeRotation(-M_PI / 2);

    // 2.
    rotateHorizon(orientation);
    updateGrid();

    if (m_rotateInterface) {
        if (current == 1 || current == 2) {
            // 3. Portrait.
            place(m_videoTimeBgImageView.get(), { W - 96, 10, 92, 54 });
            // On the other screens the slider is 224 or 220 wide, and the different x values put
            // both on the same centre line, W - 19.
            if (x.isIphone5())
                apply4InchLayout(false);
            else
                place(m_zoomSlider.get(),
                    x.hasRetina() ? geometry::Rect { W - 131, H / 2 - 25, 224, 40 }
                                  : geometry::Rect { W - 129, H / 2 - 25, 220, 40 });
        } else {
            // 4. Landscape.
            place(m_videoTimeBgImageView.get(), { H - 102, 4, 92, 54 });
            if (x.isIphone5()) {
                apply4InchLayout(true);
            } else if (x.hasRetina()) {
                place(m_zoomSlider.get(), { H - 83, W / 2 - 24, 128, 40 });
            } else {
                // The odd width is what leaves half points after the turn: with 320 by 480 the
                // slider would cover x from 441.5 and y from 94.5, and the shift makes these 442
                // and 94.
                place(m_zoomSlider.get(), { H - 81, W / 2 - 23, 125, 40 });
                // Half a point keeps the thumb on whole pixels of a plain screen.
                turn = geometry::AffineTransform::concat(turn, geometry::AffineTransform::makeTranslation(0.5, -0.5));
            }
        }
        // 5.
        updateExpandiesLocations();
    } else if (x.isIphone5()) {
        // With a fixed interface the portrait layout applies however the device is held.
        apply4InchLayout(false);
    }

    // 6.
    if (m_zoomSlider)
        m_zoomSlider->setTransform(turn);

    // 7. Both boxes back to the preview's centre.
    resetExposePoint();
    resetFocusPoint();
    if (m_camViewController) {
        m_camViewController->resetExpose();
        m_camViewController->resetFocus();
    }
}

void CamInterfaceView::rotateControls()
{
    if (!m_thumbnailImageView)
        return;
    int const orientation = static_cast<int>(ui::DeviceOrientation::current().orientation());
    // Orientations other than 2, 3 and 4 keep the angle at 0. The angles are absolute, not added
    // to the current turn, so repeated calls do not build up.
    double angle = 0;
    if (orientation == 4)
        angle = -M_PI / 2;
    else if (orientation == 3)
        angle = M_PI / 2;
    else if (orientation == 2)
        angle = M_PI;
    ui::ViewAnimation::animateWithDuration(0.3, 0, ui::AnimationCurve::EaseOut,
        [this, angle] { m_thumbnailImageView->setTransform(geometry::AffineTransform::makeRotation(angle)); });
}

// Covers the screen except for the toolbar, which in these portrait coordinates lies at the
// bottom, top, left or right for orientations 1 to 4. With a fixed interface the grid is left as
// it is.
void CamInterfaceView::updateGrid()
{
    if (!m_rotateInterface || !m_gridImageView)
        return;
    auto& x = theX();
    double const W = x.deviceW(), H = x.deviceH(), B = getBottomToolbarHeight();
    bool const panscan = x.getSetting("panscan").boolValue();
    // Without panscan the landscape grid is 354 long and centred along H; with H 480 it runs from
    // 63 to 417.
    int const fitY = half(H - 354);
    switch (x.getOrientation()) {
    case 1:
        m_gridImageView->setFrame({ 0, 0, W, H - B });
        m_gridImageView->setImage(ui::ImageRef::named("CamGrid.png"));
        break;
    case 2:
        m_gridImageView->setFrame({ 0, B, W, H - B });
        m_gridImageView->setImage(ui::ImageRef::named("CamGrid.png"));
        break;
    case 3:
        m_gridImageView->setFrame(panscan ? geometry::Rect { B, 0, W - B, H } : geometry::Rect { B, double(fitY), W - B, 354 });
        m_gridImageView->setImage(ui::ImageRef::named(panscan ? "CamGridHorizontal.png" : "CamGridHorizontalFit.png"));
        break;
    case 4:
        m_gridImageView->setFrame(panscan ? geometry::Rect { 0, 0, W - B, H } : geometry::Rect { 0, double(fitY), W - B, 354 });
        m_gridImageView->setImage(ui::ImageRef::named(panscan ? "CamGridHorizontal.png" : "CamGridHorizontalFit.png"));
        break;
    default:
        break;
    }
}

// Decides whether the button takes up a row in updateExpandiesLocations. The picture adjustments
// follow the same rule but are also ruled out in video mode.
bool CamInterfaceView::focusLockAvailable() const
{
    auto& x = theX();
    return x.getSetting("focusLockVisible").boolValue() && x.is3gsOrLater() && !m_slowShutter;
}

bool CamInterfaceView::exposureLockAvailable() const
{
    auto& x = theX();
    return x.getSetting("exposureLockVisible").boolValue() && x.is3gsOrLater() && !m_slowShutter;
}

bool CamInterfaceView::adjustmentAvailable(char const* visibilityKey) const
{
    auto& x = theX();
    return x.getSetting(visibilityKey).boolValue() && x.is3gsOrLater() && !m_video && !m_slowShutter;
}

// Stacks the option buttons in rows of 54, starting at y 61, without gaps for those that are
// unavailable. In portrait the locks come first, so the adjustments start at 61, 115 or 169 for
// none, one or both of them. In landscape the locks move to fixed places in the top row and the
// stack starts at 61.
void CamInterfaceView::updateExpandiesLocations()
{
    int const orientation = theX().getOrientation();
    double y = 61;
    if (orientation == 1 || orientation == 2 || !m_rotateInterface) {
        setFixedX(m_whiteBalanceExpandy.get(), 153);
        if (focusLockAvailable()) {
            setFixedOrigin(m_focusLockExpandy.get(), 15, 61);
            y = 115;
        }
        if (exposureLockAvailable()) {
            setFixedOrigin(m_exposureLockExpandy.get(), 15, y);
            y += 54;
        }
    } else {
        setFixedOrigin(m_focusLockExpandy.get(), 151, 8);
        setFixedOrigin(m_exposureLockExpandy.get(), 232, 8);
        setFixedX(m_whiteBalanceExpandy.get(), 313);
    }
    struct Adjustment {
        kit::ExpandyButton* button;
        char const* key;
    };
    for (auto [button, key] : { Adjustment { m_brightnessExpandy.get(), "brightnessVisible" },
             Adjustment { m_contrastExpandy.get(), "contrastVisible" },
             Adjustment { m_saturationExpandy.get(), "saturationVisible" },
             Adjustment { m_temperatureExpandy.get(), "temperatureVisible" } }) {
        if (!adjustmentAvailable(key))
            continue;
        // Brightness is also given its x, while the other three keep the one they have and move
        // only vertically.
        if (button == m_brightnessExpandy.get())
            setFixedOrigin(button, 15, y);
        else
            setFixedY(button, y);
        // The row is used up by the setting being on, even if the button itself does not exist.
        y += 54;
    }
}

void CamInterfaceView::updateCancelAcceptExpandy()
{
    auto& x = theX();
    double const W = x.deviceW(), H = x.deviceH(), B = getBottomToolbarHeight();
    double const w = frame().size.width, h = frame().size.height;
    // Two buttons, counted as 90 wide, leave three equal gaps. With a width of 320 the gap is
    // 46.7, which puts the buttons at 46.7 and 183.3.
    double const g = (w - 180) / 3;
    auto* accept = m_acceptExpandy.get();
    auto* cancel = m_cancelExpandy.get();
    if (m_rotateInterface) {
        if (m_hdr) {
            setFixedOrigin(accept, double(half(W - 90)), 8);
        } else if (accept) {
            setFixedX(accept, g);
            if (cancel) {
                // Cancel takes a copy of accept's frame, so it shares the height and size and
                // differs only in x.
                auto frame = accept->getFixedFrame();
                frame.origin.x = 2 * g + 90;
                cancel->setFixedFrame(frame);
            }
        }
        return;
    }

    // The screen stays in portrait: the device's orientation turns the three controls.
    double const gl = (h - B - 180) / 3;
    // In all four cases accept ends up to the left of cancel along the edge that is uppermost for
    // the user, with the slider strip at the opposite edge. That is why the two swap places on the
    // screen between orientations 3 and 4.
    int const device = static_cast<int>(ui::DeviceOrientation::current().orientation());
    double angle = 0;
    geometry::Rect acceptFrame, cancelFrame, stripFrame;
    switch (device) {
    case 4:
        angle = -M_PI / 2;
        // Sideways the same gap rule runs along the height above the toolbar. With h 480 and B 54
        // the gap is 82, so cancel is at y 82 and accept at 254.
        acceptFrame = m_hdr ? geometry::Rect { 8, std::trunc(((H - 90) - B) / 2), 32, 92 }
                            : geometry::Rect { 8, 2 * gl + 90, 32, 92 };
        cancelFrame = { 8, gl, 32, 92 };
        stripFrame = { W - 64, 54, 54, 320 };
        break;
    case 3:
        angle = M_PI / 2;
        acceptFrame = m_hdr ? geometry::Rect { W - 40, std::trunc(((H - 90) - B) / 2), 32, 92 }
                            : geometry::Rect { W - 40, gl, 32, 92 };
        cancelFrame = { W - 40, 2 * gl + 90, 32, 92 };
        stripFrame = { 10, 54, 54, 320 };
        break;
    case 2:
        angle = M_PI;
        acceptFrame = { m_hdr ? double(half(W - 90)) : 2 * g + 90, H - 47 - B, 92, 32 };
        cancelFrame = { g, H - 47 - B, 92, 32 };
        stripFrame = { 0, 10, 320, 54 };
        break;
    default:
        acceptFrame = { m_hdr ? double(half(W - 90)) : g, 8, 92, 32 };
        cancelFrame = { 2 * g + 90, 8, 92, 32 };
        stripFrame = { 0, h - 120, 320, 54 };
        break;
    }
    auto const transform = geometry::AffineTransform::makeRotation(angle);
    // The frames above describe the controls as they appear once turned, 32 wide and 92 tall when
    // sideways, so the transform is applied before the frame.
    if (accept) {
        accept->setTransform(transform);
        accept->setFixedFrame(acceptFrame);
    }
    if (cancel) {
        cancel->setTransform(transform);
        cancel->setFixedFrame(cancelFrame);
    }
    if (m_bottomSliderView) {
        m_bottomSliderView->setTransform(transform);
        m_bottomSliderView->setFrame(stripFrame);
    }
}

} // namespace camera::screen
