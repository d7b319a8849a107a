// Processing: progress, learned timings, keeping or re-encoding, the HDR pair, the photo album,
// the zoom track, failures that remove and those that must not, and runs that follow runs.
#include <array>
#include <set>

#include "camera/engine/ShotFiles.h"
#include "platform/album/AssetsLibrary.h"
#include "platform/capture/Hardware.h"
#include "platform/capture/Sensor.h"
#include "platform/foundation/DateFormat.h"
#include "platform/foundation/PropertyList.h"
#include "platform/graphics/ImageMetadata.h"
#include "tests/camera/engine/QueueFixture.h"
#include "tests/platform/media/ExportFixtures.h"
#include "tests/support/MovieFixture.h"

namespace {

using namespace testing_support::engine;
using foundation::Value;

// Tests skip the shooting and put records straight into the database with waiting(), then start a
// run with process() or, where the run must be watched midway, with saveThreadEnded() and the
// gate.
class ProcessingTest : public QueueTest {
protected:
    // Raised before each use, so the first name ends in 0001. It keeps names unique within a test,
    // which the lookup by name in waiting() needs.
    int m_next = 0;

    // A waiting record of status `status` with `bytes` as its original, inserted as the save
    // thread does it.
    std::shared_ptr<DBImage> waiting(std::vector<std::uint8_t> const& bytes, geometry::Size size, float zoom = 1.0f,
        int status = 1, std::string extension = "jpg", float duration = 0)
    {
        char id[32];
        std::snprintf(id, sizeof id, "IMG_2612190000%04d.%s", ++m_next, extension.c_str());
        std::string name = id;
        // For a movie the bytes are its poster, stored under the cache name. The movie file itself
        // has to be written by the test before the run.
        auto path = inFolder(extension == "mov" ? core::X::cacheNameFor(name) : name);
        EXPECT_TRUE(foundation::createDirectory(foundation::deletingLastPathComponent(path)).has_value());
        // With no bytes the record is still inserted, which gives a record whose original is
        // missing.
        if (!bytes.empty()) {
            EXPECT_TRUE(foundation::writeFile(path, bytes).has_value());
        }
        x->addImageToDB(name, folder->pk(), Value(), zoom, 1, status, size, 0, duration, 0, Value());
        // The record is fetched back by its unique name. Callers keep this object and read its
        // status after the run without fetching it again.
        auto record = DBImage::findFirstByCriteria("WHERE img_name = ?", { Value(name) });
        EXPECT_NE(record, nullptr);
        return record;
    }

    void process()
    {
        // The end of a save run is what starts processing, so the tests start it the same way;
        // settle() then waits until the work is over.
        controller->saveThreadEnded();
        settle();
    }

    static std::vector<std::uint8_t> read(std::string const& path)
    {
        // A file that can't be read gives an empty vector, so the comparisons in the tests fail
        // instead of throwing.
        return foundation::readFile(path).value_or(std::vector<std::uint8_t> {});
    }
};

// The gate stops each worker in its record, so the time a record takes is set by the test's clock
// and not by the speed of the machine.
TEST_F(ProcessingTest, ProgressMovesInThirdsAndNeverPastOne)
{
    x->setSetting(4.0f, "savingTime");
    auto size = x->getLowQualitySize();
    for (int i = 0; i < 3; ++i)
        waiting(makeJpeg(int(size.width), int(size.height)), size);
    controller->closeGate();
    controller->saveThreadEnded();
    for (int record = 0; record < 3; ++record) {
        waitFor([&] { return controller->workersWaiting() == 1; });
        // Two seconds in: 2 / 4 of the first third; the next records are estimated with the 5 s
        // the first one took.
        mainLoop.advance(2.0);
        // With three records the values are 0.5 / 3 = 0.167, then 1.4 / 3 = 0.467, then 2.4 / 3 =
        // 0.8.
        EXPECT_NEAR(controller->progress(), (record + (record == 0 ? 0.5f : 0.4f)) / 3.0f, 0.02f) << record;
        mainLoop.advance(3.0); // past the estimate: the third is full and stays so
        // The first record is now at 5 s against an estimate of 4, so 5 / 4 has to be cut to 1;
        // otherwise progress would run into the next record's third.
        EXPECT_NEAR(controller->progress(), (record + 1.0f) / 3.0f, 0.001f) << record;
        controller->letOneThrough();
        // Both conditions are needed. An idle gate alone could be seen before the record is
        // stored, and the next round would then start from the wrong record.
        waitFor([&] { return controller->workersWaiting() == 0 && recordCount("WHERE img_status = 2") == record + 1; });
    }
    settle();
    auto values = screen.progress();
    // Each record is held for 5 s, which is 50 steps of 100 ms. The bound of 120 asks for 40 of
    // them per record.
    ASSERT_GE(values.size(), 3u * 40u) << "at least every 100 ms";
    for (float value : values)
        EXPECT_LE(value, 1.0f);
    EXPECT_NEAR(values.back(), 1.0f, 0.001f);
    // The learned time is what the clock measured: 5 s for the last record.
    EXPECT_NEAR(x->getSetting("savingTime").doubleValue(), 5.0, 0.2);
    EXPECT_TRUE(screen.allOnMain());
}

TEST_F(ProcessingTest, ALearnedZeroIsTakenAsOneSecond)
{
    x->setSetting(0.0f, "savingTime");
    auto size = x->getLowQualitySize();
    waiting(makeJpeg(int(size.width), int(size.height)), size);
    controller->closeGate();
    controller->saveThreadEnded();
    waitFor([&] { return controller->workersWaiting() == 1; });
    mainLoop.advance(0.5);
    // The estimate can't be zero, as elapsed time is divided by it. Taken as 1 s, half a second is
    // 0.5 of the only record.
    EXPECT_NEAR(controller->progress(), 0.5f, 0.06f);
    controller->openGate();
    settle();
}

// A shot is kept byte for byte unless something still has to be done to it: a crop, an adjustment,
// or a size that differs from the record. Each row changes one such reason.
TEST_F(ProcessingTest, KeepOrReencode)
{
    const struct {
        char const* what;
        float zoom;
        char const* system;
        bool original; // the quality table's Original size, else a size it does not list
        int brightness;
        bool kept;
    } kCases[] = {
        { "plain shot", 1.0f, "6.1", true, 0, true },
        { "zoom on system 4: cropped here", 2.0f, "4.3", true, 0, false },
        { "zoom on system 6: cropped at capture", 2.0f, "6.1", true, 0, true },
        { "adjusted", 1.0f, "6.1", true, 2, false },
        { "decoded at another size than recorded", 1.0f, "6.1", false, 0, false },
    };
    auto const original = x->getOriginalQualitySize();
    for (auto const& c : kCases) {
        // The configured device lasts beyond one pass of the loop, so every case sets its own
        // system version, even the default-looking ones.
        auto profile = ui::Device::current().profile();
        profile.systemVersion = c.system;
        ui::Device::current().configure(profile);
        // A small picture stands for the recorded size: the record says what the tables say.
        geometry::Size recorded = c.original ? original : geometry::Size { 200, 150 };
        // In the last case the file is 100 by 75 while the record says 200 by 150, which forces
        // the re-encode.
        auto bytes = c.original ? makeJpeg(int(recorded.width), int(recorded.height)) : makeJpeg(100, 75);
        auto record = waiting(bytes, recorded, c.zoom);
        record->setBrightness(c.brightness);
        process();
        EXPECT_EQ(record->imgStatus(), 2) << c.what;
        // The flag tells the two ways apart: it stays 0 for a kept shot and becomes 1 once the
        // picture has been written anew.
        EXPECT_EQ(record->imgFixedOrientation(), c.kept ? 0 : 1) << c.what;
        auto stored = read(inFolder(record->imgName().value()));
        auto before = graphics::Image::fromData(bytes);
        auto after = graphics::Image::fromData(stored);
        ASSERT_TRUE(before.has_value() && after.has_value()) << c.what;
        // The widths are compared first. If they differ, && stops before std::equal, which takes
        // its length from the earlier picture alone.
        bool const samePixels = before.value()->width() == after.value()->width()
            && std::equal(before.value()->bytes(),
                before.value()->bytes() + before.value()->bytesPerRow() * before.value()->height(), after.value()->bytes());
        EXPECT_EQ(samePixels, c.kept) << c.what;
        // The result is first written under a path of its own; nothing may stay there, whichever
        // way the shot went.
        EXPECT_FALSE(foundation::fileExists(camera::engine::processedResultPath(inFolder(record->imgName().value())))) << c.what;
        EXPECT_TRUE(foundation::fileExists(
            foundation::joinPath(foundation::joinPath(caches(), record->imgName().value()), "preview.jpg")))
            << c.what;
    }
}

// Status 4 marks the partner and status 5 the frame that survives. The merged picture goes into
// the record of status 5, and the other is deleted along with its original and its cache folder.
TEST_F(ProcessingTest, AnHdrPairGivesOneReadyRecordAndThePartnerGoesWithItsFiles)
{
    controller->setHdr(true);
    controller->setHdrStep(6);
    geometry::Size size { 320, 240 };
    auto dark = waiting(makeJpeg(320, 240, 40), size, 1.0f, 4);
    auto bright = waiting(makeJpeg(320, 240, 200), size, 1.0f, 5);
    auto darkName = dark->imgName().value();
    // The partner gets a cache folder first, and the assert below proves it is there. Without it
    // the later check that the folder is gone would pass for nothing.
    x->generateThumbnailsAndPreviewsFromData(makeJpeg(320, 240, 40), darkName, "Main folder");
    ASSERT_TRUE(foundation::fileExists(foundation::joinPath(caches(), darkName)));
    process();
    auto left = records();
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(left[0]->pk(), bright->pk());
    EXPECT_EQ(left[0]->imgStatus(), 2);
    EXPECT_EQ(left[0]->imgWB(), -1);
    EXPECT_FALSE(foundation::fileExists(inFolder(darkName)));
    EXPECT_FALSE(foundation::fileExists(foundation::joinPath(caches(), darkName)));
    // The counter is back at zero after the merge, ready for the next series.
    EXPECT_EQ(controller->hdrImagesTaken(), 0);
}

// Goes the whole way, from sample buffers through the save threads to the merge, where the pair
// test above inserts its records by hand.
TEST_F(ProcessingTest, AnHdrTripleFromTheSensorGivesOneReadyRecord)
{
    x->setSetting(3, "quality");
    auto size = x->getCurrentQualitySize(false, false);
    // The quality size may come upright or lying, so the longer side is taken as the width to
    // render a landscape frame.
    int const width = int(std::max(size.width, size.height)), height = int(std::min(size.width, size.height));
    auto& sensor = capture::Hardware::current().sensor();
    // A fixed seed makes the rendered frames the same on every run.
    sensor.setSeed(7);
    // The shake moves the frame by the same amount in x and y with opposite signs, so the frames
    // of the series don't line up.
    auto shot = [&](double gain, double shake) {
        capture::SensorState state;
        state.gain = gain;
        state.shakeX = shake;
        state.shakeY = -shake;
        std::vector<std::uint8_t> bgrx(std::size_t(width) * height * 4);
        sensor.render(state, bgrx.data(), width, height, std::size_t(width) * 4);
        auto image = graphics::Image::adopt(std::move(bgrx), width, height, std::size_t(width) * 4, graphics::PixelLayout::BGRX);
        return stillBuffer(graphics::JpegCodec::encode(*image, 0.9).value());
    };
    controller->setHdr(true);
    screen.hdrMode = true;
    // The analysis shot, then the window's exposure, then the dark corner's, the hand moving.
    const struct {
        int step;
        double gain, shake;
    } kSeries[] = { { 1, 1.0, 0 }, { 3, 0.25, 0.003 }, { 5, 4.0, -0.003 } };
    for (auto const& frame : kSeries) {
        controller->setHdrStep(frame.step);
        controller->takePhotoStartedActionWithSampleBuffer(shot(frame.gain, frame.shake), 1);
        // Each frame must be fully saved before the next step is set: no save thread running and
        // nothing queued. The short advance after it lets messages posted to main reach the
        // screen.
        waitFor([&] { return controller->numberOfThreads() == 0 && controller->shotQueueForTesting().empty(); });
        mainLoop.advance(0.1);
    }
    EXPECT_EQ(controller->hdrImagesTaken(), 3);
    EXPECT_EQ(screen.count("HDRSecondImageReady"), 1);
    EXPECT_GE(screen.count("HDRThirdImageReady"), 1);
    auto frames = records();
    // All three records are still there, so nothing was merged or removed while the series was
    // going on.
    ASSERT_EQ(frames.size(), 3u);
    auto partnerName = frames[1]->imgName().value();
    EXPECT_EQ(frames[1]->imgStatus(), 4);
    EXPECT_EQ(frames[2]->imgStatus(), 5);

    controller->setHdrStep(6); // the screen's series is over
    // The save runs ended while the series was still open, so one more end is reported by hand,
    // now with step 6, to start processing.
    controller->saveThreadEnded();
    settle();
    auto left = records();
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(left[0]->pk(), frames[2]->pk());
    EXPECT_EQ(left[0]->imgStatus(), 2);
    EXPECT_EQ(left[0]->imgWB(), -1);
    EXPECT_FALSE(foundation::fileExists(inFolder(partnerName)));
    EXPECT_FALSE(foundation::fileExists(foundation::joinPath(caches(), partnerName)));
    EXPECT_FALSE(foundation::fileExists(inFolder(frames[0]->imgName().value()))) << "the analysis shot goes too";
    auto merged = graphics::Image::fromData(foundation::readFile(inFolder(left[0]->imgName().value())).value());
    ASSERT_TRUE(merged.has_value());
    // The merged picture has the full size of the frames, although they were shifted against each
    // other.
    EXPECT_EQ(merged.value()->width(), width);
    EXPECT_EQ(merged.value()->height(), height);
}

// Status 3 is the analysis shot, 4 a partner without its other frame, and 2 a finished record that
// a run must leave alone.
TEST_F(ProcessingTest, LeftOverHdrFramesGoWithTheirFilesAndASavedPairIsMerged)
{
    controller->setHdr(true);
    controller->setHdrStep(6);
    geometry::Size size { 64, 48 };
    auto analysis = waiting(makeJpeg(64, 48), size, 1.0f, 3);
    auto lone = waiting(makeJpeg(64, 48), size, 1.0f, 4);
    auto kept = waiting(makeJpeg(64, 48), size, 1.0f, 2);
    // The names are copied out now, because the run deletes these two records and the checks need
    // their paths.
    auto analysisName = analysis->imgName().value(), loneName = lone->imgName().value();
    controller->saveThreadEnded();
    settle();
    EXPECT_EQ(recordCount(), 1);
    EXPECT_EQ(recordCount("WHERE img_status = 2"), 1);
    EXPECT_FALSE(foundation::fileExists(inFolder(analysisName)));
    EXPECT_FALSE(foundation::fileExists(inFolder(loneName)));
    EXPECT_TRUE(foundation::fileExists(inFolder(kept->imgName().value())));

    // A series cut short after its pair was saved: the pair is merged, not dropped.
    controller->setHdrStep(4);
    // Neither the step nor the count says that a series was completed; the pair has to be found
    // from the records alone.
    controller->setHdrImagesTaken(0);
    waiting(makeJpeg(64, 48, 40), size, 1.0f, 4);
    auto start = waiting(makeJpeg(64, 48, 200), size, 1.0f, 5);
    controller->saveThreadEnded();
    settle();
    // Two records: the finished one from the first half and the merged one.
    EXPECT_EQ(recordCount(), 2);
    EXPECT_EQ(start->imgStatus(), 2);
    EXPECT_EQ(start->imgWB(), -1);
}

// Originals that are absent or can't be decoded take their record with them. A shot that can be
// read is finished as it is, even when its partner or its crop can't be had.
TEST_F(ProcessingTest, FailuresRemoveOnlyWhatCannotBeRead)
{
    geometry::Size size { 64, 48 };
    auto missing = waiting({}, size);
    // Five bytes with a JPEG's opening marker: too little to hold a picture, though the start
    // looks right.
    auto tiny = waiting({ 0xFF, 0xD8, 0xFF, 0xE0, 1 }, size);
    auto garbage = waiting(std::vector<std::uint8_t>(100, 0x42), size);
    auto broken = makeJpeg(64, 48);
    broken.resize(40); // a JPEG that starts right and cannot be decoded
    auto undecodable = waiting(broken, size);
    auto alone = waiting(makeJpeg(64, 48), size, 1.0f, 5); // an HDR frame whose partner is gone
    // A crop at 40 times would leave 64 / 40 = 1.6 by 48 / 40 = 1.2 pixels.
    auto zoomed = waiting(makeJpeg(64, 48), size, 40.0f);  // a zoom past any crop
    // All six go through in one run, so this also shows that a bad record doesn't stop the others
    // from being processed.
    process();
    auto left = records();
    std::set<int> keys;
    for (auto const& record : left) {
        keys.insert(record->pk());
        EXPECT_EQ(record->imgStatus(), 2);
    }
    EXPECT_EQ(keys, (std::set<int> { alone->pk(), zoomed->pk() }));
    EXPECT_FALSE(foundation::fileExists(inFolder(garbage->imgName().value())));
    EXPECT_TRUE(foundation::fileExists(inFolder(alone->imgName().value())));
}

// Setting 0 keeps the shot in the library only, 1 also copies it to the album, and 2 moves it
// there. A move removes the record and file only if the album took the picture.
TEST_F(ProcessingTest, AutosaveKeepsCopiesOrMovesTheShot)
{
    const struct {
        int autosave;
        bool albumFails;
        bool inLibrary;
        int savedInPhotos;
        std::size_t albumFiles;
    } kCases[] = {
        { 0, false, true, 0, 0 }, { 1, false, true, 1, 1 }, { 2, false, false, 0, 1 },
        { 2, true, true, 0, 0 }, // the album refused it: it stays, finished, in the library
    };
    x->setAVFoundationAvailable(true);
    // The album isn't emptied between cases, so each one is judged by how many entries it added.
    std::size_t albumBefore = 0;
    for (auto const& c : kCases) {
        x->setSetting(c.autosave, "autosave");
        // fails is captured by value because the controller keeps the maker, while c belongs to
        // the current pass of the loop.
        controller->setAssetsLibraryMaker([fails = c.albumFails] {
            auto library = std::make_shared<album::AssetsLibrary>();
            if (fails)
                library->setForcedFailure(album::ForcedFailure::DiskFull);
            return library;
        });
        auto record = waiting(makeJpeg(64, 48), { 64, 48 });
        auto name = record->imgName().value();
        process();
        // This query tells two outcomes apart: no value means that the query failed, a null
        // pointer inside means that there is no such record.
        auto found = DBImage::queryFirstByCriteria("WHERE img_name = ?", { Value(name) });
        ASSERT_TRUE(found.has_value());
        EXPECT_EQ(found.value() != nullptr, c.inLibrary) << c.autosave << " " << c.albumFails;
        EXPECT_EQ(foundation::fileExists(inFolder(name)), c.inLibrary) << c.autosave;
        if (found.value()) {
            EXPECT_EQ(found.value()->imgStatus(), 2);
            EXPECT_EQ(found.value()->imgSavedInPhotos(), c.savedInPhotos) << c.autosave;
            EXPECT_EQ(found.value()->imgDeleted(), 0) << c.autosave;
        }
        auto entries = album::AssetsLibrary::entries();
        ASSERT_TRUE(entries.has_value());
        EXPECT_EQ(entries.value().size() - albumBefore, c.albumFiles) << c.autosave << " " << c.albumFails;
        for (std::size_t i = albumBefore; i < entries.value().size(); ++i) {
            auto bytes = read(foundation::joinPath(album::AssetsLibrary::albumDirectory(), entries.value()[i].file));
            EXPECT_TRUE(graphics::Image::fromData(bytes).has_value()) << "the album's copy reads back";
        }
        albumBefore = entries.value().size();
        // A moved shot is gone from the library, so the screen has to be told to refresh its
        // thumbnail.
        if (c.autosave == 2 && !c.albumFails) {
            EXPECT_GE(screen.count("thumbnailIsReadyNoAnimation"), 1);
        }
    }
}

// With renderZoom off the movie must stay untouched, and its zoom track goes to a file in the
// cache folder instead.
TEST_F(ProcessingTest, AMovieGoesToTheAlbumAsAMovieAndKeepsItsZoomTrack)
{
    x->setAVFoundationAvailable(true);
    x->setSetting(1, "autosave");
    x->setSetting(false, "renderZoom");
    auto record = waiting(makeJpeg(64, 48), { 64, 48 }, 1.0f, 1, "mov", 0.4f);
    auto name = record->imgName().value();
    // waiting() wrote only the poster for this record; the movie is added here, before the run
    // looks for it.
    testing_support::writeMovie(inFolder(name), { 64, 48, 10 });
    auto movieBefore = read(inFolder(name));
    Value track = Value::array();
    for (auto [time, zoom] : { std::pair { 0.0, 1.0 }, std::pair { 0.2, 2.0 } }) {
        Value entry = Value::dictionary();
        entry.set("time", Value(time));
        entry.set("zoom", Value(zoom));
        track.append(entry);
    }
    record->setVideoZoomValues(track);
    process();
    EXPECT_EQ(record->imgStatus(), 2);
    EXPECT_EQ(record->imgSavedInPhotos(), 1);
    EXPECT_EQ(read(inFolder(name)), movieBefore) << "the movie is unchanged";
    EXPECT_FALSE(foundation::fileExists(inFolder(core::X::cacheNameFor(name)))) << "the poster is gone";
    // The track is looked up by the poster's cache name, not by the movie's own name.
    auto stored = x->loadVideoZoomValues(core::X::cacheNameFor(name));
    EXPECT_EQ(stored, track);
    auto entries = album::AssetsLibrary::entries();
    ASSERT_TRUE(entries.has_value());
    ASSERT_EQ(entries.value().size(), 1u);
    EXPECT_EQ(entries.value()[0].kind, album::AssetKind::Video);
}

// The centre pixel of a JPEG as R, G, B.
std::array<int, 3> centreOf(std::vector<std::uint8_t> const& jpeg)
{
    auto image = graphics::Image::fromData(jpeg);
    if (!image.has_value())
        return { -1, -1, -1 };
    auto const& picture = *image.value();
    int const w = int(picture.size().width), h = int(picture.size().height);
    std::vector<std::uint8_t> rgb(std::size_t(w) * h * 3);
    picture.readPixels({ rgb.data(), w, h, std::size_t(w) * 3, graphics::PixelLayout::RGB });
    // Rows are packed at 3 bytes a pixel. For 320 by 180 the offset is (90 * 320 + 160) * 3 =
    // 86880.
    auto const* p = rgb.data() + (std::size_t(h / 2) * w + w / 2) * 3;
    return { p[0], p[1], p[2] };
}

// A rendered zoom replaces the movie and clears the track; a zoom that isn't rendered leaves the
// movie as it was and keeps the track. A failed export must end like the second case, with the
// record finished all the same.
TEST_F(ProcessingTest, AZoomedVideoIsRenderedAtOnceOrItsTrackKept)
{
    using testing_support::media::Zone;
    const struct {
        char const* what;
        bool renderZoom;
        bool exportFails; // the finished export cannot take its name
        bool rendered;
    } kCases[] = {
        { "renderZoom YES", true, false, true },
        { "renderZoom NO", false, false, false },
        { "renderZoom YES, export failed", true, true, false },
    };
    for (auto const& c : kCases) {
        SCOPED_TRACE(c.what);
        x->setSetting(c.renderZoom, "renderZoom");
        auto record = waiting(makeJpeg(320, 180), { 320, 180 }, 1.0f, 1, "mov", 1.0f);
        auto const name = record->imgName().value();
        auto const movie = inFolder(name);
        testing_support::media::writeTargetMovie(movie, { 320, 180, 30 });
        auto const before = read(movie);
        auto const soundBefore = testing_support::media::audioBytes(movie);
        if (c.exportFails) {
            // A directory holding a file sits at the export's final name, so a finished export
            // can't be moved there.
            ASSERT_TRUE(foundation::createDirectory(movie + "2").has_value());
            ASSERT_TRUE(foundation::writeFile(foundation::joinPath(movie + "2", "in the way"), std::string("x")).has_value());
        }
        Value track = Value::array();
        // The zoom is 2 at all three times, so the first and the last frame can be held to the
        // same expectations.
        for (double time : { 0.0, 0.5, 1.0 }) {
            Value entry = Value::dictionary();
            entry.set("time", Value(time));
            entry.set("zoom", Value(2.0));
            track.append(entry);
        }
        record->setVideoZoomValues(track);
        process();

        auto const cache = foundation::joinPath(caches(), core::X::cacheNameFor(name));
        auto const trackFile = foundation::joinPath(cache, "zoomValues.arr");
        EXPECT_EQ(record->imgStatus(), 2);
        EXPECT_FALSE(foundation::fileExists(inFolder(core::X::cacheNameFor(name)))) << "the poster is gone";
        auto const preview = centreOf(read(foundation::joinPath(cache, "preview.jpg")));
        if (c.rendered) {
            EXPECT_NE(read(movie), before) << "the movie is replaced";
            EXPECT_FALSE(foundation::fileExists(movie + "2"));
            EXPECT_FALSE(foundation::fileExists(trackFile)) << "a rendered zoom leaves no track";
            EXPECT_TRUE(record->getVideoZoomValues().isNull()) << "a retry would zoom twice";
            auto frames = testing_support::media::decodeFrames(movie);
            ASSERT_EQ(frames.size(), 30u);
            for (auto const& f : { frames.front(), frames.back() }) {
                EXPECT_EQ(f.width, 320);
                EXPECT_EQ(f.zone(160, 90), Zone::Red);
                // At zoom 2 about the centre, x = 96 shows the source's 160 + (96 - 160) / 2 =
                // 128.
                EXPECT_EQ(f.zone(96, 90), Zone::Red) << "zoomed 2 times about the centre";
                // The point (12, 10) shows the source's (86, 50): 160 - 148 / 2 and 90 - 80 / 2.
                EXPECT_EQ(f.zone(12, 10), Zone::Green) << "the white corner is zoomed away";
            }
            EXPECT_EQ(testing_support::media::audioBytes(movie), soundBefore) << "the sound is kept";
            EXPECT_EQ(record->imgWidth(), 320);
            EXPECT_EQ(record->imgHeight(), 180);
            EXPECT_GT(preview[0], 150) << "the previews show the rendered movie";
            EXPECT_LT(preview[1], 100);
        } else {
            EXPECT_EQ(read(movie), before) << "the movie is byte for byte the same";
            EXPECT_EQ(x->loadVideoZoomValues(core::X::cacheNameFor(name)), track);
            // The poster's green is near 120, while a preview made from the rendered movie stays
            // below 100, so this value tells where the preview came from.
            EXPECT_NEAR(preview[1], 120, 12) << "the previews come from the poster";
        }
        if (c.exportFails) {
            EXPECT_TRUE(foundation::fileExists(foundation::joinPath(movie + "2", "in the way"))) << "not ours to remove";
        }
        auto files = foundation::listDirectory(foundation::deletingLastPathComponent(movie));
        ASSERT_TRUE(files.has_value());
        std::set<std::string> left;
        for (auto const& file : files.value()) {
            // The name with the 2 added is left out, as the failing case puts its own directory
            // there and the rendered case checks it above. Anything else of this form is a
            // leftover.
            if (file.find(".mov2") != std::string::npos && file != name + "2")
                left.insert(file);
        }
        EXPECT_TRUE(left.empty()) << "no partial export left beside the movie";
    }
}

// A save run that ends during processing must neither start a second run beside the first nor be
// forgotten: its records get a run of their own afterwards.
TEST_F(ProcessingTest, RecordsAddedDuringARunRunNext)
{
    auto size = x->getLowQualitySize();
    auto first = waiting(makeJpeg(int(size.width), int(size.height)), size);
    controller->closeGate();
    controller->saveThreadEnded();
    // Once a worker waits at the gate the first run has begun, so the second record is sure to
    // arrive in the middle of it.
    waitFor([&] { return controller->workersWaiting() == 1; });
    auto second = waiting(makeJpeg(int(size.width), int(size.height)), size);
    controller->saveThreadEnded(); // a save run ending meanwhile finds the run going
    EXPECT_TRUE(controller->isProcessingRunning());
    controller->openGate();
    settle();
    EXPECT_EQ(first->imgStatus(), 2);
    EXPECT_EQ(second->imgStatus(), 2);
    // Two runs, one after the other: the one held at the gate and the one asked for meanwhile.
    EXPECT_EQ(controller->runs.load(), 2);
    EXPECT_GE(screen.count("thumbnailIsReady"), 1);
    EXPECT_FALSE(x->getSetting("cleanProcessingQueue").boolValue());
}

TEST_F(ProcessingTest, ShotDatesComeFromTheRecordNotTheProcessingTime)
{
    // A still as the camera gives it, with an EXIF block, re-encoded for its zoom.
    auto profile = ui::Device::current().profile();
    // On system 4 the zoom is cropped during processing, so the still is re-encoded and its
    // metadata has to be written again.
    profile.systemVersion = "4.3";
    ui::Device::current().configure(profile);
    auto exif = graphics::ImageMetadata::fromProperties(Value::dictionary());
    ASSERT_TRUE(exif.has_value());
    // A date far from both the shot and the processing, so that a block merely copied from the
    // original would be noticed.
    ASSERT_TRUE(exif.value().setTag(graphics::ExifTag::DateTimeOriginal, Value("2001:01:01 00:00:00")).has_value());
    auto still = exif.value().writeToJpeg(makeJpeg(200, 150));
    ASSERT_TRUE(still.has_value());
    auto record = waiting(still.value(), { 200, 150 }, 2.0f);
    // Read before the clock moves, so the expected date is that of the shot.
    auto taken = record->imgDate().value();
    mainLoop.clock().advanceBy(86400.0); // processed a day later
    process();
    auto metadata = graphics::ImageMetadata::fromJpeg(read(inFolder(record->imgName().value())));
    ASSERT_TRUE(metadata.has_value());
    auto original = metadata.value().tag(graphics::ExifTag::DateTimeOriginal);
    ASSERT_TRUE(original.has_value());
    // Three dates could turn up: 2001 from the old block, the record's, and the day after from the
    // clock. Only the record's passes.
    auto localTaken = foundation::formatDate(taken, "yyyy:MM:dd HH:mm:ss");
    EXPECT_EQ(original->stringValue(), localTaken);
}

} // namespace
