// The volume view: a view whose presence in a window, visible, keeps the system's volume overlay
// from showing on a button press (SystemVolume). It draws nothing of its own; apps that only want
// the overlay hidden place it off screen. The views made are counted for tests.
#pragma once

#include "platform/ui/View.h"

namespace ui {

class VolumeView : public View {
public:
    static std::shared_ptr<VolumeView> create(geometry::Rect frame = {});
    ~VolumeView() override;

    // Whether any volume view lies in a window and neither it nor a superview is hidden.
    static bool anyShownInWindow();
    static int liveCountForTesting();

protected:
    explicit VolumeView(geometry::Rect frame);
};

} // namespace ui
