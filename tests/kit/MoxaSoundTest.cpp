// Sounds on OpenAL Soft's null device: keys from file names, one loaded copy per key, overlapping
// plays, a missing file that plays nothing, and the service object's gating by "sounds".
#include "kit/MoxaSound.h"

#include <cmath>
#include <cstdlib>
#include <functional>

#include <gtest/gtest.h>

#include "core/X.h"
#include "platform/audio/SoundEffectPlayer.h"
#include "platform/foundation/AppPaths.h"
#include "platform/foundation/Files.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/UserDefaults.h"
#include "tests/support/SoundFixture.h"
#include "tests/support/TestSupport.h"

using audio::SoundEffectPlayer;
using foundation::Value;
using kit::MoxaSound;

namespace {

using testing_support::writeTone;

// Reduces the player's record to its keys, in the order it holds them. The record fills only while
// setRecordsPlayedSounds is on, so the fixtures switch that on before any play.
std::vector<std::string> playedKeys(SoundEffectPlayer const& player)
{
    std::vector<std::string> keys;
    for (auto const& played : player.playedSounds())
        keys.push_back(played.key);
    return keys;
}

// Each test gets a player of its own, with recording on, so loaded sounds and recorded plays don't
// carry over between tests that use it. Checks go through the record, since the null device makes
// nothing audible.
class MoxaSoundTest : public testing_support::AppTest {
protected:
    void SetUp() override
    {
        // This must come before the player opens a device, because OpenAL Soft reads the variable
        // when it starts up. The final 0 keeps a value already set in the environment.
        setenv("ALSOFT_DRIVERS", "null", 0);
        player = SoundEffectPlayer::create();
        ASSERT_TRUE(player->hasDevice());
        player->setRecordsPlayedSounds(true);
    }
    // Writes a tone long enough to be still sounding when later plays start, into the temporary
    // folder of the test's home. Its key is "Long".
    std::string longTone()
    {
        auto path = foundation::joinPath(home.temporary(), "Long.wav");
        writeTone(path, 30);
        return path;
    }
    std::unique_ptr<SoundEffectPlayer> player;
};

// The key is what the player files a loaded sound under, so two paths with the same file name in
// different folders give the same key.
TEST_F(MoxaSoundTest, KeyIsTheFileNameWithoutItsExtension)
{
    const struct {
        std::string_view path, key;
    } kCases[] = {
        { "Beep.aif", "Beep" },
        { "Beep2.aif", "Beep2" },
        { "Shutter", "Shutter" },      // no extension
        { "a.b.wav", "a.b" },          // only the last extension goes
        { "/tmp/x/Long.wav", "Long" }, // a path keeps only its file name
        { ".hidden", ".hidden" },      // a leading dot is no extension
        { "", "" },
    };
    for (auto const& c : kCases)
        EXPECT_EQ(MoxaSound::keyForPath(std::string(c.path)), c.key) << c.path;
}

TEST_F(MoxaSoundTest, PlaysOnceAtUnitGainAndPitchOnTheNextFreeVoice)
{
    auto sound = MoxaSound::create("Beep.aif", *player);
    EXPECT_EQ(sound->name(), "Beep");
    // The file is loaded when the sound is created, not at the first play.
    EXPECT_TRUE(player->isLoaded("Beep"));
    sound->play();
    ASSERT_EQ(player->playedSounds().size(), 1u);
    auto const& played = player->playedSounds().front();
    EXPECT_EQ(played.key, "Beep");
    EXPECT_EQ(played.gain, 1.0f);
    EXPECT_EQ(played.pitch, 1.0f);
    EXPECT_EQ(played.position, (geometry::Point { 0, 0 }));
    EXPECT_FALSE(played.loops);
}

TEST_F(MoxaSoundTest, TwoSoundsOverOneFileShareOneLoadedSoundAndOverlap)
{
    auto path = longTone();
    // Creating the first sound loads the file, which has to happen before the file is removed
    // below.
    auto first = MoxaSound::create(path, *player);
    // Gone from disk: a second sound must not read the file again.
    MUST(foundation::removeItem(path));
    auto second = MoxaSound::create(path, *player);
    // The objects are separate even though they share a key; what they share is the sound loaded
    // in the player.
    EXPECT_NE(first, second);
    EXPECT_EQ(first->name(), second->name());

    first->play();
    second->play();
    first->play();
    // A sound whose file can't be loaded records no plays, so three entries here also prove that
    // the second one found the loaded copy.
    ASSERT_EQ(playedKeys(*player), (std::vector<std::string> { "Long", "Long", "Long" }));
    auto const& played = player->playedSounds();
    // Each play while the others still sound takes its own voice.
    EXPECT_NE(played[0].voice, played[1].voice);
    EXPECT_NE(played[1].voice, played[2].voice);
    EXPECT_NE(played[0].voice, played[2].voice);
    // The first voice is still busy after two more plays, so later plays didn't cut it off.
    EXPECT_TRUE(player->isVoicePlaying(played[0].voice));
}

TEST_F(MoxaSoundTest, MissingFileGivesASoundThatPlaysNothing)
{
    // The capture has to be in place before create, where the failed load is logged.
    foundation::LogCapture log;
    const std::string_view kMissing[] = { "NoSuchSound.aif", "/no/such/folder/Gone.wav" };
    for (auto path : kMissing) {
        auto sound = MoxaSound::create(std::string(path), *player);
        // A failed load still returns an object, so callers can play it without checking first.
        // The ASSERT stops the test before the pointer is used.
        ASSERT_NE(sound, nullptr) << path;
        sound->play();
        sound->play();
    }
    EXPECT_TRUE(player->playedSounds().empty());
    EXPECT_TRUE(log.contains("NoSuchSound.aif"));
    // The player goes on playing what it has.
    MoxaSound::create("Beep.aif", *player)->play();
    EXPECT_EQ(playedKeys(*player), (std::vector<std::string> { "Beep" }));
}

// The service object's nine sounds on the shared player.
class XSoundsTest : public MoxaSoundTest {
protected:
    void SetUp() override
    {
        // The base runs first so that the driver variable is set before this fixture touches the
        // shared player. The service object plays on that shared player, not on the fixture's own,
        // so recording has to be switched on there as well.
        MoxaSoundTest::SetUp();
        shared().setRecordsPlayedSounds(true);
    }
    SoundEffectPlayer& shared() { return SoundEffectPlayer::shared(); }

    // Pairs a key with the member function expected to play it, so one loop can call them all and
    // compare the results by position.
    struct PlayCase {
        std::string_view key;
        void (core::X::*play)();
    };
    static constexpr PlayCase kPlays[] = {
        { "Beep", &core::X::playBeepSound },
        { "Beep2", &core::X::playBeep2Sound },
        { "Export", &core::X::playExportSound },
        { "Timer1", &core::X::playTimer1Sound },
        { "Timer2", &core::X::playTimer2Sound },
        { "Star", &core::X::playStarSound },
        { "Idea", &core::X::playIdeaSound },
        { "Bug", &core::X::playBugSound },
        { "Bravo", &core::X::playBravoSound },
    };

    // Everything the nine operations play.
    std::vector<std::string> playAll(core::X& x)
    {
        // The shared player outlives a single test, so its record is cleared before the plays and
        // again after the keys are copied out.
        shared().clearPlayedSounds();
        for (auto const& c : kPlays)
            (x.*c.play)();
        auto keys = playedKeys(shared());
        shared().clearPlayedSounds();
        return keys;
    }
    // Follows the order of kPlays, which is also the order in which playAll calls, so the two
    // lists compare directly.
    static std::vector<std::string> allKeys()
    {
        std::vector<std::string> keys;
        for (auto const& c : kPlays)
            keys.emplace_back(c.key);
        return keys;
    }
};

TEST_F(XSoundsTest, EachOperationPlaysItsSoundOnlyWhileSoundsIsOn)
{
    auto x = core::X::create();
    ASSERT_TRUE(shared().hasDevice());
    EXPECT_TRUE(playAll(*x).empty()); // nothing loaded yet
    x->loadSounds();
    for (auto const& c : kPlays)
        EXPECT_TRUE(shared().isLoaded(std::string(c.key))) << c.key;

    // The setting is read as a boolean whatever type it was stored with: numbers count by being
    // non-zero, and the strings "YES" and "NO" count as true and false.
    const struct {
        Value setting;
        bool plays;
    } kCases[] = {
        { Value(true), true },
        { Value(false), false },
        { Value(1), true },
        { Value(0), false },
        { Value("YES"), true },
        { Value("NO"), false },
    };
    for (auto const& c : kCases) {
        // The sounds were loaded once, before this loop, so a new setting takes effect at the next
        // play without loading again.
        x->setSetting(c.setting, std::string("sounds"));
        EXPECT_EQ(playAll(*x), c.plays ? allKeys() : std::vector<std::string> {}) << c.setting.boolValue();
    }
}

TEST_F(XSoundsTest, MissingSettingCountsAsOff)
{
    auto& defaults = foundation::UserDefaults::standard();
    // Replaces the whole settings dictionary with one that has "quality" but no "sounds".
    defaults.setObject(Value::Dictionary { { "quality", 2 } }, core::X::kSettingsKey);
    // The dictionary must reach the disk before the home folder is switched, since it is read back
    // from there afterwards.
    ASSERT_TRUE(defaults.synchronize().has_value());
    // A new process's view of the store: read again from disk.
    auto homePath = foundation::AppPaths::shared().home();
    // Asking for the standard defaults while the home is elsewhere makes them let go of the values
    // in memory; switching back then makes the next use read the file.
    ASSERT_TRUE(foundation::AppPaths::shared().setHome(homePath + "-elsewhere").has_value());
    (void)foundation::UserDefaults::standard();
    ASSERT_TRUE(foundation::AppPaths::shared().setHome(homePath).has_value());
    (void)foundation::removeItem(homePath + "-elsewhere");

    auto x = core::X::create();
    // Confirms that creating the service object filled in no default for the absent setting, which
    // the test depends on.
    ASSERT_TRUE(x->getSetting("sounds").isNull());
    // With the sounds loaded, silence can only come from the setting and not from empty keys.
    x->loadSounds();
    EXPECT_TRUE(playAll(*x).empty());
}

// The "sounds" setting gates only the service object's own play operations. A sound handed out by
// loadSound plays directly on the shared player, so its owner has to decide whether it should be
// heard.
TEST_F(XSoundsTest, OwnSoundsPlayWhateverTheSettingSays)
{
    auto x = core::X::create();
    x->setSetting(Value(false), std::string("sounds"));
    auto shutter = x->loadSound("Shutter.aif");
    auto again = x->loadSound("Shutter.aif");
    EXPECT_NE(shutter, again);
    // Earlier plays on the shared player may still be in the record, so it is emptied before the
    // two that count.
    shared().clearPlayedSounds();
    shutter->play();
    again->play();
    EXPECT_EQ(playedKeys(shared()), (std::vector<std::string> { "Shutter", "Shutter" }));
    shared().clearPlayedSounds();
}

} // namespace
