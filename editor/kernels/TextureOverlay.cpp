/*
 * Reduces a region to a contrast-stretched grey and multiplies it by the colours of a texture
 * scaled to the region by nearest lower sample. The overloads that take a name choose the file by
 * region size and device, load it and pass the pointer on; the overload that takes an image does
 * the drawing, row by row on the calling thread.
 */
#include "editor/kernels/TextureOverlay.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <numbers>
#include <vector>

#include "platform/foundation/Log.h"
#include "platform/graphics/Image.h"

namespace editor::kernels {

std::string textureFileName(std::string const& name, int regionWidth, int regionHeight, bool is3gsOrLater)
{
    if ((regionWidth == 100 && regionHeight == 100) || (regionWidth == 200 && regionHeight == 200))
        return name + "_Icon" + ".png";
    return is3gsOrLater ? name + ".jpg" : name + "Smaller.jpg";
}

int textureContrastFactor(float strength)
{
    // At strength 1 the tangent is all but infinite; beyond 2^23 every level is 0 or 255 already.
    double const k = std::tan((double(strength) + 1) * std::numbers::pi / 4) * 256;
    // The limit is tested on the double, because converting a value too large for int is
    // undefined. Strength -1 gives k = 0, a flat grey; strength 0 gives about 256, which leaves
    // the contrast at about 1.
    return k >= double(kMaxTextureContrast) ? kMaxTextureContrast : int(k);
}

foundation::Result<void> applyTextureOverlay(KernelParams const& p, graphics::Image const* texture, float strength)
{
    auto checked = checkParams(p, false, "applyTextureOverlay");
    // Written as a negated range test so that NaN is refused too.
    if (checked.has_value() && !(strength >= -1 && strength <= 1))
        checked = foundation::Error::make("kernel", 2, "applyTextureOverlay: strength outside [-1, 1]; nothing drawn");
    if (!checked.has_value()) {
        foundation::log(checked.error().message);
        return checked;
    }
    std::size_t const width = std::size_t(p.width);
    int const w = p.regionWidth, h = p.regionHeight;
    auto rowOffset = [&](int y) { return ((std::size_t(p.regionY) + std::size_t(y)) * width + std::size_t(p.regionX)) * 4; };

    // This comes after the checks, so a bad strength is refused even when there is no texture to
    // apply.
    if (!texture || texture->width() <= 0 || texture->height() <= 0) {
        for (int y = 0; y < h; ++y) {
            std::uint8_t const* src = p.source + rowOffset(y);
            std::uint8_t* dst = p.destination + rowOffset(y);
            if (src == dst)
                continue;
            for (int x = 0; x < w; ++x)
                std::copy_n(src + 4 * x, 3, dst + 4 * x);
        }
        return {};
    }

    int const tw = texture->width(), th = texture->height();
    std::vector<std::uint8_t> pixels(std::size_t(tw) * std::size_t(th) * 4);
    texture->readPixels({ pixels.data(), tw, th, std::size_t(tw) * 4, graphics::PixelLayout::RGBAStraight });
    int const k = textureContrastFactor(strength);
    // Divided as floats, since 300 / 200 in integers would be 1 and not count as wider. A square
    // region is not turned.
    bool const turned = float(w) / float(h) > 1;
    for (int y = 0; y < h; ++y) {
        std::uint8_t const* src = p.source + rowOffset(y);
        std::uint8_t* dst = p.destination + rowOffset(y);
        for (int x = 0; x < w; ++x) {
            std::int64_t row, column;
            if (turned) {
                // x stops at w - 1, so the row stays below th: x = 299, w = 300, th = 512 gives
                // 510. The product is 64-bit because it can exceed an int.
                row = std::int64_t(x) * th / w;
                column = std::int64_t(y) * tw / h;
            } else {
                row = std::int64_t(y) * th / h;
                column = std::int64_t(x) * tw / w;
            }
            std::uint8_t const* tex = pixels.data() + (std::size_t(row) * std::size_t(tw) + std::size_t(column)) * 4;
            // The weights add up to 255, so white gives 65025 >> 8 = 254. It is read before the
            // pixel is written, which lets source and destination be the same buffer.
            int const luma = (76 * src[4 * x] + 150 * src[4 * x + 1] + 29 * src[4 * x + 2]) >> 8;
            // With k = 256 a luma of 127 gives 38100 / 256 = 148, and 200 gives (73 x 300 + 38100)
            // / 256 = 234. The cap on k keeps both products inside an int; a larger cap could
            // overflow them.
            int const t = std::clamp((((luma - 127) * k / 256) * 300 + 38100) / 256, 0, 255);
            dst[4 * x] = std::uint8_t(t * tex[0] / 255);
            dst[4 * x + 1] = std::uint8_t(t * tex[1] / 255);
            dst[4 * x + 2] = std::uint8_t(t * tex[2] / 255);
        }
    }
    return {};
}

foundation::Result<void> applyTextureOverlay(KernelParams const& p, std::string const& name, float strength, KernelDevice device)
{
    // Checked here as well as in the overload below, so a bad block is refused before a file is
    // chosen from its region size and loaded.
    if (auto checked = checkParams(p, false, "applyTextureOverlay"); !checked.has_value()) {
        foundation::log(checked.error().message);
        return checked;
    }
    std::string const file = textureFileName(name, p.regionWidth, p.regionHeight, device.is3gsOrLater);
    auto texture = graphics::Image::named(file, 1);
    // A missing texture is logged once by the bundle lookup; the source is then copied.
    return applyTextureOverlay(p, texture.get(), strength);
}

foundation::Result<void> applyTextureOverlay(KernelParams const& p, std::string const& name, float strength)
{
    return applyTextureOverlay(p, name, strength, KernelDevice::current());
}

} // namespace editor::kernels
