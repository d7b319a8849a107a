// TurboJPEG calls and a small reader and writer of the EXIF orientation tag.
#include "platform/graphics/JpegCodec.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>

#include <turbojpeg.h>

namespace graphics {

using foundation::Error;
using foundation::Result;

namespace {

// One handle per thread: creating one costs more than decoding a thumbnail.
// NOTE: a handle that failed midway is left in a state where its next header read reports
// nothing; it is replaced after every error.
struct Handle {
    tjhandle handle = nullptr;
    int kind;
    bool stale = false; // a warning was let through: replace the handle before its next use
    explicit Handle(int k)
        : kind(k)
    {
        reset();
    }
    ~Handle()
    {
        if (handle)
            tjDestroy(handle);
    }
    void reset()
    {
        if (handle)
            tjDestroy(handle);
        handle = kind == 0 ? tjInitDecompress() : tjInitCompress();
        stale = false;
    }
};

Handle& decompressorHandle()
{
    thread_local Handle h(0);
    return h;
}

Handle& compressorHandle()
{
    thread_local Handle h(1);
    return h;
}

// A handle that reported an error or a warning answers later header reads with 0 x 0, so it is
// replaced before it is used again.
tjhandle decompressor()
{
    auto& h = decompressorHandle();
    if (h.stale)
        h.reset();
    return h.handle;
}
tjhandle compressor() { return compressorHandle().handle; }

Error jpegError(tjhandle handle, char const* what)
{
    Error e = Error::make("jpeg", tjGetErrorCode(handle) == TJERR_WARNING ? 1 : 2,
        std::string(what) + ": " + tjGetErrorStr2(handle));
    if (handle == decompressorHandle().handle)
        decompressorHandle().reset();
    else if (handle == compressorHandle().handle)
        compressorHandle().reset();
    return e;
}

// Whether the last failure of the handle was only a warning that leaves the picture whole: stray
// bytes before a marker are common in real photographs. A premature end is a truncated stream.
bool onlyHarmlessWarning(tjhandle handle)
{
    if (tjGetErrorCode(handle) != TJERR_WARNING)
        return false;
    std::string message = tjGetErrorStr2(handle);
    for (auto& c : message)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    if (message.find("premature end") != std::string::npos)
        return false;
    if (handle == decompressorHandle().handle)
        decompressorHandle().stale = true;
    return true;
}

std::uint16_t read16(std::uint8_t const* p, bool little)
{
    return little ? std::uint16_t(p[0] | p[1] << 8) : std::uint16_t(p[0] << 8 | p[1]);
}

std::uint32_t read32(std::uint8_t const* p, bool little)
{
    return little ? std::uint32_t(p[0] | p[1] << 8 | p[2] << 16 | std::uint32_t(p[3]) << 24)
                  : std::uint32_t(std::uint32_t(p[0]) << 24 | p[1] << 16 | p[2] << 8 | p[3]);
}

// The orientation tag of a TIFF block ("II" or "MM" header, IFD0); 0 when absent.
int orientationInTiff(std::uint8_t const* tiff, std::size_t size)
{
    if (size < 8)
        return 0;
    bool little;
    if (tiff[0] == 'I' && tiff[1] == 'I')
        little = true;
    else if (tiff[0] == 'M' && tiff[1] == 'M')
        little = false;
    else
        return 0;
    std::uint32_t const ifd = read32(tiff + 4, little);
    if (ifd > size - 2)
        return 0;
    std::uint16_t const count = read16(tiff + ifd, little);
    for (std::uint32_t i = 0; i < count; ++i) {
        std::size_t const entry = std::size_t(ifd) + 2 + 12 * std::size_t(i);
        if (entry + 12 > size)
            return 0;
        if (read16(tiff + entry, little) == 0x0112 && read16(tiff + entry + 2, little) == 3)
            return read16(tiff + entry + 8, little);
    }
    return 0;
}

} // namespace

bool JpegCodec::looksLikeJpeg(std::span<std::uint8_t const> data)
{
    return data.size() >= 3 && data[0] == 0xFF && data[1] == 0xD8 && data[2] == 0xFF;
}

int JpegCodec::exifOrientation(std::span<std::uint8_t const> data)
{
    if (!looksLikeJpeg(data))
        return 1;
    std::size_t pos = 2;
    while (pos + 4 <= data.size()) {
        if (data[pos] != 0xFF)
            return 1;
        std::uint8_t const marker = data[pos + 1];
        if (marker == 0xFF) { // fill byte
            ++pos;
            continue;
        }
        if (marker == 0xDA || marker == 0xD9) // image data starts: no EXIF after it
            return 1;
        if ((marker >= 0xD0 && marker <= 0xD7) || marker == 0x01) { // markers without a length
            pos += 2;
            continue;
        }
        std::size_t const length = std::size_t(data[pos + 2]) << 8 | data[pos + 3];
        if (length < 2 || pos + 2 + length > data.size())
            return 1;
        std::uint8_t const* segment = data.data() + pos + 4;
        std::size_t const segmentSize = length - 2;
        if (marker == 0xE1 && segmentSize > 6 && std::memcmp(segment, "Exif\0\0", 6) == 0) {
            int const o = orientationInTiff(segment + 6, segmentSize - 6);
            return o >= 1 && o <= 8 ? o : 1;
        }
        pos += 2 + length;
    }
    return 1;
}

Result<geometry::Size> JpegCodec::pixelSize(std::span<std::uint8_t const> data)
{
    if (data.empty())
        return Error::make("jpeg", 3, "cannot read JPEG: no data");
    tjhandle h = decompressor();
    int width = 0, height = 0, subsampling = 0, colorspace = 0;
    if (tjDecompressHeader3(h, data.data(), (unsigned long)data.size(), &width, &height, &subsampling, &colorspace) != 0
        && !onlyHarmlessWarning(h))
        return jpegError(h, "cannot read JPEG header");
    return geometry::Size { double(width), double(height) };
}

Result<std::shared_ptr<Image>> JpegCodec::decode(std::span<std::uint8_t const> data, double scale)
{
    if (data.empty())
        return Error::make("jpeg", 3, "cannot decode JPEG: no data");
    if (!looksLikeJpeg(data))
        return Error::make("jpeg", 3, "cannot decode JPEG: not a JPEG stream");
    tjhandle h = decompressor();
    int width = 0, height = 0, subsampling = 0, colorspace = 0;
    if (tjDecompressHeader3(h, data.data(), (unsigned long)data.size(), &width, &height, &subsampling, &colorspace) != 0
        && !onlyHarmlessWarning(h))
        return jpegError(h, "cannot decode JPEG header");
    if (width <= 0 || height <= 0)
        return Error::make("jpeg", 3, "cannot decode JPEG: empty picture");
    // A few bytes of header can claim gigabytes of pixels; refuse before allocating them.
    if (std::int64_t(width) * height > Image::kMaxPixelCount)
        return Error::make("jpeg", 3, "cannot decode JPEG: " + std::to_string(width) + " x " + std::to_string(height) + " pixels are too many");
    bool const gray = colorspace == TJCS_GRAY;
    PixelLayout const layout = gray ? PixelLayout::Gray : PixelLayout::BGRX;
    std::size_t const stride = std::size_t(width) * bytesPerPixel(layout);
    std::vector<std::uint8_t> pixels(stride * std::size_t(height));
    // A truncated stream is only a warning to libjpeg (it pads with grey): refuse it.
    if (tjDecompress2(h, data.data(), (unsigned long)data.size(), pixels.data(), width, int(stride), height,
            gray ? TJPF_GRAY : TJPF_BGRX, 0)
            != 0
        && !onlyHarmlessWarning(h))
        return jpegError(h, "cannot decode JPEG");
    return Image::adopt(std::move(pixels), width, height, stride, layout, scale, orientationFromExif(exifOrientation(data)));
}

Result<std::vector<std::uint8_t>> JpegCodec::encode(Image const& image, double quality)
{
    if (image.width() <= 0 || image.height() <= 0)
        return Error::make("jpeg", 3, "cannot encode JPEG: empty picture");
    int const q = std::clamp(int(std::lround(quality * 100)), 1, 100);

    // TurboJPEG reads BGRX, RGBX, RGB and grey directly; other layouts are converted first.
    int pixelFormat;
    switch (image.layout()) {
    case PixelLayout::BGRX:
    case PixelLayout::BGRAPremultiplied:
        pixelFormat = TJPF_BGRX;
        break;
    case PixelLayout::RGBX:
    case PixelLayout::RGBAPremultiplied:
        pixelFormat = TJPF_RGBX;
        break;
    case PixelLayout::RGB:
        pixelFormat = TJPF_RGB;
        break;
    case PixelLayout::Gray:
        pixelFormat = TJPF_GRAY;
        break;
    default:
        pixelFormat = -1;
        break;
    }
    std::vector<std::uint8_t> converted;
    std::uint8_t const* source = image.bytes();
    std::size_t stride = image.bytesPerRow();
    if (pixelFormat < 0) {
        stride = std::size_t(image.width()) * 4;
        converted.resize(stride * std::size_t(image.height()));
        image.readPixels({ converted.data(), image.width(), image.height(), stride, PixelLayout::RGBX });
        source = converted.data();
        pixelFormat = TJPF_RGBX;
    }

    tjhandle h = compressor();
    unsigned char* out = nullptr;
    unsigned long outSize = 0;
    int const subsampling = pixelFormat == TJPF_GRAY ? TJSAMP_GRAY : TJSAMP_420;
    if (tjCompress2(h, source, image.width(), int(stride), image.height(), pixelFormat, &out, &outSize, subsampling, q, 0) != 0) {
        tjFree(out);
        return jpegError(h, "cannot encode JPEG");
    }
    std::vector<std::uint8_t> bytes(out, out + outSize);
    tjFree(out);

    if (image.imageOrientation() != ImageOrientation::Up) {
        // APP1 "Exif": a big-endian TIFF header and IFD0 with the one orientation entry.
        std::uint8_t const o = std::uint8_t(exifFromOrientation(image.imageOrientation()));
        std::uint8_t const app1[] = {
            0xFF, 0xE1, 0x00, 0x22, 'E', 'x', 'i', 'f', 0, 0,
            'M', 'M', 0x00, 0x2A, 0x00, 0x00, 0x00, 0x08,
            0x00, 0x01,
            0x01, 0x12, 0x00, 0x03, 0x00, 0x00, 0x00, 0x01, 0x00, o, 0x00, 0x00,
            0x00, 0x00, 0x00, 0x00,
        };
        static_assert(sizeof(app1) == 2 + 0x22);
        bytes.insert(bytes.begin() + 2, std::begin(app1), std::end(app1));
    }
    return bytes;
}

} // namespace graphics
