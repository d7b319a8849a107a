/*
 * Reads real time from the standard steady and system clocks as fractional seconds, and moves
 * virtual time forward with an atomic compare-and-swap.
 */
#include "platform/foundation/Clock.h"

#include <chrono>

namespace foundation {

double RealClock::now() const
{
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

Date RealClock::currentDate() const
{
    using namespace std::chrono;
    return Date { duration<double>(system_clock::now().time_since_epoch()).count() };
}

VirtualClock::VirtualClock(Date start)
    : m_start(start)
{
}

void VirtualClock::advanceTo(double seconds)
{
    double current = m_now.load();
    // A failed exchange reloads current, so when two threads race the later time stays and an
    // earlier target ends the loop.
    while (seconds > current && !m_now.compare_exchange_weak(current, seconds)) { }
}

} // namespace foundation
