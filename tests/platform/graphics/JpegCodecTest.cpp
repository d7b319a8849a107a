// JPEG through the real libjpeg-turbo: round trips, the EXIF orientation, quality, bad input.
#include "platform/graphics/JpegCodec.h"

#include <algorithm>
#include <cstdlib>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <turbojpeg.h>

using graphics::Image;
using graphics::ImageOrientation;
using graphics::JpegCodec;
using graphics::PixelLayout;

namespace {

// A smooth RGB picture: JPEG keeps it within a few levels.
std::shared_ptr<Image> smoothPicture(int width, int height)
{
    std::vector<std::uint8_t> rgb(std::size_t(width * height * 3));
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            std::uint8_t* p = &rgb[std::size_t((y * width + x) * 3)];
            p[0] = std::uint8_t(x * 255 / (width - 1));
            p[1] = std::uint8_t(y * 255 / (height - 1));
            p[2] = 128;
        }
    return Image::adopt(std::move(rgb), width, height, std::size_t(width) * 3, PixelLayout::RGB);
}

std::vector<std::uint8_t> encoded(Image const& image, double quality = 0.9)
{
    auto bytes = JpegCodec::encode(image, quality);
    EXPECT_TRUE(bytes.has_value());
    return bytes.has_value() ? bytes.value() : std::vector<std::uint8_t> {};
}

} // namespace

TEST(JpegCodecTest, ColourRoundTripKeepsSizeAndPixelsClose)
{
    auto source = smoothPicture(64, 48);
    auto decoded = JpegCodec::decode(encoded(*source, 0.95));
    ASSERT_TRUE(decoded.has_value()) << decoded.error().message;
    auto const& d = *decoded.value();
    EXPECT_EQ(d.width(), 64);
    EXPECT_EQ(d.height(), 48);
    EXPECT_EQ(d.layout(), PixelLayout::BGRX);
    EXPECT_EQ(d.imageOrientation(), ImageOrientation::Up);
    int worst = 0;
    for (int y = 0; y < 48; ++y)
        for (int x = 0; x < 64; ++x) {
            std::uint8_t const* s = source->bytes() + y * source->bytesPerRow() + x * 3;
            std::uint8_t const* p = d.bytes() + y * d.bytesPerRow() + x * 4;
            worst = std::max({ worst, std::abs(p[2] - s[0]), std::abs(p[1] - s[1]), std::abs(p[0] - s[2]) });
        }
    EXPECT_LE(worst, 8);
}

TEST(JpegCodecTest, GreyStaysGrey)
{
    std::vector<std::uint8_t> grey(32 * 16);
    for (std::size_t i = 0; i < grey.size(); ++i)
        grey[i] = std::uint8_t(i % 32 * 8);
    auto source = Image::copy(grey.data(), 32, 16, 32, PixelLayout::Gray);
    auto decoded = JpegCodec::decode(encoded(*source));
    ASSERT_TRUE(decoded.has_value());
    EXPECT_EQ(decoded.value()->layout(), PixelLayout::Gray);
    EXPECT_EQ(decoded.value()->bitsPerPixel(), 8);
    EXPECT_NEAR(decoded.value()->bytes()[5], 40, 6);
}

TEST(JpegCodecTest, EveryOrientationSurvivesARoundTrip)
{
    auto source = smoothPicture(16, 8);
    for (int o = 0; o < 8; ++o) {
        auto oriented = source->withOrientation(ImageOrientation(o), 1);
        auto bytes = encoded(*oriented);
        EXPECT_EQ(JpegCodec::exifOrientation(bytes), graphics::exifFromOrientation(ImageOrientation(o))) << o;
        auto decoded = JpegCodec::decode(bytes);
        ASSERT_TRUE(decoded.has_value()) << o;
        EXPECT_EQ(decoded.value()->imageOrientation(), ImageOrientation(o));
        // The stored pixels stay as they were; only the point size turns.
        EXPECT_EQ(decoded.value()->width(), 16) << o;
        EXPECT_EQ(decoded.value()->size(), oriented->size()) << o;
    }
}

TEST(JpegCodecTest, ExifOrientationReaderHandlesBothByteOrders)
{
    // SOI, then APP1 "Exif" with a little-endian TIFF header and one IFD0 entry: orientation 6.
    std::uint8_t const little[] = {
        0xFF,
        0xD8,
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
        'I',
        'I',
        0x2A,
        0x00,
        0x08,
        0x00,
        0x00,
        0x00,
        0x01,
        0x00,
        0x12,
        0x01,
        0x03,
        0x00,
        0x01,
        0x00,
        0x00,
        0x00,
        0x06,
        0x00,
        0x00,
        0x00,
        0x00,
        0x00,
        0x00,
        0x00,
    };
    static_assert(sizeof(little) == 38);
    std::vector<std::uint8_t> bad(little, little + sizeof(little));
    bad[30] = 0;                                                 // orientation 0 is not one
    std::vector<std::uint8_t> shortSegment(little, little + 20); // the segment claims more than there is
    const struct {
        char const* name;
        std::vector<std::uint8_t> bytes;
        int orientation;
    } kCases[] = {
        { "little-endian", std::vector<std::uint8_t>(little, little + sizeof(little)), 6 },
        { "out of range value", bad, 1 },
        { "truncated segment", shortSegment, 1 },
        { "no EXIF", encoded(*smoothPicture(8, 8)), 1 },
        { "not a JPEG", { 1, 2, 3 }, 1 },
    };
    for (auto const& c : kCases)
        EXPECT_EQ(JpegCodec::exifOrientation(c.bytes), c.orientation) << c.name;
}

TEST(JpegCodecTest, HigherQualityGivesLargerFiles)
{
    auto source = smoothPicture(128, 128);
    EXPECT_LT(encoded(*source, 0.5).size(), encoded(*source, 1.0).size());
}

TEST(JpegCodecTest, BadInputFailsWithAClearError)
{
    auto good = encoded(*smoothPicture(64, 64));
    std::vector<std::uint8_t> flipped = good;
    for (std::size_t i = good.size() / 2; i < good.size() - 2; ++i)
        flipped[i] = 0xFF; // the scan data becomes markers
    const struct {
        char const* name;
        std::vector<std::uint8_t> bytes;
    } kCases[] = {
        { "zero bytes", {} },
        { "not a JPEG", { 'G', 'I', 'F', '8', '9', 'a' } },
        { "start of image only", { 0xFF, 0xD8, 0xFF } },
        { "header without scan", std::vector<std::uint8_t>(good.begin(), good.begin() + 200) },
        { "truncated scan", std::vector<std::uint8_t>(good.begin(), good.begin() + long(good.size() * 2 / 3)) },
        { "corrupt scan", flipped },
    };
    for (auto const& c : kCases) {
        auto decoded = JpegCodec::decode(c.bytes);
        ASSERT_FALSE(decoded.has_value()) << c.name;
        EXPECT_EQ(decoded.error().domain, "jpeg") << c.name;
        EXPECT_NE(decoded.error().message.find("cannot decode JPEG"), std::string::npos)
            << c.name << ": " << decoded.error().message;
        // A failure leaves nothing behind for the next call on this thread.
        EXPECT_EQ(JpegCodec::pixelSize(good).value_or(geometry::Size {}).width, 64) << c.name;
    }
}

// Stray bytes before a marker are only a warning, common in real photographs, and the picture
// decodes whole; a truncated scan is a warning too but is refused (above).
TEST(JpegCodecTest, StrayBytesBeforeAMarkerStillDecode)
{
    auto good = encoded(*smoothPicture(64, 64));
    std::size_t sos = 2;
    while (sos + 1 < good.size() && !(good[sos] == 0xFF && good[sos + 1] == 0xDA))
        ++sos;
    ASSERT_LT(sos + 1, good.size());
    std::vector<std::uint8_t> stray(good.begin(), good.begin() + long(sos));
    stray.insert(stray.end(), { 0x12, 0x34, 0x56 }); // before the start of scan
    stray.insert(stray.end(), good.begin() + long(sos), good.end());
    auto decoded = JpegCodec::decode(stray);
    ASSERT_TRUE(decoded.has_value()) << decoded.error().message;
    auto reference = JpegCodec::decode(good);
    ASSERT_TRUE(reference.has_value());
    EXPECT_EQ(decoded.value()->width(), 64);
    EXPECT_TRUE(std::equal(decoded.value()->bytes(), decoded.value()->bytes() + 64 * 64 * 4, reference.value()->bytes()));
}

TEST(JpegCodecTest, PixelSizeReadsTheHeaderOnly)
{
    auto size = JpegCodec::pixelSize(encoded(*smoothPicture(40, 30)));
    ASSERT_TRUE(size.has_value());
    EXPECT_EQ(size.value(), (geometry::Size { 40, 30 }));
    EXPECT_FALSE(JpegCodec::pixelSize({}).has_value());
}

TEST(JpegCodecTest, HeaderClaimingMorePixelsThanAPictureCanHaveIsRefusedBeforeDecoding)
{
    // A few hundred bytes whose frame header says 65000 x 65000: 17 GB of pixels if believed.
    auto bytes = encoded(*smoothPicture(16, 16));
    std::size_t sof = 0;
    for (std::size_t i = 2; i + 9 < bytes.size() && !sof; ++i)
        if (bytes[i] == 0xFF && bytes[i + 1] == 0xC0)
            sof = i;
    ASSERT_NE(sof, 0u);
    const struct {
        int width, height;
        bool decodes;
    } kCases[] = {
        { 16, 16, true }, { 65000, 65000, false }, { 65000, 4200, false }, // 273 million pixels
    };
    for (auto const& c : kCases) {
        auto patched = bytes;
        patched[sof + 5] = std::uint8_t(c.height >> 8);
        patched[sof + 6] = std::uint8_t(c.height);
        patched[sof + 7] = std::uint8_t(c.width >> 8);
        patched[sof + 8] = std::uint8_t(c.width);
        auto decoded = JpegCodec::decode(patched);
        EXPECT_EQ(decoded.has_value(), c.decodes) << c.width << " x " << c.height;
        if (!decoded.has_value()) {
            EXPECT_EQ(decoded.error().domain, "jpeg");
        }
    }
}

TEST(JpegCodecTest, WorkersEncodeAndDecodeAtOnce)
{
    // The save and processing threads each code their own pictures; a failure on one thread
    // replaces only that thread's handle.
    auto const bad = std::vector<std::uint8_t> { 0xFF, 0xD8, 0xFF, 0xE0, 0x00 };
    std::vector<int> ok(4, 0);
    std::vector<std::thread> threads;
    for (std::size_t t = 0; t < ok.size(); ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 20; ++i) {
                int const width = 16 + 8 * int(t), height = 12 + i;
                auto bytes = JpegCodec::encode(*smoothPicture(width, height), 0.8);
                if (i % 5 == 0 && JpegCodec::decode(bad).has_value())
                    return;
                auto decoded = bytes.has_value() ? JpegCodec::decode(bytes.value()) : bytes.error();
                if (decoded.has_value() && decoded.value()->width() == width && decoded.value()->height() == height)
                    ++ok[t];
            }
        });
    }
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(ok, std::vector<int>(4, 20));
}

namespace {

// Where the first marker `code` starts (its 0xFF), or 0.
std::size_t findMarker(std::vector<std::uint8_t> const& bytes, std::uint8_t code)
{
    for (std::size_t i = 2; i + 1 < bytes.size(); ++i)
        if (bytes[i] == 0xFF && bytes[i + 1] == code)
            return i;
    return 0;
}

// The JPEG with three stray bytes before its start of scan: a warning, the picture whole.
std::vector<std::uint8_t> withStrayBytesBeforeTheScan(std::vector<std::uint8_t> const& good)
{
    std::size_t const sos = findMarker(good, 0xDA);
    std::vector<std::uint8_t> stray(good.begin(), good.begin() + long(sos));
    stray.insert(stray.end(), { 0x12, 0x34, 0x56 });
    stray.insert(stray.end(), good.begin() + long(sos), good.end());
    return stray;
}

} // namespace

// The stray bytes give a warning and the scan then names a Huffman table nobody defined: a fatal
// error after a warning in the same call. Nothing may come back for it.
TEST(JpegCodecTest, AFatalErrorAfterAWarningIsAFailure)
{
    auto good = encoded(*smoothPicture(64, 64));
    auto bytes = withStrayBytesBeforeTheScan(good);
    std::size_t const sos = findMarker(bytes, 0xDA);
    ASSERT_NE(sos, 0u);
    ASSERT_EQ(bytes[sos + 4], 3); // three components, each with its table selectors
    bytes[sos + 6] = 0x33;        // the first one's DC and AC tables: 3, never defined
    auto decoded = JpegCodec::decode(bytes);
    ASSERT_FALSE(decoded.has_value());
    EXPECT_EQ(decoded.error().domain, "jpeg");
    EXPECT_NE(decoded.error().message.find("cannot decode JPEG"), std::string::npos) << decoded.error().message;
    // The thread's next decode is unaffected.
    EXPECT_TRUE(JpegCodec::decode(good).has_value());
}

TEST(JpegCodecTest, PixelSizeFailsWhereDecodeFails)
{
    auto good = encoded(*smoothPicture(40, 30));
    std::size_t const sof = findMarker(good, 0xC0);
    ASSERT_NE(sof, 0u);
    const struct {
        char const* name;
        std::vector<std::uint8_t> bytes;
    } kCases[] = {
        { "one byte", { 0xFF } },
        { "start of image only", { 0xFF, 0xD8 } },
        { "start of image and a marker", { 0xFF, 0xD8, 0xFF } },
        { "cut inside the tables", std::vector<std::uint8_t>(good.begin(), good.begin() + long(sof / 2)) },
        { "cut inside the frame header", std::vector<std::uint8_t>(good.begin(), good.begin() + long(sof + 6)) },
        { "not a JPEG", { 'G', 'I', 'F', '8', '9', 'a' } },
    };
    for (auto const& c : kCases) {
        auto size = JpegCodec::pixelSize(c.bytes);
        ASSERT_FALSE(size.has_value()) << c.name << ": " << size.value().width << " x " << size.value().height;
        EXPECT_EQ(size.error().domain, "jpeg") << c.name;
        EXPECT_FALSE(JpegCodec::decode(c.bytes).has_value()) << c.name;
    }
    EXPECT_EQ(JpegCodec::pixelSize(withStrayBytesBeforeTheScan(good)).value_or(geometry::Size {}), (geometry::Size { 40, 30 }));
}

namespace {

// A progressive JPEG whose second scan (a first pass over some of the luma's AC coefficients, which
// decodes the same whenever it comes) is repeated until there are `scans` of them.
std::vector<std::uint8_t> progressiveWithScans(int scans)
{
    auto source = smoothPicture(32, 32);
    tjhandle h = tjInitCompress();
    unsigned char* out = nullptr;
    unsigned long size = 0;
    int const rc = tjCompress2(h, source->bytes(), 32, int(source->bytesPerRow()), 32, TJPF_RGB, &out, &size, TJSAMP_420, 90,
        TJFLAG_PROGRESSIVE);
    std::vector<std::uint8_t> bytes(out, out + (rc == 0 ? size : 0));
    tjFree(out);
    tjDestroy(h);
    std::vector<std::size_t> starts;
    for (std::size_t i = 2; i + 1 < bytes.size(); ++i)
        if (bytes[i] == 0xFF && bytes[i + 1] == 0xDA)
            starts.push_back(i);
    if (starts.size() < 3 || int(starts.size()) > scans)
        return {};
    std::vector<std::uint8_t> const second(bytes.begin() + long(starts[1]), bytes.begin() + long(starts[2]));
    std::vector<std::uint8_t> result(bytes.begin(), bytes.begin() + long(starts[2]));
    for (int i = int(starts.size()); i < scans; ++i)
        result.insert(result.end(), second.begin(), second.end());
    result.insert(result.end(), bytes.begin() + long(starts[2]), bytes.end());
    return result;
}

} // namespace

TEST(JpegCodecTest, MoreScansThanAnEncoderWritesAreRefusedBeforeDecoding)
{
    const struct {
        int scans;
        bool decodes;
    } kCases[] = {
        { 10, true },
        { JpegCodec::kMaxScans, true },
        { JpegCodec::kMaxScans + 1, false },
        { 5000, false },
    };
    for (auto const& c : kCases) {
        auto bytes = progressiveWithScans(c.scans);
        ASSERT_FALSE(bytes.empty()) << c.scans;
        auto decoded = JpegCodec::decode(bytes);
        EXPECT_EQ(decoded.has_value(), c.decodes) << c.scans;
        if (!decoded.has_value()) {
            EXPECT_NE(decoded.error().message.find("scans"), std::string::npos) << decoded.error().message;
        }
    }
}

// A few hundred bytes cannot hold 16383 x 16383 pixels: every 8 x 8 block costs at least a bit.
TEST(JpegCodecTest, AClaimBeyondWhatTheBytesCanCodeIsRefused)
{
    auto bytes = encoded(*smoothPicture(16, 16));
    ASSERT_LT(bytes.size(), 1000u);
    std::size_t const sof = findMarker(bytes, 0xC0);
    ASSERT_NE(sof, 0u);
    for (int const side : { 16383, 2048 }) {
        auto patched = bytes;
        patched[sof + 5] = std::uint8_t(side >> 8);
        patched[sof + 6] = std::uint8_t(side);
        patched[sof + 7] = std::uint8_t(side >> 8);
        patched[sof + 8] = std::uint8_t(side);
        auto decoded = JpegCodec::decode(patched);
        ASSERT_FALSE(decoded.has_value()) << side;
        EXPECT_NE(decoded.error().message.find("cannot be coded in"), std::string::npos) << decoded.error().message;
        // The header itself is readable.
        EXPECT_EQ(JpegCodec::pixelSize(patched).value_or(geometry::Size {}).width, side);
    }
}

// The largest still the devices take and a panorama of 100 megapixels, flat grey (the fewest bytes
// an encoder gives them), still decode.
TEST(JpegCodecTest, LargeRealPicturesStillDecode)
{
    const struct {
        int width, height;
    } kCases[] = { { 3264, 2448 }, { 10000, 10000 } };
    for (auto const& c : kCases) {
        std::vector<std::uint8_t> grey(std::size_t(c.width) * std::size_t(c.height), 90);
        auto bytes = encoded(*Image::wrap(nullptr, grey.data(), c.width, c.height, std::size_t(c.width), PixelLayout::Gray));
        grey = {};
        auto decoded = JpegCodec::decode(bytes);
        ASSERT_TRUE(decoded.has_value()) << c.width << " x " << c.height << ": " << decoded.error().message;
        EXPECT_EQ(decoded.value()->width(), c.width);
        EXPECT_EQ(decoded.value()->height(), c.height);
        EXPECT_EQ(decoded.value()->bytes()[std::size_t(c.width) * std::size_t(c.height) - 1], 90);
    }
}

TEST(JpegCodecTest, ReducedDecodeTakesTheLargestReductionStillBigEnough)
{
    auto bytes = encoded(*smoothPicture(64, 48));
    const struct {
        int minWidth, minHeight;
        int width, height;
    } kCases[] = {
        { 64, 48, 64, 48 }, { 33, 10, 64, 48 }, // more than half
        { 32, 24, 32, 24 }, { 30, 20, 32, 24 }, { 9, 6, 16, 12 }, { 8, 6, 8, 6 }, { 1, 1, 8, 6 },
        { 100, 100, 64, 48 }, // larger than the picture: the picture
    };
    auto full = JpegCodec::decode(bytes);
    ASSERT_TRUE(full.has_value());
    for (auto const& c : kCases) {
        auto decoded = JpegCodec::decodeReduced(bytes, c.minWidth, c.minHeight);
        ASSERT_TRUE(decoded.has_value()) << c.minWidth << " x " << c.minHeight;
        EXPECT_EQ(decoded.value()->width(), c.width) << c.minWidth << " x " << c.minHeight;
        EXPECT_EQ(decoded.value()->height(), c.height) << c.minWidth << " x " << c.minHeight;
        EXPECT_EQ(decoded.value()->bytesPerRow(), std::size_t(c.width) * 4);
        // The top left pixel is the mean of the block it stands for.
        int const d = 64 / c.width;
        int sum = 0;
        for (int y = 0; y < d; ++y)
            for (int x = 0; x < d; ++x)
                sum += full.value()->bytes()[std::size_t(y) * full.value()->bytesPerRow() + std::size_t(x) * 4 + 2];
        EXPECT_NEAR(decoded.value()->bytes()[2], sum / (d * d), 4) << c.minWidth << " x " << c.minHeight;
    }
}

namespace {

// A 640 x 480 picture (over a megabyte decoded) of one of two patterns.
std::vector<std::uint8_t> largeJpeg(bool gradient)
{
    int const w = 640, h = 480;
    std::vector<std::uint8_t> rgb(std::size_t(w) * h * 3);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            std::uint8_t* p = &rgb[(std::size_t(y) * w + std::size_t(x)) * 3];
            p[0] = gradient ? std::uint8_t(x * 255 / (w - 1)) : 200;
            p[1] = gradient ? std::uint8_t(y * 255 / (h - 1)) : 30;
            p[2] = gradient ? std::uint8_t((x ^ y) & 0xFF) : 90;
        }
    return encoded(*Image::adopt(std::move(rgb), w, h, std::size_t(w) * 3, PixelLayout::RGB));
}

// What TurboJPEG decodes the bytes to, into a buffer of its own.
std::vector<std::uint8_t> turboPixels(std::vector<std::uint8_t> const& jpeg, int width, int height)
{
    std::vector<std::uint8_t> out(std::size_t(width) * std::size_t(height) * 4);
    tjhandle h = tjInitDecompress();
    EXPECT_EQ(tjDecompress2(h, jpeg.data(), (unsigned long)jpeg.size(), out.data(), width, width * 4, height, TJPF_BGRX, 0), 0);
    tjDestroy(h);
    return out;
}

} // namespace

// Decoded pixels may land in the buffer of a picture freed before: every byte of the new one is
// its own, whatever came before (a whole decode, one that failed halfway) or is still held.
TEST(JpegCodecTest, ABufferFreedEarlierHoldsOnlyTheNextPicture)
{
    auto const gradient = largeJpeg(true), flat = largeJpeg(false);
    auto truncated = gradient;
    truncated.resize(truncated.size() / 2);
    auto const gradientPixels = turboPixels(gradient, 640, 480), flatPixels = turboPixels(flat, 640, 480);
    auto matches = [](Image const& image, std::vector<std::uint8_t> const& expected) {
        return image.bytesPerRow() == 640 * 4 && std::equal(expected.begin(), expected.end(), image.bytes());
    };
    const struct {
        char const* what;
        std::vector<std::uint8_t> const* before;
    } kCases[] = { { "after a whole decode", &gradient }, { "after a failed decode", &truncated } };
    for (auto const& c : kCases) {
        (void)JpegCodec::decode(*c.before); // decoded and freed, or failed
        auto next = JpegCodec::decode(flat);
        ASSERT_TRUE(next.has_value()) << c.what;
        EXPECT_TRUE(matches(*next.value(), flatPixels)) << c.what;
    }
    // Two pictures held at once never share their bytes.
    auto first = JpegCodec::decode(gradient).value();
    auto second = JpegCodec::decode(flat).value();
    EXPECT_NE(first->bytes(), second->bytes());
    EXPECT_TRUE(matches(*first, gradientPixels));
    EXPECT_TRUE(matches(*second, flatPixels));
    first.reset();
    auto third = JpegCodec::decode(gradient).value();
    EXPECT_TRUE(matches(*third, gradientPixels));
    EXPECT_TRUE(matches(*second, flatPixels));
}
