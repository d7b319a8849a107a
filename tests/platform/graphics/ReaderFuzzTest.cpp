// Seeded mutations of small JPEG, PNG and EXIF inputs made here, through the real readers: every
// input either fails with a message or gives a picture (or properties) that holds together. Run
// in the sanitizer build, so a read out of bounds or a leak fails the test.
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <turbojpeg.h>
#include <zlib.h>

#include "platform/foundation/Log.h"
#include "platform/graphics/Image.h"
#include "platform/graphics/ImageMetadata.h"
#include "platform/graphics/JpegCodec.h"
#include "platform/graphics/PngCodec.h"
#include "tests/support/Mutations.h"

using graphics::Image;
using graphics::JpegCodec;
using graphics::PixelLayout;
using graphics::PngCodec;
using testing_support::Mutator;

namespace {

// Both limits go to runMutations. The tests ask for more than 200 runs at the end, so a slow build
// that does few of them cannot pass unnoticed.
constexpr int kMutations = 3000;
constexpr double kBudgetSeconds = 4;

// Each byte is its index times 7 plus its row times 13, modulo 256: in an 8 pixel wide RGB
// picture, byte 24 opens row 1 and is 24 * 7 + 13 = 181. The contents are the same on each run.
std::vector<std::uint8_t> gradient(int width, int height, int channels)
{
    std::vector<std::uint8_t> p(std::size_t(width * height * channels));
    for (std::size_t i = 0; i < p.size(); ++i)
        p[i] = std::uint8_t(i * 7 + i / std::size_t(width * channels) * 13);
    return p;
}

// Makes a JPEG straight through libjpeg-turbo, which allows subsamplings and flags to be chosen
// for the seeds. An empty vector means that compression failed.
std::vector<std::uint8_t> turboJpeg(int width, int height, int pixelFormat, int subsampling, int flags)
{
    // Any format but grey is taken as three bytes a pixel, so a four-byte format must not be
    // passed.
    int const channels = pixelFormat == TJPF_GRAY ? 1 : 3;
    auto pixels = gradient(width, height, channels);
    tjhandle h = tjInitCompress();
    // A null buffer makes the library allocate one. It must be given back with tjFree, after the
    // bytes were copied out.
    unsigned char* out = nullptr;
    unsigned long size = 0;
    int const rc = tjCompress2(h, pixels.data(), width, width * channels, height, pixelFormat, &out, &size, subsampling, 85,
        flags);
    std::vector<std::uint8_t> bytes(out, out + (rc == 0 ? size : 0));
    tjFree(out);
    tjDestroy(h);
    return bytes;
}

// Every byte of the picture is read, so the sanitizer sees any that were never written to.
unsigned touch(Image const& image)
{
    // The sum may wrap, which is well defined for unsigned numbers; only the reading matters.
    unsigned sum = 0;
    for (int y = 0; y < image.height(); ++y) {
        // Rows are stepped by bytesPerRow but read just to the picture's width, as padding behind
        // it need not have been written.
        std::uint8_t const* row = image.bytes() + std::size_t(y) * image.bytesPerRow();
        for (std::size_t i = 0; i < std::size_t(image.width()) * std::size_t(graphics::bytesPerPixel(image.layout())); ++i)
            sum += row[i];
    }
    return sum;
}

// A PNG from its chunks, with their lengths and check sums.
class PngWriter {
public:
    PngWriter() { m_bytes = { 0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A }; }
    // The type must have at least four characters, as exactly four are copied. The chunk order is
    // up to the caller: header first, a palette before the data, finish last.
    void chunk(char const* type, std::vector<std::uint8_t> const& body)
    {
        put32(std::uint32_t(body.size()));
        std::size_t const start = m_bytes.size();
        m_bytes.insert(m_bytes.end(), type, type + 4);
        m_bytes.insert(m_bytes.end(), body.begin(), body.end());
        put32(std::uint32_t(crc32(0, m_bytes.data() + start, uInt(m_bytes.size() - start))));
    }
    // The two zeros are the compression and filter methods, the only ones PNG defines. No
    // combination is checked here, so the caller must choose a legal depth and colour type.
    void header(std::uint32_t width, std::uint32_t height, std::uint8_t depth, std::uint8_t colourType, std::uint8_t interlace)
    {
        std::vector<std::uint8_t> h;
        for (std::uint32_t v : { width, height })
            for (int shift = 24; shift >= 0; shift -= 8)
                h.push_back(std::uint8_t(v >> shift));
        h.insert(h.end(), { depth, colourType, 0, 0, interlace });
        chunk("IHDR", h);
    }
    // Takes the rows as PNG filters them, each already led by its filter byte, and packs them all
    // into one IDAT.
    void data(std::vector<std::uint8_t> const& raw)
    {
        uLongf size = compressBound(uLong(raw.size()));
        std::vector<std::uint8_t> packed(size);
        compress2(packed.data(), &size, raw.data(), uLong(raw.size()), 9);
        packed.resize(size);
        chunk("IDAT", packed);
    }
    // Appends the end chunk to the writer's own bytes, so a second call would give a file with two
    // ends.
    std::vector<std::uint8_t> finish()
    {
        chunk("IEND", {});
        return m_bytes;
    }

private:
    void put32(std::uint32_t v)
    {
        for (int shift = 24; shift >= 0; shift -= 8)
            m_bytes.push_back(std::uint8_t(v >> shift));
    }
    std::vector<std::uint8_t> m_bytes;
};

// Mutated chunks with their check sums made right again, so the decoder looks inside them.
void fixCheckSums(std::vector<std::uint8_t>& png)
{
    // Chunks start behind the signature, which needs no check sum.
    std::size_t pos = 8;
    while (pos + 12 <= png.size()) {
        std::size_t const length = std::size_t(png[pos]) << 24 | std::size_t(png[pos + 1]) << 16 | std::size_t(png[pos + 2]) << 8
            | png[pos + 3];
        // A mutated length may point past the end. There is then no place for a CRC, nor a known
        // start for the next chunk, so the rest stays as it is.
        if (length > png.size() - pos - 12)
            return;
        // The sum covers type and data, and is taken after the mutation so that it matches the
        // changed bytes.
        std::uint32_t const crc = std::uint32_t(crc32(0, png.data() + pos + 4, uInt(length + 4)));
        for (int k = 0; k < 4; ++k)
            png[pos + 8 + length + std::size_t(k)] = std::uint8_t(crc >> (24 - 8 * k));
        pos += 12 + length;
    }
}

} // namespace

TEST(ReaderFuzzTest, JpegReadersRefuseOrDecodeEveryMutation)
{
    // The seeds differ in subsampling, channel count and scan order, so that mutations start from
    // different routes through the decoder.
    std::vector<std::vector<std::uint8_t>> seeds = {
        turboJpeg(24, 16, TJPF_RGB, TJSAMP_420, 0),
        turboJpeg(16, 16, TJPF_GRAY, TJSAMP_GRAY, 0),
        turboJpeg(16, 8, TJPF_RGB, TJSAMP_444, TJFLAG_PROGRESSIVE),
        turboJpeg(20, 12, TJPF_RGB, TJSAMP_422, 0),
    };
    auto oriented = Image::copy(gradient(8, 8, 3).data(), 8, 8, 24, PixelLayout::RGB, 1, graphics::ImageOrientation::Right);
    seeds.push_back(JpegCodec::encode(*oriented, 0.8).value());
    // An untouched seed must decode. Otherwise its refused mutations would say nothing about the
    // reader.
    for (auto const& seed : seeds)
        ASSERT_TRUE(JpegCodec::decode(seed).has_value());

    // The fixed seed makes the sequence repeatable, so the index printed with a failure leads back
    // to its input.
    Mutator mutator(20261219);
    int decoded = 0;
    int const ran = testing_support::runMutations(kMutations, kBudgetSeconds, [&](int i) {
        // The seeds take turns: with five of them, run 7 changes the third.
        auto const bytes = mutator.mutate(seeds[std::size_t(i) % seeds.size()]);
        auto image = JpegCodec::decode(bytes);
        // The size and orientation readers get each input too, including those that the decoder
        // refuses.
        auto size = JpegCodec::pixelSize(bytes);
        (void)JpegCodec::exifOrientation(bytes);
        if (!image.has_value()) {
            EXPECT_EQ(image.error().domain, "jpeg");
            EXPECT_FALSE(image.error().message.empty());
            // This leaves only the lambda, so the next mutation still runs; the same is true of a
            // failed ASSERT inside it.
            return;
        }
        ++decoded;
        auto const& picture = *image.value();
        ASSERT_GT(picture.width(), 0) << i;
        ASSERT_GT(picture.height(), 0) << i;
        (void)touch(picture);
        // Whatever decodes must also give its size from the header reader, and the two must agree,
        // since callers may plan by the size before decoding.
        ASSERT_TRUE(size.has_value()) << i;
        EXPECT_EQ(size.value(), (geometry::Size { double(picture.width()), double(picture.height()) })) << i;
        // Reducing may fail on damaged data even when the full decode gave a picture, so only a
        // result that exists is looked at.
        if (auto reduced = JpegCodec::decodeReduced(bytes, 1, 1); reduced.has_value())
            (void)touch(*reduced.value());
    });
    EXPECT_GT(ran, 200);
    EXPECT_GT(decoded, 0); // some mutations leave a picture: the readers were reached
}

TEST(ReaderFuzzTest, PngDecoderRefusesOrDecodesEveryMutation)
{
    std::vector<std::vector<std::uint8_t>> seeds;
    auto rgb = Image::copy(gradient(8, 6, 3).data(), 8, 6, 24, PixelLayout::RGB);
    seeds.push_back(PngCodec::encode(*rgb).value());
    // 10 x 4 pixels with colour and alpha all 0x40: valid premultiplied values, equal to white at
    // a quarter of full opacity.
    std::vector<std::uint8_t> premultiplied(10 * 4 * 4, 0x40);
    seeds.push_back(PngCodec::encode(*Image::copy(premultiplied.data(), 10, 4, 40, PixelLayout::BGRAPremultiplied)).value());
    {
        PngWriter palette; // 4 x 4, two bits a pixel, a palette with transparency
        palette.header(4, 4, 2, 3, 0);
        palette.chunk("PLTE", { 255, 0, 0, 0, 255, 0, 0, 0, 255, 9, 9, 9 });
        // Two alphas for four palette entries: the entries without one count as opaque.
        palette.chunk("tRNS", { 255, 128 });
        // Each row is a filter byte and one byte of four pixels. 0x1B is 00 01 10 11, the indices
        // 0 to 3. The filters 0 to 3 (none, sub, up, average) each occur once.
        palette.data({ 0, 0x1B, 1, 0xE4, 2, 0x55, 3, 0xAA });
        seeds.push_back(palette.finish());
    }
    {
        PngWriter interlaced; // 5 x 3 grey and alpha, 16 bits a sample, Adam7
        interlaced.header(5, 3, 16, 4, 1);
        std::vector<std::uint8_t> raw;
        int const kPasses[7][4] = { { 0, 8, 0, 8 }, { 4, 8, 0, 8 }, { 0, 4, 4, 8 }, { 2, 4, 0, 4 }, { 0, 2, 2, 4 },
            { 1, 2, 0, 2 }, { 0, 1, 1, 2 } }; // x start, x step, y start, y step
        for (auto const& pass : kPasses) {
            // The columns of a pass, rounded up: for start 1 and step 2 in a width of 5 it is (5 -
            // 1 + 2 - 1) / 2 = 2, namely columns 1 and 3.
            int const columns = (5 - pass[0] + pass[1] - 1) / pass[1];
            // A pass without rows or columns must add nothing, not even filter bytes. The third
            // pass starts at row 4 and so is empty in a picture 3 high.
            for (int y = pass[2]; y < 3 && columns > 0; y += pass[3]) {
                raw.push_back(0);
                // Grey and alpha of 16 bits each make four bytes a pixel.
                for (int k = 0; k < columns * 4; ++k)
                    raw.push_back(std::uint8_t(y * 31 + k * 5));
            }
        }
        interlaced.data(raw);
        seeds.push_back(interlaced.finish());
    }
    for (auto const& seed : seeds) {
        auto decoded = PngCodec::decode(seed);
        ASSERT_TRUE(decoded.has_value()) << decoded.error().message;
    }

    Mutator mutator(4096);
    int decoded = 0;
    int const ran = testing_support::runMutations(kMutations, kBudgetSeconds, [&](int i) {
        // The header chunk is bytes 8 to 32: length, type, 13 bytes of data and CRC, 25 in all
        // behind the signature.
        auto const& seed = seeds[std::size_t(i) % seeds.size()];
        // A third of the runs change only the header chunk: the picture data then stays readable.
        auto bytes = i % 3 == 0 ? mutator.mutateWithin(seed, 8, 33) : mutator.mutate(seed);
        // Header mutations and odd runs get right check sums. The others, such as runs 2 and 4,
        // keep the wrong ones, so that the refusal by CRC is tried as well.
        if (i % 3 == 0 || i % 2)
            fixCheckSums(bytes);
        auto image = PngCodec::decode(bytes);
        if (!image.has_value()) {
            EXPECT_EQ(image.error().domain, "png");
            return;
        }
        ++decoded;
        ASSERT_GT(image.value()->width(), 0) << i;
        (void)touch(*image.value());
    });
    EXPECT_GT(ran, 200);
    EXPECT_GT(decoded, 0);
}

TEST(ReaderFuzzTest, ExifReaderRefusesOrReadsEveryMutation)
{
    // The properties mix text, fractions, whole numbers and an array, so that the EXIF block has
    // entries of several types to damage.
    foundation::Value properties = foundation::Value::dictionary();
    foundation::Value exif = foundation::Value::dictionary();
    exif.set("DateTimeOriginal", "2013:05:04 12:34:56");
    exif.set("FNumber", 2.4);
    exif.set("ExposureTime", 1.0 / 60);
    exif.set("ISOSpeedRatings", foundation::Value(foundation::Value::Array { foundation::Value(200) }));
    exif.set("PixelXDimension", 24);
    foundation::Value tiff = foundation::Value::dictionary();
    tiff.set("Make", "Quillo Labs");
    tiff.set("Orientation", 6);
    foundation::Value gps = foundation::Value::dictionary();
    gps.set("Latitude", 48.8583);
    gps.set("LatitudeRef", "N");
    gps.set("TimeStamp", "12:34:56");
    properties.set("{Exif}", exif);
    properties.set("{TIFF}", tiff);
    properties.set("{GPS}", gps);
    properties.set("Orientation", 6);
    auto const plain = turboJpeg(24, 16, TJPF_RGB, TJSAMP_420, 0);
    auto const seed = graphics::writeJpegWithProperties(plain, properties).value();
    // The EXIF segment: from its marker to the next one.
    std::size_t app1 = 2;
    while (app1 + 4 < seed.size() && !(seed[app1] == 0xFF && seed[app1 + 1] == 0xE1))
        app1 += 2 + (std::size_t(seed[app1 + 2]) << 8 | seed[app1 + 3]);
    // The search also ends when no EXIF segment is found; the offsets below would then be
    // meaningless.
    ASSERT_LT(app1 + 4, seed.size());
    std::size_t const end = app1 + 2 + (std::size_t(seed[app1 + 2]) << 8 | seed[app1 + 3]);

    foundation::LogCapture quiet; // exiv2's warnings about the damage
    Mutator mutator(1234);
    int read = 0;
    int const ran = testing_support::runMutations(kMutations, kBudgetSeconds, [&](int i) {
        // Three runs in four change only what follows the segment's marker and length. The JPEG
        // around it stays whole and the damage reaches the EXIF reader; the fourth may hit any
        // byte.
        auto const bytes = i % 4 == 0 ? mutator.mutate(seed) : mutator.mutateWithin(seed, app1 + 4, end);
        (void)graphics::jpegExifOrientation(bytes);
        auto metadata = graphics::ImageMetadata::fromJpeg(bytes);
        if (!metadata.has_value()) {
            EXPECT_EQ(metadata.error().domain, "metadata");
            return;
        }
        ++read;
        // What was read is also written into a whole JPEG and turned back into metadata. Those
        // results are dropped, as either may fail; the calls only have to get through odd values
        // without a bad access.
        auto const values = metadata.value().properties();
        ASSERT_TRUE(values.isDictionary()) << i;
        // The entry may be missing after damage, but if present it must be one of the eight EXIF
        // orientations.
        if (auto const* orientation = values.get("Orientation")) {
            EXPECT_GE(orientation->intValue(), 1) << i;
            EXPECT_LE(orientation->intValue(), 8) << i;
        }
        (void)metadata.value().writeToJpeg(plain);
        (void)graphics::ImageMetadata::fromProperties(values);
    });
    EXPECT_GT(ran, 200);
    EXPECT_GT(read, 0);
}
