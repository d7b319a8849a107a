// The virtual horizon, its calibration and the steadiness test. Filled by camera screen II.
#include "camera/screen/CamInterfaceView.h"

namespace camera::screen {

void CamInterfaceView::accelerometerDidAccelerate(double x, double y, double z) { (void)x, (void)y, (void)z; }

void CamInterfaceView::rotateHorizon(int orientation) { (void)orientation; }

float CamInterfaceView::calibratedAngleFromAngle(float angle) const { return angle; }

void CamInterfaceView::showCalibrateButtonDelayed() { }

void CamInterfaceView::showCalibrateButton() { }

void CamInterfaceView::hideCalibrateButton() { }

void CamInterfaceView::calibrateAction() { }

void CamInterfaceView::calibrateOkAction() { }

void CamInterfaceView::calibrateResetAction() { }

} // namespace camera::screen
