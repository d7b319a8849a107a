// The split of a region's rows into bands over the worker pool: every row once, whatever the
// region's size and the pool's threads.
#include <atomic>
#include <vector>

#include <gtest/gtest.h>

#include "editor/kernels/KernelParams.h"
#include "platform/foundation/WorkerPool.h"

namespace editor::kernels {
namespace {

TEST(RowBands, EveryRowOnceInNonEmptyBands)
{
    const struct {
        int width;
        int height;
    } kRegions[] = { { 1, 1 }, { 3, 2 }, { 64, 7 }, { 4096, 3 }, { 1000, 100 }, { 3264, 2448 }, { 16384, 61 } };
    for (int workers : { 0, 3, 14 }) {
        foundation::WorkerPool pool(workers);
        for (auto const& r : kRegions) {
            // The region sits inside a larger image; the bands count the region's own rows.
            KernelParams p { nullptr, nullptr, nullptr, 4, r.width + 5, r.height + 9, 5, 9, r.width, r.height };
            std::vector<std::atomic<int>> seen(std::size_t(r.height));
            std::atomic<int> bands = 0, empty = 0;
            forEachRowBand(p, pool, [&](int first, int end) {
                ++bands;
                empty += first >= end;
                for (int y = first; y < end; ++y)
                    ++seen[std::size_t(y)];
            });
            for (int y = 0; y < r.height; ++y)
                ASSERT_EQ(seen[std::size_t(y)], 1)
                    << r.width << " x " << r.height << ", row " << y << ", " << workers << " workers";
            EXPECT_EQ(empty, 0) << r.width << " x " << r.height;
            // Small regions stay on the caller; large ones are split at most 8 bands a thread.
            if (std::int64_t(r.width) * r.height * 4 < 2 * 64 * 1024) {
                EXPECT_EQ(bands, 1) << r.width << " x " << r.height;
            }
            EXPECT_LE(bands, std::max(1, pool.threadCount() * 8));
        }
    }
}

} // namespace
} // namespace editor::kernels
