// Windows: key window, root view controller, touch delivery and tap counting.
#include "platform/ui/Window.h"

#include <algorithm>
#include <cmath>

#include "platform/foundation/RunLoop.h"
#include "platform/ui/DeviceOrientation.h"
#include "platform/ui/ViewController.h"

namespace ui {

namespace {
// Turns injected points into touches on views and keeps the process's key window and each window's
// root controller. touchDown hit-tests once, makes a Touch bound to the view it found and stores
// it in m_touches; touchMove, touchUp and touchCancel act only on touches still in that list.
// deliver and deliverTogether translate a phase into the view's handler call, and forget drops the
// touch afterwards. tap, tapView, drag and pinch are built from the same steps. The last tap's
// place, time and count carry over from one touchUp to the next touchDown, which is how double
// taps are counted.
Window* s_keyWindow = nullptr;
}

std::shared_ptr<Window> Window::create(geometry::Rect frame) { return adopt(new Window(frame)); }

Window::Window(geometry::Rect frame)
    : View(frame)
{
}

Window::~Window()
{
    // Someone may still hold a touch that began here.
    for (auto const& touch : m_touches)
        touch->windowWillClose();
    // The key pointer owns nothing, so the dying window clears it; another window that has since
    // become key keeps its place.
    if (s_keyWindow == this)
        s_keyWindow = nullptr;
}

void Window::makeKeyAndVisible()
{
    foundation::assertMainThread();
    s_keyWindow = this;
    m_visible = true;
    setHidden(false);
}

bool Window::isKeyWindow() const { return s_keyWindow == this; }

Window* Window::keyWindow() { return s_keyWindow; }

void Window::setRootViewController(std::shared_ptr<ViewController> controller)
{
    foundation::assertMainThread();
    // Setting the same controller again changes nothing, so its view is neither refitted nor moved
    // in the subview order.
    if (m_rootViewController == controller)
        return;
    // The isViewLoaded test keeps view() from loading a view merely to take it out.
    if (m_rootViewController && m_rootViewController->isViewLoaded())
        m_rootViewController->view()->removeFromSuperview();
    m_rootViewController = std::move(controller);
    // From here the old controller no longer follows the device, even when the new one is null and
    // the function returns below.
    m_orientationSubscription.reset();
    if (!m_rootViewController)
        return;
    auto view = m_rootViewController->view();
    // The transform goes first: a rotation left from an earlier presentation would otherwise
    // affect how the frame is applied.
    view->setTransform({});
    view->setFrame(bounds());
    // Index 0 puts the view beneath anything already added to the window.
    insertSubview(view, 0);
    // The observer holds the controller weakly, so the subscription does not keep it alive.
    std::weak_ptr<ViewController> weak = m_rootViewController;
    m_orientationSubscription = foundation::NotificationCenter::defaultCenter().observe(kDeviceOrientationDidChangeNotification,
        nullptr, [weak](foundation::Notification const&) {
            if (auto controller = weak.lock())
                controller->rotateToDeviceOrientation(DeviceOrientation::current().orientation());
        });
}

double Window::now() const { return foundation::currentTime(); }

std::shared_ptr<Touch> Window::touchDown(geometry::Point point, std::optional<int> tapCount)
{
    foundation::assertMainThread();
    auto protector = shared_from_this(); // a handler may drop the last reference to the window
    // Pending layout runs before the hit test, so the point is matched against current frames.
    layoutIfNeeded();
    double t = now();
    int count = 1;
    // Both limits are inclusive, and time runs from the previous lift to this touch down. A touch
    // near enough after a tap counted 1 gets 2, the next 3; one too late or too far starts again
    // at 1. While m_lastTapLocation is empty, the stored time and count are ignored.
    if (m_lastTapLocation && t - m_lastTapTime <= Touch::kMultiTapInterval
        && std::hypot(point.x - m_lastTapLocation->x, point.y - m_lastTapLocation->y) <= Touch::kMultiTapRadius)
        count = m_lastTapCount + 1;
    if (tapCount)
        count = *tapCount;
    View* hit = hitTest(point, nullptr);
    // With no view hit the touch is still made and tracked; deliver then has nobody to call.
    std::shared_ptr<View> target = hit ? hit->shared_from_this() : nullptr;
    auto touch = std::make_shared<Touch>(this, target, point, count, t);
    // The touch joins the list before delivery, so the Began event already includes it and the
    // handler can end or cancel it.
    m_touches.push_back(touch);
    deliver(touch, TouchPhase::Began);
    return touch;
}

void Window::touchMove(std::shared_ptr<Touch> const& touch, geometry::Point point)
{
    foundation::assertMainThread();
    // A null touch, or one already ended or cancelled, is ignored, so repeating a call does no
    // harm.
    if (!touch || std::find(m_touches.begin(), m_touches.end(), touch) == m_touches.end())
        return;
    auto protector = shared_from_this();
    touch->update(TouchPhase::Moved, point, now());
    deliver(touch, TouchPhase::Moved);
}

void Window::touchUp(std::shared_ptr<Touch> const& touch)
{
    foundation::assertMainThread();
    if (!touch || std::find(m_touches.begin(), m_touches.end(), touch) == m_touches.end())
        return;
    auto protector = shared_from_this();
    touch->update(TouchPhase::Ended, touch->locationInWindow(), now());
    // Delivery precedes forget, so the event for the lift still lists this touch.
    deliver(touch, TouchPhase::Ended);
    forget(touch);
    // These three values are what the next touchDown compares itself with. An explicit tapCount is
    // stored too: after a tap forced to 2, a quick one at the same place counts 3.
    m_lastTapLocation = touch->locationInWindow();
    m_lastTapTime = touch->timestamp();
    m_lastTapCount = touch->tapCount();
}

void Window::touchCancel(std::shared_ptr<Touch> const& touch)
{
    foundation::assertMainThread();
    if (!touch || std::find(m_touches.begin(), m_touches.end(), touch) == m_touches.end())
        return;
    auto protector = shared_from_this();
    touch->update(TouchPhase::Cancelled, touch->locationInWindow(), now());
    deliver(touch, TouchPhase::Cancelled);
    forget(touch);
    // A cancelled touch breaks the sequence, so the next touch counts from 1.
    m_lastTapLocation.reset();
}

void Window::forget(std::shared_ptr<Touch> const& touch)
{
    // A handler may already have ended or cancelled it.
    if (auto it = std::find(m_touches.begin(), m_touches.end(), touch); it != m_touches.end())
        m_touches.erase(it);
}

View* Window::tap(geometry::Point point, std::optional<int> tapCount)
{
    auto protector = shared_from_this();
    auto touch = touchDown(point, tapCount);
    View* view = touch->view();
    touchUp(touch);
    return view;
}

View* Window::tapView(View const& view)
{
    auto b = view.bounds();
    // The centre is converted to window coordinates and hit-tested like any point, so a view lying
    // on top receives the tap instead.
    return tap(view.convertPointToView(b.center(), this));
}

View* Window::drag(geometry::Point from, geometry::Point to, int steps)
{
    auto protector = shared_from_this();
    auto touch = touchDown(from);
    View* view = touch->view();
    // At least one move is made, which also avoids dividing by zero below.
    steps = std::max(1, steps);
    for (int i = 1; i <= steps; ++i) {
        // The fraction ends at exactly 1, so the last move lands on the destination: from x 0 to
        // 100 in 4 steps gives 25, 50, 75, 100.
        double f = static_cast<double>(i) / steps;
        touchMove(touch, { from.x + (to.x - from.x) * f, from.y + (to.y - from.y) * f });
    }
    touchUp(touch);
    return view;
}

View* Window::pinch(geometry::Point from1, geometry::Point from2, geometry::Point to1, geometry::Point to2, int steps)
{
    foundation::assertMainThread();
    auto protector = shared_from_this();
    layoutIfNeeded();
    double t = now();
    TouchSet both;
    for (auto point : { from1, from2 }) {
        View* hit = hitTest(point, nullptr);
        auto touch = std::make_shared<Touch>(this, hit ? hit->shared_from_this() : nullptr, point, 1, t);
        // Both touches are in m_touches before either is announced, so the first Began event
        // already shows two fingers.
        m_touches.push_back(touch);
        both.push_back(touch);
    }
    View* view = both[0]->view();
    deliverTogether(both, TouchPhase::Began);
    steps = std::max(1, steps);
    for (int i = 1; i <= steps; ++i) {
        double f = static_cast<double>(i) / steps;
        both[0]->update(TouchPhase::Moved, { from1.x + (to1.x - from1.x) * f, from1.y + (to1.y - from1.y) * f }, now());
        both[1]->update(TouchPhase::Moved, { from2.x + (to2.x - from2.x) * f, from2.y + (to2.y - from2.y) * f }, now());
        deliverTogether(both, TouchPhase::Moved);
    }
    for (auto const& touch : both)
        touch->update(TouchPhase::Ended, touch->locationInWindow(), now());
    deliverTogether(both, TouchPhase::Ended);
    for (auto const& touch : both)
        forget(touch);
    // Two fingers make no tap to count on.
    m_lastTapLocation.reset();
    return view;
}

void Window::deliverTogether(TouchSet const& touches, TouchPhase phase)
{
    // Collects each view once, in the order of its first touch. Two fingers on one view give one
    // call with two touches; on two views, two calls with one touch each.
    std::vector<View*> views;
    for (auto const& touch : touches)
        if (touch->view() && std::find(views.begin(), views.end(), touch->view()) == views.end())
            views.push_back(touch->view());
    // One event serves every view of this moment and carries the first touch's time.
    Event event(m_touches, touches.empty() ? now() : touches.front()->timestamp());
    for (auto* view : views) {
        TouchSet mine;
        for (auto const& touch : touches)
            if (touch->view() == view)
                mine.push_back(touch);
        auto keep = view->shared_from_this(); // a handler may remove the view
        switch (phase) {
        case TouchPhase::Began:
            view->touchesBegan(mine, event);
            break;
        case TouchPhase::Moved:
        case TouchPhase::Stationary:
            view->touchesMoved(mine, event);
            break;
        case TouchPhase::Ended:
            view->touchesEnded(mine, event);
            break;
        case TouchPhase::Cancelled:
            view->touchesCancelled(mine, event);
            break;
        }
    }
}

void Window::deliver(std::shared_ptr<Touch> const& touch, TouchPhase phase)
{
    View* view = touch->view();
    if (!view)
        return;
    auto protector = view->shared_from_this(); // a handler may remove the view
    Event event(m_touches, touch->timestamp());
    TouchSet touches { touch };
    switch (phase) {
    case TouchPhase::Began:
        view->touchesBegan(touches, event);
        break;
    case TouchPhase::Moved:
    case TouchPhase::Stationary:
        view->touchesMoved(touches, event);
        break;
    case TouchPhase::Ended:
        view->touchesEnded(touches, event);
        break;
    case TouchPhase::Cancelled:
        view->touchesCancelled(touches, event);
        break;
    }
}

} // namespace ui
