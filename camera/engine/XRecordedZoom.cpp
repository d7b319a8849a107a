// X's recorded-zoom family: a video's zoom track on disk, whether it asks for a render, the
// orientation and size class of a movie, and the render itself, which is not built yet: it
// refuses, leaving the movie untouched, and says so to its caller.
#include "camera/engine/XRecordedZoom.h"

#include <cmath>

#include "core/persistence/DBImage.h"
#include "platform/foundation/AppPaths.h"
#include "platform/foundation/Files.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/PropertyList.h"
#include "platform/foundation/RunLoop.h"
#include "platform/media/MovieInfo.h"

namespace core {

using foundation::joinPath;
using foundation::log;
using foundation::Value;

namespace {

constexpr char const* kZoomTrackFile = "zoomValues.arr";

std::string zoomTrackPath(std::string const& shotName)
{
    auto cacheName = X::cacheNameFor(shotName);
    if (!foundation::isSafePathComponent(cacheName))
        return {};
    return joinPath(joinPath(foundation::AppPaths::shared().cachesDirectory(), cacheName), kZoomTrackFile);
}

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
    for (auto const& entry : track.value().asArray()) {
        if (!isTrackEntry(entry)) {
            log("ignored the zoom track \"" + path + "\": an entry is not a time and a zoom");
            return {};
        }
    }
    return std::move(track.value());
}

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

void X::renderVideoZoom(std::shared_ptr<persistence::DBImage> const& image, int stepsDown, std::weak_ptr<RenderingCaller> caller)
{
    foundation::assertMainThread();
    log("cannot render the video \"" + (image ? image->imgName().value_or("") : std::string()) + "\" ("
        + std::to_string(stepsDown) + " size steps down): no renderer is available; the movie is unchanged");
    foundation::RunLoop::main().performAfterDelay(0.1, [caller = std::move(caller)] {
        if (auto target = caller.lock())
            target->renderingDidFinishFailed();
    });
}

} // namespace core
