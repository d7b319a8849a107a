// The process's uniform random source (arc4random_uniform): unpredictable by default, and a
// fixed sequence once a test or the driver seeds it. Any thread.
#pragma once

#include <cstdint>
#include <mutex>
#include <random>

namespace ui {

class Random {
public:
    static Random& shared();

    // A number from 0 to upperBound - 1, every one equally likely; 0 for a bound of 0 or 1.
    std::uint32_t uniform(std::uint32_t upperBound);
    // From now on the sequence of this seed.
    void seed(std::uint64_t value);
    // Back to an unpredictable sequence.
    void reseedFromSystem();

private:
    Random();
    std::mutex m_mutex; // guards m_engine
    std::mt19937_64 m_engine;
};

} // namespace ui
