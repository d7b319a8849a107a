/*
 * Tests that drive a capture session on a virtual clock and check how its video data output hands
 * frames to a delegate on a dispatch queue. The test thread makes frames with frames(n) or by
 * advancing the main loop, while the handler runs on the queue's own thread. The handler leaves
 * its results in atomics and mutex-guarded vectors, and the test waits for them through settle(),
 * which keeps the main loop running meanwhile. Where the order of events matters, a gate holds a
 * handler still until the test has made the next frames or changed the session.
 */
#include <pthread.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <vector>

#include "tests/platform/capture/CaptureFixture.h"

namespace {

using namespace capture;
using testing_support::capture::CaptureTest;

// A gate the handler waits at until the test opens it.
class Gate {
public:
    void open()
    {
        std::lock_guard lock(m_mutex);
        m_open = true;
        m_wake.notify_all();
    }
    // The predicate is checked before sleeping, so an open() that comes first is not lost. The
    // gate does not close again, so later waits pass straight through.
    void wait()
    {
        std::unique_lock lock(m_mutex);
        m_wake.wait(lock, [&] { return m_open; });
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_open = false;
};

struct Handler final : SampleBufferDelegate {
    std::function<void(SampleBuffer const&)> body;
    // Atomics, because the test thread polls them while the handler runs on the queue's thread.
    std::atomic<int> inside { 0 }, mostInside { 0 }, calls { 0 };
    std::mutex mutex;
    std::vector<std::string> threadNames;
    std::vector<double> stamps;

    void captureOutputDidOutputSampleBufferFromConnection(CaptureOutput&, std::shared_ptr<SampleBuffer> const& buffer,
        Connection&) override
    {
        int const now = ++inside;
        int seen = mostInside.load();
        // A failed exchange reloads seen, so the loop ends once this value is stored or a higher
        // one is found. Two overlapping calls see 1 and 2, and mostInside ends at 2 whichever
        // stores first.
        while (now > seen && !mostInside.compare_exchange_weak(seen, now)) { }
        char name[32] = {};
        pthread_getname_np(pthread_self(), name, sizeof name);
        {
            std::lock_guard lock(mutex);
            threadNames.push_back(name);
            stamps.push_back(buffer->presentationTimeStamp().seconds());
        }
        if (body)
            body(*buffer);
        // calls rises last, so a test that sees calls == n knows the nth frame's name and stamp
        // are stored and its body has returned.
        --inside;
        ++calls;
    }
};

class VideoDataOutputTest : public CaptureTest {
protected:
    std::shared_ptr<Session> session;
    std::shared_ptr<VideoDataOutput> output = VideoDataOutput::create();
    std::shared_ptr<Handler> handler = std::make_shared<Handler>();

    void start(bool discardLate)
    {
        // The delegate and its queue are in place before the output joins the running session, so
        // the first frame already has a handler.
        session = runningSession();
        output->setAlwaysDiscardsLateVideoFrames(discardLate);
        output->setSampleBufferDelegate(handler, DispatchQueue::create("MY QUEUE"));
        ASSERT_TRUE(session->canAddOutput(output));
        session->addOutput(output);
    }
    // Runs the main loop on the calling thread until the condition holds, so blocks a handler
    // sends to main get their turn here. False means the bound was reached first.
    bool settle(std::function<bool()> until) { return mainLoop.loop().runUntil(std::move(until), 60); } // a bound on a hang only
};

TEST_F(VideoDataOutputTest, FramesComeOnTheNamedQueueWithTheirTimeStamps)
{
    start(false);
    // One frame at a time: a burst of three on the virtual clock could reach a handler still busy
    // with the first, and the sensor makes no frame past the one kept.
    for (int i = 1; i <= 3; ++i) {
        frames(1);
        ASSERT_TRUE(settle([&] { return handler->calls == i; }));
    }
    std::lock_guard lock(handler->mutex);
    EXPECT_EQ(handler->threadNames, (std::vector<std::string>(3, "MY QUEUE")));
    // The first frame falls one interval after the start, so the stamps are 1/30, 2/30 and 3/30 of
    // a second.
    for (int i = 0; i < 3; ++i)
        EXPECT_NEAR(handler->stamps[i], (i + 1) / 30.0, 1e-6);
}

TEST_F(VideoDataOutputTest, LateFramesAreKeptOneAtATimeOrDroppedAndCounted)
{
    struct Case {
        bool discard;
        int delivered;
        // Frame 1 is held in the handler while frames 2 to 4 fall due. When late frames are kept,
        // frame 2 waits and is delivered next, giving 2 delivered, 0 dropped, 1 kept. When they
        // are discarded, all three are dropped and just frame 1 is delivered.
        std::uint64_t dropped, kept;
    };
    for (auto const& c : { Case { false, 2, 0, 1 }, Case { true, 1, 3, 0 } }) {
        SCOPED_TRACE(c.discard ? "discard" : "keep");
        output = VideoDataOutput::create();
        handler = std::make_shared<Handler>();
        auto gate = std::make_shared<Gate>();
        // exchange returns true once, so the first frame alone waits at the gate. The flag sits
        // behind a shared_ptr because std::function needs a copyable callable and an atomic cannot
        // be copied.
        handler->body = [gate, first = std::make_shared<std::atomic<bool>>(true)](SampleBuffer const&) {
            if (first->exchange(false))
                gate->wait();
        };
        start(c.discard);
        frames(1);
        // The handler must be inside before more frames are made, or they would not count as late.
        ASSERT_TRUE(settle([&] { return handler->inside == 1; }));
        frames(3); // three frames while the handler still holds the first
        EXPECT_EQ(output->droppedFrameCount(), c.dropped);
        EXPECT_EQ(output->keptLateFrameCount(), c.kept);
        gate->open();
        ASSERT_TRUE(settle([&] { return handler->calls == c.delivered && handler->inside == 0; }));
        EXPECT_EQ(output->deliveredFrameCount(), std::uint64_t(c.delivered));
        if (!c.discard) {
            std::lock_guard lock(handler->mutex);
            EXPECT_NEAR(handler->stamps[1], 2 / 30.0, 1e-6); // the first late frame, not a newer one
        }
        session->stopRunning();
        session.reset();
    }
}

TEST_F(VideoDataOutputTest, ANewQueueTakesOverAtTheNextFrameWithoutOverlap)
{
    auto gate = std::make_shared<Gate>();
    // It has the same label as the queue made in start(), so a thread name could not tell the two
    // apart; isCurrent() can.
    auto second = DispatchQueue::create("MY QUEUE");
    std::atomic<bool> secondRanOnNewQueue { false };
    std::atomic<int> seen { 0 };
    handler->body = [&, gate](SampleBuffer const&) {
        if (++seen == 1)
            gate->wait();
        else
            secondRanOnNewQueue = second->isCurrent();
    };
    start(false);
    auto first = output->sampleBufferCallbackQueue();
    frames(1);
    ASSERT_TRUE(settle([&] { return handler->inside == 1; }));
    output->setSampleBufferDelegate(handler, second);
    first.reset(); // the output let it go; its thread finishes the running block
    // The first handler is still held on the old queue, so one of these frames is kept and goes to
    // the new queue once the gate opens. That makes two calls in all.
    frames(2);
    gate->open();
    ASSERT_TRUE(settle([&] { return handler->calls == 2 && handler->inside == 0; }));
    frames(2);
    ASSERT_TRUE(settle([&] { return handler->calls == 4 && handler->inside == 0; }));
    EXPECT_TRUE(secondRanOnNewQueue);
    // The kept frame belonged to another queue, yet it had to wait until the handler on the old
    // one returned.
    EXPECT_EQ(handler->mostInside, 1);
}

TEST_F(VideoDataOutputTest, StopRemoveAndCommitNeverWaitForAHandlerWaitingForMain)
{
    std::atomic<bool> mainRan { false };
    auto waiting = std::make_shared<Gate>(), proceed = std::make_shared<Gate>();
    handler->body = [&, waiting, proceed](SampleBuffer const&) {
        waiting->open();
        proceed->wait(); // asks main only once this thread no longer pumps
        foundation::performOnMainThread([&] { mainRan = true; }, foundation::Wait::Yes);
    };
    start(false);
    frames(1);
    // This blocks without running the main loop, so the handler is known to have started while its
    // block for main cannot run yet.
    waiting->wait();
    proceed->open();
    // Each of these returns while the handler waits for this thread.
    session->beginConfiguration();
    session->removeOutput(output);
    session->commitConfiguration();
    session->stopRunning();
    EXPECT_FALSE(mainRan);
    EXPECT_EQ(handler->inside, 1);
    // Running the main loop at last lets the handler's block run, which frees the handler to
    // return.
    ASSERT_TRUE(settle([&] { return mainRan && handler->inside == 0; }));
    frames(3);
    EXPECT_EQ(handler->calls, 1);
}

TEST_F(VideoDataOutputTest, FrameDurationsFollowTheConnectionOrTheOutput)
{
    // Late frames are discarded here, so a slow handler cannot hold the sensor back and the frame
    // count follows the rate alone.
    start(true);
    auto connection = output->connectionWithMediaType(MediaType::Video);
    ASSERT_TRUE(connection->isVideoMinFrameDurationSupported());
    // A shortest duration of 1/24 s caps the rate at 24 frames a second, so one second of virtual
    // time gives 24 instead of 30.
    connection->setVideoMinFrameDuration(MediaTime::make(1, 24));
    connection->setVideoMaxFrameDuration(MediaTime::make(1, 15));
    std::uint64_t const before = session->frameCount();
    mainLoop.advance(1.0);
    EXPECT_EQ(session->frameCount() - before, 24u);
    // An invalid time lifts the limit, and the rate returns to 30.
    connection->setVideoMinFrameDuration(MediaTime::invalid());
    std::uint64_t const again = session->frameCount();
    mainLoop.advance(1.0);
    EXPECT_EQ(session->frameCount() - again, 30u);

    // Before system 5 the output's own minimum applies.
    session->stopRunning();
    ui::DeviceProfile old;
    old.systemVersion = "4.3";
    Hardware::current().configure(old);
    EXPECT_FALSE(connection->isVideoMinFrameDurationSupported());
    session = runningSession();
    session->addOutput(output);
    session->removeOutput(output);
    session->addOutput(output);
    // Set after the output has left and rejoined the session; 1/15 s between frames gives 15 in
    // the second that follows.
    output->setMinFrameDuration(MediaTime::make(1, 15));
    std::uint64_t const slow = session->frameCount();
    mainLoop.advance(1.0);
    EXPECT_EQ(session->frameCount() - slow, 15u);
}

} // namespace
