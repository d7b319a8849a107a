// Autorotation, orientation tracking and the rotation fan-out.
#include "app/RootViewController.h"

#include "app/CameraAppDelegate.h"
#include "camera/engine/CamViewController.h"
#include "core/X.h"
#include "platform/ui/DeviceOrientation.h"

namespace app {

// Answers the platform's rotation questions from the state of the app, and relays device and
// interface rotations to whatever screens exist at that moment. Two separate memories are kept:
// the last interface orientation asked about, and the last device orientation acted on. Screens
// are fetched through the delegate on every call and tested for null, so nothing here holds on to
// one.
std::shared_ptr<RootViewController> RootViewController::create(CameraAppDelegate& delegate)
{
    return std::shared_ptr<RootViewController>(new RootViewController(delegate));
}

bool RootViewController::shouldAutorotateToInterfaceOrientation(ui::Orientation o)
{
    // Recorded before any answer is given, so realOrientation() also reports orientations that
    // were refused.
    int code = static_cast<int>(o);
    m_realOrientation = code;
    // Until loading is complete only code 1, portrait, is accepted, and no screen is consulted.
    if (!m_delegate.appIsFullyLoaded())
        return code == 1;
    if (code == 1)
        return true;
    // Beyond portrait, the camera controller must exist and agree first; a visible studio, viewer
    // or editor cannot override its refusal.
    auto* controller = m_delegate.camController();
    if (!controller || !controller->canChangeOrientation())
        return false;
    if (auto* camera = m_delegate.camInterface(); camera && camera->rotateInterface())
        return true;
    auto* x = core::X::shared();
    return x && (x->isStudioViewVisible() || x->isViewerViewVisible() || x->isEditorViewVisible());
}

void RootViewController::didRotate()
{
    // Portrait is taken as the starting point: a first reading of 1 changes nothing, while a first
    // reading of 3 turns the controls.
    if (m_lastOrientation == 0)
        m_lastOrientation = 1;
    int d = static_cast<int>(ui::DeviceOrientation::current().orientation());
    // Codes outside 1 to 4 leave the memory alone, so 3, then 5 (face up), then 3 again turns the
    // controls once.
    if (d < 1 || d > 4 || d == m_lastOrientation)
        return;
    m_lastOrientation = d;
    if (auto* camera = m_delegate.camInterface())
        camera->rotateControls();
}

void RootViewController::willRotateToInterfaceOrientation(ui::Orientation orientation, double /*duration*/)
{
    int o = static_cast<int>(orientation);
    if (auto* camera = m_delegate.camInterface())
        camera->rotationWillStart(o);
    if (auto* studio = m_delegate.studio())
        studio->rotationWillStart(o);
    auto sharers = m_delegate.sharers();
    // Twitter has its own link type, so it cannot join the loop over the other five.
    if (sharers.twitter)
        sharers.twitter->willRotateToInterfaceOrientation(o);
    for (auto* sharer : { sharers.facebook, sharers.dropbox, sharers.youtube, sharers.flickr, sharers.picasa }) {
        if (sharer)
            sharer->willRotateToInterfaceOrientation(o);
    }
    if (auto* x = core::X::shared())
        x->updateSpinnerPosition(o);
}

void RootViewController::didRotateFromInterfaceOrientation(ui::Orientation from)
{
    int f = static_cast<int>(from);
    if (auto* controller = m_delegate.camController())
        controller->rotationDidEnd(f);
    if (auto* camera = m_delegate.camInterface())
        camera->rotationDidEnd(f);
    if (auto* studio = m_delegate.studio())
        studio->rotationDidEnd(f);
    // Asked for again because sharers are made on first use: one made during the rotation gets
    // didRotate without the earlier call.
    auto sharers = m_delegate.sharers();
    if (sharers.twitter)
        sharers.twitter->didRotate();
    for (auto* sharer : { sharers.facebook, sharers.dropbox, sharers.youtube, sharers.flickr, sharers.picasa }) {
        if (sharer)
            sharer->didRotate();
    }
}

void RootViewController::forceRotate(int /*orientation*/)
{
    // Setting the device's orientation to itself asks the questions again; here that is the ask.
    attemptRotationToDeviceOrientation();
}

} // namespace app
