// Timing and interpolation of basic animations.
#include "platform/animation/BasicAnimation.h"

#include <algorithm>
#include <cmath>

namespace animation {

// Works out what an animated property shows a given number of seconds after its animation was
// added. valueAt places the elapsed time before, inside or after the active span, turns a time
// inside it into a fraction of the current pass, bends that fraction with applyTimingFunction and
// mixes the two ends with interpolate. It keeps no clock: the caller passes in the time, the model
// value and whether the end was already reported.
std::shared_ptr<BasicAnimation> BasicAnimation::create(std::string keyPath)
{
    return std::shared_ptr<BasicAnimation>(new BasicAnimation(std::move(keyPath)));
}

BasicAnimation::BasicAnimation(std::string keyPath)
    : m_keyPath(std::move(keyPath))
{
}

foundation::Value BasicAnimation::valueForKey(std::string_view key) const
{
    auto it = m_values.find(key);
    return it == m_values.end() ? foundation::Value {} : it->second;
}

void BasicAnimation::setValue(foundation::Value value, std::string const& key) { m_values[key] = std::move(value); }

double BasicAnimation::activeDuration() const
{
    // Start delay 1, duration 0.5, count 2 and autoreverse give 1 + 0.5 * 2 * 2 = 3 seconds,
    // because each repeat then runs out and back.
    double repeats = m_repeatCount > 0 ? m_repeatCount : 1;
    return m_beginTime + std::max(0.0, m_duration) * repeats * (m_autoreverses ? 2 : 1);
}

std::optional<AnimatableValue> BasicAnimation::valueAt(double elapsed, AnimatableValue const& model, bool ended) const
{
    AnimatableValue from = m_fromValue.value_or(model);
    AnimatableValue to = m_toValue.value_or(model);
    double local = elapsed - m_beginTime;
    if (local < 0) {
        if (m_fillMode == FillMode::Backwards || m_fillMode == FillMode::Both)
            return from;
        return std::nullopt;
    }
    // The flag settles the end even when the measured time falls slightly short of it.
    if (ended || elapsed >= activeDuration()) {
        if (m_fillMode == FillMode::Forwards || m_fillMode == FillMode::Both)
            return m_autoreverses ? from : to;
        return std::nullopt;
    }
    if (m_duration <= 0)
        return to;
    // With duration 0.5, a local time of 0.6 is 1.2 passes: the second pass, 0.2 of the way in.
    // Autoreversing flips odd passes, so 0.2 becomes 0.8, on the way back.
    double passes = local / m_duration;
    double fraction = passes - std::floor(passes);
    if (m_autoreverses && static_cast<long long>(std::floor(passes)) % 2 == 1)
        fraction = 1 - fraction;
    return interpolate(from, to, applyTimingFunction(m_timingFunction, fraction));
}

double applyTimingFunction(TimingFunction function, double t)
{
    t = std::clamp(t, 0.0, 1.0);
    switch (function) {
    case TimingFunction::Linear:
        return t;
    case TimingFunction::EaseIn:
        return t * t;
    case TimingFunction::EaseOut:
        return 1 - (1 - t) * (1 - t);
    case TimingFunction::Default:
    case TimingFunction::EaseInEaseOut:
        return t * t * (3 - 2 * t);
    }
    return t;
}

AnimatableValue interpolate(AnimatableValue const& from, AnimatableValue const& to, double f)
{
    auto mix = [f](double a, double b) { return a + (b - a) * f; };
    // Past this check both variants hold the same kind, so the std::get calls on the other end
    // cannot throw.
    if (from.index() != to.index())
        return to;
    if (auto const* a = std::get_if<double>(&from))
        return mix(*a, std::get<double>(to));
    if (auto const* a = std::get_if<geometry::Point>(&from)) {
        auto const& b = std::get<geometry::Point>(to);
        return geometry::Point { mix(a->x, b.x), mix(a->y, b.y) };
    }
    if (auto const* a = std::get_if<geometry::Rect>(&from)) {
        auto const& b = std::get<geometry::Rect>(to);
        return geometry::Rect { mix(a->x(), b.x()), mix(a->y(), b.y()), mix(a->width(), b.width()),
            mix(a->height(), b.height()) };
    }
    auto const& a = std::get<geometry::AffineTransform>(from);
    auto const& b = std::get<geometry::AffineTransform>(to);
    return geometry::AffineTransform { mix(a.a, b.a), mix(a.b, b.b), mix(a.c, b.c), mix(a.d, b.d), mix(a.tx, b.tx),
        mix(a.ty, b.ty) };
}

} // namespace animation
