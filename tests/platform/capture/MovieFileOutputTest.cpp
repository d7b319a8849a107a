/*
 * Records movies from the simulated camera and reads the finished files back with MovieInfo and
 * FFmpeg. The fixture's start() sets up small pictures and a running session with the output
 * attached; frames() then moves the virtual clock while the output records. The Recorder is told
 * of start and finish, off the main thread for a normal recording, so a test has to wait for the
 * finish before it looks at the error, the path or the file. Failures are covered too: no session,
 * a hardware error, and a session stopped in mid-recording.
 */
#include <atomic>
#include <mutex>
#include <optional>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include "platform/foundation/Files.h"
#include "platform/graphics/Image.h"
#include "platform/graphics/PngCodec.h"
#include "platform/media/MovieInfo.h"
#include "tests/platform/capture/CaptureFixture.h"

namespace {

using namespace capture;
using testing_support::capture::CaptureTest;

// Collects what the delegate is told. The flags are atomic because the callbacks can come from
// another thread than the test's. The tests read url and error without the lock, which is sound
// only after finished has been seen true.
struct Recorder final : RecordingDelegate {
    std::atomic<bool> started { false }, finished { false }, startedOnMain { false }, finishedOnMain { false };
    std::atomic<int> finishes { 0 };
    std::atomic<bool> startedBeforeFinish { false };
    std::mutex mutex;
    std::string url;
    std::optional<foundation::Error> error;

    void captureOutputDidStartRecordingToOutputFileAtURLFromConnections(MovieFileOutput&, std::string const&,
        std::vector<std::shared_ptr<Connection>> const&) override
    {
        startedOnMain = foundation::isMainThread();
        started = true;
    }
    void captureOutputDidFinishRecordingToOutputFileAtURLFromConnectionsError(MovieFileOutput&, std::string const& path,
        std::vector<std::shared_ptr<Connection>> const&, std::optional<foundation::Error> const& e) override
    {
        std::lock_guard lock(mutex);
        // Copies the flag at the moment of finishing, so a start reported too late is still
        // caught.
        startedBeforeFinish = started.load();
        finishedOnMain = foundation::isMainThread();
        url = path;
        error = e;
        // Counts the calls so that a second finish shows. The finished flag has to be set last: it
        // is what the waiting test watches, and url and error must be in place by then.
        ++finishes;
        finished = true;
    }
};

struct Streams {
    std::string videoCodec;
    std::string audioCodec;
};

// Names the codecs found in the file. Both names stay empty if it cannot be opened;
// avformat_open_input frees its context on failure, so that path has nothing to close.
Streams streamsOf(std::string const& path)
{
    Streams s;
    AVFormatContext* input = nullptr;
    if (avformat_open_input(&input, path.c_str(), nullptr, nullptr) < 0)
        return s;
    avformat_find_stream_info(input, nullptr);
    for (unsigned i = 0; i < input->nb_streams; ++i) {
        // Any stream that is not video is put under audioCodec, and a later stream of the same
        // kind replaces an earlier one.
        auto const* par = input->streams[i]->codecpar;
        (par->codec_type == AVMEDIA_TYPE_VIDEO ? s.videoCodec : s.audioCodec) = avcodec_get_name(par->codec_id);
    }
    avformat_close_input(&input);
    return s;
}

class MovieFileOutputTest : public CaptureTest {
protected:
    std::shared_ptr<Session> session;
    std::shared_ptr<MovieFileOutput> output = MovieFileOutput::create();
    std::shared_ptr<Recorder> recorder = std::make_shared<Recorder>();
    std::string path = home.temporary() + "output.mov";

    // The hardware is configured first because runningSession() looks the camera up among its
    // devices. The session is already running when the microphone and the output are added.
    void start(bool microphone = true)
    {
        CameraDescription description;
        description.stillSize = { 640, 480 };
        description.presets = { { std::string(Preset::Low), { 320, 240 } } };
        Hardware::current().configure({ description }, true, 6.1);
        session = runningSession(Preset::Low);
        if (microphone) {
            auto mic = DeviceInput::deviceInputWithDevice(CaptureDevice::defaultDeviceWithMediaType(MediaType::Audio));
            ASSERT_TRUE(mic.has_value());
            session->addInput(mic.value());
        }
        session->addOutput(output);
    }
    bool waitForFinish()
    {
        // Runs the main loop while waiting, and gives up at the limit of 60, so a lost finish
        // fails the test and does not hang it.
        return mainLoop.loop().runUntil([&] { return recorder->finished.load(); }, 60);
    }
};

TEST_F(MovieFileOutputTest, ARecordingIsAQuickTimeMovieWithItsDurationRotationAndSound)
{
    start();
    auto video = output->connectionWithMediaType(MediaType::Video);
    video->setVideoOrientation(VideoOrientation::Portrait);
    output->startRecording(path, recorder);
    EXPECT_TRUE(output->isRecording());
    frames(45); // 1.5 s
    output->stopRecording();
    EXPECT_FALSE(output->isRecording());
    ASSERT_TRUE(waitForFinish());
    EXPECT_TRUE(recorder->startedBeforeFinish);
    EXPECT_FALSE(recorder->startedOnMain);
    EXPECT_FALSE(recorder->finishedOnMain);
    EXPECT_EQ(recorder->url, path);
    EXPECT_FALSE(recorder->error) << recorder->error->message;
    EXPECT_TRUE(recordingIsUsable(recorder->error));

    auto info = MUST(media::MovieInfo::open(path));
    // 45 frames at 30 a second make 1.5 s; one frame more or less is allowed.
    EXPECT_NEAR(info.duration(), 1.5, 1.0 / 30);
    // Portrait is stored as a rotation beside the picture: the natural size below stays 320 by 240
    // and is not swapped.
    EXPECT_EQ(info.rotation(), 90);
    EXPECT_EQ(info.naturalSize(), (geometry::Size { 320, 240 }));
    Streams const streams = streamsOf(path);
    // H.264 wherever libavcodec brings libx264, MPEG-4 Part 2 otherwise.
    EXPECT_EQ(streams.videoCodec, avcodec_find_encoder_by_name("libx264") ? "h264" : "mpeg4");
    EXPECT_EQ(streams.audioCodec, "pcm_s16le");
    EXPECT_EQ(recorder->finishes, 1);
}

TEST_F(MovieFileOutputTest, WithoutAMicrophoneThereIsNoSoundAndMirroringFlipsThePicture)
{
    // A source with a bright right half, so the mirrored movie is bright on the left.
    int const w = 320, h = 240;
    // All bytes start at 255; the loop then sets three of the four bytes to 10 in the left half.
    std::vector<std::uint8_t> pixels(std::size_t(w) * h * 4, 255);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w / 2; ++x)
            std::fill_n(&pixels[(std::size_t(y) * w + x) * 4], 3, std::uint8_t(10));
    std::string const source = home.path() + "/half.png";
    ASSERT_TRUE(foundation::writeFile(source,
        MUST(graphics::PngCodec::encode(
            *graphics::Image::copy(pixels.data(), w, h, std::size_t(w) * 4, graphics::PixelLayout::BGRX))))
                    .has_value());
    // start() configures the hardware again after this, so the camera source has to outlive a
    // configure(); the fixture clears it by a call of its own.
    ASSERT_TRUE(Hardware::current().setCameraSource(source).has_value());

    start(false);
    output->connectionWithMediaType(MediaType::Video)->setVideoMirrored(true);
    output->startRecording(path, recorder);
    frames(10);
    output->stopRecording();
    ASSERT_TRUE(waitForFinish());
    ASSERT_FALSE(recorder->error);
    EXPECT_EQ(streamsOf(path).audioCodec, "");
    auto frame = MUST(MUST(media::MovieInfo::open(path)).firstFrame());
    // Reads the green byte, which is enough for a grey picture.
    auto at = [&](int x, int y) { return frame.rgba[(std::size_t(y) * frame.width + x) * 4 + 1]; };
    // The halves meet at x = 160, far from both points. The source levels are 255 and 10, so
    // limits of 200 and 50 leave room for lossy coding.
    EXPECT_GT(at(40, 120), 200);
    EXPECT_LT(at(280, 120), 50);
}

TEST_F(MovieFileOutputTest, AFailedRecordingFinishesOnceWithAnErrorAndNoFileToMistakeForAMovie)
{
    // Not running: finished at once, unusable.
    output->startRecording(path, recorder);
    // start() has not been called, so the output belongs to no session; the finish must still
    // come, without a start before it.
    ASSERT_TRUE(waitForFinish());
    ASSERT_TRUE(recorder->error);
    EXPECT_FALSE(recordingIsUsable(recorder->error));
    EXPECT_FALSE(recorder->started);

    // A recording error from the hardware.
    recorder = std::make_shared<Recorder>();
    // A new recorder is needed for each recording: the old one's finished is already true and
    // waitForFinish() would return at once.
    start();
    Hardware::current().setRecordingError(foundation::Error::make("capture", 1, "the disk filled up"));
    output->startRecording(path, recorder);
    frames(5);
    output->stopRecording();
    ASSERT_TRUE(waitForFinish());
    ASSERT_TRUE(recorder->error);
    EXPECT_FALSE(recordingIsUsable(recorder->error));
    // These words are not in the injected message, so the error handed over must say more than its
    // cause.
    EXPECT_NE(recorder->error->message.find("not usable"), std::string::npos);
    EXPECT_FALSE(foundation::fileExists(path));
    EXPECT_EQ(recorder->finishes, 1);

    // Stopping the session ends the recording.
    Hardware::current().setRecordingError(std::nullopt);
    recorder = std::make_shared<Recorder>();
    output->startRecording(path, recorder);
    frames(5);
    // No stopRecording() here: stopping the session alone has to close the movie, which then
    // counts as a success with its five frames kept.
    session->stopRunning();
    ASSERT_TRUE(waitForFinish());
    EXPECT_FALSE(recorder->error);
    EXPECT_NEAR(MUST(media::MovieInfo::open(path)).duration(), 5.0 / 30, 1.0 / 30);
}

} // namespace
