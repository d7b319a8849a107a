// Test fixtures shared by every test program: a fresh temporary device home and a main run loop
// on a virtual clock.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "platform/foundation/Clock.h"
#include "platform/foundation/RunLoop.h"

namespace testing_support {

// A fresh device home under the system's temporary folder, made the app's home while it lives;
// removed afterwards unless QUILLO_KEEP_TEST_HOMES is set.
class TempHome {
public:
    TempHome();
    ~TempHome();
    TempHome(TempHome const&) = delete;
    TempHome& operator=(TempHome const&) = delete;

    std::string const& path() const { return m_path; }
    std::string documents() const;
    std::string caches() const;
    std::string temporary() const;

private:
    std::string m_path;
    std::string m_previousHome;
};

// Installs a main run loop on a virtual clock for the test's thread.
class VirtualLoop {
public:
    VirtualLoop();
    ~VirtualLoop();
    foundation::RunLoop& loop() { return *m_loop; }
    foundation::VirtualClock& clock() { return *m_clock; }
    void advance(double seconds) { m_loop->advance(seconds); }

private:
    std::shared_ptr<foundation::VirtualClock> m_clock;
    std::unique_ptr<foundation::RunLoop> m_loop;
    foundation::RunLoop* m_previous = nullptr;
};

// Makes a time zone ("Europe/Berlin", "UTC") the process's local one while it lives.
class LocalTimeZone {
public:
    explicit LocalTimeZone(char const* zone);
    ~LocalTimeZone();
    LocalTimeZone(LocalTimeZone const&) = delete;
    LocalTimeZone& operator=(LocalTimeZone const&) = delete;

private:
    std::optional<std::string> m_previous;
};

// A gtest fixture with both.
class AppTest : public ::testing::Test {
protected:
    TempHome home;
    VirtualLoop mainLoop;
};

// Where tests write files meant to be looked at (renders); created on demand.
std::string testOutputDirectory();
// The source tree (for fixtures under tests/fixtures).
std::string sourceDirectory();
std::string fixturePath(std::string const& relative);

// Runs one test of this test program (disabled ones included) in a fresh copy of it, its standard
// output discarded, for what a process that has started threads or loaded libraries cannot show.
// The child's exit status, or -1 when it did not exit normally.
int runTestInFreshProcess(std::string const& name);

// Whether this process has loaded the shared library ("libcurl.so.4").
bool libraryLoaded(char const* soname);

} // namespace testing_support
