// The camera controller's base: every operation of the camera-controller interface with its
// default (most do nothing), the state both controllers share, and the shot queue's producers.
// AVCamViewController (capture session) and PickerCamViewController (system picker) override
// the camera-specific operations.
//
// Created once at launch and kept for the process. Threads: every operation is sent on main;
// the fields the capture queue, the save thread and the processing thread read (zoom, the HDR
// fields, wbMode and the box flags) are atomics. queueLock guards camQueue only.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "camera/engine/CamViewControllerOperations.h"
#include "core/CameraControllerInterface.h"
#include "platform/foundation/Result.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Value.h"
#include "platform/geometry/Geometry.h"
#include "platform/ui/ImagePickerController.h"
#include "platform/ui/ViewController.h"

namespace album {
class AssetsLibrary;
}
namespace capture {
class SampleBuffer;
}
namespace media {
class ImageGenerator;
}
namespace core::persistence {
class DBImage;
}
namespace graphics {
class Image;
}

namespace camera::engine {

class CameraScreen;

// One item of the shot queue: the dictionary the save thread reads ("path", "folder", "filename",
// "data", "metadata", "position", "status", "zoom", "wb", "timestamp", "width", "height",
// "videoDuration"; a raw frame adds "frameWidth", "frameHeight" and "bytesPerRow"), and a
// picture (picked, or a movie's poster), which no dictionary value holds.
struct ShotQueueItem {
    foundation::Value item;
    std::shared_ptr<graphics::Image> image;
};

class CamViewController : public ui::ViewController,
                          public core::CameraControllerInterface,
                          public ui::ImagePickerControllerDelegate {
public:
    static std::shared_ptr<CamViewController> create();
    ~CamViewController() override;

    // One row per operation of the interface, in the order of QUILLO_CAM_OPERATIONS.
    struct Operation {
        std::string_view table;
        std::string_view selector;
    };
    static std::vector<Operation> const& operations();

#define QUILLO_CAM_DECLARE(table, selector, name, result, parameters, ...) virtual result name parameters __VA_ARGS__
    QUILLO_CAM_OPERATIONS(QUILLO_CAM_DECLARE)
#undef QUILLO_CAM_DECLARE

    // The base step of view loading: the screen again, its did-load call, visible.
    void viewDidLoad() override;

    CameraScreen* camInterfaceView() const { return m_camInterfaceView; }
    bool visible() const { return m_visible.load(); }
    bool processingRunning() const { return m_processingRunning.load(); }
    int wbMode() const { return m_wbMode.load(); }
    bool dontHideExposureBox() const { return m_dontHideExposureBox.load(); }
    bool dontHideFocusBox() const { return m_dontHideFocusBox.load(); }
    int maxBurstQueue() const { return m_maxBurstQueue.load(); }

    // The shot queue's append, under queueLock (any thread): starts the save thread when none
    // runs, and wakes one that sleeps through a held burst.
    void appendToShotQueue(ShotQueueItem item);
    std::vector<ShotQueueItem> shotQueueForTesting() const;
    // The camera screen tells the release of a held shutter, so a save thread holding a burst
    // wakes (any thread).
    void shutterReleased();

    int numberOfThreads() const { return m_numberOfThreads.load(); }
    int numberOfZoomThreads() const { return m_numberOfZoomThreads.load(); }
    float progress() const { return m_progress.load(); }
    // How often a save thread holding a burst was woken.
    int saveThreadWakeUpsForTesting() const { return m_saveThreadWakeUps.load(); }
    // While paused, appends start no save thread; unpausing starts one for a waiting queue.
    void setSaveThreadsPausedForTesting(bool paused);
    // The photo album the worker copies shots into; a new library per copy unless set.
    using AssetsLibraryMaker = std::function<std::shared_ptr<album::AssetsLibrary>()>;
    void setAssetsLibraryMaker(AssetsLibraryMaker maker) { m_makeAssetsLibrary = std::move(maker); }

protected:
    CamViewController() = default;
    // The base initialiser: registers with an existing screen, then the initial field values.
    virtual void init();

    CameraScreen* m_camInterfaceView = nullptr; // not owned; the screen outlives us
    std::atomic<int> m_numberOfThreads { 0 };
    std::atomic<int> m_numberOfZoomThreads { 0 };
    std::atomic<float> m_zoom { 1.0f };
    std::atomic<bool> m_waitForWriting { false }, m_waitForZoomAndSave { false }, m_waitForExport { false };
    std::atomic<bool> m_visible { false };
    std::atomic<float> m_progress { 0 }, m_maxLoopProgress { 0 }, m_startLoopProgress { 0 }, m_exportProgress { 0 };
    std::atomic<int> m_zoomingQueueCount { 0 };
    std::atomic<bool> m_exposeBoxIsBig { false }, m_focusBoxIsBig { false };
    std::atomic<int> m_hdrStep { 0 };
    std::atomic<int> m_hdrImagesTaken { 0 };
    std::atomic<bool> m_processingRunning { false };
    std::atomic<int> m_maxBurstQueue { 0 };
    std::atomic<bool> m_dontHideExposureBox { false }, m_dontHideFocusBox { false };
    std::atomic<bool> m_hdr { false };
    std::atomic<int> m_wbMode { 0 }; // 0 automatic, 1 locked
    std::atomic<bool> m_slowShutterCapturing { false };
    int m_FBO_HEIGHT = 0, m_FBO_WIDTH = 0, m_glWidth = 0, m_glHeight = 0;
    geometry::Rect m_previewFrame;
    geometry::Size m_auxSize;

private:
    // A new shot name "IMG_<id>.<extension>" whose file is free in the camera folder; none
    // (logged) when the library cannot tell.
    std::optional<std::string> newShotName(std::string const& root, std::string const& folder, char const* extension);
    // What a shot that ends with nothing queued leaves to do (main): the gate opens again (or a
    // waiting HDR series takes its own end), and the spinner the shot started stops unless
    // another shot still needs it.
    enum class Gate { Open, EndHdrSeries, Leave };
    void shotEndedUnstored(Gate gate, bool startedSpinner); // any thread
    void shotEndedUnstoredOnMain(Gate gate, bool startedSpinner);
    // Under m_queueLock: starts the save thread when none runs.
    void startSaveThreadLocked();
    // The save thread's work on one item; false when nothing was recorded.
    bool saveItem(ShotQueueItem const& item);
    // The monitor's and the worker's helpers (Processing.cpp).
    void startProcessingRun();
    void progressTick();
    bool finishRecord(std::shared_ptr<core::persistence::DBImage> const& record);
    bool copyToAlbum(core::persistence::DBImage& record, std::vector<std::uint8_t> const& jpeg,
        std::shared_ptr<graphics::Image> const& finalImage, bool isMovie, std::string const& originalPath);

    mutable std::mutex m_queueLock;         // guards m_camQueue, m_saveThreadsPaused and the test-and-start of m_numberOfThreads
    std::condition_variable m_queueChanged; // an append, the shutter's release
    std::deque<ShotQueueItem> m_camQueue;   // the save thread reads the front outside the lock; only it removes
    bool m_saveThreadsPaused = false;
    std::atomic<int> m_saveThreadWakeUps { 0 };

    // Poster generators whose completion has not yet been let go of on main.
    std::mutex m_generatorLock; // guards m_posterGenerators
    std::vector<std::shared_ptr<media::ImageGenerator>> m_posterGenerators;

    // Processing: the monitor waits for its worker here (m_workerLock guards nothing else).
    std::mutex m_workerLock;
    std::condition_variable m_workerDone;
    // The progress clock of the running worker, main thread only.
    foundation::Timer m_progressTimer;
    double m_workerStart = 0;    // seconds on the main loop's clock
    double m_workerEstimate = 1; // seconds
    AssetsLibraryMaker m_makeAssetsLibrary;
};

} // namespace camera::engine
