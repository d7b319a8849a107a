/*
 * A repeating timer pulls one sample per tick and hands it, stamped with the current time, to a
 * weakly held delegate. The timer runs only after a live delegate is set, and tick() stops it once
 * that delegate is gone. Vectors from callers pass checkFinite before they change any state.
 * nextSample() chooses the vector and takeSample() removes it from its queue, so the two must
 * agree on the order of the sources.
 */
#include "platform/ui/Accelerometer.h"

#include <algorithm>
#include <cmath>
#include <sstream>
#include <string>

#include "platform/foundation/Log.h"

namespace ui {

namespace {

foundation::Result<void> checkFinite(AccelerationVector v, std::string const& what)
{
    // One NaN or infinite component is enough to refuse the whole vector; the same message is
    // logged and returned.
    if (std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z))
        return {};
    auto text = [](double d) {
        std::ostringstream out;
        out << d;
        return out.str();
    };
    auto message = "accelerometer: " + what + " (" + text(v.x) + ", " + text(v.y) + ", " + text(v.z)
        + ") refused: every component must be a finite number of g";
    foundation::log(message);
    return foundation::Error::make("accelerometer", 1, message);
}

} // namespace

Accelerometer& Accelerometer::shared()
{
    static Accelerometer accelerometer;
    return accelerometer;
}

void Accelerometer::setUpdateInterval(double seconds)
{
    if (!std::isfinite(seconds) || seconds <= 0) {
        foundation::log("accelerometer: update interval " + [&] {
            std::ostringstream out;
            out << seconds;
            return out.str();
        }() + " refused: it must be a positive number of seconds");
        return;
    }
    double interval = std::max(seconds, kMinimumUpdateInterval);
    // Compared after the clamp: with the interval at 0.01, asking for 0.001 gives 0.01 again and
    // the running timer is not disturbed.
    if (interval == m_interval)
        return;
    m_interval = interval;
    // Without a running timer the value is only stored; setDelegate() picks it up when it starts
    // one.
    if (m_timer.isValid())
        restartTimer();
}

void Accelerometer::setDelegate(std::weak_ptr<AccelerometerDelegate> delegate)
{
    m_delegate = std::move(delegate);
    // expired() is also true for an empty pointer, so clearing the delegate and passing a dead one
    // take the same path.
    if (m_delegate.expired())
        m_timer.invalidate();
    else
        restartTimer();
}

void Accelerometer::restartTimer()
{
    m_timer = foundation::Timer::scheduled(m_interval, foundation::Repeats::Yes, [this] { tick(); });
}

void Accelerometer::tick()
{
    // The strong reference keeps the delegate alive through its callback, even if the callback
    // replaces it. A dead delegate ends the ticks before a sample is consumed.
    auto delegate = m_delegate.lock();
    if (!delegate) {
        m_timer.invalidate();
        return;
    }
    auto v = takeSample();
    delegate->accelerometerDidAccelerate(*this, { v.x, v.y, v.z, foundation::currentTime() });
}

AccelerationVector Accelerometer::gravityFor(Orientation orientation)
{
    switch (orientation) {
    case Orientation::PortraitUpsideDown:
        return { 0, 1, 0 };
    case Orientation::LandscapeLeft:
        return { -1, 0, 0 };
    case Orientation::LandscapeRight:
        return { 1, 0, 0 };
    case Orientation::FaceUp:
        return { 0, 0, -1 };
    case Orientation::FaceDown:
        return { 0, 0, 1 };
    case Orientation::Portrait:
    case Orientation::Unknown:
        break;
    }
    return { 0, -1, 0 };
}

foundation::Result<void> Accelerometer::injectSample(AccelerationVector v)
{
    TRY(checkFinite(v, "injected sample"));
    m_injected.push_back(v);
    return {};
}

foundation::Result<void> Accelerometer::holdTilt(AccelerationVector v)
{
    TRY(checkFinite(v, "held tilt"));
    m_source = Source::Held;
    m_held = v;
    // Injected samples are kept and still go out ahead of the held vector.
    m_sequence.clear();
    return {};
}

foundation::Result<void> Accelerometer::playSequence(std::vector<AccelerationVector> samples)
{
    if (samples.empty())
        return foundation::Error::make("accelerometer", 2, "accelerometer: an empty sequence has no samples to play");
    // The whole sequence is checked before anything is stored, so a bad last sample leaves the
    // previous source running.
    for (std::size_t i = 0; i < samples.size(); ++i)
        TRY(checkFinite(samples[i], "sample " + std::to_string(i) + " of the sequence"));
    m_source = Source::Sequence;
    m_sequence.assign(samples.begin(), samples.end());
    // Kept for when the queue runs dry: a sequence of a, b delivers a, b, b, b.
    m_held = samples.back();
    return {};
}

void Accelerometer::followOrientation()
{
    m_source = Source::Steady;
    m_sequence.clear();
}

AccelerationVector Accelerometer::nextSample() const
{
    if (!m_injected.empty())
        return m_injected.front();
    switch (m_source) {
    case Source::Steady:
        return gravityFor(DeviceOrientation::current().orientation());
    case Source::Sequence:
        if (!m_sequence.empty())
            return m_sequence.front();
        return m_held;
    case Source::Held:
        break;
    }
    return m_held;
}

AccelerationVector Accelerometer::takeSample()
{
    auto v = nextSample();
    // Mirrors the order in nextSample(). An injected sample does not advance the sequence: x
    // injected before a, b gives x, a, b.
    if (!m_injected.empty())
        m_injected.pop_front();
    else if (m_source == Source::Sequence && !m_sequence.empty())
        m_sequence.pop_front();
    return v;
}

void Accelerometer::resetForTesting()
{
    m_timer.invalidate();
    m_delegate.reset();
    m_interval = kDefaultUpdateInterval;
    m_source = Source::Steady;
    m_held = {};
    m_sequence.clear();
    m_injected.clear();
}

} // namespace ui
