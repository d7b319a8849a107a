// The top row's options: flash, camera toggle, white balance, focus and exposure locks, and the
// live adjustments. Filled by camera screen II.
#include "camera/screen/CamInterfaceView.h"

namespace camera::screen {

void CamInterfaceView::flashChangeAction() { }

void CamInterfaceView::flashVideoChangeAction() { }

void CamInterfaceView::flashShowAction() { }

void CamInterfaceView::hideWBAnimationDidStop() { }

void CamInterfaceView::flashHideAction() { }

void CamInterfaceView::frontBackChangeAction() { }

void CamInterfaceView::whiteBalanceChangeAction() { }

void CamInterfaceView::focusLockChangeAction() { }

void CamInterfaceView::exposureLockChangeAction() { }

void CamInterfaceView::lockFocus() { }

void CamInterfaceView::unlockFocus() { }

void CamInterfaceView::resetFocusExposureLock() { }

void CamInterfaceView::camViewControllerDidLoad() { resetFocusAndExpose(); }

void CamInterfaceView::resetFocusAndExpose() { }

void CamInterfaceView::createAdjustExpandies() { }

void CamInterfaceView::brightnessAction() { }

void CamInterfaceView::contrastAction() { }

void CamInterfaceView::saturationAction() { }

void CamInterfaceView::temperatureAction() { }

void CamInterfaceView::updateAdjustmentLabel(kit::ExpandyButton* button, int value) { (void)button, (void)value; }

void CamInterfaceView::showOrHideAVPreview() { }

bool CamInterfaceView::adjustmentsAvailable() const { return false; }

} // namespace camera::screen
