/*
 * Turns a camera frame into the picture on show by copying its visible part, already turned,
 * mirrored and cropped, into a packed pixel block. A new frame or an accepted setting is stored
 * first and then leads to layoutPicture(), which works out the crop, the target rectangle and,
 * from the orientation, a start address with two byte steps. copyStepped() knows the turn only
 * through those steps, and by them picks whole-row copies, AVX2 tiles, AVX2 reversed rows or a
 * plain pixel loop. The copy keeps the frame's resolution; scaling is left to the drawing of the
 * layer.
 */
#include "platform/capture/PreviewLayer.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "platform/capture/SampleBuffer.h"
#include "platform/capture/Session.h"
#include "platform/graphics/Color.h"
#include "platform/graphics/Image.h"

namespace capture {

namespace {

#if defined(__x86_64__)
// Lets single functions use AVX2 without building the whole file for it. Such a function must run
// only after vectorsAvailable() has said yes, or the processor may not know its instructions.
#define QUILLO_AVX2 __attribute__((target("avx2")))

bool s_vectorsAllowed = true;

bool vectorsAvailable()
{
    static bool const available = __builtin_cpu_supports("avx2");
    return available && s_vectorsAllowed;
}

// Eight pixels from `p` up (step 4) or down (step -4), in that order.
QUILLO_AVX2 inline __m256i loadEight(std::uint8_t const* p, std::ptrdiff_t step)
{
    if (step > 0)
        return _mm256_loadu_si256(reinterpret_cast<__m256i const*>(p));
    // Going down, `p` is the highest of the eight addresses, so the load starts seven pixels (28
    // bytes) below it and the permutation then puts `p` first.
    __m256i const v = _mm256_loadu_si256(reinterpret_cast<__m256i const*>(p - 28));
    return _mm256_permutevar8x32_epi32(v, _mm256_setr_epi32(7, 6, 5, 4, 3, 2, 1, 0));
}

// Whole 8 x 8 tiles of a quarter-turned picture: a source row runs down the shown one
// (|yStep| 4), so each tile is eight loads, a transpose and eight stores.
QUILLO_AVX2 void transposeTiles(std::uint8_t* out, std::size_t stride, int tilesWide, int tilesHigh, std::uint8_t const* origin,
    std::ptrdiff_t xStep, std::ptrdiff_t yStep)
{
    for (int ty = 0; ty < tilesHigh; ++ty) {
        for (int tx = 0; tx < tilesWide; ++tx) {
            int const x = tx * 8, y = ty * 8;
            std::uint8_t const* p = origin + std::ptrdiff_t(y) * yStep + std::ptrdiff_t(x) * xStep;
            __m256i v[8];
            for (int c = 0; c < 8; ++c)
                v[c] = loadEight(p + c * xStep, yStep); // v[c][r] is the pixel (x + c, y + r)
            __m256i t[8], u[8];
            // The unpacks work within 128-bit halves, so after both rounds u[r] holds row r in its
            // low half and row r + 4 in its high half, for columns 0 to 3; u[r + 4] holds the same
            // rows for columns 4 to 7. The stores below join the low halves (0x20) into row r and
            // the high halves (0x31) into row r + 4.
            for (int i = 0; i < 8; i += 2) {
                t[i] = _mm256_unpacklo_epi32(v[i], v[i + 1]);
                t[i + 1] = _mm256_unpackhi_epi32(v[i], v[i + 1]);
            }
            for (int i = 0; i < 8; i += 4) {
                u[i] = _mm256_unpacklo_epi64(t[i], t[i + 2]);
                u[i + 1] = _mm256_unpackhi_epi64(t[i], t[i + 2]);
                u[i + 2] = _mm256_unpacklo_epi64(t[i + 1], t[i + 3]);
                u[i + 3] = _mm256_unpackhi_epi64(t[i + 1], t[i + 3]);
            }
            std::uint8_t* o = out + std::size_t(y) * stride + std::size_t(x) * 4;
            for (int r = 0; r < 4; ++r) {
                _mm256_storeu_si256(reinterpret_cast<__m256i*>(o + std::size_t(r) * stride),
                    _mm256_permute2x128_si256(u[r], u[r + 4], 0x20));
                _mm256_storeu_si256(reinterpret_cast<__m256i*>(o + std::size_t(r + 4) * stride),
                    _mm256_permute2x128_si256(u[r], u[r + 4], 0x31));
            }
        }
    }
}

// Rows read backwards (a mirrored landscape picture), eight pixels at a time; returns the
// pixels done per row.
QUILLO_AVX2 int reverseRows(std::uint8_t* out, std::size_t stride, int ow, int oh, std::uint8_t const* origin,
    std::ptrdiff_t yStep)
{
    // The caller copies the remaining ow % 8 pixels: a width of 1003 gives 1000 here and leaves 3.
    int const whole = ow / 8 * 8;
    for (int y = 0; y < oh; ++y) {
        std::uint8_t const* row = origin + std::ptrdiff_t(y) * yStep;
        std::uint8_t* o = out + std::size_t(y) * stride;
        for (int x = 0; x < whole; x += 8)
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(o + std::size_t(x) * 4), loadEight(row - std::ptrdiff_t(x) * 4, -4));
    }
    return whole;
}
#else
bool vectorsAvailable() { return false; }
#endif

// The pixels x0 <= x < x1, y0 <= y < y1 one at a time, a few rows at a time, so that a turned
// picture reads the frame along its rows.
void copySteppedRect(std::uint8_t* out, std::size_t stride, int x0, int x1, int y0, int y1, std::uint8_t const* origin,
    std::ptrdiff_t xStep, std::ptrdiff_t yStep)
{
    constexpr int kBand = 8;
    for (int top = y0; top < y1; top += kBand) {
        int const rows = std::min(kBand, y1 - top);
        for (int x = x0; x < x1; ++x) {
            std::uint8_t const* src = origin + std::ptrdiff_t(top) * yStep + std::ptrdiff_t(x) * xStep;
            auto* o = out + std::size_t(top) * stride + std::size_t(x) * 4;
            for (int r = 0; r < rows; ++r, src += yStep, o += stride) {
                std::uint32_t v;
                std::memcpy(&v, src, 4);
                std::memcpy(o, &v, 4);
            }
        }
    }
}

// The shown pixel (x, y) of an ow x oh picture is the frame's pixel at origin + x xStep + y yStep.
void copyStepped(std::uint8_t* out, std::size_t stride, int ow, int oh, std::uint8_t const* origin, std::ptrdiff_t xStep,
    std::ptrdiff_t yStep)
{
    // Columns run as in the frame: LandscapeRight, or a mirrored LandscapeLeft, where yStep is
    // negative. `stride` bytes are copied per row, so it must be exactly ow * 4.
    if (xStep == 4) {
        for (int y = 0; y < oh; ++y)
            std::memcpy(out + std::size_t(y) * stride, origin + std::ptrdiff_t(y) * yStep, stride);
        return;
    }
#if defined(__x86_64__)
    // Frame strides are at least 64 bytes, so a yStep of 4 or -4 can only be a quarter turn. Whole
    // tiles come first, then the right strip at full height, then the bottom strip beneath the
    // tiles: 1083 x 605 gives 135 x 75 tiles, columns 1080 to 1082, and rows 600 to 604 of the
    // first 1080 columns.
    if (vectorsAvailable() && (yStep == 4 || yStep == -4)) {
        int const tw = ow / 8, th = oh / 8;
        transposeTiles(out, stride, tw, th, origin, xStep, yStep);
        copySteppedRect(out, stride, tw * 8, ow, 0, oh, origin, xStep, yStep);
        copySteppedRect(out, stride, 0, tw * 8, th * 8, oh, origin, xStep, yStep);
        return;
    }
    if (vectorsAvailable() && xStep == -4) {
        int const done = reverseRows(out, stride, ow, oh, origin, yStep);
        copySteppedRect(out, stride, done, ow, 0, oh, origin, xStep, yStep);
        return;
    }
#endif
    copySteppedRect(out, stride, 0, ow, 0, oh, origin, xStep, yStep);
}

} // namespace

// The switch holds for the whole process, not one layer, and can only withhold AVX2, never force
// it on.
void PreviewLayer::useVectorsForTesting(bool allowed)
{
#if defined(__x86_64__)
    s_vectorsAllowed = allowed;
#else
    (void)allowed;
#endif
}

// The picture sublayer must exist before showFrame(), because layoutPicture() uses it unchecked. A
// null session is accepted and gives a layer that shows only what showFrame() is handed.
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

// Values outside 1 to 4 are ignored and the old orientation stays; layoutPicture()'s switch has no
// default, so such a value would leave both steps at zero and repeat one pixel everywhere.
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

// The frame is kept, so later changes of gravity, orientation or mirroring can redraw it; null
// clears the picture.
void PreviewLayer::showFrame(std::shared_ptr<PixelBuffer> const& frame)
{
    m_frame = frame;
    layoutPicture();
}

void PreviewLayer::layoutPicture()
{
    geometry::Rect const b = bounds();
    // Returning here also keeps the aspect division below from meeting a zero height.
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
        // The longer direction is cut evenly on both sides: 1920 x 1080 shown in square bounds
        // keeps cw = 1080 from cx = 420.
        if (frameAspect > boundsAspect)
            cw = dh * boundsAspect, cx = (dw - cw) / 2;
        else
            ch = dw / boundsAspect, cy = (dh - ch) / 2;
    } else if (m_gravity == VideoGravity::ResizeAspect) {
        // The smaller scale fits both directions: 1920 x 1080 in 400 x 400 becomes 400 x 225, 87.5
        // below the top of the bounds.
        double const s = std::min(b.width() / dw, b.height() / dh);
        target = { b.x() + (b.width() - dw * s) / 2, b.y() + (b.height() - dh * s) / 2, dw * s, dh * s };
    }
    // Rounding keeps x0 + ow within dw, since x0 stays 0 until at least half a pixel is cut on
    // each side; the same holds for rows. The minimum of 1 covers very narrow bounds.
    int const x0 = int(std::lround(cx)), y0 = int(std::lround(cy));
    int const ow = std::max(1, int(std::lround(cw))), oh = std::max(1, int(std::lround(ch)));

    // The shown pixel (x, y) is the frame's pixel at a fixed offset plus x and y steps.
    int const mx = m_mirrored ? -1 : 1;
    // Mirrored columns are read from the crop's far edge backwards: with dw 1920, x0 420 and ow
    // 1080 they run from 1499 down to 420.
    int const dx0 = m_mirrored ? dw - 1 - x0 : x0; // the shown column of x = 0
    // sx0 and sy0 are the frame column and row of the first shown pixel; sxx and syx are their
    // changes per shown column, sxy and syy per shown row.
    int sx0 = 0, sxx = 0, sxy = 0, sy0 = 0, syx = 0, syy = 0;
    switch (m_orientation) {
    case VideoOrientation::LandscapeRight:
        sx0 = dx0, sxx = mx, sy0 = y0, syy = 1;
        break;
    case VideoOrientation::LandscapeLeft:
        sx0 = W - 1 - dx0, sxx = -mx, sy0 = H - 1 - y0, syy = -1;
        break;
    // A clockwise quarter turn: for an uncropped, unmirrored 1920 x 1080 frame the top left pixel
    // shown is column 0, row 1079; moving right climbs a frame row, moving down advances a frame
    // column.
    case VideoOrientation::Portrait:
        sx0 = y0, sxy = 1, sy0 = H - 1 - dx0, syx = -mx;
        break;
    case VideoOrientation::PortraitUpsideDown:
        sx0 = W - 1 - y0, sxy = -1, sy0 = dx0, syx = mx;
        break;
    }
    auto const srcStride = std::ptrdiff_t(m_frame->bytesPerRow());
    // Signed, because turned or mirrored pictures step backwards. Unmirrored Portrait with a
    // 7680-byte stride gives xStep -7680 and yStep 4.
    std::ptrdiff_t const xStep = syx * srcStride + sxx * 4, yStep = syy * srcStride + sxy * 4;
    std::uint8_t const* const origin = m_frame->baseAddress() + sy0 * srcStride + std::ptrdiff_t(sx0) * 4;

    std::size_t const stride = std::size_t(ow) * 4;
    auto pixels = m_pixels.take(stride * std::size_t(oh));
    copyStepped(pixels.get(), stride, ow, oh, origin, xStep, yStep);
    m_picture->setFrame(target);
    m_picture->setContents(graphics::Image::wrap(pixels, pixels.get(), ow, oh, stride, graphics::PixelLayout::BGRX));
}

} // namespace capture
