// PNG through cairo's stream functions; the fast writer is our own (zlib on the worker pool),
// since cairo takes no compression level and libpng deflates on one thread.
#include "platform/graphics/PngCodec.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <thread>

#include <cairo.h>
#include <zlib.h>

#include "platform/foundation/WorkerPool.h"

namespace graphics {

using foundation::Error;
using foundation::Result;

namespace {

struct ReadState {
    std::span<std::uint8_t const> data;
    std::size_t position = 0;
};

cairo_status_t readChunk(void* closure, unsigned char* out, unsigned int length)
{
    auto* s = static_cast<ReadState*>(closure);
    if (s->data.size() - s->position < length)
        return CAIRO_STATUS_READ_ERROR;
    std::memcpy(out, s->data.data() + s->position, length);
    s->position += length;
    return CAIRO_STATUS_SUCCESS;
}

std::uint32_t be32(std::span<std::uint8_t const> data, std::size_t at)
{
    return std::uint32_t(data[at]) << 24 | std::uint32_t(data[at + 1]) << 16 | std::uint32_t(data[at + 2]) << 8 | data[at + 3];
}

// The compressed bytes of the picture: the lengths of its IDAT chunks, as far as they are whole.
std::uint64_t compressedBytes(std::span<std::uint8_t const> data)
{
    std::uint64_t total = 0;
    std::size_t pos = 8;
    while (pos + 12 <= data.size()) {
        std::uint64_t const length = be32(data, pos);
        if (length > data.size() - pos - 12)
            break;
        if (std::memcmp(data.data() + pos + 4, "IDAT", 4) == 0)
            total += length;
        else if (std::memcmp(data.data() + pos + 4, "IEND", 4) == 0)
            break;
        pos += 12 + std::size_t(length);
    }
    return total;
}

// Deflate codes at most 258 bytes in one match of at least two bits and a bit: no stream expands
// more than about 1032 times.
constexpr std::uint64_t kMaxDeflateRatio = 1032;

cairo_status_t writeChunk(void* closure, unsigned char const* data, unsigned int length)
{
    auto* out = static_cast<std::vector<std::uint8_t>*>(closure);
    out->insert(out->end(), data, data + length);
    return CAIRO_STATUS_SUCCESS;
}

// The fast writer: the rows are filtered and deflated in bands on the worker pool, each band a
// raw deflate stream ended on a byte boundary by a sync flush (the last one finished), so that
// the bands one after another form one zlib stream whose Adler-32 is the bands' combined.
constexpr std::size_t kMinBandBytes = 64 * 1024;        // smaller pictures stay on one thread
constexpr std::size_t kMaxBandBytes = 64 * 1024 * 1024; // keeps each band's chunk far below 2^31
constexpr int kMaxBands = 8;

struct Band {
    int firstRow = 0, endRow = 0;
    bool opaque = true;
    std::vector<std::uint8_t> compressed;
    uLong adler = 1, crc = 0;
    std::size_t inputBytes = 0;
    bool failed = false;
};

void putBe32(std::vector<std::uint8_t>& out, std::uint32_t v)
{
    std::uint8_t const b[4] = { std::uint8_t(v >> 24), std::uint8_t(v >> 16), std::uint8_t(v >> 8), std::uint8_t(v) };
    out.insert(out.end(), b, b + 4);
}

struct Piece {
    std::span<std::uint8_t const> bytes;
    uLong crc; // crc32 of the bytes
};

Piece piece(std::span<std::uint8_t const> bytes) { return { bytes, crc32_z(0, bytes.data(), bytes.size()) }; }

// One chunk: length, type, the pieces' bytes as its data and the CRC-32 of type and data.
void putChunk(std::vector<std::uint8_t>& out, char const (&type)[5], std::initializer_list<Piece> data)
{
    std::size_t length = 0;
    for (auto const& p : data)
        length += p.bytes.size();
    putBe32(out, std::uint32_t(length));
    out.insert(out.end(), type, type + 4);
    uLong crc = crc32(0, reinterpret_cast<Bytef const*>(type), 4);
    for (auto const& p : data) {
        out.insert(out.end(), p.bytes.begin(), p.bytes.end());
        crc = crc32_combine64(crc, p.crc, z_off64_t(p.bytes.size()));
    }
    putBe32(out, std::uint32_t(crc));
}

// Rows [firstRow, endRow) as PNG scanlines with the Sub filter, deflated.
void deflateBand(Band& band, std::uint8_t const* native, std::size_t nativeStride, int width, bool alpha, bool last)
{
    int const bpp = alpha ? 4 : 3;
    std::size_t const lineBytes = 1 + std::size_t(width) * bpp;
    std::vector<std::uint8_t> straight(std::size_t(width) * bpp);
    std::vector<std::uint8_t> input(lineBytes * std::size_t(band.endRow - band.firstRow));
    std::uint8_t* line = input.data();
    for (int y = band.firstRow; y < band.endRow; ++y, line += lineBytes) {
        rowFromNative(native + nativeStride * std::size_t(y), straight.data(),
            alpha ? PixelLayout::RGBAStraight : PixelLayout::RGB, width);
        line[0] = 1; // Sub
        std::size_t const n = straight.size();
        for (std::size_t i = 0; i < std::size_t(bpp) && i < n; ++i)
            line[1 + i] = straight[i];
        for (std::size_t i = bpp; i < n; ++i)
            line[1 + i] = std::uint8_t(straight[i] - straight[i - bpp]);
    }
    band.inputBytes = input.size();
    band.adler = adler32_z(1, input.data(), input.size());

    z_stream z {};
    if (deflateInit2(&z, 1, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
        band.failed = true;
        return;
    }
    band.compressed.resize(deflateBound(&z, uLong(input.size())) + 16);
    z.next_in = input.data();
    z.avail_in = uInt(input.size());
    int const flush = last ? Z_FINISH : Z_SYNC_FLUSH;
    for (;;) {
        z.next_out = band.compressed.data() + z.total_out;
        z.avail_out = uInt(band.compressed.size() - z.total_out);
        int const status = deflate(&z, flush);
        if (status == Z_STREAM_END || (status == Z_OK && !last && z.avail_in == 0 && z.avail_out > 0))
            break;
        if (status != Z_OK && status != Z_BUF_ERROR) {
            band.failed = true;
            break;
        }
        band.compressed.resize(band.compressed.size() * 2);
    }
    band.compressed.resize(z.total_out);
    deflateEnd(&z);
    band.crc = crc32_z(0, band.compressed.data(), band.compressed.size());
}

Result<std::vector<std::uint8_t>> encodeFast(Image const& image)
{
    int const width = image.width(), height = image.height();
    auto const source = image.pixels();
    std::size_t const rgbBytes = (1 + std::size_t(width) * 3) * std::size_t(height);
    int const processors = std::max(1, int(std::thread::hardware_concurrency()));
    std::size_t bands = std::clamp<std::size_t>(rgbBytes / kMinBandBytes, 1, std::size_t(std::min(kMaxBands, processors)));
    bands = std::max(bands, (rgbBytes * 4 / 3 + kMaxBandBytes - 1) / kMaxBandBytes);
    bands = std::min(bands, std::size_t(height));
    int const rowsPerBand = int((std::size_t(height) + bands - 1) / bands);
    std::vector<Band> parts;
    for (int y = 0; y < height; y += rowsPerBand)
        parts.push_back({ y, std::min(height, y + rowsPerBand) });

    // The native form of the rows, read in place when the picture is already in it.
    bool const inPlace = source.layout == PixelLayout::BGRAPremultiplied;
    std::vector<std::uint8_t> converted;
    if (!inPlace)
        converted.resize(std::size_t(width) * 4 * std::size_t(height));
    std::uint8_t const* native = inPlace ? source.data : converted.data();
    std::size_t const nativeStride = inPlace ? source.stride : std::size_t(width) * 4;
    // A picture of one band is encoded on the caller alone, without starting the pool.
    auto run = [&](std::function<void(int)> const& work) {
        if (parts.size() == 1)
            work(0);
        else
            foundation::WorkerPool::shared().run(int(parts.size()), work);
    };
    run([&](int i) {
        Band& band = parts[std::size_t(i)];
        for (int y = band.firstRow; y < band.endRow; ++y) {
            std::uint8_t const* row = native + nativeStride * std::size_t(y);
            if (!inPlace)
                rowToNative(source.row(y), source.layout, converted.data() + nativeStride * std::size_t(y), width);
            for (int x = 0; x < width && band.opaque; ++x)
                band.opaque = row[x * 4 + 3] == 255;
        }
    });
    // RGB when every pixel is opaque, as cairo writes.
    bool const alpha = std::any_of(parts.begin(), parts.end(), [](Band const& b) { return !b.opaque; });
    run([&](int i) {
        deflateBand(parts[std::size_t(i)], native, nativeStride, width, alpha, std::size_t(i) + 1 == parts.size());
    });
    if (std::any_of(parts.begin(), parts.end(), [](Band const& b) { return b.failed; }))
        return Error::make("png", 4, "cannot encode PNG: the compressor failed");

    uLong adler = parts.front().adler;
    for (std::size_t i = 1; i < parts.size(); ++i)
        adler = adler32_combine64(adler, parts[i].adler, z_off64_t(parts[i].inputBytes));

    std::vector<std::uint8_t> out;
    std::size_t total = 8 + 25 + 12 + 2 + 4;
    for (auto const& band : parts)
        total += 12 + band.compressed.size();
    out.reserve(total);
    static std::uint8_t const kSignature[8] = { 0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A };
    out.insert(out.end(), kSignature, kSignature + 8);
    std::vector<std::uint8_t> header;
    putBe32(header, std::uint32_t(width));
    putBe32(header, std::uint32_t(height));
    header.insert(header.end(), { 8, std::uint8_t(alpha ? 6 : 2), 0, 0, 0 });
    putChunk(out, "IHDR", { piece(header) });
    // The zlib header (deflate, 32K window, fastest level) leads the first band's chunk, the
    // Adler-32 ends the last one's.
    static std::uint8_t const kZlibHeader[2] = { 0x78, 0x01 };
    std::uint8_t const trailer[4] = { std::uint8_t(adler >> 24), std::uint8_t(adler >> 16), std::uint8_t(adler >> 8),
        std::uint8_t(adler) };
    for (std::size_t i = 0; i < parts.size(); ++i) {
        Piece const band { parts[i].compressed, parts[i].crc };
        bool const first = i == 0, last = i + 1 == parts.size();
        if (first && last)
            putChunk(out, "IDAT", { piece(kZlibHeader), band, piece(trailer) });
        else if (first)
            putChunk(out, "IDAT", { piece(kZlibHeader), band });
        else if (last)
            putChunk(out, "IDAT", { band, piece(trailer) });
        else
            putChunk(out, "IDAT", { band });
    }
    putChunk(out, "IEND", {});
    return out;
}

} // namespace

bool PngCodec::looksLikePng(std::span<std::uint8_t const> data)
{
    static std::uint8_t const kSignature[8] = { 0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A };
    return data.size() >= 8 && std::memcmp(data.data(), kSignature, 8) == 0;
}

Result<std::shared_ptr<Image>> PngCodec::decode(std::span<std::uint8_t const> data, double scale)
{
    if (!looksLikePng(data))
        return Error::make("png", 1, data.empty() ? "cannot decode PNG: no data" : "cannot decode PNG: not a PNG stream");
    // The header chunk comes first: a few compressed bytes can fill gigabytes, so its size is
    // checked before any decoding (cairo's own limit is 32767 on a side), and so is whether the
    // compressed bytes can hold that many pixels at all.
    if (data.size() >= 33 && std::memcmp(data.data() + 12, "IHDR", 4) == 0) {
        std::uint64_t const width = be32(data, 16), height = be32(data, 20);
        std::string const claim = std::to_string(width) + " x " + std::to_string(height) + " pixels";
        if (width * height > std::uint64_t(Image::kMaxPixelCount))
            return Error::make("png", 2, "cannot decode PNG: " + claim + " are too many");
        int channels = 0;
        switch (data[25]) {
        case 0:
        case 3:
            channels = 1;
            break; // grey, palette
        case 2:
            channels = 3;
            break;
        case 4:
            channels = 2;
            break;
        case 6:
            channels = 4;
            break;
        }
        std::uint64_t const bitsPerPixel = std::uint64_t(channels) * data[24];
        std::uint64_t const pixelBytes = (width * bitsPerPixel + 7) / 8 * height;
        std::uint64_t const compressed = compressedBytes(data);
        if (bitsPerPixel > 0 && pixelBytes > (compressed + 64) * kMaxDeflateRatio)
            return Error::make("png", 2,
                "cannot decode PNG: " + claim + " cannot be coded in " + std::to_string(compressed) + " compressed bytes");
    }
    ReadState state { data };
    cairo_surface_t* surface = cairo_image_surface_create_from_png_stream(readChunk, &state);
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
        std::string message = std::string("cannot decode PNG: ") + cairo_status_to_string(cairo_surface_status(surface));
        cairo_surface_destroy(surface);
        return Error::make("png", 2, message);
    }
    cairo_surface_flush(surface);
    int const width = cairo_image_surface_get_width(surface);
    int const height = cairo_image_surface_get_height(surface);
    std::size_t const stride = std::size_t(cairo_image_surface_get_stride(surface));
    PixelLayout const layout = cairo_image_surface_get_format(surface) == CAIRO_FORMAT_RGB24 ? PixelLayout::BGRX
                                                                                             : PixelLayout::BGRAPremultiplied;
    // The picture keeps the surface's pixels rather than a copy: a large one is held once.
    std::uint8_t* const pixels = cairo_image_surface_get_data(surface);
    std::shared_ptr<void> owner(surface, [](void* s) { cairo_surface_destroy(static_cast<cairo_surface_t*>(s)); });
    auto image = Image::wrap(std::move(owner), pixels, width, height, stride, layout, scale);
    if (!image)
        return Error::make("png", 2, "cannot decode PNG: the decoded surface is unusable");
    return image;
}

Result<std::vector<std::uint8_t>> PngCodec::encode(Image const& image, PngCompression compression)
{
    if (image.width() <= 0 || image.height() <= 0)
        return Error::make("png", 3, "cannot encode PNG: empty picture");
    if (compression == PngCompression::Fast)
        return encodeFast(image);
    cairo_surface_t* surface = image.makeCairoSurface();
    if (!surface)
        return Error::make("png", 3,
            "cannot encode PNG: a picture of " + std::to_string(image.width()) + " x " + std::to_string(image.height())
                + " pixels is too large to draw");
    std::vector<std::uint8_t> out;
    cairo_status_t const status = cairo_surface_write_to_png_stream(surface, writeChunk, &out);
    cairo_surface_destroy(surface);
    if (status != CAIRO_STATUS_SUCCESS)
        return Error::make("png", 4, std::string("cannot encode PNG: ") + cairo_status_to_string(status));
    return out;
}

} // namespace graphics
