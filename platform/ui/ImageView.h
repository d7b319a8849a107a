// Image views: an image drawn to fill the bounds (stretch caps respected). A missing bundle image
// draws as a neutral placeholder. User interaction starts off.
#pragma once

#include "platform/ui/ImageRef.h"
#include "platform/ui/View.h"

namespace ui {

class ImageView : public View {
public:
    static std::shared_ptr<ImageView> create(geometry::Rect frame = {});
    // initWithImage: the frame is (0, 0) in the image's size.
    static std::shared_ptr<ImageView> createWithImage(ImageRef);

    ImageRef const& image() const { return m_image; }
    void setImage(ImageRef);
    ImageRef const& highlightedImage() const { return m_highlightedImage; }
    void setHighlightedImage(ImageRef);
    bool isHighlighted() const { return m_highlighted; }
    void setHighlighted(bool);
    // What is drawn now.
    ImageRef const& currentImage() const { return m_highlighted && m_highlightedImage.isSet() ? m_highlightedImage : m_image; }

    void sizeToFit();

protected:
    explicit ImageView(geometry::Rect frame);

private:
    ImageRef m_image;
    ImageRef m_highlightedImage;
    bool m_highlighted = false;
};

} // namespace ui
