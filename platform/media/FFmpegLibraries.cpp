// FFmpeg's libraries are opened on first use, not at process start. With their dependencies they
// are about 130 shared objects, and relocating them cost more than half of every launch, although a
// photograph never needs them. Each function the project calls is defined here with FFmpeg's own
// prototype (the headers check it) and forwards to the library's symbol, looked up once.
// A library that cannot be opened makes its calls fail as FFmpeg's own failures do (an error code,
// a null object), with the reason logged once.
#include <cerrno>
#include <cmath>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/dict.h>
#include <libavutil/display.h>
#include <libavutil/frame.h>
#include <libavutil/imgutils.h>
#include <libavutil/mathematics.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

#include "platform/foundation/LazyLibrary.h"

namespace {

// Each wrapper below resolves its own address on its first call, by handing a library index and
// its own name to symbol(), and keeps the answer in a static for the calls that follow. Here the
// enumerators are array indices: they run from 0, and LibraryCount, being last, comes out as 4 and
// sizes both the name table and the array of loaders. Those two arrays are filled by position, so
// a library added or moved here must be added or moved in both of them. The loaders are shared by
// the wrappers, while the looked-up addresses are not.
enum Library { AvUtil, AvCodec, AvFormat, SwScale, LibraryCount };

// Builds the versioned file name at compile time by joining adjacent string literals. AV_STRINGIFY
// expands its argument before quoting it, so a version macro becomes its number and not its own
// name: with a major version of 58, "avutil" gives "libavutil.so.58". The major version comes from
// the headers this file is compiled against, because the callers use FFmpeg's structs with the
// layout of those headers, and a library of another major version may lay them out differently.
#define QUILLO_SONAME(name, major) "lib" name ".so." AV_STRINGIFY(major)

// Listed in the order of Library, since the entries are matched by position alone:
// kSonames[AvFormat] is entry 2 and must be the avformat name. One entry too many does not
// compile, but one too few compiles and leaves a null pointer at the end. The strings are
// literals, so the pointers stay valid for the whole life of the process and can be handed on
// without copying.
constexpr char const* kSonames[LibraryCount] = {
    QUILLO_SONAME("avutil", LIBAVUTIL_VERSION_MAJOR),
    QUILLO_SONAME("avcodec", LIBAVCODEC_VERSION_MAJOR),
    QUILLO_SONAME("avformat", LIBAVFORMAT_VERSION_MAJOR),
    QUILLO_SONAME("swscale", LIBSWSCALE_VERSION_MAJOR),
};

// Gives the address of a C function in one of the libraries, or null, which the wrappers test for
// before they call. The name has to be the plain exported C name, and the library has to be the
// one that defines it: the compiler checks neither, so a wrong pair shows up only when the wrapper
// runs and takes its failure path. LibraryCount is not a valid argument, as it would index past
// the end of the array.
void* symbol(Library library, char const* name)
{
    // Being local to the function, the array is built on the first call and not at process start,
    // so a wrapper called from another file's static initializer still finds it ready. The
    // language makes that construction happen once even when several threads arrive together. The
    // four loaders are constructed together, in the order of Library, whichever library was asked
    // for.
    static foundation::LazyLibrary libraries[LibraryCount] = {
        { kSonames[AvUtil], "movies" },
        { kSonames[AvCodec], "movies" },
        { kSonames[AvFormat], "movies" },
        { kSonames[SwScale], "movies" },
    };
    // The index is used unchecked. Two threads making their first calls to different functions,
    // say av_frame_alloc and av_frame_free, can be here at the same time on the same AvUtil entry,
    // because the static in each wrapper guards only that wrapper.
    return libraries[library].symbol(name);
}

} // namespace

// The static is set once per wrapper, under the language's lock, and a null result is kept too: a
// function that was not found is not looked up again. params and args carry their own parentheses,
// so their commas survive as one macro argument. failure is evaluated at each failing call with
// the parameters in scope, which lets av_strerror empty the caller's buffer before it returns -1.
// For void functions it is QUILLO_NOTHING, leaving a bare return, and returning the void call
// itself is valid C++. #name quotes the exact name, so av_frame_alloc looks up "av_frame_alloc"
// and gives nullptr without it.
#define QUILLO_FORWARD(library, result, name, params, args, failure)                                                             \
    extern "C" result name params                                                                                                \
    {                                                                                                                            \
        using Function = result(*) params;                                                                                       \
        static Function const function = reinterpret_cast<Function>(symbol(library, #name));                                     \
        if (!function)                                                                                                           \
            return failure;                                                                                                      \
        return function args;                                                                                                    \
    }

#define QUILLO_NOTHING

// libavutil
QUILLO_FORWARD(AvUtil, int, av_channel_layout_compare, (const AVChannelLayout* a, const AVChannelLayout* b), (a, b), -1)
QUILLO_FORWARD(AvUtil, int, av_channel_layout_copy, (AVChannelLayout * dst, const AVChannelLayout* src), (dst, src),
    AVERROR(ENOSYS))
QUILLO_FORWARD(AvUtil, void, av_channel_layout_default, (AVChannelLayout * layout, int channels), (layout, channels),
    QUILLO_NOTHING)
QUILLO_FORWARD(AvUtil, void, av_dict_free, (AVDictionary * *m), (m), QUILLO_NOTHING)
QUILLO_FORWARD(AvUtil, int, av_dict_set, (AVDictionary * *m, const char* key, const char* value, int flags),
    (m, key, value, flags), AVERROR(ENOSYS))
QUILLO_FORWARD(AvUtil, double, av_display_rotation_get, (const int32_t matrix[9]), (matrix), NAN)
QUILLO_FORWARD(AvUtil, void, av_display_rotation_set, (int32_t matrix[9], double angle), (matrix, angle), QUILLO_NOTHING)
QUILLO_FORWARD(AvUtil, AVFrame*, av_frame_alloc, (void), (), nullptr)
QUILLO_FORWARD(AvUtil, void, av_frame_free, (AVFrame * *frame), (frame), QUILLO_NOTHING)
QUILLO_FORWARD(AvUtil, int, av_frame_get_buffer, (AVFrame * frame, int align), (frame, align), AVERROR(ENOSYS))
QUILLO_FORWARD(AvUtil, int, av_frame_make_writable, (AVFrame * frame), (frame), AVERROR(ENOSYS))
QUILLO_FORWARD(AvUtil, void, av_frame_unref, (AVFrame * frame), (frame), QUILLO_NOTHING)
QUILLO_FORWARD(AvUtil, int, av_image_fill_linesizes, (int linesizes[4], enum AVPixelFormat format, int width),
    (linesizes, format, width), AVERROR(ENOSYS))
QUILLO_FORWARD(AvUtil, void, av_log_set_level, (int level), (level), QUILLO_NOTHING)
QUILLO_FORWARD(AvUtil, const AVPixFmtDescriptor*, av_pix_fmt_desc_get, (enum AVPixelFormat format), (format), nullptr)
QUILLO_FORWARD(AvUtil, int64_t, av_rescale_q, (int64_t a, AVRational b, AVRational c), (a, b, c), 0)
QUILLO_FORWARD(AvUtil, int64_t, av_rescale_q_rnd, (int64_t a, AVRational b, AVRational c, enum AVRounding r), (a, b, c, r), 0)
QUILLO_FORWARD(AvUtil, int, av_strerror, (int error, char* buffer, size_t size), (error, buffer, size),
    (size > 0 ? (buffer[0] = '\0', -1) : -1))

// libavcodec
QUILLO_FORWARD(AvCodec, AVPacket*, av_packet_alloc, (void), (), nullptr)
QUILLO_FORWARD(AvCodec, void, av_packet_free, (AVPacket * *packet), (packet), QUILLO_NOTHING)
QUILLO_FORWARD(AvCodec, void, av_packet_rescale_ts, (AVPacket * packet, AVRational from, AVRational to), (packet, from, to),
    QUILLO_NOTHING)
QUILLO_FORWARD(AvCodec, void, av_packet_unref, (AVPacket * packet), (packet), QUILLO_NOTHING)
QUILLO_FORWARD(AvCodec, AVCodecContext*, avcodec_alloc_context3, (const AVCodec* codec), (codec), nullptr)
QUILLO_FORWARD(AvCodec, const AVCodecDescriptor*, avcodec_descriptor_get, (enum AVCodecID id), (id), nullptr)
QUILLO_FORWARD(AvCodec, const AVCodec*, avcodec_find_decoder, (enum AVCodecID id), (id), nullptr)
QUILLO_FORWARD(AvCodec, const AVCodec*, avcodec_find_encoder, (enum AVCodecID id), (id), nullptr)
QUILLO_FORWARD(AvCodec, const AVCodec*, avcodec_find_encoder_by_name, (const char* name), (name), nullptr)
QUILLO_FORWARD(AvCodec, void, avcodec_free_context, (AVCodecContext * *context), (context), QUILLO_NOTHING)
QUILLO_FORWARD(AvCodec, const char*, avcodec_get_name, (enum AVCodecID id), (id), "unknown_codec")
QUILLO_FORWARD(AvCodec, int, avcodec_open2, (AVCodecContext * context, const AVCodec* codec, AVDictionary** options),
    (context, codec, options), AVERROR(ENOSYS))
QUILLO_FORWARD(AvCodec, AVCodecParameters*, avcodec_parameters_alloc, (void), (), nullptr)
QUILLO_FORWARD(AvCodec, int, avcodec_parameters_copy, (AVCodecParameters * dst, const AVCodecParameters* src), (dst, src),
    AVERROR(ENOSYS))
QUILLO_FORWARD(AvCodec, void, avcodec_parameters_free, (AVCodecParameters * *parameters), (parameters), QUILLO_NOTHING)
QUILLO_FORWARD(AvCodec, int, avcodec_parameters_from_context, (AVCodecParameters * parameters, const AVCodecContext* context),
    (parameters, context), AVERROR(ENOSYS))
QUILLO_FORWARD(AvCodec, int, avcodec_parameters_to_context, (AVCodecContext * context, const AVCodecParameters* parameters),
    (context, parameters), AVERROR(ENOSYS))
QUILLO_FORWARD(AvCodec, int, avcodec_receive_frame, (AVCodecContext * context, AVFrame* frame), (context, frame), AVERROR(ENOSYS))
QUILLO_FORWARD(AvCodec, int, avcodec_receive_packet, (AVCodecContext * context, AVPacket* packet), (context, packet),
    AVERROR(ENOSYS))
QUILLO_FORWARD(AvCodec, int, avcodec_send_frame, (AVCodecContext * context, const AVFrame* frame), (context, frame),
    AVERROR(ENOSYS))
QUILLO_FORWARD(AvCodec, int, avcodec_send_packet, (AVCodecContext * context, const AVPacket* packet), (context, packet),
    AVERROR(ENOSYS))

// libavformat
QUILLO_FORWARD(AvFormat, int, av_find_best_stream,
    (AVFormatContext * context, enum AVMediaType type, int wanted, int related, const AVCodec** decoder, int flags),
    (context, type, wanted, related, decoder, flags), AVERROR(ENOSYS))
QUILLO_FORWARD(AvFormat, int, av_interleaved_write_frame, (AVFormatContext * context, AVPacket* packet), (context, packet),
    AVERROR(ENOSYS))
QUILLO_FORWARD(AvFormat, int, av_read_frame, (AVFormatContext * context, AVPacket* packet), (context, packet), AVERROR(ENOSYS))
QUILLO_FORWARD(AvFormat, int, av_seek_frame, (AVFormatContext * context, int stream, int64_t timestamp, int flags),
    (context, stream, timestamp, flags), AVERROR(ENOSYS))
QUILLO_FORWARD(AvFormat, uint8_t*, av_stream_get_side_data,
    (const AVStream* stream, enum AVPacketSideDataType type, size_t* size), (stream, type, size), nullptr)
QUILLO_FORWARD(AvFormat, uint8_t*, av_stream_new_side_data, (AVStream * stream, enum AVPacketSideDataType type, size_t size),
    (stream, type, size), nullptr)
QUILLO_FORWARD(AvFormat, int, av_write_trailer, (AVFormatContext * context), (context), AVERROR(ENOSYS))
QUILLO_FORWARD(AvFormat, int, avformat_alloc_output_context2,
    (AVFormatContext * *context, const AVOutputFormat* format, const char* name, const char* file), (context, format, name, file),
    AVERROR(ENOSYS))
QUILLO_FORWARD(AvFormat, void, avformat_close_input, (AVFormatContext * *context), (context), QUILLO_NOTHING)
QUILLO_FORWARD(AvFormat, int, avformat_find_stream_info, (AVFormatContext * context, AVDictionary** options), (context, options),
    AVERROR(ENOSYS))
QUILLO_FORWARD(AvFormat, void, avformat_free_context, (AVFormatContext * context), (context), QUILLO_NOTHING)
QUILLO_FORWARD(AvFormat, AVStream*, avformat_new_stream, (AVFormatContext * context, const AVCodec* codec), (context, codec),
    nullptr)
QUILLO_FORWARD(AvFormat, int, avformat_open_input,
    (AVFormatContext * *context, const char* url, const AVInputFormat* format, AVDictionary** options),
    (context, url, format, options), AVERROR(ENOSYS))
QUILLO_FORWARD(AvFormat, int, avformat_query_codec, (const AVOutputFormat* format, enum AVCodecID id, int strict),
    (format, id, strict), AVERROR(ENOSYS))
QUILLO_FORWARD(AvFormat, int, avformat_write_header, (AVFormatContext * context, AVDictionary** options), (context, options),
    AVERROR(ENOSYS))
QUILLO_FORWARD(AvFormat, int, avio_closep, (AVIOContext * *context), (context), AVERROR(ENOSYS))
QUILLO_FORWARD(AvFormat, int, avio_open, (AVIOContext * *context, const char* url, int flags), (context, url, flags),
    AVERROR(ENOSYS))

// libswscale
QUILLO_FORWARD(SwScale, void, sws_freeContext, (struct SwsContext * context), (context), QUILLO_NOTHING)
QUILLO_FORWARD(SwScale, struct SwsContext*, sws_getCachedContext,
    (struct SwsContext * context, int srcW, int srcH, enum AVPixelFormat srcFormat, int dstW, int dstH,
        enum AVPixelFormat dstFormat, int flags, SwsFilter* srcFilter, SwsFilter* dstFilter, const double* param),
    (context, srcW, srcH, srcFormat, dstW, dstH, dstFormat, flags, srcFilter, dstFilter, param), nullptr)
QUILLO_FORWARD(SwScale, struct SwsContext*, sws_getContext,
    (int srcW, int srcH, enum AVPixelFormat srcFormat, int dstW, int dstH, enum AVPixelFormat dstFormat, int flags,
        SwsFilter* srcFilter, SwsFilter* dstFilter, const double* param),
    (srcW, srcH, srcFormat, dstW, dstH, dstFormat, flags, srcFilter, dstFilter, param), nullptr)
QUILLO_FORWARD(SwScale, int, sws_scale,
    (struct SwsContext * context, const uint8_t* const src[], const int srcStride[], int y, int h, uint8_t* const dst[],
        const int dstStride[]),
    (context, src, srcStride, y, h, dst, dstStride), AVERROR(ENOSYS))
