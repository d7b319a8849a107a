// The thumbnail's flight, leaving for and returning from the gallery and the viewer.
#include "camera/screen/CamInterfaceView.h"

namespace camera::screen {

void CamInterfaceView::thumbnailIsReady(std::shared_ptr<graphics::Image> image)
{
    (void)image;
}

void CamInterfaceView::thumbnailAnimationDidStop(std::string const& animationID, bool finished, void* context)
{
    (void)animationID, (void)finished, (void)context;
}

void CamInterfaceView::thumbnailIsReadyNoAnimation()
{
}

void CamInterfaceView::removeAllViews()
{
}

void CamInterfaceView::readdAllViews()
{
}

void CamInterfaceView::openStudioAction()
{
}

void CamInterfaceView::openStudioAction2()
{
}

void CamInterfaceView::showStudioAnimationHalfway()
{
}

void CamInterfaceView::showStudioAnimationDidStop()
{
}

void CamInterfaceView::showStudioAnimationDidStop2()
{
}

void CamInterfaceView::openViewerAction()
{
}

void CamInterfaceView::openViewerActionB()
{
}

void CamInterfaceView::openViewerAction2(int primaryKey)
{
    (void)primaryKey;
}

void CamInterfaceView::openViewerAnimationHalfway()
{
}

void CamInterfaceView::openViewerAnimationDidStop()
{
}

void CamInterfaceView::openViewerAnimationDidStop2()
{
}

geometry::Rect CamInterfaceView::getThumbnailFrame() const
{
    return {};
}

} // namespace camera::screen
