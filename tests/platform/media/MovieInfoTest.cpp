// Movie facts of small QuickTime files encoded here with FFmpeg's own libraries (MPEG-4 part 2
// video), and the files that must fail cleanly.
#include "platform/media/MovieInfo.h"

#include <cmath>

#include <gtest/gtest.h>

#include "platform/foundation/Files.h"
#include "platform/foundation/Log.h"
#include "tests/support/MovieFixture.h"
#include "tests/support/TestSupport.h"

namespace {

// Flat red frames (Y 81, U 90, V 240 in the first; later frames brighter), turned by `rotation`.
void writeMovie(std::string const& path, int w, int h, int frames, int rotation, int firstY = 81)
{
    // The sixth value is where ImageGeneratorTest passes the luma of its dark top band; with -1
    // the frame is one colour throughout, which the pixel probes rely on.
    testing_support::writeMovie(path, { w, h, frames, rotation, firstY, -1, 90, 240 });
}

// The temporary home belongs to the fixture, so each test starts with an empty folder and can
// reuse simple file names.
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
    // The fixture's movies run at 25 frames a second, so 10 frames last 0.4 seconds. The tolerance
    // is a quarter of one frame, so a frame too many or too few is noticed.
    EXPECT_NEAR(info->duration(), 0.4, 0.01);
    EXPECT_EQ(info->naturalSize(), (geometry::Size { 64, 48 }));
    EXPECT_EQ(info->rotation(), 0);

    auto frame = info->firstFrame();
    ASSERT_TRUE(frame.has_value()) << frame.error().message;
    EXPECT_EQ(frame->width, 64);
    EXPECT_EQ(frame->height, 48);
    // The rows are packed without padding at four bytes a pixel, 12288 bytes in all. This must
    // hold before the probes below index into the buffer.
    ASSERT_EQ(frame->rgba.size(), 64u * 48 * 4);
    // Y 81, U 90, V 240 is pure red in BT.601 studio range; the first frame, not a later one.
    for (std::size_t probe : { std::size_t(0), std::size_t((24 * 64 + 32) * 4), frame->rgba.size() - 4 }) {
        // The probes are the first pixel, row 24 column 32, and the last pixel. The colours get a
        // tolerance because the video coding is lossy; alpha must be exactly opaque.
        EXPECT_NEAR(frame->rgba[probe + 0], 255, 12) << probe;
        EXPECT_NEAR(frame->rgba[probe + 1], 0, 12) << probe;
        EXPECT_NEAR(frame->rgba[probe + 2], 0, 12) << probe;
        EXPECT_EQ(frame->rgba[probe + 3], 255) << probe;
    }
}

TEST_F(MovieInfoTest, RotationBecomesThePreferredTransform)
{
    // The offsets bring the turned picture back to the origin. With x' = a*x + c*y + tx and y' =
    // b*x + d*y + ty, the 90 degree row sends corner (0, 0) to (48, 0) and (64, 48) to (0, 64), so
    // the result fills 48 by 64.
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
        // The comparison is exact, so the matrix must hold whole numbers with no trace of a
        // computed sine or cosine.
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
    // The first half of a complete movie: it starts like a real file but breaks off partway.
    MUST(foundation::writeFile(pathFor("half.mov"),
        foundation::Bytes(bytes.begin(), bytes.begin() + static_cast<long>(bytes.size() / 2))));
    MUST(foundation::writeFile(pathFor("text.mov"), std::string_view("this is not a movie at all")));
    MUST(foundation::createDirectory(pathFor("folder.mov")));
    // A folder is reported with the same reason as a missing file, although something exists at
    // that path.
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
        // A new capture for each case, so a line logged for an earlier file cannot satisfy the
        // check on the name.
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
    // Opening succeeds while the file is there. The frame is decoded from the path only when asked
    // for, so a caller must expect firstFrame to fail even on an open movie.
    auto info = MUST(media::MovieInfo::open(path));
    MUST(foundation::removeItem(path));
    // The capture starts after the open and the removal, so the line found below comes from
    // firstFrame.
    foundation::LogCapture log;
    EXPECT_FALSE(info.firstFrame().has_value());
    EXPECT_TRUE(log.contains("brief.mov"));
}
