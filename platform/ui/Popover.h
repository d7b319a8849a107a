// Popovers: a view controller's view in a dark rounded frame with an arrow pointing at a rect of
// a view, over a clear layer across the window that takes every touch outside the frame. Such a
// touch asks the delegate whether to dismiss (yes unless it says no); a dismissal from it tells
// the delegate afterwards, a dismissal from code does not.
//
// Placement: below the rect with the arrow up when the content fits there, else above with the
// arrow down, else beside it; always within the window, 10 points from its edges where it can.
#pragma once

#include <memory>

#include "platform/ui/ViewController.h"

namespace ui {

class PopoverController;

class PopoverControllerDelegate {
public:
    virtual ~PopoverControllerDelegate() = default;
    virtual bool popoverControllerShouldDismissPopover(PopoverController&) { return true; }
    virtual void popoverControllerDidDismissPopover(PopoverController&) { }
};

namespace PopoverArrowDirection {
enum : unsigned { Up = 1, Down = 2, Left = 4, Right = 8, Any = 15 };
}

class PopoverController : public std::enable_shared_from_this<PopoverController> {
public:
    static constexpr double kBorder = 8; // frame around the content
    static constexpr double kArrowHeight = 13;
    static constexpr double kScreenMargin = 10;
    static constexpr double kFadeDuration = 0.2;

    static std::shared_ptr<PopoverController> create(std::shared_ptr<ViewController> content);
    ~PopoverController();
    PopoverController(PopoverController const&) = delete;
    PopoverController& operator=(PopoverController const&) = delete;

    std::shared_ptr<ViewController> const& contentViewController() const { return m_content; }
    void setContentViewController(std::shared_ptr<ViewController>);
    // Unset (zero): 320 x 480, as the platform's.
    geometry::Size popoverContentSize() const;
    void setPopoverContentSize(geometry::Size size) { m_contentSize = size; }

    // Not retained.
    PopoverControllerDelegate* delegate() const { return m_delegate; }
    void setDelegate(PopoverControllerDelegate* delegate) { m_delegate = delegate; }

    // `rect` in the coordinates of `view`, which must lie in a window (else nothing shows).
    void presentPopoverFromRect(geometry::Rect rect, View& view, unsigned arrowDirections, bool animated);
    void dismissPopoverAnimated(bool animated);
    bool isPopoverVisible() const { return m_visible; }
    // Where the arrow points from: the direction it was drawn with, 0 while hidden.
    unsigned popoverArrowDirection() const { return m_visible ? m_arrow : 0; }

    // The frame (in window coordinates) and the layer that takes the outside touches.
    View* frameViewForTesting() const { return m_frame.get(); }
    View* backdropForTesting() const { return m_backdrop.get(); }

    // From the backdrop.
    void touchOutside();

private:
    explicit PopoverController(std::shared_ptr<ViewController>);
    void tearDown();

    std::shared_ptr<ViewController> m_content;
    geometry::Size m_contentSize;
    PopoverControllerDelegate* m_delegate = nullptr;
    std::shared_ptr<View> m_backdrop;
    std::shared_ptr<View> m_frame;
    bool m_visible = false;
    unsigned m_arrow = 0;
};

} // namespace ui
