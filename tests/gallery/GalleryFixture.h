// The gallery tests' setting: a fresh home with the fixture library, the service object on a
// retina phone, and an application delegate whose gallery screen is a recording stand-in (until
// a test puts the real screen there).
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "core/X.h"
#include "core/persistence/DBImage.h"
#include "core/persistence/SQLiteInstanceManager.h"
#include "gallery/GalleryScreen.h"
#include "kit/ScreenDirectory.h"
#include "kit/ScreenInterfaces.h"
#include "platform/ui/Application.h"
#include "platform/ui/Device.h"
#include "platform/ui/DeviceOrientation.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"
#include "tests/support/GalleryLibrary.h"
#include "tests/support/TestSupport.h"

namespace testing_support::gallery {

using core::persistence::DBImage;

// Records what the grid tells the gallery screen.
class RecordingScreen final : public ui::View, public ::gallery::GalleryScreen {
public:
    static std::shared_ptr<RecordingScreen> make() { return adopt(new RecordingScreen); }
    // Handed to the grid as it stands; a test sets it to play a selection.
    int selected = -1;
    int hides = 0;
    std::vector<double> scrolls;
    struct Press {
        int column, row, pk;
    };
    std::vector<Press> presses;
    int selectedThumbnailPk() const override { return selected; }
    void imagePressed(int column, int row, std::shared_ptr<DBImage> const& image) override
    {
        // A press may come without an image; it is still recorded, with -1 as its key.
        presses.push_back({ column, row, image ? image->pk() : -1 });
    }
    void hideSelection() override { ++hides; }
    void tableScroll(double y) override { scrolls.push_back(y); }

private:
    RecordingScreen()
        : View({ 0, 0, 320, 480 })
    {
    }
};

// One object plays the delegate, the screen directory and the application's screens, so the code
// under test meets the same views by each route. The getters return plain pointers into the shared
// members below: replacing a member can leave an earlier pointer dangling unless something else
// owns the view.
class Screens final : public ui::ApplicationDelegate, public kit::ScreenDirectory, public kit::ApplicationScreens {
public:
    // The hand-overs' side; a test sets what exists.
    std::function<std::shared_ptr<ui::View>()> makeCamera, makeViewer, makeEditor;
    // Borrowed, not owned: a test that sets it keeps the controller alive.
    kit::CameraControllerScreen* controller = nullptr;
    ui::View* initCamInterfaceView() override
    {
        // The camera is made at most once, and later calls return the same view. Without a factory
        // the result is null, and a factory set afterwards still takes effect. camInterfaceView()
        // never makes one.
        if (!m_camera && makeCamera)
            m_camera = makeCamera();
        return m_camera.get();
    }
    kit::CameraControllerScreen* camViewController() const override { return controller; }
    // Nothing is kept here, unlike the camera: each call runs the factory again and passes the
    // result to the caller, or gives null when none is set.
    std::shared_ptr<ui::View> makeViewerView() override { return makeViewer ? makeViewer() : nullptr; }
    std::shared_ptr<ui::View> makeEditorView() override { return makeEditor ? makeEditor() : nullptr; }

    ui::Window* window() const override { return m_window.get(); }
    ui::ViewController* rootViewController() const override { return m_root.get(); }
    ui::View* studioView() const override { return m_studio.get(); }
    ui::View* camInterfaceView() const override { return m_camera.get(); }
    std::shared_ptr<ui::Window> m_window;
    std::shared_ptr<ui::ViewController> m_root;
    std::shared_ptr<ui::View> m_studio;
    std::shared_ptr<ui::View> m_camera;
};

class GalleryTest : public testing_support::AppTest {
protected:
    void SetUp() override
    {
        // Must be read before the next line replaces it, since TearDown() puts it back for the
        // tests that follow.
        m_previousProfile = ui::Device::current().profile();
        // SetUp() runs after construction, so a derived fixture's model() is the one called here.
        ui::Device::current().configure(ui::DeviceProfile::forModel(model()));
        ui::Application::shared().resetForTesting();
        ui::DeviceOrientation::current().setOrientation(ui::Orientation::Portrait);
        core::persistence::SQLiteInstanceManager::sharedManager().resetForTesting();
        screens = std::make_shared<Screens>();
        screens->m_window = ui::Window::create({ 0, 0, 320, 480 });
        screens->m_root = ui::ViewController::create();
        // Kept under its own type as well, because studioView() only offers a plain view. If a
        // test replaces m_studio, this recorder stays alive but is no longer what the delegate
        // returns.
        screen = RecordingScreen::make();
        screens->m_studio = screen;
        ui::Application::shared().setDelegate(screens);
        x = core::X::create();
        core::X::setShared(x);
        // The library is installed into x, so x has to exist by now. Only the address is stored;
        // the fixture does not own the library.
        library = &testing_support::GalleryLibrary::install(*x);
        x->setSetting(0, "currentFolder");
        x->setSetting(true, "trash");
        x->setSetting(true, "markSaved");
    }
    void TearDown() override
    {
        // Clears the shared pointer before the database manager is reset, so that X::shared state
        // does not reach across the reset. The fixture's own x lives on until the fixture is
        // destroyed.
        core::X::setShared(nullptr);
        core::persistence::SQLiteInstanceManager::sharedManager().resetForTesting();
        ui::DeviceOrientation::current().setOrientation(ui::Orientation::Portrait);
        ui::Application::shared().resetForTesting();
        ui::Device::current().configure(m_previousProfile);
    }
    // Override to run the same setting on another device; the value is read once, in SetUp().
    virtual char const* model() const { return "iPhone4,1"; }

    std::shared_ptr<DBImage> record(int pk) { return DBImage::findByPK(pk); }

    std::shared_ptr<Screens> screens;
    std::shared_ptr<RecordingScreen> screen;
    std::shared_ptr<core::X> x;
    testing_support::GalleryLibrary const* library = nullptr;

private:
    ui::DeviceProfile m_previousProfile;
};

} // namespace testing_support::gallery
