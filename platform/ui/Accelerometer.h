// The accelerometer: the shared instance, its update interval and a delegate. While a delegate is
// set, a sample (x, y, z in g, device axes) is delivered to it on the main run loop every update
// interval of the loop's clock. Gravity in device axes: portrait (0, -1, 0), upside down (0, 1, 0),
// landscape left (orientation 3) (-1, 0, 0), landscape right (4) (1, 0, 0), face up (0, 0, -1),
// face down (0, 0, 1).
//
// Samples come from a source that tests and the driver set:
//   steady (the default): a still device whose gravity follows DeviceOrientation::current();
//   held: one vector, every tick, until the source changes;
//   sequence: one vector per tick, in order, then the last one held.
// A single injected sample replaces the next tick's sample and the source goes on after it.
// Non-finite values are refused where they come in, so a delegate never sees one.
//
// Main thread only.
#pragma once

#include <deque>
#include <memory>
#include <vector>

#include "platform/foundation/Result.h"
#include "platform/foundation/RunLoop.h"
#include "platform/ui/DeviceOrientation.h"

namespace ui {

struct Acceleration {
    double x = 0;
    double y = 0;
    double z = 0;
    double timestamp = 0; // the loop clock's time of the sample
};

struct AccelerationVector {
    double x = 0;
    double y = 0;
    double z = 0;
    bool operator==(AccelerationVector const&) const = default;
};

class Accelerometer;

class AccelerometerDelegate {
public:
    virtual ~AccelerometerDelegate() = default;
    // On main, once per update interval while this is the delegate.
    virtual void accelerometerDidAccelerate(Accelerometer&, Acceleration const&) = 0;
};

class Accelerometer {
public:
    static constexpr double kDefaultUpdateInterval = 0.1;
    static constexpr double kMinimumUpdateInterval = 0.01; // the sensor's fastest rate, 100 Hz

    static Accelerometer& shared();

    double updateInterval() const { return m_interval; }
    // Below the minimum gives the minimum; a value that is not a positive finite number is
    // refused (logged) and the interval stays.
    void setUpdateInterval(double seconds);

    // Held weakly; a null or expired delegate stops the samples. Setting one starts the ticks
    // from now, the first one interval later.
    void setDelegate(std::weak_ptr<AccelerometerDelegate>);
    std::shared_ptr<AccelerometerDelegate> delegate() const { return m_delegate.lock(); }
    bool isDelivering() const { return m_timer.isValid(); }

    // Gravity of a still device in an orientation (unknown counts as portrait).
    static AccelerationVector gravityFor(Orientation);

    // The sources; each refuses a non-finite component with an error naming it.
    foundation::Result<void> injectSample(AccelerationVector);
    foundation::Result<void> holdTilt(AccelerationVector);
    foundation::Result<void> playSequence(std::vector<AccelerationVector>);
    void followOrientation(); // back to the steady device

    // What the next tick would deliver, without consuming it.
    AccelerationVector nextSample() const;

    // Back to the defaults: no delegate, the default interval, the steady source.
    void resetForTesting();

private:
    Accelerometer() = default;
    void restartTimer();
    void tick();
    AccelerationVector takeSample();

    double m_interval = kDefaultUpdateInterval;
    std::weak_ptr<AccelerometerDelegate> m_delegate;
    foundation::Timer m_timer;

    enum class Source { Steady, Held, Sequence };
    Source m_source = Source::Steady;
    AccelerationVector m_held;
    std::deque<AccelerationVector> m_sequence;
    std::deque<AccelerationVector> m_injected;
};

} // namespace ui
