// View loading and the rotation sequence.
#include "platform/ui/ViewController.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "platform/foundation/RunLoop.h"
#include "platform/ui/Device.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Window.h"

namespace ui {

// The constructor is protected, out of reach for std::make_shared, so this member calls new
// itself.
std::shared_ptr<ViewController> ViewController::create() { return std::shared_ptr<ViewController>(new ViewController()); }

namespace {

// Controllers that have loaded a view, for memory warnings; expired entries are skipped.
std::vector<std::weak_ptr<ViewController>>& loadedControllers()
{
    // Weak entries, so being listed does not keep a controller alive.
    static std::vector<std::weak_ptr<ViewController>> s_controllers;
    return s_controllers;
}

} // namespace

// m_view is set before viewDidLoad runs, so an override that calls view() there gets the loaded
// view. A loadView override must not call view() before setView: with m_view still null it would
// start loading again without end.
std::shared_ptr<View> const& ViewController::view()
{
    if (!m_view) {
        loadView();
        if (!m_view)
            m_view = View::create(Screen::main().bounds());
        auto self = weak_from_this();
        if (!self.expired()) {
            auto& list = loadedControllers();
            std::erase_if(list, [](auto const& entry) { return entry.expired(); });
            // A view released by a memory warning loads again here with its controller already
            // listed; a second entry would bring it each warning twice.
            bool const known = std::any_of(list.begin(), list.end(),
                [&](auto const& entry) { return entry.lock().get() == this; });
            if (!known)
                list.push_back(self);
        }
        viewDidLoad();
    }
    return m_view;
}

void ViewController::addViewToWindow(Window& window, bool animated)
{
    foundation::assertMainThread();
    // Keeps the controller alive should an override drop its last owner. The controller must
    // already be held by a shared_ptr.
    auto protector = shared_from_this();
    auto const& root = view();
    root->setFrame(window.bounds());
    viewWillAppear(animated);
    window.addSubview(root);
    viewDidAppear(animated);
}

void ViewController::presentModalViewController(std::shared_ptr<ViewController> controller, bool animated)
{
    foundation::assertMainThread();
    // One modal controller at a time: another request is ignored until the first is dismissed.
    if (!controller || m_modalViewController)
        return;
    Window* window = m_view ? m_view->window() : nullptr;
    if (!window)
        window = Window::keyWindow();
    // Both links are set before the appearance calls, so the controller's viewWillAppear can
    // already read its presenter. They are set even when no window is found.
    m_modalViewController = controller;
    controller->m_parentViewController = this;
    if (window)
        controller->addViewToWindow(*window, animated);
}

void ViewController::dismissModalViewControllerAnimated(bool animated)
{
    foundation::assertMainThread();
    // Moved out first, so viewDidDisappear finds no modal controller here and may present another;
    // the local keeps the old one alive to the end.
    auto controller = std::move(m_modalViewController);
    m_modalViewController.reset();
    if (!controller)
        return;
    controller->m_parentViewController = nullptr;
    if (controller->isViewLoaded())
        controller->view()->removeFromSuperview();
    controller->viewDidDisappear(animated);
}

void ViewController::sendMemoryWarningToAll()
{
    foundation::assertMainThread();
    auto list = loadedControllers(); // a handler may load or drop controllers
    for (auto const& entry : list)
        if (auto controller = entry.lock())
            controller->didReceiveMemoryWarning();
}

void ViewController::didReceiveMemoryWarning()
{
    // A controller stays listed after an earlier warning took its view, so a null view is normal
    // here.
    if (!m_view || m_view->window())
        return;
    auto protector = shared_from_this();
    m_view.reset();
    viewDidUnload();
}

void ViewController::setView(std::shared_ptr<View> view)
{
    foundation::assertMainThread();
    m_view = std::move(view);
}

void ViewController::setTitle(std::string title)
{
    m_title = std::move(title);
    if (m_navigationController)
        m_navigationController->titleDidChange(*this);
}

void ViewController::loadView() { m_view = View::create(Screen::main().bounds()); }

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
    // Saved for the last callback. Code that runs during the turn still reads the old orientation
    // from interfaceOrientation().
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
    // In a 320 by 480 window, landscape gives bounds of 480 by 320; a quarter turn about the
    // centre makes them cover 320 by 480 again.
    double w = area.width(), h = area.height();
    if (isLandscape(o))
        std::swap(w, h);
    m_view->setTransform(transformForInterfaceOrientation(o));
    m_view->setBounds({ 0, 0, w, h });
    m_view->setCenter(area.center());
}

} // namespace ui
