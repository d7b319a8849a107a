// Image views.
#include "platform/ui/ImageView.h"

#include "platform/foundation/RunLoop.h"

namespace ui {

// Holds a normal and a highlighted image and asks for a redraw when either image or the highlight
// changes. Setting an image leaves the frame alone; createWithImage() and sizeToFit() are what
// take the size from a picture.
std::shared_ptr<ImageView> ImageView::create(geometry::Rect frame) { return adopt(new ImageView(frame)); }

std::shared_ptr<ImageView> ImageView::createWithImage(ImageRef image)
{
    // The size is read before the image is moved away.
    auto view = create({ { 0, 0 }, image.size() });
    view->setImage(std::move(image));
    return view;
}

ImageView::ImageView(geometry::Rect frame)
    : View(frame)
{
    setUserInteractionEnabled(false);
    setOpaque(false);
}

void ImageView::setImage(ImageRef image)
{
    foundation::assertMainThread();
    m_image = std::move(image);
    setNeedsDisplay();
}

void ImageView::setHighlightedImage(ImageRef image)
{
    foundation::assertMainThread();
    m_highlightedImage = std::move(image);
    setNeedsDisplay();
}

void ImageView::setHighlighted(bool highlighted)
{
    foundation::assertMainThread();
    m_highlighted = highlighted;
    setNeedsDisplay();
}

// Measures the image drawn now; without a picture the size becomes zero.
void ImageView::sizeToFit()
{
    auto f = frame();
    setFrame({ f.origin, currentImage().size() });
}

} // namespace ui
