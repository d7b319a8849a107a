// The log: one line per message, captured from any thread while a capture lives.
#include "platform/foundation/Log.h"

#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace {

// Checks that a capture takes over the log from every thread while it lives, and that its
// destruction hands the log back to the sink set before it.
TEST(LogTest, CaptureCollectsLinesFromEveryThreadAndRestoresThePreviousSink)
{
    std::vector<std::string> outer;
    auto previous = foundation::setLogSink([&](std::string_view line) { outer.emplace_back(line); });
    {
        foundation::LogCapture capture;
        foundation::log("MAIN");
        std::vector<std::thread> threads;
        for (int t = 0; t < 4; ++t)
            threads.emplace_back([t] { foundation::log("worker " + std::to_string(t)); });
        // Joining first ensures that all four worker lines are in before the five are counted.
        for (auto& thread : threads)
            thread.join();
        EXPECT_EQ(capture.lines().size(), 5u);
        EXPECT_EQ(capture.lines().front(), "MAIN");
        EXPECT_TRUE(capture.contains("worker 3"));
        EXPECT_FALSE(capture.contains("worker 4"));
    }
    foundation::log("after");
    // Just this line arrived, so the capture passed nothing on to the outer sink.
    EXPECT_EQ(outer, std::vector<std::string> { "after" });
    foundation::setLogSink(std::move(previous));
}

} // namespace
