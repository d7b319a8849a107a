// An image as views hold it: the picture (null when the bundle lacks it, keeping the name it was
// asked for, so the renderer can draw a neutral placeholder), with the stretch caps of
// `stretchableImageWithLeftCapWidth:topCapHeight:`. A cap c > 0 on an axis keeps c points at the
// start, stretches the one column (or row) at c and keeps the rest at the end; a cap of 0 scales
// the whole axis.
#pragma once

#include <memory>
#include <string>

#include "platform/geometry/Geometry.h"
#include "platform/graphics/Image.h"

namespace ui {

class ImageRef {
public:
    ImageRef() = default;
    ImageRef(std::nullptr_t) { }
    ImageRef(std::shared_ptr<graphics::Image> image)
        : m_image(std::move(image))
    {
    }

    // A bundle image at the main screen's scale; null inside (and logged once) when missing.
    static ImageRef named(std::string const& name);

    ImageRef stretchable(double leftCapWidth, double topCapHeight) const
    {
        ImageRef copy = *this;
        copy.m_leftCapWidth = leftCapWidth;
        copy.m_topCapHeight = topCapHeight;
        copy.m_stretchable = true;
        return copy;
    }

    std::shared_ptr<graphics::Image> const& image() const { return m_image; }
    graphics::Image* get() const { return m_image.get(); }
    explicit operator bool() const { return m_image != nullptr; }
    // Whether something was asked for: an image, or a bundle name that was missing.
    bool isSet() const { return m_image || !m_missingName.empty(); }
    std::string const& missingName() const { return m_missingName; }

    geometry::Size size() const { return m_image ? m_image->size() : geometry::Size {}; }
    bool isStretchable() const { return m_stretchable; }
    double leftCapWidth() const { return m_leftCapWidth; }
    double topCapHeight() const { return m_topCapHeight; }

    bool operator==(ImageRef const& other) const
    {
        return m_image == other.m_image && m_missingName == other.m_missingName && m_stretchable == other.m_stretchable
            && m_leftCapWidth == other.m_leftCapWidth && m_topCapHeight == other.m_topCapHeight;
    }

private:
    std::shared_ptr<graphics::Image> m_image;
    std::string m_missingName;
    bool m_stretchable = false;
    double m_leftCapWidth = 0;
    double m_topCapHeight = 0;
};

} // namespace ui
