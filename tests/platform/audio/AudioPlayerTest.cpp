// The audio player on OpenAL Soft's null device (ALSOFT_DRIVERS=null): made from a bundle sound or
// a path, prepared, played from the start and stopped; files it cannot read are errors.
#include "platform/audio/AudioPlayer.h"

#include <cstdlib>

#include <gtest/gtest.h>

#include "platform/foundation/Files.h"
#include "tests/support/SoundFixture.h"
#include "tests/support/TestSupport.h"

using audio::AudioPlayer;

namespace {

class AudioPlayerTest : public ::testing::Test {
protected:
    // The last argument, 0, keeps an ALSOFT_DRIVERS value already in the environment. This runs
    // before the test body, so the variable is set before a player is created.
    void SetUp() override { setenv("ALSOFT_DRIVERS", "null", 0); }
    testing_support::TempHome home;
};

} // namespace

TEST_F(AudioPlayerTest, TickFromTheBundlePreparesAndPlays)
{
    auto made = AudioPlayer::create("Tick.aif");
    ASSERT_TRUE(made.has_value()) << made.error().message;
    // The first star unwraps the result, the second the pointer it holds; the reference is good
    // only as long as made lives.
    auto& player = **made;
    EXPECT_EQ(player.fileName(), "Tick.aif");
    EXPECT_GT(player.duration(), 0);
    EXPECT_FALSE(player.isPrepared());
    EXPECT_FALSE(player.isPlaying());
    EXPECT_TRUE(player.prepareToPlay());
    EXPECT_TRUE(player.isPrepared());
    EXPECT_TRUE(player.prepareToPlay()) << "once is enough";
    EXPECT_TRUE(player.play());
    player.stop();
    EXPECT_FALSE(player.isPlaying());
}

TEST_F(AudioPlayerTest, PlaysUntilStoppedAndPlaysAgainFromTheStart)
{
    auto path = foundation::joinPath(home.temporary(), "long.wav");
    // Thirty seconds outlast the assertions, so a false isPlaying() below comes from stop() and
    // not from the tone running out.
    testing_support::writeTone(path, 30);
    auto made = AudioPlayer::create(path);
    ASSERT_TRUE(made.has_value()) << made.error().message;
    auto& player = **made;
    EXPECT_NEAR(player.duration(), 30, 0.01);
    EXPECT_TRUE(player.play()) << "prepares on the way";
    EXPECT_TRUE(player.isPrepared());
    EXPECT_TRUE(player.isPlaying());
    player.stop();
    EXPECT_FALSE(player.isPlaying());
    EXPECT_TRUE(player.isPrepared());
    EXPECT_TRUE(player.play());
    EXPECT_TRUE(player.isPlaying());
}

TEST_F(AudioPlayerTest, MissingAndUnreadableFilesAreErrors)
{
    auto missing = AudioPlayer::create("NoSuchSound.aif");
    ASSERT_FALSE(missing.has_value());
    EXPECT_NE(missing.error().message.find("NoSuchSound"), std::string::npos);

    auto path = foundation::joinPath(home.temporary(), "noise.aif");
    // The length is passed because the literal holds zero bytes: without it the string would end
    // after FORM. The 12 bytes are FORM, a big-endian size of 4 and AIFF, so the form is well made
    // but has no chunks.
    ASSERT_TRUE(foundation::writeFile(path, std::string("FORM\0\0\0\4AIFF", 12)).has_value());
    EXPECT_FALSE(AudioPlayer::create(path).has_value());
    // Nothing wrote gone.wav, so this covers a missing file given by full path, where
    // NoSuchSound.aif was a bare name.
    EXPECT_FALSE(AudioPlayer::create(foundation::joinPath(home.temporary(), "gone.wav")).has_value());
}
