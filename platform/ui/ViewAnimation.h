// View animations, in the block form and the begin/commit form. Model values change at once; the
// view's layer gets one basic animation per changed property (so the renderer can show the
// motion), and the group's completion is a run-loop event at commit + delay + duration with
// finished = true.
//
// A completion is never dropped: when a property is animated again (or its layer animation is
// removed) before the group ends, the group completes on the next turn with finished = false.
// With animations disabled, or a duration of 0, the completion runs on the next turn with
// finished = true.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/animation/BasicAnimation.h"
#include "platform/animation/Forward.h"

namespace ui {

enum class AnimationCurve { EaseInOut, EaseIn, EaseOut, Linear };

class ViewAnimation {
public:
    // The platform's default duration, used when a group sets none.
    static constexpr double kDefaultDuration = 0.2;

    using Completion = std::function<void(bool finished)>;
    // The (animation id, finished, context) form of the did-stop selector.
    using DidStop = std::function<void(std::string const& animationID, bool finished, void* context)>;

    // animateWithDuration:animations:completion: and the form with a delay and a curve.
    static void animateWithDuration(double duration, std::function<void()> const& animations, Completion = {});
    static void animateWithDuration(double duration, double delay, AnimationCurve, std::function<void()> const& animations,
        Completion = {});

    // Groups nest; changes go to the innermost open group.
    static void beginAnimations(std::string animationID = {}, void* context = nullptr);
    static void setAnimationDuration(double seconds);
    static void setAnimationDelay(double seconds);
    static void setAnimationCurve(AnimationCurve);
    // The delegate is held weakly: the did-stop call is made only while it lives.
    static void setAnimationDelegate(std::weak_ptr<void const> delegate, DidStop);
    static void commitAnimations();

    static void setAnimationsEnabled(bool);
    static bool areAnimationsEnabled();

    // For view setters: notes the current model value of `keyPath` before a change, when a group
    // is open.
    static bool isCollecting();
    static void willChange(std::shared_ptr<animation::Layer> const&, std::string const& keyPath);

    static int openGroupsForTesting();
};

} // namespace ui
