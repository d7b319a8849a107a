// Views: geometry through the layer, the subview tree, autoresizing, the layout pass, hit testing
// and coordinate conversion.
#include "platform/ui/View.h"

#include <algorithm>
#include <cmath>

#include "platform/foundation/RunLoop.h"
#include "platform/ui/ViewAnimation.h"
#include "platform/ui/Window.h"

namespace ui {

// Keeps a tree of views in which a superview owns its subviews and a subview points back with a
// raw pointer, while geometry and looks are stored in the layer. The setters for position, bounds,
// transform and opacity let ViewAnimation note the old value before they change the layer. A new
// bounds size autoresizes the subviews and marks the view, and marked views are laid out later
// from the root of their tree down. Hit testing and point conversion both step between
// neighbouring coordinate systems with toSuperview() and fromSuperview().
std::shared_ptr<View> View::create(geometry::Rect frame) { return adopt(new View(frame)); }

View::View(geometry::Rect frame)
    : View(frame, nullptr)
{
}

View::View(geometry::Rect frame, std::shared_ptr<animation::Layer> backingLayer)
    : m_layer(backingLayer ? std::move(backingLayer) : animation::Layer::create())
{
    // Goes straight to the layer, not through setFrame(), so creating a view inside an animation
    // block records no change for the group.
    m_layer->setFrame(frame);
}

View::~View()
{
    // Subviews can outlive this view when someone else holds a reference, and their raw back
    // pointer would then dangle.
    for (auto& child : m_subviews)
        child->m_superview = nullptr;
}

geometry::Rect View::frame() const { return m_layer->frame(); }

void View::setFrame(geometry::Rect frame)
{
    foundation::assertMainThread();
    // Read before the layer changes: boundsSizeChanged() needs the old size to work out the
    // margins the subviews had.
    geometry::Size oldSize = bounds().size;
    // Both willChange() calls must come before the layer is set, since they save the current
    // values as the start of the animation. A frame change moves the position and resizes the
    // bounds, hence two key paths.
    ViewAnimation::willChange(m_layer, "position");
    ViewAnimation::willChange(m_layer, "bounds");
    m_layer->setFrame(frame);
    boundsSizeChanged(oldSize);
}

geometry::Rect View::bounds() const { return m_layer->bounds(); }

void View::setBounds(geometry::Rect bounds)
{
    foundation::assertMainThread();
    geometry::Size oldSize = this->bounds().size;
    ViewAnimation::willChange(m_layer, "bounds");
    // A negative size is stored as its absolute value with the origin untouched: a width of -40
    // becomes 40.
    m_layer->setBounds({ bounds.origin, { std::abs(bounds.width()), std::abs(bounds.height()) } });
    boundsSizeChanged(oldSize);
}

geometry::Point View::center() const { return m_layer->position(); }

void View::setCenter(geometry::Point center)
{
    foundation::assertMainThread();
    ViewAnimation::willChange(m_layer, "position");
    m_layer->setPosition(center);
}

geometry::AffineTransform View::transform() const { return m_layer->affineTransform(); }

void View::setTransform(geometry::AffineTransform const& transform)
{
    foundation::assertMainThread();
    ViewAnimation::willChange(m_layer, "transform");
    m_layer->setAffineTransform(transform);
}

double View::alpha() const { return m_layer->opacity(); }

void View::setAlpha(double alpha)
{
    foundation::assertMainThread();
    ViewAnimation::willChange(m_layer, "opacity");
    m_layer->setOpacity(alpha);
}

bool View::isHidden() const { return m_layer->isHidden(); }

void View::setHidden(bool hidden)
{
    foundation::assertMainThread();
    // No willChange() here, so hiding does not become part of an open animation group.
    m_layer->setHidden(hidden);
}

void View::setOpaque(bool opaque)
{
    foundation::assertMainThread();
    m_opaque = opaque;
}

std::optional<graphics::Color> View::backgroundColor() const { return m_layer->backgroundColor(); }

void View::setBackgroundColor(std::optional<graphics::Color> color)
{
    foundation::assertMainThread();
    m_layer->setBackgroundColor(color);
    setNeedsDisplay();
}

bool View::clipsToBounds() const { return m_layer->masksToBounds(); }

void View::setClipsToBounds(bool clips)
{
    foundation::assertMainThread();
    m_layer->setMasksToBounds(clips);
}

void View::setUserInteractionEnabled(bool enabled)
{
    foundation::assertMainThread();
    m_userInteractionEnabled = enabled;
}

void View::setAutoresizingMask(unsigned mask)
{
    foundation::assertMainThread();
    m_autoresizingMask = mask;
}

void View::setAutoresizesSubviews(bool autoresizes)
{
    foundation::assertMainThread();
    m_autoresizesSubviews = autoresizes;
}

void View::setContentScaleFactor(double scale)
{
    foundation::assertMainThread();
    m_contentScaleFactor = scale;
    setNeedsDisplay();
}

void View::setTag(int tag)
{
    foundation::assertMainThread();
    m_tag = tag;
}

View* View::viewWithTag(int tag)
{
    // A new view has tag 0, so a search for 0 normally ends at the view it starts from.
    if (m_tag == tag)
        return this;
    for (auto const& child : m_subviews)
        if (auto* found = child->viewWithTag(tag))
            return found;
    return nullptr;
}

Window* View::window() const
{
    // The walk starts at this view, so a window returns itself. The downcast relies on isWindow()
    // being true only for Window objects.
    for (View const* v = this; v; v = v->m_superview)
        if (v->isWindow())
            return static_cast<Window*>(const_cast<View*>(v));
    return nullptr;
}

void View::addSubview(std::shared_ptr<View> view) { insertSubview(std::move(view), m_subviews.size()); }

void View::insertSubview(std::shared_ptr<View> view, std::size_t index)
{
    foundation::assertMainThread();
    // Inserting an ancestor or the view itself would make a cycle, and the walks up through
    // m_superview, such as root(), would never end.
    if (!view || isDescendantOfView(view.get()))
        return;
    insertAt(std::move(view), index);
}

void View::insertSubviewAbove(std::shared_ptr<View> view, View const* sibling)
{
    auto it = std::find_if(m_subviews.begin(), m_subviews.end(), [&](auto const& v) { return v.get() == sibling; });
    // With an unknown or null sibling the view goes on top.
    if (it == m_subviews.end())
        return addSubview(std::move(view));
    // The index counts the list as it is now, with `view` still in it if it is already a subview;
    // insertAt() corrects for that.
    std::size_t index = static_cast<std::size_t>(it - m_subviews.begin()) + 1;
    insertSubview(std::move(view), index);
}

void View::insertSubviewBelow(std::shared_ptr<View> view, View const* sibling)
{
    auto it = std::find_if(m_subviews.begin(), m_subviews.end(), [&](auto const& v) { return v.get() == sibling; });
    if (it == m_subviews.end())
        return addSubview(std::move(view));
    insertSubview(std::move(view), static_cast<std::size_t>(it - m_subviews.begin()));
}

// Does the insertion once insertSubview() has ruled out null and cycles. A move within the same
// superview only reorders the list; a view from elsewhere is detached first, and both it and its
// new superview are marked for layout.
void View::insertAt(std::shared_ptr<View> view, std::size_t index)
{
    bool sameParent = view->m_superview == this;
    if (sameParent) {
        auto it = std::find(m_subviews.begin(), m_subviews.end(), view);
        auto oldIndex = static_cast<std::size_t>(it - m_subviews.begin());
        m_subviews.erase(it);
        // Erasing an earlier entry shifts the target down by one. With [A, B, C], putting A above
        // B asks for index 2; after the erase the list is [B, C], the index becomes 1 and the
        // result is [B, A, C].
        if (oldIndex < index)
            --index;
    } else {
        view->detachFromSuperview();
    }
    // An index past the end means on top.
    index = std::min(index, m_subviews.size());
    m_subviews.insert(m_subviews.begin() + static_cast<std::ptrdiff_t>(index), view);
    view->m_superview = this;
    view->m_stackingOrder = nextStackingOrder();
    // The hook runs last, when the list and the back pointer already agree, and a mere reordering
    // does not trigger it.
    if (!sameParent) {
        view->setNeedsLayout();
        setNeedsLayout();
        view->didMoveToSuperview();
    }
}

std::uint64_t View::nextStackingOrder()
{
    static std::uint64_t s_count = 0; // main thread only, as the view tree
    return ++s_count;
}

// Unlinks without calling didMoveToSuperview(), so a move through insertAt() reports one change,
// not two. The caller must hold a reference, because the erase may drop the superview's last one.
void View::detachFromSuperview()
{
    if (!m_superview)
        return;
    auto& siblings = m_superview->m_subviews;
    auto it = std::find_if(siblings.begin(), siblings.end(), [this](auto const& v) { return v.get() == this; });
    m_superview->setNeedsLayout();
    m_superview = nullptr;
    if (it != siblings.end())
        siblings.erase(it);
}

void View::removeFromSuperview()
{
    foundation::assertMainThread();
    if (!m_superview)
        return;
    auto protector = shared_from_this(); // the superview may hold the last reference
    detachFromSuperview();
    didMoveToSuperview();
}

void View::bringSubviewToFront(View const* view)
{
    foundation::assertMainThread();
    auto it = std::find_if(m_subviews.begin(), m_subviews.end(), [&](auto const& v) { return v.get() == view; });
    if (it == m_subviews.end())
        return;
    // Moves one entry to the end and keeps the order of the rest: bringing A forward in [A, B, C]
    // gives [B, C, A].
    std::rotate(it, it + 1, m_subviews.end());
    m_subviews.back()->m_stackingOrder = nextStackingOrder();
}

void View::sendSubviewToBack(View const* view)
{
    foundation::assertMainThread();
    auto it = std::find_if(m_subviews.begin(), m_subviews.end(), [&](auto const& v) { return v.get() == view; });
    if (it == m_subviews.end())
        return;
    // The mirror case: sending C back in [A, B, C] gives [C, A, B].
    std::rotate(m_subviews.begin(), it, it + 1);
    m_subviews.front()->m_stackingOrder = 0; // as if there before everything
}

bool View::isDescendantOfView(View const* other) const
{
    if (!other)
        return false;
    for (View const* v = this; v; v = v->m_superview)
        if (v == other)
            return true;
    return false;
}

void View::boundsSizeChanged(geometry::Size oldSize)
{
    geometry::Size newSize = bounds().size;
    // A pure move, or a new bounds origin, stops here and costs no layout or redraw.
    if (newSize == oldSize)
        return;
    if (m_autoresizesSubviews) {
        // Iterates over a copy, so the loop does not depend on m_subviews staying unchanged. Each
        // setFrame() comes back here for the child, which carries the resize down the tree.
        auto children = m_subviews;
        for (auto const& child : children)
            if (child->m_autoresizingMask != Autoresizing::None)
                child->setFrame(autoresizedFrame(child->frame(), child->m_autoresizingMask, oldSize, newSize));
    }
    setNeedsLayout();
    setNeedsDisplay();
}

// Handles the two axes independently with the same rule. Example: origin 10 and size 80 in a
// parent growing from 100 to 200 have parts 10, 80, 10. With only the size flexible the result is
// 10 and 180; with all three flexible the shares are 10, 80, 10 and the result is 20 and 160.
geometry::Rect View::autoresizedFrame(geometry::Rect frame, unsigned mask, geometry::Size oldSize, geometry::Size newSize)
{
    // One axis: the parts are (leading margin, size, trailing margin).
    auto axis = [](double origin, double size, double oldParent, double newParent, bool flexLead, bool flexSize, bool flexTrail) {
        double delta = newParent - oldParent;
        double parts[3] = { origin, size, oldParent - origin - size };
        bool flexible[3] = { flexLead, flexSize, flexTrail };
        double total = 0;
        int count = 0;
        for (int i = 0; i < 3; ++i)
            if (flexible[i]) {
                // A negative margin, where the view sticks out of its parent, counts as zero and
                // so takes no share while another flexible part is positive.
                total += std::max(0.0, parts[i]);
                ++count;
            }
        if (count == 0 || delta == 0)
            return std::pair { origin, size };
        double share[3] = { 0, 0, 0 };
        // If the flexible parts are all zero there is no proportion to follow, and the change is
        // split evenly. A view filling a parent of 100 that grows to 200, with both margins
        // flexible, gets 50 on each side.
        for (int i = 0; i < 3; ++i)
            if (flexible[i])
                share[i] = total > 0 ? delta * std::max(0.0, parts[i]) / total : delta / count;
        // The trailing margin needs no result, as it follows from origin and size. The size stops
        // at zero when the parent shrinks by more than the view can give.
        return std::pair { origin + share[0], std::max(0.0, size + share[1]) };
    };
    auto [x, w] = axis(frame.x(), frame.width(), oldSize.width, newSize.width, mask & Autoresizing::FlexibleLeftMargin,
        mask & Autoresizing::FlexibleWidth, mask & Autoresizing::FlexibleRightMargin);
    auto [y, h] = axis(frame.y(), frame.height(), oldSize.height, newSize.height, mask & Autoresizing::FlexibleTopMargin,
        mask & Autoresizing::FlexibleHeight, mask & Autoresizing::FlexibleBottomMargin);
    return { x, y, w, h };
}

void View::setNeedsLayout()
{
    foundation::assertMainThread();
    // A view rearranging itself in its own layoutSubviews is not marked again: it would lay out
    // on every turn for ever.
    if (m_needsLayout || m_inLayoutSubviews)
        return;
    m_needsLayout = true;
    scheduleLayoutPass();
}

namespace {
// Views marked since the last pass, for layoutPendingViews(); pruned as it goes.
std::vector<std::weak_ptr<View>>& pendingLayouts()
{
    static std::vector<std::weak_ptr<View>> s_pending;
    return s_pending;
}
}

// Called directly for new views, which start out marked, so setNeedsLayout() would return early
// for them. It needs weak_from_this(), so a shared_ptr must already own the view.
void View::scheduleLayoutPass()
{
    auto& pending = pendingLayouts();
    // Zero-delay passes do not remove their entries, so the list is pruned here. Views still
    // marked are kept, even if that leaves more than 256.
    if (pending.size() > 256)
        std::erase_if(pending, [](auto const& w) {
            auto v = w.lock();
            return !v || !v->needsLayout();
        });
    pending.push_back(weak_from_this());
    auto* loop = foundation::RunLoop::mainIfInstalled();
    if (!loop)
        return;
    // A weak reference, so that a queued pass does not keep a discarded view alive.
    std::weak_ptr<View> weak = weak_from_this();
    loop->performAfterDelay(0, [weak] {
        // Starting at the root lets superviews place their subviews before those lay out their
        // own. The pass also covers other marked views in the tree, whose queued calls then do
        // nothing.
        if (auto view = weak.lock(); view && view->m_needsLayout)
            const_cast<View*>(view->root())->layoutIfNeeded();
    });
}

View const* View::root() const
{
    View const* v = this;
    while (v->m_superview)
        v = v->m_superview;
    return v;
}

void View::layoutIfNeeded()
{
    foundation::assertMainThread();
    auto protector = shared_from_this(); // layoutSubviews may rearrange the tree
    if (m_needsLayout) {
        // Cleared before the call, so a nested layoutIfNeeded() from layoutSubviews() does not run
        // it again.
        m_needsLayout = false;
        ++m_layoutCount;
        m_inLayoutSubviews = true;
        layoutSubviews();
        m_inLayoutSubviews = false;
    }
    // Copied after layoutSubviews(), so views it added are included, and held by reference while a
    // child's layout may change the list. The walk also enters unmarked children, since a marked
    // view may lie deeper.
    auto children = m_subviews;
    for (auto const& child : children)
        child->layoutIfNeeded();
}

void View::layoutPendingViews()
{
    // The zero-delay calls already queued find nothing left to do.
    auto pending = std::move(pendingLayouts());
    // Views marked during this pass collect in the emptied list and wait for the next one.
    pendingLayouts().clear();
    for (auto const& weak : pending)
        if (auto view = weak.lock(); view && view->m_needsLayout)
            const_cast<View*>(view->root())->layoutIfNeeded();
}

void View::setNeedsDisplay() { m_needsDisplay = true; }

bool View::pointInside(geometry::Point point, Event const*) const { return bounds().contains(point); }

View* View::hitTest(geometry::Point point, Event const* event)
{
    if (isHidden() || alpha() < 0.01 || !m_userInteractionEnabled)
        return nullptr;
    // Subviews are not asked once the point is outside, even if one of them extends beyond these
    // bounds.
    if (!pointInside(point, event))
        return nullptr;
    // Backwards, because the last subview is on top. A null answer lets the next one below try.
    for (auto it = m_subviews.rbegin(); it != m_subviews.rend(); ++it)
        if (auto* hit = (*it)->hitTest((*it)->fromSuperview(point), event))
            return hit;
    return this;
}

// Takes the point relative to the anchor, applies the transform, then adds the layer's position.
// With bounds (0, 0, 100, 50), anchor (0.5, 0.5), centre (200, 100) and no transform, (10, 10)
// becomes (-40, -15) and then (160, 85).
geometry::Point View::toSuperview(geometry::Point p) const
{
    auto b = bounds();
    auto anchor = m_layer->anchorPoint();
    geometry::Point local { p.x - b.x() - anchor.x * b.width(), p.y - b.y() - anchor.y * b.height() };
    geometry::Point turned = m_layer->affineTransform().apply(local);
    auto c = center();
    return { turned.x + c.x, turned.y + c.y };
}

// Undoes toSuperview() in reverse order, so the two must change together: (160, 85) in that
// example gives (-40, -15) and then (10, 10).
geometry::Point View::fromSuperview(geometry::Point p) const
{
    auto b = bounds();
    auto anchor = m_layer->anchorPoint();
    auto c = center();
    geometry::Point local = m_layer->affineTransform().inverted().apply(geometry::Point { p.x - c.x, p.y - c.y });
    return { local.x + b.x() + anchor.x * b.width(), local.y + b.y() + anchor.y * b.height() };
}

geometry::Point View::convertPointToView(geometry::Point point, View const* other) const
{
    View const* top = this;
    // Stops at the root without applying the root's own position, so the result is in the root's
    // coordinates.
    while (top->m_superview) {
        point = top->toSuperview(point);
        top = top->m_superview;
    }
    if (!other || other == top)
        return point;
    // Null tells the other function that the point is already in root coordinates, which also ends
    // the mutual calls after one step.
    return other->convertPointFromView(point, nullptr);
}

geometry::Point View::convertPointFromView(geometry::Point point, View const* other) const
{
    if (other)
        point = other->convertPointToView(point, nullptr);
    // `point` is now in root coordinates: walk down from the root to this view.
    std::vector<View const*> chain;
    // Gathered from this view upwards, leaving out the root, then walked in reverse because
    // conversion has to go from the outside in.
    for (View const* v = this; v->m_superview; v = v->m_superview)
        chain.push_back(v);
    for (auto it = chain.rbegin(); it != chain.rend(); ++it)
        point = (*it)->fromSuperview(point);
    return point;
}

// Returns the bounding box of the four converted corners. Two opposite corners would not do:
// turned by 45 degrees, the diagonal of a 10 by 10 square can become vertical with no width, while
// the box is about 14.1 each way.
geometry::Rect View::convertRectToView(geometry::Rect rect, View const* other) const
{
    geometry::Point corners[4] = { { rect.minX(), rect.minY() }, { rect.maxX(), rect.minY() }, { rect.minX(), rect.maxY() },
        { rect.maxX(), rect.maxY() } };
    double x0 = INFINITY, y0 = INFINITY, x1 = -INFINITY, y1 = -INFINITY;
    for (auto c : corners) {
        auto p = convertPointToView(c, other);
        x0 = std::min(x0, p.x), y0 = std::min(y0, p.y), x1 = std::max(x1, p.x), y1 = std::max(y1, p.y);
    }
    return { x0, y0, x1 - x0, y1 - y0 };
}

// The same bounding box in the other direction, so a round trip through a rotated view can give a
// larger rect than it began with.
geometry::Rect View::convertRectFromView(geometry::Rect rect, View const* other) const
{
    geometry::Point corners[4] = { { rect.minX(), rect.minY() }, { rect.maxX(), rect.minY() }, { rect.minX(), rect.maxY() },
        { rect.maxX(), rect.maxY() } };
    double x0 = INFINITY, y0 = INFINITY, x1 = -INFINITY, y1 = -INFINITY;
    for (auto c : corners) {
        auto p = convertPointFromView(c, other);
        x0 = std::min(x0, p.x), y0 = std::min(y0, p.y), x1 = std::max(x1, p.x), y1 = std::max(y1, p.y);
    }
    return { x0, y0, x1 - x0, y1 - y0 };
}

// Like the three handlers below, climbs one level per call until an override does not call up or
// the root is reached, where the touches are dropped.
void View::touchesBegan(TouchSet const& touches, Event const& event)
{
    if (m_superview)
        m_superview->touchesBegan(touches, event);
}

void View::touchesMoved(TouchSet const& touches, Event const& event)
{
    if (m_superview)
        m_superview->touchesMoved(touches, event);
}

void View::touchesEnded(TouchSet const& touches, Event const& event)
{
    if (m_superview)
        m_superview->touchesEnded(touches, event);
}

void View::touchesCancelled(TouchSet const& touches, Event const& event)
{
    if (m_superview)
        m_superview->touchesCancelled(touches, event);
}

} // namespace ui
