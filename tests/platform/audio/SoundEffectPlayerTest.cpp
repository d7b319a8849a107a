// The sound-effect player on OpenAL Soft's null device (ALSOFT_DRIVERS=null): loading once per
// key, voices, the session, and the failures that must leave the app running.
#include "platform/audio/SoundEffectPlayer.h"

#include <cmath>
#include <cstdlib>

#include <gtest/gtest.h>

#include "platform/audio/AudioSession.h"
#include "platform/foundation/Files.h"
#include "platform/foundation/Log.h"
#include "tests/support/SoundFixture.h"
#include "tests/support/TestSupport.h"

using audio::SoundEffectPlayer;

namespace {

using testing_support::writeTone;

// Gives each test a fresh home for its sound files and the null driver unless the environment
// already names one.
class SoundEffectPlayerTest : public ::testing::Test {
protected:
    void SetUp() override { setenv("ALSOFT_DRIVERS", "null", 0); }
    testing_support::TempHome home;
    // Returns the path of a 30 s tone in the temporary directory, for tests that need a voice to
    // stay busy until they stop it or take it over.
    std::string longTone()
    {
        auto path = foundation::joinPath(home.temporary(), "long.wav");
        writeTone(path, 30);
        return path;
    }
};

} // namespace

TEST_F(SoundEffectPlayerTest, BundledSoundsLoadOnceAndPlay)
{
    auto player = SoundEffectPlayer::create();
    ASSERT_TRUE(player->hasDevice());
    // Plays are kept only from here on, so this has to come before the playSound() whose entry is
    // read below.
    player->setRecordsPlayedSounds(true);
    for (auto const* name :
        { "Beep", "Beep2", "Export", "Timer1", "Timer2", "Star", "Idea", "Bug", "Bravo", "Shutter", "Tick" }) {
        auto loaded = player->loadSound(name, std::string(name) + ".aif");
        EXPECT_TRUE(loaded.has_value()) << name << ": " << (loaded.has_value() ? "" : loaded.error().message);
    }
    auto voice = player->playSound("Beep");
    ASSERT_TRUE(voice.has_value());
    ASSERT_EQ(player->playedSounds().size(), 1u);
    auto const& played = player->playedSounds().front();
    EXPECT_EQ(played.key, "Beep");
    // These are the defaults of a play given nothing but a key: full gain, unchanged pitch, the
    // origin and no loop.
    EXPECT_EQ(played.gain, 1);
    EXPECT_EQ(played.pitch, 1);
    EXPECT_EQ(played.position, (geometry::Point { 0, 0 }));
    EXPECT_FALSE(played.loops);
    EXPECT_EQ(played.voice, *voice);

    // A key loaded once is not read again, even when its file has gone.
    auto path = longTone();
    ASSERT_TRUE(player->loadSound("Long", path).has_value());
    MUST(foundation::removeItem(path));
    EXPECT_TRUE(player->loadSound("Long", path).has_value());
    EXPECT_TRUE(player->playSound("Long").has_value());
}

TEST_F(SoundEffectPlayerTest, PlaysOverlapAndTheOldestVoiceIsTakenOver)
{
    // The second argument limits the player to two voices, so the third play already finds none
    // free.
    auto player = SoundEffectPlayer::create({}, 2);
    MUST(player->loadSound("Long", longTone()));
    // The rows build on each other. Plays one and two take voices 0 and 1; the third takes over 0,
    // which makes 1 the oldest for the fourth. The fifth restarts 1 by name, so when 7 falls
    // outside 0 to 1 and the choice goes back to the player, 0 is the oldest again.
    const struct {
        int voice; // asked for
        int expected;
    } kPlays[] = {
        { SoundEffectPlayer::kNextFreeVoice, 0 }, { SoundEffectPlayer::kNextFreeVoice, 1 }, // overlaps the first
        { SoundEffectPlayer::kNextFreeVoice, 0 },                                           // both busy: the oldest
        { SoundEffectPlayer::kNextFreeVoice, 1 }, { 1, 1 },                                 // a voice named by the caller
        { 7, 0 },                                                                           // out of range: left to the player
    };
    // The result is an optional, so a play that gets no voice differs from every expected number
    // and fails here too.
    for (auto const& p : kPlays)
        EXPECT_EQ(player->playSound("Long", 1, 1, {}, false, p.voice), p.expected) << p.voice;
    EXPECT_TRUE(player->isVoicePlaying(0));
    EXPECT_TRUE(player->isVoicePlaying(1));
    // Stopping goes by key, so one call silences both voices playing this sound.
    player->stopSound("Long");
    EXPECT_FALSE(player->isVoicePlaying(0));
    EXPECT_FALSE(player->isVoicePlaying(1));
    EXPECT_EQ(player->playSound("Long"), 0); // free again
}

TEST_F(SoundEffectPlayerTest, TheSessionGatesPlaying)
{
    auto player = SoundEffectPlayer::create();
    MUST(player->loadSound("Beep", "Beep.aif"));
    // The session is shared by the whole process, so the player's changes can be read through it.
    // The last step leaves it active in the Playback category.
    auto& session = audio::AudioSession::shared();
    // Order matters here: both off rows expect PlayAndRecord because deactivating leaves the
    // category of the step before in place, and only the plain activation changes it.
    const struct {
        char const* step;
        int action; // 0 deactivate, 1 activate plainly, 2 activate with play-and-record
        bool active;
        audio::AudioCategory category;
    } kSteps[] = {
        { "listening", 2, true, audio::AudioCategory::PlayAndRecord },
        { "off", 0, false, audio::AudioCategory::PlayAndRecord },
        { "off twice", 0, false, audio::AudioCategory::PlayAndRecord },
        { "plain", 1, true, audio::AudioCategory::Playback },
    };
    for (auto const& s : kSteps) {
        if (s.action == 0)
            player->deactivateAudioSession();
        else
            player->activateAudioSession(s.action == 2);
        EXPECT_EQ(player->isSessionActive(), s.active) << s.step;
        EXPECT_EQ(session.isActive(), s.active) << s.step;
        EXPECT_EQ(session.category(), s.category) << s.step;
        // Whether a play gets a voice must match the session's state, with the sound loaded
        // throughout.
        EXPECT_EQ(player->playSound("Beep").has_value(), s.active) << s.step;
    }
}

TEST_F(SoundEffectPlayerTest, PlayedSoundsAreKeptOnlyWhenAskedFor)
{
    auto player = SoundEffectPlayer::create();
    MUST(player->loadSound("Beep", "Beep.aif"));
    EXPECT_FALSE(player->recordsPlayedSounds());
    // Nothing is stopped between the plays, yet each one must still get a voice.
    for (int i = 0; i < 1000; ++i)
        ASSERT_TRUE(player->playSound("Beep").has_value());
    EXPECT_TRUE(player->playedSounds().empty());

    player->setRecordsPlayedSounds(true);
    player->playSound("Beep");
    player->playSound("Beep", 0.5f);
    ASSERT_EQ(player->playedSounds().size(), 2u);
    EXPECT_EQ(player->playedSounds().back().gain, 0.5f);
    // Switching the recording off stops new entries but keeps the two already there.
    player->setRecordsPlayedSounds(false);
    player->playSound("Beep");
    EXPECT_EQ(player->playedSounds().size(), 2u);
}

TEST_F(SoundEffectPlayerTest, FailuresLeaveThePlayerQuiet)
{
    // Captures from before the first player is made, so messages from creating either player and
    // from loading are all seen.
    foundation::LogCapture log;
    auto player = SoundEffectPlayer::create();
    player->setRecordsPlayedSounds(true);
    auto bad = foundation::joinPath(home.temporary(), "bad.aif");
    // Four bytes hold the tag and nothing else, not even the size that should follow.
    MUST(foundation::writeFile(bad, std::string_view("FORM")));
    const struct {
        char const* file;
        char const* logged;
    } kCases[] = {
        { "Missing.aif", "Missing.aif" },
        { bad.c_str(), "bad.aif" },
    };
    // Both files go under the same key. If the first failure left that key marked as loaded, the
    // second load would succeed without reading its file.
    for (auto const& c : kCases) {
        EXPECT_FALSE(player->loadSound("Key", c.file).has_value()) << c.file;
        EXPECT_TRUE(log.contains(c.logged)) << c.file;
        EXPECT_FALSE(player->isLoaded("Key"));
    }
    EXPECT_FALSE(player->playSound("Key").has_value());
    EXPECT_FALSE(player->playSound("NeverLoaded").has_value());
    // Recording is on, so an empty list shows that a refused play leaves no entry.
    EXPECT_TRUE(player->playedSounds().empty());

    // A device that does not open: logged, and everything after does nothing.
    auto deaf = SoundEffectPlayer::create("no such device");
    EXPECT_FALSE(deaf->hasDevice());
    EXPECT_TRUE(log.contains("cannot open the audio device"));
    EXPECT_FALSE(deaf->loadSound("Beep", "Beep.aif").has_value());
    EXPECT_FALSE(deaf->playSound("Beep").has_value());
    // The volume is kept by the player itself and reads back even without a device.
    deaf->setVolume(0.5);
    EXPECT_EQ(deaf->volume(), 0.5f);
    deaf->deactivateAudioSession();
    deaf->activateAudioSession(false);
    deaf->stopSound("Beep");
}
