// Scroll views: a content size and a content offset, which is the bounds origin. Offsets change at
// once or over 0.3 s on the run loop's clock (did-scroll at every frame step). Drags from touches
// move the content with the finger and stop where it lifts (no deceleration); past an edge they
// go only when bouncing, and spring back to the edge on lift.
//
// The end of a programmatic animated scroll is always reported: on the next turn when the offset
// does not move, at once when another scroll interrupts it, else when it arrives.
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
    virtual void scrollViewDidEndScrollingAnimation(ScrollView&) { }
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
    bool bounces() const { return m_bounces; }
    void setBounces(bool value) { m_bounces = value; }
    bool alwaysBounceVertical() const { return m_alwaysBounceVertical; }
    void setAlwaysBounceVertical(bool value) { m_alwaysBounceVertical = value; }
    bool alwaysBounceHorizontal() const { return m_alwaysBounceHorizontal; }
    void setAlwaysBounceHorizontal(bool value) { m_alwaysBounceHorizontal = value; }

    bool isDragging() const { return m_dragging; }
    bool isScrollAnimating() const { return m_animation.has_value(); }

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
    struct Animation {
        geometry::Point from, to;
        double start = 0;
        std::uint64_t call = 0;
    };
    void applyOffset(geometry::Point);
    void stepAnimation();
    bool cancelAnimation();
    void reportInterrupted(bool wasAnimating);
    geometry::Point clamped(geometry::Point) const;
    void endDrag();

    geometry::Size m_contentSize;
    bool m_scrollEnabled = true;
    bool m_bounces = true;
    bool m_alwaysBounceVertical = false;
    bool m_alwaysBounceHorizontal = false;
    bool m_dragging = false;
    std::shared_ptr<Touch> m_dragTouch;
    geometry::Point m_dragLast;
    std::optional<Animation> m_animation;
    std::uint64_t m_pendingEndCall = 0;
    ScrollViewDelegate* m_delegate = nullptr;
};

} // namespace ui
