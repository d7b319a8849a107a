// The tinted button: title and shadow rules, the cached background, the three looks, the title's
// fixed top, the extra image, the candy glow on the virtual clock, the factories' wiring and a
// screenshot of the looks.
#include "kit/PFTintedButton.h"

#include <cmath>

#include <gtest/gtest.h>

#include "core/X.h"
#include "kit/PFExtensions.h"
#include "platform/animation/Layer.h"
#include "platform/foundation/Files.h"
#include "platform/ui/Device.h"
#include "platform/ui/Label.h"
#include "platform/ui/Renderer.h"
#include "platform/ui/Window.h"
#include "tests/support/TestSupport.h"

namespace {

using geometry::Rect;
using graphics::Color;
using kit::PFTintedButton;
namespace ControlState = ui::ControlState;

// The buttons' actions point back to this fixture, both as target and through the this captured in
// record, so no button may fire after the test object is gone.
class TintedButtonTest : public testing_support::AppTest {
protected:
    std::shared_ptr<core::X> x = core::X::create();
    std::shared_ptr<ui::Window> window = ui::Window::create({ 0, 0, 320, 480 });

    // The name serves twice: as the action's name on the control and as the entry added to sent
    // when it fires. The lambda holds its own copy, since the parameter is gone by then.
    core::X::ButtonAction record(std::string name)
    {
        return { name, [this, name](ui::Control&, ui::Event const*) { sent.push_back(name); } };
    }
    // Laid out before it is returned, so the background has been drawn once and the title colours
    // are set; the drawing test counts from that 1. There is no down action.
    std::shared_ptr<PFTintedButton> titled(Color tint, Rect frame = { 20, 20, 120, 40 })
    {
        auto button = x->createTintedButton("Done", std::nullopt, tint, this, record("done"), std::nullopt, 7, frame,
            window.get());
        button->layoutIfNeeded();
        return button;
    }
    std::vector<std::string> sent;
};

TEST_F(TintedButtonTest, TitleIsWhiteWithAShadowFromTheTintsLightness)
{
    const struct {
        char const* name;
        Color tint;
        // The shadow is black with alpha 1 - lightness, and a lightness below 0.2 counts as 0.3.
        // Dark grey 0.1 gives 1 - 0.3 = 0.7, 0.2 itself gives 0.8, and white gives 0, a shadow
        // that is set but cannot be seen.
        double shadowAlpha;
    } kCases[] = {
        { "black", Color::rgb(0, 0, 0), 0.7 },       // lightness 0 counts as 0.3
        { "dark grey", Color::white(0.1), 0.7 },     // lightness 0.1
        { "lightness 0.2", Color::white(0.2), 0.8 }, // the boundary itself is kept
        { "mid grey", Color::white(0.5), 0.5 },
        { "blue", Color::rgb(0.2, 0.4, 0.8), 0.5 }, // lightness (0.8 + 0.2) / 2
        { "white", Color::white(1), 0 },
    };
    for (auto const& c : kCases) {
        SCOPED_TRACE(c.name);
        auto button = titled(c.tint);
        EXPECT_EQ(button->titleColorForState(ControlState::Normal), Color::white());
        auto shadow = button->titleShadowColorForState(ControlState::Normal);
        ASSERT_TRUE(shadow.has_value());
        EXPECT_NEAR(shadow->alpha(), c.shadowAlpha, 1e-6);
        EXPECT_EQ(shadow->red(), 0);
        // Colours the button gives itself do not count as chosen by the user. If they did, a later
        // tint could not change them.
        EXPECT_FALSE(button->customTitleColor());
        EXPECT_FALSE(button->customShadow());
        EXPECT_EQ(button->titleLabel().textColor(), Color::white());
    }
}

TEST_F(TintedButtonTest, ColoursTheUserChoseSurviveNewBackgrounds)
{
    auto button = titled(Color::rgb(0.2, 0.4, 0.8));
    // Setting a colour for the normal state marks it as the user's. The button then leaves it
    // alone when it derives its colours from the tint, which here would be white and a black
    // shadow of alpha 0.5.
    button->setTitleColor(Color::rgb(1, 1, 0), ControlState::Normal);
    button->setTitleShadowColor(Color::rgb(0, 1, 0), ControlState::Normal);
    button->setTitleColor(Color::rgb(1, 0, 0), ControlState::Highlighted); // not the normal state: no mark
    EXPECT_TRUE(button->customTitleColor());
    EXPECT_TRUE(button->customShadow());
    button->setNeedsNewBackground();
    button->layoutIfNeeded();
    EXPECT_EQ(button->titleColorForState(ControlState::Normal), Color::rgb(1, 1, 0));
    EXPECT_EQ(button->titleShadowColorForState(ControlState::Normal), Color::rgb(0, 1, 0));
}

TEST_F(TintedButtonTest, BackgroundIsDrawnOnlyWhenSomethingAffectsIt)
{
    const struct {
        char const* name;
        std::function<void(PFTintedButton&)> change;
        // The drawings expected on top of the first one. Setting a value the button already has
        // costs nothing, and a change of size alone does not redraw either: the old image stays in
        // use until setNeedsNewBackground is called.
        std::size_t newDrawings;
    } kCases[] = {
        { "another layout", [](PFTintedButton& b) { b.setNeedsLayout(); }, 0 },
        { "same tint", [](PFTintedButton& b) { b.setTint(Color::rgb(0.2, 0.4, 0.8)); }, 0 },
        { "another tint", [](PFTintedButton& b) { b.setTint(Color::rgb(0.8, 0.1, 0.1)); }, 1 },
        { "background colour is the tint", [](PFTintedButton& b) { b.setBackgroundColor(Color::rgb(0, 1, 0)); }, 1 },
        { "same corner radius",
            [](PFTintedButton& b) {
                // Six is the radius the button already has, so nothing changes. The radius and
                // render type rows ask for the layout themselves; the tint rows leave that to the
                // setter.
                b.setCornerRadius(6);
                b.setNeedsLayout();
            },
            0 },
        { "another corner radius",
            [](PFTintedButton& b) {
                b.setCornerRadius(9);
                b.setNeedsLayout();
            },
            1 },
        { "same render type",
            [](PFTintedButton& b) {
                b.setRenderType(0);
                b.setNeedsLayout();
            },
            0 },
        { "another render type",
            [](PFTintedButton& b) {
                b.setRenderType(2);
                b.setNeedsLayout();
            },
            1 },
        { "pressed", [](PFTintedButton& b) { b.setHighlighted(true); }, 0 },
        { "resized alone",
            [](PFTintedButton& b) {
                b.setFrame({ 20, 20, 200, 40 });
            },
            0 },
        { "resized and told",
            [](PFTintedButton& b) {
                b.setFrame({ 20, 20, 200, 40 });
                b.setNeedsNewBackground();
                b.setNeedsLayout();
            },
            1 },
    };
    for (auto const& c : kCases) {
        SCOPED_TRACE(c.name);
        auto button = titled(Color::rgb(0.2, 0.4, 0.8));
        ASSERT_EQ(button->backgroundDrawCountForTesting(), 1u);
        auto before = button->stretchImage();
        c.change(*button);
        button->layoutIfNeeded();
        EXPECT_EQ(button->backgroundDrawCountForTesting(), 1 + c.newDrawings);
        // The image object tells the same as the count: it is the old one when nothing was drawn
        // and another after a redraw.
        EXPECT_EQ(button->stretchImage() == before, c.newDrawings == 0);
    }
}

TEST_F(TintedButtonTest, BackgroundStretchesFromItsMiddleColumn)
{
    auto button = titled(Color::rgb(0.2, 0.4, 0.8), { 0, 0, 121, 40 });
    auto ref = button->backgroundImageForState(ControlState::Normal);
    ASSERT_TRUE(ref);
    EXPECT_TRUE(ref.isStretchable());
    // A width of 121 splits into 60 columns kept on the left, one that is stretched and 60 kept on
    // the right, so the rounded ends are not distorted when the button grows wider.
    EXPECT_EQ(ref.leftCapWidth(), 60);
    EXPECT_EQ(ref.topCapHeight(), 0);
    EXPECT_EQ(ref.size(), (geometry::Size { 121, 40 }));
    EXPECT_EQ(ref.image(), button->stretchImage());
}

TEST_F(TintedButtonTest, RenderTypesSetTheirFontRadiusAndLook)
{
    Color const tint = Color::rgb(0.8, 0.3, 0.1);
    const struct {
        int type;
        double fontSize;
        double radius;
        bool highlightedBackground;
        double shadowOpacity; // of the button's layer
        bool shadowPath;
        // The standard look derives the shadow from the lightness, (0.8 + 0.1) / 2 = 0.45 for this
        // tint, hence alpha 0.55. The other two looks use the tint itself, darkened.
        Color titleShadow;
    } kCases[] = {
        { 0, 20, 6, false, 0, false, Color::white(0, 1 - 0.45) },
        { 1, 26, 15, true, 0.55, true, kit::darken(tint, 0.25f) },
        { 2, 10, 12, false, 1.0, true, kit::darken(tint, 0.25f) },
    };
    for (auto const& c : kCases) {
        SCOPED_TRACE(c.type);
        auto button = PFTintedButton::create({ 0, 0, 100, 44 });
        button->setTitle("Go", ControlState::Normal);
        button->setTint(tint);
        // A new button has type 0 already and setting it again does nothing, so row 0 goes to 1
        // and back. For the other rows the second call is the one without effect.
        button->setRenderType(c.type == 0 ? 1 : c.type); // a change is what sets the font
        button->setRenderType(c.type);
        window->addSubview(button);
        button->layoutIfNeeded();
        EXPECT_EQ(button->renderType(), c.type);
        EXPECT_EQ(button->titleLabel().font().pointSize(), c.fontSize);
        EXPECT_TRUE(button->titleLabel().font().isBold());
        EXPECT_EQ(button->cornerRadius(), c.radius);
        EXPECT_TRUE(button->backgroundImageForState(ControlState::Normal));
        // The highlighted state has a background of its own only in the candy look.
        button->setBackgroundImage(nullptr, ControlState::Normal);
        // A state without an image of its own falls back to the normal one, which would make this
        // true for all three looks. With the normal image gone, what is left belongs to the
        // highlighted state.
        EXPECT_EQ(static_cast<bool>(button->backgroundImageForState(ControlState::Highlighted)), c.highlightedBackground);
        EXPECT_EQ(button->layer().shadowOpacity(), c.shadowOpacity);
        EXPECT_EQ(button->layer().shadowPath() != nullptr, c.shadowPath);
        auto shadow = button->titleShadowColorForState(ControlState::Normal);
        ASSERT_TRUE(shadow);
        EXPECT_NEAR(shadow->red(), c.titleShadow.red(), 1e-6);
        EXPECT_NEAR(shadow->green(), c.titleShadow.green(), 1e-6);
        EXPECT_NEAR(shadow->blue(), c.titleShadow.blue(), 1e-6);
        EXPECT_NEAR(shadow->alpha(), c.titleShadow.alpha(), 1e-6);
        // Image and shadow path go at once, without waiting for the next layout.
        button->setNeedsNewBackground();
        EXPECT_EQ(button->layer().shadowPath(), nullptr);
        EXPECT_EQ(button->stretchImage(), nullptr);
    }

    auto other = PFTintedButton::create({ 0, 0, 100, 44 });
    auto font = other->titleLabel().font();
    other->setRenderType(0); // the value it has: its font stays
    EXPECT_EQ(other->titleLabel().font(), font);
    other->setRenderType(7); // an unknown look: only the background goes
    EXPECT_EQ(other->titleLabel().font(), font);
    EXPECT_EQ(other->cornerRadius(), 6);
}

TEST_F(TintedButtonTest, TitleLabelYFixesTheTitlesTop)
{
    const struct {
        // -999 stands for no fixed top. The two heights show the difference: a fixed top of 10
        // stays the same at 30 and at 80, while a centred one moves.
        int titleLabelY;
        double height;
        std::optional<double> top; // none: the platform's centring
    } kCases[] = {
        { 10, 30, 10 },
        { 10, 80, 10 },
        { -999, 30, std::nullopt },
        { -999, 80, std::nullopt },
    };
    for (auto const& c : kCases) {
        auto button = titled(Color::white(0.4), { 0, 0, 120, c.height });
        button->setTitleLabelY(c.titleLabelY);
        button->layoutIfNeeded();
        // Uses the height the label really got and rounds down to a whole point: a label 15 high
        // in a button of 80 would sit at floor(32.5) = 32.
        double centred = std::floor((c.height - button->titleLabel().frame().height()) / 2);
        EXPECT_EQ(button->titleLabel().frame().y(), c.top.value_or(centred)) << c.titleLabelY << " " << c.height;
    }
}

TEST_F(TintedButtonTest, AuxImageKeepsItsFrameThroughLayout)
{
    auto button = titled(Color::white(0.4));
    auto aux = ui::ImageView::create({ 4, 6, 16, 16 });
    button->addAuxImage(aux);
    EXPECT_EQ(aux->superview(), button.get());
    // addAuxImage remembers the frame the view has at that moment, and layout puts it back. To
    // move the image later, changing its frame is therefore not enough.
    aux->setFrame({ 50, 50, 1, 1 });
    button->setNeedsLayout();
    button->layoutIfNeeded();
    EXPECT_EQ(aux->frame(), (Rect { 4, 6, 16, 16 }));
}

TEST_F(TintedButtonTest, CandyGlowIsBuiltAfterTwoSecondsAndShowsOnlyWhilePressed)
{
    auto button = PFTintedButton::create({ 40, 40, 100, 50 });
    button->setTint(Color::rgb(0.1, 0.6, 0.2));
    button->setRenderType(PFTintedButton::Candy);
    window->addSubview(button);
    button->layoutIfNeeded();
    // The layout has only scheduled the glow. 1.99 s is still short of the two seconds, and the
    // next step reaches 2.01 s.
    EXPECT_EQ(button->glowLayer(), nullptr);
    mainLoop.advance(1.99);
    EXPECT_EQ(button->glowLayer(), nullptr);
    mainLoop.advance(0.02);
    auto* glow = button->glowLayer();
    ASSERT_NE(glow, nullptr);
    EXPECT_TRUE(glow->isHidden());
    // Thirty points more on each side than the 100 x 50 button, placed around its centre (50, 25).
    EXPECT_EQ(glow->bounds().size, (geometry::Size { 160, 110 }));
    EXPECT_EQ(glow->position(), (geometry::Point { 50, 25 }));
    EXPECT_EQ(glow->superlayer(), &button->layer());
    ASSERT_NE(glow->contents(), nullptr);

    const struct {
        bool highlighted;
        bool glowHidden;
    } kSteps[] = { { true, false }, { false, true }, { true, false }, { false, true } };
    // Pressing twice shows that the layer is hidden and shown again, not rebuilt: the pointer is
    // compared after the loop.
    for (auto const& step : kSteps) {
        button->setHighlighted(step.highlighted);
        button->layoutIfNeeded();
        EXPECT_EQ(button->glowLayer()->isHidden(), step.glowHidden) << step.highlighted;
    }
    EXPECT_EQ(button->glowLayer(), glow);

    // A new background drops the glow; a press before the two seconds builds it at once, and
    // the pending build is then cancelled.
    button->setNeedsNewBackground();
    // The button has let go of the layer, so the pointer glow must not be used from here on.
    EXPECT_EQ(button->glowLayer(), nullptr);
    EXPECT_TRUE(button->layer().sublayers().empty());
    // This layout starts another wait of two seconds. The press comes at 0.5 s, and the later
    // advance by 2 goes to 2.5 s, past the time of the pending build, which would otherwise
    // replace the layer or add a second one.
    button->setNeedsLayout();
    button->layoutIfNeeded();
    mainLoop.advance(0.5);
    button->setHighlighted(true);
    button->layoutIfNeeded();
    auto* early = button->glowLayer();
    ASSERT_NE(early, nullptr);
    EXPECT_FALSE(early->isHidden());
    mainLoop.advance(2);
    EXPECT_EQ(button->glowLayer(), early);
    EXPECT_EQ(button->layer().sublayers().size(), 1u);
}

TEST_F(TintedButtonTest, ArchivedColoursCountAsChosenUnlessTheyAreTheDefaults)
{
    std::string const defaults
        = "{TitleColor = UIDeviceRGBColorSpace 0.196078 0.309804 0.521569 1; ShadowColor = UIDeviceRGBColorSpace 0.5 0.5 0.5 1}";
    const struct {
        char const* name;
        // A colour counts as chosen when it differs from the matching one in defaults, and title
        // and shadow are judged apart. Without an entry there is nothing to compare, and neither
        // is marked.
        std::optional<std::string> normalEntry;
        bool customTitleColor, customShadow;
    } kCases[] = {
        { "no entry", std::nullopt, false, false },
        { "defaults", defaults, false, false },
        { "own title colour", "{TitleColor = UIDeviceRGBColorSpace 1 1 1 1; ShadowColor = UIDeviceRGBColorSpace 0.5 0.5 0.5 1}",
            true, false },
        { "own shadow",
            "{TitleColor = UIDeviceRGBColorSpace 0.196078 0.309804 0.521569 1; ShadowColor = UIDeviceWhiteColorSpace 0 1}", false,
            true },
    };
    for (auto const& c : kCases) {
        foundation::Value archive = foundation::Value::dictionary();
        // Without an entry the whole UIButtonStatefulContent key is left out, so the loading has
        // to cope with its absence. The key "0" is the normal state.
        if (c.normalEntry) {
            foundation::Value content = foundation::Value::dictionary();
            content.set("0", foundation::Value(*c.normalEntry));
            archive.set("UIButtonStatefulContent", content);
        }
        auto button = PFTintedButton::createWithCoder(archive);
        EXPECT_EQ(button->customTitleColor(), c.customTitleColor) << c.name;
        EXPECT_EQ(button->customShadow(), c.customShadow) << c.name;
        // The archive holds neither the radius nor the title's top, so the loading must set both
        // itself.
        EXPECT_EQ(button->cornerRadius(), 6) << c.name;
        EXPECT_EQ(button->titleLabelY(), -999) << c.name;
    }
}

TEST_F(TintedButtonTest, FactoryWiresTheActions)
{
    const struct {
        // A down action also brings the main action to TouchUpOutside, so what a press starts is
        // finished when the finger is lifted outside. Without one, sliding off the button cancels
        // the press.
        bool withDown;
        std::vector<std::string> down, upInside, upOutside;
    } kCases[] = {
        { false, {}, { "done" }, {} },
        { true, { "pressed" }, { "done" }, { "done" } },
    };
    for (auto const& c : kCases) {
        auto button = x->createTintedButton("Done", std::nullopt, Color::white(0.3), this, record("done"),
            c.withDown ? std::optional(record("pressed")) : std::nullopt, 3, { 10, 10, 100, 40 }, window.get());
        EXPECT_EQ(button->actionsForControlEvent(ui::ControlEvent::TouchDown), c.down);
        EXPECT_EQ(button->actionsForControlEvent(ui::ControlEvent::TouchUpInside), c.upInside);
        EXPECT_EQ(button->actionsForControlEvent(ui::ControlEvent::TouchUpOutside), c.upOutside);
        // The rows use the same frame; once removed, the first button does not stay under the
        // second.
        button->removeFromSuperview();
    }
}

TEST_F(TintedButtonTest, FactoryButtonWithADownActionFiresWhenLiftedOutside)
{
    auto button = x->createTintedButton("Shoot", std::nullopt, Color::white(0.3), this, record("shoot"), record("shootDown"), 3,
        { 10, 10, 100, 40 }, window.get());
    // Lifted well beyond the tracking margin.
    window->drag({ 50, 30 }, { 300, 400 });
    // The drag starts inside the button, at y 30 between 10 and 50, and the order in sent shows
    // the down action before the main one.
    EXPECT_EQ(sent, (std::vector<std::string> { "shootDown", "shoot" }));

    sent.clear();
    auto plain = x->createTintedButton("Plain", std::nullopt, Color::white(0.3), this, record("plain"), std::nullopt, 4,
        { 10, 100, 100, 40 }, window.get());
    window->drag({ 50, 120 }, { 300, 400 });
    EXPECT_TRUE(sent.empty());
    window->tap({ 50, 120 });
    EXPECT_EQ(sent, std::vector<std::string> { "plain" });
}

TEST_F(TintedButtonTest, FactoryTitleOrImage)
{
    auto titledButton = x->createTintedButton("Done", std::nullopt, Color::white(0.3), this, record("done"), std::nullopt, 9,
        { 0, 0, 80, 30 }, nullptr);
    // With a null parent the button is not added anywhere, so the returned pointer is what the
    // caller has to keep.
    EXPECT_EQ(titledButton->superview(), nullptr);
    EXPECT_EQ(titledButton->tag(), 9);
    EXPECT_EQ(titledButton->tint(), Color::white(0.3));
    EXPECT_EQ(titledButton->cornerRadius(), 6);
    EXPECT_EQ(titledButton->renderType(), 0);
    EXPECT_EQ(titledButton->titleForState(ControlState::Normal), "Done");
    EXPECT_EQ(titledButton->titleLabel().font().fontName(), "TrebuchetMS-Bold");
    EXPECT_EQ(titledButton->titleLabel().font().pointSize(), 12);
    EXPECT_TRUE(titledButton->titleLabel().adjustsFontSizeToFitWidth());
    EXPECT_EQ(titledButton->titleLabel().minimumFontSize(), 8);

    auto pictured = x->createTintedButton("Done", "Flash.png", Color::white(0.3), this, record("done"), std::nullopt, 9,
        { 0, 0, 80, 30 }, window.get());
    EXPECT_EQ(pictured->superview(), window.get());
    // A picture replaces the title, which is dropped even though the caller passed "Done".
    EXPECT_EQ(pictured->titleForState(ControlState::Normal), std::nullopt);
    EXPECT_TRUE(pictured->imageForState(ControlState::Normal).isSet()); // a placeholder until the bundle has it
    EXPECT_EQ(pictured->imageForState(ControlState::Normal).missingName(), "Flash.png");
}

TEST_F(TintedButtonTest, PlainButtonFactory)
{
    auto custom = x->createButton("Gear.png", "GearPressed.png", "Settings", this, record("open"), record("openDown"), 5,
        { 0, 0, 44, 44 }, window.get());
    EXPECT_EQ(custom->buttonType(), ui::ButtonType::Custom);
    EXPECT_EQ(custom->imageForState(ControlState::Normal).missingName(), "Gear.png");
    EXPECT_EQ(custom->imageForState(ControlState::Highlighted).missingName(), "GearPressed.png");
    // Unlike the tinted factory, this one keeps a title beside the picture.
    EXPECT_EQ(custom->titleForState(ControlState::Normal), "Settings");
    EXPECT_EQ(custom->titleLabel().font().fontName(), "TrebuchetMS-Bold");
    EXPECT_EQ(custom->tag(), 5);
    EXPECT_EQ(custom->superview(), window.get());
    EXPECT_EQ(custom->actionsForControlEvent(ui::ControlEvent::TouchDown), std::vector<std::string> { "openDown" });
    EXPECT_EQ(custom->actionsForControlEvent(ui::ControlEvent::TouchUpOutside), std::vector<std::string> { "open" });

    auto rounded = x->createButton(std::nullopt, "Ignored.png", std::nullopt, this, record("tap"), std::nullopt, 6,
        { 0, 0, 44, 44 }, nullptr);
    // Without a normal picture the button becomes a rounded one and the highlighted name is not
    // used.
    EXPECT_EQ(rounded->buttonType(), ui::ButtonType::RoundedRect);
    EXPECT_FALSE(rounded->imageForState(ControlState::Highlighted).isSet());
    EXPECT_EQ(rounded->titleForState(ControlState::Normal), std::nullopt);
    EXPECT_EQ(rounded->superview(), nullptr);
}

struct Rgba {
    int r, g, b, a;
};

// The pixel at the top left of a point, whatever the render's scale.
Rgba probe(graphics::Image const& image, int x, int y)
{
    auto px = std::size_t(x * image.scale()), py = std::size_t(y * image.scale());
    auto const* p = image.bytes() + py * image.bytesPerRow() + px * 4;
    // The bytes of a pixel lie in the order blue, green, red, alpha.
    return { p[2], p[1], p[0], p[3] };
}

TEST_F(TintedButtonTest, ScreenshotOfTheLooks)
{
    window->setBackgroundColor(Color::white(0.85));
    const struct {
        int type;
        Rect frame;
        Color tint;
    } kButtons[] = {
        { 0, { 20, 20, 140, 44 }, Color::rgb(0.8, 0.1, 0.1) },
        { 0, { 20, 80, 140, 44 }, Color::white(0.1) },
        { 1, { 20, 150, 180, 70 }, Color::rgb(0.1, 0.5, 0.9) },
        { 2, { 20, 250, 140, 36 }, Color::rgb(0.2, 0.7, 0.3) },
    };
    std::vector<std::shared_ptr<PFTintedButton>> buttons;
    for (auto const& b : kButtons) {
        auto button = x->createTintedButton("Button", std::nullopt, b.tint, this, record("tap"), std::nullopt, 0, b.frame,
            window.get());
        // For the first two rows this sets the type they already have, and so keeps the factory's
        // font.
        button->setRenderType(b.type);
        buttons.push_back(button);
    }
    auto path = foundation::joinPath(testing_support::testOutputDirectory(), "TintedButtons.png");
    auto written = ui::Renderer::renderToPNG(*window, path);
    ASSERT_TRUE(written.has_value()) << written.error().message;
    auto image = ui::Renderer::render(*window);
    ASSERT_EQ(image->scale(), ui::Screen::main().scale());

    // The red standard button: red in its lower body, the window's grey beyond its corner.
    auto lower = probe(*image, 30, 20 + 34);
    // The probe is 34 points down a button of 44, in the lower half, where the tint of about (204,
    // 26, 26) shows.
    EXPECT_GT(lower.r, 120);
    EXPECT_LT(lower.g, 60);
    auto corner = probe(*image, 20, 20);
    // 0.85 x 255 is about 217, the window's grey; the corner radius of 6 leaves the first point
    // uncovered.
    EXPECT_NEAR(corner.r, 217, 30);
    EXPECT_NEAR(corner.g, 217, 30);
    // The gloss lightens the upper half against the lower.
    auto upper = probe(*image, 30, 20 + 8);
    // Green is compared because the tint has little of it, so a white gloss stands out there more
    // than in red.
    EXPECT_GT(upper.g, lower.g);
    // The candy button's body is blue.
    auto candy = probe(*image, 30, 150 + 50);
    EXPECT_GT(candy.b, candy.r);
    // The opal button's body is green.
    auto opal = probe(*image, 30, 250 + 18);
    EXPECT_GT(opal.g, opal.r);
    EXPECT_GT(opal.g, opal.b);
}

} // namespace
