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

class LivePreviewTest : public testing_support::engine::EngineTest {
protected:
    void SetUp() override
    {
        QUILLO_SKIP_WITHOUT_EGL();
        EngineTest::SetUp();
        linkScreen();
        controller = CamViewController::create();
        controller->view();
    }
    void TearDown() override
    {
        controller.reset();
        gles::Context::setCurrent(nullptr);
        EngineTest::TearDown();
    }

    // A landscape frame filling the off-screen buffer, grey v, opaque.
    std::shared_ptr<capture::SampleBuffer> frame(std::uint8_t v)
    {
        auto aux = controller->auxSize();
        auto pixels = capture::PixelBuffer::create(int(aux.height), int(aux.width), std::size_t(aux.height) * 4);
        std::memset(pixels->baseAddress(), v, pixels->dataSize());
        for (std::size_t i = 3; i < pixels->dataSize(); i += 4)
            pixels->baseAddress()[i] = 255;
        return capture::SampleBuffer::makeFrame(pixels, capture::MediaTime::make(0, 30));
    }

    // The hand-over as the camera queue makes it, with main running until it is done.
    void handOver(std::shared_ptr<capture::SampleBuffer> const& buffer)
    {
        std::atomic<bool> done { false };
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
    auto const* p = contents->bytes() + std::size_t(contents->height() / 2) * contents->bytesPerRow() + std::size_t(contents->width() / 2) * 4;
    EXPECT_NEAR(p[0], 200, 2) << "brightness +5 doubles";

    controller->destroyOpenGL();
    EXPECT_FALSE(x->glView());
    EXPECT_EQ(view->superview(), nullptr);
    handOver(frame(100)); // no view: nothing
    EXPECT_EQ(layer->presentCount(), presentsAtStart + 1);
}

} // namespace
