/*
 * Swaps process-wide state for the length of a test and puts it back. The application's home, the
 * main run loop and the TZ variable are saved in a constructor and restored in the matching
 * destructor, so objects of one kind have to be destroyed in reverse order of creation. The free
 * functions find folders through environment variables with a fallback, rerun one test in a child
 * process, and ask the loader about a library.
 */
#include "tests/support/TestSupport.h"

#include <cstdlib>
#include <ctime>
#include <dlfcn.h>
#include <fcntl.h>
#include <filesystem>
#include <spawn.h>
#include <sys/wait.h>

#include "platform/foundation/AppPaths.h"
#include "platform/foundation/Files.h"

extern char** environ;

namespace testing_support {

TempHome::TempHome()
{
    auto base = std::filesystem::temp_directory_path() / "quillo-test-XXXXXX";
    std::string pattern = base.string();
    // mkdtemp replaces the X's in the buffer itself and creates the folder, so it needs a writable
    // string rather than the path's own text.
    char* made = ::mkdtemp(pattern.data());
    if (!made)
        std::abort();
    m_path = made;
    m_previousHome = foundation::AppPaths::shared().home();
    auto result = foundation::AppPaths::shared().setHome(m_path);
    if (!result.has_value())
        std::abort();
}

TempHome::~TempHome()
{
    (void)foundation::AppPaths::shared().setHome(m_previousHome).has_value();
    // The variable's presence decides, not its value: even an empty one keeps the folder.
    if (!std::getenv("QUILLO_KEEP_TEST_HOMES")) {
        std::error_code ec;
        std::filesystem::remove_all(m_path, ec);
    }
}

std::string TempHome::documents() const { return foundation::AppPaths::shared().documentsDirectory(); }
std::string TempHome::caches() const { return foundation::AppPaths::shared().cachesDirectory(); }
std::string TempHome::temporary() const { return foundation::AppPaths::shared().temporaryDirectory(); }

VirtualLoop::VirtualLoop()
    : m_clock(std::make_shared<foundation::VirtualClock>())
    , m_loop(std::make_unique<foundation::RunLoop>(m_clock))
{
    m_previous = foundation::RunLoop::setMain(m_loop.get());
}

VirtualLoop::~VirtualLoop()
{
    // The earlier loop becomes main again before this one is destroyed, so main does not point at
    // a dead loop.
    foundation::RunLoop::setMain(m_previous);
    m_loop.reset();
}

LocalTimeZone::LocalTimeZone(char const* zone)
{
    // Copied because setenv may invalidate the pointer; with TZ unset m_previous stays empty,
    // which tells the destructor to unset it again.
    if (char const* previous = std::getenv("TZ"))
        m_previous = previous;
    ::setenv("TZ", zone, 1);
    ::tzset();
}

LocalTimeZone::~LocalTimeZone()
{
    if (m_previous)
        ::setenv("TZ", m_previous->c_str(), 1);
    else
        ::unsetenv("TZ");
    ::tzset();
}

std::string testOutputDirectory()
{
    char const* dir = std::getenv("QUILLO_TEST_OUTPUT");
    std::string path = dir && *dir ? dir : (std::filesystem::temp_directory_path() / "quillo-test-output").string();
    (void)foundation::createDirectory(path).has_value();
    return path;
}

std::string sourceDirectory()
{
    char const* dir = std::getenv("QUILLO_SOURCE_DIR");
    return dir && *dir ? dir : QUILLO_SOURCE_DIR_FALLBACK;
}

std::string fixturePath(std::string const& relative)
{
    return foundation::joinPath(foundation::joinPath(sourceDirectory(), "tests/fixtures"), relative);
}

int runTestInFreshProcess(std::string const& name)
{
    std::string self = "/proc/self/exe", filter = "--gtest_filter=" + name, disabled = "--gtest_also_run_disabled_tests";
    char* argv[] = { self.data(), filter.data(), disabled.data(), nullptr };
    posix_spawn_file_actions_t quiet;
    posix_spawn_file_actions_init(&quiet);
    posix_spawn_file_actions_addopen(&quiet, 1, "/dev/null", O_WRONLY, 0);
    pid_t child = 0;
    int spawned = ::posix_spawn(&child, self.c_str(), &quiet, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&quiet);
    if (spawned != 0)
        return -1;
    int status = 0;
    if (::waitpid(child, &status, 0) != child || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}

bool libraryLoaded(char const* soname)
{
    // RTLD_NOLOAD finds a library without loading it, but success still adds a reference, hence
    // the dlclose.
    void* handle = ::dlopen(soname, RTLD_LAZY | RTLD_NOLOAD);
    if (handle)
        ::dlclose(handle);
    return handle != nullptr;
}

} // namespace testing_support
