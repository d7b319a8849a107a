/*
 * Opens a media file with FFmpeg and describes its video and audio streams as tracks. Asset::open
 * checks the file, has the container probed, then turns each usable stream into an AssetTrack with
 * its size, rotation, frame rate and time range. The FFmpeg context is closed before open returns,
 * so an Asset holds only copied values and the path. The other methods just search those tracks.
 */
#include "platform/media/Asset.h"

#include <cmath>
#include <limits>
#include <mutex>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/display.h>
}

#include "platform/foundation/Files.h"
#include "platform/foundation/Log.h"

namespace media {

using foundation::Error;
using foundation::Result;

namespace {

// Logs the same text it returns, so callers need not log the failure again.
Error failure(std::string const& path, std::string const& why)
{
    std::string message = "cannot open movie \"" + path + "\": " + why;
    foundation::log(message);
    return Error::make("media", 10, message);
}

std::string describe(int code)
{
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return text;
}

// A count in a stream's time base as a media time, exactly where the base allows it.
MediaTime inBase(std::int64_t count, AVRational base)
{
    if (base.num <= 0 || base.den <= 0)
        return MediaTime::invalid();
    // The product is formed in 128 bits, where it cannot overflow, and then checked against 64. A
    // count of 100 in base 1001/30000 becomes 100100/30000 seconds; a product out of range gives
    // an invalid time.
    __int128 const value = __int128(count) * base.num;
    if (value > std::numeric_limits<std::int64_t>::max() || value < std::numeric_limits<std::int64_t>::min())
        return MediaTime::invalid();
    return MediaTime::make(std::int64_t(value), base.den);
}

int clockwiseRotation(AVStream const* stream)
{
    size_t size = 0;
    auto const* matrix = reinterpret_cast<int32_t const*>(av_stream_get_side_data(stream, AV_PKT_DATA_DISPLAYMATRIX, &size));
    if (!matrix || size < 9 * sizeof(int32_t))
        return 0;
    double const counterClockwise = av_display_rotation_get(matrix);
    if (!std::isfinite(counterClockwise))
        return 0;
    // FFmpeg gives the angle counterclockwise, so the sign is turned and the result rounded to a
    // quarter turn. An angle of 90 gives -90 here, and the next line brings it to 270.
    int const clockwise = int(std::lround(-counterClockwise / 90.0)) * 90;
    return ((clockwise % 360) + 360) % 360;
}

} // namespace

// The size is that of the frame before rotation. Each translation moves the turned picture back to
// the origin: with 1920x1080 at 90 degrees, x is shifted by the height, 1080. Negative angles are
// normalised, so -90 counts as 270, and angles that are not quarter turns give the identity.
geometry::AffineTransform transformForRotation(int clockwiseDegrees, geometry::Size size)
{
    double const w = size.width, h = size.height;
    switch (((clockwiseDegrees % 360) + 360) % 360) {
    case 90:
        return { 0, 1, -1, 0, h, 0 };
    case 180:
        return { -1, 0, 0, -1, w, h };
    case 270:
        return { 0, -1, 1, 0, 0, w };
    default:
        return geometry::AffineTransform::identity();
    }
}

Result<std::shared_ptr<Asset>> Asset::open(std::string const& path)
{
    static std::once_flag quiet;
    std::call_once(quiet, [] { av_log_set_level(AV_LOG_FATAL); }); // reasons come through our log
    bool isDirectory = false;
    if (!foundation::fileExists(path, &isDirectory) || isDirectory)
        return failure(path, "no such file");
    if (auto size = foundation::fileSize(path); size.has_value() && size.value() == 0)
        return failure(path, "the file is empty");
    AVFormatContext* input = nullptr;
    // On failure avformat_open_input frees the context itself, so ownership is taken only after it
    // succeeds.
    if (int rc = avformat_open_input(&input, path.c_str(), nullptr, nullptr); rc < 0)
        return failure(path, describe(rc));
    std::unique_ptr<AVFormatContext, void (*)(AVFormatContext*)> owned(input,
        [](AVFormatContext* c) { avformat_close_input(&c); });
    if (int rc = avformat_find_stream_info(input, nullptr); rc < 0)
        return failure(path, describe(rc));

    std::shared_ptr<Asset> asset(new Asset);
    asset->m_path = path;
    MediaTime longest = MediaTime::invalid();
    for (unsigned i = 0; i < input->nb_streams; ++i) {
        AVStream const* stream = input->streams[i];
        auto const* parameters = stream->codecpar;
        AssetTrack track;
        if (parameters->codec_type == AVMEDIA_TYPE_VIDEO) {
            if (stream->disposition & AV_DISPOSITION_ATTACHED_PIC)
                continue; // a cover picture, not a track of frames
            if (parameters->width <= 0 || parameters->height <= 0)
                continue;
            track.m_mediaType = MediaType::Video;
            track.m_naturalSize = { double(parameters->width), double(parameters->height) };
            track.m_transform = transformForRotation(clockwiseRotation(stream), track.m_naturalSize);
            // The average rate is preferred, with FFmpeg's r_frame_rate as the fallback; 0 means
            // that neither is known.
            AVRational rate = stream->avg_frame_rate.num > 0 ? stream->avg_frame_rate : stream->r_frame_rate;
            track.m_frameRate = rate.num > 0 && rate.den > 0 ? av_q2d(rate) : 0;
        } else if (parameters->codec_type == AVMEDIA_TYPE_AUDIO) {
            track.m_mediaType = MediaType::Audio;
        } else {
            continue;
        }
        AVCodecDescriptor const* codec = avcodec_descriptor_get(parameters->codec_id);
        track.m_codecName = codec ? codec->name : "";
        track.m_path = path;
        track.m_streamIndex = int(i);
        // IDs count the tracks kept, from 1, while the stream index is the position in the
        // container. If stream 0 is skipped, stream 1 gets ID 1.
        track.m_trackID = int(asset->m_tracks.size()) + 1;
        std::int64_t const start = stream->start_time == AV_NOPTS_VALUE ? 0 : stream->start_time;
        // An unknown duration is a negative marker in FFmpeg, so the test for > 0 excludes it. The
        // container's duration comes next, counted in microseconds (1500000 is 1.5 s), and zero is
        // the last resort.
        MediaTime duration = stream->duration > 0 ? inBase(stream->duration, stream->time_base) : MediaTime::invalid();
        if (!duration.isNumeric() && input->duration > 0)
            duration = MediaTime::make(input->duration, AV_TIME_BASE);
        if (!duration.isNumeric())
            duration = MediaTime::zero();
        track.m_timeRange = MediaTimeRange::make(inBase(start, stream->time_base), duration);
        // Compares end times, not lengths: a track that starts at 2 s and lasts 5 s counts as 7 s.
        if (track.m_timeRange.isValid() && (!longest.isNumeric() || longest < track.m_timeRange.end()))
            longest = track.m_timeRange.end();
        asset->m_tracks.push_back(std::move(track));
    }
    if (asset->m_tracks.empty())
        return failure(path, "no video or audio track");
    asset->m_duration = longest.isNumeric() ? longest : MediaTime::zero();
    return asset;
}

// The size of the first video track in file order, before its rotation is applied; a default Size
// if there is only audio.
geometry::Size Asset::naturalSize() const
{
    for (auto const& track : m_tracks)
        if (track.mediaType() == MediaType::Video)
            return track.naturalSize();
    return {};
}

// Returns copies in file order, so they stay valid after the Asset is gone; empty when no track
// matches.
std::vector<AssetTrack> Asset::tracksWithMediaType(MediaType type) const
{
    std::vector<AssetTrack> found;
    for (auto const& track : m_tracks)
        if (track.mediaType() == type)
            found.push_back(track);
    return found;
}

} // namespace media
