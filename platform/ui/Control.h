// Controls: views that track touches and send actions. Per control event a control keeps a list
// of (target identity, action name, callable) in the order they were added; the name is the
// action's selector text, so callers and tests can ask what a control sends for an event.
//
// A touch sequence: began -> TouchDown (and TouchDownRepeat for a tap count above 1);
// moves -> TouchDragInside / TouchDragOutside, TouchDragEnter / TouchDragExit on crossing;
// end -> TouchUpInside or TouchUpOutside; cancel -> TouchCancel. "Inside" is the bounds grown by
// kTrackingMargin on every side. The control updates its state (highlighted, tracking) before it
// sends. A disabled control sends nothing: a press that began while it was disabled stays silent
// to its end, and disabling it during a press ends that press (cancelTrackingWithEvent(null)).
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/View.h"

namespace ui {

namespace ControlEvent {
enum : unsigned {
    TouchDown = 1u << 0,
    TouchDownRepeat = 1u << 1,
    TouchDragInside = 1u << 2,
    TouchDragOutside = 1u << 3,
    TouchDragEnter = 1u << 4,
    TouchDragExit = 1u << 5,
    TouchUpInside = 1u << 6,
    TouchUpOutside = 1u << 7,
    TouchCancel = 1u << 8,
    ValueChanged = 1u << 12,
    EditingDidBegin = 1u << 16,
    EditingChanged = 1u << 17,
    EditingDidEnd = 1u << 18,
    EditingDidEndOnExit = 1u << 19,
    AllTouchEvents = 0x00000FFFu,
    AllEvents = 0xFFFFFFFFu,
};
}
using ControlEvents = unsigned;

namespace ControlState {
enum : unsigned { Normal = 0, Highlighted = 1u << 0, Disabled = 1u << 1, Selected = 1u << 2 };
}
using ControlStates = unsigned;

class Control : public View {
public:
    // How far outside its bounds a touch still counts as inside.
    static constexpr double kTrackingMargin = 70; // points

    // The (), (sender) and (sender, event) action forms all fit this; event is null when the
    // actions were sent without one.
    using Action = std::function<void(Control& sender, Event const* event)>;

    static std::shared_ptr<Control> create(geometry::Rect frame = {});

    // A null target is allowed (the action then goes nowhere in particular, as on the platform).
    void addTarget(void const* target, std::string actionName, Action, ControlEvents);
    // Held weakly: the action is skipped once the target is gone.
    template <typename T>
    void addTarget(std::shared_ptr<T> const& target, std::string actionName,
        std::function<void(T&, Control&, Event const*)> action, ControlEvents events)
    {
        std::weak_ptr<T> weak = target;
        addEntry(
            target.get(), std::move(actionName),
            [weak, action = std::move(action)](Control& sender, Event const* event) {
                if (auto strong = weak.lock())
                    action(*strong, sender, event);
            },
            events, std::weak_ptr<void const>(target));
    }
    // Removes the matching entries: a null target matches every target, an empty name every name.
    void removeTarget(void const* target, std::string_view actionName, ControlEvents);
    // Makes this the only action of the events: every earlier one of those events is removed.
    void replaceActions(void const* target, std::string actionName, Action, ControlEvents);
    // The action names sent for the event, in sending order.
    std::vector<std::string> actionsForControlEvent(ControlEvents) const;
    std::vector<void const*> allTargets() const;
    ControlEvents allControlEvents() const;
    void sendActionsForControlEvents(ControlEvents, Event const* = nullptr);

    bool isEnabled() const { return m_enabled; }
    void setEnabled(bool);
    bool isSelected() const { return m_selected; }
    void setSelected(bool);
    bool isHighlighted() const { return m_highlighted; }
    void setHighlighted(bool);
    ControlStates state() const;

    bool isTracking() const { return m_tracking; }
    bool isTouchInside() const { return m_touchInside; }
    // Whether a point in this control's coordinates counts as inside for touch-up.
    bool isInsideTrackingArea(geometry::Point) const;

    void touchesBegan(TouchSet const&, Event const&) override;
    void touchesMoved(TouchSet const&, Event const&) override;
    void touchesEnded(TouchSet const&, Event const&) override;
    void touchesCancelled(TouchSet const&, Event const&) override;

    // Tracking override points, called from the touch handlers; the bases accept and do nothing.
    // Returning false from begin or continue ends tracking for the rest of the sequence.
    virtual bool beginTrackingWithTouch(Touch&, Event const&) { return true; }
    virtual bool continueTrackingWithTouch(Touch&, Event const&) { return true; }
    virtual void endTrackingWithTouch(Touch*, Event const*) { }
    virtual void cancelTrackingWithEvent(Event const*) { }

protected:
    explicit Control(geometry::Rect frame);
    // After enabled, selected or highlighted changed; the base asks for a layout.
    virtual void stateDidChange();

private:
    struct Entry {
        void const* target;
        std::string name;
        Action action;
        ControlEvents events;
        std::weak_ptr<void const> guard;
        bool guarded;
    };
    void addEntry(void const* target, std::string name, Action, ControlEvents, std::weak_ptr<void const> guard,
        bool guarded = true);

    std::vector<Entry> m_entries;
    bool m_enabled = true;
    bool m_selected = false;
    bool m_highlighted = false;
    bool m_tracking = false;
    bool m_touchInside = false;
    bool m_inTouchSequence = false; // a press began here while enabled and has not ended
};

} // namespace ui
