// The launch repair: each state an ended run can leave, the crash-loop guard, and a burst whose
// process is killed at random points, then repaired and processed.
#include "camera/engine/StartupRepair.h"

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <random>
#include <set>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <sqlite3.h>

#include "camera/engine/ShotFiles.h"
#include "core/persistence/SQLiteInstanceManager.h"
#include "tests/camera/engine/QueueFixture.h"
#include "tests/support/MovieFixture.h"

// The environment of this process, copied for the child that KillTest starts.
extern char** environ;

namespace {

using namespace testing_support::engine;
using camera::engine::repairUnfinishedShots;
using foundation::Value;

// Adds helpers that put files and records in place separately, so that a test can build any
// mismatch between the folder and the library.
class StartupRepairTest : public QueueTest {
protected:
    // Adds a record, and its file unless bytes is empty, which makes a record whose picture is
    // missing.
    std::shared_ptr<DBImage> record(std::string const& name, int status, std::vector<std::uint8_t> const& bytes,
        float zoom = 1.0f)
    {
        if (!bytes.empty())
            write(inFolder(name), bytes);
        x->addImageToDB(name, folder->pk(), Value(), zoom, 1, status, { 64, 48 }, 0, 0, 0, Value());
        // Read back by name, so the caller holds the stored record and can follow its status.
        return DBImage::findFirstByCriteria("WHERE img_name = ?", { Value(name) });
    }
    // ASSERT works only in functions returning void. A failure here leaves this helper, not the
    // test that called it.
    static void write(std::string const& path, std::vector<std::uint8_t> const& bytes)
    {
        ASSERT_TRUE(foundation::createDirectory(foundation::deletingLastPathComponent(path)).has_value());
        ASSERT_TRUE(foundation::writeFile(path, bytes).has_value()) << path;
    }
    // A missing or unreadable file gives an empty vector, which differs from every picture
    // compared here.
    static std::vector<std::uint8_t> read(std::string const& path)
    {
        return foundation::readFile(path).value_or(std::vector<std::uint8_t> {});
    }
};

// Builds one shot for each kind of leftover, repairs once and checks the report, the files and the
// records. Status 1 is waiting and 2 is ready; the record with status 5 is treated as waiting too.
TEST_F(StartupRepairTest, EachLeftOverStateIsRepaired)
{
    auto jpeg = makeJpeg(64, 48);
    auto result = makeJpeg(64, 48, 200);
    auto waitingWithOriginal = record("IMG_26121900000001.jpg", 1, jpeg);
    // A record without its file has nothing left to process, so it is the one that is removed.
    auto waitingWithout = record("IMG_26121900000002.jpg", 1, {});
    auto ready = record("IMG_26121900000003.jpg", 2, jpeg);
    // The record is ready but its result still lies beside the original, so the repair has to
    // finish the replacement.
    write(camera::engine::processedResultPath(inFolder("IMG_26121900000003.jpg")), result);
    auto waitingWithResult = record("IMG_26121900000004.jpg", 5, jpeg);
    // The same leftover result next to a waiting record is thrown away, because the shot will be
    // processed again from its original.
    write(camera::engine::processedResultPath(inFolder("IMG_26121900000004.jpg")), result);
    write(inFolder("IMG_26121900000005.jpg"), jpeg);                    // a whole orphan
    write(inFolder("IMG_26121900000006.jpg"), { 0xFF, 0xD8, 0xFF, 0 }); // a cut one
    write(inFolder("IMG_26121900000007.jpg.tmp-12-34"), { 1, 2, 3 });   // a write cut short
    write(inFolder("IMG_26121900000008.jpg.0.saving"), { 1, 2, 3 });
    testing_support::writeMovie(inFolder("IMG_26121900000009.mov"), { 64, 48, 10 }); // an orphan movie
    // A cache folder whose shot has neither a file nor a record.
    write(foundation::joinPath(foundation::joinPath(caches(), "IMG_26121900000010.jpg"), "preview.jpg"), jpeg);
    write(inFolder("notes.txt"), { 'h', 'i' }); // not a shot: left alone

    auto report = repairUnfinishedShots(*x);
    ASSERT_TRUE(report.has_value());
    // Shot by shot: 02 loses its record, 03 gets its result, 04 has its result discarded, and 05
    // and 09 are adopted.
    EXPECT_EQ(report.value().removedRecords, 1);
    EXPECT_EQ(report.value().completedResults, 1);
    EXPECT_EQ(report.value().discardedResults, 1);
    EXPECT_EQ(report.value().adoptedFiles, 2);
    // These are 01 and 04, which had records, and 05 and 09, which have just been given them.
    EXPECT_EQ(report.value().waiting, 4); // two left waiting, two adopted
    // The cut picture 06, the two unfinished writes 07 and 08, and the cache folder of 10.
    EXPECT_EQ(report.value().removedFiles, 4);

    EXPECT_EQ(read(inFolder("IMG_26121900000003.jpg")), result) << "the finished picture is put in place";
    EXPECT_EQ(read(inFolder("IMG_26121900000004.jpg")), jpeg) << "a waiting record keeps its untouched original";
    EXPECT_FALSE(foundation::fileExists(camera::engine::processedResultPath(inFolder("IMG_26121900000004.jpg"))));
    EXPECT_EQ(recordCount("WHERE img_name = 'IMG_26121900000002.jpg'"), 0);
    // Adopted files get a record with status 1, so the ordinary processing picks them up like any
    // other shot.
    EXPECT_EQ(recordCount("WHERE img_name = 'IMG_26121900000005.jpg' AND img_status = 1"), 1);
    EXPECT_EQ(recordCount("WHERE img_name = 'IMG_26121900000009.mov' AND img_status = 1"), 1);
    for (auto const* gone : { "IMG_26121900000006.jpg", "IMG_26121900000007.jpg.tmp-12-34", "IMG_26121900000008.jpg.0.saving" })
        EXPECT_FALSE(foundation::fileExists(inFolder(gone))) << gone;
    EXPECT_FALSE(foundation::fileExists(foundation::joinPath(caches(), "IMG_26121900000010.jpg")));
    EXPECT_TRUE(foundation::fileExists(inFolder("notes.txt")));

    // Processing finishes everything left waiting, the adopted movie from a poster of its own.
    controller->saveThreadEnded();
    // Runs the processing to its end, so the statuses below are final.
    settle();
    EXPECT_EQ(recordCount("WHERE img_status != 2"), 0);
    // The five left are 01, 03, 04, 05 and 09.
    EXPECT_EQ(recordCount(), 5);
    (void)waitingWithOriginal, (void)waitingWithout, (void)ready, (void)waitingWithResult;
}

// The crash-loop guard: a shot that was being processed when the run ended gets one more try.
// After the second time it is marked ready with its file untouched, so it cannot stop every
// launch.
TEST_F(StartupRepairTest, AShotCutOffTwiceIsFinishedAsItIs)
{
    auto profile = ui::Device::current().profile();
    profile.systemVersion = "4.3"; // its zoom would be cropped here
    ui::Device::current().configure(profile);
    auto jpeg = makeJpeg(64, 48);
    // The zoom of 2 gives processing something to do, so an unchanged file at the end shows that
    // it was skipped.
    auto shot = record("IMG_26121900000001.jpg", 1, jpeg, 2.0f);
    for (int run = 1; run <= 2; ++run) {
        // Stands in for a crash: the mark is set and never cleared by a finished shot, which is
        // what the repair finds at launch.
        camera::engine::setShotUnderWay("IMG_26121900000001.jpg"); // the run ended while it was processed
        auto report = repairUnfinishedShots(*x);
        ASSERT_TRUE(report.has_value());
        // In run 1 the shot stays waiting with status 1. In run 2 it is counted as finished and
        // gets status 2.
        EXPECT_EQ(report.value().finishedAsIs, run == 2 ? 1 : 0) << run;
        EXPECT_EQ(shot->imgStatus(), run == 2 ? 2 : 1) << run;
        // Each repair clears the mark, otherwise the next launch would count the same cut-off
        // again.
        EXPECT_TRUE(camera::engine::shotUnderWay().empty());
    }
    EXPECT_EQ(read(inFolder("IMG_26121900000001.jpg")), jpeg) << "nothing more was done to it";
    // The count kept for the shot goes once it is finished.
    EXPECT_FALSE(x->getSetting("processingCutOffs").contains("IMG_26121900000001.jpg"));
}

// A failed read must not be taken for an empty library: every file would then look like an orphan
// and be adopted again.
TEST_F(StartupRepairTest, AFailedReadChangesNothing)
{
    auto jpeg = makeJpeg(64, 48);
    // A record without a file and a file without a record: a repair that went ahead would change
    // both.
    record("IMG_26121900000001.jpg", 1, {});
    write(inFolder("IMG_26121900000002.jpg"), jpeg);
    // Another connection holds the library locked: every read fails.
    core::persistence::SQLiteInstanceManager::sharedManager().setBusyTimeoutForTesting(1);
    sqlite3* other = nullptr;
    auto path = foundation::joinPath(documents(), "camera.sqlite3");
    ASSERT_EQ(sqlite3_open(path.c_str(), &other), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(other, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
    auto report = repairUnfinishedShots(*x);
    // The lock is let go before the checks, as recordCount reads the same library.
    sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(other);
    // The manager is shared by the whole process, so the normal timeout is put back for later
    // tests.
    core::persistence::SQLiteInstanceManager::sharedManager().setBusyTimeoutForTesting(
        core::persistence::SQLiteInstanceManager::kBusyTimeoutMilliseconds);
    EXPECT_FALSE(report.has_value());
    EXPECT_EQ(recordCount(), 1) << "the record without its file stays";
    EXPECT_TRUE(foundation::fileExists(inFolder("IMG_26121900000002.jpg")));
}

// -- Kill -9. ---------------------------------------------------------------------------------

constexpr int kBurst = 10;

// The child: shoots a burst into the home it is given and reports each record insert, then each
// finished shot, on the pipe it is given, until it is killed.
class KillChild : public QueueTest {
protected:
    void SetUp() override
    {
        // Without the variable this is an ordinary test run, and the child's endless shooting must
        // not start.
        auto const* target = std::getenv("QUILLO_KILL_HOME");
        if (!target)
            GTEST_SKIP() << "run by KillTest only";
        // The home is set before the base SetUp, so that the library opens in the folder that the
        // parent will repair.
        ASSERT_TRUE(foundation::AppPaths::shared().setHome(target).has_value());
        QueueTest::SetUp();
    }
};

// The DISABLED_ prefix keeps this out of normal runs; the parent names it in a filter and allows
// disabled tests. It shoots the burst and then keeps processing, reporting after every turn of the
// loop.
TEST_F(KillChild, DISABLED_ShootAndReport)
{
    // The number of the pipe's write end, which is still open under the same number in the spawned
    // process.
    int const fd = std::atoi(std::getenv("QUILLO_KILL_FD"));
    // The names already reported, so that each event is sent once however often the records are
    // read.
    std::set<std::string> inserted, finished;
    auto report = [&] {
        // A failed read is skipped, and the next call reports whatever was missed.
        auto rows = DBImage::queryByCriteria("ORDER BY pk");
        if (!rows.has_value())
            return;
        for (auto const& row : rows.value()) {
            auto name = row->imgName().value_or("");
            std::string line;
            // "inserted" is always written ahead of "ready" for the same shot, even when both are
            // seen in one pass.
            if (inserted.insert(name).second)
                line += "inserted " + name + "\n";
            if (row->imgStatus() == 2 && finished.insert(name).second)
                line += "ready " + name + "\n";
            // A failed write means nobody is reading any more, so the child ends at once.
            if (!line.empty() && ::write(fd, line.data(), line.size()) < 0)
                std::_Exit(3);
        }
    };
    auto jpeg = makeJpeg(1024, 768);
    for (int i = 0; i < kBurst; ++i) {
        controller->takePhotoStartedActionWithSampleBuffer(stillBuffer(jpeg, 1000 + i), 1);
        // The condition is never true, so the loop simply runs for its time limit and lets the
        // work of other threads arrive.
        mainLoop.loop().runUntil([] { return false; }, 0.002);
        mainLoop.advance(0.05);
        report();
    }
    // Saving and processing go on after the burst so that the kill can fall into them. The limit
    // makes the child end by itself if no kill comes.
    for (int i = 0; i < 100000; ++i) {
        mainLoop.loop().runUntil([] { return false; }, 0.002);
        mainLoop.advance(0.05);
        report();
    }
    std::_Exit(0);
}

class KillTest : public QueueTest { };

// Each round starts a child on a fresh library, kills it after a drawn number of events, then
// repairs and processes what is left. No reported shot may be lost, and no record or file may be
// left without the other.
TEST_F(KillTest, EveryReportedShotSurvivesAKillAtRandomPoints)
{
    // The fixed seed draws the same event counts in every run, though the exact instant of each
    // kill still depends on timing.
    std::mt19937 random(20261219);
    for (int round = 0; round < 6; ++round) {
        // A fresh library per round; this process plays the next launch.
        auto roundHome = foundation::joinPath(home.path(), "round" + std::to_string(round));
        ASSERT_TRUE(foundation::AppPaths::shared().setHome(roundHome).has_value());
        // Drops the connection to the previous library, so that the next access opens the one
        // under the new home.
        core::persistence::SQLiteInstanceManager::sharedManager().resetForTesting();

        int pipeFds[2];
        ASSERT_EQ(::pipe(pipeFds), 0);
        auto fdText = std::to_string(pipeFds[1]);
        // The two variables come first, because getenv returns the first match and an inherited
        // value must not win.
        std::vector<std::string> environment { "QUILLO_KILL_HOME=" + roundHome, "QUILLO_KILL_FD=" + fdText };
        for (char** e = environ; *e; ++e)
            environment.emplace_back(*e);
        // Pointers are taken only when the list is complete. Adding to it later could move the
        // strings and leave them dangling.
        std::vector<char*> envp;
        for (auto& e : environment)
            envp.push_back(e.data());
        envp.push_back(nullptr);
        // argv needs writable characters, so the arguments live in named strings that outlast the
        // spawn.
        std::string self = "/proc/self/exe", filter = "--gtest_filter=KillChild.DISABLED_ShootAndReport",
                    disabled = "--gtest_also_run_disabled_tests";
        char* argv[] = { self.data(), filter.data(), disabled.data(), nullptr };
        pid_t child = 0;
        posix_spawn_file_actions_t quiet;
        posix_spawn_file_actions_init(&quiet);
        // The child's own test output is dropped; its events travel over the pipe instead.
        posix_spawn_file_actions_addopen(&quiet, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addclose(&quiet, pipeFds[0]);
        ASSERT_EQ(::posix_spawn(&child, "/proc/self/exe", &quiet, nullptr, argv, envp.data()), 0);
        posix_spawn_file_actions_destroy(&quiet);
        ::close(pipeFds[1]);

        // Killed after a seeded number of events: during the burst, its saves or its processing.
        int const killAfter = std::uniform_int_distribution<int>(1, 2 * kBurst - 1)(random);
        // At most 19 lines are read, one fewer than the 20 that ten inserts and ten finished shots
        // can give, so the child is killed before its last event is taken.
        std::set<std::string> reported;
        FILE* events = ::fdopen(pipeFds[0], "r");
        ASSERT_NE(events, nullptr);
        char* line = nullptr;
        std::size_t capacity = 0;
        int seen = 0;
        // This process has closed its copy of the write end, so a child that dies early gives end
        // of file here instead of a read that never returns.
        while (seen<killAfter&& ::getline(&line, &capacity, events)> 0) {
            std::string text(line);
            // The prefix is 9 characters and the newline 1: "inserted IMG_1.jpg" with its newline
            // has 19, and substr(9, 9) leaves the name. Lines starting with "ready" only count as
            // events.
            if (text.starts_with("inserted "))
                reported.insert(text.substr(9, text.size() - 10));
            ++seen;
        }
        ::kill(child, SIGKILL);
        // The wait makes sure that the child is gone, and its file locks with it, before the
        // library is opened here.
        int status = 0;
        ::waitpid(child, &status, 0);
        std::free(line);
        std::fclose(events);

        // The next launch: a fresh connection, the repair, then processing.
        core::persistence::SQLiteInstanceManager::sharedManager().resetForTesting();
        auto folders = DBFolder::queryAll();
        ASSERT_TRUE(folders.has_value());
        ASSERT_FALSE(folders.value().empty());
        // The fixture's folder belongs to another library, so it is replaced by the one the child
        // stored, and the settings are pointed at it.
        folder = folders.value().front();
        x->setSetting(folder->pk(), "currentCamFolder");
        x->setSetting("Main folder", "currentCamFolderName");
        auto repaired = repairUnfinishedShots(*x);
        ASSERT_TRUE(repaired.has_value()) << repaired.error().message;
        // The first line a child sends is always an insert, so even a kill after one event leaves
        // a name to look for.
        EXPECT_FALSE(reported.empty());
        controller->saveThreadEnded();
        settle();

        auto rows = records();
        std::set<std::string> named;
        for (auto const& row : rows) {
            auto name = row->imgName().value_or("");
            // An insert into the set fails for a name already there, which would mean that a shot
            // was recorded twice.
            EXPECT_TRUE(named.insert(name).second) << name << " twice, round " << round;
            EXPECT_EQ(row->imgStatus(), 2) << name << ", round " << round;
            EXPECT_TRUE(foundation::fileExists(inFolder(name))) << name << " has no file, round " << round;
        }
        // The promise under test: once an insert was reported, the shot is there after the next
        // launch.
        for (auto const& name : reported)
            EXPECT_TRUE(named.contains(name)) << name << " was lost, round " << round << " after " << killAfter;
        // The opposite direction: every file in the folder must belong to a record.
        auto files = foundation::listDirectory(foundation::joinPath(documents(), "Main folder"));
        ASSERT_TRUE(files.has_value());
        for (auto const& file : files.value())
            EXPECT_TRUE(named.contains(file)) << file << " is an orphan, round " << round;
        // The cache folder may not exist yet, and entries that do not start with IMG_ are not
        // shots.
        if (auto cacheEntries = foundation::listDirectory(caches()); cacheEntries.has_value()) {
            for (auto const& entry : cacheEntries.value())
                EXPECT_TRUE(!entry.starts_with("IMG_") || named.contains(entry)) << entry << ", round " << round;
        }

        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(foundation::joinPath(documents(), "camera.sqlite3").c_str(), &db), SQLITE_OK);
        std::string check;
        // A sound library answers with the single row "ok". Any problems come as other rows, which
        // are joined so that the failure shows them all.
        sqlite3_exec(
            db, "PRAGMA integrity_check",
            [](void* out, int, char** values, char**) {
                *static_cast<std::string*>(out) += values[0] ? values[0] : "";
                return 0;
            },
            &check, nullptr);
        sqlite3_close(db);
        EXPECT_EQ(check, "ok") << "round " << round;
    }
    // Goes back to the fixture's own home, with no connection left to the last round's library.
    core::persistence::SQLiteInstanceManager::sharedManager().resetForTesting();
    ASSERT_TRUE(foundation::AppPaths::shared().setHome(home.path()).has_value());
}

} // namespace
