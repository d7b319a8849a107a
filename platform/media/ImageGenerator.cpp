// The one-frame image generator: the movie's first frame on a worker thread, upright and fitted.
#include "platform/media/ImageGenerator.h"

#include <algorithm>
#include <cmath>
#include <future>
#include <vector>

#include "platform/graphics/Image.h"
#include "platform/media/MovieInfo.h"

namespace media {

using foundation::Error;
using foundation::Result;
using graphics::Image;

ImageGenerator::ImageGenerator(std::string moviePath)
    : m_path(std::move(moviePath))
{
}

ImageGenerator::~ImageGenerator()
{
    std::lock_guard lock(m_mutex);
    if (m_worker.joinable())
        m_worker.join();
}

void ImageGenerator::generateImageAsynchronously(double seconds, Completion completion)
{
    std::lock_guard lock(m_mutex);
    // A previous request has finished its completion once its thread is joinable and done; the
    // generator serves one request at a time, so the earlier one is waited for.
    if (m_worker.joinable())
        m_worker.join();
    auto returned = std::make_shared<std::promise<void>>();
    m_worker = std::thread([this, seconds, completion = std::move(completion), called = returned->get_future()]() mutable {
        auto image = copyImageAtTime(seconds);
        called.wait(); // the completion never runs before the request has returned
        if (completion)
            completion(std::move(image));
    });
    returned->set_value();
}

Result<std::shared_ptr<Image>> ImageGenerator::copyImageAtTime(double seconds) const
{
    if (seconds != 0)
        return Error::make("media", 1,
            "no frame of \"" + m_path + "\" at " + std::to_string(seconds) + " s: only the first is read");
    auto movie = TRY(MovieInfo::open(m_path));
    auto frame = TRY(movie.firstFrame());
    if (frame.width <= 0 || frame.height <= 0)
        return Error::make("media", 2, "no frame of \"" + m_path + "\": empty picture");
    auto image = uprightFrame(frame.width, frame.height, frame.rgba, m_appliesTransform ? movie.rotation() : 0, m_maximumSize);
    if (!image)
        return Error::make("media", 3, "no frame of \"" + m_path + "\": cannot make the picture");
    return image;
}

std::shared_ptr<Image> uprightFrame(int width, int height, std::vector<std::uint8_t> const& rgba, int rotation,
    geometry::Size maximum)
{
    if (width <= 0 || height <= 0 || rgba.size() < std::size_t(width) * height * 4)
        return nullptr;
    rotation = ((rotation % 360) + 360) % 360;
    bool const sideways = rotation == 90 || rotation == 270;
    int const turnedWidth = sideways ? height : width;
    int const turnedHeight = sideways ? width : height;

    // Shrink by a whole factor per side is enough for posters; the factor keeps the aspect.
    double factor = 1;
    if (maximum.width > 0 && turnedWidth > maximum.width)
        factor = std::max(factor, turnedWidth / maximum.width);
    if (maximum.height > 0 && turnedHeight > maximum.height)
        factor = std::max(factor, turnedHeight / maximum.height);
    int const outWidth = std::max(1, int(std::floor(turnedWidth / factor)));
    int const outHeight = std::max(1, int(std::floor(turnedHeight / factor)));

    // Where turned pixel (tx, ty) comes from in the stored frame.
    auto source = [&](int tx, int ty) -> std::uint8_t const* {
        int sx = tx, sy = ty;
        switch (rotation) {
        case 90: // shown turned clockwise: the stored left column becomes the top row
            sx = ty;
            sy = height - 1 - tx;
            break;
        case 180:
            sx = width - 1 - tx;
            sy = height - 1 - ty;
            break;
        case 270:
            sx = width - 1 - ty;
            sy = tx;
            break;
        default:
            break;
        }
        return rgba.data() + (std::size_t(sy) * width + sx) * 4;
    };

    std::vector<std::uint8_t> out(std::size_t(outWidth) * outHeight * 4);
    for (int y = 0; y < outHeight; ++y) {
        int const y0 = int(y * double(turnedHeight) / outHeight);
        int const y1 = std::max(y0 + 1, int((y + 1) * double(turnedHeight) / outHeight));
        for (int x = 0; x < outWidth; ++x) {
            int const x0 = int(x * double(turnedWidth) / outWidth);
            int const x1 = std::max(x0 + 1, int((x + 1) * double(turnedWidth) / outWidth));
            unsigned sum[4] = { 0, 0, 0, 0 };
            for (int ty = y0; ty < y1; ++ty)
                for (int tx = x0; tx < x1; ++tx) {
                    auto const* p = source(tx, ty);
                    for (int c = 0; c < 4; ++c)
                        sum[c] += p[c];
                }
            unsigned const n = unsigned((y1 - y0) * (x1 - x0));
            auto* d = out.data() + (std::size_t(y) * outWidth + x) * 4;
            for (int c = 0; c < 4; ++c)
                d[c] = std::uint8_t((sum[c] + n / 2) / n);
        }
    }
    return Image::adopt(std::move(out), outWidth, outHeight, std::size_t(outWidth) * 4, graphics::PixelLayout::RGBAStraight);
}

} // namespace media
