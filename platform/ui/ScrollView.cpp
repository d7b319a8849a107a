#include "platform/ui/ScrollView.h"

#include <algorithm>
#include <cmath>

#include "platform/foundation/RunLoop.h"

namespace ui {

std::shared_ptr<ScrollView> ScrollView::create(geometry::Rect frame) { return adopt(new ScrollView(frame)); }

ScrollView::ScrollView(geometry::Rect frame)
    : View(frame)
{
    setClipsToBounds(true);
}

ScrollView::~ScrollView()
{
    if (auto* loop = foundation::RunLoop::mainIfInstalled()) {
        if (m_animation)
            loop->cancel(m_animation->call);
        if (m_pendingEndCall)
            loop->cancel(m_pendingEndCall);
    }
}

void ScrollView::setContentSize(geometry::Size size)
{
    m_contentSize = size;
    setNeedsLayout();
}

geometry::Point ScrollView::maximumContentOffset() const
{
    auto b = bounds();
    return { std::max(0.0, m_contentSize.width - b.width()), std::max(0.0, m_contentSize.height - b.height()) };
}

geometry::Point ScrollView::clamped(geometry::Point p) const
{
    auto max = maximumContentOffset();
    return { std::clamp(p.x, 0.0, max.x), std::clamp(p.y, 0.0, max.y) };
}

void ScrollView::keepOffsetWithinContent()
{
    if (m_dragging || m_animation)
        return;
    applyOffset(clamped(contentOffset()));
}

void ScrollView::applyOffset(geometry::Point offset)
{
    auto b = bounds();
    if (b.origin == offset)
        return;
    setBounds({ offset, b.size });
    setNeedsLayout();
    contentOffsetDidChange();
    if (m_delegate)
        m_delegate->scrollViewDidScroll(*this);
}

bool ScrollView::cancelAnimation()
{
    if (!m_animation)
        return false;
    foundation::RunLoop::main().cancel(m_animation->call);
    m_animation.reset();
    return true;
}

void ScrollView::reportInterrupted(bool wasAnimating)
{
    if (wasAnimating && m_delegate)
        m_delegate->scrollViewDidEndScrollingAnimation(*this);
}

void ScrollView::setContentOffset(geometry::Point offset)
{
    // The interrupted scroll ends where this one put the content.
    bool was = cancelAnimation();
    applyOffset(offset);
    reportInterrupted(was);
}

void ScrollView::setContentOffset(geometry::Point offset, bool animated)
{
    if (!animated) {
        setContentOffset(offset);
        return;
    }
    bool was = cancelAnimation();
    auto& loop = foundation::RunLoop::main();
    std::weak_ptr<View> weak = weak_from_this();
    if (offset == contentOffset()) {
        reportInterrupted(was);
        // Nothing moves: the end still comes, on the next turn.
        if (m_pendingEndCall)
            return;
        m_pendingEndCall = loop.performAfterDelay(0, [weak] {
            auto self = std::static_pointer_cast<ScrollView>(weak.lock());
            if (!self)
                return;
            self->m_pendingEndCall = 0;
            if (self->m_delegate)
                self->m_delegate->scrollViewDidEndScrollingAnimation(*self);
        });
        return;
    }
    m_animation = Animation { contentOffset(), offset, loop.clock().now(), 0 };
    m_animation->call = loop.performAfterDelay(kFrameStep, [weak] {
        if (auto self = std::static_pointer_cast<ScrollView>(weak.lock()))
            self->stepAnimation();
    });
    // The new scroll is under way when the old one reports its end.
    reportInterrupted(was);
}

void ScrollView::stepAnimation()
{
    if (!m_animation)
        return;
    auto& loop = foundation::RunLoop::main();
    double t = std::min(1.0, (loop.clock().now() - m_animation->start) / kAnimationDuration);
    // Within a frame step of the end counts as arrived, so rounding never adds a frame.
    if (t > 1.0 - 1e-9 || loop.clock().now() + 1e-9 >= m_animation->start + kAnimationDuration)
        t = 1.0;
    double eased = 1 - (1 - t) * (1 - t);
    auto a = *m_animation;
    geometry::Point at { a.from.x + (a.to.x - a.from.x) * eased, a.from.y + (a.to.y - a.from.y) * eased };
    if (t >= 1.0) {
        m_animation.reset();
        applyOffset(a.to);
        if (m_delegate)
            m_delegate->scrollViewDidEndScrollingAnimation(*this);
        return;
    }
    std::weak_ptr<View> weak = weak_from_this();
    m_animation->call = loop.performAfterDelay(kFrameStep, [weak] {
        if (auto self = std::static_pointer_cast<ScrollView>(weak.lock()))
            self->stepAnimation();
    });
    applyOffset(at);
}

void ScrollView::scrollRectToVisible(geometry::Rect rect, bool animated)
{
    setContentOffset(offsetForVisibleRect(rect), animated);
}

geometry::Point ScrollView::offsetForVisibleRect(geometry::Rect rect) const
{
    auto b = bounds();
    geometry::Point offset = b.origin;
    auto fit = [](double start, double length, double viewStart, double viewLength) {
        if (length >= viewLength || start < viewStart)
            return start;
        if (start + length > viewStart + viewLength)
            return start + length - viewLength;
        return viewStart;
    };
    offset.x = fit(rect.minX(), std::abs(rect.width()), b.x(), b.width());
    offset.y = fit(rect.minY(), std::abs(rect.height()), b.y(), b.height());
    return clamped(offset);
}

void ScrollView::touchesBegan(TouchSet const& touches, Event const& event)
{
    if (!m_scrollEnabled || m_dragTouch || touches.empty()) {
        View::touchesBegan(touches, event);
        return;
    }
    m_dragTouch = touches.front();
    m_dragLast = m_dragTouch->locationInView(nullptr);
}

void ScrollView::touchesMoved(TouchSet const& touches, Event const& event)
{
    if (!m_dragTouch || std::find(touches.begin(), touches.end(), m_dragTouch) == touches.end()) {
        View::touchesMoved(touches, event);
        return;
    }
    auto now = m_dragTouch->locationInView(nullptr);
    double dx = m_dragLast.x - now.x, dy = m_dragLast.y - now.y;
    m_dragLast = now;
    auto b = bounds();
    bool vertical = m_contentSize.height > b.height() || m_alwaysBounceVertical;
    bool horizontal = m_contentSize.width > b.width() || m_alwaysBounceHorizontal;
    if (!vertical)
        dy = 0;
    if (!horizontal)
        dx = 0;
    if (dx == 0 && dy == 0)
        return;
    if (!m_dragging) {
        bool was = cancelAnimation();
        m_dragging = true;
        reportInterrupted(was);
        if (m_delegate)
            m_delegate->scrollViewWillBeginDragging(*this);
    }
    geometry::Point target { b.x() + dx, b.y() + dy };
    if (!m_bounces)
        target = clamped(target);
    applyOffset(target);
}

void ScrollView::endDrag()
{
    m_dragTouch.reset();
    if (!m_dragging)
        return;
    m_dragging = false;
    if (m_delegate)
        m_delegate->scrollViewDidEndDraggingWillDecelerate(*this, false);
    // Past an edge: back to it.
    applyOffset(clamped(contentOffset()));
}

void ScrollView::touchesEnded(TouchSet const& touches, Event const& event)
{
    if (!m_dragTouch || std::find(touches.begin(), touches.end(), m_dragTouch) == touches.end()) {
        View::touchesEnded(touches, event);
        return;
    }
    endDrag();
}

void ScrollView::touchesCancelled(TouchSet const& touches, Event const& event)
{
    if (!m_dragTouch || std::find(touches.begin(), touches.end(), m_dragTouch) == touches.end()) {
        View::touchesCancelled(touches, event);
        return;
    }
    endDrag();
}

} // namespace ui
