// The uniform random source.
#include "platform/ui/Random.h"

namespace ui {

Random& Random::shared()
{
    static Random s_shared;
    return s_shared;
}

Random::Random() { reseedFromSystem(); }

std::uint32_t Random::uniform(std::uint32_t upperBound)
{
    if (upperBound < 2)
        return 0;
    // The distribution rejects the uneven top of the range, so no value is favoured.
    std::uniform_int_distribution<std::uint32_t> distribution(0, upperBound - 1);
    std::lock_guard lock(m_mutex);
    return distribution(m_engine);
}

void Random::seed(std::uint64_t value)
{
    std::lock_guard lock(m_mutex);
    m_engine.seed(value);
}

void Random::reseedFromSystem()
{
    std::random_device device;
    std::uint64_t value = (std::uint64_t(device()) << 32) ^ device();
    std::lock_guard lock(m_mutex);
    m_engine.seed(value);
}

} // namespace ui
