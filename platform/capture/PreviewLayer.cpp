#include "platform/capture/PreviewLayer.h"

#include <algorithm>
#include <cmath>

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

    std::size_t const stride = std::size_t(ow) * 4;
    std::vector<std::uint8_t> pixels(stride * std::size_t(oh));
    std::uint8_t const* src = m_frame->baseAddress();
    std::size_t const srcStride = m_frame->bytesPerRow();
    for (int y = 0; y < oh; ++y) {
        auto* out = reinterpret_cast<std::uint32_t*>(pixels.data() + std::size_t(y) * stride);
        int const dy = y0 + y;
        for (int x = 0; x < ow; ++x) {
            int dx = x0 + x;
            if (m_mirrored)
                dx = dw - 1 - dx;
            int sx = dx, sy = dy;
            switch (m_orientation) {
            case VideoOrientation::LandscapeRight:
                break;
            case VideoOrientation::LandscapeLeft:
                sx = W - 1 - dx, sy = H - 1 - dy;
                break;
            case VideoOrientation::Portrait:
                sx = dy, sy = H - 1 - dx;
                break;
            case VideoOrientation::PortraitUpsideDown:
                sx = W - 1 - dy, sy = dx;
                break;
            }
            out[x] = *reinterpret_cast<std::uint32_t const*>(src + std::size_t(sy) * srcStride + std::size_t(sx) * 4);
        }
    }
    m_picture->setFrame(target);
    m_picture->setContents(graphics::Image::adopt(std::move(pixels), ow, oh, stride, graphics::PixelLayout::BGRX));
}

} // namespace capture
