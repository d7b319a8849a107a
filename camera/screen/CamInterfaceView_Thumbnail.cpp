// The thumbnail's flight, leaving for and returning from the gallery and the viewer. The flight
// and the openings are filled by camera screen II; leaving and returning are here.
#include "camera/screen/CamInterfaceView.h"

#include "core/X.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Slider.h"

namespace camera::screen {

namespace {

core::X& theX() { return *core::X::shared(); }

} // namespace

void CamInterfaceView::thumbnailIsReady(std::shared_ptr<graphics::Image>) { } // camera screen II

void CamInterfaceView::thumbnailAnimationDidStop(std::string const&, bool, void*) { } // camera screen II

void CamInterfaceView::thumbnailIsReadyNoAnimation() { } // camera screen II

// The screen keeps its views and state; it only stops taking the accelerometer's samples.
void CamInterfaceView::removeAllViews() { ui::Accelerometer::shared().setDelegate({}); }

void CamInterfaceView::readdAllViews()
{
    auto& x = theX();
    updateThumbnail();
    x.clearSquareImageCache();
    double const W = x.deviceW(), H = x.deviceH();
    int const orientation = x.getOrientation();
    bool const landscape = m_rotateInterface && (orientation == 3 || orientation == 4);
    setFrame(landscape ? geometry::Rect { 0, 0, H, W } : geometry::Rect { 0, 0, W, H });
    rotationDidEnd(orientation);
    becomeAccelerometerDelegate();
    after(1.0, "showFolderInfo", &CamInterfaceView::showFolderInfo);
    if (m_zoomSlider && m_zoomSlider->value() != 1.0) {
        m_zoomSlider->setValue(1.0);
        zoomAction();
    }
    resetFocusAndExpose();
    m_shootingEnabled = true;
}

void CamInterfaceView::openStudioAction() { } // camera screen II

void CamInterfaceView::openStudioAction2() { } // camera screen II

void CamInterfaceView::showStudioAnimationHalfway() { } // camera screen II

void CamInterfaceView::showStudioAnimationDidStop() { } // camera screen II

void CamInterfaceView::showStudioAnimationDidStop2() { } // camera screen II

void CamInterfaceView::openViewerAction() { } // camera screen II

void CamInterfaceView::openViewerActionB() { } // camera screen II

void CamInterfaceView::openViewerAction2(int) { } // camera screen II

void CamInterfaceView::openViewerAnimationHalfway() { } // camera screen II

void CamInterfaceView::openViewerAnimationDidStop() { } // camera screen II

void CamInterfaceView::openViewerAnimationDidStop2() { } // camera screen II

geometry::Rect CamInterfaceView::getThumbnailFrame() const
{
    if (!m_thumbnailImageView)
        return {};
    auto const frame = m_thumbnailImageView->frame();
    if (m_rotateInterface)
        return frame;
    // The screen does not turn: where the thumbnail lies on the turned gallery or viewer.
    auto& x = theX();
    double const W = x.deviceW(), H = x.deviceH();
    double const w = frame.size.width, h = frame.size.height;
    switch (x.getOrientation()) {
    case 1:
        return frame;
    case 2:
        return { W - 17 - w, H + 24 - h, w, h };
    case 3:
        return { H - 44, W - 44, w, h };
    case 4:
        return { 17, 10, w, h };
    default:
        return { 17, -24, w, h };
    }
}

} // namespace camera::screen
