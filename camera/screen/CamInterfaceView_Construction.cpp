// The camera screen's construction in two stages, the crash prompt, the toolbar height, the two
// hints, the thumbnail and its spinner.
#include "camera/screen/CamInterfaceView.h"

#include "camera/engine/CamViewController.h"
#include "core/X.h"
#include "kit/ExpandyButton.h"
#include "kit/MoxaSound.h"
#include "kit/UIVideoSwitch.h"
#include "platform/graphics/Image.h"
#include "platform/ui/ActivityIndicatorView.h"
#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/Slider.h"
#include "platform/ui/TableViewCell.h"
#include "platform/ui/Window.h"

namespace camera::screen {

std::shared_ptr<CamInterfaceView> CamInterfaceView::create()
{
    auto screen = adopt(new CamInterfaceView());
    screen->init();
    return screen;
}

CamInterfaceView::CamInterfaceView()
    : ui::View({})
{
}

CamInterfaceView::~CamInterfaceView() = default;

void CamInterfaceView::init() { }

ui::Window* CamInterfaceView::appWindow() const
{
    auto* directory = kit::screenDirectory();
    return directory ? directory->window() : nullptr;
}

void CamInterfaceView::after(double delay, std::string selector, void (CamInterfaceView::*call)())
{
    std::weak_ptr<ui::View> weak = weak_from_this();
    foundation::RunLoop::main().performAfterDelay(
        delay,
        [weak, call] {
            if (auto self = weak.lock())
                (static_cast<CamInterfaceView*>(self.get())->*call)();
        },
        { this, std::move(selector), std::nullopt });
}

void CamInterfaceView::wire(ui::Control& control, std::string selector, void (CamInterfaceView::*call)(), unsigned events)
{
    control.addTarget(this, std::move(selector), [this, call](ui::Control&, ui::Event const*) { (this->*call)(); }, events);
}

void CamInterfaceView::setCamViewController(camera::engine::CamViewController* controller) { m_camViewController = controller; }

void CamInterfaceView::delayedInit() { }

double CamInterfaceView::getBottomToolbarHeight() const { return getBottomToolbarHeightForOrientation(0); }

double CamInterfaceView::getBottomToolbarHeightForOrientation(int) const { return 54; }

void CamInterfaceView::resetCrash() { }

void CamInterfaceView::showFolderInfo() { }

void CamInterfaceView::showFolderInfo2() { }

void CamInterfaceView::hideFolderInfo() { }

void CamInterfaceView::hideFolderInfo2() { }

void CamInterfaceView::showZoomSpeedInfo() { }

void CamInterfaceView::hideZoomSpeedInfo() { }

void CamInterfaceView::showZoomSpeedInfo2() { }

void CamInterfaceView::hideZoomSpeedInfo2() { }

void CamInterfaceView::updateThumbnail() { }

void CamInterfaceView::startThumbnailSpinner() { }

void CamInterfaceView::stopThumbnailSpinner() { }

void CamInterfaceView::setProgress(double) { }

void CamInterfaceView::showProcessingAlert() { }

} // namespace camera::screen
