// Layers: the model values a view or a free-standing layer is drawn with, its sublayers and the
// basic animations running on it. A layer knows nothing of views. A view's layer holds only the
// sublayers added to it directly; the view's subviews draw above them.
//
// Layers change at once (there are no implicit animations); an added animation only changes what
// the renderer shows (presentationValue) and delivers its delegate calls on the main run loop.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/animation/BasicAnimation.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Value.h"
#include "platform/geometry/AffineTransform.h"
#include "platform/geometry/Geometry.h"
#include "platform/graphics/Color.h"
#include "platform/graphics/Forward.h"

namespace animation {

class Layer : public std::enable_shared_from_this<Layer> {
public:
    static std::shared_ptr<Layer> create();
    virtual ~Layer();
    Layer(Layer const&) = delete;
    Layer& operator=(Layer const&) = delete;

    // Geometry: bounds (with an origin), position of the anchor point in the superlayer, and a
    // transform about the anchor point. The frame is the bounding box of the transformed bounds.
    geometry::Rect bounds() const { return m_bounds; }
    void setBounds(geometry::Rect);
    geometry::Point position() const { return m_position; }
    void setPosition(geometry::Point);
    geometry::Point anchorPoint() const { return m_anchorPoint; } // unit coordinates, (0.5, 0.5)
    void setAnchorPoint(geometry::Point);
    geometry::AffineTransform affineTransform() const { return m_transform; }
    void setAffineTransform(geometry::AffineTransform const&);
    geometry::Rect frame() const;
    void setFrame(geometry::Rect);

    double opacity() const { return m_opacity; }
    void setOpacity(double);
    bool isHidden() const { return m_hidden; }
    void setHidden(bool);
    std::optional<graphics::Color> backgroundColor() const { return m_backgroundColor; }
    void setBackgroundColor(std::optional<graphics::Color>);
    double borderWidth() const { return m_borderWidth; }
    void setBorderWidth(double);
    graphics::Color borderColor() const { return m_borderColor; } // black unless set
    void setBorderColor(graphics::Color);
    double cornerRadius() const { return m_cornerRadius; }
    void setCornerRadius(double);
    bool masksToBounds() const { return m_masksToBounds; }
    void setMasksToBounds(bool);

    graphics::Color shadowColor() const { return m_shadowColor; } // black unless set
    void setShadowColor(graphics::Color);
    geometry::Size shadowOffset() const { return m_shadowOffset; } // (0, -3) unless set
    void setShadowOffset(geometry::Size);
    double shadowRadius() const { return m_shadowRadius; } // 3 unless set
    void setShadowRadius(double);
    double shadowOpacity() const { return m_shadowOpacity; } // 0: no shadow
    void setShadowOpacity(double);
    std::shared_ptr<graphics::Path const> shadowPath() const { return m_shadowPath; }
    void setShadowPath(std::shared_ptr<graphics::Path const>);

    std::shared_ptr<graphics::Image> contents() const { return m_contents; }
    void setContents(std::shared_ptr<graphics::Image>);

    // The actions dictionary is kept and never consulted: nothing animates implicitly.
    foundation::Value const& actions() const { return m_actions; }
    void setActions(foundation::Value);

    std::string const& name() const { return m_name; }
    void setName(std::string name) { m_name = std::move(name); }

    // Sublayers in drawing order; a layer added elsewhere leaves its old superlayer first. Adding
    // a layer to itself or to one of its own sublayers (at any depth) does nothing.
    std::vector<std::shared_ptr<Layer>> const& sublayers() const { return m_sublayers; }
    Layer* superlayer() const { return m_superlayer; }
    void addSublayer(std::shared_ptr<Layer>);
    void insertSublayer(std::shared_ptr<Layer>, std::size_t index);
    void removeFromSuperlayer();

    // Animations by key. Adding copies the animation; a key already in use reports its earlier
    // animation as stopped with finished = false (on the next turn). An empty key gets a unique one.
    // `onStop` is an extra listener for the animation's end (view animations use it), called just
    // before the delegate.
    void addAnimation(std::shared_ptr<BasicAnimation> const&, std::string key, std::function<void(bool finished)> onStop = {});
    std::shared_ptr<BasicAnimation> animationForKey(std::string_view key) const;
    std::vector<std::string> animationKeys() const;
    void removeAnimationForKey(std::string_view key);
    void removeAllAnimations();

    // The model value of a key path ("opacity", "position", "bounds", "transform",
    // "transform.scale", "cornerRadius"); nullopt for others.
    std::optional<AnimatableValue> modelValue(std::string_view keyPath) const;
    // What is shown now: the model value, or what the last applicable animation of that key path
    // gives at the clock's time (a finished forwards-filling animation that was kept shows its end).
    std::optional<AnimatableValue> presentationValue(std::string_view keyPath) const;
    double presentationOpacity() const;
    geometry::AffineTransform presentationTransform() const;
    geometry::Point presentationPosition() const;
    geometry::Rect presentationBounds() const;

protected:
    Layer() = default;

private:
    struct Running {
        std::string key;
        std::shared_ptr<BasicAnimation> animation;
        AnimatableValue modelAtAdd;
        double addedAt = 0;
        bool started = false;
        bool ended = false;
        foundation::RunLoop::CallId startCall = 0;
        foundation::RunLoop::CallId stopCall = 0;
        std::function<void(bool)> onStop;
    };
    void start(std::string const& key, std::shared_ptr<BasicAnimation> const&);
    void stop(std::string const& key, std::shared_ptr<BasicAnimation> const&);
    // Cancels the entry's pending calls and reports it stopped with finished = false next turn.
    static void abandon(Running&);
    void insertAt(std::shared_ptr<Layer>, std::size_t index);

    geometry::Rect m_bounds;
    geometry::Point m_position;
    geometry::Point m_anchorPoint { 0.5, 0.5 };
    geometry::AffineTransform m_transform;
    double m_opacity = 1;
    bool m_hidden = false;
    std::optional<graphics::Color> m_backgroundColor;
    double m_borderWidth = 0;
    graphics::Color m_borderColor = graphics::Color::black();
    double m_cornerRadius = 0;
    bool m_masksToBounds = false;
    graphics::Color m_shadowColor = graphics::Color::black();
    geometry::Size m_shadowOffset { 0, -3 };
    double m_shadowRadius = 3;
    double m_shadowOpacity = 0;
    std::shared_ptr<graphics::Path const> m_shadowPath;
    std::shared_ptr<graphics::Image> m_contents;
    foundation::Value m_actions;
    std::string m_name;
    std::vector<std::shared_ptr<Layer>> m_sublayers;
    Layer* m_superlayer = nullptr;     // cleared by the superlayer when it lets go
    std::vector<Running> m_animations; // in order of adding
    std::uint64_t m_nextAnonymousKey = 1;
};

} // namespace animation
