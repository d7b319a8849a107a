// Layer model values, sublayers and the scheduling of basic animations on the main run loop.
#include "platform/animation/Layer.h"

#include <algorithm>
#include <cmath>

namespace animation {

namespace {

// Holds a layer's model values, its place in the layer tree and its running animations, and
// computes what is on show from model and animations together. addAnimation stores a private copy
// and schedules two calls on the main run loop, which lead to start and stop; removing, replacing
// or destroying goes through abandon instead, which cancels both and reports an unfinished end.
// The presentation getters change nothing: they evaluate the stored animations at the current time
// over the model. The setters and tree changes assert the main thread, since no lock guards this
// state.
double now()
{
    if (auto* loop = foundation::RunLoop::mainIfInstalled())
        return loop->clock().now();
    return foundation::currentTime();
}

foundation::RunLoop::CallId schedule(double delay, std::function<void()> call)
{
    if (auto* loop = foundation::RunLoop::mainIfInstalled())
        return loop->performAfterDelay(delay, std::move(call));
    // Without a main loop the call is dropped, and 0 stands for "nothing scheduled", which
    // cancelCall skips.
    return 0;
}

void cancelCall(foundation::RunLoop::CallId id)
{
    if (id == 0)
        return;
    if (auto* loop = foundation::RunLoop::mainIfInstalled())
        loop->cancel(id);
}

}

std::shared_ptr<Layer> Layer::create() { return std::shared_ptr<Layer>(new Layer()); }

Layer::~Layer()
{
    // Children hold a plain pointer to their parent and may outlive it through other owners, so it
    // must be cleared here.
    for (auto& child : m_sublayers)
        child->m_superlayer = nullptr;
    for (auto& running : m_animations)
        abandon(running);
}

void Layer::setBounds(geometry::Rect bounds)
{
    foundation::assertMainThread();
    m_bounds = bounds;
}

void Layer::setPosition(geometry::Point position)
{
    foundation::assertMainThread();
    m_position = position;
}

void Layer::setAnchorPoint(geometry::Point anchor)
{
    foundation::assertMainThread();
    m_anchorPoint = anchor;
}

void Layer::setAffineTransform(geometry::AffineTransform const& transform)
{
    foundation::assertMainThread();
    m_transform = transform;
}

geometry::Rect Layer::frame() const
{
    // With bounds 100 x 50, anchor (0.5, 0.5), position (200, 100) and no transform, the local box
    // starts at (-50, -25) and the frame is (150, 75, 100, 50). The origin of the bounds plays no
    // part.
    double w = m_bounds.width(), h = m_bounds.height();
    // The bounds relative to the anchor point, transformed, then placed at the position.
    geometry::Rect local { -m_anchorPoint.x * w, -m_anchorPoint.y * h, w, h };
    geometry::Rect box = m_transform.isIdentity() ? local : m_transform.apply(local);
    return box.offsetBy(m_position.x, m_position.y);
}

void Layer::setFrame(geometry::Rect frame)
{
    foundation::assertMainThread();
    if (m_transform.isIdentity()) {
        // Only the size is replaced; the bounds keep their origin. A frame (10, 20, 100, 50) with
        // anchor (0.5, 0.5) puts the position at (60, 45), the inverse of frame().
        m_bounds.size = { std::abs(frame.width()), std::abs(frame.height()) };
        m_position = { frame.minX() + m_anchorPoint.x * m_bounds.width(), frame.minY() + m_anchorPoint.y * m_bounds.height() };
        return;
    }
    // Keep the transform; choose the bounds size whose transformed box has the frame's size.
    auto const& t = m_transform;
    // The box around a transformed w x h rectangle measures |a|w + |c|h by |b|w + |d|h. Setting
    // that equal to the frame's size gives two linear equations, solved below through their
    // determinant. For a quarter turn (a = d = 0, |b| = |c| = 1) a 100 x 50 frame gives bounds of
    // 50 x 100.
    double fw = std::abs(frame.width()), fh = std::abs(frame.height());
    double a = std::abs(t.a), b = std::abs(t.b), c = std::abs(t.c), d = std::abs(t.d);
    double det = a * d - b * c;
    // A box no turned rectangle fills (too thin for the angle) gets the nearest size that is not
    // negative.
    if (std::abs(det) > 1e-12)
        m_bounds.size = { std::max(0.0, (d * fw - c * fh) / det), std::max(0.0, (a * fh - b * fw) / det) };
    geometry::Rect box = frame;
    // Measured after the size change. The position only shifts the box, so adding the distance
    // between the two centres brings them together.
    geometry::Rect now = this->frame();
    m_position = { m_position.x + box.midX() - now.midX(), m_position.y + box.midY() - now.midY() };
}

void Layer::setOpacity(double opacity)
{
    foundation::assertMainThread();
    m_opacity = std::clamp(opacity, 0.0, 1.0);
}

void Layer::setHidden(bool hidden)
{
    foundation::assertMainThread();
    m_hidden = hidden;
}

void Layer::setBackgroundColor(std::optional<graphics::Color> color)
{
    foundation::assertMainThread();
    m_backgroundColor = color;
}

void Layer::setBorderWidth(double width)
{
    foundation::assertMainThread();
    m_borderWidth = width;
}

void Layer::setBorderColor(graphics::Color color)
{
    foundation::assertMainThread();
    m_borderColor = color;
}

void Layer::setCornerRadius(double radius)
{
    foundation::assertMainThread();
    m_cornerRadius = radius;
}

void Layer::setMasksToBounds(bool masks)
{
    foundation::assertMainThread();
    m_masksToBounds = masks;
}

void Layer::setShadowColor(graphics::Color color)
{
    foundation::assertMainThread();
    m_shadowColor = color;
}

void Layer::setShadowOffset(geometry::Size offset)
{
    foundation::assertMainThread();
    m_shadowOffset = offset;
}

void Layer::setShadowRadius(double radius)
{
    foundation::assertMainThread();
    m_shadowRadius = radius;
}

void Layer::setShadowOpacity(double opacity)
{
    foundation::assertMainThread();
    m_shadowOpacity = std::clamp(opacity, 0.0, 1.0);
}

void Layer::setShadowPath(std::shared_ptr<graphics::Path const> path)
{
    foundation::assertMainThread();
    m_shadowPath = std::move(path);
}

void Layer::setContents(std::shared_ptr<graphics::Image> image)
{
    foundation::assertMainThread();
    m_contents = std::move(image);
}

void Layer::setActions(foundation::Value actions)
{
    foundation::assertMainThread();
    m_actions = std::move(actions);
}

// For a layer that is already a child this moves it to the end, since insertAt corrects the index
// after taking it out.
void Layer::addSublayer(std::shared_ptr<Layer> layer) { insertSublayer(std::move(layer), m_sublayers.size()); }

void Layer::insertSublayer(std::shared_ptr<Layer> layer, std::size_t index)
{
    foundation::assertMainThread();
    if (!layer)
        return;
    // The walk starts at this layer itself, so adding a layer to itself is refused as well.
    for (Layer const* l = this; l; l = l->m_superlayer)
        if (l == layer.get())
            return; // a cycle would own itself and never be drawn to an end
    insertAt(std::move(layer), index);
}

void Layer::insertAt(std::shared_ptr<Layer> layer, std::size_t index)
{
    auto protector = layer;
    if (layer->m_superlayer == this) {
        auto it = std::find(m_sublayers.begin(), m_sublayers.end(), layer);
        auto oldIndex = static_cast<std::size_t>(it - m_sublayers.begin());
        m_sublayers.erase(it);
        // The index refers to the list before the removal. Moving A to index 2 in [A, B, C] leaves
        // [B, C] and index 1, giving [B, A, C]: A still lands in front of C.
        if (oldIndex < index)
            --index;
    } else {
        // Leaving the old parent first keeps a layer out of two sublayer lists at once.
        layer->removeFromSuperlayer();
    }
    index = std::min(index, m_sublayers.size());
    m_sublayers.insert(m_sublayers.begin() + static_cast<std::ptrdiff_t>(index), layer);
    layer->m_superlayer = this;
}

void Layer::removeFromSuperlayer()
{
    foundation::assertMainThread();
    if (!m_superlayer)
        return;
    auto& siblings = m_superlayer->m_sublayers;
    auto it = std::find_if(siblings.begin(), siblings.end(), [this](auto const& l) { return l.get() == this; });
    // Cleared before the erase, because this object may be gone once the protector below is
    // released; no member is touched after that.
    m_superlayer = nullptr;
    if (it != siblings.end()) {
        auto protector = *it; // erasing may drop the last reference to us
        siblings.erase(it);
    }
}

void Layer::addAnimation(std::shared_ptr<BasicAnimation> const& animation, std::string key, std::function<void(bool)> onStop)
{
    foundation::assertMainThread();
    if (!animation)
        return;
    if (key.empty())
        key = "animation-" + std::to_string(m_nextAnonymousKey++);
    // The copy's address also serves as the identity of this run: start and stop look it up by
    // pointer, so a late call for a replaced animation cannot hit the new one under the same key.
    auto copy = std::make_shared<BasicAnimation>(*animation);
    auto existing = std::find_if(m_animations.begin(), m_animations.end(), [&](auto const& r) { return r.key == key; });
    if (existing != m_animations.end()) {
        // The replaced animation reports its unfinished end on the next turn. The new one goes to
        // the back of the list, where it takes precedence in presentationValue.
        abandon(*existing);
        m_animations.erase(existing);
    }
    Running running;
    running.key = key;
    running.animation = copy;
    running.modelAtAdd = modelValue(copy->keyPath()).value_or(AnimatableValue { 0.0 });
    running.addedAt = now();
    running.onStop = std::move(onStop);
    // The scheduled calls hold the layer weakly, so a pending animation does not keep it alive.
    // This needs a layer owned by a shared_ptr, as create() provides.
    std::weak_ptr<Layer> weak = weak_from_this();
    running.startCall = schedule(copy->beginTime(), [weak, key, copy] {
        if (auto self = weak.lock())
            self->start(key, copy);
    });
    running.stopCall = schedule(copy->activeDuration(), [weak, key, copy] {
        if (auto self = weak.lock())
            self->stop(key, copy);
    });
    m_animations.push_back(std::move(running));
}

void Layer::start(std::string const&, std::shared_ptr<BasicAnimation> const& animation)
{
    auto it = std::find_if(m_animations.begin(), m_animations.end(), [&](auto const& r) { return r.animation == animation; });
    if (it == m_animations.end())
        return;
    it->started = true;
    // The call has run, so its id is forgotten and abandon will not try to cancel it.
    it->startCall = 0;
    if (auto delegate = animation->delegate())
        delegate->animationDidStart(*animation);
}

void Layer::stop(std::string const&, std::shared_ptr<BasicAnimation> const& animation)
{
    auto it = std::find_if(m_animations.begin(), m_animations.end(), [&](auto const& r) { return r.animation == animation; });
    if (it == m_animations.end())
        return;
    if (!it->started) {
        // A zero-length animation can end in the same turn it starts: start comes first.
        cancelCall(it->startCall);
        start(it->key, animation);
        // The delegate told of the start may have changed the list, which makes the old iterator
        // unusable. If it removed this animation, abandon has already taken over the report, so
        // stop ends here.
        it = std::find_if(m_animations.begin(), m_animations.end(), [&](auto const& r) { return r.animation == animation; });
        if (it == m_animations.end())
            return;
    }
    // Makes a later abandon do nothing, so the end is reported once. It also tells valueAt to use
    // the forwards fill for an animation that stays in the list.
    it->ended = true;
    it->stopCall = 0;
    // Taken out before the erase destroys the entry. The callbacks run last, on locals and the
    // caller's pointer only, so they are free to add or remove animations, even under the same
    // key.
    auto onStop = std::move(it->onStop);
    it->onStop = nullptr;
    if (animation->isRemovedOnCompletion())
        m_animations.erase(it);
    if (onStop)
        onStop(true);
    if (auto delegate = animation->delegate())
        delegate->animationDidStopFinished(*animation, true);
}

// Leaves the entry in the list; erasing it is up to the caller.
void Layer::abandon(Running& running)
{
    if (running.ended)
        return;
    running.ended = true;
    cancelCall(running.startCall);
    cancelCall(running.stopCall);
    running.startCall = running.stopCall = 0;
    auto animation = running.animation;
    auto onStop = std::move(running.onStop);
    running.onStop = nullptr;
    // Captures the animation and callback but not the layer, because the destructor calls this too
    // and the layer is gone by the next turn.
    schedule(0, [animation, onStop] {
        if (onStop)
            onStop(false);
        if (auto delegate = animation->delegate())
            delegate->animationDidStopFinished(*animation, false);
    });
}

std::shared_ptr<BasicAnimation> Layer::animationForKey(std::string_view key) const
{
    auto it = std::find_if(m_animations.begin(), m_animations.end(), [&](auto const& r) { return r.key == key; });
    return it == m_animations.end() ? nullptr : it->animation;
}

std::vector<std::string> Layer::animationKeys() const
{
    std::vector<std::string> keys;
    for (auto const& r : m_animations)
        keys.push_back(r.key);
    return keys;
}

void Layer::removeAnimationForKey(std::string_view key)
{
    foundation::assertMainThread();
    auto it = std::find_if(m_animations.begin(), m_animations.end(), [&](auto const& r) { return r.key == key; });
    if (it == m_animations.end())
        return;
    abandon(*it);
    m_animations.erase(it);
}

void Layer::removeAllAnimations()
{
    foundation::assertMainThread();
    // The layer's list is emptied first; the entries are then abandoned from the local copy.
    auto animations = std::move(m_animations);
    m_animations.clear();
    for (auto& r : animations)
        abandon(r);
}

std::optional<AnimatableValue> Layer::modelValue(std::string_view keyPath) const
{
    if (keyPath == "opacity")
        return m_opacity;
    if (keyPath == "position")
        return m_position;
    if (keyPath == "bounds")
        return m_bounds;
    if (keyPath == "transform")
        return m_transform;
    if (keyPath == "transform.scale")
        return std::hypot(m_transform.a, m_transform.b);
    if (keyPath == "cornerRadius")
        return m_cornerRadius;
    return std::nullopt;
}

std::optional<AnimatableValue> Layer::presentationValue(std::string_view keyPath) const
{
    auto model = modelValue(keyPath);
    if (!model)
        return std::nullopt;
    double t = now();
    std::optional<AnimatableValue> shown;
    for (auto const& r : m_animations) {
        if (r.animation->keyPath() != keyPath)
            continue;
        // Evaluated against the current model, so changing the model during a run moves an end
        // that was left unset. Later entries override earlier ones, while one that does not apply
        // at this time leaves the previous result standing.
        if (auto v = r.animation->valueAt(t - r.addedAt, *model, r.ended))
            shown = v;
    }
    return shown ? shown : model;
}

double Layer::presentationOpacity() const
{
    auto v = presentationValue("opacity");
    double opacity = v && std::holds_alternative<double>(*v) ? std::get<double>(*v) : m_opacity;
    // Animation ends are not limited when they are set, so a value of 1.5 is brought back to 1
    // here.
    return std::clamp(opacity, 0.0, 1.0);
}

geometry::AffineTransform Layer::presentationTransform() const
{
    auto v = presentationValue("transform");
    geometry::AffineTransform transform = v && std::holds_alternative<geometry::AffineTransform>(*v)
        ? std::get<geometry::AffineTransform>(*v)
        : m_transform;
    // "transform.scale" animates a uniform scale in place of the model's.
    bool scaleAnimated = std::any_of(m_animations.begin(), m_animations.end(),
        [](auto const& r) { return r.animation->keyPath() == "transform.scale"; });
    if (scaleAnimated) {
        auto scale = presentationValue("transform.scale");
        double model = std::hypot(m_transform.a, m_transform.b);
        if (scale && std::holds_alternative<double>(*scale) && model > 0) {
            // The transform already contains the model's scale, so only the ratio is applied:
            // model 2 and animated 3 give 1.5. Once the animation no longer applies, the ratio is
            // 1. A model scale of 0 is excluded because it cannot be divided by.
            double factor = std::get<double>(*scale) / model;
            transform = transform.scaled(factor, factor);
        }
    }
    return transform;
}

geometry::Point Layer::presentationPosition() const
{
    auto v = presentationValue("position");
    // The type check covers an animation whose ends hold another kind of value than a point; the
    // model position is used then.
    return v && std::holds_alternative<geometry::Point>(*v) ? std::get<geometry::Point>(*v) : m_position;
}

geometry::Rect Layer::presentationBounds() const
{
    auto v = presentationValue("bounds");
    return v && std::holds_alternative<geometry::Rect>(*v) ? std::get<geometry::Rect>(*v) : m_bounds;
}

} // namespace animation
