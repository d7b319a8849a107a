// The image utilities of X: the zoom crop and turn by position code on a four-quadrant frame,
// the hand-over to the shared blur, byte layouts and the OpenCV bridge.
#include "core/X.h"

#include <array>
#include <atomic>
#include <limits>
#include <random>
#include <thread>

#include <gtest/gtest.h>
#include <opencv2/core.hpp>

#include "core/kernels/GaussianBlur.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/WorkerPool.h"
#include "platform/graphics/GraphicsContext.h"
#include "platform/graphics/Image.h"
#include "platform/graphics/JpegCodec.h"
#include "tests/support/TestSupport.h"

using core::X;
using geometry::Size;
using graphics::Image;
using graphics::PixelLayout;

namespace {

using RGBA = std::array<int, 4>;
constexpr RGBA kRed { 255, 0, 0, 255 }, kGreen { 0, 255, 0, 255 }, kBlue { 0, 0, 255, 255 }, kWhite { 255, 255, 255, 255 },
    kYellow { 255, 255, 0, 255 };

// An 8 x 6 frame in quadrants: red top-left, green top-right, blue bottom-left, white bottom-right.
std::shared_ptr<Image> quadrantFrame()
{
    std::vector<std::uint8_t> rgbx(8 * 6 * 4);
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 8; ++x) {
            // Each quadrant is 4 wide and 3 high. The four colours all differ, so the four corner
            // pixels alone tell every turn and mirroring of the frame apart.
            RGBA c = y < 3 ? (x < 4 ? kRed : kGreen) : (x < 4 ? kBlue : kWhite);
            for (int i = 0; i < 4; ++i)
                rgbx[std::size_t((y * 8 + x) * 4 + i)] = std::uint8_t(c[std::size_t(i)]);
        }
    return Image::adopt(std::move(rgbx), 8, 6, 32, PixelLayout::RGBX);
}

// Converts the whole picture to tightly packed RGBA and picks one pixel, so pictures of different
// layouts can be compared. Each call converts everything again. x and y count from the top left
// and are not checked: they must lie inside the picture.
RGBA pixel(Image const& image, int x, int y)
{
    std::vector<std::uint8_t> rgba(std::size_t(image.width() * image.height() * 4));
    image.readPixels(
        { rgba.data(), image.width(), image.height(), std::size_t(image.width()) * 4, PixelLayout::RGBAPremultiplied });
    std::uint8_t const* p = &rgba[std::size_t((y * image.width() + x) * 4)];
    return { p[0], p[1], p[2], p[3] };
}

class ImageUtilitiesTest : public testing_support::AppTest {
protected:
    std::shared_ptr<X> x = X::create();
};

} // namespace

TEST_F(ImageUtilitiesTest, ZoomTurnsAndMirrorsByPositionCode)
{
    // The corners are those of the result. For 201, the source's bottom-left blue comes to the top
    // left, its red to the top right, its white to the bottom left and its green to the bottom
    // right, and the sides change from 8 x 6 to 6 x 8.
    const struct {
        int position;
        int width, height;
        RGBA topLeft, topRight, bottomLeft, bottomRight;
    } kCases[] = {
        { 1, 8, 6, kRed, kGreen, kBlue, kWhite },                                               // a still: not turned
        { 2, 8, 6, kRed, kGreen, kBlue, kWhite }, { 101, 8, 6, kRed, kGreen, kBlue, kWhite },   // back camera, m 1: none
        { 201, 6, 8, kBlue, kRed, kWhite, kGreen },                                             // clockwise
        { 301, 6, 8, kGreen, kWhite, kRed, kBlue },                                             // counter-clockwise
        { 401, 8, 6, kRed, kGreen, kBlue, kWhite }, { 501, 8, 6, kWhite, kBlue, kGreen, kRed }, // half a turn
        { 601, 8, 6, kRed, kGreen, kBlue, kWhite },
        { 102, 8, 6, kBlue, kWhite, kRed, kGreen }, // front camera: mirrored top-bottom
        { 202, 6, 8, kRed, kBlue, kGreen, kWhite }, // clockwise and mirrored: top-left stays
        { 302, 6, 8, kWhite, kGreen, kBlue, kRed }, // counter-clockwise and mirrored
        { 402, 8, 6, kBlue, kWhite, kRed, kGreen }, { 502, 8, 6, kGreen, kRed, kWhite, kBlue }, // mirrored left-right only
    };
    auto frame = quadrantFrame();
    for (auto const& c : kCases) {
        // The size is 6 x 8 for every code, also where the result is 8 x 6: the order of the sides
        // follows the picture, so the caller need not swap them.
        auto result = x->zoomImage(frame, 1.0, c.position, { 6, 8 }, true, false);
        ASSERT_TRUE(result) << c.position;
        ASSERT_EQ(result->width(), c.width) << c.position;
        ASSERT_EQ(result->height(), c.height) << c.position;
        int const w = c.width, h = c.height;
        EXPECT_EQ(pixel(*result, 0, 0), c.topLeft) << c.position;
        EXPECT_EQ(pixel(*result, w - 1, 0), c.topRight) << c.position;
        EXPECT_EQ(pixel(*result, 0, h - 1), c.bottomLeft) << c.position;
        EXPECT_EQ(pixel(*result, w - 1, h - 1), c.bottomRight) << c.position;
    }
}

TEST_F(ImageUtilitiesTest, ZoomReturnsTheImageItselfOnlyWhenNothingIsToDo)
{
    auto frame = quadrantFrame();
    // From the third row on, each case changes one value of the first, so a failure points to the
    // condition responsible. The second row shows two allowances at once: 1.005 still counts as no
    // zoom, while 1.01 does not, and 6 x 8 matches a frame of 8 x 6.
    const struct {
        char const* name;
        int position;
        double zoom;
        Size size;
        bool force;
        bool same;
    } kCases[] = {
        { "already the size", 1, 1.0, { 8, 6 }, false, true },
        { "size given upright", 1, 1.005, { 6, 8 }, false, true },
        { "forced", 1, 1.0, { 8, 6 }, true, false },
        { "zoom just outside", 1, 1.01, { 8, 6 }, false, false },
        { "other size", 1, 1.0, { 4, 3 }, false, false },
        { "turned code", 101, 1.0, { 8, 6 }, false, false },
    };
    // Comparing shared pointers asks whether it is the same object: a redrawn copy with equal
    // pixels counts as different.
    for (auto const& c : kCases)
        EXPECT_EQ(x->zoomImage(frame, c.zoom, c.position, c.size, c.force, false) == frame, c.same) << c.name;
    EXPECT_EQ(x->zoomImage(nullptr, 1.0, 1, { 8, 6 }, true, false), nullptr);
}

// At zoom 2 a 16 x 8 result has room for 8 x 4 source pixels, here the yellow block at columns 4
// to 11 and rows 2 to 5. A shifted centre or a smaller factor would bring red into view.
TEST_F(ImageUtilitiesTest, ZoomTwoFillsTheResultWithTheMiddleHalf)
{
    // 16 x 8: yellow in the middle half each way, red around it.
    std::vector<std::uint8_t> rgbx(16 * 8 * 4);
    for (int y = 0; y < 8; ++y)
        for (int xx = 0; xx < 16; ++xx) {
            bool const middle = xx >= 4 && xx < 12 && y >= 2 && y < 6;
            std::uint8_t* p = &rgbx[std::size_t((y * 16 + xx) * 4)];
            p[0] = 255, p[1] = middle ? 255 : 0, p[2] = 0, p[3] = 255;
        }
    auto image = Image::adopt(std::move(rgbx), 16, 8, 64, PixelLayout::RGBX);
    auto zoomed = x->zoomImage(image, 2.0, 1, { 16, 8 }, false, false);
    ASSERT_TRUE(zoomed);
    EXPECT_EQ(zoomed->width(), 16);
    for (int y = 1; y < 7; ++y)
        for (int xx = 1; xx < 15; ++xx)
            EXPECT_EQ(pixel(*zoomed, xx, y), kYellow) << xx << "," << y;
    // Yellow and red differ only in green, 255 against 0, so the green value of a corner tells how
    // much yellow it holds. Scaling may blend some red into this outer ring, which the loop above
    // leaves out.
    EXPECT_GT(pixel(*zoomed, 0, 0)[1], 128) << "the border shows hardly any red";
}

TEST_F(ImageUtilitiesTest, ZoomOnTheMainThreadServesAWorker)
{
    auto frame = quadrantFrame();
    // A plain pointer shared by two threads: the worker writes it before setting done, and the
    // test reads it only after the join, so no lock is needed.
    std::shared_ptr<Image> result;
    std::atomic<bool> done = false;
    std::thread worker([&] {
        result = x->zoomImageOnMainThread(frame, 1.0, 201, { 6, 8 }, false, true);
        done = true;
    });
    // The loop has to run before the join, as work handed to this thread is done only while the
    // loop runs. EXPECT rather than ASSERT goes on to the join after a timeout: leaving the test
    // with the thread still joinable would end the whole program.
    EXPECT_TRUE(mainLoop.loop().runUntil([&] { return done.load(); }, 10));
    worker.join();
    ASSERT_TRUE(result);
    EXPECT_EQ(result->width(), 6);
    EXPECT_EQ(pixel(*result, 0, 0), kBlue);
}

// The caller is the main thread itself and no loop is running, so a call that queued its work and
// waited for it would never return.
TEST_F(ImageUtilitiesTest, ZoomOnTheMainThreadCalledThereRunsAtOnce)
{
    auto result = x->zoomImageOnMainThread(quadrantFrame(), 1.0, 201, { 6, 8 }, true, false);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->height(), 8);
    EXPECT_EQ(pixel(*result, 0, 0), kBlue);
}

TEST_F(ImageUtilitiesTest, ZoomDrawsAPictureWithExifOrientationUpright)
{
    // The frame stored as it is, tagged to be shown turned clockwise (EXIF 6): 6 wide, 8 high.
    auto jpeg = graphics::JpegCodec::encode(*quadrantFrame()->withOrientation(graphics::ImageOrientation::Right, 1), 1.0);
    ASSERT_TRUE(jpeg.has_value());
    auto decoded = Image::fromData(jpeg.value());
    ASSERT_TRUE(decoded.has_value());
    auto tagged = decoded.value();
    ASSERT_EQ(tagged->imageOrientation(), graphics::ImageOrientation::Right);

    // Shown, the picture is 6 x 8, which matches the 8 x 6 asked for with the sides swapped.
    // Without force the tagged picture itself comes back, its orientation kept.
    EXPECT_EQ(x->zoomImage(tagged, 1.0, 1, { 8, 6 }, false, false), tagged) << "already shown at that size";
    // Forced, the drawing turns the pixels, so the result has to be tagged Up: with the old tag a
    // viewer would turn it a second time.
    auto upright = x->zoomImage(tagged, 1.0, 1, { 8, 6 }, true, false);
    ASSERT_TRUE(upright);
    EXPECT_EQ(upright->width(), 6);
    EXPECT_EQ(upright->height(), 8);
    EXPECT_EQ(upright->imageOrientation(), graphics::ImageOrientation::Up);
    // JPEG is lossy even at quality 1.0, so each channel may be off by up to 8 from the pure
    // colour.
    auto near = [](RGBA a, RGBA b) {
        for (std::size_t i = 0; i < 4; ++i)
            if (std::abs(a[i] - b[i]) > 8)
                return false;
        return true;
    };
    // Turned clockwise, the stored bottom-left blue comes to 0,0, the top-left red to 5,0, the
    // bottom-right white to 0,7 and the top-right green to 5,7.
    EXPECT_TRUE(near(pixel(*upright, 0, 0), kBlue));
    EXPECT_TRUE(near(pixel(*upright, 5, 0), kRed));
    EXPECT_TRUE(near(pixel(*upright, 0, 7), kWhite));
    EXPECT_TRUE(near(pixel(*upright, 5, 7), kGreen));

    // Raw bytes are the stored pixels: the caller keeps the orientation beside them.
    std::vector<std::uint8_t> raw(8 * 6 * 4, 0);
    x->getRawBytes(*tagged, raw.data());
    EXPECT_TRUE(near({ raw[0], raw[1], raw[2], raw[3] }, kRed));
}

TEST_F(ImageUtilitiesTest, ZoomContextsScaleTheStoredPixelsIntoTheirLayout)
{
    auto frame = quadrantFrame()->withOrientation(graphics::ImageOrientation::Right, 1); // ignored here
    // Neither the Right tag nor the code 999 turns anything: red stays top left, white bottom
    // right.
    auto colour = x->zoomImageContext(*frame, 1.0, 999, { 8, 6 });
    ASSERT_TRUE(colour);
    EXPECT_EQ(colour->layout(), PixelLayout::RGBX) << "no alpha becomes RGBX";
    EXPECT_EQ(colour->bytesPerRow(), 32u);
    EXPECT_EQ(pixel(*colour, 0, 0), kRed);
    EXPECT_EQ(pixel(*colour, 7, 5), kWhite);
    // Half of 8 x 6 is 4 x 3, which centred covers columns 2 to 5 and rows 1.5 to 4.5. Pixel 3,2
    // then draws on source columns 2 and 3 and rows 1 and 2, inside the red quadrant, while 0,0
    // lies outside the picture.
    auto half = x->zoomImageContext(*frame, 0.5, 1, { 8, 6 });
    EXPECT_EQ(pixel(*half, 0, 0), (RGBA { 0, 0, 0, 255 })) << "the border stays empty";
    EXPECT_EQ(pixel(*half, 3, 2), kRed);

    // A layout whose fourth byte is skipped first is a bitmap layout of its own and stays.
    std::vector<std::uint8_t> bgrx(8 * 6 * 4);
    frame->readPixels({ bgrx.data(), 8, 6, 32, PixelLayout::BGRX });
    auto skipFirst = x->zoomImageContext(*Image::adopt(std::move(bgrx), 8, 6, 32, PixelLayout::BGRX), 1.0, 1, { 8, 6 });
    ASSERT_TRUE(skipFirst);
    EXPECT_EQ(skipFirst->layout(), PixelLayout::BGRX);
    EXPECT_EQ(pixel(*skipFirst, 7, 0), kGreen);

    auto grey = x->zoomGrayImageContext(*frame, 1.0, 1, { 8, 6 });
    ASSERT_TRUE(grey);
    EXPECT_EQ(grey->layout(), PixelLayout::Gray);
    EXPECT_EQ(grey->bytesPerRow(), 8u);
    EXPECT_EQ(grey->bytes()[0], 77) << "red's luma";
    EXPECT_EQ(grey->bytes()[7 + 5 * 8], 255);
}

TEST_F(ImageUtilitiesTest, ByteLayoutsRoundTripThroughRawBytes)
{
    // Premultiplying scales each colour by alpha / 255: straight 200, 100, 50 at alpha 128 become
    // about 100, 50, 25. The BGRA bytes 15, 10, 5 come out in RGBA order as 5, 10, 15, and the 99
    // in RGBX gives way to 255.
    const struct {
        char const* name;
        int layoutType;
        std::array<std::uint8_t, 4> bytes;
        RGBA raw; // as getRawBytes writes it: RGBA premultiplied
    } kCases[] = {
        { "RGBX", 1, { 10, 20, 30, 99 }, { 10, 20, 30, 255 } },
        { "BGRA premultiplied", 2, { 15, 10, 5, 128 }, { 5, 10, 15, 128 } },
        { "RGBA straight", 0, { 200, 100, 50, 128 }, { 100, 50, 25, 128 } },
        { "RGBA straight, other type", 7, { 200, 100, 50, 255 }, { 200, 100, 50, 255 } },
    };
    for (auto const& c : kCases) {
        std::vector<std::uint8_t> bytes;
        for (int i = 0; i < 6; ++i) // 3 x 2 pixels
            bytes.insert(bytes.end(), c.bytes.begin(), c.bytes.end());
        for (bool copy : { false, true }) {
            auto image = copy ? x->getUIImageFromBytes2(bytes.data(), { 3, 2 }, c.layoutType)
                              : x->getUIImageFromBytes(bytes.data(), { 3, 2 }, c.layoutType);
            ASSERT_TRUE(image) << c.name;
            EXPECT_EQ(image->bitsPerPixel(), 32);
            // The filler 0x5A is 90, which is not within 1 of a value expected here, so a byte
            // that was not written makes the check fail.
            std::vector<std::uint8_t> raw(3 * 2 * 4, 0x5A);
            x->getRawBytes(*image, raw.data());
            // Byte 5 * 4 = 20 begins the last of the six pixels, so the second row must have been
            // written too. The tolerance of 1 leaves room for rounding in the premultiplying.
            for (int i = 0; i < 4; ++i)
                EXPECT_NEAR(raw[std::size_t(5 * 4 + i)], c.raw[std::size_t(i)], 1) << c.name << " byte " << i;
        }
    }
}

TEST_F(ImageUtilitiesTest, SharedBytesAreLiveAndCopiesAreNot)
{
    std::vector<std::uint8_t> bytes = { 1, 2, 3, 4, 5, 6 }; // two RGB pixels, 24 bits
    // This picture uses the vector's own memory, so bytes must outlive it and must not be resized
    // while it is in use. A row is 2 * 3 = 6 bytes long.
    auto shared = x->getUIImageFromBytes(bytes.data(), { 2, 1 }, 6, 24, 3, 1);
    auto copied = x->getUIImageFromBytes2(bytes.data(), { 2, 1 }, 6, 24, 3, 1);
    EXPECT_EQ(shared->layout(), PixelLayout::RGB);
    EXPECT_EQ(shared->imageOrientation(), graphics::ImageOrientation::Right);
    bytes[0] = 200;
    EXPECT_EQ(pixel(*shared, 0, 0)[0], 200);
    EXPECT_EQ(pixel(*copied, 0, 0)[0], 1);

    // 24-bit pictures have no bitmap layout: the buffer stays as it was, with a logged reason.
    foundation::LogCapture log;
    std::vector<std::uint8_t> raw(8, 0x5A);
    x->getRawBytes(*shared, raw.data());
    EXPECT_EQ(raw, std::vector<std::uint8_t>(8, 0x5A));
    EXPECT_TRUE(log.contains("24-bit"));
}

TEST_F(ImageUtilitiesTest, RawBytesUseThePicturesStrideUnlessPacked)
{
    std::vector<std::uint8_t> bytes(40 * 2, 0);
    for (int i = 0; i < 40; ++i)
        bytes[std::size_t(40 + i)] = i < 32 ? 255 : 0; // second row white, padding black
    auto image = x->getUIImageFromBytes(bytes.data(), { 8, 2 }, 40, 32, 0, 1);
    std::vector<std::uint8_t> unpacked(80, 0x5A), packed(64, 0x5A);
    x->getRawBytes(*image, unpacked.data(), false);
    x->getRawBytes(*image, packed.data(), true);
    // A row is 8 * 4 = 32 bytes of picture and 8 of padding. The white second row therefore starts
    // at byte 40 unpacked and at 32 packed, and the buffers need 80 and 64 bytes: a caller has to
    // size its buffer by the flag.
    EXPECT_EQ(unpacked[40], 255);
    EXPECT_EQ(unpacked[32], 0x5A) << "padding left alone";
    EXPECT_EQ(packed[32], 255);

    std::vector<std::uint8_t> grey(16, 0x5A);
    x->getRawGrayBytes(*image, grey.data());
    EXPECT_EQ(grey[0], 0);
    EXPECT_EQ(grey[8], 255);
}

namespace {
// Noise with rows of one colour at the top, so that both of the blur's methods are taken.
std::vector<std::uint8_t> patchyPicture(int height, int stride, int b, unsigned seed)
{
    std::mt19937 random(seed);
    std::vector<std::uint8_t> p(std::size_t(stride) * std::size_t(height));
    for (auto& v : p)
        v = std::uint8_t(random() % 256);
    // Overwrites the top quarter, 16 of 67 rows for instance. k % b gives each channel a constant
    // of its own, 40, 50, 60 and 70 with four channels, so neighbouring pixels there are equal.
    for (int y = 0; y < height / 4; ++y)
        for (int k = 0; k < stride; ++k)
            p[std::size_t(y * stride + k)] = std::uint8_t(40 + 10 * (k % b));
    return p;
}
} // namespace

// The blur itself is tested with the kernels; here, that X hands it over whole.
TEST_F(ImageUtilitiesTest, BlurIsTheSharedKernelOnTheProcessPool)
{
    foundation::WorkerPool alone(0);
    const struct {
        int width, height, padding, b;
        float h, v;
    } kCases[] = { { 301, 67, 0, 4, 10, 10 }, { 333, 70, 9, 3, 4, 7 }, { 64, 21, 0, 1, 2.5f, 0 } };
    for (auto const& c : kCases) {
        int const stride = c.width * c.b + c.padding;
        auto const source = patchyPicture(c.height, stride, c.b, unsigned(c.width));
        // Both outputs start with the same filler and are compared in full, padding included, so a
        // write into the padding by only one of the two calls shows up.
        std::vector<std::uint8_t> expected(source.size(), 0x5A), dst(source.size(), 0x5A);
        ASSERT_TRUE(core::kernels::gaussianBlur({ source.data(), c.width, c.height, std::size_t(stride), c.b },
            { expected.data(), c.width, c.height, std::size_t(stride), c.b }, { c.h, c.v }, alone)
                        .has_value());
        x->doGaussianBlur(source.data(), dst.data(), c.h, c.v, c.b, c.width, c.height, stride);
        EXPECT_EQ(dst, expected) << c.width << " x " << c.height;
        // The call without a stride takes the rows as packed, so it can be compared only where
        // there is no padding.
        if (c.padding == 0) {
            std::vector<std::uint8_t> packed(source.size(), 0x5A);
            x->doGaussianBlur(source.data(), packed.data(), c.h, c.v, c.b, c.width, c.height);
            EXPECT_EQ(packed, expected) << c.width << " x " << c.height << " packed";
        }
    }
}

TEST_F(ImageUtilitiesTest, BlursOnSeveralThreadsAtOnceKeepTheirResults)
{
    int const width = 320, height = 120, b = 4;
    auto source = patchyPicture(height, width * b, b, 11);
    std::vector<std::uint8_t> expected(source.size(), 0);
    x->doGaussianBlur(source.data(), expected.data(), 7, 7, b, width, height);
    std::atomic<int> mismatches = 0;
    std::vector<std::thread> callers;
    for (int t = 0; t < 4; ++t)
        callers.emplace_back([&] {
            for (int round = 0; round < 5; ++round) {
                std::vector<std::uint8_t> dst(source.size(), 0);
                x->doGaussianBlur(source.data(), dst.data(), 7, 7, b, width, height);
                // The comparison yields 0 or 1, added atomically. The 4 * 5 = 20 rounds are
                // counted here and judged once, after the threads have joined.
                mismatches += dst != expected;
            }
        });
    for (auto& caller : callers)
        caller.join();
    EXPECT_EQ(mismatches, 0);
}

TEST_F(ImageUtilitiesTest, BlurThatCannotBeDoneIsLoggedAndTouchesNothing)
{
    std::vector<std::uint8_t> source(64, 9), dst(64, 0x5A);
    foundation::LogCapture log;
    // A row of 4 pixels with 4 bytes each takes 16 bytes, so with a stride of 15 each row would
    // begin inside the one before it.
    x->doGaussianBlur(source.data(), dst.data(), 2, 2, 4, 4, 4, 15);
    x->doGaussianBlur(source.data(), dst.data(), 2, 2, 4, 4, 4, -16);
    EXPECT_TRUE(log.contains("rows that overlap"));
    x->doGaussianBlur(source.data(), dst.data(), 60000, 0, 4, 4, 4, 16);
    // The lowest int is a power of two and so exact as a float. Its magnitude does not fit an int,
    // so the limit has to be checked before a change of sign could overflow.
    x->doGaussianBlur(source.data(), dst.data(), 2, float(std::numeric_limits<int>::min()), 4, 4, 4, 16);
    EXPECT_TRUE(log.contains("beyond 40000"));
    x->doGaussianBlur(nullptr, dst.data(), 2, 2, 4, 4, 4, 16);
    EXPECT_TRUE(log.contains("no buffer"));
    EXPECT_EQ(dst, std::vector<std::uint8_t>(64, 0x5A));
    // A single row's stride is not used, negative or not.
    x->doGaussianBlur(source.data(), dst.data(), 2, 2, 4, 4, 1, -1);
    EXPECT_NE(dst, std::vector<std::uint8_t>(64, 0x5A));
}

// Regression: a picture too wide for a drawing surface gave a blank result, which the upright
// rewrite of an original would then have stored over the photograph.
TEST_F(ImageUtilitiesTest, ZoomOfAPictureTooLargeToDrawGivesNothing)
{
    // Only the source's width is out of range: 40000 x 2 takes no more than 320000 bytes, and the
    // result asked for is a small 400 x 20. The refusal therefore hangs on neither memory nor the
    // target size.
    std::vector<std::uint8_t> px(std::size_t(40000) * 2 * 4, 0x80);
    auto wide = graphics::Image::adopt(std::move(px), 40000, 2, 40000 * 4, graphics::PixelLayout::BGRAPremultiplied);
    ASSERT_TRUE(wide);
    foundation::LogCapture log;
    EXPECT_EQ(x->zoomImage(wide, 1.0, 1, { 400, 20 }, true, false), nullptr);
    EXPECT_TRUE(log.contains("too large to draw"));
}

TEST_F(ImageUtilitiesTest, OpenCvBridgeKeepsChannelOrder)
{
    auto frame = quadrantFrame();
    auto mat = x->CreateIplImageFromUIImage(*frame, 4);
    ASSERT_TRUE(mat);
    EXPECT_EQ(mat->channels(), 3);
    EXPECT_EQ(mat->cols, 8);
    EXPECT_EQ(mat->rows, 6);
    EXPECT_EQ(mat->at<cv::Vec3b>(0, 0), cv::Vec3b(0, 0, 255)) << "red, in B, G, R order, top row first";
    EXPECT_EQ(mat->at<cv::Vec3b>(0, 7), cv::Vec3b(0, 255, 0));
    EXPECT_EQ(mat->at<cv::Vec3b>(5, 0), cv::Vec3b(255, 0, 0));

    // Back to a picture, the bytes keep their order: B, G, R read as R, G, B.
    auto back = x->UIImageFromIplImage(*mat);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->layout(), PixelLayout::RGB);
    EXPECT_EQ(back->bytesPerRow(), mat->step);
    EXPECT_EQ(pixel(*back, 0, 0), kBlue);

    const struct {
        int type;
        PixelLayout layout;
        RGBA first;
    } kCases[] = {
        { CV_8UC1, PixelLayout::Gray, { 10, 10, 10, 255 } }, { CV_8UC3, PixelLayout::RGB, { 10, 20, 30, 255 } },
        { CV_8UC4, PixelLayout::RGBX, { 10, 20, 30, 255 } }, // the fourth byte is ignored
    };
    for (auto const& c : kCases) {
        // The scalar fills as many channels as the type has: only 10 for one channel, all four
        // values for CV_8UC4. The fourth is 0, so an alpha wrongly taken from it would not read
        // 255.
        cv::Mat m(2, 3, c.type, cv::Scalar(10, 20, 30, 0));
        auto image = x->UIImageFromIplImage(m);
        ASSERT_TRUE(image);
        EXPECT_EQ(image->layout(), c.layout);
        EXPECT_EQ(image->bitsPerPixel(), 8 * m.channels());
        // Pixel 2,1 is the last of the 3 x 2, so it comes out right only if the row length was
        // taken over correctly.
        EXPECT_EQ(pixel(*image, 2, 1), c.first);
    }
    EXPECT_EQ(x->UIImageFromIplImage(cv::Mat(2, 2, CV_32FC1)), nullptr);
    EXPECT_EQ(x->UIImageFromIplImage(cv::Mat()), nullptr);
}

TEST_F(ImageUtilitiesTest, OpenCvImageOfAPictureNoBitmapCanHoldIsNullNotUninitialised)
{
    // Wider than any bitmap context: the drawing fails, so there is no image to hand out.
    int const width = 33000;
    // One row of 33000 * 4 = 132000 bytes is ordinary in memory, so creating the picture succeeds
    // and only the drawing can fail.
    auto wide = Image::adopt(std::vector<std::uint8_t>(std::size_t(width) * 4, 200), width, 1, std::size_t(width) * 4,
        PixelLayout::RGBX);
    ASSERT_TRUE(wide);
    foundation::LogCapture log;
    for (int channels : { 1, 3, 4 })
        EXPECT_EQ(x->CreateIplImageFromUIImage(*wide, channels), nullptr) << channels;
}

TEST_F(ImageUtilitiesTest, SizesTakeTheirIntegerPartAndOnesBelowAPixelMakeNothing)
{
    // Converting NaN or a number as large as 1e12 to int is undefined in C++, so these sizes have
    // to be refused while they are still doubles.
    double const nan = std::nan(""), huge = 1e12;
    // Fractions are cut off, not rounded: 8.9 gives 8 and 6.999 gives 6, while 0.99 gives 0 and so
    // no picture. One bad side is enough, even beside a good one.
    const struct {
        Size size;
        int width, height; // 0: no picture
    } kCases[] = {
        { { 8.9, 6.9 }, 8, 6 },
        { { 8, 6.999 }, 8, 6 },
        { { 0.99, 6 }, 0, 0 },
        { { 0, 6 }, 0, 0 },
        { { -8, -6 }, 0, 0 },
        { { nan, 6 }, 0, 0 },
        { { huge, 6 }, 0, 0 },
        { { huge, huge }, 0, 0 },
        { { 8, -huge }, 0, 0 },
    };
    auto frame = quadrantFrame();
    std::vector<std::uint8_t> bytes(8 * 6 * 4, 90);
    foundation::LogCapture log;
    for (auto const& c : kCases) {
        std::string const name = std::to_string(c.size.width) + " x " + std::to_string(c.size.height);
        // Each size goes through all five operations. The operation number in a failure message is
        // the position in this list, from 0 for zoomImage to 4 for getUIImageFromBytes2.
        std::shared_ptr<Image> const made[] = {
            x->zoomImage(frame, 1.0, 1, c.size, true, false),
            x->zoomImageContext(*frame, 1.0, 1, c.size),
            x->zoomGrayImageContext(*frame, 1.0, 1, c.size),
            x->getUIImageFromBytes(bytes.data(), c.size, 1),
            x->getUIImageFromBytes2(bytes.data(), c.size, 1),
        };
        for (std::size_t i = 0; i < std::size(made); ++i) {
            if (c.width == 0) {
                EXPECT_EQ(made[i], nullptr) << name << ", operation " << i;
                continue;
            }
            ASSERT_TRUE(made[i]) << name << ", operation " << i;
            EXPECT_EQ(made[i]->width(), c.width) << name << ", operation " << i;
            EXPECT_EQ(made[i]->height(), c.height) << name << ", operation " << i;
        }
    }
}
