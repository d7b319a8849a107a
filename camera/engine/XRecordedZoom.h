// The state of X's recorded-zoom family: a render of a video's recorded zoom under way, shown
// over a black view. The export session joins it with the media type that runs it.
#pragma once

#include <atomic>
#include <memory>

#include "core/X.h"
#include "platform/ui/Forward.h"

struct core::X::RecordedZoom {
    std::atomic<bool> waitForExport { false };
    std::atomic<bool> exportCanceled { false };
    std::atomic<float> exportProgress { 0 }; // 0 to 1
    std::shared_ptr<ui::View> blackView;
    std::shared_ptr<ui::View> XRenderZoomCaller;
};
