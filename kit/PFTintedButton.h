// A button drawn from one tint colour: on its first layout it paints its background (standard,
// candy or opal look) into a stretchable image and keeps it until the tint, the corner radius,
// the look or the size changes. Candy buttons add a glow layer shown while pressed.
//
// No background --layoutSubviews()--> Drawn --setNeedsNewBackground()--> No background
// Drawn (candy): a glow build is pending for 2.0 s, or the glow layer exists (hidden unless
// highlighted). Dropping the background drops the glow and cancels its pending build.
#pragma once

#include <memory>
#include <optional>

#include "platform/animation/Forward.h"
#include "platform/foundation/Value.h"
#include "platform/graphics/Color.h"
#include "platform/graphics/GraphicsContext.h"
#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"

namespace kit {

class PFTintedButton : public ui::Button {
public:
    static constexpr int kTitleLabelYUnset = -999;
    static constexpr double kGlowDelay = 2.0; // seconds from the background to the glow build

    enum RenderType : int { Standard = 0, Candy = 1, Opal = 2 };

    // Clips its contents to its bounds, so the rounded background's corners stay clear.
    static std::shared_ptr<PFTintedButton> create(geometry::Rect frame);
    // From an archived interface. The normal state's entry of
    // "UIButtonStatefulContent" (under the key "0") tells whether the archive chose the title
    // colour and the shadow colour: its description differs from the platform's defaults.
    static std::shared_ptr<PFTintedButton> createWithCoder(foundation::Value const& archive);

    ~PFTintedButton() override;

    std::optional<graphics::Color> const& tint() const { return m_tint; }
    // An equal colour changes nothing; another drops the background and asks for a layout.
    void setTint(std::optional<graphics::Color>);
    // The tint, not a background colour.
    void setBackgroundColor(std::optional<graphics::Color>) override;

    double cornerRadius() const { return m_cornerRadius; }
    void setCornerRadius(double);
    int renderType() const { return m_renderType; }
    // A new type also sets the look's title font and corner radius.
    void setRenderType(int);
    int titleLabelY() const { return m_titleLabelY; }
    void setTitleLabelY(int);
    bool customShadow() const { return m_customShadow; }
    bool customTitleColor() const { return m_customTitleColor; }

    // For the normal state these mark the colour as the user's choice, which later backgrounds keep.
    void setTitleColor(std::optional<graphics::Color>, ui::ControlStates) override;
    void setTitleShadowColor(std::optional<graphics::Color>, ui::ControlStates) override;

    // An extra image on the button, kept at the frame it has now through every layout.
    void addAuxImage(std::shared_ptr<ui::ImageView>);
    ui::ImageView* auxImgView() const { return m_auxImgView.get(); }

    // Drops the drawn background, the shadow path and the glow; the next layout draws anew.
    void setNeedsNewBackground();

    // A transparent image context of the size at the main screen's scale, made current.
    graphics::GraphicsContext* createImageContext(geometry::Size);

    void createBackgroundImage();
    void createStandardBackgroundImage();
    void createCandyBackgroundImage();
    void createOpalBackgroundImage();
    void createGlowLayer();
    void renderGlowLayerOnMainThread() { createGlowLayer(); }

    std::shared_ptr<graphics::Image> const& stretchImage() const { return m_stretchImage; }
    animation::Layer* glowLayer() const { return m_glowLayer.get(); }
    std::size_t backgroundDrawCountForTesting() const { return m_backgroundDrawCount; }

    // Draws a missing background first, then the platform's layout, then the glow, the title's
    // fixed top and the extra image.
    void layoutSubviews() override;

protected:
    explicit PFTintedButton(geometry::Rect frame);

private:
    void initCommon();
    void cancelPendingGlow();
    // Ends the image context and makes its picture the background of the states.
    void finishBackground(ui::ControlStates first, std::optional<ui::ControlStates> second = std::nullopt);

    std::optional<graphics::Color> m_tint;
    double m_cornerRadius = 6; // points
    int m_renderType = Standard;
    std::shared_ptr<graphics::Image> m_stretchImage;
    std::shared_ptr<animation::Layer> m_glowLayer;
    bool m_customShadow = false;
    bool m_customTitleColor = false;
    int m_titleLabelY = kTitleLabelYUnset;
    std::shared_ptr<ui::ImageView> m_auxImgView;
    geometry::Rect m_auxImgFrame;
    std::size_t m_backgroundDrawCount = 0;
};

} // namespace kit
