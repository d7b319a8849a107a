#include "platform/capture/PreviewLayer.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>

#include "platform/capture/SampleBuffer.h"
#include "platform/capture/Session.h"
#include "platform/graphics/Color.h"
#include "platform/graphics/Image.h"

namespace capture {

std::shared_ptr<PreviewLayer> PreviewLayer::create(std::shared_ptr<Session> const& session)
{
    std::shared_ptr<PreviewLayer> layer(new PreviewLayer);
    layer->m_session = session;
    layer->m_picture = animation::Layer::create();
    layer->m_picture->setName("preview picture");
    layer->addSublayer(layer->m_picture);
    if (session) {
        session->addPreviewLayer(layer);
        if (auto latest = session->latestFrame())
            layer->showFrame(latest->imageBuffer());
    }
    return layer;
}

void PreviewLayer::setVideoGravity(VideoGravity gravity)
{
    m_gravity = gravity;
    layoutPicture();
}

void PreviewLayer::setOrientation(VideoOrientation orientation)
{
    int const n = int(orientation);
    if (n < 1 || n > 4)
        return;
    m_orientation = orientation;
    layoutPicture();
}

void PreviewLayer::setMirrored(bool mirrored)
{
    m_mirrored = mirrored;
    layoutPicture();
}

void PreviewLayer::showFrame(std::shared_ptr<PixelBuffer> const& frame)
{
    m_frame = frame;
    layoutPicture();
}

void PreviewLayer::layoutPicture()
{
    geometry::Rect const b = bounds();
    if (!m_frame || b.width() <= 0 || b.height() <= 0) {
        m_picture->setContents(nullptr);
        m_picture->setFrame({ 0, 0, b.width(), b.height() });
        return;
    }
    int const W = m_frame->width(), H = m_frame->height();
    bool const upright = m_orientation == VideoOrientation::Portrait || m_orientation == VideoOrientation::PortraitUpsideDown;
    int const dw = upright ? H : W, dh = upright ? W : H; // the frame as shown

    // The part of the shown frame that is drawn, and where.
    double cx = 0, cy = 0, cw = dw, ch = dh;
    geometry::Rect target = b;
    double const boundsAspect = b.width() / b.height(), frameAspect = double(dw) / dh;
    if (m_gravity == VideoGravity::ResizeAspectFill) {
        if (frameAspect > boundsAspect)
            cw = dh * boundsAspect, cx = (dw - cw) / 2;
        else
            ch = dw / boundsAspect, cy = (dh - ch) / 2;
    } else if (m_gravity == VideoGravity::ResizeAspect) {
        double const s = std::min(b.width() / dw, b.height() / dh);
        target = { b.x() + (b.width() - dw * s) / 2, b.y() + (b.height() - dh * s) / 2, dw * s, dh * s };
    }
    int const x0 = int(std::lround(cx)), y0 = int(std::lround(cy));
    int const ow = std::max(1, int(std::lround(cw))), oh = std::max(1, int(std::lround(ch)));

    // The shown pixel (x, y) is the frame's pixel at a fixed offset plus x and y steps.
    int const mx = m_mirrored ? -1 : 1;
    int const dx0 = m_mirrored ? dw - 1 - x0 : x0; // the shown column of x = 0
    int sx0 = 0, sxx = 0, sxy = 0, sy0 = 0, syx = 0, syy = 0;
    switch (m_orientation) {
    case VideoOrientation::LandscapeRight:
        sx0 = dx0, sxx = mx, sy0 = y0, syy = 1;
        break;
    case VideoOrientation::LandscapeLeft:
        sx0 = W - 1 - dx0, sxx = -mx, sy0 = H - 1 - y0, syy = -1;
        break;
    case VideoOrientation::Portrait:
        sx0 = y0, sxy = 1, sy0 = H - 1 - dx0, syx = -mx;
        break;
    case VideoOrientation::PortraitUpsideDown:
        sx0 = W - 1 - y0, sxy = -1, sy0 = dx0, syx = mx;
        break;
    }
    auto const srcStride = std::ptrdiff_t(m_frame->bytesPerRow());
    std::ptrdiff_t const xStep = syx * srcStride + sxx * 4, yStep = syy * srcStride + sxy * 4;
    std::uint8_t const* const origin = m_frame->baseAddress() + sy0 * srcStride + std::ptrdiff_t(sx0) * 4;

    std::size_t const stride = std::size_t(ow) * 4;
    std::vector<std::uint8_t> pixels(stride * std::size_t(oh));
    auto load = [](std::uint8_t const* p) {
        std::uint32_t v;
        std::memcpy(&v, p, 4);
        return v;
    };
    if (xStep == 4) {
        for (int y = 0; y < oh; ++y)
            std::memcpy(pixels.data() + std::size_t(y) * stride, origin + y * yStep, stride);
    } else {
        // A few rows at a time, so that a turned picture reads the frame along its rows.
        constexpr int kBand = 8;
        for (int top = 0; top < oh; top += kBand) {
            int const rows = std::min(kBand, oh - top);
            for (int x = 0; x < ow; ++x) {
                std::uint8_t const* src = origin + top * yStep + x * xStep;
                auto* out = pixels.data() + std::size_t(top) * stride + std::size_t(x) * 4;
                for (int r = 0; r < rows; ++r, src += yStep, out += stride) {
                    std::uint32_t const v = load(src);
                    std::memcpy(out, &v, 4);
                }
            }
        }
    }
    m_picture->setFrame(target);
    m_picture->setContents(graphics::Image::adopt(std::move(pixels), ow, oh, stride, graphics::PixelLayout::BGRX));
}

} // namespace capture
