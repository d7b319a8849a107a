/*
 * Describes the pixel region a kernel works on, checks it, and splits its rows across threads. A
 * parameter block either covers a whole four-byte-per-pixel image or names a smaller region, and
 * the check turns the first broken rule into an error worded for the log. The band splitter sees
 * only the region's size, so its work function receives rows counted from the region's top and
 * must add regionY itself.
 */
#include "editor/kernels/KernelParams.h"

#include <algorithm>
#include <limits>
#include <string>

#include "core/X.h"
#include "platform/foundation/WorkerPool.h"

namespace editor::kernels {

namespace {

// Sets the average band size, not a strict floor: 256 KiB makes 4 bands, one of 128 KiB and three
// of about 43 KiB.
constexpr std::int64_t kMinimumBandBytes = 64 * 1024;

} // namespace

KernelParams wholeImage(std::uint8_t const* source, std::uint8_t* auxiliary, std::uint8_t* destination, int width, int height)
{
    return KernelParams { source, auxiliary, destination, 4, width, height, 0, 0, width, height };
}

foundation::Result<void> checkParams(KernelParams const& p, bool needsAuxiliary, char const* kernel)
{
    auto refuse = [&](std::string const& what) {
        return foundation::Error::make("kernel", 1, std::string(kernel) + ": " + what + "; nothing drawn");
    };
    if (!p.source || !p.destination || (needsAuxiliary && !p.auxiliary))
        return refuse("a buffer is missing");
    if (p.bytesPerPixel != 4)
        return refuse(std::to_string(p.bytesPerPixel) + " bytes per pixel, not 4");
    if (p.width <= 0 || p.height <= 0)
        return refuse("empty image " + std::to_string(p.width) + " x " + std::to_string(p.height));
    // Both sides stay in 64 bits, and the spare factor of 8 leaves room for byte counts at 4 bytes
    // per pixel.
    if (std::int64_t(p.width) * p.height > std::numeric_limits<std::int64_t>::max() / 8)
        return refuse("image too large");
    // The sums are widened first, since an int offset plus size could overflow and slip past the
    // bound.
    if (p.regionX < 0 || p.regionY < 0 || p.regionWidth <= 0 || p.regionHeight <= 0
        || std::int64_t(p.regionX) + p.regionWidth > p.width || std::int64_t(p.regionY) + p.regionHeight > p.height)
        return refuse("region (" + std::to_string(p.regionX) + ", " + std::to_string(p.regionY) + ", "
            + std::to_string(p.regionWidth) + ", " + std::to_string(p.regionHeight) + ") is not inside the "
            + std::to_string(p.width) + " x " + std::to_string(p.height) + " image");
    return {};
}

void forEachRowBand(KernelParams const& p, foundation::WorkerPool& pool,
    std::function<void(int firstRow, int endRow)> const& work)
{
    int const rows = p.regionHeight;
    std::int64_t const bytes = std::int64_t(p.regionWidth) * rows * 4;
    std::int64_t const byBytes = std::max<std::int64_t>(1, bytes / kMinimumBandBytes);
    // Several bands per thread even out threads that start late or run slower; the bands are
    // taken in order, and the first quarter are three times as tall as the rest, so that the
    // threads start on long runs and end close together on short ones.
    int const parts = int(std::min<std::int64_t>({ byBytes, std::int64_t(rows), std::int64_t(pool.threadCount()) * 8 }));
    // Small regions and single rows run on the calling thread, without the pool.
    if (parts <= 1) {
        work(0, rows);
        return;
    }
    std::int64_t const tall = parts / 4;
    std::int64_t const weights = 3 * tall + (parts - tall);
    // Neighbouring bands share a boundary and start(parts) is exactly rows, so no row is lost or
    // done twice. With 1024 rows in 8 parts, weights is 12 and bands start at 0, 256, 512, 597 and
    // so on.
    auto start = [&](int part) {
        std::int64_t const weight = 3 * std::min<std::int64_t>(part, tall) + std::max<std::int64_t>(0, part - tall);
        return int(std::int64_t(rows) * weight / weights);
    };
    pool.run(parts, [&](int part) {
        int const first = start(part);
        int const end = start(part + 1);
        // Rounding can leave a band empty: 4 rows in 4 parts start at 0, 2, 2, 3.
        if (first < end)
            work(first, end);
    });
}

KernelDevice KernelDevice::current()
{
    KernelDevice device;
    // Without a shared instance the device keeps its default field values.
    if (auto* x = core::X::shared()) {
        device.isIPad = x->isIPad();
        device.is3gsOrLater = x->is3gsOrLater();
    }
    return device;
}

} // namespace editor::kernels
