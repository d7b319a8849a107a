// Controls: target-action with names, replacing every action, the tracking margin, disabled
// controls, and the events of a scripted touch sequence.
#include "platform/ui/Control.h"

#include <gtest/gtest.h>

#include "platform/ui/Window.h"
#include "tests/support/TestSupport.h"

namespace {

using geometry::Point;
using ui::Control;
namespace ControlEvent = ui::ControlEvent;

// Sends touches through a window to a control and checks which actions run, in what order, and how
// the control's state follows. The control sits at 100 to 150 on both axes, so a tap at (120, 120)
// hits it. The listen helper registers the fixture as target under a name, and its action appends
// that name to sent, which the tests compare with the expected sequence. Later tests change the
// control or its targets in the middle of a touch or between touches, where lifetimes and tracking
// state matter.
class ControlTest : public ::testing::Test {
protected:
    // The window and the control are built by their member initialisers, which run before this
    // body.
    ControlTest() { window->addSubview(control); }
    // Records every event under its action name.
    void listen(std::string name, ui::ControlEvents events)
    {
        // The name is captured by copy because the action runs long after listen has returned.
        control->addTarget(
            this, name, [this, name](Control&, ui::Event const*) { sent.push_back(name); }, events);
    }

    testing_support::VirtualLoop mainLoop;
    std::shared_ptr<ui::Window> window = ui::Window::create({ 0, 0, 320, 480 });
    std::shared_ptr<Control> control = Control::create({ 100, 100, 50, 50 });
    std::vector<std::string> sent;
};

TEST_F(ControlTest, ActionsKeepTheirNamesPerEvent)
{
    listen("spinnerButtonAction", ControlEvent::TouchUpInside);
    listen("pressDown", ControlEvent::TouchDown);
    // The same action under a second event is a separate registration, so the name is listed for
    // both events.
    listen("spinnerButtonAction", ControlEvent::TouchUpOutside);
    listen("spinnerButtonAction", ControlEvent::TouchUpInside); // once per (target, action, event)
    EXPECT_EQ(control->actionsForControlEvent(ControlEvent::TouchUpInside), (std::vector<std::string> { "spinnerButtonAction" }));
    EXPECT_EQ(control->actionsForControlEvent(ControlEvent::TouchDown), (std::vector<std::string> { "pressDown" }));
    EXPECT_EQ(control->actionsForControlEvent(ControlEvent::TouchUpOutside),
        (std::vector<std::string> { "spinnerButtonAction" }));
    EXPECT_TRUE(control->actionsForControlEvent(ControlEvent::ValueChanged).empty());
    // The fixture registered several actions but is listed as a target once.
    EXPECT_EQ(control->allTargets(), (std::vector<void const*> { this }));
    control->removeTarget(this, "pressDown", ControlEvent::AllEvents);
    EXPECT_TRUE(control->actionsForControlEvent(ControlEvent::TouchDown).empty());
}

TEST_F(ControlTest, ReplacingEveryActionLeavesOnlyTheLatest)
{
    // Only the address of this variable matters: it serves as a second target, distinct from the
    // fixture.
    int other = 0;
    listen("spinnerButtonAction", ControlEvent::TouchUpInside);
    control->addTarget(
        &other, "firstCallerCancel", [this](Control&, ui::Event const*) { sent.push_back("firstCallerCancel"); },
        ControlEvent::TouchUpInside);
    // Replacing clears the event for all targets, not just for the one passed in: the fixture's
    // own spinnerButtonAction goes as well as firstCallerCancel.
    control->replaceActions(
        &other, "secondCallerCancel", [this](Control&, ui::Event const*) { sent.push_back("secondCallerCancel"); },
        ControlEvent::TouchUpInside);
    EXPECT_EQ(control->actionsForControlEvent(ControlEvent::TouchUpInside), (std::vector<std::string> { "secondCallerCancel" }));
    // The tap checks that the calls agree with the list of names.
    window->tap({ 120, 120 });
    EXPECT_EQ(sent, (std::vector<std::string> { "secondCallerCancel" }));
}

TEST_F(ControlTest, TouchUpInsideCountsWithinTheTrackingMargin)
{
    // The cases are built from the control's own constant, so they follow if the margin changes.
    // The right edge counts up to 150 + m and the top edge up from 100 - m.
    double m = Control::kTrackingMargin;
    const struct {
        Point release; // window coordinates; the control spans 100..150
        char const* expected;
    } kCases[] = {
        { { 125, 125 }, "inside" },
        { { 150 + m - 1, 125 }, "inside" },  // just within the margin
        { { 150 + m + 1, 125 }, "outside" }, // just beyond it
        { { 125, 100 - m + 1 }, "inside" },
        { { 125, 100 - m - 1 }, "outside" },
    };
    for (auto const& c : kCases) {
        // The names pile up across cases, so without this a later case would also see the releases
        // of earlier ones.
        sent.clear();
        control->removeTarget(nullptr, {}, ControlEvent::AllEvents);
        listen("inside", ControlEvent::TouchUpInside);
        listen("outside", ControlEvent::TouchUpOutside);
        // The press starts at the centre of the control in each case, so the release point alone
        // decides the result.
        window->drag({ 125, 125 }, c.release, 2);
        EXPECT_EQ(sent, (std::vector<std::string> { c.expected })) << c.release.x << "," << c.release.y;
    }
}

TEST_F(ControlTest, ScriptedSequenceSendsEventsInOrder)
{
    listen("down", ControlEvent::TouchDown);
    listen("dragInside", ControlEvent::TouchDragInside);
    listen("exit", ControlEvent::TouchDragExit);
    listen("dragOutside", ControlEvent::TouchDragOutside);
    listen("enter", ControlEvent::TouchDragEnter);
    listen("upInside", ControlEvent::TouchUpInside);
    // Six steps give six events, one apiece: down at 110, dragInside at 120, exit at 300,
    // dragOutside at 310, enter at 130, then upInside. A move that crosses the margin sends exit
    // or enter in place of the plain drag event.
    auto touch = window->touchDown({ 110, 110 });
    EXPECT_TRUE(control->isHighlighted());
    window->touchMove(touch, { 120, 120 });
    window->touchMove(touch, { 300, 120 });
    // The highlight follows the finger: it goes when the touch leaves, while the touch itself is
    // still being tracked.
    EXPECT_FALSE(control->isHighlighted());
    window->touchMove(touch, { 310, 120 });
    window->touchMove(touch, { 130, 130 });
    window->touchUp(touch);
    EXPECT_FALSE(control->isHighlighted());
    EXPECT_EQ(sent, (std::vector<std::string> { "down", "dragInside", "exit", "dragOutside", "enter", "upInside" }));
}

TEST_F(ControlTest, CancelledTouchSendsCancelAndNoTouchUp)
{
    listen("cancel", ControlEvent::TouchCancel);
    listen("upInside", ControlEvent::TouchUpInside);
    auto touch = window->touchDown({ 120, 120 });
    window->touchCancel(touch);
    window->touchUp(touch); // already over: ignored
    EXPECT_EQ(sent, (std::vector<std::string> { "cancel" }));
    EXPECT_FALSE(control->isHighlighted());
    // The window drops the touch when it is cancelled, and the late touchUp does not bring it
    // back.
    EXPECT_EQ(window->activeTouchCountForTesting(), 0u);
}

TEST_F(ControlTest, DisabledControlSendsNothing)
{
    listen("any", ControlEvent::AllEvents);
    control->setEnabled(false);
    window->tap({ 120, 120 });
    // Sending events from code is blocked by the disabled state just as a touch is.
    control->sendActionsForControlEvents(ControlEvent::ValueChanged);
    EXPECT_TRUE(sent.empty());
    EXPECT_EQ(control->state(), ui::ControlState::Disabled);
    control->setEnabled(true);
    window->tap({ 120, 120 });
    EXPECT_EQ(sent, (std::vector<std::string> { "any", "any" })); // down and up inside
}

TEST_F(ControlTest, WeakTargetGoneMeansNoCall)
{
    struct Owner {
        int calls = 0;
    };
    auto owner = std::make_shared<Owner>();
    // The action gets the owner as an argument. Capturing the shared pointer in the lambda would
    // keep the owner alive, and the reset below would destroy nothing.
    control->addTarget<Owner>(
        owner, "ownerAction", [](Owner& o, Control&, ui::Event const*) { ++o.calls; }, ControlEvent::TouchUpInside);
    window->tap({ 120, 120 });
    EXPECT_EQ(owner->calls, 1);
    owner.reset();
    window->tap({ 120, 120 }); // nothing to call, nothing crashes
}

TEST_F(ControlTest, NewTargetAtADeadTargetsAddressIsNotMistakenForIt)
{
    struct Owner {
        int calls = 0;
    };
    // One address, two lifetimes: aliasing pointers, each with its own control block, as when the
    // allocator hands a freed object's address to the next one.
    Owner place;
    auto action = [](Owner& o, Control&, ui::Event const*) { ++o.calls; };
    // The aliasing constructor makes a pointer that shares ownership of a fresh int but points at
    // place. The two pointers in this test compare equal by address, yet one can expire while the
    // other lives.
    auto first = std::shared_ptr<Owner>(std::make_shared<int>(), &place);
    control->addTarget<Owner>(first, "ownerAction", action, ControlEvent::TouchUpInside);
    first.reset();
    auto second = std::shared_ptr<Owner>(std::make_shared<int>(), &place);
    // Address, name and event all match the dead entry. A duplicate check by address alone would
    // discard this registration, and the tap would then leave calls at 0.
    control->addTarget<Owner>(second, "ownerAction", action, ControlEvent::TouchUpInside);
    window->tap({ 120, 120 });
    EXPECT_EQ(place.calls, 1);
    EXPECT_EQ(control->actionsForControlEvent(ControlEvent::TouchUpInside), (std::vector<std::string> { "ownerAction" }));
}

TEST_F(ControlTest, PressThatBeganWhileDisabledStaysSilentAfterEnabling)
{
    listen("any", ControlEvent::AllEvents);
    control->setEnabled(false);
    // The control does not take up a touch that starts while it is disabled, and enabling it
    // halfway does not make it join in.
    auto touch = window->touchDown({ 120, 120 });
    control->setEnabled(true);
    window->touchMove(touch, { 125, 125 });
    window->touchUp(touch);
    EXPECT_TRUE(sent.empty());
    EXPECT_FALSE(control->isTracking());
    window->tap({ 120, 120 }); // the next press works
    EXPECT_EQ(sent.size(), 2u);
}

// A small subclass counts the tracking hook, to show that disabling ends a press through
// cancelTrackingWithEvent, called once. The subclass sits at 0 to 50, clear of the fixture's
// control, so the touch at (20, 20) reaches it alone.
TEST_F(ControlTest, DisablingDuringAPressEndsIt)
{
    struct Tracker : Control {
        static std::shared_ptr<Tracker> make() { return adopt(new Tracker()); }
        int cancels = 0;
        void cancelTrackingWithEvent(ui::Event const*) override { ++cancels; }
        Tracker()
            : Control({ 0, 0, 50, 50 })
        {
        }
    };
    auto tracker = Tracker::make();
    window->addSubview(tracker);
    tracker->addTarget(
        this, "any", [this](Control&, ui::Event const*) { sent.push_back("any"); }, ControlEvent::AllEvents);
    auto touch = window->touchDown({ 20, 20 });
    ASSERT_TRUE(tracker->isTracking());
    tracker->setEnabled(false);
    EXPECT_FALSE(tracker->isTracking());
    EXPECT_EQ(tracker->cancels, 1);
    tracker->setEnabled(true);
    window->touchUp(touch);
    // The listener takes all events, so a single entry also shows that neither the disabling nor
    // the late release sent it anything more.
    EXPECT_EQ(sent, (std::vector<std::string> { "any" })); // the touch down only: no touch-up inside
}

TEST_F(ControlTest, ActionMayRemoveTheControl)
{
    control->addTarget(
        this, "close",
        [this](Control& sender, ui::Event const*) {
            // Both the window's reference and the fixture's are dropped while the control is still
            // sending this event. From here on the action uses the fixture and leaves sender
            // alone.
            sender.removeFromSuperview();
            control.reset();
            sent.push_back("close");
        },
        ControlEvent::TouchDown);
    listen("upInside", ControlEvent::TouchUpInside);
    window->tap({ 120, 120 });
    // The touch keeps its view alive to the end of the sequence; nothing crashes.
    ASSERT_FALSE(sent.empty());
    // Just the first name is checked, which leaves open whether the release is still reported to
    // the removed control.
    EXPECT_EQ(sent.front(), "close");
}

} // namespace
