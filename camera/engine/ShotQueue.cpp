// The shot queue and the save thread: the three producers turn a still, a raw burst frame, a
// picked picture or a finished movie into an item under the queue's lock, and the one save
// thread writes each item into the photo store and has X insert its record on main.
//
// No save thread --append--> Saving --queue seen empty--> No save thread
//                              |  ^
//                  burst held  v  | an append, the shutter's release or the 30th item
//                             Sleeping (on m_queueChanged, no polling)
// m_numberOfThreads is tested and set with the append, and cleared in the same critical section
// in which the thread sees the queue empty, so an append racing the thread's exit starts a new one.
#include "camera/engine/CamViewController.h"

#include <chrono>
#include <cmath>
#include <thread>

#include "camera/engine/CameraAppDelegate.h"
#include "camera/engine/CameraScreen.h"
#include "camera/engine/ShotFiles.h"
#include "core/X.h"
#include "core/persistence/DBImage.h"
#include "platform/capture/SampleBuffer.h"
#include "platform/foundation/Files.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Thread.h"
#include "platform/graphics/Image.h"
#include "platform/graphics/JpegCodec.h"
#include "platform/media/ImageGenerator.h"
#include "platform/media/MovieInfo.h"

namespace camera::engine {

using core::persistence::DBImage;
using foundation::joinPath;
using foundation::log;
using foundation::Value;
using foundation::Wait;

namespace {

// A held burst keeps at most this many shots in memory before the save thread takes one.
constexpr std::size_t kBurstHoldLimit = 29;
// A shot whose free name cannot be found in this many tries is not stored (logged); the gate
// opens again.
constexpr int kNameAttempts = 1000;

void onMain(std::function<void()> call, Wait wait) { foundation::performOnMainThread(std::move(call), wait); }

// The screen's calls that any thread may ask for, run on main.
void screenOnMain(std::function<void(CameraScreen&)> call, Wait wait)
{
    onMain(
        [call = std::move(call)] {
            if (auto* screen = CameraAppDelegate::currentScreen())
                call(*screen);
        },
        wait);
}

void restartBackgroundTask()
{
    if (auto* delegate = CameraAppDelegate::current()) {
        delegate->finishBackgroundTask();
        delegate->startBackgroundTask();
    }
}

int currentInterfaceOrientation()
{
    int orientation = 1;
    onMain(
        [&] {
            if (auto* x = core::X::shared())
                orientation = x->getOrientation();
        },
        Wait::Yes);
    return orientation;
}

} // namespace

// -- The queue. -------------------------------------------------------------------------------

void CamViewController::appendToShotQueue(ShotQueueItem item)
{
    std::lock_guard lock(m_queueLock);
    m_camQueue.push_back(std::move(item));
    startSaveThreadLocked();
    m_queueChanged.notify_all();
}

std::vector<ShotQueueItem> CamViewController::shotQueueForTesting() const
{
    std::lock_guard lock(m_queueLock);
    return { m_camQueue.begin(), m_camQueue.end() };
}

void CamViewController::shutterReleased()
{
    std::lock_guard lock(m_queueLock);
    m_queueChanged.notify_all();
}

void CamViewController::setSaveThreadsPausedForTesting(bool paused)
{
    std::lock_guard lock(m_queueLock);
    m_saveThreadsPaused = paused;
    if (!paused && !m_camQueue.empty())
        startSaveThreadLocked();
}

void CamViewController::startSaveThreadLocked()
{
    if (m_saveThreadsPaused || m_numberOfThreads.load() != 0)
        return;
    m_numberOfThreads = 1;
    auto self = std::static_pointer_cast<CamViewController>(shared_from_this());
    // Outside HDR the save thread yields to the interface; in HDR it keeps the full priority.
    foundation::startDetachedThread("save", m_hdr ? 1.0 : 0.5, [self] { self->saveImageThread(); });
}

std::optional<std::string> CamViewController::newShotName(std::string const& root, std::string const& folder,
    char const* extension)
{
    auto* x = core::X::shared();
    if (!x)
        return std::nullopt;
    // A name whose file is already in the camera folder is skipped for the next free id: the
    // shot is kept and the file there is not overwritten.
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
        auto id = x->getIDFromDate();
        if (!id.has_value()) {
            log("the shot is not saved: " + id.error().message);
            return std::nullopt;
        }
        auto name = "IMG_" + id.value() + "." + extension;
        auto stem = "IMG_" + id.value() + ".";
        bool taken = foundation::fileExists(joinPath(joinPath(root, folder), name));
        // A movie's poster and a photograph share the ".jpg" name; either file takes the id.
        taken = taken || foundation::fileExists(joinPath(joinPath(root, folder), stem + "jpg"))
            || foundation::fileExists(joinPath(joinPath(root, folder), stem + "mov"));
        if (!taken)
            return name;
    }
    log("the shot is not saved: no free name in \"" + folder + "\"");
    return std::nullopt;
}

// -- Producers. -------------------------------------------------------------------------------

void CamViewController::takePhotoStartedActionWithSampleBuffer(std::shared_ptr<capture::SampleBuffer> const& buffer, int position)
{
    auto* x = core::X::shared();
    if (!buffer || !x)
        return;
    restartBackgroundTask();
    bool const isJpeg = buffer->mediaSubType() == capture::kCodecJPEG;
    auto const timestamp = buffer->presentationTimeStamp().value;

    int status = 1;
    if (!m_hdr) {
        m_hdrImagesTaken = 0;
    } else if (m_hdrStep == 1) {
        status = 3;
        m_hdrImagesTaken = 0;
    } else if (m_hdrStep == 3) {
        status = 4;
        screenOnMain([](CameraScreen& screen) { screen.HDRSecondImageReady(); }, Wait::No);
    } else {
        status = 5;
    }

    screenOnMain([](CameraScreen& screen) { screen.disableShooting(); }, Wait::No);
    m_maxBurstQueue = 1;
    bool const hdrSeries = m_hdr;
    if (!hdrSeries)
        screenOnMain([](CameraScreen& screen) { screen.startThumbnailSpinner(); }, Wait::No);

    Value item = Value::dictionary();
    item.set("metadata", buffer->copyPropagatedAttachments());
    bool hasBytes = true;
    if (isJpeg) {
        item.set("data", Value(Value::Data(buffer->dataBuffer())));
    } else if (auto pixels = buffer->imageBuffer()) {
        // Rows are copied with the buffer's own stride: padding differs from size to size.
        pixels->lockBaseAddress();
        auto const* base = pixels->baseAddress();
        std::size_t const bytes = std::size_t(pixels->height()) * pixels->bytesPerRow();
        item.set("data", Value(Value::Data(base, base + bytes)));
        item.set("frameWidth", Value(pixels->width()));
        item.set("frameHeight", Value(pixels->height()));
        item.set("bytesPerRow", Value(std::int64_t(pixels->bytesPerRow())));
        pixels->unlockBaseAddress();
        position += 100 * (currentInterfaceOrientation() + 1);
    } else {
        log("ignored a camera frame without pixels");
        hasBytes = false;
    }

    auto const root = x->getImagesFolder();
    auto const folder = x->getSetting("currentCamFolderName").stringValue();
    auto* screen = CameraAppDelegate::currentScreen();
    bool queued = false;
    if (auto name = hasBytes ? newShotName(root, folder, "jpg") : std::nullopt) {
        auto size = x->getCurrentQualitySize(screen && screen->burst(), screen && screen->slowShutter());
        if (getCameraPosition() == 2 && isJpeg) {
            if (auto pixels = graphics::JpegCodec::pixelSize(buffer->dataBuffer());
                pixels.has_value() && pixels.value().width > 0 && pixels.value().height > 0) {
                size = { std::min(pixels.value().width, pixels.value().height),
                    std::max(pixels.value().width, pixels.value().height) };
            }
        }
        item.set("path", Value(root));
        item.set("folder", Value(folder));
        item.set("filename", Value(*name));
        item.set("position", Value(position));
        item.set("status", Value(status));
        item.set("zoom", Value(double(m_zoom.load())));
        item.set("wb", Value(m_wbMode.load()));
        item.set("timestamp", Value(timestamp));
        item.set("width", Value(int(size.width)));
        item.set("height", Value(int(size.height)));
        appendToShotQueue({ std::move(item), nullptr });
        queued = true;
    }

    // Burst: the open gate becomes the next shot while few enough are waiting (beyond that the
    // save thread opens it once it has taken one).
    screen = CameraAppDelegate::currentScreen();
    bool const heldBurst = screen && screen->burst() && x->getBurstFPS() >= 1 && screen->takePictureButtonDown();
    if (heldBurst) {
        std::size_t waiting = 0;
        {
            std::lock_guard lock(m_queueLock);
            waiting = m_camQueue.size();
        }
        if (waiting <= kBurstHoldLimit)
            screenOnMain([](CameraScreen& s) { s.enableShooting(); }, Wait::Yes);
    }
    if (!queued)
        shotEndedUnstored(hdrSeries ? Gate::EndHdrSeries : heldBurst ? Gate::Leave : Gate::Open, !hdrSeries);
}

void CamViewController::captureStillImageFailedWithError(foundation::Error const& error)
{
    log("the still was not taken: " + error.message);
    // Nothing will be stored, so the gate opens here; an HDR series cannot go on without it.
    shotEndedUnstored(m_hdr ? Gate::EndHdrSeries : Gate::Open, false);
}

void CamViewController::shotEndedUnstored(Gate gate, bool startedSpinner)
{
    // Always queued on main, also from main: it comes after the shot's own screen calls
    // (disableShooting, startThumbnailSpinner, HDRSecondImageReady), which may still be queued.
    std::weak_ptr<CamViewController> weakSelf = std::static_pointer_cast<CamViewController>(shared_from_this());
    onMain(
        [weakSelf, gate, startedSpinner] {
            if (auto self = weakSelf.lock())
                self->shotEndedUnstoredOnMain(gate, startedSpinner);
        },
        Wait::No);
}

void CamViewController::shotEndedUnstoredOnMain(Gate gate, bool startedSpinner)
{
    foundation::assertMainThread();
    auto* screen = CameraAppDelegate::currentScreen();
    if (!screen)
        return;
    if (gate == Gate::EndHdrSeries)
        screen->endHDRSeriesEarly();
    else if (gate == Gate::Open)
        screen->enableShooting();
    if (!startedSpinner)
        return;
    // The spinner is shared: a shot still queued, being saved, waiting for its poster or for
    // processing keeps it, and that shot's own end stops it.
    bool needed = false;
    {
        std::lock_guard lock(m_queueLock);
        needed = !m_camQueue.empty() || m_numberOfThreads != 0;
    }
    {
        std::lock_guard lock(m_generatorLock);
        needed = needed || !m_posterGenerators.empty();
    }
    needed = needed || m_numberOfZoomThreads != 0;
    auto* x = core::X::shared();
    if (!needed && x && x->getNumberOfImagesForZoomingDB() <= 0)
        if ((screen = CameraAppDelegate::currentScreen()))
            screen->stopThumbnailSpinner();
}

void CamViewController::takePhotoStartedActionWithUIImage(std::shared_ptr<graphics::Image> const& image)
{
    auto* x = core::X::shared();
    if (!image || !x)
        return;
    screenOnMain([](CameraScreen& screen) { screen.disableShooting(); }, Wait::Yes);
    screenOnMain([](CameraScreen& screen) { screen.startThumbnailSpinner(); }, Wait::Yes);
    auto const root = x->getImagesFolder();
    auto const folder = x->getSetting("currentCamFolderName").stringValue();
    auto name = newShotName(root, folder, "jpg");
    if (!name) {
        shotEndedUnstored(Gate::Open, true);
        return;
    }
    auto* screen = CameraAppDelegate::currentScreen();
    auto size = x->getCurrentQualitySize(screen && screen->burst(), screen && screen->slowShutter());
    Value item = Value::dictionary();
    item.set("path", Value(root));
    item.set("folder", Value(folder));
    item.set("filename", Value(*name));
    item.set("position", Value(1));
    item.set("status", Value(1));
    item.set("zoom", Value(double(m_zoom.load())));
    item.set("wb", Value(0));
    item.set("timestamp", Value(std::int64_t(0)));
    item.set("width", Value(int(size.width)));
    item.set("height", Value(int(size.height)));
    appendToShotQueue({ std::move(item), image });
}

void CamViewController::videoRecordedActionWithFileURL(std::string const& url, int position)
{
    // A movie not kept stores nothing, so the gate opens again here; its file stays where it is.
    auto nothingStored = [this] { shotEndedUnstored(Gate::Open, false); };
    auto movie = media::MovieInfo::open(url); // a failure is logged by the reader
    if (!movie.has_value()) {
        nothingStored();
        return;
    }
    double const duration = movie.value().duration();
    if (!(duration > 0.01)) {
        log("ignored the movie \"" + url + "\": too short to keep");
        nothingStored();
        return;
    }
    screenOnMain([](CameraScreen& screen) { screen.startThumbnailSpinner(); }, Wait::No);

    auto const natural = movie.value().naturalSize();
    double const side = std::max(natural.width, natural.height);
    auto generator = std::make_shared<media::ImageGenerator>(url);
    generator->setAppliesPreferredTrackTransform(true);
    generator->setMaximumSize({ side, side });
    {
        std::lock_guard lock(m_generatorLock);
        m_posterGenerators.push_back(generator);
    }
    std::weak_ptr<CamViewController> weakSelf = std::static_pointer_cast<CamViewController>(shared_from_this());
    media::ImageGenerator* key = generator.get();
    generator->generateImageAsynchronously(0, [weakSelf, key, url, duration, position](auto poster) {
        auto self = weakSelf.lock();
        // The generator is let go of on main: its own thread cannot join itself.
        auto release = [weakSelf, key] {
            if (auto owner = weakSelf.lock()) {
                std::lock_guard lock(owner->m_generatorLock);
                std::erase_if(owner->m_posterGenerators, [key](auto const& g) { return g.get() == key; });
            }
        };
        auto* x = core::X::shared();
        if (!self || !x) {
            onMain(release, Wait::No);
            return;
        }
        if (!poster.has_value() || !poster.value()) {
            log("the movie \"" + url + "\" is not saved: no poster frame"
                + (poster.has_value() ? std::string() : ": " + poster.error().message));
            onMain(release, Wait::No);
            self->shotEndedUnstored(Gate::Open, true);
            return;
        }
        auto const root = x->getImagesFolder();
        auto const folder = x->getSetting("currentCamFolderName").stringValue();
        if (auto name = self->newShotName(root, folder, "mov")) {
            auto const& image = poster.value();
            Value item = Value::dictionary();
            item.set("path", Value(root));
            item.set("folder", Value(folder));
            item.set("filename", Value(*name));
            item.set("data", Value(url));
            item.set("videoDuration", Value(duration));
            item.set("position", Value(position));
            item.set("status", Value(1));
            item.set("zoom", Value(1.0));
            item.set("wb", Value(0));
            item.set("timestamp", Value(std::int64_t(0)));
            item.set("width", Value(image->width()));
            item.set("height", Value(image->height()));
            self->appendToShotQueue({ std::move(item), image });
            onMain(release, Wait::No);
            return;
        }
        log("the movie \"" + url + "\" is left where it was recorded");
        onMain(release, Wait::No);
        self->shotEndedUnstored(Gate::Open, true);
    });
}

// -- The save thread. -------------------------------------------------------------------------

void CamViewController::saveImageThread()
{
    updateLoopProgressWithReset(true);
    while (true) {
        bool continuesBurst = false;
        ShotQueueItem const* item = nullptr;
        {
            std::unique_lock lock(m_queueLock);
            while (true) {
                if (m_camQueue.empty()) {
                    // Seen empty and marked ended at once: an append after this starts a new thread.
                    m_numberOfThreads = 0;
                    break;
                }
                auto* screen = CameraAppDelegate::currentScreen();
                auto* x = core::X::shared();
                bool const burstMode = screen && !screen->video() && screen->burst() && x && x->getBurstFPS() >= 1;
                if (burstMode && m_camQueue.size() <= kBurstHoldLimit && screen->takePictureButtonDown()) {
                    // Held: nothing is written until the release or the 30th shot. The timeout
                    // only guards against a release nobody reports.
                    if (m_queueChanged.wait_for(lock, std::chrono::seconds(1)) == std::cv_status::no_timeout)
                        ++m_saveThreadWakeUps;
                    continue;
                }
                continuesBurst = burstMode;
                item = &m_camQueue.front(); // stays put: a deque keeps its elements where they are on push_back
                break;
            }
        }
        if (!item)
            break;

        (void)saveItem(*item);

        std::size_t left = 0;
        {
            std::lock_guard lock(m_queueLock);
            m_camQueue.pop_front();
            left = m_camQueue.size();
        }
        if (m_hdr)
            ++m_hdrImagesTaken;
        auto* screen = CameraAppDelegate::currentScreen();
        if (int(left) < m_maxBurstQueue.load() && !m_hdr && screen && screen->burst())
            screenOnMain([](CameraScreen& s) { s.enableShooting(); }, Wait::No);
        if (continuesBurst)
            screenOnMain([](CameraScreen& s) { s.enableShooting(); }, Wait::Yes);
        std::this_thread::yield();
    }
    std::weak_ptr<CamViewController> weakSelf = std::static_pointer_cast<CamViewController>(shared_from_this());
    onMain(
        [weakSelf] {
            if (auto self = weakSelf.lock())
                self->saveThreadEndedDelayed();
        },
        Wait::No);
}

bool CamViewController::saveItem(ShotQueueItem const& queued)
{
    auto* x = core::X::shared();
    if (!x)
        return false;
    auto const& item = queued.item;
    auto const root = item.getOr("path", Value()).stringValue();
    auto folder = item.getOr("folder", Value()).stringValue();
    auto const name = item.getOr("filename", Value()).stringValue();
    bool const isMovie = foundation::pathExtension(name) == "mov";
    auto* screen = CameraAppDelegate::currentScreen();

    if (isMovie) {
        auto posterName = core::X::cacheNameFor(name);
        if (!queued.image) {
            log("the movie \"" + name + "\" is not saved: it has no poster");
            return false;
        }
        auto poster = graphics::JpegCodec::encode(*queued.image, 0.9);
        if (!poster.has_value()) {
            log("the movie \"" + name + "\" is not saved: " + poster.error().message);
            return false;
        }
        if (!writeOriginal(poster.value(), root, folder, posterName))
            return false;
        auto source = item.getOr("data", Value()).stringValue();
        auto target = joinPath(joinPath(root, folder), name);
        if (auto moved = foundation::moveItem(source, target); !moved.has_value()) {
            log("the movie \"" + name + "\" is not saved: cannot move \"" + source + "\": " + moved.error().message);
            removeFileIfPresent(joinPath(joinPath(root, folder), posterName));
            return false;
        }
    } else {
        std::vector<std::uint8_t> bytes;
        if (auto const* data = item.get("data"); data && data->isData()) {
            bytes = data->asData();
        } else if (queued.image) {
            auto encoded = graphics::JpegCodec::encode(*queued.image, 0.9);
            if (!encoded.has_value()) {
                log("the shot \"" + name + "\" is not saved: " + encoded.error().message);
                return false;
            }
            bytes = std::move(encoded.value());
        }
        if (bytes.empty()) {
            log("the shot \"" + name + "\" is not saved: no bytes");
            return false;
        }
        // The file is written whole under its name before the record names it; outside HDR
        // the write-behind slot keeps a copy too, so processing reads the newest from memory.
        if (!writeOriginal(bytes, root, folder, name))
            return false;
        if (!(screen && screen->hdr()))
            x->saveImageBuffer(bytes, joinPath(joinPath(root, folder), name));
        if (item.contains("frameWidth"))
            writeRawFrameGeometry(name,
                { item.getOr("frameWidth", Value()).intValue(), item.getOr("frameHeight", Value()).intValue(),
                    item.getOr("bytesPerRow", Value()).int64Value() });
    }
    if (auto const* metadata = item.get("metadata"); metadata && metadata->isDictionary())
        x->saveMetadata(*metadata, name);

    Value record = Value::dictionary();
    record.set("filename", Value(name));
    record.set("folder", x->getSetting("currentCamFolder"));
    for (char const* key : { "zoom", "wb", "timestamp", "width", "height", "position", "status" })
        record.set(key, item.getOr(key, Value()));
    if (screen) {
        if (auto track = screen->videoZoomValues(); track.isArray())
            record.set("videoZoomValues", std::move(track));
    }
    if (auto const* metadata = item.get("metadata"))
        record.set("metadata", *metadata);
    if (auto const* duration = item.get("videoDuration"))
        record.set("videoDuration", *duration);

    auto inserted = [&]() -> std::optional<bool> {
        auto found = DBImage::queryCount("WHERE img_name = ?", { Value(name) });
        if (!found.has_value()) {
            log("cannot tell whether \"" + name + "\" was recorded: " + found.error().message);
            return std::nullopt;
        }
        return found.value() > 0;
    };
    x->addImageToDB(record);
    auto done = inserted();
    if (done && !*done) {
        // The camera folder may have gone since the shot was named: the settings are repaired
        // and the shot follows them into the folder they name now.
        onMain([x] { x->checkCurrentFolder(); }, Wait::Yes);
        auto const newFolder = x->getSetting("currentCamFolderName").stringValue();
        bool movedAll = true;
        if (newFolder != folder) {
            onMain(
                [&] {
                    std::vector<std::string> names { name };
                    if (isMovie)
                        names.push_back(core::X::cacheNameFor(name));
                    for (auto const& file : names)
                        movedAll = x->moveOriginalImage(file, folder, newFolder) && movedAll;
                },
                Wait::Yes);
        }
        if (movedAll) {
            record.set("folder", x->getSetting("currentCamFolder"));
            x->addImageToDB(record);
            done = inserted();
        }
        if (done && !*done)
            log("the shot \"" + name + "\" could not be recorded; its file stays for the launch repair");
    }
    return done.value_or(false);
}

void CamViewController::saveThreadEndedDelayed()
{
    foundation::assertMainThread();
    auto* screen = CameraAppDelegate::currentScreen();
    double const delay = screen && screen->burst() && screen->takePictureButtonDown() ? 0.5 : 0.01;
    std::weak_ptr<CamViewController> weakSelf = std::static_pointer_cast<CamViewController>(shared_from_this());
    foundation::RunLoop::main().performAfterDelay(delay,
        [weakSelf] {
            if (auto self = weakSelf.lock())
                self->saveThreadEnded();
        },
        { this, "saveThreadEnded", std::nullopt });
}

} // namespace camera::engine
