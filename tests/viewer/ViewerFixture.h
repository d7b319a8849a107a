// The viewer tests' setting: a fresh home with the fixture library, the service object on a
// retina phone (or the profile a test names), a window with a root view controller that turns,
// and an application delegate whose gallery and camera are recording stand-ins. The delegate
// makes the real viewer when a screen asks for one, as the application does.
#pragma once

#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/X.h"
#include "core/persistence/DBFolder.h"
#include "core/persistence/DBImage.h"
#include "core/persistence/SQLiteInstanceManager.h"
#include "kit/ScreenDirectory.h"
#include "kit/ScreenInterfaces.h"
#include "platform/foundation/RunLoop.h"
#include "platform/ui/Application.h"
#include "platform/ui/Device.h"
#include "platform/ui/DeviceOrientation.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"
#include "tests/support/GalleryLibrary.h"
#include "tests/support/TestSupport.h"
#include "viewer/ViewerImageScrollView.h"
#include "viewer/ViewerView.h"

namespace testing_support::viewer {

using core::persistence::DBImage;
using Log = std::vector<std::string>;

// Prefixes an entry with the main loop's time, as in "0.25 camera readdAllViews". Under ViewerTest
// that clock is virtual, so a test can compare the times exactly.
inline std::string stamped(std::string what)
{
    char stamp[16];
    std::snprintf(stamp, sizeof stamp, "%.2f ", foundation::RunLoop::main().clock().now());
    return stamp + what;
}

// The gallery as the viewer returns to it.
class Studio final : public ui::View, public kit::StudioScreen, public kit::StudioScreens {
public:
    // The constructor is private so that a view is made through adopt, already held by a shared
    // pointer.
    static std::shared_ptr<Studio> make(Log& log) { return adopt(new Studio(log)); }
    void disableSelectModeFast() override { m_log.push_back("disableSelectModeFast"); }
    // Records the hidden state at the moment of the call, which lets a test tell whether the
    // gallery was shown before or after its buttons were disabled.
    void disableButtons() override { m_log.push_back(std::string("disableButtons hidden=") + (isHidden() ? "YES" : "NO")); }
    void enableButtons() override { m_log.push_back("enableButtons"); }
    void updateFoldersButton() override { m_log.push_back("updateFoldersButton"); }
    // inRoot is YES for any superview; the entry does not say which one.
    void fixToolbars() override { m_log.push_back(std::string("fixToolbars inRoot=") + (superview() ? "YES" : "NO")); }
    void fixButtonsInToolbars() override { m_log.push_back("fixButtonsInToolbars"); }
    void readdAllViews(bool refetch) override { m_log.push_back(std::string("readdAllViews ") + (refetch ? "YES" : "NO")); }
    void updateAddButton(bool animated) override { m_log.push_back(std::string("updateAddButton ") + (animated ? "YES" : "NO")); }
    void setNeedsTableScrollToBottom(bool v) override
    {
        m_log.push_back(std::string("setNeedsTableScrollToBottom ") + (v ? "YES" : "NO"));
    }
    // Null until ViewerTest::open stores the viewer in the field below.
    ui::View* viewerView() const override { return viewer.get(); }
    std::shared_ptr<ui::View> viewer;

private:
    explicit Studio(Log& log)
        : View({ 0, 0, 320, 480 })
        , m_log(log)
    {
        // Starts hidden, so disableButtons logs hidden=YES until something shows the view.
        setHidden(true);
    }
    // A reference to the caller's list. The gallery, camera and controller of ViewerTest share
    // one, so their entries stand in call order; the list must be alive whenever a recorded method
    // runs.
    Log& m_log;
};

// Stands in for the camera screen with a fixed thumbnail frame. Its entries carry the time, unlike
// the gallery's, so a test can check when a call came as well as its order.
class Camera final : public ui::View, public kit::CameraScreen, public kit::InterfaceRotating {
public:
    static std::shared_ptr<Camera> make(Log& log) { return adopt(new Camera(log)); }
    geometry::Rect getThumbnailFrame() const override { return { 5, 425, 50, 50 }; }
    void readdAllViews() override { m_log.push_back(stamped("camera readdAllViews")); }
    void updateButtonVisibility() override { m_log.push_back(stamped("camera updateButtonVisibility")); }
    bool rotateInterface() const override { return rotates; }
    // The answer rotateInterface gives; a test may clear it to act as a camera that does not turn.
    bool rotates = true;

private:
    explicit Camera(Log& log)
        : View({ 0, 0, 320, 480 })
        , m_log(log)
    {
    }
    Log& m_log;
};

class Controller final : public kit::CameraControllerScreen {
public:
    explicit Controller(Log& log)
        : m_log(log)
    {
    }
    std::shared_ptr<ui::View> view = ui::View::create({ 0, 0, 320, 480 });
    void readdAllViews() override { m_log.push_back(stamped("controller readdAllViews")); }
    std::shared_ptr<ui::View> controllerView() const override { return view; }

private:
    Log& m_log;
};

// The application's side of the hand-overs: the real viewer on request.
class Screens final : public ui::ApplicationDelegate, public kit::ScreenDirectory, public kit::ApplicationScreens {
public:
    // Called at most once as long as it returns a view; ViewerTest sets it to a function that also
    // keeps the camera in the fixture.
    std::function<std::shared_ptr<ui::View>()> makeCamera;
    // Borrowed: the fixture's unique_ptr owns the object.
    kit::CameraControllerScreen* controller = nullptr;
    ui::View* initCamInterfaceView() override
    {
        // Makes the camera on the first request and hands out the same one afterwards. Without a
        // makeCamera the result is null.
        if (!m_camera && makeCamera)
            m_camera = makeCamera();
        return m_camera.get();
    }
    kit::CameraControllerScreen* camViewController() const override { return controller; }
    // Each call makes a new viewer and keeps no reference to it here, so the caller has to hold
    // the result.
    std::shared_ptr<ui::View> makeViewerView() override { return ::viewer::ViewerView::create(); }

    ui::Window* window() const override { return m_window.get(); }
    ui::ViewController* rootViewController() const override { return m_root.get(); }
    ui::View* studioView() const override { return m_studio.get(); }
    // Unlike initCamInterfaceView this does not create anything: it is null until the camera has
    // been asked for there.
    ui::View* camInterfaceView() const override { return m_camera.get(); }
    std::shared_ptr<ui::Window> m_window;
    std::shared_ptr<ui::ViewController> m_root;
    std::shared_ptr<ui::View> m_studio;
    std::shared_ptr<ui::View> m_camera;
};

class TurningRoot final : public ui::ViewController {
public:
    static std::shared_ptr<TurningRoot> make() { return std::shared_ptr<TurningRoot>(new TurningRoot); }
    // Accepts every orientation, so a turn is not refused by the root controller.
    bool shouldAutorotateToInterfaceOrientation(ui::Orientation) override { return true; }
};

class ViewerTest : public testing_support::AppTest {
protected:
    void SetUp() override
    {
        // Saved before configure overwrites it, so that TearDown can give it back.
        m_previousProfile = ui::Device::current().profile();
        // model() is virtual, and asking for it in SetUp rather than in a constructor lets a
        // derived fixture's override take effect.
        ui::Device::current().configure(ui::DeviceProfile::forModel(model()));
        ui::Application::shared().resetForTesting();
        ui::DeviceOrientation::current().setOrientation(ui::Orientation::Portrait);
        core::persistence::SQLiteInstanceManager::sharedManager().resetForTesting();
        screens = std::make_shared<Screens>();
        // The delegate is installed while its window, root and gallery are still null; they are
        // filled in below.
        ui::Application::shared().setDelegate(screens);
        x = core::X::create();
        core::X::setShared(x);
        // Borrowed from install, which returns a reference; the fixture does not free it.
        library = &testing_support::GalleryLibrary::install(*x);
        x->setSetting(0, "currentFolder");
        x->setSetting(true, "trash");
        W = x->deviceW();
        H = x->deviceH();
        screens->m_window = ui::Window::create({ 0, 0, double(W), double(H) });
        root = TurningRoot::make();
        screens->m_root = root;
        screens->m_window->setRootViewController(root);
        screens->m_window->makeKeyAndVisible();
        controller = std::make_unique<Controller>(log);
        screens->controller = controller.get();
        // The camera is made when first asked for, so the camera field stays null in tests that do
        // not reach it.
        screens->makeCamera = [this] { return camera = Camera::make(log); };
        studio = Studio::make(log);
        screens->m_studio = studio;
    }
    void TearDown() override
    {
        viewer.reset();
        studio.reset();
        core::X::setShared(nullptr);
        core::persistence::SQLiteInstanceManager::sharedManager().resetForTesting();
        ui::DeviceOrientation::current().setOrientation(ui::Orientation::Portrait);
        ui::Application::shared().resetForTesting();
        // The device is shared by the whole process, so the profile is put back for the tests that
        // follow.
        ui::Device::current().configure(m_previousProfile);
    }
    virtual char const* model() const { return "iPhone4,1"; }

    // Turns the device and the root view controller.
    void turn(ui::Orientation o)
    {
        // The new orientation is set first, because the root's attempt turns it to whatever the
        // device reports.
        ui::DeviceOrientation::current().setOrientation(o);
        root->attemptRotationToDeviceOrientation();
    }

    // The viewer made as the gallery makes it, then opened on the shot as the gallery opens it.
    ::viewer::ViewerView& open(int pk, bool trim = false)
    {
        // A second call reuses the viewer and runs the whole sequence again, so a test can open
        // another shot as a user coming back from the gallery would.
        if (!viewer) {
            viewer = std::static_pointer_cast<::viewer::ViewerView>(screens->makeViewerView());
            studio->viewer = viewer;
        }
        int o = x->getOrientation();
        viewer->updateSubviews();
        viewer->fixButtonsInToolbars();
        // Both rotation callbacks get the current orientation, so the viewer goes through its
        // rotation steps without a turn.
        viewer->rotationWillStart(o);
        viewer->rotationDidEnd(o);
        viewer->prepareToShow(trim);
        viewer->setVisibleImageWithPk(pk);
        // Run a second time because the first call came before the shot was chosen.
        viewer->updateSubviews();
        // The handlers for the end of the hiding animations are called directly, so the clock need
        // not be advanced.
        viewer->hideInfoPopoverAnimationDidStop();
        viewer->hideActionsPopoverAnimationDidStop();
        viewer->setHidden(false);
        viewer->showToolbars();
        root->view()->addSubview(viewer);
        // Pending layout is done now instead of on a later pass of the loop, so the caller can
        // read frames at once.
        ui::View::layoutPendingViews();
        return *viewer;
    }

    // A folder of its own holding the first `count` ready shots of the library that `keep`
    // accepts; made the gallery's folder.
    int folderOf(int count, std::function<bool(testing_support::LibraryShot const&)> keep = {})
    {
        auto folder = core::persistence::DBFolder::create();
        folder->setFolName(std::string("Viewer ") + std::to_string(count));
        folder->setFolOrder(9);
        folder->save();
        int made = 0;
        // Stops once count shots are taken; with fewer suitable ones it ends short and reports
        // nothing, so a test that needs the exact number should check the size of picked.
        for (auto const& shot : library->shots()) {
            if (made == count)
                break;
            // An empty keep accepts every ready shot; it is tested first because calling an empty
            // std::function throws.
            if (!shot.ready() || (keep && !keep(shot)))
                continue;
            auto record = DBImage::findByPK(shot.pk);
            // The record itself is moved, not copied, so the shot leaves the folder it was in.
            record->setImgFolder(folder);
            record->save();
            // Entries are added and not cleared, so a second call in one test appends to those of
            // the first.
            picked.push_back(shot);
            ++made;
        }
        x->setSetting(folder->pk(), "currentFolder");
        return folder->pk();
    }
    // A filter to pass to folderOf as keep; readiness is left out because folderOf checks it
    // itself.
    static bool plainPhoto(testing_support::LibraryShot const& s) { return !s.video && !s.trashed && !s.hdr; }

    std::shared_ptr<Screens> screens;
    std::shared_ptr<core::X> x;
    testing_support::GalleryLibrary const* library = nullptr;
    int W = 320, H = 480;
    Log log;
    std::shared_ptr<TurningRoot> root;
    std::unique_ptr<Controller> controller;
    std::shared_ptr<Camera> camera;
    std::shared_ptr<Studio> studio;
    std::shared_ptr<::viewer::ViewerView> viewer;
    std::vector<testing_support::LibraryShot> picked; // the shots folderOf moved, in key order

private:
    ui::DeviceProfile m_previousProfile;
};

} // namespace testing_support::viewer
