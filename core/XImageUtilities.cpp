// The image utilities of X: pictures to raw buffers and back, the digital-zoom crop and turn,
// the run-length-encoded Gaussian blur and the bridge to OpenCV images.
#include "core/X.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "platform/foundation/Log.h"
#include "platform/foundation/RunLoop.h"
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
    if (image.bitsPerPixel() == 32)
        return PixelLayout::RGBAPremultiplied;
    if (image.layout() == PixelLayout::Gray)
        return PixelLayout::Gray;
    return std::nullopt;
}

void drawStored(Image const& image, std::uint8_t* buffer, std::size_t stride, PixelLayout layout, Rect const& rect, int width, int height)
{
    auto context = GraphicsContext::createBitmap(buffer, width, height, stride, layout);
    if (!context.has_value()) {
        foundation::log("cannot draw the picture into raw bytes: " + context.error().message);
        return;
    }
    // The buffer's old bytes must not show through a picture with alpha.
    context.value()->clearRect({ 0, 0, double(width), double(height) });
    context.value()->setInterpolationQuality(graphics::InterpolationQuality::High);
    context.value()->drawImage(image, rect, graphics::OrientationUse::Ignore);
}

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

graphics::ImageOrientation orientationFrom(int orientation)
{
    return orientation >= 0 && orientation < 8 ? graphics::ImageOrientation(orientation) : graphics::ImageOrientation::Up;
}

constexpr double kLn255 = 5.541263545158426;
constexpr double kTwoLn255 = 11.082527090316852;

// One blur line: the channel's values with L border copies on each side, and their runs.
struct BlurLine {
    std::vector<int> values; // p[k + L], k = -L..N+L-1
    std::vector<int> runs;   // run[k + L]
    int repeats = 0;

    void encode(int border, int count)
    {
        int const total = count + 2 * border;
        for (int k = 0; k < border; ++k) {
            values[std::size_t(k)] = values[std::size_t(border)];
            values[std::size_t(border + count + k)] = values[std::size_t(border + count - 1)];
        }
        runs[std::size_t(total - 1)] = 1;
        for (int k = total - 2; k >= 0; --k)
            runs[std::size_t(k)] = values[std::size_t(k)] == values[std::size_t(k + 1)] ? runs[std::size_t(k + 1)] + 1 : 1;
        repeats = 0;
        for (int k = border; k < border + count; ++k)
            repeats += values[std::size_t(k)] == values[std::size_t(k + 1)];
    }
};

void convolveEncoded(X::BlurCurve const& c, BlurLine const& line, std::uint8_t* __restrict out, int count, std::size_t outStep)
{
    int const L = c.border;
    int const* __restrict p = line.values.data() + L; // p[k], k from -L
    int const* __restrict run = line.runs.data() + L;
    int const* __restrict sum = c.sums.data() + L;    // sum[k], k from -L
    int const total = c.total;
    for (int x = 0; x < count; ++x) {
        long long val = total / 2;
        int prev = -L;
        int start = x - L;
        int j = -L + run[x - L];
        while (j <= L) {
            val += (long long)p[start] * (sum[j] - sum[prev]);
            prev = j;
            start = x + j;
            j += run[x + j];
        }
        val += (long long)p[start] * (sum[L] - sum[prev]);
        out[std::size_t(x) * outStep] = std::uint8_t(std::min<long long>(255, val / total));
    }
}

void convolveFull(X::BlurCurve const& c, BlurLine const& line, std::uint8_t* __restrict out, int count, std::size_t outStep)
{
    int const L = c.border;
    int const* __restrict p = line.values.data() + L;
    int const* __restrict curve = c.curve.data() + L;
    int const total = c.total;
    int const half = total / 2;
    int const centre = curve[0];
    for (int x = 0; x < count; ++x) {
        int const* __restrict q = p + x;
        int val = half + centre * q[0];
        int i = 1;
        // Eight taps, then four, then single ones.
        for (; i + 7 <= L; i += 8)
            for (int t = 0; t < 8; ++t)
                val += curve[i + t] * (q[i + t] + q[-(i + t)]);
        for (; i + 3 <= L; i += 4)
            for (int t = 0; t < 4; ++t)
                val += curve[i + t] * (q[i + t] + q[-(i + t)]);
        for (; i <= L; ++i)
            val += curve[i] * (q[i] + q[-i]);
        out[std::size_t(x) * outStep] = std::uint8_t(std::min(255, val / total));
    }
}

void convolve(X::BlurCurve const& c, BlurLine& line, std::uint8_t* out, int count, std::size_t outStep, X::BlurMethod method)
{
    line.encode(c.border, count);
    bool const encoded = method == X::BlurMethod::Encoded || (method == X::BlurMethod::Choose && line.repeats > (3 * count) / 4);
    if (encoded)
        convolveEncoded(c, line, out, count, outStep);
    else
        convolveFull(c, line, out, count, outStep);
}

} // namespace

void X::getRawBytes(Image const& image, std::uint8_t* buffer, bool packed) const
{
    if (!buffer || image.width() <= 0 || image.height() <= 0)
        return;
    auto layout = rawLayoutFor(image);
    if (!layout) {
        foundation::log("cannot draw a " + std::to_string(image.bitsPerPixel()) + "-bit picture into raw bytes");
        return;
    }
    std::size_t const stride = packed ? std::size_t(image.width()) * 4 : image.bytesPerRow();
    drawStored(image, buffer, stride, *layout, { 0, 0, double(image.width()), double(image.height()) }, image.width(), image.height());
}

void X::getRawGrayBytes(Image const& image, std::uint8_t* buffer) const
{
    if (!buffer || image.width() <= 0 || image.height() <= 0)
        return;
    drawStored(image, buffer, std::size_t(image.width()), PixelLayout::Gray, { 0, 0, double(image.width()), double(image.height()) },
        image.width(), image.height());
}

std::shared_ptr<Image> X::getUIImageFromBytes(std::uint8_t* bytes, Size size, int bytesPerRow, int bitsPerPixel, int orientation, int layoutType) const
{
    int const width = int(size.width), height = int(size.height);
    if (!bytes || width <= 0 || height <= 0 || bytesPerRow <= 0)
        return nullptr;
    return Image::wrap(nullptr, bytes, width, height, std::size_t(bytesPerRow), layoutForType(bitsPerPixel, layoutType), 1, orientationFrom(orientation));
}

std::shared_ptr<Image> X::getUIImageFromBytes(std::uint8_t* bytes, Size size, int layoutType) const
{
    return getUIImageFromBytes(bytes, size, int(size.width) * 4, 32, 0, layoutType);
}

std::shared_ptr<Image> X::getUIImageFromBytes2(std::uint8_t const* bytes, Size size, int bytesPerRow, int bitsPerPixel, int orientation, int layoutType) const
{
    int const width = int(size.width), height = int(size.height);
    if (!bytes || width <= 0 || height <= 0 || bytesPerRow <= 0)
        return nullptr;
    return Image::copy(bytes, width, height, std::size_t(bytesPerRow), layoutForType(bitsPerPixel, layoutType), 1, orientationFrom(orientation));
}

std::shared_ptr<Image> X::getUIImageFromBytes2(std::uint8_t const* bytes, Size size, int layoutType) const
{
    return getUIImageFromBytes2(bytes, size, int(size.width) * 4, 32, 0, layoutType);
}

std::shared_ptr<Image> X::zoomImage(std::shared_ptr<Image> image, double zoom, int position, Size size, bool force, bool) const
{
    if (!image)
        return nullptr;
    Size const imageSize = image->size();
    int const larger = int(std::max(size.width, size.height));
    int const smaller = int(std::min(size.width, size.height));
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
    if (!turned && !force && zoom > 0.99 && zoom < 1.01 && imageSize.width == width && imageSize.height == height)
        return image;

    GraphicsContext* context = GraphicsContext::beginImageContext({ double(width), double(height) }, false, 1);
    if (!context)
        return nullptr;
    context->setInterpolationQuality(graphics::InterpolationQuality::High);
    // The image context has y down, so a positive quarter turn is clockwise on the picture.
    if (turned) {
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
                context->concat({ 0, 1, 1, 0, 0, 0 });
            } else if (m == 3) { // counter-clockwise, then mirrored left-right
                context->concat({ 0, -1, -1, 0, double(width), double(height) });
            } else if (m == 5) {
                context->translate(width, 0);
                context->scale(-1, 1);
            } else {
                context->translate(0, height);
                context->scale(1, -1);
            }
        }
    }
    double const canvasWidth = quarter ? height : width;
    double const canvasHeight = quarter ? width : height;
    context->drawImage(*image, { canvasWidth * (1 - zoom) / 2, canvasHeight * (1 - zoom) / 2, canvasWidth * zoom, canvasHeight * zoom });
    auto result = GraphicsContext::imageFromCurrentImageContext();
    GraphicsContext::endImageContext();
    return result;
}

void X::zoomImageOnMainThread2(ZoomRequest& request) const
{
    request.dstUIImage = zoomImage(request.image, request.zoom, request.position, { request.destSizeWidth, request.destSizeHeight },
        request.forceZoom, request.retained);
}

std::shared_ptr<Image> X::zoomImageOnMainThread(std::shared_ptr<Image> image, double zoom, int position, Size size, bool force, bool retained) const
{
    ZoomRequest request { std::move(image), zoom, position, size.width, size.height, force, retained, nullptr };
    foundation::performOnMainThread([this, &request] { zoomImageOnMainThread2(request); }, foundation::Wait::Yes);
    return request.dstUIImage;
}

std::shared_ptr<Image> X::zoomImageContext(Image const& image, double zoom, int, Size size) const
{
    int const width = int(size.width), height = int(size.height);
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
    default:
        layout = image.colorSpace() == graphics::ColorSpace::Gray ? PixelLayout::Gray : PixelLayout::RGBX;
        break;
    }
    auto context = GraphicsContext::createBitmap(nullptr, width, height, std::size_t(width) * 4, layout);
    if (!context.has_value()) {
        foundation::log("cannot zoom the picture: " + context.error().message);
        return nullptr;
    }
    context.value()->setInterpolationQuality(graphics::InterpolationQuality::High);
    context.value()->drawImage(image, { width * (1 - zoom) / 2, height * (1 - zoom) / 2, width * zoom, height * zoom }, graphics::OrientationUse::Ignore);
    return context.value()->makeImage();
}

std::shared_ptr<Image> X::zoomGrayImageContext(Image const& image, double zoom, int, Size size) const
{
    int const width = int(size.width), height = int(size.height);
    if (width <= 0 || height <= 0)
        return nullptr;
    auto context = GraphicsContext::createBitmap(nullptr, width, height, std::size_t(width), PixelLayout::Gray);
    if (!context.has_value())
        return nullptr;
    context.value()->setInterpolationQuality(graphics::InterpolationQuality::High);
    context.value()->drawImage(image, { width * (1 - zoom) / 2, height * (1 - zoom) / 2, width * zoom, height * zoom }, graphics::OrientationUse::Ignore);
    return context.value()->makeImage();
}

X::BlurCurve X::makeBlurCurveForTesting(double sigma)
{
    double const s2 = 2 * sigma * sigma;
    double const l = std::sqrt(s2 * kLn255);
    int n = int(std::ceil(l) * 2);
    if (n % 2 == 0)
        n += 1;
    int const L = n / 2;
    BlurCurve c;
    c.border = L;
    c.curve.assign(std::size_t(2 * L + 1), 0);
    c.curve[std::size_t(L)] = 255;
    for (int i = 1; i <= L; ++i)
        c.curve[std::size_t(L + i)] = c.curve[std::size_t(L - i)] = int(std::exp(-double(i * i) / s2) * 255);
    c.sums.assign(std::size_t(2 * L + 1), 0);
    for (int k = -L; k < L; ++k)
        c.sums[std::size_t(k + 1 + L)] = c.sums[std::size_t(k + L)] + c.curve[std::size_t(k + L)];
    c.total = c.sums[std::size_t(2 * L)];
    return c;
}

void X::blurLineForTesting(BlurCurve const& curve, std::uint8_t const* in, std::uint8_t* out, int count, BlurMethod method)
{
    BlurLine line;
    line.values.resize(std::size_t(count + 2 * curve.border));
    line.runs.resize(line.values.size());
    for (int k = 0; k < count; ++k)
        line.values[std::size_t(curve.border + k)] = in[k];
    convolve(curve, line, out, count, 1, method);
}

void X::doGaussianBlur(std::uint8_t const* source, std::uint8_t* destination, int hRadius, int vRadius, int bytesPerPixel,
    int width, int height, int rowStride) const
{
    if (!source || !destination || width <= 0 || height <= 0 || bytesPerPixel <= 0)
        return;
    int const b = bytesPerPixel;
    int const channels = b == 1 ? 1 : b - 1;
    std::size_t const stride = std::size_t(rowStride);
    int const longest = std::max(width, height);
    int verticalRadius = 0;
    BlurCurve curve;
    BlurLine line;

    auto prepare = [&](int border, int count) {
        line.values.resize(std::size_t(count + 2 * border));
        line.runs.resize(line.values.size());
        (void)longest;
    };

    if (vRadius > 0) {
        verticalRadius = std::abs(vRadius) + 1;
        curve = makeBlurCurveForTesting(std::sqrt(double(verticalRadius) * verticalRadius / kTwoLn255));
        prepare(curve.border, height);
        int* values = line.values.data() + curve.border;
        for (int x = 0; x < width; ++x) {
            for (int ch = 0; ch < channels; ++ch) {
                std::uint8_t const* in = source + std::size_t(x) * std::size_t(b) + std::size_t(ch);
                for (int y = 0; y < height; ++y)
                    values[y] = in[std::size_t(y) * stride];
                convolve(curve, line, destination + std::size_t(x) * std::size_t(b) + std::size_t(ch), height, stride, BlurMethod::Choose);
            }
        }
    }
    if (hRadius > 0) {
        if (vRadius <= 0) {
            // The horizontal pass reads the destination; start it from the source.
            for (int y = 0; y < height; ++y)
                for (int x = 0; x < width; ++x)
                    for (int ch = 0; ch < channels; ++ch) {
                        std::size_t const i = std::size_t(y) * stride + std::size_t(x) * std::size_t(b) + std::size_t(ch);
                        destination[i] = source[i];
                    }
        }
        int const horizontalRadius = std::abs(hRadius) + 1;
        if (horizontalRadius != verticalRadius)
            curve = makeBlurCurveForTesting(std::sqrt(double(horizontalRadius) * horizontalRadius / kTwoLn255));
        prepare(curve.border, width);
        int* values = line.values.data() + curve.border;
        for (int y = 0; y < height; ++y) {
            std::uint8_t* row = destination + std::size_t(y) * stride;
            for (int ch = 0; ch < channels; ++ch) {
                for (int x = 0; x < width; ++x)
                    values[x] = row[std::size_t(x) * std::size_t(b) + std::size_t(ch)];
                convolve(curve, line, row + ch, width, std::size_t(b), BlurMethod::Choose);
            }
        }
    }
}

void X::doGaussianBlur(std::uint8_t const* source, std::uint8_t* destination, int hRadius, int vRadius, int bytesPerPixel,
    int width, int height) const
{
    doGaussianBlur(source, destination, hRadius, vRadius, bytesPerPixel, width, height, bytesPerPixel * width);
}

std::unique_ptr<cv::Mat> X::CreateIplImageFromUIImage(Image const& image, int channels) const
{
    int const width = image.width(), height = image.height();
    if (width <= 0 || height <= 0 || channels < 1 || channels > 4)
        return nullptr;
    Rect const rect { 0, 0, double(width), double(height) };
    if (channels == 4) {
        cv::Mat rgba(height, width, CV_8UC4);
        drawStored(image, rgba.data, rgba.step, PixelLayout::RGBAPremultiplied, rect, width, height);
        auto bgr = std::make_unique<cv::Mat>();
        cv::cvtColor(rgba, *bgr, cv::COLOR_RGBA2BGR);
        return bgr;
    }
    if (channels == 1) {
        auto grey = std::make_unique<cv::Mat>(height, width, CV_8UC1);
        drawStored(image, grey->data, grey->step, PixelLayout::Gray, rect, width, height);
        return grey;
    }
    // Bitmaps have no 24-bit layout: draw RGBX and keep the first channels.
    cv::Mat rgbx(height, width, CV_8UC4);
    drawStored(image, rgbx.data, rgbx.step, PixelLayout::RGBX, rect, width, height);
    auto out = std::make_unique<cv::Mat>(height, width, CV_8UC(channels));
    int const from[] = { 0, 0, 1, 1, 2, 2 };
    cv::mixChannels(&rgbx, 1, out.get(), 1, from, std::size_t(channels));
    return out;
}

std::shared_ptr<Image> X::UIImageFromIplImage(cv::Mat const& image) const
{
    if (image.empty() || image.depth() != CV_8U || image.dims != 2) {
        foundation::log("cannot make a picture of an OpenCV image that is empty or not 8-bit");
        return nullptr;
    }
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
    return Image::copy(image.data, image.cols, image.rows, image.step, layout);
}

} // namespace core
