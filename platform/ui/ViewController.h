// View controllers: a lazily loaded view and the interface orientation with its rotation.
//
// A device-orientation change to 1..4 asks shouldAutorotateToInterfaceOrientation (0, 5 and 6
// never rotate). An allowed turn runs in this order:
//   1. willRotateToInterfaceOrientation(new, kRotationDuration)
//   2. the view turns: transform and swapped bounds about the window's centre (autoresizing
//      applies to its subviews); the window stays portrait
//   3. interfaceOrientation() changes
//   4. didRotateFromInterfaceOrientation(old)
#pragma once

#include <memory>

#include "platform/ui/DeviceOrientation.h"
#include "platform/ui/View.h"

namespace ui {

class ViewController : public std::enable_shared_from_this<ViewController> {
public:
    static constexpr double kRotationDuration = 0.3; // seconds

    static std::shared_ptr<ViewController> create();
    virtual ~ViewController() = default;
    ViewController(ViewController const&) = delete;
    ViewController& operator=(ViewController const&) = delete;

    // Loads the view on first use (loadView, then viewDidLoad).
    std::shared_ptr<View> const& view();
    bool isViewLoaded() const { return m_view != nullptr; }
    void setView(std::shared_ptr<View>);

    Orientation interfaceOrientation() const { return m_interfaceOrientation; }

    // Asks for a turn to the device orientation `o`; returns whether it turned.
    bool rotateToDeviceOrientation(Orientation o);
    // forceRotate: asks again for the current device orientation.
    bool attemptRotationToDeviceOrientation();

    // Override points.
    // Makes the view; the base makes a plain view the size of the main screen.
    virtual void loadView();
    // After the view was loaded; the base does nothing.
    virtual void viewDidLoad() { }
    // The base allows portrait only.
    virtual bool shouldAutorotateToInterfaceOrientation(Orientation o) { return o == Orientation::Portrait; }
    virtual void willRotateToInterfaceOrientation(Orientation, double duration) { (void)duration; }
    virtual void didRotateFromInterfaceOrientation(Orientation) { }

protected:
    ViewController() = default;

private:
    void turnView(Orientation);

    std::shared_ptr<View> m_view;
    Orientation m_interfaceOrientation = Orientation::Portrait;
};

// The rotation of a root view for an interface orientation (1 none, 2 half a turn, 3 a quarter
// clockwise, 4 a quarter anticlockwise).
geometry::AffineTransform transformForInterfaceOrientation(Orientation);

} // namespace ui
