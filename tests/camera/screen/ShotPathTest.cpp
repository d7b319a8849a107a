// The shutter against the real controller over the simulated camera: a tap leaves one shot in the
// controller's queue with the JPEG of the still.
#include <gtest/gtest.h>

#include "camera/engine/AVCamCaptureManager.h"
#include "camera/engine/AVCamViewController.h"
#include "platform/capture/DispatchQueue.h"
#include "platform/capture/Session.h"
#include "platform/ui/Button.h"
#include "tests/camera/screen/ScreenFixture.h"

namespace {

using namespace testing_support::screen;

// Presses the shutter button against a real capture controller and checks that the press ends as
// one queued item holding JPEG data. makeCamera builds the screen first, then joins the controller
// to it and starts the frames; the test presses the button and runs the main loop until the item
// arrives. TearDown stops the session and drains its callback queue before it releases the
// controller, because frames come in on a queue other than main.
class ShotPathTest : public ScreenTest {
protected:
    std::shared_ptr<camera::engine::AVCamViewController> camera;

    void TearDown() override
    {
        if (camera && camera->captureManager() && camera->captureManager()->session()) {
            camera->captureManager()->session()->stopRunning();
            if (auto queue = camera->captureManager()->videoDataOutput()->sampleBufferCallbackQueue()) {
                auto done = std::make_shared<std::atomic<bool>>(false);
                // This block lines up behind the callbacks already pending, so its flag tells that
                // they have been reached. The wait keeps the main loop running instead of
                // blocking, and the shared flag outlives this scope should the wait give up first.
                queue->async([done] { *done = true; });
                mainLoop.loop().runUntil([done] { return done->load(); }, 60.0);
            }
        }
        camera.reset();
        ScreenTest::TearDown();
    }

    void makeCamera()
    {
        makeScreen(false);
        camera = camera::engine::AVCamViewController::create();
        delegate->m_controller = camera.get();
        screen->setCamViewController(camera.get());
        camera->addViewToWindow(*delegate->m_window);
        mainLoop.advance(0.6);
        screen->updateButtonVisibility();
        camera->startRunning();
        mainLoop.advance(6.0 / 30);
    }
};

TEST_F(ShotPathTest, ATapLeavesOneShotInTheQueue)
{
    makeCamera();
    ASSERT_TRUE(screen->shootingEnabled());
    screen->takePictureButton()->sendActionsForControlEvents(ui::ControlEvent::TouchDown);
    screen->takePictureButton()->sendActionsForControlEvents(ui::ControlEvent::TouchUpInside);
    EXPECT_FALSE(screen->shootingEnabled());
    mainLoop.advance(0.1 + 2.0 / 30);
    ASSERT_TRUE(mainLoop.loop().runUntil([&] { return camera->shotQueueForTesting().size() == 1; }, 60.0));
    // The wait above ends at the first shot. Half a second more gives a wrongly doubled shot time
    // to show up in the count below.
    mainLoop.advance(0.5);
    auto const queue = camera->shotQueueForTesting();
    ASSERT_EQ(queue.size(), 1u);
    auto const& item = queue.front().item;
    EXPECT_EQ(item.getOr("position", {}).intValue(), 1);
    auto const* data = item.get("data");
    ASSERT_TRUE(data && data->isData());
    ASSERT_GT(data->asData().size(), 2u);
    EXPECT_EQ(data->asData()[0], 0xFF); // a JPEG
    EXPECT_EQ(data->asData()[1], 0xD8);
    // Until the save code takes it over and reopens the gate, the shutter stays closed.
    EXPECT_FALSE(screen->shootingEnabled());
    screen->enableShooting();
    EXPECT_TRUE(screen->shootingEnabled());
}

} // namespace
