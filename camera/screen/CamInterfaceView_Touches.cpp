// Touches on the preview: taps, the focus and exposure boxes, the full-screen shutter. Filled by
// camera screen II; until then touches go to the base view.
#include "camera/screen/CamInterfaceView.h"

namespace camera::screen {

void CamInterfaceView::touchesBegan(ui::TouchSet const& touches, ui::Event const& event)
{
    ui::View::touchesBegan(touches, event);
}

void CamInterfaceView::touchesMoved(ui::TouchSet const& touches, ui::Event const& event)
{
    ui::View::touchesMoved(touches, event);
}

void CamInterfaceView::touchesEnded(ui::TouchSet const& touches, ui::Event const& event)
{
    ui::View::touchesEnded(touches, event);
}

void CamInterfaceView::handleSingleTap(geometry::Point point) { (void)point; }

void CamInterfaceView::handleDoubleTap(geometry::Point point) { (void)point; }

void CamInterfaceView::handleTripleTap() { }

void CamInterfaceView::resetExposePoint() { }

void CamInterfaceView::resetFocusPoint() { }

} // namespace camera::screen
