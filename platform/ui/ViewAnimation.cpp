// Groups of view animations and their completions on the main run loop.
#include "platform/ui/ViewAnimation.h"

#include <algorithm>
#include <vector>

#include "platform/animation/Layer.h"
#include "platform/foundation/RunLoop.h"

namespace ui {

namespace {

// Collects layer changes made while a group is open and turns them into animations when it is
// committed. View setters call willChange() before they touch the layer, which saves the starting
// value in the innermost open group; commitAnimations() reads the end value from the layer and
// adds one animation per change. A call on the main run loop then reports the end of the group,
// unless an interrupted animation reports it first. Open groups form a stack in one shared state,
// so each begin needs its commit.
struct Change {
    std::weak_ptr<animation::Layer> layer;
    std::string keyPath;
    animation::AnimatableValue from;
};

struct Group : std::enable_shared_from_this<Group> {
    std::string id;
    void* context = nullptr;
    double duration = ViewAnimation::kDefaultDuration;
    double delay = 0;
    AnimationCurve curve = AnimationCurve::EaseInOut;
    bool hasDelegate = false;
    std::weak_ptr<void const> delegate;
    ViewAnimation::DidStop didStop;
    ViewAnimation::Completion completion;
    std::vector<Change> changes;
    bool done = false;
    foundation::RunLoop::CallId dueCall = 0;

    // Ends the group at most once, whichever comes first: the due call with true or an interrupted
    // animation with false. `done` is set before the callbacks, so a call back into here returns
    // at once.
    void deliver(bool finished)
    {
        if (done)
            return;
        done = true;
        if (dueCall)
            if (auto* loop = foundation::RunLoop::mainIfInstalled())
                loop->cancel(dueCall);
        dueCall = 0;
        auto keep = shared_from_this();
        if (completion)
            completion(finished);
        // An empty weak_ptr also counts as expired, so didStop is skipped for an empty delegate as
        // well as a destroyed one.
        if (didStop && (!hasDelegate || !delegate.expired()))
            didStop(id, finished, context);
    }
};

struct State {
    std::vector<std::shared_ptr<Group>> open;
    bool enabled = true;
};

State& state()
{
    static State s_state;
    return s_state;
}

animation::TimingFunction timing(AnimationCurve curve)
{
    switch (curve) {
    case AnimationCurve::EaseIn:
        return animation::TimingFunction::EaseIn;
    case AnimationCurve::EaseOut:
        return animation::TimingFunction::EaseOut;
    case AnimationCurve::Linear:
        return animation::TimingFunction::Linear;
    case AnimationCurve::EaseInOut:
        break;
    }
    return animation::TimingFunction::EaseInEaseOut;
}

void later(double delay, std::function<void()> call, foundation::RunLoop::CallId* id = nullptr)
{
    // Without a main loop the call is dropped and `id` is left alone.
    if (auto* loop = foundation::RunLoop::mainIfInstalled()) {
        auto callId = loop->performAfterDelay(delay, std::move(call));
        if (id)
            *id = callId;
    }
}

} // namespace

void ViewAnimation::animateWithDuration(double duration, std::function<void()> const& animations, Completion completion)
{
    animateWithDuration(duration, 0, AnimationCurve::EaseInOut, animations, std::move(completion));
}

void ViewAnimation::animateWithDuration(double duration, double delay, AnimationCurve curve,
    std::function<void()> const& animations, Completion completion)
{
    beginAnimations();
    setAnimationDuration(duration);
    setAnimationDelay(delay);
    setAnimationCurve(curve);
    // Set before animations() runs, while this group is surely the innermost; nested blocks push
    // and pop their own groups on top of it.
    state().open.back()->completion = std::move(completion);
    if (animations)
        animations();
    commitAnimations();
}

void ViewAnimation::beginAnimations(std::string animationID, void* context)
{
    foundation::assertMainThread();
    auto group = std::make_shared<Group>();
    group->id = std::move(animationID);
    group->context = context;
    state().open.push_back(std::move(group));
}

void ViewAnimation::setAnimationDuration(double seconds)
{
    // Outside a group this setter and the ones below do nothing.
    if (!state().open.empty())
        state().open.back()->duration = seconds;
}

void ViewAnimation::setAnimationDelay(double seconds)
{
    if (!state().open.empty())
        state().open.back()->delay = seconds;
}

void ViewAnimation::setAnimationCurve(AnimationCurve curve)
{
    if (!state().open.empty())
        state().open.back()->curve = curve;
}

void ViewAnimation::setAnimationDelegate(std::weak_ptr<void const> delegate, DidStop didStop)
{
    if (state().open.empty())
        return;
    auto& group = *state().open.back();
    group.hasDelegate = true;
    group.delegate = std::move(delegate);
    group.didStop = std::move(didStop);
}

void ViewAnimation::commitAnimations()
{
    foundation::assertMainThread();
    if (state().open.empty())
        return;
    // Popped before anything else, so code run from here on sees the enclosing group as the
    // current one.
    auto group = state().open.back();
    state().open.pop_back();
    // The layers already hold their new values, so nothing needs animating. Completion still
    // arrives through the loop, never inside the commit, and does not wait for the delay.
    if (!state().enabled || group->duration <= 0) {
        later(0, [group] { group->deliver(true); });
        return;
    }
    for (auto const& change : group->changes) {
        auto layer = change.layer.lock();
        if (!layer)
            continue;
        // Read now, after all setters have run: opacity set from 1 to 0.5 and then to 0 animates
        // from 1 to 0.
        auto to = layer->modelValue(change.keyPath);
        if (!to)
            continue;
        auto a = animation::BasicAnimation::create(change.keyPath);
        a->setFromValue(change.from);
        a->setToValue(*to);
        a->setDuration(group->duration);
        a->setBeginTime(group->delay);
        a->setTimingFunction(timing(group->curve));
        // The layer already has its final value, so without this fill it would show the end state
        // during the delay and then jump back.
        if (group->delay > 0)
            a->setFillMode(animation::FillMode::Backwards);
        // Weak, because the due call below owns the group. One unfinished animation ends the whole
        // group; finished ones are ignored, as the due call reports success.
        std::weak_ptr<Group> weak = group;
        layer->addAnimation(a, change.keyPath, [weak](bool finished) {
            if (auto g = weak.lock(); g && !finished)
                g->deliver(false);
        });
    }
    group->changes.clear();
    // Fires even if no layer changed: a delay of 0.5 and a duration of 0.3 give completion after
    // 0.8 seconds.
    later(
        group->delay + group->duration, [group] { group->deliver(true); }, &group->dueCall);
}

void ViewAnimation::setAnimationsEnabled(bool enabled) { state().enabled = enabled; }

bool ViewAnimation::areAnimationsEnabled() { return state().enabled; }

bool ViewAnimation::isCollecting() { return !state().open.empty() && state().enabled; }

void ViewAnimation::willChange(std::shared_ptr<animation::Layer> const& layer, std::string const& keyPath)
{
    if (!isCollecting() || !layer)
        return;
    auto& changes = state().open.back()->changes;
    // Keeps the first value for each layer and key path in this group, so repeated setters do not
    // move the starting point.
    bool known = std::any_of(changes.begin(), changes.end(),
        [&](Change const& c) { return c.keyPath == keyPath && c.layer.lock() == layer; });
    if (known)
        return;
    if (auto value = layer->modelValue(keyPath))
        changes.push_back({ layer, keyPath, *value });
}

int ViewAnimation::openGroupsForTesting() { return static_cast<int>(state().open.size()); }

} // namespace ui
