// The photo store of X on real files: preview and thumbnail sizes, a movie's previews, items
// made again when missing, the write-behind slot, the square cache, the kept original, versions,
// copies and moves, the cleaning of unnamed files, refused names and bad input.
#include "core/X.h"

#include <gtest/gtest.h>

#include "platform/foundation/Files.h"
#include "platform/foundation/Log.h"
#include "tests/core/StoreFixtures.h"
#include "tests/core/persistence/PersistenceTestSupport.h"

namespace {

using foundation::Bytes;
using foundation::Value;
using geometry::Size;
using testing_support::store::jpegSize;
using testing_support::store::makeJpeg;

using PhotoStoreTest = testing_support::store::StoreTest;

// Reads one pixel as red, green and blue after converting the whole picture to packed RGBA. Alpha
// is dropped, as the JPEG files read here have none. x and y must lie inside the picture.
std::array<int, 3> rgbAt(graphics::Image const& image, int x, int y)
{
    std::vector<std::uint8_t> rgba(std::size_t(image.width() * image.height() * 4));
    image.readPixels(
        { rgba.data(), image.width(), image.height(), std::size_t(image.width()) * 4, graphics::PixelLayout::RGBAPremultiplied });
    auto const* p = &rgba[std::size_t((y * image.width() + x) * 4)];
    return { p[0], p[1], p[2] };
}

TEST_F(PhotoStoreTest, PreviewAndThumbnailSizesByPictureSizeOrientationAndScreen)
{
    // Expected sizes are those of the picture as shown. With retina the longer side is limited to
    // 960 for the preview and 200 for the small one, otherwise to 480 and 100; the squares have
    // fixed sides, 200 and 150 or 100 and 75. Stored as 300 x 200 with EXIF 8, a picture is shown
    // as 200 x 300, so its small preview is 200 * 200 / 300 = 133 wide. For 2000 x 4 the height
    // would be 4 * 480 / 2000 = 0.96, and it is raised to 1.
    const struct {
        int width, height, exif; // stored pixels and EXIF orientation
        bool retina;
        Size preview, smallPreview, square, smallSquare;
    } kCases[] = {
        { 2448, 3264, 1, true, { 720, 960 }, { 150, 200 }, { 200, 200 }, { 150, 150 } },
        { 3264, 2448, 6, true, { 720, 960 }, { 150, 200 }, { 200, 200 }, { 150, 150 } }, // stored sideways
        { 3264, 2448, 1, true, { 960, 720 }, { 200, 150 }, { 200, 200 }, { 150, 150 } },
        { 640, 480, 1, false, { 480, 360 }, { 100, 75 }, { 100, 100 }, { 75, 75 } },
        { 640, 480, 1, true, { 640, 480 }, { 200, 150 }, { 200, 200 }, { 150, 150 } }, // never enlarged
        { 480, 480, 1, false, { 480, 480 }, { 100, 100 }, { 100, 100 }, { 75, 75 } },
        { 300, 200, 8, true, { 200, 300 }, { 133, 200 }, { 200, 200 }, { 150, 150 } },
        { 2000, 4, 1, false, { 480, 1 }, { 100, 1 }, { 100, 100 }, { 75, 75 } }, // a sliver keeps one row
    };
    int n = 0;
    for (auto const& c : kCases) {
        auto store = makeX(c.retina);
        // A new name for each case, so files left by the case before cannot satisfy the checks.
        auto name = "IMG_" + std::to_string(++n) + ".jpg";
        auto image = graphics::Image::fromData(makeJpeg(c.width, c.height, c.exif));
        ASSERT_TRUE(image.has_value());
        store->generateThumbnailsAndPreviews(image.value(), name, "Main folder");
        std::string const what = std::to_string(c.width) + "x" + std::to_string(c.height) + " exif " + std::to_string(c.exif);
        EXPECT_EQ(jpegSize(inCaches(name, "preview.jpg")), c.preview) << what;
        EXPECT_EQ(jpegSize(inCaches(name, "small_preview.jpg")), c.smallPreview) << what;
        EXPECT_EQ(jpegSize(inCaches(name, "square.jpg")), c.square) << what;
        EXPECT_EQ(jpegSize(inCaches(name, "small_square.jpg")), c.smallSquare) << what;
        auto last = store->getLastThumbnail();
        ASSERT_NE(last, nullptr);
        EXPECT_EQ(last->width(), int(c.smallSquare.width));
    }
}

TEST_F(PhotoStoreTest, SquareIsCutFromTheMiddleOfThePreview)
{
    // Red and blue ends fall in the parts cut off; the middle is green.
    auto bytes = makeJpeg(300, 400, 1, { { 0.1, 255, 0, 0 }, { 0.8, 0, 255, 0 }, { 0.1, 0, 0, 255 } });
    // The bands take 10, 80 and 10 per cent of the 400 rows: red 0 to 39, green 40 to 359, blue
    // 360 to 399. The middle square of 300 leaves out 50 rows at each end and so holds green only.
    // A square cut from the top would show red in its first rows, one cut from the bottom blue in
    // its last.
    x->generateThumbnailsAndPreviews(graphics::Image::fromData(bytes).value(), "IMG_1.jpg", "Main folder");
    auto square = graphics::Image::fromFile(inCaches("IMG_1.jpg", "square.jpg"));
    ASSERT_TRUE(square.has_value());
    for (auto [px, py] : { std::pair { 100, 1 }, { 100, 100 }, { 100, 198 } }) {
        auto rgb = rgbAt(*square.value(), px, py);
        EXPECT_LT(rgb[0], 40) << px << "," << py;
        EXPECT_GT(rgb[1], 200) << px << "," << py;
        EXPECT_LT(rgb[2], 40) << px << "," << py;
    }
}

TEST_F(PhotoStoreTest, MovieWithoutAnImageGivesPreviewsFromItsFirstFrame)
{
    testing_support::store::writeMovie(inDocuments("Main folder", "IMG_1.mov"), 64, 48, 10);
    // With no image given, the frame is read from the movie's file. The results go into the
    // directory named IMG_1.jpg, which a movie shares with a photograph of the same base name; a
    // directory IMG_1.mov must not appear.
    x->generateThumbnailsAndPreviews(nullptr, "IMG_1.mov", "Main folder");
    EXPECT_EQ(jpegSize(inCaches("IMG_1.jpg", "preview.jpg")), (Size { 64, 48 }));
    EXPECT_EQ(jpegSize(inCaches("IMG_1.jpg", "small_square.jpg")), (Size { 150, 150 }));
    EXPECT_FALSE(exists(inCaches("IMG_1.mov")));

    // The photograph's name finds the movie beside it too.
    testing_support::store::writeMovie(inDocuments("Main folder", "IMG_2.mov"), 48, 64, 10);
    x->generateThumbnailsAndPreviewsOnMainThread(nullptr, "IMG_2.jpg", "Main folder");
    EXPECT_EQ(jpegSize(inCaches("IMG_2.jpg", "preview.jpg")), (Size { 48, 64 }));
}

TEST_F(PhotoStoreTest, MovieFrameIsTurnedByItsTrackRotation)
{
    // The stored frame is bright in its top quarter; shown upright, that band lies on this side.
    enum Side { Top, Right, Bottom, Left };
    // A clockwise turn by 90 degrees carries the top edge to the right and swaps the sides; 180
    // keeps the sides and moves the band to the bottom.
    const struct {
        int rotation; // clockwise degrees
        Size preview;
        Side bright;
    } kCases[] = {
        { 0, { 64, 48 }, Top },
        { 90, { 48, 64 }, Right },
        { 180, { 64, 48 }, Bottom },
        { 270, { 48, 64 }, Left },
    };
    for (auto const& c : kCases) {
        auto name = "IMG_" + std::to_string(c.rotation) + ".mov";
        testing_support::store::writeMovie(inDocuments("Main folder", name), 64, 48, 10, 16, c.rotation, 235);
        x->generateThumbnailsAndPreviews(nullptr, name, "Main folder");
        auto preview = graphics::Image::fromFile(inCaches(core::X::cacheNameFor(name), "preview.jpg"));
        ASSERT_TRUE(preview.has_value()) << c.rotation;
        auto const& image = *preview.value();
        ASSERT_EQ((Size { double(image.width()), double(image.height()) }), c.preview) << c.rotation;
        int const w = image.width(), h = image.height();
        // Probe points near the middle of each edge, in the order of enum Side, which indexes the
        // array: the two have to be changed together. For Left, 3, the opposite side is (3 + 2) %
        // 4 = 1, Right.
        std::pair<int, int> const edge[] = { { w / 2, 2 }, { w - 3, h / 2 }, { w / 2, h - 3 }, { 2, h / 2 } };
        auto [bx, by] = edge[c.bright];
        auto [dx, dy] = edge[(c.bright + 2) % 4];
        // Green alone serves as the measure of brightness. The wide gap between 180 and 60 leaves
        // room for the loss in video and JPEG coding.
        EXPECT_GT(rgbAt(image, bx, by)[1], 180) << c.rotation;
        EXPECT_LT(rgbAt(image, dx, dy)[1], 60) << c.rotation;
    }
}

TEST_F(PhotoStoreTest, MoviesThatGiveNoFrameGiveNoPreviews)
{
    testing_support::store::writeMovie(inDocuments("Main folder", "IMG_1.mov"), 32, 32, 0); // no frame: duration 0
    writeBytes(inDocuments("Main folder", "IMG_2.mov"), Bytes(2000, 0x5a));                 // not a movie
    writeBytes(inDocuments("Main folder", "IMG_3.mov"), {});                                // zero bytes
    foundation::LogCapture log;
    for (auto const* name : { "IMG_1.mov", "IMG_2.mov", "IMG_3.mov", "IMG_4.mov" /* missing */ }) {
        x->generateThumbnailsAndPreviews(nullptr, std::string(name), "Main folder");
        EXPECT_FALSE(exists(inCaches(core::X::cacheNameFor(name)))) << name;
        EXPECT_EQ(x->getUIImageFromMov(inDocuments("Main folder", name)), nullptr) << name;
    }
    EXPECT_FALSE(log.lines().empty());
    // The flag has to be cleared on the failing ways out as well; left set, it would report work
    // that has ended.
    EXPECT_FALSE(core::X::isGeneratingPreviews());
}

TEST_F(PhotoStoreTest, MissingItemsAreMadeAgainFromTheOriginal)
{
    auto folder = makeFolder("Main folder");
    // The record ties the name to its folder: the requests below pass only a name, and the
    // original has to be found from that.
    makeRecord("IMG_1.jpg", folder);
    writeBytes(inDocuments("Main folder", "IMG_1.jpg"), makeJpeg(400, 300));

    // No cache directory yet: everything is made on the first request.
    auto square = x->getSmallSquare("IMG_1.jpg");
    ASSERT_NE(square, nullptr);
    EXPECT_EQ(square->width(), 150);
    EXPECT_TRUE(exists(inCaches("IMG_1.jpg", "preview.jpg")));

    // Only this one item is taken away, so the request has to notice a missing file inside a
    // directory that exists.
    ASSERT_TRUE(foundation::removeItem(inCaches("IMG_1.jpg", "small_preview.jpg")).has_value());
    auto smallPreview = x->getSmallPreview("IMG_1.jpg");
    ASSERT_NE(smallPreview, nullptr);
    EXPECT_EQ(smallPreview->width(), 200);

    auto medium = x->getMediumPreview("IMG_1.jpg");
    ASSERT_NE(medium, nullptr);
    // This preview may be larger than the original: 400 wide becomes 512, and the height follows
    // as 300 * 512 / 400 = 384.
    EXPECT_EQ(medium->width(), 512);
    EXPECT_EQ(medium->height(), 384);
    x->deleteMediumPreview("IMG_1.jpg");
    EXPECT_FALSE(exists(inCaches("IMG_1.jpg", "medium_preview.jpg")));

    // No record, or an original that cannot be decoded: nothing, and nothing is written.
    EXPECT_EQ(x->getPreview("IMG_9.jpg"), nullptr);
    makeRecord("IMG_2.jpg", folder);
    auto truncated = makeJpeg(400, 300);
    // A JPEG cut in half still starts with a proper header, so the failure comes while the pixels
    // are decoded, not on the first bytes.
    truncated.resize(truncated.size() / 2);
    writeBytes(inDocuments("Main folder", "IMG_2.jpg"), truncated);
    foundation::LogCapture log;
    EXPECT_EQ(x->getPreview("IMG_2.jpg"), nullptr);
    EXPECT_TRUE(log.contains("IMG_2.jpg"));
    EXPECT_FALSE(exists(inCaches("IMG_2.jpg")));
    EXPECT_TRUE(exists(inDocuments("Main folder", "IMG_2.jpg")));
}

TEST_F(PhotoStoreTest, EditorPreviewSizes)
{
    const struct {
        bool retina;
        int width, height;
        Size medium;
    } kCases[] = {
        { true, 400, 300, { 512, 384 } }, { true, 300, 400, { 384, 512 } }, { false, 400, 300, { 360, 270 } },
        { false, 100, 100, { 360, 360 } }, // enlarged
    };
    for (auto const& c : kCases) {
        auto store = makeX(c.retina);
        // From the second case on the directory is already there, which is as good as having made
        // it. The four expected sizes all differ, so a preview left by the case before cannot
        // pass.
        ASSERT_TRUE(foundation::createDirectory(inCaches("IMG_1.jpg")).has_value() || exists(inCaches("IMG_1.jpg")));
        store->generatePreviewForEdit(*graphics::Image::fromData(makeJpeg(c.width, c.height)).value(), "IMG_1.jpg");
        EXPECT_EQ(jpegSize(inCaches("IMG_1.jpg", "medium_preview.jpg")), c.medium) << c.width << "x" << c.height;
    }
}

TEST_F(PhotoStoreTest, MissingCachesFolderIsMadeAgain)
{
    // The parent of all cache directories is gone, so generating has to create the whole path
    // again.
    ASSERT_TRUE(foundation::removeItem(caches()).has_value());
    x->generateThumbnailsAndPreviews(graphics::Image::fromData(makeJpeg(64, 64)).value(), "IMG_1.jpg", "Main folder");
    EXPECT_EQ(jpegSize(inCaches("IMG_1.jpg", "preview.jpg")), (Size { 64, 64 }));
}

TEST_F(PhotoStoreTest, WriteBehindSlotHoldsOneFile)
{
    auto first = inDocuments("Main folder", "IMG_1.jpg");
    auto second = inDocuments("Main folder", "IMG_2.jpg");
    Bytes a(100, 1), b(200, 2);
    x->saveImageBuffer(a, documents(), "Main folder", "IMG_1.jpg");
    x->saveImageBuffer(b, documents(), "Main folder", "IMG_2.jpg");
    EXPECT_FALSE(exists(first)); // held in the slot
    EXPECT_TRUE(exists(second)); // the slot was full
    // Reading takes the bytes out of the slot without writing them to disk: the first reader has
    // the only copy, and a second read finds neither slot nor file.
    EXPECT_EQ(x->readFromDiskOrBuffer(first), a);
    EXPECT_EQ(x->readFromDiskOrBuffer(first), std::nullopt); // the slot is empty, the file missing
    EXPECT_EQ(x->readFromDiskOrBuffer(second), b);

    // An empty slot takes the next one again.
    Bytes c(50, 3);
    x->saveImageBuffer(c, inDocuments("Main folder", "IMG_3.jpg"));
    EXPECT_FALSE(exists(inDocuments("Main folder", "IMG_3.jpg")));
    EXPECT_EQ(x->readFromDiskOrBuffer(inDocuments("Main folder", "IMG_3.jpg")), c);
}

TEST_F(PhotoStoreTest, SquareCacheIsEmptiedWhenFull)
{
    auto thumbnail = makeJpeg(8, 8);
    // 501 files for a cache that holds 500: IMG_500 is the one that goes over the limit.
    for (int i = 0; i <= 500; ++i)
        writeBytes(inCaches("IMG_" + std::to_string(i) + ".jpg", "small_square.jpg"), thumbnail);
    for (int i = 0; i < 500; ++i)
        ASSERT_NE(x->getSmallSquareCached("IMG_" + std::to_string(i) + ".jpg"), nullptr);
    EXPECT_EQ(x->squareImageCacheCountForTesting(), 500u);
    // A hit does not count as an insertion.
    EXPECT_NE(x->getSmallSquareCached("IMG_0.jpg"), nullptr);
    EXPECT_EQ(x->squareImageCacheCountForTesting(), 500u);
    // The cache does not drop single entries: a new one arriving at 500 empties it first, so only
    // IMG_500 is left and the count is 1.
    EXPECT_NE(x->getSmallSquareCached("IMG_500.jpg"), nullptr);
    EXPECT_EQ(x->squareImageCacheCountForTesting(), 1u);

    EXPECT_EQ(x->getSmallSquareCached(std::nullopt), nullptr);
    EXPECT_EQ(x->getSmallSquareCached("IMG_missing.jpg"), nullptr);
    EXPECT_EQ(x->squareImageCacheCountForTesting(), 1u); // nothing stored for a miss
    x->clearSquareImageCache();
    EXPECT_EQ(x->squareImageCacheCountForTesting(), 0u);
}

TEST_F(PhotoStoreTest, RemoveVersionsStopsAtTheFirstGap)
{
    auto tmp = foundation::AppPaths::shared().temporaryDirectory();
    // Removal counts up from 0 and ends at the first number without a file. With 2 missing, 0 and
    // 1 go and 3 stays, so versions have to be numbered without gaps to be cleared in full.
    for (int i : { 0, 1, 3 })
        writeBytes(tmp + "version" + std::to_string(i) + ".dat", { 1 });
    x->removeVersions();
    EXPECT_FALSE(exists(tmp + "version0.dat"));
    EXPECT_FALSE(exists(tmp + "version1.dat"));
    EXPECT_TRUE(exists(tmp + "version3.dat"));
}

TEST_F(PhotoStoreTest, KeptOriginalBackupCompareAndRevert)
{
    auto folder = makeFolder("Main folder");
    auto image = makeRecord("IMG_1.jpg", folder);
    auto original = inDocuments("Main folder", "IMG_1.jpg");
    auto backup = inCaches("IMG_1.jpg", "original.jpg");
    auto first = makeJpeg(40, 30);
    writeBytes(original, first);
    ASSERT_TRUE(foundation::createDirectory(inCaches("IMG_1.jpg")).has_value());

    // With false the question is only whether a backup exists. With true it must also differ from
    // the present original, which is judged by the file sizes.
    EXPECT_FALSE(x->backupOfOriginalExist(*image, false));
    x->backupOriginalImage(*image);
    EXPECT_EQ(foundation::readFile(backup).value(), first);
    EXPECT_TRUE(x->backupOfOriginalExist(*image, false));
    EXPECT_FALSE(x->backupOfOriginalExist(*image, true)); // same size: unchanged

    auto edited = makeJpeg(80, 60);
    writeBytes(original, edited);
    x->backupOriginalImage(*image); // kept once: the first original stays
    EXPECT_EQ(foundation::readFile(backup).value(), first);
    EXPECT_TRUE(x->backupOfOriginalExist(*image, true));
    x->removeBackupOfOriginalImage(*image); // sizes differ: kept
    EXPECT_TRUE(exists(backup));

    // Reverting copies the backup and leaves it in place, with no file ending in .reverting beside
    // the original. Both sizes then agree again, so the removal that did nothing above now goes
    // through.
    x->revertToOriginalImage(*image);
    EXPECT_EQ(foundation::readFile(original).value(), first);
    EXPECT_TRUE(exists(backup));
    EXPECT_FALSE(exists(original + ".reverting"));
    x->removeBackupOfOriginalImage(*image); // brought back unchanged
    EXPECT_FALSE(exists(backup));
    x->revertToOriginalImage(*image); // nothing kept: nothing happens
    EXPECT_EQ(foundation::readFile(original).value(), first);
}

TEST_F(PhotoStoreTest, CopiesMovesAndFolderRenames)
{
    writeBytes(inDocuments("A", "IMG_1.jpg"), { 1, 2, 3 });
    x->duplicateOriginalImage("IMG_1.jpg", "IMG_2.jpg", "A");
    // The fourth argument names another target folder. B has not been made by this test, so the
    // copy has to create it.
    x->duplicateOriginalImage("IMG_1.jpg", "IMG_3.jpg", "A", "B");
    EXPECT_EQ(foundation::readFile(inDocuments("A", "IMG_2.jpg")).value(), (Bytes { 1, 2, 3 }));
    EXPECT_EQ(foundation::readFile(inDocuments("B", "IMG_3.jpg")).value(), (Bytes { 1, 2, 3 }));

    EXPECT_TRUE(x->moveOriginalImage("IMG_2.jpg", "A", "C"));
    EXPECT_TRUE(exists(inDocuments("C", "IMG_2.jpg")));
    EXPECT_FALSE(exists(inDocuments("A", "IMG_2.jpg")));
    EXPECT_FALSE(x->moveOriginalImage("IMG_2.jpg", "A", "C")); // the source is gone

    writeBytes(inCaches("IMG_5.jpg", "preview.jpg"), { 9 });
    x->duplicateThumbnailsAndPreviews("IMG_5.mov", "IMG_6.mov");
    EXPECT_TRUE(exists(inCaches("IMG_6.jpg", "preview.jpg")));

    x->renameImageFolder("C", "D");
    EXPECT_TRUE(exists(inDocuments("D", "IMG_2.jpg")));
    x->renameImageFolder("A", "D"); // the target exists: nothing happens
    EXPECT_TRUE(exists(inDocuments("A", "IMG_1.jpg")));

    // An empty name stands for the directory "''".
    x->checkFolderOnDisk("");
    EXPECT_TRUE(exists(inDocuments("''")));
    x->renameImageFolder("", "E");
    EXPECT_TRUE(exists(inDocuments("E")));
    EXPECT_FALSE(exists(inDocuments("''")));
}

TEST_F(PhotoStoreTest, CheckingAFolderThatExistsLogsNoFailure)
{
    ASSERT_TRUE(foundation::createDirectory(inDocuments("Main folder")).has_value());
    writeBytes(inDocuments("A file"), { 1 });
    const struct {
        std::string folder;
        bool directoryAfter;
    } kCases[] = {
        { "Main folder", true }, // there already
        { "New one", true },     // made
        { "A file", false },     // something else is there: left alone
    };
    foundation::LogCapture log;
    for (auto const& c : kCases) {
        x->checkFolderOnDisk(c.folder);
        // fileExists reports through this flag whether the path is a directory: the last case must
        // still exist afterwards, yet as a plain file.
        bool directory = false;
        EXPECT_TRUE(foundation::fileExists(inDocuments(c.folder), &directory)) << c.folder;
        EXPECT_EQ(directory, c.directoryAfter) << c.folder;
    }
    EXPECT_TRUE(x->saveImage({ 1 }, documents(), "Main folder", "IMG_1.jpg"));
    x->saveImageBuffer({ 2 }, documents(), "Main folder", "IMG_2.jpg");
    // GoogleTest evaluates the streamed message only when the check has failed, that is when there
    // is a line, so front() is not called on an empty list.
    EXPECT_TRUE(log.lines().empty()) << log.lines().front();
}

TEST_F(PhotoStoreTest, FailedWritesAndCopiesLeaveNoCutShortFile)
{
    auto folder = makeFolder("Main folder");
    auto image = makeRecord("IMG_1.jpg", folder);
    auto original = inDocuments("Main folder", "IMG_1.jpg");
    // Noise compresses badly, which makes the file large enough for the limit below: more than
    // 8192 bytes against 4096, so a write breaks off in the middle, with part of the file already
    // written.
    auto before = testing_support::store::makeNoiseJpeg(160, 120, 1);
    auto bigger = testing_support::store::makeNoiseJpeg(320, 240, 2);
    ASSERT_GT(before.size(), 8192u);
    writeBytes(original, before);
    writeBytes(inCaches("IMG_1.jpg", "preview.jpg"), before);
    foundation::LogCapture log;
    {
        // The limit holds for this block only and is lifted when full goes out of scope, before
        // the checks and the second round of calls.
        testing_support::store::FileSizeLimit full(4096);
        EXPECT_FALSE(x->saveImage(bigger, original));                                // replacing a file
        EXPECT_FALSE(x->saveImage(bigger, inDocuments("Main folder", "IMG_2.jpg"))); // a new file
        x->backupOriginalImage(*image);
        x->duplicateOriginalImage("IMG_1.jpg", "IMG_3.jpg", "Main folder");
        x->duplicateThumbnailsAndPreviews("IMG_1.jpg", "IMG_3.jpg");
    }
    EXPECT_EQ(foundation::readFile(original).value(), before);
    // The exact listing rules out IMG_2.jpg and IMG_3.jpg as well as temporary files under names
    // the test does not know.
    EXPECT_EQ(foundation::listDirectory(inDocuments("Main folder")).value(), std::vector<std::string> { "IMG_1.jpg" });
    EXPECT_FALSE(exists(inCaches("IMG_1.jpg", "original.jpg")));
    EXPECT_FALSE(exists(inCaches("IMG_3.jpg")));
    EXPECT_FALSE(x->backupOfOriginalExist(*image, false));
    EXPECT_TRUE(log.contains("IMG_1.jpg"));

    // With room again the same calls do their work.
    EXPECT_TRUE(x->saveImage(bigger, original));
    EXPECT_EQ(foundation::readFile(original).value(), bigger);
    // No partial backup was kept, so this call still makes the first one, and it holds the bytes
    // the original has now.
    x->backupOriginalImage(*image);
    EXPECT_EQ(foundation::readFile(inCaches("IMG_1.jpg", "original.jpg")).value(), bigger);
}

TEST_F(PhotoStoreTest, NamesThatAreNotOnePathComponentNeverReachTheFileSystem)
{
    const struct {
        // std::string carries its length, so the name with a zero byte arrives with all three
        // characters; as a plain C string it would end after the a and become an ordinary name.
        std::string name;
    } kCases[] = { { "." }, { ".." }, { "../Library" }, { "a/b" }, { std::string("a\0b", 3) }, { "/" } };
    auto listing = [&] { return foundation::listDirectory(documents()).value(); };
    auto before = listing();
    foundation::LogCapture log;
    for (auto const& c : kCases) {
        // An empty path is the sign of refusal, for a bad folder as for a bad file name; callers
        // have to test for it.
        EXPECT_EQ(x->getPathToOriginalImage("IMG_1.jpg", c.name), "");
        EXPECT_EQ(x->getPathToOriginalImage(c.name, "Main folder"), "");
        x->checkFolderOnDisk(c.name);
        EXPECT_FALSE(x->saveImage({ 1 }, documents(), c.name, "IMG_1.jpg"));
        EXPECT_FALSE(x->saveImage({ 1 }, documents(), "Main folder", c.name));
        x->saveMetadata(Value::dictionary(), c.name);
        x->renameImageFolder("Main folder", c.name);
        EXPECT_TRUE(log.contains("refused")) << c.name;
    }
    EXPECT_EQ(listing(), before);
    // The folder ../Library would lead out of Documents into its neighbour, and the saved file
    // would then lie there.
    EXPECT_FALSE(exists(foundation::joinPath(foundation::AppPaths::shared().libraryDirectory(), "IMG_1.jpg")));
    // The empty name is a folder of its own, never Documents itself.
    EXPECT_EQ(x->getPathToOriginalImage("IMG_1.jpg", ""), inDocuments("''", "IMG_1.jpg"));
    EXPECT_EQ(x->getPathToOriginalImage("", "Main folder"), "");
}

TEST_F(PhotoStoreTest, MetadataRoundTrip)
{
    Value metadata = Value::dictionary();
    metadata.set("Orientation", 6);
    Value exif = Value::dictionary();
    exif.set("ExposureTime", 0.25);
    metadata.set("{Exif}", exif);
    EXPECT_TRUE(x->loadMetadata("IMG_1.mov").isNull());
    x->saveMetadata(metadata, "IMG_1.mov");
    // Metadata stays under the name as given, IMG_1.mov, and unlike a movie's previews does not go
    // into the .jpg directory.
    EXPECT_TRUE(exists(inCaches("IMG_1.mov", "metadata")));
    EXPECT_EQ(x->loadMetadata("IMG_1.mov"), metadata);

    writeBytes(inCaches("IMG_2.jpg", "metadata"), { 'x' });
    foundation::LogCapture log;
    // A damaged file yields null just as a missing one does, so callers cannot tell the two apart
    // by the result; the log names the damaged one.
    EXPECT_TRUE(x->loadMetadata("IMG_2.jpg").isNull());
    EXPECT_TRUE(log.contains("IMG_2.jpg"));
}

TEST_F(PhotoStoreTest, GarbageCleaningKeepsEveryReferencedFile)
{
    auto main = makeFolder("Main folder");
    // An apostrophe ends a quoted string in SQL, so this folder also tries whether such a name
    // gets through the library's queries whole.
    auto other = makeFolder("Bob's");
    makeRecord("IMG_1.jpg", main);
    makeRecord("IMG_2.mov", main, 2, 0, 3.0f);
    makeRecord("IMG_3.jpg", other);
    // The id is taken from the clock just now. The cleaners have to spare such a recent name
    // although no record holds it.
    auto pending = "IMG_" + x->getIDFromDate().value() + ".jpg"; // written, its record not inserted yet
    for (auto const& [folder, name] : std::vector<std::pair<std::string, std::string>> { { "Main folder", "IMG_1.jpg" },
             { "Main folder", "IMG_2.mov" }, { "Main folder", "IMG_3.jpg" }, { "Main folder", "stray.jpg" },
             { "Main folder", pending }, { "Bob's", "IMG_3.jpg" }, { "Bob's", "IMG_4.jpg" }, { "Elsewhere", "IMG_5.jpg" } })
        writeBytes(inDocuments(folder, name), { 7 });
    for (auto const& name : { "IMG_1.jpg", "IMG_2.jpg", "IMG_3.jpg", "IMG_4.jpg", "IMG_2.mov" })
        writeBytes(inCaches(name, "preview.jpg"), { 7 });
    writeBytes(inCaches(pending, "metadata"), { 7 });
    writeBytes(inCaches("notes.txt"), { 7 });

    x->removeGarbageFromAllFolders();
    x->removeGarbageFromCache();

    // Three entries go: stray.jpg and IMG_4.jpg, files in library folders without a record of
    // their name, and the cache directory IMG_4.jpg. Records count by name across the folders, and
    // the one for IMG_2.mov also protects the cache directory IMG_2.jpg.
    const struct {
        std::string path;
        bool kept;
    } kExpected[] = {
        { inDocuments("Main folder", "IMG_1.jpg"), true },
        { inDocuments("Main folder", "IMG_2.mov"), true },
        { inDocuments("Main folder", "IMG_3.jpg"), true }, // a record elsewhere has that name
        { inDocuments("Main folder", "stray.jpg"), false },
        { inDocuments("Main folder", pending), true },
        { inDocuments("Bob's", "IMG_3.jpg"), true },
        { inDocuments("Bob's", "IMG_4.jpg"), false },
        { inDocuments("Elsewhere", "IMG_5.jpg"), true }, // not a folder of the library
        { inCaches("IMG_1.jpg"), true },
        { inCaches("IMG_2.jpg"), true }, // the movie's cache directory
        { inCaches("IMG_2.mov"), true }, // not a ".jpg" entry
        { inCaches("IMG_3.jpg"), true },
        { inCaches("IMG_4.jpg"), false },
        { inCaches(pending), true },
        { inCaches("notes.txt"), true },
        { foundation::joinPath(documents(), "camera.sqlite3"), true },
    };
    for (auto const& e : kExpected)
        EXPECT_EQ(exists(e.path), e.kept) << e.path;
}

// Regression: with the library locked by another connection, or its image table damaged, the
// cleaners read "no shots" and deleted every original and cache directory.
TEST_F(PhotoStoreTest, GarbageCleaningKeepsEverythingWhenTheLibraryCannotBeRead)
{
    const struct {
        std::string_view name;
        bool damage; // the image table's pages damaged, else the library locked
    } kCases[] = {
        { "locked by another connection", false },
        { "damaged image table", true },
    };
    for (auto const& c : kCases) {
        SCOPED_TRACE(c.name);
        // The manager has to let go of the database file before it is deleted, so that each case
        // starts with an empty library. There may be no file yet, hence ENOENT is accepted below.
        core::persistence::SQLiteInstanceManager::sharedManager().resetForTesting();
        ASSERT_TRUE(std::remove(core::persistence::SQLiteInstanceManager::sharedManager().databaseFilepath().c_str()) == 0
            || errno == ENOENT);
        auto main = makeFolder("Main folder");
        for (int i = 1; i <= 40; ++i) {
            auto name = "IMG_" + std::to_string(i) + ".jpg";
            makeRecord(name, main);
            writeBytes(inDocuments("Main folder", name), { 7 });
            writeBytes(inCaches(name, "preview.jpg"), { 7 });
        }
        auto database = core::persistence::SQLiteInstanceManager::sharedManager().databaseFilepath();
        // Reset again before the file is damaged or locked, so that the cleaners open it afresh
        // and meet the fault instead of working from a connection made earlier.
        core::persistence::SQLiteInstanceManager::sharedManager().resetForTesting();
        // Both objects live to the end of the case: the cleaners have to run while the damage is
        // in place or while raw holds the lock.
        std::optional<testing_support::persistence::DamagedTable> damaged;
        testing_support::persistence::RawDatabase raw(database);
        if (c.damage) {
            damaged.emplace(database, "d_b_image");
            ASSERT_TRUE(damaged->isDamaged());
        } else {
            // With a timeout of 0 SQLite reports a locked database at once instead of waiting for
            // the lock to go.
            core::persistence::SQLiteInstanceManager::sharedManager().setBusyTimeoutForTesting(0);
            // The transaction stays open until the ROLLBACK below, so the lock covers both cleaner
            // calls.
            ASSERT_TRUE(raw.exec("BEGIN EXCLUSIVE; UPDATE d_b_folder SET fol_order = 0"));
        }
        {
            foundation::LogCapture log;
            x->removeGarbageFromAllFolders();
            x->removeGarbageFromCache();
            EXPECT_TRUE(log.contains("cannot clean"));
        }
        for (int i = 1; i <= 40; ++i) {
            auto name = "IMG_" + std::to_string(i) + ".jpg";
            ASSERT_TRUE(exists(inDocuments("Main folder", name))) << name;
            ASSERT_TRUE(exists(inCaches(name, "preview.jpg"))) << name;
        }
        if (!c.damage) {
            ASSERT_TRUE(raw.exec("ROLLBACK"));
        }
        // The originals and caches are removed between the cases, so the second has to make its
        // own and cannot pass on files left by the first.
        ASSERT_TRUE(foundation::removeItem(inDocuments("Main folder")).has_value());
        ASSERT_TRUE(foundation::removeItem(caches()).has_value());
    }
}

} // namespace
