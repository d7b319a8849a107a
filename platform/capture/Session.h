// The capture session with its inputs, outputs and connections.
//
// Everything here is called on the main thread except where said. While the session runs with a
// camera input, frames come on the main run loop's clock, one per frame duration of the video
// connection (1/30 s unless a minimum duration is set): on a virtual clock advance(1/30) makes
// exactly one frame. Each frame feeds the preview layers, the video-data output (on its queue),
// a pending still and a recording.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/capture/Device.h"
#include "platform/capture/DispatchQueue.h"
#include "platform/capture/SampleBuffer.h"
#include "platform/capture/Types.h"
#include "platform/foundation/Result.h"
#include "platform/foundation/RunLoop.h"

namespace capture {

class CaptureOutput;
class PreviewLayer;
class Session;
struct SensorState;

// The link of an input's port to an output. Orientation, mirroring, frame durations and the
// scale-and-crop factor are per connection and exist from system 5 (Hardware).
class Connection {
public:
    Connection(CaptureOutput*, MediaType);

    std::vector<MediaType> inputPortMediaTypes() const { return { m_mediaType }; }
    bool hasInputPortOfMediaType(MediaType type) const { return type == m_mediaType; }
    CaptureOutput* output() const { return m_output; }
    bool isEnabled() const { return true; }

    bool isVideoOrientationSupported() const;
    VideoOrientation videoOrientation() const;
    void setVideoOrientation(VideoOrientation);
    bool isVideoMirroringSupported() const;
    bool isVideoMirrored() const;
    void setVideoMirrored(bool);

    bool isVideoMinFrameDurationSupported() const;
    bool isVideoMaxFrameDurationSupported() const { return isVideoMinFrameDurationSupported(); }
    MediaTime videoMinFrameDuration() const;
    void setVideoMinFrameDuration(MediaTime); // invalid: no minimum
    MediaTime videoMaxFrameDuration() const;
    void setVideoMaxFrameDuration(MediaTime);

    // 1 to videoMaxScaleAndCropFactor(); the still keeps its pixel size and shows the middle.
    double videoScaleAndCropFactor() const;
    void setVideoScaleAndCropFactor(double);
    double videoMaxScaleAndCropFactor() const { return 5.0; }

private:
    CaptureOutput* m_output;
    MediaType m_mediaType;
    mutable std::mutex m_mutex; // read by workers at a frame
    VideoOrientation m_orientation = VideoOrientation::LandscapeRight;
    bool m_mirrored = false;
    MediaTime m_minDuration;
    MediaTime m_maxDuration;
    double m_crop = 1.0;
};

// The first connection of the list with an input port of the media type, or null.
std::shared_ptr<Connection> connectionWithMediaType(MediaType, std::vector<std::shared_ptr<Connection>> const&);

class CaptureOutput : public std::enable_shared_from_this<CaptureOutput> {
public:
    virtual ~CaptureOutput();
    // The output's connections (video, and audio for the movie output).
    std::vector<std::shared_ptr<Connection>> const& connections() const { return m_connections; }
    std::shared_ptr<Connection> connectionWithMediaType(MediaType) const;
    Session* session() const { return m_session; }

protected:
    CaptureOutput();
    friend class Session;
    virtual void sessionDidStop() { }
    std::vector<std::shared_ptr<Connection>> m_connections;
    Session* m_session = nullptr; // set while added
};

// --- Stills -----------------------------------------------------------------------------------

class StillImageOutput final : public CaptureOutput {
public:
    static std::shared_ptr<StillImageOutput> create();

    // {"codec": "jpeg"}; JPEG is the only codec.
    foundation::Value const& outputSettings() const { return m_settings; }
    void setOutputSettings(foundation::Value);

    // Shoots at the next frame tick (the still carries that frame's time stamp); the JPEG is made
    // and the handler called on a worker: a sample buffer, or null and the error.
    using CompletionHandler = std::function<void(std::shared_ptr<SampleBuffer>, std::optional<foundation::Error>)>;
    void captureStillImageAsynchronously(std::shared_ptr<Connection> const&, CompletionHandler);
    bool isCapturingStillImage() const { return m_pending.load() > 0; }

    // The JPEG bytes of a still's sample buffer (EXIF embedded); empty for other buffers.
    static std::vector<std::uint8_t> jpegStillImageDataRepresentation(SampleBuffer const&);

    // JPEG quality on the 0..1 scale.
    static constexpr double kQuality = 0.9;

    struct Request {
        std::shared_ptr<Connection> connection;
        CompletionHandler handler;
    };

private:
    StillImageOutput();
    friend class Session;
    std::vector<Request> takeRequests();
    void sessionDidStop() override;

    foundation::Value m_settings;
    std::mutex m_mutex;
    std::vector<Request> m_requests;
    std::atomic<int> m_pending { 0 };
};

// --- Movies -----------------------------------------------------------------------------------

class MovieFileOutput;

class RecordingDelegate {
public:
    virtual ~RecordingDelegate() = default;
    // Both on a worker. `url` is the file path. The error of did-finish says the file is not
    // usable; without one the movie is complete.
    virtual void captureOutputDidStartRecordingToOutputFileAtURLFromConnections(MovieFileOutput&, std::string const& /*url*/,
        std::vector<std::shared_ptr<Connection>> const&)
    {
    }
    virtual void captureOutputDidFinishRecordingToOutputFileAtURLFromConnectionsError(MovieFileOutput&, std::string const& url,
        std::vector<std::shared_ptr<Connection>> const&, std::optional<foundation::Error> const&)
        = 0;
};

class MovieEncoder;

// Error codes of a finished recording: the file is complete and playable, or it is not.
inline constexpr int kErrorRecordingStoppedUsable = -11810;
inline constexpr int kErrorRecordingUnusable = -11800;
// Whether a did-finish error (or none) leaves a playable file.
inline bool recordingIsUsable(std::optional<foundation::Error> const& error)
{
    return !error || error->code == kErrorRecordingStoppedUsable;
}

class MovieFileOutput final : public CaptureOutput {
public:
    static std::shared_ptr<MovieFileOutput> create();
    ~MovieFileOutput() override;

    // QuickTime at `path`, from the next frame; an existing file there is replaced. With the
    // session not running the recording finishes at once with an error. The did-finish call
    // always comes, once per start.
    void startRecording(std::string path, std::weak_ptr<RecordingDelegate>);
    void stopRecording();
    bool isRecording() const { return m_recording.load(); }
    std::string outputFileURL() const;
    MediaTime recordedDuration() const;

private:
    MovieFileOutput();
    friend class Session;
    struct Recording;
    void sessionDidStop() override;
    void addFrame(std::shared_ptr<PixelBuffer> const&, MediaTime); // main, at a tick
    void finish(std::shared_ptr<Recording>);

    std::atomic<bool> m_recording { false };
    mutable std::mutex m_mutex;
    std::shared_ptr<Recording> m_current;
};

// --- Frames -----------------------------------------------------------------------------------

class SampleBufferDelegate {
public:
    virtual ~SampleBufferDelegate() = default;
    // On the output's queue, one frame at a time.
    virtual void captureOutputDidOutputSampleBufferFromConnection(CaptureOutput&, std::shared_ptr<SampleBuffer> const&,
        Connection&)
        = 0;
};

class VideoDataOutput final : public CaptureOutput {
public:
    static std::shared_ptr<VideoDataOutput> create();
    ~VideoDataOutput() override;

    // YES: a frame that comes while the handler still runs is dropped and counted. NO: it is
    // kept (one at a time) and handed over as soon as the handler returns; the sensor does not
    // make frames ahead of a slow handler. YES unless set.
    bool alwaysDiscardsLateVideoFrames() const { return m_discardLate.load(); }
    void setAlwaysDiscardsLateVideoFrames(bool);

    // {"pixelFormat": kPixelFormat32BGRA}; BGRA is the only format.
    foundation::Value const& videoSettings() const { return m_settings; }
    void setVideoSettings(foundation::Value);

    // A new queue takes over at the next frame; a handler still running on the old one finishes
    // first (two handlers never overlap). A null delegate stops deliveries. Never waits.
    void setSampleBufferDelegate(std::weak_ptr<SampleBufferDelegate>, std::shared_ptr<DispatchQueue>);
    std::shared_ptr<SampleBufferDelegate> sampleBufferDelegate() const;
    std::shared_ptr<DispatchQueue> sampleBufferCallbackQueue() const;

    // The output-wide minimum of older systems; invalid: the camera's own rate.
    MediaTime minFrameDuration() const;
    void setMinFrameDuration(MediaTime);

    std::uint64_t deliveredFrameCount() const { return m_delivered.load(); }
    std::uint64_t droppedFrameCount() const { return m_dropped.load(); }
    std::uint64_t keptLateFrameCount() const { return m_keptLate.load(); }

private:
    VideoDataOutput();
    friend class Session;
    struct Delivery;
    // At a tick, on main: hands the frame to the queue, keeps it, or drops it.
    void offerFrame(std::shared_ptr<SampleBuffer>);
    void dispatch(std::shared_ptr<SampleBuffer>);

    std::atomic<bool> m_discardLate { true };
    foundation::Value m_settings;
    mutable std::mutex m_mutex; // guards the fields below
    std::weak_ptr<SampleBufferDelegate> m_delegate;
    std::shared_ptr<DispatchQueue> m_queue;
    MediaTime m_minDuration;
    bool m_busy = false;                  // a handler runs or is queued
    std::shared_ptr<SampleBuffer> m_kept; // the late frame waiting for the handler
    std::shared_ptr<int> m_alive = std::make_shared<int>(0);
    std::atomic<std::uint64_t> m_delivered { 0 }, m_dropped { 0 }, m_keptLate { 0 };
};

// --- Session ----------------------------------------------------------------------------------

class Session : public std::enable_shared_from_this<Session> {
public:
    static std::shared_ptr<Session> create();
    ~Session();

    bool canAddInput(std::shared_ptr<DeviceInput> const&) const;
    void addInput(std::shared_ptr<DeviceInput> const&); // ignored when it cannot be added
    void removeInput(std::shared_ptr<DeviceInput> const&);
    std::vector<std::shared_ptr<DeviceInput>> inputs() const { return m_inputs; }

    bool canAddOutput(std::shared_ptr<CaptureOutput> const&) const;
    void addOutput(std::shared_ptr<CaptureOutput> const&);
    void removeOutput(std::shared_ptr<CaptureOutput> const&);
    std::vector<std::shared_ptr<CaptureOutput>> outputs() const { return m_outputs; }

    std::string const& sessionPreset() const { return m_preset; }
    // Every camera input must support it (a session without a camera takes any preset).
    bool canSetSessionPreset(std::string_view) const;
    void setSessionPreset(std::string_view); // ignored when it cannot be set

    // Changes between begin and commit take effect together at the commit.
    void beginConfiguration();
    void commitConfiguration();

    void startRunning();
    void stopRunning(); // never waits for a frame handler
    bool isRunning() const { return m_running; }

    // The camera input's device, or null.
    std::shared_ptr<CaptureDevice> cameraDevice() const;
    // The frame size of the active preset on the camera (zero without a camera).
    geometry::Size frameSize() const;
    // The latest frame and how many ticks there were.
    std::shared_ptr<SampleBuffer> latestFrame() const { return m_latest; }
    std::uint64_t frameCount() const { return m_frameCount; }

    // The preview layers showing this session (PreviewLayer adds itself).
    void addPreviewLayer(std::weak_ptr<PreviewLayer>);
    // Outputs and connections call this when a frame duration changed.
    void frameDurationChanged() { reschedule(); }

private:
    Session();
    friend class MovieFileOutput;
    void reschedule();
    void prepareScene();
    void tick();
    double frameDuration() const;
    void shootStill(StillImageOutput&, StillImageOutput::Request, CaptureDevice&, SensorState, MediaTime);

    std::vector<std::shared_ptr<DeviceInput>> m_inputs;
    std::vector<std::shared_ptr<CaptureOutput>> m_outputs;
    std::string m_preset { Preset::High };
    int m_configurationDepth = 0;
    bool m_presetChosen = false; // a preset was set: its scene is prepared at the commit
    bool m_running = false;
    foundation::RunLoop::CallId m_nextTick = 0;
    double m_nextTickTime = 0;
    double m_lastTickTime = -1; // none in this run
    double m_tickDuration = 0;
    std::uint64_t m_frameCount = 0;
    std::shared_ptr<SampleBuffer> m_latest;
    std::vector<std::weak_ptr<PreviewLayer>> m_previews;
    std::shared_ptr<int> m_alive = std::make_shared<int>(0);
};

} // namespace capture
