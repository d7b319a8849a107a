// The argument block every editor kernel takes first, and what the kernels share: the check of
// the block, the split of its rows over the worker pool and the two device answers.
//
// Pixels are 4 bytes, R, G, B, A, rows of width x 4 bytes back to back. Pixel (x, y) of the
// region is at byte ((regionY + y) x width + regionX + x) x 4; the editor always passes the
// whole image. Kernels write R, G and B of the region and leave the destination's alpha as it
// is. The per-pixel kernels may be given source = destination.
#pragma once

#include <cstdint>
#include <functional>

#include "platform/foundation/Forward.h"
#include "platform/foundation/Result.h"

namespace editor::kernels {

struct KernelParams {
    std::uint8_t const* source = nullptr; // read only
    std::uint8_t* auxiliary = nullptr;    // a blurred copy of the source, or unread
    std::uint8_t* destination = nullptr;
    std::int32_t bytesPerPixel = 4; // 4 in every call
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::int32_t regionX = 0;
    std::int32_t regionY = 0;
    std::int32_t regionWidth = 0;
    std::int32_t regionHeight = 0;
};

// The block over a whole width x height image.
KernelParams wholeImage(std::uint8_t const* source, std::uint8_t* auxiliary, std::uint8_t* destination, int width, int height);

// The check made once at every kernel's entry: source and destination (and the auxiliary
// buffer when `needsAuxiliary`) present, 4 bytes per pixel, a non-empty region inside the
// image, and an image whose byte count fits the address space. The message names `kernel`.
foundation::Result<void> checkParams(KernelParams const&, bool needsAuxiliary, char const* kernel);

// Runs work(firstRow, endRow) over bands of the region's rows on `pool`, the caller taking
// bands too. Bands average at least 64 KB, so small pictures run on the calling thread alone.
void forEachRowBand(KernelParams const&, foundation::WorkerPool&, std::function<void(int firstRow, int endRow)> const& work);

// The device questions the kernels ask: a tablet always renders exactly, and devices older than
// the 3GS class take the smaller textures.
struct KernelDevice {
    bool isIPad = false;
    bool is3gsOrLater = true;
    // From X's device facts; a phone of the 3GS class or newer when there is no X.
    static KernelDevice current();
};

} // namespace editor::kernels
