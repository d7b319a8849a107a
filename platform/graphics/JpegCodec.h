// JPEG decode and encode on libjpeg-turbo's TurboJPEG API. Decoding keeps the pixels as stored
// and reports the EXIF orientation so the image can carry it; encoding writes that orientation
// back in a minimal EXIF block so a round trip keeps it.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "platform/foundation/Result.h"
#include "platform/graphics/Image.h"

namespace graphics {

// Any thread may code at once: each keeps its own TurboJPEG handles.
class JpegCodec {
public:
    // Colour JPEGs decode to BGRX, grey ones to Gray. Corrupt, truncated or empty input fails
    // with a "jpeg" error naming the fault; nothing is decoded halfway.
    static foundation::Result<std::shared_ptr<Image>> decode(std::span<std::uint8_t const>, double scale = 1);
    // Width and height without decoding.
    static foundation::Result<geometry::Size> pixelSize(std::span<std::uint8_t const>);

    // Quality on the 0..1 scale (q means libjpeg quality 100 q). An orientation other than Up
    // is written as an EXIF orientation tag.
    static foundation::Result<std::vector<std::uint8_t>> encode(Image const&, double quality);

    // The EXIF orientation (1..8) of JPEG bytes; 1 when there is none or it is unreadable.
    static int exifOrientation(std::span<std::uint8_t const>);

    static bool looksLikeJpeg(std::span<std::uint8_t const>);
};

} // namespace graphics
