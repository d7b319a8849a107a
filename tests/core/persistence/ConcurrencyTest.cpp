// The layer under several threads, and a process killed in the middle of its saves.
#include "core/persistence/SQLitePersistentObject.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <set>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "core/persistence/DBFolder.h"
#include "core/persistence/DBImage.h"
#include "platform/foundation/Log.h"
#include "tests/core/persistence/PersistenceTestSupport.h"

namespace core::persistence {
namespace {

using testing_support::persistence::PersistenceTest;
using testing_support::persistence::RawDatabase;

using ConcurrencyTest = PersistenceTest;

// Eight threads save 100 new images each and note the key after each successful save. The joined
// results must be exactly the keys 1 to 800: 800 distinct values, lowest 1 and highest 800, leave
// no room for a gap or a duplicate.
TEST_F(ConcurrencyTest, ThreadsInsertingGetDistinctKeys)
{
    constexpr int kThreads = 8;
    constexpr int kPerThread = 100;
    auto folder = DBFolder::create();
    folder->setFolName("Main folder");
    // Sized before any thread starts, and each thread appends only to its own element, so the
    // lists need no lock. They are read only after the joins.
    std::vector<std::vector<int>> keys(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // t is copied because the loop goes on changing it while the threads run; the rest is
        // shared by reference and outlives them through the joins.
        threads.emplace_back([&, t] {
            for (int i = 0; i < kPerThread; ++i) {
                auto image = DBImage::create();
                image->setImgName("IMG_" + std::to_string(t) + "_" + std::to_string(i) + ".jpg");
                image->setImgFolder(folder); // one shared, new folder: saved once, by whoever is first
                image->setImgStatus(kImageStatusCaptured);
                if (image->save())
                    keys[static_cast<std::size_t>(t)].push_back(image->pk());
                // Mixes reads in between the writes, at i = 0, 10, ... 90. The result is dropped
                // because the count depends on how far the other threads are.
                if (i % 10 == 0)
                    (void)DBImage::countByCriteria("WHERE img_status = 1");
            }
        });
    }
    for (auto& thread : threads)
        thread.join();

    std::set<int> distinct;
    for (auto const& perThread : keys) {
        // A failed save adds no key, so it shows up here as a short list.
        EXPECT_EQ(perThread.size(), static_cast<std::size_t>(kPerThread));
        distinct.insert(perThread.begin(), perThread.end());
    }
    EXPECT_EQ(distinct.size(), static_cast<std::size_t>(kThreads * kPerThread));
    EXPECT_EQ(*distinct.begin(), 1);
    EXPECT_EQ(*distinct.rbegin(), kThreads * kPerThread);
    EXPECT_EQ(DBImage::count(), kThreads * kPerThread);
    EXPECT_EQ(folder->pk(), 1);
    EXPECT_EQ(DBFolder::count(), 1);
    EXPECT_EQ(DBImage::countByCriteria("WHERE img_folder = 'DBFolder-1'"), kThreads * kPerThread);
}

// Regression: text fields were written on one thread while another read or saved them.
TEST_F(ConcurrencyTest, OneRecordChangedAndSavedFromManyThreads)
{
    auto image = DBImage::create();
    ASSERT_TRUE(image->save());
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([image, t] {
            for (int i = 0; i < 200; ++i) {
                // Even the shortest name, with a one-digit i, has 4 + 40 + 1 + 4 = 49 characters,
                // so the check for more than 40 below holds whichever thread wrote last.
                image->setImgName("IMG_" + std::string(40, static_cast<char>('a' + t)) + std::to_string(i) + ".jpg");
                image->setImgWidth(i);
                if (i % 20 == 0)
                    image->save();
                auto name = image->imgName();
                EXPECT_TRUE(name && name->size() > 40);
                // The record is alive in this test, so looking up its key must give this very
                // object and not a second copy read from the row.
                EXPECT_EQ(DBImage::findByPK(1), image);
            }
        });
    }
    for (auto& thread : threads)
        thread.join();
    // The threads save only at multiples of 20, the last time at i = 180, so names set after that
    // may not be stored yet.
    ASSERT_TRUE(image->save());
    restart();
    // Which thread wrote last is not fixed, so the stored name is compared with the one in memory
    // and not with a literal.
    EXPECT_EQ(DBImage::findByPK(1)->imgName(), image->imgName());
}

// Rows read for the first time by several threads at once still get one instance each, and
// every image of a folder shares the one folder instance.
TEST_F(ConcurrencyTest, FirstReadsFromManyThreadsShareOneInstancePerRow)
{
    auto folder = DBFolder::create();
    folder->setFolName("Main folder");
    for (int i = 0; i < 50; ++i) {
        auto image = DBImage::create();
        image->setImgFolder(folder);
        ASSERT_TRUE(image->save());
    }
    restart();

    constexpr int kThreads = 6;
    std::vector<std::vector<std::shared_ptr<DBImage>>> seen(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            auto& mine = seen[static_cast<std::size_t>(t)];
            // Odd threads read all rows with one query, even ones key by key. Both go in key
            // order, so the lists can be compared element by element.
            if (t % 2)
                mine = DBImage::findByCriteria("ORDER BY pk");
            else
                for (int pk = 1; pk <= 50; ++pk)
                    mine.push_back(DBImage::findByPK(pk));
        });
    }
    for (auto& thread : threads)
        thread.join();
    for (auto const& mine : seen) {
        ASSERT_EQ(mine.size(), 50u);
        // Comparing shared pointers compares addresses: equal lists mean the same instances, not
        // merely equal contents.
        EXPECT_EQ(mine, seen[0]);
    }
    auto shared = DBFolder::findByPK(1);
    for (auto const& image : seen[0])
        EXPECT_EQ(image->imgFolder(), shared);
}

// A process killed at any point of its saves leaves a database that opens, passes the integrity
// check and holds every record whose save had returned.
TEST_F(ConcurrencyTest, KilledProcessLosesNoReturnedSave)
{
    ASSERT_TRUE(DBFolder::create()->save()); // the tables exist before the burst
    // An SQLite connection must not be carried across a fork, so none may be open here.
    restart();

    int pipeFds[2];
    ASSERT_EQ(::pipe(pipeFds), 0);
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(pipeFds[0]);
        auto folder = DBFolder::findByPK(1);
        // Far more saves than the 300 the parent waits for, so that the kill lands in the middle
        // of them.
        for (int i = 0; i < 100000; ++i) {
            auto image = DBImage::create();
            image->setImgName("IMG_" + std::to_string(i) + ".jpg");
            image->setImgFolder(folder);
            if (!image->save())
                ::_exit(2);
            int pk = image->pk();
            // The key is sent only after save() returned. A write this small to a pipe is atomic,
            // so the parent never reads part of a key.
            if (::write(pipeFds[1], &pk, sizeof pk) != static_cast<ssize_t>(sizeof pk))
                ::_exit(3);
        }
        ::_exit(0);
    }
    ::close(pipeFds[1]);
    std::vector<int> returned;
    int pk = 0;
    // Ends when no write end is left open, which is why the parent closed its own first.
    while (::read(pipeFds[0], &pk, sizeof pk) == static_cast<ssize_t>(sizeof pk)) {
        returned.push_back(pk);
        // Reading goes on after the kill to collect keys still in the pipe, so more than 300 may
        // arrive; their saves had returned too.
        if (returned.size() == 300)
            ::kill(child, SIGKILL);
    }
    ::close(pipeFds[0]);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "the child ended on its own: " << status;
    ASSERT_GE(returned.size(), 300u);

    RawDatabase raw(databasePath());
    EXPECT_EQ(raw.textOr("PRAGMA integrity_check"), "ok");
    // Keys start at 1 and i at 0, so key 1 belongs to IMG_0.jpg.
    for (int key : returned)
        ASSERT_EQ(raw.textOr("SELECT img_name FROM d_b_image WHERE pk = " + std::to_string(key)),
            "IMG_" + std::to_string(key - 1) + ".jpg");

    // The layer goes on where the child stopped.
    int stored = DBImage::count();
    // Can be larger by a save that was stored just before the kill but whose key was never sent.
    EXPECT_GE(stored, static_cast<int>(returned.size()));
    auto next = DBImage::create();
    ASSERT_TRUE(next->save());
    EXPECT_EQ(next->pk(), stored + 1);
}

// Regression: two processes on one library failed each other's statements at once ("database
// is locked") instead of waiting for the other's write to end.
TEST_F(ConcurrencyTest, SecondProcessWaitsForTheFirstInsteadOfFailing)
{
    constexpr int kEach = 150;
    ASSERT_TRUE(DBFolder::create()->save());
    restart(); // no connection open across the fork

    // The child blocks on this pipe until the parent writes one byte, so both begin inserting at
    // about the same time.
    int go[2];
    ASSERT_EQ(::pipe(go), 0);
    auto insertAll = [](char const* prefix) {
        int failed = 0;
        auto folder = DBFolder::findByPK(1);
        for (int i = 0; i < kEach; ++i) {
            auto image = DBImage::create();
            image->setImgName(std::string(prefix) + std::to_string(i) + ".jpg");
            image->setImgFolder(folder);
            failed += !image->save();
            failed += !DBImage::queryCount("WHERE img_folder = 'DBFolder-1'").has_value();
        }
        return failed;
    };
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        char start = 0;
        ::close(go[1]);
        if (::read(go[0], &start, 1) != 1)
            ::_exit(3);
        ::_exit(insertAll("IMG_child_") == 0 ? 0 : 1);
    }
    ::close(go[0]);
    // Created after the fork, so it sees the parent's log only; failures in the child come back
    // through its exit status.
    foundation::LogCapture log;
    ASSERT_EQ(::write(go[1], "g", 1), 1);
    int failed = insertAll("IMG_parent_");
    ::close(go[1]);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ(failed, 0);
    std::string logged;
    for (auto const& line : log.lines())
        logged += line + "\n";
    EXPECT_FALSE(log.contains("database is locked")) << logged;
    EXPECT_EQ(DBImage::count(), 2 * kEach);
    RawDatabase raw(databasePath());
    // The prefixes differ between the processes, so 300 distinct names show that neither overwrote
    // a row of the other.
    EXPECT_EQ(raw.textOr("SELECT count(DISTINCT img_name) FROM d_b_image"), std::to_string(2 * kEach));
    EXPECT_EQ(raw.textOr("PRAGMA integrity_check"), "ok");
}

} // namespace
} // namespace core::persistence
