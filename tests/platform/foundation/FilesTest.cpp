// The file manager on real files in a fresh home: path helpers, safe components, atomic
// writes that leave nothing behind, and errors that name the path.
#include "platform/foundation/Files.h"

#include <algorithm>
#include <string>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "tests/support/TestSupport.h"

using foundation::joinPath;

namespace {

TEST(FilesPathTest, JoinPath)
{
    // The slashes where the two parts meet collapse into one, however many there are: "a/" and
    // "//b" give "a/b". An empty directory adds no slash, so the name stays relative, while an
    // empty name still leaves "a/". Slashes inside the name are kept.
    const struct {
        char const* directory;
        char const* name;
        char const* joined;
    } kCases[] = {
        { "a", "b", "a/b" },
        { "a/", "b", "a/b" },
        { "a", "/b", "a/b" },
        { "a/", "//b", "a/b" },
        { "/home/u/tmp/", "output.mov", "/home/u/tmp/output.mov" }, // the temporary folder ends with "/"
        { "/", "b", "/b" },
        { "", "b", "b" },
        { "a", "b/c.jpg", "a/b/c.jpg" },
        { "a", "", "a/" },
    };
    for (auto const& c : kCases)
        EXPECT_EQ(joinPath(c.directory, c.name), c.joined) << c.directory << " + " << c.name;
}

TEST(FilesPathTest, Components)
{
    // A trailing slash is ignored, so "/a/b/" has the last component b and the parent /a. A bare
    // name has an empty parent, whereas the parent of "/file" is the root. The extension follows
    // the last dot of the last component; a leading dot does not begin one, and neither does a dot
    // in a folder's name.
    const struct {
        char const* path;
        char const* last;
        char const* parent;
        char const* extension;
    } kCases[] = {
        { "/a/b/IMG_0001.JPG", "IMG_0001.JPG", "/a/b", "JPG" },
        { "/a/b/", "b", "/a", "" },
        { "export.mov", "export.mov", "", "mov" },
        { "/file", "file", "/", "" },
        { "/", "/", "/", "" },
        { "dir/.hidden", ".hidden", "dir", "" },
        { "dir/archive.tar.gz", "archive.tar.gz", "dir", "gz" },
        { "dir.d/name", "name", "dir.d", "" },
        { "", "", "", "" },
    };
    for (auto const& c : kCases) {
        EXPECT_EQ(foundation::lastPathComponent(c.path), c.last) << c.path;
        EXPECT_EQ(foundation::deletingLastPathComponent(c.path), c.parent) << c.path;
        EXPECT_EQ(foundation::pathExtension(c.path), c.extension) << c.path;
    }
}

TEST(FilesPathTest, IsSafePathComponent)
{
    const struct {
        // A string_view, because the case with a NUL inside needs an explicit length of 3; taken
        // as a C string it would end after "a" and count as a good name. Among names made of dots,
        // just "." and ".." are refused, and bytes above ASCII, as in UTF-8 text, are allowed.
        std::string_view name;
        bool safe;
    } kCases[] = {
        { "", false },
        { ".", false },
        { "..", false },
        { "a/b", false },
        { "/", false },
        { "../x", false },
        { std::string_view("a\0b", 3), false },
        { "ok name", true },
        { "a'b", true },
        { "...", true },
        { ".hidden", true },
        { "12050314221123.jpg", true },
        { "caf\xc3\xa9", true },
    };
    for (auto const& c : kCases)
        EXPECT_EQ(foundation::isSafePathComponent(c.name), c.safe) << c.name;
}

class FilesTest : public ::testing::Test {
protected:
    // Builds a path inside this test's own home. The fixture is constructed anew for each test, so
    // files from one do not show up in another.
    std::string at(std::string_view name) const { return joinPath(m_home.path(), name); }
    // The tests compare this result directly with sorted lists, so they rely on listDirectory
    // returning names in order.
    std::vector<std::string> names(std::string const& folder) const { return foundation::listDirectory(folder).value(); }

    testing_support::TempHome m_home;
};

TEST_F(FilesTest, AtomicWriteReplacesWholeAndLeavesNoTemporaryFile)
{
    auto path = at("Documents/store.plist");
    ASSERT_TRUE(foundation::writeFileAtomically(path, "first").has_value());
    ASSERT_TRUE(foundation::writeFile(path, std::string_view("second, longer")).has_value());
    EXPECT_EQ(foundation::readTextFile(path).value(), "second, longer");
    // The new text is shorter than the old one, so any leftover tail of "second, longer" would
    // show up in the next read.
    ASSERT_TRUE(foundation::writeFile(path, std::string_view("3")).has_value());
    EXPECT_EQ(foundation::readTextFile(path).value(), "3");
    // An exact listing: a temporary file left beside the target would appear here.
    EXPECT_EQ(names(at("Documents")), std::vector<std::string> { "store.plist" });
}

TEST_F(FilesTest, AtomicWriteKeepsTheFilesPermissions)
{
    auto path = at("Library/secrets");
    ASSERT_TRUE(foundation::writeFile(path, std::string_view("a")).has_value());
    // An atomic write puts a new file in the old one's place, and a new file gets default
    // permissions. The mode therefore has to be carried over, or a private file would become
    // readable by others after its next write.
    ASSERT_EQ(::chmod(path.c_str(), 0600), 0);
    ASSERT_TRUE(foundation::writeFile(path, std::string_view("b")).has_value());
    struct stat st { };
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    // The mask removes the file type bits that st_mode also holds.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(FilesTest, FailedWritesNameThePathAndLeaveNothingBehind)
{
    ASSERT_TRUE(foundation::createDirectory(at("Documents/a folder")).has_value());
    // Two causes in both modes: a parent folder that does not exist, which a write does not
    // create, and a folder standing where the file should go.
    const struct {
        std::string path;
        foundation::WriteMode mode;
    } kCases[] = {
        { at("Documents/missing/x.jpg"), foundation::WriteMode::Atomic },
        { at("Documents/missing/x.jpg"), foundation::WriteMode::Plain },
        { at("Documents/a folder"), foundation::WriteMode::Atomic }, // a folder is in the way
        { at("Documents/a folder"), foundation::WriteMode::Plain },
    };
    for (auto const& c : kCases) {
        auto written = foundation::writeFile(c.path, std::string_view("bytes"), c.mode);
        ASSERT_FALSE(written.has_value()) << c.path;
        EXPECT_NE(written.error().message.find("\"" + c.path + "\""), std::string::npos) << written.error().message;
        EXPECT_EQ(written.error().domain, "posix");
    }
    // Neither the missing folder nor a temporary file has appeared in Documents, and the folder
    // that was in the way is still empty.
    EXPECT_EQ(names(at("Documents")), std::vector<std::string> { "a folder" });
    EXPECT_TRUE(names(at("Documents/a folder")).empty());
}

TEST_F(FilesTest, ReadErrorsNameThePath)
{
    // The second path is a folder. POSIX lets a folder be opened for reading, so a successful open
    // is not enough to accept it.
    for (auto const& path : { at("nothing.jpg"), at("Documents") }) {
        auto read = foundation::readFile(path);
        ASSERT_FALSE(read.has_value()) << path;
        EXPECT_NE(read.error().message.find(path), std::string::npos) << read.error().message;
    }
    EXPECT_FALSE(foundation::fileSize(at("nothing.jpg")).has_value());
    EXPECT_FALSE(foundation::listDirectory(at("nothing")).has_value());
    EXPECT_NE(foundation::listDirectory(at("nothing")).error().message.find(at("nothing")), std::string::npos);
}

TEST_F(FilesTest, OnlyRegularFilesWithinTheLimitAreRead)
{
    // A FIFO nobody writes to would block a plain open for ever; /dev/zero never ends.
    ASSERT_EQ(::mkfifo(at("fifo").c_str(), 0600), 0);
    ASSERT_EQ(::symlink("/dev/zero", at("zero").c_str()), 0);
    // The links show that the check looks at what a link leads to: this one is refused for its
    // target, while the link to a regular file below is read.
    ASSERT_EQ(::symlink(at("fifo").c_str(), at("to fifo").c_str()), 0);
    ASSERT_TRUE(foundation::writeFile(at("ten bytes"), std::string_view("0123456789")).has_value());
    ASSERT_EQ(::symlink(at("ten bytes").c_str(), at("to ten bytes").c_str()), 0);
    const struct {
        std::string path;
        // The limit is inclusive: ten bytes pass with a limit of 10 and fail with 9. A size check
        // alone would not stop /dev/zero, which reports a size of 0, so the file type has to be
        // checked too.
        std::uint64_t limit;
        char const* message; // empty: read
    } kCases[] = {
        { at("fifo"), foundation::kSmallFileLimit, "not a regular file" },
        { at("to fifo"), foundation::kSmallFileLimit, "not a regular file" },
        { at("zero"), foundation::kDefaultFileLimit, "not a regular file" },
        { at("Documents"), foundation::kDefaultFileLimit, "not a regular file" }, { at("ten bytes"), 9, "larger than 9 bytes" },
        { at("ten bytes"), 10, "" }, { at("to ten bytes"), 10, "" }, // a link to a regular file is fine
    };
    for (auto const& c : kCases) {
        auto read = foundation::readFile(c.path, c.limit);
        if (!*c.message) {
            ASSERT_TRUE(read.has_value()) << c.path << ": " << read.error().message;
            EXPECT_EQ(read->size(), 10u);
            continue;
        }
        ASSERT_FALSE(read.has_value()) << c.path;
        EXPECT_NE(read.error().message.find(c.message), std::string::npos) << read.error().message;
        // The path named is the one the caller passed, so for a link it is the link's own name.
        EXPECT_NE(read.error().message.find(c.path), std::string::npos) << read.error().message;
        // Reading as text has to refuse the same files under the same limits.
        EXPECT_FALSE(foundation::readTextFile(c.path, c.limit).has_value()) << c.path;
    }
}

TEST_F(FilesTest, AWriteRemovesTheTemporariesThatKilledWritersLeft)
{
    // A process that has exited and been reaped: its id names no process now.
    pid_t dead = ::fork();
    ASSERT_GE(dead, 0);
    // _exit skips the exit handlers and the flushing of stdio buffers inherited from the test
    // process, which would otherwise run twice.
    if (dead == 0)
        ::_exit(0);
    // Until it is reaped, an exited child stays in the process table and its id would still look
    // alive.
    ASSERT_EQ(::waitpid(dead, nullptr, 0), dead);
    // A temporary file is named after its target, then ".tmp-", the writer's process id, "-" and a
    // random part. The id is what lets a later write tell an abandoned file from one in use.
    auto deadName = [&](std::string const& target, char const* random) {
        return target + ".tmp-" + std::to_string(dead) + "-" + random;
    };
    // The parent process is still running, so this stands for another live writer's file and must
    // stay.
    auto liveName = "store.plist.tmp-" + std::to_string(::getppid()) + "-7";
    auto ownName = "store.plist.tmp-" + std::to_string(::getpid()) + "-8"; // perhaps a write still in flight
    for (auto const& name : { deadName("store.plist", "123"), deadName("store.plist", "456"), liveName, ownName,
             deadName("other.plist", "1"), std::string("store.plist.tmp-x-1"), std::string("store.plist.tmp-") })
        ASSERT_TRUE(
            foundation::writeFile(at("Documents/" + name), std::string_view("half"), foundation::WriteMode::Plain).has_value());

    ASSERT_TRUE(foundation::writeFileAtomically(at("Documents/store.plist"), "whole").has_value());
    // Just the two files of the dead writer for store.plist are gone. The same dead writer's file
    // for other.plist stays, since that is another target, and so do the names with no number
    // where the id belongs.
    auto expected = std::vector<std::string> { deadName("other.plist", "1"), "store.plist", "store.plist.tmp-",
        "store.plist.tmp-x-1", liveName, ownName };
    // The process ids differ from run to run and names sort character by character, so the order
    // of the last two cannot be written down in advance.
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(names(at("Documents")), expected);
    EXPECT_EQ(foundation::readTextFile(at("Documents/store.plist")).value(), "whole");
}

TEST_F(FilesTest, ReadsBackBytesExactly)
{
    foundation::Bytes bytes;
    // Multiplying by 7 and keeping the low 8 bits runs through all 256 byte values, because 7 is
    // odd. NUL and newline bytes are thus included, and any handling of the data as text would
    // show.
    for (int i = 0; i < 200000; ++i)
        bytes.push_back(static_cast<std::uint8_t>(i * 7));
    auto path = at("Library/Caches/blob");
    ASSERT_TRUE(foundation::writeFile(path, bytes).has_value());
    EXPECT_EQ(foundation::readFile(path).value(), bytes);
    EXPECT_EQ(foundation::fileSize(path).value(), bytes.size());
    // Writing nothing must cut the 200000 bytes down to none, and reading an empty file is a
    // success with no bytes, not an error.
    ASSERT_TRUE(foundation::writeFile(path, foundation::Bytes {}).has_value());
    EXPECT_TRUE(foundation::readFile(path).value().empty());
}

TEST_F(FilesTest, ExistsAndReadable)
{
    ASSERT_TRUE(foundation::writeFile(at("file"), std::string_view("x")).has_value());
    // Starts as true so that the false expected for a file must have been written by the call.
    bool isDirectory = true;
    EXPECT_TRUE(foundation::fileExists(at("file"), &isDirectory));
    EXPECT_FALSE(isDirectory);
    EXPECT_TRUE(foundation::fileExists(at("Documents"), &isDirectory));
    EXPECT_TRUE(isDirectory);
    // The flag is still true from the folder above, so this shows that a missing path resets it as
    // well.
    EXPECT_FALSE(foundation::fileExists(at("none"), &isDirectory));
    EXPECT_FALSE(isDirectory);
    EXPECT_TRUE(foundation::isReadableFile(at("file")));
    // A folder has read permission too, but it does not count as a readable file.
    EXPECT_FALSE(foundation::isReadableFile(at("Documents")));
    EXPECT_FALSE(foundation::isReadableFile(at("none")));
}

TEST_F(FilesTest, FoldersCreateListRemove)
{
    ASSERT_TRUE(foundation::createDirectory(at("Documents/a/b/c")).has_value());
    ASSERT_TRUE(foundation::createDirectory(at("Documents/a/b/c")).has_value()); // already there
    // The parent x is missing and may not be created here. This must run before the next line,
    // because once x exists the same call would be allowed.
    EXPECT_FALSE(foundation::createDirectory(at("Documents/x/y"), foundation::Intermediates::No).has_value());
    ASSERT_TRUE(foundation::createDirectory(at("Documents/x"), foundation::Intermediates::No).has_value());
    ASSERT_TRUE(foundation::writeFile(at("Documents/a/b/c/f.jpg"), std::string_view("jpg")).has_value());
    ASSERT_TRUE(foundation::writeFile(at("Documents/0.txt"), std::string_view("")).has_value());
    EXPECT_EQ(names(at("Documents")), (std::vector<std::string> { "0.txt", "a", "x" }));

    // 0.txt is a regular file, so no folder can be made below it or in its place. An existing
    // folder, by contrast, counted as success above.
    auto overFile = foundation::createDirectory(at("Documents/0.txt/sub"));
    ASSERT_FALSE(overFile.has_value());
    EXPECT_NE(overFile.error().message.find("0.txt"), std::string::npos) << overFile.error().message;
    EXPECT_FALSE(foundation::createDirectory(at("Documents/0.txt")).has_value());

    // Removes the folder with everything in it, down to f.jpg three levels below.
    ASSERT_TRUE(foundation::removeItem(at("Documents/a")).has_value());
    EXPECT_FALSE(foundation::fileExists(at("Documents/a")));
    // Removing what is already gone is reported as an error, not passed over.
    auto missing = foundation::removeItem(at("Documents/a"));
    ASSERT_FALSE(missing.has_value());
    EXPECT_NE(missing.error().message.find(at("Documents/a")), std::string::npos);
}

TEST_F(FilesTest, MoveAndCopyNeverOverwrite)
{
    ASSERT_TRUE(foundation::createDirectory(at("Documents/shots/thumbs")).has_value());
    ASSERT_TRUE(foundation::writeFile(at("Documents/shots/1.jpg"), std::string_view("one")).has_value());
    ASSERT_TRUE(foundation::writeFile(at("Documents/shots/thumbs/1.jpg"), std::string_view("small")).has_value());

    // The copy takes in sub-folders, as the thumbnail read back next shows.
    ASSERT_TRUE(foundation::copyItem(at("Documents/shots"), at("Documents/copy")).has_value());
    EXPECT_EQ(foundation::readTextFile(at("Documents/copy/thumbs/1.jpg")).value(), "small");
    // The destination now exists, so the same copy is refused instead of being merged into it.
    EXPECT_FALSE(foundation::copyItem(at("Documents/shots"), at("Documents/copy")).has_value());

    ASSERT_TRUE(foundation::writeFile(at("Documents/other.jpg"), std::string_view("other")).has_value());
    // A plain POSIX rename would silently replace 1.jpg, so moveItem has to refuse an existing
    // destination itself.
    auto blocked = foundation::moveItem(at("Documents/other.jpg"), at("Documents/shots/1.jpg"));
    ASSERT_FALSE(blocked.has_value());
    EXPECT_NE(blocked.error().message.find("shots/1.jpg"), std::string::npos);
    EXPECT_EQ(foundation::readTextFile(at("Documents/shots/1.jpg")).value(), "one");

    // The same source now moves to a free name, which also shows that the refused move had left it
    // in place.
    ASSERT_TRUE(foundation::moveItem(at("Documents/other.jpg"), at("Documents/shots/2.jpg")).has_value());
    EXPECT_FALSE(foundation::fileExists(at("Documents/other.jpg")));
    EXPECT_EQ(foundation::readTextFile(at("Documents/shots/2.jpg")).value(), "other");
    EXPECT_FALSE(foundation::moveItem(at("Documents/none.jpg"), at("Documents/n.jpg")).has_value());
}

TEST_F(FilesTest, FileSystemSpace)
{
    auto space = foundation::fileSystemSpace(m_home.documents());
    ASSERT_TRUE(space.has_value());
    // The total must be above zero, but free space may be 0 on a full disk, so that is just
    // checked against the total.
    EXPECT_GT(space->totalBytes, 0u);
    EXPECT_LE(space->freeBytes, space->totalBytes);
    // The path has to exist; no answer is given for the nearest existing parent.
    EXPECT_FALSE(foundation::fileSystemSpace(at("none")).has_value());
}

} // namespace
