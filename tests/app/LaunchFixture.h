// The application tests' setting: a fresh home on the virtual clock, the service object, and an
// application delegate whose camera screen, gallery, camera controller, sharers and background
// tasks are stand-ins that write what they are told into one log, with the clock's time.
#pragma once

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "app/CameraAppDelegate.h"
#include "app/RootViewController.h"
#include "camera/engine/CamViewController.h"
#include "core/X.h"
#include "core/persistence/DBFolder.h"
#include "core/persistence/DBImage.h"
#include "core/persistence/SQLiteInstanceManager.h"
#include "kit/ScreenDirectory.h"
#include "platform/foundation/AppPaths.h"
#include "platform/foundation/Files.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/graphics/Image.h"
#include "platform/graphics/JpegCodec.h"
#include "platform/ui/Application.h"
#include "platform/ui/Device.h"
#include "platform/ui/DeviceOrientation.h"
#include "platform/ui/Pasteboard.h"
#include "platform/ui/View.h"
#include "platform/ui/Window.h"
#include "tests/support/TestSupport.h"

namespace testing_support::launch {

struct Call {
    std::string what;
    double time;
};

// Entries stay in the order of arrival, with arguments written into the name, as in
// "gallery.readdAllViews YES". There is no lock, so entries have to be added from one thread at a
// time.
class Log {
public:
    void add(std::string what) { m_calls.push_back({ std::move(what), foundation::currentTime() }); }
    std::vector<std::string> names() const
    {
        std::vector<std::string> out;
        for (auto const& call : m_calls)
            out.push_back(call.what);
        return out;
    }
    // Names beginning with the prefix, in order.
    std::vector<std::string> with(std::string const& prefix) const
    {
        std::vector<std::string> out;
        for (auto const& call : m_calls) {
            if (call.what.starts_with(prefix))
                out.push_back(call.what);
        }
        return out;
    }
    // Compares whole names: "end task 101" does not count for "end task".
    int count(std::string const& what) const
    {
        return int(std::count_if(m_calls.begin(), m_calls.end(), [&](Call const& c) { return c.what == what; }));
    }
    // The clock's time of the first such call, or -1.
    double timeOf(std::string const& what) const
    {
        for (auto const& call : m_calls) {
            if (call.what == what)
                return call.time;
        }
        return -1;
    }
    // A missing name gives the largest `size_t`. In `indexOf(a) < indexOf(b)` a missing `a`
    // therefore fails the check, but a missing `b` does not, so `b` needs a check of its own.
    std::size_t indexOf(std::string const& what) const
    {
        for (std::size_t i = 0; i < m_calls.size(); ++i) {
            if (m_calls[i].what == what)
                return i;
        }
        return std::size_t(-1);
    }
    void clear() { m_calls.clear(); }

private:
    std::vector<Call> m_calls;
};

class FakeCamera final : public app::CamInterfaceLink {
public:
    explicit FakeCamera(Log& log)
        : m_log(log)
        , m_view(ui::View::create({ 0, 0, 320, 480 }))
    {
        m_view->setName("camera");
    }
    // The answers for `rotateInterface()` and `hdr()`. The fixture copies them in when the
    // delegate asks for the screen; after that a test has to change them here.
    bool rotates = false;
    bool hdrMode = false;
    std::shared_ptr<ui::View> view() const override { return m_view; }
    void setCamViewController(camera::engine::CamViewController*) override { m_log.add("camera.setCamViewController"); }
    void camViewControllerDidLoad() override { m_log.add("camera.camViewControllerDidLoad"); }
    void resetCameraModes() override { m_log.add("camera.resetCameraModes"); }
    void updateTakePictureActions() override { m_log.add("camera.updateTakePictureActions"); }
    void updateTakePictureImages() override { m_log.add("camera.updateTakePictureImages"); }
    void updateButtonVisibility() override { m_log.add("camera.updateButtonVisibility"); }
    bool rotateInterface() const override { return rotates; }
    bool hdr() const override { return hdrMode; }
    void startThumbnailSpinner() override { m_log.add("camera.startThumbnailSpinner"); }
    void rotationWillStart(int o) override { m_log.add("camera.rotationWillStart " + std::to_string(o)); }
    void rotationDidEnd(int o) override { m_log.add("camera.rotationDidEnd " + std::to_string(o)); }
    void rotateControls() override { m_log.add("camera.rotateControls"); }
    void openStudioAction() override { m_log.add("camera.openStudioAction"); }

private:
    Log& m_log;
    std::shared_ptr<ui::View> m_view;
};

// The gallery's view, holding the viewer as the gallery screen does.
class GalleryView final : public ui::View, public kit::StudioScreens {
public:
    // The constructor is private, so a view made here is owned by a shared pointer from the start.
    static std::shared_ptr<GalleryView> make() { return adopt(new GalleryView()); }
    // Null until a test sets it, and `viewerView()` then answers null as well.
    std::shared_ptr<ui::View> viewer;
    ui::View* viewerView() const override { return viewer.get(); }

private:
    GalleryView()
        : ui::View({ 0, 0, 320, 480 })
    {
    }
};

class FakeGallery final : public app::GalleryLink {
public:
    explicit FakeGallery(Log& log)
        : m_log(log)
        , m_view(GalleryView::make())
    {
        // Starts hidden, so a test that finds it visible knows that the launch showed it.
        m_view->setHidden(true);
        m_view->setName("gallery");
    }
    std::shared_ptr<ui::View> view() const override { return m_view; }
    void rotationWillStart(int o) override { m_log.add("gallery.rotationWillStart " + std::to_string(o)); }
    void rotationDidEnd(int o) override { m_log.add("gallery.rotationDidEnd " + std::to_string(o)); }
    void fixButtonsInToolbars() override { m_log.add("gallery.fixButtonsInToolbars"); }
    void showImageReloadingSpinner() override { m_log.add("gallery.showImageReloadingSpinner"); }
    void setNeedsTableScrollToBottom(bool v) override
    {
        m_log.add(std::string("gallery.setNeedsTableScrollToBottom ") + (v ? "YES" : "NO"));
    }
    void readdAllViews(bool refetch) override { m_log.add(std::string("gallery.readdAllViews ") + (refetch ? "YES" : "NO")); }
    void enableButtons() override { m_log.add("gallery.enableButtons"); }
    void openCameraAction() override { m_log.add("gallery.openCameraAction"); }
    // The same view as `view()`, but with its own type, so a test can reach `viewer`.
    GalleryView& galleryView() const { return *m_view; }

private:
    Log& m_log;
    std::shared_ptr<GalleryView> m_view;
};

// Derives from the real controller and replaces just the calls below; what is not overridden runs
// the real code, such as the shot queue that the cleaning test fills.
class FakeController final : public camera::engine::CamViewController {
public:
    static std::shared_ptr<FakeController> make(Log& log)
    {
        // `make_shared` cannot reach the private constructor, hence the plain `new`. `init()`
        // follows once the shared pointer owns the object.
        std::shared_ptr<FakeController> controller(new FakeController(log));
        controller->init();
        return controller;
    }
    // Answers for the delegate's questions, free for a test to change at any time after the
    // controller exists.
    bool canChange = true;
    bool recording = false;
    bool processing = false;
    void addCamInterfaceToCamViewController() override { m_log.add("controller.addCamInterfaceToCamViewController"); }
    // Logs without calling the base class, so no capture starts.
    void startRunning() override { m_log.add("controller.startRunning"); }
    // Also just logged: a shot that waits for processing keeps its status in the database, and the
    // tests can still count it.
    void saveThreadEnded() override { m_log.add("controller.saveThreadEnded"); }
    void checkSession() override { m_log.add("controller.checkSession"); }
    bool canChangeOrientation() override { return canChange; }
    void rotationDidEnd(int f) override { m_log.add("controller.rotationDidEnd " + std::to_string(f)); }
    bool isRecording() override { return recording; }
    bool isProcessingRunning() override { return processing; }

private:
    explicit FakeController(Log& log)
        : m_log(log)
    {
    }
    Log& m_log;
};

// The name goes in front of each entry, so several sharers can write to one log and be told apart.
class FakeSharer final : public app::SharerLink {
public:
    FakeSharer(Log& log, std::string name, bool takesURLs, bool answer)
        : m_log(log)
        , m_name(std::move(name))
        , m_takesURLs(takesURLs)
        , m_answer(answer)
    {
    }
    bool handlesOpenURL() const override { return m_takesURLs; }
    // Logs whatever `m_takesURLs` says, so a URL handed to a sharer that does not take URLs shows
    // up in the log.
    bool handleOpenURL(std::string const& url) override
    {
        m_log.add(m_name + ".handleOpenURL " + url);
        return m_answer;
    }
    void willRotateToInterfaceOrientation(int o) override { m_log.add(m_name + ".willRotate " + std::to_string(o)); }
    void didRotate() override { m_log.add(m_name + ".didRotate"); }

private:
    Log& m_log;
    std::string m_name;
    bool m_takesURLs, m_answer;
};

class FakeTwitter final : public app::TwitterLink {
public:
    explicit FakeTwitter(Log& log)
        : m_log(log)
    {
    }
    bool pending = true;
    // Empty stands for a sign-in without a request token.
    std::optional<std::string> token;
    bool signInPending() const override { return pending; }
    std::optional<std::string> pendingRequestToken() const override { return token; }
    void handleOAuthVerifier(std::string const& verifier) override { m_log.add("twitter.verifier " + verifier); }
    void willRotateToInterfaceOrientation(int o) override { m_log.add("twitter.willRotate " + std::to_string(o)); }
    void didRotate() override { m_log.add("twitter.didRotate"); }

private:
    Log& m_log;
};

class LaunchTest : public testing_support::AppTest {
protected:
    Log log;
    std::shared_ptr<FakeCamera> camera;
    std::shared_ptr<FakeGallery> gallery;
    std::shared_ptr<FakeController> controller;
    std::shared_ptr<app::CameraAppDelegate> delegate;
    std::shared_ptr<core::X> x;
    // `parts()` reads this one directly, so it must be set before `launch()`. When false,
    // `makeCamInterfaceView` stays empty. The other flags are read when the delegate calls the
    // factory or the repair.
    bool cameraScreenBuilt = true;
    bool cameraRotates = false;
    bool cameraHdr = false;
    bool realRepair = false; // the shot queue's repair instead of the recording one
    app::Sharers sharers;
    int begun = 0, ended = 0;
    // Kept in the order of the begin calls, so a test can run a handler itself to play the end of
    // the background time.
    std::vector<std::function<void()>> expirationHandlers;

    void SetUp() override
    {
        // The device, application, orientation, pasteboards and database manager are shared by the
        // whole process. Each is put into a known state here, and the profile found is kept for
        // TearDown to restore.
        m_previousProfile = ui::Device::current().profile();
        ui::Device::current().configure(ui::DeviceProfile {});
        ui::Application::shared().resetForTesting();
        ui::DeviceOrientation::current().setOrientation(ui::Orientation::Portrait);
        ui::Pasteboard::resetForTesting();
        core::persistence::SQLiteInstanceManager::sharedManager().resetForTesting();
    }
    void TearDown() override
    {
        // A preview rebuild works on another thread and hands its steps to main. The loop turns
        // until it has ended, within a limit of 30, so that the delegate is not dropped in the
        // middle of it.
        if (delegate)
            mainLoop.loop().runUntil([this] { return !delegate->updatingDatabase(); }, 30);
        // The application was given the delegate in `launch()`, so it is reset before the fixture
        // lets its own pointer go.
        ui::Application::shared().resetForTesting();
        delegate.reset();
        core::X::setShared(nullptr);
        core::persistence::SQLiteInstanceManager::sharedManager().resetForTesting();
        ui::DeviceOrientation::current().setOrientation(ui::Orientation::Portrait);
        ui::Pasteboard::resetForTesting();
        ui::Device::current().configure(m_previousProfile);
    }

    void advance(double seconds) { mainLoop.advance(seconds); }
    void configure(ui::DeviceProfile profile) { ui::Device::current().configure(std::move(profile)); }

    app::Parts parts()
    {
        app::Parts p;
        if (cameraScreenBuilt) {
            p.makeCamInterfaceView = [this] {
                log.add("makeCamInterfaceView");
                // Stored in the fixture as well as returned. `camera` stays null until the
                // delegate asks for the screen, which is how a test sees that it was not built.
                camera = std::make_shared<FakeCamera>(log);
                camera->rotates = cameraRotates;
                camera->hdrMode = cameraHdr;
                return camera;
            };
        }
        p.makeCamViewController = [this](bool captureSession) -> std::shared_ptr<camera::engine::CamViewController> {
            // True and false give different entries, so a test can tell which kind of controller
            // the delegate chose.
            log.add(captureSession ? "makeCamViewController session" : "makeCamViewController picker");
            controller = FakeController::make(log);
            return controller;
        };
        p.makeStudioView = [this] {
            log.add("makeStudioView");
            gallery = std::make_shared<FakeGallery>(log);
            return gallery;
        };
        p.sharers = [this] { return sharers; };
        // The default repair is taken when the parts are made, but `realRepair` is looked at when
        // the repair runs. The entry is logged in both cases, so its place in the launch can be
        // checked either way.
        p.startupRepair = [this, real = app::defaultParts().startupRepair] {
            log.add("startupRepair");
            if (realRepair)
                real();
        };
        p.backgroundTasks.begin = [this](std::function<void()> handler) {
            ++begun;
            expirationHandlers.push_back(std::move(handler));
            // Identifiers follow the count: the first task gets 101 and the second 102, and ending
            // the first logs "end task 101".
            return ui::Application::BackgroundTaskIdentifier(100 + begun);
        };
        p.backgroundTasks.end = [this](ui::Application::BackgroundTaskIdentifier id) {
            ++ended;
            log.add("end task " + std::to_string(id));
        };
        return p;
    }

    // The service object as the application makes it before launching.
    core::X& service()
    {
        // Made on first use and then kept, so a test can write settings and records through it
        // before `launch()` takes up the same object. Setting `x` to null makes the next call
        // create a new one.
        if (!x) {
            x = core::X::create();
            core::X::setShared(x);
        }
        return *x;
    }

    // A settings store as an earlier run left it.
    void storeSettings(foundation::Value settings)
    {
        auto& defaults = foundation::UserDefaults::standard();
        // Replaces the whole settings dictionary, so a key that is not given is absent. The tests
        // of filled-in settings depend on that.
        defaults.setObject(std::move(settings), core::X::kSettingsKey);
        ASSERT_TRUE(defaults.synchronize().has_value());
    }

    void launch()
    {
        // The service object comes first, and the delegate is set before the application launches.
        // Work that the launch puts off has not run when this returns.
        service();
        delegate = std::make_shared<app::CameraAppDelegate>(parts());
        ui::Application::shared().setDelegate(delegate);
        ui::Application::shared().launch();
    }

    // False for a null view and for a delegate without a window, so two missing windows do not
    // pass as equal.
    bool inWindow(ui::View const* view) const { return view && delegate->window() && view->window() == delegate->window(); }
    bool inRootView(ui::View const* view) const
    {
        return view && delegate->root() && view->isDescendantOfView(delegate->root()->view().get());
    }

    // The main folder and its directory, as a first shot leaves them.
    int makeMainFolderWithDirectory()
    {
        // The order matters: the first call settles the current folder and its settings, from
        // which the key and then the directory's name are read. The key returned is the one
        // `addShot` takes.
        service().checkCurrentFolder();
        int key = service().getSetting("currentCamFolder").intValue();
        service().checkFolderOnDisk(service().getSetting("currentCamFolderName").stringValue());
        return key;
    }
    std::string folderDirectory() const
    {
        // Reads through `x` and not `service()`, so the service object must exist already.
        return foundation::joinPath(home.documents(), x->getSetting("currentCamFolderName").stringValue());
    }

    static std::vector<std::uint8_t> smallJpeg()
    {
        // 8 by 6 pixels of 4 bytes make 192 bytes, with 32 to a row. The result is a real JPEG, so
        // previews can be made from it.
        std::vector<std::uint8_t> pixels(8 * 6 * 4, 0x80);
        auto image = graphics::Image::adopt(std::move(pixels), 8, 6, 8 * 4, graphics::PixelLayout::RGBX);
        return graphics::JpegCodec::encode(*image, 0.8).value();
    }

    // A shot's record with the status and its original file.
    std::shared_ptr<core::persistence::DBImage> addShot(std::string const& name, int folderKey, int status, bool withFile = true)
    {
        // The folder's directory must exist before a file is written, so
        // `makeMainFolderWithDirectory` comes first. Without a file the record stands alone.
        if (withFile) {
            EXPECT_TRUE(foundation::writeFile(foundation::joinPath(folderDirectory(), name), bytesOf(smallJpeg())).has_value());
        }
        service().addImageToDB(name, folderKey, {}, 1, 0, status, { 8, 6 }, 0, 0, 0, {});
        auto record = core::persistence::DBImage::findFirstByCriteria("WHERE img_name = ?", { foundation::Value(name) });
        EXPECT_TRUE(record) << name;
        // Sets the asked status again if the record came back with another one, so each state can
        // be set up whatever the insert stored.
        if (record && record->imgStatus() != status) {
            record->setImgStatus(status);
            record->save();
        }
        return record;
    }
    static foundation::Bytes bytesOf(std::vector<std::uint8_t> const& v) { return foundation::Bytes(v.begin(), v.end()); }

    // Sets a file's time an hour back, before any launch of the test.
    static void makeOld(std::string const& path)
    {
        timespec times[2];
        // File times follow the system's clock and not the virtual one. Access and modification
        // time both go back 3600 s, and for a link the link itself is changed.
        clock_gettime(CLOCK_REALTIME, &times[0]);
        times[0].tv_sec -= 3600;
        times[1] = times[0];
        utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW);
    }

private:
    ui::DeviceProfile m_previousProfile;
};

} // namespace testing_support::launch
