// Touches and the events that carry them. The window makes them from injected input and delivers
// them to the view its hit test found; a touch stays with that view until it ends.
#pragma once

#include <memory>
#include <vector>

#include "platform/geometry/Geometry.h"
#include "platform/ui/Forward.h"

namespace ui {

enum class TouchPhase { Began, Moved, Stationary, Ended, Cancelled };

class Touch {
public:
    // A second tap counts when it begins within this interval after the last tap ended and
    // within this distance of it.
    static constexpr double kMultiTapInterval = 0.35; // seconds
    static constexpr double kMultiTapRadius = 25;     // points

    Touch(Window*, std::shared_ptr<View> view, geometry::Point locationInWindow, int tapCount, double timestamp);

    TouchPhase phase() const { return m_phase; }
    int tapCount() const { return m_tapCount; }
    double timestamp() const { return m_timestamp; }
    View* view() const { return m_view.get(); }
    Window* window() const { return m_window; }
    // In the coordinates of `view`; window coordinates for null.
    geometry::Point locationInView(View const*) const;
    geometry::Point previousLocationInView(View const*) const;
    geometry::Point locationInWindow() const { return m_location; }

    // For the window only.
    void update(TouchPhase, geometry::Point locationInWindow, double timestamp);
    // For the window only: it is going away; locations stay in its coordinates.
    void windowWillClose() { m_window = nullptr; }

private:
    Window* m_window;             // cleared by the window when it is destroyed
    std::shared_ptr<View> m_view; // kept while the touch lives, as the platform does
    geometry::Point m_location;
    geometry::Point m_previous;
    TouchPhase m_phase = TouchPhase::Began;
    int m_tapCount = 1;
    double m_timestamp = 0;
};

using TouchSet = std::vector<std::shared_ptr<Touch>>;

class Event {
public:
    Event(TouchSet all, double timestamp)
        : m_allTouches(std::move(all))
        , m_timestamp(timestamp)
    {
    }
    TouchSet const& allTouches() const { return m_allTouches; }
    // The touches of the event that belong to `view`.
    TouchSet touchesForView(View const*) const;
    double timestamp() const { return m_timestamp; }

private:
    TouchSet m_allTouches;
    double m_timestamp = 0;
};

} // namespace ui
