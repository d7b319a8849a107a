// Processing: what runs after each save run and each processing run (saveThreadEnded), the
// progress shown under the thumbnail spinner, the monitor that takes the waiting records one at
// a time and the worker that finishes one record.
//
// A record is finished so that an interruption at any point can be taken up again: the worker
// writes the finished picture beside the original ("<original>.processed") and the original is
// replaced only after the record is marked ready, the HDR partner purged after that. A retry
// before the mark starts again from the untouched original, so nothing is zoomed or adjusted
// twice; after it, the launch repair completes the swap.
//
// Idle --saveThreadEnded (records waiting, queue empty)--> Running (one monitor)
// Running: one worker at a time; the monitor waits on m_workerDone, never polls; the progress
// timer (main loop, 0.1 s) estimates the bar from the learned duration of the record's kind.
// Running --the last record done--> saveThreadEnded, which starts the next run for records
// added meanwhile or ends all work.
#include "camera/engine/CamViewController.h"

#include <future>

#include "camera/engine/CameraAppDelegate.h"
#include "camera/engine/CameraScreen.h"
#include "camera/engine/ShotFiles.h"
#include "camera/engine/StartupRepair.h"
#include "camera/engine/ZoomRender.h"
#include "core/X.h"
#include "core/persistence/DBFolder.h"
#include "core/persistence/DBImage.h"
#include "kit/ScreenInterfaces.h"
#include "platform/album/AssetsLibrary.h"
#include "platform/capture/Hardware.h"
#include "platform/foundation/AppPaths.h"
#include "platform/foundation/Files.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Thread.h"
#include "platform/graphics/Image.h"
#include "platform/graphics/JpegCodec.h"
#include "platform/media/Asset.h"
#include "platform/media/ExportSession.h"
#include "platform/media/MovieInfo.h"
#include "platform/ui/Device.h"
#include "platform/ui/View.h"

namespace camera::engine {

using core::persistence::DBImage;
using foundation::joinPath;
using foundation::log;
using foundation::Value;
using foundation::Wait;
using graphics::Image;

namespace {

constexpr double kProgressInterval = 0.1; // seconds
constexpr double kExportMonitorInterval = 0.3;

void onMain(std::function<void()> call, Wait wait) { foundation::performOnMainThread(std::move(call), wait); }

double now() { return foundation::RunLoop::main().clock().now(); }

bool hasAdjustments(DBImage const& r)
{
    return r.getBrightness() != 0 || r.getContrast() != 0 || r.getSaturation() != 0 || r.getTemperature() != 0;
}

bool sameSize(DBImage const& r, geometry::Size size)
{
    return r.imgWidth() == int(size.width) && r.imgHeight() == int(size.height);
}

bool needsZoomWork(core::X const& x, DBImage const& r)
{
    bool const plainZoom = r.imgZoom() > 0.99f && r.imgZoom() < 1.01f;
    return !(plainZoom && !hasAdjustments(r) && (sameSize(r, x.getOriginalQualitySize()) || sameSize(r, x.getLowQualitySize())));
}

// The still arrives zoomed by the capture connection from system 5 on.
bool zoomedAtCapture() { return ui::Device::current().profile().systemVersionNumber() > 4.999; }

std::vector<geometry::Size> deviceFrameSizes(core::X const& x)
{
    std::vector<geometry::Size> sizes;
    for (auto const& camera : capture::CameraDescription::forProfile(ui::Device::current().profile()))
        for (auto const& [preset, size] : camera.presets)
            sizes.push_back(size);
    sizes.push_back(x.getNormalAuxSize(true, false));
    sizes.push_back(x.getOriginalQualityBurstSize());
    sizes.push_back(x.getHighQualityBurstSize());
    sizes.push_back(x.getMediumQualityBurstSize());
    sizes.push_back(x.getLowQualityBurstSize());
    return sizes;
}

// The finished picture, decoded from its bytes when it was kept without a decode.
std::shared_ptr<Image> pictureOf(std::shared_ptr<Image> const& image, std::vector<std::uint8_t> const& jpeg)
{
    if (image)
        return image;
    auto decoded = Image::fromData(jpeg);
    return decoded.has_value() ? decoded.value() : nullptr;
}

// The recorded zoom rendered into the movie: exported beside it as "<name>.mov2" and renamed
// over it in one step only when the export completed and wrote something, so the movie is never
// missing. The worker waits for the export here; main only samples its progress every 0.3 s.
// False when nothing was rendered: the movie is then as it was.
bool renderZoomIntoMovie(std::string const& moviePath, Value const& track, std::atomic<bool>& waitForExport,
    std::atomic<float>& exportProgress)
{
    auto asset = media::Asset::open(moviePath);
    if (!asset.has_value()) {
        log("cannot render the zoom of \"" + moviePath + "\": " + asset.error().message);
        return false;
    }
    if (asset.value()->tracksWithMediaType(media::MediaType::Video).empty()) {
        log("cannot render the zoom of \"" + moviePath + "\": it has no video track");
        return false;
    }
    auto movie = media::MovieInfo::open(moviePath);
    int const code = movie.has_value() ? core::X::orientationForTrack(movie.value()) : 3;
    auto const natural = asset.value()->naturalSize();
    geometry::Size const renderSize = code == 3 || code == 4 ? natural : geometry::Size { natural.height, natural.width };
    auto built = buildAssetCompositions(*asset.value(), track);
    built.videoComposition->setFrameDuration(media::MediaTime::make(1, 30));
    built.videoComposition->setRenderSize(renderSize);
    auto session = media::ExportSession::create(built.composition, media::ExportPreset::HighestQuality);
    session->setVideoComposition(built.videoComposition);
    // A stale file of that name is replaced by the export's own rename, never removed first.
    auto const output = moviePath + "2";
    session->setOutputPath(output);
    session->setOutputFileType(media::ExportFileType::QuickTimeMovie);

    auto ended = std::make_shared<std::promise<void>>();
    auto done = ended->get_future();
    exportProgress = 0;
    waitForExport = true;
    foundation::Timer monitor;
    onMain(
        [&] {
            monitor = foundation::Timer::scheduled(kExportMonitorInterval, foundation::Repeats::Yes, [session, &exportProgress] {
                exportProgress = session->status() == media::ExportStatus::Exporting ? session->progress() : 1.0f;
            });
        },
        Wait::Yes);
    session->exportAsynchronously([ended] { ended->set_value(); });
    done.wait();
    onMain([&] { monitor.invalidate(); }, Wait::Yes);

    bool taken = false;
    if (session->status() != media::ExportStatus::Completed) {
        log("the zoom of \"" + moviePath
            + "\" was not rendered: " + (session->error() ? session->error()->message : std::string("no reason given")));
    } else if (auto size = foundation::fileSize(output); !size.has_value() || size.value() == 0) {
        log("the zoom render of \"" + moviePath + "\" wrote nothing; the movie is kept");
        removeFileIfPresent(output);
    } else if (std::rename(output.c_str(), moviePath.c_str()) != 0) {
        log("cannot put the rendered movie in place of \"" + moviePath + "\"; the movie is kept");
        removeFileIfPresent(output);
    } else {
        taken = true;
    }
    waitForExport = false;
    return taken;
}

} // namespace

// -- What runs next. --------------------------------------------------------------------------

void CamViewController::saveThreadEnded()
{
    foundation::assertMainThread();
    auto* x = core::X::shared();
    if (!x)
        return;
    auto* delegate = CameraAppDelegate::current();
    auto* screen = CameraAppDelegate::currentScreen();
    if (delegate)
        delegate->startBackgroundTask();

    std::weak_ptr<CamViewController> weakSelf = std::static_pointer_cast<CamViewController>(shared_from_this());
    if (m_hdr) {
        if (m_hdrStep == 1) {
            foundation::RunLoop::main().performAfterDelay(0.01, [] {
                if (auto* s = CameraAppDelegate::currentScreen())
                    s->HDRFirstImageReady();
            });
        } else if (m_hdrImagesTaken == 3 && (m_hdrStep == 3 || m_hdrStep == 5)) {
            if (screen)
                screen->HDRThirdImageReady();
            if ((screen = CameraAppDelegate::currentScreen()))
                screen->startThumbnailSpinner();
        }
    }

    bool started = false;
    bool queueEmpty = true;
    // While an HDR series' frames are still due, nothing starts and the gate stays closed.
    bool const framesDue = m_numberOfThreads > 1 || (m_hdr && m_hdrStep != 6);
    if (!framesDue) {
        int const waiting = x->getNumberOfImagesForZoomingDB();
        std::lock_guard lock(m_queueLock);
        queueEmpty = m_camQueue.empty();
        if (!queueEmpty) {
            if (m_numberOfThreads == 0 && !m_saveThreadsPaused) {
                startSaveThreadLocked();
                started = true;
            }
        } else if (waiting <= 0) {
            if (screen)
                screen->stopThumbnailSpinner();
        } else if (m_numberOfZoomThreads != 0) {
            started = true;
        } else {
            startProcessingRun();
            started = true;
        }
    } else {
        std::lock_guard lock(m_queueLock);
        queueEmpty = m_camQueue.empty();
    }

    screen = CameraAppDelegate::currentScreen();
    if (queueEmpty && screen && !framesDue) {
        bool const keepClosed = (screen->hdr() && started) || screen->video();
        if (!keepClosed && (m_hdr || !screen->burst()))
            screen->enableShooting();
    }

    if ((!m_hdr || m_hdrImagesTaken == 0) && !started && m_numberOfThreads == 0 && m_numberOfZoomThreads == 0) {
        bool resumed = false;
        if (m_hdr) {
            // Frames of a series that will not be merged go with their files; a saved pair
            // (a 4 before a waiting 5) is merged by a run instead.
            auto leftovers = DBImage::queryByCriteria("WHERE img_status IN (?, ?, ?) ORDER BY pk",
                { Value(int(core::persistence::kImageStatusHDRFirst)), Value(int(core::persistence::kImageStatusHDRMerged)),
                    Value(int(core::persistence::kImageStatusHDRMergeStart)) });
            if (!leftovers.has_value()) {
                log("cannot clear the HDR frames: " + leftovers.error().message);
            } else {
                auto const& rows = leftovers.value();
                for (std::size_t i = 0; i < rows.size(); ++i) {
                    int const status = rows[i]->imgStatus();
                    if (status == core::persistence::kImageStatusHDRMergeStart) {
                        resumed = true;
                        continue;
                    }
                    bool const partnered = status == core::persistence::kImageStatusHDRMerged
                        && std::any_of(rows.begin() + long(i) + 1, rows.end(),
                            [](auto const& later) { return later->imgStatus() == core::persistence::kImageStatusHDRMergeStart; });
                    if (!partnered)
                        x->deleteImageFromDB(rows[i], true);
                }
            }
        }
        if (resumed) {
            startProcessingRun();
            started = true;
        } else {
            x->updateFolderCountAndImage(false);
            if (x->getSetting("cleanProcessingQueue").boolValue())
                x->setSetting(false, "cleanProcessingQueue");
            if ((screen = CameraAppDelegate::currentScreen())) {
                if (x->getSetting("autosave").intValue() > 1)
                    screen->thumbnailIsReadyNoAnimation();
                else
                    screen->thumbnailIsReady(x->getLastThumbnail());
            }
            if ((screen = CameraAppDelegate::currentScreen()) && screen->video())
                screen->enableShooting();
            if ((delegate = CameraAppDelegate::current()))
                delegate->finishBackgroundTask();
        }
    }
    m_processingRunning = started;
}

void CamViewController::updateLoopProgressWithReset(bool reset)
{
    std::size_t queued = 0;
    {
        std::lock_guard lock(m_queueLock);
        queued = m_camQueue.size();
    }
    int const n = int(queued) + m_zoomingQueueCount.load();
    if (reset) {
        if (n > 0)
            m_maxLoopProgress = 1.0f / float(n);
        m_progress = 0;
        m_startLoopProgress = 0;
    } else if (n > 0) {
        m_maxLoopProgress = (1.0f - m_progress.load()) / float(n);
    }
}

void CamViewController::reloadImagesInStudio()
{
    foundation::assertMainThread();
    auto* x = core::X::shared();
    if (!x || !x->isStudioViewVisible())
        return;
    if (auto* studio = dynamic_cast<kit::StudioScreen*>(x->getStudioView()))
        studio->onlyReloadImages();
}

// -- The monitor. -----------------------------------------------------------------------------

void CamViewController::startProcessingRun()
{
    // Counted here, on main, so a second saveThreadEnded before the thread runs sees the run.
    ++m_numberOfZoomThreads;
    auto self = std::static_pointer_cast<CamViewController>(shared_from_this());
    foundation::startDetachedThread("processing", m_hdr ? 1.0 : 0.9, [self] { self->zoomImagesThread(); });
}

void CamViewController::progressTick()
{
    double const elapsed = now() - m_workerStart;
    float const fraction = m_waitForExport ? m_exportProgress.load() : float(std::min(1.0, elapsed / m_workerEstimate));
    m_progress = std::min(1.0f, m_startLoopProgress.load() + fraction * m_maxLoopProgress.load());
    if (auto* screen = CameraAppDelegate::currentScreen())
        screen->setProgress(m_progress.load());
}

void CamViewController::zoomImagesThread()
{
    auto* x = core::X::shared();
    if (!x) {
        --m_numberOfZoomThreads;
        return;
    }
    auto records = x->getImagesForZooming();
    m_zoomingQueueCount = int(records.size());
    updateLoopProgressWithReset(false);
    auto self = std::static_pointer_cast<CamViewController>(shared_from_this());

    for (std::size_t i = 0; i < records.size(); ++i) {
        auto const& record = records[i];
        // A record finished or removed since the list was read (the launch repair) is skipped.
        if (record->imgStatus() != core::persistence::kImageStatusCaptured
            && record->imgStatus() != core::persistence::kImageStatusHDRMergeStart) {
            m_zoomingQueueCount = int(records.size() - i - 1);
            continue;
        }
        char const* key = record->imgStatus() == core::persistence::kImageStatusHDRMergeStart ? "hdrSavingTime"
            : needsZoomWork(*x, *record)                                                      ? "zoomSavingTime"
                                                                                              : "savingTime";
        double estimate = x->getSetting(key).doubleValue();
        if (!(estimate >= 0.01))
            estimate = 1.0;

        onMain(
            [&] {
                m_workerStart = now();
                m_workerEstimate = estimate;
                m_startLoopProgress = m_progress.load();
                m_progressTimer = foundation::Timer::scheduled(kProgressInterval, foundation::Repeats::Yes,
                    [this] { progressTick(); });
            },
            Wait::Yes);

        // Named while it is processed, so the launch after a death here can count it.
        auto const shotName = record->imgName().value_or("");
        setShotUnderWay(shotName);
        m_waitForZoomAndSave = true;
        foundation::startDetachedThread("processing", 1.0, [self, record] {
            self->zoomAndSaveThread(record);
            std::lock_guard lock(self->m_workerLock);
            self->m_waitForZoomAndSave = false;
            self->m_workerDone.notify_all();
        });
        {
            std::unique_lock lock(m_workerLock);
            m_workerDone.wait(lock, [this] { return !m_waitForZoomAndSave.load(); });
        }

        setShotUnderWay({});
        if (auto cutOffs = x->getSetting(kProcessingCutOffsKey); cutOffs.isDictionary() && cutOffs.contains(shotName)) {
            cutOffs.remove(shotName);
            x->setSetting(cutOffs, std::string(kProcessingCutOffsKey));
        }
        onMain(
            [&] {
                m_progressTimer.invalidate();
                m_progress = std::min(1.0f, m_startLoopProgress.load() + m_maxLoopProgress.load());
                if (auto* screen = CameraAppDelegate::currentScreen())
                    screen->setProgress(m_progress.load());
                x->setSetting(float(now() - m_workerStart), std::string(key));
                if (std::string_view(key) == "hdrSavingTime")
                    m_hdrImagesTaken = 0;
                reloadImagesInStudio();
            },
            Wait::Yes);
        m_zoomingQueueCount = int(records.size() - i - 1);
    }
    --m_numberOfZoomThreads;
    std::weak_ptr<CamViewController> weakSelf = self;
    onMain(
        [weakSelf] {
            if (auto owner = weakSelf.lock())
                owner->saveThreadEnded();
        },
        Wait::Yes);
}

// -- The worker. ------------------------------------------------------------------------------

void CamViewController::zoomAndSaveThread(std::shared_ptr<DBImage> const& record)
{
    if (record)
        (void)finishRecord(record);
}

bool CamViewController::finishRecord(std::shared_ptr<DBImage> const& r)
{
    auto* x = core::X::shared();
    if (!x)
        return false;
    auto const name = r->imgName().value_or("");
    auto const folderRecord = r->imgFolder();
    auto const folder = folderRecord ? folderRecord->folName().value_or("") : std::string();
    if (name.empty() || !folderRecord) {
        log("cannot process a record without a name or folder");
        return false;
    }
    bool const isMovie = foundation::pathExtension(name) == "mov";
    auto const fileName = core::X::cacheNameFor(name);
    auto const root = x->getImagesFolder();
    auto const directory = joinPath(root, folder.empty() ? std::string("''") : folder);
    auto const originalPath = joinPath(directory, fileName); // a movie's poster
    auto const moviePath = joinPath(directory, name);
    int const autosave = x->getSetting("autosave").intValue();
    bool const geotagging = x->getSetting("geotagging").boolValue();
    bool const adjust = hasAdjustments(*r);
    bool const fromCapture = zoomedAtCapture();

    auto fail = [&](std::string const& why) {
        log("the shot \"" + name + "\" is removed: " + why);
        onMain([&] { x->deleteImageFromDB(r, true); }, Wait::Yes);
        return false;
    };

    auto bytes = x->readFromDiskOrBuffer(originalPath);
    if (!bytes && isMovie) {
        // The poster went with an interrupted finish; the movie itself gives it again.
        if (auto poster = x->getUIImageFromMov(moviePath))
            if (auto encoded = graphics::JpegCodec::encode(*poster, 0.9); encoded.has_value())
                bytes = std::move(encoded.value());
    }
    if (!bytes)
        return fail("its picture is missing");
    auto const& B = *bytes;

    std::shared_ptr<Image> decoded, zoomed;
    std::optional<geometry::Size> keptSize; // a kept JPEG read no further than its header
    graphics::ImageOrientation keptOrientation = graphics::ImageOrientation::Up;
    bool isJpeg = false;
    bool merged = false;
    std::shared_ptr<DBImage> partner;
    float const z = fromCapture ? 1.0f : r->imgZoom();
    geometry::Size const recorded { double(r->imgWidth()), double(r->imgHeight()) };

    if (r->imgStatus() == core::persistence::kImageStatusHDRMergeStart) {
        auto found = DBImage::queryFirstByCriteria("WHERE img_status = ? ORDER BY pk DESC",
            { Value(int(core::persistence::kImageStatusHDRMerged)) });
        if (!found.has_value())
            log("cannot find the HDR partner of \"" + name + "\": " + found.error().message);
        else
            partner = found.value();
        std::shared_ptr<Image> own, other;
        if (auto image = Image::fromData(B); image.has_value())
            own = image.value();
        if (partner) {
            if (auto partnerBytes = x->loadImageDataWithDBImage(*partner))
                if (auto image = Image::fromData(*partnerBytes); image.has_value())
                    other = image.value();
        }
        if (own && other) {
            auto first = x->zoomImageOnMainThread(other, z, partner->imgPosition(),
                { double(partner->imgWidth()), double(partner->imgHeight()) }, true, false);
            auto second = x->zoomImageOnMainThread(own, z, r->imgPosition(), recorded, true, false);
            if (first && second) {
                if (auto result = x->createHDRImage(first, second)) {
                    decoded = zoomed = result;
                    isJpeg = true;
                    merged = true;
                }
            }
        }
        if (!merged)
            log("the HDR frame \"" + name + "\" is finished alone: its partner is missing or cannot be merged");
    }

    if (!merged) {
        if (r->imgVideoDuration() > 0.01f) {
            auto track = r->getVideoZoomValues();
            if (core::X::isZoomProcessingNeeded(track)) {
                bool rendered = x->getSetting("renderZoom").boolValue()
                    && renderZoomIntoMovie(moviePath, track, m_waitForExport, m_exportProgress);
                if (rendered) {
                    // A retry of this record must not zoom the movie twice, nor a later render.
                    onMain([&] { r->setVideoZoomValues(Value()); }, Wait::Yes);
                    removeFileIfPresent(
                        joinPath(joinPath(foundation::AppPaths::shared().cachesDirectory(), fileName), "zoomValues.arr"));
                    // The poster shows the movie as rendered, and gives the record its size.
                    if (auto frame = x->getUIImageFromMov(moviePath))
                        if (auto encoded = graphics::JpegCodec::encode(*frame, 0.9); encoded.has_value())
                            *bytes = std::move(encoded.value());
                } else if (!x->saveVideoZoomValues(track, name)) {
                    // Kept in the record for this run; the render on demand needs the file.
                    log("the zoom track of \"" + name + "\" could not be stored");
                }
            }
        }
        if (B.size() < 11)
            return fail("its picture has " + std::to_string(B.size()) + " bytes");
        if (B[0] == 0xFF && B[1] == 0xD8 && B[2] == 0xFF) {
            isJpeg = true;
            // A plain shot that will keep its bytes needs no decode: its header says its size.
            bool const plainZoom = (r->imgZoom() > 0.99f && r->imgZoom() < 1.01f) || fromCapture;
            if (plainZoom && r->imgStatus() != 5 && !adjust) {
                if (auto pixels = graphics::JpegCodec::pixelSize(B); pixels.has_value()) {
                    auto orientation = graphics::orientationFromExif(graphics::JpegCodec::exifOrientation(B));
                    auto shown = graphics::isSideways(orientation)
                        ? geometry::Size { pixels.value().height, pixels.value().width }
                        : pixels.value();
                    int const longSide = std::max(r->imgWidth(), r->imgHeight());
                    int const shortSide = std::min(r->imgWidth(), r->imgHeight());
                    bool const wide = shown.width > shown.height;
                    if (int(shown.width) == (wide ? longSide : shortSide) && int(shown.height) == (wide ? shortSide : longSide)) {
                        keptSize = shown;
                        keptOrientation = orientation;
                    }
                }
            }
            if (!keptSize) {
                auto image = Image::fromData(B);
                if (!image.has_value())
                    return fail(image.error().message);
                decoded = image.value();
            }
        } else {
            auto geometry = readRawFrameGeometry(name);
            if (!geometry)
                geometry = rawFrameGeometryForByteCount(B.size(), deviceFrameSizes(*x));
            if (!geometry || std::size_t(geometry->bytesPerRow) * geometry->height > B.size())
                return fail("its camera frame of " + std::to_string(B.size()) + " bytes has no known size");
            decoded = x->getUIImageFromBytes2(B.data(), { double(geometry->width), double(geometry->height) },
                int(geometry->bytesPerRow), 32, 0, 2);
            if (!decoded)
                return fail("its camera frame cannot be read");
        }
        if (decoded) {
            zoomed = x->zoomImageOnMainThread(decoded, z, r->imgPosition(), recorded, adjust, false);
            if (!zoomed) {
                log("the shot \"" + name + "\" is finished unzoomed: the zoom drew nothing");
                zoomed = decoded;
            }
        }
    }

    // The recorded size, ordered like the decoded picture.
    auto const decodedSize = keptSize ? *keptSize : decoded->size();
    int const longSide = std::max(r->imgWidth(), r->imgHeight());
    int const shortSide = std::min(r->imgWidth(), r->imgHeight());
    int const W = decodedSize.width > decodedSize.height ? longSide : shortSide;
    int const H = decodedSize.width > decodedSize.height ? shortSide : longSide;
    bool const hasRecordedSize = int(decodedSize.width) == W && int(decodedSize.height) == H;
    bool const zCondition = (r->imgZoom() > 0.99f && r->imgZoom() < 1.01f) || fromCapture;
    bool const plainShot = zCondition && isJpeg && r->imgStatus() != 5 && !adjust;

    std::shared_ptr<Image> quick;
    if (plainShot && !isMovie)
        quick = x->getUIImageFromSavedSampleBuffer(r->getTimestamp(),
            int(keptSize ? keptOrientation : decoded->imageOrientation()));
    std::shared_ptr<Image> finalImage; // none for a kept JPEG
    if (zoomed) {
        finalImage = adjust
            ? x->adjustImage(*zoomed, r->getBrightness(), r->getContrast(), r->getSaturation(), r->getTemperature())
            : zoomed;
        if (!finalImage)
            finalImage = zoomed;
    }
    auto const finalSize = finalImage ? finalImage->size() : *keptSize;

    bool const keep = plainShot && hasRecordedSize;
    std::vector<std::uint8_t> J;
    if (keep) {
        J = B;
    } else {
        auto encoded = graphics::JpegCodec::encode(*finalImage, 0.9);
        if (!encoded.has_value()) {
            // The original stays as it is; the record waits for the next run.
            log("cannot finish \"" + name + "\": " + encoded.error().message);
            return false;
        }
        J = std::move(encoded.value());
    }
    bool const reencoded = !keep;
    int const whiteBalance = merged ? -1 : r->imgWB();

    auto metadata = x->loadMetadata(name);
    if (metadata.isDictionary()) {
        x->geoTagMetadata(&metadata, r.get(), geotagging, reencoded, finalSize, true);
        x->saveMetadata(metadata, name);
    }

    auto const resultPath = processedResultPath(originalPath);
    bool resultWritten = false;
    auto libraryCopy = [&] {
        if (!isMovie) {
            if (isJpeg) {
                if (auto stamped = x->geotagImage(&J, &B, geotagging, reencoded, finalSize, &metadata, true, whiteBalance,
                        r->imgDate()))
                    J = std::move(*stamped);
            }
            if (!writeWholeFile(J, resultPath))
                return false;
            resultWritten = true;
        }
        if (quick || finalImage)
            x->generateThumbnailsAndPreviewsOnMainThread(quick ? quick : finalImage, name, folder);
        else
            onMain([&] { x->generateThumbnailsAndPreviewsFromData(J, name, folder); }, Wait::Yes);
        x->setSetting(name, "lastPhotoFilename");
        return true;
    };
    if (autosave == 0 || autosave == 1) {
        if (!libraryCopy()) {
            log("cannot finish \"" + name + "\": the result was not written; it waits for the next run");
            return false;
        }
    }

    bool inAlbum = false;
    if (autosave == 1 || autosave == 2)
        inAlbum = copyToAlbum(*r, J, finalImage, isMovie, moviePath);
    bool leaveLibrary = autosave > 1 && inAlbum;
    if (autosave > 1 && !inAlbum) {
        // The album refused it: the shot stays in the library, finished there.
        if (!libraryCopy()) {
            log("cannot finish \"" + name + "\": the result was not written; it waits for the next run");
            return false;
        }
    }

    bool marked = false;
    onMain(
        [&] {
            if (leaveLibrary) {
                x->deleteImageFromDB(r, true);
                marked = true;
                return;
            }
            r->setImgStatus(core::persistence::kImageStatusReady);
            r->setImgWidth(int(finalSize.width));
            r->setImgHeight(int(finalSize.height));
            if (reencoded && !isMovie)
                r->setImgFixedOrientation(1);
            r->setImgWB(whiteBalance);
            r->setImgSavedInPhotos(inAlbum ? 1 : 0);
            if (autosave > 1)
                r->setImgDeleted(0);
            marked = r->save();
        },
        Wait::Yes);
    if (!marked) {
        log("cannot mark \"" + name + "\" ready; it waits for the next run");
        if (resultWritten)
            removeFileIfPresent(resultPath);
        return false;
    }
    if (leaveLibrary) {
        removeFileIfPresent(resultPath);
    } else if (resultWritten && std::rename(resultPath.c_str(), originalPath.c_str()) != 0) {
        log("cannot put the finished \"" + name + "\" in place; the launch repair completes it");
    }
    if (isMovie && !leaveLibrary)
        removeFileIfPresent(originalPath);
    if (merged && partner)
        onMain([&] { x->deleteImageFromDB(partner, true); }, Wait::Yes);
    x->setSetting(r->pk(), "lastPhotoPk");
    if (merged)
        x->freeHDRBytes();
    return true;
}

bool CamViewController::copyToAlbum(DBImage& r, std::vector<std::uint8_t> const& jpeg, std::shared_ptr<Image> const& finalImage,
    bool isMovie, std::string const& moviePath)
{
    auto* x = core::X::shared();
    auto const name = r.imgName().value_or("");
    if (!x->AVFoundationAvailable()) {
        // The plain save tells nothing back, so the shot is not counted as copied.
        if (auto picture = pictureOf(finalImage, jpeg); picture && !isMovie)
            album::AssetsLibrary::saveImageToSavedPhotosAlbum(*picture);
        return false;
    }
    auto library = m_makeAssetsLibrary ? m_makeAssetsLibrary() : std::make_shared<album::AssetsLibrary>();
    auto metadata = x->loadMetadata(name);
    auto outcome = std::make_shared<std::promise<std::optional<foundation::Error>>>();
    auto done = outcome->get_future();
    m_waitForWriting = true;
    auto completion = [outcome](std::optional<std::string>, std::optional<foundation::Error> error) {
        outcome->set_value(std::move(error));
    };
    if (isMovie)
        library->writeVideoAtPathToSavedPhotosAlbum(moviePath, completion);
    else if (!album::AssetsLibrary::canWriteImageDataWithMetadata() || !metadata.isDictionary()) {
        auto picture = pictureOf(finalImage, jpeg);
        if (!picture) {
            m_waitForWriting = false;
            log("cannot copy \"" + name + "\" to the photo album: its picture cannot be read");
            return false;
        }
        library->writeImageToSavedPhotosAlbum(picture, picture->imageOrientation(), completion);
    } else
        library->writeImageDataToSavedPhotosAlbum(jpeg, metadata, completion);
    auto error = done.get();
    m_waitForWriting = false;
    if (error) {
        log("cannot copy \"" + name + "\" to the photo album: " + error->message + "; it stays in the library");
        return false;
    }
    return true;
}

} // namespace camera::engine
