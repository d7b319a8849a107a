// Slow shutter: the weights and exposure tables, the GL preview's frame, the turn on the
// processor, and the three modes accumulating on the GL view, read back.
#include "camera/engine/SlowShutter.h"

#include <cmath>
#include <cstring>
#include <thread>

#include <gtest/gtest.h>

#include "platform/capture/SampleBuffer.h"
#include "platform/foundation/Log.h"
#include "platform/gles/Context.h"
#include "platform/ui/Device.h"
#include "tests/platform/gles/GLTestSupport.h"
#include "tests/support/TestSupport.h"

namespace {

using namespace camera::engine;

// The weight is one over the number of frames the exposure time holds at the given rate, kept
// between 0.04 and 1. The two tables are then read back entry by entry.
TEST(SlowShutterTablesTest, WeightsAndFactors)
{
    // Index 4 is a time of 1, so 15 frames a second give 15 frames and each weighs 1/15.
    EXPECT_FLOAT_EQ(slowShutterWeight(slowShutterTime(4), 15), 1.0f / 15);
    EXPECT_FLOAT_EQ(slowShutterWeight(slowShutterTime(4), 30), 0.04f) << "1/30 raised to 0.04";
    // Index 0 is 0.075, which holds 1.125 frames at 15 a second, hence 1 / 1.125 or about 0.889.
    EXPECT_NEAR(slowShutterWeight(slowShutterTime(0), 15), 1 / 1.125, 1e-6);
    // 0.01 at 15 a second is only 0.15 of a frame. The plain quotient would be about 6.7, so the
    // weight stops at 1.
    EXPECT_FLOAT_EQ(slowShutterWeight(0.01f, 15), 1.0f);
    // The factor at index 5 is 1/32, yet the alpha comes out at 0.0625, twice that. At index 2 the
    // factor 0.25 passes through unchanged.
    EXPECT_FLOAT_EQ(lightTrailAlpha(slowShutterExposureFactor(5)), 0.0625f);
    EXPECT_FLOAT_EQ(lightTrailAlpha(slowShutterExposureFactor(2)), 0.25f);
    // The times double from index 1 to index 5, and the last two indexes share 25.
    float const times[] = { 0.075f, 0.125f, 0.25f, 0.5f, 1, 2, 25, 25 };
    for (int i = 0; i < 8; ++i)
        EXPECT_FLOAT_EQ(slowShutterTime(i), times[i]) << i;
    // The factors halve down to 1/64 at index 6. Index 7 returns to 1, the same answer an index
    // below the table gets.
    float const factors[] = { 1, 0.5f, 0.25f, 0.125f, 0.0625f, 1 / 32.0f, 1 / 64.0f, 1 };
    for (int i = 0; i < 8; ++i)
        EXPECT_FLOAT_EQ(slowShutterExposureFactor(i), factors[i]) << i;
    EXPECT_FLOAT_EQ(slowShutterExposureFactor(-1), 1);
}

// Checks where the preview sits on a 320 x 480 screen with a 54 high bar, for both buffer sizes,
// with and without rotation and panscan.
TEST(SlowShutterPreviewFrameTest, Cases)
{
    // The first four fields go into previewFrameFor, the last three are what must come out.
    struct Case {
        geometry::Size aux;
        bool rotates;
        int orientation;
        bool panscan;
        geometry::Rect frame;
        int glWidth, glHeight;
    };
    // A buffer 864 high makes the frame taller than the GL size by 864/852: 426 becomes 432, 480
    // becomes 487 and 354 becomes 359. In the turned cases without panscan the width is 320 - 54 =
    // 266, and y = (480 - 354) / 2 = 63. Orientation 3 adds 54 to x where orientation 4 does not,
    // so the panscan x is 7 for one and 133 - 180 = -47 for the other.
    Case const cases[] = {
        { { 640, 864 }, false, 1, false, { 0, 0, 320, 432 }, 320, 426 }, // 426 + 6 for the padded rows
        { { 360, 480 }, false, 3, true, { 0, 0, 320, 426 }, 320, 426 },  // no rotation: portrait
        { { 360, 480 }, true, 2, false, { 0, 54, 320, 426 }, 320, 426 },
        { { 360, 480 }, true, 3, true, { 7, 0, 360, 480 }, 360, 480 }, // x = 133 - 180 + 54
        { { 640, 864 }, true, 4, true, { -47, 0, 360, 487 }, 360, 480 },
        { { 640, 864 }, true, 3, false, { 54, 63, 266, 359 }, 266, 354 },
        { { 360, 480 }, true, 4, false, { 0, 63, 266, 354 }, 266, 354 },
    };
    for (auto const& c : cases) {
        auto out = previewFrameFor({ c.aux, 320, 480, 54, c.rotates, c.orientation, c.panscan });
        EXPECT_EQ(out.frame, c.frame) << c.orientation << " " << c.panscan;
        EXPECT_EQ(out.glWidth, c.glWidth);
        EXPECT_EQ(out.glHeight, c.glHeight);
        // The framebuffer keeps the size of the buffer passed in, whatever the orientation or the
        // fit on screen.
        EXPECT_EQ(out.fboWidth, int(c.aux.width));
        EXPECT_EQ(out.fboHeight, int(c.aux.height));
    }
}

// Marks every pixel with its own value, turns the frame for each camera and looks each mark up at
// its new place. The turn also swaps the first and third bytes, so BGRA comes out as RGBA.
TEST(SlowShutterTurnTest, BackAndFrontCameraOnAMarkedCorner)
{
    // Landscape: 2 rows (FBO_WIDTH) of 3 pixels (FBO_HEIGHT), BGRA; pixel (f, i) has B = 10 f + i.
    int const fw = 2, fh = 3;
    std::vector<std::uint8_t> landscape(fw * fh * 4);
    for (int f = 0; f < fw; ++f)
        for (int i = 0; i < fh; ++i) {
            // A landscape row is fh pixels long, so pixel (1, 2) is number 1 * 3 + 2 = 5 and
            // carries B = 12.
            auto* p = &landscape[(f * fh + i) * 4];
            p[0] = std::uint8_t(10 * f + i), p[1] = 100, p[2] = 200, p[3] = 7;
        }
    std::vector<std::uint8_t> portrait(landscape.size());
    for (bool back : { true, false }) {
        turnFrameUpright(landscape.data(), portrait.data(), fw, fh, back);
        for (int f = 0; f < fw; ++f)
            for (int i = 0; i < fh; ++i) {
                // The landscape row becomes the portrait column, counted from the right for the
                // back camera. Pixel (1, 2) lands in row 2, at column 0 for the back camera and
                // column 1 for the front.
                int const column = back ? fw - 1 - f : f;
                auto const* p = &portrait[(i * fw + column) * 4];
                EXPECT_EQ(p[0], 200) << "R first";
                EXPECT_EQ(p[1], 100);
                EXPECT_EQ(p[2], 10 * f + i);
                EXPECT_EQ(p[3], 7) << "the fourth byte kept";
            }
    }
    // The landscape frame's first pixel lands top right for the back camera, top left for the front.
    turnFrameUpright(landscape.data(), portrait.data(), fw, fh, true);
    // Byte 2 of a portrait pixel is blue. Only landscape pixel (0, 0) has a blue of 0, so finding
    // 0 here identifies it.
    EXPECT_EQ(portrait[(0 * fw + 1) * 4 + 2], 0);
    turnFrameUpright(landscape.data(), portrait.data(), fw, fh, false);
    EXPECT_EQ(portrait[2], 0);
}

// Landscape frames of w x h in rows of 64-byte multiples (16 pixels), or of the stride given.
std::shared_ptr<capture::PixelBuffer> frameOf(int w, int h, std::uint8_t v, std::size_t stride = 0)
{
    // A stride of 0 stands for w * 4. The loops below use the buffer's own bytesPerRow, not the
    // value asked for.
    auto frame = capture::PixelBuffer::create(w, h, stride ? stride : std::size_t(w) * 4);
    std::memset(frame->baseAddress(), v, frame->dataSize());
    // The memset also wrote v into the fourth byte, so it is set back to 255 here, padding pixels
    // included.
    for (int y = 0; y < h; ++y)
        for (std::size_t x = 0; x < frame->bytesPerRow() / 4; ++x)
            frame->baseAddress()[y * frame->bytesPerRow() + x * 4 + 3] = 255;
    return frame;
}

// Shared set-up for the tests that really draw: a hidden GL view, an accumulator on it and a main
// loop the test advances by hand.
class SlowShutterGLTest : public ::testing::Test {
protected:
    void SetUp() override { QUILLO_SKIP_WITHOUT_EGL(); }
    // The current context belongs to the thread and would otherwise still be set when the next
    // test starts.
    void TearDown() override { gles::Context::setCurrent(nullptr); }

    // A slow-shutter view with a portrait accumulation of w x h.
    std::shared_ptr<SlowShutterAccumulator> make(int w, int h)
    {
        // The view's frame is in points while w and h are pixels, so at a scale of 2 a 4 x 16
        // accumulation gets a 2 x 8 frame.
        double const scale = ui::Screen::main().scale();
        geometry::Rect const frame { 0, 0, w / scale, h / scale };
        view = EAGLView::initWithFrame(frame, frame.size, { double(w), double(h) }, EAGLView::kRGBA8, 0, true, 1);
        EXPECT_TRUE(view);
        // An ASSERT cannot be used in a function that returns a value, so null is returned and
        // each test asserts on the result.
        if (!view)
            return nullptr;
        auto made = SlowShutterAccumulator::create(view);
        EXPECT_TRUE(view->isHidden());
        return made;
    }

    // Members are destroyed in reverse order, so the view goes before the main loop, and the loop
    // before the temporary home.
    testing_support::TempHome home;
    testing_support::VirtualLoop mainLoop;
    std::shared_ptr<EAGLView> view;
};

// Mode 0 blends each frame over the accumulated picture by its weight, so constant frames climb
// towards their value without reaching it.
TEST_F(SlowShutterGLTest, AutoOfConstantFramesApproachesTheValue)
{
    auto acc = make(4, 16);
    ASSERT_TRUE(acc);
    float const w = 0.25f;
    int const v = 200;
    acc->start(0, w, 1, true);
    acc->setCapturing(true);
    auto frame = frameOf(16, 4, std::uint8_t(v));
    for (int n = 1; n <= 6; ++n) {
        // stop() comes before the last update: that update is still accepted and counted, and
        // capturing is off once it returns.
        if (n == 6)
            acc->stop();
        ASSERT_TRUE(acc->update(*frame));
        EXPECT_EQ(acc->frameCount(), n);
    }
    EXPECT_FALSE(acc->capturing());
    // The final bytes are read back by work queued on the main loop, so they are looked at only
    // after it has run.
    mainLoop.advance(0);
    // Six updates amount to five weighted steps from black: 200 * (1 - 0.75^5) is about 152.5. A
    // sixth step would give about 164, well outside the tolerance of 3.
    double const expected = v * (1 - std::pow(1 - w, 5));
    for (std::size_t i = 0; i < acc->finalBytes().size(); i += 4)
        for (int ch = 0; ch < 3; ++ch)
            ASSERT_NEAR(acc->finalBytes()[i + ch], expected, 3) << i;
}

// Mode 1 adds frames scaled by the exposure factor, so two frames of 120 at one half give 60 + 60
// = 120.
TEST_F(SlowShutterGLTest, SumAtOneHalfOverTwoFramesGivesTheValue)
{
    auto acc = make(4, 16);
    ASSERT_TRUE(acc);
    acc->start(1, 1, slowShutterExposureFactor(1), true);
    acc->setCapturing(true);
    auto frame = frameOf(16, 4, 120);
    ASSERT_TRUE(acc->update(*frame));
    acc->stop();
    ASSERT_TRUE(acc->update(*frame));
    int finished = 0;
    // Setting the callback after the last update is early enough, because finishing waits for the
    // main loop to run.
    acc->setOnFinished([&] { ++finished; });
    // make() left the view hidden. It is shown here so that the hiding at the end can be observed.
    view->setHidden(false);
    mainLoop.advance(0);
    EXPECT_EQ(finished, 1);
    EXPECT_TRUE(view->isHidden()) << "hidden after the read-back";
    for (std::size_t i = 0; i < acc->finalBytes().size(); i += 4)
        for (int ch = 0; ch < 3; ++ch)
            ASSERT_NEAR(acc->finalBytes()[i + ch], 120, 1);
}

// Mode 2 keeps the brightest value seen at each pixel, so the dot stays wherever it has been
// although later frames are black there.
TEST_F(SlowShutterGLTest, LightTrailKeepsAMovingDot)
{
    // Keeping the maximum depends on this extension, and the test has nothing to check without it.
    if (!gles::Context::create().value()->extensions().blendMinmax)
        GTEST_SKIP() << "no GL_EXT_blend_minmax";
    auto acc = make(4, 16);
    ASSERT_TRUE(acc);
    acc->start(2, 1, slowShutterExposureFactor(0), true);
    acc->setCapturing(true);
    // A white dot moving along the first landscape row: x = 0, 2, 4.
    for (int x : { 0, 2, 4 }) {
        auto frame = frameOf(16, 4, 0);
        // Three bytes turn the pixel white and leave its fourth byte at the 255 set by frameOf.
        std::memset(frame->baseAddress() + x * 4, 255, 3);
        if (x == 4)
            acc->stop();
        ASSERT_TRUE(acc->update(*frame));
    }
    mainLoop.advance(0);
    // Landscape row 0 is the portrait's right column (back camera); x is the portrait row.
    auto at = [&](int row, int col) { return acc->finalBytes()[(row * 4 + col) * 4]; };
    for (int row = 0; row < 16; ++row)
        for (int col = 0; col < 4; ++col) {
            // The dots at x = 0, 2 and 4 must be in portrait rows 0, 2 and 4 of column 3, with
            // black everywhere else.
            bool const dot = col == 3 && row % 2 == 0 && row <= 4;
            EXPECT_EQ(at(row, col), dot ? 255 : 0) << row << " " << col;
        }
}

// Every pixel says where it is; the 12 padding texels of a row are magenta.
std::shared_ptr<capture::PixelBuffer> codedFrame(int w, int h, std::size_t stride)
{
    auto frame = capture::PixelBuffer::create(w, h, stride);
    for (int y = 0; y < h; ++y)
        for (std::size_t x = 0; x < stride / 4; ++x) {
            // Positions go beyond 255, so red holds the high parts: x = 600, y = 300 gives B = 88,
            // G = 44 and R = 2 * 64 + 1 * 16 = 144. The largest red here is 3 * 64 + 2 * 16 = 224,
            // which still fits a byte.
            auto* p = frame->baseAddress() + y * stride + x * 4;
            if (int(x) < w)
                p[0] = std::uint8_t(x % 256), p[1] = std::uint8_t(y % 256), p[2] = std::uint8_t(x / 256 * 64 + y / 256 * 16);
            else
                p[0] = 255, p[1] = 0, p[2] = 255;
            p[3] = 255;
        }
    return frame;
}

// A row of 3456 bytes is 864 pixels, 12 more than the picture's 852. The portrait buffer is 864
// high and takes the padding too, so no pixel is scaled or shifted.
TEST_F(SlowShutterGLTest, AFrameOf852InRowsOf864FillsThePortraitBufferExactly)
{
    auto acc = make(640, 864);
    ASSERT_TRUE(acc);
    acc->start(1, 1, 1, true);
    acc->setCapturing(true);
    auto coded = codedFrame(852, 640, 3456);
    ASSERT_TRUE(acc->update(*coded));
    acc->stop();
    // Adding black at factor 1 leaves the coded frame as the sum. It also makes the first and last
    // frames differ, so mixing them up would show.
    auto black = frameOf(852, 640, 0, 3456);
    ASSERT_TRUE(acc->update(*black));
    mainLoop.advance(0);
    int wrongFinal = 0, wrongFirst = 0, wrongLast = 0;
    for (int row = 0; row < 864; ++row)
        for (int col = 0; col < 640; ++col) {
            // Undoes the back camera's turn: portrait row r, column c comes from landscape x = r,
            // y = 639 - c.
            int const x = row, y = 639 - col;
            // Rows 852 to 863 come from the padding and must be magenta.
            int er = 255, eg = 0, eb = 255;
            if (x < 852)
                eb = x % 256, eg = y % 256, er = x / 256 * 64 + y / 256 * 16;
            std::size_t const at = (std::size_t(row) * 640 + col) * 4;
            auto const& fin = acc->finalBytes();
            auto const& first = acc->firstFrameBytes();
            // Wrong pixels are counted and checked once at the end, since a failure for each of
            // 552960 pixels would flood the output.
            wrongFinal += fin[at] != er || fin[at + 1] != eg || fin[at + 2] != eb;
            wrongFirst += first[at] != er || first[at + 1] != eg || first[at + 2] != eb;
            wrongLast += acc->lastFrameBytes()[at] != 0;
        }
    EXPECT_EQ(wrongFinal, 0);
    EXPECT_EQ(wrongFirst, 0);
    EXPECT_EQ(wrongLast, 0);
}

TEST_F(SlowShutterGLTest, AFrameOfAnotherSizeIsIgnoredWithALogLine)
{
    auto acc = make(4, 16);
    ASSERT_TRUE(acc);
    acc->start(0, 0.5f, 1, true);
    acc->setCapturing(true);
    foundation::LogCapture log;
    struct Case {
        int w, h;
        std::size_t stride;
    };
    // The 4 x 16 portrait needs 4 rows of 16 pixels. The last case has that size but rows of 32
    // pixels, so the stride counts as well.
    for (auto c : { Case { 16, 5, 64 }, Case { 32, 4, 128 }, Case { 16, 3, 64 }, Case { 20, 4, 0 }, Case { 16, 4, 128 } }) {
        auto frame = frameOf(c.w, c.h, 9, c.stride);
        EXPECT_FALSE(acc->update(*frame)) << c.w << " x " << c.h;
    }
    EXPECT_EQ(acc->frameCount(), 0);
    EXPECT_TRUE(log.contains("ignored"));
    // Refused frames leave the exposure as it was: the next fitting one is accepted and counted as
    // the first.
    auto fits = frameOf(16, 4, 9);
    EXPECT_TRUE(acc->update(*fits));
    EXPECT_EQ(acc->frameCount(), 1);
}

TEST_F(SlowShutterGLTest, AFrameHandedOverOutsideCapturingOrAfterDestroyDoesNothing)
{
    auto acc = make(4, 16);
    ASSERT_TRUE(acc);
    acc->start(0, 0.5f, 1, true);
    auto frame = frameOf(16, 4, 50);
    acc->handOver(frame); // not capturing yet
    EXPECT_EQ(acc->frameCount(), 0);

    // The queue hands a frame over while main ends the exposure: the queue waits for main,
    // main never waits for the queue, and the late frame touches nothing.
    acc->setCapturing(true);
    // Written by the queue thread and polled by main, so it has to be atomic.
    std::atomic<bool> done { false };
    std::thread queue([&] {
        acc->handOver(frame);
        done = true;
    });
    acc->destroy();
    EXPECT_TRUE(acc->finalBytes().empty());
    // The loop has to run before the join: a hand-over waiting for main would otherwise never
    // return, and join would block for good.
    while (!done)
        mainLoop.advance(0);
    queue.join();
    // Whether the thread reached handOver before or after destroy(), the count must be 0.
    EXPECT_EQ(acc->frameCount(), 0);
    EXPECT_FALSE(acc->update(*frame));
    acc->handOver(frame);
    EXPECT_EQ(acc->frameCount(), 0);
}

TEST_F(SlowShutterGLTest, HandOverWaitsForTheUpdateOnMainAndAPendingShowHappensThere)
{
    auto acc = make(4, 16);
    ASSERT_TRUE(acc);
    acc->start(0, 0.5f, 1, true);
    acc->setCapturing(true);
    // Asks for the view to be shown with the next update. The request is used up there, so the
    // flag is false again at the end.
    view->setShowAfterUpdating(true);
    auto frame = frameOf(16, 4, 50);
    std::atomic<bool> done { false };
    std::thread queue([&] {
        acc->handOver(frame);
        done = true;
    });
    while (!done)
        mainLoop.advance(0);
    queue.join();
    // handOver returns only once its update has run on main, so the frame is already counted when
    // done is set.
    EXPECT_EQ(acc->frameCount(), 1);
    EXPECT_FALSE(view->isHidden());
    EXPECT_FALSE(view->showAfterUpdating());
}

} // namespace
