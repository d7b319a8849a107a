// Pixel buffers for a picture remade every frame (a preview, a GL layer's read-back): a buffer
// is handed out again once no picture over it is left, so a frame neither allocates nor clears
// megabytes. A single-thread object, like the layers that keep one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace graphics {

class RecycledPixels {
public:
    // A buffer of `bytes` that nothing else holds, to be written whole: its bytes are left from
    // its last use, or not set at all when it is new. A picture made over it with Image::wrap(),
    // the buffer its owner, keeps it from being handed out until the picture goes.
    std::shared_ptr<std::uint8_t[]> take(std::size_t bytes);

private:
    struct Kept {
        std::shared_ptr<std::uint8_t[]> bytes;
        std::size_t size = 0;
    };
    // The one shown and the one drawn into; one a caller still holds is not waited for.
    static constexpr std::size_t kKept = 2;
    std::vector<Kept> m_kept;
};

} // namespace graphics
