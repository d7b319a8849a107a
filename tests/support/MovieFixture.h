// Small QuickTime movies written by the tests with FFmpeg's own libraries (MPEG-4 part 2 video,
// 25 fps, flat frames), for the movie facts and the photo store's movie previews. Header-only:
// the test programs that include it link the media module, which brings FFmpeg.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/display.h>
}

#include "platform/foundation/Files.h"

namespace testing_support {

struct MovieFrames {
    int width = 64;
    int height = 48;
    int frames = 10;
    int rotation = 0;   // clockwise degrees, written as the track's display matrix as a phone does
    int firstY = 81;    // luma of the first frame; later frames have 200
    int firstTopY = -1; // when set, the first frame's top quarter has this luma
    int u = 128;        // chroma of every frame (Y 81, U 90, V 240 is pure red)
    int v = 128;
};

// Writes the movie (creating its folder); a failure fails the calling test.
inline void writeMovie(std::string const& path, MovieFrames const& m)
{
    (void)foundation::createDirectory(foundation::deletingLastPathComponent(path));
    AVFormatContext* output = nullptr;
    ASSERT_GE(avformat_alloc_output_context2(&output, nullptr, "mov", path.c_str()), 0);
    AVCodec const* codec = avcodec_find_encoder(AV_CODEC_ID_MPEG4);
    ASSERT_NE(codec, nullptr);
    AVStream* stream = avformat_new_stream(output, nullptr);
    AVCodecContext* encoder = avcodec_alloc_context3(codec);
    encoder->width = m.width;
    encoder->height = m.height;
    encoder->time_base = { 1, 25 };
    encoder->framerate = { 25, 1 };
    encoder->pix_fmt = AV_PIX_FMT_YUV420P;
    encoder->gop_size = 5;
    encoder->qmin = encoder->qmax = 2;
    if (output->oformat->flags & AVFMT_GLOBALHEADER)
        encoder->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    ASSERT_GE(avcodec_open2(encoder, codec, nullptr), 0);
    ASSERT_GE(avcodec_parameters_from_context(stream->codecpar, encoder), 0);
    stream->time_base = encoder->time_base;
    if (m.rotation) {
        auto* matrix = reinterpret_cast<int32_t*>(
            av_stream_new_side_data(stream, AV_PKT_DATA_DISPLAYMATRIX, 9 * sizeof(int32_t)));
        ASSERT_NE(matrix, nullptr);
        av_display_rotation_set(matrix, m.rotation);
    }
    ASSERT_GE(avio_open(&output->pb, path.c_str(), AVIO_FLAG_WRITE), 0);
    ASSERT_GE(avformat_write_header(output, nullptr), 0);

    AVFrame* frame = av_frame_alloc();
    frame->format = encoder->pix_fmt;
    frame->width = m.width;
    frame->height = m.height;
    ASSERT_GE(av_frame_get_buffer(frame, 0), 0);
    AVPacket* packet = av_packet_alloc();
    auto drain = [&] {
        while (avcodec_receive_packet(encoder, packet) == 0) {
            packet->duration = 1;
            av_packet_rescale_ts(packet, encoder->time_base, stream->time_base);
            packet->stream_index = stream->index;
            av_interleaved_write_frame(output, packet);
        }
    };
    for (int i = 0; i < m.frames; ++i) {
        av_frame_make_writable(frame);
        int y = i == 0 ? m.firstY : 200;
        for (int row = 0; row < m.height; ++row) {
            int luma = i == 0 && m.firstTopY >= 0 && row < m.height / 4 ? m.firstTopY : y;
            std::memset(frame->data[0] + row * frame->linesize[0], luma, static_cast<std::size_t>(m.width));
        }
        for (int row = 0; row < m.height / 2; ++row) {
            std::memset(frame->data[1] + row * frame->linesize[1], m.u, static_cast<std::size_t>(m.width / 2));
            std::memset(frame->data[2] + row * frame->linesize[2], m.v, static_cast<std::size_t>(m.width / 2));
        }
        frame->pts = i;
        avcodec_send_frame(encoder, frame);
        drain();
    }
    avcodec_send_frame(encoder, nullptr);
    drain();
    av_write_trailer(output);
    avio_closep(&output->pb);
    av_packet_free(&packet);
    av_frame_free(&frame);
    avcodec_free_context(&encoder);
    avformat_free_context(output);
}

} // namespace testing_support
