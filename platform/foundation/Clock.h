// Clocks: the app reads time only through one of these, so tests can run on virtual time.
#pragma once

#include <atomic>

#include "platform/foundation/Value.h"

namespace foundation {

class Clock {
public:
    virtual ~Clock() = default;
    // Monotonic seconds; both absolute time and media time read this.
    virtual double now() const = 0;
    // Wall-clock date (seconds since 1970), with sub-millisecond precision.
    virtual Date currentDate() const = 0;
};

class RealClock final : public Clock {
public:
    double now() const override;
    Date currentDate() const override;
};

// Time that moves only when told to. Safe to read from any thread.
class VirtualClock final : public Clock {
public:
    // 2012-06-01 12:00:00 UTC unless told otherwise.
    explicit VirtualClock(Date start = Date { 1338552000.0 });

    double now() const override { return m_now.load(); }
    Date currentDate() const override { return Date { m_start.secondsSince1970 + m_now.load() }; }

    void advanceTo(double seconds); // never moves backwards
    void advanceBy(double seconds) { advanceTo(now() + seconds); }

private:
    Date m_start;
    std::atomic<double> m_now { 0 };
};

} // namespace foundation
