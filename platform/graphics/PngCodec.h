// PNG decode and encode through cairo's PNG support (libpng underneath).
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "platform/foundation/Result.h"
#include "platform/graphics/Image.h"

namespace graphics {

// Default: cairo's own writer (zlib's default level). Fast: the quickest deflate level and one
// cheap row filter, the rows deflated in bands on the worker pool, for pictures written while
// someone waits (several times larger files).
enum class PngCompression { Default, Fast };

class PngCodec {
public:
    // Decodes to BGRA premultiplied (BGRX when the file has no alpha). Bad input fails with a
    // "png" error.
    static foundation::Result<std::shared_ptr<Image>> decode(std::span<std::uint8_t const>, double scale = 1);
    // Encodes the stored pixels (orientation is not recorded; PNG has no standard tag for it).
    // Opaque pictures are written as RGB, others as straight RGBA, either way.
    static foundation::Result<std::vector<std::uint8_t>> encode(Image const&, PngCompression = PngCompression::Default);

    static bool looksLikePng(std::span<std::uint8_t const>);
};

} // namespace graphics
