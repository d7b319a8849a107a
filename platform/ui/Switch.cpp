// Switch state, tracking and its strip of parts.
#include "platform/ui/Switch.h"

#include <algorithm>
#include <cmath>

#include "platform/foundation/RunLoop.h"
#include "platform/ui/Label.h"
#include "platform/ui/ViewAnimation.h"

namespace ui {

namespace {
constexpr double kKnob = 27;
constexpr double kTravel = Switch::kSize.width - kKnob; // 52
// A finger that moved more than this counts as a slide, not a tap.
constexpr double kSlideThreshold = 4;

std::shared_ptr<Label> sideLabel(geometry::Rect frame, std::string text, graphics::Color color)
{
    auto label = Label::create(frame);
    label->setText(std::move(text));
    label->setFont(graphics::Font::boldSystemFontOfSize(16));
    label->setTextColor(color);
    label->setTextAlignment(graphics::TextAlignment::Center);
    label->setBackgroundColor(std::nullopt);
    label->setOpaque(false);
    label->setUserInteractionEnabled(false);
    return label;
}
}

std::shared_ptr<Switch> Switch::create(geometry::Rect frame) { return adopt(new Switch(frame)); }

Switch::Switch(geometry::Rect frame)
    : Control({ frame.origin, kSize })
{
    setOpaque(false);
    setBackgroundColor(graphics::Color::white(0.93));
    layer().setCornerRadius(kSize.height / 2);
    layer().setBorderWidth(1);
    layer().setBorderColor(graphics::Color::white(0.55));
    setClipsToBounds(true);

    double h = kSize.height;
    // The strip is 131 points wide (52 + 79), of which the switch shows 79. At x -52 that window
    // holds the knob and "OFF"; at x 0 it holds "ON" and the knob.
    m_strip = View::create({ -kTravel, 0, kTravel + kSize.width, h });
    m_strip->setBackgroundColor(std::nullopt);
    m_strip->setOpaque(false);
    m_strip->setUserInteractionEnabled(false);
    // The blue runs to 65.5, half a knob past the "ON" label, so it also fills the corners beside
    // the knob's rounded left edge.
    auto onSide = View::create({ 0, 0, kTravel + kKnob / 2, h });
    onSide->setBackgroundColor(graphics::Color::rgb(0.0, 0.5, 0.96));
    onSide->setUserInteractionEnabled(false);
    m_strip->addSubview(onSide);
    m_strip->addSubview(sideLabel({ 0, 0, kTravel, h }, "ON", graphics::Color::white()));
    m_strip->addSubview(sideLabel({ kTravel + kKnob, 0, kTravel, h }, "OFF", graphics::Color::white(0.45)));
    m_knob = View::create({ kTravel, 0, kKnob, kKnob });
    m_knob->setBackgroundColor(graphics::Color::white(0.98));
    m_knob->layer().setCornerRadius(kKnob / 2);
    m_knob->layer().setBorderWidth(1);
    m_knob->layer().setBorderColor(graphics::Color::white(0.6));
    m_knob->setUserInteractionEnabled(false);
    // Added last, so the knob covers the blue that reaches under it.
    m_strip->addSubview(m_knob);
    addSubview(m_strip);
}

// There is no early return for an unchanged state: after a slide that stopped short, m_travel and
// the strip still have to go back to the end that m_on stands for.
void Switch::setOn(bool on, bool animated)
{
    foundation::assertMainThread();
    m_on = on;
    m_travel = on ? 1 : 0;
    placeStrip(m_travel, animated);
}

double Switch::knobX() const { return m_travel * kTravel; }

void Switch::placeStrip(double travelled, bool animated)
{
    // Travel 0 gives x -52, 0.5 gives -26 and 1 gives 0.
    geometry::Rect frame { -kTravel + travelled * kTravel, 0, kTravel + kSize.width, kSize.height };
    if (animated && ViewAnimation::areAnimationsEnabled())
        ViewAnimation::animateWithDuration(kAnimationDuration, 0, AnimationCurve::EaseOut, [&] { m_strip->setFrame(frame); });
    else
        m_strip->setFrame(frame);
}

// Under a transform the frame is a bounding box and does not tell the switch's own size, so it is
// left alone then.
void Switch::layoutSubviews()
{
    // The platform's size is fixed.
    if (auto f = frame(); f.size != kSize && transform().isIdentity())
        setFrame({ f.origin, kSize });
}

void Switch::stateDidChange()
{
    Control::stateDidChange();
    // A disabled switch dims as the platform's does.
    m_strip->setAlpha(isEnabled() ? 1 : 0.5);
}

bool Switch::beginTrackingWithTouch(Touch& touch, Event const&)
{
    m_slid = false;
    m_touchStartX = touch.locationInView(this).x;
    m_travelAtStart = m_travel;
    return true;
}

bool Switch::continueTrackingWithTouch(Touch& touch, Event const&)
{
    double dx = touch.locationInView(this).x - m_touchStartX;
    // m_slid stays set once the threshold is passed, so a finger that comes back to its start
    // still ends a slide and does not toggle.
    if (!m_slid && std::abs(dx) <= kSlideThreshold)
        return true;
    m_slid = true;
    // From off, 13 points to the right give 0.25. m_on keeps its value during the slide, which
    // lets a cancelled touch return to it.
    m_travel = std::clamp(m_travelAtStart + dx / kTravel, 0.0, 1.0);
    placeStrip(m_travel, false);
    return true;
}

void Switch::endTrackingWithTouch(Touch* touch, Event const*)
{
    bool was = m_on;
    bool on = m_on;
    // Exactly halfway counts as on. A tap that ends without a touch object toggles; one lifted
    // outside the tracking area does not.
    if (m_slid)
        on = m_travel >= 0.5;
    else if (!touch || isInsideTrackingArea(touch->locationInView(this)))
        on = !m_on;
    // Set before the action goes out, so a handler already reads the new state from isOn.
    setOn(on, true);
    if (on != was)
        sendActionsForControlEvents(ControlEvent::ValueChanged);
}

void Switch::cancelTrackingWithEvent(Event const*) { setOn(m_on, true); }

} // namespace ui
