// The second half of the camera-screen tests: a controller that also records the zoom, the boxes,
// the previews and the camera's stops and starts, with a preview view lying over the window; and
// an application delegate that can hand the screen a gallery and a viewer (fakes that record, or
// whatever a test puts there).
#pragma once

#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "tests/camera/screen/ScreenFixture.h"

#include "platform/audio/LevelMeter.h"
#include "platform/ui/Accelerometer.h"
#include "platform/ui/SystemVolume.h"
#include "platform/ui/View.h"

namespace testing_support::screen {

// Stands in for the camera controller, the gallery, the viewer and the application delegate, so
// that a test can drive a camera screen and read back what it asked for. The fakes append plain
// strings to a calls list in the order the requests arrive. Cam2Test joins the pieces: setUpFor()
// installs a HandOffDelegate on the fixture's window and root, and makeCam() then creates the
// screen and the controller and hangs both on that delegate. Settings that must be in place when
// the screen is created go between those two calls. Gallery and viewer come from factories that
// the test sets on the delegate.
class Cam2Controller : public RecordingController {
public:
    // Construction has two steps because virtual calls made inside a base constructor would not
    // reach these overrides; init() runs once the object is complete and already owned by a
    // shared_ptr.
    static std::shared_ptr<Cam2Controller> make()
    {
        std::shared_ptr<Cam2Controller> controller(new Cam2Controller());
        controller->init();
        return controller;
    }

    // Owned here and handed out as a raw pointer by getPreviewView(), so the controller has to
    // outlive whoever keeps that pointer.
    std::shared_ptr<ui::View> preview = ui::View::create({ 0, 0, 320, 426 });
    std::vector<float> zooms;
    struct Tap {
        std::string what;
        geometry::Point point;
        bool animate;
    };
    // Keeps the point and the animate flag, which the entry in calls leaves out. The last two
    // flags of both tap methods are recorded nowhere.
    std::vector<Tap> taps;
    // Answers for exposeBoxIsBig() and focusBoxIsBig(); nothing here changes them, so a test sets
    // them by hand.
    bool bigExposeBox = false, bigFocusBox = false;

    ui::View* getPreviewView() override { return preview.get(); }
    // Notes the factor and still passes it to the base, so the getter answers from the base's own
    // state and not from zooms.
    void zoom(float factor) override
    {
        zooms.push_back(factor);
        RecordingController::zoom(factor);
    }
    // Declaring zoom(float) in this class hides the base's overload without arguments; redeclaring
    // it keeps cam->zoom() callable on this type.
    float zoom() override { return RecordingController::zoom(); }
    void tapToExpose(geometry::Point p, bool animate, bool, bool) override
    {
        taps.push_back({ "expose", p, animate });
        calls.push_back("tapToExpose");
    }
    void tapToFocus(geometry::Point p, bool animate, bool, bool) override
    {
        taps.push_back({ "focus", p, animate });
        calls.push_back("tapToFocus");
    }
    bool exposeBoxIsBig() override { return bigExposeBox; }
    bool focusBoxIsBig() override { return bigFocusBox; }
    void hideAVPreview() override { calls.push_back("hideAVPreview"); }
    void cameraToggle() override { calls.push_back("cameraToggle"); }
    void allowThumbnail(bool allow) override { calls.push_back(std::string("allowThumbnail:") + (allow ? "YES" : "NO")); }
    void startRunning() override { calls.push_back("startRunning"); }
    void removeAllViews() override { calls.push_back("removeAllViews"); }
    void unlockFocus() override { calls.push_back("unlockFocus"); }

protected:
    Cam2Controller() = default;
};

// A gallery that records what the camera asks of it.
class FakeGallery final : public ui::View, public kit::StudioScreens, public kit::StudioScreen, public kit::StudioOpening {
public:
    static std::shared_ptr<FakeGallery> make() { return adopt(new FakeGallery()); }
    std::vector<std::string> calls;
    std::shared_ptr<ui::View> viewer;
    // Copies of the frame taken at the moment of each prepareToOpeningAnimation(), one per call,
    // so a test can still see the starting frame after the view has been resized.
    std::vector<geometry::Rect> framesAtPrepare;

    ui::View* viewerView() const override { return viewer.get(); }
    void disableButtons() override { calls.push_back("disableButtons"); }
    void enableButtons() override { calls.push_back("enableButtons"); }
    void updateFoldersButton() override { calls.push_back("updateFoldersButton"); }
    void fixToolbars() override { calls.push_back("fixToolbars"); }
    void fixButtonsInToolbars() override { calls.push_back("fixButtonsInToolbars"); }
    void readdAllViews(bool refetch) override { calls.push_back(std::string("readdAllViews:") + (refetch ? "YES" : "NO")); }
    void setNeedsTableScrollToBottom(bool on) override
    {
        calls.push_back(std::string("setNeedsTableScrollToBottom:") + (on ? "YES" : "NO"));
    }
    void prepareToOpeningAnimation() override
    {
        calls.push_back("prepareToOpeningAnimation");
        framesAtPrepare.push_back(frame());
    }
    void showImageReloadingSpinner() override { calls.push_back("showImageReloadingSpinner"); }
    void hideGridTable() override { calls.push_back("hideGridTable"); }
    // Takes shared ownership, which keeps the viewer alive for the raw pointer viewerView()
    // returns; passing null clears it.
    void setViewerView(std::shared_ptr<ui::View> v) override
    {
        calls.push_back("setViewerView");
        viewer = std::move(v);
    }

private:
    FakeGallery()
        : ui::View({})
    {
    }
};

// A viewer that records what the camera asks of it.
class FakeViewer final : public ui::View, public kit::ViewerScreen {
public:
    static std::shared_ptr<FakeViewer> make() { return adopt(new FakeViewer()); }
    std::vector<std::string> calls;
    // Stays -1 until the first setVisibleImageWithPk(), then holds the latest pk, while calls
    // keeps them all.
    int visiblePk = -1;

    void disableButtons() override { calls.push_back("disableButtons"); }
    void enableButtons() override { calls.push_back("enableButtons"); }
    void fixToolbars() override { calls.push_back("fixToolbars"); }
    void fixButtonsInToolbars() override { calls.push_back("fixButtonsInToolbars"); }
    void updateSubviews() override { calls.push_back("updateSubviews"); }
    // The orientation is written as its number, so rotationWillStart(4) is logged as
    // "rotationWillStart:4".
    void rotationWillStart(int o) override { calls.push_back("rotationWillStart:" + std::to_string(o)); }
    void rotationDidEnd(int o) override { calls.push_back("rotationDidEnd:" + std::to_string(o)); }
    void prepareToShow(bool trim) override { calls.push_back(std::string("prepareToShow:") + (trim ? "YES" : "NO")); }
    void setVisibleImageWithPk(int pk) override
    {
        visiblePk = pk;
        calls.push_back("setVisibleImageWithPk:" + std::to_string(pk));
    }
    void hideInfoPopoverAnimationDidStop() override { calls.push_back("hideInfoPopoverAnimationDidStop"); }
    void hideActionsPopoverAnimationDidStop() override { calls.push_back("hideActionsPopoverAnimationDidStop"); }
    void showToolbars() override { calls.push_back("showToolbars"); }
    void prepareToOpeningAnimation() override { calls.push_back("prepareToOpeningAnimation"); }

private:
    FakeViewer()
        : ui::View({})
    {
    }
};

// The kit's and the engine's delegate interfaces both name a camViewController() of other types.
struct ScreensSide : kit::ApplicationScreens {
    // One class cannot override two functions that differ only in an unrelated return type, so
    // each interface gets its own small struct that settles its version with final.
    // HandOffDelegate inherits both, and an unqualified camViewController() on it is ambiguous;
    // call it through one of the bases.
    kit::CameraControllerScreen* camViewController() const final { return nullptr; }
};
struct EngineSide : camera::engine::CameraAppDelegate {
    // Not owned: makeCam() points it at the controller that the fixture's cam keeps alive.
    camera::engine::CamViewController* m_controller = nullptr;
    camera::engine::CamViewController* camViewController() const final { return m_controller; }
};

// Answers several interfaces from one set of members: camInterfaceView() and cameraScreen() both
// return m_screen, seen as different types. The getters return raw pointers, valid only while the
// members hold their objects.
class HandOffDelegate final : public ui::ApplicationDelegate, public kit::ScreenDirectory, public ScreensSide, public EngineSide {
public:
    std::shared_ptr<ui::Window> m_window;
    std::shared_ptr<TurningRoot> m_root;
    std::shared_ptr<CamInterfaceView> m_screen;
    // Both factories may stay empty; the screen then gets no gallery from initStudioView() and a
    // null viewer from makeViewerView().
    std::function<std::shared_ptr<ui::View>()> makeGallery;
    std::function<std::shared_ptr<ui::View>()> makeViewer;
    std::shared_ptr<ui::View> m_gallery;
    int viewersMade = 0;

    ui::Window* window() const override { return m_window.get(); }
    ui::ViewController* rootViewController() const override { return m_root.get(); }
    ui::View* camInterfaceView() const override { return m_screen.get(); }
    ui::View* studioView() const override { return m_gallery.get(); }
    camera::engine::CameraScreen* cameraScreen() const override { return m_screen.get(); }
    void initStudioView() override
    {
        // Makes the gallery at most once while one is held, so repeated calls keep the first. A
        // factory that returned null is asked again next time.
        if (!m_gallery && makeGallery)
            m_gallery = makeGallery();
    }
    std::shared_ptr<ui::View> makeViewerView() override
    {
        // Counts requests, not viewers: two calls without a factory give two nulls and viewersMade
        // == 2.
        ++viewersMade;
        return makeViewer ? makeViewer() : nullptr;
    }
};

class Cam2Test : public ScreenTest {
protected:
    std::shared_ptr<HandOffDelegate> handOff;
    std::shared_ptr<Cam2Controller> cam;

    void SetUp() override { setUpFor("iPhone4,1"); }

    void TearDown() override
    {
        // These inputs are shared by the whole process, so a tilt or injected sound left on would
        // carry over into the next test.
        ui::Accelerometer::shared().resetForTesting();
        ui::SystemVolume::shared().resetForTesting();
        audio::LevelMeter::useInjectedInput(false);
        // Lets go of the screen explicitly, so it is released by the delegate even if something
        // else still holds the delegate. The check covers a set-up that stopped before creating
        // one.
        if (handOff)
            handOff->m_screen.reset();
        handOff.reset();
        ScreenTest::TearDown();
    }

    // The device, then this delegate in the fixture's place, on the fixture's window and root.
    void setUpFor(std::string const& model, bool rotate = false)
    {
        // SetUp() has already run this once for the default model, so a test calling it again for
        // another device must start from reset inputs.
        ui::Accelerometer::shared().resetForTesting();
        ui::SystemVolume::shared().resetForTesting();
        configure(model, rotate);
        handOff = std::make_shared<HandOffDelegate>();
        // Shares the window and root already held by the fixture's delegate, so both delegates
        // refer to the same objects.
        handOff->m_window = delegate->m_window;
        handOff->m_root = delegate->m_root;
        ui::Application::shared().setDelegate(handOff);
    }

    // Needs setUpFor() to have run. With full false the clock is not advanced and
    // updateButtonVisibility() is not called, which leaves the screen as it is just after being
    // attached.
    void makeCam(bool full = true)
    {
        screen = CamInterfaceView::create();
        handOff->m_screen = screen;
        cam = Cam2Controller::make();
        // The base fixture's controller and cam are the same object under two types; the screen
        // and the delegate receive only raw pointers to it.
        controller = cam;
        screen->setCamViewController(cam.get());
        handOff->m_controller = cam.get();
        // The preview takes index 0 and, without interface rotation, the screen index 1 right
        // after it. A rotating screen goes into the root controller's view instead.
        handOff->m_window->insertSubview(cam->preview, 0);
        if (screen->rotateInterface())
            handOff->m_root->view()->addSubview(screen);
        else
            handOff->m_window->insertSubview(screen, 1);
        if (full) {
            mainLoop.advance(0.6);
            settle();
            // As the application delegate does when the camera starts.
            screen->updateButtonVisibility();
            settle();
        }
    }

    // Advances the clock by whole sampling intervals.
    void samples(int n) { mainLoop.advance(0.04 * n + 1e-6); }

    // The angle is in radians and the vector has length 1 with no z part: tilt(0) is {1, 0, 0} and
    // tilt(M_PI / 2) is about {0, 1, 0}.
    static ui::AccelerationVector tilt(double angle) { return { std::cos(angle), std::sin(angle), 0 }; }
};

} // namespace testing_support::screen
