/*
 * Takes still photographs with the simulated camera and checks the JPEG that comes back: its size,
 * metadata, orientation, zoom, flash and likeness to a known picture, as well as the failures. A
 * test sets up the camera, calls start() to attach the output to a running session, then shoot()
 * to request a still and wait for it, and decode() to get pixels again. The completion handler
 * runs on a worker thread, so its results cross over through shared state and an atomic flag.
 * smallCamera() and the camera source are set before start().
 */
#include <atomic>
#include <optional>

#include "platform/foundation/Files.h"
#include "platform/graphics/Image.h"
#include "platform/graphics/ImageMetadata.h"
#include "platform/graphics/JpegCodec.h"
#include "platform/graphics/PngCodec.h"
#include "tests/platform/capture/CaptureFixture.h"

namespace {

// Only a bound on a hang: encoding a full-size still under the sanitizers on a busy machine takes
// seconds.
constexpr double kWorkerTimeout = 60;

using namespace capture;
using testing_support::capture::CaptureTest;
using testing_support::capture::meanLevel;

// What the completion handler was given, and whether it ran on the main thread. A successful still
// has a buffer; a failed one has an error and no buffer.
struct Shot {
    std::shared_ptr<SampleBuffer> buffer;
    std::optional<foundation::Error> error;
    // Starts as true so that a handler which never ran cannot pass for one that ran on a worker.
    bool onMain = true;
};

class StillImageOutputTest : public CaptureTest {
protected:
    // Pins the local time zone, because the date in the EXIF data is written as local time and is
    // compared as text.
    testing_support::LocalTimeZone utc { "UTC" };
    std::shared_ptr<Session> session;
    std::shared_ptr<StillImageOutput> output = StillImageOutput::create();

    // Must come before shoot() if a still is to succeed: until then the output belongs to no
    // session.
    void start(std::string_view preset = Preset::Photo)
    {
        session = runningSession(preset);
        session->addOutput(output);
    }

    // Requests a still, lets one frame pass and runs the main loop until the handler has reported.
    // If it does not report within 60 seconds, the check fails and the Shot may still be at its
    // defaults.
    Shot shoot()
    {
        // Shared ownership, because the handler may run after this method has given up waiting and
        // must still have somewhere to write.
        auto shot = std::make_shared<Shot>();
        auto done = std::make_shared<std::atomic<bool>>(false);
        output->captureStillImageAsynchronously(output->connectionWithMediaType(MediaType::Video),
            [shot, done](std::shared_ptr<SampleBuffer> buffer, std::optional<foundation::Error> error) {
                // The fields are filled before the flag is set. The atomic store makes them
                // visible to the waiting thread, which reads them after seeing the flag.
                shot->buffer = std::move(buffer);
                shot->error = std::move(error);
                shot->onMain = foundation::isMainThread();
                *done = true;
            });
        // The still is taken at a frame tick, so without this step the request would stay pending.
        frames(1);
        EXPECT_TRUE(mainLoop.loop().runUntil([&] { return done->load(); }, 60));
        return *shot;
    }

    // Needs a shot that has a buffer, since it dereferences it without asking.
    static std::shared_ptr<graphics::Image> decode(Shot const& shot)
    {
        auto bytes = StillImageOutput::jpegStillImageDataRepresentation(*shot.buffer);
        return MUST(graphics::JpegCodec::decode(bytes));
    }

    // A camera with small stills so that pixel probes stay quick.
    static void smallCamera(geometry::Size still)
    {
        CameraDescription description;
        description.position = DevicePosition::Back;
        description.stillSize = still;
        // Photo is the one preset this camera has, which is also what start() uses by default. Its
        // frames stay 640 by 480 whatever the still size.
        description.presets = { { std::string(Preset::Photo), { 640, 480 } } };
        description.hasFlash = description.hasTorch = description.hasFocus = true;
        Hardware::current().configure({ description }, true, 6.1);
    }
};

TEST_F(StillImageOutputTest, AStillIsAJpegOfTheStillSizeWithExifReadBackFromItsBytes)
{
    start();
    auto connection = output->connectionWithMediaType(MediaType::Video);
    connection->setVideoOrientation(VideoOrientation::Portrait);
    Shot shot = shoot();
    ASSERT_TRUE(shot.buffer) << (shot.error ? shot.error->message : "");
    EXPECT_FALSE(shot.onMain);
    EXPECT_EQ(shot.buffer->mediaSubType(), fourCC("jpeg"));
    // The four characters are packed with the first in the highest byte: j is 0x6a, p 0x70, e 0x65
    // and g 0x67.
    EXPECT_EQ(shot.buffer->mediaSubType(), 0x6a706567u);
    // The still was shot at the frame tick and carries that frame's time stamp.
    EXPECT_EQ(shot.buffer->presentationTimeStamp(), session->latestFrame()->presentationTimeStamp());

    auto bytes = StillImageOutput::jpegStillImageDataRepresentation(*shot.buffer);
    EXPECT_EQ(MUST(graphics::JpegCodec::pixelSize(bytes)), (geometry::Size { 3264, 2448 }));
    auto properties = MUST(graphics::readImageProperties(bytes));
    EXPECT_EQ(properties.getOr("Orientation", 0).intValue(), 6);
    auto exif = properties.getOr("{Exif}", {});
    EXPECT_GT(exif.getOr("ExposureTime", 0).doubleValue(), 0);
    EXPECT_LE(exif.getOr("ExposureTime", 0).doubleValue(), 1.0 / 15);
    EXPECT_GE(exif.getOr("ISOSpeedRatings", {}).at(0).intValue(), 64);
    EXPECT_DOUBLE_EQ(exif.getOr("FNumber", 0).doubleValue(), 2.4);
    // The default is -1 because 0 is the expected value here; a default of 0 would let a missing
    // entry pass.
    EXPECT_EQ(exif.getOr("WhiteBalance", -1).intValue(), 0);
    // In EXIF the lowest bit says that the flash fired. It is clear in 0x10, in contrast to the
    // value 1 expected when the flash is on.
    EXPECT_EQ(exif.getOr("Flash", -1).intValue(), 0x10);
    EXPECT_EQ(exif.getOr("DateTimeOriginal", "").stringValue(), "2012:06:01 12:00:00");
    // The attachments say the same.
    auto attachments = shot.buffer->copyPropagatedAttachments();
    EXPECT_EQ(attachments.getOr("{Exif}", {}).getOr("FNumber", 0).doubleValue(), 2.4);
    EXPECT_EQ(attachments.getOr("{TIFF}", {}).getOr("Orientation", 0).intValue(), 6);
}

TEST_F(StillImageOutputTest, TheConnectionOrientationBecomesTheExifOrientation)
{
    struct Case {
        VideoOrientation orientation;
        int exif;
    };
    smallCamera({ 320, 240 });
    start();
    // EXIF 1 means the stored rows are upright, 3 that they need a half turn, and 6 and 8 a
    // quarter turn clockwise and counterclockwise. All four stills come from one running session,
    // so each must use the orientation set just before it.
    for (auto const& c : { Case { VideoOrientation::Portrait, 6 }, Case { VideoOrientation::PortraitUpsideDown, 8 },
             Case { VideoOrientation::LandscapeRight, 1 }, Case { VideoOrientation::LandscapeLeft, 3 } }) {
        output->connectionWithMediaType(MediaType::Video)->setVideoOrientation(c.orientation);
        Shot shot = shoot();
        ASSERT_TRUE(shot.buffer);
        EXPECT_EQ(graphics::JpegCodec::exifOrientation(StillImageOutput::jpegStillImageDataRepresentation(*shot.buffer)), c.exif);
        // Landscape pixels whatever the orientation.
        EXPECT_EQ(decode(shot)->width(), 320);
    }
}

TEST_F(StillImageOutputTest, ZoomTwoEnlargesTheMiddleAtTheSamePixelSize)
{
    smallCamera({ 640, 480 });
    start();
    auto device = camera(DevicePosition::Back);
    // Keeps the brightness equal between the two stills, so that the probes compare position and
    // nothing else.
    configureDevice(*device, [&] { device->setExposureMode(ExposureMode::Locked); });
    auto connection = output->connectionWithMediaType(MediaType::Video);
    auto plain = decode(shoot());
    connection->setVideoScaleAndCropFactor(2);
    auto zoomed = decode(shoot());
    ASSERT_EQ(zoomed->width(), 640);
    ASSERT_EQ(zoomed->height(), 480);
    // A point p of the zoomed still shows the point c + (p − c) / 2 of the plain one. Probes
    // on the window, its mullion, the walls and the texture, away from the moving light.
    struct Probe {
        int x, y;
    };
    for (auto const& p :
        { Probe { 40, 40 }, Probe { 320, 40 }, Probe { 150, 200 }, Probe { 500, 120 }, Probe { 320, 240 }, Probe { 600, 300 } }) {
        // For the probe at (150, 200) this gives 320 - 170 / 2 = 235 and 240 - 40 / 2 = 220.
        int const px = 320 + (p.x - 320) / 2, py = 240 + (p.y - 240) / 2;
        // An 8 by 8 block in the zoomed still covers the same part of the scene as a 4 by 4 block
        // in the plain one.
        double const a = meanLevel(zoomed->bytes(), zoomed->bytesPerRow(), p.x - 4, p.y - 4, 8, 8);
        double const b = meanLevel(plain->bytes(), plain->bytesPerRow(), px - 2, py - 2, 4, 4);
        EXPECT_NEAR(a, b, 12) << p.x << "," << p.y;
    }
    // And not the unzoomed picture: the window has grown over what was wall.
    double const wallZoomed = meanLevel(zoomed->bytes(), zoomed->bytesPerRow(), 176, 56, 8, 8);
    // The block's centre (180, 60) lies left of the window in the plain still. Zoomed, it shows
    // the plain point (250, 150), which is inside the window and much brighter.
    double const wallPlain = meanLevel(plain->bytes(), plain->bytesPerRow(), 176, 56, 8, 8);
    EXPECT_GT(wallZoomed, wallPlain + 40);
}

TEST_F(StillImageOutputTest, FailuresComeAsErrorsWithoutABuffer)
{
    smallCamera({ 320, 240 });
    Shot notRunning;
    std::atomic<bool> called { false };
    // start() has not been called, so no session is running. The handler must be called all the
    // same, with an error, or a caller would wait for ever.
    output->captureStillImageAsynchronously(output->connectionWithMediaType(MediaType::Video),
        [&](std::shared_ptr<SampleBuffer> buffer, std::optional<foundation::Error> error) {
            notRunning = { buffer, error, foundation::isMainThread() };
            called = true;
        });
    ASSERT_TRUE(mainLoop.loop().runUntil([&] { return called.load(); }, kWorkerTimeout));
    EXPECT_FALSE(notRunning.buffer);
    EXPECT_TRUE(notRunning.error);

    start();
    Hardware::current().setStillError(foundation::Error::make("capture", -11803, "the sensor failed"));
    Shot failed = shoot();
    EXPECT_FALSE(failed.buffer);
    ASSERT_TRUE(failed.error);
    EXPECT_EQ(failed.error->message, "the sensor failed");
    // Clearing the error is enough for the next still to succeed on the same session and output.
    Hardware::current().setStillError(std::nullopt);
    EXPECT_TRUE(shoot().buffer);
}

TEST_F(StillImageOutputTest, TheFlashFiresWhenOnAndIsRecorded)
{
    smallCamera({ 320, 240 });
    start();
    auto device = camera(DevicePosition::Back);
    // Stops the exposure from adapting between the two stills, so the brighter corner can be put
    // down to the flash.
    configureDevice(*device, [&] { device->setExposureMode(ExposureMode::Locked); });
    auto off = decode(shoot());
    configureDevice(*device, [&] { device->setFlashMode(FlashMode::On); });
    Shot shot = shoot();
    auto exif = MUST(graphics::readImageProperties(StillImageOutput::jpegStillImageDataRepresentation(*shot.buffer)))
                    .getOr("{Exif}", {});
    EXPECT_EQ(exif.getOr("Flash", 0).intValue(), 1);
    auto on = decode(shot);
    EXPECT_GT(meanLevel(on->bytes(), on->bytesPerRow(), 0, 0, 30, 30),
        meanLevel(off->bytes(), off->bytesPerRow(), 0, 0, 30, 30) + 10);
}

TEST_F(StillImageOutputTest, ACameraSourcePhotographShotAsAStillMatchesIt)
{
    // A photograph-like picture: gradients, a dark and a bright patch, a hard edge.
    int const w = 640, h = 480;
    std::vector<std::uint8_t> pixels(std::size_t(w) * h * 4);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            std::uint8_t* p = &pixels[(std::size_t(y) * w + x) * 4];
            // The first channel rises across the picture and the second down it, each from 0 to
            // 254. The third is 250 in the upper right patch, 8 in the lower left one and 120
            // elsewhere.
            p[0] = std::uint8_t(x * 255 / w);
            p[1] = std::uint8_t(y * 255 / h);
            p[2] = x > 400 && y < 150 ? 250 : (x < 100 && y > 380 ? 8 : 120);
            p[3] = 255;
        }
    auto picture = graphics::Image::copy(pixels.data(), w, h, std::size_t(w) * 4, graphics::PixelLayout::BGRX);
    // PNG is lossless, so the differences measured below do not come from storing the source.
    std::string const path = home.path() + "/source.png";
    ASSERT_TRUE(foundation::writeFile(path, MUST(graphics::PngCodec::encode(*picture))).has_value());

    // The still has the same size as the picture, so pixels can be compared one to one without
    // scaling.
    smallCamera({ 640, 480 });
    ASSERT_TRUE(Hardware::current().setCameraSource(path).has_value());
    start();
    auto still = decode(shoot());
    ASSERT_EQ(still->width(), w);
    ASSERT_EQ(still->height(), h);
    double total = 0;
    int worst = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < 3; ++c) {
                // The decoded still is indexed by its own row length and the source by w * 4, as
                // the two may differ. The fourth byte carries no colour and is left out.
                int const d = std::abs(int(still->bytes()[std::size_t(y) * still->bytesPerRow() + x * 4 + c])
                    - int(pixels[(std::size_t(y) * w + x) * 4 + c]));
                total += d;
                worst = std::max(worst, d);
            }
    // The mean over 3 * 640 * 480 = 921600 samples catches an overall shift in colour or position,
    // while the worst value bounds single pixels.
    EXPECT_LT(total / (3.0 * w * h), 2.0);
    EXPECT_LT(worst, 80); // JPEG's subsampled colour at the hard edges only

    // A path that cannot be read is reported to the caller as an error.
    EXPECT_FALSE(Hardware::current().setCameraSource(home.path() + "/missing.jpg").has_value());
}

} // namespace
