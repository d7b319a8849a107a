// X's progress overlay: one panel in the application window with a text, an optional activity
// indicator, progress bar and cancel button, turned by hand with the interface.
#include "core/X.h"

#include <cmath>

#include "kit/PFTintedButton.h"
#include "kit/ScreenDirectory.h"
#include "platform/animation/BasicAnimation.h"
#include "platform/animation/Layer.h"
#include "platform/foundation/LocalizedStrings.h"
#include "platform/foundation/RunLoop.h"
#include "platform/graphics/TextLayout.h"
#include "platform/ui/ActivityIndicatorView.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/ViewAnimation.h"
#include "platform/ui/Window.h"

namespace core {

namespace {

constexpr char const* kFontName = "TrebuchetMS-Bold";
constexpr char const* kFadeKey = "alphaAnimation";
// The fade carries this key and mark so that animationDidStop can tell it from any other animation
// reported to X, which must not hide the panel.
constexpr char const* kFadeMarkKey = "Animation";
constexpr char const* kFadeMark = "SpinnerOpacity";
// Both the scheduling in stopSpinner and the cancelling in startSpinnerWithText use this name with
// X as the target; if the two differed, a late clearing would get past the cancel.
constexpr char const* kClearFlagSelector = "stopSpinner2";
constexpr double kClearFlagDelay = 0.01; // seconds after stopSpinner
constexpr double kTurnDuration = 0.5;    // seconds
// Text is measured within this box, and the panel is then sized around the result.
constexpr geometry::Size kTextBox { 200, 160 };

class SpinnerFadeDelegate final : public animation::AnimationDelegate {
public:
    explicit SpinnerFadeDelegate(X& x)
        : m_x(x)
    {
    }
    void animationDidStart(animation::BasicAnimation& animation) override { m_x.animationDidStart(animation); }
    void animationDidStopFinished(animation::BasicAnimation& animation, bool finished) override
    {
        m_x.animationDidStop(animation, finished);
    }

private:
    X& m_x; // X owns this delegate, so it outlives every call
};

// Code 2 is a half turn, 3 and 4 are quarter turns in opposite directions, and 1 or an unknown
// code leaves the panel upright.
geometry::AffineTransform transformForCode(int orientation)
{
    switch (orientation) {
    case 4:
        return geometry::AffineTransform::makeRotation(-M_PI / 2);
    case 2:
        return geometry::AffineTransform::makeRotation(M_PI);
    case 3:
        return geometry::AffineTransform::makeRotation(M_PI / 2);
    default:
        return {};
    }
}

// Turning about the centre can leave half points, which blur text and images. A panel at x 109
// that is 101 wide has its centre at 159.5; turned to a width of 80 it would start at 119.5, which
// is rounded to 120.
geometry::Rect roundedFrame(geometry::Rect frame)
{
    return { std::round(frame.x()), std::round(frame.y()), std::round(frame.width()), std::round(frame.height()) };
}

// The delegate's window comes first and the key window is the fallback. The result can be null, so
// callers test it before adding the panel.
ui::Window* applicationWindow()
{
    if (auto* directory = kit::screenDirectory(); directory && directory->window())
        return directory->window();
    return ui::Window::keyWindow();
}

} // namespace

// The panel and its parts, kept for the process once built.
struct X::ProgressOverlay {
    std::shared_ptr<ui::ImageView> spinnerBgImageView;
    std::shared_ptr<ui::Label> spinnerInfo;
    std::shared_ptr<ui::ImageView> spinnerProgressBgImageView;
    std::shared_ptr<ui::ImageView> spinnerProgressImageView;
    std::shared_ptr<ui::View> spinnerProgressView; // clips the bar to the filled share
    std::shared_ptr<ui::Button> spinnerButton;
    std::shared_ptr<ui::ActivityIndicatorView> spinnerIndicatorView;
    // True from a start until a stop. A panel that is not hidden while this is false is fading
    // out, which is how setSpinnerText recognises a fade.
    bool spinnerAnimating = false;
    // Forwards the fade's delegate calls; owned here so a fade outliving X calls nobody.
    std::shared_ptr<animation::AnimationDelegate> fadeDelegate;
};

// Runs once, from the first start. The frames given here are mostly placeholders, because every
// start lays out the panel, label, bar and button again for its own text and options.
void X::buildSpinner()
{
    m_progressOverlay = std::make_shared<ProgressOverlay>();
    auto& o = *m_progressOverlay;
    // Besides forwarding the fade's calls, this object's lifetime tells stopSpinner's delayed call
    // whether X still exists.
    o.fadeDelegate = std::make_shared<SpinnerFadeDelegate>(*this);

    o.spinnerBgImageView = ui::ImageView::create({ 0, 0, 100, 100 });
    o.spinnerBgImageView->setImage(ui::ImageRef::named("SpinnerBg.png").stretchable(20, 20));
    o.spinnerBgImageView->setAutoresizingMask(ui::Autoresizing::FlexibleMargins);
    o.spinnerBgImageView->setUserInteractionEnabled(false);
    o.spinnerBgImageView->setName("spinnerBgImageView");
    if (auto* window = applicationWindow())
        window->addSubview(o.spinnerBgImageView);

    o.spinnerInfo = ui::Label::create({ 15, 45, 70, 80 });
    o.spinnerInfo->setTextAlignment(graphics::TextAlignment::Center);
    o.spinnerInfo->setText("");
    o.spinnerInfo->setTextColor(graphics::Color::white());
    o.spinnerInfo->setBackgroundColor(graphics::Color::clear());
    o.spinnerInfo->setAdjustsFontSizeToFitWidth(true);
    o.spinnerInfo->setMinimumFontSize(6);
    o.spinnerInfo->setNumberOfLines(0);
    o.spinnerInfo->setFont(kFontName, 12);
    o.spinnerBgImageView->addSubview(o.spinnerInfo);

    // The indicator's y and height matter later: startSpinnerWithText reads this frame to place
    // the label below it, at 25 + 40 + 12 = 77.
    o.spinnerIndicatorView = ui::ActivityIndicatorView::create(ui::ActivityIndicatorStyle::WhiteLarge);
    o.spinnerIndicatorView->setFrame({ 30, 25, 40, 40 });
    o.spinnerBgImageView->addSubview(o.spinnerIndicatorView);

    o.spinnerProgressBgImageView = ui::ImageView::create({});
    o.spinnerProgressBgImageView->setImage(ui::ImageRef::named("ProgressBWBg.png").stretchable(12, 0));
    o.spinnerProgressBgImageView->setHidden(true);
    o.spinnerBgImageView->addSubview(o.spinnerProgressBgImageView);

    // The bar image lies inside this clipping view at full width. Progress changes the width of
    // the clip, not of the image, so the bar's rounded end is not squeezed. The view is added
    // after the track and so draws over it.
    o.spinnerProgressView = ui::View::create({});
    o.spinnerProgressView->setHidden(true);
    o.spinnerProgressView->setClipsToBounds(true);
    o.spinnerBgImageView->addSubview(o.spinnerProgressView);

    o.spinnerProgressImageView = ui::ImageView::createWithImage(ui::ImageRef::named("ProgressBW.png").stretchable(12, 0));
    o.spinnerProgressView->addSubview(o.spinnerProgressImageView);

    // The panel owns the button as a subview, and it starts out wired to spinnerButtonAction.
    // setSpinnerAction replaces that later.
    o.spinnerButton = createTintedButton(foundation::localizedString("Cancel"), std::nullopt,
        graphics::Color::rgb(0.1, 0.1, 0.1, 1.0), this,
        { "spinnerButtonAction", [this](ui::Control&, ui::Event const*) { spinnerButtonAction(); } }, std::nullopt, 1,
        { 0, 0, 100, 40 }, o.spinnerBgImageView.get());
    o.spinnerButton->setName("spinnerButton");
}

void X::startSpinnerWithText(std::optional<std::string> const& text, bool spinner)
{
    startSpinnerWithText(text, spinner, 12, false, false, {});
}

void X::startSpinnerWithText(std::optional<std::string> const& text, bool spinner, float fontSize)
{
    startSpinnerWithText(text, spinner, fontSize, false, false, {});
}

void X::startSpinnerWithText(std::optional<std::string> const& text, bool spinner, float fontSize, bool progress)
{
    startSpinnerWithText(text, spinner, fontSize, progress, false, {});
}

void X::startSpinnerWithText(std::optional<std::string> const& text, bool spinner, float fontSize, bool progress,
    bool cancelButton)
{
    // The default title is looked up at each call, so it replaces a custom title left on the
    // button by an earlier start.
    startSpinnerWithText(text, spinner, fontSize, progress, cancelButton, foundation::localizedString("Cancel"));
}

void X::startSpinnerWithText(std::optional<std::string> const& text, bool spinner, float fontSize, bool progress,
    bool cancelButton, std::string const& cancelButtonText)
{
    foundation::assertMainThread();
    // NOTE: a clearing left pending by a stopSpinner just before would hide this start's flag.
    if (auto* loop = foundation::RunLoop::mainIfInstalled())
        loop->cancelPreviousPerformRequests(this, kClearFlagSelector);

    // The first start builds the panel; later ones raise it above views added since, or attach it
    // if it has no superview, as when no window existed at build time.
    if (!m_progressOverlay) {
        buildSpinner();
    } else if (auto* parent = m_progressOverlay->spinnerBgImageView->superview()) {
        parent->bringSubviewToFront(m_progressOverlay->spinnerBgImageView.get());
    } else if (auto* window = applicationWindow()) {
        window->addSubview(m_progressOverlay->spinnerBgImageView);
    }
    auto& o = *m_progressOverlay;
    o.spinnerAnimating = true;
    auto& panel = *o.spinnerBgImageView;

    // The title is touched only when the button will show; otherwise the hidden button keeps its
    // last one.
    if (cancelButton)
        o.spinnerButton->setTitle(cancelButtonText, ui::ControlState::Normal);
    // A view that takes no touches blocks its subviews as well, so the cancel button works only
    // while the panel itself is enabled. Both kinds of stop turn this off.
    panel.setUserInteractionEnabled(true);

    o.spinnerInfo->setFont(kFontName, fontSize);
    // A null text is treated as an empty one. It measures zero, so the panel shrinks to its
    // margins and whatever else was asked for.
    std::string const shown = text.value_or("");
    geometry::Size textSize = shown.empty()
        ? geometry::Size {}
        : graphics::sizeWithFont(shown, o.spinnerInfo->font(), kTextBox, o.spinnerInfo->lineBreakMode());

    geometry::Rect box = spinner ? o.spinnerIndicatorView->frame() : geometry::Rect { 0, 0, 0, 12 };
    double const labelTop = box.y() + box.height() + 12;
    // H and W grow step by step below. For a text of 100 by 30 with an indicator, H is 77 + 30 +
    // 25 = 132 and W is 150.
    int H = static_cast<int>(labelTop + textSize.height + 25);
    int W = static_cast<int>(textSize.width + 50);

    if (progress) {
        // Continuing the example, W becomes 160, the track sits at y 124 with width 116, and H
        // grows to 165. The frames must be set before H grows, because they hang from its old
        // value.
        W = std::max(W, 160);
        o.spinnerProgressBgImageView->setFrame({ 22, H - 8.0, W - 44.0, 16 });
        o.spinnerProgressImageView->setFrame({ 0, 0, W - 44.0, 16 });
        // Width 0 shows an empty bar, so progress from an earlier use does not reappear.
        o.spinnerProgressView->setFrame({ 22, H - 8.0, 0, 16 });
        o.spinnerProgressBgImageView->setHidden(false);
        o.spinnerProgressView->setHidden(false);
        H += 33;
    } else {
        o.spinnerProgressBgImageView->setHidden(true);
        o.spinnerProgressView->setHidden(true);
    }

    if (cancelButton) {
        // H already includes the bar, so the button lands below it. In the example with both, it
        // sits at y 157 with width 124, and H ends at 213. A bar laid out just before keeps the
        // narrower width if this line widens the panel.
        W = std::max(W, 140);
        o.spinnerButton->setFrame({ 18, H - 8.0, W - 36.0, 40 });
        o.spinnerButton->setHidden(false);
        H += 48;
    } else {
        o.spinnerButton->setHidden(true);
    }

    int const orientation = spinnerOrientation(getOrientation());
    // The frame must be set with no transform in place: under a quarter turn left from the last
    // start, W and H would be taken for the turned box and come out swapped. So the order is
    // reset, centre, turn, then round.
    panel.setTransform({});
    panel.setFrame({ static_cast<double>((m_deviceW - W) / 2), static_cast<double>((m_deviceH - H) / 2), static_cast<double>(W),
        static_cast<double>(H) });
    panel.setTransform(transformForCode(orientation));
    panel.setFrame(roundedFrame(panel.frame()));

    // The label is placed in the panel's own coordinates, which the turn does not affect, and
    // centred in the final W after the bar and button have widened it.
    o.spinnerInfo->setFrame({ (W - textSize.width) / 2, labelTop, textSize.width, textSize.height });
    o.spinnerInfo->setText(shown);

    panel.setAlpha(1);
    // A finished fade stays on the layer and holds it at zero opacity, so a panel faded out
    // earlier would stay invisible unless its animations were removed before it is shown.
    panel.layer().removeAllAnimations();
    panel.layer().setOpacity(1);
    panel.setHidden(false);

    if (spinner) {
        auto frame = o.spinnerIndicatorView->frame();
        // Only x is recomputed. The y and height stay as built, since the next start measures from
        // them.
        frame.origin.x = (W - frame.width()) / 2;
        o.spinnerIndicatorView->setFrame(frame);
        o.spinnerIndicatorView->setHidden(false);
        o.spinnerIndicatorView->startAnimating();
    } else {
        o.spinnerIndicatorView->setHidden(true);
        o.spinnerIndicatorView->stopAnimating();
    }
}

// Only a camera view that says it rotates the interface makes the passed orientation count. With
// no such view, or when it does not rotate, the panel follows the device instead.
int X::spinnerOrientation(int interfaceOrientation) const
{
    auto const* camera = dynamic_cast<kit::InterfaceRotating const*>(getCamInterfaceView());
    if (!camera || !camera->rotateInterface())
        return getDeviceOrientation();
    return interfaceOrientation;
}

// Only the label's text changes. The panel and the label's frame keep the size measured by the
// last start, so a much longer text has to fit the old space. Before the first start this does
// nothing.
void X::setSpinnerText(std::optional<std::string> const& text)
{
    if (!m_progressOverlay)
        return;
    auto& o = *m_progressOverlay;
    o.spinnerInfo->setText(text.value_or(""));
    // The fade never changed the layer's own opacity, so removing it brings the panel back to full
    // strength at once.
    o.spinnerBgImageView->layer().removeAllAnimations();
    // A fade cut short shows the panel again at full opacity: it is shown, so it says so and
    // takes touches again, and a later smooth stop fades it.
    if (!o.spinnerBgImageView->isHidden() && !o.spinnerAnimating) {
        o.spinnerAnimating = true;
        o.spinnerBgImageView->setUserInteractionEnabled(true);
    }
}

// Expects a share from 0 to 1 and uses it as given: 0.25 of a bar 116 wide shows 29 points. Every
// start with a bar goes back to 0, so progress is set after starting.
void X::setSpinnerProgress(float progress)
{
    if (!m_progressOverlay)
        return;
    auto& o = *m_progressOverlay;
    auto frame = o.spinnerProgressView->frame();
    frame.size.width = progress * o.spinnerProgressImageView->frame().width();
    o.spinnerProgressView->setFrame(frame);
}

void X::setSpinnerProgressWithNSNumber(foundation::Value const& number) { setSpinnerProgress(number.floatValue()); }

// Works only once the panel is built, so call it after a start. Later starts do not reset the
// action; the one set here stays until it is replaced.
void X::setSpinnerAction(ButtonAction action, void const* target)
{
    if (!m_progressOverlay)
        return;
    auto& o = *m_progressOverlay;
    o.spinnerButton->replaceActions(target, std::move(action.name), std::move(action.action), ui::ControlEvent::TouchUpInside);
}

void X::updateSpinnerPosition(int orientation)
{
    if (!m_progressOverlay)
        return;
    auto& o = *m_progressOverlay;
    int const code = spinnerOrientation(orientation);
    auto panel = o.spinnerBgImageView;
    // The block captures by reference, so it relies on being run before animateWithDuration
    // returns. The turn comes before the rounding because the frame to round is the turned one. A
    // hidden panel is turned too.
    ui::ViewAnimation::animateWithDuration(kTurnDuration, 0, ui::AnimationCurve::Linear, [&] {
        panel->setTransform(transformForCode(code));
        panel->setFrame(roundedFrame(panel->frame()));
    });
}

void X::stopSpinner()
{
    if (!m_progressOverlay)
        return;
    auto& o = *m_progressOverlay;
    o.spinnerIndicatorView->stopAnimating();
    o.spinnerBgImageView->setHidden(true);
    o.spinnerBgImageView->setUserInteractionEnabled(false);
    // The delayed call may come after X is gone. The overlay holds the delegate, so once X has
    // released the overlay the lock fails and the captured this is not touched.
    std::weak_ptr<animation::AnimationDelegate> alive = o.fadeDelegate;
    // The panel is hidden at once, but isSpinnerAnimating stays true for another 0.01 seconds. The
    // target and name at the end let a start within that time cancel the clearing.
    foundation::RunLoop::main().performAfterDelay(kClearFlagDelay,
        [this, alive] {
            if (alive.lock())
                stopSpinner2();
        },
        { this, kClearFlagSelector });
}

void X::stopSpinner2()
{
    if (m_progressOverlay)
        m_progressOverlay->spinnerAnimating = false;
}

bool X::isSpinnerAnimating() const { return m_progressOverlay && m_progressOverlay->spinnerAnimating; }

void X::stopSpinnerSmooth(float seconds)
{
    if (!m_progressOverlay)
        return;
    auto& o = *m_progressOverlay;
    auto& panel = *o.spinnerBgImageView;
    // There is nothing to fade if the panel is hidden, almost transparent or already stopped. The
    // flag also makes a second smooth stop during a fade do nothing.
    if (panel.isHidden() || panel.alpha() < 0.01 || panel.layer().opacity() < 0.01 || !o.spinnerAnimating)
        return;
    panel.setUserInteractionEnabled(false);
    o.spinnerAnimating = false;

    auto fade = animation::BasicAnimation::create("opacity");
    // Starting from the opacity on screen, not the stored one, avoids a jump if another animation
    // is still running.
    fade->setFromValue(panel.layer().presentationOpacity());
    fade->setToValue(0.0);
    fade->setDuration(seconds);
    fade->setDelegate(o.fadeDelegate);
    fade->setValue(foundation::Value(kFadeMark), kFadeMarkKey);
    // The layer's stored opacity stays at 1. Without this and the forward fill, the panel could
    // flash back to full opacity between the end of the fade and the moment it is hidden.
    fade->setRemovedOnCompletion(false);
    fade->setFillMode(animation::FillMode::Forwards);
    panel.layer().addAnimation(fade, kFadeKey);
}

void X::animationDidStop(animation::BasicAnimation& animation, bool finished)
{
    auto mark = animation.valueForKey(kFadeMarkKey);
    // A fade that was cut short reports finished as false and must not hide the panel, because a
    // new start or text has just brought it back.
    if (finished && mark.isString() && mark.asString() == kFadeMark)
        stopSpinnerSmoothAnimationDidStop();
}

void X::stopSpinnerSmoothAnimationDidStop()
{
    if (!m_progressOverlay)
        return;
    auto& o = *m_progressOverlay;
    // The indicator keeps turning through the fade and stops only here, when the panel is out of
    // sight.
    o.spinnerIndicatorView->stopAnimating();
    o.spinnerBgImageView->setHidden(true);
    o.spinnerAnimating = false;
}

// Null before the first start.
ui::ImageView* X::spinnerPanelForTesting() const
{
    return m_progressOverlay ? m_progressOverlay->spinnerBgImageView.get() : nullptr;
}
ui::Label* X::spinnerLabelForTesting() const { return m_progressOverlay ? m_progressOverlay->spinnerInfo.get() : nullptr; }
ui::ActivityIndicatorView* X::spinnerIndicatorForTesting() const
{
    return m_progressOverlay ? m_progressOverlay->spinnerIndicatorView.get() : nullptr;
}
ui::ImageView* X::spinnerProgressTrackForTesting() const
{
    return m_progressOverlay ? m_progressOverlay->spinnerProgressBgImageView.get() : nullptr;
}
ui::View* X::spinnerProgressClipForTesting() const
{
    return m_progressOverlay ? m_progressOverlay->spinnerProgressView.get() : nullptr;
}
ui::ImageView* X::spinnerProgressBarForTesting() const
{
    return m_progressOverlay ? m_progressOverlay->spinnerProgressImageView.get() : nullptr;
}
ui::Button* X::spinnerButtonForTesting() const { return m_progressOverlay ? m_progressOverlay->spinnerButton.get() : nullptr; }

} // namespace core
