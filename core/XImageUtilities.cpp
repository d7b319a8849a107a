// The image utilities of X: pictures to raw buffers and back, the digital-zoom crop and turn,
// the run-length-encoded Gaussian blur (a thin call into core/kernels) and the bridge to OpenCV
// images.
#include "core/X.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "core/kernels/GaussianBlur.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/WorkerPool.h"
#include "platform/graphics/GraphicsContext.h"
#include "platform/graphics/Image.h"

namespace core {

using geometry::Rect;
using geometry::Size;
using graphics::GraphicsContext;
using graphics::Image;
using graphics::PixelLayout;

namespace {

// The layout a picture is drawn into for its raw bytes: 32-bit pictures as RGBA premultiplied,
// others keep theirs; nullopt when no bitmap takes it.
std::optional<PixelLayout> rawLayoutFor(Image const& image)
{
    // Depth is tested before layout, so each 32-bit picture comes out in R, G, B, A order whatever
    // its own channel order.
    if (image.bitsPerPixel() == 32)
        return PixelLayout::RGBAPremultiplied;
    if (image.layout() == PixelLayout::Gray)
        return PixelLayout::Gray;
    // A 24-bit picture ends here, for example, and getRawBytes then logs it and draws nothing.
    return std::nullopt;
}

// False, with a log line, when no bitmap takes the buffer; it is then left as it was.
bool drawStored(Image const& image, std::uint8_t* buffer, std::size_t stride, PixelLayout layout, Rect const& rect, int width,
    int height)
{
    // The context draws straight into the caller's memory, which must hold stride x height bytes
    // in the given layout.
    auto context = GraphicsContext::createBitmap(buffer, width, height, stride, layout);
    if (!context.has_value()) {
        foundation::log("cannot draw the picture into raw bytes: " + context.error().message);
        return false;
    }
    // The buffer's old bytes must not show through a picture with alpha.
    context.value()->clearRect({ 0, 0, double(width), double(height) });
    context.value()->setInterpolationQuality(graphics::InterpolationQuality::High);
    // The pixels are drawn as they are stored, without applying the orientation tag. The callers
    // size their buffers from the stored width and height, and a turned drawing would not fit
    // those.
    context.value()->drawImage(image, rect, graphics::OrientationUse::Ignore);
    return true;
}

// A depth of 24 decides alone; for any other depth the pixels are taken as four bytes and
// layoutType picks their order. Values other than 1 and 2 mean straight RGBA.
PixelLayout layoutForType(int bitsPerPixel, int layoutType)
{
    if (bitsPerPixel == 24)
        return PixelLayout::RGB;
    if (layoutType == 1)
        return PixelLayout::RGBX;
    if (layoutType == 2)
        return PixelLayout::BGRAPremultiplied;
    return PixelLayout::RGBAStraight;
}

// The integer part of a size in pixels, or 0 (which every caller refuses) for what no int holds:
// NaN, infinities and values beyond 2^31, whose conversion would be undefined.
int integerPart(double value) { return value > -2147483648.0 && value < 2147483648.0 ? int(value) : 0; }

// Rows of four bytes per pixel of the integer width; 0, which is refused, when they overflow an int.
int packedRowBytes(Size size)
{
    // The fraction is cut before multiplying, so a width of 864.5 gives 864 x 4 = 3456 bytes. The
    // widest accepted width is 536870911, whose rows of 2147483644 bytes still fit an int.
    int const width = integerPart(size.width);
    return width > 0 && width <= std::numeric_limits<int>::max() / 4 ? width * 4 : 0;
}

graphics::ImageOrientation orientationFrom(int orientation)
{
    // The number is cast directly, so callers must use the enum's own numbering. Anything outside
    // 0 to 7 is treated as upright.
    return orientation >= 0 && orientation < 8 ? graphics::ImageOrientation(orientation) : graphics::ImageOrientation::Up;
}

} // namespace

// Gives no result: a null buffer, an empty picture or an unsupported layout leaves the buffer as
// it was, so a caller that must tell the difference has to check beforehand.
void X::getRawBytes(Image const& image, std::uint8_t* buffer, bool packed) const
{
    if (!buffer || image.width() <= 0 || image.height() <= 0)
        return;
    auto layout = rawLayoutFor(image);
    if (!layout) {
        foundation::log("cannot draw a " + std::to_string(image.bitsPerPixel()) + "-bit picture into raw bytes");
        return;
    }
    // The buffer must hold this stride times the height. Packed means four bytes per pixel even
    // for a gray picture, which then fills only the first quarter of each row; otherwise the
    // picture's own row stride is used, as adjustImage expects.
    std::size_t const stride = packed ? std::size_t(image.width()) * 4 : image.bytesPerRow();
    drawStored(image, buffer, stride, *layout, { 0, 0, double(image.width()), double(image.height()) }, image.width(),
        image.height());
}

// Draws any picture as one gray byte per pixel with no row padding, so the buffer needs width x
// height bytes.
void X::getRawGrayBytes(Image const& image, std::uint8_t* buffer) const
{
    if (!buffer || image.width() <= 0 || image.height() <= 0)
        return;
    drawStored(image, buffer, std::size_t(image.width()), PixelLayout::Gray,
        { 0, 0, double(image.width()), double(image.height()) }, image.width(), image.height());
}

// Hands the caller's own bytes to Image::wrap, where getUIImageFromBytes2 goes through
// Image::copy. Keep the bytes alive and unchanged while the picture is in use.
std::shared_ptr<Image> X::getUIImageFromBytes(std::uint8_t* bytes, Size size, int bytesPerRow, int bitsPerPixel, int orientation,
    int layoutType) const
{
    int const width = integerPart(size.width), height = integerPart(size.height);
    if (!bytes || width <= 0 || height <= 0 || bytesPerRow <= 0)
        return nullptr;
    return Image::wrap(nullptr, bytes, width, height, std::size_t(bytesPerRow), layoutForType(bitsPerPixel, layoutType), 1,
        orientationFrom(orientation));
}

std::shared_ptr<Image> X::getUIImageFromBytes(std::uint8_t* bytes, Size size, int layoutType) const
{
    // Assumes upright 32-bit pixels in packed rows. A width too large for packedRowBytes arrives
    // as a stride of 0 and is refused with nullptr.
    return getUIImageFromBytes(bytes, size, packedRowBytes(size), 32, 0, layoutType);
}

// Copies the pixels, so the caller may drop its buffer on return, as adjustImage does with its
// local vector.
std::shared_ptr<Image> X::getUIImageFromBytes2(std::uint8_t const* bytes, Size size, int bytesPerRow, int bitsPerPixel,
    int orientation, int layoutType) const
{
    int const width = integerPart(size.width), height = integerPart(size.height);
    if (!bytes || width <= 0 || height <= 0 || bytesPerRow <= 0)
        return nullptr;
    return Image::copy(bytes, width, height, std::size_t(bytesPerRow), layoutForType(bitsPerPixel, layoutType), 1,
        orientationFrom(orientation));
}

std::shared_ptr<Image> X::getUIImageFromBytes2(std::uint8_t const* bytes, Size size, int layoutType) const
{
    return getUIImageFromBytes2(bytes, size, packedRowBytes(size), 32, 0, layoutType);
}

// Draws the picture enlarged about its centre, optionally turned or mirrored. From 100 up,
// position holds two digits of meaning: the hundreds pick the turn and a remainder of 1 means not
// mirrored. So 201 is a clockwise quarter turn, 301 a counter-clockwise one, 501 a half turn, and
// 500 a left-right mirror.
std::shared_ptr<Image> X::zoomImage(std::shared_ptr<Image> image, double zoom, int position, Size size, bool force, bool) const
{
    if (!image)
        return nullptr;
    Size const imageSize = image->size();
    // The size only supplies a long and a short side; which one becomes the width is decided
    // below. For 640 x 480, an unturned portrait picture gets 480 x 640, and so does a quarter
    // turn of any picture.
    int const larger = std::max(integerPart(size.width), integerPart(size.height));
    int const smaller = std::min(integerPart(size.width), integerPart(size.height));
    int const m = position / 100;
    int const c = position % 100;
    bool const turned = position >= 100;
    bool const quarter = turned && (m == 2 || m == 3);
    int width, height; // Wc, Hc
    if (!turned) {
        width = imageSize.width > imageSize.height ? larger : smaller;
        height = imageSize.width > imageSize.height ? smaller : larger;
    } else {
        width = quarter ? smaller : larger;
        height = quarter ? larger : smaller;
    }
    // Nothing would change, so the same object is returned rather than a copy. Callers that need a
    // newly drawn picture pass force.
    if (!turned && !force && zoom > 0.99 && zoom < 1.01 && imageSize.width == width && imageSize.height == height)
        return image;

    GraphicsContext* context = GraphicsContext::beginImageContext({ double(width), double(height) }, false, 1);
    if (!context)
        return nullptr;
    context->setInterpolationQuality(graphics::InterpolationQuality::High);
    // The image context has y down, so a positive quarter turn is clockwise on the picture.
    if (turned) {
        // Drawn points go through the last transform first: each turn happens about the origin,
        // and the translation then brings the picture back onto the canvas. For the clockwise
        // quarter turn, the top-left corner (0, 0) lands at (width, 0), the top right.
        if (c == 1) {
            if (m == 2) {
                context->translate(width, 0);
                context->rotate(M_PI / 2);
            } else if (m == 3) {
                context->translate(0, height);
                context->rotate(-M_PI / 2);
            } else if (m == 5) {
                context->translate(width, height);
                context->rotate(M_PI);
            }
        } else {
            if (m == 2) { // clockwise, then mirrored left-right: the top-left corner stays
                // Swaps x and y.
                context->concat({ 0, 1, 1, 0, 0, 0 });
            } else if (m == 3) { // counter-clockwise, then mirrored left-right
                // Maps (x, y) to (width - y, height - x), so the top-left corner lands at the
                // bottom right.
                context->concat({ 0, -1, -1, 0, double(width), double(height) });
            } else if (m == 5) {
                context->translate(width, 0);
                context->scale(-1, 1);
            } else {
                // Mirrors top to bottom, for the remaining hundreds such as 100.
                context->translate(0, height);
                context->scale(1, -1);
            }
        }
    }
    // The rectangle below is given in coordinates before the turn, so a quarter turn swaps the
    // sides back: an output of 480 x 640 is drawn as 640 x 480.
    double const canvasWidth = quarter ? height : width;
    double const canvasHeight = quarter ? width : height;
    // With zoom 2 on 640 x 480 the rectangle is (-320, -240, 1280, 960), so only the middle half
    // of each side remains visible. The picture is stretched to the canvas proportions.
    bool const drawn = context->drawImage(*image,
        { canvasWidth * (1 - zoom) / 2, canvasHeight * (1 - zoom) / 2, canvasWidth * zoom, canvasHeight * zoom });
    auto result = drawn ? GraphicsContext::imageFromCurrentImageContext() : nullptr;
    // Must run on the failure path too, to match beginImageContext, and only after the result has
    // been taken from the current context.
    GraphicsContext::endImageContext();
    if (!drawn)
        foundation::log("cannot zoom a picture of " + std::to_string(image->width()) + " x " + std::to_string(image->height())
            + " pixels: too large to draw");
    return result;
}

// Leaves the result in the request, since the main-thread call has no return value to carry it.
void X::zoomImageOnMainThread2(ZoomRequest& request) const
{
    request.dstUIImage = zoomImage(request.image, request.zoom, request.position,
        { request.destSizeWidth, request.destSizeHeight }, request.forceZoom, request.retained);
}

std::shared_ptr<Image> X::zoomImageOnMainThread(std::shared_ptr<Image> image, double zoom, int position, Size size, bool force,
    bool retained) const
{
    ZoomRequest request { std::move(image), zoom, position, size.width, size.height, force, retained, nullptr };
    // The request lives on this stack frame and is captured by reference, so waiting is essential:
    // without it the block could write to a frame that is gone.
    foundation::performOnMainThread([this, &request] { zoomImageOnMainThread2(request); }, foundation::Wait::Yes);
    return request.dstUIImage;
}

// Zooms about the centre into exactly the given size, ignoring position and the orientation tag.
// The bitmap layout follows the source's alpha and channel order.
std::shared_ptr<Image> X::zoomImageContext(Image const& image, double zoom, int, Size size) const
{
    int const width = integerPart(size.width), height = integerPart(size.height);
    if (width <= 0 || height <= 0)
        return nullptr;
    PixelLayout layout;
    switch (image.alphaInfo()) {
    case graphics::AlphaInfo::PremultipliedFirst:
        layout = PixelLayout::BGRAPremultiplied;
        break;
    case graphics::AlphaInfo::PremultipliedLast:
    case graphics::AlphaInfo::Last: // bitmaps take premultiplied alpha only
        layout = PixelLayout::RGBAPremultiplied;
        break;
    case graphics::AlphaInfo::NoneSkipFirst:
        layout = PixelLayout::BGRX;
        break;
    default:
        // Without a usable alpha channel the choice is between gray and four-byte colour with an
        // ignored last byte.
        layout = image.colorSpace() == graphics::ColorSpace::Gray ? PixelLayout::Gray : PixelLayout::RGBX;
        break;
    }
    // Four bytes per pixel suit the colour layouts; gray rows simply have room to spare.
    auto context = GraphicsContext::createBitmap(nullptr, width, height, std::size_t(width) * 4, layout);
    if (!context.has_value()) {
        foundation::log("cannot zoom the picture: " + context.error().message);
        return nullptr;
    }
    context.value()->setInterpolationQuality(graphics::InterpolationQuality::High);
    // A zoom below 1 leaves a margin: 0.5 on 400 x 300 draws into (100, 75, 200, 150).
    context.value()->drawImage(image, { width * (1 - zoom) / 2, height * (1 - zoom) / 2, width * zoom, height * zoom },
        graphics::OrientationUse::Ignore);
    return context.value()->makeImage();
}

// The gray counterpart of zoomImageContext, with one byte per pixel and no row padding. A bitmap
// that cannot be created gives nullptr without a log line.
std::shared_ptr<Image> X::zoomGrayImageContext(Image const& image, double zoom, int, Size size) const
{
    int const width = integerPart(size.width), height = integerPart(size.height);
    if (width <= 0 || height <= 0)
        return nullptr;
    auto context = GraphicsContext::createBitmap(nullptr, width, height, std::size_t(width), PixelLayout::Gray);
    if (!context.has_value())
        return nullptr;
    context.value()->setInterpolationQuality(graphics::InterpolationQuality::High);
    context.value()->drawImage(image, { width * (1 - zoom) / 2, height * (1 - zoom) / 2, width * zoom, height * zoom },
        graphics::OrientationUse::Ignore);
    return context.value()->makeImage();
}

void X::doGaussianBlur(std::uint8_t const* source, std::uint8_t* destination, float hRadius, float vRadius, int bytesPerPixel,
    int width, int height, int rowStride) const
{
    // A negative stride is refused as rows that overlap would be.
    std::size_t const stride = rowStride < 0 ? 0 : std::size_t(rowStride);
    // Source and destination share one size, stride and pixel depth, while the two radii may
    // differ. An error is only logged, so the caller cannot tell from the call that the blur did
    // not happen.
    auto blurred = kernels::gaussianBlur({ source, width, height, stride, bytesPerPixel },
        { destination, width, height, stride, bytesPerPixel }, { hRadius, vRadius }, foundation::WorkerPool::shared());
    if (!blurred.has_value())
        foundation::log(blurred.error().message);
}

void X::doGaussianBlur(std::uint8_t const* source, std::uint8_t* destination, float hRadius, float vRadius, int bytesPerPixel,
    int width, int height) const
{
    doGaussianBlur(source, destination, hRadius, vRadius, bytesPerPixel, width, height, bytesPerPixel * width);
}

// The channel count also selects the order: 4 yields a three-channel BGR matrix, which
// createHDRImage relies on, 3 yields RGB, 2 keeps red and green, and 1 is gray.
std::unique_ptr<cv::Mat> X::CreateIplImageFromUIImage(Image const& image, int channels) const
{
    int const width = image.width(), height = image.height();
    if (width <= 0 || height <= 0 || channels < 1 || channels > 4)
        return nullptr;
    Rect const rect { 0, 0, double(width), double(height) };
    if (channels == 4) {
        cv::Mat rgba(height, width, CV_8UC4);
        if (!drawStored(image, rgba.data, rgba.step, PixelLayout::RGBAPremultiplied, rect, width, height))
            return nullptr;
        auto bgr = std::make_unique<cv::Mat>();
        // Dropping premultiplied alpha leaves translucent pixels as if laid over black.
        cv::cvtColor(rgba, *bgr, cv::COLOR_RGBA2BGR);
        return bgr;
    }
    if (channels == 1) {
        auto grey = std::make_unique<cv::Mat>(height, width, CV_8UC1);
        if (!drawStored(image, grey->data, grey->step, PixelLayout::Gray, rect, width, height))
            return nullptr;
        return grey;
    }
    // Bitmaps have no 24-bit layout: draw RGBX and keep the first channels.
    cv::Mat rgbx(height, width, CV_8UC4);
    if (!drawStored(image, rgbx.data, rgbx.step, PixelLayout::RGBX, rect, width, height))
        return nullptr;
    auto out = std::make_unique<cv::Mat>(height, width, CV_8UC(channels));
    // Pairs of source and destination channel; the count passed below uses just the first two or
    // three pairs.
    int const from[] = { 0, 0, 1, 1, 2, 2 };
    cv::mixChannels(&rgbx, 1, out.get(), 1, from, std::size_t(channels));
    return out;
}

std::shared_ptr<Image> X::UIImageFromIplImage(cv::Mat const& image) const
{
    // The dimension check matters because rows and cols describe only a two-dimensional matrix.
    if (image.empty() || image.depth() != CV_8U || image.dims != 2) {
        foundation::log("cannot make a picture of an OpenCV image that is empty or not 8-bit");
        return nullptr;
    }
    // Three channels are read as RGB and a fourth is ignored, so BGR data must be converted first,
    // as createHDRImage does. Two channels, or more than four, are refused.
    int const channels = image.channels();
    PixelLayout layout;
    if (channels < 2)
        layout = PixelLayout::Gray;
    else if (channels == 3)
        layout = PixelLayout::RGB;
    else if (channels == 4)
        layout = PixelLayout::RGBX;
    else {
        foundation::log("cannot make a picture of a " + std::to_string(channels) + "-channel OpenCV image");
        return nullptr;
    }
    // Passing the matrix's step allows padded rows. The copy lets createHDRImage reuse its matrix
    // for the next merge while this picture is still in use.
    return Image::copy(image.data, image.cols, image.rows, image.step, layout);
}

} // namespace core
