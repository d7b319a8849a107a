// Decoding on libjpeg's own interface, whose error manager tells a fatal error from a warning
// (TurboJPEG reports a fatal error that follows a warning as the warning); encoding on TurboJPEG.
// A small reader and writer of the EXIF orientation tag.
#include "platform/graphics/JpegCodec.h"

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <new>
#include <string>

#include <jerror.h>
#include <jpeglib.h>
#include <turbojpeg.h>

namespace graphics {

using foundation::Error;
using foundation::Result;

namespace {

// One compressor per thread: creating one costs more than encoding a thumbnail.
struct Compressor {
    tjhandle handle = tjInitCompress();
    ~Compressor()
    {
        if (handle)
            tjDestroy(handle);
    }
};

Compressor& compressor()
{
    thread_local Compressor c;
    return c;
}

// The message of a failed compression; the handle is replaced, as a failed one may not recover.
Error encodeError()
{
    auto& c = compressor();
    Error e = Error::make("jpeg", 2, std::string("cannot encode JPEG: ") + tjGetErrorStr2(c.handle));
    if (c.handle)
        tjDestroy(c.handle);
    c.handle = tjInitCompress();
    return e;
}

Error decodeError(std::string const& what) { return Error::make("jpeg", 2, what); }

// The pixels of the last large decoded picture, kept when it is freed: a fresh allocation of
// that size comes from the kernel page by page (each one faulted in and cleared), which costs
// more than the colour conversion. Only buffers within a bound are kept, so an idle process
// holds at most one of them.
class BufferCache {
public:
    static constexpr std::size_t kMinBytes = std::size_t(1) << 20;
    static constexpr std::size_t kMaxBytes = std::size_t(64) << 20;

    // A buffer of at least `bytes` (and not more than twice that); null when none is at hand
    // and none can be allocated.
    std::uint8_t* take(std::size_t bytes, std::size_t& capacity)
    {
        if (bytes >= kMinBytes && bytes <= kMaxBytes) {
            std::lock_guard lock(m_mutex);
            if (m_spare && m_capacity >= bytes && m_capacity / 2 <= bytes) {
                capacity = m_capacity;
                m_capacity = 0;
                return m_spare.release();
            }
        }
        capacity = bytes;
        return new (std::nothrow) std::uint8_t[bytes];
    }

    void give(std::uint8_t* buffer, std::size_t capacity)
    {
        std::unique_ptr<std::uint8_t[]> kept(buffer);
        if (capacity < kMinBytes || capacity > kMaxBytes)
            return;
        std::lock_guard lock(m_mutex);
        std::swap(kept, m_spare); // the one kept before is freed on return
        m_capacity = capacity;
    }

private:
    std::mutex m_mutex;
    std::unique_ptr<std::uint8_t[]> m_spare;
    std::size_t m_capacity = 0;
};

BufferCache& bufferCache()
{
    static auto* cache = new BufferCache; // never destroyed: images may outlive the statics
    return *cache;
}

// What a walk over the markers finds before anything is decoded.
struct StreamFacts {
    int scans = 0;
};

// Counts start-of-scan markers, stopping once there are more than `limit`. Entropy-coded data is
// skipped to the next marker; stray bytes between segments are skipped as the decoder does.
StreamFacts walkMarkers(std::span<std::uint8_t const> data, int limit)
{
    StreamFacts facts;
    std::uint8_t const* const bytes = data.data();
    std::size_t const n = data.size();
    std::size_t pos = 2;
    while (pos + 1 < n) {
        if (bytes[pos] != 0xFF) {
            ++pos;
            continue;
        }
        std::uint8_t const marker = bytes[pos + 1];
        if (marker == 0xFF) { // fill byte
            ++pos;
            continue;
        }
        if (marker == 0x00 || marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) {
            pos += 2;
            continue;
        }
        if (marker == 0xD9 || pos + 4 > n)
            break;
        std::size_t const length = std::size_t(bytes[pos + 2]) << 8 | bytes[pos + 3];
        if (length < 2)
            break;
        pos += 2 + length;
        if (marker != 0xDA)
            continue;
        if (++facts.scans > limit)
            break;
        while (pos + 1 < n) {
            auto const* ff = static_cast<std::uint8_t const*>(std::memchr(bytes + pos, 0xFF, n - pos));
            if (!ff) {
                pos = n;
                break;
            }
            pos = std::size_t(ff - bytes);
            if (pos + 1 >= n)
                break;
            std::uint8_t const next = bytes[pos + 1];
            if (next == 0x00 || (next >= 0xD0 && next <= 0xD7))
                pos += 2; // a stuffed byte or a restart marker: still the same scan
            else if (next == 0xFF)
                ++pos;
            else
                break;
        }
    }
    return facts;
}

// libjpeg reports a fatal error by calling error_exit, which must not return: it jumps back to
// the call that started the work. A premature end is only a warning to libjpeg (it pads the rest
// with grey), so it ends the work the same way.
struct ErrorManager {
    jpeg_error_mgr base;
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
};

[[noreturn]] void failAndJump(j_common_ptr cinfo)
{
    auto* manager = reinterpret_cast<ErrorManager*>(cinfo->err);
    (*cinfo->err->format_message)(cinfo, manager->message);
    std::longjmp(manager->jump, 1);
}

void emitMessage(j_common_ptr cinfo, int level)
{
    if (level >= 0)
        return; // trace messages
    int const code = cinfo->err->msg_code;
    if (code == JWRN_JPEG_EOF || code == JWRN_HIT_MARKER)
        failAndJump(cinfo);
    ++cinfo->err->num_warnings; // stray bytes and the like leave the picture whole
}

void outputMessage(j_common_ptr) { }

// Each 8 x 8 block of the full-resolution component is coded in at least one bit with Huffman
// codes; a header claiming more blocks than that is not a picture its bytes can hold.
bool claimFitsTheBytes(jpeg_decompress_struct const& cinfo, std::size_t bytes)
{
    if (cinfo.arith_code)
        return true; // arithmetic coding has no such floor
    std::uint64_t const blocks = std::uint64_t((cinfo.image_width + 7) / 8) * ((cinfo.image_height + 7) / 8);
    return blocks <= std::uint64_t(bytes) * 8;
}

enum class Stage { Header, Pixels };

// One decode: the inputs, and what comes out. Kept outside the function that jumps, so nothing
// with a destructor lives in the frames a jump leaves.
struct Job {
    std::span<std::uint8_t const> data;
    Stage stage = Stage::Pixels;
    int minWidth = 0, minHeight = 0; // for a reduced decode
    // Out.
    bool failed = false;
    std::string error;
    int width = 0, height = 0;       // of the picture
    int outWidth = 0, outHeight = 0; // of the decoded pixels
    bool gray = false;
    std::size_t stride = 0;
    std::uint8_t* pixels = nullptr; // from bufferCache(), returned to it by the image
    std::size_t capacity = 0;
    std::unique_ptr<JSAMPROW[]> rows;
};

// The largest reduction (8, 4, 2 or 1) that still gives at least min pixels each side.
unsigned reductionFor(unsigned width, unsigned height, int minWidth, int minHeight)
{
    if (minWidth <= 0 || minHeight <= 0)
        return 1;
    for (unsigned d : { 8u, 4u, 2u }) {
        if ((width + d - 1) / d >= unsigned(minWidth) && (height + d - 1) / d >= unsigned(minHeight))
            return d;
    }
    return 1;
}

void fail(Job& job, std::string message)
{
    job.failed = true;
    job.error = std::move(message);
}

// Only plain C objects live here: the error manager jumps back into this frame.
void run(Job& job, jpeg_decompress_struct& cinfo, ErrorManager& manager)
{
    char const* const what = job.stage == Stage::Header ? "cannot read JPEG header" : "cannot decode JPEG";
    cinfo.err = jpeg_std_error(&manager.base);
    manager.base.error_exit = failAndJump;
    manager.base.emit_message = emitMessage;
    manager.base.output_message = outputMessage;
    manager.message[0] = 0;
    if (setjmp(manager.jump)) {
        fail(job, std::string(what) + ": " + manager.message);
        jpeg_destroy_decompress(&cinfo);
        return;
    }
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, job.data.data(), (unsigned long)job.data.size());
    jpeg_read_header(&cinfo, TRUE);
    job.width = int(cinfo.image_width);
    job.height = int(cinfo.image_height);
    job.gray = cinfo.jpeg_color_space == JCS_GRAYSCALE;
    if (job.width <= 0 || job.height <= 0) {
        fail(job, std::string(what) + ": empty picture");
    } else if (job.stage == Stage::Pixels) {
        if (std::int64_t(job.width) * job.height > Image::kMaxPixelCount) {
            // A few bytes of header can claim gigabytes of pixels; refuse before allocating them.
            fail(job,
                std::string(what) + ": " + std::to_string(job.width) + " x " + std::to_string(job.height)
                    + " pixels are too many");
        } else if (!claimFitsTheBytes(cinfo, job.data.size())) {
            fail(job,
                std::string(what) + ": " + std::to_string(job.width) + " x " + std::to_string(job.height)
                    + " pixels cannot be coded in " + std::to_string(job.data.size()) + " bytes");
        } else {
            cinfo.out_color_space = job.gray ? JCS_GRAYSCALE : JCS_EXT_BGRX;
            cinfo.scale_num = 1;
            cinfo.scale_denom = reductionFor(cinfo.image_width, cinfo.image_height, job.minWidth, job.minHeight);
            jpeg_start_decompress(&cinfo);
            job.outWidth = int(cinfo.output_width);
            job.outHeight = int(cinfo.output_height);
            job.stride = std::size_t(job.outWidth) * std::size_t(cinfo.output_components);
            // The decoder writes every byte: no need to clear them first. No exception may pass
            // through libjpeg's state, so a failed allocation is an error like the others.
            job.pixels = bufferCache().take(job.stride * std::size_t(job.outHeight), job.capacity);
            job.rows.reset(new (std::nothrow) JSAMPROW[std::size_t(job.outHeight)]);
            if (!job.pixels || !job.rows) {
                fail(job,
                    std::string(what) + ": out of memory for " + std::to_string(job.outWidth) + " x "
                        + std::to_string(job.outHeight) + " pixels");
            } else {
                for (int y = 0; y < job.outHeight; ++y)
                    job.rows[std::size_t(y)] = job.pixels + job.stride * std::size_t(y);
                while (cinfo.output_scanline < cinfo.output_height)
                    jpeg_read_scanlines(&cinfo, job.rows.get() + cinfo.output_scanline,
                        cinfo.output_height - cinfo.output_scanline);
                jpeg_finish_decompress(&cinfo);
            }
        }
    }
    jpeg_destroy_decompress(&cinfo);
}

void runJob(Job& job)
{
    jpeg_decompress_struct cinfo;
    ErrorManager manager;
    run(job, cinfo, manager);
}

Result<std::shared_ptr<Image>> decodeJob(std::span<std::uint8_t const> data, int minWidth, int minHeight, double scale)
{
    if (data.empty())
        return Error::make("jpeg", 3, "cannot decode JPEG: no data");
    if (!JpegCodec::looksLikeJpeg(data))
        return Error::make("jpeg", 3, "cannot decode JPEG: not a JPEG stream");
    // Each scan is a pass over the whole picture: thousands of them take minutes.
    if (int const scans = walkMarkers(data, JpegCodec::kMaxScans).scans; scans > JpegCodec::kMaxScans)
        return Error::make("jpeg", 3, "cannot decode JPEG: more than " + std::to_string(JpegCodec::kMaxScans) + " scans");
    Job job;
    job.data = data;
    job.minWidth = minWidth;
    job.minHeight = minHeight;
    runJob(job);
    std::uint8_t* const pixels = job.pixels;
    std::size_t const capacity = job.capacity;
    // Owned before anything else can fail, so a failed decode hands the buffer back too.
    std::shared_ptr<std::uint8_t> owner;
    if (pixels)
        owner.reset(pixels, [capacity](std::uint8_t* p) { bufferCache().give(p, capacity); });
    if (job.failed)
        return decodeError(job.error);
    PixelLayout const layout = job.gray ? PixelLayout::Gray : PixelLayout::BGRX;
    return Image::wrap(std::move(owner), pixels, job.outWidth, job.outHeight, job.stride, layout, scale,
        orientationFromExif(JpegCodec::exifOrientation(data)));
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
        return Error::make("jpeg", 3, "cannot read JPEG header: no data");
    if (!looksLikeJpeg(data))
        return Error::make("jpeg", 3, "cannot read JPEG header: not a JPEG stream");
    Job job;
    job.data = data;
    job.stage = Stage::Header;
    runJob(job);
    if (job.failed)
        return decodeError(job.error);
    return geometry::Size { double(job.width), double(job.height) };
}

Result<std::shared_ptr<Image>> JpegCodec::decode(std::span<std::uint8_t const> data, double scale)
{
    return decodeJob(data, 0, 0, scale);
}

Result<std::shared_ptr<Image>> JpegCodec::decodeReduced(std::span<std::uint8_t const> data, int minWidth, int minHeight,
    double scale)
{
    return decodeJob(data, std::max(minWidth, 1), std::max(minHeight, 1), scale);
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

    tjhandle h = compressor().handle;
    unsigned char* out = nullptr;
    unsigned long outSize = 0;
    int const subsampling = pixelFormat == TJPF_GRAY ? TJSAMP_GRAY : TJSAMP_420;
    if (tjCompress2(h, source, image.width(), int(stride), image.height(), pixelFormat, &out, &outSize, subsampling, q, 0) != 0) {
        tjFree(out);
        return encodeError();
    }
    std::vector<std::uint8_t> bytes(out, out + outSize);
    tjFree(out);

    if (image.imageOrientation() != ImageOrientation::Up) {
        // APP1 "Exif": a big-endian TIFF header and IFD0 with the one orientation entry.
        std::uint8_t const o = std::uint8_t(exifFromOrientation(image.imageOrientation()));
        std::uint8_t const app1[] = {
            0xFF,
            0xE1,
            0x00,
            0x22,
            'E',
            'x',
            'i',
            'f',
            0,
            0,
            'M',
            'M',
            0x00,
            0x2A,
            0x00,
            0x00,
            0x00,
            0x08,
            0x00,
            0x01,
            0x01,
            0x12,
            0x00,
            0x03,
            0x00,
            0x00,
            0x00,
            0x01,
            0x00,
            o,
            0x00,
            0x00,
            0x00,
            0x00,
            0x00,
            0x00,
        };
        static_assert(sizeof(app1) == 2 + 0x22);
        bytes.insert(bytes.begin() + 2, std::begin(app1), std::end(app1));
    }
    return bytes;
}

} // namespace graphics
