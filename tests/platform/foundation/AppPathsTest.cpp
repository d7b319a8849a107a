// The device home and the app's folders inside it; where the home comes from; a home that
// cannot be made fails with a message that names it.
#include "platform/foundation/AppPaths.h"

#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "platform/foundation/Files.h"
#include "tests/support/TestSupport.h"

using foundation::AppPaths;

namespace {

// Sets or clears an environment variable for the test and restores it afterwards.
class ScopedEnv {
public:
    // A null value removes the variable, while "" sets it to an empty string; the tests need both.
    ScopedEnv(char const* name, char const* value)
        : m_name(name)
    {
        // The old value is copied before the change, because setenv and unsetenv may invalidate
        // the pointer getenv returned. If there was none, m_previous stays empty and the
        // destructor removes the variable instead of leaving it blank.
        if (char const* previous = std::getenv(name))
            m_previous = previous;
        if (value)
            ::setenv(name, value, 1);
        else
            ::unsetenv(name);
    }
    // Locals are destroyed in reverse order, so two guards on one variable unwind properly: the
    // inner one puts back the outer one's value, then the outer one puts back the original.
    ~ScopedEnv()
    {
        if (m_previous)
            ::setenv(m_name.c_str(), m_previous->c_str(), 1);
        else
            ::unsetenv(m_name.c_str());
    }

private:
    std::string m_name;
    std::optional<std::string> m_previous;
};

TEST(AppPathsTest, FoldersLiveInsideTheHomeAndExist)
{
    testing_support::TempHome home;
    auto& paths = AppPaths::shared();
    // TempHome has already made its folder the shared home, so no setHome call is needed here.
    EXPECT_EQ(paths.home(), home.path());
    const struct {
        std::string path;
        std::string expected;
    } kCases[] = {
        { paths.documentsDirectory(), home.path() + "/Documents" }, { paths.libraryDirectory(), home.path() + "/Library" },
        { paths.cachesDirectory(), home.path() + "/Library/Caches" },
        { paths.preferencesDirectory(), home.path() + "/Library/Preferences" },
        { paths.temporaryDirectory(), home.path() + "/tmp/" }, // ends with the separator
    };
    for (auto const& c : kCases) {
        EXPECT_EQ(c.path, c.expected);
        bool isDirectory = false;
        // The left side of && runs first, so fileExists has filled in isDirectory before it is
        // read.
        EXPECT_TRUE(foundation::fileExists(c.path, &isDirectory) && isDirectory) << c.path;
    }
    // Callers may append a file name with a plain +, which works because this folder's path ends
    // with the separator.
    EXPECT_EQ(paths.temporaryDirectory() + "output.mov", home.path() + "/tmp/output.mov");
}

TEST(AppPathsTest, HomeWithATrailingSlashIsTheSameHome)
{
    testing_support::TempHome home;
    // Both extra slashes are stripped from the stored home, and the temporary folder still ends
    // with exactly one.
    ASSERT_TRUE(AppPaths::shared().setHome(home.path() + "//").has_value());
    EXPECT_EQ(AppPaths::shared().home(), home.path());
    EXPECT_EQ(AppPaths::shared().temporaryDirectory(), home.path() + "/tmp/");
}

TEST(AppPathsTest, HomeThatCannotBeMadeFailsNamingTheFolder)
{
    testing_support::TempHome home;
    // A regular file stands where a parent folder would have to be, so the home below it cannot be
    // created.
    auto blocker = foundation::joinPath(home.path(), "a file");
    ASSERT_TRUE(foundation::writeFile(blocker, std::string_view("x")).has_value());
    // A separate object, so the failing setHome is not called on the shared paths.
    AppPaths paths;
    auto made = paths.setHome(foundation::joinPath(blocker, "home"));
    ASSERT_FALSE(made.has_value());
    EXPECT_NE(made.error().message.find(blocker), std::string::npos) << made.error().message;
    EXPECT_EQ(made.error().message.find('\n'), std::string::npos); // one line
}

TEST(AppPathsTest, DefaultHomeFromTheEnvironment)
{
    // QUILLO_HOME wins and is used as it stands. Next comes XDG_DATA_HOME with "/quillo" added,
    // then HOME with "/.local/share/quillo". An empty variable counts as unset, and a trailing
    // slash is not doubled: "/data/" gives "/data/quillo".
    const struct {
        char const* quilloHome;
        char const* dataHome;
        char const* userHome;
        char const* expected;
    } kCases[] = {
        { "/q/home", "/data", "/u", "/q/home" },
        { "", "/data", "/u", "/data/quillo" },
        { nullptr, "/data/", "/u", "/data/quillo" },
        { nullptr, nullptr, "/u", "/u/.local/share/quillo" },
        { nullptr, "", "/u/", "/u/.local/share/quillo" },
    };
    for (auto const& c : kCases) {
        // The guards live inside the loop body, so each case's variables are restored before the
        // next case sets its own.
        ScopedEnv quillo("QUILLO_HOME", c.quilloHome);
        ScopedEnv data("XDG_DATA_HOME", c.dataHome);
        ScopedEnv user("HOME", c.userHome);
        EXPECT_EQ(AppPaths::defaultHome(), c.expected);
    }
}

TEST(AppPathsTest, ResourcesByNameAndType)
{
    testing_support::TempHome home;
    auto resources = foundation::joinPath(home.path(), "bundle");
    // Neither bundle nor images exists yet; createDirectory makes the missing parent as well.
    ASSERT_TRUE(foundation::createDirectory(foundation::joinPath(resources, "images")).has_value());
    ASSERT_TRUE(
        foundation::writeFile(foundation::joinPath(resources, "images/shutter.png"), std::string_view("png")).has_value());
    ASSERT_TRUE(foundation::writeFile(foundation::joinPath(resources, "click.aif"), std::string_view("aif")).has_value());
    ScopedEnv env("QUILLO_RESOURCES", resources.c_str());
    EXPECT_EQ(AppPaths::resourceDirectory(), resources);
    EXPECT_EQ(AppPaths::pathForResource("click", "aif"), foundation::joinPath(resources, "click.aif"));
    // The bare name is enough to find a file in a sub-folder.
    EXPECT_EQ(AppPaths::pathForResource("shutter", "png"), foundation::joinPath(resources, "images/shutter.png"));
    EXPECT_EQ(AppPaths::pathForResource("missing", "png"), "");
    EXPECT_EQ(AppPaths::pathForResource("../secret", "txt"), "");
    // This very file was found by its bare name above, so it is the slash in the name that causes
    // the refusal.
    EXPECT_EQ(AppPaths::pathForResource("images/shutter", "png"), ""); // one component only
}

// Names are found through an index of the tree; files added, removed or moved later, in fresh
// folders and in folders that last changed long ago, and another bundle root are all seen at once.
TEST(AppPathsTest, ResourceLookupsFollowChangesToTheTree)
{
    testing_support::TempHome home;
    auto const first = foundation::joinPath(home.path(), "first");
    auto const second = foundation::joinPath(home.path(), "second");
    auto const images = foundation::joinPath(first, "images");
    auto const sounds = foundation::joinPath(first, "sounds");
    for (auto const& folder : { images, sounds, second })
        ASSERT_TRUE(foundation::createDirectory(folder).has_value());
    auto write = [](std::string const& path) { ASSERT_TRUE(foundation::writeFile(path, std::string_view("x")).has_value()); };
    write(foundation::joinPath(images, "knob.png"));
    write(foundation::joinPath(second, "other.png"));
    // Folders left unchanged for an hour, as an installed bundle's are.
    auto age = [](std::string const& folder) {
        // The first entry is the access time and the second the modification time. Adding or
        // removing a file renews its folder's modification time, and this sets it back an hour, so
        // that time no longer shows the change. The inode's change time still moves, since
        // utimensat cannot set it.
        struct timespec const old[2] = { { ::time(nullptr) - 3600, 0 }, { ::time(nullptr) - 3600, 0 } };
        ASSERT_EQ(::utimensat(AT_FDCWD, folder.c_str(), old, 0), 0);
    };
    ScopedEnv env("QUILLO_RESOURCES", first.c_str());

    // The steps run in order on one tree and build on each other: click.png is added to sounds in
    // one step and moved to images in a later one. A name is also asked for before its file
    // exists, so a remembered miss must not outlive the file's arrival.
    const struct {
        char const* step;
        std::function<void()> change;
        bool aged;
        char const* name;
        std::string expected;
    } kSteps[] = {
        { "fresh tree", [] {}, false, "knob", foundation::joinPath(images, "knob.png") },
        { "a miss", [] {}, false, "knob@2x", "" },
        { "added to a fresh folder", [&] { write(foundation::joinPath(images, "knob@2x.png")); }, false, "knob@2x",
            foundation::joinPath(images, "knob@2x.png") },
        { "aged tree, a miss", [] {}, true, "click", "" },
        { "added to an aged folder", [&] { write(foundation::joinPath(sounds, "click.png")); }, true, "click",
            foundation::joinPath(sounds, "click.png") },
        { "removed from an aged folder", [&] { std::filesystem::remove(foundation::joinPath(images, "knob.png")); }, true, "knob",
            "" },
        { "moved between aged folders",
            [&] {
                // The name stays the same while both folders change, so the answer has to switch
                // from sounds to images.
                std::filesystem::rename(foundation::joinPath(sounds, "click.png"), foundation::joinPath(images, "click.png"));
            },
            true, "click", foundation::joinPath(images, "click.png") },
        { "a new sub-folder",
            [&] {
                ASSERT_TRUE(foundation::createDirectory(foundation::joinPath(sounds, "deep")).has_value());
                // The file goes into deep, which is not among the folders aged below; its parent
                // sounds is.
                write(foundation::joinPath(sounds, "deep/beep.png"));
            },
            true, "beep", foundation::joinPath(sounds, "deep/beep.png") },
    };
    for (auto const& step : kSteps) {
        step.change();
        // Ageing has to follow the change, because the change itself would renew the folder's
        // times.
        if (step.aged)
            for (auto const& folder : { first, images, sounds })
                age(folder);
        EXPECT_EQ(AppPaths::pathForResource(step.name, "png"), step.expected) << step.step;
        // Nothing has changed since the lookup before, so a hit or a miss must repeat exactly.
        EXPECT_EQ(AppPaths::pathForResource(step.name, "png"), step.expected) << step.step << ", asked again";
    }
    // Shadows the first guard, so lookups now go to the second tree until the test ends.
    ScopedEnv other("QUILLO_RESOURCES", second.c_str());
    EXPECT_EQ(AppPaths::pathForResource("other", "png"), foundation::joinPath(second, "other.png"));
    // click.png exists in the first tree alone, so finding it here would mean an answer left over
    // from the old root.
    EXPECT_EQ(AppPaths::pathForResource("click", "png"), "");
}

} // namespace
