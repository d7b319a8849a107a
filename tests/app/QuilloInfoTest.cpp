// `quillo info` as a user runs it: the real executable on a fresh home, on a home with a stored
// settings store, with a device configuration, and with a home that cannot be created.
#include "platform/foundation/Files.h"
#include "platform/foundation/PropertyList.h"
#include "tests/support/TestSupport.h"

#include <algorithm>
#include <cstdio>
#include <string>

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

namespace {

// Checks the `info` command from outside: the built binary goes through the shell, and its exit
// status, standard output and standard error are compared with fixed texts. A test first puts what
// it needs on disk below a temporary folder, then calls runQuillo, which hands the three results
// back in a Run. The home itself is a path that the fixture only names, so a test either creates
// it with its files beforehand or leaves that to the program. Tests share no state, since the
// temporary folder belongs to the fixture object that gtest builds anew for each one.
struct Run {
    // Stays -1 when the shell cannot be started or the program does not exit by itself. Both the
    // checks for 0 and the check for a status above 0 then fail.
    int status = -1;
    std::string out;
    std::string err;
};

// The arguments are shell text, so quoting works as on a command line, and paths put into them
// must hold no blanks or other characters special to the shell. The folder workDir must exist
// already, because stderr.txt is created in it.
Run runQuillo(std::string const& arguments, std::string const& workDir)
{
    std::string errPath = foundation::joinPath(workDir, "stderr.txt");
    // popen gives back standard output only, so standard error takes the way over a file. The
    // redirection empties that file at each run, which lets one test run the program several
    // times.
    std::string command = std::string(QUILLO_BINARY) + " " + arguments + " 2>" + errPath;
    Run run;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        return run;
    char buffer[4096];
    // Reads until the end of the output before pclose, so the program cannot block on a full pipe
    // or lose its reader while it still prints.
    while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe))
        run.out.append(buffer, n);
    int status = pclose(pipe);
    // pclose returns a wait status, not the exit code. WEXITSTATUS has a meaning only after a
    // normal exit, so an end by a signal becomes -1.
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.err = foundation::readTextFile(errPath).value_or("");
    return run;
}

class QuilloInfoTest : public ::testing::Test {
protected:
    testing_support::TempHome scratch;
    // Nothing in the fixture creates this folder. Tests that store files in it call
    // createDirectory first.
    std::string homePath() const { return foundation::joinPath(scratch.path(), "device"); }
};

} // namespace

TEST_F(QuilloInfoTest, FreshHomePrintsTheDefaultDeviceAndItsTables)
{
    auto run = runQuillo("--home " + homePath() + " info", scratch.path());
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    // Each text is looked up on its own, so neither the order of the lines nor further output
    // matters.
    for (char const* line :
        { "model: iPhone4,1 (iPhone 4S)", "screen: 320 x 480 points, scale 2", "Settings: 76 keys, first-launch defaults",
            "photo: original 2448 x 3264, high 1536 x 2048, medium 768 x 1024, low 480 x 640",
            "video: high 1920 x 1080, medium 1280 x 720, low 640 x 480", "frame rates: slow shutter 15, burst 4, photo 4" })
        EXPECT_NE(run.out.find(line), std::string::npos) << line << "\n" << run.out;
    // The device's folders exist.
    for (char const* folder : { "Documents", "Library/Caches", "Library/Preferences", "tmp" }) {
        // Reset for each folder, so a result from the round before cannot count. A plain file with
        // the right name fails the check too.
        bool isDirectory = false;
        EXPECT_TRUE(foundation::fileExists(foundation::joinPath(homePath(), folder), &isDirectory) && isDirectory) << folder;
    }
}

TEST_F(QuilloInfoTest, StoredSettingsStoreIsReadBack)
{
    ASSERT_TRUE(foundation::createDirectory(foundation::joinPath(homePath(), "Library/Preferences")).has_value());
    // The expected "2 keys" counts these two entries; the 76 defaults are not added to a stored
    // dictionary.
    foundation::Value settings = foundation::Value::Dictionary { { "quality", 3 }, { "qualityBurst", 7 } };
    foundation::Value store = foundation::Value::Dictionary { { "Settings", settings } };
    ASSERT_TRUE(
        foundation::writePropertyListFile(foundation::joinPath(homePath(), "Library/Preferences/com.quillo.camera.plist"), store)
            .has_value());

    auto run = runQuillo("--home " + homePath() + " info", scratch.path());
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("Settings: 2 keys, stored in"), std::string::npos) << run.out;
    // "quality" 3 is the low size and no frames; "qualityBurst" 7 falls back to the original size.
    EXPECT_NE(run.out.find("current: photo 480 x 640, burst 2448 x 3264"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("frame rates: slow shutter 15, burst 0, photo 0"), std::string::npos) << run.out;
}

TEST_F(QuilloInfoTest, DeviceComesFromTheHomeConfigurationAndTheCommandLine)
{
    ASSERT_TRUE(foundation::createDirectory(homePath()).has_value());
    // Only the model is stored. The screen of 768 x 1024 points and the preview frames of 1536 x
    // 2048, twice that in each direction, have to follow from it.
    foundation::Value device = foundation::Value::Dictionary { { "model", "iPad3,4" } };
    ASSERT_TRUE(foundation::writePropertyListFile(foundation::joinPath(homePath(), "device.plist"), device).has_value());

    auto fromFile = runQuillo("--home " + homePath() + " info", scratch.path());
    ASSERT_EQ(fromFile.status, 0) << fromFile.err;
    EXPECT_NE(fromFile.out.find("model: iPad3,4 (iPad 3/4)"), std::string::npos) << fromFile.out;
    EXPECT_NE(fromFile.out.find("screen: 768 x 1024 points"), std::string::npos) << fromFile.out;
    EXPECT_NE(fromFile.out.find("preview frames 1536 x 2048"), std::string::npos) << fromFile.out;

    // device.plist still names iPad3,4 here, so this shows that the command line wins over the
    // file.
    auto fromOptions = runQuillo("--home " + homePath() + " --model iPod4,1 info", scratch.path());
    ASSERT_EQ(fromOptions.status, 0) << fromOptions.err;
    EXPECT_NE(fromOptions.out.find("model: iPod4,1 (iPod Touch 4G)"), std::string::npos) << fromOptions.out;
    EXPECT_NE(fromOptions.out.find("photo: original 720 x 960"), std::string::npos) << fromOptions.out;
}

TEST_F(QuilloInfoTest, ErrorsAreOneClearLineAndANonZeroExit)
{
    ASSERT_TRUE(foundation::writeFile(foundation::joinPath(scratch.path(), "plainfile"), std::string_view("x")).has_value());
    // The homes that cannot be created are a path below a plain file and one in /proc, where even
    // root cannot make folders. The shell turns '' into an empty argument. Of the sizes, 0x480
    // also reads as a hexadecimal number in C parsing, nan is false in every ordered comparison,
    // 1e300 is finite but far too large, and 320x480x5 has text left over after a valid pair.
    const struct {
        std::string arguments;
        std::string message;
    } kCases[] = {
        { "--home " + scratch.path() + "/plainfile/home info", "quillo: cannot use the home folder: cannot create folder" },
        { "--home /proc/quillo-cannot-exist info", "quillo: cannot use the home folder" },
        { "--home " + homePath() + " --screen 0x480 info", "quillo: --screen wants WIDTHxHEIGHT" },
        { "--home", "quillo: --home needs a value" },
        { "--home '' info", "quillo: --home needs a folder, not an empty text" },
        { "--home " + homePath() + " --screen nanxnan info",
            "quillo: --screen wants WIDTHxHEIGHT in points, each from 1 to 10000" },
        { "--home " + homePath() + " --screen infxinf info", "quillo: --screen wants WIDTHxHEIGHT" },
        { "--home " + homePath() + " --screen 1e300x1e300 info", "quillo: --screen wants WIDTHxHEIGHT" },
        { "--home " + homePath() + " --screen 320x480x5 info", "quillo: --screen wants WIDTHxHEIGHT" },
        { "--home " + homePath() + " --scale nan info", "quillo: --scale wants a number from 1 to 4" },
        { "frobnicate", "quillo: unknown command frobnicate" },
    };
    for (auto const& c : kCases) {
        auto run = runQuillo(c.arguments, scratch.path());
        EXPECT_GT(run.status, 0) << c.arguments;
        // rfind with position 0 looks at the start only, so this asks whether the message begins
        // the output.
        EXPECT_EQ(run.err.rfind(c.message, 0), 0u) << c.arguments << " gave: " << run.err;
        // An unknown command is allowed a second line; the other errors must end after one.
        EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), c.message.rfind("quillo: unknown command", 0) == 0 ? 2 : 1)
            << c.arguments << " gave: " << run.err;
        EXPECT_EQ(run.out, "") << c.arguments;
    }
}

TEST_F(QuilloInfoTest, AbsurdScreensInTheHomeConfigurationAreOneClearLine)
{
    ASSERT_TRUE(foundation::createDirectory(homePath()).has_value());
    auto path = foundation::joinPath(homePath(), "device.plist");
    // The integer still fits in 64 signed bits, so it can be read without overflow and has to be
    // refused for its size.
    for (char const* dict : { "<key>screenWidth</key><real>nan</real>",
             "<key>screenHeight</key><integer>9200000000000000000</integer>", "<key>scale</key><real>nan</real>" }) {
        ASSERT_TRUE(
            foundation::writeFile(path, std::string_view(std::string("<plist><dict>") + dict + "</dict></plist>")).has_value());
        auto run = runQuillo("--home " + homePath() + " info", scratch.path());
        EXPECT_EQ(run.status, 1) << dict;
        EXPECT_EQ(run.out, "") << dict;
        EXPECT_EQ(run.err.rfind("quillo: \"" + path + "\": the device's ", 0), 0u) << run.err;
        EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    }
}

TEST_F(QuilloInfoTest, AFifoInPlaceOfTheDeviceConfigurationIsAnErrorNotAHang)
{
    ASSERT_TRUE(foundation::createDirectory(homePath()).has_value());
    auto path = foundation::joinPath(homePath(), "device.plist");
    // Opening a FIFO for reading normally waits for a writer, and none comes here. Mode 0600 lets
    // the owner read it, so missing permission is not what causes the error.
    ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
    auto run = runQuillo("--home " + homePath() + " info", scratch.path());
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("not a regular file"), std::string::npos) << run.err;
}

TEST_F(QuilloInfoTest, StoredSettingsThatAreNotADictionaryAreSaidToBe)
{
    ASSERT_TRUE(foundation::createDirectory(foundation::joinPath(homePath(), "Library/Preferences")).has_value());
    auto storePath = foundation::joinPath(homePath(), "Library/Preferences/com.quillo.camera.plist");
    // A text, an array and a number. None of them ends the run: the status stays 0 and the
    // defaults are used, with the reason on the same line.
    for (foundation::Value settings : { foundation::Value("quality 3"),
             foundation::Value(foundation::Value::Array { foundation::Value(3) }), foundation::Value(7) }) {
        foundation::Value store = foundation::Value::Dictionary { { "Settings", settings } };
        ASSERT_TRUE(foundation::writePropertyListFile(storePath, store).has_value());
        auto run = runQuillo("--home " + homePath() + " info", scratch.path());
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.out.find("stored in"), std::string::npos) << run.out;
        EXPECT_NE(run.out.find("Settings: 76 keys, first-launch defaults: the stored \"Settings\" in " + storePath
                      + " is not a dictionary\n"),
            std::string::npos)
            << run.out;
    }
}
