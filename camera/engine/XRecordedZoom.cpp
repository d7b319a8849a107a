// X's recorded-zoom family: a video's zoom track on disk, whether it asks for a render, the
// orientation and size class of a movie, and the render or size reduction over the export
// session, with its overlay, cancel button, monitor and report.
#include "camera/engine/XRecordedZoom.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "camera/engine/CameraAppDelegate.h"
#include "camera/engine/ZoomRender.h"
#include "core/persistence/DBFolder.h"
#include "core/persistence/DBImage.h"
#include "kit/ScreenDirectory.h"
#include "platform/foundation/AppPaths.h"
#include "platform/foundation/Files.h"
#include "platform/foundation/LocalizedStrings.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/PropertyList.h"
#include "platform/foundation/RunLoop.h"
#include "platform/graphics/Image.h"
#include "platform/media/Asset.h"
#include "platform/media/MovieInfo.h"
#include "platform/ui/Application.h"
#include "platform/ui/View.h"
#include "platform/ui/Window.h"

namespace core {

using foundation::joinPath;
using foundation::log;
using foundation::Value;

namespace {

constexpr char const* kZoomTrackFile = "zoomValues.arr";

// Gives the path of the shot's track inside the cache directory named by cacheNameFor, or an empty
// string when that name is no safe path component. Load and save both test for the empty string
// before they touch the disk.
std::string zoomTrackPath(std::string const& shotName)
{
    auto cacheName = X::cacheNameFor(shotName);
    if (!foundation::isSafePathComponent(cacheName))
        return {};
    return joinPath(joinPath(foundation::AppPaths::shared().cachesDirectory(), cacheName), kZoomTrackFile);
}

// Whole numbers may be stored as integers, so both number kinds pass. The finite test keeps NaN
// and infinity out of the ramp arithmetic that follows a load.
bool isTrackEntry(Value const& entry)
{
    if (!entry.isDictionary())
        return false;
    auto const* time = entry.get("time");
    auto const* zoom = entry.get("zoom");
    return time && zoom && (time->isInteger() || time->isReal()) && (zoom->isInteger() || zoom->isReal())
        && std::isfinite(time->doubleValue()) && std::isfinite(zoom->doubleValue());
}

} // namespace

// A missing, unreadable or malformed track comes back as a null Value, so callers tell a usable
// track by isArray(). An empty array passes the checks and counts as a track: renderVideoZoom then
// takes the zoom path, with no ramps.
Value X::loadVideoZoomValues(std::string const& shotName) const
{
    auto path = zoomTrackPath(shotName);
    if (path.empty() || !foundation::fileExists(path))
        return {};
    auto track = foundation::readPropertyListFile(path);
    if (!track.has_value()) {
        log("cannot read the zoom track \"" + path + "\": " + track.error().message);
        return {};
    }
    if (!track.value().isArray()) {
        log("ignored the zoom track \"" + path + "\": not an array");
        return {};
    }
    // One bad entry discards the whole track, since leaving out a single sample would silently
    // change the ramps between its neighbours.
    for (auto const& entry : track.value().asArray()) {
        if (!isTrackEntry(entry)) {
            log("ignored the zoom track \"" + path + "\": an entry is not a time and a zoom");
            return {};
        }
    }
    return std::move(track.value());
}

// Creates the shot's cache directory when it is absent, then writes the track as given. Its
// entries are not checked here but on loading, so true means written, not renderable.
bool X::saveVideoZoomValues(Value const& track, std::string const& shotName) const
{
    auto path = zoomTrackPath(shotName);
    if (path.empty()) {
        log("refused shot name \"" + shotName + "\" for a zoom track");
        return false;
    }
    auto directory = foundation::deletingLastPathComponent(path);
    if (!foundation::fileExists(directory)) {
        if (auto made = foundation::createDirectory(directory); !made.has_value()) {
            log("cannot create \"" + directory + "\": " + made.error().message);
            return false;
        }
    }
    if (auto written = foundation::writePropertyListFile(path, track); !written.has_value()) {
        log("cannot write the zoom track \"" + path + "\": " + written.error().message);
        return false;
    }
    return true;
}

// A zoom within 0.9 to 1.1, both ends included, counts as no zoom: 1.05 asks for nothing, 1.2 or
// 0.8 does. One sample outside is enough, and entries without a zoom are passed over.
bool X::isZoomProcessingNeeded(Value const& track)
{
    if (!track.isArray())
        return false;
    for (auto const& entry : track.asArray()) {
        auto const* zoom = entry.isDictionary() ? entry.get("zoom") : nullptr;
        if (!zoom)
            continue;
        double const value = zoom->doubleValue();
        if (value > 1.1 || value < 0.9)
            return true;
    }
    return false;
}

// Reads the rotation from where the preferred transform moves the origin. For a 1920x1080 movie,
// (1920, 1080) gives 3, (0, 0) gives 4, (0, 1920) gives 2, and the rest, such as (1080, 0), gives
// 1. renderVideoZoom keeps the natural size for 3 and 4 and swaps width and height for 1 and 2.
int X::orientationForTrack(media::MovieInfo const& movie)
{
    auto const transform = movie.preferredTransform();
    double const w = movie.naturalSize().width;
    double const h = movie.naturalSize().height;
    if (transform.tx == w && transform.ty == h)
        return 3;
    if (transform.tx == 0 && transform.ty == 0)
        return 4;
    if (transform.tx == 0 && transform.ty == w)
        return 2;
    return 1;
}

// Returns 1 for the high, 2 for the medium and 3 for the low size, or 0 when none matches exactly.
// Long side is compared with long side and short with short, so 1080x1920 falls in the same class
// as 1920x1080.
int X::getVideoSizeIndex(persistence::DBImage const& image) const
{
    int const longSide = std::max(image.imgWidth(), image.imgHeight());
    int const shortSide = std::min(image.imgWidth(), image.imgHeight());
    geometry::Size const sizes[] = { getHighQualityVideoSize(), getMediumQualityVideoSize(), getLowQualityVideoSize() };
    for (int i = 0; i < 3; ++i) {
        int const a = int(sizes[i].width), b = int(sizes[i].height);
        if (longSide == std::max(a, b) && shortSide == std::min(a, b))
            return i + 1;
    }
    return 0;
}

namespace {

constexpr double kMonitorInterval = 0.3;
constexpr double kReportDelay = 0.1;

// Replaces the extension or adds one: "clip.jpg" with "mov" gives "clip.mov". A dot before the
// last slash belongs to a directory, so "a.b/clip" becomes "a.b/clip.mov".
std::string withExtension(std::string const& name, std::string const& extension)
{
    auto dot = name.rfind('.');
    auto slash = name.rfind('/');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        return name + "." + extension;
    return name.substr(0, dot + 1) + extension;
}

ui::Window* applicationWindow()
{
    if (auto* directory = kit::screenDirectory(); directory && directory->window())
        return directory->window();
    return ui::Window::keyWindow();
}

// What the export's completion works on, apart from X: it may run after X has gone.
struct RenderFiles {
    std::string movie;  // the movie, replaced on success
    std::string output; // the finished export, beside it
    std::string zoomTrack;
    // Written on the export's worker and read on the main thread, hence atomic.
    std::atomic<bool> failed { false };
};

void removeIfPresent(std::string const& path)
{
    if (!path.empty() && foundation::fileExists(path))
        if (auto removed = foundation::removeItem(path); !removed.has_value())
            log("cannot remove \"" + path + "\": " + removed.error().message);
}

// On the export's worker, after the file is closed: the finished movie takes the old one's name
// in one rename, so there is never a moment without a movie.
void takeExport(media::ExportSession const& session, RenderFiles& files, bool cancelRequested)
{
    if (cancelRequested || session.status() != media::ExportStatus::Completed) {
        if (session.status() == media::ExportStatus::Failed)
            log("the render of \"" + files.movie
                + "\" failed: " + (session.error() ? session.error()->message : "no reason given"));
        removeIfPresent(files.output);
        files.failed = true;
        return;
    }
    // A session can report completion and still leave nothing usable, so the size is checked
    // before the rename overwrites the only original.
    auto size = foundation::fileSize(files.output);
    if (!size.has_value() || size.value() == 0) {
        log("the render of \"" + files.movie + "\" wrote no movie; the original and its zoom track are kept");
        removeIfPresent(files.output);
        files.failed = true;
        return;
    }
    if (std::rename(files.output.c_str(), files.movie.c_str()) != 0) {
        log("cannot put the rendered movie in place of \"" + files.movie + "\": " + std::strerror(errno));
        removeIfPresent(files.output);
        files.failed = true;
        return;
    }
    // The zoom is now part of the picture, and a track left behind would magnify it again at the
    // next render. It goes only after the rename, so a failure before that keeps both movie and
    // track. Failing to remove it is logged without marking the render as failed.
    if (!files.zoomTrack.empty() && foundation::fileExists(files.zoomTrack))
        if (auto removed = foundation::removeItem(files.zoomTrack); !removed.has_value())
            log("cannot remove the rendered zoom track \"" + files.zoomTrack + "\": " + removed.error().message);
}

} // namespace

// Starts a render and returns; the outcome reaches the caller later through renderingDidFinishOK
// or renderingDidFinishFailed. With a session the path is takeExport on the worker, then
// renderVideoZoomEnded and renderVideoZoom3 on the main thread; without one it goes straight to
// renderVideoZoom3. A track and stepsDown work together: one export can both zoom and shrink.
void X::renderVideoZoom(std::shared_ptr<persistence::DBImage> const& image, int stepsDown, std::weak_ptr<RenderingCaller> caller)
{
    foundation::assertMainThread();
    if (!m_recordedZoom)
        m_recordedZoom = std::make_shared<RecordedZoom>();
    auto& state = *m_recordedZoom;
    std::string const name = image && image->imgName() ? *image->imgName() : std::string();
    if (state.rendering) {
        log("refused to render \"" + name + "\": another render is under way");
        // Only the refused caller is told; the state belongs to the render under way and must stay
        // untouched. The delay lets this call return before the caller hears back.
        foundation::RunLoop::main().performAfterDelay(kReportDelay, [caller = std::move(caller)] {
            if (auto target = caller.lock())
                target->renderingDidFinishFailed();
        });
        return;
    }

    // The size class, the cover and the overlay.
    int const sizeIndex = image ? getVideoSizeIndex(*image) : 0;
    state.rendering = true;
    state.video = image;
    state.XRenderZoomCaller = std::move(caller);
    if (auto* window = applicationWindow()) {
        state.blackView = ui::View::create(window->bounds());
        state.blackView->setBackgroundColor(graphics::Color::black());
        state.blackView->setAlpha(0.92);
        state.blackView->setAutoresizingMask(ui::Autoresizing::FlexibleWidth | ui::Autoresizing::FlexibleHeight);
        window->addSubview(state.blackView);
    }
    // Whether a track loads decides the kind of job: with one the movie is recomposed, without one
    // it is only re-encoded at the chosen preset.
    auto track = name.empty() ? Value() : loadVideoZoomValues(name);
    bool const withZoom = track.isArray();
    startSpinnerWithText(withZoom ? foundation::localizedString("Rendering video. Please wait...")
                                  : foundation::localizedString("Reducing video size. Please wait..."),
        true, 12, true, true);
    setSpinnerAction({ "renderVideoZoomCancel:", [this](ui::Control&, ui::Event const*) { renderVideoZoomCancel(); } }, this);
    state.waitForExport = true;
    state.exportCanceled = false;
    state.exportProgress = 0;

    // The movie, its composition when there is a track, the preset and the output.
    auto files = std::make_shared<RenderFiles>();
    std::string const folderName = image && image->imgFolder() ? image->imgFolder()->folName().value_or("") : std::string();
    if (!name.empty())
        files->movie = getPathToOriginalImage(withExtension(name, "mov"), folderName);
    std::shared_ptr<media::ExportSession> session;
    if (!files->movie.empty()) {
        auto asset = media::Asset::open(files->movie); // a failure is logged by the reader
        if (asset.has_value() && !asset.value()->tracksWithMediaType(media::MediaType::Video).empty()) {
            // When no reduction applies, as with stepsDown 0, the height is 0 and the preset is
            // the highest quality.
            auto preset = camera::engine::presetForHeight(
                camera::engine::reductionHeight(sizeIndex, stepsDown, getMediumQualityVideoSize(), getLowQualityVideoSize()));
            if (withZoom) {
                auto movie = media::MovieInfo::open(files->movie);
                // If the movie's details cannot be read, code 3 keeps the natural size. Codes 1
                // and 2 mean a quarter turn: a natural 1920x1080 is rendered as 1080x1920.
                int const code = movie.has_value() ? orientationForTrack(movie.value()) : 3;
                auto const natural = asset.value()->naturalSize();
                geometry::Size const renderSize = code == 3 || code == 4 ? natural
                                                                         : geometry::Size { natural.height, natural.width };
                auto built = camera::engine::buildAssetCompositions(*asset.value(), track);
                built.videoComposition->setFrameDuration(media::MediaTime::make(1, 30));
                built.videoComposition->setRenderSize(renderSize);
                built.videoComposition->setRenderScale(1.0);
                built.composition->setNaturalSize(renderSize);
                session = media::ExportSession::create(built.composition, preset);
                session->setVideoComposition(built.videoComposition);
            } else {
                session = media::ExportSession::create(asset.value(), preset);
                session->setShouldOptimizeForNetworkUse(false);
            }
            // "clip.mov" is exported to "clip.mov2" in the same directory, which lets takeExport
            // replace the movie with a plain rename. A leftover at that path is removed before the
            // session is given it.
            files->output = withExtension(files->movie, "mov2");
            // Left empty for a plain reduction, so takeExport does not delete a track file that
            // exists but could not be loaded and was therefore not rendered.
            files->zoomTrack = withZoom ? zoomTrackPath(name) : std::string();
            removeIfPresent(files->output);
            session->setOutputPath(files->output);
            session->setOutputFileType(media::ExportFileType::QuickTimeMovie);
            if (state.frameObserverForTesting)
                session->setFrameObserverForTesting(state.frameObserverForTesting);
        } else if (asset.has_value()) {
            log("cannot render \"" + files->movie + "\": it has no video track");
        }
    } else {
        log("cannot render the video \"" + name + "\": the record names no movie");
    }

    if (!session) {
        // Nothing was started: the movie and its track stay as they are.
        state.exportCanceled = true;
        // Marking the render as cancelled makes renderVideoZoom3 report a failure. It is posted so
        // that this call returns first, and renderVideoZoomEnded is bypassed because no background
        // task, session or monitor has been started.
        state.waitForExport = false;
        foundation::RunLoop::main().post([weak = std::weak_ptr<RecordedZoom>(m_recordedZoom), this] {
            if (weak.lock())
                renderVideoZoom3();
        });
        return;
    }

    // The export in the background, the monitor on the main loop.
    ui::Application::shared().setIdleTimerDisabled(true);
    // The background task ends in renderVideoZoomEnded and the idle timer is restored in
    // renderVideoZoom3, so every way out of a started export has to pass through both.
    if (auto* delegate = camera::engine::CameraAppDelegate::current())
        delegate->startBackgroundTask();
    state.exportSession = session;
    // Stands in for the life of X: the callbacks hold a bare `this` and may use it only while the
    // state that X owns can still be locked.
    std::weak_ptr<RecordedZoom> weak = m_recordedZoom;
    state.monitor = foundation::Timer::scheduled(kMonitorInterval, foundation::Repeats::Yes, [weak, this] {
        if (weak.lock())
            renderVideoZoom2();
    });
    // Weak, because a session holding a completion that holds the session would keep itself alive.
    std::weak_ptr<media::ExportSession> weakSession = session;
    session->exportAsynchronously([files, weakSession, weak, this] {
        // On the worker: X may be gone by now; only the files are touched here.
        auto finished = weakSession.lock();
        if (finished)
            takeExport(*finished, *files, finished->status() == media::ExportStatus::Cancelled);
        else
            files->failed = true;
        foundation::RunLoop::main().post([files, weak, this] {
            if (weak.lock())
                renderVideoZoomEnded(!files->failed);
        });
    });
}

// Called by the monitor. Progress is copied only while the session is exporting, so a tick before
// the start or after the end leaves the spinner as it is.
void X::renderVideoZoom2()
{
    foundation::assertMainThread();
    if (!m_recordedZoom)
        return;
    auto& state = *m_recordedZoom;
    if (state.waitForExport && state.exportSession && state.exportSession->status() == media::ExportStatus::Exporting) {
        state.exportProgress = state.exportSession->progress();
        setSpinnerProgress(state.exportProgress);
    }
}

void X::renderVideoZoomEnded(bool succeeded)
{
    foundation::assertMainThread();
    if (!m_recordedZoom)
        return;
    auto& state = *m_recordedZoom;
    // What happened to the files decides: a cancel pressed after the export finished is too late.
    state.exportCanceled = !succeeded;
    state.waitForExport = false;
    // With the session gone, a late press of the cancel button finds nothing to cancel and returns
    // at once.
    state.exportSession.reset();
    state.monitor.invalidate();
    if (auto* delegate = camera::engine::CameraAppDelegate::current())
        delegate->finishBackgroundTask();

    // The record and its pictures follow the new movie before anyone hears of it.
    if (!state.exportCanceled && state.video && state.video->imgName()) {
        auto const& video = state.video;
        std::string const folderName = video->imgFolder() ? video->imgFolder()->folName().value_or("") : std::string();
        std::string const movieName = withExtension(*video->imgName(), "mov");
        auto const moviePath = getPathToOriginalImage(movieName, folderName);
        if (!moviePath.empty() && foundation::fileExists(moviePath)) {
            // The size comes from a frame of the new movie, because a reduction changes it and
            // getVideoSizeIndex relies on the record's numbers to find the next step down. Without
            // a frame the old size stays, but the thumbnails are still made anew.
            if (auto frame = getUIImageFromMov(moviePath)) {
                video->setImgWidth(int(frame->size().width));
                video->setImgHeight(int(frame->size().height));
                if (!video->save())
                    log("cannot store the new size of \"" + movieName + "\"");
            }
            generateThumbnailsAndPreviewsOnMainThread(nullptr, *video->imgName(), folderName);
        }
    }
    renderVideoZoom3();
}

// The shared last step of finished, failed and never started renders: it takes down the cover and
// spinner, schedules the report and frees the state for the next render. Work that needs
// state.video has to come before it.
void X::renderVideoZoom3()
{
    foundation::assertMainThread();
    if (!m_recordedZoom)
        return;
    auto& state = *m_recordedZoom;
    ui::Application::shared().setIdleTimerDisabled(false);
    stopSpinner();
    if (state.blackView) {
        state.blackView->removeFromSuperview();
        state.blackView.reset();
    }
    // Copied now because the report runs later, when a new render may already have reset the flag.
    bool const failed = state.exportCanceled;
    if (!failed)
        playExportSound();
    foundation::RunLoop::main().performAfterDelay(kReportDelay, [caller = state.XRenderZoomCaller, failed] {
        if (auto target = caller.lock()) {
            if (failed)
                target->renderingDidFinishFailed();
            else
                target->renderingDidFinishOK();
        }
    });
    state.XRenderZoomCaller.reset();
    state.video.reset();
    // Cleared before the delayed report runs, so a caller may start its next render from within
    // the callback.
    state.rendering = false;
}

// Only asks the session to stop. Cleanup and report still come through the export's completion,
// where renderVideoZoomEnded sets the flag again from what happened to the files.
void X::renderVideoZoomCancel()
{
    foundation::assertMainThread();
    if (!m_recordedZoom || !m_recordedZoom->exportSession)
        return;
    m_recordedZoom->exportCanceled = true;
    m_recordedZoom->exportSession->cancelExport();
}

// Creates the state if no render has done so yet. The observer is handed over when a session is
// built, so a change during a render takes effect from the next one, and it stays set until
// replaced.
void X::setVideoZoomFrameObserverForTesting(std::function<void(int)> observer)
{
    if (!m_recordedZoom)
        m_recordedZoom = std::make_shared<RecordedZoom>();
    m_recordedZoom->frameObserverForTesting = std::move(observer);
}

} // namespace core
