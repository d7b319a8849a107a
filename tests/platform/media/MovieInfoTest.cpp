// Movie facts of small QuickTime files encoded here with FFmpeg's own libraries (MPEG-4 part 2
// video), and the files that must fail cleanly.
#include "platform/media/MovieInfo.h"

#include <cmath>

#include <gtest/gtest.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/display.h>
}

#include "platform/foundation/Files.h"
#include "platform/foundation/Log.h"
#include "tests/support/TestSupport.h"

namespace {

// Writes `frames` frames of w × h at 25 fps, each a flat colour given as Y, U, V; the first frame
// has `firstY`. A rotation (clockwise degrees) goes in as the display matrix's angle: the mov
// muxer then writes the track matrix a phone writes (0, 1, -1, 0 for a quarter turn clockwise).
void writeMovie(std::string const& path, int w, int h, int frames, int rotation, int firstY = 81)
{
    AVFormatContext* output = nullptr;
    ASSERT_GE(avformat_alloc_output_context2(&output, nullptr, "mov", path.c_str()), 0);
    AVCodec const* codec = avcodec_find_encoder(AV_CODEC_ID_MPEG4);
    ASSERT_NE(codec, nullptr);
    AVStream* stream = avformat_new_stream(output, nullptr);
    AVCodecContext* encoder = avcodec_alloc_context3(codec);
    encoder->width = w;
    encoder->height = h;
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
    if (rotation) {
        auto* matrix = reinterpret_cast<int32_t*>(av_stream_new_side_data(stream, AV_PKT_DATA_DISPLAYMATRIX, 9 * sizeof(int32_t)));
        av_display_rotation_set(matrix, rotation);
    }
    ASSERT_GE(avio_open(&output->pb, path.c_str(), AVIO_FLAG_WRITE), 0);
    ASSERT_GE(avformat_write_header(output, nullptr), 0);

    AVFrame* frame = av_frame_alloc();
    frame->format = encoder->pix_fmt;
    frame->width = w;
    frame->height = h;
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
    for (int i = 0; i < frames; ++i) {
        av_frame_make_writable(frame);
        int y = i == 0 ? firstY : 200;
        for (int row = 0; row < h; ++row)
            memset(frame->data[0] + row * frame->linesize[0], y, static_cast<size_t>(w));
        for (int row = 0; row < h / 2; ++row) {
            memset(frame->data[1] + row * frame->linesize[1], 90, static_cast<size_t>(w / 2));
            memset(frame->data[2] + row * frame->linesize[2], 240, static_cast<size_t>(w / 2));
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

class MovieInfoTest : public ::testing::Test {
protected:
    testing_support::TempHome home;
    std::string pathFor(std::string const& name) const { return foundation::joinPath(home.temporary(), name); }
};

} // namespace

TEST_F(MovieInfoTest, ReadsDurationSizeAndFirstFrame)
{
    auto path = pathFor("clip.mov");
    writeMovie(path, 64, 48, 10, 0);
    auto info = media::MovieInfo::open(path);
    ASSERT_TRUE(info.has_value()) << info.error().message;
    EXPECT_NEAR(info->duration(), 0.4, 0.01);
    EXPECT_EQ(info->naturalSize(), (geometry::Size { 64, 48 }));
    EXPECT_EQ(info->rotation(), 0);

    auto frame = info->firstFrame();
    ASSERT_TRUE(frame.has_value()) << frame.error().message;
    EXPECT_EQ(frame->width, 64);
    EXPECT_EQ(frame->height, 48);
    ASSERT_EQ(frame->rgba.size(), 64u * 48 * 4);
    // Y 81, U 90, V 240 is pure red in BT.601 studio range; the first frame, not a later one.
    for (std::size_t probe : { std::size_t(0), std::size_t((24 * 64 + 32) * 4), frame->rgba.size() - 4 }) {
        EXPECT_NEAR(frame->rgba[probe + 0], 255, 12) << probe;
        EXPECT_NEAR(frame->rgba[probe + 1], 0, 12) << probe;
        EXPECT_NEAR(frame->rgba[probe + 2], 0, 12) << probe;
        EXPECT_EQ(frame->rgba[probe + 3], 255) << probe;
    }
}

TEST_F(MovieInfoTest, RotationBecomesThePreferredTransform)
{
    const struct {
        int rotation;
        geometry::AffineTransform transform;
    } kCases[] = {
        { 0, { 1, 0, 0, 1, 0, 0 } },
        { 90, { 0, 1, -1, 0, 48, 0 } },
        { 180, { -1, 0, 0, -1, 64, 48 } },
        { 270, { 0, -1, 1, 0, 0, 64 } },
    };
    for (auto const& c : kCases) {
        auto path = pathFor("turned" + std::to_string(c.rotation) + ".mov");
        writeMovie(path, 64, 48, 3, c.rotation);
        auto info = media::MovieInfo::open(path);
        ASSERT_TRUE(info.has_value()) << info.error().message;
        EXPECT_EQ(info->rotation(), c.rotation);
        auto t = info->preferredTransform();
        EXPECT_EQ((std::array { t.a, t.b, t.c, t.d, t.tx, t.ty }),
            (std::array { c.transform.a, c.transform.b, c.transform.c, c.transform.d, c.transform.tx, c.transform.ty }))
            << c.rotation;
        EXPECT_EQ(info->naturalSize(), (geometry::Size { 64, 48 })) << "the coded size is not turned";
    }
}

TEST_F(MovieInfoTest, BrokenFilesFailWithALoggedReason)
{
    auto good = pathFor("good.mov");
    writeMovie(good, 64, 48, 10, 0);
    auto bytes = MUST(foundation::readFile(good));

    MUST(foundation::writeFile(pathFor("empty.mov"), std::string_view {}));
    MUST(foundation::writeFile(pathFor("half.mov"), foundation::Bytes(bytes.begin(), bytes.begin() + static_cast<long>(bytes.size() / 2))));
    MUST(foundation::writeFile(pathFor("text.mov"), std::string_view("this is not a movie at all")));
    MUST(foundation::createDirectory(pathFor("folder.mov")));
    const struct {
        char const* name;
        char const* reason;
    } kCases[] = {
        { "missing.mov", "no such file" },
        { "empty.mov", "empty" },
        { "half.mov", "" }, // the index is at the end: gone
        { "text.mov", "" },
        { "folder.mov", "no such file" },
    };
    for (auto const& c : kCases) {
        foundation::LogCapture log;
        auto info = media::MovieInfo::open(pathFor(c.name));
        ASSERT_FALSE(info.has_value()) << c.name;
        EXPECT_NE(info.error().message.find(c.reason), std::string::npos) << info.error().message;
        EXPECT_TRUE(log.contains(c.name)) << c.name;
    }
}

TEST_F(MovieInfoTest, FileGoneAfterOpeningFailsTheFrame)
{
    auto path = pathFor("brief.mov");
    writeMovie(path, 32, 32, 2, 0);
    auto info = MUST(media::MovieInfo::open(path));
    MUST(foundation::removeItem(path));
    foundation::LogCapture log;
    EXPECT_FALSE(info.firstFrame().has_value());
    EXPECT_TRUE(log.contains("brief.mov"));
}
