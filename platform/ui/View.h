// Views: a rectangle in its superview with its own coordinates (bounds), drawn through its layer,
// owning its subviews (in z-order, last on top). Geometry lives in the layer: the view's centre is
// the layer's position and its transform turns about the centre.
//
// Layout: setNeedsLayout() marks a view; layoutSubviews() then runs in a layout pass at the end of
// the loop turn (a zero-delay call) or in layoutIfNeeded() (the renderer calls it first), never
// inside a setter. Every new view is marked, so each gets one first pass. Changes a view makes to
// itself inside its own layoutSubviews do not mark it again.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/animation/Layer.h"
#include "platform/geometry/AffineTransform.h"
#include "platform/geometry/Geometry.h"
#include "platform/graphics/Color.h"
#include "platform/graphics/Forward.h"
#include "platform/ui/Forward.h"
#include "platform/ui/Touch.h"

namespace ui {

// Autoresizing mask bits, applied when the superview's bounds size changes.
namespace Autoresizing {
enum : unsigned {
    None = 0,
    FlexibleLeftMargin = 1 << 0,
    FlexibleWidth = 1 << 1,
    FlexibleRightMargin = 1 << 2,
    FlexibleTopMargin = 1 << 3,
    FlexibleHeight = 1 << 4,
    FlexibleBottomMargin = 1 << 5,
    FlexibleMargins = FlexibleLeftMargin | FlexibleRightMargin | FlexibleTopMargin | FlexibleBottomMargin,
};
}

class View : public std::enable_shared_from_this<View> {
public:
    static std::shared_ptr<View> create(geometry::Rect frame = {});
    virtual ~View();
    View(View const&) = delete;
    View& operator=(View const&) = delete;

    // Under a non-identity transform the frame is the bounding box of the transformed bounds;
    // setting it keeps the transform and sets centre and bounds size to match.
    geometry::Rect frame() const;
    void setFrame(geometry::Rect);
    geometry::Rect bounds() const;
    void setBounds(geometry::Rect);
    geometry::Point center() const;
    void setCenter(geometry::Point);
    geometry::AffineTransform transform() const;
    void setTransform(geometry::AffineTransform const&);

    double alpha() const;
    void setAlpha(double);
    bool isHidden() const;
    void setHidden(bool);
    bool isOpaque() const { return m_opaque; }
    void setOpaque(bool);
    std::optional<graphics::Color> backgroundColor() const;
    virtual void setBackgroundColor(std::optional<graphics::Color>);
    bool clipsToBounds() const;
    void setClipsToBounds(bool);
    bool isUserInteractionEnabled() const { return m_userInteractionEnabled; }
    void setUserInteractionEnabled(bool);
    unsigned autoresizingMask() const { return m_autoresizingMask; }
    void setAutoresizingMask(unsigned);
    bool autoresizesSubviews() const { return m_autoresizesSubviews; }
    void setAutoresizesSubviews(bool);
    double contentScaleFactor() const { return m_contentScaleFactor; }
    void setContentScaleFactor(double);

    int tag() const { return m_tag; }
    void setTag(int);
    // This view or the first descendant (depth first, in subview order) with the tag.
    View* viewWithTag(int);

    std::string const& name() const { return m_name; }
    void setName(std::string name) { m_name = std::move(name); }
    // The first descendant (not this view) of type T with the name; an empty name matches any.
    template <typename T = View>
    T* findDescendant(std::string_view name);

    animation::Layer& layer() const { return *m_layer; }
    std::shared_ptr<animation::Layer> const& sharedLayer() const { return m_layer; }

    std::vector<std::shared_ptr<View>> const& subviews() const { return m_subviews; }
    View* superview() const { return m_superview; }
    Window* window() const;
    // A view added elsewhere leaves its old superview first; adding a view to itself or to one
    // of its descendants does nothing.
    void addSubview(std::shared_ptr<View>);
    void insertSubview(std::shared_ptr<View>, std::size_t index);
    void insertSubviewAbove(std::shared_ptr<View>, View const* sibling);
    void insertSubviewBelow(std::shared_ptr<View>, View const* sibling);
    void removeFromSuperview();
    void bringSubviewToFront(View const*);
    void sendSubviewToBack(View const*);
    // Whether this view is `other` or lies inside it at any depth.
    bool isDescendantOfView(View const* other) const;
    // When this view was last put into its superview or brought to its front, on one
    // process-wide count (0 after being sent to the back). Parts that a control draws itself
    // take a number on the same count, so the renderer knows which subviews came after them.
    std::uint64_t stackingOrder() const { return m_stackingOrder; }
    static std::uint64_t nextStackingOrder();

    void setNeedsLayout();
    bool needsLayout() const { return m_needsLayout; }
    // Runs layoutSubviews on this view when marked, then on every marked descendant (top down).
    void layoutIfNeeded();
    // Runs the layout pass of every marked view now (the end-of-turn pass does the same).
    static void layoutPendingViews();
    void setNeedsDisplay();
    bool needsDisplay() const { return m_needsDisplay; }
    void clearNeedsDisplay() { m_needsDisplay = false; }

    // Hit testing skips hidden views, views with alpha below 0.01, views without user interaction
    // and points outside the bounds; subviews are asked from the top down.
    virtual bool pointInside(geometry::Point, Event const*) const;
    virtual View* hitTest(geometry::Point, Event const*);

    // Between this view's coordinates and another's (null: the window, or the root of the tree).
    geometry::Point convertPointToView(geometry::Point, View const*) const;
    geometry::Point convertPointFromView(geometry::Point, View const*) const;
    geometry::Rect convertRectToView(geometry::Rect, View const*) const;
    geometry::Rect convertRectFromView(geometry::Rect, View const*) const;

    // Touch handling; the defaults pass the touches on to the superview.
    virtual void touchesBegan(TouchSet const&, Event const&);
    virtual void touchesMoved(TouchSet const&, Event const&);
    virtual void touchesEnded(TouchSet const&, Event const&);
    virtual void touchesCancelled(TouchSet const&, Event const&);

    // Override points.
    // Called in a layout pass for a marked view; the base does nothing, so calling up is optional.
    virtual void layoutSubviews() { }
    // Called by the renderer with the context set up in this view's coordinates; the base draws
    // nothing. hasCustomDrawing() tells the renderer to call it.
    virtual void drawRect(graphics::GraphicsContext&, geometry::Rect) { }
    virtual bool hasCustomDrawing() const { return false; }
    // After the superview changed (null when removed).
    virtual void didMoveToSuperview() { }
    virtual bool isWindow() const { return false; }

    // The frame a size change of the superview from `oldSize` gives this view (the autoresizing
    // rule: a change is shared among the flexible parts of an axis in proportion to their sizes).
    static geometry::Rect autoresizedFrame(geometry::Rect frame, unsigned mask, geometry::Size oldSize, geometry::Size newSize);

    std::size_t layoutCountForTesting() const { return m_layoutCount; }

protected:
    explicit View(geometry::Rect frame);
    // The layer-class hook: a view of another layer class (a GL view's) passes its backing
    // layer here; null gives a plain layer.
    View(geometry::Rect frame, std::shared_ptr<animation::Layer> backingLayer);
    // Every factory passes its new view through here: it gets its first layout pass.
    template <typename T>
    static std::shared_ptr<T> adopt(T* view)
    {
        std::shared_ptr<T> shared(view);
        shared->scheduleLayoutPass();
        return shared;
    }

private:
    void scheduleLayoutPass();
    void insertAt(std::shared_ptr<View>, std::size_t index);
    void detachFromSuperview();
    void boundsSizeChanged(geometry::Size oldSize);
    // This view's coordinates to its superview's, and back.
    geometry::Point toSuperview(geometry::Point) const;
    geometry::Point fromSuperview(geometry::Point) const;
    View const* root() const;

    std::shared_ptr<animation::Layer> m_layer;
    std::vector<std::shared_ptr<View>> m_subviews;
    View* m_superview = nullptr; // cleared by the superview when it lets go
    std::string m_name;
    int m_tag = 0;
    bool m_opaque = true;
    bool m_userInteractionEnabled = true;
    unsigned m_autoresizingMask = Autoresizing::None;
    bool m_autoresizesSubviews = true;
    double m_contentScaleFactor = 1;
    bool m_needsLayout = true;
    bool m_needsDisplay = true;
    bool m_inLayoutSubviews = false;
    std::size_t m_layoutCount = 0;
    std::uint64_t m_stackingOrder = 0;
};

template <typename T>
T* View::findDescendant(std::string_view name)
{
    for (auto const& child : m_subviews) {
        if (auto* typed = dynamic_cast<T*>(child.get()); typed && (name.empty() || child->name() == name))
            return typed;
        if (auto* found = child->findDescendant<T>(name))
            return found;
    }
    return nullptr;
}

} // namespace ui
