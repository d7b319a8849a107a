// Buttons: per-state titles, title colours, title shadow colours, images and background images.
// A state without its own value falls back to the normal state's (highlighted and selected
// together look first at highlighted, then selected). The title label and the image view are
// subviews laid out in layoutSubviews; the background image is drawn under them.
#pragma once

#include <map>
#include <optional>
#include <string>

#include "platform/ui/Control.h"
#include "platform/ui/Forward.h"
#include "platform/ui/ImageRef.h"

namespace ui {

enum class ButtonType { Custom, RoundedRect };

class Button : public Control {
public:
    static constexpr double kDefaultTitleFontSize = 15;

    static std::shared_ptr<Button> create(ButtonType = ButtonType::Custom, geometry::Rect frame = {});

    ButtonType buttonType() const { return m_type; }

    void setTitle(std::optional<std::string>, ControlStates);
    std::optional<std::string> titleForState(ControlStates) const;
    // Virtual: a subclass may note which colours its user chose before calling up.
    virtual void setTitleColor(std::optional<graphics::Color>, ControlStates);
    std::optional<graphics::Color> titleColorForState(ControlStates) const;
    virtual void setTitleShadowColor(std::optional<graphics::Color>, ControlStates);
    std::optional<graphics::Color> titleShadowColorForState(ControlStates) const;
    void setImage(ImageRef, ControlStates);
    ImageRef imageForState(ControlStates) const;
    void setBackgroundImage(ImageRef, ControlStates);
    ImageRef backgroundImageForState(ControlStates) const;

    std::optional<std::string> currentTitle() const { return titleForState(state()); }
    std::optional<graphics::Color> currentTitleColor() const { return titleColorForState(state()); }
    std::optional<graphics::Color> currentTitleShadowColor() const { return titleShadowColorForState(state()); }
    ImageRef currentImage() const { return imageForState(state()); }
    ImageRef currentBackgroundImage() const { return backgroundImageForState(state()); }

    Label& titleLabel() const { return *m_titleLabel; }
    ImageView& imageView() const { return *m_imageView; }

    bool adjustsImageWhenHighlighted() const { return m_adjustsImageWhenHighlighted; }
    void setAdjustsImageWhenHighlighted(bool);
    bool adjustsImageWhenDisabled() const { return m_adjustsImageWhenDisabled; }
    void setAdjustsImageWhenDisabled(bool);

    // Places the image and the title (measured in the title label's font), centred together;
    // subclasses that move them call this first.
    void layoutSubviews() override;

protected:
    Button(ButtonType, geometry::Rect frame);
    void stateDidChange() override;

private:
    template <typename T>
    static std::optional<T> lookup(std::map<ControlStates, T> const&, ControlStates);
    void contentChanged();

    ButtonType m_type;
    std::map<ControlStates, std::string> m_titles;
    std::map<ControlStates, graphics::Color> m_titleColors;
    std::map<ControlStates, graphics::Color> m_titleShadowColors;
    std::map<ControlStates, ImageRef> m_images;
    std::map<ControlStates, ImageRef> m_backgroundImages;
    std::shared_ptr<Label> m_titleLabel;
    std::shared_ptr<ImageView> m_imageView;
    bool m_adjustsImageWhenHighlighted = true;
    bool m_adjustsImageWhenDisabled = true;
};

} // namespace ui
