// Every variable of the test environment reaches the test process, not only the first.
#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "tests/support/TestSupport.h"

namespace {

std::string variable(char const* name)
{
    char const* value = std::getenv(name);
    return value ? value : "(unset)";
}

TEST(TestEnvironmentTest, EveryVariableArrives)
{
    // Started by hand rather than by CTest there is no environment to look at.
    if (!std::getenv("QUILLO_SOURCE_DIR") && !std::getenv("QUILLO_TEST_OUTPUT"))
        GTEST_SKIP() << "run through ctest";

    EXPECT_EQ(variable("QUILLO_SOURCE_DIR"), QUILLO_SOURCE_DIR_BUILT);
    EXPECT_EQ(variable("ALSOFT_DRIVERS"), "null");
    EXPECT_EQ(variable("QUILLO_TEST_OUTPUT"), std::string(QUILLO_BINARY_DIR) + "/test-output");
    // The pictures tests write land in the build's own folder, not a shared temporary one.
    EXPECT_EQ(testing_support::testOutputDirectory(), std::string(QUILLO_BINARY_DIR) + "/test-output");
}

} // namespace
