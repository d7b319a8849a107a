// X's e-mail family: one shot (a photograph turned upright, or a video exported at medium
// quality), or several photographs prepared on a worker; the composer's results in the overlay.
#include <cstdio>

#include "core/persistence/DBImage.h"
#include "platform/foundation/AppPaths.h"
#include "platform/foundation/Files.h"
#include "platform/foundation/LocalizedStrings.h"
#include "platform/foundation/Log.h"
#include "platform/mail/MailComposer.h"
#include "platform/media/Asset.h"
#include "platform/media/ExportSession.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/ViewController.h"
#include "sharing/XExportJobs.h"

namespace core {

using persistence::DBImage;

namespace {

// Prepares photographs or a video for the mail composer and ends the job when the composer reports
// back. A single item passes through emailImage, an optional rendering, then steps 3 and 4;
// several go through the multi-item worker and emailImagesEnd. Both paths keep the unfinished
// composer in mailComposer under their slot until presentMailComposer moves it to shownComposers.
// The delegate's answer then leads to finishEmailJob, which finds the slot by the composer and
// frees it. The caller is held weakly and hears EmailSending on success, failure and refusal
// alike, provided it still exists and answers to it.
constexpr double kFinishDelay = 0.1;
constexpr double kContinueDelay = 0.01;
// Durations up to and including this count as a photograph, so 0 or 0.01 takes the image path.
constexpr double kVideoDurationThreshold = 0.01;

std::string preparingText() { return foundation::localizedString("Preparing to send E-mail", ""); }

void showAlert(std::string const& messageKey)
{
    ui::AlertView::create("", foundation::localizedString(messageKey, messageKey), foundation::localizedString("OK", "OK"))
        ->show();
}

// Answers the composer for X.
class ComposerDelegate final : public mail::MailComposeViewControllerDelegate {
public:
    explicit ComposerDelegate(X& x)
        : m_x(x)
    {
    }
    void mailComposeControllerDidFinishWithResult(mail::MailComposeViewController& composer, mail::MailComposeResult result,
        std::optional<foundation::Error> const& error) override;

private:
    // A plain reference: the X must outlive this delegate, which the shared job state keeps and
    // reuses for later composers.
    X& m_x;
};

} // namespace

ui::ViewController* X::mailComposerForTesting() const
{
    // The last entry is the composer shown most recently, whichever slot it belongs to.
    return m_exportJobs && !m_exportJobs->shownComposers.empty() ? m_exportJobs->shownComposers.back().first.get() : nullptr;
}

ui::ViewController* X::mailComposerForTesting(JobSlot slot) const
{
    if (!m_exportJobs)
        return nullptr;
    for (auto const& [composer, shownSlot] : m_exportJobs->shownComposers) {
        if (shownSlot == slot)
            return composer.get();
    }
    return nullptr;
}

namespace {
// Indexes ExportJobs::mailComposer. The preparing code writes 0 and 1 directly, so the two must
// agree.
int slotIndex(X::JobSlot slot) { return slot == X::JobSlot::Single ? 0 : 1; }
}

// The composer on screen, presented from the root view controller.
void X::presentMailComposer(JobSlot slot)
{
    auto& jobs = exportJobs();
    // Ownership leaves the slot here, so a second call for the same slot finds nothing and
    // returns.
    auto composer = std::move(jobs.mailComposer[slotIndex(slot)]);
    jobs.mailComposer[slotIndex(slot)].reset();
    if (!composer)
        return;
    // Recorded before it is presented, because finishEmailJob needs this entry to learn which slot
    // to end. The entry also keeps the composer alive until then.
    jobs.shownComposers.emplace_back(composer, slot);
    ui::ViewController* presenter = getRootViewController();
    // Over whatever the root already shows.
    while (presenter && presenter->modalViewController())
        presenter = presenter->modalViewController();
    if (presenter)
        presenter->presentModalViewController(composer, true);
    else
        foundation::log("E-mail: no root view controller to present the composer from");
}

void X::emailImage(std::shared_ptr<DBImage> const& image, std::weak_ptr<ExportJobCaller> caller)
{
    if (caller.expired())
        return;
    auto& jobs = exportJobs();
    // With the slot occupied or no image, the new caller is told at once and the running job keeps
    // its own image and caller.
    if (jobs.singleJobDbImage || !image) {
        if (auto target = caller.lock(); target && target->answersJobFinish(JobFinish::EmailSending))
            target->jobDidFinish(JobFinish::EmailSending);
        return;
    }
    // A non-null image is what marks the single slot as taken; endJob clears it.
    jobs.singleJobDbImage = image;
    jobs.singleJobCaller = std::move(caller);
    bool video = image->imgVideoDuration() > kVideoDurationThreshold;
    // Rendering is used only when both hooks are set and the first asks for it. The next step
    // waits in jobAfterRendering: renderingDidFinishOK runs it, while renderingDidFinishFailed
    // ends the job with the slot and finish noted here.
    if (video && jobs.rendering.needsRendering && jobs.rendering.render && jobs.rendering.needsRendering(*image)) {
        jobs.jobAfterRendering = [this] { emailImageStep3(); };
        jobs.renderingSlot = JobSlot::Single;
        jobs.renderingFinish = JobFinish::EmailSending;
        jobs.rendering.render(image);
        return;
    }
    foundation::RunLoop::main().performAfterDelay(kContinueDelay, [this] { emailImageStep3(); });
}

void X::emailImageStep3()
{
    startSpinnerWithText(preparingText(), true);
    // The short delay returns to the run loop, giving the spinner a chance to appear before step 4
    // occupies the main thread.
    foundation::RunLoop::main().performAfterDelay(kContinueDelay, [this] { emailImageStep4(); });
}

void X::emailImageStep4()
{
    auto& jobs = exportJobs();
    // A local owner keeps the image alive through this step. It is empty if the job ended while
    // the step was waiting, and then nothing is left to do.
    auto image = jobs.singleJobDbImage;
    if (!image)
        return;
    auto composer = mail::MailComposeViewController::create();
    if (!composer) {
        showAlert("Please configure your email account.");
        stopSpinner();
        // No composer was stored or shown, so no delegate will answer; the job has to be ended
        // here.
        endJob(JobSlot::Single, JobFinish::EmailSending);
        return;
    }
    if (!jobs.mailDelegate)
        jobs.mailDelegate = std::make_shared<ComposerDelegate>(*this);
    composer->setMailComposeDelegate(jobs.mailDelegate);
    composer->setMessageBody("\n", false);
    jobs.mailComposer[0] = composer;
    // The file is turned upright before its bytes are read, so the attachment carries the
    // corrected image.
    fixOriginalImageOrientation(*image);
    std::string path = getPathToOriginalImageWithDBImage(*image);

    if (image->imgVideoDuration() <= kVideoDurationThreshold) {
        // Unreadable bytes do not stop the job: the composer still appears, without an attachment.
        auto bytes = loadImageDataWithDBImage(*image);
        if (bytes)
            composer->addAttachmentData(std::move(*bytes), "image/jpeg", "Photo.jpg");
        else
            foundation::log("E-mail: cannot read \"" + path + "\"; the message goes without it");
        composer->setSubject("");
        presentMailComposer(JobSlot::Single);
        stopSpinnerSmooth(1.0f);
        return;
    }

    std::string exportPath = foundation::AppPaths::shared().temporaryDirectory() + "export.mov";
    // The name is the same for each export. A leftover file would make the size check below pass
    // for a movie this export never wrote.
    if (foundation::fileExists(exportPath))
        (void)foundation::removeItem(exportPath);
    // Shared by the failures after the composer was stored: it drops that composer so it cannot be
    // presented, tells the user, and frees the slot.
    auto failVideo = [this](std::string const& why) {
        foundation::log("E-mail: the video could not be prepared: " + why);
        exportJobs().mailComposer[0].reset();
        showAlert("The video could not be prepared for sending.");
        stopSpinner();
        endJob(JobSlot::Single, JobFinish::EmailSending);
    };
    auto asset = media::Asset::open(path);
    if (!asset.has_value()) {
        failVideo(asset.error().message);
        return;
    }
    auto session = media::ExportSession::create(asset.value(), media::ExportPreset::MediumQuality);
    session->setOutputPath(exportPath);
    session->setOutputFileType(media::ExportFileType::QuickTimeMovie);
    session->setShouldOptimizeForNetworkUse(false);
    if (jobs.startBackgroundTask)
        jobs.startBackgroundTask();
    // The callbacks share ownership of the job state, so it lasts as long as the export does. X
    // itself is captured as a plain pointer.
    auto state = m_exportJobs;
    session->exportAsynchronously([this, state, session, exportPath, failVideo] {
        auto status = session->status();
        // The outcome is handled on the main run loop, where the composer, spinner and job slots
        // are used.
        foundation::RunLoop::main().post([this, state, status, exportPath, failVideo] {
            // Called before the outcome is examined, so success and failure both close the
            // background task.
            if (state->finishBackgroundTask)
                state->finishBackgroundTask();
            auto size = foundation::fileSize(exportPath);
            // A composer without its movie would send an empty message.
            if (status != media::ExportStatus::Completed || !size.has_value() || size.value() == 0) {
                // Two different failures arrive here: an export that did not complete, and one
                // that completed but left a missing or empty file.
                failVideo(status == media::ExportStatus::Completed ? "nothing was written" : "the export did not complete");
                return;
            }
            // An empty slot means there is no longer a composer to attach the movie to.
            auto& composer = state->mailComposer[0];
            if (!composer)
                return;
            composer->addAttachmentFile(exportPath, "video/quicktime", "Video.mov");
            composer->setSubject("");
            presentMailComposer(JobSlot::Single);
            stopSpinnerSmooth(1.0f);
        });
    });
}

void X::emailImages(std::vector<std::shared_ptr<DBImage>> const& images, std::weak_ptr<ExportJobCaller> caller)
{
    if (caller.expired())
        return;
    auto& jobs = exportJobs();
    // An empty list or a running multi-item job is refused immediately, without touching that
    // job's state.
    if (images.empty() || jobs.multiJobTaken) {
        if (auto target = caller.lock(); target && target->answersJobFinish(JobFinish::EmailSending))
            target->jobDidFinish(JobFinish::EmailSending);
        return;
    }
    auto composer = mail::MailComposeViewController::create();
    if (!composer) {
        showAlert("Please configure your email account.");
        // The slot has not been taken yet, so endJob would not know this caller; it is told
        // directly, after the same delay endJob uses.
        foundation::RunLoop::main().performAfterDelay(kFinishDelay, [caller] {
            if (auto target = caller.lock(); target && target->answersJobFinish(JobFinish::EmailSending))
                target->jobDidFinish(JobFinish::EmailSending);
        });
        return;
    }
    // Reset before the spinner shows, so it does not open with the previous job's progress.
    setSpinnerProgress(0);
    startSpinnerWithText(preparingText(), true, 12, true);
    if (!jobs.mailDelegate)
        jobs.mailDelegate = std::make_shared<ComposerDelegate>(*this);
    composer->setMailComposeDelegate(jobs.mailDelegate);
    composer->setSubject("");
    jobs.mailComposer[1] = composer;
    // Attachments left from an earlier job would otherwise join this message.
    jobs.preparedAttachments.clear();

    MultiItemJob job;
    job.finish = JobFinish::EmailSending;
    // Asked before the item is processed, so it reflects the orientation before fixing. Times for
    // the two cases are learned under separate keys and do not distort each other's estimate.
    job.rateKey = [](DBImage const& image) {
        return std::string(image.imgFixedOrientation() == 1 ? "prepareImageQuickTimePer1MPix" : "prepareImageTimePer1MPix");
    };
    auto state = m_exportJobs;
    // Runs on the worker thread, once for each selected image, with k counting from 0.
    job.item = [this, state](DBImage& image, int k) {
        fixOriginalImageOrientation(image);
        auto bytes = loadImageDataWithDBImage(image);
        if (!bytes) {
            foundation::log("E-mail: cannot read \"" + getPathToOriginalImageWithDBImage(image) + "\"; it is left out");
            return;
        }
        char name[32];
        // Names follow the position, not the number attached: if the second of three cannot be
        // read, the message carries Photo0.jpg and Photo2.jpg.
        std::snprintf(name, sizeof name, "Photo%d.jpg", k);
        // The worker only reads; main attaches at the end.
        foundation::performOnMainThread(
            [state, attachment = ExportJobs::PreparedAttachment { std::move(*bytes), name }]() mutable {
                state->preparedAttachments.push_back(std::move(attachment));
            },
            foundation::Wait::Yes);
    };
    job.end = [this](bool cancelled) { emailImagesEnd(cancelled); };
    // Takes the slot and starts the worker; the composer stored above waits in slot 1 until
    // emailImagesEnd.
    startMultiItemJob(images, caller, std::move(job));
}

void X::emailImagesEnd(bool)
{
    auto& jobs = exportJobs();
    stopSpinnerSmooth(1.0f);
    auto& composer = jobs.mailComposer[1];
    if (!composer)
        return;
    // Runs on main after the worker's last item, so nothing appends to the list while it is
    // emptied into the composer.
    for (auto& attachment : jobs.preparedAttachments)
        composer->addAttachmentData(std::move(attachment.bytes), "image/jpeg", attachment.fileName);
    jobs.preparedAttachments.clear();
    composer->setMessageBody("\n", false);
    presentMailComposer(JobSlot::Multi);
}

namespace {

void ComposerDelegate::mailComposeControllerDidFinishWithResult(mail::MailComposeViewController& composer,
    mail::MailComposeResult result, std::optional<foundation::Error> const&)
{
    X& x = m_x;
    std::string text;
    // A negative hold means no message was chosen, as with a result outside the cases below; the
    // spinner is then just faded out.
    double hold = -1;
    switch (result) {
    case mail::MailComposeResult::Failed:
        text = "Problem with sending E-mail!\nPlease check your mail settings.";
        hold = 2.5;
        break;
    case mail::MailComposeResult::Sent:
        text = "E-mail is being sent";
        hold = 2.0;
        break;
    case mail::MailComposeResult::Cancelled:
    case mail::MailComposeResult::Saved:
        text = "E-mail Sending was canceled";
        hold = 1.0;
        break;
    }
    if (hold >= 0) {
        x.startSpinnerWithText(foundation::localizedString(text, text), false);
        // The message stays up for the hold time, 2.5 seconds after a failure for instance, while
        // dismissal and the end of the job go ahead without waiting.
        foundation::RunLoop::main().performAfterDelay(hold, [&x] { x.stopSpinnerSmooth(1.0f); });
    } else {
        x.stopSpinnerSmooth(1.0f);
    }
    if (auto* presenter = composer.parentViewController())
        presenter->dismissModalViewControllerAnimated(true);
    // Comes last because it erases the shownComposers entry, which may be the composer's last
    // owner.
    x.finishEmailJob(composer);
}

} // namespace

void X::finishEmailJob(ui::ViewController const& composer)
{
    auto& jobs = exportJobs();
    for (auto it = jobs.shownComposers.begin(); it != jobs.shownComposers.end(); ++it) {
        // Matched by address; a composer that is not in the list ends no job.
        if (it->first.get() == &composer) {
            // The slot is copied out first, since erasing invalidates the iterator.
            JobSlot slot = it->second;
            jobs.shownComposers.erase(it);
            // Only the slot this composer's job took: the other slot may hold a job of its own.
            endJob(slot, JobFinish::EmailSending);
            return;
        }
    }
}

} // namespace core
