// The window's root view controller: which interface orientations are allowed, the device
// orientation passed on to the camera screen, and every interface rotation handed on to the
// screens, the sharers and the progress overlay, in a fixed order. Orientation codes are the
// platform's 1 to 4; face up, face down and unknown are ignored.
#pragma once

#include <memory>

#include "platform/ui/ViewController.h"

namespace app {

class CameraAppDelegate;

class RootViewController final : public ui::ViewController {
public:
    static constexpr int kSupportedInterfaceOrientations = 30; // portrait, upside down, both landscapes

    // The delegate outlives its root view controller.
    static std::shared_ptr<RootViewController> create(CameraAppDelegate& delegate);

    // The question of systems before 6: records the orientation asked about.
    bool shouldAutorotateToInterfaceOrientation(ui::Orientation) override;
    // The questions of system 6 and later.
    int supportedInterfaceOrientations() const { return kSupportedInterfaceOrientations; }
    bool shouldAutorotate() const { return true; }

    // Device-orientation tracking for a camera screen that does not turn with the interface.
    void didRotate();
    void willRotateToInterfaceOrientation(ui::Orientation, double duration) override;
    void didRotateFromInterfaceOrientation(ui::Orientation) override;
    // Makes the platform ask the rotation questions again; the orientation is not used.
    void forceRotate(int orientation);
    void forceRotate() { forceRotate(m_realOrientation); }

    int realOrientation() const { return m_realOrientation; }
    void setRealOrientation(int orientation) { m_realOrientation = orientation; }
    int lastOrientation() const { return m_lastOrientation; }

private:
    explicit RootViewController(CameraAppDelegate& delegate)
        : m_delegate(delegate)
    {
    }

    CameraAppDelegate& m_delegate;
    int m_lastOrientation = 0; // 0 until the first didRotate
    int m_realOrientation = 1;
};

} // namespace app
