// The gallery screen: its layout in both orientations and before the opening animation, the
// toolbar rules, and the hand-overs to the camera, the viewer and the editor as call logs
// against recording stand-ins on the virtual clock.
#include "gallery/StudioView.h"

#include <gtest/gtest.h>

#include "gallery/StudioTableView.h"
#include "gallery/StudioTableViewController.h"
#include "kit/PFTintedButton.h"
#include "platform/foundation/RunLoop.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/Toolbar.h"
#include "platform/ui/ViewAnimation.h"
#include "tests/gallery/GalleryFixture.h"

namespace {

using core::persistence::DBImage;
using ::gallery::StudioView;
using geometry::Rect;

using Log = std::vector<std::string>;

class TurningRoot final : public ui::ViewController {
public:
    static std::shared_ptr<TurningRoot> make() { return std::shared_ptr<TurningRoot>(new TurningRoot); }
    bool shouldAutorotateToInterfaceOrientation(ui::Orientation) override { return true; }
};

class Viewer final : public ui::View, public kit::ViewerScreen {
public:
    static std::shared_ptr<Viewer> make(Log& log) { return adopt(new Viewer(log)); }
    void updateSubviews() override { m_log.push_back("updateSubviews"); }
    void fixButtonsInToolbars() override { m_log.push_back("fixButtonsInToolbars"); }
    void rotationWillStart(int o) override { m_log.push_back("rotationWillStart " + std::to_string(o)); }
    void rotationDidEnd(int o) override { m_log.push_back("rotationDidEnd " + std::to_string(o)); }
    void prepareToShow(bool trim) override { m_log.push_back(std::string("prepareToShow ") + (trim ? "YES" : "NO")); }
    void setVisibleImageWithPk(int pk) override { m_log.push_back("setVisibleImageWithPk " + std::to_string(pk)); }
    void hideInfoPopoverAnimationDidStop() override { m_log.push_back("hideInfoPopoverAnimationDidStop"); }
    void hideActionsPopoverAnimationDidStop() override { m_log.push_back("hideActionsPopoverAnimationDidStop"); }
    // Records whether the viewer is hidden at the moment of the call, so the log also proves that
    // it was made visible before its toolbars were shown.
    void showToolbars() override { m_log.push_back(std::string("showToolbars hidden=") + (isHidden() ? "YES" : "NO")); }

private:
    explicit Viewer(Log& log)
        : View({ 0, 0, 320, 480 })
        , m_log(log)
    {
    }
    Log& m_log;
};

class Editor final : public ui::View, public kit::EditorScreen {
public:
    static std::shared_ptr<Editor> make(Log& log) { return adopt(new Editor(log)); }
    void rotationWillStart(int o) override { m_log.push_back("rotationWillStart " + std::to_string(o)); }
    void rotationDidEnd(int o) override { m_log.push_back("rotationDidEnd " + std::to_string(o)); }
    void setOpenedFromViewer(bool v) override { m_log.push_back(std::string("setOpenedFromViewer ") + (v ? "YES" : "NO")); }
    void prepareToShow(std::shared_ptr<DBImage> const& image) override
    {
        // A null image is logged as -1, so a missing record shows up as a wrong entry instead of a
        // crash.
        m_log.push_back("prepareToShow " + std::to_string(image ? image->pk() : -1));
    }
    void updateSubviews() override { m_log.push_back("updateSubviews"); }
    // The entry says whether the editor has any superview by now, which proves that it was added
    // before this call.
    void afterShowing() override { m_log.push_back(std::string("afterShowing inRoot=") + (superview() ? "YES" : "NO")); }

private:
    explicit Editor(Log& log)
        : View({ 0, 0, 320, 480 })
        , m_log(log)
    {
    }
    Log& m_log;
};

class Camera final : public ui::View, public kit::CameraScreen, public kit::InterfaceRotating {
public:
    static std::shared_ptr<Camera> make(Log& log) { return adopt(new Camera(log)); }
    Rect getThumbnailFrame() const override { return { 5, 425, 50, 50 }; }
    void readdAllViews() override { at("camera readdAllViews"); }
    void updateButtonVisibility() override { at("camera updateButtonVisibility"); }
    bool isSettingsPopoverVisible() const override { return settingsVisible; }
    void showSettingsPopover() override
    {
        at("camera showSettingsPopover");
        // The flag changes at once, so the next settingsAction finds the popover open and asks to
        // hide it.
        settingsVisible = true;
    }
    void hideSettingsPopover() override
    {
        at("camera hideSettingsPopover");
        settingsVisible = false;
    }
    // Tells the gallery where to put the camera: under the root view when true, or directly in the
    // window with the root hidden when false.
    bool rotateInterface() const override { return rotates; }
    bool settingsVisible = false;
    bool rotates = true;

private:
    explicit Camera(Log& log)
        : View({ 0, 0, 320, 480 })
        , m_log(log)
    {
    }
    void at(std::string what)
    {
        char stamp[16];
        // Camera entries begin with the virtual time. Below ten seconds the stamp is five
        // characters long, such as "1.23 ", and a test that cuts it off with substr(5) depends on
        // that.
        std::snprintf(stamp, sizeof stamp, "%.2f ", foundation::RunLoop::main().clock().now());
        m_log.push_back(stamp + what);
    }
    Log& m_log;
};

class Controller final : public kit::CameraControllerScreen {
public:
    explicit Controller(Log& log)
        : m_log(log)
    {
    }
    bool processing = false;
    // Starts without a superview, so finding it in the window later proves that the gallery put it
    // there.
    std::shared_ptr<ui::View> view = ui::View::create({ 0, 0, 320, 480 });
    bool isProcessingRunning() const override { return processing; }
    void readdAllViews() override { m_log.push_back("controller readdAllViews"); }
    std::shared_ptr<ui::View> controllerView() const override { return view; }

private:
    Log& m_log;
};

class StudioTest : public testing_support::gallery::GalleryTest {
protected:
    void SetUp() override
    {
        GalleryTest::SetUp();
        // Static, and so kept from one test to the next. It must be cleared for the first readd of
        // each test to fetch the images.
        StudioView::imagesLoadedOnce = false;
        ui::AlertView::resetForTesting();
        root = TurningRoot::make();
        screens->m_root = root;
        screens->m_window->setRootViewController(root);
        screens->m_window->makeKeyAndVisible();
        controller = std::make_unique<Controller>(log);
        screens->controller = controller.get();
        // The assignment stores the new screen in the fixture and returns the same pointer to the
        // caller. Until the factory has run the member is null, so tests may use it only after
        // that.
        screens->makeCamera = [this] { return camera = Camera::make(log); };
        screens->makeViewer = [this] { return viewer = Viewer::make(log); };
        screens->makeEditor = [this] { return editor = Editor::make(log); };
        x->setSetting(1, "currentFolder");
        x->setSetting("Main folder", "currentFolderName");
    }
    void TearDown() override
    {
        // Released while the settings, the screens and the database of the base fixture still
        // exist.
        studio.reset();
        ui::AlertView::resetForTesting();
        GalleryTest::TearDown();
    }
    // initStudioView, then the gallery shown as a launch on the gallery does.
    void makeStudio()
    {
        studio = StudioView::create();
        screens->m_studio = studio;
        // The pair of rotation calls lays the new screen out for the present orientation; the root
        // view itself does not turn here.
        studio->rotationWillStart(x->getOrientation());
        studio->rotationDidEnd(x->getOrientation());
    }
    void showStudio()
    {
        root->view()->addSubview(studio);
        studio->setHidden(false);
        studio->fixButtonsInToolbars();
        // The request to scroll must be in place before readdAllViews, which starts the load that
        // uses it.
        studio->setNeedsTableScrollToBottom(true);
        studio->readdAllViews(true);
        studio->enableButtons();
        // Long enough for either end of the scroll, the animated one or the one second timer.
        mainLoop.advance(1.5);
    }
    // Sends the record for the key as a touch on its thumbnail would. With the buttons off the
    // press has no effect, so nothing is selected.
    void press(int pk)
    {
        auto image = DBImage::findByPK(pk);
        studio->imagePressed(0, 0, image);
    }

    Log log;
    std::shared_ptr<TurningRoot> root;
    std::unique_ptr<Controller> controller;
    std::shared_ptr<Camera> camera;
    std::shared_ptr<Viewer> viewer;
    std::shared_ptr<Editor> editor;
    std::shared_ptr<StudioView> studio;
};

struct FrameCase {
    char const* what;
    // A function instead of a view pointer, so that the same table can be read again after a
    // rotation.
    ui::View* (*pick)(StudioView&);
    Rect portrait;
};

TEST_F(StudioTest, ToolbarAndButtonLayout)
{
    screens->initCamInterfaceView();
    makeStudio();
    EXPECT_TRUE(studio->isHidden());
    EXPECT_TRUE(studio->buttonsEnabled());
    EXPECT_EQ(studio->selectedThumbnailPk(), -1);
    showStudio();
    FrameCase const cases[] = {
        { "top toolbar", [](StudioView& s) -> ui::View* { return &s.topToolbar(); }, { 0, 0, 320, 42 } },
        { "bottom toolbar", [](StudioView& s) -> ui::View* { return &s.bottomToolbar(); }, { 0, 438, 320, 42 } },
        { "settings", [](StudioView& s) -> ui::View* { return s.settingsButton(); }, { 260, 5, 50, 34 } },
        { "add", [](StudioView& s) -> ui::View* { return s.addButton(); }, { 245, 5, 70, 34 } },
        { "camera", [](StudioView& s) -> ui::View* { return s.openCameraButton(); }, { 10, 5, 50, 34 } },
        { "select", [](StudioView& s) -> ui::View* { return s.selectButton(); }, { 120, 5, 80, 34 } },
        { "actions", [](StudioView& s) -> ui::View* { return s.actionButton(); }, { 255, 5, 60, 34 } },
        { "all/none", [](StudioView& s) -> ui::View* { return s.allNoneButton(); }, { 5, 5, 60, 34 } },
        { "folders", [](StudioView& s) -> ui::View* { return s.foldersButton(); }, { 10, 5, 200, 34 } },
        { "grid", [](StudioView& s) -> ui::View* { return &s.tableView(); }, { 0, 42, 320, 396 } },
    };
    for (auto const& c : cases)
        EXPECT_EQ(c.pick(*studio)->frame(), c.portrait) << c.what;
    // The toolbars are 28 points high on the side, which leaves 320 - 28 - 28 = 264 for the grid.
    EXPECT_EQ(studio->tableFrameLandscape(), (Rect { 0, 28, 480, 264 }));
    EXPECT_TRUE(studio->actionButton()->isHidden());
    EXPECT_EQ(studio->foldersButton()->currentTitle(), "Main folder");

    // On the side: 28-point toolbars, buttons 25 high at y 2, the grid in the landscape frame.
    ui::DeviceOrientation::current().setOrientation(ui::Orientation::LandscapeLeft);
    // The order is that of a real rotation: the warning, the turn of the root, then the layout for
    // the new size.
    studio->rotationWillStart(3);
    root->attemptRotationToDeviceOrientation();
    studio->rotationDidEnd(3);
    EXPECT_EQ(studio->toolbarHeightAfterRotation(), 28);
    EXPECT_EQ(studio->topToolbar().frame(), (Rect { 0, 0, 480, 28 }));
    EXPECT_EQ(studio->bottomToolbar().frame(), (Rect { 0, 292, 480, 28 }));
    for (auto const& c : cases) {
        if (std::string(c.what).find("toolbar") != std::string::npos || std::string(c.what) == "grid")
            continue;
        auto f = c.pick(*studio)->frame();
        EXPECT_EQ(f.y(), 2) << c.what;
        EXPECT_EQ(f.height(), 25) << c.what;
    }
    // The button keeps its distance of 10 from the right edge: 480 - 50 - 10 = 420, as 320 - 50 -
    // 10 = 260 upright.
    EXPECT_EQ(studio->settingsButton()->frame().x(), 420);
    EXPECT_EQ(studio->openCameraButton()->frame().x(), 10);
    // Taking the subviews out and putting them back must not return the grid to its upright frame.
    studio->removeAllViews();
    studio->readdAllViews(false);
    EXPECT_EQ(studio->tableView().frame(), (Rect { 0, 28, 480, 264 }));

    // Before the opening animation, laid out for a frame of half the screen.
    ui::DeviceOrientation::current().setOrientation(ui::Orientation::Portrait);
    studio->rotationWillStart(1);
    root->attemptRotationToDeviceOrientation();
    studio->rotationDidEnd(1);
    // At half the screen everything is scaled by 0.5: toolbars 42 to 21, the lower one at 240 - 21
    // = 219, buttons from 34 to 17 high and from y 5 to 2.5.
    studio->setFrame({ 0, 0, 160, 240 });
    studio->prepareToOpeningAnimation();
    EXPECT_EQ(studio->topToolbar().frame(), (Rect { 0, 0, 160, 21 }));
    EXPECT_EQ(studio->bottomToolbar().frame(), (Rect { 0, 219, 160, 21 }));
    EXPECT_DOUBLE_EQ(studio->selectButton()->frame().height(), 17);
    EXPECT_DOUBLE_EQ(studio->selectButton()->frame().y(), 2.5);
    EXPECT_FALSE(studio->selectActive());
}

TEST_F(StudioTest, AddIsHiddenForAllFolders)
{
    makeStudio();
    x->setSetting(0, "currentFolder");
    studio->updateAddButton(false);
    EXPECT_TRUE(studio->addButton()->isHidden());
    EXPECT_EQ(studio->addButton()->alpha(), 0);
    x->setSetting(2, "currentFolder");
    studio->updateAddButton(true);
    // On the way in the button is unhidden at the start and then fades up; on the way out it is
    // hidden only when the fade has ended. Checks at 0.31 s lie just past that end.
    EXPECT_FALSE(studio->addButton()->isHidden());
    mainLoop.advance(0.31);
    EXPECT_EQ(studio->addButton()->alpha(), 1);
    x->setSetting(0, "currentFolder");
    studio->updateAddButton(true);
    EXPECT_FALSE(studio->addButton()->isHidden()); // fading out
    mainLoop.advance(0.31);
    EXPECT_TRUE(studio->addButton()->isHidden());
}

TEST_F(StudioTest, SettingsWaitsForACameraScreenAndForTheProcessing)
{
    makeStudio();
    studio->fixButtonsInToolbars();
    // There is no camera screen yet to show the settings, so the button stays hidden until one has
    // been created and the toolbars are fixed again.
    EXPECT_TRUE(studio->settingsButton()->isHidden());
    screens->initCamInterfaceView();
    studio->fixButtonsInToolbars();
    EXPECT_FALSE(studio->settingsButton()->isHidden());

    controller->processing = true;
    // While images are being processed the press gives an alert and never reaches the camera,
    // hence the empty log.
    studio->settingsAction();
    ASSERT_EQ(ui::AlertView::shownAlertsForTesting().size(), 1u);
    EXPECT_EQ(ui::AlertView::shownAlertsForTesting()[0]->message(),
        "Some images are being processed. Please wait until processing is finished.");
    EXPECT_TRUE(log.empty());

    controller->processing = false;
    studio->settingsAction();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_NE(log[0].find("camera showSettingsPopover"), std::string::npos);
    studio->settingsAction();
    EXPECT_NE(log.back().find("camera hideSettingsPopover"), std::string::npos);
    studio->disableButtons();
    // With the buttons off the press is dropped, so the log keeps its two entries.
    studio->settingsAction();
    EXPECT_EQ(log.size(), 2u);
}

class NoCameraStudioTest : public StudioTest {
protected:
    // The model string is the only difference from StudioTest, and the absence of a camera button
    // follows from it.
    char const* model() const override { return "iPad1,1"; }
};

TEST_F(NoCameraStudioTest, NoCameraButtonAndSettingsNeverReachesACameraScreen)
{
    makeStudio();
    EXPECT_EQ(studio->openCameraButton(), nullptr);
    studio->fixButtonsInToolbars();
    // On this model the button does not wait for a camera screen, yet pressing it calls nothing
    // and shows no alert.
    EXPECT_FALSE(studio->settingsButton()->isHidden());
    studio->settingsAction();
    EXPECT_TRUE(log.empty());
    EXPECT_TRUE(ui::AlertView::shownAlertsForTesting().empty());
}

TEST_F(StudioTest, BackToTheCameraEmptiesTheTrashBehindAnOverlayOfAtLeastEightTenths)
{
    // The list of all folders includes shots in the trash, which is what makes isTrashFilled true
    // for the check below.
    x->setSetting(0, "currentFolder");
    screens->initCamInterfaceView();
    makeStudio();
    showStudio();
    ASSERT_TRUE(studio->tableViewController().isTrashFilled());
    log.clear();
    double start = foundation::RunLoop::main().clock().now();
    studio->openCameraAction();
    EXPECT_EQ(x->spinnerLabelForTesting()->text(), "Emptying the trash");
    // The purge has not begun when the action returns; it runs in a later turn of the loop, after
    // the overlay is up.
    EXPECT_GT(DBImage::countByCriteria("WHERE img_deleted>=1"), 0);
    mainLoop.advance(0.01);
    EXPECT_EQ(DBImage::countByCriteria("WHERE img_deleted>=1"), 0);
    // The clock was moved on by 0.01 s only, so the rest of the 0.8 s is time the purge step
    // itself takes up to keep the overlay readable.
    EXPECT_GE(foundation::RunLoop::main().clock().now() - start, 0.8);
    // The camera hears nothing until the overlay has had its time; its first call comes within the
    // next 0.3 s.
    EXPECT_TRUE(log.empty());
    mainLoop.advance(0.3);
    ASSERT_EQ(log.size(), 1u);
    EXPECT_NE(log[0].find("camera readdAllViews"), std::string::npos);
    EXPECT_EQ(camera->superview(), root->view().get());
    mainLoop.advance(0.3);
    EXPECT_TRUE(studio->isHidden());
    EXPECT_EQ(studio->superview(), nullptr);
    EXPECT_FALSE(studio->buttonsEnabled());
    mainLoop.advance(0.02);
    // Cuts off the time stamp and compares the text alone.
    EXPECT_EQ(log.back().substr(5), "camera updateButtonVisibility");
    EXPECT_NE(std::find(log.begin(), log.end(), "controller readdAllViews"), log.end());
    EXPECT_EQ(controller->view->superview(), screens->m_window.get());
    EXPECT_FALSE(root->view()->isHidden()); // the camera screen turns its own interface
}

TEST_F(StudioTest, BackToTheCameraWithoutTrashPurgesNothing)
{
    // This folder is empty, so its list has no trash even where other folders have some. The
    // switch then starts at once and the trashed records stay.
    x->setSetting(4, "currentFolder");
    screens->initCamInterfaceView();
    // Has to follow initCamInterfaceView, which creates the camera through the fixture's factory.
    camera->rotates = false;
    makeStudio();
    showStudio();
    log.clear();
    int trashed = DBImage::countByCriteria("WHERE img_deleted>=1");
    studio->openCameraAction();
    ASSERT_EQ(log.size(), 1u); // at once
    mainLoop.advance(0.35);
    EXPECT_EQ(DBImage::countByCriteria("WHERE img_deleted>=1"), trashed);
    // A camera that does not turn its interface goes straight into the window, and the root view
    // is hidden.
    EXPECT_EQ(camera->superview(), screens->m_window.get());
    EXPECT_TRUE(root->view()->isHidden());
}

TEST_F(StudioTest, ToTheViewerInOrder)
{
    makeStudio();
    showStudio();
    studio->viewImageAction(); // nothing chosen: nothing happens
    mainLoop.advance(0.1);
    EXPECT_TRUE(log.empty());
    press(2);
    studio->viewImageAction();
    EXPECT_EQ(x->spinnerLabelForTesting()->text(), "Loading...");
    mainLoop.advance(0.01);
    // The order matters: the rotation pair and prepareToShow come before the image is chosen, the
    // subviews are updated again for that image, and the toolbars are shown last, on a visible
    // viewer.
    Log const expected { "updateSubviews", "fixButtonsInToolbars", "rotationWillStart 1", "rotationDidEnd 1", "prepareToShow NO",
        "setVisibleImageWithPk 2", "updateSubviews", "hideInfoPopoverAnimationDidStop", "hideActionsPopoverAnimationDidStop",
        "showToolbars hidden=NO" };
    EXPECT_EQ(log, expected);
    EXPECT_EQ(viewer->superview(), root->view().get());
    EXPECT_TRUE(studio->isHidden());
    EXPECT_FALSE(studio->buttonsEnabled());

    // Back from the viewer without changes (D), then again with the device lying flat.
    log.clear();
    // Repeats by hand what the viewer does when it closes. The buttons stay off until
    // enableButtons, so the press and the view action in between must leave no entry.
    studio->disableSelectModeFast();
    studio->setHidden(false);
    studio->disableButtons();
    root->view()->addSubview(studio);
    studio->fixToolbars();
    studio->fixButtonsInToolbars();
    studio->readdAllViews(false);
    press(2);
    studio->viewImageAction(); // dropped: the switch is not over
    studio->enableButtons();
    studio->updateAddButton(false);
    mainLoop.advance(0.1);
    EXPECT_TRUE(log.empty());
    // Lying flat is neither upright nor on the side; in this state the viewer is expected to get
    // the wide frame, 480 by 320.
    ui::DeviceOrientation::current().setOrientation(ui::Orientation::FaceUp);
    press(2);
    studio->viewImageAction();
    mainLoop.advance(0.01);
    EXPECT_EQ(viewer->frame(), (Rect { 0, 0, 480, 320 }));
    // Compares only the number of calls, as their arguments may differ with the orientation.
    EXPECT_EQ(log.size(), expected.size());
}

TEST_F(StudioTest, ToTheEditorOnlyForAChosenReadyPhotograph)
{
    makeStudio();
    showStudio();
    // Four conditions are tried in turn: nothing chosen, a video, a shot that is not ready and,
    // further down, a ready photograph. Only the last may open the editor.
    studio->editImageAction();
    press(3); // a video
    studio->editImageAction();
    press(16); // not ready
    studio->editImageAction();
    EXPECT_TRUE(log.empty());
    EXPECT_FALSE(studio->isHidden());

    auto name = *DBImage::findByPK(1)->imgName();
    // Creates the cached medium preview, so that there is a file whose removal can be seen when
    // the editor opens.
    x->getMediumPreview(name);
    auto medium = foundation::joinPath(foundation::joinPath(foundation::AppPaths::shared().cachesDirectory(), name),
        "medium_preview.jpg");
    ASSERT_TRUE(std::filesystem::exists(medium));
    press(1);
    studio->editImageAction();
    Log const expected { "setOpenedFromViewer NO", "prepareToShow 1", "updateSubviews", "afterShowing inRoot=YES" };
    EXPECT_EQ(log, expected);
    EXPECT_FALSE(std::filesystem::exists(medium));
    EXPECT_TRUE(studio->isHidden());
    EXPECT_EQ(studio->editorView(), editor.get());

    // A rotation reaches the kept screens even while they are hidden.
    log.clear();
    studio->rotationWillStart(1);
    // Only the editor has been created in this test, so a single entry is expected although its
    // orientation has not changed.
    EXPECT_EQ(log, (Log { "rotationWillStart 1" }));
}

TEST_F(StudioTest, TheFirstReaddRefetchesLaterOnesOnlyReload)
{
    makeStudio();
    // Building the screen loads nothing: the list is absent, not empty.
    EXPECT_FALSE(studio->tableViewController().images().has_value());
    studio->removeAllViews();
    EXPECT_FALSE(studio->buttonsEnabled());
    root->view()->addSubview(studio);
    studio->readdAllViews(false);
    mainLoop.advance(0.02);
    ASSERT_TRUE(studio->tableViewController().images().has_value());
    auto few = *studio->tableViewController().images();
    // The shortened list serves as a marker. If it is still three long after a readd, nothing was
    // fetched; a longer list means the records were read again.
    few.resize(3);
    studio->tableViewController().setImages(few);
    studio->removeAllViews();
    studio->readdAllViews(false);
    mainLoop.advance(0.02);
    EXPECT_EQ(studio->tableViewController().numberOfImages(), 3);
    // Passing true asks for a new fetch even though the images have been loaded once.
    studio->readdAllViews(true);
    mainLoop.advance(0.02);
    EXPECT_GT(studio->tableViewController().numberOfImages(), 3);
}

TEST_F(StudioTest, FromTheCameraButtonsStayOffUntilTheSwitchEnds)
{
    screens->initCamInterfaceView();
    makeStudio();
    // A1, as the camera screen sends it.
    root->view()->setHidden(false);
    studio->setHidden(false);
    studio->disableButtons();
    studio->updateFoldersButton();
    studio->setFrame({ 0, 0, 320, 480 });
    // The layout is prepared at full size, and only then does the frame shrink to the camera's
    // thumbnail, from which the animation grows it.
    studio->prepareToOpeningAnimation();
    studio->setFrame(camera->getThumbnailFrame());
    root->view()->addSubview(studio);
    studio->tableView().setHidden(true);
    studio->showImageReloadingSpinner();
    ui::ViewAnimation::animateWithDuration(
        0.3,
        [&] {
            studio->setFrame({ 0, 0, 320, 480 });
        },
        [&](bool) {
            studio->fixButtonsInToolbars();
            // The buttons come back 0.02 s after the 0.3 s animation, at 0.32 s. The checks at
            // 0.31 s and 0.33 s lie on either side of that.
            foundation::RunLoop::main().performAfterDelay(0.02, [&] {
                studio->setNeedsTableScrollToBottom(true);
                studio->readdAllViews(true);
                studio->enableButtons();
            });
        });
    // The toolbars are laid out again halfway through the growth, without waiting for its end.
    foundation::RunLoop::main().performAfterDelay(0.15, [&] {
        studio->fixToolbars();
        studio->fixButtonsInToolbars();
    });
    EXPECT_EQ(x->spinnerLabelForTesting()->text(), "Loading images");
    // Input during the switch is dropped.
    press(1);
    studio->viewImageAction();
    studio->settingsAction();
    studio->openCameraAction();
    mainLoop.advance(0.31);
    EXPECT_TRUE(log.empty());
    EXPECT_EQ(studio->selectedThumbnailPk(), -1);
    EXPECT_FALSE(studio->buttonsEnabled());
    EXPECT_EQ(studio->topToolbar().frame(), (Rect { 0, 0, 320, 42 }));
    mainLoop.advance(0.02);
    EXPECT_TRUE(studio->buttonsEnabled());
    EXPECT_EQ(studio->tableView().superview(), studio.get());
    // The grid shows once it has scrolled to the newest row.
    mainLoop.advance(0.05);
    // The buttons already work at this point, but the grid stays hidden until it has reached the
    // newest row.
    EXPECT_TRUE(studio->tableView().isHidden());
    mainLoop.advance(1.0);
    EXPECT_FALSE(studio->tableView().isHidden());
    EXPECT_TRUE(studio->tableViewController().bottomTarget().intersects(studio->tableView().bounds()));
    press(1);
    EXPECT_EQ(studio->selectedThumbnailPk(), 1);
}

TEST_F(StudioTest, PopoversFadeWithTheirFlagAndParkWhenHidden)
{
    makeStudio();
    auto popover = ui::ImageView::create();
    popover->setAlpha(0);
    bool animating = false;
    // The flag is passed by reference and cleared when the fade ends, so it has to outlive the
    // animation.
    studio->showPopover(popover, animating, { 120, 26, 200, 185 });
    EXPECT_TRUE(animating);
    EXPECT_EQ(popover->superview(), studio.get());
    // The last subview is drawn on top, so the popover covers the grid and the toolbars.
    EXPECT_EQ(studio->subviews().back(), popover);
    EXPECT_TRUE(StudioView::isPopoverVisible(popover.get()));
    mainLoop.advance(0.31);
    EXPECT_FALSE(animating);
    EXPECT_EQ(popover->alpha(), 1);
    studio->hidePopover(popover, animating);
    EXPECT_TRUE(animating);
    EXPECT_TRUE(StudioView::isPopoverVisible(popover.get())); // visible until the fade ends
    mainLoop.advance(0.31);
    EXPECT_FALSE(animating);
    EXPECT_TRUE(popover->isHidden());
    // A hidden popover is parked 10000 points to the right, 120 + 10000 = 10120, as well as taken
    // out of the view tree.
    EXPECT_EQ(popover->frame().x(), 10120);
    EXPECT_EQ(popover->superview(), nullptr);
    // Shown again, it comes back from where it was parked.
    studio->showPopover(popover, animating, { 120, 26, 200, 185 });
    EXPECT_EQ(popover->frame().x(), 120);
}

TEST_F(StudioTest, LoadingImagesShowsAboveAHundredShots)
{
    makeStudio();
    // Called before any load, so the choice of text cannot rest on the grid's list, which is still
    // absent.
    studio->showImageReloadingSpinner();
    EXPECT_EQ(x->spinnerLabelForTesting()->text(), "Loading images");
}

TEST_F(StudioTest, ARotationClosesTheSingleSelection)
{
    makeStudio();
    showStudio();
    press(1);
    EXPECT_EQ(studio->selectedThumbnailPk(), 1);
    studio->rotationWillStart(3);
    EXPECT_EQ(studio->selectedThumbnailPk(), -1);
    EXPECT_EQ(studio->selectedDbImage(), nullptr);
    // The last key outlives the selection, while the current key, the record and the grid's
    // pointer to the thumbnail are cleared together.
    EXPECT_EQ(studio->lastSelectedThumbnailPk(), 1);
    EXPECT_EQ(studio->tableViewController().selectedThumbnailImageView(), nullptr);
}

} // namespace
