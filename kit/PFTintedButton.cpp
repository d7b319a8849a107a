// The tinted button's looks, its cached background and the candy glow.
#include "kit/PFTintedButton.h"

#include <cmath>

#include "kit/PFDrawTools.h"
#include "kit/PFExtensions.h"
#include "platform/animation/Layer.h"
#include "platform/foundation/RunLoop.h"
#include "platform/graphics/Font.h"
#include "platform/graphics/Path.h"
#include "platform/ui/Device.h"
#include "platform/ui/Label.h"

namespace kit {

using geometry::Rect;
using geometry::Size;
using graphics::Color;
using graphics::FillRule;
using graphics::GraphicsContext;
using graphics::Path;

namespace {

// Together with the button's address this names the queued glow request, so scheduling and
// cancelling must use the same constant.
constexpr char const* kGlowSelector = "renderGlowLayerOnMainThread";

// The platform's own default colours as an archive describes them.
constexpr char const* kDefaultTitleColorDescription = "TitleColor = UIDeviceRGBColorSpace 0.196078 0.309804 0.521569 1";
constexpr char const* kDefaultShadowColorDescription = "ShadowColor = UIDeviceRGBColorSpace 0.5 0.5 0.5 1";

Path rounded(Rect const& rect, double radius, unsigned corners = 15)
{
    return PFDrawTools::createPathForRect(rect, radius, corners);
}

} // namespace

PFTintedButton::PFTintedButton(Rect frame)
    : ui::Button(ui::ButtonType::Custom, frame)
{
}

// The queued request is keyed by this object's address and must not outlive it.
PFTintedButton::~PFTintedButton() { cancelPendingGlow(); }

std::shared_ptr<PFTintedButton> PFTintedButton::create(Rect frame)
{
    auto button = adopt(new PFTintedButton(frame));
    button->initCommon();
    button->setClipsToBounds(true);
    return button;
}

// Reads from the archive only whether the normal state's title and shadow colours differ from the
// platform defaults. Finding the default text leaves the button free to choose that colour itself;
// any other text marks it as the owner's. Without a normal-state entry both flags keep their
// initial values.
std::shared_ptr<PFTintedButton> PFTintedButton::createWithCoder(foundation::Value const& archive)
{
    auto button = adopt(new PFTintedButton(Rect {}));
    button->initCommon();
    auto const* content = archive.get("UIButtonStatefulContent");
    auto const* normal = content && content->isDictionary() ? content->get("0") : nullptr;
    if (normal) {
        // The search is for exact text, so the spacing and digits of the two constants matter.
        std::string description = normal->isString() ? normal->asString() : normal->description();
        button->m_customTitleColor = description.find(kDefaultTitleColorDescription) == std::string::npos;
        button->m_customShadow = description.find(kDefaultShadowColorDescription) == std::string::npos;
    }
    return button;
}

void PFTintedButton::initCommon()
{
    m_cornerRadius = 6;
    // This marker makes layoutSubviews() leave the title where the base class puts it.
    m_titleLabelY = kTitleLabelYUnset;
}

// A button without a tint is drawn with the clear colour. The layout request matters because the
// image is rebuilt in layoutSubviews(), not while drawing.
void PFTintedButton::setTint(std::optional<Color> tint)
{
    if (tint == m_tint)
        return;
    m_tint = tint;
    setNeedsNewBackground();
    setNeedsLayout();
}

// The colour is painted into the background image as the tint and is not handed to the base class,
// which would have no knowledge of the rounded shape.
void PFTintedButton::setBackgroundColor(std::optional<Color> color) { setTint(color); }

void PFTintedButton::setCornerRadius(double radius)
{
    if (radius == m_cornerRadius)
        return;
    m_cornerRadius = radius;
    setNeedsNewBackground();
}

// Changing to one of the three looks replaces the title font and the corner radius, so an owner's
// own values must be set afterwards. An unknown type keeps both and is drawn like Standard.
void PFTintedButton::setRenderType(int type)
{
    if (type == m_renderType)
        return;
    m_renderType = type;
    switch (type) {
    case Standard:
        titleLabel().setFont(graphics::Font::boldSystemFontOfSize(20));
        m_cornerRadius = 6;
        break;
    case Candy:
        titleLabel().setFont(graphics::Font::boldSystemFontOfSize(26));
        m_cornerRadius = 15;
        break;
    case Opal:
        titleLabel().setFont(graphics::Font::boldSystemFontOfSize(10));
        m_cornerRadius = 12;
        break;
    default:
        break;
    }
    setNeedsNewBackground();
}

void PFTintedButton::setTitleLabelY(int y)
{
    if (y == m_titleLabelY)
        return;
    m_titleLabelY = y;
    setNeedsLayout();
}

// Setting the normal colour from outside stops the button from choosing its own. The drawing code
// therefore calls the base class's setter by name; going through this one would mark the button's
// own choice as the owner's.
void PFTintedButton::setTitleColor(std::optional<Color> color, ui::ControlStates state)
{
    if (state == ui::ControlState::Normal)
        m_customTitleColor = true;
    ui::Button::setTitleColor(color, state);
}

// Follows the same rule as setTitleColor(): only the base class's setter leaves the flag alone.
void PFTintedButton::setTitleShadowColor(std::optional<Color> color, ui::ControlStates state)
{
    if (state == ui::ControlState::Normal)
        m_customShadow = true;
    ui::Button::setTitleShadowColor(color, state);
}

void PFTintedButton::addAuxImage(std::shared_ptr<ui::ImageView> view)
{
    if (!view)
        return;
    m_auxImgView = std::move(view);
    // The frame is recorded now and put back on every layout, so moving the view later has no
    // lasting effect.
    m_auxImgFrame = m_auxImgView->frame();
    addSubview(m_auxImgView);
    setNeedsLayout();
}

void PFTintedButton::cancelPendingGlow()
{
    // The loop may not be installed, for instance when a button is destroyed, and then there is
    // nothing to cancel.
    if (auto* loop = foundation::RunLoop::mainIfInstalled())
        loop->cancelPreviousPerformRequests(this, kGlowSelector);
}

// Drops everything derived from the tint, radius and look. The empty m_stretchImage is the signal
// on which layoutSubviews() draws again. The shadow path goes too, since only Candy and Opal set a
// new one and the old outline would otherwise remain.
void PFTintedButton::setNeedsNewBackground()
{
    cancelPendingGlow();
    m_stretchImage.reset();
    layer().setShadowPath(nullptr);
    if (m_glowLayer) {
        m_glowLayer->removeFromSuperlayer();
        m_glowLayer.reset();
    }
    setNeedsDisplay();
}

// The result may be null, and callers must then return without drawing. When it is not null, the
// caller has to end the context, either through finishBackground() or by itself as
// createGlowLayer() does.
GraphicsContext* PFTintedButton::createImageContext(Size size)
{
    return GraphicsContext::beginImageContext(size, false, ui::Screen::main().scale());
}

void PFTintedButton::layoutSubviews()
{
    // The background goes first so that the title colours it chooses show in this same pass.
    if (!m_stretchImage)
        createBackgroundImage();

    // The base layout has to come before the changes below, which override positions it may have
    // set.
    ui::Button::layoutSubviews();

    if (m_renderType == Candy) {
        // A press that comes before the delayed glow request cannot wait for it, so the layer is
        // made at once. It is created hidden, and the next step shows it.
        if (isHighlighted() && !m_glowLayer)
            createGlowLayer();
        if (m_glowLayer)
            m_glowLayer->setHidden(!isHighlighted());
    }
    if (m_titleLabelY != kTitleLabelYUnset) {
        Rect frame = titleLabel().frame();
        frame.origin.y = m_titleLabelY;
        titleLabel().setFrame(frame);
    }
    if (m_auxImgView)
        m_auxImgView->setFrame(m_auxImgFrame);
}

void PFTintedButton::createBackgroundImage()
{
    // White is set again with each new background until an owner picks a colour.
    if (!m_customTitleColor)
        ui::Button::setTitleColor(Color::white(), ui::ControlState::Normal);
    switch (m_renderType) {
    case Opal:
        createOpalBackgroundImage();
        break;
    case Candy: {
        createCandyBackgroundImage();
        // Repeated redraws would otherwise queue several requests; only the latest stays.
        cancelPendingGlow();
        // A weak reference keeps the queued request from prolonging the button's life.
        std::weak_ptr<View> weak = weak_from_this();
        foundation::RunLoop::main().performAfterDelay(kGlowDelay,
            [weak] {
                if (auto strong = std::static_pointer_cast<PFTintedButton>(weak.lock()))
                    strong->renderGlowLayerOnMainThread();
            },
            { this, kGlowSelector });
        break;
    }
    default:
        createStandardBackgroundImage();
        break;
    }
}

// Takes the image from the current context and ends that context, so it must follow each
// successful createImageContext() of a background exactly once. If no image results,
// m_stretchImage stays empty and the next layout tries again.
void PFTintedButton::finishBackground(ui::ControlStates first, std::optional<ui::ControlStates> second)
{
    auto image = GraphicsContext::imageFromCurrentImageContext();
    GraphicsContext::endImageContext();
    ++m_backgroundDrawCount;
    m_stretchImage = image;
    if (!image)
        return;
    // The left cap is half the width rounded down, 50 for a width of 101, so the rounded ends keep
    // their shape when the image is stretched sideways.
    auto ref = ui::ImageRef(image).stretchable(std::floor(image->size().width / 2), 0);
    setBackgroundImage(ref, first);
    if (second)
        setBackgroundImage(ref, *second);
}

// Paints from the outline inwards, each layer over the one before, so the order of the steps
// decides the look. For a 100 by 40 button the body covers y 1 to 38, which leaves room below it
// for the bottom light.
void PFTintedButton::createStandardBackgroundImage()
{
    Size const size = bounds().size;
    double const W = size.width, H = size.height, R = m_cornerRadius;
    Color const tint = m_tint.value_or(Color::clear());
    auto* context = createImageContext(size);
    if (!context)
        return;

    // Outline.
    context->addPath(rounded({ 0.5, 0.5, W - 1, H - 2 }, R - 0.5));
    context->setLineWidth(0.5);
    context->setStrokeColor(Color::white(0, 0.6));
    context->strokePath();

    // Body.
    Rect const body { 1, 1, W - 2, H - 3 };
    PFDrawTools::fillPath(rounded(body, R - 1), *context,
        { tint, darken(tint, 0.008f), darken(tint, 0.016f), darken(tint, 0.03f) });

    // Lower shade.
    double const half = (H - 3) / 2;
    // Mask 12 rounds only the bottom corners, so the shade meets the gloss in a straight line: at
    // height 40 half is 18.5 and the line lies at y 19.5.
    PFDrawTools::fillPath(rounded({ 1, 1 + half, W - 2, half }, R - 1, 12), *context,
        { Color::white(0, 0), Color::white(0, 0.3) });

    // Gloss.
    float hue = 0, saturation = 0, lightness = 0;
    getHue(tint, &hue, &saturation, &lightness);
    // Very dark tints get a floor so that the gloss stays visible. Lightness 0.1 counts as 0.3,
    // giving gloss alphas of 0.27 to 0.09; lightness 0.5 gives 0.45 to 0.15. The title shadow
    // below uses the same value, weaker for lighter tints.
    double const L = lightness < 0.2f ? 0.3 : lightness;
    PFDrawTools::fillPath(rounded({ 1, 1, W - 2, half }, R - 1, 3), *context,
        { Color::white(1, 0.9 * L), Color::white(1, 0.3 * L) });

    // Rim light.
    context->save();
    context->addPath(rounded(body, R - 1));
    context->clip();
    Path rim;
    rim.addRect({ 0, 0, W, H });
    context->addPath(rim);
    // With the even-odd rule this inner shape is a hole in the full rectangle. Inside the body
    // only a quarter-point edge is filled, plus the shadow that the surrounding frame casts,
    // shifted by one point, into the hole.
    context->addPath(rounded(body.insetBy(0.25, 0.25), R - 1));
    context->setFillColor(Color::white(1, 0.35));
    context->setShadow({ 0, 1 }, 0, Color::white(1, 0.35));
    context->fillPath(FillRule::EvenOdd);
    context->restore();

    // Bottom light.
    context->save();
    Path whole;
    whole.addRect({ 0, 0, W, H });
    context->addPath(whole);
    // Cuts away all but the area below the shape raised by one point. At height 40 the clip starts
    // at y 39 along the bottom, and the stroke centred on 39.5 fills exactly 39 to 40.
    context->addPath(rounded({ 0, -1, W, H }, R, 12));
    context->clip(FillRule::EvenOdd);
    context->addPath(rounded({ 0, -0.5, W, H }, R));
    context->setLineWidth(1);
    context->setStrokeColor(Color::white(1, 0.1));
    context->strokePath();
    context->restore();

    finishBackground(ui::ControlState::Normal);

    if (!m_customShadow)
        ui::Button::setTitleShadowColor(Color::white(0, 1 - L), ui::ControlState::Normal);
}

void PFTintedButton::createCandyBackgroundImage()
{
    Size const size = bounds().size;
    double const W = size.width, H = size.height, R = m_cornerRadius;
    Color const tint = m_tint.value_or(Color::clear());
    auto* context = createImageContext(size);
    if (!context)
        return;

    // Body.
    Rect const body { 2, 2, W - 4, H - 4 };
    Path const bodyPath = rounded(body, R);
    PFDrawTools::fillPath(bodyPath, *context, { tint, darken(burn(tint, Color::white(0.7)), 0.07f) });

    // The layer's shadow follows the very path that was filled, so both must change together.
    layer().setShadowPath(std::make_shared<Path const>(bodyPath));
    layer().setShadowRadius(3);
    layer().setShadowColor(Color::black());
    layer().setShadowOffset({ 0, 6 });
    layer().setShadowOpacity(0.55);

    // Border.
    context->addPath(bodyPath);
    context->setLineWidth(3);
    context->setStrokeColor(darken(tint, 0.2f));
    context->strokePath();

    // Inner ring.
    context->save();
    context->addPath(bodyPath);
    // The ring between the body and its 1.5-point inset is just the inner half of the border
    // stroke, so the gradient replaces that half and the dark outer half remains. fillRect()
    // depends on this clip.
    context->addPath(rounded(body.insetBy(1.5, 1.5), R - 1));
    context->clip(FillRule::EvenOdd);
    PFDrawTools::fillRect(body, *context, { Color::white(), dodge(tint, Color::white(0.02)) });
    context->restore();

    // The pressed state gets the same image; the glow layer is what shows the press.
    finishBackground(ui::ControlState::Normal, ui::ControlState::Highlighted);

    if (!m_customShadow)
        ui::Button::setTitleShadowColor(darken(tint, 0.25f), ui::ControlState::Normal);
}

void PFTintedButton::createOpalBackgroundImage()
{
    Size const size = bounds().size;
    double const W = size.width, H = size.height, R = m_cornerRadius;
    Color const tint = m_tint.value_or(Color::clear());
    auto* context = createImageContext(size);
    if (!context)
        return;

    // Body.
    Path const bodyPath = rounded({ 0.5, 0.5, W - 1, H - 1 }, R);
    // The tint appears at both 0.6 and 0.75, which keeps a flat band between the bright top and
    // the lighter bottom.
    PFDrawTools::fillPath(bodyPath, *context, { dodge(tint, Color::white(0.65)), tint, tint, lighten(tint, 0.2f) },
        std::vector<double> { 0, 0.6, 0.75, 1.0 });

    layer().setShadowPath(std::make_shared<Path const>(bodyPath));
    layer().setShadowRadius(1);
    layer().setShadowColor(Color::black());
    layer().setShadowOffset({ 0, 1 });
    layer().setShadowOpacity(1.0);

    // Top light.
    context->save();
    Rect const inner { 1, 1, W - 2, H - 2 };
    context->addPath(rounded(inner, R - 1));
    context->clip();
    Path whole;
    whole.addRect({ 0, 0, W, H });
    context->addPath(whole);
    // Moving the hole down by one point leaves only a thin sliver along the top edge, y 1 to 2, to
    // be filled with light.
    context->addPath(rounded(inner.offsetBy(0, 1), R - 1));
    context->setFillColor(Color::white(1, 0.55));
    context->fillPath(FillRule::EvenOdd);
    context->restore();

    // Border.
    context->addPath(bodyPath);
    context->setLineWidth(1);
    context->setStrokeColor(tint);
    context->strokePath();

    finishBackground(ui::ControlState::Normal);

    if (!m_customShadow)
        ui::Button::setTitleShadowColor(darken(tint, 0.25f), ui::ControlState::Normal);
}

// Draws the halo into an image 30 points larger on each side than the button and puts it in a
// hidden sublayer. Any queued request is cancelled first, since its work is being done now.
void PFTintedButton::createGlowLayer()
{
    cancelPendingGlow();
    Size const size = bounds().size;
    double const W = size.width, H = size.height, R = m_cornerRadius;
    Color const tint = m_tint.value_or(Color::clear());
    Size const glowSize { W + 60, H + 60 };
    auto* context = createImageContext(glowSize);
    if (!context)
        return;

    // Only the halo outside the body is kept.
    Path whole;
    whole.addRect({ 0, 0, glowSize.width, glowSize.height });
    context->addPath(whole);
    // This is the candy body, {2, 2, W - 4, H - 4}, moved by the 30-point margin. Cutting it out
    // keeps the glow from covering the button's face.
    context->addPath(rounded({ 32, 32, W - 4, H - 4 }, R));
    context->clip(FillRule::EvenOdd);
    context->setFillColor(tint);
    context->setShadow({ 0, 0 }, 60, tint);
    Path const grown = rounded({ 31, 31, W - 2, H - 2 }, R);
    // The second pass lays the same soft shadow over the first and makes the halo denser.
    for (int pass = 0; pass < 2; ++pass) {
        context->addPath(grown);
        context->fillPath();
    }
    auto image = GraphicsContext::imageFromCurrentImageContext();
    GraphicsContext::endImageContext();

    if (m_glowLayer)
        m_glowLayer->removeFromSuperlayer();
    m_glowLayer = animation::Layer::create();
    m_glowLayer->setBounds({ 0, 0, glowSize.width, glowSize.height });
    Rect const b = bounds();
    // Centring the larger layer on the button spreads the margin evenly and lines the cut-out up
    // with the body.
    m_glowLayer->setPosition({ b.midX(), b.midY() });
    m_glowLayer->setContents(image);
    // Hidden until layoutSubviews() finds the button highlighted.
    m_glowLayer->setHidden(true);
    layer().addSublayer(m_glowLayer);
}

} // namespace kit
