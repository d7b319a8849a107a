// The controller's live adjusted preview: the GL view built for it, the queue's hand-over that
// draws only a shown view or one with a pending show, and the view destroyed.
#include <cstring>
#include <thread>

#include <gtest/gtest.h>

#include "camera/engine/CamViewController.h"
#include "camera/engine/EAGLView.h"
#include "camera/engine/GLViewVisibility.h"
#include "platform/capture/SampleBuffer.h"
#include "platform/gles/Context.h"
#include "platform/gles/GLLayer.h"
#include "platform/graphics/Image.h"
#include "tests/camera/engine/EngineFixture.h"
#include "tests/platform/gles/GLTestSupport.h"

namespace {

using camera::engine::CamViewController;

// Runs the controller against a real GL context. A test builds the GL view itself, then passes
// frames from a second thread while its own thread plays main.
class LivePreviewTest : public testing_support::engine::EngineTest {
protected:
    void SetUp() override
    {
        QUILLO_SKIP_WITHOUT_EGL();
        EngineTest::SetUp();
        linkScreen();
        controller = CamViewController::create();
        // Called for its effect, not its result: the controller's view has to exist, since the GL
        // view is later found as its subview.
        controller->view();
    }
    void TearDown() override
    {
        // The controller goes first, while the GL context is still current and the base fixture
        // still stands; the context is let go only after that.
        controller.reset();
        gles::Context::setCurrent(nullptr);
        EngineTest::TearDown();
    }

    // A landscape frame filling the off-screen buffer, grey v, opaque.
    std::shared_ptr<capture::SampleBuffer> frame(std::uint8_t v)
    {
        // Height and width are swapped on purpose, because auxSize is upright and the frame is
        // landscape. An auxSize of 480 by 640 gives a buffer 640 wide and 480 high, with rows of
        // 2560 bytes.
        auto aux = controller->auxSize();
        auto pixels = capture::PixelBuffer::create(int(aux.height), int(aux.width), std::size_t(aux.height) * 4);
        std::memset(pixels->baseAddress(), v, pixels->dataSize());
        // The memset also wrote v into the alpha bytes, so every fourth byte, from index 3, is put
        // back to 255.
        for (std::size_t i = 3; i < pixels->dataSize(); i += 4)
            pixels->baseAddress()[i] = 255;
        return capture::SampleBuffer::makeFrame(pixels, capture::MediaTime::make(0, 30));
    }

    // The hand-over as the camera queue makes it, with main running until it is done.
    void handOver(std::shared_ptr<capture::SampleBuffer> const& buffer)
    {
        std::atomic<bool> done { false };
        // Joining at once would hang if the hand-over waits for work on main. The loop keeps main
        // turning, and done is set last, so the join that follows has next to nothing to wait for.
        std::thread queue([&] {
            controller->captureVideoDataForAdjustmentsWithSampleBuffer(buffer);
            done = true;
        });
        while (!done)
            mainLoop.advance(0);
        queue.join();
    }

    std::shared_ptr<CamViewController> controller;
};

TEST_F(LivePreviewTest, AHiddenViewDrawsOnlyOnceAShowIsPendingAndDestroyingEndsIt)
{
    screen.brightnessValue = 5;
    controller->createNormalOpenGL();
    auto view = x->glView();
    ASSERT_TRUE(view && view->hasContext());
    EXPECT_EQ(view->openGLType(), 2);
    EXPECT_EQ(view->texWidth(), int(controller->auxSize().width));
    EXPECT_EQ(view->superview(), controller->view().get());
    EXPECT_TRUE(controller->openGLExists());
    auto* layer = view->glLayer();
    // Building the view may already have presented, so the later checks count from here and not
    // from zero.
    auto const presentsAtStart = layer->presentCount();

    view->setHidden(true);
    handOver(frame(100));
    EXPECT_EQ(layer->presentCount(), presentsAtStart) << "hidden, no show pending: not drawn";

    camera::engine::showGLView(x.get());
    handOver(frame(100));
    EXPECT_EQ(layer->presentCount(), presentsAtStart + 1);
    EXPECT_FALSE(view->isHidden());
    auto contents = view->layer().contents();
    ASSERT_TRUE(contents);
    // The centre pixel: half the height in rows of bytesPerRow, then half the width at 4 bytes a
    // pixel.
    auto const* p = contents->bytes() + std::size_t(contents->height() / 2) * contents->bytesPerRow()
        + std::size_t(contents->width() / 2) * 4;
    // The frame's grey is 100 and the expected value is 100 * 2 = 200, below 255, so nothing is
    // clipped.
    EXPECT_NEAR(p[0], 200, 2) << "brightness +5 doubles";

    controller->destroyOpenGL();
    EXPECT_FALSE(x->glView());
    // view and layer are read after destroyOpenGL has cleared the controller's side, so the test
    // depends on its own hold on the view.
    EXPECT_EQ(view->superview(), nullptr);
    handOver(frame(100)); // no view: nothing
    EXPECT_EQ(layer->presentCount(), presentsAtStart + 1);
}

} // namespace

namespace {

using LivePreviewSlowShutterTest = LivePreviewTest;

// The alias gives these tests their own suite name on the same fixture. The order matters: create
// the view, start, let the delay pass, send frames, stop, send the closing frame.
TEST_F(LivePreviewSlowShutterTest, AnExposureAccumulatesReadsBackAndLeavingMidwayStopsIt)
{
    x->setSetting(1, "SlowShutterMode");
    x->setSetting(0, "SlowShutterExp");
    controller->createSlowShutterOpenGL();
    auto view = x->glView();
    ASSERT_TRUE(view && view->hasContext());
    EXPECT_EQ(view->openGLType(), 1);
    EXPECT_TRUE(view->isHidden());
    controller->startSlowShutter();
    handOver(frame(60)); // before capturing starts: ignored
    EXPECT_FALSE(controller->slowShutterCapturing());
    // Capturing starts some time after startSlowShutter, and 0.3 s is enough for it. The view,
    // hidden when built, is shown by then.
    mainLoop.advance(0.3);
    EXPECT_FALSE(view->isHidden());

    // Works as handOver does, but enters through captureVideoDataWithSampleBuffer, the way in for
    // frames that are accumulated.
    auto const send = [&](std::uint8_t v) {
        std::atomic<bool> done { false };
        std::thread queue([&] {
            controller->captureVideoDataWithSampleBuffer(frame(v));
            done = true;
        });
        while (!done)
            mainLoop.advance(0);
        queue.join();
    };
    send(60);
    // Stopping doesn't end the exposure at once. The next frame is still added and becomes the
    // last one, which is why 70 is part of the sum.
    controller->stopSlowShutter();
    send(70);
    // The end of the exposure is finished on main, so main gets one more turn before the results
    // are read.
    mainLoop.advance(0);
    EXPECT_FALSE(controller->slowShutterCapturing());
    ASSERT_NE(controller->getFinalBytes(), nullptr);
    EXPECT_NEAR(controller->getFinalBytes()[0], 130, 1) << "60 + 70";
    EXPECT_EQ(controller->getFirstFrameBytes()[0], 60);
    EXPECT_EQ(controller->getLastFrameBytes()[0], 70);
    auto picture = controller->getFinalImage();
    ASSERT_TRUE(picture);
    EXPECT_EQ(picture->width(), int(controller->auxSize().width));
    EXPECT_TRUE(view->isHidden());

    // A second exposure left midway: the view and buffers go, a late frame does nothing.
    controller->startSlowShutter();
    mainLoop.advance(0.3);
    // One frame is added and no stop is sent, so destroyOpenGL meets an exposure that is still
    // open.
    send(80);
    controller->destroyOpenGL();
    EXPECT_FALSE(x->glView());
    EXPECT_EQ(controller->getFinalBytes(), nullptr);
    send(90);
    EXPECT_FALSE(controller->slowShutterCapturing());
    // The picture taken earlier is a copy: still readable with the buffers gone.
    EXPECT_NEAR(picture->bytes()[0], 130, 1);
}

} // namespace
