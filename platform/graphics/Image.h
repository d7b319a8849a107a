// An immutable-looking picture: stored pixels in one of the byte layouts, a scale and an
// orientation. The pixels are either the image's own or shared with the caller, whose later
// writes the next draw sees (a picture over live bytes, read at draw time, never snapshotted).
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "platform/foundation/Result.h"
#include "platform/geometry/Geometry.h"
#include "platform/graphics/PixelFormat.h"

typedef struct _cairo_surface cairo_surface_t;

namespace graphics {

// How the stored pixels are turned for display.
enum class ImageOrientation : int {
    Up = 0,
    Down = 1,          // 180 degrees
    Left = 2,          // shown turned 90 degrees counter-clockwise
    Right = 3,         // shown turned 90 degrees clockwise
    UpMirrored = 4,    // mirrored left-right
    DownMirrored = 5,  // mirrored top-bottom
    LeftMirrored = 6,  // transposed
    RightMirrored = 7, // transposed the other way
};

// EXIF orientation 1..8 to the orientation (anything else reads as Up), and back.
ImageOrientation orientationFromExif(int exifOrientation);
int exifFromOrientation(ImageOrientation);
bool isSideways(ImageOrientation); // the four that swap width and height

class Image {
public:
    // The most pixels a decoder or a context makes a picture of (a gigabyte at 4 bytes each);
    // a header claiming more is refused before anything is allocated.
    static constexpr std::int64_t kMaxPixelCount = std::int64_t(1) << 28;

    // The constructors below return null for a negative size or for rows shorter than the
    // layout's pixels (and, where the buffer is known, rows reaching past it).
    // A picture over the caller's bytes, without copying. `owner` keeps them alive (it may be
    // null when the caller guarantees they outlive the picture); writes to them show on the next draw.
    static std::shared_ptr<Image> wrap(std::shared_ptr<void> owner, std::uint8_t* data, int width, int height,
        std::size_t bytesPerRow, PixelLayout, double scale = 1, ImageOrientation = ImageOrientation::Up);
    // A picture over its own copy of the bytes.
    static std::shared_ptr<Image> copy(std::uint8_t const* data, int width, int height, std::size_t bytesPerRow, PixelLayout,
        double scale = 1, ImageOrientation = ImageOrientation::Up);
    // A picture taking a buffer it owns; rows `bytesPerRow` apart.
    static std::shared_ptr<Image> adopt(std::vector<std::uint8_t> pixels, int width, int height, std::size_t bytesPerRow,
        PixelLayout, double scale = 1, ImageOrientation = ImageOrientation::Up);

    // Decodes JPEG or PNG bytes (told apart by their signature); a JPEG keeps its EXIF orientation.
    static foundation::Result<std::shared_ptr<Image>> fromData(std::span<std::uint8_t const>, double scale = 1);
    static foundation::Result<std::shared_ptr<Image>> fromFile(std::string const& path, double scale = 1);
    // A bundle image by name ("Button" or "Button.png"); on a scale-2 screen "Name@2x" is taken
    // with scale 2 when present. Null when missing (logged once per name). Cached per name and scale.
    // "Button" and "Button.png" are one picture. A name asked while another thread decodes it
    // waits for that decode.
    static std::shared_ptr<Image> named(std::string const& name, double screenScale);
    // Starts decoding the pictures on helper threads into the cache named() reads, and returns at
    // once; a named() call for one of them meanwhile waits for its decode.
    static void prefetchNamed(std::vector<std::string> const& names, double screenScale);

    // The same pixels with another scale or orientation (shares the bytes).
    std::shared_ptr<Image> withOrientation(ImageOrientation, double scale) const;

    // Size in points: oriented, divided by the scale.
    geometry::Size size() const;
    double scale() const { return m_scale; }
    ImageOrientation imageOrientation() const { return m_orientation; }

    // Pixel facts of the stored pixels.
    int width() const { return m_width; }
    int height() const { return m_height; }
    int bitsPerComponent() const { return 8; }
    int bitsPerPixel() const { return 8 * bytesPerPixel(m_layout); }
    std::size_t bytesPerRow() const { return m_bytesPerRow; }
    PixelLayout layout() const { return m_layout; }
    ColorSpace colorSpace() const { return colorSpaceOf(m_layout); }
    AlphaInfo alphaInfo() const { return alphaInfoOf(m_layout); }
    ByteOrder byteOrder() const { return byteOrderOf(m_layout); }

    std::uint8_t const* bytes() const { return m_data; }
    ConstPixelView pixels() const { return { m_data, m_width, m_height, m_bytesPerRow, m_layout }; }
    // The stored pixels converted into `dst` (same size).
    void readPixels(PixelView dst) const { convertPixels(pixels(), dst); }

    // A cairo surface showing the current bytes (a new reference the caller destroys): over the
    // bytes themselves when the layout is cairo's own, else a converted copy made now. Null when
    // cairo cannot hold the picture (wider or higher than 32767 pixels, or out of memory).
    cairo_surface_t* makeCairoSurface() const;

    Image(std::shared_ptr<void> owner, std::uint8_t* data, int width, int height, std::size_t bytesPerRow, PixelLayout,
        double scale, ImageOrientation);

private:
    std::shared_ptr<void> m_owner;
    std::uint8_t* m_data = nullptr;
    int m_width = 0;
    int m_height = 0;
    std::size_t m_bytesPerRow = 0;
    PixelLayout m_layout = PixelLayout::BGRAPremultiplied;
    double m_scale = 1;
    ImageOrientation m_orientation = ImageOrientation::Up;
};

} // namespace graphics
