// The zoom controls: slider, plus and minus buttons, read-out. Filled by camera screen II.
#include "camera/screen/CamInterfaceView.h"

namespace camera::screen {

void CamInterfaceView::zoomActionDown() { }

void CamInterfaceView::zoomAction() { zoomActionWithPopup(true); }

void CamInterfaceView::zoomActionWithPopup(bool popup) { (void)popup; }

void CamInterfaceView::zoomActionUp() { }

void CamInterfaceView::hideZoomPopup() { }

void CamInterfaceView::zoomPlusActionDown(ui::Control& sender, ui::Event const* event) { (void)sender, (void)event; }

void CamInterfaceView::zoomMinusActionDown(ui::Control& sender, ui::Event const* event) { (void)sender, (void)event; }

void CamInterfaceView::zoomPlusActionUp() { }

void CamInterfaceView::zoomMinusActionUp() { }

void CamInterfaceView::zoomPlusActionDrag(ui::Control& sender, ui::Event const* event) { (void)sender, (void)event; }

void CamInterfaceView::zoomPlusMinusActionDragStart(ui::Control& sender, ui::Event const* event) { (void)sender, (void)event; }

void CamInterfaceView::zoomPlusMinusStep() { }

} // namespace camera::screen
