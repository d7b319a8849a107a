/*
 * Drives the editor through opening, saving, undoing, reverting and leaving, and compares the shot
 * file, the kept original, the numbered version files and the database record with what they held
 * before. A typical test picks a photograph, opens it, sets a value on the edit, starts an action
 * and lets the main loop settle before looking, since the work goes on after the action returns.
 * The failure tests take a snapshot, make one file operation fail and expect the same snapshot
 * afterwards. The last test starts this program again as a child process, kills it during a write
 * and examines the file it leaves.
 */
#include <algorithm>
#include <csignal>
#include <cstring>
#include <filesystem>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/foundation/LocalizedStrings.h"
#include "platform/foundation/Log.h"
#include "platform/graphics/Image.h"
#include "platform/graphics/ImageMetadata.h"
#include "platform/graphics/JpegCodec.h"
#include "tests/editor/EditorFixture.h"

// POSIX leaves it to the program to declare this variable; the kill test copies it into the
// environment of its child.
extern char** environ;

namespace testing_support::editor {
namespace {

class SavingTest : public EditorTest { };

// The first ready photograph of the main folder.
std::shared_ptr<DBImage> firstPhoto(GalleryLibrary const& library)
{
    // Videos, trashed shots, shots not ready and those of other folders are passed over; the
    // result is null when nothing is left.
    for (auto const& s : library.shots())
        if (s.ready() && !s.video && !s.trashed && s.folder == 1)
            return DBImage::findByPK(s.pk);
    return nullptr;
}

TEST_F(SavingTest, SaveWithoutChangesIsRefusedWithANotice)
{
    auto image = firstPhoto(*library);
    open(image);
    // Read before the refused Save, so that the last check can show that neither the Save nor the
    // crop touched the file.
    auto before = fileBytes(shotPath(*image));
    editor->saveAction();
    settle();
    ASSERT_NE(ui::AlertView::visibleAlert(), nullptr);
    EXPECT_EQ(ui::AlertView::visibleAlert()->message(), "You did not make any change to the image.");
    EXPECT_EQ(editor->versionsCount(), 0);
    EXPECT_FALSE(editor->saved());
    // A crop of exactly the whole picture is no change.
    auto size = editor->editorImageView()->image().size();
    editor->edit().cropFrame = { 0, 0, size.width, size.height };
    EXPECT_FALSE(editor->changesDone());
    EXPECT_EQ(fileBytes(shotPath(*image)), before);
}

TEST_F(SavingTest, SaveSaveUndoLeavesTheFirstSaveAndOneVersion)
{
    auto image = firstPhoto(*library);
    open(image);
    // The pixel buffer has to be there already, because the first Save is copied out of it below.
    ASSERT_NE(editor->bytesToSave(), nullptr);
    int const w = editor->originalW(), h = editor->originalH();

    editor->edit().brightness = 0.5f;
    editor->saveAction();
    settle();
    ASSERT_TRUE(editor->saved());
    EXPECT_EQ(editor->versionsCount(), 1);
    EXPECT_TRUE(std::filesystem::exists(version(0)));
    // Copied out rather than kept as a pointer, since a second Save and an Undo come before the
    // comparison. The buffer holds four bytes for each pixel, without padding between rows.
    std::vector<std::uint8_t> firstSave(editor->bytesToSave().get(), editor->bytesToSave().get() + std::size_t(w * h * 4));
    // Reopened on the result: every tool reset.
    EXPECT_EQ(editor->edit().brightness, 0);

    editor->edit().contrast = 0.8f;
    editor->saveAction();
    settle();
    EXPECT_EQ(editor->versionsCount(), 2);

    // Two versions offer Undo, filled with 3.
    x->setSetting(true, "editorInfoDisplayed");
    editor->revertToOriginalAction();
    ASSERT_NE(editor->actionSheet(), nullptr);
    auto sheet = editor->actionSheet();
    ASSERT_EQ(sheet->numberOfButtons(), 3);
    EXPECT_EQ(sheet->buttonTitleAtIndex(0), "Revert to original");
    // The number shown is one more than the count of versions: two versions give 3.
    EXPECT_EQ(sheet->buttonTitleAtIndex(1), "Undo (3)");
    EXPECT_EQ(sheet->buttonTitleAtIndex(2), "Cancel");
    // A table text is taken only with exactly one integer placeholder.
    struct Row {
        char const* table;
        char const* shown;
    };
    // The string table is shared by the whole process, so the text found here is put back after
    // the rows; otherwise later tests would see the last one tried.
    auto const kept = foundation::LocalizedStrings::shared().lookup("Undo");
    for (auto r : { Row { "Back %d", "Back 3" }, Row { "Back", "Undo (3)" }, Row { "Back %@", "Undo (3)" },
             Row { "Back %d %d", "Undo (3)" } }) {
        foundation::LocalizedStrings::shared().setForTesting("Undo", r.table);
        // A new text shows up in a newly opened sheet, so each row first cancels the open sheet
        // and then asks for another. Texts with no placeholder, with an object placeholder or with
        // two integers fall back to the built-in title.
        sheet->dismissWithClickedButtonIndex(sheet->cancelButtonIndex());
        editor->revertToOriginalAction();
        ASSERT_NE(editor->actionSheet(), nullptr);
        EXPECT_EQ(editor->actionSheet()->buttonTitleAtIndex(1), r.shown) << r.table;
        // After the last row this is the sheet still open, and its button 1 carries out the Undo
        // below whatever its title says.
        sheet = editor->actionSheet();
    }
    foundation::LocalizedStrings::shared().setForTesting("Undo", kept);
    settle();
    EXPECT_EQ(editor->versionsCount(), 2) << "Cancel does nothing";
    sheet->dismissWithClickedButtonIndex(1);
    EXPECT_EQ(editor->sheetDisplayed(), 0);
    settle();
    EXPECT_EQ(editor->versionsCount(), 1);
    // Undo takes away the newest version: of files 0 and 1, the first remains and the second is
    // deleted.
    EXPECT_FALSE(std::filesystem::exists(version(1)));
    EXPECT_FALSE(editor->saved());

    // The file holds the first Save's picture (JPEG 0.9, so about).
    auto decoded = graphics::Image::fromFile(shotPath(*image));
    ASSERT_TRUE(decoded.has_value());
    std::vector<std::uint8_t> pixels(std::size_t(w * h * 4));
    (*decoded)->readPixels({ pixels.data(), w, h, std::size_t(w) * 4, graphics::PixelLayout::RGBAStraight });
    int largest = 0;
    // The fourth byte of each pixel is alpha, which a JPEG does not store, so the comparison
    // leaves it out.
    for (std::size_t i = 0; i < pixels.size(); ++i)
        if (i % 4 != 3)
            largest = std::max(largest, std::abs(int(pixels[i]) - int(firstSave[i])));
    EXPECT_LE(largest, 6);
    EXPECT_EQ(image->imgFixedOrientation(), 1);

    // One version left: the revert sheet has no Undo button.
    editor->revertToOriginalAction();
    ASSERT_NE(editor->actionSheet(), nullptr);
    EXPECT_EQ(editor->actionSheet()->numberOfButtons(), 2);
}

TEST_F(SavingTest, ExitWithoutSavingAfterASaveWritesTheSavedPicture)
{
    auto image = firstPhoto(*library);
    open(image);
    int const w = editor->originalW(), h = editor->originalH();
    // Crop to the right and bottom edges: the last column and row are kept.
    auto size = editor->editorImageView()->image().size();
    editor->edit().cropFrame = { size.width / 2, size.height / 4, size.width / 2, size.height * 3 / 4 };
    editor->saveAction();
    settle();
    ASSERT_TRUE(editor->saved());
    int const cw = editor->originalW(), ch = editor->originalH();
    // Integer division rounds the start of the crop down, so a column cut in two is kept. A width
    // of 101 starts at 50 and leaves 101 - 50 = 51 columns.
    EXPECT_EQ(cw, w - w / 2);
    EXPECT_EQ(ch, h - h / 4);
    // The record follows the file, not the render.
    EXPECT_EQ(image->imgWidth(), w);

    // This second edit is never saved. It gives the exit something to discard, and its effect
    // would be easy to see in the file.
    editor->edit().saturation = -1;
    editor->backToStudioAction();
    ASSERT_NE(editor->actionSheet(), nullptr);
    EXPECT_EQ(editor->sheetDisplayed(), 1);
    EXPECT_EQ(editor->actionSheet()->buttonTitles(),
        (std::vector<std::string> { "Exit without saving", "Save and exit", "Cancel" }));
    // Button 0 drops the open edit but still writes the last saved picture to the shot file, which
    // the checks below read back.
    editor->actionSheet()->dismissWithClickedButtonIndex(0);
    settle();

    auto bytes = fileBytes(shotPath(*image));
    auto decoded = graphics::Image::fromData(bytes);
    ASSERT_TRUE(decoded.has_value());
    EXPECT_EQ((*decoded)->width(), cw);
    EXPECT_EQ((*decoded)->height(), ch);
    EXPECT_EQ(graphics::jpegExifOrientation(bytes), 1);
    // Quality 1.0: every entry of the first quantization table is 1.
    bool quantizationSeen = false;
    // Looks for the JPEG marker that defines a quantization table. Two marker bytes, two length
    // bytes and one byte for precision and number come first, so the 64 entries lie from i + 5 up
    // to i + 69; the loop bound keeps that range inside the data.
    for (std::size_t i = 0; i + 69 < bytes.size(); ++i)
        if (bytes[i] == 0xff && bytes[i + 1] == 0xdb) {
            quantizationSeen = true;
            EXPECT_TRUE(std::all_of(bytes.begin() + std::ptrdiff_t(i + 5), bytes.begin() + std::ptrdiff_t(i + 69),
                [](std::uint8_t q) { return q == 1; }));
            break;
        }
    EXPECT_TRUE(quantizationSeen);
    auto metadata = graphics::ImageMetadata::fromJpeg(bytes);
    ASSERT_TRUE(metadata.has_value());
    EXPECT_EQ(metadata->tag(graphics::ExifTag::PixelXDimension).value_or(foundation::Value()).intValue(), cw);
    EXPECT_EQ(image->imgWidth(), cw);
    EXPECT_EQ(image->imgHeight(), ch);
    EXPECT_EQ(image->imgFixedOrientation(), 1);
    // The saturation change after the Save is not in the file: the colour code is still there.
    std::uint8_t px[4];
    (*decoded)->readPixels({ px, 1, 1, 4, graphics::PixelLayout::RGBAStraight });
    // A saturation of -1 would make the three channels equal, so a clear difference between them
    // shows that the discarded edit stayed out of the file.
    EXPECT_GT(std::abs(int(px[0]) - int(px[2])) + std::abs(int(px[1]) - int(px[2])), 10);
    // Left: versions gone, kept original kept, back in the gallery.
    EXPECT_FALSE(std::filesystem::exists(version(0)));
    EXPECT_TRUE(std::filesystem::exists(keptOriginal(*image)));
    EXPECT_TRUE(editor->isHidden());
    EXPECT_EQ(editor->superview(), nullptr);
    EXPECT_EQ(studio->superview(), root());
    EXPECT_FALSE(studio->calls.empty());
}

TEST_F(SavingTest, RevertBringsBackTheOriginalBytesAndKeepsTheVersions)
{
    auto image = firstPhoto(*library);
    // Taken before opening, as the reference for both the kept original and the reverted file.
    auto const original = fileBytes(shotPath(*image));
    open(image);
    EXPECT_EQ(fileBytes(keptOriginal(*image)), original);
    editor->edit().exposure = 0.7f;
    editor->saveAction();
    settle();
    editor->backToStudioAction();
    settle();
    // Without a real difference here, the equality after the revert would prove nothing.
    ASSERT_NE(fileBytes(shotPath(*image)), original);

    open(image);
    editor->revertToOriginalAction();
    // This session has no version yet, and still the sheet is offered, because the picture was
    // changed in the session before.
    ASSERT_NE(editor->actionSheet(), nullptr);
    editor->edit().exposure = 0.2f;
    editor->saveAction();
    settle();
    ASSERT_EQ(editor->versionsCount(), 1);
    editor->revertToOriginalAction();
    ASSERT_NE(editor->actionSheet(), nullptr);
    editor->actionSheet()->dismissWithClickedButtonIndex(0);
    settle();
    EXPECT_EQ(fileBytes(shotPath(*image)), original);
    // Reverting keeps the version made in this session, whereas Undo removes the one it goes back
    // from.
    EXPECT_EQ(editor->versionsCount(), 1);
    EXPECT_FALSE(editor->saved());
    EXPECT_EQ(image->imgFixedOrientation(), 0);
    EXPECT_TRUE(std::filesystem::exists(keptOriginal(*image)));
}

TEST_F(SavingTest, LeavingUnchangedDropsTheKeptOriginalOnlyWhenTheBytesMatch)
{
    auto image = firstPhoto(*library);
    open(image);
    ASSERT_TRUE(std::filesystem::exists(keptOriginal(*image)));
    editor->backToStudioAction();
    settle();
    EXPECT_FALSE(std::filesystem::exists(keptOriginal(*image)));

    // A kept original of the same size but other bytes stays.
    open(image);
    auto kept = fileBytes(keptOriginal(*image));
    ASSERT_FALSE(kept.empty());
    // Flipping bits with a nonzero mask always changes the byte and leaves the length alone, so a
    // comparison of sizes could not tell the two files apart.
    kept[kept.size() / 2] ^= 0x55;
    ASSERT_TRUE(foundation::writeFileAtomically(keptOriginal(*image),
        std::string_view(reinterpret_cast<char const*>(kept.data()), kept.size()))
                    .has_value());
    editor->backToStudioAction();
    settle();
    EXPECT_TRUE(std::filesystem::exists(keptOriginal(*image)));
}

TEST_F(SavingTest, SaveRightAfterOpeningWaitsForThePreparationWithoutBlocking)
{
    // A camera file not yet turned upright: its decode draws the turn on the main thread while
    // the worker waits, so the Save must not block the main thread waiting for the worker.
    auto image = firstPhoto(*library);
    image->setImgFixedOrientation(0);
    image->setImgPosition(1);
    ASSERT_TRUE(image->save());
    // The second argument makes the call return before the picture is prepared, which the next
    // line confirms.
    open(image, false);
    EXPECT_FALSE(editor->isPrepared());
    editor->edit().tint = 0.4f;
    editor->saveAction();
    // Shorter than the 0.1 s before the preparation starts, so the Save is still pending when it
    // is checked.
    settle(0.02);
    EXPECT_FALSE(editor->saved());
    // The preparation starts 0.1 s after showing; the flow continues once its decode is in.
    settle(0.1);
    // The main loop has to keep running here: the worker's decode needs the main thread for its
    // drawing, and the Save goes on only after that decode.
    ASSERT_TRUE(mainLoop.loop().runUntil([&] { return editor->saved(); }, 60));
    EXPECT_EQ(editor->versionsCount(), 1);
    EXPECT_EQ(editor->originalW(), image->imgWidth());
    EXPECT_EQ(editor->originalH(), image->imgHeight());
}

TEST_F(SavingTest, TheHundredAndFirstSaveDropsTheOldest)
{
    auto image = firstPhoto(*library);
    open(image);
    for (int i = 0; i < 101; ++i) {
        // The value must differ from zero in each round, because a Save resets the tools and a
        // Save without changes is refused. Even rounds use -0.1 and odd ones 0.1.
        editor->edit().brightness = (i % 2) ? 0.1f : -0.1f;
        editor->saveAction();
        settle();
    }
    EXPECT_EQ(editor->versionsCount(), 100);
    // The files stay numbered from 0 without a gap, so a hundred versions end at 99 even after the
    // hundred and first Save.
    EXPECT_TRUE(std::filesystem::exists(version(99)));
    EXPECT_FALSE(std::filesystem::exists(version(100)));
}

// -- Failures leave everything as it was. --

struct Snapshot {
    // What a failed action must leave alone: the bytes of the shot and of its kept original, and
    // the size and orientation state in the record. The defaulted comparison covers all of it,
    // byte by byte for the files.
    std::vector<std::uint8_t> file, kept;
    int width, height, fixed;
    bool operator==(Snapshot const&) const = default;
};

class SavingFailureTest : public SavingTest {
protected:
    Snapshot snapshot(DBImage const& image)
    {
        // Opening a picture creates its kept original, so the tests take the first snapshot after
        // opening; one taken earlier would differ even when nothing went wrong.
        return { fileBytes(shotPath(image)), fileBytes(keptOriginal(image)), image.imgWidth(), image.imgHeight(),
            image.imgFixedOrientation() };
    }
};

TEST_F(SavingFailureTest, AFolderWhereTheVersionGoesStopsTheSave)
{
    auto image = firstPhoto(*library);
    open(image);
    // A directory under the name of the first version makes it impossible to write a file there.
    std::filesystem::create_directories(version(0));
    auto before = snapshot(*image);
    foundation::LogCapture logged;
    editor->edit().brightness = 0.3f;
    editor->saveAction();
    settle();
    EXPECT_FALSE(editor->saved());
    EXPECT_EQ(editor->versionsCount(), 0);
    EXPECT_FALSE(x->isSpinnerAnimating());
    EXPECT_TRUE(logged.contains("no version could be kept"));
    EXPECT_EQ(snapshot(*image), before);
    // A failure that was handled must not leave the setting that marks a crash switched on.
    EXPECT_EQ(x->getSetting("crashed").boolValue(), false);
}

TEST_F(SavingFailureTest, AFileSizeLimitMidWriteStopsTheSave)
{
    auto image = firstPhoto(*library);
    open(image);
    auto before = snapshot(*image);
    // Going over the file size limit raises SIGXFSZ, which ends the process by default. With the
    // signal ignored, the write fails with an error that the editor can handle.
    auto previous = std::signal(SIGXFSZ, SIG_IGN);
    rlimit old {};
    getrlimit(RLIMIT_FSIZE, &old);
    rlimit small = old;
    small.rlim_cur = 1000; // well inside the 4 x w x h bytes of a version
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    editor->edit().brightness = 0.3f;
    editor->saveAction();
    settle();
    // The limit holds for each file this process writes, so it is lifted before any check can fail
    // and return early. Only the soft limit was lowered, which is why it can be raised again.
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, previous);
    EXPECT_FALSE(editor->saved());
    EXPECT_EQ(editor->versionsCount(), 0);
    // The part written before the limit was reached must not stay behind as a version.
    EXPECT_FALSE(std::filesystem::exists(version(0)));
    EXPECT_EQ(snapshot(*image), before);
}

TEST_F(SavingFailureTest, AShortVersionFileStopsTheUndo)
{
    auto image = firstPhoto(*library);
    open(image);
    for (float b : { 0.3f, -0.3f }) {
        editor->edit().brightness = b;
        editor->saveAction();
        settle();
    }
    ASSERT_EQ(editor->versionsCount(), 2);
    editor->backToStudioWithSave(); // not taken: only to have a file written
    settle();
    // Opening again starts a new session with no versions, so the two Saves below make the files 0
    // and 1.
    open(image);
    for (float b : { 0.3f, -0.3f }) {
        editor->edit().brightness = b;
        editor->saveAction();
        settle();
    }
    auto before = snapshot(*image);
    // A version holds 4 x w x h bytes of pixels, so 100 bytes are far too few. Undo reads the
    // newest version, which is why file 1 is the one cut.
    std::filesystem::resize_file(version(1), 100);
    foundation::LogCapture logged;
    editor->revertToPreviousAction();
    settle();
    EXPECT_TRUE(logged.contains("cut short"));
    EXPECT_EQ(editor->versionsCount(), 2);
    EXPECT_TRUE(std::filesystem::exists(version(1)));
    EXPECT_EQ(snapshot(*image), before);
    EXPECT_FALSE(x->isSpinnerAnimating());
}

TEST_F(SavingFailureTest, AnUndecodableOriginalStopsTheSave)
{
    auto image = firstPhoto(*library);
    auto const path = shotPath(*image);
    auto good = fileBytes(path);
    // The file is cut before the editor opens it, so the decode fails and there is no pixel buffer
    // to save from.
    std::vector<std::uint8_t> broken(good.begin(), good.begin() + std::ptrdiff_t(good.size() / 3));
    ASSERT_TRUE(
        foundation::writeFileAtomically(path, std::string_view(reinterpret_cast<char const*>(broken.data()), broken.size()))
            .has_value());
    open(image);
    EXPECT_EQ(editor->bytesToSave(), nullptr);
    auto before = snapshot(*image);
    editor->edit().brightness = 0.3f;
    editor->saveAction();
    settle();
    EXPECT_FALSE(editor->saved());
    EXPECT_EQ(editor->versionsCount(), 0);
    EXPECT_EQ(snapshot(*image), before);
    EXPECT_FALSE(x->isSpinnerAnimating());
}

// Undo has to write the shot file before it may delete the newest version. Were the version
// deleted first, a failed write would lose a step that could still be tried again.
TEST_F(SavingFailureTest, AFailedUndoKeepsItsVersion)
{
    auto image = firstPhoto(*library);
    open(image);
    for (float b : { 0.3f, -0.3f }) {
        editor->edit().brightness = b;
        editor->saveAction();
        settle();
    }
    ASSERT_EQ(editor->versionsCount(), 2);
    auto before = snapshot(*image);
    auto previous = std::signal(SIGXFSZ, SIG_IGN);
    rlimit old {};
    getrlimit(RLIMIT_FSIZE, &old);
    rlimit small = old;
    small.rlim_cur = 200; // less than any JPEG of the shot
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    editor->revertToPreviousAction();
    settle();
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, previous);
    EXPECT_EQ(editor->versionsCount(), 2);
    EXPECT_TRUE(std::filesystem::exists(version(1)));
    EXPECT_EQ(snapshot(*image), before);
    EXPECT_FALSE(x->isSpinnerAnimating());
}

// The child: saves an edit in the home it is given, keeps the file as saved and as first
// rewritten beside it, then rewrites the shot file until it is killed, announcing each write.
class KillSaveChild : public SavingTest {
protected:
    void SetUp() override
    {
        auto const* target = std::getenv("QUILLO_KILL_HOME");
        // Without this a normal run that includes disabled tests would enter a loop that never
        // ends.
        if (!target)
            GTEST_SKIP() << "run by SavingFailureTest only";
        // The process ends by SIGKILL, so no destructor would remove the temporary home made for
        // this object. It goes now, and the given home is set before the base class builds its
        // library there.
        std::filesystem::remove_all(home.path());
        ASSERT_TRUE(foundation::AppPaths::shared().setHome(target).has_value());
        SavingTest::SetUp();
    }
};

TEST_F(KillSaveChild, DISABLED_RewriteUntilKilled)
{
    // The parent's end of the pipe keeps its number across the spawn, so the number alone is
    // enough to write to it.
    int const fd = std::atoi(std::getenv("QUILLO_KILL_FD"));
    // Exit codes 2, 3 and 4 stand for a failed announcement, a failed Save and a failed first
    // write. They reach the parent in the status it prints when the writer ends early.
    auto say = [fd](std::string const& line) {
        if (::write(fd, line.data(), line.size()) != ssize_t(line.size()))
            std::_Exit(2);
    };
    auto image = firstPhoto(*library);
    open(image);
    editor->edit().brightness = 0.6f;
    editor->saveAction();
    settle();
    if (!editor->saved())
        std::_Exit(3);
    auto const path = shotPath(*image);
    auto const beside = std::string(std::getenv("QUILLO_KILL_HOME")) + "/";
    // The file as the Save left it is one of the two contents the parent accepts; the other is
    // copied after the first rewrite.
    std::filesystem::copy_file(path, beside + "saved.jpg");
    if (!editor->finalizeSaving())
        std::_Exit(4);
    std::filesystem::copy_file(path, beside + "written.jpg");
    say("path " + path + "\n");
    for (;;) {
        // Announced before the write, not after it, so that a kill on reading the line falls at
        // the start of a write or within it.
        say("w\n");
        (void)editor->finalizeSaving();
    }
}

// The writer runs in a fresh process (a forked copy of this one would inherit locks held by
// threads it does not have) and is killed at the start of its third write, inside some step of one.
TEST_F(SavingFailureTest, AKillDuringTheFileWriteLeavesTheOldOrTheNewFileWhole)
{
    auto const childHome = foundation::joinPath(home.path(), "child");
    std::filesystem::create_directories(childHome);
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    // These two come before the inherited variables, because a lookup finds the first match and
    // must not pick up an older value.
    std::vector<std::string> environment { "QUILLO_KILL_HOME=" + childHome, "QUILLO_KILL_FD=" + std::to_string(fds[1]) };
    for (char** e = environ; *e; ++e)
        environment.emplace_back(*e);
    std::vector<char*> envp;
    // The pointers lead into the strings themselves, so the list must be complete first; adding to
    // it later could move them.
    for (auto& e : environment)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    // The link is resolved in the child before its program is replaced, so it names this same test
    // program.
    std::string self = "/proc/self/exe", filter = "--gtest_filter=KillSaveChild.DISABLED_RewriteUntilKilled",
                disabled = "--gtest_also_run_disabled_tests";
    char* argv[] = { self.data(), filter.data(), disabled.data(), nullptr };
    posix_spawn_file_actions_t quiet;
    posix_spawn_file_actions_init(&quiet);
    posix_spawn_file_actions_addopen(&quiet, 1, "/dev/null", O_WRONLY, 0);
    // The child has no use for the reading end, and a copy held there would keep the pipe open
    // after the parent is gone.
    posix_spawn_file_actions_addclose(&quiet, fds[0]);
    pid_t child = 0;
    ASSERT_EQ(::posix_spawn(&child, self.c_str(), &quiet, nullptr, argv, envp.data()), 0);
    posix_spawn_file_actions_destroy(&quiet);
    ::close(fds[1]);

    FILE* events = ::fdopen(fds[0], "r");
    ASSERT_NE(events, nullptr);
    char* line = nullptr;
    std::size_t capacity = 0;
    std::string path;
    int writes = 0;
    // The parent has closed its own writing end, so the loop also ends when the child dies early,
    // instead of waiting for ever.
    while (writes < 3 && ::getline(&line, &capacity, events) > 0) {
        std::string text(line);
        // Removes the five characters in front and the line break: from the 12 characters of "path
        // /a.jpg" and its line break, the 6 from position 5 are kept.
        if (text.starts_with("path "))
            path = text.substr(5, text.size() - 6);
        else if (text == "w\n")
            ++writes;
    }
    ::kill(child, SIGKILL);
    // Waiting for the child makes sure that it has really ended and writes nothing more while the
    // file is read.
    int status = 0;
    ::waitpid(child, &status, 0);
    std::free(line);
    std::fclose(events);
    ASSERT_EQ(writes, 3) << "the writer ended early, status " << status;

    auto after = fileBytes(path);
    auto const saved = fileBytes(foundation::joinPath(childHome, "saved.jpg"));
    auto const written = fileBytes(foundation::joinPath(childHome, "written.jpg"));
    // Were this copy empty, an empty shot file would count as equal to it and the test would pass
    // wrongly.
    ASSERT_FALSE(written.empty());
    EXPECT_TRUE(after == saved || after == written);
    EXPECT_TRUE(graphics::Image::fromData(after).has_value());
}

} // namespace
} // namespace testing_support::editor
