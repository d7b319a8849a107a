/*
 * Runs a camera session on the main run loop: a tick steps the simulated sensor, renders one
 * shared frame and hands it to the session's outputs and preview layers. Changes to inputs,
 * outputs, preset or running state go through reschedule(), which keeps a single timer pending,
 * and changes between beginConfiguration() and commitConfiguration() take effect together. Still
 * requests wait in their output for the next tick and are then rendered and encoded on threads of
 * their own. Movie frames queue for a writer thread that owns the encoder, while a frame delegate
 * is served one frame at a time on its own queue. Outputs hold a plain pointer back to the
 * session, which clears it on removal and in its destructor.
 */
#include "platform/capture/Session.h"

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <deque>

#include "platform/capture/Hardware.h"
#include "platform/capture/MovieEncoder.h"
#include "platform/capture/PreviewLayer.h"
#include "platform/capture/Sensor.h"
#include "platform/foundation/DateFormat.h"
#include "platform/foundation/Files.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/Thread.h"
#include "platform/graphics/Image.h"
#include "platform/graphics/ImageMetadata.h"
#include "platform/graphics/JpegCodec.h"

namespace capture {

using foundation::Error;
using foundation::Value;

// --- Connections ------------------------------------------------------------------------------

Connection::Connection(CaptureOutput* output, MediaType type)
    : m_output(output)
    , m_mediaType(type)
{
}

bool Connection::isVideoOrientationSupported() const { return m_mediaType == MediaType::Video; }
VideoOrientation Connection::videoOrientation() const
{
    std::lock_guard lock(m_mutex);
    return m_orientation;
}
void Connection::setVideoOrientation(VideoOrientation orientation)
{
    // The enum may have been cast from a plain integer, so its value is checked here. Anything
    // outside 1 to 4, or any value on an audio connection, leaves the old orientation in place
    // without a message.
    int const n = int(orientation);
    if (!isVideoOrientationSupported() || n < 1 || n > 4)
        return;
    std::lock_guard lock(m_mutex);
    m_orientation = orientation;
}
bool Connection::isVideoMirroringSupported() const { return m_mediaType == MediaType::Video; }
bool Connection::isVideoMirrored() const
{
    std::lock_guard lock(m_mutex);
    return m_mirrored;
}
void Connection::setVideoMirrored(bool mirrored)
{
    if (!isVideoMirroringSupported())
        return;
    std::lock_guard lock(m_mutex);
    m_mirrored = mirrored;
}
bool Connection::isVideoMinFrameDurationSupported() const
{
    return m_mediaType == MediaType::Video && Hardware::current().hasConnectionFrameDurations();
}
MediaTime Connection::videoMinFrameDuration() const
{
    std::lock_guard lock(m_mutex);
    return m_minDuration;
}
// frameDuration() reads the value back through videoMinFrameDuration(), which takes the same
// mutex, so the lock is let go before the session is told of the change.
void Connection::setVideoMinFrameDuration(MediaTime duration)
{
    if (!isVideoMinFrameDurationSupported())
        return;
    {
        std::lock_guard lock(m_mutex);
        m_minDuration = duration;
    }
    if (m_output && m_output->session())
        m_output->session()->frameDurationChanged();
}
MediaTime Connection::videoMaxFrameDuration() const
{
    std::lock_guard lock(m_mutex);
    return m_maxDuration;
}
void Connection::setVideoMaxFrameDuration(MediaTime duration)
{
    if (!isVideoMaxFrameDurationSupported())
        return;
    std::lock_guard lock(m_mutex);
    m_maxDuration = duration;
}
double Connection::videoScaleAndCropFactor() const
{
    std::lock_guard lock(m_mutex);
    return m_crop;
}
void Connection::setVideoScaleAndCropFactor(double factor)
{
    if (!(factor >= 1) || factor > videoMaxScaleAndCropFactor())
        return; // out of range (or NaN): the platform refuses it
    std::lock_guard lock(m_mutex);
    m_crop = factor;
}

// Gives the first match in list order and skips null entries; nullptr means that no connection
// carries the type.
std::shared_ptr<Connection> connectionWithMediaType(MediaType type, std::vector<std::shared_ptr<Connection>> const& connections)
{
    for (auto& c : connections)
        if (c && c->hasInputPortOfMediaType(type))
            return c;
    return nullptr;
}

CaptureOutput::CaptureOutput() = default;
CaptureOutput::~CaptureOutput() = default;

std::shared_ptr<Connection> CaptureOutput::connectionWithMediaType(MediaType type) const
{
    // The namespace is spelled out because the member of the same name hides the free function
    // here.
    return capture::connectionWithMediaType(type, m_connections);
}

// --- Stills -----------------------------------------------------------------------------------

namespace {

// EXIF orientation of the landscape sensor picture for a connection orientation.
int exifOrientation(VideoOrientation orientation, DevicePosition position)
{
    // Portrait gives the same tag for both cameras, but the two landscape cases swap for the front
    // one: LandscapeRight is 1 (as stored) on the back camera and 3 (half a turn) on the front.
    bool const front = position == DevicePosition::Front;
    switch (orientation) {
    case VideoOrientation::Portrait:
        return 6;
    case VideoOrientation::PortraitUpsideDown:
        return 8;
    case VideoOrientation::LandscapeRight:
        return front ? 3 : 1;
    case VideoOrientation::LandscapeLeft:
        return front ? 1 : 3;
    }
    // Reached only by a value outside the enum, which setVideoOrientation() does not let in.
    return 1;
}

// EXIF flash: fired, off, or automatic without firing.
int exifFlash(FlashMode mode, bool fired)
{
    // Bit 0 says that the flash fired, and the bits of 0x18 hold the mode: both set for automatic,
    // 0x10 alone for off. Automatic that fired is therefore 0x18 + 1 = 0x19. Without firing, every
    // mode but Auto is written as 0x10.
    if (fired)
        return mode == FlashMode::Auto ? 0x19 : 0x01;
    return mode == FlashMode::Auto ? 0x18 : 0x10;
}

// Rounds to whole nanoseconds: 1.5 s becomes 1500000000 over 1000000000.
MediaTime timeStamp(double seconds) { return MediaTime::make(std::llround(seconds * 1e9), 1000000000); }

// One spare still buffer, so a still does not fault in tens of megabytes of fresh pages.
struct StillBuffers {
    std::mutex mutex;
    std::unique_ptr<std::uint8_t[]> spare;
    std::size_t spareSize = 0;

    // Moving the spare out leaves it null, so two stills in progress at once cannot share a
    // buffer: the second one allocates. A spare of another size stays where it is until the next
    // give() replaces it.
    std::unique_ptr<std::uint8_t[]> take(std::size_t size)
    {
        std::lock_guard lock(mutex);
        if (spare && spareSize == size)
            return std::move(spare);
        return std::unique_ptr<std::uint8_t[]>(new std::uint8_t[size]); // every byte is rendered
    }
    void give(std::unique_ptr<std::uint8_t[]> buffer, std::size_t size)
    {
        std::lock_guard lock(mutex);
        spare = std::move(buffer);
        spareSize = size;
    }
};
StillBuffers& stillBuffers()
{
    // Allocated once and not destroyed, so a detached still thread that is running while the
    // process exits can still use it.
    static auto* buffers = new StillBuffers;
    return *buffers;
}

} // namespace

StillImageOutput::StillImageOutput()
{
    m_settings = Value::dictionary();
    m_settings.set("codec", "jpeg");
    m_connections.push_back(std::make_shared<Connection>(this, MediaType::Video));
}

std::shared_ptr<StillImageOutput> StillImageOutput::create() { return std::shared_ptr<StillImageOutput>(new StillImageOutput); }

void StillImageOutput::setOutputSettings(Value settings)
{
    // Settings without a codec count as JPEG. A refused dictionary is dropped whole and the
    // earlier settings stay.
    if (settings.getOr("codec", "jpeg").stringValue() != "jpeg") {
        foundation::log("capture: only JPEG stills are made; output settings kept");
        return;
    }
    m_settings = std::move(settings);
}

// Only queues the request; the picture is taken by the session's next tick, with the exposure of
// that frame. A refusal is reported from a separate thread, so the handler does not run inside
// this call on either path. Without a handler nothing is captured.
void StillImageOutput::captureStillImageAsynchronously(std::shared_ptr<Connection> const& connection, CompletionHandler handler)
{
    if (!handler)
        return;
    bool const running = m_session && m_session->isRunning() && m_session->cameraDevice();
    if (!running || !connection || connection->output() != this) {
        std::string const why = !running ? "the session is not running with a camera" : "the connection is not this output's";
        foundation::startDetachedThread("still", 0.5, [handler = std::move(handler), why] {
            handler(nullptr, Error::make("capture", -11803, "cannot take a still: " + why));
        });
        return;
    }
    std::lock_guard lock(m_mutex);
    m_requests.push_back({ connection, std::move(handler) });
    ++m_pending;
}

// Swaps the list out under the lock, so a request is handed to one caller only, either the tick
// that shoots it or the stop that fails it, and handlers are started without the mutex held.
std::vector<StillImageOutput::Request> StillImageOutput::takeRequests()
{
    std::lock_guard lock(m_mutex);
    std::vector<Request> requests;
    requests.swap(m_requests);
    return requests;
}

// Requests that no tick has picked up fail here, so their handlers still get an answer. Stills
// already passed to shootStill() are off the list and finish normally.
void StillImageOutput::sessionDidStop()
{
    for (auto& request : takeRequests()) {
        --m_pending;
        foundation::startDetachedThread("still", 0.5, [handler = std::move(request.handler)] {
            handler(nullptr, Error::make("capture", -11803, "cannot take a still: the session stopped"));
        });
    }
}

std::vector<std::uint8_t> StillImageOutput::jpegStillImageDataRepresentation(SampleBuffer const& buffer)
{
    if (buffer.mediaSubType() != kCodecJPEG)
        return {};
    return buffer.dataBuffer();
}

// --- Movies -----------------------------------------------------------------------------------

struct MovieFileOutput::Recording {
    std::string path;
    std::weak_ptr<RecordingDelegate> delegate;
    // Weak, so that a running writer does not keep the output alive; the output's destructor is
    // one of the ways a recording is told to stop.
    std::weak_ptr<MovieFileOutput> output;
    std::vector<std::shared_ptr<Connection>> connections;
    int frameRate = 30;
    int rotation = 0;
    bool mirror = false;
    bool audio = false;

    // Guards frames and stopping. The count in framesTaken is guarded by the output's own mutex
    // instead, because recordedDuration() reads it under that one.
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<std::shared_ptr<PixelBuffer>> frames;
    bool stopping = false;
    std::int64_t framesTaken = 0; // on main
    std::optional<Error> startError;
};

MovieFileOutput::MovieFileOutput()
{
    m_connections.push_back(std::make_shared<Connection>(this, MediaType::Video));
    m_connections.push_back(std::make_shared<Connection>(this, MediaType::Audio));
}

// Tells the writer to stop but does not wait for it. The writer still encodes the frames already
// queued, closes the file and reports to the delegate.
MovieFileOutput::~MovieFileOutput()
{
    std::shared_ptr<Recording> current;
    {
        std::lock_guard lock(m_mutex);
        current = std::move(m_current);
    }
    if (current) {
        std::lock_guard lock(current->mutex);
        current->stopping = true;
        current->wake.notify_all();
    }
}

// Outputs have to be owned by a shared_ptr: startRecording() calls shared_from_this(), which
// throws on an object that is not.
std::shared_ptr<MovieFileOutput> MovieFileOutput::create() { return std::shared_ptr<MovieFileOutput>(new MovieFileOutput); }

std::string MovieFileOutput::outputFileURL() const
{
    std::lock_guard lock(m_mutex);
    return m_current ? m_current->path : std::string();
}

// Counts frames accepted, not frames encoded, in units of 1/600 s: 45 frames at 30 per second give
// 45 * 600 / 30 = 900, or 1.5 s. The last recording stays in m_current after it stops, so its
// length can still be read; before the first one the answer is zero.
MediaTime MovieFileOutput::recordedDuration() const
{
    std::lock_guard lock(m_mutex);
    if (!m_current)
        return MediaTime::make(0, 600);
    return MediaTime::make(m_current->framesTaken * 600 / m_current->frameRate, 600);
}

// Errors come back through the delegate and not from this call, even when the session cannot
// record: the writer is started in that case too, finds nothing to encode and delivers the error.
// Orientation, mirroring and frame rate are fixed here, so later changes to the connection do not
// reach a movie under way.
void MovieFileOutput::startRecording(std::string path, std::weak_ptr<RecordingDelegate> delegate)
{
    if (isRecording()) {
        foundation::log("capture: a recording is already running; " + path + " not started");
        return;
    }
    auto recording = std::make_shared<Recording>();
    recording->path = std::move(path);
    recording->delegate = std::move(delegate);
    recording->output = std::static_pointer_cast<MovieFileOutput>(shared_from_this());
    recording->connections = m_connections;
    auto video = connectionWithMediaType(MediaType::Video);
    switch (video->videoOrientation()) {
    case VideoOrientation::Portrait:
        recording->rotation = 90;
        break;
    case VideoOrientation::PortraitUpsideDown:
        recording->rotation = 270;
        break;
    case VideoOrientation::LandscapeLeft:
        recording->rotation = 180;
        break;
    case VideoOrientation::LandscapeRight:
        recording->rotation = 0;
        break;
    }
    recording->mirror = video->isVideoMirrored();
    Session* session = m_session;
    if (!session || !session->isRunning() || !session->cameraDevice()) {
        recording->startError = Error::make("capture", kErrorRecordingUnusable,
            "cannot record " + recording->path + ": the session is not running with a camera; the file is not usable");
        // With stopping set and no frames queued, the writer leaves its loop at once and goes
        // straight to the error report. m_current is left alone, so this failed start takes no
        // frames.
        recording->stopping = true;
    } else {
        // Rounded to a whole rate of at least 1: a duration of 1/15 s gives 15, while 4 s gives
        // 0.25, which rounds to 0 and is raised to 1. The floor also keeps recordedDuration() from
        // dividing by zero.
        recording->frameRate = std::max(1, int(std::lround(1.0 / session->frameDuration())));
        auto inputs = session->inputs();
        recording->audio = std::any_of(inputs.begin(), inputs.end(),
            [](auto& i) { return i->device()->hasMediaType(MediaType::Audio); });
        m_recording = true;
        std::lock_guard lock(m_mutex);
        m_current = recording;
    }
    // The writer holds the output only while it calls out, so dropping the output ends it.
    foundation::startDetachedThread("movie writer", 0.6, [recording] {
        std::unique_ptr<MovieEncoder> encoder;
        std::optional<Error> error = recording->startError;
        std::int64_t index = 0;
        for (;;) {
            std::shared_ptr<PixelBuffer> frame;
            {
                std::unique_lock lock(recording->mutex);
                // Stopping does not discard queued frames. The loop ends only when the queue is
                // empty, and an empty queue gets past the wait only if stopping is set.
                recording->wake.wait(lock, [&] { return recording->stopping || !recording->frames.empty(); });
                if (recording->frames.empty())
                    break;
                frame = std::move(recording->frames.front());
                recording->frames.pop_front();
            }
            // The loop keeps emptying the queue after an error, so the frame buffers are released,
            // and the delegate hears of the failure once the recording is stopped.
            if (error)
                continue; // nothing more is written after a failure
            // The encoder is made from the first frame, whose size becomes the movie's size. The
            // start callback follows on this thread, so a recording that gets no frame, or whose
            // encoder cannot be made, ends without a start callback.
            if (!encoder) {
                MovieSettings settings;
                settings.width = frame->width();
                settings.height = frame->height();
                settings.frameRate = recording->frameRate;
                settings.rotation = recording->rotation;
                settings.mirror = recording->mirror;
                settings.audioSampleRate = recording->audio ? 44100 : 0;
                auto made = MovieEncoder::create(recording->path, settings);
                if (!made.has_value()) {
                    error = Error::make("capture", kErrorRecordingUnusable, made.error().message + "; the file is not usable");
                    continue;
                }
                encoder = std::move(made.value());
                auto output = recording->output.lock();
                if (auto delegate = recording->delegate.lock(); delegate && output)
                    delegate->captureOutputDidStartRecordingToOutputFileAtURLFromConnections(*output, recording->path,
                        recording->connections);
            }
            if (auto added = encoder->addFrame(*frame, index++); !added.has_value())
                error = Error::make("capture", kErrorRecordingUnusable, added.error().message + "; the file is not usable");
        }
        // Reached once stopping is set and the queue is empty. The first error is the one kept: a
        // failing finish() does not replace an earlier failure. No encoder and no error means that
        // not a single frame arrived.
        if (encoder) {
            auto finished = encoder->finish();
            if (!finished.has_value() && !error)
                error = Error::make("capture", kErrorRecordingUnusable, finished.error().message + "; the file is not usable");
        } else if (!error) {
            error = Error::make("capture", kErrorRecordingUnusable,
                "no frame was recorded to " + recording->path + "; the file is not usable");
        }
        if (!error)
            if (auto injected = Hardware::current().recordingError())
                error = Error::make(injected->domain, kErrorRecordingUnusable, injected->message + "; the file is not usable");
        if (error && error->code == kErrorRecordingUnusable)
            (void)foundation::removeItem(recording->path); // nothing half-written is left to pass for a movie
        // The recording flag is cleared and the file is closed or removed before the delegate is
        // called, so the callback sees the final state of both.
        auto output = recording->output.lock();
        if (output)
            output->finish(recording);
        if (auto delegate = recording->delegate.lock(); delegate && output)
            delegate->captureOutputDidFinishRecordingToOutputFileAtURLFromConnectionsError(*output, recording->path,
                recording->connections, error);
        else if (auto delegate = recording->delegate.lock()) {
            // The output was destroyed while the writer was working, but the callback needs a
            // reference to one, so a fresh output stands in and the delegate still learns how the
            // file ended.
            auto orphan = MovieFileOutput::create();
            delegate->captureOutputDidFinishRecordingToOutputFileAtURLFromConnectionsError(*orphan, recording->path,
                recording->connections, error);
        }
    });
}

// Called by the writer thread at its end. By then m_current may be a newer recording, and the
// comparison keeps an old writer from clearing the newer one's flag.
void MovieFileOutput::finish(std::shared_ptr<Recording> recording)
{
    std::lock_guard lock(m_mutex);
    if (m_current == recording)
        m_recording = false;
}

// Returns without waiting for the file; the delegate's finish callback tells when it is done. The
// flag goes down at once, so a second call does nothing and addFrame() takes no more frames.
void MovieFileOutput::stopRecording()
{
    std::shared_ptr<Recording> current;
    {
        std::lock_guard lock(m_mutex);
        current = m_current;
    }
    if (!current || !m_recording)
        return;
    m_recording = false;
    std::lock_guard lock(current->mutex);
    current->stopping = true;
    current->wake.notify_all();
}

void MovieFileOutput::sessionDidStop() { stopRecording(); }

// The time stamp is not used: the writer numbers frames from 0 in the order they are queued, so a
// frame's place in the movie follows from its index and the frame rate. The queue shares the
// tick's buffer and does not copy it.
void MovieFileOutput::addFrame(std::shared_ptr<PixelBuffer> const& frame, MediaTime)
{
    std::shared_ptr<Recording> current;
    {
        std::lock_guard lock(m_mutex);
        current = m_current;
    }
    if (!current || !m_recording)
        return;
    std::lock_guard lock(current->mutex);
    if (current->stopping)
        return;
    current->frames.push_back(frame);
    {
        // The lock order is the recording's mutex first, then the output's. Code that holds
        // m_mutex must not take a recording's mutex, which is why the other methods copy or move
        // m_current out and unlock before they touch it.
        std::lock_guard outer(m_mutex);
        ++current->framesTaken;
    }
    current->wake.notify_all();
}

// --- Frames -----------------------------------------------------------------------------------

VideoDataOutput::VideoDataOutput()
{
    m_settings = Value::dictionary();
    m_settings.set("pixelFormat", Value(std::int64_t(kPixelFormat32BGRA)));
    m_connections.push_back(std::make_shared<Connection>(this, MediaType::Video));
}

VideoDataOutput::~VideoDataOutput() = default;

std::shared_ptr<VideoDataOutput> VideoDataOutput::create() { return std::shared_ptr<VideoDataOutput>(new VideoDataOutput); }

void VideoDataOutput::setAlwaysDiscardsLateVideoFrames(bool discard) { m_discardLate = discard; }

void VideoDataOutput::setVideoSettings(Value settings)
{
    // Settings that name no pixel format are accepted; only a format other than BGRA is refused,
    // and then the previous settings stay.
    if (auto const* format = settings.get("pixelFormat"); format && std::uint32_t(format->int64Value()) != kPixelFormat32BGRA) {
        foundation::log("capture: only 32-bit BGRA frames are made; video settings kept");
        return;
    }
    m_settings = std::move(settings);
}

void VideoDataOutput::setSampleBufferDelegate(std::weak_ptr<SampleBufferDelegate> delegate, std::shared_ptr<DispatchQueue> queue)
{
    // Both change under one lock, so dispatch() cannot pair the new delegate with the old queue.
    std::lock_guard lock(m_mutex);
    m_delegate = std::move(delegate);
    m_queue = std::move(queue);
}

std::shared_ptr<SampleBufferDelegate> VideoDataOutput::sampleBufferDelegate() const
{
    std::lock_guard lock(m_mutex);
    return m_delegate.lock();
}

std::shared_ptr<DispatchQueue> VideoDataOutput::sampleBufferCallbackQueue() const
{
    std::lock_guard lock(m_mutex);
    return m_queue;
}

MediaTime VideoDataOutput::minFrameDuration() const
{
    std::lock_guard lock(m_mutex);
    return m_minDuration;
}

void VideoDataOutput::setMinFrameDuration(MediaTime duration)
{
    {
        std::lock_guard lock(m_mutex);
        m_minDuration = duration;
    }
    if (m_session)
        m_session->frameDurationChanged();
}

// Lets one frame at a time be with the handler. If frames 2, 3 and 4 arrive while frame 1 is being
// handled, m_discardLate drops and counts all three; without it frame 2 is kept and follows frame
// 1, and 3 and 4 are let go without being counted in m_dropped. With no queue or no living
// delegate the frame is ignored.
void VideoDataOutput::offerFrame(std::shared_ptr<SampleBuffer> frame)
{
    std::unique_lock lock(m_mutex);
    if (!m_queue || m_delegate.expired())
        return;
    if (m_busy) {
        if (m_discardLate) {
            ++m_dropped;
        } else if (!m_kept) {
            // The sensor holds this frame until the handler returns and makes none meanwhile.
            m_kept = std::move(frame);
            ++m_keptLate;
        }
        return;
    }
    m_busy = true;
    // Unlocked because dispatch() takes the same mutex. m_busy is already set, so a frame offered
    // in between cannot be dispatched ahead of this one.
    lock.unlock();
    dispatch(std::move(frame));
}

void VideoDataOutput::dispatch(std::shared_ptr<SampleBuffer> frame)
{
    std::shared_ptr<DispatchQueue> queue;
    std::weak_ptr<SampleBufferDelegate> delegate;
    {
        std::lock_guard lock(m_mutex);
        queue = m_queue;
        delegate = m_delegate;
    }
    // The queue may have been taken away since the frame was accepted. Without this reset m_busy
    // would stay set and no later frame would get through.
    if (!queue) {
        std::lock_guard lock(m_mutex);
        m_busy = false;
        m_kept.reset();
        return;
    }
    std::weak_ptr<CaptureOutput> weakSelf = weak_from_this();
    auto connection = m_connections.front();
    queue->async([weakSelf, delegate, connection, frame = std::move(frame)]() mutable {
        // Holds the output for the length of the block, so the handler may remove it from the
        // session and drop it. If it is already gone, nothing is left to update.
        auto self = std::static_pointer_cast<VideoDataOutput>(weakSelf.lock());
        if (!self)
            return;
        if (auto target = delegate.lock()) {
            ++self->m_delivered;
            target->captureOutputDidOutputSampleBufferFromConnection(*self, frame, *connection);
        }
        // Gives up this block's hold on the sample before the next one is sent, so its pixels can
        // be freed unless the handler kept them.
        frame.reset();
        std::shared_ptr<SampleBuffer> next;
        {
            // Taking the kept frame and clearing m_busy have to happen under one lock. Otherwise
            // offerFrame() could store a frame between the two steps, with no block left to send
            // it on.
            std::lock_guard lock(self->m_mutex);
            next = std::move(self->m_kept);
            if (!next)
                self->m_busy = false;
        }
        // The kept frame goes to whatever queue is current now.
        if (next)
            self->dispatch(std::move(next));
    });
}

// --- Session ----------------------------------------------------------------------------------

Session::Session() = default;

std::shared_ptr<Session> Session::create() { return std::shared_ptr<Session>(new Session); }

// Cancels the pending tick, then stops the outputs, which may outlive the session: waiting stills
// fail, a recording is closed, and the back pointers are cleared so that none dangles.
Session::~Session()
{
    if (m_nextTick)
        if (auto* loop = foundation::RunLoop::mainIfInstalled())
            loop->cancel(m_nextTick);
    for (auto& output : m_outputs) {
        output->sessionDidStop();
        output->m_session = nullptr;
    }
}

std::shared_ptr<CaptureDevice> Session::cameraDevice() const
{
    for (auto& input : m_inputs)
        if (input->device()->hasMediaType(MediaType::Video))
            return input->device();
    return nullptr;
}

geometry::Size Session::frameSize() const
{
    auto camera = cameraDevice();
    return camera ? camera->frameSizeForPreset(m_preset) : geometry::Size {};
}

// Allows one input for a device's media type, so at most one camera feeds the frames. An input
// still tied to a session that no longer exists counts as free, because its weak pointer no longer
// locks.
bool Session::canAddInput(std::shared_ptr<DeviceInput> const& input) const
{
    if (!input || !input->device() || !input->device()->isConnected())
        return false;
    if (std::find(m_inputs.begin(), m_inputs.end(), input) != m_inputs.end())
        return false;
    if (auto other = input->m_session.lock(); other && other.get() != this)
        return false;
    MediaType const type = input->device()->mediaType();
    if (std::any_of(m_inputs.begin(), m_inputs.end(), [&](auto& i) { return i->device()->hasMediaType(type); }))
        return false;
    return input->device()->supportsSessionPreset(m_preset);
}

void Session::addInput(std::shared_ptr<DeviceInput> const& input)
{
    if (!canAddInput(input)) {
        foundation::log("capture: the session cannot add the input");
        return;
    }
    m_inputs.push_back(input);
    input->m_session = weak_from_this();
    if (input->device()->hasMediaType(MediaType::Video))
        Hardware::current().sensor().resetAutoModes();
    reschedule();
}

void Session::removeInput(std::shared_ptr<DeviceInput> const& input)
{
    auto it = std::find(m_inputs.begin(), m_inputs.end(), input);
    if (it == m_inputs.end())
        return;
    (*it)->m_session.reset();
    m_inputs.erase(it);
    reschedule();
}

bool Session::canAddOutput(std::shared_ptr<CaptureOutput> const& output) const
{
    if (!output || output->m_session || Hardware::current().refusesOutputs())
        return false;
    return std::find(m_outputs.begin(), m_outputs.end(), output) == m_outputs.end();
}

void Session::addOutput(std::shared_ptr<CaptureOutput> const& output)
{
    if (!canAddOutput(output)) {
        foundation::log("capture: the session cannot add the output");
        return;
    }
    m_outputs.push_back(output);
    output->m_session = this;
    reschedule();
}

void Session::removeOutput(std::shared_ptr<CaptureOutput> const& output)
{
    auto it = std::find(m_outputs.begin(), m_outputs.end(), output);
    if (it == m_outputs.end())
        return;
    // Never waits: a frame handler still running finishes on its own.
    output->sessionDidStop();
    output->m_session = nullptr;
    m_outputs.erase(it);
    reschedule();
}

// Without a camera any known preset is accepted; canAddInput() later refuses a camera that does
// not support the preset chosen.
bool Session::canSetSessionPreset(std::string_view preset) const
{
    static constexpr std::string_view known[] = { Preset::Photo, Preset::High, Preset::Medium, Preset::Low, Preset::VGA640x480,
        Preset::HD1280x720 };
    if (std::find(std::begin(known), std::end(known), preset) == std::end(known))
        return false;
    auto camera = cameraDevice();
    return !camera || camera->supportsSessionPreset(preset);
}

void Session::setSessionPreset(std::string_view preset)
{
    if (!canSetSessionPreset(preset)) {
        foundation::log("capture: the session cannot take the preset " + std::string(preset));
        return;
    }
    m_preset = std::string(preset);
    m_presetChosen = true;
    reschedule();
}

void Session::beginConfiguration() { ++m_configurationDepth; }

void Session::commitConfiguration()
{
    // Calls nest, and only the outermost commit applies the changes. A commit without a matching
    // begin leaves the depth at zero and just reschedules.
    if (m_configurationDepth > 0)
        --m_configurationDepth;
    reschedule();
}

void Session::startRunning()
{
    if (m_running)
        return;
    m_running = true;
    // A negative time means that this run has had no frame yet, which reschedule() checks when it
    // places the first one.
    m_lastTickTime = -1;
    reschedule();
}

void Session::stopRunning()
{
    if (!m_running)
        return;
    // Cleared before reschedule(), which then cancels the timer, so no tick follows. Inside a
    // configuration batch reschedule() returns early, and a tick that still fires ends at its own
    // check of this flag.
    m_running = false;
    reschedule();
    for (auto& output : m_outputs)
        output->sessionDidStop();
}

void Session::addPreviewLayer(std::weak_ptr<PreviewLayer> layer) { m_previews.push_back(std::move(layer)); }

// Seconds between ticks. The slowest frame output decides, and 1/30 s is the shortest: minimums of
// 1/15 and 1/10 give 1/10, while 1/60 alone leaves 1/30. Still and movie outputs have no say, so a
// movie is recorded at the rate the frame outputs ask for.
double Session::frameDuration() const
{
    double duration = 1.0 / 30;
    for (auto& output : m_outputs) {
        auto* frames = dynamic_cast<VideoDataOutput*>(output.get());
        if (!frames)
            continue;
        auto connection = frames->connectionWithMediaType(MediaType::Video);
        // The connection's setting replaces the output's where the hardware has one; the two are
        // not combined.
        MediaTime const minimum = connection->isVideoMinFrameDurationSupported() ? connection->videoMinFrameDuration()
                                                                                 : frames->minFrameDuration();
        if (minimum.isValid() && minimum.seconds() > 0)
            duration = std::max(duration, minimum.seconds());
    }
    return duration;
}

// The scene for the frame size is made while the rest of the set-up goes on. Only for a preset
// someone chose or a running session: the default one is often replaced at once.
void Session::prepareScene()
{
    auto const size = frameSize();
    if (size.width <= 0 || size.height <= 0)
        return; // no camera yet: prepared once there is one
    // Cleared only once a camera gives a size, so a preset chosen before the camera is added still
    // gets its scene prepared when addInput() reschedules.
    m_presetChosen = false;
    Hardware::current().sensor().prepare(int(size.width), int(size.height));
}

// Brings the timer into line with the current state and may be called after any change. If the
// last frame came at 10.00 and the duration becomes 0.1, a call at 10.02 plans the next for 10.10;
// a camera added back at 10.50 gets its frame at once, since 10.10 has passed.
void Session::reschedule()
{
    if (m_configurationDepth > 0)
        return; // the batch takes effect at its commit
    if (m_presetChosen || m_running)
        prepareScene();
    auto* loop = foundation::RunLoop::mainIfInstalled();
    if (!loop)
        return;
    bool const wanted = m_running && cameraDevice();
    double const duration = frameDuration();
    double const now = loop->clock().now();
    if (m_nextTick) {
        // A change that keeps the duration keeps the frame already due, so reconfiguring never
        // holds frames back.
        if (wanted && duration == m_tickDuration)
            return;
        loop->cancel(m_nextTick);
        m_nextTick = 0;
    }
    if (!wanted)
        return;
    // A new duration counts from the last frame of this run; a new run waits one whole frame.
    m_nextTickTime = m_lastTickTime < 0 ? now + duration : std::max(now, m_lastTickTime + duration);
    m_tickDuration = duration;
    std::weak_ptr<int> alive = m_alive;
    // The timer holds a plain pointer to the session, so the weak token is checked before anything
    // else is touched; it expires together with m_alive.
    m_nextTick = loop->performAfterDelay(m_nextTickTime - now, [this, alive] {
        if (alive.expired())
            return;
        // Zeroed before tick() runs, so that the end of tick() can tell whether something has
        // already scheduled the next frame.
        m_nextTick = 0;
        tick();
    });
}

// Makes one frame. Without a running session and a camera it returns and plans no successor; the
// next reschedule() that finds both starts the ticks again.
void Session::tick()
{
    auto* loop = foundation::RunLoop::mainIfInstalled();
    auto camera = cameraDevice();
    if (!loop || !m_running || !camera)
        return;
    double const now = loop->clock().now();
    ++m_frameCount;
    // Set before any output or layer is called, so a reschedule() made from one of them counts
    // from this frame.
    m_lastTickTime = now;
    auto& hardware = Hardware::current();
    auto& sensor = hardware.sensor();
    // Stepped once per tick, and all outputs use the resulting state, so the auto modes advance by
    // frames and a still matches the preview of the same tick.
    SensorState const state = sensor.step(*camera, now);
    MediaTime const stamp = timeStamp(now);

    std::erase_if(m_previews, [](auto& weak) { return weak.expired(); });
    std::vector<std::shared_ptr<CaptureOutput>> const outputs = m_outputs; // handlers may change the list
    geometry::Size const size = frameSize();
    std::shared_ptr<PixelBuffer> pixels;
    if (size.width > 0 && size.height > 0) {
        int const w = int(size.width), h = int(size.height);
        pixels = PixelBuffer::create(w, h, alignedBytesPerRow(w) + hardware.extraRowPadding());
        sensor.render(state, pixels);
        m_latest = SampleBuffer::makeFrame(pixels, stamp);
    }

    for (auto& output : outputs) {
        if (auto* still = dynamic_cast<StillImageOutput*>(output.get())) {
            for (auto& request : still->takeRequests())
                shootStill(*still, std::move(request), *camera, state, stamp);
        } else if (auto* movie = dynamic_cast<MovieFileOutput*>(output.get())) {
            if (pixels)
                movie->addFrame(pixels, stamp);
        } else if (auto* frames = dynamic_cast<VideoDataOutput*>(output.get())) {
            // m_latest survives from earlier ticks, so pixels is tested too; otherwise a tick that
            // rendered nothing would offer an old frame again.
            if (m_latest && pixels)
                frames->offerFrame(m_latest);
        }
    }
    if (pixels)
        for (auto& weak : m_previews)
            if (auto layer = weak.lock())
                layer->showFrame(pixels);

    // The next frame keeps the schedule; a change of duration is taken up by reschedule().
    if (m_running && cameraDevice() && !m_nextTick) {
        double const duration = frameDuration();
        m_tickDuration = duration;
        // Adds to the planned time and not to the actual one, so small delays do not build up.
        // With a duration of 0.1, a frame planned for 5.00 that ran at 5.03 is followed at 5.10.
        // Had it run at 5.25, 5.10 would be past and the next comes at 5.35, so missed frames are
        // skipped and not caught up in a burst.
        m_nextTickTime += duration;
        if (m_nextTickTime < now)
            m_nextTickTime = now + duration;
        std::weak_ptr<int> alive = m_alive;
        m_nextTick = loop->performAfterDelay(m_nextTickTime - now, [this, alive] {
            if (alive.expired())
                return;
            m_nextTick = 0;
            tick();
        });
    }
}

// Reads what the picture depends on from the camera and connection now, on the tick's thread, and
// passes copies to a new thread for rendering and encoding. Later changes to either do not affect
// this still, and the thread refers to neither the output nor the session. The handler is called
// on that thread, once on each path.
void Session::shootStill(StillImageOutput& output, StillImageOutput::Request request, CaptureDevice& camera, SensorState state,
    MediaTime stamp)
{
    auto const controls = camera.controls();
    auto& hardware = Hardware::current();
    auto const error = hardware.stillError();
    if (!error && camera.hasFlash()) {
        // Auto fires only above a gain of 4, when the exposure already had to brighten the scene
        // more than fourfold. The flash adds one diffuse white on top of any torch light. Because
        // state is this call's own copy, the extra light stays out of the preview and of other
        // stills.
        bool const dark = state.gain > 4;
        state.flashFired = controls.flash == FlashMode::On || (controls.flash == FlashMode::Auto && dark);
        if (state.flashFired)
            state.fill += 1.0;
    }
    VideoOrientation const orientation = request.connection->videoOrientation();
    double const crop = request.connection->videoScaleAndCropFactor();
    bool const mirror = request.connection->isVideoMirrored();
    geometry::Size const size = camera.stillSize();
    DevicePosition const position = camera.position();
    double const fNumber = camera.fNumber();
    foundation::Date const date = foundation::currentDate();
    SimulatedSensor* sensor = &hardware.sensor(); // the hardware lives as long as the process
    // Counts down as the shot is handed over, not when its handler runs, so encoding does not
    // count as pending.
    --output.m_pending;

    foundation::startDetachedThread("still", 0.5, [=, handler = std::move(request.handler)] {
        if (error) {
            handler(nullptr, *error);
            return;
        }
        int const w = int(size.width), h = int(size.height);
        std::size_t const stride = std::size_t(w) * 4;
        std::size_t const byteCount = stride * std::size_t(h);
        std::unique_ptr<std::uint8_t[]> pixels = stillBuffers().take(byteCount);
        sensor->render(state, pixels.get(), w, h, stride, crop, mirror);
        auto image = graphics::Image::wrap(nullptr, pixels.get(), w, h, stride, graphics::PixelLayout::BGRX);
        auto jpeg = graphics::JpegCodec::encode(*image, StillImageOutput::kQuality);
        // The image is a view of these pixels, so it goes first: once the buffer is back as the
        // spare, another still may take it and overwrite it.
        image.reset();
        stillBuffers().give(std::move(pixels), byteCount);
        if (!jpeg.has_value()) {
            handler(nullptr, Error::make("capture", -11803, "cannot take a still: " + jpeg.error().message));
            return;
        }
        std::string const when = foundation::formatDate(date, "yyyy:MM:dd HH:mm:ss");
        Value exif = Value::dictionary();
        exif.set("ExposureTime", state.exposureTime());
        exif.set("ISOSpeedRatings", Value(Value::Array { Value(state.iso()) }));
        exif.set("FNumber", fNumber);
        exif.set("WhiteBalance", controls.whiteBalance == WhiteBalanceMode::Locked ? 1 : 0);
        exif.set("Flash", exifFlash(controls.flash, state.flashFired));
        exif.set("DateTimeOriginal", when);
        exif.set("DateTimeDigitized", when);
        exif.set("PixelXDimension", w);
        exif.set("PixelYDimension", h);
        Value tiff = Value::dictionary();
        // Crop and mirroring are already in the pixels, but the picture stays in the sensor's
        // landscape layout. Viewers turn it by the Orientation tag, which is written both here and
        // at the top level of the attachments.
        tiff.set("DateTime", when);
        tiff.set("Orientation", exifOrientation(orientation, position));
        Value attachments = Value::dictionary();
        attachments.set("{Exif}", exif);
        attachments.set("{TIFF}", tiff);
        attachments.set("Orientation", exifOrientation(orientation, position));
        // The same properties go into the JPEG and onto the sample buffer, so both describe the
        // picture alike. If they cannot be written, the still fails and is not delivered without
        // them.
        auto embedded = graphics::writeJpegWithProperties(*jpeg, attachments);
        if (!embedded.has_value()) {
            handler(nullptr, Error::make("capture", -11803, "cannot take a still: " + embedded.error().message));
            return;
        }
        handler(SampleBuffer::makeJpeg(std::move(embedded.value()), size, stamp, std::move(attachments)), std::nullopt);
    });
}

} // namespace capture
