#include "platform/graphics/RecycledPixels.h"

#include <algorithm>

namespace graphics {

std::shared_ptr<std::uint8_t[]> RecycledPixels::take(std::size_t bytes)
{
    // Only this object holds a buffer whose count is 1, and only its thread hands out copies, so
    // the count cannot rise meanwhile.
    for (auto const& kept : m_kept) {
        if (kept.size == bytes && kept.bytes.use_count() == 1)
            return kept.bytes;
    }
    auto made = std::make_shared_for_overwrite<std::uint8_t[]>(bytes);
    auto free = std::find_if(m_kept.begin(), m_kept.end(), [](Kept const& k) { return k.bytes.use_count() == 1; });
    if (free != m_kept.end())
        *free = { made, bytes }; // one of another size
    else if (m_kept.size() < kKept)
        m_kept.push_back({ made, bytes });
    return made;
}

} // namespace graphics
