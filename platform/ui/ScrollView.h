// Scroll views: a content size and a content offset, which is the bounds origin. Offsets change at
// once or over 0.3 s on the run loop's clock (did-scroll at every frame step). Drags from touches
// move the content with the finger and stop where it lifts (no deceleration); past an edge they
// go only when bouncing, and spring back to the edge on lift. With paging on, a drag settles on
// the nearest page boundary (a page is the bounds size), animated, did-scroll at every step and
// did-end-decelerating at the end.
//
// A touch that begins in a scroll view whose scrolling is off goes up to the nearest enclosing
// scroll view that scrolls; the view it began in still gets its own touch calls, and is told the
// touch is cancelled once the enclosing view starts to drag it. Content touches are never delayed.
//
// Zooming: the delegate's view for zooming is scaled by the zoom scale (within the minimum and
// the maximum) and the content size follows it. Two touches on the view pinch: the scale follows
// their distance about their midpoint; with zoom bouncing on a pinch may pass the limits and
// springs back to them on release. A layout pass runs after every zoom step.
//
// The end of a programmatic animated scroll is always reported: on the next turn when the offset
// does not move, at once when another scroll interrupts it, else when it arrives. An animated
// zoom (setZoomScale, zoomToRect) and every pinch end with did-end-zooming.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "platform/ui/View.h"

namespace ui {

class ScrollView;

class ScrollViewDelegate {
public:
    virtual ~ScrollViewDelegate() = default;
    virtual void scrollViewDidScroll(ScrollView&) { }
    virtual void scrollViewWillBeginDragging(ScrollView&) { }
    virtual void scrollViewDidEndDraggingWillDecelerate(ScrollView&, bool /*decelerate*/) { }
    virtual void scrollViewDidEndDecelerating(ScrollView&) { }
    virtual void scrollViewDidEndScrollingAnimation(ScrollView&) { }
    // The subview scaled by zooming; null (the default) means the view does not zoom.
    virtual View* viewForZoomingInScrollView(ScrollView&) { return nullptr; }
    virtual void scrollViewWillBeginZooming(ScrollView&, View* /*view*/) { }
    virtual void scrollViewDidZoom(ScrollView&) { }
    virtual void scrollViewDidEndZooming(ScrollView&, View* /*view*/, double /*scale*/) { }
};

class ScrollView : public View {
public:
    static constexpr double kAnimationDuration = 0.3;
    static constexpr double kFrameStep = 1.0 / 60;

    static std::shared_ptr<ScrollView> create(geometry::Rect frame = {});
    ~ScrollView() override;

    geometry::Size contentSize() const { return m_contentSize; }
    void setContentSize(geometry::Size);
    geometry::Point contentOffset() const { return bounds().origin; }
    void setContentOffset(geometry::Point);
    void setContentOffset(geometry::Point, bool animated);
    // The least move that brings the rectangle (content coordinates) into view, within the content.
    void scrollRectToVisible(geometry::Rect, bool animated);
    // Where scrollRectToVisible would put the offset.
    geometry::Point offsetForVisibleRect(geometry::Rect) const;
    // The offset range: 0 up to content minus bounds (never below 0).
    geometry::Point maximumContentOffset() const;

    bool isScrollEnabled() const { return m_scrollEnabled; }
    void setScrollEnabled(bool value) { m_scrollEnabled = value; }
    bool isPagingEnabled() const { return m_pagingEnabled; }
    void setPagingEnabled(bool value) { m_pagingEnabled = value; }
    bool bounces() const { return m_bounces; }
    void setBounces(bool value) { m_bounces = value; }
    bool alwaysBounceVertical() const { return m_alwaysBounceVertical; }
    void setAlwaysBounceVertical(bool value) { m_alwaysBounceVertical = value; }
    bool alwaysBounceHorizontal() const { return m_alwaysBounceHorizontal; }
    void setAlwaysBounceHorizontal(bool value) { m_alwaysBounceHorizontal = value; }
    // Kept for the callers that set them: touches are never delayed, indicators never drawn, and
    // a drag does not decelerate.
    bool delaysContentTouches() const { return m_delaysContentTouches; }
    void setDelaysContentTouches(bool value) { m_delaysContentTouches = value; }
    bool showsHorizontalScrollIndicator() const { return m_showsHorizontalIndicator; }
    void setShowsHorizontalScrollIndicator(bool value) { m_showsHorizontalIndicator = value; }
    bool showsVerticalScrollIndicator() const { return m_showsVerticalIndicator; }
    void setShowsVerticalScrollIndicator(bool value) { m_showsVerticalIndicator = value; }
    double decelerationRate() const { return m_decelerationRate; }
    void setDecelerationRate(double value) { m_decelerationRate = value; }
    static constexpr double kDecelerationRateNormal = 0.998;
    static constexpr double kDecelerationRateFast = 0.99;

    bool isDragging() const { return m_dragging; }
    bool isScrollAnimating() const { return m_animation.has_value(); }
    bool isDecelerating() const { return m_animation && m_animation->kind == AnimationKind::Settle; }

    // -- Zooming. --
    double zoomScale() const { return m_zoomScale; }
    // Clamped to the limits; kept so the centre of the view stays on the same content point.
    void setZoomScale(double scale);
    void setZoomScale(double scale, bool animated);
    // Scales so the rectangle (the zoom view's coordinates) fills the bounds, within the limits,
    // and centres it.
    void zoomToRect(geometry::Rect, bool animated);
    double minimumZoomScale() const { return m_minimumZoomScale; }
    void setMinimumZoomScale(double value) { m_minimumZoomScale = value; }
    double maximumZoomScale() const { return m_maximumZoomScale; }
    void setMaximumZoomScale(double value) { m_maximumZoomScale = value; }
    bool bouncesZoom() const { return m_bouncesZoom; }
    void setBouncesZoom(bool value) { m_bouncesZoom = value; }
    bool isZooming() const { return m_pinch.has_value(); }
    bool isZoomBouncing() const { return m_animation && m_animation->kind == AnimationKind::Zoom && m_animation->bounce; }

    // Not retained: the owner outlives the view or clears it.
    ScrollViewDelegate* delegate() const { return m_delegate; }
    void setDelegate(ScrollViewDelegate* delegate) { m_delegate = delegate; }

    void touchesBegan(TouchSet const&, Event const&) override;
    void touchesMoved(TouchSet const&, Event const&) override;
    void touchesEnded(TouchSet const&, Event const&) override;
    void touchesCancelled(TouchSet const&, Event const&) override;

protected:
    explicit ScrollView(geometry::Rect frame);
    // A content that shrank below the offset takes the offset back to its end (not while a
    // finger or an animation moves it).
    void keepOffsetWithinContent();
    // After every change of the offset; subclasses lay their content out again.
    virtual void contentOffsetDidChange() { }

private:
    enum class AnimationKind { Scroll, Settle, Zoom };
    struct Animation {
        AnimationKind kind = AnimationKind::Scroll;
        geometry::Point from, to;
        double fromZoom = 1, toZoom = 1;
        bool bounce = false;
        double start = 0;
        std::uint64_t call = 0;
    };
    struct Pinch {
        std::shared_ptr<Touch> first, second;
        double startDistance = 0;
        double startScale = 1;
        geometry::Point contentPoint; // under the midpoint, in the zoom view's own coordinates
        bool began = false;
    };
    void applyOffset(geometry::Point);
    void startAnimation(Animation);
    void scheduleStep();
    void stepAnimation();
    bool cancelAnimation();
    void reportEnd(Animation const&);
    void reportInterrupted(std::optional<Animation> const& was);
    geometry::Point clamped(geometry::Point) const;
    void endDrag();
    View* zoomView();
    void applyZoom(double scale, geometry::Point offset, bool clampOffset);
    double clampedZoom(double scale) const;
    geometry::Point offsetKeepingCentre(double scale) const;
    void movePinch();
    void endPinch();
    void forgetTouch(std::shared_ptr<Touch> const&);
    static double distance(geometry::Point a, geometry::Point b);

    geometry::Size m_contentSize;
    bool m_scrollEnabled = true;
    bool m_pagingEnabled = false;
    bool m_bounces = true;
    bool m_alwaysBounceVertical = false;
    bool m_alwaysBounceHorizontal = false;
    bool m_delaysContentTouches = true;
    bool m_showsHorizontalIndicator = true;
    bool m_showsVerticalIndicator = true;
    double m_decelerationRate = kDecelerationRateNormal;
    bool m_dragging = false;
    std::shared_ptr<Touch> m_dragTouch;
    geometry::Point m_dragLast;
    bool m_cancellingInner = false;
    TouchSet m_ownTouches; // touches on this view that a pinch may use
    std::optional<Pinch> m_pinch;
    double m_zoomScale = 1;
    double m_minimumZoomScale = 1;
    double m_maximumZoomScale = 1;
    bool m_bouncesZoom = true;
    std::optional<Animation> m_animation;
    std::uint64_t m_pendingEndCall = 0;
    ScrollViewDelegate* m_delegate = nullptr;
};

} // namespace ui
