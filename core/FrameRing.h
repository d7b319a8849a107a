// The ring of camera frames kept around a still capture: 16 slots, each a copy of one BGRA frame
// with its time stamp, so that a still's previews can be made from the frame shot with it.
//
// Threads: frames are stored on the capture queue, looked up on a processing worker and freed on
// a worker or the main thread. One lock guards every slot, the next index and the buffers, so a
// free never pulls a buffer from under a copy and a lookup never sees half a frame.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace core {

class FrameRing {
public:
    static constexpr int kSlotCount = 16;

    // One kept frame: B, G, R, A pixels, rows bytesPerRow apart. Width 0 or less: empty.
    struct Frame {
        std::int64_t timestamp = 0;
        int width = 0;
        int height = 0;
        int bytesPerRow = 0;
        std::vector<std::uint8_t> bytes; // bytesPerRow x height
    };

    FrameRing() = default;

    // Copies the frame into the next slot when bytes per row x height is at most maxFrameBytes,
    // giving the slots their buffers of that size first if they have none; the next index moves
    // on in any case. False when the frame was not kept (too large for the limit or for the
    // buffers already made, or a size or stride that does not describe a BGRA frame).
    bool store(std::uint8_t const* bytes, int bytesPerRow, int width, int height, std::int64_t timestamp,
        std::size_t maxFrameBytes);
    // Marks every slot empty and makes slot 0 the next; the buffers stay.
    void clear();
    // A copy of the first non-empty slot, in slot order, whose time stamp is exactly `timestamp`.
    std::optional<Frame> find(std::int64_t timestamp) const;
    // Gives every slot a buffer of maxFrameBytes, unless slot 0 has one.
    void allocate(std::size_t maxFrameBytes);
    // Frees every slot's buffer when slot 0 has one; the slots' frames are gone with them.
    void release();

    bool hasBuffersForTesting() const;
    int nextSlotForTesting() const;
    // The slot's width, height and time stamp (width 0 when empty).
    Frame slotForTesting(int index) const;

private:
    struct Slot {
        std::int64_t timestamp = 0;
        int width = 0;
        int height = 0;
        int bytesPerRow = 0;
        std::unique_ptr<std::uint8_t[]> bytes;
    };
    void allocateLocked(std::size_t maxFrameBytes);

    mutable std::mutex m_lock;  // guards m_slots, m_capacity and m_next
    std::size_t m_capacity = 0; // bytes of each slot's buffer; 0 while there are none
    std::array<Slot, kSlotCount> m_slots;
    int m_next = 0; // the slot the next frame goes to
};

} // namespace core
