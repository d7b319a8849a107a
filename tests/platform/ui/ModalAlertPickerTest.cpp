// View controller appearance, modal presentation and unloading on a memory warning; recorded
// alerts; the camera-mode image picker handing its still to the delegate on main.
#include <gtest/gtest.h>

#include "platform/graphics/Image.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Application.h"
#include "platform/ui/ImagePickerController.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"
#include "tests/support/TestSupport.h"

namespace {

// Records the calls a view controller receives, as short words in a log, so that tests can compare
// whole sequences. The tests put such controllers into a window, present one over another and send
// a memory warning. The remaining tests cover alerts, which are recorded in state shared by the
// process, and the image picker, which delivers its picture later through the main loop. The
// fixture resets the alerts before a test and the camera source after it.
struct LoggingController : ui::ViewController {
    static std::shared_ptr<LoggingController> make() { return std::shared_ptr<LoggingController>(new LoggingController()); }
    std::vector<std::string> log;
    void viewDidLoad() override { log.push_back("load"); }
    void viewWillAppear(bool animated) override { log.push_back(animated ? "will animated" : "will"); }
    void viewDidAppear(bool animated) override { log.push_back(animated ? "did animated" : "did"); }
    void viewDidDisappear(bool) override { log.push_back("gone"); }
    void viewDidUnload() override { log.push_back("unload"); }
};

class ModalAlertPickerTest : public testing_support::AppTest {
protected:
    std::shared_ptr<ui::Window> window = ui::Window::create({ 0, 0, 320, 480 });
    void SetUp() override
    {
        window->makeKeyAndVisible();
        ui::AlertView::resetForTesting();
    }
    // An empty function removes the source. It is shared state, and the one set by the camera test
    // refers to a local variable of that test, so it must not be left for a later one.
    void TearDown() override { ui::ImagePickerController::setCameraSource({}); }
};

} // namespace

TEST_F(ModalAlertPickerTest, AddingToTheWindowSendsTheAppearanceCalls)
{
    auto controller = LoggingController::make();
    controller->addViewToWindow(*window);
    // Nothing asked for the view before it was added, so loading happens on demand and comes ahead
    // of the appearance calls.
    EXPECT_EQ(controller->log, (std::vector<std::string> { "load", "will", "did" }));
    EXPECT_EQ(controller->view()->window(), window.get());
}

TEST_F(ModalAlertPickerTest, ModalPresentAndDismiss)
{
    auto presenter = LoggingController::make();
    presenter->addViewToWindow(*window);
    auto modal = LoggingController::make();
    presenter->presentModalViewController(modal, true);
    EXPECT_EQ(presenter->modalViewController(), modal.get());
    EXPECT_EQ(modal->parentViewController(), presenter.get());
    EXPECT_EQ(modal->view()->window(), window.get());
    // The loop has not been advanced, so even an animated presentation finishes its calls before
    // it returns.
    EXPECT_EQ(modal->log, (std::vector<std::string> { "load", "will animated", "did animated" }));
    // A second present while one is up is refused.
    auto other = LoggingController::make();
    presenter->presentModalViewController(other, false);
    // The refusal comes before the second controller's view is even loaded.
    EXPECT_FALSE(other->isViewLoaded());

    presenter->dismissModalViewControllerAnimated(false);
    EXPECT_EQ(presenter->modalViewController(), nullptr);
    // Dismissing undoes both links, from presenter to modal and back, and takes the view out of
    // the window.
    EXPECT_EQ(modal->parentViewController(), nullptr);
    EXPECT_EQ(modal->view()->superview(), nullptr);
    EXPECT_EQ(modal->log.back(), "gone");
    presenter->dismissModalViewControllerAnimated(false); // nothing to dismiss
}

TEST_F(ModalAlertPickerTest, MemoryWarningUnloadsOnlyViewsOutsideTheWindow)
{
    auto shown = LoggingController::make();
    shown->addViewToWindow(*window);
    auto covered = LoggingController::make();
    covered->addViewToWindow(*window);
    // The controller keeps its loaded view, but the view is no longer in a window, which is what
    // makes it eligible for unloading.
    covered->view()->removeFromSuperview();

    ui::Application::shared().receiveMemoryWarning();
    EXPECT_TRUE(shown->isViewLoaded());
    EXPECT_FALSE(covered->isViewLoaded());
    EXPECT_EQ(covered->log.back(), "unload");
    // The log is checked as well, because a view that was unloaded and loaded again would still
    // count as loaded.
    EXPECT_EQ(std::count(shown->log.begin(), shown->log.end(), "unload"), 0);

    // Asking for the view is enough to load it again after the unload.
    covered->view(); // loads again
    EXPECT_EQ(covered->log.back(), "load");
}

TEST_F(ModalAlertPickerTest, AlertsAreRecordedAndAnswerTheirButtons)
{
    struct Delegate : ui::AlertViewDelegate {
        // Starts at -1 so that a click on button 0 can be told from no click.
        int clicked = -1;
        void alertViewClickedButtonAtIndex(ui::AlertView&, int index) override { clicked = index; }
    };
    auto delegate = std::make_shared<Delegate>();
    auto alert = ui::AlertView::create("Camera Init Failed", "no camera", delegate, "OK");
    // Creating an alert does not show it; the record starts with show, and a second show adds
    // nothing.
    EXPECT_EQ(ui::AlertView::visibleAlert(), nullptr);
    alert->show();
    alert->show(); // once
    ASSERT_EQ(ui::AlertView::shownAlerts().size(), 1u);
    EXPECT_EQ(ui::AlertView::visibleAlert(), alert);
    EXPECT_EQ(alert->title(), "Camera Init Failed");
    EXPECT_EQ(alert->message(), "no camera");
    EXPECT_EQ(alert->buttonTitles(), (std::vector<std::string> { "OK" }));
    alert->dismissWithClickedButtonIndex(0);
    EXPECT_EQ(delegate->clicked, 0);
    EXPECT_FALSE(alert->isVisible());
    EXPECT_EQ(ui::AlertView::visibleAlert(), nullptr);
}

TEST_F(ModalAlertPickerTest, CameraPickerHandsTheStillToItsDelegateOnMain)
{
    struct Delegate : ui::ImagePickerControllerDelegate {
        std::vector<std::shared_ptr<graphics::Image>> pictures;
        void imagePickerControllerDidFinishPickingMediaWithInfo(ui::ImagePickerController&,
            ui::ImagePickerMediaInfo const& info) override
        {
            EXPECT_TRUE(foundation::isMainThread());
            pictures.push_back(info.originalImage);
        }
    } delegate;
    // Four pixels of four bytes make a row of 16 bytes, and three rows need the 48 bytes passed
    // in.
    auto still = graphics::Image::adopt(std::vector<std::uint8_t>(16 * 3, 200), 4, 3, 16, graphics::PixelLayout::RGBX);
    // The camera counts as available only while a source is set, so this is checked on both sides
    // of setting one.
    EXPECT_FALSE(ui::ImagePickerController::isSourceTypeAvailable(ui::ImagePickerSourceType::Camera));
    ASSERT_NE(still, nullptr);
    ui::ImagePickerController::setCameraSource([&] { return still; });
    EXPECT_TRUE(ui::ImagePickerController::isSourceTypeAvailable(ui::ImagePickerSourceType::Camera));

    auto picker = ui::ImagePickerController::create();
    // The delegate is passed as a plain pointer; it is declared before the picker and so outlives
    // it.
    picker->setDelegate(&delegate);
    picker->takePicture(); // not in camera mode: nothing
    mainLoop.advance(0.1);
    EXPECT_TRUE(delegate.pictures.empty());

    picker->setSourceType(ui::ImagePickerSourceType::Camera);
    picker->takePicture();
    EXPECT_TRUE(delegate.pictures.empty()); // never inline
    mainLoop.advance(0.001);
    ASSERT_EQ(delegate.pictures.size(), 1u);
    // Comparing the pointers shows that the delegate gets the very image the source returned, not
    // a copy.
    EXPECT_EQ(delegate.pictures[0], still);

    // A picker gone before its shot is delivered calls nobody.
    picker->takePicture();
    // The picker goes away between taking the picture and the loop turn that would deliver it. The
    // pending delivery must notice this, and the count stays at 1.
    picker.reset();
    mainLoop.advance(0.001);
    EXPECT_EQ(delegate.pictures.size(), 1u);
}
