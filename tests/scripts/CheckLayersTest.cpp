// The layer check as scripts/test runs it: the real script and table on small trees made here,
// each with one include or link planted, and on the checkout itself.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <sys/wait.h>

#include "tests/support/TestSupport.h"

namespace {

namespace fs = std::filesystem;

// The status stays at -1 unless the script ran and exited by itself, so a script that could not
// start is never mistaken for a pass (0) or a finding (1).
struct Run {
    int status = -1;
    std::string out;
};

// Runs the script through the shell with its error output joined to the normal output, so `out`
// holds the findings and any Python traceback alike, and a failed check can print the cause.
Run checkLayers(std::string const& root)
{
    std::string command = "python3 " + testing_support::sourceDirectory() + "/scripts/check-layers '" + root + "' 2>&1";
    Run run;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        return run;
    char buffer[4096];
    // Reads until the pipe is empty before closing it, so a long report cannot block the script on
    // a full pipe. The count is passed to append because fread does not end the buffer with a
    // zero.
    while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe))
        run.out.append(buffer, n);
    int status = pclose(pipe);
    // pclose returns a wait status and not the exit code, so the code must be unpacked. Death by a
    // signal gives -1.
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

// Makes the missing folders and replaces a file that is already there. The stream is a temporary,
// so the text is on disk when the statement ends and the script can read it.
void write(fs::path const& path, std::string const& text)
{
    fs::create_directories(path.parent_path());
    std::ofstream(path) << text;
}

// A tree with the checkout's table and nothing else.
class CheckLayersTest : public ::testing::Test {
protected:
    CheckLayersTest()
    {
        // copy_file does not create folders, so this must come first. `scratch` is ready by now
        // although it is declared last, since members are built before the constructor's body
        // runs.
        fs::create_directories(root() / "scripts");
        fs::copy_file(fs::path(testing_support::sourceDirectory()) / "scripts/layers.txt", root() / "scripts/layers.txt");
    }
    fs::path root() const { return fs::path(scratch.path()) / "tree"; }
    // A source file whose second line includes `header`.
    void plant(std::string const& file, std::string const& header)
    {
        write(root() / file, "// planted\n#include \"" + header + "\"\n");
    }

    testing_support::TempHome scratch;
};

TEST_F(CheckLayersTest, IncludesAreHeldAgainstTheTable)
{
    // A file belongs to the deepest module that holds it. That is why core may include
    // core/persistence while core/persistence may not include core, although one folder lies
    // inside the other. Files under tests are judged by the module they test.
    const struct {
        char const* file;
        char const* header;
        char const* reason; // nullptr: the include is allowed
    } kCases[] = {
        { "core/A.cpp", "platform/ui/View.h", nullptr }, { "core/A.cpp", "core/persistence/DBImage.h", nullptr },
        { "core/A.cpp", "sharing/Feedback.h", "core may not use sharing" },
        { "core/A.cpp", "kit/PFTintedButton.h", "core may not use kit" },
        { "core/persistence/A.cpp", "core/X.h", "core/persistence may not use core" },
        { "core/kernels/A.cpp", "platform/graphics/Image.h", nullptr },
        { "core/kernels/A.cpp", "core/X.h", "core/kernels may not use core" },
        { "platform/ui/A.h", "platform/graphics/Image.h", nullptr },
        { "platform/foundation/A.h", "platform/ui/View.h", "platform/foundation may not use platform/ui" },
        { "platform/graphics/A.h", "platform/animation/Layer.h", "platform/graphics may not use platform/animation" },
        { "platform/capture/A.h", "platform/media/MovieInfo.h", nullptr },
        { "platform/ui/A.h", "platform/capture/A.h", "platform/ui may not use platform/capture" },
        { "kit/A.cpp", "core/X.h", nullptr }, { "kit/A.cpp", "camera/engine/A.h", "kit may not use camera/engine" },
        { "camera/engine/A.cpp", "kit/PFTintedButton.h", nullptr }, { "camera/engine/A.cpp", "core/X.h", nullptr },
        { "camera/engine/A.cpp", "platform/capture/A.h", nullptr },
        { "camera/engine/A.cpp", "sharing/Feedback.h", "camera/engine may not use sharing" },
        { "app/A.cpp", "camera/engine/A.h", nullptr }, { "app/A.cpp", "sharing/Feedback.h", nullptr },
        { "tests/kit/ATest.cpp", "tests/support/TestSupport.h", nullptr },
        { "tests/core/ATest.cpp", "tests/core/persistence/Fixture.h", nullptr },
        { "tests/core/ATest.cpp", "kit/MoxaSound.h", "core may not use kit" }, // a test follows its module
        { "kit/A.cpp", "tests/support/TestSupport.h", "only tests use the test fixtures" },
        { "core/A.cpp", "viewer/ViewerView.h", "no module of scripts/layers.txt holds it" },
        { "core/A.cpp", "opencv2/core.hpp", nullptr }, // a library's header
    };
    // One tree holds every case, each in a file of its own, so the script runs once.
    std::vector<std::string> files;
    for (auto const& c : kCases) {
        std::string file = c.file;
        // Puts the case's index before the extension, so the third case's core/A.cpp becomes
        // core/A2.cpp. Without it, cases with the same file name would overwrite each other.
        file.insert(file.rfind('.'), std::to_string(files.size()));
        plant(file, c.header);
        files.push_back(file);
    }
    // This makes viewer/ViewerView.h count as part of the tree, so it needs a module. The opencv2
    // header has no such folder and passes as a library's.
    fs::create_directories(root() / "viewer"); // a folder of the tree that is no module yet
    auto run = checkLayers(root().string());
    EXPECT_EQ(run.status, 1) << run.out;
    // The files were added in table order, so files[i] belongs to kCases[i].
    for (std::size_t i = 0; i < files.size(); ++i) {
        auto const& c = kCases[i];
        if (!c.reason) {
            // An allowed include must leave no report at all for its file. The status cannot show
            // this, because the forbidden cases in the same tree make it 1 anyway.
            EXPECT_EQ(run.out.find(files[i] + ":"), std::string::npos) << files[i] << " includes " << c.header << "\n" << run.out;
            continue;
        }
        // For the third case this is core/A2.cpp:2: #include "sharing/Feedback.h": core may not
        // use sharing.
        std::string const line = files[i] + ":2: #include \"" + c.header + "\": " + c.reason;
        EXPECT_NE(run.out.find(line), std::string::npos) << line << "\n" << run.out;
    }
}

TEST_F(CheckLayersTest, AFileOutsideEveryModuleIsRefused)
{
    plant("viewer/A.cpp", "kit/PFTintedButton.h");
    auto run = checkLayers(root().string());
    EXPECT_EQ(run.status, 1) << run.out;
    EXPECT_NE(run.out.find("viewer/A.cpp:1: no module of scripts/layers.txt holds this file"), std::string::npos) << run.out;
}

TEST_F(CheckLayersTest, ALinkToAHigherLayerFailsWithItsLine)
{
    // This link goes down the layers and is allowed; the last check makes sure it is not reported
    // along with the wrong one.
    write(root() / "sharing/CMakeLists.txt", "quillo_module(quillo_sharing DEPS quillo_core)\n");
    write(root() / "core/CMakeLists.txt", "# The core.\nquillo_module(quillo_core\n  DEPS quillo_foundation quillo_sharing)\n");
    write(root() / "platform/foundation/CMakeLists.txt", "quillo_module(quillo_foundation)\n");
    auto run = checkLayers(root().string());
    EXPECT_EQ(run.status, 1) << run.out;
    EXPECT_NE(run.out.find("core/CMakeLists.txt:2: links quillo_sharing: core may not use sharing"), std::string::npos)
        << run.out;
    EXPECT_EQ(run.out.find("sharing/CMakeLists.txt"), std::string::npos) << run.out;
}

TEST_F(CheckLayersTest, AModuleMissingFromTheTableIsRefused)
{
    // A module's place is its folder, camera/preview. It gets no permission from a neighbour such
    // as camera/engine and needs a line of its own in the table.
    write(root() / "camera/preview/CMakeLists.txt", "quillo_module(quillo_camera_preview DEPS quillo_kit)\n");
    auto run = checkLayers(root().string());
    EXPECT_EQ(run.status, 1) << run.out;
    EXPECT_NE(run.out.find("camera/preview/CMakeLists.txt:1: the module camera/preview has no line in scripts/layers.txt"),
        std::string::npos)
        << run.out;
}

TEST_F(CheckLayersTest, AFaultyTableIsRefused)
{
    // One fault for each table: two modules that use each other, a use of a module that is not
    // listed, a repeated module, and a line without its colon.
    const struct {
        char const* table;
        char const* fault;
    } kCases[] = {
        { "core: kit\nkit: core\n", "the layers form a cycle" },
        { "core: platform/nowhere\n", "core uses platform/nowhere, which has no line of its own" },
        { "core:\ncore:\n", "core is listed twice" },
        { "core platform/foundation\n", "expected 'module: uses...'" },
    };
    for (auto const& c : kCases) {
        // Replaces the table the fixture copied. The tree holds no source files, so the status of
        // 1 can only come from the table.
        write(root() / "scripts/layers.txt", c.table);
        auto run = checkLayers(root().string());
        EXPECT_EQ(run.status, 1) << c.table << run.out;
        EXPECT_NE(run.out.find(c.fault), std::string::npos) << c.table << run.out;
    }
}

// Needs no fixture, because it checks the real sources in place. When it fails, the message lists
// each include or link that breaks the table.
TEST(CheckLayersTreeTest, TheCheckoutFollowsTheTable)
{
    auto run = checkLayers(testing_support::sourceDirectory());
    EXPECT_EQ(run.status, 0) << run.out;
}

} // namespace
