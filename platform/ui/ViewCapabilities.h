// Optional capabilities a view may answer, the stand-in for "responds to selector": callers ask
// with dynamic_cast and act only on views that have them (segments take a tint and tell whether
// they are selected; labels take text and shadow colours).
#pragma once

#include <optional>

#include "platform/graphics/Color.h"

namespace ui {

class TintColorSettable {
public:
    virtual ~TintColorSettable() = default;
    virtual void setTintColor(graphics::Color) = 0;
};

class SelectionReporting {
public:
    virtual ~SelectionReporting() = default;
    virtual bool isSelected() const = 0;
};

class TextColorSettable {
public:
    virtual ~TextColorSettable() = default;
    virtual void setTextColor(graphics::Color) = 0;
};

class ShadowColorSettable {
public:
    virtual ~ShadowColorSettable() = default;
    virtual void setShadowColor(std::optional<graphics::Color>) = 0;
};

} // namespace ui
