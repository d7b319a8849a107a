// Movies for the export tests, written with FFmpeg's libraries: a target picture (a red centre
// square inside a green square on blue) with a 16-bit PCM tone, and a reader that decodes every
// frame of a movie into RGB for probing. Header-only, for the media test program.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/display.h>
#include <libswscale/swscale.h>
}

namespace testing_support::media {

// Makes small MOV files with known colours and sound, and reads movies back so that tests can
// check what became of them. writeTargetMovie asks zoneAt for the colour at each place, encodes
// the pictures as MPEG-4 and adds a generated PCM signal, as TargetMovie sets it. decodeFrames
// returns DecodedFrame values whose zone() answers with the same Zone names, so a test can compare
// colours by place. audioBytes returns the stored packets for comparing sound byte for byte. The
// writer and the readers share nothing but the file at the given path.
struct TargetMovie {
    int width = 320;
    int height = 180;
    int frames = 30;   // at 30 fps
    int rotation = 0;  // clockwise degrees, as a phone writes the display matrix
    bool sound = true; // 44.1 kHz mono PCM
    int sampleRate = 44100;
};

// Red centre (a quarter of each side), green around it (half of each side), a white mark in the
// top-left corner (an eighth of each side), blue elsewhere.
enum class Zone { Red, Green, Blue, White };
inline Zone zoneAt(double x, double y, double w, double h)
{
    if (x < w / 8 && y < h / 8)
        return Zone::White;
    // The half pixel measures from pixel centres, which keeps the squares symmetric. At width 320,
    // x = 120 gives |120.5 - 160| / 320 = 0.123, red, while x = 119 gives 0.127, green. Red lies
    // inside green, so it is tested first.
    double const dx = std::abs(x + 0.5 - w / 2) / w, dy = std::abs(y + 0.5 - h / 2) / h;
    if (dx < 0.125 && dy < 0.125)
        return Zone::Red;
    if (dx < 0.25 && dy < 0.25)
        return Zone::Green;
    return Zone::Blue;
}

// Writes the movie; a failure fails the calling test.
inline void writeTargetMovie(std::string const& path, TargetMovie const& m)
{
    AVFormatContext* output = nullptr;
    ASSERT_GE(avformat_alloc_output_context2(&output, nullptr, "mov", path.c_str()), 0);
    AVCodec const* codec = avcodec_find_encoder(AV_CODEC_ID_MPEG4);
    ASSERT_NE(codec, nullptr);
    AVStream* stream = avformat_new_stream(output, nullptr);
    AVCodecContext* encoder = avcodec_alloc_context3(codec);
    encoder->width = m.width;
    encoder->height = m.height;
    encoder->time_base = { 1, 30 };
    encoder->framerate = { 30, 1 };
    encoder->pix_fmt = AV_PIX_FMT_YUV420P;
    encoder->gop_size = 10;
    // A fixed low quantizer keeps the flat colours close to what was drawn, so zone() can still
    // tell them apart.
    encoder->qmin = encoder->qmax = 2;
    // The flag moves the codec headers from the packets into extradata. It has to be set before
    // avcodec_open2, and the parameters are copied after the opening so that they include those
    // headers.
    if (output->oformat->flags & AVFMT_GLOBALHEADER)
        encoder->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    ASSERT_GE(avcodec_open2(encoder, codec, nullptr), 0);
    ASSERT_GE(avcodec_parameters_from_context(stream->codecpar, encoder), 0);
    stream->time_base = encoder->time_base;
    // The matrix only marks the stream as turned; the pixels are written unturned. It has to be
    // attached before the header is written.
    if (m.rotation) {
        auto* matrix = reinterpret_cast<int32_t*>(
            av_stream_new_side_data(stream, AV_PKT_DATA_DISPLAYMATRIX, 9 * sizeof(int32_t)));
        ASSERT_NE(matrix, nullptr);
        av_display_rotation_set(matrix, m.rotation); // as the other movie fixtures write it
    }
    AVCodecContext* sound = nullptr;
    AVStream* soundStream = nullptr;
    if (m.sound) {
        AVCodec const* pcm = avcodec_find_encoder(AV_CODEC_ID_PCM_S16LE);
        ASSERT_NE(pcm, nullptr);
        sound = avcodec_alloc_context3(pcm);
        sound->sample_fmt = AV_SAMPLE_FMT_S16;
        sound->sample_rate = m.sampleRate;
        av_channel_layout_default(&sound->ch_layout, 1);
        sound->time_base = { 1, m.sampleRate };
        ASSERT_GE(avcodec_open2(sound, pcm, nullptr), 0);
        soundStream = avformat_new_stream(output, nullptr);
        ASSERT_GE(avcodec_parameters_from_context(soundStream->codecpar, sound), 0);
        soundStream->time_base = sound->time_base;
    }
    ASSERT_GE(avio_open(&output->pb, path.c_str(), AVIO_FLAG_WRITE), 0);
    ASSERT_GE(avformat_write_header(output, nullptr), 0);

    AVPacket* packet = av_packet_alloc();
    // Writes the packets the encoder has ready and stops when it wants more input or has ended.
    // Times go into the stream's own time base, which the muxer may have changed while writing the
    // header.
    auto drain = [&](AVCodecContext* c, AVStream* s) {
        while (avcodec_receive_packet(c, packet) == 0) {
            if (c == encoder)
                packet->duration = 1;
            av_packet_rescale_ts(packet, c->time_base, s->time_base);
            packet->stream_index = s->index;
            // The muxer takes over the packet's data and leaves the packet blank, so it can be
            // filled again without an unref.
            av_interleaved_write_frame(output, packet);
        }
    };
    AVFrame* frame = av_frame_alloc();
    frame->format = encoder->pix_fmt;
    frame->width = m.width;
    frame->height = m.height;
    ASSERT_GE(av_frame_get_buffer(frame, 0), 0);
    AVFrame* samples = nullptr;
    if (sound) {
        samples = av_frame_alloc();
        samples->format = sound->sample_fmt;
        samples->sample_rate = sound->sample_rate;
        av_channel_layout_copy(&samples->ch_layout, &sound->ch_layout);
        samples->nb_samples = 1024;
        ASSERT_GE(av_frame_get_buffer(samples, 0), 0);
    }
    std::int64_t written = 0;
    for (int i = 0; i < m.frames; ++i) {
        // The encoder may still hold the last picture's buffer; if so, this gives the frame a new
        // one before the pixels are rewritten.
        av_frame_make_writable(frame);
        for (int y = 0; y < m.height; ++y)
            for (int x = 0; x < m.width; ++x) {
                Zone const z = zoneAt(x, y, m.width, m.height);
                frame->data[0][y * frame->linesize[0] + x] = z == Zone::White
                    ? 235
                    : (z == Zone::Red ? 81 : (z == Zone::Green ? 145 : 41));
            }
        // Chroma has half the resolution each way, so a sample takes the zone of the top-left
        // pixel of its 2 x 2 block: chroma x = 60 looks up x = 120. The halves round down, so
        // width and height need to be even.
        for (int y = 0; y < m.height / 2; ++y)
            for (int x = 0; x < m.width / 2; ++x) {
                Zone const z = zoneAt(2 * x, 2 * y, m.width, m.height);
                frame->data[1][y * frame->linesize[1] + x] = z == Zone::White
                    ? 128
                    : (z == Zone::Red ? 90 : (z == Zone::Green ? 54 : 240));
                frame->data[2][y * frame->linesize[2] + x] = z == Zone::White
                    ? 128
                    : (z == Zone::Red ? 240 : (z == Zone::Green ? 34 : 110));
            }
        frame->pts = i;
        avcodec_send_frame(encoder, frame);
        drain(encoder, stream);
        // Sound is added in whole blocks that never run past the end of the current picture. At
        // 44100 Hz the limit after frame 0 is 1470 samples, so one block goes out; after frame 2
        // it is 4410, and the third and fourth follow. Thirty frames get 43 blocks, 44032 samples,
        // slightly less than the second of video.
        while (sound && written + 1024 <= std::int64_t(i + 1) * m.sampleRate / 30) {
            av_frame_make_writable(samples);
            auto* s = reinterpret_cast<std::int16_t*>(samples->data[0]);
            // A sawtooth from -3000 to 2999, computed from the running sample number so that it
            // continues across blocks and lost or moved sound shows in a byte comparison.
            for (int k = 0; k < 1024; ++k)
                s[k] = std::int16_t(((written + k) * 37) % 6000 - 3000);
            samples->pts = written;
            written += 1024;
            avcodec_send_frame(sound, samples);
            drain(sound, soundStream);
        }
    }
    // A null frame announces the end of input, so that the drain also gets packets the encoder
    // held back.
    avcodec_send_frame(encoder, nullptr);
    drain(encoder, stream);
    if (sound) {
        avcodec_send_frame(sound, nullptr);
        drain(sound, soundStream);
    }
    // The trailer is still written to the file, so it has to come before the close.
    av_write_trailer(output);
    avio_closep(&output->pb);
    av_packet_free(&packet);
    av_frame_free(&frame);
    av_frame_free(&samples);
    avcodec_free_context(&encoder);
    avcodec_free_context(&sound);
    avformat_free_context(output);
}

struct DecodedFrame {
    double seconds = 0;
    int width = 0, height = 0;
    std::vector<std::uint8_t> rgb; // rows of 3 x width bytes
    struct Rgb {
        int r, g, b;
    };
    Rgb at(int x, int y) const
    {
        // Rows have no padding: (2, 1) at width 320 starts at byte (320 + 2) * 3 = 966. The
        // coordinates are not checked and must lie inside the picture.
        auto const* p = rgb.data() + (std::size_t(y) * width + x) * 3;
        return { p[0], p[1], p[2] };
    }
    Zone zone(int x, int y) const
    {
        // The limits leave room for coding loss. Blue is the fallback, so a colour that fits no
        // other zone, such as black, also comes back as Blue.
        Rgb c = at(x, y);
        if (c.r > 200 && c.g > 200 && c.b > 200)
            return Zone::White;
        if (c.r > 150 && c.g < 100 && c.b < 100)
            return Zone::Red;
        if (c.g > 150 && c.r < 100 && c.b < 100)
            return Zone::Green;
        return Zone::Blue;
    }
};

// Every frame of the movie's video, decoded to RGB (empty when it cannot be read).
inline std::vector<DecodedFrame> decodeFrames(std::string const& path)
{
    std::vector<DecodedFrame> frames;
    AVFormatContext* input = nullptr;
    if (avformat_open_input(&input, path.c_str(), nullptr, nullptr) < 0)
        return frames;
    avformat_find_stream_info(input, nullptr);
    int const index = av_find_best_stream(input, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (index >= 0) {
        // Frames come out as stored; a display matrix on the stream is not applied.
        AVStream* stream = input->streams[index];
        AVCodecContext* decoder = avcodec_alloc_context3(avcodec_find_decoder(stream->codecpar->codec_id));
        avcodec_parameters_to_context(decoder, stream->codecpar);
        avcodec_open2(decoder, decoder->codec, nullptr);
        AVPacket* packet = av_packet_alloc();
        AVFrame* frame = av_frame_alloc();
        auto receive = [&] {
            while (avcodec_receive_frame(decoder, frame) == 0) {
                DecodedFrame out;
                // The timestamp counts in the stream's time base: 300 at 1/600 is 0.5 s.
                out.seconds = double(frame->best_effort_timestamp) * av_q2d(stream->time_base);
                out.width = frame->width;
                out.height = frame->height;
                out.rgb.resize(std::size_t(out.width) * out.height * 3);
                // The size stays the same, so only the pixel format changes.
                SwsContext* sws = sws_getContext(frame->width, frame->height, AVPixelFormat(frame->format), frame->width,
                    frame->height, AV_PIX_FMT_RGB24, SWS_POINT, nullptr, nullptr, nullptr);
                std::uint8_t* dst[1] = { out.rgb.data() };
                int strides[1] = { out.width * 3 };
                sws_scale(sws, frame->data, frame->linesize, 0, frame->height, dst, strides);
                sws_freeContext(sws);
                frames.push_back(std::move(out));
            }
        };
        while (av_read_frame(input, packet) >= 0) {
            if (packet->stream_index == index) {
                avcodec_send_packet(decoder, packet);
                receive();
            }
            av_packet_unref(packet);
        }
        // A null packet flushes the decoder; without it, frames it still holds would be missing
        // from the count.
        avcodec_send_packet(decoder, nullptr);
        receive();
        av_frame_free(&frame);
        av_packet_free(&packet);
        avcodec_free_context(&decoder);
    }
    avformat_close_input(&input);
    return frames;
}

// The audio track's packets, concatenated (empty without one).
inline std::vector<std::uint8_t> audioBytes(std::string const& path)
{
    // Nothing is decoded, and packet borders vanish in the joining, so tracks cut into packets
    // differently still compare equal when their bytes agree.
    std::vector<std::uint8_t> bytes;
    AVFormatContext* input = nullptr;
    if (avformat_open_input(&input, path.c_str(), nullptr, nullptr) < 0)
        return bytes;
    avformat_find_stream_info(input, nullptr);
    int const index = av_find_best_stream(input, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
    AVPacket* packet = av_packet_alloc();
    while (index >= 0 && av_read_frame(input, packet) >= 0) {
        if (packet->stream_index == index)
            bytes.insert(bytes.end(), packet->data, packet->data + packet->size);
        av_packet_unref(packet);
    }
    av_packet_free(&packet);
    avformat_close_input(&input);
    return bytes;
}

} // namespace testing_support::media
