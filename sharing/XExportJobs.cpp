// X's export jobs: the two slots and their callers, the rendering hand-off, the multi-item worker
// with its progress estimate and learned rates, and the cancel path.
#include "sharing/XExportJobs.h"

#include "sharing/XSharePanel.h"

#include <algorithm>
#include <cmath>

#include "core/persistence/DBImage.h"
#include "platform/foundation/LocalizedStrings.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/Thread.h"

namespace core {

using persistence::DBImage;

namespace {
// Runs the bookkeeping shared by the export jobs: one single-item slot, one multi-item slot and
// the progress shown for the latter. startMultiItemJob takes the slot and starts a worker, which
// publishes its current item under progressLock; jobProgressUpdate reads that on the main thread
// and estimates progress from rates learned on earlier items. The worker then posts the job's end
// callback, but the slot stays taken until endJob frees it. A rendering hand-off either resumes
// the waiting single job or ends it.
constexpr double kFinishDelay = 0.1;    // seconds before the caller hears the end
constexpr double kContinueDelay = 0.01; // seconds before a job's next step
constexpr double kProgressInterval = 0.05;
constexpr double kMinimumRate = 0.01; // seconds per megapixel
}

X::ExportJobs& X::exportJobs()
{
    // Created on first use. Shared ownership lets workers and callbacks hold the state for as long
    // as they run.
    if (!m_exportJobs)
        m_exportJobs = std::make_shared<ExportJobs>();
    return *m_exportJobs;
}

void X::setVideoZoomRendering(VideoZoomRendering rendering) { exportJobs().rendering = std::move(rendering); }

void X::setBackgroundTaskHooks(std::function<void()> start, std::function<void()> finish)
{
    exportJobs().startBackgroundTask = std::move(start);
    exportJobs().finishBackgroundTask = std::move(finish);
}

// Reads the pointer directly, so asking does not create the state.
std::shared_ptr<DBImage> X::singleJobDbImageForTesting() const { return m_exportJobs ? m_exportJobs->singleJobDbImage : nullptr; }

bool X::isMultiJobTakenForTesting() const { return m_exportJobs && m_exportJobs->multiJobTaken; }

namespace {

void tellCaller(std::weak_ptr<X::ExportJobCaller> caller, X::JobFinish finish, bool now)
{
    auto call = [caller, finish] {
        // The caller is looked up when the call is made, not when it is scheduled, so one that
        // disappears during the delay is skipped.
        if (auto target = caller.lock(); target && target->answersJobFinish(finish))
            target->jobDidFinish(finish);
    };
    if (now)
        call();
    else
        foundation::RunLoop::main().performAfterDelay(kFinishDelay, call);
}

} // namespace

void X::endJob(JobSlot slot, JobFinish finish)
{
    auto& jobs = exportJobs();
    std::weak_ptr<ExportJobCaller> caller;
    if (slot == JobSlot::Single) {
        // The caller is copied before the slot is cleared. It hears the end after the slot is
        // free, so it can start another job from its answer.
        caller = jobs.singleJobCaller;
        jobs.singleJobDbImage.reset();
        jobs.singleJobCaller.reset();
    } else {
        caller = jobs.multiJobCaller;
        jobs.multiJobTaken = false;
        jobs.multiJobDbImages.clear();
        jobs.multiJobCaller.reset();
        jobs.jobTimer.invalidate();
        jobs.jobCanceled = false;
    }
    tellCaller(caller, finish, false);
}

void X::renderingDidFinishOK()
{
    auto& jobs = exportJobs();
    // While the share panel holds images for Twitter, the result belongs to that flow and the
    // waiting single job is left alone.
    if (m_sharePanel && !m_sharePanel->twitterDbImages.empty()) {
        if (jobs.renderingDidFinishOKTwitter)
            foundation::RunLoop::main().performAfterDelay(kContinueDelay, jobs.renderingDidFinishOKTwitter);
        return;
    }
    // Taken out and set to null explicitly, since a moved-from std::function has no specified
    // content; a second finish then finds no step to run.
    auto next = std::move(jobs.jobAfterRendering);
    jobs.jobAfterRendering = nullptr;
    // An e-mail says what it does next; the album's text is for the album.
    std::string text = jobs.renderingFinish == JobFinish::EmailSending
        ? foundation::localizedString("Preparing to send E-mail", "")
        : foundation::localizedString("Saving in 'Photos'", "");
    startSpinnerWithText(text, true);
    if (next)
        foundation::RunLoop::main().performAfterDelay(kContinueDelay, std::move(next));
}

void X::renderingDidFinishFailed()
{
    auto& jobs = exportJobs();
    if (m_sharePanel && !m_sharePanel->twitterDbImages.empty()) {
        if (jobs.renderingDidFinishFailedTwitter)
            foundation::RunLoop::main().performAfterDelay(kContinueDelay, jobs.renderingDidFinishFailedTwitter);
        return;
    }
    // The waiting step is dropped so that a later rendering cannot run it, then the slot that
    // asked for the rendering is ended.
    jobs.jobAfterRendering = nullptr;
    endJob(jobs.renderingSlot, jobs.renderingFinish);
}

float X::jobProgress(int i, int n, double pixels, double rate, double elapsed)
{
    // Each item owns an equal share of the bar and fills it by elapsed over expected time. With i
    // 1 of n 4, 2,000,000 pixels, rate 0.5 and 0.5 s elapsed: expected is 1 s, the share is 0.5,
    // and the result is 0.25 + 0.5 * 0.25 = 0.375. An item that overruns stops at its end, here
    // 0.5.
    if (n <= 0)
        return 0;
    // An item of unknown size is treated as one megapixel.
    double megapixels = pixels > 0 ? pixels / 1e6 : 1.0;
    // The floor covers a rate not learned yet and keeps the division below away from zero.
    double expected = megapixels * (rate >= kMinimumRate ? rate : kMinimumRate); // NaN too
    double share = std::isfinite(elapsed) && elapsed > 0 ? std::min(1.0, elapsed / expected) : 0.0;
    double start = static_cast<double>(i) / n;
    double end = static_cast<double>(i + 1) / n;
    return static_cast<float>(start + share * (end - start));
}

std::optional<double> X::learnedRate(double seconds, int width, int height)
{
    if (width <= 0 || height <= 0 || !std::isfinite(seconds) || seconds < 0)
        return std::nullopt;
    // Seconds per megapixel: 3 s for 2000 by 1000 pixels gives 1.5. The cast keeps the product
    // from overflowing int.
    return seconds * 1e6 / (static_cast<double>(width) * height);
}

void X::jobProgressUpdate()
{
    auto& jobs = exportJobs();
    std::shared_ptr<DBImage> image;
    int index;
    std::string rateKey;
    {
        // The worker writes these three together, so they are copied under the lock and used after
        // it is released.
        std::lock_guard lock(jobs.progressLock);
        image = jobs.progressDbImage;
        index = jobs.progressIndex;
        rateKey = jobs.progressRateKey;
    }
    // Empty before the first item and after the last, when a timer tick has nothing to show.
    if (!image)
        return;
    double now = foundation::currentTime();
    // A new index restarts the clock for that item. The job begins with -1 here, so item 0 counts
    // as new too.
    if (index != jobs.progressSeenIndex) {
        jobs.progressStartTime = now;
        jobs.progressSeenIndex = index;
        jobs.progressSeenRateKey = rateKey;
    }
    double rate = getSetting(jobs.progressSeenRateKey).doubleValue();
    double pixels = static_cast<double>(image->imgWidth()) * image->imgHeight();
    setSpinnerProgress(jobProgress(index, jobs.progressCount.load(), pixels, rate, now - jobs.progressStartTime));
}

bool X::startMultiItemJob(std::vector<std::shared_ptr<DBImage>> const& images, std::weak_ptr<ExportJobCaller> caller,
    MultiItemJob job)
{
    if (caller.expired())
        return false;
    auto& jobs = exportJobs();
    // Refusal is reported synchronously, unlike the delayed notice from endJob.
    if (images.empty() || jobs.multiJobTaken) {
        tellCaller(caller, job.finish, true);
        return false;
    }
    jobs.multiJobTaken = true;
    jobs.multiJobDbImages = images;
    jobs.multiJobCaller = caller;
    jobs.jobCanceled = false;
    {
        std::lock_guard lock(jobs.progressLock);
        jobs.progressDbImage.reset();
        jobs.progressIndex = 0;
    }
    jobs.progressSeenIndex = -1;
    jobs.jobTimer = foundation::Timer::scheduled(kProgressInterval, foundation::Repeats::Yes, [this] { jobProgressUpdate(); });

    std::vector<std::shared_ptr<DBImage>> selected;
    // Null and unselected images are left out of the work and the count. If none remain, the
    // worker goes straight to the end callback.
    for (auto const& image : images) {
        if (image && image->isSelected())
            selected.push_back(image);
    }
    jobs.progressCount = static_cast<int>(selected.size());
    auto state = m_exportJobs;
    foundation::startDetachedThread("export job", 0.5, [this, state, selected, job] {
        bool cancelled = false;
        int k = 0;
        for (auto const& image : selected) {
            // Cancelling takes effect between items; the one in progress is completed first.
            if (state->jobCanceled.load()) {
                cancelled = true;
                break;
            }
            double start = foundation::currentTime();
            std::string rateKey = job.rateKey ? job.rateKey(*image) : std::string();
            {
                std::lock_guard lock(state->progressLock);
                state->progressDbImage = image;
                state->progressIndex = k;
                state->progressRateKey = rateKey;
            }
            // Waiting for this update starts the item's clock before its work begins, rather than
            // at some later timer tick.
            foundation::performOnMainThread([this] { jobProgressUpdate(); }, foundation::Wait::Yes);
            if (job.item)
                job.item(*image, k);
            // The measured time becomes the stored rate for this key, replacing the previous one,
            // so the next item of the same kind is estimated from it. Without a key nothing is
            // learned.
            if (auto rate = learnedRate(foundation::currentTime() - start, image->imgWidth(), image->imgHeight());
                rate && !rateKey.empty()) {
                foundation::performOnMainThread([this, rateKey, value = *rate] { setSetting(foundation::Value(value), rateKey); },
                    foundation::Wait::Yes);
            }
            ++k;
        }
        // Catches a cancel that came during the last item, after the loop's final check.
        cancelled = cancelled || state->jobCanceled.load();
        {
            std::lock_guard lock(state->progressLock);
            // Cleared before the end is posted, so a tick in between does nothing.
            state->progressDbImage.reset();
        }
        foundation::RunLoop::main().post([this, state, job, cancelled] {
            state->jobTimer.invalidate();
            // Only the timer is stopped here. The job's end callback must see to it that endJob is
            // reached, or further multi-item jobs are refused.
            if (job.end)
                job.end(cancelled);
        });
    });
    return true;
}

void X::jobCancelAction()
{
    auto& jobs = exportJobs();
    if (!jobs.multiJobTaken)
        return;
    // The timer stops so that its ticks no longer move the progress; the flag then tells the
    // worker to stop. The slot remains taken until the worker has finished and the job is ended.
    jobs.jobTimer.invalidate();
    jobs.jobCanceled = true;
    startSpinnerWithText(foundation::localizedString("Cancelling...", ""), true, 12, false, false);
}

} // namespace core
