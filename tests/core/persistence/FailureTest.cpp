// Failures of the database: each is logged with its fixed text and ends without effect; the
// records stay dirty with their old keys, and a later save stores them.
#include "core/persistence/SQLitePersistentObject.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <functional>

#include <gtest/gtest.h>

#include "core/persistence/DBFolder.h"
#include "core/persistence/DBImage.h"
#include "platform/foundation/Log.h"
#include "tests/core/persistence/PersistenceTestSupport.h"

namespace core::persistence {
namespace {

using testing_support::persistence::DamagedTable;
using testing_support::persistence::makeFolder;
using testing_support::persistence::PersistenceTest;
using testing_support::persistence::RawDatabase;

using FailureTest = PersistenceTest;

TEST_F(FailureTest, FailedSavesStayDirtyAndAreStoredByTheNextSave)
{
    const struct {
        std::string_view name;
        std::string_view breakIt; // run on a raw connection before the failing saves
        std::string_view repair;  // run after them
        std::string_view logged;
        bool existingFails; // the save of a stored record
        bool newFails;      // the save of a new record, after it
    } kCases[] = {
        { "locked database", "BEGIN EXCLUSIVE; UPDATE d_b_folder SET fol_order = 8", "COMMIT",
            "Error Message: database is locked", true, true },
        // The failed save has the next one create the table again.
        { "missing table", "DROP TABLE d_b_folder", "", "Error inserting or updating row", true, false },
        // Only new records need a key; the next save restores the key row above the stored keys.
        { "missing key row", "DELETE FROM SQLITESEQUENCE", "", "Error determining next PK value in table d_b_folder", false,
            true },
    };
    for (auto const& c : kCases) {
        SCOPED_TRACE(c.name);
        restart();
        failWhenLocked();
        ASSERT_TRUE(std::remove(databasePath().c_str()) == 0 || errno == ENOENT);
        auto stored = makeFolder("Main folder");
        ASSERT_TRUE(stored->save());
        ASSERT_TRUE(makeFolder("Second")->save());

        RawDatabase raw(databasePath());
        ASSERT_TRUE(raw.exec(std::string(c.breakIt)));
        auto added = makeFolder("New folder");
        {
            foundation::LogCapture log;
            stored->setFolCount(5);
            added->setFolCount(6);
            EXPECT_EQ(stored->save(), !c.existingFails);
            EXPECT_EQ(stored->isDirty(), c.existingFails);
            EXPECT_EQ(added->save(), !c.newFails);
            EXPECT_EQ(added->isDirty(), c.newFails);
            EXPECT_EQ(added->pk(), c.newFails ? -1 : 3);
            EXPECT_TRUE(log.contains(c.logged));
        }
        ASSERT_TRUE(raw.exec(std::string(c.repair)));
        EXPECT_EQ(raw.textOr("SELECT count(*) FROM d_b_folder WHERE pk < 1", "0"), "0"); // nothing under key -1

        ASSERT_TRUE(stored->save());
        ASSERT_TRUE(added->save());
        EXPECT_EQ(added->pk(), 3);
        EXPECT_FALSE(added->isDirty());
        EXPECT_EQ(raw.textOr("SELECT fol_count FROM d_b_folder WHERE pk = 1"), "5");
        EXPECT_EQ(raw.textOr("SELECT fol_name || fol_count FROM d_b_folder WHERE pk = 3"), "New folder6");
        EXPECT_EQ(raw.textOr("PRAGMA integrity_check"), "ok");
    }
}

TEST_F(FailureTest, ReadsOfALockedDatabaseEndEmpty)
{
    ASSERT_TRUE(makeFolder("Main folder")->save());
    restart();
    failWhenLocked();
    RawDatabase raw(databasePath());
    ASSERT_TRUE(raw.exec("BEGIN EXCLUSIVE; UPDATE d_b_folder SET fol_order = 8"));
    foundation::LogCapture log;
    EXPECT_TRUE(DBFolder::allObjects().empty());
    EXPECT_EQ(DBFolder::count(), 0);
    EXPECT_TRUE(log.contains("Error determining count of rows in table d_b_folder"));
    ASSERT_TRUE(raw.exec("ROLLBACK"));
    EXPECT_EQ(DBFolder::count(), 1);
    EXPECT_EQ(DBFolder::allObjects().size(), 1u);
}

// A file the process may read but not write: flagged immutable, which holds for root as well.
class ImmutableFile {
public:
    explicit ImmutableFile(std::string const& path)
        : m_fd(::open(path.c_str(), O_RDONLY))
    {
        int flags = 0;
        if (m_fd >= 0 && ::ioctl(m_fd, FS_IOC_GETFLAGS, &flags) == 0) {
            flags |= FS_IMMUTABLE_FL;
            m_set = ::ioctl(m_fd, FS_IOC_SETFLAGS, &flags) == 0;
        }
    }
    ~ImmutableFile()
    {
        int flags = 0;
        if (m_set && ::ioctl(m_fd, FS_IOC_GETFLAGS, &flags) == 0) {
            flags &= ~FS_IMMUTABLE_FL;
            ::ioctl(m_fd, FS_IOC_SETFLAGS, &flags);
        }
        if (m_fd >= 0)
            ::close(m_fd);
    }
    bool isSet() const { return m_set; }

private:
    int m_fd = -1;
    bool m_set = false;
};

TEST_F(FailureTest, ReadOnlyDatabaseFileStoresNothing)
{
    auto image = DBImage::create();
    image->setImgFolder(makeFolder("Main folder"));
    ASSERT_TRUE(image->save());
    restart();
    {
        ImmutableFile readOnly(databasePath());
        if (!readOnly.isSet())
            GTEST_SKIP() << "cannot make the database file read-only here";
        if (::access(databasePath().c_str(), W_OK) == 0 && ::geteuid() != 0)
            GTEST_SKIP();

        foundation::LogCapture log;
        auto stored = DBImage::findByPK(1);
        ASSERT_TRUE(stored); // reading works
        stored->setImgStatus(kImageStatusReady);
        auto added = DBImage::create();
        added->setImgFolder(DBFolder::create()); // a new folder too: both stay unsaved
        EXPECT_FALSE(stored->save());
        EXPECT_FALSE(added->save());
        EXPECT_TRUE(stored->isDirty());
        EXPECT_EQ(added->pk(), -1);
        EXPECT_EQ(added->imgFolder()->pk(), -1);
        EXPECT_TRUE(added->imgFolder()->isDirty());
        EXPECT_TRUE(log.contains("readonly database")) << (log.lines().empty() ? "" : log.lines().front());
        restart();
    }
    RawDatabase raw(databasePath());
    EXPECT_EQ(raw.textOr("PRAGMA integrity_check"), "ok");
    EXPECT_EQ(raw.textOr("SELECT count(*) || img_status FROM d_b_image"), "10");
    EXPECT_EQ(raw.textOr("SELECT count(*) FROM d_b_folder"), "1");
}

TEST_F(FailureTest, FailedReferencedSaveUndoesTheWholeSave)
{
    ASSERT_TRUE(makeFolder("Main folder")->save());
    ASSERT_TRUE(DBImage::create()->save());
    RawDatabase raw(databasePath());
    ASSERT_TRUE(raw.exec("DROP TABLE d_b_folder"));

    auto image = DBImage::create();
    auto folder = makeFolder("New folder");
    image->setImgFolder(folder);
    foundation::LogCapture log;
    EXPECT_FALSE(image->save());
    EXPECT_EQ(image->pk(), -1);
    EXPECT_EQ(folder->pk(), -1);
    EXPECT_TRUE(image->isDirty());
    EXPECT_TRUE(folder->isDirty());
    EXPECT_EQ(raw.textOr("SELECT seq FROM SQLITESEQUENCE WHERE name = 'd_b_image'"), "1"); // its key went back
    EXPECT_EQ(raw.textOr("SELECT count(*) FROM d_b_image"), "1");
    EXPECT_EQ(DBImage::findByPK(2), nullptr);

    ASSERT_TRUE(image->save());
    EXPECT_EQ(image->pk(), 2);
    EXPECT_EQ(folder->pk(), 2);
    EXPECT_EQ(raw.textOr("SELECT img_folder FROM d_b_image WHERE pk = 2"), "DBFolder-2");
}

// Regression: a schema check cut short by a busy database (its columns or key table not made)
// counted as done, so every later save of the class failed for the rest of the process.
TEST_F(FailureTest, SchemaCheckCutShortByABusyDatabaseIsDoneAgain)
{
    failWhenLocked();
    RawDatabase raw(databasePath());
    ASSERT_TRUE(raw.exec("CREATE TABLE d_b_folder (pk INTEGER PRIMARY KEY, fol_name TEXT);"
                         "INSERT INTO d_b_folder VALUES (1, 'Main folder');"));
    ASSERT_TRUE(raw.exec("BEGIN IMMEDIATE")); // others may read, not write
    std::shared_ptr<DBFolder> stored;
    {
        foundation::LogCapture log;
        auto folders = DBFolder::allObjects();
        ASSERT_EQ(folders.size(), 1u);
        stored = folders[0];
        EXPECT_TRUE(log.contains("Error Message: database is locked"));
    }
    ASSERT_TRUE(raw.exec("COMMIT"));

    stored->setFolCount(4);
    EXPECT_TRUE(stored->save());
    auto added = makeFolder("New folder");
    EXPECT_TRUE(added->save());
    EXPECT_EQ(added->pk(), 2);
    EXPECT_EQ(DBFolder::tableColumns(),
        (std::vector<std::string> { "pk", "fol_name", "fol_img_name", "fol_order", "fol_count" }));
    EXPECT_EQ(raw.textOr("SELECT fol_name || fol_count FROM d_b_folder WHERE pk = 1"), "Main folder4");
    EXPECT_EQ(raw.textOr("SELECT seq FROM SQLITESEQUENCE WHERE name = 'd_b_folder'"), "2");
}

// Regression: the folder's table and key row, made inside a save that then rolled back, were
// taken as made, and the next save of a new folder failed for want of its key row.
TEST_F(FailureTest, RolledBackSaveHasItsSchemaCheckedAgain)
{
    ASSERT_TRUE(DBImage::create()->save()); // d_b_image exists, d_b_folder not yet
    restart();
    RawDatabase raw(databasePath());
    ASSERT_TRUE(raw.exec("CREATE TRIGGER refuse BEFORE INSERT ON d_b_image BEGIN SELECT RAISE(ABORT, 'refused'); END"));

    auto image = DBImage::create();
    image->setImgFolder(makeFolder("Main folder"));
    {
        foundation::LogCapture log;
        EXPECT_FALSE(image->save()); // the folder is written first, then the image is refused
        EXPECT_TRUE(log.contains("Error inserting or updating row"));
    }
    EXPECT_EQ(raw.textOr("SELECT count(*) FROM sqlite_master WHERE name = 'd_b_folder'"), "0");

    ASSERT_TRUE(raw.exec("DROP TRIGGER refuse"));
    EXPECT_TRUE(image->save());
    EXPECT_EQ(image->imgFolder()->pk(), 1);
    EXPECT_EQ(raw.textOr("SELECT img_folder FROM d_b_image WHERE pk = 2"), "DBFolder-1");
}

// Regression: a failed read answered as "no rows", so callers that delete what no row names
// deleted everything. The query forms fail instead; the plain forms keep their answers.
TEST_F(FailureTest, FailedReadsAreErrorsNotEmptyResults)
{
    const struct {
        std::string_view name;
        std::string_view lock;     // run on a raw connection, held during the reads
        bool damage;               // the image table's pages damaged instead
        std::string_view criteria; // of the reads
        bool wholeTable;           // every read of the table fails, not only these
    } kCases[] = {
        { "locked database", "BEGIN EXCLUSIVE; UPDATE d_b_image SET img_width = 8", false, "WHERE img_status = 2", true },
        { "damaged table", "", true, "WHERE img_status = 2", true },
        { "bad criteria", "", false, "WHERE no_such_column = 2", false },
    };
    for (auto const& c : kCases) {
        SCOPED_TRACE(c.name);
        restart();
        ASSERT_TRUE(std::remove(databasePath().c_str()) == 0 || errno == ENOENT);
        auto folder = makeFolder("Main folder");
        for (int i = 0; i < 3; ++i) {
            auto image = DBImage::create();
            image->setImgFolder(folder);
            image->setImgStatus(kImageStatusReady);
            ASSERT_TRUE(image->save());
        }
        restart();
        failWhenLocked();
        std::optional<DamagedTable> damaged;
        if (c.damage) {
            damaged.emplace(databasePath(), "d_b_image");
            ASSERT_TRUE(damaged->isDamaged());
        }
        RawDatabase raw(databasePath());
        if (!c.lock.empty()) {
            ASSERT_TRUE(raw.exec(std::string(c.lock)));
        }

        EXPECT_FALSE(DBImage::queryByCriteria(c.criteria).has_value());
        EXPECT_FALSE(DBImage::queryFirstByCriteria(c.criteria).has_value());
        EXPECT_FALSE(DBImage::queryCount(c.criteria).has_value());
        EXPECT_FALSE(DBImage::queryDistinct(c.wholeTable ? "img_name" : "no_such_column").has_value());
        EXPECT_EQ(DBImage::queryByPK(1).has_value(), !c.wholeTable);
        {
            foundation::LogCapture log;
            EXPECT_TRUE(DBImage::findByCriteria(c.criteria).empty());
            EXPECT_TRUE(DBImage::selectDistinct(c.wholeTable ? "img_name" : "no_such_column").empty());
            EXPECT_EQ(DBImage::countByCriteria(c.criteria), 0);
            EXPECT_TRUE(log.contains("Error determining count of rows in table d_b_image"));
        }
        if (!c.lock.empty()) {
            ASSERT_TRUE(raw.exec("ROLLBACK"));
        }
    }
    // Reads that work say "nothing" only when nothing is there.
    restart();
    auto none = DBImage::queryByCriteria("WHERE img_status = 5");
    ASSERT_TRUE(none.has_value());
    EXPECT_TRUE(none.value().empty());
    EXPECT_EQ(DBImage::queryCount("WHERE img_status = 5").value_or(-1), 0);
}

// Regression: when the read of a shot's folder failed, the shot was kept in memory without its
// folder, and every later read (and save) of it kept that.
TEST_F(FailureTest, FailedReadOfAReferenceLeavesNoHalfFilledRecord)
{
    auto image = DBImage::create();
    image->setImgFolder(makeFolder("Main folder"));
    ASSERT_TRUE(image->save());
    restart();
    DamagedTable damaged(databasePath(), "d_b_folder");
    ASSERT_TRUE(damaged.isDamaged());
    EXPECT_FALSE(DBImage::queryByPK(1).has_value());
    EXPECT_EQ(SQLiteInstanceManager::sharedManager().objectsInMemoryCount(), 0u);

    EXPECT_EQ(DBImage::findByPK(1), nullptr);
    EXPECT_EQ(SQLiteInstanceManager::sharedManager().objectsInMemoryCount(), 0u);
}

TEST_F(FailureTest, KeyZeroIsRefused)
{
    auto folder = makeFolder("Main folder");
    folder->setPk(0);
    foundation::LogCapture log;
    EXPECT_FALSE(folder->save());
    EXPECT_TRUE(log.contains("Object of type 'DBFolder' seems to be uninitialised, perhaps init does not call super init."));
    EXPECT_EQ(DBFolder::count(), 0);
}

TEST_F(FailureTest, UnopenableDatabaseFailsAndIsRetried)
{
    // A directory where the file belongs: opening fails until it is gone.
    ASSERT_EQ(::mkdir(databasePath().c_str(), 0700), 0);
    auto folder = makeFolder("Main folder");
    {
        foundation::LogCapture log;
        EXPECT_FALSE(folder->save());
        EXPECT_TRUE(DBFolder::allObjects().empty());
        EXPECT_EQ(DBFolder::count(), 0);
        EXPECT_TRUE(log.contains("Error determining count of rows in table d_b_folder"));
    }
    EXPECT_TRUE(folder->isDirty());
    ASSERT_EQ(::rmdir(databasePath().c_str()), 0);
    ASSERT_TRUE(folder->save());
    EXPECT_EQ(folder->pk(), 1);
}

// Regression: a value SQLite refused to bind (longer than the connection's length limit) was
// left NULL and the row stored without it, the save reporting success.
TEST_F(FailureTest, ValueTooLongToBindFailsTheSave)
{
    auto stored = DBImage::create();
    stored->setImgName("IMG_1.jpg");
    ASSERT_TRUE(stored->save());
    sqlite3* db = SQLiteInstanceManager::sharedManager().database();
    ASSERT_NE(db, nullptr);
    sqlite3_limit(db, SQLITE_LIMIT_LENGTH, 100);

    std::string const longName(200, 'n');
    auto added = DBImage::create();
    added->setImgName(longName);
    stored->setImgName(longName);
    {
        foundation::LogCapture log;
        EXPECT_FALSE(added->save());
        EXPECT_FALSE(stored->save());
        EXPECT_TRUE(log.contains("Error inserting or updating row"));
    }
    EXPECT_TRUE(added->isDirty());
    EXPECT_EQ(added->pk(), -1);
    EXPECT_TRUE(stored->isDirty());
    RawDatabase raw(databasePath());
    EXPECT_EQ(raw.textOr("SELECT count(*) FROM d_b_image"), "1");
    EXPECT_EQ(raw.textOr("SELECT img_name FROM d_b_image WHERE pk = 1"), "IMG_1.jpg");

    // With the limit lifted the same records are stored whole.
    sqlite3_limit(db, SQLITE_LIMIT_LENGTH, 1000000);
    ASSERT_TRUE(added->save());
    ASSERT_TRUE(stored->save());
    EXPECT_EQ(raw.textOr("SELECT count(*) FROM d_b_image WHERE img_name = '" + longName + "'"), "2");
    EXPECT_EQ(raw.textOr("PRAGMA integrity_check"), "ok");
}

} // namespace
} // namespace core::persistence
