// View controllers: a lazily loaded view and the interface orientation with its rotation.
//
// A device-orientation change to 1..4 asks shouldAutorotateToInterfaceOrientation (0, 5 and 6
// never rotate). An allowed turn runs in this order:
//   1. willRotateToInterfaceOrientation(new, kRotationDuration)
//   2. the view turns: transform and swapped bounds about the window's centre (autoresizing
//      applies to its subviews); the window stays portrait
//   3. interfaceOrientation() changes
//   4. didRotateFromInterfaceOrientation(old)
//
// Appearance: addViewToWindow and presentModalViewController send viewWillAppear and
// viewDidAppear. A memory warning (Application::receiveMemoryWarning) reaches every controller
// whose view is loaded; the base releases a view that lies in no window and sends viewDidUnload,
// and the next view() loads it again.
#pragma once

#include <memory>
#include <string>

#include "platform/ui/DeviceOrientation.h"
#include "platform/ui/View.h"

namespace ui {
class NavigationController;
class Window;
}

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

    // The title a navigation bar shows for this controller.
    std::string const& title() const { return m_title; }
    void setTitle(std::string);
    // The stack that holds this controller; null when none does.
    NavigationController* navigationController() const { return m_navigationController; }

    // Asks for a turn to the device orientation `o`; returns whether it turned.
    bool rotateToDeviceOrientation(Orientation o);
    // forceRotate: asks again for the current device orientation.
    bool attemptRotationToDeviceOrientation();

    // Adds the view (loaded now) to the window, filling it, then viewWillAppear and viewDidAppear.
    void addViewToWindow(Window&, bool animated = false);

    // The modal controller's view covers the presenter's window (the key window when the
    // presenter's view is in none); its appearance calls follow. Dismissing takes it away.
    void presentModalViewController(std::shared_ptr<ViewController>, bool animated);
    void dismissModalViewControllerAnimated(bool animated);
    ViewController* modalViewController() const { return m_modalViewController.get(); }
    ViewController* parentViewController() const { return m_parentViewController; }

    // Every controller with a loaded view hears it (main thread).
    static void sendMemoryWarningToAll();

    // Override points.
    virtual void viewWillAppear(bool animated) { (void)animated; }
    virtual void viewDidAppear(bool animated) { (void)animated; }
    virtual void viewDidDisappear(bool animated) { (void)animated; }
    // The base unloads a view outside every window (then viewDidUnload); call up.
    virtual void didReceiveMemoryWarning();
    // After the view was released by a memory warning; the base does nothing.
    virtual void viewDidUnload() { }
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
    std::shared_ptr<ViewController> m_modalViewController;
    ViewController* m_parentViewController = nullptr; // the presenter, while presented
    friend class NavigationController;
    NavigationController* m_navigationController = nullptr; // cleared by the stack when it lets go
    std::string m_title;
};

// The rotation of a root view for an interface orientation (1 none, 2 half a turn, 3 a quarter
// clockwise, 4 a quarter anticlockwise).
geometry::AffineTransform transformForInterfaceOrientation(Orientation);

} // namespace ui
