// X's export jobs: the progress estimate and its edge cases, the learned rates, and a small job
// on the shared machinery cancelled after its first item.
#include <cmath>
#include <future>

#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "tests/sharing/EmailFixture.h"

namespace {

using core::X;
using testing_support::sharing::Caller;
using testing_support::sharing::EmailTest;

// Checks the progress and rate formulas as plain functions, then runs real jobs through
// startMultiItemJob. In those jobs a worker runs the items while the test keeps the main loop and
// its clock. When an item ends, its time becomes the stored rate, which sets the bar's speed for
// the next one. The job's end callback must call endJob, which frees the slot and leads to the
// caller's finish call.
TEST(JobProgress, FillsEachItemsShareAtTheLearnedSpeed)
{
    struct Case {
        int i, n;
        double pixels, rate, elapsed, expected;
    };
    // The expected value is (i + min(elapsed / (megapixels x rate), 1)) / n. For the row with 4e6
    // pixels at 0.4, the item should take 1.6 s, so 0.8 s is half of it and the result is 2/3 +
    // 0.5/3, about 0.833. With n = 0 there is nothing to share out and the result is 0.
    Case const cases[] = {
        { 1, 3, 1e6, 1.0, 0.5, 0.5 },     // half way through the second of three
        { 1, 3, 1e6, 1.0, 5.0, 2.0 / 3 }, // past its time: stays at the end of its share
        { 0, 3, 1e6, 1.0, 0.0, 0.0 },
        { 0, 2, 0, 1.0, 0.5, 0.25 },      // no size: one megapixel
        { 0, 2, 1e6, 0.0, 0.005, 0.25 },  // rate 0 read as 0.01
        { 0, 2, 1e6, -3.0, 0.005, 0.25 }, // a negative rate too
        { 0, 2, 1e6, NAN, 0.005, 0.25 },
        { 2, 3, 4e6, 0.4, 0.8, 2.0 / 3 + 0.5 / 3 },
        { 0, 0, 1e6, 1.0, 1.0, 0.0 },
    };
    for (auto const& c : cases) {
        float p = X::jobProgress(c.i, c.n, c.pixels, c.rate, c.elapsed);
        EXPECT_TRUE(std::isfinite(p));
        EXPECT_NEAR(p, c.expected, 1e-6) << c.i << "/" << c.n << " rate " << c.rate;
        // Without this guard the bounds would divide 0 by 0, and a comparison with NaN fails.
        if (c.n > 0) {
            EXPECT_GE(p, double(c.i) / c.n - 1e-6);
            EXPECT_LE(p, double(c.i + 1) / c.n + 1e-6);
        }
    }
}

// A rate is seconds per megapixel, so a zero width or height would divide by zero and a NaN time
// would spoil the stored setting; these give no value. For 2 s and 1000 x 500 pixels, 2 / 0.5 = 4.
TEST(JobProgress, NoRateIsLearnedFromASizeOfZero)
{
    EXPECT_FALSE(X::learnedRate(1.0, 0, 100).has_value());
    EXPECT_FALSE(X::learnedRate(1.0, 100, 0).has_value());
    EXPECT_FALSE(X::learnedRate(NAN, 100, 100).has_value());
    ASSERT_TRUE(X::learnedRate(2.0, 1000, 500).has_value());
    EXPECT_DOUBLE_EQ(*X::learnedRate(2.0, 1000, 500), 4.0);
}

class ExportJobsTest : public EmailTest {
protected:
    // A job whose items wait for the test, so it decides when each ends.
    struct Gate {
        std::mutex lock;
        // One promise per item, at the item's index; setting it lets that item return.
        std::vector<std::promise<void>> releases;
        std::vector<std::shared_future<void>> waits;
        // Atomic because the worker writes it while the test polls it. It holds the number of the
        // latest item begun, counted from 1.
        std::atomic<int> started { 0 };
        explicit Gate(int n)
        {
            for (int i = 0; i < n; ++i) {
                releases.emplace_back();
                waits.push_back(releases.back().get_future().share());
            }
        }
    };
};

// Each photograph is exactly one megapixel and the rate is set to 1, so an item is expected to
// take one second and fills a third of the bar.
TEST_F(ExportJobsTest, TheBarMovesOnTheTimerAndStopsAtItsShare)
{
    auto a = photo("IMG_a.jpg", 1000, 1000, true);
    auto b = photo("IMG_b.jpg", 1000, 1000, true);
    auto c = photo("IMG_c.jpg", 1000, 1000, true);
    x->setSetting(foundation::Value(1.0), std::string("saveInPhotosTimePer1MPix"));
    x->startSpinnerWithText("Saving", true, 12, true);
    auto gate = std::make_shared<Gate>(3);
    bool ended = false;
    X::MultiItemJob job;
    job.finish = X::JobFinish::SavingInPhotos;
    job.rateKey = [](core::persistence::DBImage const&) { return std::string("saveInPhotosTimePer1MPix"); };
    // Captures the gate by shared pointer, so it lives as long as the job holds this function. The
    // number is stored before the wait, which lets the test know the item has begun.
    job.item = [gate](core::persistence::DBImage&, int k) {
        gate->started = k + 1;
        gate->waits[k].wait();
    };
    job.end = [&](bool) {
        ended = true;
        x->endJob(X::JobSlot::Multi, X::JobFinish::SavingInPhotos);
    };
    ASSERT_TRUE(x->startMultiItemJob({ a, b, c }, caller, job));
    // The clock may move only once the item has begun, or part of the second would not be counted
    // as its time.
    ASSERT_TRUE(mainLoop.loop().runUntil([&] { return gate->started == 1; }));
    // The first item takes a second of the clock: the rate it leaves is one second per megapixel.
    mainLoop.advance(1.0);
    gate->releases[0].set_value();
    ASSERT_TRUE(mainLoop.loop().runUntil([&] { return gate->started == 2; }));
    EXPECT_NEAR(x->getSetting("saveInPhotosTimePer1MPix").doubleValue(), 1.0, 1e-9);
    // The second item was seen now; half its expected second later the bar is at one half.
    mainLoop.advance(0.5);
    auto progress = [&] {
        return x->spinnerProgressClipForTesting()->frame().size.width / x->spinnerProgressBarForTesting()->frame().size.width;
    };
    EXPECT_NEAR(progress(), 0.5, 1e-3);
    // Now 2.5 s into an item expected to take one, the bar stays at the end of the second share,
    // 2/3, until the item really ends.
    mainLoop.advance(2.0);
    EXPECT_NEAR(progress(), 2.0 / 3, 1e-3);
    gate->releases[1].set_value();
    gate->releases[2].set_value();
    ASSERT_TRUE(mainLoop.loop().runUntil([&] { return ended; }));
    mainLoop.advance(0.1);
    EXPECT_EQ(caller->calls[X::JobFinish::SavingInPhotos], 1);
    EXPECT_FALSE(x->isMultiJobTakenForTesting());
}

// Cancels while the first item is held at its gate, so the request can take effect only between
// items. The first item still completes and its time is kept, but the second never begins.
TEST_F(ExportJobsTest, CancelAfterTheFirstOfThreeStopsTheWorkerAndLearnsOnlyItsRate)
{
    auto a = photo("IMG_a.jpg", 100, 100, true);
    auto b = photo("IMG_b.jpg", 100, 100, true);
    auto c = photo("IMG_c.jpg", 100, 100, true);
    // All three settings start at -1, so a rate written under the wrong key would be noticed.
    x->setSetting(foundation::Value(-1.0), std::string("clipboardImageTimePer1MPix"));
    x->setSetting(foundation::Value(-1.0), std::string("saveInPhotosTimePer1MPix"));
    x->setSetting(foundation::Value(-1.0), std::string("prepareImageTimePer1MPix"));
    x->startSpinnerWithText("Copying", true, 12, true, true);
    auto gate = std::make_shared<Gate>(3);
    // Empty until the end callback runs, which keeps "not ended yet" apart from "ended without a
    // cancel".
    std::optional<bool> endedCancelled;
    std::vector<int> done;
    X::MultiItemJob job;
    job.finish = X::JobFinish::CopyToClipboard;
    job.rateKey = [](core::persistence::DBImage const&) { return std::string("clipboardImageTimePer1MPix"); };
    job.item = [gate](core::persistence::DBImage&, int k) {
        gate->started = k + 1;
        gate->waits[k].wait();
    };
    job.end = [&](bool cancelled) {
        endedCancelled = cancelled;
        x->endJob(X::JobSlot::Multi, X::JobFinish::CopyToClipboard);
    };
    ASSERT_TRUE(x->startMultiItemJob({ a, b, c }, caller, job));
    ASSERT_TRUE(mainLoop.loop().runUntil([&] { return gate->started == 1; }));
    x->jobCancelAction();
    // The text and the button change at once, though the worker is still inside the first item.
    EXPECT_EQ(x->spinnerLabelForTesting()->text(), "Cancelling...");
    EXPECT_TRUE(x->spinnerButtonForTesting()->isHidden());
    gate->releases[0].set_value();
    ASSERT_TRUE(mainLoop.loop().runUntil([&] { return endedCancelled.has_value(); }));
    EXPECT_TRUE(*endedCancelled);
    EXPECT_EQ(gate->started, 1);
    EXPECT_GE(x->getSetting("clipboardImageTimePer1MPix").doubleValue(), 0);
    EXPECT_EQ(x->getSetting("saveInPhotosTimePer1MPix").doubleValue(), -1.0);
    EXPECT_EQ(x->getSetting("prepareImageTimePer1MPix").doubleValue(), -1.0);
    mainLoop.advance(0.1);
    EXPECT_EQ(caller->calls[X::JobFinish::CopyToClipboard], 1);
    gate->releases[1].set_value();
    gate->releases[2].set_value();
}

// A width of 0 gives no area to divide by, so the job must leave the earlier rate alone. It also
// shows that a job without an item function still runs to its end callback.
TEST_F(ExportJobsTest, ASizeOfZeroStoresNoRate)
{
    auto a = photo("IMG_a.jpg", 16, 16, true);
    a->setImgWidth(0);
    x->setSetting(foundation::Value(0.7), std::string("saveInPhotosTimePer1MPix"));
    bool ended = false;
    X::MultiItemJob job;
    job.finish = X::JobFinish::SavingInPhotos;
    job.rateKey = [](core::persistence::DBImage const&) { return std::string("saveInPhotosTimePer1MPix"); };
    job.end = [&](bool) {
        ended = true;
        x->endJob(X::JobSlot::Multi, X::JobFinish::SavingInPhotos);
    };
    ASSERT_TRUE(x->startMultiItemJob({ a }, caller, job));
    ASSERT_TRUE(mainLoop.loop().runUntil([&] { return ended; }));
    // Exact equality is right here, since the stored value should not have been touched at all.
    EXPECT_EQ(x->getSetting("saveInPhotosTimePer1MPix").doubleValue(), 0.7);
}

} // namespace
