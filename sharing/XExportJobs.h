// The state of X's export-job and e-mail families: the two slots with their callers, the
// rendering hand-off, the multi-item worker's progress and the composer being prepared.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/X.h"
#include "platform/foundation/RunLoop.h"

namespace mail {
class MailComposeViewController;
class MailComposeViewControllerDelegate;
}

struct core::X::ExportJobs {
    // Single slot: a single e-mail or a single album save.
    std::shared_ptr<core::persistence::DBImage> singleJobDbImage;
    std::weak_ptr<ExportJobCaller> singleJobCaller;
    // Multi slot: e-mail, clipboard or album; taken while `multiJobTaken`.
    bool multiJobTaken = false;
    std::vector<std::shared_ptr<core::persistence::DBImage>> multiJobDbImages;
    std::weak_ptr<ExportJobCaller> multiJobCaller;

    // The step after a rendering, and the job that asked for it.
    std::function<void()> jobAfterRendering;
    JobSlot renderingSlot = JobSlot::Single;
    JobFinish renderingFinish = JobFinish::EmailSending;

    // Progress of the multi-item job. The worker publishes the record and its index together
    // under the lock; the update on main reads them together.
    foundation::Timer jobTimer;
    std::atomic<bool> jobCanceled { false };
    std::mutex progressLock;
    std::shared_ptr<core::persistence::DBImage> progressDbImage;
    int progressIndex = 0;
    std::string progressRateKey;
    int progressSeenIndex = -1;
    std::atomic<int> progressCount { 0 };
    double progressStartTime = 0;
    std::string progressSeenRateKey;

    // E-mail: the composer each slot's job is preparing, those on screen with their job's slot,
    // and the delegate that answers for X.
    std::shared_ptr<mail::MailComposeViewController> mailComposer[2];
    std::vector<std::pair<std::shared_ptr<mail::MailComposeViewController>, JobSlot>> shownComposers;
    std::shared_ptr<mail::MailComposeViewControllerDelegate> mailDelegate;
    // Bytes read by the worker, attached on main.
    struct PreparedAttachment {
        std::vector<std::uint8_t> bytes;
        std::string fileName;
    };
    std::vector<PreparedAttachment> preparedAttachments;

    VideoZoomRendering rendering;
    // The Twitter flow's continuations of a rendering it owns (set by that flow).
    std::function<void()> renderingDidFinishOKTwitter;
    std::function<void()> renderingDidFinishFailedTwitter;
    std::function<void()> startBackgroundTask;
    std::function<void()> finishBackgroundTask;
};
