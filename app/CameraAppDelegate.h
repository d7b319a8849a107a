// The application delegate: the launch with its delayed start-up checks, the life cycle, the
// routing of incoming URLs, the one background task, and the directory of the screens that the
// kit, the engine and the screens look up. Made before the launch (it makes the window) and kept
// for the process; everything runs on main except where said.
//
// Launch: not launched --didFinishLaunching--> fully loaded (autorotation allowed)
//   --startRunning at 0.02 s (camera first) or at once (gallery first)--> fully loaded 2 (the
//   return to a screen on activation allowed).
// Checks: 1.5 s folders --0.5 s probes gone--> [0.5 s cleaning once] --0.2/0.5 s sampling--> rebuild
//   of missing previews on a worker behind the blocker (updatingDatabase YES until removeBlocker).
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/ScreenLinks.h"
#include "camera/engine/CameraAppDelegate.h"
#include "kit/ScreenDirectory.h"
#include "kit/ScreenInterfaces.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/Application.h"

namespace core {
class X;
}

namespace app {

class RootViewController;

// The platform's background tasks as the delegate uses them.
struct BackgroundTaskPlatform {
    std::function<ui::Application::BackgroundTaskIdentifier(std::function<void()> expirationHandler)> begin;
    std::function<void(ui::Application::BackgroundTaskIdentifier)> end;
};

// What the delegate makes and calls; defaultParts() (Parts.cpp) is the application's own set.
struct Parts {
    // The camera screen; empty while it is not part of the build.
    std::function<std::shared_ptr<CamInterfaceLink>()> makeCamInterfaceView;
    // The camera controller: the capture-session one, or the picker where there is no session.
    std::function<std::shared_ptr<camera::engine::CamViewController>(bool captureSession)> makeCamViewController;
    std::function<std::shared_ptr<GalleryLink>()> makeStudioView;
    // The viewer and the editor (views implementing kit::ViewerScreen and kit::EditorScreen).
    std::function<std::shared_ptr<ui::View>()> makeViewerView;
    std::function<std::shared_ptr<ui::View>()> makeEditorView;
    std::function<Sharers()> sharers;
    // The start-up repair of shots a run left unfinished, when "cleanProcessingQueue" is set.
    std::function<void()> startupRepair;
    // Hands the service object the families of the layers above the core, once it exists at launch.
    std::function<void(core::X&)> wireService;
    BackgroundTaskPlatform backgroundTasks;
};
Parts defaultParts();

namespace detail {
// kit::ApplicationScreens and the engine's delegate both name a camViewController(), of other
// types; each is answered through a name of its own.
class ScreensSide : public kit::ApplicationScreens {
public:
    kit::CameraControllerScreen* camViewController() const final { return controllerScreen(); }

protected:
    virtual kit::CameraControllerScreen* controllerScreen() const = 0;
};
class EngineSide : public camera::engine::CameraAppDelegate {
public:
    camera::engine::CamViewController* camViewController() const final { return engineController(); }

protected:
    virtual camera::engine::CamViewController* engineController() const = 0;
};
} // namespace detail

class CameraAppDelegate final : public ui::ApplicationDelegate,
                                public kit::ScreenDirectory,
                                public detail::ScreensSide,
                                public detail::EngineSide {
public:
    static constexpr char const* kPasteboardName = "com.quillo";
    static constexpr int kProbeFileSize = 200000;

    explicit CameraAppDelegate(Parts parts = defaultParts());
    ~CameraAppDelegate() override;

    // -- Launch. --
    bool applicationDidFinishLaunchingWithOptions(ui::Application&, foundation::Value const& options) override;
    void initStudioView();
    ui::View* initCamInterfaceView() override;
    void startRunning();
    void showStudio();
    void startSaveThreadEnded();
    void didRotate();
    void additionalChecking();
    void additionalChecking2();
    void additionalChecking3();
    void additionalChecking4();
    void generateAllPreviews();
    void removeBlocker();

    // -- Life cycle. --
    bool applicationOpenURL(ui::Application&, std::string const& url, std::string const& sourceApplication,
        foundation::Value const& annotation) override;
    void applicationWillResignActive(ui::Application&) override { }
    void applicationWillTerminate(ui::Application&) override { }
    void applicationDidEnterBackground(ui::Application&) override;
    void applicationWillEnterForeground(ui::Application&) override;
    void applicationDidBecomeActive(ui::Application&) override;
    void applicationDidBecomeActive2();
    void applicationDidReceiveMemoryWarning(ui::Application&) override;
    void setAudioSessionCategory(std::string const&) { }

    // The one background task (any thread).
    void startBackgroundTask() override;
    void finishBackgroundTask() override;
    void backgroundTaskExpirationHandler();

    // -- Properties and the directory. --
    ui::Window* window() const override { return m_window.get(); }
    std::shared_ptr<ui::Window> const& sharedWindow() const { return m_window; }
    ui::ViewController* rootViewController() const override;
    RootViewController* root() const { return m_rootViewController.get(); }
    ui::View* studioView() const override;
    ui::View* camInterfaceView() const override;
    camera::engine::CameraScreen* cameraScreen() const override;
    std::shared_ptr<ui::View> makeViewerView() override { return m_parts.makeViewerView ? m_parts.makeViewerView() : nullptr; }
    std::shared_ptr<ui::View> makeEditorView() override { return m_parts.makeEditorView ? m_parts.makeEditorView() : nullptr; }
    bool updatingDatabase() const override { return m_updatingDatabase.load(); }
    bool appIsFullyLoaded() const { return m_appIsFullyLoaded; }
    bool appIsFullyLoaded2() const { return m_appIsFullyLoaded2; }
    bool appIsInBackground() const { return m_appIsInBackground; }

    camera::engine::CamViewController* camController() const { return m_camViewController.get(); }
    CamInterfaceLink* camInterface() const { return m_camInterfaceView.get(); }
    GalleryLink* studio() const { return m_studioView.get(); }
    Sharers sharers() const { return m_parts.sharers ? m_parts.sharers() : Sharers {}; }
    ui::View* blockerView() const { return m_blockerView.get(); }

    // Runs the main loop until no shot is in the queue and nothing is processed or rebuilt, at
    // most `seconds` of real time; whether it got there.
    bool drainWork(double seconds);
    // Whether no shot waits in the queue, is processed or has its previews rebuilt.
    bool isIdle() const;

    // The wall-clock time of the launch, in nanoseconds; files written after it are this run's.
    std::int64_t launchTimeNanoseconds() const { return m_launchTime; }

private:
    kit::CameraControllerScreen* controllerScreen() const override { return m_controllerScreen.get(); }
    camera::engine::CamViewController* engineController() const override { return m_camViewController.get(); }
    void addCamScreen();
    void deleteHdrFrames();
    void cleanUnreferencedFiles();
    // The shot names the camera controller's queue holds.
    std::vector<std::string> heldShotNames() const;
    bool isNewerThanLaunch(std::string const& path) const;
    ui::View* viewerView() const;

    Parts m_parts;
    // Delayed calls and observers check it: the delegate may go before the loop does.
    std::shared_ptr<int> m_alive = std::make_shared<int>(0);
    std::shared_ptr<ui::Window> m_window;
    std::shared_ptr<camera::engine::CamViewController> m_camViewController;
    std::shared_ptr<kit::CameraControllerScreen> m_controllerScreen;
    std::shared_ptr<CamInterfaceLink> m_camInterfaceView;
    std::shared_ptr<GalleryLink> m_studioView;
    std::shared_ptr<RootViewController> m_rootViewController;
    std::shared_ptr<ui::View> m_blockerView;
    foundation::NotificationCenter::Subscription m_orientationObservation;

    bool m_appIsFullyLoaded = false;
    bool m_appIsFullyLoaded2 = false;
    bool m_appIsInBackground = false;
    std::atomic<bool> m_updatingDatabase { false };
    std::int64_t m_launchTime = 0;
    std::thread m_rebuildThread;

    // The background task: m_taskLock guards both.
    std::mutex m_taskLock;
    bool m_inBackground = false;
    ui::Application::BackgroundTaskIdentifier m_bgTask = ui::Application::kInvalidBackgroundTask;
};

// The application's delegate as this class; null when it is another.
CameraAppDelegate* appDelegate();

} // namespace app
