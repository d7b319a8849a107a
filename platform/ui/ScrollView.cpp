/*
 * Scrolls content by moving the origin of the view's own bounds and zooms it by transforming the
 * view its delegate names. Touches, direct offset or scale calls, and timed animation steps all
 * end in applyOffset, which tells the delegate about a move. One animation, one drag touch and one
 * pinch are held at a time, and the methods consult this shared state to decide who may move the
 * content. Code that interrupts an animation copies it, cancels it and then reports its end from
 * the copy. Delegate calls can re-enter the view, so several steps update the state before calling
 * out or check it again afterwards.
 */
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
    // The main loop may already be gone when the view dies, so it is asked for without assuming it
    // exists. Zero in m_pendingEndCall means nothing is waiting.
    if (auto* loop = foundation::RunLoop::mainIfInstalled()) {
        if (m_animation)
            loop->cancel(m_animation->call);
        if (m_pendingEndCall)
            loop->cancel(m_pendingEndCall);
    }
}

void ScrollView::setContentSize(geometry::Size size)
{
    // Only a layout is requested here: the offset stays put even if the new size is smaller.
    m_contentSize = size;
    setNeedsLayout();
}

geometry::Point ScrollView::maximumContentOffset() const
{
    auto b = bounds();
    // A 320 x 1000 content in a 320 x 480 view gives { 0, 520 }. Content smaller than the view
    // gives 0, not a negative limit, which also keeps the range valid for std::clamp.
    return { std::max(0.0, m_contentSize.width - b.width()), std::max(0.0, m_contentSize.height - b.height()) };
}

geometry::Point ScrollView::clamped(geometry::Point p) const
{
    auto max = maximumContentOffset();
    return { std::clamp(p.x, 0.0, max.x), std::clamp(p.y, 0.0, max.y) };
}

void ScrollView::keepOffsetWithinContent()
{
    // A drag, animation or pinch may hold the offset outside the limits for a while; clamping then
    // would fight it.
    if (m_dragging || m_animation || m_pinch)
        return;
    applyOffset(clamped(contentOffset()));
}

void ScrollView::applyOffset(geometry::Point offset)
{
    auto b = bounds();
    // An unchanged offset asks for no layout and sends no scroll callback.
    if (b.origin == offset)
        return;
    setBounds({ offset, b.size });
    setNeedsLayout();
    contentOffsetDidChange();
    if (m_delegate)
        m_delegate->scrollViewDidScroll(*this);
}

// Reports nothing to the delegate and discards the animation, so a caller that has to report the
// end copies m_animation first.
bool ScrollView::cancelAnimation()
{
    if (!m_animation)
        return false;
    foundation::RunLoop::main().cancel(m_animation->call);
    m_animation.reset();
    return true;
}

void ScrollView::reportEnd(Animation const& a)
{
    if (!m_delegate)
        return;
    switch (a.kind) {
    case AnimationKind::Scroll:
        m_delegate->scrollViewDidEndScrollingAnimation(*this);
        break;
    case AnimationKind::Settle:
        m_delegate->scrollViewDidEndDecelerating(*this);
        break;
    case AnimationKind::Zoom:
        // The scale passed is the current one, so an interrupted zoom reports where it stopped,
        // not where it was heading.
        m_delegate->scrollViewDidEndZooming(*this, zoomView(), m_zoomScale);
        break;
    }
}

void ScrollView::reportInterrupted(std::optional<Animation> const& was)
{
    if (was)
        reportEnd(*was);
}

void ScrollView::setContentOffset(geometry::Point offset)
{
    // The interrupted scroll ends where this one put the content.
    auto was = m_animation;
    cancelAnimation();
    applyOffset(offset);
    reportInterrupted(was);
}

void ScrollView::setContentOffset(geometry::Point offset, bool animated)
{
    if (!animated) {
        setContentOffset(offset);
        return;
    }
    auto was = m_animation;
    cancelAnimation();
    auto& loop = foundation::RunLoop::main();
    std::weak_ptr<View> weak = weak_from_this();
    if (offset == contentOffset()) {
        reportInterrupted(was);
        // Nothing moves: the end still comes, on the next turn.
        if (m_pendingEndCall)
            return;
        // The callback waits for the loop so that it arrives after this call has returned. While
        // one is pending the check above returns early, so two such requests in one turn produce
        // one callback.
        m_pendingEndCall = loop.performAfterDelay(0, [weak] {
            auto self = std::static_pointer_cast<ScrollView>(weak.lock());
            if (!self)
                return;
            // Cleared before the delegate is told, so a request made from inside the callback can
            // queue another.
            self->m_pendingEndCall = 0;
            if (self->m_delegate)
                self->m_delegate->scrollViewDidEndScrollingAnimation(*self);
        });
        return;
    }
    startAnimation({ AnimationKind::Scroll, contentOffset(), offset, m_zoomScale, m_zoomScale, false, 0, 0 });
    // The new scroll is under way when the old one reports its end.
    reportInterrupted(was);
}

void ScrollView::startAnimation(Animation animation)
{
    animation.start = foundation::RunLoop::main().clock().now();
    // Overwrites whatever was stored without cancelling its scheduled call, so an earlier
    // animation has to be stopped beforehand.
    m_animation = animation;
    scheduleStep();
}

void ScrollView::scheduleStep()
{
    // A weak pointer keeps a scheduled step from prolonging the view's life. Each call runs one
    // step, and stepAnimation asks for the next.
    std::weak_ptr<View> weak = weak_from_this();
    m_animation->call = foundation::RunLoop::main().performAfterDelay(kFrameStep, [weak] {
        if (auto self = std::static_pointer_cast<ScrollView>(weak.lock()))
            self->stepAnimation();
    });
}

void ScrollView::stepAnimation()
{
    if (!m_animation)
        return;
    auto& loop = foundation::RunLoop::main();
    // Progress comes from the clock, not from a count of steps, so a late step jumps ahead and the
    // duration holds.
    double t = std::min(1.0, (loop.clock().now() - m_animation->start) / kAnimationDuration);
    // Within a frame step of the end counts as arrived, so rounding never adds a frame.
    if (t > 1.0 - 1e-9 || loop.clock().now() + 1e-9 >= m_animation->start + kAnimationDuration)
        t = 1.0;
    // Fast at first, then slowing: halfway through the time, 1 - 0.5 * 0.5 = 0.75 of the distance
    // is covered.
    double eased = 1 - (1 - t) * (1 - t);
    // A copy, because m_animation may be reset below or replaced by a delegate callback while its
    // values are still needed.
    auto a = *m_animation;
    geometry::Point at { a.from.x + (a.to.x - a.from.x) * eased, a.from.y + (a.to.y - a.from.y) * eased };
    if (t >= 1.0)
        at = a.to;
    bool zoom = a.kind == AnimationKind::Zoom;
    // The next step is scheduled, or the animation cleared, before the content moves. A delegate
    // that cancels or starts an animation during the move then has its change left standing.
    if (t < 1.0)
        scheduleStep();
    else
        m_animation.reset();
    if (zoom)
        applyZoom(t >= 1.0 ? a.toZoom : a.fromZoom + (a.toZoom - a.fromZoom) * eased, at, true);
    else
        applyOffset(at);
    if (t >= 1.0)
        reportEnd(a);
}

void ScrollView::scrollRectToVisible(geometry::Rect rect, bool animated)
{
    setContentOffset(offsetForVisibleRect(rect), animated);
}

geometry::Point ScrollView::offsetForVisibleRect(geometry::Rect rect) const
{
    auto b = bounds();
    geometry::Point offset = b.origin;
    // Finds the smallest move along one axis. In a view showing 0 to 480, an item at 600 of length
    // 50 gives 650 - 480 = 170, while one at 100 leaves the offset alone. An item at least as long
    // as the view is aligned by its start.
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

// -- Zooming. -------------------------------------------------------------------------------------

View* ScrollView::zoomView() { return m_delegate ? m_delegate->viewForZoomingInScrollView(*this) : nullptr; }

double ScrollView::clampedZoom(double scale) const
{
    // A maximum below the minimum is raised to it, since std::clamp needs an ordered range. NaN
    // and infinite scales fall back to the minimum.
    double low = m_minimumZoomScale, high = std::max(m_minimumZoomScale, m_maximumZoomScale);
    if (!std::isfinite(scale))
        return low;
    return std::clamp(scale, low, high);
}

// Scales the content coordinate at the middle of the view, then steps back half a view. From scale
// 1 to 2 with width 320 and offset 0, x becomes 160 * 2 - 160 = 160. The result may lie outside
// the content, so clamping is left to the callers.
geometry::Point ScrollView::offsetKeepingCentre(double scale) const
{
    auto b = bounds();
    double k = m_zoomScale > 0 ? scale / m_zoomScale : 1;
    return { (b.x() + b.width() / 2) * k - b.width() / 2, (b.y() + b.height() / 2) * k - b.height() / 2 };
}

void ScrollView::applyZoom(double scale, geometry::Point offset, bool clampOffset)
{
    m_zoomScale = scale;
    if (auto* view = zoomView()) {
        // The bounds size does not include the transform, so repeated zooms start from the
        // unscaled size and do not compound.
        auto size = view->bounds().size;
        view->setTransform(geometry::AffineTransform::makeScale(scale, scale));
        geometry::Size scaled { size.width * scale, size.height * scale };
        // Keeps the scaled view's top left corner at the content origin: a 100 x 100 view at scale
        // 2, centred on { 100, 100 }, covers 0 to 200.
        view->setCenter({ scaled.width / 2, scaled.height / 2 });
        // Must precede the offset below, because clamped() reads this size. Without a zoom view
        // the old content size stays.
        m_contentSize = scaled;
    }
    applyOffset(clampOffset ? clamped(offset) : offset);
    setNeedsLayout();
    // Layout is brought up to date now, so the delegate's zoom callback sees the content in its
    // new place.
    layoutIfNeeded();
    if (m_delegate)
        m_delegate->scrollViewDidZoom(*this);
}

void ScrollView::setZoomScale(double scale) { setZoomScale(scale, false); }

void ScrollView::setZoomScale(double scale, bool animated)
{
    scale = clampedZoom(scale);
    auto was = m_animation;
    cancelAnimation();
    reportInterrupted(was);
    // Computed after the interrupted animation has been reported, as the delegate may have moved
    // the content in that callback.
    auto target = offsetKeepingCentre(scale);
    if (!animated) {
        applyZoom(scale, target, true);
        return;
    }
    // The target goes in unclamped, since the content size still belongs to the old scale; each
    // step clamps against the size at its own scale.
    startAnimation({ AnimationKind::Zoom, contentOffset(), target, m_zoomScale, scale, false, 0, 0 });
}

void ScrollView::zoomToRect(geometry::Rect rect, bool animated)
{
    auto b = bounds();
    double w = std::abs(rect.width()), h = std::abs(rect.height());
    // The smaller ratio lets the whole rect fit: 160 x 120 in a 320 x 480 view gives min(2, 4) =
    // 2. A rect with no area asks for the maximum scale.
    double scale = clampedZoom(w > 0 && h > 0 ? std::min(b.width() / w, b.height() / h) : m_maximumZoomScale);
    auto* view = zoomView();
    // The size the content will have at the new scale. The offset is clamped against it here
    // because m_contentSize changes only once the zoom is applied.
    geometry::Size content = view ? geometry::Size { view->bounds().width() * scale, view->bounds().height() * scale }
                                  : m_contentSize;
    auto c = rect.center();
    geometry::Point offset { c.x * scale - b.width() / 2, c.y * scale - b.height() / 2 };
    offset.x = std::clamp(offset.x, 0.0, std::max(0.0, content.width - b.width()));
    offset.y = std::clamp(offset.y, 0.0, std::max(0.0, content.height - b.height()));
    auto was = m_animation;
    cancelAnimation();
    reportInterrupted(was);
    if (!animated) {
        applyZoom(scale, offset, false);
        return;
    }
    startAnimation({ AnimationKind::Zoom, contentOffset(), offset, m_zoomScale, scale, false, 0, 0 });
}

double ScrollView::distance(geometry::Point a, geometry::Point b) { return std::hypot(a.x - b.x, a.y - b.y); }

void ScrollView::movePinch()
{
    auto& p = *m_pinch;
    auto* view = zoomView();
    if (!view)
        return;
    auto a = p.first->locationInView(this), b = p.second->locationInView(this);
    double d = distance(a, b);
    if (p.startDistance <= 0 || d <= 0)
        return;
    // Always measured from the start of the pinch, so errors do not build up: fingers going from
    // 100 to 150 apart turn a starting scale of 1 into 1.5.
    double raw = p.startScale * d / p.startDistance;
    if (raw == m_zoomScale)
        return;
    // The zoom begins with the first change of scale, so two resting fingers cause neither a begin
    // nor an end callback.
    if (!p.began) {
        p.began = true;
        if (m_delegate)
            m_delegate->scrollViewWillBeginZooming(*this, view);
        // The delegate may have switched the zoom view or ended the pinch during the callback, so
        // both are checked again.
        view = zoomView();
        if (!view || !m_pinch)
            return;
    }
    double low = m_minimumZoomScale, high = std::max(m_minimumZoomScale, m_maximumZoomScale);
    double scale = raw;
    // With a maximum of 4, a raw scale of 9 gives 4 * sqrt(2.25) = 6; with a minimum of 1, a raw
    // 0.25 gives 0.5. endPinch brings either back to the limit.
    if (!m_bouncesZoom)
        scale = clampedZoom(raw);
    else if (raw > high) // past a limit the scale follows the fingers more and more slowly
        scale = high * std::sqrt(raw / high);
    else if (raw < low)
        scale = low * std::sqrt(raw / low);
    // The content point that was under the midpoint stays under it.
    auto bounds = this->bounds();
    // Locations in this view include the scroll offset, so the bounds origin is taken off to get
    // the distance from the visible corner. Content point 100 at scale 2 with the midpoint 160
    // from that corner needs offset 200 - 160 = 40.
    geometry::Point mid { (a.x + b.x) / 2 - bounds.x(), (a.y + b.y) / 2 - bounds.y() };
    geometry::Point offset { p.contentPoint.x * scale - mid.x, p.contentPoint.y * scale - mid.y };
    auto size = view->bounds().size;
    offset.x = std::clamp(offset.x, 0.0, std::max(0.0, size.width * scale - bounds.width()));
    offset.y = std::clamp(offset.y, 0.0, std::max(0.0, size.height * scale - bounds.height()));
    applyZoom(scale, offset, false);
}

void ScrollView::endPinch()
{
    bool began = m_pinch && m_pinch->began;
    // Cleared before any callback, so the delegate finds the pinch over. The flag was read first
    // because it goes with it.
    m_pinch.reset();
    if (!began)
        return;
    double target = clampedZoom(m_zoomScale);
    if (target != m_zoomScale) {
        // Back to the limit it passed, then the end.
        startAnimation(
            { AnimationKind::Zoom, contentOffset(), clamped(offsetKeepingCentre(target)), m_zoomScale, target, true, 0, 0 });
        return;
    }
    if (m_delegate)
        m_delegate->scrollViewDidEndZooming(*this, zoomView(), m_zoomScale);
}

// Losing either finger ends the pinch. The other stays in m_ownTouches, so a new second finger can
// start another pinch with it.
void ScrollView::forgetTouch(std::shared_ptr<Touch> const& touch)
{
    std::erase(m_ownTouches, touch);
    if (m_pinch && (m_pinch->first == touch || m_pinch->second == touch))
        endPinch();
}

// -- Touches. -------------------------------------------------------------------------------------

void ScrollView::touchesBegan(TouchSet const& touches, Event const& event)
{
    bool zooms = zoomView() && (m_maximumZoomScale > m_minimumZoomScale || m_bouncesZoom);
    if (zooms) {
        // A touch already recorded is not added twice; otherwise one finger could count as both
        // halves of a pinch.
        for (auto const& t : touches)
            if (std::find(m_ownTouches.begin(), m_ownTouches.end(), t) == m_ownTouches.end())
                m_ownTouches.push_back(t);
        if (!m_pinch && m_ownTouches.size() >= 2) {
            Pinch p;
            p.first = m_ownTouches[0];
            p.second = m_ownTouches[1];
            auto a = p.first->locationInView(this), b = p.second->locationInView(this);
            p.startDistance = distance(a, b);
            p.startScale = m_zoomScale;
            // In the zoom view's unscaled coordinates, as offsets count them.
            auto origin = zoomView()->frame().origin;
            // Dividing by the current scale undoes the zoom: a midpoint 200 from the view's origin
            // at scale 2 is content point 100.
            p.contentPoint = { ((a.x + b.x) / 2 - origin.x) / m_zoomScale, ((a.y + b.y) / 2 - origin.y) / m_zoomScale };
            auto was = m_animation;
            cancelAnimation();
            reportInterrupted(was);
            // A drag of the first finger gives way to the pinch.
            if (m_dragTouch) {
                m_dragTouch.reset();
                m_dragging = false;
            }
            m_pinch = p;
            return;
        }
    }
    if (m_pinch)
        return;
    if (!m_scrollEnabled || m_dragTouch || touches.empty()) {
        View::touchesBegan(touches, event);
        return;
    }
    // Only a candidate so far: the drag starts with the first move along an axis that can scroll,
    // so a tap stays a tap.
    m_dragTouch = touches.front();
    // Not taken in this view's coordinates, which shift as the drag changes the offset and would
    // distort the next difference.
    m_dragLast = m_dragTouch->locationInView(nullptr);
}

void ScrollView::touchesMoved(TouchSet const& touches, Event const& event)
{
    if (m_pinch && std::any_of(touches.begin(), touches.end(), [&](auto const& t) {
            return t == m_pinch->first || t == m_pinch->second;
        })) {
        movePinch();
        return;
    }
    if (!m_dragTouch || std::find(touches.begin(), touches.end(), m_dragTouch) == touches.end()) {
        View::touchesMoved(touches, event);
        return;
    }
    auto now = m_dragTouch->locationInView(nullptr);
    // Last minus current, because content follows the finger: moving up by 10 raises the vertical
    // offset by 10.
    double dx = m_dragLast.x - now.x, dy = m_dragLast.y - now.y;
    m_dragLast = now;
    auto b = bounds();
    // An axis moves only if the content exceeds the view there or bouncing is forced; otherwise
    // its movement is dropped.
    bool vertical = m_contentSize.height > b.height() || m_alwaysBounceVertical;
    bool horizontal = m_contentSize.width > b.width() || m_alwaysBounceHorizontal;
    if (!vertical)
        dy = 0;
    if (!horizontal)
        dx = 0;
    if (dx == 0 && dy == 0)
        return;
    if (!m_dragging) {
        auto was = m_animation;
        cancelAnimation();
        m_dragging = true;
        reportInterrupted(was);
        // The view the touch began in lets it go: it is a drag now, not a tap.
        if (auto* inner = m_dragTouch->view(); inner && inner != this && inner->isDescendantOfView(this)) {
            // Holds the inner view alive through its own cancel handler, which might remove it
            // from the tree.
            auto keep = inner->shared_from_this();
            // The cancellation can climb back to this view, where it would end the drag that has
            // just begun; the flag makes touchesCancelled ignore it.
            m_cancellingInner = true;
            inner->touchesCancelled({ m_dragTouch }, event);
            m_cancellingInner = false;
        }
        if (m_delegate)
            m_delegate->scrollViewWillBeginDragging(*this);
        // A callback may have ended the drag, in which case the content must not move.
        if (!m_dragTouch)
            return;
    }
    geometry::Point target { b.x() + dx, b.y() + dy };
    if (!m_bounces)
        target = clamped(target);
    applyOffset(target);
}

void ScrollView::endDrag()
{
    m_dragTouch.reset();
    // The touch never became a drag, so there is no end to report.
    if (!m_dragging)
        return;
    m_dragging = false;
    auto b = bounds();
    geometry::Point target = clamped(contentOffset());
    if (m_pagingEnabled && b.width() > 0 && b.height() > 0) {
        auto max = maximumContentOffset();
        // Rounds to the nearest page: offset 200 in a 320 wide view is 0.625 pages, so it settles
        // at 320. The clamp stops a last, partial page at the content's end.
        target = { std::clamp(std::round(b.x() / b.width()) * b.width(), 0.0, max.x),
            std::clamp(std::round(b.y() / b.height()) * b.height(), 0.0, max.y) };
        bool settles = target != contentOffset();
        if (m_delegate)
            m_delegate->scrollViewDidEndDraggingWillDecelerate(*this, settles);
        // An animation the delegate started in the callback above takes precedence over settling.
        if (settles && !m_animation)
            startAnimation({ AnimationKind::Settle, contentOffset(), target, m_zoomScale, m_zoomScale, false, 0, 0 });
        return;
    }
    if (m_delegate)
        m_delegate->scrollViewDidEndDraggingWillDecelerate(*this, false);
    // Past an edge: back to it.
    applyOffset(clamped(contentOffset()));
}

void ScrollView::touchesEnded(TouchSet const& touches, Event const& event)
{
    bool pinched = false;
    for (auto const& t : touches) {
        // Tested before forgetTouch, which may clear m_pinch. One pinch finger in the set is
        // enough to keep the whole event from the drag and the superclass.
        if (m_pinch && (t == m_pinch->first || t == m_pinch->second))
            pinched = true;
        forgetTouch(t);
    }
    if (pinched)
        return;
    if (!m_dragTouch || std::find(touches.begin(), touches.end(), m_dragTouch) == touches.end()) {
        View::touchesEnded(touches, event);
        return;
    }
    endDrag();
}

void ScrollView::touchesCancelled(TouchSet const& touches, Event const& event)
{
    // Our own word to the inner view, coming back up.
    if (m_cancellingInner)
        return;
    bool pinched = false;
    for (auto const& t : touches) {
        if (m_pinch && (t == m_pinch->first || t == m_pinch->second))
            pinched = true;
        forgetTouch(t);
    }
    if (pinched)
        return;
    if (!m_dragTouch || std::find(touches.begin(), touches.end(), m_dragTouch) == touches.end()) {
        View::touchesCancelled(touches, event);
        return;
    }
    // A cancelled drag finishes like a lifted finger, including page settling and the return from
    // past an edge.
    endDrag();
}

} // namespace ui
