// Popover placement, its drawn frame and the outside layer.
#include "platform/ui/Popover.h"

#include <algorithm>

#include "platform/foundation/Log.h"
#include "platform/foundation/RunLoop.h"
#include "platform/graphics/GraphicsContext.h"
#include "platform/graphics/Path.h"
#include "platform/ui/ViewAnimation.h"
#include "platform/ui/Window.h"

namespace ui {

namespace {

// Every touch on it is outside the popover.
class Backdrop final : public View {
public:
    static std::shared_ptr<Backdrop> make(geometry::Rect frame, std::weak_ptr<PopoverController> owner)
    {
        auto view = adopt(new Backdrop(frame));
        view->m_owner = std::move(owner);
        return view;
    }
    void touchesBegan(TouchSet const&, Event const&) override
    {
        if (auto owner = m_owner.lock())
            owner->touchOutside();
    }
    // Only the start of a touch asks to dismiss; the later phases are swallowed here.
    void touchesMoved(TouchSet const&, Event const&) override { }
    void touchesEnded(TouchSet const&, Event const&) override { }
    void touchesCancelled(TouchSet const&, Event const&) override { }

private:
    explicit Backdrop(geometry::Rect frame)
        : View(frame)
    {
        setBackgroundColor(std::nullopt);
        setOpaque(false);
    }
    // Weak because the controller holds the backdrop; a strong reference back would keep both
    // alive.
    std::weak_ptr<PopoverController> m_owner;
};

// The dark frame with its arrow; the arrow's tip at `tip` (own coordinates) on the side `arrow`.
class PopoverFrame final : public View {
public:
    static std::shared_ptr<PopoverFrame> make(geometry::Rect frame) { return adopt(new PopoverFrame(frame)); }
    unsigned arrow = PopoverArrowDirection::Up;
    // Measured along the arrow's side: an x for Up and Down, a y for Left and Right.
    double tip = 0;

    bool hasCustomDrawing() const override { return true; }
    void drawRect(graphics::GraphicsContext& context, geometry::Rect) override
    {
        auto b = bounds();
        double a = PopoverController::kArrowHeight;
        // The body is the bounds less a 13-point strip on the arrow's side, which only the arrow
        // is drawn into.
        auto body = b;
        if (arrow == PopoverArrowDirection::Up)
            body = { b.x(), b.y() + a, b.width(), b.height() - a };
        else if (arrow == PopoverArrowDirection::Down)
            body = { b.x(), b.y(), b.width(), b.height() - a };
        else if (arrow == PopoverArrowDirection::Left)
            body = { b.x() + a, b.y(), b.width() - a, b.height() };
        else
            body = { b.x(), b.y(), b.width() - a, b.height() };
        graphics::Path shape = graphics::Path::roundedRect(body, 10);
        graphics::Path point;
        switch (arrow) {
        case PopoverArrowDirection::Up:
            // The base lies one point inside the body so the two separately filled shapes overlap.
            // With bounds from y 0 the body starts at 13, the base sits at 14 and the point at 0,
            // and the base is 26 wide.
            point.moveTo({ tip - a, body.minY() + 1 });
            point.lineTo({ tip, b.minY() });
            point.lineTo({ tip + a, body.minY() + 1 });
            break;
        case PopoverArrowDirection::Down:
            point.moveTo({ tip - a, body.maxY() - 1 });
            point.lineTo({ tip, b.maxY() });
            point.lineTo({ tip + a, body.maxY() - 1 });
            break;
        case PopoverArrowDirection::Left:
            point.moveTo({ body.minX() + 1, tip - a });
            point.lineTo({ b.minX(), tip });
            point.lineTo({ body.minX() + 1, tip + a });
            break;
        default:
            point.moveTo({ body.maxX() - 1, tip - a });
            point.lineTo({ b.maxX(), tip });
            point.lineTo({ body.maxX() - 1, tip + a });
            break;
        }
        point.closeSubpath();
        context.setFillColor(graphics::Color::rgb(0.05, 0.08, 0.14, 0.96));
        context.addPath(shape);
        context.fillPath();
        context.addPath(point);
        context.fillPath();
        context.setStrokeColor(graphics::Color::white(1, 0.25));
        context.addPath(graphics::Path::roundedRect(body.insetBy(0.5, 0.5), 10));
        context.strokePath();
    }

private:
    explicit PopoverFrame(geometry::Rect frame)
        : View(frame)
    {
        setBackgroundColor(std::nullopt);
        setOpaque(false);
    }
};

} // namespace

// The constructor is private, which rules out make_shared. Shared ownership is required:
// presenting and dismissing use weak_from_this, and touchOutside uses shared_from_this.
std::shared_ptr<PopoverController> PopoverController::create(std::shared_ptr<ViewController> content)
{
    return std::shared_ptr<PopoverController>(new PopoverController(std::move(content)));
}

PopoverController::PopoverController(std::shared_ptr<ViewController> content)
    : m_content(std::move(content))
{
}

// Takes the views out of the window, but sends no viewDidDisappear and tells the delegate nothing.
PopoverController::~PopoverController() { tearDown(); }

void PopoverController::setContentViewController(std::shared_ptr<ViewController> content)
{
    if (m_visible && m_content && m_content->isViewLoaded())
        m_content->view()->removeFromSuperview();
    m_content = std::move(content);
}

geometry::Size PopoverController::popoverContentSize() const
{
    // Both sides must be positive to count; 400 x 0 gives 320 x 480, not a mix of the two.
    return m_contentSize.width > 0 && m_contentSize.height > 0 ? m_contentSize : geometry::Size { 320, 480 };
}

void PopoverController::presentPopoverFromRect(geometry::Rect rect, View& view, unsigned arrows, bool animated)
{
    foundation::assertMainThread();
    auto* window = view.window();
    if (!window || !m_content) {
        foundation::log("popover: presented from a view outside every window, or without content; not shown");
        return;
    }
    // Clears an earlier showing, even one still fading out. It comes after the checks above, so a
    // refused call leaves the current popover up.
    tearDown();
    if (arrows == 0)
        arrows = PopoverArrowDirection::Any;
    // The frame and backdrop become subviews of the window, so placement is worked out in its
    // coordinates.
    auto target = view.convertRectToView(rect, window);
    auto w = window->bounds();
    auto size = popoverContentSize();
    double a = kArrowHeight, m = kScreenMargin;
    // The default 320 x 480 content gives a frame of 336 x 496 before the arrow's strip is added.
    double fw = size.width + 2 * kBorder, fh = size.height + 2 * kBorder;
    // The inner max keeps the upper bound from falling below the lower, which std::clamp requires;
    // a frame too wide for the window then starts at the margin. In a 768-point window a 336-point
    // frame may start anywhere from 10 to 422.
    auto clampX = [&](double x) { return std::clamp(x, m, std::max(m, w.width() - m - fw)); };
    auto clampY = [&](double y) { return std::clamp(y, m, std::max(m, w.height() - m - fh)); };
    geometry::Rect frame;
    unsigned arrow = 0;
    double below = w.maxY() - m - target.maxY(), above = target.minY() - m;
    double right = w.maxX() - m - target.maxX(), left = target.minX() - m;
    // The arrow names the side of the frame it sits on, so Up means the popover is below the
    // target. The first allowed direction with room wins, in the order Up, Down, Left, Right. In a
    // window 1024 high with the target ending at 500, 514 points are left below, enough for 496 +
    // 13 = 509.
    if ((arrows & PopoverArrowDirection::Up) && below >= fh + a) {
        arrow = PopoverArrowDirection::Up;
        frame = { clampX(target.midX() - fw / 2), target.maxY(), fw, fh + a };
    } else if ((arrows & PopoverArrowDirection::Down) && above >= fh + a) {
        arrow = PopoverArrowDirection::Down;
        frame = { clampX(target.midX() - fw / 2), target.minY() - fh - a, fw, fh + a };
    } else if ((arrows & PopoverArrowDirection::Left) && right >= fw + a) {
        arrow = PopoverArrowDirection::Left;
        frame = { target.maxX(), clampY(target.midY() - fh / 2), fw + a, fh };
    } else if ((arrows & PopoverArrowDirection::Right) && left >= fw + a) {
        arrow = PopoverArrowDirection::Right;
        frame = { target.minX() - fw - a, clampY(target.midY() - fh / 2), fw + a, fh };
    } else {
        // Nowhere it fits whole: below or above, whichever has more room, shortened to fit.
        arrow = below >= above ? PopoverArrowDirection::Up : PopoverArrowDirection::Down;
        // The allowed directions are not consulted here. With 300 points below and 200 above, the
        // arrow takes 13 and the frame's body is cut to 287.
        double room = std::max(0.0, std::max(below, above) - a);
        fh = std::min(fh, room);
        frame = { clampX(target.midX() - fw / 2), arrow == PopoverArrowDirection::Up ? target.maxY() : target.minY() - fh - a, fw,
            fh + a };
    }
    m_arrow = arrow;
    m_backdrop = Backdrop::make(w, weak_from_this());
    auto popover = PopoverFrame::make(frame);
    popover->arrow = arrow;
    bool vertical = arrow == PopoverArrowDirection::Up || arrow == PopoverArrowDirection::Down;
    // The tip is relative to the frame and follows the target even when the frame was pushed
    // sideways, but stays 20 points from either end. For a target centred at 700 and a frame
    // clamped to start at 422, it is 278.
    popover->tip = vertical ? std::clamp(target.midX() - frame.x(), 20.0, frame.width() - 20)
                            : std::clamp(target.midY() - frame.y(), 20.0, frame.height() - 20);
    m_frame = popover;
    // Inset by the border, then moved past the arrow's strip if that is at the top or left, then
    // shortened by the strip. A 336 x 509 frame with the arrow up gives content at (8, 21) of 320
    // x 480, the size asked for.
    geometry::Rect content { kBorder, kBorder, frame.width() - 2 * kBorder, frame.height() - 2 * kBorder };
    if (arrow == PopoverArrowDirection::Up)
        content = content.offsetBy(0, a);
    if (arrow == PopoverArrowDirection::Left)
        content = content.offsetBy(a, 0);
    if (vertical)
        content.size.height -= a;
    else
        content.size.width -= a;
    auto const& contentView = m_content->view();
    contentView->setFrame(content);
    m_content->viewWillAppear(animated);
    m_frame->addSubview(contentView);
    // Added before the frame, so the frame lies above it and touches on the popover do not count
    // as outside.
    window->addSubview(m_backdrop);
    window->addSubview(m_frame);
    m_visible = true;
    if (animated && ViewAnimation::areAnimationsEnabled()) {
        // Set outside the animation, so the fade has a clear frame to start from.
        m_frame->setAlpha(0);
        ViewAnimation::animateWithDuration(kFadeDuration, [&] { m_frame->setAlpha(1); });
    }
    // Sent without waiting for the fade in to end.
    m_content->viewDidAppear(animated);
}

void PopoverController::tearDown()
{
    // Removed only while it still sits in this frame; a content view since moved to another parent
    // is left there.
    if (m_content && m_content->isViewLoaded() && m_frame && m_content->view()->superview() == m_frame.get())
        m_content->view()->removeFromSuperview();
    if (m_frame)
        m_frame->removeFromSuperview();
    if (m_backdrop)
        m_backdrop->removeFromSuperview();
    // The content controller is kept, so the same popover can be presented again.
    m_frame.reset();
    m_backdrop.reset();
    m_visible = false;
}

void PopoverController::dismissPopoverAnimated(bool animated)
{
    foundation::assertMainThread();
    if (!m_visible)
        return;
    // With animations turned off, an animated request also ends at once, and the content is told
    // false.
    if (!animated || !ViewAnimation::areAnimationsEnabled()) {
        tearDown();
        if (m_content)
            m_content->viewDidDisappear(false);
        return;
    }
    // Gone for touches at once; the frame fades, then leaves.
    m_visible = false;
    if (m_backdrop)
        m_backdrop->removeFromSuperview();
    auto frame = m_frame;
    // Weak, so a running fade does not keep the controller alive. The frame is held strongly and
    // compared at the end: if the popover was presented again meanwhile, m_frame is a different
    // view, and this old completion must not tear the new one down.
    std::weak_ptr<PopoverController> weak = weak_from_this();
    ViewAnimation::animateWithDuration(
        kFadeDuration, [&] { frame->setAlpha(0); },
        [weak, frame](bool) {
            auto self = weak.lock();
            if (!self || self->m_frame != frame)
                return;
            self->tearDown();
            if (self->m_content)
                self->m_content->viewDidDisappear(true);
        });
}

void PopoverController::touchOutside()
{
    if (!m_visible)
        return;
    // The delegate may drop the last reference to this controller in either callback; this one
    // keeps it alive until the method returns.
    auto protector = shared_from_this();
    if (m_delegate && !m_delegate->popoverControllerShouldDismissPopover(*this))
        return;
    dismissPopoverAnimated(true);
    // Told once the dismissal has begun: isPopoverVisible is already false, though the frame may
    // still be fading.
    if (m_delegate)
        m_delegate->popoverControllerDidDismissPopover(*this);
}

} // namespace ui
