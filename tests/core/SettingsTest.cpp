// The service object's settings store: the first-launch table, persistence across processes,
// nil arguments, concurrent writers and a damaged preferences file.
#include "core/FeedbackInterface.h"
#include "core/X.h"
#include "platform/foundation/AppPaths.h"
#include "platform/foundation/Files.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/PropertyList.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/Device.h"
#include "tests/support/TestSupport.h"

#include <thread>

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

using foundation::Value;
using Kind = foundation::Value::Kind;

namespace {

// Checks the settings store through three views of the same data: the service object's getters,
// the shared defaults object beneath it, and the property list on disk. Tests change settings
// through the service object or plant a store or file directly, then compare what memory and file
// hold. A simulated restart has a fixed order: the data must be on disk, reloadDefaults() runs,
// and only then is a new service object created. The anonymous-namespace table gives the expected
// first-launch state, and its size of 76 is the baseline for the entry counts in several tests.
class SettingsTest : public testing_support::AppTest {
protected:
    // Works the path out on each call instead of keeping it, so it follows the home directory in
    // force at that moment.
    std::string preferencesFile() const
    {
        return foundation::joinPath(foundation::AppPaths::shared().preferencesDirectory(), foundation::UserDefaults::kFileName);
    }
    // What a new process would see: the store read again from disk.
    void reloadDefaults()
    {
        // Using the defaults object while another home is set makes it let go of what it loaded
        // for this one; with the old home back, its next use reads the file again. The ASSERTs
        // return from this helper only, so a calling test carries on after a failure here.
        auto home = foundation::AppPaths::shared().home();
        ASSERT_TRUE(foundation::AppPaths::shared().setHome(home + "-elsewhere").has_value());
        (void)foundation::UserDefaults::standard();
        ASSERT_TRUE(foundation::AppPaths::shared().setHome(home).has_value());
    }
    // Reads the file directly, past the service object and the defaults object, so a test can tell
    // what is on disk from what is only in memory. A file that cannot be read and a file without
    // the settings key both give a null value.
    Value storedSettings() const
    {
        auto plist = foundation::readPropertyListFile(preferencesFile());
        if (!plist.has_value())
            return {};
        return plist.value().getOr(core::X::kSettingsKey, Value {});
    }
};

struct DefaultRow {
    char const* key;
    // Listed apart from the value so that the stored type is checked by itself: an integer 1 in
    // place of true, or an integer 4 in place of 4.0, fails on kind whatever Value's equality
    // accepts.
    Kind kind;
    Value value;
};

// The first-launch table, written out again so that a change to it is a visible decision.
std::vector<DefaultRow> const kDefaults = {
    { "lastPhotoPk", Kind::Integer, 0 },
    { "thumbnailsDisplayedSoFar", Kind::Integer, 0 },
    { "stabilizerSensitivity", Kind::Integer, 1 },
    { "appLaunch", Kind::Integer, 0 },
    { "cleaningDone", Kind::Bool, true },
    { "checkedForIOS5", Kind::Bool, true },
    { "crashed", Kind::Bool, false },
    { "video", Kind::Bool, false },
    { "renderZoom", Kind::Bool, false },
    { "reviewDisplayed", Kind::Bool, false },
    { "reviewDisplayed2", Kind::Bool, false },
    { "reviewDisplayed3", Kind::Bool, false },
    { "deleteInfoDisplayed", Kind::Bool, false },
    { "editorInfoDisplayed", Kind::Bool, false },
    { "videoZoomInfoDisplayed", Kind::Bool, false },
    { "twitterLocation", Kind::Bool, false },
    { "trash", Kind::Bool, false },
    { "markSaved", Kind::Bool, true },
    { "cleanProcessingQueue", Kind::Bool, false },
    { "shutterButton", Kind::Bool, false },
    { "soundShutter", Kind::Integer, 0 },
    { "reviewCount", Kind::Integer, 0 },
    { "fullScreenShootButton", Kind::Bool, false },
    { "quality", Kind::Integer, 0 },
    { "thumbnailOpens", Kind::Integer, 0 },
    { "qualityBurst", Kind::Integer, 3 },
    { "qualitySlowShutter", Kind::Integer, 0 },
    { "qualityVideo", Kind::Integer, 0 },
    { "currentFolder", Kind::Integer, 0 },
    { "currentCamFolder", Kind::Integer, 0 },
    { "currentFolderName", Kind::String, "" },
    { "currentCamFolderName", Kind::String, "" },
    { "panscan", Kind::Bool, false },
    { "geotagging", Kind::Bool, true },
    { "flare", Kind::Bool, true },
    { "sounds", Kind::Bool, true },
    { "zoomSliderVisible", Kind::Bool, true },
    { "grid", Kind::Bool, true },
    { "whiteBalanceVisible", Kind::Bool, true },
    { "focusLockVisible", Kind::Bool, false },
    { "exposureLockVisible", Kind::Bool, false },
    { "brightnessVisible", Kind::Bool, true },
    { "contrastVisible", Kind::Bool, true },
    { "saturationVisible", Kind::Bool, true },
    { "temperatureVisible", Kind::Bool, true },
    { "focusBoxVisible", Kind::Bool, true },
    { "exposureBoxVisible", Kind::Bool, true },
    { "virtualHorizonVisible", Kind::Bool, true },
    { "timerSeconds", Kind::Integer, 1 },
    { "savingTime", Kind::Real, 4.0 },
    { "zoomSavingTime", Kind::Real, 8.0 },
    { "hdrSavingTime", Kind::Real, 18.0 },
    { "calibrationOffset", Kind::Real, 0.0 },
    { "calibrationOffsetHorizontalLeft", Kind::Real, 0.0 },
    { "calibrationOffsetHorizontalRight", Kind::Real, 0.0 },
    { "flashMode", Kind::Integer, 0 },
    { "cameraBurst", Kind::Bool, false },
    { "cameraTimer", Kind::Bool, false },
    { "cameraStabilizer", Kind::Bool, false },
    { "cameraHDR", Kind::Bool, false },
    { "cameraSlowShutter", Kind::Bool, false },
    { "HDRSaveOriginal", Kind::Bool, false },
    { "HDREffect", Kind::Integer, 2 },
    { "HDRAutoManual", Kind::Integer, 0 },
    { "HDRAlign", Kind::Bool, true },
    { "SlowShutterMode", Kind::Integer, 0 },
    { "SlowShutterTime", Kind::Integer, 4 },
    { "SlowShutterExp", Kind::Integer, 0 },
    { "rotateInterface", Kind::Bool, false },
    { "prepareImageTimePer1MPix", Kind::Real, 1.0 },
    { "prepareImageQuickTimePer1MPix", Kind::Real, 0.4 },
    { "clipboardImageTimePer1MPix", Kind::Real, 1.0 },
    { "clipboardImageQuickTimePer1MPix", Kind::Real, 0.4 },
    { "saveInPhotosTimePer1MPix", Kind::Real, 1.0 },
    { "autosave", Kind::Integer, 0 },
    { "lastPhotoFilename", Kind::String, "" },
};

} // namespace

TEST_F(SettingsTest, FirstLaunchTableHasEveryKeyWithItsKindAndValue)
{
    // Pins the table's length as well as its rows. Adding or removing a default means changing
    // this number and the other counts of 76 in this file.
    ASSERT_EQ(kDefaults.size(), 76u);
    auto x = core::X::create();
    auto settings = x->settingsSnapshot();
    // Equal sizes together with a successful lookup of each row, whose keys are all different,
    // leave no room for an extra key in the snapshot.
    EXPECT_EQ(settings.size(), kDefaults.size());
    for (auto const& row : kDefaults) {
        auto value = x->getSetting(row.key);
        EXPECT_EQ(value.kind(), row.kind) << row.key;
        EXPECT_EQ(value, row.value) << row.key;
    }
    // Nothing is stored until the first change.
    EXPECT_FALSE(foundation::fileExists(preferencesFile()));
    EXPECT_TRUE(x->getSetting("noSuchKey").isNull());
}

TEST_F(SettingsTest, WhatOneProcessWritesTheNextReadsBackWithTheSameKinds)
{
    // The child has its own copy of memory, so nothing it sets can reach the parent except through
    // the preferences file.
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        auto x = core::X::create();
        x->setSetting(2, "appLaunch");
        x->setSetting(true, "trash");
        x->setSetting(4.0, "savingTime"); // a whole-number real stays a real
        // 0.25 is exact in binary, so the float equals the double 0.25 expected below; a value
        // such as 0.1f would change when widened.
        x->setSetting(0.25f, "calibrationOffset");
        // The ampersand and angle brackets are markup characters in XML and come back intact only
        // if they are escaped on writing and unescaped on reading.
        x->setSetting("Holiday & <friends>", "currentCamFolderName");
        // Leaves without running destructors or exit handlers, so each setSetting must have put
        // its change on disk by the time it returned. It also keeps the child from going on into
        // the rest of the test run.
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // A child killed by a signal fails WIFEXITED, so a crash while writing is not taken for a
    // finished run.
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

    reloadDefaults();
    auto x = core::X::create();
    // Still 76, because the child's five keys are all in the first-launch table and replace
    // entries instead of adding any.
    EXPECT_EQ(x->settingsSnapshot().size(), 76u);
    const struct {
        char const* key;
        Value value;
        Kind kind;
    } kCases[] = {
        { "appLaunch", 2, Kind::Integer }, { "trash", true, Kind::Bool }, { "savingTime", 4.0, Kind::Real },
        { "calibrationOffset", 0.25, Kind::Real }, { "currentCamFolderName", "Holiday & <friends>", Kind::String },
        { "qualityBurst", 3, Kind::Integer }, // untouched defaults travel too
    };
    for (auto const& c : kCases) {
        EXPECT_EQ(x->getSetting(c.key), c.value) << c.key;
        EXPECT_EQ(x->getSetting(c.key).kind(), c.kind) << c.key;
    }
    EXPECT_EQ(storedSettings().getOr("appLaunch", Value {}), Value(2));
}

TEST_F(SettingsTest, NilValueOrKeyIsIgnored)
{
    // Each of the next four calls lacks either the value or the key. The default of quality is 0,
    // so a 3 or a null getting through would show, and the missing file shows that an ignored call
    // does not even cause a write.
    auto x = core::X::create();
    x->setSetting(Value {}, "quality");
    x->setSetting(3, std::nullopt);
    x->setSettingWithDict(Value::Dictionary { { "key", "quality" } });
    x->setSettingWithDict(Value::Dictionary { { "obj", 3 } });
    EXPECT_EQ(x->getSetting("quality"), Value(0));
    EXPECT_FALSE(foundation::fileExists(preferencesFile()));

    // The same two entries, now in one dictionary, are accepted: "obj" carries the value and "key"
    // the name.
    x->setSettingWithDict(Value::Dictionary { { "obj", 3 }, { "key", "quality" } });
    EXPECT_EQ(x->getSetting("quality"), Value(3));
    EXPECT_EQ(storedSettings().getOr("quality", Value {}), Value(3));
}

TEST_F(SettingsTest, StoredDictionaryIsUsedAsItIsWithoutMerging)
{
    auto& defaults = foundation::UserDefaults::standard();
    // Two entries stand in for a store that lacks most of the table. If defaults were merged in at
    // load, the snapshot would hold 76 entries instead of 2.
    defaults.setObject(Value::Dictionary { { "quality", 2 }, { "appLaunch", 1 } }, core::X::kSettingsKey);
    ASSERT_TRUE(defaults.synchronize().has_value());
    reloadDefaults();
    auto x = core::X::create();
    EXPECT_EQ(x->settingsSnapshot().size(), 2u);
    EXPECT_EQ(x->getSetting("quality"), Value(2));
    EXPECT_TRUE(x->getSetting("renderZoom").isNull());
    // A key missing from the stored dictionary reads as false to a caller that asks for a bool,
    // though the value itself is null.
    EXPECT_FALSE(x->getSetting("renderZoom").boolValue());
}

TEST_F(SettingsTest, EightThreadsWritingAtOnceLoseNoUpdate)
{
    auto x = core::X::create();
    constexpr int kThreads = 8;
    constexpr int kWrites = 25;
    std::vector<std::thread> threads;
    // t is captured by value because the loop goes on changing it while the threads run; the
    // service object is shared by reference, which is the point of the test. Each write has its
    // own key and number: thread 3, write 7 stores 3007 under "thread3-7".
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < kWrites; ++i)
                x->setSetting(t * 1000 + i, "thread" + std::to_string(t) + "-" + std::to_string(i));
        });
    for (auto& thread : threads)
        thread.join();

    auto stored = storedSettings();
    ASSERT_TRUE(stored.isDictionary()) << "the preferences file must stay readable";
    // 76 defaults plus 8 x 25 = 200 new keys make 276. Two writers that started from the same old
    // dictionary would drop one another's keys and leave fewer.
    EXPECT_EQ(stored.size(), 76u + kThreads * kWrites);
    for (int t = 0; t < kThreads; ++t)
        for (int i = 0; i < kWrites; ++i) {
            auto key = "thread" + std::to_string(t) + "-" + std::to_string(i);
            EXPECT_EQ(x->getSetting(key), Value(t * 1000 + i));
            EXPECT_EQ(stored.getOr(key, Value {}), Value(t * 1000 + i));
        }
    // No temporary files are left beside the store.
    auto names = foundation::listDirectory(foundation::AppPaths::shared().preferencesDirectory());
    ASSERT_TRUE(names.has_value());
    // Compares the whole listing, so any other file left in the directory fails the test.
    EXPECT_EQ(names.value(), std::vector<std::string> { foundation::UserDefaults::kFileName });
}

TEST_F(SettingsTest, ABatchWritesTheStoreOnceWhenTheOutermostBatchCloses)
{
    auto x = core::X::create();
    // Puts quality 1 on disk before the batch opens, so that a write made too early would show as
    // 2 in the file.
    x->setSetting(1, "quality");
    ASSERT_EQ(storedSettings().getOr("quality", Value {}), Value(1));
    {
        core::X::SettingsBatch outer(*x);
        x->setSetting(2, "quality");
        {
            // Closing this inner batch must not write: the checks after its scope still find
            // quality 1 and no batchProbe on disk.
            core::X::SettingsBatch inner(*x);
            x->setSetting(true, "batchProbe");
        }
        // Read as the process sees it at once; the file waits for the outer batch.
        EXPECT_EQ(x->getSetting("quality"), Value(2));
        EXPECT_EQ(x->getSetting("batchProbe"), Value(true));
        EXPECT_EQ(storedSettings().getOr("quality", Value {}), Value(1));
        EXPECT_TRUE(storedSettings().getOr("batchProbe", Value {}).isNull());
        outer.end();
        EXPECT_EQ(storedSettings().getOr("quality", Value {}), Value(2));
        EXPECT_EQ(storedSettings().getOr("batchProbe", Value {}), Value(true));
        // Ended early: nothing more to do when the scope closes, and writes go through again.
        x->setSetting(3, "quality");
        EXPECT_EQ(storedSettings().getOr("quality", Value {}), Value(3));
    }
    // A batch with no change, or only values the file holds, writes nothing: a key planted in
    // the file behind the store's back survives it, and goes with the next real change.
    auto planted = foundation::readPropertyListFile(preferencesFile()).value();
    auto settings = planted.getOr(core::X::kSettingsKey, Value {});
    settings.set("planted", Value(true));
    planted.set(core::X::kSettingsKey, settings);
    ASSERT_TRUE(foundation::writePropertyListFile(preferencesFile(), planted).has_value());
    {
        // Opens and closes at once with no change in between, the first of two cases in which the
        // planted key must survive.
        core::X::SettingsBatch idle(*x);
    }
    {
        // Both calls repeat what the file already holds, quality 3 and batchProbe true, so setting
        // a value is not enough to cause a write; it has to differ.
        core::X::SettingsBatch same(*x);
        x->setSetting(3, "quality");
        x->setSetting(true, "batchProbe");
    }
    EXPECT_EQ(storedSettings().getOr("planted", Value {}), Value(true));
    {
        core::X::SettingsBatch changed(*x);
        // Going from true to false is a real change. The store writes out its own dictionary,
        // which never held the planted key, so that key disappears from the file.
        x->setSetting(false, "batchProbe");
    }
    EXPECT_TRUE(storedSettings().getOr("planted", Value {}).isNull());
    EXPECT_EQ(storedSettings().getOr("batchProbe", Value {}), Value(false));
    reloadDefaults();
    EXPECT_EQ(core::X::create()->getSetting("quality"), Value(3));
    auto names = foundation::listDirectory(foundation::AppPaths::shared().preferencesDirectory());
    ASSERT_TRUE(names.has_value());
    EXPECT_EQ(names.value(), std::vector<std::string> { foundation::UserDefaults::kFileName });
}

TEST_F(SettingsTest, DamagedPreferencesFileGivesDefaultsAndIsKeptAside)
{
    // The garbage case gives its length explicitly because its first byte is zero, which would
    // otherwise end the string at once and make it the same as the empty case.
    const struct {
        char const* what;
        std::string bytes;
    } kCases[] = {
        { "garbage", std::string("\x00\xff not a plist at all", 22) },
        { "truncated",
            "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>Settings</key><dict><key>quality</key><integer>2" },
        { "empty", "" },
        { "not a dictionary", "<?xml version=\"1.0\"?><plist version=\"1.0\"><array/></plist>" },
    };
    for (auto const& c : kCases) {
        SCOPED_TRACE(c.what);
        // A new home for each case, so that neither the store nor the file set aside by one case
        // can affect the next.
        testing_support::TempHome home;
        ASSERT_TRUE(foundation::writeFile(preferencesFile(), std::string_view(c.bytes)).has_value());
        // Must be in place before the reload, since the message is logged when the damaged file is
        // read.
        foundation::LogCapture log;
        reloadDefaults();
        auto x = core::X::create();
        // A default other than zero, so a missing entry cannot pass for it. The count of 76 below
        // shows that the whole table is back, with nothing salvaged piecemeal into a smaller
        // store.
        EXPECT_EQ(x->getSetting("qualityBurst"), Value(3));
        EXPECT_EQ(x->settingsSnapshot().size(), 76u);
        EXPECT_TRUE(log.contains("unreadable"));

        auto const& aside = foundation::UserDefaults::standard().setAsidePath();
        ASSERT_FALSE(aside.empty());
        auto kept = foundation::readTextFile(aside);
        ASSERT_TRUE(kept.has_value());
        // The copy must match byte for byte, including the zero byte in the garbage case and the
        // zero length of the empty one.
        EXPECT_EQ(kept.value(), c.bytes);

        // The next change writes a sound store in its place.
        x->setSetting(1, "appLaunch");
        EXPECT_EQ(storedSettings().getOr("appLaunch", Value {}), Value(1));
    }
}

TEST_F(SettingsTest, DeviceFactsAreReadAtConstruction)
{
    auto profile = ui::DeviceProfile::forModel("iPod4,1");
    profile.answersMultitasking = false;
    ui::Device::current().configure(profile);
    auto x = core::X::create();
    // Puts a different profile in place before the checks, so the iPod values below can come only
    // from what create() kept, not from asking the device again.
    ui::Device::current().configure(ui::DeviceProfile {});
    EXPECT_EQ(x->platform(), "iPod4,1");
    // The short form drops the comma and what follows it: "iPod4,1" becomes "iPod4".
    EXPECT_EQ(x->platformShort(), "iPod4");
    // 320 x 480 on a retina device is a size in points; the screen has twice as many pixels each
    // way.
    EXPECT_EQ(x->deviceW(), 320);
    EXPECT_EQ(x->deviceH(), 480);
    EXPECT_TRUE(x->hasRetina());
    EXPECT_TRUE(x->hasCamera());
    EXPECT_FALSE(x->hasFocus());
    EXPECT_FALSE(x->backgroundSupported());   // the device does not answer the question
    EXPECT_FALSE(x->AVFoundationAvailable()); // launch sets it
}

TEST_F(SettingsTest, TheFeedbackFormComesFromTheApplicationsMakerOnce)
{
    // Needs no members, since the test compares only the pointer's identity.
    struct Form : core::FeedbackInterface { };
    auto form = std::make_shared<Form>();
    int made = 0;
    core::X::Makers makers;
    makers.feedback = [&] {
        ++made;
        return form;
    };
    auto x = core::X::create(makers);
    // Checked before feedback() is first called, so the maker has to run inside create(), and
    // exactly once.
    EXPECT_EQ(made, 1);
    EXPECT_EQ(x->feedback(), form);
    // Without a maker there is no form, and nothing else breaks.
    EXPECT_EQ(core::X::create()->feedback(), nullptr);
}
