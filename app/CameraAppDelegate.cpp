// The application delegate: launch, start-up checks, life cycle and the background task.
#include "app/CameraAppDelegate.h"

#include <optional>
#include <set>
#include <sys/stat.h>
#include <time.h>

#include "app/RootViewController.h"
#include "app/UrlRouting.h"
#include "camera/engine/AVCamViewController.h"
#include "camera/engine/CamViewController.h"
#include "core/X.h"
#include "core/persistence/DBFolder.h"
#include "core/persistence/DBImage.h"
#include "platform/foundation/AppPaths.h"
#include "platform/foundation/Files.h"
#include "platform/foundation/LocalizedStrings.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Thread.h"
#include "platform/ui/Device.h"
#include "platform/ui/DeviceOrientation.h"
#include "platform/ui/Pasteboard.h"
#include "platform/ui/Random.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"

namespace app {

using core::persistence::DBFolder;
using core::persistence::DBImage;
using foundation::joinPath;
using foundation::Value;

namespace {

// Dereferences the shared service object unchecked, so nothing may call this before one is set.
// The launch sets it first; startRunning tests core::X::shared() itself instead of relying on
// this.
core::X& x() { return *core::X::shared(); }

bool settingIsYes(char const* key) { return x().getSetting(key).boolValue(); }

bool isDirectory(std::string const& path)
{
    // Starts as false so that a missing path, for which fileExists reports false, is answered as
    // no directory.
    bool directory = false;
    return foundation::fileExists(path, &directory) && directory;
}

// Reads the realtime clock, not a monotonic one, because the result is compared with file
// modification times, which are also counted from the epoch.
std::int64_t wallNanoseconds()
{
    timespec now {};
    clock_gettime(CLOCK_REALTIME, &now);
    // The seconds are widened to 64 bits before the multiplication, which would overflow a 32-bit
    // type. For example 2 s and 5 ns give 2000000005. isNewerThanLaunch builds a file's time in
    // the same way, so the two can be compared directly.
    return std::int64_t(now.tv_sec) * 1000000000 + now.tv_nsec;
}

// The settings an older store may lack, written only where missing.
struct FillIfMissing {
    char const* key;
    Value value;
};

// The table is built on the first call and shared afterwards. The launch walks it and writes an
// entry where the store gives a null value, so changing a value here affects stores that lack the
// key and leaves the others as they are.
std::vector<FillIfMissing> const& fillIfMissing()
{
    static std::vector<FillIfMissing> const table {
        { "HDREffect", 2 },
        { "SlowShutterTime", 4 },
        { "SlowShutterExp", 3 },
        { "stabilizerSensitivity", 1 },
        { "qualityVideo", 0 },
        { "rotateInterface", true },
        { "brightnessVisible", true },
        { "contrastVisible", true },
        { "saturationVisible", true },
        { "temperatureVisible", true },
        { "shutterButton", true },
        { "HDRAlign", true },
        { "focusLockVisible", false },
        { "exposureLockVisible", false },
        { "crashed", false },
    };
    return table;
}

// Serves the gallery's and viewer's hand-overs with the camera controller.
class ControllerScreen final : public kit::CameraControllerScreen {
public:
    // Keeps a plain reference, so the controller must outlive this object. In the delegate,
    // m_controllerScreen is declared after m_camViewController and is therefore released before
    // it.
    explicit ControllerScreen(camera::engine::CamViewController& controller)
        : m_controller(controller)
    {
    }
    bool isProcessingRunning() const override { return m_controller.isProcessingRunning(); }
    void readdAllViews() override { m_controller.readdAllViews(); }
    std::shared_ptr<ui::View> controllerView() const override { return m_controller.view(); }

private:
    camera::engine::CamViewController& m_controller;
};

} // namespace

CameraAppDelegate* appDelegate() { return dynamic_cast<CameraAppDelegate*>(ui::Application::shared().delegate()); }

// The window is made here and not at launch, so window() already answers with one before the
// launch has run.
CameraAppDelegate::CameraAppDelegate(Parts parts)
    : m_parts(std::move(parts))
{
    // The main interface file's window.
    m_window = ui::Window::create(ui::Screen::main().bounds());
}

CameraAppDelegate::~CameraAppDelegate()
{
    // Destroying a std::thread that is still joinable ends the process through std::terminate, so
    // a previews thread that was started has to be joined before the member goes.
    if (m_rebuildThread.joinable())
        m_rebuildThread.join();
}

ui::ViewController* CameraAppDelegate::rootViewController() const { return m_rootViewController.get(); }
ui::View* CameraAppDelegate::studioView() const { return m_studioView ? m_studioView->view().get() : nullptr; }
ui::View* CameraAppDelegate::camInterfaceView() const { return m_camInterfaceView ? m_camInterfaceView->view().get() : nullptr; }
camera::engine::CameraScreen* CameraAppDelegate::cameraScreen() const
{
    return m_camInterfaceView ? m_camInterfaceView->engineScreen() : nullptr;
}

// -- Launch. ----------------------------------------------------------------------------------

bool CameraAppDelegate::applicationDidFinishLaunchingWithOptions(ui::Application& application, Value const&)
{
    foundation::assertMainThread();
    // Taken before the launch writes anything, so that files made by the launch itself, the repair
    // included, count as this run's when isNewerThanLaunch protects them from the cleaning.
    m_launchTime = wallNanoseconds();
    // 1.
    m_appIsFullyLoaded = m_appIsFullyLoaded2 = false;
    {
        std::lock_guard lock(m_taskLock);
        m_inBackground = false;
    }
    // 2. The service object is made by the one who starts the application (it needs the
    // makers of the layers above the core); make one when none exists.
    if (!core::X::shared())
        core::X::setShared(core::X::create());
    auto& service = x();
    // The wiring comes right after the object exists and before the settings, the repair and the
    // screens make use of it.
    if (m_parts.wireService)
        m_parts.wireService(service);
    // The launch's own settings (made again by any later launch) reach the store in one write.
    core::X::SettingsBatch settings(service);
    // 3.
    service.setAVFoundationAvailable(ui::Device::current().profile().captureSessionAvailable);
    // 4.
    for (auto const& entry : fillIfMissing()) {
        // The test is for null and not for a false value, so a choice the user stored is kept: a
        // stored "HDREffect" of 0 stays 0, while a store without the key gets 2.
        if (service.getSetting(entry.key).isNull())
            service.setSetting(entry.value, entry.key);
    }
    // 5.
    service.setSetting(0, "flashMode");
    service.setSetting(0, "lastPhotoPk");
    // 6.
    if (!service.is3gsOrLater()) {
        // Has to come after the table was filled in: on such a device these four were perhaps just
        // written as true, and this puts them to false. The focus lock below follows the same
        // order.
        for (char const* key : { "brightnessVisible", "contrastVisible", "saturationVisible", "temperatureVisible" })
            service.setSetting(false, key);
    }
    if (!service.hasFocus())
        service.setSetting(false, "focusLockVisible");
    // 7. Folders of the older layout under Documents/IMAGES move up; plain files stay.
    auto documents = foundation::AppPaths::shared().documentsDirectory();
    auto oldFolder = joinPath(documents, "IMAGES");
    if (isDirectory(oldFolder)) {
        // If the folder cannot be listed, nothing is moved and the launch goes on.
        if (auto entries = foundation::listDirectory(oldFolder); entries.has_value()) {
            for (auto const& entry : entries.value()) {
                auto from = joinPath(oldFolder, entry);
                // The result of a move is dropped on purpose of carrying on: a folder that could
                // not be moved stays under IMAGES, and since this step runs whenever IMAGES
                // exists, the next launch tries it again.
                if (isDirectory(from))
                    (void)foundation::moveItem(from, joinPath(documents, entry));
            }
        }
    }
    // 8.
    ui::Pasteboard::removePasteboardWithName(kPasteboardName);
    // 9. Shots an ended run left unfinished are repaired at every launch, before any screen
    // exists: waiting ones are processed again and nothing is dropped with its file left behind.
    // The repair counts the runs a shot's processing was cut off in, so a shot that kills the
    // processing cannot keep the application from starting; the old flag is only cleared.
    // The repair's crash-loop count is written at once, before the shot's marker goes.
    settings.end();
    if (m_parts.startupRepair)
        m_parts.startupRepair();
    // The first batch was ended ahead of the repair, so a second one gathers the settings written
    // in the remaining steps.
    core::X::SettingsBatch laterSettings(service);
    if (settingIsYes("cleanProcessingQueue"))
        service.setSetting(false, "cleanProcessingQueue");
    // 10.
    if (!service.is3gsOrLater()) {
        for (char const* key : { "whiteBalanceVisible", "focusBoxVisible", "exposureBoxVisible" })
            service.setSetting(false, key);
    }
    // 11.
    m_rootViewController = RootViewController::create(*this);
    auto rootView = m_rootViewController->view();

    // 12.
    bool const hasCamera = service.hasCamera();
    // Without a camera the gallery comes first whatever "appLaunch" holds. With one, a value of 2
    // opens the gallery and any other value, such as 1, opens the camera.
    bool const galleryFirst = !hasCamera || service.getSetting("appLaunch").intValue() == 2;
    // The controller is made even when the gallery comes first, so that initCamInterfaceView can
    // later join a camera screen to it. The choice of its kind rests on the availability stored in
    // step 3.
    if (hasCamera && m_parts.makeCamViewController) {
        m_camViewController = m_parts.makeCamViewController(service.AVFoundationAvailable());
        if (m_camViewController) {
            m_controllerScreen = std::make_shared<ControllerScreen>(*m_camViewController);
            service.setCameraController(m_camViewController);
        }
    }
    if (galleryFirst) {
        m_camInterfaceView = nullptr;
        // May leave m_studioView null, when there is no maker or the maker returns nothing, hence
        // the tests that follow.
        initStudioView();
        if (m_studioView) {
            auto view = m_studioView->view();
            view->setHidden(false);
            rootView->addSubview(view);
            m_studioView->fixButtonsInToolbars();
        }
        m_window->setRootViewController(m_rootViewController);
        if (!hasCamera && m_studioView)
            m_studioView->showImageReloadingSpinner();
        // The delayed call captures a weak pointer next to the raw this. m_alive goes with the
        // delegate, so expired() then turns true and the call returns without touching the freed
        // object. The other delayed calls and the orientation observer follow the same pattern,
        // and a new one must too.
        std::weak_ptr<int> alive = m_alive;
        foundation::RunLoop::main().performAfterDelay(1.0,
            [this, alive] {
                if (!alive.expired())
                    showStudio();
            },
            { this, "showStudio" });
    } else {
        m_camInterfaceView = m_parts.makeCamInterfaceView ? m_parts.makeCamInterfaceView() : nullptr;
        if (m_camInterfaceView) {
            // The interface learns its controller first, and then the controller is asked to add
            // the interface. The further set-up that initCamInterfaceView does at once is left
            // here to startRunning, which resets the modes and refreshes the buttons.
            m_camInterfaceView->setCamViewController(m_camViewController.get());
            if (m_camViewController)
                m_camViewController->addCamInterfaceToCamViewController();
        }
        m_studioView = nullptr;
        if (m_camInterfaceView) {
            // A rotating interface becomes a child of the root view. One that does not rotate sits
            // in the window beside it, and step 16 then observes the device orientation for that
            // case.
            if (m_camInterfaceView->rotateInterface())
                rootView->addSubview(m_camInterfaceView->view());
            else
                m_window->addSubview(m_camInterfaceView->view());
        }
        m_window->setRootViewController(m_rootViewController);
        if (m_camViewController)
            m_window->addSubview(m_camViewController->view());
    }
    // 13.
    m_window->makeKeyAndVisible();
    m_window->setBackgroundColor(graphics::Color::black());
    // The camera controller's view was added to the window after the root view controller was set,
    // so the root view is brought above it here.
    m_window->bringSubviewToFront(rootView.get());
    // 14.
    if (hasCamera && !galleryFirst) {
        if (auto* camera = camInterfaceView())
            rootView->bringSubviewToFront(camera);
        if (service.getNumberOfNotReadyImages() >= 1) {
            deleteHdrFrames();
            bool const hdrMode = m_camInterfaceView && m_camInterfaceView->hdr();
            // The count is read a second time because deleteHdrFrames may have removed every image
            // that was not ready. If 3 were waiting and all 3 were HDR frames that could be
            // deleted, the second count is 0 and no processing is started.
            if (service.getNumberOfNotReadyImages() >= 1 && !hdrMode) {
                // If this run ends with the flag still set, step 9 of the next launch clears it.
                service.setSetting(true, "cleanProcessingQueue");
                if (m_camInterfaceView)
                    m_camInterfaceView->startThumbnailSpinner();
                std::weak_ptr<int> alive = m_alive;
                foundation::RunLoop::main().performAfterDelay(1.0,
                    [this, alive] {
                        if (!alive.expired())
                            startSaveThreadEnded();
                    },
                    { this, "startSaveThreadEnded" });
            }
        }
    } else if (auto* gallery = studioView()) {
        rootView->bringSubviewToFront(gallery);
    }
    // 15.
    m_appIsFullyLoaded = true;
    application.setIdleTimerDisabled(true);
    // 16.
    if (!m_camInterfaceView || !m_camInterfaceView->rotateInterface()) {
        // This branch is also taken after a gallery-first launch, where m_camInterfaceView is
        // null.
        std::weak_ptr<int> alive = m_alive;
        m_orientationObservation = foundation::NotificationCenter::defaultCenter().observe(
            ui::kDeviceOrientationDidChangeNotification, nullptr, [this, alive](foundation::Notification const&) {
                if (!alive.expired())
                    didRotate();
            });
    }
    // 17. - 19.
    std::weak_ptr<int> alive = m_alive;
    auto& loop = foundation::RunLoop::main();
    // Applies the orientation once without waiting for the device to turn. Its delay of 0.01 s
    // puts it ahead of startRunning at 0.02 s.
    loop.performAfterDelay(0.01,
        [this, alive] {
            if (!alive.expired())
                didRotate();
        },
        { this, "didRotate:" });
    if (hasCamera && !galleryFirst) {
        loop.performAfterDelay(0.02,
            [this, alive] {
                if (!alive.expired())
                    startRunning();
            },
            { this, "startRunning" });
    } else {
        // No startRunning is scheduled on this path, so the flag it sets at its end is set here.
        // While it is false, applicationDidBecomeActive returns early and no return to a screen
        // takes place.
        m_appIsFullyLoaded2 = true;
    }
    // Due after the calls scheduled for 1.0 s, showStudio or startSaveThreadEnded, so the checks
    // begin once the first screen has had its turn. Each check schedules the next one, which lets
    // the main loop run in between.
    loop.performAfterDelay(1.5,
        [this, alive] {
            if (!alive.expired())
                additionalChecking();
        },
        { this, "additionalChecking" });
    return true;
}

void CameraAppDelegate::deleteHdrFrames()
{
    // The frames of an HDR series cannot be merged any more; each goes with its files, so none
    // is left on disk that no row names.
    auto frames = DBImage::queryByCriteria("WHERE img_status IN (?,?,?)",
        { Value(int(core::persistence::kImageStatusHDRFirst)), Value(int(core::persistence::kImageStatusHDRMerged)),
            Value(int(core::persistence::kImageStatusHDRMergeStart)) });
    // A failed read is logged and deletes nothing. The launch reads its count again afterwards and
    // goes on.
    if (!frames.has_value()) {
        foundation::log("cannot read the HDR frames left unfinished: " + frames.error().message);
        return;
    }
    for (auto const& frame : frames.value())
        x().deleteImageFromDB(frame, true);
}

void CameraAppDelegate::initStudioView()
{
    // Calling this again keeps the gallery that exists.
    if (m_studioView || !m_parts.makeStudioView)
        return;
    m_studioView = m_parts.makeStudioView();
    if (!m_studioView)
        return;
    // A new gallery has seen no rotation yet, so it is taken through a complete one, start and
    // end, with the current orientation. The two calls belong together and in this order.
    int orientation = x().getOrientation();
    m_studioView->rotationWillStart(orientation);
    m_studioView->rotationDidEnd(orientation);
}

ui::View* CameraAppDelegate::initCamInterfaceView()
{
    // Makes the camera screen on demand, which a gallery-first launch needs because it leaves the
    // member null. A screen that exists is returned as it is, without resetting its modes. The
    // controller is linked before the calls below, as at launch.
    if (!m_camInterfaceView && m_parts.makeCamInterfaceView) {
        m_camInterfaceView = m_parts.makeCamInterfaceView();
        if (m_camInterfaceView) {
            m_camInterfaceView->setCamViewController(m_camViewController.get());
            if (m_camViewController)
                m_camViewController->addCamInterfaceToCamViewController();
            m_camInterfaceView->camViewControllerDidLoad();
            m_camInterfaceView->resetCameraModes();
            m_camInterfaceView->updateTakePictureActions();
            m_camInterfaceView->updateTakePictureImages();
            m_camInterfaceView->updateButtonVisibility();
        }
    }
    return camInterfaceView();
}

void CameraAppDelegate::startRunning()
{
    // The camera's modes put back for a new run: one write of the settings.
    std::optional<core::X::SettingsBatch> settings;
    // Unlike x(), this allows for a service object that does not exist; the optional then stays
    // empty. Otherwise the batch lives until the function returns and so also spans the
    // controller's start.
    if (auto* service = core::X::shared())
        settings.emplace(*service);
    if (m_camInterfaceView) {
        m_camInterfaceView->resetCameraModes();
        m_camInterfaceView->updateTakePictureActions();
        m_camInterfaceView->updateTakePictureImages();
        m_camInterfaceView->updateButtonVisibility();
    }
    // The flag below is set after this and also without a controller, so a camera that could not
    // be made does not hold back the activation handling.
    if (m_camViewController)
        m_camViewController->startRunning();
    m_appIsFullyLoaded2 = true;
}

void CameraAppDelegate::showStudio()
{
    if (m_studioView) {
        // Set ahead of readdAllViews, so that the request to scroll to the bottom is already in
        // place when the views are put back.
        m_studioView->setNeedsTableScrollToBottom(true);
        m_studioView->readdAllViews(true);
    }
    x().stopLocationManager();
    if (m_studioView)
        m_studioView->enableButtons();
}

void CameraAppDelegate::startSaveThreadEnded()
{
    // Called by the launch when images that are not ready remain: the controller is entered at the
    // point it reaches when a save ends, although no save of this run has ended.
    if (m_camViewController)
        m_camViewController->saveThreadEnded();
}

void CameraAppDelegate::didRotate()
{
    if (m_rootViewController)
        m_rootViewController->didRotate();
}

// -- The delayed checks. ------------------------------------------------------------------------

namespace {

// Returns an empty string when the setting is not a string or is not a safe path component, so
// that a stored name cannot lead out of the documents directory. additionalChecking stops on the
// empty result.
std::string cameraFolderDirectory()
{
    auto name = x().getSetting("currentCamFolderName");
    if (!name.isString() || !foundation::isSafePathComponent(name.stringValue()))
        return {};
    return joinPath(foundation::AppPaths::shared().documentsDirectory(), name.stringValue());
}

// additionalChecking writes these files and additionalChecking2 removes them. Both take the paths
// from here, so a path added to this list is handled by both.
std::vector<std::string> probePaths()
{
    auto folder = cameraFolderDirectory();
    return { joinPath(folder, "tmp.tmp"), joinPath(folder, "tmp2.tmp"),
        joinPath(foundation::AppPaths::shared().cachesDirectory(), "tmp.tmp") };
}

} // namespace

void CameraAppDelegate::additionalChecking()
{
    auto& service = x();
    service.checkCurrentFolder();
    service.checkIfAllFoldersExist();
    service.removeVersions();
    // Looked up after the service has checked the current folder and the existence of the folders,
    // so the name reflects what those checks left behind.
    auto folder = cameraFolderDirectory();
    // Returning here ends the whole chain for this launch: additionalChecking2 is not scheduled,
    // and with it the cleaning, the sampling and the rebuild do not follow.
    if (folder.empty() || !foundation::fileExists(folder))
        return;
    std::vector<std::uint8_t> probe(kProbeFileSize, 0);
    for (auto const& path : probePaths())
        service.saveImage(probe, path);
    std::weak_ptr<int> alive = m_alive;
    foundation::RunLoop::main().performAfterDelay(0.5,
        [this, alive] {
            if (!alive.expired())
                additionalChecking2();
        },
        { this, "additionalChecking2" });
}

void CameraAppDelegate::additionalChecking2()
{
    for (auto const& path : probePaths()) {
        if (foundation::fileExists(path))
            (void)foundation::removeItem(path);
    }
    std::weak_ptr<int> alive = m_alive;
    // Tests for the presence of a value and not for true, so even a stored false would skip the
    // cleaning. Both ways lead to additionalChecking4, this one directly.
    if (!x().getSetting("cleaningDone").isNull()) {
        foundation::RunLoop::main().performAfterDelay(0.5,
            [this, alive] {
                if (!alive.expired())
                    additionalChecking4();
            },
            { this, "additionalChecking4" });
        return;
    }
    x().startSpinnerWithText(foundation::localizedString("Cleaning\nPlease wait..."), true);
    // The cleaning runs on main and blocks it, so it is put off by half a second to give the loop
    // time to show the spinner first.
    foundation::RunLoop::main().performAfterDelay(0.5,
        [this, alive] {
            if (!alive.expired())
                additionalChecking3();
        },
        { this, "additionalChecking3" });
}

void CameraAppDelegate::additionalChecking3()
{
    // The device home's own temporary directory, never the system's.
    auto temporary = foundation::AppPaths::shared().temporaryDirectory();
    if (auto entries = foundation::listDirectory(temporary); entries.has_value()) {
        for (auto const& entry : entries.value()) {
            // The two parts are joined without a separator, so the directory's path has to end in
            // one.
            auto path = temporary + entry;
            if (isNewerThanLaunch(path))
                continue; // this run's work (a recording, an edit)
            (void)foundation::removeItem(path);
        }
    }
    cleanUnreferencedFiles();
    x().stopSpinner();
    // From the next launch on, additionalChecking2 finds this value and goes straight to
    // additionalChecking4.
    x().setSetting(true, "cleaningDone");
    std::weak_ptr<int> alive = m_alive;
    foundation::RunLoop::main().performAfterDelay(0.2,
        [this, alive] {
            if (!alive.expired())
                additionalChecking4();
        },
        { this, "additionalChecking4" });
}

std::vector<std::string> CameraAppDelegate::heldShotNames() const
{
    std::vector<std::string> names;
    if (!m_camViewController)
        return names;
    // Items without a "filename" string are passed over. Without a controller the list is empty,
    // and the age of a file is then what protects new shots from the cleaning.
    for (auto const& item : m_camViewController->shotQueueForTesting()) {
        if (auto const* name = item.item.get("filename"); name && name->isString())
            names.push_back(name->stringValue());
    }
    return names;
}

bool CameraAppDelegate::isNewerThanLaunch(std::string const& path) const
{
    struct stat info { };
    // lstat judges a symbolic link by its own time and not by that of its target. A path that
    // cannot be read counts as old, so the callers do not keep it on account of its age.
    if (lstat(path.c_str(), &info) != 0)
        return false;
    std::int64_t modified = std::int64_t(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
    // Equality counts as this run's. With a launch at 1000 s, a file changed at 1000.2 s is newer
    // and one changed at 999 s is not.
    return modified >= m_launchTime;
}

void CameraAppDelegate::cleanUnreferencedFiles()
{
    // The cleaning runs while the camera already takes shots: a shot whose file is written but
    // whose record is not inserted yet is neither garbage nor named by a row. Files the queue holds
    // and files of this run stay; everything rests on reads of the library that worked.
    auto held = heldShotNames();
    // The set holds each queued shot under its own name and under its cache name, because the same
    // test serves the shot folders and the caches directory.
    std::set<std::string> heldNames(held.begin(), held.end());
    for (auto const& name : held)
        heldNames.insert(core::X::cacheNameFor(name));
    auto keep = [&](std::string const& entry, std::string const& path) {
        return heldNames.contains(entry) || isNewerThanLaunch(path);
    };
    // Returns nothing, so "return fail(...)" logs and leaves the function in one step. Files
    // removed before the failure stay removed, but no more are deleted on incomplete knowledge.
    auto fail = [](std::string const& message) { foundation::log("cannot clean the library: " + message); };

    auto folders = DBFolder::queryAll();
    if (!folders.has_value())
        return fail(folders.error().message);
    auto documents = foundation::AppPaths::shared().documentsDirectory();
    for (auto const& folder : folders.value()) {
        auto name = folder->folName();
        if (!name)
            continue;
        // A folder with an empty name is looked up as a directory called by two single quotes,
        // since an empty component would name no directory of its own.
        auto component = name->empty() ? std::string("''") : *name;
        if (!foundation::isSafePathComponent(component))
            continue;
        auto directory = joinPath(documents, component);
        if (!isDirectory(directory))
            continue;
        // Image rows refer to their folder by a text made from its key: the folder with key 7 is
        // matched as "DBFolder-7".
        auto images = DBImage::queryByCriteria("WHERE img_folder = ?", { Value("DBFolder-" + std::to_string(folder->pk())) });
        // A failed query must not pass for an empty folder: names would stay empty and the files
        // here would look unreferenced.
        if (!images.has_value())
            return fail(images.error().message);
        std::set<std::string> names;
        for (auto const& image : images.value()) {
            if (auto imageName = image->imgName())
                names.insert(*imageName);
        }
        auto entries = foundation::listDirectory(directory);
        if (!entries.has_value())
            continue;
        for (auto const& entry : entries.value()) {
            auto path = joinPath(directory, entry);
            if (names.contains(entry) || keep(entry, path))
                continue;
            // A file that no row of this folder names may still be named by a row of another
            // folder, so the whole table is asked before the file is removed. The cheaper tests in
            // memory come first to spare this query for most known files.
            auto named = DBImage::queryCount("WHERE img_name = ?", { Value(entry) });
            if (!named.has_value())
                return fail(named.error().message);
            if (named.value() == 0)
                (void)foundation::removeItem(path);
        }
    }

    // The caches directory is shared by all folders, so it is compared with the names of the
    // entire table. Both forms of a name are accepted, the stored one and the cache one.
    auto stored = DBImage::queryDistinct("img_name");
    if (!stored.has_value())
        return fail(stored.error().message);
    std::set<std::string> cached;
    for (auto const& name : stored.value()) {
        cached.insert(name);
        cached.insert(core::X::cacheNameFor(name));
    }
    auto caches = foundation::AppPaths::shared().cachesDirectory();
    auto entries = foundation::listDirectory(caches);
    if (!entries.has_value())
        return;
    for (auto const& entry : entries.value()) {
        auto path = joinPath(caches, entry);
        // Entries that do not end in ".jpg" are left alone. The comparison respects case, so
        // "A.JPG" stays as well.
        if (!entry.ends_with(".jpg") || cached.contains(entry) || keep(entry, path))
            continue;
        (void)foundation::removeItem(path);
    }
}

void CameraAppDelegate::additionalChecking4()
{
    auto documents = foundation::AppPaths::shared().documentsDirectory();
    auto caches = foundation::AppPaths::shared().cachesDirectory();
    auto entries = foundation::listDirectory(documents).value_or(std::vector<std::string> {});
    auto& random = ui::Random::shared();
    int drawn = 0, good = 0;
    // Draws ten samples, and the same entry may come up more than once. With an empty documents
    // directory nothing is drawn, so drawn ends as either 0 or 10.
    for (; drawn < 10 && !entries.empty(); ++drawn) {
        auto const& entry = entries[random.uniform(std::uint32_t(entries.size()))];
        auto path = joinPath(documents, entry);
        bool sampleGood = true;
        if (isDirectory(path)) {
            auto inside = foundation::listDirectory(path).value_or(std::vector<std::string> {});
            if (!inside.empty()) {
                auto const& chosen = inside[random.uniform(std::uint32_t(inside.size()))];
                // This is the one case that makes a sample bad: a "jpg" inside a folder without a
                // file of the same name in the caches. Plain files, empty folders and other
                // extensions count as good.
                if (foundation::pathExtension(chosen) == "jpg" && !foundation::fileExists(joinPath(caches, chosen)))
                    sampleGood = false;
            }
        }
        good += sampleGood ? 1 : 0;
    }
    // Eight good samples out of ten lead straight to the rebuild. With nine or ten, or with
    // nothing drawn, the rebuild still runs once on a system of version 5.0 or later, until
    // "checkedForIOS5" is set.
    if (drawn < 10 || good >= 9) {
        double version = ui::Device::current().profile().systemVersionNumber();
        if (version < 5.0 || settingIsYes("checkedForIOS5"))
            return;
    }
    // The rebuild.
    x().setSetting(true, "checkedForIOS5");
    m_blockerView = ui::View::create(m_window->frame());
    m_blockerView->setAlpha(0.8);
    m_blockerView->setBackgroundColor(graphics::Color::black());
    // With interaction enabled the blocker takes the touches itself, so the screens beneath it
    // cannot be used while the previews are rebuilt.
    m_blockerView->setUserInteractionEnabled(true);
    m_blockerView->setName("blockerView");
    m_window->addSubview(m_blockerView);
    x().startSpinnerWithText(foundation::localizedString("Updating database\nPlease wait..."), false, 12, true);
    m_updatingDatabase = true;
    // Assigning to a std::thread that is still joinable ends the process, so the thread of an
    // earlier rebuild is joined first.
    if (m_rebuildThread.joinable())
        m_rebuildThread.join();
    // updatingDatabase is set before the worker starts, because the worker's last step,
    // removeBlocker, clears it. In the other order a quick worker's clearing could be overwritten
    // and isIdle would stay false.
    m_rebuildThread = foundation::startThread("previews", 0.5, [this] { generateAllPreviews(); });
}

void CameraAppDelegate::generateAllPreviews()
{
    auto documents = foundation::AppPaths::shared().documentsDirectory();
    auto caches = foundation::AppPaths::shared().cachesDirectory();
    struct Missing {
        std::string name;
        std::string folder;
    };
    // The missing previews are collected in full before any is made, since the progress needs the
    // total.
    std::vector<Missing> missing;
    for (auto const& folder : foundation::listDirectory(documents).value_or(std::vector<std::string> {})) {
        auto directory = joinPath(documents, folder);
        if (!isDirectory(directory))
            continue;
        for (auto const& entry : foundation::listDirectory(directory).value_or(std::vector<std::string> {})) {
            auto extension = foundation::pathExtension(entry);
            if (extension != "jpg" && extension != "mov")
                continue;
            auto cacheName = core::X::cacheNameFor(entry);
            if (!foundation::fileExists(joinPath(caches, cacheName)))
                missing.push_back({ cacheName, folder });
        }
    }
    auto& service = x();
    float const total = float(missing.size());
    float n = 0;
    for (auto const& shot : missing) {
        std::this_thread::yield();
        n += 1;
        // n is raised before the division, so with 4 missing previews the spinner shows 0.25, 0.5,
        // 0.75 and 1. With none the loop is not entered and nothing is divided by zero.
        Value progress(double(n / total));
        // Waits for main on each step, so progress updates cannot pile up behind the work.
        foundation::performOnMainThread([&service, progress] { service.setSpinnerProgressWithNSNumber(progress); },
            foundation::Wait::Yes);
        auto image = service.getOriginalImage(shot.name, shot.folder);
        service.generateThumbnailsAndPreviewsOnMainThread(image, shot.name, shot.folder);
    }
    foundation::performOnMainThread([&service] { service.stopSpinnerSmooth(); }, foundation::Wait::Yes);
    // Removing the blocker touches views and therefore runs on main. It comes after the spinner
    // has been told to stop and is the worker's last need of the main thread, which drainWork
    // relies on.
    foundation::performOnMainThread([this] { removeBlocker(); }, foundation::Wait::Yes);
}

void CameraAppDelegate::removeBlocker()
{
    if (m_blockerView)
        m_blockerView->removeFromSuperview();
    m_blockerView = nullptr;
    m_updatingDatabase = false;
}

// -- Life cycle. ----------------------------------------------------------------------------------

bool CameraAppDelegate::applicationOpenURL(ui::Application&, std::string const& url, std::string const&, Value const&)
{
    return routeIncomingURL(url, sharers());
}

void CameraAppDelegate::applicationDidEnterBackground(ui::Application&)
{
    m_appIsInBackground = true;
    x().stopLocationManager();
    x().clearSquareImageCache();
    x().setSetting(false, "crashed");
}

void CameraAppDelegate::applicationWillEnterForeground(ui::Application&)
{
    ui::Pasteboard::removePasteboardWithName(kPasteboardName);
    m_appIsInBackground = false;
    // Neither gallery nor viewer in front means the camera is, and then its buttons and its
    // session are looked at again.
    if (!x().isStudioViewVisible() && !x().isViewerViewVisible()) {
        if (m_camInterfaceView)
            m_camInterfaceView->updateButtonVisibility();
        if (m_camViewController)
            m_camViewController->checkSession();
    }
}

void CameraAppDelegate::applicationDidBecomeActive(ui::Application&)
{
    // The last test holds off an activation that arrives during a camera-first launch, before
    // startRunning has finished.
    if (x().waitForForeground() || !x().hasCamera() || !m_appIsFullyLoaded2)
        return;
    std::weak_ptr<int> alive = m_alive;
    foundation::RunLoop::main().performAfterDelay(0.5,
        [this, alive] {
            if (!alive.expired())
                applicationDidBecomeActive2();
        },
        { this, "applicationDidBecomeActive2" });
}

ui::View* CameraAppDelegate::viewerView() const
{
    // Casts across from the gallery's view to the interface it may implement. A null view gives a
    // null result, so this also works before a gallery exists.
    auto const* screens = dynamic_cast<kit::StudioScreens const*>(studioView());
    return screens ? screens->viewerView() : nullptr;
}

void CameraAppDelegate::applicationDidBecomeActive2()
{
    // A recording or a running processing is not interrupted by a change of screen.
    if (m_camViewController && (m_camViewController->isRecording() || m_camViewController->isProcessingRunning()))
        return;
    auto& service = x();
    // A value of 1 leads back to the camera and 2 to the gallery; with other values the screen in
    // front stays.
    int const appLaunch = service.getSetting("appLaunch").intValue();
    auto* viewer = dynamic_cast<kit::ViewerScreen*>(viewerView());
    auto* camera = m_camInterfaceView.get();
    if (appLaunch == 1 && service.hasCamera()) {
        // The screen that is visible performs the change itself, so the gallery and the viewer
        // each have a branch. The camera's modes are reset before it is opened, and its picture
        // button is refreshed afterwards.
        if (service.isStudioViewVisible()) {
            if (camera)
                camera->resetCameraModes();
            if (m_studioView)
                m_studioView->openCameraAction();
        } else if (service.isViewerViewVisible()) {
            if (camera)
                camera->resetCameraModes();
            if (viewer)
                viewer->openCameraAction();
        } else if (camera) {
            camera->resetCameraModes();
            camera->updateButtonVisibility();
        }
        if (camera) {
            camera->updateTakePictureActions();
            camera->updateTakePictureImages();
        }
    } else if (appLaunch == 2 && !service.isStudioViewVisible()) {
        // From the viewer the way to the gallery is its own back action; otherwise the camera
        // screen opens it.
        if (service.isViewerViewVisible()) {
            if (viewer)
                viewer->backToStudioAction();
        } else if (camera) {
            camera->openStudioAction();
        }
    }
}

void CameraAppDelegate::applicationDidReceiveMemoryWarning(ui::Application&)
{
    // The cache is kept while the processing runs or the gallery is visible, even though memory is
    // short.
    bool processing = m_camViewController && m_camViewController->isProcessingRunning();
    if (!processing && !x().isStudioViewVisible())
        x().clearSquareImageCache();
}

// -- The background task. ---------------------------------------------------------------------------

void CameraAppDelegate::startBackgroundTask()
{
    if (!foundation::isMainThread()) {
        // The platform's task calls belong to main; the lock is taken there only.
        foundation::performOnMainThread([this] { startBackgroundTask(); }, foundation::Wait::Yes);
        return;
    }
    if (!x().backgroundSupported() || !m_parts.backgroundTasks.begin)
        return;
    std::lock_guard lock(m_taskLock);
    // Starts are not counted: a second start while the flag is set does nothing, and the first
    // finish ends the task.
    if (m_inBackground)
        return;
    std::weak_ptr<int> alive = m_alive;
    // The lock is held during this call and is not recursive, so the platform must not run the
    // expiration handler from inside begin, as the handler takes the same lock.
    m_bgTask = m_parts.backgroundTasks.begin([this, alive] {
        if (!alive.expired())
            backgroundTaskExpirationHandler();
    });
    m_inBackground = true;
}

void CameraAppDelegate::backgroundTaskExpirationHandler()
{
    std::lock_guard lock(m_taskLock);
    // Ended here once; inBackground stays set until the work that began it finishes.
    if (m_bgTask != ui::Application::kInvalidBackgroundTask && m_parts.backgroundTasks.end)
        m_parts.backgroundTasks.end(m_bgTask);
    // The invalid identifier tells finishBackgroundTask that the task was ended. If task 5
    // expires, it is ended here; the later finish skips the end call and clears the flag, after
    // which a new task can begin.
    m_bgTask = ui::Application::kInvalidBackgroundTask;
}

void CameraAppDelegate::finishBackgroundTask()
{
    if (!foundation::isMainThread()) {
        foundation::performOnMainThread([this] { finishBackgroundTask(); }, foundation::Wait::Yes);
        return;
    }
    if (!x().backgroundSupported())
        return;
    std::lock_guard lock(m_taskLock);
    if (!m_inBackground)
        return;
    // A task the system expired was ended by its handler already.
    if (m_bgTask != ui::Application::kInvalidBackgroundTask && m_parts.backgroundTasks.end)
        m_parts.backgroundTasks.end(m_bgTask);
    m_bgTask = ui::Application::kInvalidBackgroundTask;
    m_inBackground = false;
}

// -- Draining. ---------------------------------------------------------------------------------------

bool CameraAppDelegate::isIdle() const
{
    // The rebuild is asked about first, because it can run without a camera controller, in which
    // case the next test would already answer true.
    if (m_updatingDatabase.load())
        return false;
    if (!m_camViewController)
        return true;
    // A still being shot or encoded is a shot already, though no queue holds it yet.
    if (auto const* session = dynamic_cast<camera::engine::AVCamViewController const*>(m_camViewController.get())) {
        // A controller of another kind fails the cast and skips this block, and a session may have
        // no capture manager yet.
        auto const* manager = session->captureManager();
        if (manager
            && (manager->capturingStillImage() != 0
                || (manager->stillImageOutput() && manager->stillImageOutput()->isCapturingStillImage())))
            return false;
    }
    return !m_camViewController->isProcessingRunning() && m_camViewController->numberOfThreads() == 0
        && m_camViewController->numberOfZoomThreads() == 0 && m_camViewController->shotQueueForTesting().empty();
}

bool CameraAppDelegate::drainWork(double seconds)
{
    // Runs the loop instead of blocking, since the delayed calls and the worker's calls to main
    // need it to make progress.
    bool idle = foundation::RunLoop::main().runUntil([this] { return isIdle(); }, seconds);
    // Idle means removeBlocker has run, so the worker has no call to main left to wait for and
    // this join cannot lock the two threads against each other. After a timeout that does not
    // hold, so the thread is left unjoined.
    if (idle && m_rebuildThread.joinable())
        m_rebuildThread.join();
    return idle;
}

} // namespace app
