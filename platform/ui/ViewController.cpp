// View loading and the rotation sequence.
#include "platform/ui/ViewController.h"

#include <cmath>

#include "platform/foundation/RunLoop.h"
#include "platform/ui/Device.h"
#include "platform/ui/Window.h"

namespace ui {

std::shared_ptr<ViewController> ViewController::create()
{
    return std::shared_ptr<ViewController>(new ViewController());
}

std::shared_ptr<View> const& ViewController::view()
{
    if (!m_view) {
        loadView();
        if (!m_view)
            m_view = View::create(Screen::main().bounds());
        viewDidLoad();
    }
    return m_view;
}

void ViewController::setView(std::shared_ptr<View> view)
{
    foundation::assertMainThread();
    m_view = std::move(view);
}

void ViewController::loadView()
{
    m_view = View::create(Screen::main().bounds());
}

geometry::AffineTransform transformForInterfaceOrientation(Orientation o)
{
    switch (o) {
    case Orientation::PortraitUpsideDown:
        return geometry::AffineTransform::makeRotation(M_PI);
    case Orientation::LandscapeLeft:
        return geometry::AffineTransform::makeRotation(M_PI / 2);
    case Orientation::LandscapeRight:
        return geometry::AffineTransform::makeRotation(-M_PI / 2);
    default:
        return {};
    }
}

bool ViewController::rotateToDeviceOrientation(Orientation o)
{
    foundation::assertMainThread();
    if (!isInterfaceOrientation(o) || o == m_interfaceOrientation)
        return false;
    auto protector = shared_from_this();
    if (!shouldAutorotateToInterfaceOrientation(o))
        return false;
    Orientation old = m_interfaceOrientation;
    willRotateToInterfaceOrientation(o, kRotationDuration);
    turnView(o);
    m_interfaceOrientation = o;
    didRotateFromInterfaceOrientation(old);
    return true;
}

bool ViewController::attemptRotationToDeviceOrientation()
{
    return rotateToDeviceOrientation(DeviceOrientation::current().orientation());
}

void ViewController::turnView(Orientation o)
{
    if (!m_view)
        return;
    geometry::Rect area = m_view->window() ? m_view->window()->bounds() : Screen::main().bounds();
    double w = area.width(), h = area.height();
    if (isLandscape(o))
        std::swap(w, h);
    m_view->setTransform(transformForInterfaceOrientation(o));
    m_view->setBounds({ 0, 0, w, h });
    m_view->setCenter(area.center());
}

} // namespace ui
