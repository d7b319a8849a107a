// The shutter path: press and release, the shot order, the shooting gate, the self-timer, the
// stabilizer bar and the shutter sounds.
#include "camera/screen/CamInterfaceView.h"

namespace camera::screen {

void CamInterfaceView::takePictureActionDown()
{
}

void CamInterfaceView::takePictureAction()
{
}

void CamInterfaceView::takePicture()
{
}

void CamInterfaceView::shoot()
{
}

void CamInterfaceView::enableShooting()
{
}

void CamInterfaceView::disableShooting()
{
}

void CamInterfaceView::enableShooting2()
{
}

void CamInterfaceView::updateLastShootTime()
{
}

void CamInterfaceView::enableTakePictureButton()
{
}

void CamInterfaceView::disableTakePictureButton()
{
}

void CamInterfaceView::startTimer()
{
}

void CamInterfaceView::prepareTimerView(int index, int number)
{
    (void)index, (void)number;
}

void CamInterfaceView::fireTimerView()
{
}

void CamInterfaceView::timerSecondDidAppear(std::string const& animationID, bool finished, void* context)
{
    (void)animationID, (void)finished, (void)context;
}

void CamInterfaceView::flyAwayTimerSecond()
{
}

void CamInterfaceView::hideTimerViews()
{
}

bool CamInterfaceView::isTimerRunning() const
{
    return false;
}

void CamInterfaceView::createTimer()
{
}

void CamInterfaceView::createStabilizer()
{
}

void CamInterfaceView::showStabilizer()
{
}

void CamInterfaceView::hideStabilizer()
{
}

bool CamInterfaceView::isStabilizerVisible() const
{
    return false;
}

void CamInterfaceView::bigButtonActionDown()
{
}

void CamInterfaceView::bigButtonAction()
{
}

void CamInterfaceView::playShutterSound()
{
}

void CamInterfaceView::exposureDidChange()
{
}

void CamInterfaceView::focusDidChange()
{
}

} // namespace camera::screen
