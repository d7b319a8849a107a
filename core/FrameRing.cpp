// The ring of camera frames kept around a still capture.
#include "core/FrameRing.h"

#include <cstring>

namespace core {

bool FrameRing::store(std::uint8_t const* bytes, int bytesPerRow, int width, int height, std::int64_t timestamp,
    std::size_t maxFrameBytes)
{
    std::lock_guard lock(m_lock);
    bool kept = false;
    // Widening before the multiplication keeps width x 4 from overflowing int; a width of 1920
    // needs a stride of at least 7680.
    bool const described = bytes && width > 0 && height > 0 && std::int64_t(bytesPerRow) >= std::int64_t(width) * 4;
    std::uint64_t const size = described ? std::uint64_t(bytesPerRow) * std::uint64_t(height) : 0;
    // Tested before allocating, so a rejected frame does not make the ring's buffers.
    if (described && size <= maxFrameBytes) {
        allocateLocked(maxFrameBytes);
    }
    // Existing buffers are not resized, so m_capacity can be smaller than this call's limit and is
    // tested as well.
    if (described && size <= maxFrameBytes && size <= m_capacity) {
        Slot& slot = m_slots[std::size_t(m_next)];
        std::memcpy(slot.bytes.get(), bytes, std::size_t(bytesPerRow) * std::size_t(height));
        slot.width = width;
        slot.height = height;
        slot.bytesPerRow = bytesPerRow;
        slot.timestamp = timestamp;
        kept = true;
    }
    // A refused frame still uses up its turn, and the slot it passes over keeps its older frame.
    // After slot 15 comes 0.
    m_next = (m_next + 1) % kSlotCount;
    return kept;
}

void FrameRing::clear()
{
    std::lock_guard lock(m_lock);
    // Width 0 alone marks a slot empty; its old time stamp stays, which is why find tests the
    // width too.
    for (auto& slot : m_slots)
        slot.width = 0;
    m_next = 0;
}

std::optional<FrameRing::Frame> FrameRing::find(std::int64_t timestamp) const
{
    std::lock_guard lock(m_lock);
    for (auto const& slot : m_slots) {
        if (slot.width > 0 && slot.bytes && slot.timestamp == timestamp) {
            std::size_t const size = std::size_t(slot.bytesPerRow) * std::size_t(slot.height);
            // The pixels are copied under the lock, so the result outlives a later store or
            // release.
            return Frame { slot.timestamp, slot.width, slot.height, slot.bytesPerRow,
                std::vector<std::uint8_t>(slot.bytes.get(), slot.bytes.get() + size) };
        }
    }
    return std::nullopt;
}

void FrameRing::allocate(std::size_t maxFrameBytes)
{
    std::lock_guard lock(m_lock);
    allocateLocked(maxFrameBytes);
}

// The caller must hold m_lock: store already has it, and one thread cannot lock a std::mutex
// twice.
void FrameRing::allocateLocked(std::size_t maxFrameBytes)
{
    if (m_slots[0].bytes || maxFrameBytes == 0)
        return;
    for (auto& slot : m_slots)
        slot.bytes = std::make_unique_for_overwrite<std::uint8_t[]>(maxFrameBytes);
    m_capacity = maxFrameBytes;
}

void FrameRing::release()
{
    std::lock_guard lock(m_lock);
    if (!m_slots[0].bytes)
        return;
    for (auto& slot : m_slots) {
        slot.bytes.reset();
        // A slot without its buffer holds no frame any more.
        slot.width = 0;
    }
    // The next store or allocate can now set a different buffer size; m_next stays where it was.
    m_capacity = 0;
}

bool FrameRing::hasBuffersForTesting() const
{
    std::lock_guard lock(m_lock);
    return m_slots[0].bytes != nullptr;
}

int FrameRing::nextSlotForTesting() const
{
    std::lock_guard lock(m_lock);
    return m_next;
}

FrameRing::Frame FrameRing::slotForTesting(int index) const
{
    std::lock_guard lock(m_lock);
    auto const& slot = m_slots[std::size_t(index) % kSlotCount];
    return { slot.timestamp, slot.width, slot.height, slot.bytesPerRow, {} };
}

} // namespace core
