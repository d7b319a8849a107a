// Batches of saves and deletes: one transaction that lands whole or not at all, nested scopes,
// records left as a failed single save leaves them, and a process killed in the middle.
#include "core/persistence/SQLitePersistentObject.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <optional>
#include <vector>

#include <gtest/gtest.h>

#include "core/persistence/DBFolder.h"
#include "core/persistence/DBImage.h"
#include "platform/foundation/Log.h"
#include "tests/core/persistence/PersistenceTestSupport.h"

namespace core::persistence {
namespace {

using testing_support::persistence::makeFolder;
using testing_support::persistence::PersistenceTest;
using testing_support::persistence::RawDatabase;

using TransactionTest = PersistenceTest;

TEST_F(TransactionTest, BatchLandsWholeOrNotAtAll)
{
    // An inner scope left without a commit spoils the outer one as well, even though each save in
    // it succeeded. A refused save spoils the whole batch, whichever scope it ran in.
    const struct {
        std::string_view name;
        bool nested;       // the saves run in an inner scope
        bool innerCommits; // that scope commits (else it is left without)
        bool refuseThird;  // the database refuses the third new shot
        bool stored;
    } kCases[] = {
        { "commit", false, false, false, true },
        { "nested scopes both commit", true, true, false, true },
        { "inner scope left without commit", true, false, false, false },
        { "failure in the middle", false, false, true, false },
        { "failure in the middle of an inner scope", true, true, true, false },
    };
    for (auto const& c : kCases) {
        SCOPED_TRACE(c.name);
        restart();
        // Each case starts with a new file, so the keys below are the same in all of them. The
        // restart has to come first to close the file, and ENOENT covers a file that is not there
        // yet.
        ASSERT_TRUE(std::remove(databasePath().c_str()) == 0 || errno == ENOENT);
        auto folder = makeFolder("Main folder");
        auto existing = DBImage::create();
        existing->setImgName("IMG_old.jpg");
        existing->setImgFolder(folder);
        ASSERT_TRUE(existing->save());
        auto doomed = DBImage::create();
        doomed->setImgName("IMG_doomed.jpg");
        ASSERT_TRUE(doomed->save());
        RawDatabase raw(databasePath());
        if (c.refuseThird) {
            // The refusal comes from the database itself, at the third image of the loop, so the
            // layer meets a real SQLite error after two good inserts.
            ASSERT_TRUE(raw.exec("CREATE TRIGGER refuse BEFORE INSERT ON d_b_image WHEN NEW.img_name = 'IMG_2.jpg'"
                                 " BEGIN SELECT RAISE(ABORT, 'refused'); END"));
        }

        std::vector<std::shared_ptr<DBImage>> added;
        std::vector<bool> saved;
        foundation::LogCapture log;
        std::optional<foundation::Result<void>> committed;
        {
            Transaction batch;
            existing->setImgStatus(kImageStatusReady);
            EXPECT_TRUE(existing->save());
            DBImage::deleteObject(doomed->pk(), false);
            {
                // The optional lets the case decide whether there is an inner scope. It ends with
                // this block, before the outer commit, so a scope that did not commit has ended by
                // then.
                std::optional<Transaction> inner;
                if (c.nested)
                    inner.emplace();
                for (int i = 0; i < 5; ++i) {
                    auto image = DBImage::create();
                    image->setImgName("IMG_" + std::to_string(i) + ".jpg");
                    image->setImgFolder(folder);
                    saved.push_back(image->save());
                    added.push_back(image);
                }
                // Another connection sees nothing of the batch before it commits.
                EXPECT_EQ(raw.textOr("SELECT count(*) FROM d_b_image"), "2");
                if (inner && c.innerCommits) {
                    // The inner commit must already report the failed save; it does not leave that
                    // to the outer one.
                    EXPECT_EQ(inner->commit().has_value(), !c.refuseThird);
                }
            }
            committed = batch.commit();
        }
        EXPECT_EQ(committed->has_value(), c.stored);
        EXPECT_EQ(raw.textOr("PRAGMA integrity_check"), "ok");
        if (c.stored) {
            // The old image has key 1 and the deleted one had key 2, so the five new ones get 3 to
            // 7.
            EXPECT_EQ(raw.textOr("SELECT group_concat(pk || img_name, ' ') FROM d_b_image"),
                "1IMG_old.jpg 3IMG_0.jpg 4IMG_1.jpg 5IMG_2.jpg 6IMG_3.jpg 7IMG_4.jpg");
            EXPECT_EQ(raw.textOr("SELECT img_status FROM d_b_image WHERE pk = 1"), "2");
            for (std::size_t i = 0; i < added.size(); ++i) {
                EXPECT_TRUE(saved[i]);
                EXPECT_FALSE(added[i]->isDirty());
                EXPECT_EQ(DBImage::findByPK(added[i]->pk()), added[i]);
            }
            EXPECT_FALSE(existing->isDirty());
            EXPECT_EQ(DBImage::findByPK(doomed->pk()), nullptr);
            continue;
        }
        // As before the batch: rows, keys, the deleted record; every record it wrote is dirty.
        EXPECT_EQ(raw.textOr("SELECT group_concat(pk || img_name || img_status, ' ') FROM d_b_image"),
            "1IMG_old.jpg0 2IMG_doomed.jpg0");
        // The key table is part of the transaction, so the keys taken by the batch are given back.
        EXPECT_EQ(raw.textOr("SELECT seq FROM SQLITESEQUENCE WHERE name = 'd_b_image'"), "2");
        EXPECT_TRUE(existing->isDirty());
        EXPECT_EQ(existing->pk(), 1);
        // The rollback must bring back the same instance that was deleted, no longer marked as
        // deleted.
        EXPECT_EQ(DBImage::findByPK(doomed->pk()), doomed);
        EXPECT_FALSE(doomed->isDeleted());
        for (std::size_t i = 0; i < added.size(); ++i) {
            SCOPED_TRACE(i);
            // With the refusal only the images 0 and 1 report success. Without it all five do,
            // although their rows are gone after the rollback.
            EXPECT_EQ(saved[i], !c.refuseThird || i < 2); // nothing is written after the failure
            EXPECT_TRUE(added[i]->isDirty());
            // A record with a key would pass for a stored one, so the key goes back to -1 even
            // where save() had returned true.
            EXPECT_EQ(added[i]->pk(), -1);
        }
        EXPECT_EQ(SQLiteInstanceManager::sharedManager().objectsInMemoryCount(), 3u); // folder, old, doomed
        if (c.refuseThird) {
            EXPECT_TRUE(log.contains("Error inserting or updating row"));
        }

        // The records are stored by their next saves, as after a failed single save.
        ASSERT_TRUE(raw.exec("DROP TRIGGER IF EXISTS refuse"));
        Transaction again;
        ASSERT_TRUE(existing->save());
        for (auto const& image : added)
            ASSERT_TRUE(image->save());
        ASSERT_TRUE(again.commit().has_value());
        // The key row was back at 2, so the five images get 3 to 7 again. Together with the old
        // and the restored image that makes 7 rows.
        EXPECT_EQ(added.back()->pk(), 7);
        EXPECT_EQ(raw.textOr("SELECT count(*) FROM d_b_image"), "7");
    }
}

TEST_F(TransactionTest, EndedScopeRefusesASecondCommit)
{
    Transaction batch;
    ASSERT_TRUE(makeFolder("Main folder")->save());
    EXPECT_TRUE(batch.commit().has_value());
    // The scope ended with the first commit. The second must report an error and leave the stored
    // folder as it is.
    EXPECT_FALSE(batch.commit().has_value());
    EXPECT_EQ(DBFolder::count(), 1);
}

// A process killed in the middle of a batch leaves the database as it was before the batch.
TEST_F(TransactionTest, KilledProcessLeavesTheDatabaseAsBeforeTheBatch)
{
    auto folder = makeFolder("Main folder");
    auto before = DBImage::create();
    before->setImgFolder(folder);
    ASSERT_TRUE(before->save());
    // The connection is closed before the fork, because an SQLite connection must not be carried
    // into a child process. The child opens its own.
    restart();

    int pipeFds[2];
    ASSERT_EQ(::pipe(pipeFds), 0);
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(pipeFds[0]);
        auto stored = DBFolder::findByPK(1);
        Transaction batch;
        // The limit is far above the 3000 saves the parent waits for, so the child is still inside
        // the batch when it is killed.
        for (int i = 0; i < 1000000; ++i) {
            auto image = DBImage::create();
            image->setImgName("IMG_" + std::to_string(i) + ".jpg");
            image->setImgFolder(stored);
            // _exit skips the exit handlers and destructors copied from the parent. The different
            // codes tell the parent which step failed.
            if (!image->save())
                ::_exit(2);
            int pk = image->pk();
            // The key is sent only after save() has returned, so the parent counts finished saves.
            if (::write(pipeFds[1], &pk, sizeof pk) != static_cast<ssize_t>(sizeof pk))
                ::_exit(3);
        }
        ::_exit(batch.commit().has_value() ? 0 : 4);
    }
    ::close(pipeFds[1]);
    int received = 0;
    int pk = 0;
    // The parent has closed its own writing end; otherwise this read would wait forever once the
    // child is gone. After the kill the loop goes on and drains what is left in the pipe.
    while (::read(pipeFds[0], &pk, sizeof pk) == static_cast<ssize_t>(sizeof pk)) {
        if (++received == 3000)
            ::kill(child, SIGKILL);
    }
    ::close(pipeFds[0]);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // A child that ended by itself either failed or committed, and then the checks below would
    // prove nothing.
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "the child ended on its own: " << status;
    ASSERT_GE(received, 3000);

    RawDatabase raw(databasePath());
    // Reading the file makes SQLite undo whatever the unfinished batch had already written to it,
    // before the check runs.
    EXPECT_EQ(raw.textOr("PRAGMA integrity_check"), "ok");
    EXPECT_EQ(raw.textOr("SELECT count(*) FROM d_b_image"), "1");
    EXPECT_EQ(raw.textOr("SELECT seq FROM SQLITESEQUENCE WHERE name = 'd_b_image'"), "1");
    auto next = DBImage::create();
    ASSERT_TRUE(next->save());
    // The key row still says 1, so none of the keys used by the killed process is skipped.
    EXPECT_EQ(next->pk(), 2);
}

} // namespace
} // namespace core::persistence
