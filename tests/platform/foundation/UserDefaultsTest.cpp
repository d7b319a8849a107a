// User defaults on real files in a fresh home: what one instance synchronizes the next reads
// back with the same kinds; corrupt files are kept aside; concurrent writers lose nothing.
#include "platform/foundation/UserDefaults.h"

#include <string>
#include <thread>
#include <vector>

#include <csignal>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "platform/foundation/AppPaths.h"
#include "platform/foundation/Files.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/PropertyList.h"
#include "tests/support/TestSupport.h"

using foundation::Date;
using foundation::UserDefaults;
using foundation::Value;

namespace {

// Checks the store by writing with one UserDefaults, synchronizing, and opening another on the
// same path, so that the values come from the file and not from memory. A store that cannot be
// read is expected to be moved to the path setAsidePath() gives, leaving an empty store that can
// be written again. Some tests put damaged bytes, a folder or a FIFO at that path first, and
// others list the directory afterwards for leftovers. Where messages from opening matter,
// LogCapture is made before the store.
class UserDefaultsTest : public testing_support::AppTest {
protected:
    // Asks the shared paths on each call and keeps nothing, so the result follows a change of
    // home. The last test depends on that.
    std::string preferences() const { return foundation::AppPaths::shared().preferencesDirectory(); }
    std::string storePath() const { return foundation::joinPath(preferences(), UserDefaults::kFileName); }
};

TEST_F(UserDefaultsTest, WhatOneInstanceSynchronizesTheNextReadsBackWithTheSameKinds)
{
    Value settings;
    // These values have kinds that are easy to lose in a file: true could come back as 1 and 4.0
    // as the integer 4. The name holds characters that markup reserves, and the stamp has half a
    // second.
    settings.set("flash", true);
    settings.set("timer", 0);
    settings.set("zoom", 4.0);
    settings.set("quality", 0.9);
    settings.set("name", "Quillo & friends <3>");
    settings.set("stamp", Value(Date { 1338552000.5 }));
    settings.set("list", Value(Value::Array { Value(1), Value(false) }));
    {
        UserDefaults defaults(storePath());
        EXPECT_FALSE(defaults.objectForKey("Settings").has_value());
        defaults.setObject(settings, "Settings");
        defaults.setInteger(42, "user_id");
        defaults.setObject("someone", "screen_name");
        ASSERT_TRUE(defaults.synchronize().has_value());
    }
    UserDefaults next(storePath());
    auto read = next.objectForKey("Settings");
    ASSERT_TRUE(read.has_value());
    for (auto const& [key, value] : settings.asDictionary()) {
        ASSERT_TRUE(read->contains(key)) << key;
        // The kind is checked on its own, so a value that came back as another kind is reported as
        // such.
        EXPECT_EQ(read->get(key)->kind(), value.kind()) << key;
        EXPECT_EQ(*read->get(key), value) << key;
    }
    EXPECT_EQ(next.integerForKey("user_id"), 42);
    EXPECT_EQ(next.objectForKey("user_id")->kind(), Value::Kind::Integer);
    EXPECT_EQ(next.stringForKey("screen_name"), "someone");
    EXPECT_EQ(next.stringForKey("user_id"), ""); // not a string
    // Through this getter a missing key looks the same as a stored 0; objectForKey() tells them
    // apart, as it returns no value.
    EXPECT_EQ(next.integerForKey("missing"), 0);
    EXPECT_EQ(next.setAsidePath(), "");
}

TEST_F(UserDefaultsTest, RemovedAndNilValuesAreGoneAfterTheRoundTrip)
{
    {
        UserDefaults defaults(storePath());
        defaults.setObject("token", "oauth_token");
        defaults.setObject("secret", "oauth_token_secret");
        defaults.setInteger(1, "oauth_token_authorized");
        // Both removals come before the first synchronize(), so neither value should reach the
        // file.
        defaults.removeObject("oauth_token");
        defaults.setObject(Value(), "oauth_token_secret"); // nil removes, as the platform does
        ASSERT_TRUE(defaults.synchronize().has_value());
    }
    UserDefaults next(storePath());
    EXPECT_FALSE(next.objectForKey("oauth_token").has_value());
    EXPECT_FALSE(next.objectForKey("oauth_token_secret").has_value());
    // The neighbour that was not removed shows that the file was written and read, so the two
    // absences above are not those of an empty store.
    EXPECT_EQ(next.integerForKey("oauth_token_authorized"), 1);
}

TEST_F(UserDefaultsTest, UnreadableFileGivesAnEmptyStoreAndIsKeptAside)
{
    // A valid property list from which the truncated case is cut: two thirds of it start well and
    // have no end.
    std::string good = foundation::writePropertyList(
        Value(Value::Dictionary { { "Settings", Value(Value::Dictionary { { "a", Value(1) } }) } }));
    const struct {
        char const* name;
        std::string bytes;
    } kCases[] = {
        { "truncated", good.substr(0, good.size() * 2 / 3) },
        { "garbage", "\x7f\x45\x4c\x46 not a property list \xff" },
        { "empty", "" },
        { "not a dictionary", foundation::writePropertyList(Value(Value::Array { Value(1) })) },
        { "bad integer", "<plist version=\"1.0\"><dict><key>a</key><integer>x</integer></dict></plist>" },
    };
    for (auto const& c : kCases) {
        // Replaces the good store that the previous round left at this path, so each case opens
        // its own bad file.
        ASSERT_TRUE(foundation::writeFile(storePath(), std::string_view(c.bytes)).has_value());
        foundation::LogCapture log;
        UserDefaults defaults(storePath());
        EXPECT_FALSE(defaults.objectForKey("Settings").has_value()) << c.name;
        ASSERT_FALSE(defaults.setAsidePath().empty()) << c.name;
        EXPECT_FALSE(foundation::fileExists(storePath())) << c.name;
        auto kept = foundation::readTextFile(defaults.setAsidePath());
        ASSERT_TRUE(kept.has_value()) << c.name;
        EXPECT_EQ(kept.value(), c.bytes) << c.name; // moved, byte for byte, never deleted
        EXPECT_TRUE(log.contains(defaults.setAsidePath())) << c.name;
        EXPECT_TRUE(log.contains("preferences")) << c.name;

        // The app goes on: the next write makes a good store beside the kept one.
        defaults.setObject(1, "launched");
        ASSERT_TRUE(defaults.synchronize().has_value()) << c.name;
        EXPECT_EQ(UserDefaults(storePath()).integerForKey("launched"), 1) << c.name;
    }
    // Every bad file is still there, under its own name.
    auto names = foundation::listDirectory(preferences()).value();
    // Five bad files and the good store written last make 6. Names for the kept files must differ
    // even when they are made in quick succession, or one would replace another and the count
    // would fall short.
    EXPECT_EQ(names.size(), std::size(kCases) + 1);
}

TEST_F(UserDefaultsTest, FolderInPlaceOfTheFileIsKeptAside)
{
    ASSERT_TRUE(foundation::createDirectory(storePath()).has_value());
    foundation::LogCapture log;
    UserDefaults defaults(storePath());
    // A regular file cannot be renamed over a folder, so the folder has to be out of the way
    // before synchronize() can succeed.
    EXPECT_FALSE(defaults.setAsidePath().empty());
    defaults.setObject(true, "ok");
    EXPECT_TRUE(defaults.synchronize().has_value());
    // One line for the whole sequence: moving the folder is logged, and the successful write adds
    // nothing.
    EXPECT_EQ(log.lines().size(), 1u);
}

TEST_F(UserDefaultsTest, FifoInPlaceOfTheFileIsKeptAsideNotWaitedOn)
{
    // A plain open of a FIFO for reading blocks until something opens it for writing, and here
    // nothing does. The store has to find out the kind of file without such an open, or the
    // constructor below would never return.
    ASSERT_EQ(::mkfifo(storePath().c_str(), 0600), 0);
    foundation::LogCapture log;
    UserDefaults defaults(storePath());
    ASSERT_FALSE(defaults.setAsidePath().empty());
    EXPECT_TRUE(log.contains("not a regular file")) << (log.lines().empty() ? "" : log.lines().front());
    defaults.setObject(true, "ok");
    ASSERT_TRUE(defaults.synchronize().has_value());
    EXPECT_TRUE(UserDefaults(storePath()).objectForKey("ok").has_value());
}

TEST_F(UserDefaultsTest, SynchronizeFailureIsReportedAndLogged)
{
    // The parent folders do not exist, and synchronize() is expected to fail and not to create
    // them.
    UserDefaults defaults(foundation::joinPath(home.path(), "no/such/folder/prefs.plist"));
    defaults.setObject(1, "x");
    // Starts after the store is opened, so the message looked for below comes from synchronize().
    foundation::LogCapture log;
    auto written = defaults.synchronize();
    ASSERT_FALSE(written.has_value());
    EXPECT_NE(written.error().message.find("no/such/folder/prefs.plist"), std::string::npos) << written.error().message;
    EXPECT_TRUE(log.contains("no/such/folder/prefs.plist"));
}

TEST_F(UserDefaultsTest, EightWritersAtOnceLoseNoUpdateAndLeaveAReadableFile)
{
    constexpr int kThreads = 8, kWrites = 40;
    // One instance shared by all writers, so its own locking is under test as well as the file it
    // writes.
    UserDefaults defaults(storePath());
    std::vector<std::thread> writers;
    std::atomic<int> failures { 0 };
    for (int t = 0; t < kThreads; ++t) {
        writers.emplace_back([&, t] {
            for (int i = 0; i < kWrites; ++i) {
                // This key is new on each turn, so a lost update leaves a gap. The next one is
                // overwritten on each turn, so an old value that lands last shows up as less than
                // 39.
                defaults.setObject(Value(i), "writer " + std::to_string(t) + " key " + std::to_string(i));
                defaults.setObject(Value(i), "writer " + std::to_string(t));
                if (!defaults.synchronize().has_value())
                    ++failures;
            }
        });
    }
    for (auto& writer : writers)
        writer.join();
    EXPECT_EQ(failures, 0);
    // Reads the file directly and not through a UserDefaults, to show that what the last write
    // left on disk is whole.
    auto file = foundation::readPropertyListFile(storePath());
    ASSERT_TRUE(file.has_value()) << file.error().message;
    // Each thread leaves 40 numbered keys and one that it keeps overwriting: 8 * 41 = 328.
    EXPECT_EQ(file->size(), static_cast<std::size_t>(kThreads * (kWrites + 1)));
    UserDefaults next(storePath());
    for (int t = 0; t < kThreads; ++t) {
        EXPECT_EQ(next.integerForKey("writer " + std::to_string(t)), kWrites - 1);
        for (int i = 0; i < kWrites; ++i)
            EXPECT_EQ(next.integerForKey("writer " + std::to_string(t) + " key " + std::to_string(i)), i);
    }
    // No temporary file is left beside the store.
    EXPECT_EQ(foundation::listDirectory(preferences()).value(), std::vector<std::string> { UserDefaults::kFileName });
}

TEST_F(UserDefaultsTest, AFolderNameWithAnyByteNeverCostsTheOtherSettings)
{
    foundation::LogCapture log; // the replaced ones are logged
    // The range takes in control bytes and 0x80 to 0xff, which are not valid UTF-8 on their own.
    // Byte 0 is appended as a char, so it counts as part of the string and does not end it.
    for (int byte = 0; byte < 256; ++byte) {
        UserDefaults defaults(storePath());
        std::string name = std::string("Trip ") + static_cast<char>(byte);
        defaults.setObject(Value::Dictionary { { "currentFolderName", Value(name) }, { "quality", Value(2) } }, "Settings");
        ASSERT_TRUE(defaults.synchronize().has_value());
        UserDefaults next(storePath());
        ASSERT_TRUE(next.setAsidePath().empty()) << "byte " << byte << " made the store unreadable";
        auto settings = next.objectForKey("Settings");
        ASSERT_TRUE(settings.has_value()) << "byte " << byte;
        EXPECT_EQ(settings->getOr("quality", Value()).intValue(), 2) << "byte " << byte;
        // Compares only the five characters before the odd byte, since that byte may be replaced
        // on the way. The rest of the name and the neighbouring quality must survive.
        EXPECT_EQ(settings->getOr("currentFolderName", Value()).stringValue().substr(0, 5), "Trip ") << "byte " << byte;
    }
}

TEST_F(UserDefaultsTest, SynchronizeRemovesTheTemporariesOfAKilledWrite)
{
    // A store written by a child that is killed between its temporary file and the rename.
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // The child kills itself only if its write worked. Otherwise it leaves through _exit(), which
    // skips the exit handlers and test teardown copied from the parent, and the parent sees a
    // normal exit in place of the signal.
    if (child == 0) {
        // The store's own path followed by .tmp-, a process id and a number. The id is the
        // child's, so the leftover belongs to a process that has ended by the time the parent
        // synchronizes.
        auto temporary = storePath() + ".tmp-" + std::to_string(::getpid()) + "-42";
        if (auto written = foundation::writeFile(temporary, std::string_view("<plist><dict>"), foundation::WriteMode::Plain);
            written.has_value())
            ::raise(SIGKILL);
        ::_exit(1);
    }
    int status = 0;
    // Also reaps the child, so its process id no longer refers to it when synchronize() meets the
    // leftover file.
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
    // Makes sure that the leftover is there to be removed; without it the last check would pass
    // for nothing.
    ASSERT_EQ(foundation::listDirectory(preferences()).value().size(), 1u);

    UserDefaults defaults(storePath());
    defaults.setObject(1, "launched");
    ASSERT_TRUE(defaults.synchronize().has_value());
    EXPECT_EQ(foundation::listDirectory(preferences()).value(), std::vector<std::string> { UserDefaults::kFileName });
}

TEST_F(UserDefaultsTest, StandardStoreFollowsTheHome)
{
    auto& first = UserDefaults::standard();
    EXPECT_EQ(first.path(), storePath());
    first.setObject("here", "where");
    ASSERT_TRUE(first.synchronize().has_value());
    {
        // Switches the home for this scope; when it ends, the first home is current again, as the
        // last check shows.
        testing_support::TempHome other;
        // standard() has to go by the current home on each call. It may not point the earlier
        // store at the new home either, because first must still read the old values.
        auto& second = UserDefaults::standard();
        EXPECT_EQ(second.path(), storePath());
        EXPECT_FALSE(second.objectForKey("where").has_value());
        // A reference taken before the switch stays usable.
        EXPECT_EQ(first.stringForKey("where"), "here");
    }
    EXPECT_EQ(UserDefaults::standard().stringForKey("where"), "here");
}

} // namespace
