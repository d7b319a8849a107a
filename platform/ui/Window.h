// The window: the root of a view tree, the holder of the root view controller, and the door for
// injected touches. A touch goes to the view the window's hit test finds when it begins and stays
// with that view until it ends. The window stays portrait; the root controller's view turns.
#pragma once

#include <memory>
#include <optional>

#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/Forward.h"
#include "platform/ui/View.h"

namespace ui {

class Window : public View {
public:
    static std::shared_ptr<Window> create(geometry::Rect frame);
    ~Window() override;

    bool isWindow() const override { return true; }

    void makeKeyAndVisible();
    bool isKeyWindow() const;
    bool isVisible() const { return m_visible; }
    static Window* keyWindow();

    ViewController* rootViewController() const { return m_rootViewController.get(); }
    // Puts the controller's view (loaded now) into the window, filling it, and follows the
    // device's orientation changes for it.
    void setRootViewController(std::shared_ptr<ViewController>);

    // Injected input, in window coordinates. tapCount, when given, replaces the counted one.
    std::shared_ptr<Touch> touchDown(geometry::Point, std::optional<int> tapCount = {});
    void touchMove(std::shared_ptr<Touch> const&, geometry::Point);
    void touchUp(std::shared_ptr<Touch> const&);
    void touchCancel(std::shared_ptr<Touch> const&);
    // A touch down and up at one point; returns the view that received it (null: none), for
    // comparison only: a handler may have let it go.
    View* tap(geometry::Point, std::optional<int> tapCount = {});
    // A tap at the centre of a view of this window (the driver's "tap a named control").
    View* tapView(View const&);
    // A touch down at `from`, `steps` moves ending at `to`, and up.
    View* drag(geometry::Point from, geometry::Point to, int steps = 4);
    // Two fingers down together at `from1` and `from2`, moved in `steps` to `to1` and `to2`, and
    // lifted together: a pinch (apart) or a squeeze (together). Returns the view the first found.
    View* pinch(geometry::Point from1, geometry::Point from2, geometry::Point to1, geometry::Point to2, int steps = 8);

    std::size_t activeTouchCountForTesting() const { return m_touches.size(); }

protected:
    explicit Window(geometry::Rect frame);

private:
    void deliver(std::shared_ptr<Touch> const&, TouchPhase);
    // Touches of one moment: each view gets its touches in one call.
    void deliverTogether(TouchSet const&, TouchPhase);
    void forget(std::shared_ptr<Touch> const&);
    double now() const;

    bool m_visible = false;
    std::shared_ptr<ViewController> m_rootViewController;
    foundation::NotificationCenter::Subscription m_orientationSubscription;
    TouchSet m_touches; // touches that have begun and not ended
    // The last tap, for counting multiple taps.
    std::optional<geometry::Point> m_lastTapLocation;
    double m_lastTapTime = 0;
    int m_lastTapCount = 0;
};

} // namespace ui
