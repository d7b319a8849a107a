/*
 * Writes captured pixel buffers to a QuickTime movie through FFmpeg, with an optional synthetic
 * mono sound track. Creation sets up the encoders, the streams and the reusable frames, then opens
 * the file and writes its header. Each added frame is converted to YUV, encoded and written, after
 * which sound is generated up to that frame's end. Finishing flushes the encoders, writes the
 * trailer and closes the file, and no frame is accepted afterwards. The FFmpeg objects live in one
 * state struct whose destructor frees whatever exists, so creation can stop at any step.
 */
#include "platform/capture/MovieEncoder.h"

#include <cmath>
#include <cstring>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/display.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

#include "platform/foundation/Files.h"

namespace capture {

using foundation::Error;
using foundation::Result;

namespace {

// Keeps FFmpeg's negative code as the error code and appends its text to the message. The buffer
// starts zeroed, so it is a valid string in any case.
Error avError(std::string const& what, int code)
{
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return Error::make("ffmpeg", code, what + ": " + text);
}

} // namespace

struct MovieEncoder::State {
    std::string path;
    MovieSettings settings;
    AVFormatContext* output = nullptr;
    AVStream* videoStream = nullptr;
    AVStream* audioStream = nullptr;
    AVCodecContext* video = nullptr;
    AVCodecContext* audio = nullptr;
    AVFrame* picture = nullptr;
    AVFrame* sound = nullptr;
    AVPacket* packet = nullptr;
    SwsContext* scaler = nullptr;
    // Kept between frames so that mirroring does not allocate a new buffer each time.
    std::vector<std::uint8_t> mirrored;
    // Also the timestamp of the next sound chunk, since the audio time base is one sample.
    std::int64_t audioSamples = 0; // written so far
    // Starts at -1 so that index 0 counts as new.
    std::int64_t lastIndex = -1;
    bool headerWritten = false;
    bool finished = false;

    ~State()
    {
        // finish() closes the file itself, so this covers a recording dropped before that. Such a
        // file gets no trailer, and a QuickTime movie cannot normally be played without it.
        if (output && output->pb && !finished)
            avio_closep(&output->pb);
        sws_freeContext(scaler);
        av_packet_free(&packet);
        av_frame_free(&picture);
        av_frame_free(&sound);
        avcodec_free_context(&video);
        avcodec_free_context(&audio);
        // The streams belong to the output context and are freed with it, so they have no release
        // of their own.
        avformat_free_context(output);
    }

    // Writes out the packets the encoder has ready. EAGAIN means it wants more input and EOF that
    // a flush is complete; both are normal ends here.
    Result<void> drain(AVCodecContext* codec, AVStream* stream)
    {
        for (;;) {
            int const r = avcodec_receive_packet(codec, packet);
            if (r == AVERROR(EAGAIN) || r == AVERROR_EOF)
                return {};
            if (r < 0)
                return avError("cannot encode " + path, r);
            // The encoder counts in frames or samples, but writing the header may give the stream
            // a finer unit. With 30 frames per second and a stream unit of 1/15360 second,
            // timestamp 3 becomes 1536.
            av_packet_rescale_ts(packet, codec->time_base, stream->time_base);
            packet->stream_index = stream->index;
            // Takes over the packet's data and leaves the packet blank, so the same one serves the
            // next round. It may hold packets back to put both streams in time order.
            int const w = av_interleaved_write_frame(output, packet);
            if (w < 0)
                return avError("cannot write " + path, w);
        }
    }

    // The microphone: a quiet 440 Hz tone with a little noise, up to the video's time.
    Result<void> writeAudioUntil(double seconds)
    {
        if (!audio)
            return {};
        std::int64_t const target = std::int64_t(std::llround(seconds * settings.audioSampleRate));
        int const chunk = audio->frame_size > 0 ? audio->frame_size : 1024;
        // Only whole chunks are written, so sound trails the target by less than one chunk. At
        // 44100 Hz, 30 frames per second and chunks of 1024, the first frame's target is 1470 and
        // gives one chunk; the second's is 2940 and brings the total to 2048. finish() does not
        // fill the remainder.
        while (audioSamples + chunk <= target) {
            // The encoder may still hold a reference to the previous chunk; this gives the frame
            // its own buffer before it is overwritten.
            if (int r = av_frame_make_writable(sound); r < 0)
                return avError("cannot make audio for " + path, r);
            auto* samples = reinterpret_cast<std::int16_t*>(sound->data[0]);
            std::uint32_t noise = std::uint32_t(audioSamples) * 2654435761u;
            for (int i = 0; i < chunk; ++i) {
                // Time comes from the absolute sample number, so the tone runs on across chunks
                // without a jump.
                double const t = double(audioSamples + i) / settings.audioSampleRate;
                noise = noise * 1664525u + 1013904223u;
                // The top eight bits less 128 give noise from -128 to 127, so a sample stays
                // within about 3130 either way and cannot overflow 16 bits.
                samples[i] = std::int16_t(3000 * std::sin(2 * 3.14159265358979 * 440 * t) + int(noise >> 24) - 128);
            }
            sound->nb_samples = chunk;
            sound->pts = audioSamples;
            audioSamples += chunk;
            if (int r = avcodec_send_frame(audio, sound); r < 0)
                return avError("cannot encode audio for " + path, r);
            TRY(drain(audio, audioStream));
        }
        return {};
    }
};

Result<std::unique_ptr<MovieEncoder>> MovieEncoder::create(std::string const& path, MovieSettings const& settings)
{
    if (settings.width <= 0 || settings.height <= 0 || settings.frameRate <= 0)
        return Error::make("capture", 1, "cannot record " + path + ": no picture size");
    std::unique_ptr<MovieEncoder> encoder(new MovieEncoder);
    encoder->m_state = std::make_unique<State>();
    State& s = *encoder->m_state;
    s.path = path;
    s.settings = settings;

    if (int r = avformat_alloc_output_context2(&s.output, nullptr, "mov", path.c_str()); r < 0)
        return avError("cannot record " + path, r);

    AVCodec const* codec = avcodec_find_encoder_by_name("libx264");
    if (!codec)
        codec = avcodec_find_encoder(AV_CODEC_ID_MPEG4);
    if (!codec)
        return Error::make("capture", 2, "cannot record " + path + ": no video encoder");
    encoder->m_codecName = codec->name;
    s.video = avcodec_alloc_context3(codec);
    // 4:2:0 colour halves both dimensions, so they must be even: a width of 853 is recorded as
    // 852.
    s.video->width = settings.width & ~1;
    s.video->height = settings.height & ~1;
    // One tick per frame, which lets addFrame() use the frame index directly as the timestamp.
    s.video->time_base = { 1, settings.frameRate };
    s.video->framerate = { settings.frameRate, 1 };
    s.video->pix_fmt = AV_PIX_FMT_YUV420P;
    s.video->gop_size = settings.frameRate;
    // The container stores the codec's headers once, outside the packets. The flag only works if
    // it is set before the encoder is opened.
    if (s.output->oformat->flags & AVFMT_GLOBALHEADER)
        s.video->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    AVDictionary* options = nullptr;
    if (encoder->m_codecName == "libx264") {
        av_dict_set(&options, "preset", "veryfast", 0);
        av_dict_set(&options, "crf", "23", 0);
        av_dict_set(&options, "threads", "2", 0);
    } else {
        // The fallback encoder gets a bit rate from the picture size: 640 by 480 at 30 frames per
        // second gives 2,304,000 bits per second.
        s.video->bit_rate = std::int64_t(settings.width) * settings.height * settings.frameRate / 4;
    }
    int r = avcodec_open2(s.video, codec, &options);
    // Opening leaves unused options in the dictionary, so it is freed before the result is
    // checked.
    av_dict_free(&options);
    if (r < 0)
        return avError("cannot open the video encoder for " + path, r);
    s.videoStream = avformat_new_stream(s.output, nullptr);
    if (!s.videoStream)
        return Error::make("capture", 3, "cannot record " + path + ": no stream");
    // Must follow the opening of the encoder, which is what fills in the headers copied here.
    if (r = avcodec_parameters_from_context(s.videoStream->codecpar, s.video); r < 0)
        return avError("cannot record " + path, r);
    s.videoStream->time_base = s.video->time_base;
    if (settings.rotation % 360) {
        auto* matrix = reinterpret_cast<std::int32_t*>(
            av_stream_new_side_data(s.videoStream, AV_PKT_DATA_DISPLAYMATRIX, 9 * sizeof(std::int32_t)));
        if (!matrix)
            return Error::make("capture", 4, "cannot record " + path + ": no room for the orientation");
        // The matrix that shows the picture turned clockwise, as phones write it.
        av_display_rotation_set(matrix, double(settings.rotation));
    }

    if (settings.audioSampleRate > 0) {
        AVCodec const* pcm = avcodec_find_encoder(AV_CODEC_ID_PCM_S16LE);
        if (!pcm)
            return Error::make("capture", 2, "cannot record " + path + ": no audio encoder");
        s.audio = avcodec_alloc_context3(pcm);
        s.audio->sample_fmt = AV_SAMPLE_FMT_S16;
        s.audio->sample_rate = settings.audioSampleRate;
        // One channel, matching writeAudioUntil(), which fills one 16-bit value per sample time.
        av_channel_layout_default(&s.audio->ch_layout, 1);
        s.audio->time_base = { 1, settings.audioSampleRate };
        if (r = avcodec_open2(s.audio, pcm, nullptr); r < 0)
            return avError("cannot open the audio encoder for " + path, r);
        s.audioStream = avformat_new_stream(s.output, nullptr);
        if (!s.audioStream)
            return Error::make("capture", 3, "cannot record " + path + ": no stream");
        if (r = avcodec_parameters_from_context(s.audioStream->codecpar, s.audio); r < 0)
            return avError("cannot record " + path, r);
        s.audioStream->time_base = s.audio->time_base;
        s.sound = av_frame_alloc();
        s.sound->format = s.audio->sample_fmt;
        s.sound->sample_rate = s.audio->sample_rate;
        av_channel_layout_copy(&s.sound->ch_layout, &s.audio->ch_layout);
        // Must stay the same as the chunk in writeAudioUntil(), which writes that many samples
        // into this buffer. PCM reports a frame size of 0, so it is 1024.
        s.sound->nb_samples = s.audio->frame_size > 0 ? s.audio->frame_size : 1024;
        if (r = av_frame_get_buffer(s.sound, 0); r < 0)
            return avError("cannot record " + path, r);
    }

    s.picture = av_frame_alloc();
    s.picture->format = s.video->pix_fmt;
    s.picture->width = s.video->width;
    s.picture->height = s.video->height;
    if (r = av_frame_get_buffer(s.picture, 0); r < 0)
        return avError("cannot record " + path, r);
    s.packet = av_packet_alloc();
    // Both sizes are equal, so this converts colour only and never scales.
    s.scaler = sws_getContext(s.video->width, s.video->height, AV_PIX_FMT_BGRA, s.video->width, s.video->height,
        AV_PIX_FMT_YUV420P, SWS_BILINEAR, nullptr, nullptr, nullptr);
    if (!s.scaler)
        return Error::make("capture", 5, "cannot record " + path + ": no colour conversion");

    (void)foundation::removeItem(path); // the file is replaced
    // The path is touched only after the encoders and buffers are ready, so an earlier failure
    // leaves an existing file in place.
    if (r = avio_open(&s.output->pb, path.c_str(), AVIO_FLAG_WRITE); r < 0)
        return avError("cannot create " + path, r);
    // Both streams must exist by now, and their time bases are final only after this call.
    if (r = avformat_write_header(s.output, nullptr); r < 0)
        return avError("cannot write " + path, r);
    s.headerWritten = true;
    return encoder;
}

MovieEncoder::~MovieEncoder() = default;

Result<void> MovieEncoder::addFrame(PixelBuffer const& buffer, std::int64_t index)
{
    State& s = *m_state;
    if (s.finished)
        return Error::make("capture", 6, "cannot add a frame to " + s.path + ": finished");
    // A larger buffer is accepted, and its top left part of the encoder's size is recorded.
    if (buffer.width() < s.video->width || buffer.height() < s.video->height)
        return Error::make("capture", 7, "cannot add a frame to " + s.path + ": wrong size");
    if (index <= s.lastIndex)
        return {}; // a frame for a time already written
    // Set before encoding, so an index that fails is not tried again. Gaps are allowed: after 0
    // and 1, index 4 leaves picture 1 on show until then.
    s.lastIndex = index;

    std::uint8_t const* pixels = buffer.baseAddress();
    int stride = int(buffer.bytesPerRow());
    if (s.settings.mirror) {
        // The copy keeps the source's stride, padding included, so the conversion below reads
        // either buffer the same way. In a row four pixels wide, the first output pixel is input
        // pixel 3.
        s.mirrored.resize(std::size_t(stride) * buffer.height());
        for (int y = 0; y < buffer.height(); ++y) {
            auto const* in = reinterpret_cast<std::uint32_t const*>(pixels + std::size_t(y) * stride);
            auto* out = reinterpret_cast<std::uint32_t*>(s.mirrored.data() + std::size_t(y) * stride);
            for (int x = 0; x < buffer.width(); ++x)
                out[x] = in[buffer.width() - 1 - x];
        }
        pixels = s.mirrored.data();
    }
    if (int r = av_frame_make_writable(s.picture); r < 0)
        return avError("cannot record " + s.path, r);
    std::uint8_t const* planes[1] = { pixels };
    int const strides[1] = { stride };
    sws_scale(s.scaler, planes, strides, 0, s.video->height, s.picture->data, s.picture->linesize);
    s.picture->pts = index;
    if (int r = avcodec_send_frame(s.video, s.picture); r < 0)
        return avError("cannot encode " + s.path, r);
    TRY(s.drain(s.video, s.videoStream));
    // The end of this frame, not its start: index 29 at 30 frames per second asks for sound up to
    // 1.0 second.
    return s.writeAudioUntil(double(index + 1) / s.settings.frameRate);
}

Result<void> MovieEncoder::finish()
{
    State& s = *m_state;
    if (s.finished)
        return {};
    // Set before any step can fail, so a second call returns success without repeating the work,
    // even if the first reported an error.
    s.finished = true;
    Result<void> result;
    // A null frame starts the flush; the encoder then releases the pictures it was holding back,
    // and drain() runs until EOF.
    if (int r = avcodec_send_frame(s.video, nullptr); r < 0)
        result = avError("cannot finish " + s.path, r);
    if (result.has_value())
        result = s.drain(s.video, s.videoStream);
    if (result.has_value() && s.audio) {
        avcodec_send_frame(s.audio, nullptr);
        result = s.drain(s.audio, s.audioStream);
    }
    if (result.has_value())
        if (int r = av_write_trailer(s.output); r < 0)
            result = avError("cannot finish " + s.path, r);
    // The file is closed even after a failure, and the first error is the one reported.
    if (int r = avio_closep(&s.output->pb); r < 0 && result.has_value())
        result = avError("cannot close " + s.path, r);
    return result;
}

} // namespace capture
