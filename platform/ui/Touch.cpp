// Touch locations in any view's coordinates.
#include "platform/ui/Touch.h"

#include "platform/ui/View.h"
#include "platform/ui/Window.h"

namespace ui {

// Previous and current location start equal, so a new touch reports no movement.
Touch::Touch(Window* window, std::shared_ptr<View> view, geometry::Point location, int tapCount, double timestamp)
    : m_window(window)
    , m_view(std::move(view))
    , m_location(location)
    , m_previous(location)
    , m_tapCount(tapCount)
    , m_timestamp(timestamp)
{
}

// Falls back to window coordinates when no view is given or the window has closed, since
// conversion needs both.
geometry::Point Touch::locationInView(View const* view) const
{
    if (!view || !m_window)
        return m_location;
    return view->convertPointFromView(m_location, m_window);
}

geometry::Point Touch::previousLocationInView(View const* view) const
{
    if (!view || !m_window)
        return m_previous;
    return view->convertPointFromView(m_previous, m_window);
}

void Touch::update(TouchPhase phase, geometry::Point location, double timestamp)
{
    // The old location must be saved before it is overwritten; each update moves the pair on by
    // one step.
    m_previous = m_location;
    m_location = location;
    m_phase = phase;
    m_timestamp = timestamp;
}

// Matches by view identity, so touches on subviews are left out. The result shares the event's
// Touch objects and keeps their order.
TouchSet Event::touchesForView(View const* view) const
{
    TouchSet result;
    for (auto const& t : m_allTouches)
        if (t->view() == view)
            result.push_back(t);
    return result;
}

} // namespace ui
