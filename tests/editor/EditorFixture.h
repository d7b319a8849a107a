// The editor tests' setting: a fresh home with the fixture library on a retina phone, a window
// and root view controller, a gallery stand-in that records the editor's return, and the editor
// opened on a shot the way the gallery opens it.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/X.h"
#include "core/persistence/DBFolder.h"
#include "core/persistence/DBImage.h"
#include "core/persistence/SQLiteInstanceManager.h"
#include "editor/EditorView.h"
#include "kit/ScreenDirectory.h"
#include "kit/ScreenInterfaces.h"
#include "platform/foundation/AppPaths.h"
#include "platform/foundation/Files.h"
#include "platform/ui/ActionSheet.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Application.h"
#include "platform/ui/Device.h"
#include "platform/ui/DeviceOrientation.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"
#include "tests/support/GalleryLibrary.h"
#include "tests/support/TestSupport.h"

namespace testing_support::editor {

using core::persistence::DBImage;

// The gallery as the editor returns to it.
class StudioStandIn final : public ui::View, public kit::StudioScreen, public kit::StudioScreens {
public:
    static std::shared_ptr<StudioStandIn> make() { return adopt(new StudioStandIn); }
    // The log in call order. Nothing here clears it, and the leaving test compares it whole, so an
    // extra, lost or reordered call from the editor fails that test.
    std::vector<std::string> calls;
    void disableSelectModeFast() override { calls.push_back("disableSelectModeFast"); }
    void disableButtons() override { calls.push_back("disableButtons"); }
    void enableButtons() override { calls.push_back("enableButtons"); }
    void updateFoldersButton() override { calls.push_back("updateFoldersButton"); }
    void fixButtonsInToolbars() override { calls.push_back("fixButtonsInToolbars"); }
    // The flag goes into the recorded name, so a test can tell a return with a refetch from one
    // without. updateAddButton below drops its flag, so only the call itself can be checked there.
    void readdAllViews(bool refetch) override { calls.push_back(refetch ? "readdAllViews:YES" : "readdAllViews:NO"); }
    void updateAddButton(bool) override { calls.push_back("updateAddButton"); }
    ui::View* viewerView() const override { return viewer.get(); }
    // Empty until a test fills it, and viewerView() then gives null. A test of the way back to the
    // viewer must set it before the editor leaves.
    std::shared_ptr<ui::View> viewer;

private:
    StudioStandIn()
        : View({ 0, 0, 320, 480 })
    {
    }
};

// Agrees to each orientation, so that when a test turns the device and calls
// attemptRotationToDeviceOrientation() the controller itself does not refuse the turn.
class TurningRoot final : public ui::ViewController {
public:
    static std::shared_ptr<TurningRoot> make() { return std::shared_ptr<TurningRoot>(new TurningRoot); }
    bool shouldAutorotateToInterfaceOrientation(ui::Orientation) override { return true; }
};

// The viewer as the editor returns to it.
class ViewerStandIn final : public ui::View, public kit::ViewerScreen {
public:
    static std::shared_ptr<ViewerStandIn> make() { return adopt(new ViewerStandIn); }
    std::vector<std::string> calls;
    void updateSubviews() override { calls.push_back("updateSubviews"); }
    void fixButtonsInToolbars() override { calls.push_back("fixButtonsInToolbars"); }
    // The orientation code is not kept, here or in rotationDidEnd, so a test sees that the pair
    // came and in which place, not what was passed.
    void rotationWillStart(int) override { calls.push_back("rotationWillStart"); }
    void rotationDidEnd(int) override { calls.push_back("rotationDidEnd"); }
    void prepareToShow(bool) override { calls.push_back("prepareToShow"); }
    void hideInfoPopoverAnimationDidStop() override { calls.push_back("hideInfoPopoverAnimationDidStop"); }
    void hideActionsPopoverAnimationDidStop() override { calls.push_back("hideActionsPopoverAnimationDidStop"); }
    void showToolbars() override { calls.push_back("showToolbars"); }

private:
    ViewerStandIn()
        : View({ 0, 0, 320, 480 })
    {
    }
};

// The application delegate through which the window, the root controller and the gallery are
// reached. The getters lend raw pointers; the shared_ptr members own the objects, so they must be
// filled before anyone asks and kept while a borrowed pointer is in use.
class Screens final : public ui::ApplicationDelegate, public kit::ScreenDirectory, public kit::ApplicationScreens {
public:
    ui::Window* window() const override { return m_window.get(); }
    ui::ViewController* rootViewController() const override { return m_root.get(); }
    ui::View* studioView() const override { return m_studio.get(); }
    std::shared_ptr<ui::Window> m_window;
    std::shared_ptr<ui::ViewController> m_root;
    std::shared_ptr<StudioStandIn> m_studio;
};

// Builds the setting afresh for each test, because the device, the application, the orientation,
// the database manager and X are shared by the whole process. Whatever SetUp changes there has to
// be undone in TearDown, or it would leak into the next test.
class EditorTest : public testing_support::AppTest {
protected:
    void SetUp() override
    {
        // Kept before configure() replaces it, so that TearDown can put back the device the
        // process had.
        m_previousProfile = ui::Device::current().profile();
        // Runs after construction, so a derived fixture's model() is the one called. It has to
        // come before the window is made, since the window takes its size from this profile.
        ui::Device::current().configure(ui::DeviceProfile::forModel(model()));
        ui::Application::shared().resetForTesting();
        ui::DeviceOrientation::current().setOrientation(ui::Orientation::Portrait);
        core::persistence::SQLiteInstanceManager::sharedManager().resetForTesting();
        screens = std::make_shared<Screens>();
        auto const& profile = ui::Device::current().profile();
        screens->m_window = ui::Window::create({ 0, 0, profile.screenWidth, profile.screenHeight });
        screens->m_root = TurningRoot::make();
        screens->m_window->setRootViewController(screens->m_root);
        screens->m_window->makeKeyAndVisible();
        studio = StudioStandIn::make();
        screens->m_studio = studio;
        ui::Application::shared().setDelegate(screens);
        x = core::X::create();
        core::X::setShared(x);
        // The pointer is borrowed from install(); the fixture does not own the library and must
        // not delete it.
        library = &testing_support::GalleryLibrary::install(*x);
        // Marks the revert hint as already seen, so that opening a shot raises no alert. The
        // hint's own test sets it back to false before opening.
        x->setSetting(true, "editorInfoDisplayed");
        // Comes last, when the delegate, the shared X and the library are all in place.
        editor = ::editor::EditorView::create();
    }
    void TearDown() override
    {
        // Goes first, while the shared X, the delegate and the database manager are still those
        // the editor has worked with.
        editor.reset();
        ui::ActionSheet::resetForTesting();
        ui::AlertView::resetForTesting();
        core::X::setShared(nullptr);
        core::persistence::SQLiteInstanceManager::sharedManager().resetForTesting();
        ui::DeviceOrientation::current().setOrientation(ui::Orientation::Portrait);
        ui::Application::shared().resetForTesting();
        ui::Device::current().configure(m_previousProfile);
    }
    // The default gives a screen of 320 x 480 points, which the frames expected in the screen
    // tests are worked out for. Override it to run the same setup on another device.
    virtual char const* model() const { return "iPhone4,1"; }

    std::shared_ptr<DBImage> record(int pk) { return DBImage::findByPK(pk); }
    ui::View* root() { return screens->m_root->view().get(); }

    // As the gallery's Edit action does, then the background preparation run to its end.
    void open(std::shared_ptr<DBImage> const& image, bool prepare = true)
    {
        // Set on each opening, so a test that wants the way back to the viewer must call
        // setOpenedFromViewer(true) after open(), not before. The image must not be null, as its
        // name is read in the next step.
        editor->setOpenedFromViewer(false);
        // Removes a medium preview left from an earlier opening or save of the same shot, so the
        // editor cannot start from it.
        x->deleteMediumPreview(*image->imgName());
        editor->prepareToShow(image);
        editor->updateSubviews();
        editor->setHidden(false);
        root()->addSubview(editor);
        editor->afterShowing();
        if (prepare)
            finishPreparation();
    }
    void finishPreparation()
    {
        // Lets the steps due within 0.11 s run first, then keeps the loop going until the editor
        // reports itself prepared, with 60 as the limit of the wait.
        mainLoop.advance(0.11);
        // A failed ASSERT leaves only this function: open() and the test body still go on, with an
        // editor that is not prepared.
        ASSERT_TRUE(mainLoop.loop().runUntil([&] { return editor->isPrepared(); }, 60));
    }
    // Runs the delayed steps of a flow (0.01 s apart) to their end.
    void settle(double seconds = 0.1) { mainLoop.advance(seconds); }

    std::string shotPath(DBImage const& image) { return x->getPathToOriginalImageWithDBImage(image); }
    // An unreadable file gives an empty vector, the same as an empty file. Two missing files would
    // therefore compare equal, so check that the result is not empty before comparing.
    std::vector<std::uint8_t> fileBytes(std::string const& path)
    {
        auto bytes = foundation::readFile(path);
        return bytes.has_value() ? bytes.value() : std::vector<std::uint8_t> {};
    }
    // Where the untouched copy of an edited shot lies: the image name is a folder under the
    // caches. Tests remove this file to get a shot that cannot be reverted.
    std::string keptOriginal(DBImage const& image) { return home.caches() + "/" + *image.imgName() + "/original.jpg"; }
    // Slot 2 gives "version2.dat". No separator is put in, so the path relies on
    // temporaryDirectory() ending with one.
    std::string version(int slot)
    {
        return foundation::AppPaths::shared().temporaryDirectory() + "version" + std::to_string(slot) + ".dat";
    }

    std::shared_ptr<Screens> screens;
    std::shared_ptr<StudioStandIn> studio;
    std::shared_ptr<core::X> x;
    std::shared_ptr<::editor::EditorView> editor;
    // Null until SetUp has run, so it cannot be used in a derived fixture's constructor.
    testing_support::GalleryLibrary const* library = nullptr;

private:
    ui::DeviceProfile m_previousProfile;
};

} // namespace testing_support::editor
