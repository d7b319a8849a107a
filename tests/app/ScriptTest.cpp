// The script reader: every command, and one clear line for each bad one.
#include "app/Script.h"

#include <gtest/gtest.h>

using Kind = app::ScriptCommand::Kind;

// One script holds each command in a valid form, and the parsed list is checked field by field.
// The helper text also carries a whole-line comment, a trailing comment and a blank line, so
// skipping those is covered too.
TEST(ScriptTest, ReadsEveryCommand)
{
    auto parsed = app::parseScript("# a comment\n"
                                   "wait 1.5\n"
                                   "\n"
                                   "tap 10 20   # trailing comment\n"
                                   "tap takePictureAction\n"
                                   "drag 1 2 3 4\n"
                                   "drag 1 2 3 4 2\n"
                                   "rotate 3\n"
                                   "location 52.5 -13.4\n"
                                   "background\n"
                                   "foreground\n"
                                   "memory-warning\n"
                                   "open-url brenwickquillo://handleOAuthLogin?oauth_verifier=b\n"
                                   "screenshot shot.png\n"
                                   "expect-visible gallery\n"
                                   "expect-setting currentCamFolderName Main folder\n"
                                   "volume\n"
                                   "tilt 0.5 -0.8 0\n"
                                   "sound-level 0.35\n"
                                   "quit\n");
    // Stops the test here with the parser's own message, since value() has nothing to give when
    // the parse failed.
    ASSERT_TRUE(parsed.has_value()) << parsed.error().message;
    auto const& c = parsed.value();
    // An ASSERT, because the checks below index as far as c[16] and would read past the end of a
    // shorter list.
    ASSERT_EQ(c.size(), 18u);
    std::vector<Kind> kinds;
    for (auto const& command : c)
        kinds.push_back(command.kind);
    // Kinds are compared as one list, so a command that is misread or out of order shows up next
    // to its neighbours in the failure output.
    EXPECT_EQ(kinds,
        (std::vector<Kind> { Kind::Wait, Kind::TapPoint, Kind::TapName, Kind::Drag, Kind::Drag, Kind::Rotate, Kind::Location,
            Kind::Background, Kind::Foreground, Kind::MemoryWarning, Kind::OpenURL, Kind::Screenshot, Kind::ExpectVisible,
            Kind::ExpectSetting, Kind::Volume, Kind::Tilt, Kind::SoundLevel, Kind::Quit }));
    EXPECT_EQ(c[0].line, 2);
    EXPECT_EQ(c[0].numbers, std::vector<double> { 1.5 });
    EXPECT_EQ(c[1].line, 4);
    EXPECT_EQ(c[2].text, "takePictureAction");
    // A drag without a duration gets 0.3 as its fifth number, so a reader of the command can rely
    // on five numbers in both forms.
    EXPECT_EQ(c[3].numbers, (std::vector<double> { 1, 2, 3, 4, 0.3 }));
    EXPECT_EQ(c[4].numbers, (std::vector<double> { 1, 2, 3, 4, 2 }));
    EXPECT_EQ(c[10].text, "brenwickquillo://handleOAuthLogin?oauth_verifier=b");
    EXPECT_EQ(c[13].text, "currentCamFolderName");
    // The value runs to the end of the line, so the space in "Main folder" survives; only the key
    // stops at the first space.
    EXPECT_EQ(c[13].value, "Main folder");
    EXPECT_EQ(c[15].numbers, (std::vector<double> { 0.5, -0.8, 0 }));
    EXPECT_EQ(c[16].numbers, std::vector<double> { 0.35 });
}

TEST(ScriptTest, BadLinesAreOneMessageWithTheirLine)
{
    // Each message is the beginning of the expected error, not necessarily all of it. The first
    // case for a command tends to spell out more, and later ones stop as soon as the command is
    // identified.
    const struct {
        char const* script;
        char const* message;
    } kCases[] = {
        { "wait 1\nfly 3\n", "script:2: unknown command fly" },
        { "wait\n", "script:1: wait wants a number of seconds from 0 to 86400" },
        { "wait -1\n", "script:1: wait wants" },
        { "wait nan\n", "script:1: wait wants" },
        { "wait 1e9\n", "script:1: wait wants" },
        { "wait 2s\n", "script:1: wait wants" },
        { "tap 1\n", "script:1: tap wants X Y" },
        { "tap 1 2 3\n", "script:1: tap wants X Y" },
        { "tap 1 inf\n", "script:1: tap wants X Y" },
        { "drag 1 2 3\n", "script:1: drag wants X1 Y1 X2 Y2" },
        { "drag 1 2 3 4 -1\n", "script:1: drag takes from 0 to 60 seconds" },
        { "rotate 0\n", "script:1: rotate wants a device orientation from 1 to 6" },
        { "rotate 2.5\n", "script:1: rotate wants" },
        { "rotate 7\n", "script:1: rotate wants" },
        { "location 91 0\n", "script:1: location wants LAT LON" },
        { "location 1\n", "script:1: location wants LAT LON" },
        { "volume up\n", "script:1: volume takes no argument" },
        { "tilt 0 0\n", "script:1: tilt wants X Y Z in g" },
        { "tilt 0 nan -1\n", "script:1: tilt wants X Y Z in g" },
        { "tilt 0 9 -1\n", "script:1: tilt wants X Y Z in g" },
        { "sound-level 1.5\n", "script:1: sound-level wants the microphone's peak level from 0 to 1" },
        { "sound-level -0.1\n", "script:1: sound-level wants" },
        { "sound-level inf\n", "script:1: sound-level wants" },
        { "background now\n", "script:1: background takes no argument" },
        { "quit 1\n", "script:1: quit takes no argument" },
        { "open-url\n", "script:1: open-url wants one URL" },
        { "screenshot shot.jpg\n", "script:1: screenshot wants one FILE.png" },
        { "screenshot .png\n", "script:1: screenshot wants one FILE.png" },
        { "screenshot /no/such/folder/shot.png\n", "script:1: screenshot: the folder /no/such/folder does not exist" },
        { "expect-visible\n", "script:1: expect-visible wants the name of a view" },
        { "expect-setting flashMode\n", "script:1: expect-setting wants KEY VALUE" },
        { "\n\n# fine\nwait 1\n\nbogus\n", "script:6: unknown command bogus" },
    };
    // The four bad waits after the missing number fail for different reasons: below zero, not a
    // number, above 86400, and "2s" with characters left over after the number.
    for (auto const& c : kCases) {
        auto parsed = app::parseScript(c.script);
        ASSERT_FALSE(parsed.has_value()) << "[" << c.script << "]";
        // rfind with position 0 can match only at the start, so this is a prefix test that doesn't
        // search the rest of the message.
        EXPECT_EQ(parsed.error().message.rfind(c.message, 0), 0u) << c.script << " gave " << parsed.error().message;
        EXPECT_EQ(parsed.error().message.find('\n'), std::string::npos);
    }
}
