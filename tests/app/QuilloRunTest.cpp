// `quillo run` as a user runs it: the built binary on a fresh home, with scripts, signals and
// bad input.
#include "platform/foundation/Files.h"
#include "platform/foundation/PropertyList.h"
#include "platform/graphics/Image.h"
#include "tests/support/TestSupport.h"

#include <csignal>
#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using foundation::joinPath;

namespace {

// Drives the `run` command of the built binary in a temporary folder and judges it by what it
// leaves behind: exit status, output, screenshots, stored settings, the sqlite3 database and the
// photo files. Most tests write a script, pass it through the fixture's quillo helper, which waits
// for the end, and then inspect the device folder. The two signal tests fork the program
// themselves, because they need its process id while it is still running. Settings have to be
// stored before the program starts, and files are checked after it has ended.
struct RunResult {
    int status = -1;
    std::string out;
    std::string err;
};

class QuilloRunTest : public ::testing::Test {
protected:
    testing_support::TempHome scratch;
    // Only a path: the folder appears when storeSettings or the program creates it. Tests of
    // refused input rely on this to show that nothing was written.
    std::string device() const { return joinPath(scratch.path(), "device"); }
    std::string path(std::string const& name) const { return joinPath(scratch.path(), name); }

    // Uses EXPECT because the ASSERT macros return without a value and so do not compile in a
    // function that returns a string.
    std::string writeScript(std::string const& name, std::string const& text) const
    {
        EXPECT_TRUE(foundation::writeFile(path(name), std::string_view(text)).has_value());
        return path(name);
    }
    // The body is raw property list XML, keys and values in turn, and becomes the whole "Settings"
    // dictionary. A failed ASSERT leaves only this function, not the test that called it.
    void storeSettings(std::string const& body) const
    {
        auto preferences = joinPath(device(), "Library/Preferences");
        ASSERT_TRUE(foundation::createDirectory(preferences).has_value());
        std::string plist = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict><key>Settings</key><dict>"
            + body + "</dict></dict></plist>\n";
        ASSERT_TRUE(foundation::writeFile(joinPath(preferences, "com.quillo.camera.plist"), std::string_view(plist)).has_value());
    }

    RunResult quillo(std::string const& arguments) const
    {
        // The cd makes relative screenshot names in scripts land in the temporary folder, where
        // path() finds them. The arguments are shell text and may carry a redirection of standard
        // input.
        std::string command = "cd " + scratch.path() + " && " + QUILLO_BINARY + " " + arguments + " 2>" + path("stderr.txt");
        RunResult run;
        FILE* pipe = popen(command.c_str(), "r");
        if (!pipe)
            return run;
        char buffer[4096];
        while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe))
            run.out.append(buffer, n);
        int status = pclose(pipe);
        // Anything but a normal exit becomes -1, which no test here expects, so a crash is never
        // taken for an error status.
        run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        run.err = foundation::readTextFile(path("stderr.txt")).value_or("");
        return run;
    }

    static bool isPng(std::string const& file)
    {
        auto image = graphics::Image::fromFile(file);
        auto bytes = foundation::readFile(file).value_or(foundation::Bytes {});
        // The file has to decode and also carry the letters PNG in bytes 1 to 3, so a JPEG under a
        // .png name fails. The size is tested before the bytes are indexed, and an unreadable file
        // counts as empty.
        return image.has_value() && bytes.size() > 8 && bytes[1] == 'P' && bytes[2] == 'N' && bytes[3] == 'G';
    }

    // Rows of the shots table, read with sqlite3 itself.
    static std::vector<std::pair<std::string, int>> shots(std::string const& database)
    {
        std::vector<std::pair<std::string, int>> rows;
        sqlite3* db = nullptr;
        // Read-only mode keeps sqlite3 from creating a missing database. The handle is closed
        // after a failed open as well, since sqlite3 usually allocates one even then; the caller
        // gets an empty list.
        if (sqlite3_open_v2(database.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
            sqlite3_close(db);
            return rows;
        }
        sqlite3_stmt* statement = nullptr;
        // The order by pk gives two readings of an unchanged table the same sequence, so they can
        // be compared as whole vectors.
        if (sqlite3_prepare_v2(db, "SELECT img_name, img_status FROM d_b_image ORDER BY pk", -1, &statement, nullptr)
            == SQLITE_OK) {
            // The text pointer is valid only until the next step, so each name is copied into a
            // string at once.
            while (sqlite3_step(statement) == SQLITE_ROW)
                rows.emplace_back(reinterpret_cast<char const*>(sqlite3_column_text(statement, 0)),
                    sqlite3_column_int(statement, 1));
        }
        // The statement has to go before the connection, as sqlite3_close refuses while one is
        // open. After a failed prepare it is null, and finalizing null does nothing.
        sqlite3_finalize(statement);
        sqlite3_close(db);
        return rows;
    }
};

} // namespace

TEST_F(QuilloRunTest, GalleryFirstScriptShowsTheGalleryAndWritesItsScreenshot)
{
    // With appLaunch 2 the gallery opens first; without a stored value the camera does, as the
    // camera tests show.
    storeSettings("<key>appLaunch</key><integer>2</integer>");
    auto script = writeScript("gallery.txt",
        "# The gallery comes first.\n"
        "wait 2\n"
        "expect-visible gallery\n"
        "expect-setting flashMode 0\n"
        "expect-setting currentCamFolderName Main folder\n"
        "screenshot gallery.png\n"
        "quit\n");
    auto run = quillo("--home " + device() + " --virtual-clock --script " + script + " run");
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    EXPECT_NE(run.out.find("Database: " + device() + "/Documents/camera.sqlite3"), std::string::npos) << run.out;
    EXPECT_TRUE(isPng(path("gallery.png")));
    // The first folder exists; entering the background cleared the crash flag.
    EXPECT_TRUE(foundation::fileExists(joinPath(device(), "Documents/camera.sqlite3")));
    auto stored = foundation::readPropertyListFile(joinPath(device(), "Library/Preferences/com.quillo.camera.plist"));
    ASSERT_TRUE(stored.has_value());
    EXPECT_FALSE(stored.value().get("Settings")->get("crashed")->boolValue());
}

TEST_F(QuilloRunTest, CameraFirstScriptShowsTheCameraScreen)
{
    // Has no quit line: the end of the script ends the run as well, with status 0.
    auto script = writeScript("camera.txt", "wait 1\nscreenshot camera.png\n");
    auto run = quillo("--home " + device() + " --virtual-clock --script " + script + " run");
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(isPng(path("camera.png")));
}

TEST_F(QuilloRunTest, TheDevicesInputsReachTheRunningApplication)
{
    // The volume button, a held tilt and a sound at the microphone, over the camera screen.
    auto script = writeScript("inputs.txt", "wait 1\nvolume\ntilt 0.3 -0.9 0.1\nwait 0.2\nsound-level 0.05\nwait 0.2\nquit\n");
    auto run = quillo("--home " + device() + " --virtual-clock --script " + script + " run");
    // The exit status is the whole check: the inputs have to be accepted and must not bring the
    // application down.
    EXPECT_EQ(run.status, 0) << run.err;
}

TEST_F(QuilloRunTest, AFailedExpectationEndsWithItsLineAndStatusOne)
{
    auto script = writeScript("fail.txt", "wait 0.1\n\nexpect-setting flashMode 3\nscreenshot never.png\n");
    auto run = quillo("--home " + device() + " --virtual-clock --script " + script + " run");
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "script:3: expected setting flashMode to be 3, it is 0\n");
    EXPECT_FALSE(foundation::fileExists(path("never.png")));
}

TEST_F(QuilloRunTest, AScriptWithABadLineTouchesNothing)
{
    auto script = writeScript("bad.txt", "wait 1\nscreenshot a.png\ntilt 0 0 9\n");
    auto run = quillo("--home " + device() + " --script " + script + " run");
    // Status 2 stands for input refused before the start, while a failed expectation during the
    // run gives 1.
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.err, "script:3: tilt wants X Y Z in g (-8 to 8 each)\n");
    EXPECT_EQ(run.out, "");
    EXPECT_FALSE(foundation::fileExists(device()));
    EXPECT_FALSE(foundation::fileExists(path("a.png")));
    // From standard input too.
    auto piped = quillo("--home " + device() + " --script - run < " + path("bad.txt"));
    EXPECT_EQ(piped.status, 2);
    // The message names the script and its line in the same way whether the text came from a file
    // or from a pipe.
    EXPECT_EQ(piped.err, "script:3: tilt wants X Y Z in g (-8 to 8 each)\n");
}

TEST_F(QuilloRunTest, BadInputIsOneLineStatusTwoAndNothingWritten)
{
    ASSERT_TRUE(foundation::writeFile(path("plainfile"), std::string_view("x")).has_value());
    ASSERT_TRUE(foundation::writeFile(path("notapicture.jpg"), std::string_view("not a picture at all")).has_value());
    auto script = writeScript("ok.txt", "wait 0.1\n");
    // Permission bits do not stop root, so as root the test takes a folder in /proc, where nothing
    // can be created. Other users get a folder of their own with mode 0500, which can be read and
    // entered but not written.
    std::string unwritable = geteuid() == 0 ? "/proc/self" : path("locked");
    if (geteuid() != 0) {
        ASSERT_TRUE(foundation::createDirectory(unwritable).has_value());
        chmod(unwritable.c_str(), 0500);
    }
    const struct {
        std::string arguments;
        std::string message;
        // A path that must still be missing after the run. It is empty where the home exists
        // beforehand or lies in an unwritable place.
        std::string untouched;
    } kCases[] = {
        { "--home " + path("plainfile") + " --script " + script + " run",
            "quillo: the home " + path("plainfile") + " is not a folder", "" },
        { "--home " + unwritable + " --script " + script + " run", "quillo: ", "" },
        { "--home " + device() + " --script " + path("missing.txt") + " run",
            "quillo: cannot read the script " + path("missing.txt"), device() },
        { "--home " + device() + " --camera-source " + path("notapicture.jpg") + " --script " + script + " run",
            "quillo: the camera source " + path("notapicture.jpg") + " is not a picture or a movie", device() },
        { "--home " + device() + " --camera-source " + path("missing.png") + " run", "quillo: the camera source", device() },
        { "--home " + device() + " --for soon run", "quillo: --for wants a number of seconds", device() },
        { "--home " + device() + " --script " + script + " info", "quillo: --camera-source, --script", device() },
    };
    for (auto const& c : kCases) {
        auto run = quillo(c.arguments);
        EXPECT_EQ(run.status, 2) << c.arguments << ": " << run.err;
        EXPECT_EQ(run.err.rfind(c.message, 0), 0u) << c.arguments << " gave: " << run.err;
        EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
        if (!c.untouched.empty()) {
            EXPECT_FALSE(foundation::fileExists(c.untouched)) << c.arguments;
        }
    }
    // A home that is really a file is refused without its content being changed.
    EXPECT_EQ(foundation::readTextFile(path("plainfile")).value_or(""), "x");
    if (geteuid() != 0)
        chmod(unwritable.c_str(), 0700);
}

TEST_F(QuilloRunTest, SigtermEndsTheRunAsThePlatformEndsAnApp)
{
    // The crash flag starts as true, so finding it false at the end proves that this run wrote it.
    storeSettings("<key>appLaunch</key><integer>2</integer><key>crashed</key><true/>");
    // Ten minutes is far longer than the test needs, so the signal and not the time limit has to
    // end the run.
    std::string command = std::string(QUILLO_BINARY) + " --home " + device() + " --for 600 run";
    int out[2];
    ASSERT_EQ(pipe(out), 0);
    // popen would not tell the process id, which kill and waitpid need.
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        dup2(out[1], 1);
        close(out[0]);
        // The exec inside the command replaces the shell with the program under the same process
        // id. Without it the signal could end the shell and leave the program running.
        execl("/bin/sh", "sh", "-c", ("exec " + command + " 2>/dev/null").c_str(), nullptr);
        // Reached only if the shell cannot be started. _exit skips the exit handlers and buffered
        // output that the child copied from the test process.
        _exit(127);
    }
    // The parent must give up its write end, or the read below would never see the end of the pipe
    // if the child died early.
    close(out[1]);
    // The first line comes once the application runs.
    std::string first;
    char c = 0;
    // Reading byte by byte stops right after the first newline. This also makes the test wait
    // until the program is up before it sends the signal.
    while (read(out[0], &c, 1) == 1 && c != '\n')
        first.push_back(c);
    EXPECT_EQ(first, "Home: " + device());
    kill(child, SIGTERM);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // Closed only after the child has ended, because writing to a pipe without a reader would kill
    // it with SIGPIPE.
    close(out[0]);
    // By default SIGTERM kills a process, and WIFEXITED would then be false. The program has to
    // catch the signal and exit by itself.
    ASSERT_TRUE(WIFEXITED(status)) << "ended by a signal";
    EXPECT_EQ(WEXITSTATUS(status), 0);
    // It went to the background before it ended: the crash flag is cleared in the stored settings.
    auto stored = foundation::readPropertyListFile(joinPath(device(), "Library/Preferences/com.quillo.camera.plist"));
    ASSERT_TRUE(stored.has_value());
    EXPECT_FALSE(stored.value().get("Settings")->get("crashed")->boolValue());
}

TEST_F(QuilloRunTest, APhotographLandsInTheLibraryAndTheNextRunShowsItInTheGallery)
{
    auto script = writeScript("photo.txt",
        "wait 2\n"
        "expect-visible camera\n"
        "screenshot photo-camera.png\n"
        "tap takePictureAction\n"
        "wait 5\n"
        "screenshot photo-after.png\n");
    auto run = quillo("--home " + device() + " --virtual-clock --script " + script + " run");
    ASSERT_EQ(run.status, 0) << run.err;
    // One JPEG in the camera folder, its record ready, its previews in Caches.
    auto rows = shots(joinPath(device(), "Documents/camera.sqlite3"));
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].second, 2);
    auto files = foundation::listDirectory(joinPath(device(), "Documents/Main folder")).value_or(std::vector<std::string> {});
    // Compares the full folder listing, so a leftover temporary file would fail as well as a
    // missing photo.
    ASSERT_EQ(files, std::vector<std::string> { rows[0].first });
    auto original = graphics::Image::fromFile(joinPath(device(), "Documents/Main folder/" + rows[0].first));
    ASSERT_TRUE(original.has_value());
    for (char const* preview : { "preview.jpg", "small_preview.jpg", "square.jpg", "small_square.jpg" })
        EXPECT_TRUE(foundation::fileExists(joinPath(device(), "Library/Caches/" + rows[0].first + "/" + preview))) << preview;
    EXPECT_TRUE(isPng(path("photo-camera.png")));
    EXPECT_TRUE(isPng(path("photo-after.png")));

    // The next run, the gallery first: the shot is in its grid and stays in the library.
    auto store = joinPath(device(), "Library/Preferences/com.quillo.camera.plist");
    auto stored = foundation::readPropertyListFile(store);
    ASSERT_TRUE(stored.has_value());
    // Works on a copy of the settings the first run stored and changes appLaunch alone, so the
    // second run starts from the state the first one left.
    auto settings = *stored.value().get("Settings");
    settings.set("appLaunch", foundation::Value(2));
    foundation::Value top = foundation::Value::Dictionary { { "Settings", settings } };
    ASSERT_TRUE(foundation::writePropertyListFile(store, top).has_value());
    auto again = writeScript("again.txt", "wait 2\nexpect-visible gallery\nscreenshot again.png\n");
    auto second = quillo("--home " + device() + " --virtual-clock --script " + again + " run");
    ASSERT_EQ(second.status, 0) << second.err;
    EXPECT_TRUE(isPng(path("again.png")));
    // Names, statuses and order must equal those of the first run: showing the gallery neither
    // adds, drops nor alters a record.
    EXPECT_EQ(shots(joinPath(device(), "Documents/camera.sqlite3")), rows);
}

TEST_F(QuilloRunTest, ThePhotoExampleGoesFromTheCameraToTheGallery)
{
    // Runs the example from the source tree, so the example has to keep working and keep its two
    // screenshot names.
    auto script = joinPath(testing_support::sourceDirectory(), "examples/photo.txt");
    auto run = quillo("--home " + device() + " --virtual-clock --script " + script + " run");
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(shots(joinPath(device(), "Documents/camera.sqlite3")).size(), 1u);
    EXPECT_TRUE(isPng(path("photo-camera.png")));
    EXPECT_TRUE(isPng(path("photo-gallery.png")));
}

TEST_F(QuilloRunTest, SigtermInTheMiddleOfABurstLosesNoShot)
{
    // The drag starts and ends at the same point, which makes it a press held for 30 seconds. The
    // quit line is not meant to be reached.
    auto script = writeScript("burst.txt",
        "wait 2\n"
        "tap changeModeAction\n"
        "wait 0.5\n"
        "tap changeModeToBurstAction\n"
        "wait 1\n"
        "tap changeModeAction\n"
        "wait 1\n"
        "drag 160 453 160 453 30\n" // the shutter held: the signal comes first
        "quit\n");
    int out[2];
    ASSERT_EQ(pipe(out), 0);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        dup2(out[1], 1);
        close(out[0]);
        std::string command = "exec " + std::string(QUILLO_BINARY) + " --home " + device() + " --script " + script
            + " run 2>/dev/null";
        execl("/bin/sh", "sh", "-c", command.c_str(), nullptr);
        _exit(127);
    }
    close(out[1]);
    std::string first;
    char c = 0;
    while (read(out[0], &c, 1) == 1 && c != '\n')
        first.push_back(c);
    ASSERT_EQ(first, "Home: " + device());

    // The signal goes once the burst has written a few frames.
    auto documents = joinPath(device(), "Documents");
    auto folder = joinPath(documents, "Main folder");
    int watch = inotify_init1(IN_CLOEXEC);
    // Set before the watch on the folder itself. If "Main folder" does not exist yet, its creation
    // is reported here, even when it happens between the two calls.
    inotify_add_watch(watch, documents.c_str(), IN_CREATE);
    // Fails while the folder is missing; watching then stays false and the loop tries again when
    // the folder appears.
    bool watching = inotify_add_watch(watch, folder.c_str(), IN_MOVED_TO | IN_CLOSE_WRITE) >= 0;
    // A set, because one file can cause both a close and a move event and must count once.
    std::set<std::string> written;
    // The kernel writes inotify_event records into this buffer, so it needs their alignment for
    // the cast below.
    alignas(inotify_event) char buffer[4096];
    while (written.size() < 3) {
        // Blocks until something happens, so the loop waits without polling. One read can return
        // several events.
        auto n = read(watch, buffer, sizeof buffer);
        ASSERT_GT(n, 0);
        for (char* p = buffer; p < buffer + n;) {
            auto* event = reinterpret_cast<inotify_event*>(p);
            // An event without a name has len 0. Otherwise the name is padded with zero bytes, and
            // the string ends at the first of them.
            std::string name = event->len ? event->name : "";
            if (!watching && name == "Main folder")
                watching = inotify_add_watch(watch, folder.c_str(), IN_MOVED_TO | IN_CLOSE_WRITE) >= 0;
            else if (name.starts_with("IMG_") && name.ends_with(".jpg"))
                written.insert(name);
            // Records differ in length: the header is 16 bytes, so an event with len 16 is
            // followed by the next one 32 bytes on.
            p += sizeof(inotify_event) + event->len;
        }
    }
    close(watch);
    kill(child, SIGTERM);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    close(out[0]);
    ASSERT_TRUE(WIFEXITED(status)) << "ended by a signal";
    EXPECT_EQ(WEXITSTATUS(status), 0);

    // Every frame written has its record and every record its frame; none is left half-done.
    auto rows = shots(joinPath(documents, "camera.sqlite3"));
    std::set<std::string> recorded;
    for (auto const& [name, shotStatus] : rows) {
        recorded.insert(name);
        // Either status is accepted, since the signal may come before the last shots reach 2.
        EXPECT_TRUE(shotStatus == 1 || shotStatus == 2) << name << " " << shotStatus;
    }
    auto files = foundation::listDirectory(folder).value_or(std::vector<std::string> {});
    // Equality works in both directions: a file without a record fails, and so does a record
    // without a file.
    EXPECT_EQ(std::set<std::string>(files.begin(), files.end()), recorded);
    // The comparison above would miss a frame that was deleted together with its record. These
    // names were seen on disk before the signal, so they have to be there still.
    for (auto const& name : written)
        EXPECT_TRUE(recorded.contains(name)) << name;
    EXPECT_GE(rows.size(), 3u);
}
