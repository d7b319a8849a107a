// The record operations of X on a real library: the fresh-install folder, inserts, status
// changes, deletes with files, the trash, the processing queue, new folder names, the orphan
// repair, counts and covers, shot ids, moves and the upright rewrite.
#include "core/X.h"

#include <set>
#include <thread>

#include <gtest/gtest.h>

#include "core/CameraAdjustmentsInterface.h"
#include "platform/foundation/DateFormat.h"
#include "platform/foundation/Files.h"
#include "platform/foundation/Log.h"
#include "platform/graphics/ImageMetadata.h"
#include "tests/core/StoreFixtures.h"
#include "tests/core/persistence/PersistenceTestSupport.h"

namespace {

using core::persistence::DBFolder;
using core::persistence::DBImage;
using foundation::Value;
using testing_support::store::makeJpeg;

using RecordOperationsTest = testing_support::store::StoreTest;

// Runs X's record operations on a real database with real files in the documents and cache
// folders, then checks rows, files and the objects still held in memory together. Tests build
// folders and records with the fixture's helpers, call an operation and compare; many then reset
// the shared SQLite manager, so that records are read from the rows again as after a restart.
// Failure tests block the work with a lock, a read-only folder, a trigger or a file size limit,
// check that nothing was half done, and most repeat the call once the obstacle is gone.
Value shotItem(std::string const& name, int folder, int status = 1)
{
    Value item = Value::dictionary();
    item.set("filename", name);
    item.set("folder", folder);
    item.set("zoom", 1.5);
    item.set("position", 102);
    item.set("status", status);
    // Fractional on purpose: the record must hold 640 x 480, so the sizes are cut and not rounded
    // (640.7 would round to 641).
    item.set("width", 640.7);
    item.set("height", 480.2);
    item.set("wb", -1);
    item.set("videoDuration", 0.0);
    // Needs 64 bits; the insert test expects all thirteen digits back.
    item.set("timestamp", std::int64_t { 1234567890123 });
    return item;
}

// An empty library gets one folder, and both folder settings point to it by key and by name. The
// second call must find that folder and leave everything as it is.
TEST_F(RecordOperationsTest, FreshInstallMakesTheMainFolderOnce)
{
    x->checkCurrentFolder();
    ASSERT_EQ(DBFolder::count(), 1);
    auto folder = DBFolder::findByPK(1);
    // Stops here on null, because the lines below dereference the folder.
    ASSERT_NE(folder, nullptr);
    EXPECT_EQ(folder->folName(), "Main folder");
    EXPECT_EQ(folder->folCount(), 0);
    EXPECT_EQ(folder->folImgName(), std::nullopt);
    for (auto const* key : { "currentFolder", "currentCamFolder" })
        EXPECT_EQ(x->getSetting(key).intValue(), 1) << key;
    for (auto const* key : { "currentFolderName", "currentCamFolderName" })
        EXPECT_EQ(x->getSetting(key).stringValue(), "Main folder") << key;

    x->checkCurrentFolder();
    EXPECT_EQ(DBFolder::count(), 1);
    EXPECT_EQ(x->getSetting("currentCamFolder").intValue(), 1);
}

// Each case gives a pair of stored keys and the pair expected after the repair. Keys 1 and 2 are
// the two folders made below, and 9 names no folder.
TEST_F(RecordOperationsTest, FolderSettingsRepair)
{
    const struct {
        int currentFolder, currentCamFolder;
        int expectedFolder, expectedCamFolder;
    } kCases[] = {
        { 0, 0, 0, 1 },                 // all folders stays; the camera takes the first folder
        { 9, 2, 1, 2 },                 // a missing gallery folder becomes the first one
        { 2, 9, 2, 1 }, { 2, 1, 2, 1 }, // both valid: only the names are refreshed
    };
    auto first = makeFolder("First");
    // The quote in the name would break a query or a setting that pasted names into SQL text.
    auto second = makeFolder("Bob's");
    second->setFolOrder(5);
    second->save();
    for (auto const& c : kCases) {
        x->setSetting(c.currentFolder, "currentFolder");
        x->setSetting(c.currentCamFolder, "currentCamFolder");
        // Wrong names are stored in each round, so a name that matches afterwards must have been
        // refreshed by the call and not left over from the case before.
        x->setSetting("stale", "currentFolderName");
        x->setSetting("stale", "currentCamFolderName");
        x->checkCurrentFolder();
        EXPECT_EQ(x->getSetting("currentFolder").intValue(), c.expectedFolder) << c.currentFolder;
        EXPECT_EQ(x->getSetting("currentCamFolder").intValue(), c.expectedCamFolder) << c.currentCamFolder;
        auto name = [](int key) { return key == 1 ? "First" : "Bob's"; };
        EXPECT_EQ(x->getSetting("currentCamFolderName").stringValue(), name(c.expectedCamFolder));
        // Key 0 means all folders and has no folder name to compare, so the gallery name is
        // checked for real keys alone.
        if (c.expectedFolder) {
            EXPECT_EQ(x->getSetting("currentFolderName").stringValue(), name(c.expectedFolder));
        }
    }
    // With folders present the repair picks one of them and makes no new one.
    EXPECT_EQ(DBFolder::count(), 2);
}

// Gives each adjustment a different value with mixed signs, so a swapped field or a lost sign
// shows in the stored record.
class Adjustments final : public core::CameraAdjustmentsInterface {
public:
    bool adjustmentsAvailable() override { return true; }
    int brightness() override { return 3; }
    int contrast() override { return -4; }
    int saturation() override { return 5; }
    int temperature() override { return -6; }
};

// Covers the whole path from a queue item to a stored record: refused folders first, then a full
// insert, then the variant that starts in the trash.
TEST_F(RecordOperationsTest, RecordInsertFromTheShotQueueItem)
{
    auto folder = makeFolder("Main folder");
    auto deleted = makeFolder("Gone");
    // The object stays in memory after its row is gone, so its key can still be used below as one
    // that no longer exists.
    DBFolder::deleteObject(deleted->pk(), false);

    // No folder, or one that no longer exists: no record.
    for (int key : { 0, -1, deleted->pk(), 99 }) {
        // The four keys are zero, negative, deleted and never used. Each must be refused without
        // leaving a row.
        x->addImageToDB(shotItem("IMG_1.jpg", key));
        EXPECT_EQ(DBImage::count(), 0) << key;
    }
    EXPECT_EQ(x->getLastSaveDBImage(), nullptr);

    // Kept in a local so that the adjustments exist while the insert reads them.
    auto adjustments = std::make_shared<Adjustments>();
    x->setCameraAdjustments(adjustments);
    auto item = shotItem("IMG_1.jpg", folder->pk());
    // Optional in the item: this shot stores the array, and the second shot, which has none, must
    // read back null.
    Value zoom = Value::array();
    zoom.append(1.0);
    item.set("videoZoomValues", zoom);
    x->addImageToDB(item);
    auto image = x->getLastSaveDBImage();
    ASSERT_NE(image, nullptr);
    // The four refused inserts used up no key, so the first stored record gets 1.
    EXPECT_EQ(image->pk(), 1);
    EXPECT_EQ(image->imgName(), "IMG_1.jpg");
    // Compares pointers: the record must refer to the folder object already in memory, not to a
    // second copy of it.
    EXPECT_EQ(image->imgFolder(), folder);
    EXPECT_FLOAT_EQ(image->imgZoom(), 1.5f);
    EXPECT_EQ(image->imgPosition(), 102);
    EXPECT_EQ(image->imgWidth(), 640);
    EXPECT_EQ(image->imgHeight(), 480);
    EXPECT_EQ(image->imgStatus(), 1);
    EXPECT_EQ(image->imgWB(), -1);
    EXPECT_EQ(image->imgDeleted(), 0);
    EXPECT_EQ(image->getTimestamp(), 1234567890123);
    EXPECT_EQ(image->getBrightness(), 3);
    EXPECT_EQ(image->getTemperature(), -6);
    EXPECT_EQ(image->getVideoZoomValues(), zoom);
    // The insert saves the record, so object and row agree and nothing is left to write.
    EXPECT_FALSE(image->isDirty());
    EXPECT_EQ(image->imgDate(), foundation::currentDate());

    // "autosave" 2 keeps shots only in the album: the record starts in the trash.
    x->setSetting(2, "autosave");
    // Without a source of adjustments the next record gets 0 for brightness instead of the 3
    // above.
    x->setCameraAdjustments({});
    x->addImageToDB(shotItem("IMG_2.jpg", folder->pk()));
    auto second = x->getLastSaveDBImage();
    ASSERT_NE(second, image);
    EXPECT_EQ(second->imgDeleted(), 1);
    EXPECT_EQ(second->getBrightness(), 0);
    EXPECT_TRUE(second->getVideoZoomValues().isNull());
}

// The insert needs the main thread, so this thread has to run its loop while the worker waits for
// the call to return.
TEST_F(RecordOperationsTest, RecordInsertFromAWorkerThreadRunsOnTheMainThread)
{
    auto folder = makeFolder("Main folder");
    // Written by the worker and read by the loop condition on the main thread, hence atomic.
    std::atomic<bool> done { false };
    std::thread worker([&] {
        x->addImageToDB(shotItem("IMG_1.jpg", folder->pk()));
        done = true;
    });
    // Must come before join: a main thread blocked in join could not run the insert that the
    // worker waits for.
    EXPECT_TRUE(mainLoop.loop().runUntil([&] { return done.load(); }));
    worker.join();
    EXPECT_EQ(DBImage::count(), 1);
}

// Exercises both forms of the call, the queue item and the explicit name, status and size, and
// checks when the row is written and when it is left alone.
TEST_F(RecordOperationsTest, StatusChangesAndTheFinalSize)
{
    auto folder = makeFolder("Main folder");
    auto image = makeRecord("IMG_1.jpg", folder, 1);
    image->setImgWidth(640);
    image->setImgHeight(480);
    image->save();

    // Carries no width or height, so just the status may change.
    Value item = Value::dictionary();
    item.set("filename", "IMG_1.jpg");
    item.set("status", 2);
    x->setImageStatusAndSizeInDB(item);
    EXPECT_EQ(image->imgStatus(), 2);
    EXPECT_EQ(image->imgWidth(), 640); // no size given: kept

    // Already at that status and no new size: nothing is written (a write would put the
    // record's 640 back over the row changed behind its back).
    ASSERT_TRUE(DBImage::execQuery("UPDATE d_b_image SET img_width = 999 WHERE img_name = 'IMG_1.jpg'"));
    x->setImageStatusAndSizeInDB("IMG_1.jpg", 2, {});
    // A size equal to the one in the object counts as no change, just like the empty size in the
    // call before.
    x->setImageStatusAndSizeInDB("IMG_1.jpg", 2, { 640, 480 });
    EXPECT_EQ(DBImage::countByCriteria("WHERE img_width = 999"), 1);

    // The final size of the processed file is stored.
    x->setImageStatusAndSizeInDB("IMG_1.jpg", 2, { 480, 640 });
    EXPECT_EQ(image->imgWidth(), 480);
    EXPECT_EQ(image->imgHeight(), 640);
    // Drops the objects held in memory, so the next lookup has to come from the stored row.
    core::persistence::SQLiteInstanceManager::sharedManager().resetForTesting();
    auto reread = DBImage::findByPK(1);
    ASSERT_NE(reread, nullptr);
    EXPECT_EQ(reread->imgStatus(), 2);
    EXPECT_EQ(reread->imgWidth(), 480);

    // An unknown name must not create a record.
    x->setImageStatusAndSizeInDB("IMG_9.jpg", 2, { 1, 1 }); // no such record: nothing
    EXPECT_EQ(DBImage::count(), 1);
}

// A video has two cache entries, so a purge has to clear both besides the original. The second
// video shows what stays when purge is off.
TEST_F(RecordOperationsTest, VideoPurgeRemovesItsFilesThenTheRow)
{
    auto folder = makeFolder("Main folder");
    auto video = makeRecord("IMG_1.mov", folder, 2, 0, 4.0f);
    auto kept = makeRecord("IMG_2.mov", folder, 2, 0, 4.0f);
    for (auto const* name : { "IMG_1.mov", "IMG_2.mov" }) {
        writeBytes(inDocuments("Main folder", name), { 1 });
        // The preview is stored under the name that cacheNameFor gives, IMG_1.jpg for IMG_1.mov,
        // while the metadata below uses the video's own name.
        writeBytes(inCaches(core::X::cacheNameFor(name), "preview.jpg"), { 1 });
        writeBytes(inCaches(name, "metadata"), { 1 });
    }
    // Bundles the record with the purge flag. The later calls pass the same facts as a record and
    // a flag, or as key, name and flag.
    core::X::DeleteRequest request { video, true };
    x->deleteImageFromDB(request);
    EXPECT_FALSE(exists(inDocuments("Main folder", "IMG_1.mov")));
    EXPECT_FALSE(exists(inCaches("IMG_1.jpg")));
    EXPECT_FALSE(exists(inCaches("IMG_1.mov")));
    EXPECT_EQ(DBImage::countByCriteria("WHERE img_name = 'IMG_1.mov'"), 0);

    // Without purge only the row goes.
    x->deleteImageFromDB(kept, false);
    EXPECT_EQ(DBImage::count(), 0);
    EXPECT_TRUE(exists(inDocuments("Main folder", "IMG_2.mov")));
    EXPECT_TRUE(exists(inCaches("IMG_2.jpg", "preview.jpg")));

    // A row stored under a negative key goes too.
    auto negative = makeRecord("IMG_3.jpg", folder);
    // Changes the key in the row alone; the object keeps its old one. That is why the delete below
    // passes the key and the name instead of the object.
    ASSERT_TRUE(DBImage::execQuery("UPDATE d_b_image SET pk = -5 WHERE pk = " + std::to_string(negative->pk())));
    x->deleteImageFromDB(-5, std::string("IMG_3.jpg"), true);
    EXPECT_EQ(DBImage::countByCriteria("WHERE pk = -5"), 0);
}

// Three records take three paths: a and c end in the trash, b goes in and comes back. The purge
// must judge by the present state of each.
TEST_F(RecordOperationsTest, TrashUndeleteAndPurge)
{
    auto folder = makeFolder("Main folder");
    auto a = makeRecord("IMG_1.jpg", folder);
    auto b = makeRecord("IMG_2.jpg", folder);
    auto c = makeRecord("IMG_3.jpg", folder);
    for (auto const* name : { "IMG_1.jpg", "IMG_2.jpg", "IMG_3.jpg" }) {
        writeBytes(inDocuments("Main folder", name), { 1 });
        writeBytes(inCaches(name, "preview.jpg"), { 1 });
    }
    a->setImgDeleted(1);
    a->save();
    b->setImgDeleted(1);
    b->save();
    // b was saved as deleted just before, so both states reach its row and the last one has to
    // win.
    b->setImgDeleted(0); // back from the trash
    b->save();
    c->setImgDeleted(1);
    c->save();

    x->purgeDeletedImages();
    EXPECT_EQ(DBImage::count(), 1);
    // The survivor must still be the same object, not a fresh copy read from the row.
    EXPECT_EQ(DBImage::findByPK(b->pk()), b);
    for (auto const* name : { "IMG_1.jpg", "IMG_3.jpg" }) {
        EXPECT_FALSE(exists(inDocuments("Main folder", name))) << name;
        EXPECT_FALSE(exists(inCaches(name))) << name;
    }
    EXPECT_TRUE(exists(inDocuments("Main folder", "IMG_2.jpg")));
    EXPECT_TRUE(exists(inCaches("IMG_2.jpg")));
}

// The queue count covers fewer records than the not-ready count: three of the seven wait for
// processing, while six are something other than ready.
TEST_F(RecordOperationsTest, ProcessingQueueCountsAndCleaning)
{
    auto folder = makeFolder("Main folder");
    // Names come from the count before each insert, so the statuses 0, 1, 2, 3, 4, 5, 1 belong to
    // IMG_1 up to IMG_7 in that order.
    for (int status : { 0, 1, 2, 3, 4, 5, 1 })
        makeRecord("IMG_" + std::to_string(DBImage::count() + 1) + ".jpg", folder, status);
    writeBytes(inDocuments("Main folder", "IMG_2.jpg"), { 1 }); // status 1
    writeBytes(inCaches("IMG_2.jpg", "preview.jpg"), { 1 });
    writeBytes(inDocuments("Main folder", "IMG_3.jpg"), { 1 }); // ready

    EXPECT_EQ(x->getNumberOfImagesForZoomingDB(), 3);
    auto waiting = x->getImagesForZooming();
    ASSERT_EQ(waiting.size(), 3u);
    // The list runs from older to newer: IMG_2 is the first record with status 1 and IMG_7 the
    // last.
    EXPECT_EQ(waiting[0]->imgName(), "IMG_2.jpg");
    EXPECT_EQ(waiting[2]->imgName(), "IMG_7.jpg");
    // Seven records less IMG_3, the single one with status 2.
    EXPECT_EQ(x->getNumberOfNotReadyImages(), 6);

    // Removes all six records that are not ready, not just the three in the queue, along with
    // their originals and cache folders.
    x->cleanProcessingQueue();
    EXPECT_EQ(x->getNumberOfNotReadyImages(), 0);
    EXPECT_EQ(DBImage::count(), 1);
    EXPECT_FALSE(exists(inDocuments("Main folder", "IMG_2.jpg")));
    EXPECT_FALSE(exists(inCaches("IMG_2.jpg")));
    EXPECT_TRUE(exists(inDocuments("Main folder", "IMG_3.jpg")));
}

// Regression: with "autosave" 2 a new shot starts in the trash, and emptying the trash deleted
// it before processing had read its bytes.
TEST_F(RecordOperationsTest, EmptyingTheTrashKeepsShotsWaitingForProcessing)
{
    auto folder = makeFolder("Main folder");
    // All five records are in the trash, so the status alone decides. A captured shot and one
    // whose merge has started must stay; the other three go.
    const struct {
        char const* name;
        int status;
        bool kept;
    } kCases[] = {
        { "IMG_1.jpg", core::persistence::kImageStatusCaptured, true },
        { "IMG_2.jpg", core::persistence::kImageStatusReady, false },
        { "IMG_3.jpg", core::persistence::kImageStatusHDRFirst, false },
        { "IMG_4.jpg", core::persistence::kImageStatusHDRMerged, false },
        { "IMG_5.jpg", core::persistence::kImageStatusHDRMergeStart, true },
    };
    for (auto const& c : kCases) {
        makeRecord(c.name, folder, c.status, 1);
        writeBytes(inDocuments("Main folder", c.name), { 1 });
        writeBytes(inCaches(c.name, "preview.jpg"), { 1 });
    }
    x->purgeDeletedImages();
    for (auto const& c : kCases) {
        // Row, original and cache are checked together: a kept row without its file would leave
        // processing with nothing to read.
        EXPECT_EQ(DBImage::countByCriteria("WHERE img_name = ?", { Value(c.name) }), c.kept ? 1 : 0) << c.name;
        EXPECT_EQ(exists(inDocuments("Main folder", c.name)), c.kept) << c.name;
        EXPECT_EQ(exists(inCaches(c.name)), c.kept) << c.name;
    }

    // Once processed, the next purge empties them too.
    for (auto const& image : DBImage::findByCriteria("WHERE img_deleted >= 1")) {
        image->setImgStatus(core::persistence::kImageStatusReady);
        ASSERT_TRUE(image->save());
    }
    x->purgeDeletedImages();
    EXPECT_EQ(DBImage::count(), 0);
}

// Regression: a purge whose original could not be removed (a read-only folder) still deleted
// the row, leaving a file that no record names.
TEST_F(RecordOperationsTest, PurgeWhoseFilesCannotBeRemovedKeepsTheRow)
{
    auto folder = makeFolder("Main folder");
    auto trashed = makeRecord("IMG_1.jpg", folder, 2, 1);
    auto single = makeRecord("IMG_2.jpg", folder, 2, 0);
    for (auto const* name : { "IMG_1.jpg", "IMG_2.jpg" })
        writeBytes(inDocuments("Main folder", name), { 1 });
    {
        // Holds until the end of this block, so the two calls run against a locked folder and the
        // repeat further down against a writable one.
        testing_support::store::ImmutableDirectory readOnly(inDocuments("Main folder"));
        // Some systems or users cannot lock a folder. The deletes would then succeed and the
        // expectations would fail for no good reason, so the test is skipped.
        if (!readOnly.isSet())
            GTEST_SKIP() << "cannot make a folder read-only here";
        foundation::LogCapture log;
        x->purgeDeletedImages();
        x->deleteImageFromDB(single, true);
        // The failure must not be silent: the log has to name each file that stayed.
        EXPECT_TRUE(log.contains("IMG_1.jpg"));
        EXPECT_TRUE(log.contains("IMG_2.jpg"));
    }
    EXPECT_EQ(DBImage::count(), 2);
    EXPECT_EQ(DBImage::findByPK(trashed->pk()), trashed);
    EXPECT_TRUE(exists(inDocuments("Main folder", "IMG_1.jpg")));
    EXPECT_TRUE(exists(inDocuments("Main folder", "IMG_2.jpg")));

    // The same calls as before now finish, so a failed purge leaves nothing behind that stops a
    // later one.
    x->purgeDeletedImages();
    x->deleteImageFromDB(single, true);
    EXPECT_EQ(DBImage::count(), 0);
    EXPECT_FALSE(exists(inDocuments("Main folder", "IMG_1.jpg")));
    EXPECT_FALSE(exists(inDocuments("Main folder", "IMG_2.jpg")));
}

// Regression: a damaged folder reference made a new "New folder N" on every launch and never
// re-homed the shot.
TEST_F(RecordOperationsTest, DamagedFolderReferenceIsRepairedOnce)
{
    // Several values are near misses. A lenient number reader would take "DBFolder-1x", "DBFolder-
    // 1" and "DBFolder-+1" as key 1 and quietly put the shot in the main folder, and "DBImage-1"
    // has a valid key but the wrong class.
    for (auto const* reference :
        { "DBFolder-abc", "garbage", "DBFolder-", "DBImage-1", "DBFolder-1x", "DBFolder- 1", "DBFolder-+1" }) {
        SCOPED_TRACE(reference);
        // Has to come before the file is removed, so that the manager does not go on using the old
        // library.
        core::persistence::SQLiteInstanceManager::sharedManager().resetForTesting();
        // A file that is not there is fine too; any other failure would let records of the
        // previous round leak into this one.
        ASSERT_TRUE(std::remove(core::persistence::SQLiteInstanceManager::sharedManager().databaseFilepath().c_str()) == 0
            || errno == ENOENT);
        auto main = makeFolder("Main folder");
        makeRecord("IMG_1.jpg", main);
        makeRecord("IMG_2.jpg", main);
        ASSERT_TRUE(DBImage::execQuery("UPDATE d_b_image SET img_folder = ? WHERE img_name = 'IMG_2.jpg'", { Value(reference) }));
        // The object in memory still points to the main folder, so without this the repair would
        // not meet the damaged value.
        core::persistence::SQLiteInstanceManager::sharedManager().resetForTesting(); // the next launch

        x->checkIfAllFoldersExist();
        x->checkIfAllFoldersExist();
        // The main folder plus one new folder; a repair that repeated itself would give 3.
        EXPECT_EQ(DBFolder::count(), 2);
        auto moved = x->getDBImageFromFilename("IMG_2.jpg");
        ASSERT_NE(moved, nullptr);
        ASSERT_NE(moved->imgFolder(), nullptr);
        EXPECT_EQ(moved->imgFolder()->folName(), "New folder");
        EXPECT_EQ(x->getDBImageFromFilename("IMG_1.jpg")->imgFolder()->pk(), 1);
        // The row must hold a well-formed reference to the new folder, which has key 2 here, and
        // not just look right in memory.
        EXPECT_EQ(DBImage::countByCriteria("WHERE img_folder = 'DBFolder-2'"), 1);
    }
}

// Regression: with the library locked by another connection, the repairs read "nothing there"
// and made new folders, moved the folder settings to a key -1 and counted folders as empty.
TEST_F(RecordOperationsTest, LockedLibraryIsNotRepaired)
{
    auto folder = makeFolder("Main folder");
    // The three records give the operations something to do: IMG_2 is in the trash and IMG_3 has
    // status 0, so a purge or a clean-up on a readable library would remove them.
    makeRecord("IMG_1.jpg", folder, 2);
    makeRecord("IMG_2.jpg", folder, 2, 1);
    makeRecord("IMG_3.jpg", folder, 0);
    for (auto const* name : { "IMG_1.jpg", "IMG_2.jpg", "IMG_3.jpg" })
        writeBytes(inDocuments("Main folder", name), { 1 });
    // Wrong on purpose, since there are three records. If the recount ran or read zero, the 7
    // would be gone.
    folder->setFolCount(7);
    folder->setFolImgName("IMG_1.jpg");
    ASSERT_TRUE(folder->save());
    x->setSetting(folder->pk(), "currentFolder");
    x->setSetting(folder->pk(), "currentCamFolder");
    // Taken after the two folder keys are set and before the lock, so the comparison at the end
    // covers all settings at once.
    auto const settings = x->settingsSnapshot();

    // Without a wait the reads fail at once, where a longer timeout would slow the test at each of
    // the calls.
    core::persistence::SQLiteInstanceManager::sharedManager().setBusyTimeoutForTesting(0);
    testing_support::persistence::RawDatabase raw(core::persistence::SQLiteInstanceManager::sharedManager().databaseFilepath());
    // A second connection holds an exclusive transaction with an unfinished write; this is the
    // lock that the calls below run into.
    ASSERT_TRUE(raw.exec("BEGIN EXCLUSIVE; UPDATE d_b_folder SET fol_order = 0"));
    x->checkCurrentFolder();
    x->checkIfAllFoldersExist();
    x->updateFolderCountAndImage(*folder, true);
    x->purgeDeletedImages();
    x->cleanProcessingQueue();
    // Undoes the raw update and frees the library, which the counts below need in order to read
    // it.
    ASSERT_TRUE(raw.exec("ROLLBACK"));

    EXPECT_EQ(x->settingsSnapshot(), settings);
    EXPECT_EQ(folder->folCount(), 7);
    EXPECT_EQ(folder->folImgName(), "IMG_1.jpg");
    EXPECT_FALSE(folder->isDirty());
    EXPECT_EQ(DBFolder::count(), 1);
    EXPECT_EQ(DBImage::count(), 3);
    for (auto const* name : { "IMG_1.jpg", "IMG_2.jpg", "IMG_3.jpg" })
        EXPECT_TRUE(exists(inDocuments("Main folder", name))) << name;
}

// The name takes the lowest free number, counting from the plain name: with "New folder" and "New
// folder 2" taken, the answer is "New folder 1". A name that merely contains a quote does not
// count as taken.
TEST_F(RecordOperationsTest, NewFolderNamesSkipTakenOnesAndQuotesAreFound)
{
    const struct {
        std::vector<std::string> existing;
        std::string expected;
    } kCases[] = {
        { {}, "New folder" },
        { { "New folder" }, "New folder 1" },
        { { "New folder", "New folder 1" }, "New folder 2" },
        { { "New folder 1" }, "New folder" },
        { { "New folder", "New folder 2" }, "New folder 1" },
        { { "New folder'", "'New folder" }, "New folder" },
    };
    for (auto const& c : kCases) {
        core::persistence::SQLiteInstanceManager::sharedManager().resetForTesting();
        // A failed delete is accepted as long as there are no folders to count, so each case
        // starts empty.
        ASSERT_TRUE(DBFolder::execQuery("DELETE FROM d_b_folder") || DBFolder::count() == 0);
        for (auto const& name : c.existing)
            makeFolder(name);
        EXPECT_EQ(x->getNameOfNewFolder(), c.expected) << c.existing.size();
    }

    // Names with quotes reach the criteria as values.
    auto folder = makeFolder("Bob's \"best\"");
    makeRecord("IMG_1'.jpg", folder);
    EXPECT_NE(x->getDBImageFromFilename("IMG_1'.jpg"), nullptr);
    // The whole text is compared as one name. Pasted into the query it would match each record
    // instead of none.
    EXPECT_EQ(x->getDBImageFromFilename("IMG_1' OR '1'='1"), nullptr);
    EXPECT_EQ(x->getFolderOfImage("IMG_1'.jpg"), "Bob's \"best\"");
}

// Shots that shared a lost folder stay together, shots of different lost folders stay apart, and a
// shot without a folder gets one as well.
TEST_F(RecordOperationsTest, OrphanRepairGivesEachMissingFolderItsOwn)
{
    auto main = makeFolder("Main folder");
    auto gone7 = makeFolder("Seven");
    auto gone8 = makeFolder("Eight");
    auto inMain = makeRecord("IMG_1.jpg", main);
    auto a = makeRecord("IMG_2.jpg", gone7);
    auto b = makeRecord("IMG_3.jpg", gone7);
    auto c = makeRecord("IMG_4.jpg", gone8);
    auto none = makeRecord("IMG_5.jpg", nullptr);
    // Status 0 marks a record that the repair removes together with its file instead of giving it
    // a folder.
    auto unset = makeRecord("IMG_6.jpg", main, 0);
    writeBytes(inDocuments("Main folder", "IMG_6.jpg"), { 1 });
    // Takes away the folder rows while the three records still refer to them, which is what makes
    // them orphans.
    DBFolder::deleteObject(gone7->pk(), false);
    DBFolder::deleteObject(gone8->pk(), false);

    x->checkIfAllFoldersExist();

    EXPECT_EQ(DBImage::countByCriteria("WHERE img_status = 0"), 0);
    EXPECT_FALSE(exists(inDocuments("Main folder", "IMG_6.jpg")));
    // The main folder and three new ones: for Seven, for Eight and for the shot without a folder.
    EXPECT_EQ(DBFolder::count(), 4);
    EXPECT_EQ(inMain->imgFolder(), main);
    ASSERT_NE(a->imgFolder(), nullptr);
    EXPECT_EQ(a->imgFolder(), b->imgFolder()); // in memory too
    EXPECT_NE(a->imgFolder(), c->imgFolder());
    ASSERT_NE(none->imgFolder(), nullptr);
    std::set<std::string> names;
    for (auto const& image : { a, c, none }) {
        ASSERT_NE(image->imgFolder(), nullptr);
        // New folders get keys above the deleted ones. With a reused key, an old reference could
        // suddenly point to an unrelated folder.
        EXPECT_GT(image->imgFolder()->pk(), gone8->pk());
        names.insert(image->imgFolder()->folName().value_or(""));
    }
    // Compared as a set, so the order in which the orphans are handled does not matter.
    EXPECT_EQ(names, (std::set<std::string> { "New folder", "New folder 1", "New folder 2" }));

    // The rows name the new folders, as a new process sees them.
    core::persistence::SQLiteInstanceManager::sharedManager().resetForTesting();
    EXPECT_EQ(DBImage::countByCriteria("WHERE img_folder IS NULL"), 0);
    EXPECT_EQ(DBImage::findFirstByCriteria("WHERE img_name = 'IMG_3.jpg'")->imgFolder()->folName(), a->imgFolder()->folName());
    x->checkIfAllFoldersExist(); // nothing left to repair
    EXPECT_EQ(DBFolder::count(), 4);
}

// The re-homing is one batch: a refused write in the middle leaves no new folder and no shot
// half moved, and the next repair does it whole.
TEST_F(RecordOperationsTest, OrphanRepairLandsWholeOrNotAtAll)
{
    auto main = makeFolder("Main folder");
    auto gone = makeFolder("Gone");
    for (auto const* name : { "IMG_1.jpg", "IMG_2.jpg", "IMG_3.jpg" })
        makeRecord(name, gone);
    DBFolder::deleteObject(gone->pk(), false);
    // The trigger watches inserts, so it depends on a changed record being saved by inserting its
    // row again. It refuses IMG_3 and lets the other two through.
    ASSERT_TRUE(DBImage::execQuery("CREATE TRIGGER refuse BEFORE INSERT ON d_b_image WHEN NEW.img_name = 'IMG_3.jpg'"
                                   " BEGIN SELECT RAISE(ABORT, 'refused'); END"));
    {
        foundation::LogCapture log;
        x->checkIfAllFoldersExist();
        EXPECT_TRUE(log.contains("cannot check the folders"));
    }
    // The new folder was part of the batch, so it has to vanish with the refused write.
    EXPECT_EQ(DBFolder::count(), 1);
    // All three rows still name the lost folder, which lets the next repair find them again.
    EXPECT_EQ(DBImage::countByCriteria("WHERE img_folder = ?", { Value("DBFolder-" + std::to_string(gone->pk())) }), 3);

    ASSERT_TRUE(DBImage::execQuery("DROP TRIGGER refuse"));
    x->checkIfAllFoldersExist();
    EXPECT_EQ(DBFolder::count(), 2);
    auto folder = DBFolder::findFirstByCriteria("WHERE fol_name = 'New folder'");
    ASSERT_NE(folder, nullptr);
    EXPECT_EQ(DBImage::countByCriteria("WHERE img_folder = ?", { Value("DBFolder-" + std::to_string(folder->pk())) }), 3);
    for (auto const& image : DBImage::allObjects()) {
        // The objects must follow the rows: same folder, nothing left unsaved.
        EXPECT_EQ(image->imgFolder(), folder);
        EXPECT_FALSE(image->isDirty());
    }
}

// The count and the cover follow different rules: a shot that is not ready counts but cannot be
// the cover, and a trashed shot does neither.
TEST_F(RecordOperationsTest, FolderCountsAndCovers)
{
    auto folder = makeFolder("Main folder");
    auto other = makeFolder("Other");
    makeRecord("IMG_1.jpg", folder, 2);
    makeRecord("IMG_2.jpg", folder, 2);
    makeRecord("IMG_3.jpg", folder, 1);    // newest, not ready
    makeRecord("IMG_4.jpg", folder, 2, 1); // in the trash
    makeRecord("IMG_5.jpg", other, 2, 1);

    // With false the count alone is refreshed. It is 3: IMG_1, IMG_2 and the unready IMG_3,
    // without the trashed IMG_4.
    x->updateFolderCountAndImage(*folder, false);
    EXPECT_EQ(folder->folCount(), 3);
    EXPECT_EQ(folder->folImgName(), std::nullopt);
    x->setSetting(folder->pk(), "currentCamFolder");
    // Names no folder, so it works on the current camera folder set in the line before.
    x->updateFolderCountAndImage(true);
    EXPECT_EQ(folder->folCount(), 3);
    // The newest record that is both ready and out of the trash: IMG_4 is trashed and IMG_3 not
    // ready, which leaves IMG_2.
    EXPECT_EQ(folder->folImgName(), "IMG_2.jpg");
    EXPECT_FALSE(folder->isDirty());

    // An old cover that has to be cleared, because the folder holds nothing that could replace it.
    other->setFolImgName("IMG_5.jpg");
    x->updateFolderCountAndImage(*other, true); // only trashed records
    EXPECT_EQ(other->folCount(), 0);
    EXPECT_EQ(other->folImgName(), std::nullopt);

    x->updateLastPhotoFilename(); // the trash counts here
    EXPECT_EQ(x->getSetting("lastPhotoFilename").stringValue(), "IMG_5.jpg");
}

// An id is made of the local date and time with two digits for each part, plus the last two digits
// of the milliseconds. The clock is set by hand, so the result is exact and the clashes are
// forced.
TEST_F(RecordOperationsTest, ShotIdsAreFourteenDigitsAndUnique)
{
    // 3 May 2012 14:22:11.123 in Berlin (summer time, 12:22:11.123 UTC).
    testing_support::LocalTimeZone berlin("Europe/Berlin");
    auto clock = std::make_shared<foundation::VirtualClock>(foundation::Date { 1336047731.1235 });
    foundation::RunLoop loop(clock);
    // Puts the previous main loop back on each way out, failed assertions included. It is declared
    // after the loop and so destroyed before it, which means the main loop never points to a dead
    // object.
    struct Restore {
        foundation::RunLoop* previous;
        ~Restore() { foundation::RunLoop::setMain(previous); }
    } restore { foundation::RunLoop::setMain(&loop) };
    auto first = x->getIDFromDate();
    ASSERT_TRUE(first.has_value());
    // Reads 12 05 03, 14 22 11 and then 23, from the milliseconds 123 with the leading digit
    // dropped.
    EXPECT_EQ(first.value(), "12050314221123");

    // Shots 100 ms apart: the dropped digit would make them equal.
    std::set<std::string> ids { first.value() };
    // From .123 to .223 the last two digits stay 23, so the plain time would repeat the id and X
    // has to find another that still has 14 digits.
    for (int i = 0; i < 9; ++i) {
        clock->advanceBy(0.1);
        auto id = x->getIDFromDate().value();
        EXPECT_EQ(id.size(), 14u);
        EXPECT_TRUE(ids.insert(id).second) << id;
    }
    // An id already named by a record in the library is not handed out again, also after a restart.
    auto folder = makeFolder("Main folder");
    auto fresh = x->getIDFromDate().value();
    // A video name is used here: an id counts as taken whatever the extension of the record that
    // holds it.
    makeRecord("IMG_" + fresh + ".mov", folder);
    // A new X has no memory of the ids handed out before and the clock has not moved, so the
    // record in the library is all that can rule out the same id.
    auto restarted = makeX(true);
    auto next = restarted->getIDFromDate().value();
    EXPECT_NE(next, fresh);
    EXPECT_EQ(next.size(), 14u);
}

// Regression: with the library locked by another connection the count failed and read as "not
// taken", so the id of an existing shot was handed out again and its original could be overwritten.
TEST_F(RecordOperationsTest, LockedLibraryHandsOutNoShotId)
{
    auto folder = makeFolder("Main folder");
    auto id = x->getIDFromDate().value();
    makeRecord("IMG_" + id + ".jpg", folder);
    writeBytes(inDocuments("Main folder", "IMG_" + id + ".jpg"), { 1 });
    auto restarted = makeX(true); // no ids pending: only the library knows the name

    core::persistence::SQLiteInstanceManager::sharedManager().setBusyTimeoutForTesting(0);
    testing_support::persistence::RawDatabase raw(core::persistence::SQLiteInstanceManager::sharedManager().databaseFilepath());
    ASSERT_TRUE(raw.exec("BEGIN EXCLUSIVE; UPDATE d_b_image SET img_status = img_status"));
    // The result is kept and checked after the rollback, so a failed check cannot leave the lock
    // in place.
    auto locked = restarted->getIDFromDate();
    ASSERT_TRUE(raw.exec("ROLLBACK"));
    // The streamed value is read just when the check fails, and in that case there is one.
    EXPECT_FALSE(locked.has_value()) << locked.value();

    // Readable again: the next id is a free one.
    auto next = restarted->getIDFromDate();
    ASSERT_TRUE(next.has_value());
    // Once the library can be read, its record rules out the old id.
    EXPECT_NE(next.value(), id);
    EXPECT_EQ(DBImage::count(), 1);
}

// The file goes first and the record follows only if that worked, so a record does not name a
// folder that lacks its file.
TEST_F(RecordOperationsTest, ChangeFolderMovesTheFileThenTheRecord)
{
    auto from = makeFolder("Main folder");
    auto to = makeFolder("Bob's");
    auto image = makeRecord("IMG_1.jpg", from);
    writeBytes(inDocuments("Main folder", "IMG_1.jpg"), { 1 });
    x->changeFolder(*image, to);
    EXPECT_EQ(image->imgFolder(), to);
    EXPECT_TRUE(exists(inDocuments("Bob's", "IMG_1.jpg")));
    EXPECT_FALSE(image->isDirty());

    // No file to move: the record stays where it is.
    auto missing = makeRecord("IMG_2.jpg", from);
    x->changeFolder(*missing, to);
    EXPECT_EQ(missing->imgFolder(), from);
}

// The pixels are turned and the orientation becomes 1 in three places: the file, the record's flag
// and the stored metadata. Other tags have to survive the rewrite.
TEST_F(RecordOperationsTest, UprightRewriteKeepsTheMetadata)
{
    auto folder = makeFolder("Main folder");
    auto image = makeRecord("IMG_1.jpg", folder);
    image->setImgPosition(1);
    // The size as shown, with width and height swapped against the 40 x 30 pixels stored in the
    // file.
    image->setImgWidth(30);
    image->setImgHeight(40);
    image->save();
    auto path = inDocuments("Main folder", "IMG_1.jpg");
    auto sideways = makeJpeg(40, 30, 6); // shown 30 x 40
    auto exif = graphics::ImageMetadata::fromJpeg(sideways).value();
    // A marker tag: it is still there afterwards only if the rewrite carries the metadata over.
    ASSERT_TRUE(exif.setTag(graphics::ExifTag::Make, Value("Quillo test")).has_value());
    ASSERT_TRUE(exif.setTag(graphics::ExifTag::Orientation, Value(6)).has_value());
    writeBytes(path, exif.writeToJpeg(sideways).value());
    // The metadata kept beside the photo says 6 too. If it were not updated, it would contradict
    // the turned file.
    Value stored = Value::dictionary();
    stored.set("Orientation", 6);
    x->saveMetadata(stored, "IMG_1.jpg");

    x->fixOriginalImageOrientation(*image);
    auto bytes = foundation::readFile(path).value();
    EXPECT_EQ(graphics::jpegExifOrientation(bytes), 1);
    // Proves that the pixels themselves were turned; changing the tag alone would leave 40 x 30.
    EXPECT_EQ(graphics::JpegCodec::pixelSize(bytes).value(), (geometry::Size { 30, 40 }));
    auto after = graphics::ImageMetadata::fromJpeg(bytes).value();
    EXPECT_EQ(after.tag(graphics::ExifTag::Make), Value("Quillo test"));
    EXPECT_EQ(image->imgFixedOrientation(), 1);
    EXPECT_EQ(x->loadMetadata("IMG_1.jpg").getOr("Orientation", Value()).intValue(), 1);

    // Already upright, or a video: the file is left as it is.
    writeBytes(path, sideways);
    x->fixOriginalImageOrientation(*image);
    EXPECT_EQ(foundation::readFile(path).value(), sideways);
    auto video = makeRecord("IMG_2.mov", folder, 2, 0, 3.0f);
    writeBytes(inDocuments("Main folder", "IMG_2.mov"), { 1, 2 });
    x->fixOriginalImageOrientation(*video);
    EXPECT_EQ(video->imgFixedOrientation(), 0);

    // A corrupt original fails with a logged reason and keeps its flag.
    auto broken = makeRecord("IMG_3.jpg", folder);
    // Begins like a JPEG and then breaks off, so the failure comes from reading the content and
    // not from a missing file.
    writeBytes(inDocuments("Main folder", "IMG_3.jpg"), { 0xff, 0xd8, 0xff });
    foundation::LogCapture log;
    x->fixOriginalImageOrientation(*broken);
    EXPECT_EQ(broken->imgFixedOrientation(), 0);
    EXPECT_TRUE(log.contains("IMG_3.jpg"));
}

// A write that fails halfway must cost nothing: the original keeps its bytes, the flag stays 0 and
// no partial file is left beside it.
TEST_F(RecordOperationsTest, FailedUprightRewriteKeepsTheOriginalAndItsFlag)
{
    auto folder = makeFolder("Main folder");
    auto image = makeRecord("IMG_1.jpg", folder);
    image->setImgPosition(1);
    image->setImgWidth(160);
    image->setImgHeight(240);
    image->save();
    auto path = inDocuments("Main folder", "IMG_1.jpg");
    // Noise compresses badly, which makes the file large enough to run into the limit below.
    auto sideways = testing_support::store::makeNoiseJpeg(240, 160);
    // Guards the setup: at more than twice the 4096 bytes allowed later, the rewritten photo
    // cannot fit by chance.
    ASSERT_GT(sideways.size(), 8192u);
    auto exif = graphics::ImageMetadata::fromJpeg(sideways).value();
    ASSERT_TRUE(exif.setTag(graphics::ExifTag::Orientation, Value(6)).has_value());
    auto bytes = exif.writeToJpeg(sideways).value();
    writeBytes(path, bytes);

    foundation::LogCapture log;
    {
        // Limits file sizes within this block alone, so the check and the second attempt below run
        // without it.
        testing_support::store::FileSizeLimit full(4096);
        x->fixOriginalImageOrientation(*image);
    }
    EXPECT_EQ(foundation::readFile(path).value(), bytes);
    EXPECT_EQ(image->imgFixedOrientation(), 0);
    // The photo is the only entry, so a temporary file from the failed attempt would show up here.
    EXPECT_EQ(foundation::listDirectory(inDocuments("Main folder")).value(), std::vector<std::string> { "IMG_1.jpg" });
    EXPECT_TRUE(log.contains("IMG_1.jpg"));

    // With the flag still 0 the photo is tried again, and the 240 x 160 pixels end up as 160 x
    // 240.
    x->fixOriginalImageOrientation(*image);
    EXPECT_EQ(image->imgFixedOrientation(), 1);
    EXPECT_EQ(graphics::JpegCodec::pixelSize(foundation::readFile(path).value()).value(), (geometry::Size { 160, 240 }));
}

} // namespace
