// The picker fallback: the picker presented when the controller's view appears, its flash layer,
// a shot handed to the shot queue, dismissal when the camera is left, and zoom by scaling.
#include "camera/engine/PickerCamViewController.h"

#include "platform/graphics/Image.h"
#include "platform/ui/Window.h"
#include "tests/camera/engine/EngineFixture.h"

using camera::engine::PickerCamViewController;
using testing_support::engine::EngineTest;

namespace {

// The profile says there is no capture session, the case the picker stands in for. Nothing is
// presented in SetUp; each test decides when the view appears.
class PickerCamViewControllerTest : public EngineTest {
protected:
    std::shared_ptr<ui::Window> window = ui::Window::create({ 0, 0, 320, 480 });
    std::shared_ptr<PickerCamViewController> controller;

    void SetUp() override
    {
        EngineTest::SetUp();
        auto profile = ui::DeviceProfile {};
        profile.captureSessionAvailable = false;
        configureDevice(profile);
        linkScreen();
        window->makeKeyAndVisible();
        controller = PickerCamViewController::create();
        // appDelegate is handed a bare pointer. The member above owns the controller and keeps it
        // alive past TearDown.
        appDelegate->controller = controller.get();
    }
    void TearDown() override
    {
        // The camera source is static, so one set during a test would carry over into the next
        // unless emptied here.
        ui::ImagePickerController::setCameraSource({});
        EngineTest::TearDown();
    }
};

} // namespace

TEST_F(PickerCamViewControllerTest, ZoomBeforeThePickerOnlyStores)
{
    controller->zoom(2.0f);
    EXPECT_EQ(controller->zoom(), 2.0f);
    EXPECT_EQ(controller->imagePicker(), nullptr);
}

TEST_F(PickerCamViewControllerTest, AppearingPresentsThePickerWithItsFlash)
{
    // Adding the view makes it appear, and the picker is there on return, without a turn of the
    // main loop.
    controller->addViewToWindow(*window);
    auto* picker = controller->imagePicker();
    ASSERT_NE(picker, nullptr);
    EXPECT_EQ(controller->modalViewController(), picker);
    EXPECT_EQ(picker->sourceType(), ui::ImagePickerSourceType::Camera);
    EXPECT_FALSE(picker->showsCameraControls());
    EXPECT_FALSE(picker->allowsEditing());
    EXPECT_EQ(picker->delegate(), controller.get());
    EXPECT_EQ(picker->view()->window(), window.get());
    ASSERT_NE(controller->whiteFlare(), nullptr);
    EXPECT_EQ(controller->whiteFlare()->superlayer(), &picker->view()->layer());
    EXPECT_EQ(controller->whiteFlare()->frame(), (geometry::Rect { 0, 0, 320, 480 }));
    EXPECT_EQ(controller->whiteFlare()->opacity(), 0);
    EXPECT_EQ(screen.count("updateButtonVisibility"), 1);

    controller->viewDidAppear(false); // a picker exists: nothing happens
    EXPECT_EQ(controller->imagePicker(), picker);
    // The count is still 1, so the second appearance didn't run the presenting code again.
    EXPECT_EQ(screen.count("updateButtonVisibility"), 1);

    controller->takePictureFlare();
    ASSERT_NE(controller->whiteFlare()->animationForKey("flareAnimation"), nullptr);

    controller->zoom(1.5f);
    // 1.5 is exact as a float and as a double, so the transforms can be compared for equality.
    EXPECT_EQ(picker->view()->layer().affineTransform(), geometry::AffineTransform::makeScale(1.5, 1.5));
}

TEST_F(PickerCamViewControllerTest, TakePictureQueuesTheSensorsStill)
{
    controller->addViewToWindow(*window);
    // This must come before the shot, or a save thread could take the item off the queue before it
    // is looked at.
    controller->setSaveThreadsPausedForTesting(true); // the item stays queued to be looked at
    controller->takePicture();
    // takePicture only asks for the still. The picker delivers it through the main loop, so the
    // queue fills after the clock has moved.
    EXPECT_TRUE(controller->shotQueueForTesting().empty());
    mainLoop.advance(0.01);
    auto queue = controller->shotQueueForTesting();
    ASSERT_EQ(queue.size(), 1u);
    ASSERT_NE(queue[0].image, nullptr);
    // The back camera's still size of the default phone.
    EXPECT_EQ(queue[0].image->width(), 3264);
    EXPECT_EQ(queue[0].image->height(), 2448);
}

TEST_F(PickerCamViewControllerTest, LeavingDismissesAndReturningMakesANewPicker)
{
    controller->addViewToWindow(*window);
    // A weak pointer, so that the test doesn't keep the picker alive itself; expired() then shows
    // that the controller let go of it.
    std::weak_ptr<ui::ViewController> first = controller->imagePicker()->weak_from_this();
    controller->zoom(2.0f);
    controller->removeAllViews();
    EXPECT_EQ(controller->imagePicker(), nullptr);
    EXPECT_EQ(controller->modalViewController(), nullptr);
    EXPECT_TRUE(first.expired());
    // The flash layer outlives its picker and is only taken out of the layer tree.
    EXPECT_EQ(controller->whiteFlare()->superlayer(), nullptr);
    EXPECT_FALSE(controller->visible());

    controller->readdAllViews();
    EXPECT_TRUE(controller->visible());
    EXPECT_EQ(controller->imagePicker(), nullptr); // back when the view is shown
    controller->viewDidAppear(false);
    ASSERT_NE(controller->imagePicker(), nullptr);
    // The stored zoom stays at 2, but the new picker starts unscaled: the value isn't applied
    // again when a picker is made.
    EXPECT_EQ(controller->imagePicker()->view()->layer().affineTransform(), geometry::AffineTransform::identity());
    EXPECT_EQ(controller->zoom(), 2.0f);
}
