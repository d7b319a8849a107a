// Storing, reading, the identity map and deletes, on real SQLite in a fresh home.
#include "core/persistence/SQLitePersistentObject.h"

#include <cstdlib>
#include <ctime>
#include <iterator>
#include <thread>

#include <gtest/gtest.h>

#include "tests/support/TestSupport.h"

#include "core/persistence/DBFolder.h"
#include "core/persistence/DBImage.h"
#include "platform/foundation/Files.h"
#include "platform/foundation/Log.h"
#include "tests/core/persistence/PersistenceTestSupport.h"

namespace core::persistence {
namespace {

using testing_support::persistence::makeFolder;
using testing_support::persistence::PersistenceTest;
using testing_support::persistence::RawDatabase;

using StoringTest = PersistenceTest;

TEST_F(StoringTest, FirstSaveCreatesTablesKeyTableAndKeyOne)
{
    auto folder = makeFolder("Main folder");
    // A record that was not stored yet carries key -1. The save gives it a key and clears the
    // dirty flag.
    EXPECT_EQ(folder->pk(), -1);
    EXPECT_TRUE(folder->isDirty());
    ASSERT_TRUE(folder->save());
    EXPECT_EQ(folder->pk(), 1);
    EXPECT_FALSE(folder->isDirty());

    EXPECT_EQ(databasePath(), foundation::joinPath(home.documents(), "camera.sqlite3"));
    RawDatabase raw(databasePath());
    // SQLite keeps the text of the CREATE statement, so this also pins the column types, their
    // order and the spacing.
    EXPECT_EQ(raw.textOr("SELECT sql FROM sqlite_master WHERE name='d_b_folder'"),
        "CREATE TABLE d_b_folder (pk INTEGER PRIMARY KEY, fol_name TEXT, fol_img_name TEXT, fol_order INTEGER, fol_count "
        "INTEGER)");
    // The key table holds the last key handed out, not the next one.
    EXPECT_EQ(raw.textOr("SELECT seq FROM SQLITESEQUENCE WHERE name='d_b_folder'"), "1");
    EXPECT_EQ(raw.textOr("SELECT fol_name FROM d_b_folder WHERE pk=1"), "Main folder");

    // Keys grow by one and are never reused, also after the last row is deleted.
    auto second = makeFolder("New folder");
    ASSERT_TRUE(second->save());
    EXPECT_EQ(second->pk(), 2);
    // Key 2 is the highest at this point, so after the delete the highest stored key is 1. A next
    // key worked out from the rows alone would be 2 again; getting 3 shows that the key table is
    // consulted.
    DBFolder::deleteObject(2, false);
    auto third = makeFolder("New folder 1");
    ASSERT_TRUE(third->save());
    EXPECT_EQ(third->pk(), 3);
}

// Regression: a key table left behind its rows (a key update that failed in an earlier run)
// handed out stored keys again, and the new record's write replaced the stored row.
TEST_F(StoringTest, KeyTableBehindTheRowsNeverHandsOutAStoredKey)
{
    ASSERT_TRUE(makeFolder("Main folder")->save());
    ASSERT_TRUE(makeFolder("Trips")->save());
    RawDatabase raw(databasePath());
    // The cases build on each other, because each one adds a row. With rows up to 2, a sequence of
    // 0 gives 3; with rows up to 3, NULL gives 4; with rows up to 4, a sequence of 9 wins and
    // gives 10. Reordering them changes the expected keys.
    const struct {
        std::string_view keyRow;
        int expectedKey;
    } kCases[] = {
        { "UPDATE SQLITESEQUENCE SET seq = 0", 3 }, { "UPDATE SQLITESEQUENCE SET seq = NULL", 4 },
        { "UPDATE SQLITESEQUENCE SET seq = 9", 10 }, // ahead of the rows: kept
    };
    for (auto const& c : kCases) {
        ASSERT_TRUE(raw.exec(std::string(c.keyRow)));
        auto added = makeFolder("New folder");
        ASSERT_TRUE(added->save()) << c.keyRow;
        EXPECT_EQ(added->pk(), c.expectedKey) << c.keyRow;
        // The save also brings the key row up to date, so it matches the key just used whatever it
        // held before.
        EXPECT_EQ(raw.textOr("SELECT seq FROM SQLITESEQUENCE WHERE name = 'd_b_folder'"), std::to_string(c.expectedKey));
    }
    // The inner query orders the rows before they are joined. Both original names must still be
    // there under keys 1 and 2.
    EXPECT_EQ(raw.textOr("SELECT group_concat(fol_name, '|') FROM (SELECT fol_name FROM d_b_folder WHERE pk <= 2 ORDER BY pk)"),
        "Main folder|Trips");
}

TEST_F(StoringTest, SavingAnUnchangedRecordWritesNothing)
{
    auto folder = makeFolder("A");
    ASSERT_TRUE(folder->save());
    RawDatabase raw(databasePath());
    // The 99 is a marker written behind the record, which still holds 0. If the next save wrote
    // the row, the marker would be gone.
    ASSERT_TRUE(raw.exec("UPDATE d_b_folder SET fol_count=99 WHERE pk=1"));

    EXPECT_TRUE(folder->save()); // clean: no statement at all
    EXPECT_EQ(raw.textOr("SELECT fol_count FROM d_b_folder WHERE pk=1"), "99");

    folder->setFolCount(3); // dirty again: the whole row is written
    EXPECT_TRUE(folder->isDirty());
    ASSERT_TRUE(folder->save());
    EXPECT_EQ(raw.textOr("SELECT fol_count FROM d_b_folder WHERE pk=1"), "3");
}

// The record is saved first so that it starts clean. The setters that follow touch values that
// have no column in the image table, while the status has one and must mark the record as changed.
TEST_F(StoringTest, InMemoryFieldsDoNotMarkDirty)
{
    auto image = DBImage::create();
    ASSERT_TRUE(image->save());
    image->setSelected(true);
    image->setVisible(true);
    image->setTimestamp(123456789);
    image->setBrightness(5);
    image->setVideoZoomValues(foundation::Value::array());
    EXPECT_FALSE(image->isDirty());
    image->setImgStatus(kImageStatusReady);
    EXPECT_TRUE(image->isDirty());
}

// Only the image is saved here. Its row has to hold the folder's key, and a new folder has none
// until it is stored, so the folder must be written before the image.
TEST_F(StoringTest, FolderReferenceIsSavedFirstAndStoredAsItsKeyText)
{
    auto folder = makeFolder("Main folder");
    auto image = DBImage::create();
    image->setImgName("IMG_1.jpg");
    image->setImgFolder(folder);
    ASSERT_TRUE(image->save());
    EXPECT_EQ(folder->pk(), 1);
    EXPECT_FALSE(folder->isDirty());

    RawDatabase raw(databasePath());
    // A reference is stored as the class name, a dash and the key.
    EXPECT_EQ(raw.textOr("SELECT img_folder FROM d_b_image WHERE pk=1"), "DBFolder-1");

    // A change of the folder alone makes the image's save store the folder.
    folder->setFolCount(1);
    // None of the image's own fields changed since its last save, so a save that looked only at
    // those would stop before it reached the folder.
    ASSERT_TRUE(image->save());
    EXPECT_EQ(raw.textOr("SELECT fol_count FROM d_b_folder WHERE pk=1"), "1");

    // After the restart the identity map is empty, so the image and its folder are built from the
    // file and not from the instances above.
    restart();
    auto first = DBImage::findByPK(1);
    ASSERT_TRUE(first);
    ASSERT_TRUE(first->imgFolder());
    EXPECT_EQ(first->imgFolder()->pk(), 1);
    EXPECT_EQ(first->imgFolder()->folName(), "Main folder");
    // Every image of a folder shares the one folder instance.
    auto other = DBImage::create();
    other->setImgFolder(DBFolder::findByPK(1));
    ASSERT_TRUE(other->save());
    restart();
    auto images = DBImage::findByCriteria("WHERE img_folder = 'DBFolder-1' ORDER BY pk");
    ASSERT_EQ(images.size(), 2u);
    // This compares pointers, not contents: two folder objects with equal fields would fail here.
    EXPECT_EQ(images[0]->imgFolder(), images[1]->imgFolder());
}

TEST_F(StoringTest, ValuesRoundTripDistinctly)
{
    std::tm local {};
    local.tm_year = 2011 - 1900;
    // Months count from 0, so 5 is June, and the year above counts from 1900.
    local.tm_mon = 5;
    local.tm_mday = 15;
    local.tm_hour = 9;
    local.tm_min = 5;
    local.tm_sec = 3;
    // With -1 mktime works out itself whether daylight saving time applies. The expected text is
    // local time too, so the test does not depend on the zone of the machine.
    local.tm_isdst = -1;
    // A quarter of a second has an exact binary form, so the date read back can be compared for
    // equality.
    foundation::Date date { static_cast<double>(std::mktime(&local)) + 0.25 };

    auto withValues = makeFolder("0"); // the text "0", not a number and not NULL
    ASSERT_TRUE(withValues->save());
    auto image = DBImage::create();
    image->setImgDate(date);
    image->setImgZoom(1.5f);
    // 0.1f is not exactly a tenth, but a float widened to SQLite's 8-byte REAL and narrowed again
    // is the same float, which is why the comparison after the restart is exact.
    image->setImgVideoDuration(0.1f);
    image->setImgWB(-1);
    image->setImgPosition(302);
    image->setImgName("0");
    ASSERT_TRUE(image->save());
    auto empty = DBImage::create(); // every field absent or 0
    ASSERT_TRUE(empty->save());

    RawDatabase raw(databasePath());
    auto stored = raw.textOr("SELECT img_date FROM d_b_image WHERE pk=1");
    EXPECT_EQ(stored, "2011-06-15 09:05:03.2500");
    // The storage class is checked next to the value, because a number stored as text would print
    // the same and yet sort and compare differently.
    EXPECT_EQ(raw.textOr("SELECT typeof(img_date) FROM d_b_image WHERE pk=1"), "text");
    EXPECT_EQ(raw.textOr("SELECT typeof(img_zoom) || ' ' || img_zoom FROM d_b_image WHERE pk=1"), "real 1.5");
    EXPECT_EQ(raw.textOr("SELECT typeof(img_name) || ' ' || img_name FROM d_b_image WHERE pk=1"), "text 0");
    EXPECT_EQ(raw.textOr("SELECT typeof(img_w_b) || ' ' || img_w_b FROM d_b_image WHERE pk=1"), "integer -1");
    // Asking for typeof matters here: joining the values themselves would give NULL as soon as one
    // of them is NULL, and could not tell which one was.
    EXPECT_EQ(raw.textOr("SELECT typeof(img_name) || typeof(img_date) || typeof(img_folder) FROM d_b_image WHERE pk=2"),
        "nullnullnull");
    // Numbers that were not set are stored as 0 in the type of their column, unlike texts, dates
    // and references, which are stored as NULL.
    EXPECT_EQ(raw.textOr("SELECT typeof(img_status) || img_status || typeof(img_zoom) || img_zoom FROM d_b_image WHERE pk=2"),
        "integer0real0.0");
    EXPECT_EQ(raw.textOr("SELECT typeof(fol_img_name) FROM d_b_folder WHERE pk=1"), "null");

    restart();
    auto read = DBImage::findByPK(1);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->imgDate(), date);
    EXPECT_EQ(read->imgZoom(), 1.5f);
    EXPECT_EQ(read->imgVideoDuration(), 0.1f);
    EXPECT_EQ(read->imgWB(), -1);
    EXPECT_EQ(read->imgPosition(), 302);
    // The text "0" has to come back as a text that is present, distinct from a missing name.
    EXPECT_EQ(read->imgName(), std::optional<std::string>("0"));
    EXPECT_FALSE(read->isDirty());
    // Capture values live only in memory.
    EXPECT_EQ(read->getTimestamp(), 0);
    EXPECT_EQ(read->getBrightness(), 0);
    EXPECT_TRUE(read->getVideoZoomValues().isNull());

    auto none = DBImage::findByPK(2);
    ASSERT_TRUE(none);
    // NULL comes back as an absent value, not as an empty string or a date of 0, and a missing
    // reference as a null pointer.
    EXPECT_EQ(none->imgName(), std::nullopt);
    EXPECT_EQ(none->imgDate(), std::nullopt);
    EXPECT_EQ(none->imgFolder(), nullptr);
    EXPECT_EQ(none->imgStatus(), 0);
    auto folder = DBFolder::findByPK(1);
    EXPECT_EQ(folder->folName(), std::optional<std::string>("0"));
    EXPECT_EQ(folder->folImgName(), std::nullopt);
}

using LocalZone = testing_support::LocalTimeZone;

// Regression: the reader took every row of a local hour from the hour's start, so in an hour cut
// by a half-hour change of the zone's offset the later rows read back 30 minutes off.
TEST_F(StoringTest, DatesReadBackInAnHourCutByAnOffsetChange)
{
    // The expected local times depend on the rules of this zone, so without its data the
    // comparison would mean nothing.
    if (!foundation::fileExists("/usr/share/zoneinfo/Australia/Lord_Howe"))
        GTEST_SKIP() << "no time zone data";
    LocalZone zone("Australia/Lord_Howe"); // 2011-10-02 02:00 +10:30 became 02:30 +11:00
    // The change happens at instant 1317483000, which reads 02:30:00; half a second earlier the
    // clock showed 01:59:59.5. Local times from 02:00 up to 02:30 do not exist that day. The third
    // case lies 232.9401 seconds after the change, which is 3 minutes and 52.9401 seconds, so it
    // reads 02:33:52.9401.
    const struct {
        std::string_view stored;
        double instant;
    } kCases[] = {
        { "2011-10-02 01:59:59.5000", 1317482999.5 },
        { "2011-10-02 02:30:00.0000", 1317483000.0 },
        { "2011-10-02 02:33:52.9401", 1317483232.9401 },
        { "2011-10-02 02:59:59.9999", 1317484799.9999 },
        { "2011-10-02 03:10:00.2500", 1317485400.25 },
    };
    for (auto const& c : kCases) {
        auto image = DBImage::create();
        image->setImgDate(foundation::Date { c.instant });
        ASSERT_TRUE(image->save());
    }
    RawDatabase raw(databasePath());
    restart();
    auto images = DBImage::findByCriteria("ORDER BY pk"); // one statement reads them all
    // The sizes must agree before the loop, which uses the index of an image to pick its case.
    ASSERT_EQ(images.size(), std::size(kCases));
    for (std::size_t i = 0; i < images.size(); ++i) {
        auto const& c = kCases[i];
        // The table is new, so its keys start at 1 and the image at index i has key i + 1.
        EXPECT_EQ(raw.textOr("SELECT img_date FROM d_b_image WHERE pk = " + std::to_string(i + 1)), c.stored);
        ASSERT_TRUE(images[i]->imgDate()) << c.stored;
        // The comparison is exact: four decimals in the text must lead back to the same double
        // that was stored.
        EXPECT_EQ(images[i]->imgDate()->secondsSince1970, c.instant) << c.stored;
    }
}

TEST_F(StoringTest, SchemaUpgradeAddsColumnsAndKeepsRows)
{
    {
        // A database of an older build: fol_count is missing.
        RawDatabase raw(databasePath());
        // The column fol_img_name is missing as well. The key row says 2, in step with the two
        // rows, so the next new folder must get key 3. The inner block closes this connection
        // before the layer opens the file.
        ASSERT_TRUE(raw.exec("CREATE TABLE d_b_folder (pk INTEGER PRIMARY KEY, fol_name TEXT, fol_order INTEGER);"
                             "CREATE TABLE SQLITESEQUENCE (name TEXT PRIMARY KEY, seq INTEGER);"
                             "INSERT INTO SQLITESEQUENCE VALUES ('d_b_folder', 2);"
                             "INSERT INTO d_b_folder VALUES (1, 'Main folder', 4), (2, 'Trips', 5);"));
    }
    // This read is the layer's first use of the table, so the missing columns must be added before
    // the query can fill the records.
    auto folders = DBFolder::findByCriteria("ORDER BY fol_order");
    ASSERT_EQ(folders.size(), 2u);
    EXPECT_EQ(folders[0]->folName(), "Main folder");
    EXPECT_EQ(folders[0]->folOrder(), 4);
    // Rows from before the upgrade have no value in the added columns; they read as 0 for a number
    // and as absent for a text.
    EXPECT_EQ(folders[0]->folCount(), 0);
    EXPECT_EQ(folders[0]->folImgName(), std::nullopt);
    // SQLite adds new columns at the end, so the order in the file now differs from the order of
    // the class. Values have to be matched to fields by column name, not by position.
    EXPECT_EQ(DBFolder::tableColumns(),
        (std::vector<std::string> { "pk", "fol_name", "fol_order", "fol_img_name", "fol_count" }));

    folders[1]->setFolCount(7);
    // An old row must accept a value for an added column, and the check after the restart reads it
    // from the file.
    ASSERT_TRUE(folders[1]->save());
    auto added = makeFolder("New folder");
    ASSERT_TRUE(added->save());
    EXPECT_EQ(added->pk(), 3);
    restart();
    EXPECT_EQ(DBFolder::findByPK(2)->folCount(), 7);
    EXPECT_EQ(DBFolder::count(), 3);
}

// The file's change counter (header bytes 24-27), which every committed write moves.
std::uint32_t changeCounter(std::string const& path)
{
    auto bytes = foundation::readFile(path);
    // A missing file or one shorter than the fields read here gives 0. The caller rejects 0, so an
    // unreadable file cannot pass as an unchanged one.
    if (!bytes.has_value() || bytes.value().size() < 28)
        return 0;
    auto const& b = bytes.value();
    // The counter is stored with its highest byte first: the bytes 0, 0, 1, 2 give 256 + 2 = 258.
    // Each byte is widened before its shift, so that a high first byte does not overflow a signed
    // int.
    return std::uint32_t(b[24]) << 24 | std::uint32_t(b[25]) << 16 | std::uint32_t(b[26]) << 8 | std::uint32_t(b[27]);
}

// A later run on a library whose tables are complete opens and reads it without a write (each
// would cost a sync at launch); a table short of a column or its key row is still completed.
TEST_F(StoringTest, ALaterRunReadsACompleteLibraryWithoutWriting)
{
    ASSERT_TRUE(makeFolder("Main folder")->save());
    restart();
    // The value is taken after the restart has closed the connection and before the layer opens
    // the file again, so a write made while opening would show up too.
    std::uint32_t const before = changeCounter(databasePath());
    ASSERT_NE(before, 0u);
    EXPECT_EQ(DBFolder::count(), 1);
    EXPECT_EQ(DBFolder::findByPK(1)->folName(), "Main folder");
    EXPECT_EQ(changeCounter(databasePath()), before);
    {
        RawDatabase raw(databasePath());
        // 1 is SQLite's full auto-vacuum mode. Turning it on takes effect only before the first
        // table exists or through a VACUUM, so it has to be set when the file is created.
        EXPECT_EQ(raw.textOr("PRAGMA auto_vacuum"), "1");
    }

    // The first case loses the key row, which must come back as 1, the highest stored key. The
    // second loses a column, which must be found again exactly once.
    const struct {
        char const* damage;
        char const* check;
        char const* expected;
    } kCases[] = {
        { "DELETE FROM SQLITESEQUENCE", "SELECT seq FROM SQLITESEQUENCE WHERE name='d_b_folder'", "1" },
        { "ALTER TABLE d_b_folder DROP COLUMN fol_count",
            "SELECT COUNT(*) FROM pragma_table_info('d_b_folder') WHERE name='fol_count'", "1" },
    };
    for (auto const& c : kCases) {
        // The layer has to let go of the file first: the damage must be met by a fresh open, as in
        // a later run.
        restart();
        {
            RawDatabase raw(databasePath());
            ASSERT_TRUE(raw.exec(c.damage)) << c.damage;
        }
        // The count is the first access after the damage and so the call that has to complete the
        // table.
        EXPECT_EQ(DBFolder::count(), 1) << c.damage;
        RawDatabase raw(databasePath());
        EXPECT_EQ(raw.textOr(c.check), c.expected) << c.damage;
    }
}

// Regression: the reader stopped at a column it did not know, and the next save wrote 0 and NULL
// over the columns after it; INSERT OR REPLACE also dropped the unknown column's value.
TEST_F(StoringTest, UnknownColumnIsSkippedAndKept)
{
    {
        RawDatabase raw(databasePath());
        // The unknown column stands before three known ones on purpose. A reader that gave up
        // there would leave the image name, the order and the count unset.
        ASSERT_TRUE(raw.exec("CREATE TABLE d_b_folder (pk INTEGER PRIMARY KEY, fol_name TEXT, fol_future TEXT, fol_img_name TEXT,"
                             " fol_order INTEGER, fol_count INTEGER);"
                             "INSERT INTO d_b_folder VALUES (1, 'Main folder', 'later build', 'IMG_7.jpg', 2, 9);"));
    }
    auto folder = DBFolder::findByPK(1);
    ASSERT_TRUE(folder);
    EXPECT_EQ(folder->folImgName(), "IMG_7.jpg");
    EXPECT_EQ(folder->folOrder(), 2);
    EXPECT_EQ(folder->folCount(), 9);

    // Only the name changes, but a dirty record writes all the columns it knows. That write must
    // leave fol_future alone and put back the other values as they were read.
    folder->setFolName("Renamed");
    ASSERT_TRUE(folder->save());
    RawDatabase raw(databasePath());
    // One NULL among the joined columns would turn the whole text into NULL, so this single
    // comparison covers each of them.
    EXPECT_EQ(raw.textOr("SELECT fol_name || '|' || fol_future || '|' || fol_img_name || '|' || fol_order || '|' || fol_count "
                         "FROM d_b_folder"),
        "Renamed|later build|IMG_7.jpg|2|9");
}

using IdentityMapTest = PersistenceTest;

// The same row is reached by key, by criteria, through the full list and from another thread. The
// comparisons are between pointers, so equal copies would not do.
TEST_F(IdentityMapTest, OneInstancePerRowAcrossQueriesAndThreads)
{
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(makeFolder("F" + std::to_string(i))->save());
    restart();

    auto byKey = DBFolder::findByPK(2);
    auto byName = DBFolder::findFirstByCriteria("WHERE fol_name = ?", { "F1" });
    auto all = DBFolder::allObjects();
    ASSERT_TRUE(byKey);
    EXPECT_EQ(byKey, byName);
    ASSERT_EQ(all.size(), 3u);
    // The keys are 1 to 3 and the list is expected in that order, so index 1 is the row with key
    // 2, named "F1".
    EXPECT_EQ(all[1], byKey);

    std::shared_ptr<DBFolder> fromThread;
    std::thread reader([&] { fromThread = DBFolder::findByPK(2); });
    // The join comes before the comparison, so the pointer written by the thread is complete and
    // visible here.
    reader.join();
    EXPECT_EQ(fromThread, byKey);

    // A change made through one holder, not saved, is what every holder sees, also after a read.
    fromThread->setFolCount(42);
    EXPECT_EQ(byKey->folCount(), 42);
    // The row in the file still holds 0. Reading it again must hand out the instance in memory
    // without filling it from the row, or the unsaved 42 would be lost.
    EXPECT_EQ(DBFolder::findByPK(2)->folCount(), 42);
    EXPECT_TRUE(DBFolder::findByPK(2)->isDirty());
}

// A long list makes room for the whole table partway through: every row is read once, in order,
// and records already in memory stay the rows' instances. Keys far above the row count (one
// written behind the layer's back) only bound the room made.
TEST_F(IdentityMapTest, LongListsKeepEveryRowAndInstance)
{
    auto folder = makeFolder("Main folder");
    {
        // One transaction around the saves avoids a commit for each of the 700 images.
        Transaction batch;
        for (int i = 0; i < 700; ++i) {
            auto image = DBImage::create();
            image->setImgName("IMG_" + std::to_string(i) + ".jpg");
            image->setImgFolder(folder);
            // The remainder is 0 for 234 of the 700 values (0, 3, up to 699), which leaves 466
            // captured images. The row inserted below also has status 1, so the later count is
            // 467.
            image->setImgStatus(i % 3 ? kImageStatusCaptured : kImageStatusReady);
            ASSERT_TRUE(image->save());
        }
        ASSERT_TRUE(batch.commit().has_value());
    }
    // This row is written with plain SQL, so no record for it exists in memory. Its key is far
    // above the 701 rows: room sized by the highest key would be enormous.
    ASSERT_TRUE(SQLitePersistentObject::execQuery(
        "INSERT INTO d_b_image (pk, img_name, img_status) VALUES (2000000000, 'IMG_far.jpg', 1)"));
    restart();

    // This record is in memory before the list is read. The list must reuse it at index 499, where
    // key 500 belongs.
    auto early = DBImage::findByPK(500);
    ASSERT_TRUE(early);
    auto all = DBImage::queryAll();
    ASSERT_TRUE(all.has_value());
    ASSERT_EQ(all->size(), 701u);
    for (std::size_t i = 0; i < 700; ++i) {
        ASSERT_EQ((*all)[i]->pk(), static_cast<int>(i) + 1);
        EXPECT_EQ((*all)[i]->imgName(), "IMG_" + std::to_string(i) + ".jpg");
        // All the images must point to one folder instance, also those read after the list has
        // made room.
        EXPECT_EQ((*all)[i]->imgFolder(), (*all)[0]->imgFolder());
        EXPECT_FALSE((*all)[i]->isDirty());
    }
    EXPECT_EQ((*all)[499], early);
    EXPECT_EQ(all->back()->pk(), 2000000000);
    EXPECT_EQ(all->back()->imgName(), "IMG_far.jpg");
    EXPECT_EQ(DBImage::countByCriteria("WHERE img_status = 1"), 467);

    auto again = DBImage::findByCriteria("WHERE img_status = 1 ORDER BY pk");
    ASSERT_EQ(again.size(), 467u);
    // The images are still held by the lists above, so a lookup by key must return those same
    // instances.
    for (auto const& image : again)
        EXPECT_EQ(image, DBImage::findByPK(image->pk()));
}

TEST_F(IdentityMapTest, RawChangesStayInvisibleToRecordsInMemory)
{
    ASSERT_TRUE(makeFolder("A")->save());
    ASSERT_TRUE(makeFolder("B")->save());
    restart();
    auto first = DBFolder::findByPK(1);
    // Plain SQL changes the rows but not the records already built from them. Folder 1 is still
    // held and keeps its 0, while folder 2 is first built after the update and gets 5.
    EXPECT_TRUE(DBFolder::execQuery("UPDATE d_b_folder SET fol_count = 5"));
    EXPECT_EQ(DBFolder::findByPK(1)->folCount(), 0); // already in memory
    EXPECT_EQ(DBFolder::findByPK(2)->folCount(), 5); // first read after the change

    foundation::LogCapture log;
    // A statement that SQLite rejects returns false and leaves SQLite's own message in the log.
    EXPECT_FALSE(DBFolder::execQuery("UPDATE no_such_table SET x = 1"));
    EXPECT_TRUE(log.contains("execQuery Error: no such table: no_such_table"));
}

TEST_F(IdentityMapTest, CountsListsAndDistinctValues)
{
    auto main = makeFolder("Main folder");
    // The even values 0, 2 and 4 give three captured images; 1 and 3 give two ready ones, with
    // keys 2 and 4. The first three images have a folder and the last two have none.
    for (int i = 0; i < 5; ++i) {
        auto image = DBImage::create();
        image->setImgStatus(i % 2 ? kImageStatusReady : kImageStatusCaptured);
        if (i < 3)
            image->setImgFolder(main);
        ASSERT_TRUE(image->save());
    }
    EXPECT_EQ(DBImage::count(), 5);
    // The values are quoted, but the column is an INTEGER one, so SQLite converts them before
    // comparing. '1' matches the three captured images and '5' matches nothing.
    EXPECT_EQ(DBImage::countByCriteria("WHERE img_status IN ('1','5')"), 3);
    EXPECT_EQ(DBImage::countByCriteria("WHERE img_status = ?", { 2 }), 2);
    auto ready = DBImage::findByCriteria("WHERE img_status='2' ORDER BY pk DESC");
    ASSERT_EQ(ready.size(), 2u);
    EXPECT_EQ(ready[0]->pk(), 4);
    EXPECT_EQ(ready[1]->pk(), 2);
    auto distinct = DBImage::selectDistinct("DISTINCT img_folder");
    // DISTINCT promises no order, so the values are sorted before the comparison. The two images
    // without a folder show up as a single "0".
    std::sort(distinct.begin(), distinct.end());
    EXPECT_EQ(distinct, (std::vector<std::string> { "0", "DBFolder-1" }));
    EXPECT_TRUE(DBImage::findByCriteria("WHERE img_status = 9").empty());
    EXPECT_EQ(DBImage::findFirstByCriteria("WHERE img_status = 9"), nullptr);
}

TEST_F(IdentityMapTest, ReferenceToAMissingRowOrClassReadsAsNoFolder)
{
    ASSERT_TRUE(DBImage::create()->save());
    RawDatabase raw(databasePath());
    // In turn: a row that does not exist, an unknown class, an existing row of the wrong class, a
    // key that is not a number, and a text without a dash.
    const struct {
        std::string_view stored;
    } kCases[] = { { "DBFolder-99" }, { "NoSuchClass-1" }, { "DBImage-1" }, { "DBFolder-x" }, { "garbage" } };
    ASSERT_TRUE(makeFolder("Main folder")->save()); // DBFolder-1 exists and is the only folder
    for (auto const& c : kCases) {
        // Without the restart the image from the previous case could be served from memory, and
        // the new text would not be read at all.
        restart();
        ASSERT_TRUE(raw.exec("UPDATE d_b_image SET img_folder = '" + std::string(c.stored) + "'"));
        auto image = DBImage::findByPK(1);
        // A bad reference costs only the folder; the image itself must still load.
        ASSERT_TRUE(image) << c.stored;
        EXPECT_EQ(image->imgFolder(), nullptr) << c.stored;
    }
}

using DeleteTest = PersistenceTest;

TEST_F(DeleteTest, DeletedRecordIsGoneAndNeverWrittenBack)
{
    auto folder = makeFolder("Trips");
    ASSERT_TRUE(folder->save());
    // The delete goes by key and not through the record, yet the holder's instance must learn of
    // it, because the identity map knows it as the instance of that row.
    DBFolder::deleteObject(folder->pk(), false);
    EXPECT_TRUE(folder->isDeleted());
    EXPECT_EQ(DBFolder::findByPK(1), nullptr);
    EXPECT_EQ(DBFolder::count(), 0);

    // Regression: a holder's later save wrote the deleted row back under its key.
    folder->setFolCount(3);
    EXPECT_FALSE(folder->save());
    EXPECT_EQ(DBFolder::count(), 0);
}

TEST_F(DeleteTest, NegativeKeysEmptyCriteriaAndMatches)
{
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(makeFolder("F" + std::to_string(i))->save());
    RawDatabase raw(databasePath());
    // -1 is also the key of a record that was not saved yet, so a delete with that key is normally
    // ignored. Such a row can only be made here with plain SQL.
    ASSERT_TRUE(raw.exec("INSERT INTO d_b_folder (pk, fol_name) VALUES (-1, 'left by an old build')"));

    DBFolder::deleteObject(-1, false);
    EXPECT_EQ(DBFolder::count(), 4);
    // The last argument set to false lifts the guard on negative keys, and the row goes: 4 becomes
    // 3.
    DBFolder::deleteObject(-1, false, false);
    EXPECT_EQ(DBFolder::count(), 3);
    // Empty criteria must delete nothing; as plain SQL they would mean the whole table.
    DBFolder::deleteByCriteria("", false);
    EXPECT_EQ(DBFolder::count(), 3);
    DBFolder::deleteByCriteria("WHERE fol_name = ?", false, { "F1" });
    EXPECT_EQ(DBFolder::count(), 2);
    DBFolder::deleteObject(77, false); // no such row
    EXPECT_EQ(DBFolder::count(), 2);
}

// Outside text is bound, never pasted: a name with quotes is plain text that matches only itself.
TEST_F(DeleteTest, NamesWithQuotesAreStoredAndFoundAsPlainText)
{
    // Pasted into a statement, the second name would make a condition that is true for every row,
    // and the fourth would end the statement and drop the table. The empty name must be stored as
    // a text, since NULL would not match "= ?".
    const std::string kNames[] = { "a'b", "x' OR '1'='1", "plain", "'; DROP TABLE d_b_folder; --", "" };
    for (auto const& name : kNames)
        ASSERT_TRUE(makeFolder(name)->save()) << name;
    restart();
    for (auto const& name : kNames) {
        auto found = DBFolder::findByCriteria("WHERE fol_name = ?", { name });
        ASSERT_EQ(found.size(), 1u) << name;
        EXPECT_EQ(found[0]->folName(), name);
        EXPECT_EQ(DBFolder::countByCriteria("WHERE fol_name = ?", { name }), 1) << name;
    }
    // "a" is only the start of "a'b", so it must match nothing.
    EXPECT_TRUE(DBFolder::findByCriteria("WHERE fol_name = ?", { "a" }).empty());
    // As pasted text this condition would delete all five rows. Bound, it removes the one folder
    // with that name and leaves 4.
    DBFolder::deleteByCriteria("WHERE fol_name = ?", false, { "x' OR '1'='1" });
    EXPECT_EQ(DBFolder::count(), 4);
}

} // namespace
} // namespace core::persistence
