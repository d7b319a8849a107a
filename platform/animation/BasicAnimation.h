// A basic animation of one layer property between two values. The layer copies an animation when
// it is added, so changing this object afterwards does not change a running one.
//
// Timeline of an added animation, on the main loop's clock (t0 = the moment it was added):
//   t0 + beginTime                       animationDidStart (the next turn when beginTime is 0)
//   t0 + beginTime + activeDuration()    animationDidStopFinished(anim, true); removed from the
//                                        layer when removedOnCompletion
// Removed from its layer earlier (or replaced under its key, or its layer destroyed), it reports
// animationDidStopFinished(anim, false) on the next turn instead.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "platform/foundation/Value.h"
#include "platform/geometry/AffineTransform.h"
#include "platform/geometry/Geometry.h"

namespace animation {

class BasicAnimation;

// The values an animation can carry: "opacity", "transform.scale", "cornerRadius" (numbers),
// "position" (a point), "bounds" (a rect), "transform" (an affine transform).
using AnimatableValue = std::variant<double, geometry::Point, geometry::Rect, geometry::AffineTransform>;

// Delegates are held weakly: one destroyed before a completion receives nothing.
class AnimationDelegate {
public:
    virtual ~AnimationDelegate() = default;
    virtual void animationDidStart(BasicAnimation&) { }
    virtual void animationDidStopFinished(BasicAnimation&, bool finished) { (void)finished; }
};

enum class FillMode { Removed, Forwards, Backwards, Both };
enum class TimingFunction { Default, Linear, EaseIn, EaseOut, EaseInEaseOut };

class BasicAnimation {
public:
    static constexpr double kDefaultDuration = 0.25;

    static std::shared_ptr<BasicAnimation> create(std::string keyPath);

    std::string const& keyPath() const { return m_keyPath; }
    std::optional<AnimatableValue> const& fromValue() const { return m_fromValue; }
    void setFromValue(std::optional<AnimatableValue> v) { m_fromValue = std::move(v); }
    std::optional<AnimatableValue> const& toValue() const { return m_toValue; }
    void setToValue(std::optional<AnimatableValue> v) { m_toValue = std::move(v); }

    double duration() const { return m_duration; } // seconds of one pass
    void setDuration(double seconds) { m_duration = seconds; }
    double beginTime() const { return m_beginTime; } // seconds after the add
    void setBeginTime(double seconds) { m_beginTime = seconds; }
    double repeatCount() const { return m_repeatCount; } // 0 counts as 1
    void setRepeatCount(double count) { m_repeatCount = count; }
    bool autoreverses() const { return m_autoreverses; }
    void setAutoreverses(bool autoreverses) { m_autoreverses = autoreverses; }
    bool isRemovedOnCompletion() const { return m_removedOnCompletion; }
    void setRemovedOnCompletion(bool removed) { m_removedOnCompletion = removed; }
    FillMode fillMode() const { return m_fillMode; }
    void setFillMode(FillMode mode) { m_fillMode = mode; }
    TimingFunction timingFunction() const { return m_timingFunction; }
    void setTimingFunction(TimingFunction function) { m_timingFunction = function; }

    std::shared_ptr<AnimationDelegate> delegate() const { return m_delegate.lock(); }
    void setDelegate(std::weak_ptr<AnimationDelegate> delegate) { m_delegate = std::move(delegate); }

    // setValue:forKey: — values the owner files in the animation ("Animation" = "SpinnerOpacity").
    foundation::Value valueForKey(std::string_view key) const;
    void setValue(foundation::Value, std::string const& key);

    // Seconds from the add to the end: beginTime + duration x repeats, doubled when autoreversing.
    double activeDuration() const;
    // The value at `elapsed` seconds after the add, given the model value for missing ends;
    // nullopt when the animation does not apply then (before its start without a backwards fill,
    // after its end without a forwards fill).
    std::optional<AnimatableValue> valueAt(double elapsed, AnimatableValue const& model, bool ended) const;

    BasicAnimation(BasicAnimation const&) = default;

protected:
    explicit BasicAnimation(std::string keyPath);

private:
    std::string m_keyPath;
    std::optional<AnimatableValue> m_fromValue;
    std::optional<AnimatableValue> m_toValue;
    double m_duration = kDefaultDuration;
    double m_beginTime = 0;
    double m_repeatCount = 0;
    bool m_autoreverses = false;
    bool m_removedOnCompletion = true;
    FillMode m_fillMode = FillMode::Removed;
    TimingFunction m_timingFunction = TimingFunction::Default;
    std::weak_ptr<AnimationDelegate> m_delegate;
    std::map<std::string, foundation::Value, std::less<>> m_values;
};

// Linear interpolation between two values of one kind; `to` when the kinds differ.
AnimatableValue interpolate(AnimatableValue const& from, AnimatableValue const& to, double fraction);
// The eased fraction of a timing function at linear progress t (0..1).
double applyTimingFunction(TimingFunction, double t);

} // namespace animation
