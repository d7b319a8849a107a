// JPEG decode and encode on libjpeg-turbo. Decoding keeps the pixels as stored and reports the
// EXIF orientation so the image can carry it; encoding writes that orientation back in a minimal
// EXIF block so a round trip keeps it.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "platform/foundation/Result.h"
#include "platform/graphics/Image.h"

namespace graphics {

// Any thread may code at once: each thread has its own compressor, and decoding keeps nothing
// between calls but the buffer of the last large picture freed (up to 64 MB), reused for the
// next one of about its size.
class JpegCodec {
public:
    // More scans than any encoder writes: each one is a pass over the whole picture.
    static constexpr int kMaxScans = 100;

    // Colour JPEGs decode to BGRX, grey ones to Gray. Corrupt, truncated or empty input fails
    // with a "jpeg" error naming the fault; nothing is decoded halfway. Only warnings that leave
    // the picture whole (stray bytes before a marker) are let through. Streams of more than
    // kMaxScans scans, and headers claiming more pixels than their bytes can code, are refused
    // before decoding.
    static foundation::Result<std::shared_ptr<Image>> decode(std::span<std::uint8_t const>, double scale = 1);
    // The same, decoded at the smallest of 1/8, 1/4, 1/2 and full size whose stored pixels are
    // still at least minWidth x minHeight (the decoder's own scaling, much cheaper than a resize
    // of the full picture).
    static foundation::Result<std::shared_ptr<Image>> decodeReduced(std::span<std::uint8_t const>, int minWidth, int minHeight,
        double scale = 1);
    // Width and height from the header, without decoding; fails as decode does on a header that
    // is missing, cut short or damaged.
    static foundation::Result<geometry::Size> pixelSize(std::span<std::uint8_t const>);

    // Quality on the 0..1 scale (q means libjpeg quality 100 q). An orientation other than Up
    // is written as an EXIF orientation tag.
    static foundation::Result<std::vector<std::uint8_t>> encode(Image const&, double quality);

    // The EXIF orientation (1..8) of JPEG bytes; 1 when there is none or it is unreadable.
    static int exifOrientation(std::span<std::uint8_t const>);

    static bool looksLikeJpeg(std::span<std::uint8_t const>);
};

} // namespace graphics
