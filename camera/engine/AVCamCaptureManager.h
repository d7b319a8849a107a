// The capture layer of the capture-session controller: one session with the back or front camera
// and the microphone, and its three outputs (JPEG stills, movie file, BGRA frames). It switches the
// session between the configurations the camera screen asks for, swaps cameras, mirrors, drives
// the camera device's flash, torch, focus, exposure and white balance (with the delayed re-lock
// after a tap), takes stills, records movies after the focus settles, and routes every frame.
//
// Frame-rate value (m_fps) → configuration:
//   below 0   movie output and microphone, mirroring mode 3, no frames
//   0         stills only
//   15, 30    frames 1/24 s to 1/15 s apart on a new "MY QUEUE"
//   other > 0 frames at the camera's own rate
//
// Still state (capturingStillImage): 0 idle --captureStillImage--> 1 --frame--> ... 15 --frame--> 0
//   any non-zero --still arrives--> -2 --frame--> -1 --frame--> 0. While non-zero every routed
//   frame counts; frames go to the ring while it is non-zero and the zoom is at most 1.01.
// Recording: idle --startRecording--> focus wait (0.2 s, polls of 0.1 s while the focus adjusts,
//   at most 20, then 0.2 s) --> recording "output.mov" --did finish--> idle.
//
// Threads: configuration, device controls, stills and recording requests on main; the frame
// handler on "MY QUEUE"; still and recording completions on platform workers, which hand every
// report on to main. The fields the queue reads are atomics.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/capture/Device.h"
#include "platform/capture/Session.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Result.h"
#include "platform/foundation/RunLoop.h"
#include "platform/ui/Application.h"

namespace camera::engine {

// Every report is optional: the defaults do nothing. Calls come on main except the three frame
// and shot calls, which come on the frame queue (and the still's on main).
class AVCamCaptureManagerDelegate {
public:
    virtual ~AVCamCaptureManagerDelegate() = default;
    virtual void takePhotoStartedActionWithSampleBuffer(std::shared_ptr<capture::SampleBuffer> const&, int position)
    {
        (void)position;
    }
    virtual void videoRecordedActionWithFileURL(std::string const& url, int position) { (void)url, (void)position; }
    virtual void captureVideoDataWithSampleBuffer(std::shared_ptr<capture::SampleBuffer> const&) { }
    virtual void captureVideoDataForAdjustmentsWithSampleBuffer(std::shared_ptr<capture::SampleBuffer> const&) { }
    virtual void recordingBegan() { }
    virtual void recordingFinished() { }
    virtual void captureStillImageFailedWithError(foundation::Error const&) { }
    virtual void acquiringDeviceLockFailedWithError(foundation::Error const&) { }
    virtual void someOtherError(foundation::Error const&) { }
    virtual void deviceCountChanged() { }
};

class AVCamCaptureManager final : public std::enable_shared_from_this<AVCamCaptureManager>,
                                  public capture::SampleBufferDelegate,
                                  public capture::RecordingDelegate {
public:
    // init: registers the device-notification handlers.
    static std::shared_ptr<AVCamCaptureManager> create();
    ~AVCamCaptureManager() override;

    // Builds the session and applies setSessionPreset(preset, fps). False, with the error, when
    // no camera input could be made; a missing microphone is only logged.
    bool setupSessionWithPreset(std::string const& preset, int fps, std::optional<foundation::Error>& error);
    void setSessionPreset(std::string const& preset, int fps);
    std::string sessionPreset() const;
    int getSessionFPS() const { return m_fps; }
    void checkSession();

    int cameraCount() const;
    int getCameraPosition() const;
    // NO with one camera, a failed input or one the session refused (the old camera stays).
    bool cameraToggle();
    void setMirroringMode(int mode);
    int mirroringMode() const { return m_mirroringMode; }

    bool hasFlash() const;
    bool hasFocus() const;
    bool hasExposure() const;
    bool hasWhiteBalance() const;
    void setFlashMode(int mode);
    void setTorchMode(int mode);
    void setFocusMode(int mode);
    void setExposureMode(int mode);
    void setWhiteBalanceMode(int mode);
    void lockFocus();
    void unlockFocus();
    void focusAtPoint(geometry::Point);
    void exposureAtPoint(geometry::Point);
    int focusModeSet() const { return m_focusModeSet; }
    int exposureModeSet() const { return m_exposureModeSet; }
    bool focusLocked() const { return m_focusLocked; }
    bool exposureRelockPendingForTesting() const { return m_exposureTimer.isValid(); }

    static std::shared_ptr<capture::CaptureDevice> frontFacingCamera();
    static std::shared_ptr<capture::CaptureDevice> backFacingCamera();
    static std::shared_ptr<capture::CaptureDevice> audioDevice();
    static std::shared_ptr<capture::Connection> connectionWithMediaType(capture::MediaType,
        std::vector<std::shared_ptr<capture::Connection>> const&);

    // Stills, bursts and recording (main).
    void captureStillImage();
    void takeBurstPicture() { m_burstShooting = true; }
    void startRecording();
    void stopRecording();
    bool isRecording() const;
    // The recording target, tmp/"output.mov"; an old file there is removed first.
    std::string tempFileURL();
    // How files are removed (foundation::removeItem unless a test makes it fail).
    void setRemoveItemForTesting(std::function<foundation::Result<void>(std::string const&)> remove)
    {
        m_removeItem = std::move(remove);
    }

    std::shared_ptr<capture::Session> const& session() const { return m_session; }
    std::shared_ptr<capture::DeviceInput> const& videoInput() const { return m_videoInput; }
    std::shared_ptr<capture::DeviceInput> const& audioInput() const { return m_audioInput; }
    std::shared_ptr<capture::MovieFileOutput> const& movieFileOutput() const { return m_movieFileOutput; }
    std::shared_ptr<capture::StillImageOutput> const& stillImageOutput() const { return m_stillImageOutput; }
    std::shared_ptr<capture::VideoDataOutput> const& videoDataOutput() const { return m_videoDataOutput; }
    void setDelegate(std::weak_ptr<AVCamCaptureManagerDelegate> delegate) { m_delegate = std::move(delegate); }

    int capturingStillImage() const { return m_capturingStillImage.load(); }
    bool burstShooting() const { return m_burstShooting.load(); }
    int focusStateCounter() const { return m_focusStateCounter; }

    // The frame handler (on "MY QUEUE") and the movie output's callbacks (on a worker).
    void captureOutputDidOutputSampleBufferFromConnection(capture::CaptureOutput&, std::shared_ptr<capture::SampleBuffer> const&,
        capture::Connection&) override;
    void captureOutputDidStartRecordingToOutputFileAtURLFromConnections(capture::MovieFileOutput&, std::string const& url,
        std::vector<std::shared_ptr<capture::Connection>> const&) override;
    void captureOutputDidFinishRecordingToOutputFileAtURLFromConnectionsError(capture::MovieFileOutput&, std::string const& url,
        std::vector<std::shared_ptr<capture::Connection>> const&, std::optional<foundation::Error> const&) override;

    // The device-notification handlers (on the posting thread; the work is done on main).
    void deviceConnectedHandler();
    void deviceDisconnectedHandler();

private:
    AVCamCaptureManager() = default;
    void init();
    std::shared_ptr<AVCamCaptureManagerDelegate> delegate() const { return m_delegate.lock(); }
    std::shared_ptr<capture::CaptureDevice> currentDevice() const;
    // Locks the device; on failure reports it and answers NO.
    bool lockDevice(capture::CaptureDevice&);
    void applyFrameDurations(int fps);
    void attachFrameQueue();
    void setVideoInput(std::shared_ptr<capture::DeviceInput>);
    void captureStillImageRequest();
    void startRecording2();
    void startRecording3();
    void endRecordingTask();
    void setExposureModeDelayed();
    void countFrameForStill();
    float controllerZoom() const;

    std::shared_ptr<capture::Session> m_session;
    int m_mirroringMode = 0;
    std::shared_ptr<capture::DeviceInput> m_videoInput;
    std::shared_ptr<capture::DeviceInput> m_audioInput;
    std::shared_ptr<capture::MovieFileOutput> m_movieFileOutput;
    std::shared_ptr<capture::StillImageOutput> m_stillImageOutput;
    std::shared_ptr<capture::VideoDataOutput> m_videoDataOutput;
    foundation::NotificationCenter::Subscription m_deviceConnectedObserver, m_deviceDisconnectedObserver;
    ui::Application::BackgroundTaskIdentifier m_backgroundRecordingID = ui::Application::kInvalidBackgroundTask;
    std::weak_ptr<AVCamCaptureManagerDelegate> m_delegate;
    int m_fps = 0;
    std::atomic<bool> m_burstShooting { false };
    std::atomic<int> m_capturingStillImage { 0 };
    std::atomic<int> m_cameraPosition { 1 }; // of m_videoInput, for the worker threads
    bool m_focusLocked = false;
    int m_focusStateCounter = 0;
    bool m_focusWaitRunning = false;
    bool m_oldMovieKept = false; // the last tempFileURL could not remove the old file
    std::function<foundation::Result<void>(std::string const&)> m_removeItem;
    int m_focusModeSet = 0;
    int m_exposureModeSet = 0;
    foundation::Timer m_exposureTimer;
    bool m_forceExposure = false;
};

} // namespace camera::engine
