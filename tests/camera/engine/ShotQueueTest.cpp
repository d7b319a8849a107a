// The shot queue: the producers' items, the HDR status table, held bursts, the save thread's
// wake-ups, taken names and a stale camera folder.
#include <cstring>
#include <map>
#include <set>
#include <thread>

#include "camera/engine/ShotFiles.h"
#include "platform/foundation/DateFormat.h"
#include "platform/media/MovieInfo.h"
#include "tests/camera/engine/QueueFixture.h"
#include "tests/support/MovieFixture.h"

namespace {

using namespace testing_support::engine;
using foundation::Value;

// Most cases follow one pattern: shots are handed in while the save thread is paused, so the
// queued items can be read, then the pause is lifted and settle() runs until the records are
// there. The burst cases leave the thread running, because there the held shutter is what has to
// keep it back.
class ShotQueueTest : public QueueTest { };

// One MPEG-4 frame at `fps` frames a second: a movie 1 / fps seconds long.
void writeOneFrameMovie(std::string const& path, int fps)
{
    AVFormatContext* output = nullptr;
    ASSERT_GE(avformat_alloc_output_context2(&output, nullptr, "mov", path.c_str()), 0);
    AVCodec const* codec = avcodec_find_encoder(AV_CODEC_ID_MPEG4);
    AVStream* stream = avformat_new_stream(output, nullptr);
    AVCodecContext* encoder = avcodec_alloc_context3(codec);
    encoder->width = 32;
    encoder->height = 32;
    encoder->time_base = { 1, fps };
    encoder->framerate = { fps, 1 };
    encoder->pix_fmt = AV_PIX_FMT_YUV420P;
    // Some containers, QuickTime among them, keep the codec configuration in the file header
    // rather than in the packets. The flag must be set before avcodec_open2, and the parameters
    // are copied to the stream after it, because opening is what fills in that configuration.
    if (output->oformat->flags & AVFMT_GLOBALHEADER)
        encoder->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    ASSERT_GE(avcodec_open2(encoder, codec, nullptr), 0);
    ASSERT_GE(avcodec_parameters_from_context(stream->codecpar, encoder), 0);
    stream->time_base = encoder->time_base;
    ASSERT_GE(avio_open(&output->pb, path.c_str(), AVIO_FLAG_WRITE), 0);
    ASSERT_GE(avformat_write_header(output, nullptr), 0);
    AVFrame* frame = av_frame_alloc();
    frame->format = encoder->pix_fmt;
    frame->width = 32;
    frame->height = 32;
    ASSERT_GE(av_frame_get_buffer(frame, 0), 0);
    // In YUV420P the two chroma planes have half the height, so a 32-row picture has 32 luma rows
    // and 16 rows in each of the others. linesize is used instead of the width because rows may be
    // padded. The value 128 everywhere gives a flat mid grey.
    for (int plane = 0; plane < 3; ++plane)
        std::memset(frame->data[plane], 128, std::size_t(frame->linesize[plane]) * (plane ? 16 : 32));
    frame->pts = 0;
    AVPacket* packet = av_packet_alloc();
    auto drain = [&] {
        while (avcodec_receive_packet(encoder, packet) == 0) {
            // One tick of the encoder's time base is 1 / fps seconds, and with a single frame this
            // is the length of the whole movie: 5 ms at 200, 20 ms at 50. The rescale that follows
            // is needed because writing the header may change the stream's time base.
            packet->duration = 1;
            av_packet_rescale_ts(packet, encoder->time_base, stream->time_base);
            packet->stream_index = stream->index;
            av_interleaved_write_frame(output, packet);
        }
    };
    avcodec_send_frame(encoder, frame);
    drain();
    // A null frame tells the encoder that no more input is coming, so the second drain collects
    // whatever it still held back. The trailer has to come after that and before the file is
    // closed, since it writes the index without which the movie cannot be opened.
    avcodec_send_frame(encoder, nullptr);
    drain();
    av_write_trailer(output);
    avio_closep(&output->pb);
    av_packet_free(&packet);
    av_frame_free(&frame);
    avcodec_free_context(&encoder);
    avformat_free_context(output);
}

class TurningRoot : public ui::ViewController {
public:
    // Agreeing to all orientations lets the test's rotateToDeviceOrientation call succeed.
    bool shouldAutorotateToInterfaceOrientation(ui::Orientation) override { return true; }
};

TEST_F(ShotQueueTest, HdrStatusTable)
{
    // The rows run in order on one controller. Each sets the HDR flag, the step and the counter
    // itself, so a row does not depend on what the previous one left. For example, step 3 with one
    // image taken must give status 4, leave the counter at 1 and announce the second image.
    const struct {
        bool hdr;
        int step;
        int status;
        int takenBefore, takenAfter;
        bool secondReady;
    } kCases[] = {
        { false, 3, 1, 2, 0, false }, // outside HDR the counter restarts
        { true, 1, 3, 2, 0, false },  // the analysis shot
        { true, 3, 4, 1, 1, true },   // merged into the next; the screen is told first
        { true, 5, 5, 2, 2, false },  // starts the merge
        { true, 4, 5, 2, 2, false },
    };
    // With saving paused the queue grows by one item a row, which is why the row's own item is
    // found at the back, and why the record count can be required to stay at zero.
    controller->setSaveThreadsPausedForTesting(true);
    for (auto const& c : kCases) {
        controller->setHdr(c.hdr);
        controller->setHdrStep(c.step);
        controller->setHdrImagesTaken(c.takenBefore);
        int const readyBefore = screen.count("HDRSecondImageReady");
        controller->takePhotoStartedActionWithSampleBuffer(stillBuffer(makeJpeg(64, 48)), 1);
        // The screen's count adds up over the rows, so the expected value is relative to the one
        // read just before the shot. A row without an announcement meets the condition at once.
        waitFor([&] { return screen.count("HDRSecondImageReady") == readyBefore + (c.secondReady ? 1 : 0); }, 5);
        auto queue = controller->shotQueueForTesting();
        ASSERT_FALSE(queue.empty());
        EXPECT_EQ(queue.back().item.getOr("status", Value()).intValue(), c.status) << c.hdr << " " << c.step;
        EXPECT_EQ(controller->hdrImagesTaken(), c.takenAfter) << c.hdr << " " << c.step;
        EXPECT_EQ(recordCount(), 0) << "nothing is saved before the screen hears of the second frame";
    }
    EXPECT_EQ(controller->maxBurstQueue(), 1);
}

TEST_F(ShotQueueTest, ItemFieldsOfEachProducer)
{
    auto root = std::make_shared<TurningRoot>();
    appDelegate->root = root.get();
    ASSERT_TRUE(root->rotateToDeviceOrientation(ui::Orientation::LandscapeLeft)); // interface orientation 3
    controller->setSaveThreadsPausedForTesting(true);
    controller->zoom(1.0f);

    // An 852-pixel frame has rows of 864 pixels; a padded one is copied by its own stride.
    controller->takePhotoStartedActionWithSampleBuffer(frameBuffer(852, 640), 1);
    // A row of 100 pixels needs 400 bytes but this frame has 512, so its data must be 10 x 512 =
    // 5120 bytes. A copy that assumed packed rows would give 4000.
    controller->takePhotoStartedActionWithSampleBuffer(frameBuffer(100, 10, 512), 1);
    controller->position = 2;
    controller->takePhotoStartedActionWithSampleBuffer(stillBuffer(makeJpeg(2592, 1936), 4242), 2);
    controller->position = 1;

    // This is a local copy of the queue, so the references taken from it below stay valid after
    // the save thread has emptied the real one.
    auto queue = controller->shotQueueForTesting();
    ASSERT_EQ(queue.size(), 3u);
    auto const& frame = queue[0].item;
    // 864 pixels of 4 bytes make a row of 3456 bytes, and 640 such rows make 2,211,840.
    EXPECT_EQ(frame.getOr("data", Value()).size(), 2'211'840u);
    EXPECT_EQ(frame.getOr("position", Value()).intValue(), 401);
    EXPECT_EQ(frame.getOr("bytesPerRow", Value()).intValue(), 3456);
    EXPECT_EQ(frame.getOr("status", Value()).intValue(), 1);
    EXPECT_EQ(frame.getOr("folder", Value()).stringValue(), "Main folder");
    EXPECT_EQ(frame.getOr("path", Value()).stringValue(), x->getImagesFolder());
    EXPECT_TRUE(frame.getOr("filename", Value()).stringValue().starts_with("IMG_"));

    auto const& padded = queue[1].item;
    EXPECT_EQ(padded.getOr("data", Value()).size(), 10u * 512u);
    EXPECT_EQ(padded.getOr("frameWidth", Value()).intValue(), 100);
    EXPECT_EQ(padded.getOr("bytesPerRow", Value()).intValue(), 512);

    auto const& front = queue[2].item;
    // The JPEG is 2592 by 1936 and carries EXIF orientation 1, so the exchanged sides come from
    // the engine's own handling of the shot, not from the file.
    EXPECT_EQ(front.getOr("width", Value()).intValue(), 1936);
    EXPECT_EQ(front.getOr("height", Value()).intValue(), 2592);
    // The timestamp is the raw value of the media time. It is not divided by the timescale of 600.
    EXPECT_EQ(front.getOr("timestamp", Value()).int64Value(), 4242);
    EXPECT_EQ(front.getOr("position", Value()).intValue(), 2);
    // Three different names, none taken twice.
    EXPECT_NE(frame.getOr("filename", Value()).stringValue(), padded.getOr("filename", Value()).stringValue());
    EXPECT_NE(padded.getOr("filename", Value()).stringValue(), front.getOr("filename", Value()).stringValue());

    controller->setSaveThreadsPausedForTesting(false);
    settle();
    auto saved = records();
    ASSERT_EQ(saved.size(), 3u);
    // Records come back ordered by key, so the first one belongs to the first shot queued.
    EXPECT_EQ(saved[0]->imgPosition(), 401);
    // The padded frame's geometry is kept for processing, which finishes all three.
    for (auto const& record : saved)
        EXPECT_EQ(record->imgStatus(), 2) << record->imgName().value_or("");
    EXPECT_TRUE(screen.allOnMain());
}

TEST_F(ShotQueueTest, AShortOrBrokenMovieQueuesNothing)
{
    auto path = foundation::joinPath(home.temporary(), "output.mov");
    // A single frame at 200 a second lasts 5 ms, which is under the length the engine accepts. The
    // last part of the test uses 20 ms, so the limit is held between those two values.
    writeOneFrameMovie(path, 200);
    auto info = media::MovieInfo::open(path);
    ASSERT_TRUE(info.has_value());
    EXPECT_NEAR(info.value().duration(), 0.005, 0.001);
    int const opened = screen.count("enableShooting");
    controller->videoRecordedActionWithFileURL(path, 1);
    // Settling first makes the checks below mean that nothing was queued at all, rather than that
    // nothing had been queued yet.
    settle();
    EXPECT_GT(screen.count("enableShooting"), opened) << "nothing is stored, so the gate opens again";
    EXPECT_TRUE(controller->shotQueueForTesting().empty());
    EXPECT_EQ(recordCount(), 0);
    EXPECT_TRUE(foundation::fileExists(path)) << "the file stays where the capture layer wrote it";

    // Text under the same name covers the other way to be refused: a file that exists but cannot
    // be opened as a movie. It must also be left in place.
    ASSERT_TRUE(foundation::writeFile(path, std::string("not a movie")).has_value());
    controller->videoRecordedActionWithFileURL(path, 1);
    settle();
    EXPECT_TRUE(controller->shotQueueForTesting().empty());
    EXPECT_EQ(recordCount(), 0);
    EXPECT_TRUE(foundation::fileExists(path));

    // Twenty milliseconds is long enough.
    writeOneFrameMovie(path, 50);
    controller->videoRecordedActionWithFileURL(path, 1);
    // The wait has to come before settle(), which looks at the save and processing threads and
    // could find them quiet while the poster is still being made.
    waitFor([&] { return recordCount() == 1; }); // the poster comes from the generator's own thread
    settle();
    EXPECT_EQ(recordCount(), 1);
}

TEST_F(ShotQueueTest, RawFrameSizesByByteCount)
{
    // A size is recognised by its exact byte count, which is row bytes times height: 2560 x 480 =
    // 1,228,800. One byte more than a known size, or no bytes at all, gives no geometry, which the
    // checks below read as zeros.
    const struct {
        std::size_t bytes;
        int width, height, bytesPerRow;
    } kCases[] = {
        { 2'211'840, 852, 640, 3456 },
        { 1'228'800, 640, 480, 2560 },
        { 2'764'800, 960, 720, 3840 },
        { 12'582'912, 2048, 1536, 8192 },
        { 2'211'841, 0, 0, 0 },
        { 0, 0, 0, 0 },
    };
    for (auto const& c : kCases) {
        // The empty list means that no device sizes are offered, so these rows must be recognised
        // without help.
        auto geometry = camera::engine::rawFrameGeometryForByteCount(c.bytes, {});
        EXPECT_EQ(geometry ? geometry->width : 0, c.width) << c.bytes;
        EXPECT_EQ(geometry ? geometry->height : 0, c.height) << c.bytes;
        EXPECT_EQ(geometry ? int(geometry->bytesPerRow) : 0, c.bytesPerRow) << c.bytes;
    }
    // A size the device delivers, at the capture layer's row alignment, either way up.
    auto frame = camera::engine::rawFrameGeometryForByteCount(std::size_t(capture::alignedBytesPerRow(100)) * 30,
        { { 30, 100 } });
    // The size was offered as 30 by 100 but the bytes are those of 30 rows of 100 pixels, so the
    // sides must be tried both ways. Unpadded, both ways give 12,000 bytes; row padding is what
    // can tell them apart.
    ASSERT_TRUE(frame.has_value());
    EXPECT_EQ(frame->width, 100);
    EXPECT_EQ(frame->height, 30);
}

TEST_F(ShotQueueTest, AMovieIsQueuedWithItsUprightPoster)
{
    auto path = foundation::joinPath(home.temporary(), "output.mov");
    testing_support::writeMovie(path, { 64, 48, 10, 90 });
    controller->setSaveThreadsPausedForTesting(true);
    controller->videoRecordedActionWithFileURL(path, 1);
    // The poster is made asynchronously, so the item does not exist yet when the recording call
    // returns.
    waitFor([&] { return !controller->shotQueueForTesting().empty(); });
    auto queue = controller->shotQueueForTesting();
    ASSERT_EQ(queue.size(), 1u);
    auto const& item = queue[0].item;
    EXPECT_TRUE(item.getOr("filename", Value()).stringValue().ends_with(".mov"));
    // The movie is written 64 by 48 and the item says 48 by 64: the sides are those of the picture
    // after it has been turned upright.
    EXPECT_EQ(item.getOr("width", Value()).intValue(), 48);
    EXPECT_EQ(item.getOr("height", Value()).intValue(), 64);
    EXPECT_NEAR(item.getOr("videoDuration", Value()).doubleValue(), 0.4, 0.05);
    ASSERT_NE(queue[0].image, nullptr);
    controller->setSaveThreadsPausedForTesting(false);
    settle();
    auto saved = records();
    ASSERT_EQ(saved.size(), 1u);
    EXPECT_EQ(saved[0]->imgStatus(), 2);
    EXPECT_TRUE(foundation::fileExists(inFolder(saved[0]->imgName().value())));
    // Saving takes the movie out of the temporary directory, unlike the refused movies, which stay
    // there.
    EXPECT_FALSE(foundation::fileExists(path));
    EXPECT_FALSE(foundation::fileExists(inFolder(core::X::cacheNameFor(saved[0]->imgName().value()))))
        << "the poster is temporary";
}

TEST_F(ShotQueueTest, AHeldBurstSavesNothingUntilReleaseAndWakesOnlyWhenTold)
{
    // These two flags together are what hold the shots back. Saving is not paused here, so an
    // empty library shows that the engine itself is waiting.
    screen.burstMode = true;
    screen.shutterDown = true;
    ASSERT_GE(x->getBurstFPS(), 1);
    for (int i = 0; i < 12; ++i)
        controller->takePhotoStartedActionWithSampleBuffer(stillBuffer(makeJpeg(32, 24), 1000 + i), 1);
    EXPECT_EQ(controller->shotQueueForTesting().size(), 12u);
    EXPECT_EQ(recordCount(), 0);
    // Asleep between appends: at most one wake-up per append.
    EXPECT_LE(controller->saveThreadWakeUpsForTesting(), 12);
    int const before = controller->saveThreadWakeUpsForTesting();

    // The flag is lowered before the call so that whatever the release wakes already sees the
    // shutter up.
    screen.shutterDown = false;
    controller->shutterReleased();
    settle();
    // One wake-up must be enough to save all twelve shots; a thread that polled or woke once per
    // item would exceed this.
    EXPECT_LE(controller->saveThreadWakeUpsForTesting(), before + 1);
    // The records are in the order they were inserted and the names are built from the time, so
    // rising names show that the queue was emptied from the oldest shot on.
    auto saved = records();
    ASSERT_EQ(saved.size(), 12u);
    for (std::size_t i = 1; i < saved.size(); ++i)
        EXPECT_LT(saved[i - 1]->imgName().value(), saved[i]->imgName().value()) << "in the order shot";
}

TEST_F(ShotQueueTest, AtThirtyHeldTheSaveThreadTakesOneAndReopensTheGate)
{
    screen.burstMode = true;
    screen.shutterDown = true;
    // Twenty-nine is one below the limit, so nothing may be saved yet. The thirtieth shot sets off
    // one save, which brings the queue back to 29.
    for (int i = 0; i < 29; ++i)
        controller->takePhotoStartedActionWithSampleBuffer(stillBuffer(makeJpeg(16, 16), 1000 + i), 1);
    int const gateBefore = screen.count("enableShooting");
    EXPECT_EQ(recordCount(), 0);
    controller->takePhotoStartedActionWithSampleBuffer(stillBuffer(makeJpeg(16, 16), 2000), 1);
    // The record, the gate and the queue length change at different moments, so each is waited for
    // separately.
    waitFor([&] { return recordCount() == 1; });
    waitFor([&] { return screen.count("enableShooting") > gateBefore; });
    waitFor([&] { return controller->shotQueueForTesting().size() == 29u; });
    // This fills the queue to thirty again and must cost exactly one more save. The 29 shots left
    // over are saved in TearDown, which releases the shutter.
    controller->takePhotoStartedActionWithSampleBuffer(stillBuffer(makeJpeg(16, 16), 2001), 1);
    waitFor([&] { return recordCount() == 2; });
    waitFor([&] { return controller->shotQueueForTesting().size() == 29u; });
    EXPECT_EQ(recordCount(), 2);
}

TEST_F(ShotQueueTest, ATakenNameGivesTheNextFreeId)
{
    auto text = foundation::formatDate(foundation::currentDate(), "yyMMddHHmmssSSS");
    // The id is the date down to the second plus the last two digits of the milliseconds. The
    // hundreds digit at index 12 is skipped, so a time ending in 345 ms ends in 45.
    auto id = text.substr(0, 12) + text.substr(13, 2);
    auto taken = inFolder("IMG_" + id + ".jpg");
    std::vector<std::uint8_t> const someone { 1, 2, 3 };
    ASSERT_TRUE(foundation::createDirectory(foundation::deletingLastPathComponent(taken)).has_value());
    ASSERT_TRUE(foundation::writeFile(taken, someone).has_value());

    // While saving is paused the first shot has no file on disk, so the second can differ from it
    // only if names given to queued shots count as taken too.
    controller->setSaveThreadsPausedForTesting(true);
    controller->takePhotoStartedActionWithSampleBuffer(stillBuffer(makeJpeg(16, 16)), 1);
    controller->takePhotoStartedActionWithSampleBuffer(stillBuffer(makeJpeg(16, 16)), 1);
    auto queue = controller->shotQueueForTesting();
    ASSERT_EQ(queue.size(), 2u) << "no shot is dropped";
    auto first = queue[0].item.getOr("filename", Value()).stringValue();
    auto second = queue[1].item.getOr("filename", Value()).stringValue();
    EXPECT_NE(first, "IMG_" + id + ".jpg");
    EXPECT_NE(first, second);
    controller->setSaveThreadsPausedForTesting(false);
    settle();
    EXPECT_EQ(foundation::readFile(taken).value_or(std::vector<std::uint8_t> {}), someone) << "the file there is kept";
}

TEST_F(ShotQueueTest, AnInsertRefusedForAStaleCameraFolderIsRepairedAndRetried)
{
    auto other = DBFolder::create();
    other->setFolName("Gone");
    ASSERT_TRUE(other->save());
    int const goneKey = other->pk();
    // The key is read before the deletion and then put in the settings, so the shot points at a
    // folder row that no longer exists.
    DBFolder::deleteObject(goneKey, false);
    x->setSetting(goneKey, "currentCamFolder");
    x->setSetting("Gone", "currentCamFolderName");

    controller->takePhotoStartedActionWithSampleBuffer(stillBuffer(makeJpeg(16, 16)), 1);
    settle();
    auto saved = records();
    ASSERT_EQ(saved.size(), 1u);
    ASSERT_NE(saved[0]->imgFolder(), nullptr);
    // The retry must end in the fixture's folder, the one still present, and the setting must be
    // corrected as well so that later shots do not meet the same refusal.
    EXPECT_EQ(saved[0]->imgFolder()->pk(), folder->pk());
    EXPECT_TRUE(foundation::fileExists(inFolder(saved[0]->imgName().value())));
    EXPECT_EQ(x->getSetting("currentCamFolder").intValue(), folder->pk());
}

TEST_F(ShotQueueTest, APickedPhotographIsQueuedAndSaved)
{
    auto picked = graphics::Image::fromData(makeJpeg(40, 30));
    ASSERT_TRUE(picked.has_value());
    controller->takePhotoStartedActionWithUIImage(picked.value());
    settle();
    auto saved = records();
    ASSERT_EQ(saved.size(), 1u);
    EXPECT_EQ(saved[0]->imgStatus(), 2);
    // Picking a photograph must close the shooting gate exactly once, while the spinner may be
    // started more than once.
    EXPECT_EQ(screen.count("disableShooting"), 1);
    EXPECT_GE(screen.count("startThumbnailSpinner"), 1);
}

// Four producers at once, each on its own thread: every shot is recorded once, each producer's
// in the order it shot them. Meaningful under the thread sanitizer (the tsan preset).
TEST_F(ShotQueueTest, FourProducersRecordEveryShotInOrder)
{
    constexpr int kProducers = 4, kShots = 6;
    auto jpeg = makeJpeg(16, 16);
    std::vector<std::thread> producers;
    for (int p = 0; p < kProducers; ++p)
        producers.emplace_back([&, p] {
            // The stamp carries the producer in its thousands and the shot in the rest: the third
            // shot of producer 2 is 2002. This works while kShots stays below 1000.
            for (int i = 0; i < kShots; ++i)
                controller->takePhotoStartedActionWithSampleBuffer(stillBuffer(jpeg, p * 1000 + i), 1);
        });
    // Joining first keeps settle() from taking a gap between shots for the end. The main loop does
    // not run meanwhile, so a producer call that waited for the main thread would hang here.
    for (auto& t : producers)
        t.join();
    settle();
    auto saved = records();
    ASSERT_EQ(saved.size(), std::size_t(kProducers * kShots));
    std::set<std::string> names;
    // This holds the latest stamp seen from each producer. Shots of different producers may mix
    // freely, so a stamp is compared with its own producer's previous one, and the first has
    // nothing to be compared with.
    std::map<int, std::int64_t> last;
    for (auto const& record : saved) {
        names.insert(record->imgName().value());
        auto metadata = x->loadMetadata(record->imgName().value());
        auto stamp = metadata.getOr("{Exif}", Value()).getOr("ShotNumber", Value()).int64Value();
        int const producer = int(stamp / 1000);
        if (last.contains(producer)) {
            EXPECT_GT(stamp, last[producer]) << "producer " << producer;
        }
        last[producer] = stamp;
        EXPECT_EQ(record->imgStatus(), 2);
    }
    // A set drops duplicates, so equal sizes mean that no two shots were given the same name.
    EXPECT_EQ(names.size(), saved.size());
}

} // namespace
