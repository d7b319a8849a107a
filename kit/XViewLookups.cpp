// X's screen lookups, visibility tests, orientation and view parking.
#include "core/X.h"

#include "kit/ScreenDirectory.h"
#include "platform/ui/Application.h"
#include "platform/ui/DeviceOrientation.h"
#include "platform/ui/View.h"
#include "platform/ui/ViewController.h"

namespace kit {

// Null when the application has no delegate or its delegate does not offer the directory; the
// lookups below pass that on as null.
ScreenDirectory* screenDirectory() { return dynamic_cast<ScreenDirectory*>(ui::Application::shared().delegate()); }

} // namespace kit

namespace core {

namespace {

constexpr double kParkingOffset = 10000; // points
// Lies between normal and parked positions, so hiding or showing twice moves a view once. A view
// at x 20 parks at 10020 and returns to 20. This holds for an x above -2001 and below 7999.
constexpr double kParkedFrom = 7999;     // an x beyond this counts as parked

bool isInRootView(ui::View const* view, ui::ViewController* root)
{
    // isViewLoaded is asked first because reading a controller's view would load it. The test is
    // about the view tree only; a hidden, transparent or parked view in it still counts.
    if (!view || !root || !root->isViewLoaded())
        return false;
    return view->isDescendantOfView(root->view().get());
}

kit::StudioScreens const* studioScreens(ui::View* studio) { return dynamic_cast<kit::StudioScreens const*>(studio); }

} // namespace

ui::View* X::getStudioView() const
{
    auto* directory = kit::screenDirectory();
    return directory ? directory->studioView() : nullptr;
}

ui::View* X::getCamInterfaceView() const
{
    auto* directory = kit::screenDirectory();
    return directory ? directory->camInterfaceView() : nullptr;
}

ui::ViewController* X::getRootViewController() const
{
    auto* directory = kit::screenDirectory();
    return directory ? directory->rootViewController() : nullptr;
}

bool X::isStudioViewVisible() const { return isInRootView(getStudioView(), getRootViewController()); }

bool X::isViewerViewVisible() const
{
    auto const* studio = studioScreens(getStudioView());
    return studio && isInRootView(studio->viewerView(), getRootViewController());
}

bool X::isEditorViewVisible() const
{
    auto const* studio = studioScreens(getStudioView());
    return studio && isInRootView(studio->editorView(), getRootViewController());
}

int X::getOrientation() const
{
    auto* root = getRootViewController();
    // Without a root controller the interface counts as portrait.
    return root ? static_cast<int>(root->interfaceOrientation()) : static_cast<int>(ui::Orientation::Portrait);
}

int X::getDeviceOrientation() const
{
    int code = static_cast<int>(ui::DeviceOrientation::current().orientation());
    // Codes outside 2 to 4, such as unknown or lying flat, become 1, which is upright.
    return code >= 2 && code <= 4 ? code : 1;
}

void X::hideFrame(ui::View* view) const
{
    if (!view)
        return;
    auto frame = view->frame();
    if (frame.x() < kParkedFrom) {
        frame.origin.x += kParkingOffset;
        view->setFrame(frame);
    }
}

void X::showFrame(ui::View* view) const
{
    if (!view)
        return;
    auto frame = view->frame();
    if (frame.x() > kParkedFrom) {
        frame.origin.x -= kParkingOffset;
        view->setFrame(frame);
    }
}

// Only the frame's size is used; its origin is dropped. Each axis is handled alone: a width of 200
// in 320 gives x 60, while 400 in 320 gives x 0, so an oversized frame starts at the edge.
geometry::Rect X::centerFrameInBounds(geometry::Rect frame, geometry::Size bounds)
{
    double x = frame.width() < bounds.width ? (bounds.width - frame.width()) / 2 : 0;
    double y = frame.height() < bounds.height ? (bounds.height - frame.height()) / 2 : 0;
    return { x, y, frame.width(), frame.height() };
}

} // namespace core
