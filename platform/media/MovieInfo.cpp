// MovieInfo on libavformat, libavcodec and libswscale. Every FFmpeg object is owned by a
// unique_ptr with its own free function, so each early return cleans up.
#include "platform/media/MovieInfo.h"

#include <cmath>
#include <memory>
#include <mutex>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/display.h>
#include <libavutil/error.h>
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}

#include "platform/foundation/Files.h"
#include "platform/foundation/Log.h"

namespace media {

using foundation::Error;
using foundation::Result;

namespace {

// The FFmpeg call wants the address of a pointer so it can null it; here that is the by-value
// parameter, and the unique_ptr clears its own.
struct InputCloser {
    void operator()(AVFormatContext* context) const { avformat_close_input(&context); }
};
struct CodecCloser {
    void operator()(AVCodecContext* context) const { avcodec_free_context(&context); }
};
struct FrameFreer {
    void operator()(AVFrame* frame) const { av_frame_free(&frame); }
};
struct PacketFreer {
    void operator()(AVPacket* packet) const { av_packet_free(&packet); }
};
struct ScaleFreer {
    void operator()(SwsContext* context) const { sws_freeContext(context); }
};
using Input = std::unique_ptr<AVFormatContext, InputCloser>;

// av_strerror writes a generic message for a code it doesn't know, so the text is usable either
// way.
std::string describe(int code)
{
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return text;
}

// Logs the reason and returns the same text as the error, so callers return the result directly
// and needn't log it again.
Error failure(std::string const& path, std::string const& why)
{
    std::string message = "cannot read movie \"" + path + "\": " + why;
    foundation::log(message);
    return Error::make("media", 1, message);
}

// The stream index has meaning only with its input, and the stream objects belong to that input,
// so the two travel together and the input must outlive any stream pointer taken from it.
struct Opened {
    Input input;
    int stream = -1;
};

// Shared by open and firstFrame, each of which gets an input of its own. On success the stream
// index is valid and its coded width and height are positive.
Result<Opened> openVideo(std::string const& path)
{
    static std::once_flag quiet;
    // The log level is global to the process, so it is set once even when several threads open
    // movies.
    std::call_once(quiet, [] { av_log_set_level(AV_LOG_FATAL); }); // reasons come through our log
    bool isDirectory = false;
    if (!foundation::fileExists(path, &isDirectory) || isDirectory)
        return failure(path, "no such file");
    auto size = foundation::fileSize(path);
    // A size that can't be read is no failure here; FFmpeg then decides whether the file opens.
    if (size.has_value() && size.value() == 0)
        return failure(path, "the file is empty");
    // Must start as null so that FFmpeg allocates the context. A failed open frees it again, so
    // there is nothing to close before the unique_ptr takes over below.
    AVFormatContext* raw = nullptr;
    int rc = avformat_open_input(&raw, path.c_str(), nullptr, nullptr);
    if (rc < 0)
        return failure(path, describe(rc));
    Opened opened { Input(raw) };
    // Some formats keep stream details out of the header, so this reads ahead into the packets to
    // fill in the codec parameters used below.
    rc = avformat_find_stream_info(raw, nullptr);
    if (rc < 0)
        return failure(path, describe(rc));
    opened.stream = av_find_best_stream(raw, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (opened.stream < 0)
        return failure(path, "no video track");
    auto const* parameters = raw->streams[opened.stream]->codecpar;
    if (parameters->width <= 0 || parameters->height <= 0)
        return failure(path, "the video track has no size");
    return opened;
}

} // namespace

// Copies the facts out and closes the input on return. The result keeps only the path, which is
// why firstFrame opens the file again.
Result<MovieInfo> MovieInfo::open(std::string const& path)
{
    auto opened = TRY(openVideo(path));
    AVFormatContext* input = opened.input.get();
    AVStream* stream = input->streams[opened.stream];

    MovieInfo info;
    info.m_path = path;
    info.m_naturalSize = { double(stream->codecpar->width), double(stream->codecpar->height) };
    // The container's duration comes first, in microseconds (12500000 is 12.5 s). The stream's own
    // is the fallback, in ticks of its time base: 450000 ticks of 1/90000 s are 5 s. With neither,
    // the duration stays 0.
    if (input->duration > 0 && input->duration != AV_NOPTS_VALUE)
        info.m_duration = double(input->duration) / AV_TIME_BASE;
    else if (stream->duration > 0 && stream->duration != AV_NOPTS_VALUE)
        info.m_duration = double(stream->duration) * av_q2d(stream->time_base);

    size_t sideSize = 0;
    auto const* matrix = reinterpret_cast<int32_t const*>(av_stream_get_side_data(stream, AV_PKT_DATA_DISPLAYMATRIX, &sideSize));
    // The display matrix is nine 32-bit integers; shorter data would be read past its end.
    if (matrix && sideSize >= 9 * sizeof(int32_t)) {
        double counterClockwise = av_display_rotation_get(matrix);
        // A matrix that can't be inverted gives NaN, which must not reach lround; the rotation
        // then stays 0.
        if (std::isfinite(counterClockwise)) {
            // FFmpeg's angle is counterclockwise, so it is negated and snapped to the nearest
            // quarter turn: -90 becomes 90, while 90 becomes -90 and then 270 below.
            int clockwise = static_cast<int>(std::lround(-counterClockwise / 90.0)) * 90;
            info.m_rotation = ((clockwise % 360) + 360) % 360;
        }
    }
    return info;
}

geometry::AffineTransform MovieInfo::preferredTransform() const
{
    double w = m_naturalSize.width;
    double h = m_naturalSize.height;
    switch (m_rotation) {
    case 90:
        // A turn about the origin alone would put the picture at negative x, so it is moved back
        // by the old height: in a 1920 × 1080 movie the corner (0, 0) lands at (1080, 0).
        return { 0, 1, -1, 0, h, 0 };
    case 180:
        return { -1, 0, 0, -1, w, h };
    case 270:
        return { 0, -1, 1, 0, 0, w };
    default:
        return geometry::AffineTransform::identity();
    }
}

// Feeds packets to a decoder until it gives its first picture, then converts that picture to RGBA
// at its own size.
Result<MovieFrame> MovieInfo::firstFrame() const
{
    auto opened = TRY(openVideo(m_path));
    AVStream* stream = opened.input->streams[opened.stream];
    AVCodec const* codec = avcodec_find_decoder(stream->codecpar->codec_id);
    if (!codec)
        return failure(m_path, "no decoder for its video");
    std::unique_ptr<AVCodecContext, CodecCloser> decoder(avcodec_alloc_context3(codec));
    if (!decoder)
        return failure(m_path, "out of memory");
    // The decoder needs the stream's parameters before it is opened; the check below serves both
    // calls.
    int rc = avcodec_parameters_to_context(decoder.get(), stream->codecpar);
    if (rc >= 0)
        rc = avcodec_open2(decoder.get(), codec, nullptr);
    if (rc < 0)
        return failure(m_path, describe(rc));

    std::unique_ptr<AVPacket, PacketFreer> packet(av_packet_alloc());
    std::unique_ptr<AVFrame, FrameFreer> frame(av_frame_alloc());
    bool got = false;
    bool flushing = false;
    while (!got) {
        if (!flushing) {
            rc = av_read_frame(opened.input.get(), packet.get());
            // Any read error, not just the end of the file, starts the flush. The null packet
            // makes the decoder release pictures it still holds, so a very short movie can still
            // give one.
            if (rc < 0) {
                flushing = true;
                avcodec_send_packet(decoder.get(), nullptr);
            } else {
                if (packet->stream_index == opened.stream)
                    avcodec_send_packet(decoder.get(), packet.get()); // a damaged packet is skipped
                // Each read hands over a reference to the packet's data, so it is dropped before
                // the packet is reused, also for packets of other streams.
                av_packet_unref(packet.get());
            }
        }
        // Before the flush, a decoder that wants more input just leads to another read. Once
        // flushing, anything but a picture ends the loop, so it can't spin at the end of the file.
        rc = avcodec_receive_frame(decoder.get(), frame.get());
        if (rc == 0)
            got = true;
        else if (rc == AVERROR_EOF || flushing)
            break;
    }
    if (!got || frame->width <= 0 || frame->height <= 0)
        return failure(m_path, "no frame could be decoded");

    MovieFrame result;
    // The size comes from the decoded picture, which need not match the container's.
    result.width = frame->width;
    result.height = frame->height;
    result.rgba.resize(std::size_t(result.width) * std::size_t(result.height) * 4);
    // Source and target sizes are equal, so only the pixel format changes.
    std::unique_ptr<SwsContext, ScaleFreer> scaler(
        sws_getContext(frame->width, frame->height, AVPixelFormat(frame->format), frame->width, frame->height, AV_PIX_FMT_RGBA,
            SWS_BICUBIC | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INT, nullptr, nullptr, nullptr));
    if (!scaler)
        return failure(m_path, "cannot convert its pixel format");
    uint8_t* planes[1] = { result.rgba.data() };
    int strides[1] = { result.width * 4 };
    sws_scale(scaler.get(), frame->data, frame->linesize, 0, frame->height, planes, strides);
    return result;
}

} // namespace media
