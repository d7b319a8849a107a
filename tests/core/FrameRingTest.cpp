// The ring of frames kept around a still and the table-driven frame adjustment: slots and their
// order, the size limit, exact time-stamp lookup, a writer racing lookups and frees, and the
// adjustment tables against their formulas.
#include "core/FrameRing.h"

#include <atomic>
#include <cmath>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "core/X.h"
#include "platform/graphics/Image.h"
#include "platform/ui/Device.h"
#include "tests/support/TestSupport.h"

using core::FrameRing;
using core::X;
using graphics::Image;
using graphics::PixelLayout;

namespace {

// A BGRA frame whose every byte tells its frame number and position, rows padded past width x 4.
std::vector<std::uint8_t> frameBytes(int, int height, int bytesPerRow, int number)
{
    // The size comes from the stride, so the padding is filled as well and a copy made with the
    // wrong row length shows up as wrong bytes.
    std::vector<std::uint8_t> bytes(std::size_t(bytesPerRow) * std::size_t(height));
    // 251 does not divide the strides used here, so neighbouring rows differ, and the odd factor
    // 31 keeps frame numbers apart in a byte. Byte 252 of frame 1 is 31 + 1 = 32.
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = std::uint8_t(number * 31 + int(i % 251));
    return bytes;
}

// Tests go through X, which owns the ring, rather than building a ring directly. AppTest supplies
// the surrounding application state, and a new X per test means a new ring.
class FrameRingTest : public testing_support::AppTest {
protected:
    std::shared_ptr<X> x = X::create();

    void save(std::vector<std::uint8_t>& bytes, int width, int height, int bytesPerRow, std::int64_t timestamp)
    {
        x->saveSampleBuffer({ timestamp, width, height, bytesPerRow, bytes.data() });
    }
};

} // namespace

TEST_F(FrameRingTest, MaximumFrameSizeFollowsTheDevice)
{
    // The default profile is a retina "iPhone4,1".
    EXPECT_EQ(x->getMaxSampleBufferSize(), 864 * 640 * 4);
    ui::DeviceProfile profile = ui::DeviceProfile::forModel("iPhone1,2");
    ui::Device::current().configure(profile);
    // A second X is made once the other model is configured, because x was created under the
    // default profile.
    auto older = X::create();
    EXPECT_EQ(older->getMaxSampleBufferSize(), 16);
    // The current device is shared by the whole process, so the default profile goes back for
    // later tests. The check above is an EXPECT, so this line runs even when it fails.
    ui::Device::current().configure(ui::DeviceProfile {});
}

TEST_F(FrameRingTest, SeventeenthFrameGoesToSlotZero)
{
    auto& ring = x->frameRingForTesting();
    // A new ring has no buffers; the first save allocates them, as the check after the loop shows.
    EXPECT_FALSE(ring.hasBuffersForTesting());
    for (int n = 0; n < 17; ++n) {
        auto bytes = frameBytes(852, 4, 3456, n);
        save(bytes, 852, 4, 3456, 1000 + n);
    }
    EXPECT_TRUE(ring.hasBuffersForTesting());
    // Sixteen slots take stamps 1000 to 1015 in order. The seventeenth frame, n = 16, goes to 16
    // mod 16 = 0 and replaces stamp 1000, which leaves slot 1 next.
    EXPECT_EQ(ring.slotForTesting(0).timestamp, 1016);
    EXPECT_EQ(ring.slotForTesting(1).timestamp, 1001);
    EXPECT_EQ(ring.slotForTesting(15).timestamp, 1015);
    EXPECT_EQ(ring.nextSlotForTesting(), 1);
    EXPECT_EQ(x->getUIImageFromSavedSampleBuffer(1000, 0), nullptr); // overwritten
    EXPECT_NE(x->getUIImageFromSavedSampleBuffer(1016, 0), nullptr);
}

TEST_F(FrameRingTest, OversizeFrameIsSkippedButTheIndexMovesOn)
{
    auto& ring = x->frameRingForTesting();
    auto small = frameBytes(852, 640, 3456, 1);
    save(small, 852, 640, 3456, 7); // exactly the limit: 3456 x 640 = 2,211,840
    // One row more than the limit allows: 3456 x 641 = 2,215,296 bytes.
    auto big = frameBytes(852, 641, 3456, 2);
    save(big, 852, 641, 3456, 8);
    // The skipped frame still uses up its turn, so the index is 2 and not 1. Width 0 below is how
    // a slot without a frame reads.
    EXPECT_EQ(ring.nextSlotForTesting(), 2);
    EXPECT_EQ(ring.slotForTesting(0).width, 852);
    EXPECT_EQ(ring.slotForTesting(1).width, 0);
    EXPECT_EQ(x->getUIImageFromSavedSampleBuffer(8, 0), nullptr);
    // A stride that cannot hold the row is not a frame.
    auto narrow = frameBytes(852, 2, 3000, 3);
    // A row of 852 pixels needs 852 x 4 = 3408 bytes, more than the 3000 given.
    save(narrow, 852, 2, 3000, 9);
    EXPECT_EQ(ring.slotForTesting(2).width, 0);
}

TEST_F(FrameRingTest, LookupIsExactAndKeepsTheStrideAndPixels)
{
    // A row has 5 x 4 = 20 bytes of pixels in a stride of 64, so 44 bytes of padding separate the
    // rows.
    int const width = 5, height = 3, stride = 64;
    std::vector<std::vector<std::uint8_t>> frames;
    for (int n = 0; n < 3; ++n) {
        frames.push_back(frameBytes(width, height, stride, n));
        // The stamps are 500, 533 and 566. The lookups at 532 and 534 miss the middle one by 1 and
        // must find nothing, not the nearest frame.
        save(frames.back(), width, height, stride, 500 + n * 33);
    }
    EXPECT_EQ(x->getUIImageFromSavedSampleBuffer(532, 0), nullptr);
    EXPECT_EQ(x->getUIImageFromSavedSampleBuffer(534, 0), nullptr);
    // The second argument is the orientation as a number; 3 comes back as Right.
    auto image = x->getUIImageFromSavedSampleBuffer(533, 3);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->width(), width);
    EXPECT_EQ(image->height(), height);
    EXPECT_EQ(image->layout(), PixelLayout::BGRAPremultiplied);
    EXPECT_EQ(image->imageOrientation(), graphics::ImageOrientation::Right);
    // Just the pixel bytes are compared, and each side is indexed by its own stride.
    for (int y = 0; y < height; ++y)
        for (int i = 0; i < width * 4; ++i)
            ASSERT_EQ(image->bytes()[std::size_t(y) * image->bytesPerRow() + std::size_t(i)],
                frames[1][std::size_t(y * stride + i)]);
}

TEST_F(FrameRingTest, ClearEmptiesTheSlotsAndFreeDropsTheBuffers)
{
    auto& ring = x->frameRingForTesting();
    auto bytes = frameBytes(8, 8, 32, 1);
    save(bytes, 8, 8, 32, 1);
    save(bytes, 8, 8, 32, 2);
    // Clearing forgets the frames and returns the index to 0 but keeps the memory, so the next
    // save needs no allocation.
    x->clearSavedSampleBuffer();
    EXPECT_EQ(ring.nextSlotForTesting(), 0);
    EXPECT_TRUE(ring.hasBuffersForTesting());
    EXPECT_EQ(x->getUIImageFromSavedSampleBuffer(1, 0), nullptr);

    // A frame is stored again so that the free below has something to lose.
    save(bytes, 8, 8, 32, 3);
    x->freeSampleBufferMemory();
    EXPECT_FALSE(ring.hasBuffersForTesting());
    // A freed ring holds no frame, rather than a time stamp over a buffer that is gone.
    EXPECT_EQ(x->getUIImageFromSavedSampleBuffer(3, 0), nullptr);
    // Buffers can also be allocated ahead of the first frame, and a freed ring can be brought back
    // this way.
    x->allocSampleBufferMemory();
    EXPECT_TRUE(ring.hasBuffersForTesting());
}

TEST_F(FrameRingTest, ConcurrentWriterLookupsAndFreesSeeWholeFrames)
{
    int const width = 64, height = 32, stride = 256;
    std::atomic<bool> done { false };
    std::thread writer([&] {
        for (int n = 0; n < 400; ++n) {
            // All bytes hold the same value, so a frame mixed from two writes shows in any byte.
            // The vector dies at the end of the round, so the ring has to copy the pixels during
            // the save.
            std::vector<std::uint8_t> bytes(std::size_t(stride * height), std::uint8_t(n % 256));
            x->saveSampleBuffer({ n, width, height, stride, bytes.data() });
            // After frames 49, 99 and so on the slots are cleared, which sets clears against the
            // reader's lookups as well.
            if (n % 50 == 49)
                x->clearSavedSampleBuffer();
        }
        done = true;
    });
    // How many lookups succeed depends on thread timing, so the count is kept but not checked.
    int found = 0;
    while (!done) {
        for (int n = 0; n < 400; n += 7) {
            if (auto image = x->getUIImageFromSavedSampleBuffer(n, 0)) {
                ++found;
                // Every byte of the frame is its number: no half-written or freed frame is seen.
                for (int y = 0; y < height; ++y)
                    for (int i = 0; i < width * 4; ++i)
                        ASSERT_EQ(image->bytes()[std::size_t(y) * image->bytesPerRow() + std::size_t(i)], std::uint8_t(n % 256));
            }
        }
        // Memory is freed while the writer is still saving, so a save has to cope with buffers
        // that went away since the last one.
        x->freeSampleBufferMemory();
    }
    writer.join();
    (void)found;
}

// The third argument is a weight in 65536ths: 65536 gives b, 0 gives a, and larger values go
// beyond b. A shift would round -33.3 down to -34, while division gives -33. At half weight 128
// and 255 give 191.5, cut to 191.
TEST(FrameAdjustmentLerpTest, TruncatesTowardZero)
{
    const struct {
        int a, b, c, expected;
    } kCases[] = {
        { 0, 255, 65536, 255 },
        { 100, 0, 0, 100 },
        { 100, 50, 174762, -33 }, // (50 x 174762 - 109226 x 100) / 65536 = -33.3
        { 128, 255, 32768, 191 },
    };
    for (auto const& c : kCases)
        EXPECT_EQ(X::lerp(c.a, c.b, c.c), c.expected) << c.a << " " << c.b << " " << c.c;
}

namespace {

// A one-row picture of the given R, G, B values, alpha 255.
std::shared_ptr<Image> row(std::vector<std::array<int, 3>> const& pixels)
{
    // With alpha at 255 the premultiplied values equal the plain ones, so the numbers in the tests
    // are the stored bytes.
    std::vector<std::uint8_t> bytes;
    for (auto const& p : pixels)
        bytes.insert(bytes.end(), { std::uint8_t(p[0]), std::uint8_t(p[1]), std::uint8_t(p[2]), 255 });
    int const width = int(pixels.size());
    return Image::adopt(std::move(bytes), width, 1, std::size_t(width) * 4, PixelLayout::RGBAPremultiplied);
}

std::array<int, 3> at(Image const& image, int x)
{
    // readPixels converts to RGBA, so the result can be compared whatever layout the adjusted
    // image uses. One row is read, which suits the one-row pictures from row.
    std::vector<std::uint8_t> rgba(std::size_t(image.width()) * 4);
    image.readPixels({ rgba.data(), image.width(), 1, rgba.size(), PixelLayout::RGBAPremultiplied });
    return { rgba[std::size_t(x * 4)], rgba[std::size_t(x * 4 + 1)], rgba[std::size_t(x * 4 + 2)] };
}

} // namespace

class FrameAdjustmentTest : public testing_support::AppTest {
protected:
    std::shared_ptr<X> x = X::create();
};

TEST_F(FrameAdjustmentTest, TablesFollowTheirFormulas)
{
    auto picture = row({ { 0, 64, 128 }, { 255, 200, 10 }, { 30, 90, 250 } });
    struct Case {
        int a, b, c, d;
        std::array<std::array<int, 3>, 3> expected;
    };
    // The four numbers are brightness, contrast, saturation and temperature. Brightness +5 doubles
    // and stops at 255: 64 becomes 128, 200 becomes 255. Contrast -5 draws values towards 128: 0
    // becomes 75 and 255 becomes 180. Temperature +5 raises red from 30 to 39, lowers blue from
    // 250 to 175 and leaves green.
    Case const kCases[] = {
        { 0, 0, 0, 0, { { { 0, 64, 128 }, { 255, 200, 10 }, { 30, 90, 250 } } } },     // identity
        { 5, 0, 0, 0, { { { 0, 128, 255 }, { 255, 255, 20 }, { 60, 180, 255 } } } },   // brightness +5
        { 0, -5, 0, 0, { { { 75, 101, 128 }, { 180, 158, 79 }, { 87, 112, 178 } } } }, // contrast -5
        { 0, 0, 0, 5, { { { 0, 64, 89 }, { 255, 200, 7 }, { 39, 90, 175 } } } },       // temperature +5
    };
    for (auto const& c : kCases) {
        auto result = x->adjustImage(*picture, c.a, c.b, c.c, c.d);
        ASSERT_NE(result, nullptr);
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(at(*result, i), c.expected[std::size_t(i)]) << c.a << c.b << c.c << c.d << " pixel " << i;
    }
}

TEST_F(FrameAdjustmentTest, SaturationMinusFiveGivesTheLuminance)
{
    auto picture = row({ { 255, 200, 10 }, { 30, 90, 250 } });
    auto result = x->adjustImage(*picture, 0, 0, -5, 0);
    ASSERT_NE(result, nullptr);
    // The weights 88, 128 and 40 add up to 256, so the division keeps white at 255. The pixels
    // give 48440 / 256 = 189 and 24160 / 256 = 94, cut to whole numbers, and all three channels
    // become that grey.
    int const l0 = (88 * 255 + 128 * 200 + 40 * 10) / 256, l1 = (88 * 30 + 128 * 90 + 40 * 250) / 256;
    EXPECT_EQ(at(*result, 0), (std::array<int, 3> { l0, l0, l0 }));
    EXPECT_EQ(at(*result, 1), (std::array<int, 3> { l1, l1, l1 }));
}

TEST_F(FrameAdjustmentTest, PaddedRowsKeepTheirStrideAndOrientation)
{
    // Rows of 3 pixels 20 bytes apart: both rows are adjusted, none read past the buffer.
    std::vector<std::uint8_t> bytes(20 * 2, 0);
    // Pixels fill 12 of the 20 bytes in a row; the other 8 stay 0.
    for (int y = 0; y < 2; ++y)
        for (int i = 0; i < 3; ++i) {
            std::uint8_t* p = &bytes[std::size_t(y * 20 + i * 4)];
            p[0] = 64, p[1] = 32, p[2] = 16, p[3] = 255;
        }
    auto picture = Image::adopt(std::move(bytes), 3, 2, 20, PixelLayout::RGBAPremultiplied, 1, graphics::ImageOrientation::Left);
    auto result = x->adjustImage(*picture, 5, 0, 0, 0);
    ASSERT_NE(result, nullptr);
    EXPECT_EQ(result->imageOrientation(), graphics::ImageOrientation::Left);
    std::vector<std::uint8_t> rgba(3 * 2 * 4);
    // The read-back uses rows of 12 bytes without padding, so the six pixels lie one after
    // another. Brightness +5 doubles 64, 32, 16 to 128, 64, 32 in both rows.
    result->readPixels({ rgba.data(), 3, 2, 12, PixelLayout::RGBAPremultiplied });
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ((std::array<int, 3> { rgba[std::size_t(i * 4)], rgba[std::size_t(i * 4 + 1)], rgba[std::size_t(i * 4 + 2)] }),
            (std::array<int, 3> { 128, 64, 32 }))
            << "pixel " << i;
}
