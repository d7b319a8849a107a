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
constexpr char const* kFadeMarkKey = "Animation";
constexpr char const* kFadeMark = "SpinnerOpacity";
constexpr char const* kClearFlagSelector = "stopSpinner2";
constexpr double kClearFlagDelay = 0.01;   // seconds after stopSpinner
constexpr double kTurnDuration = 0.5;      // seconds
constexpr geometry::Size kTextBox { 200, 160 };

class SpinnerFadeDelegate final : public animation::AnimationDelegate {
public:
    explicit SpinnerFadeDelegate(X& x)
        : m_x(x)
    {
    }
    void animationDidStart(animation::BasicAnimation& animation) override { m_x.animationDidStart(animation); }
    void animationDidStopFinished(animation::BasicAnimation& animation, bool finished) override { m_x.animationDidStop(animation, finished); }

private:
    X& m_x; // X owns this delegate, so it outlives every call
};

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

geometry::Rect roundedFrame(geometry::Rect frame)
{
    return { std::round(frame.x()), std::round(frame.y()), std::round(frame.width()), std::round(frame.height()) };
}

ui::Window* applicationWindow()
{
    if (auto* directory = kit::screenDirectory(); directory && directory->window())
        return directory->window();
    return ui::Window::keyWindow();
}

} // namespace

void X::buildSpinner()
{
    m_spinnerFadeDelegate = std::make_shared<SpinnerFadeDelegate>(*this);

    m_spinnerBgImageView = ui::ImageView::create({ 0, 0, 100, 100 });
    m_spinnerBgImageView->setImage(ui::ImageRef::named("SpinnerBg.png").stretchable(20, 20));
    m_spinnerBgImageView->setAutoresizingMask(ui::Autoresizing::FlexibleMargins);
    m_spinnerBgImageView->setUserInteractionEnabled(false);
    m_spinnerBgImageView->setName("spinnerBgImageView");
    if (auto* window = applicationWindow())
        window->addSubview(m_spinnerBgImageView);

    m_spinnerInfo = ui::Label::create({ 15, 45, 70, 80 });
    m_spinnerInfo->setTextAlignment(graphics::TextAlignment::Center);
    m_spinnerInfo->setText("");
    m_spinnerInfo->setTextColor(graphics::Color::white());
    m_spinnerInfo->setBackgroundColor(graphics::Color::clear());
    m_spinnerInfo->setAdjustsFontSizeToFitWidth(true);
    m_spinnerInfo->setMinimumFontSize(6);
    m_spinnerInfo->setNumberOfLines(0);
    m_spinnerInfo->setFont(kFontName, 12);
    m_spinnerBgImageView->addSubview(m_spinnerInfo);

    m_spinnerIndicatorView = ui::ActivityIndicatorView::create(ui::ActivityIndicatorStyle::WhiteLarge);
    m_spinnerIndicatorView->setFrame({ 30, 25, 40, 40 });
    m_spinnerBgImageView->addSubview(m_spinnerIndicatorView);

    m_spinnerProgressBgImageView = ui::ImageView::create({});
    m_spinnerProgressBgImageView->setImage(ui::ImageRef::named("ProgressBWBg.png").stretchable(12, 0));
    m_spinnerProgressBgImageView->setHidden(true);
    m_spinnerBgImageView->addSubview(m_spinnerProgressBgImageView);

    m_spinnerProgressView = ui::View::create({});
    m_spinnerProgressView->setHidden(true);
    m_spinnerProgressView->setClipsToBounds(true);
    m_spinnerBgImageView->addSubview(m_spinnerProgressView);

    m_spinnerProgressImageView = ui::ImageView::createWithImage(ui::ImageRef::named("ProgressBW.png").stretchable(12, 0));
    m_spinnerProgressView->addSubview(m_spinnerProgressImageView);

    m_spinnerButton = createTintedButton(foundation::localizedString("Cancel"), std::nullopt, graphics::Color::rgb(0.1, 0.1, 0.1, 1.0),
        this, { "spinnerButtonAction", [this](ui::Control&, ui::Event const*) { spinnerButtonAction(); } }, std::nullopt, 1,
        { 0, 0, 100, 40 }, m_spinnerBgImageView.get());
    m_spinnerButton->setName("spinnerButton");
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

void X::startSpinnerWithText(std::optional<std::string> const& text, bool spinner, float fontSize, bool progress, bool cancelButton)
{
    startSpinnerWithText(text, spinner, fontSize, progress, cancelButton, foundation::localizedString("Cancel"));
}

void X::startSpinnerWithText(std::optional<std::string> const& text, bool spinner, float fontSize, bool progress,
    bool cancelButton, std::string const& cancelButtonText)
{
    foundation::assertMainThread();
    m_spinnerAnimating = true;
    // NOTE: a clearing left pending by a stopSpinner just before would hide this start's flag.
    if (auto* loop = foundation::RunLoop::mainIfInstalled())
        loop->cancelPreviousPerformRequests(this, kClearFlagSelector);

    if (!m_spinnerBgImageView) {
        buildSpinner();
    } else if (auto* parent = m_spinnerBgImageView->superview()) {
        parent->bringSubviewToFront(m_spinnerBgImageView.get());
    } else if (auto* window = applicationWindow()) {
        window->addSubview(m_spinnerBgImageView);
    }
    auto& panel = *m_spinnerBgImageView;

    if (cancelButton)
        m_spinnerButton->setTitle(cancelButtonText, ui::ControlState::Normal);
    panel.setUserInteractionEnabled(true);

    m_spinnerInfo->setFont(kFontName, fontSize);
    std::string const shown = text.value_or("");
    geometry::Size textSize = shown.empty()
        ? geometry::Size {}
        : graphics::sizeWithFont(shown, m_spinnerInfo->font(), kTextBox, m_spinnerInfo->lineBreakMode());

    geometry::Rect box = spinner ? m_spinnerIndicatorView->frame() : geometry::Rect { 0, 0, 0, 12 };
    double const labelTop = box.y() + box.height() + 12;
    int H = static_cast<int>(labelTop + textSize.height + 25);
    int W = static_cast<int>(textSize.width + 50);

    if (progress) {
        W = std::max(W, 160);
        m_spinnerProgressBgImageView->setFrame({ 22, H - 8.0, W - 44.0, 16 });
        m_spinnerProgressImageView->setFrame({ 0, 0, W - 44.0, 16 });
        m_spinnerProgressView->setFrame({ 22, H - 8.0, 0, 16 });
        m_spinnerProgressBgImageView->setHidden(false);
        m_spinnerProgressView->setHidden(false);
        H += 33;
    } else {
        m_spinnerProgressBgImageView->setHidden(true);
        m_spinnerProgressView->setHidden(true);
    }

    if (cancelButton) {
        W = std::max(W, 140);
        m_spinnerButton->setFrame({ 18, H - 8.0, W - 36.0, 40 });
        m_spinnerButton->setHidden(false);
        H += 48;
    } else {
        m_spinnerButton->setHidden(true);
    }

    int const orientation = spinnerOrientation(getOrientation());
    panel.setTransform({});
    panel.setFrame({ static_cast<double>((m_deviceW - W) / 2), static_cast<double>((m_deviceH - H) / 2),
        static_cast<double>(W), static_cast<double>(H) });
    panel.setTransform(transformForCode(orientation));
    panel.setFrame(roundedFrame(panel.frame()));

    m_spinnerInfo->setFrame({ (W - textSize.width) / 2, labelTop, textSize.width, textSize.height });
    m_spinnerInfo->setText(shown);

    panel.setAlpha(1);
    panel.layer().removeAllAnimations();
    panel.layer().setOpacity(1);
    panel.setHidden(false);

    if (spinner) {
        auto frame = m_spinnerIndicatorView->frame();
        frame.origin.x = (W - frame.width()) / 2;
        m_spinnerIndicatorView->setFrame(frame);
        m_spinnerIndicatorView->setHidden(false);
        m_spinnerIndicatorView->startAnimating();
    } else {
        m_spinnerIndicatorView->setHidden(true);
        m_spinnerIndicatorView->stopAnimating();
    }
}

int X::spinnerOrientation(int interfaceOrientation) const
{
    auto const* camera = dynamic_cast<kit::InterfaceRotating const*>(getCamInterfaceView());
    if (!camera || !camera->rotateInterface())
        return getDeviceOrientation();
    return interfaceOrientation;
}

void X::setSpinnerText(std::optional<std::string> const& text)
{
    if (!m_spinnerBgImageView)
        return;
    m_spinnerInfo->setText(text.value_or(""));
    m_spinnerBgImageView->layer().removeAllAnimations();
    // A fade cut short shows the panel again at full opacity: it is shown, so it says so and
    // takes touches again, and a later smooth stop fades it.
    if (!m_spinnerBgImageView->isHidden() && !m_spinnerAnimating) {
        m_spinnerAnimating = true;
        m_spinnerBgImageView->setUserInteractionEnabled(true);
    }
}

void X::setSpinnerProgress(float progress)
{
    if (!m_spinnerProgressView)
        return;
    auto frame = m_spinnerProgressView->frame();
    frame.size.width = progress * m_spinnerProgressImageView->frame().width();
    m_spinnerProgressView->setFrame(frame);
}

void X::setSpinnerProgressWithNSNumber(foundation::Value const& number)
{
    setSpinnerProgress(number.floatValue());
}

void X::setSpinnerAction(ButtonAction action, void const* target)
{
    if (!m_spinnerButton)
        return;
    m_spinnerButton->replaceActions(target, std::move(action.name), std::move(action.action), ui::ControlEvent::TouchUpInside);
}

void X::updateSpinnerPosition(int orientation)
{
    if (!m_spinnerBgImageView)
        return;
    int const code = spinnerOrientation(orientation);
    auto panel = m_spinnerBgImageView;
    ui::ViewAnimation::animateWithDuration(kTurnDuration, 0, ui::AnimationCurve::Linear, [&] {
        panel->setTransform(transformForCode(code));
        panel->setFrame(roundedFrame(panel->frame()));
    });
}

void X::stopSpinner()
{
    if (!m_spinnerBgImageView)
        return;
    m_spinnerIndicatorView->stopAnimating();
    m_spinnerBgImageView->setHidden(true);
    m_spinnerBgImageView->setUserInteractionEnabled(false);
    std::weak_ptr<animation::AnimationDelegate> alive = m_spinnerFadeDelegate;
    foundation::RunLoop::main().performAfterDelay(kClearFlagDelay, [this, alive] {
        if (alive.lock())
            stopSpinner2();
    },
        { this, kClearFlagSelector });
}

void X::stopSpinner2()
{
    m_spinnerAnimating = false;
}

void X::stopSpinnerSmooth(float seconds)
{
    if (!m_spinnerBgImageView)
        return;
    auto& panel = *m_spinnerBgImageView;
    if (panel.isHidden() || panel.alpha() < 0.01 || panel.layer().opacity() < 0.01 || !m_spinnerAnimating)
        return;
    panel.setUserInteractionEnabled(false);
    m_spinnerAnimating = false;

    auto fade = animation::BasicAnimation::create("opacity");
    fade->setFromValue(panel.layer().presentationOpacity());
    fade->setToValue(0.0);
    fade->setDuration(seconds);
    fade->setDelegate(m_spinnerFadeDelegate);
    fade->setValue(foundation::Value(kFadeMark), kFadeMarkKey);
    fade->setRemovedOnCompletion(false);
    fade->setFillMode(animation::FillMode::Forwards);
    panel.layer().addAnimation(fade, kFadeKey);
}

void X::animationDidStop(animation::BasicAnimation& animation, bool finished)
{
    auto mark = animation.valueForKey(kFadeMarkKey);
    if (finished && mark.isString() && mark.asString() == kFadeMark)
        stopSpinnerSmoothAnimationDidStop();
}

void X::stopSpinnerSmoothAnimationDidStop()
{
    if (!m_spinnerBgImageView)
        return;
    m_spinnerIndicatorView->stopAnimating();
    m_spinnerBgImageView->setHidden(true);
    m_spinnerAnimating = false;
}

ui::ImageView* X::spinnerPanelForTesting() const { return m_spinnerBgImageView.get(); }
ui::Label* X::spinnerLabelForTesting() const { return m_spinnerInfo.get(); }
ui::ActivityIndicatorView* X::spinnerIndicatorForTesting() const { return m_spinnerIndicatorView.get(); }
ui::ImageView* X::spinnerProgressTrackForTesting() const { return m_spinnerProgressBgImageView.get(); }
ui::View* X::spinnerProgressClipForTesting() const { return m_spinnerProgressView.get(); }
ui::ImageView* X::spinnerProgressBarForTesting() const { return m_spinnerProgressImageView.get(); }
ui::Button* X::spinnerButtonForTesting() const { return m_spinnerButton.get(); }

} // namespace core
