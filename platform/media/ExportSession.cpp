// The export on FFmpeg. One worker runs the whole export: a reader per source segment (its own
// demuxer and, for video, decoder), the frame drawing with swscale, libx264 and the QuickTime
// muxer; every FFmpeg object is owned by a holder that frees it, so every early return cleans up.
#include "platform/media/ExportSession.h"

#include <fcntl.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

#include "platform/foundation/Files.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/Thread.h"

namespace media {

using foundation::Error;
using foundation::Result;
using geometry::AffineTransform;
using geometry::Rect;
using geometry::Size;

// ---------------------------------------------------------------------------------------------
// Presets

std::string_view exportPresetName(ExportPreset preset)
{
    switch (preset) {
    case ExportPreset::HighestQuality:
        return "highest quality";
    case ExportPreset::Preset1280x720:
        return "1280x720";
    case ExportPreset::Preset960x540:
        return "960x540";
    case ExportPreset::Preset640x480:
        return "640x480";
    case ExportPreset::MediumQuality:
        return "medium quality";
    case ExportPreset::LowQuality:
        return "low quality";
    }
    return "?";
}

Size exportSize(ExportPreset preset, Size picture)
{
    double const w = std::abs(picture.width), h = std::abs(picture.height);
    if (!(w >= 1) || !(h >= 1) || !std::isfinite(w) || !std::isfinite(h))
        return {};
    double boxLong = 0, boxShort = 0;
    switch (preset) {
    case ExportPreset::HighestQuality:
        boxLong = boxShort = std::numeric_limits<double>::infinity();
        break;
    case ExportPreset::Preset1280x720:
        boxLong = 1280, boxShort = 720;
        break;
    case ExportPreset::Preset960x540:
        boxLong = 960, boxShort = 540;
        break;
    case ExportPreset::Preset640x480:
        boxLong = 640, boxShort = 480;
        break;
    case ExportPreset::MediumQuality:
        boxLong = 480, boxShort = 360;
        break;
    case ExportPreset::LowQuality:
        boxLong = 192, boxShort = 144;
        break;
    }
    double const boxW = w >= h ? boxLong : boxShort, boxH = w >= h ? boxShort : boxLong;
    double const scale = std::min({ 1.0, boxW / w, boxH / h });
    auto even = [](double v) { return std::max(2.0, 2 * std::floor(v / 2 + 0.5)); };
    return { even(w * scale), even(h * scale) };
}

// ---------------------------------------------------------------------------------------------
// Sources

namespace {

struct Segment {
    std::string path;
    int stream = -1;
    MediaTimeRange source;
    MediaTime targetStart;
};

} // namespace

struct ExportSession::Source {
    std::vector<Segment> video, audio;
    int videoTrackID = 0;
    Size naturalSize;            // of the video the frames come from
    Size compositionNaturalSize; // a composition's own, else the natural size
    bool fromAsset = false;
    MediaTime duration;
};

namespace {

std::string describe(int code)
{
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return text;
}

struct InputCloser {
    void operator()(AVFormatContext* c) const { avformat_close_input(&c); }
};
struct OutputFreer {
    void operator()(AVFormatContext* c) const
    {
        if (c && c->pb)
            avio_closep(&c->pb);
        avformat_free_context(c);
    }
};
struct CodecFreer {
    void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};
struct FrameFreer {
    void operator()(AVFrame* f) const { av_frame_free(&f); }
};
struct PacketFreer {
    void operator()(AVPacket* p) const { av_packet_free(&p); }
};
struct ScaleFreer {
    void operator()(SwsContext* c) const { sws_freeContext(c); }
};
using Input = std::unique_ptr<AVFormatContext, InputCloser>;
using Codec = std::unique_ptr<AVCodecContext, CodecFreer>;
using Frame = std::unique_ptr<AVFrame, FrameFreer>;
using Packet = std::unique_ptr<AVPacket, PacketFreer>;

MediaTime inBase(std::int64_t count, AVRational base)
{
    if (base.num <= 0 || base.den <= 0)
        return MediaTime::invalid();
    return MediaTime::make(count, base.den).multipliedBy(base.num);
}

// A media time as a count of the base, rounded to the nearest.
std::int64_t toBase(MediaTime const& t, AVRational base)
{
    return av_rescale_q_rnd(t.value(), AVRational { 1, t.timescale() }, base,
        AVRounding(AV_ROUND_NEAR_INF | AV_ROUND_PASS_MINMAX));
}

Result<Input> openInput(std::string const& path, int stream)
{
    AVFormatContext* raw = nullptr;
    if (int rc = avformat_open_input(&raw, path.c_str(), nullptr, nullptr); rc < 0)
        return Error::make("media", 30, "cannot read \"" + path + "\": " + describe(rc));
    Input input(raw);
    if (int rc = avformat_find_stream_info(raw, nullptr); rc < 0)
        return Error::make("media", 30, "cannot read \"" + path + "\": " + describe(rc));
    if (stream < 0 || unsigned(stream) >= raw->nb_streams)
        return Error::make("media", 31, "cannot read \"" + path + "\": its track is gone");
    for (unsigned i = 0; i < raw->nb_streams; ++i)
        if (int(i) != stream)
            raw->streams[i]->discard = AVDISCARD_ALL;
    return input;
}

void seekTo(AVFormatContext* input, int stream, MediaTime const& start)
{
    AVStream const* s = input->streams[stream];
    std::int64_t const ts = toBase(start, s->time_base);
    std::int64_t const first = s->start_time == AV_NOPTS_VALUE ? 0 : s->start_time;
    if (ts > first)
        av_seek_frame(input, stream, ts, AVSEEK_FLAG_BACKWARD); // a failed seek reads from the start
}

// Decoded frames of the video segments, in order, with their times in the composition.
class VideoReader {
public:
    explicit VideoReader(std::vector<Segment> const& segments)
        : m_segments(segments)
    {
    }

    // Opens the first segment (for the encoder's facts before anything is decoded).
    Result<void> start() { return m_segments.empty() ? Result<void>() : open(0); }
    AVStream const* firstStream() const { return m_firstStream; }

    // The next frame and its composition time; false after the last.
    Result<bool> next(AVFrame* frame, MediaTime& target)
    {
        for (;;) {
            if (m_index >= m_segments.size())
                return false;
            if (!m_input)
                TRY(open(m_index));
            Segment const& segment = m_segments[m_index];
            AVStream const* stream = m_input->streams[segment.stream];
            int rc = avcodec_receive_frame(m_decoder.get(), frame);
            if (rc == 0) {
                std::int64_t pts = frame->best_effort_timestamp;
                if (pts == AV_NOPTS_VALUE)
                    pts = frame->pts;
                if (pts == AV_NOPTS_VALUE) {
                    av_frame_unref(frame);
                    continue;
                }
                MediaTime const t = inBase(pts, stream->time_base);
                if (t < segment.source.start()) {
                    av_frame_unref(frame);
                    continue;
                }
                if (!(t < segment.source.end())) {
                    av_frame_unref(frame);
                    closeSegment();
                    continue;
                }
                target = segment.targetStart + (t - segment.source.start());
                return true;
            }
            if (rc == AVERROR_EOF) {
                closeSegment();
                continue;
            }
            if (rc != AVERROR(EAGAIN))
                return Error::make("media", 32, "cannot decode \"" + segment.path + "\": " + describe(rc));
            if (m_draining)
                continue;
            rc = av_read_frame(m_input.get(), m_packet.get());
            if (rc < 0) {
                if (rc != AVERROR_EOF)
                    return Error::make("media", 33, "cannot read \"" + segment.path + "\": " + describe(rc));
                m_draining = true;
                avcodec_send_packet(m_decoder.get(), nullptr);
                continue;
            }
            if (m_packet->stream_index == segment.stream) {
                rc = avcodec_send_packet(m_decoder.get(), m_packet.get());
                if (rc < 0 && rc != AVERROR(EAGAIN) && rc != AVERROR_INVALIDDATA) {
                    av_packet_unref(m_packet.get());
                    return Error::make("media", 32, "cannot decode \"" + segment.path + "\": " + describe(rc));
                }
            }
            av_packet_unref(m_packet.get());
        }
    }

private:
    Result<void> open(std::size_t index)
    {
        Segment const& segment = m_segments[index];
        m_input = TRY(openInput(segment.path, segment.stream));
        AVStream const* stream = m_input->streams[segment.stream];
        if (stream->codecpar->codec_type != AVMEDIA_TYPE_VIDEO)
            return Error::make("media", 31, "cannot read \"" + segment.path + "\": its video track is gone");
        AVCodec const* codec = avcodec_find_decoder(stream->codecpar->codec_id);
        if (!codec)
            return Error::make("media", 34, "cannot read \"" + segment.path + "\": no decoder for its video");
        m_decoder.reset(avcodec_alloc_context3(codec));
        if (!m_decoder)
            return Error::make("media", 35, "out of memory");
        int rc = avcodec_parameters_to_context(m_decoder.get(), stream->codecpar);
        m_decoder->thread_count = 0; // as many as there are processors
#if defined(__SANITIZE_THREAD__)
        // Frame threads hand frames over inside libavcodec, where ThreadSanitizer cannot see the
        // locks; slices alone keep its reports to our own code.
        m_decoder->thread_type = FF_THREAD_SLICE;
#else
        m_decoder->thread_type = FF_THREAD_FRAME | FF_THREAD_SLICE;
#endif
        m_decoder->pkt_timebase = stream->time_base;
        if (rc >= 0)
            rc = avcodec_open2(m_decoder.get(), codec, nullptr);
        if (rc < 0)
            return Error::make("media", 34, "cannot decode \"" + segment.path + "\": " + describe(rc));
        if (!m_packet)
            m_packet.reset(av_packet_alloc());
        if (!m_firstStream)
            m_firstStream = stream, m_firstStreamInput = m_input.get();
        seekTo(m_input.get(), segment.stream, segment.source.start());
        m_draining = false;
        return {};
    }

    void closeSegment()
    {
        m_decoder.reset();
        if (m_input.get() == m_firstStreamInput)
            m_kept.push_back(std::move(m_input)); // the encoder was set up from its stream
        m_input.reset();
        ++m_index;
    }

    std::vector<Segment> const& m_segments;
    std::size_t m_index = 0;
    Input m_input;
    std::vector<Input> m_kept;
    Codec m_decoder;
    Packet m_packet;
    bool m_draining = false;
    AVStream const* m_firstStream = nullptr;
    AVFormatContext const* m_firstStreamInput = nullptr;
};

// Packets of the audio segments, in order, with their times in the composition.
class AudioReader {
public:
    explicit AudioReader(std::vector<Segment> const& segments)
        : m_segments(segments)
    {
    }

    Result<void> start() { return m_segments.empty() ? Result<void>() : open(0); }
    AVCodecParameters const* parameters() const { return m_parameters.get(); }
    AVRational timeBase() const { return m_timeBase; }

    // The next packet (its times in the output base, `target` its composition time); false after
    // the last. The packet is the reader's until the next call.
    Result<bool> next(AVPacket*& packet, MediaTime& target)
    {
        for (;;) {
            if (m_index >= m_segments.size())
                return false;
            if (!m_input)
                TRY(open(m_index));
            Segment const& segment = m_segments[m_index];
            av_packet_unref(m_packet.get());
            int rc = av_read_frame(m_input.get(), m_packet.get());
            if (rc < 0) {
                if (rc != AVERROR_EOF)
                    return Error::make("media", 33, "cannot read \"" + segment.path + "\": " + describe(rc));
                m_input.reset();
                ++m_index;
                continue;
            }
            if (m_packet->stream_index != segment.stream)
                continue;
            AVStream const* stream = m_input->streams[segment.stream];
            std::int64_t const pts = m_packet->pts != AV_NOPTS_VALUE ? m_packet->pts : m_packet->dts;
            if (pts == AV_NOPTS_VALUE)
                continue;
            MediaTime const t = inBase(pts, stream->time_base);
            if (t < segment.source.start())
                continue;
            if (!(t < segment.source.end())) {
                m_input.reset();
                ++m_index;
                continue;
            }
            target = segment.targetStart + (t - segment.source.start());
            av_packet_rescale_ts(m_packet.get(), stream->time_base, m_timeBase);
            std::int64_t const delay = (m_packet->dts != AV_NOPTS_VALUE && m_packet->pts != AV_NOPTS_VALUE)
                ? m_packet->pts - m_packet->dts
                : 0;
            m_packet->pts = av_rescale_q(pts, stream->time_base, m_timeBase); // replaced by the caller
            m_packet->dts = m_packet->pts - delay;
            packet = m_packet.get();
            return true;
        }
    }

private:
    Result<void> open(std::size_t index)
    {
        Segment const& segment = m_segments[index];
        m_input = TRY(openInput(segment.path, segment.stream));
        AVStream const* stream = m_input->streams[segment.stream];
        if (stream->codecpar->codec_type != AVMEDIA_TYPE_AUDIO)
            return Error::make("media", 31, "cannot read \"" + segment.path + "\": its audio track is gone");
        if (!m_parameters) {
            m_parameters.reset(avcodec_parameters_alloc());
            if (!m_parameters || avcodec_parameters_copy(m_parameters.get(), stream->codecpar) < 0)
                return Error::make("media", 35, "out of memory");
            m_timeBase = stream->time_base;
            m_packet.reset(av_packet_alloc());
        } else {
            auto const* first = m_parameters.get();
            auto const* here = stream->codecpar;
            if (here->codec_id != first->codec_id || here->sample_rate != first->sample_rate
                || av_channel_layout_compare(&here->ch_layout, &first->ch_layout) != 0)
                return Error::make("media", 36,
                    "cannot copy the audio of \"" + segment.path + "\": it differs from the first segment's");
        }
        seekTo(m_input.get(), segment.stream, segment.source.start());
        return {};
    }

    struct ParametersFreer {
        void operator()(AVCodecParameters* p) const { avcodec_parameters_free(&p); }
    };
    std::vector<Segment> const& m_segments;
    std::size_t m_index = 0;
    Input m_input;
    Packet m_packet;
    std::unique_ptr<AVCodecParameters, ParametersFreer> m_parameters;
    AVRational m_timeBase { 1, 1 };
};

// Draws decoded frames into the output picture by an affine map from the frame's pixels to the
// output's: crop and scale with swscale, then quarter turns and flips by plane.
class FrameDrawer {
public:
    Result<void> open(int width, int height)
    {
        m_out.reset(av_frame_alloc());
        m_out->format = AV_PIX_FMT_YUV420P;
        m_out->width = width;
        m_out->height = height;
        if (av_frame_get_buffer(m_out.get(), 0) < 0)
            return Error::make("media", 35, "out of memory");
        return {};
    }

    AVFrame* output() { return m_out.get(); }

    Result<void> draw(AVFrame const* src, AffineTransform const& map)
    {
        if (av_frame_make_writable(m_out.get()) < 0)
            return Error::make("media", 35, "out of memory");
        int const outW = m_out->width, outH = m_out->height;
        double const eps = 1e-9;
        bool const axis = std::abs(map.b) < eps && std::abs(map.c) < eps && std::abs(map.a) > eps && std::abs(map.d) > eps;
        bool const quarter = std::abs(map.a) < eps && std::abs(map.d) < eps && std::abs(map.b) > eps && std::abs(map.c) > eps;
        if (!axis && !quarter)
            return Error::make("media", 37, "cannot draw a frame turned by other than quarter turns");

        Rect const shown = map.apply(Rect { 0, 0, double(src->width), double(src->height) });
        auto even = [](double v) { return 2 * int(std::lround(v / 2)); };
        int const x0 = std::max(0, even(shown.minX())), x1 = std::min(outW, even(shown.maxX()));
        int const y0 = std::max(0, even(shown.minY())), y1 = std::min(outH, even(shown.maxY()));
        bool const covers = x0 == 0 && y0 == 0 && x1 == outW && y1 == outH;
        if (!covers)
            fillBlack();
        if (x1 - x0 < 2 || y1 - y0 < 2)
            return {};
        int const dw = x1 - x0, dh = y1 - y0;

        auto const* desc = av_pix_fmt_desc_get(AVPixelFormat(src->format));
        if (!desc || (desc->flags & (AV_PIX_FMT_FLAG_HWACCEL | AV_PIX_FMT_FLAG_BITSTREAM)))
            return Error::make("media", 38, "cannot draw frames of this pixel format");
        int const alignX = 1 << desc->log2_chroma_w, alignY = 1 << desc->log2_chroma_h;
        Rect const needed = map.inverted().apply(Rect { double(x0), double(y0), double(dw), double(dh) });
        int cx0 = std::clamp(int(std::lround(needed.minX())), 0, src->width - 1);
        int cy0 = std::clamp(int(std::lround(needed.minY())), 0, src->height - 1);
        int cx1 = std::clamp(int(std::lround(needed.maxX())), cx0 + 1, src->width);
        int cy1 = std::clamp(int(std::lround(needed.maxY())), cy0 + 1, src->height);
        cx0 -= cx0 % alignX;
        cy0 -= cy0 % alignY;
        int const cw = cx1 - cx0, ch = cy1 - cy0;

        std::uint8_t const* planes[4] = {};
        int strides[4] = {};
        int offsets[4] = {};
        av_image_fill_linesizes(offsets, AVPixelFormat(src->format), cx0);
        bool const pal = desc->flags & AV_PIX_FMT_FLAG_PAL;
        for (int i = 0; i < 4 && src->data[i]; ++i) {
            bool const chroma = (i == 1 || i == 2) && !(desc->flags & AV_PIX_FMT_FLAG_RGB) && desc->nb_components >= 3;
            int const row = chroma ? cy0 >> desc->log2_chroma_h : cy0;
            planes[i] = (pal && i == 1) ? src->data[i] : src->data[i] + std::ptrdiff_t(row) * src->linesize[i] + offsets[i];
            strides[i] = src->linesize[i];
        }

        bool const direct = axis && map.a > 0 && map.d > 0;
        int const iw = quarter ? dh : dw, ih = quarter ? dw : dh;
        m_scaler = sws_getCachedContext(m_scaler, cw, ch, AVPixelFormat(src->format), iw, ih, AV_PIX_FMT_YUV420P, SWS_BICUBIC,
            nullptr, nullptr, nullptr);
        if (!m_scaler)
            return Error::make("media", 38, "cannot scale frames of this pixel format");
        if (direct) {
            std::uint8_t* dst[4] = { m_out->data[0] + std::ptrdiff_t(y0) * m_out->linesize[0] + x0,
                m_out->data[1] + std::ptrdiff_t(y0 / 2) * m_out->linesize[1] + x0 / 2,
                m_out->data[2] + std::ptrdiff_t(y0 / 2) * m_out->linesize[2] + x0 / 2, nullptr };
            sws_scale(m_scaler, planes, strides, 0, ch, dst, m_out->linesize);
            return {};
        }
        if (!m_mid || m_mid->width != iw || m_mid->height != ih) {
            m_mid.reset(av_frame_alloc());
            m_mid->format = AV_PIX_FMT_YUV420P;
            m_mid->width = iw;
            m_mid->height = ih;
            if (av_frame_get_buffer(m_mid.get(), 0) < 0)
                return Error::make("media", 35, "out of memory");
        }
        sws_scale(m_scaler, planes, strides, 0, ch, m_mid->data, m_mid->linesize);
        for (int p = 0; p < 3; ++p) {
            int const shift = p == 0 ? 0 : 1;
            int const rw = dw >> shift, rh = dh >> shift, mw = iw >> shift, mh = ih >> shift;
            std::uint8_t const* in = m_mid->data[p];
            int const inStride = m_mid->linesize[p];
            for (int v = 0; v < rh; ++v) {
                std::uint8_t* out = m_out->data[p] + std::ptrdiff_t((y0 >> shift) + v) * m_out->linesize[p] + (x0 >> shift);
                for (int u = 0; u < rw; ++u) {
                    int s, t;
                    if (axis) {
                        s = map.a > 0 ? u : mw - 1 - u;
                        t = map.d > 0 ? v : mh - 1 - v;
                    } else {
                        s = map.b > 0 ? v : mw - 1 - v;
                        t = map.c > 0 ? u : mh - 1 - u;
                    }
                    out[u] = in[std::ptrdiff_t(t) * inStride + s];
                }
            }
        }
        return {};
    }

    ~FrameDrawer() { sws_freeContext(m_scaler); }

private:
    void fillBlack()
    {
        for (int p = 0; p < 3; ++p) {
            int const rows = p == 0 ? m_out->height : (m_out->height + 1) / 2;
            int const cols = p == 0 ? m_out->width : (m_out->width + 1) / 2;
            for (int y = 0; y < rows; ++y)
                std::memset(m_out->data[p] + std::ptrdiff_t(y) * m_out->linesize[p], p == 0 ? 16 : 128, std::size_t(cols));
        }
    }

    Frame m_out;
    Frame m_mid;
    SwsContext* m_scaler = nullptr;
};

// A hidden file beside the destination, made exclusively so no two exports share one.
Result<std::string> temporaryBeside(std::string const& destination)
{
    std::string pattern = foundation::joinPath(foundation::deletingLastPathComponent(destination),
        "." + foundation::lastPathComponent(destination) + ".export-XXXXXX");
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    int fd = mkstemp(name.data());
    if (fd < 0)
        return Error::make("posix", errno, "cannot write beside \"" + destination + "\": " + std::strerror(errno));
    ::close(fd);
    return std::string(name.data());
}

Result<void> syncAndRename(std::string const& from, std::string const& to)
{
    int fd = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0 || ::fsync(fd) != 0) {
        int const code = errno;
        if (fd >= 0)
            ::close(fd);
        return Error::make("posix", code, "cannot flush \"" + from + "\": " + std::strerror(code));
    }
    ::close(fd);
    if (std::rename(from.c_str(), to.c_str()) != 0)
        return Error::make("posix", errno, "cannot move the export to \"" + to + "\": " + std::strerror(errno));
    int dir = ::open(foundation::deletingLastPathComponent(to).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        (void)::fsync(dir);
        ::close(dir);
    }
    return {};
}

Result<void> avCheck(int rc, std::string const& what)
{
    if (rc < 0)
        return Error::make("ffmpeg", rc, what + ": " + describe(rc));
    return {};
}

} // namespace

// ---------------------------------------------------------------------------------------------
// The session

ExportSession::ExportSession(ExportPreset preset)
    : m_preset(preset)
{
}

ExportSession::~ExportSession() = default;

std::shared_ptr<ExportSession> ExportSession::create(std::shared_ptr<Asset const> asset, ExportPreset preset)
{
    std::shared_ptr<ExportSession> session(new ExportSession(preset));
    auto source = std::make_shared<Source>();
    source->fromAsset = true;
    if (asset) {
        MediaTimeRange const all = MediaTimeRange::make(MediaTime::make(0, asset->duration().timescale()), asset->duration());
        source->duration = asset->duration();
        auto videos = asset->tracksWithMediaType(MediaType::Video);
        if (!videos.empty()) {
            source->video.push_back({ asset->path(), videos.front().streamIndex(), all, MediaTime::zero() });
            source->videoTrackID = videos.front().trackID();
            source->naturalSize = source->compositionNaturalSize = videos.front().naturalSize();
        }
        auto audios = asset->tracksWithMediaType(MediaType::Audio);
        if (!audios.empty())
            source->audio.push_back({ asset->path(), audios.front().streamIndex(), all, MediaTime::zero() });
    }
    session->m_source = source;
    return session;
}

std::shared_ptr<ExportSession> ExportSession::create(std::shared_ptr<MutableComposition const> composition, ExportPreset preset)
{
    std::shared_ptr<ExportSession> session(new ExportSession(preset));
    auto source = std::make_shared<Source>();
    if (composition) {
        source->duration = composition->duration();
        auto add = [](std::vector<Segment>& into, CompositionTrack const& track) {
            for (auto const& s : track.segments())
                into.push_back({ s.source.path(), s.source.streamIndex(), s.sourceRange, s.targetStart });
        };
        auto videos = composition->tracksWithMediaType(MediaType::Video);
        if (!videos.empty() && !videos.front()->segments().empty()) {
            add(source->video, *videos.front());
            source->videoTrackID = videos.front()->trackID();
            source->naturalSize = videos.front()->segments().front().source.naturalSize();
        }
        auto audios = composition->tracksWithMediaType(MediaType::Audio);
        if (!audios.empty())
            add(source->audio, *audios.front());
        source->compositionNaturalSize = composition->naturalSize().width > 0 ? composition->naturalSize() : source->naturalSize;
    }
    session->m_source = source;
    return session;
}

#define QUILLO_REFUSE_WHEN_STARTED(what)                                                                                         \
    if (started()) {                                                                                                             \
        foundation::log("export session: " what " ignored, the export has started");                                             \
        return;                                                                                                                  \
    }

void ExportSession::setOutputPath(std::string path)
{
    QUILLO_REFUSE_WHEN_STARTED("a new output path");
    m_outputPath = std::move(path);
}

void ExportSession::setOutputFileType(ExportFileType type)
{
    QUILLO_REFUSE_WHEN_STARTED("a new file type");
    m_fileType = type;
}

void ExportSession::setVideoComposition(std::shared_ptr<VideoComposition const> composition)
{
    QUILLO_REFUSE_WHEN_STARTED("a new video composition");
    m_videoComposition = std::move(composition);
}

void ExportSession::setTimeRange(MediaTimeRange range)
{
    QUILLO_REFUSE_WHEN_STARTED("a new time range");
    m_timeRange = range;
}

void ExportSession::setShouldOptimizeForNetworkUse(bool optimize)
{
    QUILLO_REFUSE_WHEN_STARTED("a new network setting");
    m_optimizeForNetwork = optimize;
}

std::optional<Error> ExportSession::error() const
{
    std::lock_guard hold(m_errorLock);
    return m_error;
}

void ExportSession::cancelExport() { m_cancelRequested.store(true, std::memory_order_release); }

void ExportSession::exportAsynchronously(std::function<void()> completion)
{
    ExportStatus expected = ExportStatus::Unknown;
    if (!m_status.compare_exchange_strong(expected, ExportStatus::Waiting, std::memory_order_acq_rel)) {
        foundation::log("export session: a second export of the same session ignored");
        if (completion)
            foundation::startDetachedThread("export", 0.5, std::move(completion));
        return;
    }
    m_completion = std::move(completion);
    foundation::startDetachedThread("media export", 0.5, [self = shared_from_this()] { self->run(); });
}

void ExportSession::finish(ExportStatus status, std::optional<Error> error)
{
    if (error)
        foundation::log("export to \"" + m_outputPath + "\" " + (status == ExportStatus::Cancelled ? "cancelled" : "failed")
            + ": " + error->message);
    {
        std::lock_guard hold(m_errorLock);
        m_error = std::move(error);
    }
    if (status == ExportStatus::Completed)
        m_progress.store(1, std::memory_order_relaxed);
    m_status.store(status, std::memory_order_release);
    auto completion = std::move(m_completion);
    m_completion = nullptr;
    if (completion)
        completion();
}

void ExportSession::run()
{
    m_status.store(ExportStatus::Exporting, std::memory_order_release);
    Source const& source = *m_source;
    std::string temporary;
    auto fail = [&](Error error) {
        if (!temporary.empty())
            (void)::unlink(temporary.c_str());
        bool const cancelled = m_cancelRequested.load(std::memory_order_acquire);
        finish(cancelled ? ExportStatus::Cancelled : ExportStatus::Failed,
            cancelled ? Error::make("media", 40, "the export was cancelled") : std::move(error));
    };
    auto cancelled = [&] { return m_cancelRequested.load(std::memory_order_acquire); };

    // Everything below returns an error, which `fail` turns into the end.
    auto work = [&]() -> Result<void> {
        if (cancelled())
            return Error::make("media", 40, "the export was cancelled");
        if (m_outputPath.empty())
            return Error::make("media", 41, "no output path");
        bool isDirectory = false;
        if (!foundation::fileExists(foundation::deletingLastPathComponent(m_outputPath), &isDirectory) || !isDirectory)
            return Error::make("media", 42, "the folder of \"" + m_outputPath + "\" does not exist");
        if (source.video.empty() && source.audio.empty())
            return Error::make("media", 43, "nothing to export: no video or audio track");

        // What part of the composition's time goes out.
        MediaTime outStart = MediaTime::zero(), outEnd = source.duration;
        if (m_timeRange.isValid()) {
            outStart = m_timeRange.start();
            outEnd = MediaTime::minimum(m_timeRange.end(), source.duration);
        }
        if (!(outStart < outEnd))
            return Error::make("media", 44, "the time range holds nothing of the source");
        MediaTime const outDuration = outEnd - outStart;

        VideoReader video(source.video);
        AudioReader audio(source.audio);
        TRY(video.start());
        TRY(audio.start());

        temporary = TRY(temporaryBeside(m_outputPath));
        AVFormatContext* rawOutput = nullptr;
        TRY(avCheck(avformat_alloc_output_context2(&rawOutput, nullptr, "mov", temporary.c_str()),
            "cannot make a QuickTime file"));
        std::unique_ptr<AVFormatContext, OutputFreer> output(rawOutput);

        // The picture: render size through the preset.
        Codec encoder;
        AVStream* videoOut = nullptr;
        FrameDrawer drawer;
        Size render = source.naturalSize;
        if (m_videoComposition) {
            render = m_videoComposition->renderSize();
            double const scale = m_videoComposition->renderScale() > 0 ? m_videoComposition->renderScale() : 1;
            render = { render.width * scale, render.height * scale };
            if (!(render.width >= 1 && render.height >= 1))
                render = source.compositionNaturalSize;
        }
        Size const outSize = exportSize(m_preset, render);
        if (video.firstStream()) {
            if (!(outSize.width >= 2 && outSize.height >= 2))
                return Error::make("media", 45, "no picture size to export");
            AVCodec const* codec = avcodec_find_encoder_by_name("libx264");
            if (!codec)
                codec = avcodec_find_encoder(AV_CODEC_ID_MPEG4);
            if (!codec)
                return Error::make("media", 46, "no video encoder");
            encoder.reset(avcodec_alloc_context3(codec));
            AVStream const* in = video.firstStream();
            encoder->width = int(outSize.width);
            encoder->height = int(outSize.height);
            encoder->pix_fmt = AV_PIX_FMT_YUV420P;
            encoder->time_base = in->time_base;
            AVRational rate = in->avg_frame_rate.num > 0 ? in->avg_frame_rate : in->r_frame_rate;
            encoder->framerate = rate.num > 0 && rate.den > 0 ? rate : AVRational { 30, 1 };
            encoder->sample_aspect_ratio = { 1, 1 };
            if (output->oformat->flags & AVFMT_GLOBALHEADER)
                encoder->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
            AVDictionary* options = nullptr;
            if (std::string_view(codec->name) == "libx264") {
                av_dict_set(&options, "preset", "veryfast", 0);
                av_dict_set(&options, "crf", "23", 0);
            } else {
                encoder->bit_rate = std::int64_t(encoder->width) * encoder->height * 4;
                encoder->gop_size = 30;
            }
            int rc = avcodec_open2(encoder.get(), codec, &options);
            av_dict_free(&options);
            TRY(avCheck(rc, "cannot open the video encoder"));
            videoOut = avformat_new_stream(output.get(), nullptr);
            if (!videoOut)
                return Error::make("media", 35, "out of memory");
            TRY(avCheck(avcodec_parameters_from_context(videoOut->codecpar, encoder.get()), "cannot set up the video track"));
            videoOut->time_base = encoder->time_base;
            if (!m_videoComposition) {
                // Without a composition the picture is not turned, so the turn stays the player's.
                size_t size = 0;
                std::uint8_t const* matrix = av_stream_get_side_data(in, AV_PKT_DATA_DISPLAYMATRIX, &size);
                if (matrix && size >= 9 * sizeof(std::int32_t)) {
                    std::uint8_t* copy = av_stream_new_side_data(videoOut, AV_PKT_DATA_DISPLAYMATRIX, size);
                    if (copy)
                        std::memcpy(copy, matrix, size);
                }
            }
            TRY(drawer.open(encoder->width, encoder->height));
        }
        AVStream* audioOut = nullptr;
        if (audio.parameters()) {
            if (avformat_query_codec(output->oformat, audio.parameters()->codec_id, FF_COMPLIANCE_NORMAL) != 1)
                return Error::make("media", 47, "the audio cannot be copied into a QuickTime file");
            audioOut = avformat_new_stream(output.get(), nullptr);
            if (!audioOut)
                return Error::make("media", 35, "out of memory");
            TRY(avCheck(avcodec_parameters_copy(audioOut->codecpar, audio.parameters()), "cannot set up the audio track"));
            audioOut->codecpar->codec_tag = 0;
            audioOut->time_base = audio.timeBase();
        }

        TRY(avCheck(avio_open(&output->pb, temporary.c_str(), AVIO_FLAG_WRITE), "cannot write \"" + temporary + "\""));
        AVDictionary* muxOptions = nullptr;
        if (m_optimizeForNetwork)
            av_dict_set(&muxOptions, "movflags", "+faststart", 0);
        int rc = avformat_write_header(output.get(), &muxOptions);
        av_dict_free(&muxOptions);
        TRY(avCheck(rc, "cannot write \"" + temporary + "\""));

        Packet packet(av_packet_alloc());
        std::int64_t const frameInterval = encoder
            ? std::max<std::int64_t>(1, av_rescale_q(1, av_inv_q(encoder->framerate), encoder->time_base))
            : 1;
        auto drain = [&]() -> Result<void> {
            for (;;) {
                int r = avcodec_receive_packet(encoder.get(), packet.get());
                if (r == AVERROR(EAGAIN) || r == AVERROR_EOF)
                    return {};
                TRY(avCheck(r, "cannot encode"));
                if (packet->duration <= 0)
                    packet->duration = frameInterval; // so the track lasts to the end of its last frame
                av_packet_rescale_ts(packet.get(), encoder->time_base, videoOut->time_base);
                packet->stream_index = videoOut->index;
                TRY(avCheck(av_interleaved_write_frame(output.get(), packet.get()), "cannot write \"" + temporary + "\""));
            }
        };

        // Audio packets up to a time of the output (all of them for an invalid time).
        AVPacket* pending = nullptr;
        MediaTime pendingTime;
        bool audioDone = !audioOut;
        auto copyAudioUntil = [&](MediaTime const& until) -> Result<void> {
            while (!audioDone) {
                if (!pending) {
                    bool got = TRY(audio.next(pending, pendingTime));
                    if (!got) {
                        audioDone = true;
                        return {};
                    }
                    if (pendingTime < outStart) {
                        pending = nullptr;
                        continue;
                    }
                    if (!(pendingTime < outEnd)) {
                        audioDone = true;
                        return {};
                    }
                }
                MediaTime const at = pendingTime - outStart;
                if (until.isValid() && until < at)
                    return {};
                std::int64_t const shift = pending->pts - toBase(at, audio.timeBase());
                pending->pts -= shift;
                pending->dts = pending->dts == AV_NOPTS_VALUE ? pending->pts : pending->dts - shift;
                pending->stream_index = audioOut->index;
                pending->pos = -1;
                av_packet_rescale_ts(pending, audio.timeBase(), audioOut->time_base);
                TRY(avCheck(av_interleaved_write_frame(output.get(), pending), "cannot write \"" + temporary + "\""));
                pending = nullptr;
                if (cancelled())
                    return Error::make("media", 40, "the export was cancelled");
            }
            return {};
        };

        if (videoOut) {
            Frame frame(av_frame_alloc());
            MediaTime target;
            std::int64_t lastPts = std::numeric_limits<std::int64_t>::min();
            int count = 0;
            for (;;) {
                if (cancelled())
                    return Error::make("media", 40, "the export was cancelled");
                bool got = TRY(video.next(frame.get(), target));
                if (!got)
                    break;
                if (target < outStart) {
                    av_frame_unref(frame.get());
                    continue;
                }
                if (!(target < outEnd)) {
                    av_frame_unref(frame.get());
                    break;
                }
                MediaTime const at = target - outStart;
                std::int64_t const pts = toBase(at, encoder->time_base);
                if (pts <= lastPts) {
                    av_frame_unref(frame.get());
                    continue;
                }
                lastPts = pts;
                TRY(copyAudioUntil(at));

                AffineTransform map;
                double const fw = frame->width, fh = frame->height;
                if (m_videoComposition) {
                    auto layer = m_videoComposition->layerInstructionAt(target, source.videoTrackID);
                    AffineTransform const placed = layer ? layer->transformAt(target) : AffineTransform::identity();
                    map = AffineTransform::concat(placed,
                        AffineTransform::makeScale(outSize.width / render.width, outSize.height / render.height));
                } else {
                    map = AffineTransform::makeScale(outSize.width / fw, outSize.height / fh);
                }
                TRY(drawer.draw(frame.get(), map));
                av_frame_unref(frame.get());
                AVFrame* picture = drawer.output();
                picture->pts = pts;
                TRY(avCheck(avcodec_send_frame(encoder.get(), picture), "cannot encode"));
                TRY(drain());
                double const done = double((at.value() * __int128(outDuration.timescale())))
                    / double(__int128(outDuration.value()) * at.timescale());
                m_progress.store(float(std::clamp(done, 0.0, 1.0)), std::memory_order_relaxed);
                if (m_frameObserver)
                    m_frameObserver(count);
                ++count;
            }
            if (count == 0)
                return Error::make("media", 48, "no frame of the video could be read");
            TRY(avCheck(avcodec_send_frame(encoder.get(), nullptr), "cannot finish encoding"));
            TRY(drain());
        }
        TRY(copyAudioUntil(MediaTime::invalid()));
        if (cancelled())
            return Error::make("media", 40, "the export was cancelled");
        TRY(avCheck(av_write_trailer(output.get()), "cannot finish \"" + temporary + "\""));
        TRY(avCheck(avio_closep(&output->pb), "cannot close \"" + temporary + "\""));
        if (cancelled())
            return Error::make("media", 40, "the export was cancelled");
        TRY(syncAndRename(temporary, m_outputPath));
        temporary.clear();
        return {};
    };

    auto result = work();
    if (!result.has_value()) {
        fail(result.error());
        return;
    }
    finish(ExportStatus::Completed, std::nullopt);
}

} // namespace media
