// The state of X's recorded-zoom family: a render of a video's recorded zoom under way, shown
// over a black view, its export session, the 0.3 s monitor of its progress and who to tell.
#pragma once

#include <atomic>
#include <functional>
#include <memory>

#include "core/X.h"
#include "platform/foundation/RunLoop.h"
#include "platform/media/ExportSession.h"
#include "platform/ui/Forward.h"

struct core::X::RecordedZoom {
    std::atomic<bool> waitForExport { false };
    std::atomic<bool> exportCanceled { false };
    std::atomic<float> exportProgress { 0 }; // 0 to 1
    std::shared_ptr<ui::View> blackView;
    std::weak_ptr<RenderingCaller> XRenderZoomCaller;

    // Main thread only. Set from the start of a render until its report is scheduled, so a
    // second one is refused.
    bool rendering = false;
    std::shared_ptr<core::persistence::DBImage> video;
    std::shared_ptr<media::ExportSession> exportSession;
    foundation::Timer monitor;
    std::function<void(int)> frameObserverForTesting;
};
