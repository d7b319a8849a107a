// Target-action and touch tracking of controls.
#include "platform/ui/Control.h"

#include <algorithm>

#include "platform/foundation/RunLoop.h"

namespace ui {

// The touch handlers and sendActionsForControlEvents call shared_from_this, so a control has to be
// owned by a shared_ptr before it is used.
std::shared_ptr<Control> Control::create(geometry::Rect frame) { return adopt(new Control(frame)); }

Control::Control(geometry::Rect frame)
    : View(frame)
{
}

// Both addTarget forms end here. An empty weak_ptr also reads as expired, so guarded is what tells
// a raw target, which has no guard, from a shared one that is gone.
void Control::addEntry(void const* target, std::string name, Action action, ControlEvents events, std::weak_ptr<void const> guard,
    bool guarded)
{
    foundation::assertMainThread();
    if (!action || events == 0)
        return;
    // Entries of targets that are gone go first: a new object at a dead one's address is a new
    // target, not a repeat of the old one.
    std::erase_if(m_entries, [](Entry const& e) { return e.guarded && e.guard.expired(); });
    // The platform keeps one entry per (target, action, event): adding it again does nothing.
    for (unsigned bit = 1; bit != 0; bit <<= 1) {
        if (!(events & bit))
            continue;
        // Bits already held by the same target and name are taken out one by one. With TouchDown
        // (1) registered, adding TouchDown | TouchUpInside (65) stores a new entry for 64 only.
        // The callable is not compared, so the earlier one stays in use for TouchDown.
        bool known = std::any_of(m_entries.begin(), m_entries.end(),
            [&](Entry const& e) { return e.target == target && e.name == name && (e.events & bit); });
        if (known)
            events &= ~bit;
    }
    if (events)
        m_entries.push_back({ target, std::move(name), std::move(action), events, std::move(guard), guarded });
}

// The raw target serves only as an identity and is not kept alive, so the caller must remove the
// entry before anything the action refers to goes away.
void Control::addTarget(void const* target, std::string actionName, Action action, ControlEvents events)
{
    addEntry(target, std::move(actionName), std::move(action), events, {}, false);
}

void Control::removeTarget(void const* target, std::string_view actionName, ControlEvents events)
{
    foundation::assertMainThread();
    for (auto& e : m_entries)
        if ((!target || e.target == target) && (actionName.empty() || e.name == actionName))
            e.events &= ~events;
    // An entry goes only when its last event is cleared: removing TouchDown (1) from an entry for
    // 65 leaves it in place with 64.
    std::erase_if(m_entries, [](Entry const& e) { return e.events == 0; });
}

void Control::replaceActions(void const* target, std::string actionName, Action action, ControlEvents events)
{
    // Null target and empty name match all entries, which keep their other events. This has to
    // come before the add, or it would strip the new action too.
    removeTarget(nullptr, {}, events);
    addTarget(target, std::move(actionName), std::move(action), events);
}

std::vector<std::string> Control::actionsForControlEvent(ControlEvents events) const
{
    std::vector<std::string> names;
    for (auto const& e : m_entries)
        if (e.events & events)
            names.push_back(e.name);
    return names;
}

std::vector<void const*> Control::allTargets() const
{
    std::vector<void const*> targets;
    // The linear search keeps the order of first registration; a null target is listed like the
    // others.
    for (auto const& e : m_entries)
        if (std::find(targets.begin(), targets.end(), e.target) == targets.end())
            targets.push_back(e.target);
    return targets;
}

ControlEvents Control::allControlEvents() const
{
    ControlEvents all = 0;
    for (auto const& e : m_entries)
        all |= e.events;
    return all;
}

// An entry runs once per call even if several of its events match, as when TouchDown and
// TouchDownRepeat are sent together. Enabled is tested only at the start, so an action that
// disables the control does not stop the ones after it.
void Control::sendActionsForControlEvents(ControlEvents events, Event const* event)
{
    foundation::assertMainThread();
    if (!m_enabled)
        return;
    auto protector = shared_from_this(); // an action may remove us from our superview
    // Actions may change the list while it is sent: send to a copy.
    std::vector<Entry> entries;
    for (auto const& e : m_entries)
        if (e.events & events)
            entries.push_back(e);
    for (auto const& e : entries) {
        // Checked right before each call, because an earlier action may have released this target.
        if (e.guarded && e.guard.expired())
            continue;
        e.action(*this, event);
    }
}

void Control::setEnabled(bool enabled)
{
    foundation::assertMainThread();
    if (m_enabled == enabled)
        return;
    m_enabled = enabled;
    // The highlight is cleared directly, not through setHighlighted, so stateDidChange runs once
    // for the whole change.
    if (!enabled) {
        m_highlighted = false;
        if (m_inTouchSequence) {
            // The flags are cleared before the override is called, so it sees the press as over.
            // Enabling the control again does not revive the press: later moves are ignored until
            // a new touchesBegan.
            m_inTouchSequence = false;
            m_touchInside = false;
            if (m_tracking) {
                m_tracking = false;
                cancelTrackingWithEvent(nullptr);
            }
        }
    }
    stateDidChange();
}

void Control::setSelected(bool selected)
{
    foundation::assertMainThread();
    if (m_selected == selected)
        return;
    m_selected = selected;
    stateDidChange();
}

void Control::setHighlighted(bool highlighted)
{
    foundation::assertMainThread();
    if (m_highlighted == highlighted)
        return;
    m_highlighted = highlighted;
    stateDidChange();
}

// Normal is 0, so it cannot be tested with a mask; the other states combine, and Button uses the
// result as a map key.
ControlStates Control::state() const
{
    ControlStates s = ControlState::Normal;
    if (m_highlighted)
        s |= ControlState::Highlighted;
    if (!m_enabled)
        s |= ControlState::Disabled;
    if (m_selected)
        s |= ControlState::Selected;
    return s;
}

void Control::stateDidChange()
{
    setNeedsLayout();
    setNeedsDisplay();
}

bool Control::isInsideTrackingArea(geometry::Point point) const
{
    // A negative inset grows the rectangle: with bounds of 100 x 40 at the origin, x from -70 to
    // 170 and y from -70 to 110 count as inside.
    return bounds().insetBy(-kTrackingMargin, -kTrackingMargin).contains(point);
}

void Control::touchesBegan(TouchSet const& touches, Event const& event)
{
    if (!m_enabled || touches.empty())
        return;
    // The tracking overrides and actions below may drop the last outside reference to this
    // control.
    auto protector = shared_from_this();
    Touch& touch = *touches.front();
    m_inTouchSequence = true;
    m_touchInside = true;
    // Refusing tracking here stops only the tracking calls; the press goes on and its actions are
    // still sent.
    m_tracking = beginTrackingWithTouch(touch, event);
    setHighlighted(true);
    ControlEvents events = ControlEvent::TouchDown;
    if (touch.tapCount() > 1)
        events |= ControlEvent::TouchDownRepeat;
    sendActionsForControlEvents(events, &event);
}

void Control::touchesMoved(TouchSet const& touches, Event const& event)
{
    if (!m_enabled || !m_inTouchSequence || touches.empty())
        return;
    auto protector = shared_from_this();
    Touch& touch = *touches.front();
    // The old value is needed to detect a crossing. With bounds 100 wide, a move from x 160 to 180
    // passes the limit of 170 and sends TouchDragExit; a further move to 190 sends
    // TouchDragOutside.
    bool wasInside = m_touchInside;
    m_touchInside = isInsideTrackingArea(touch.locationInView(this));
    if (m_tracking)
        m_tracking = continueTrackingWithTouch(touch, event);
    setHighlighted(m_touchInside);
    ControlEvents events;
    if (m_touchInside)
        events = wasInside ? ControlEvent::TouchDragInside : ControlEvent::TouchDragEnter;
    else
        events = wasInside ? ControlEvent::TouchDragExit : ControlEvent::TouchDragOutside;
    sendActionsForControlEvents(events, &event);
}

void Control::touchesEnded(TouchSet const& touches, Event const& event)
{
    if (!m_enabled || !m_inTouchSequence || touches.empty())
        return;
    auto protector = shared_from_this();
    // Cleared before the callbacks, so an override or action that disables the control does not
    // cancel a press that is already ending.
    m_inTouchSequence = false;
    Touch& touch = *touches.front();
    m_touchInside = isInsideTrackingArea(touch.locationInView(this));
    if (m_tracking)
        endTrackingWithTouch(&touch, &event);
    m_tracking = false;
    // The highlight goes before the send, so actions see a released control, while isTouchInside
    // still tells where the touch ended.
    setHighlighted(false);
    sendActionsForControlEvents(m_touchInside ? ControlEvent::TouchUpInside : ControlEvent::TouchUpOutside, &event);
}

void Control::touchesCancelled(TouchSet const& touches, Event const& event)
{
    (void)touches;
    // The touches are not needed here, so an empty set still cancels the press.
    if (!m_enabled || !m_inTouchSequence)
        return;
    auto protector = shared_from_this();
    m_inTouchSequence = false;
    if (m_tracking)
        cancelTrackingWithEvent(&event);
    m_tracking = false;
    setHighlighted(false);
    sendActionsForControlEvents(ControlEvent::TouchCancel, &event);
}

} // namespace ui
