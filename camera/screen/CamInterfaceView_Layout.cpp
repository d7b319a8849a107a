// Layout after a rotation, the grid, the secondary option buttons, accept and cancel, and the
// thumbnail's turn.
#include "camera/screen/CamInterfaceView.h"

namespace camera::screen {

void CamInterfaceView::rotationWillStart(int orientation)
{
    (void)orientation;
}

void CamInterfaceView::rotationDidEnd(int orientation)
{
    (void)orientation;
}

void CamInterfaceView::rotateControls()
{
}

void CamInterfaceView::updateGrid()
{
}

void CamInterfaceView::updateExpandiesLocations()
{
}

void CamInterfaceView::updateCancelAcceptExpandy()
{
}

} // namespace camera::screen
