// X's frame-ring family (frames kept around a still capture, found again by time stamp) and the
// frame adjustment that gives a finished picture the live preview's four adjustments.
#include "core/X.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

#include "core/FrameRing.h"
#include "platform/foundation/Log.h"
#include "platform/graphics/Image.h"

namespace core {

using graphics::Image;
using graphics::PixelLayout;

int X::getMaxSampleBufferSize() const
{
    if (hasRetina())
        return 2211840; // 864 x 640 x 4
    if (is3gsOrLater())
        return 786432;
    return 16;
}

void X::saveSampleBuffer(SampleBuffer const& frame)
{
    m_frameRing->store(frame.bytes, frame.bytesPerRow, frame.width, frame.height, frame.timestamp,
        std::size_t(getMaxSampleBufferSize()));
}

void X::clearSavedSampleBuffer() { m_frameRing->clear(); }

void X::allocSampleBufferMemory() { m_frameRing->allocate(std::size_t(getMaxSampleBufferSize())); }

void X::freeSampleBufferMemory() { m_frameRing->release(); }

std::shared_ptr<Image> X::getUIImageFromSavedSampleBuffer(std::int64_t timestamp, int orientation) const
{
    // The copy is made under the ring's lock, so a frame stored or freed meanwhile cannot tear it.
    auto frame = m_frameRing->find(timestamp);
    if (!frame)
        return nullptr;
    SampleBuffer slot { frame->timestamp, frame->width, frame->height, frame->bytesPerRow, frame->bytes.data() };
    return imageFromSampleBufferCopy(slot, orientation);
}

std::shared_ptr<Image> X::imageFromSampleBufferCopy(SampleBuffer frame, int orientation) const
{
    if (!frame.bytes || frame.width <= 0 || frame.height <= 0)
        return nullptr;
    // B, G, R, A in memory with premultiplied alpha: the platform's 32-bit little-endian, alpha first.
    auto image = getUIImageFromBytes2(frame.bytes, { double(frame.width), double(frame.height) }, frame.bytesPerRow, 32,
        orientation, 2);
    return image;
}

int X::lerp(int a, int b, int c)
{
    // Widened so no argument can overflow the products; the quotient truncates toward zero.
    return int((std::int64_t(b) * c + std::int64_t(65536 - c) * a) / 65536);
}

namespace {

double clamp01(double v) { return std::clamp(v, 0.0, 1.0); }

} // namespace

std::shared_ptr<Image> X::adjustImage(Image const& image, int brightness, int contrast, int saturation, int temperature) const
{
    int const width = image.width();
    int const height = image.height();
    if (width <= 0 || height <= 0)
        return nullptr;

    // A 32-bit picture is drawn at its own row stride as R, G, B, A, so the buffer is H x R bytes.
    // Any other layout is converted into packed R, G, B, A rows first.
    bool const wide = image.bitsPerPixel() == 32;
    std::size_t const rowBytes = wide ? image.bytesPerRow() : std::size_t(width) * 4;
    int const bitsPerPixel = 32;
    std::vector<std::uint8_t> buffer(rowBytes * std::size_t(height));
    if (wide)
        getRawBytes(image, buffer.data(), false);
    else
        image.readPixels({ buffer.data(), width, height, rowBytes, PixelLayout::RGBAPremultiplied });

    float const f = float(std::tan(((double(contrast) / 5.0) * 0.5 + 1.0) * std::numbers::pi / 4.0));
    float h = float(brightness) / 5.0f;
    h = h < 0 ? 0.8f * h + 1.0f : h + 1.0f;
    int const k = int(((saturation > 0 ? float(saturation) / 3.0f : float(saturation) / 5.0f) + 1.0f) * 65536.0f);
    float const g = (float(temperature) / 5.0f) * 0.3f;

    std::uint8_t bc[256];
    for (int i = 0; i < 256; ++i) {
        double const v = 255.0 * clamp01(double(h) * clamp01((double(i) / 255.0 - 0.5) * double(f) + 0.5));
        bc[i] = std::uint8_t(std::lround(v));
    }
    std::vector<std::uint8_t> s;
    if (saturation != 0) {
        s.resize(256 * 256);
        for (int i = 0; i < 256; ++i)
            for (int j = 0; j < 256; ++j)
                s[std::size_t(i * 256 + j)] = std::uint8_t(std::clamp(lerp(i, j, k), 0, 255));
    }
    std::uint8_t tr[256], tb[256];
    if (temperature != 0) {
        for (int i = 0; i < 256; ++i) {
            tr[i] = std::uint8_t(std::min(255, int(float(i) * (1.0f + g))));
            tb[i] = std::uint8_t(std::min(255, int(float(i) * (1.0f - g))));
        }
    }

    int const step = bitsPerPixel / 8;
    for (int y = 0; y < height; ++y) {
        std::uint8_t* __restrict p = buffer.data() + std::size_t(y) * rowBytes;
        for (int x = 0; x < width; ++x, p += step) {
            int r = bc[p[0]], gr = bc[p[1]], bl = bc[p[2]];
            if (saturation != 0) {
                int const l = (88 * r + 128 * gr + 40 * bl) / 256;
                std::uint8_t const* row = &s[std::size_t(l) * 256];
                r = row[r];
                gr = row[gr];
                bl = row[bl];
            }
            if (temperature != 0) {
                r = tr[r];
                bl = tb[bl];
            }
            p[0] = std::uint8_t(r);
            p[1] = std::uint8_t(gr);
            p[2] = std::uint8_t(bl);
        }
    }
    return getUIImageFromBytes2(buffer.data(), { double(width), double(height) }, int(rowBytes), bitsPerPixel,
        int(image.imageOrientation()), 0);
}

} // namespace core
