// PNG encode and decode through the real codec, and refused inputs.
#include "platform/graphics/PngCodec.h"

#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>
#include <zlib.h>

#include "tests/support/TestSupport.h"

using graphics::Image;
using graphics::PixelLayout;
using graphics::PngCodec;

TEST(PngCodecTest, RoundTripKeepsPremultipliedPixels)
{
    // B, G, R, A premultiplied: opaque red, half-transparent green, transparent, opaque white.
    std::uint8_t const pixels[] = { 0, 0, 255, 255, 0, 128, 0, 128, 0, 0, 0, 0, 255, 255, 255, 255 };
    // Two pixels of four bytes make the row stride of 8.
    auto image = Image::copy(pixels, 2, 2, 8, PixelLayout::BGRAPremultiplied);
    auto encoded = PngCodec::encode(*image);
    ASSERT_TRUE(encoded.has_value());
    EXPECT_TRUE(PngCodec::looksLikePng(encoded.value()));
    // The 2 is the scale given to the decoded image. It does not change the pixel size, which
    // stays 2 x 2 below.
    auto decoded = PngCodec::decode(encoded.value(), 2);
    ASSERT_TRUE(decoded.has_value()) << decoded.error().message;
    auto const& d = *decoded.value();
    EXPECT_EQ(d.width(), 2);
    EXPECT_EQ(d.height(), 2);
    EXPECT_EQ(d.scale(), 2);
    EXPECT_EQ(d.layout(), PixelLayout::BGRAPremultiplied);
    // Rows are found through bytesPerRow, as the decoded image may pad them. PNG stores straight
    // colour, so dividing by alpha and multiplying again may round by one: green 128 at alpha 128
    // is stored as about 255 and comes back as about 128.
    for (int y = 0; y < 2; ++y)
        for (int i = 0; i < 8; ++i)
            EXPECT_NEAR(d.bytes()[y * d.bytesPerRow() + i], pixels[y * 8 + i], 1) << y << "," << i;
}

TEST(PngCodecTest, BothLevelsKeepThePixelsAndWriteOpaquePicturesAsRGB)
{
    // A gradient large enough for the levels to differ, opaque and with a translucent corner.
    constexpr int kSide = 64;
    std::vector<std::uint8_t> pixels(kSide * kSide * 4);
    for (int y = 0; y < kSide; ++y)
        for (int x = 0; x < kSide; ++x) {
            std::uint8_t* p = &pixels[(y * kSide + x) * 4];
            // x, y and x ^ y are at most 63, so four times each is at most 252 and fits in a byte
            // without wrapping.
            p[0] = std::uint8_t(x * 4), p[1] = std::uint8_t(y * 4), p[2] = std::uint8_t((x ^ y) * 4), p[3] = 255;
        }
    auto translucent = pixels;
    // One translucent pixel is enough to require an alpha channel for the whole file. Its colour
    // 64 stays below its alpha 128, as premultiplied pixels need.
    translucent[0] = translucent[1] = translucent[2] = 64, translucent[3] = 128;
    const struct {
        char const* name;
        // The rows refer to the two vectors above instead of copying them, so both must outlive
        // the table.
        std::vector<std::uint8_t> const& pixels;
        graphics::PngCompression compression;
        int colorType; // the IHDR byte: 2 RGB, 6 RGBA
    } kCases[] = {
        { "opaque, default", pixels, graphics::PngCompression::Default, 2 },
        { "opaque, fast", pixels, graphics::PngCompression::Fast, 2 },
        { "translucent, default", translucent, graphics::PngCompression::Default, 6 },
        { "translucent, fast", translucent, graphics::PngCompression::Fast, 6 },
    };
    for (auto const& c : kCases) {
        SCOPED_TRACE(c.name);
        auto image = Image::copy(c.pixels.data(), kSide, kSide, kSide * 4, PixelLayout::BGRAPremultiplied);
        auto encoded = PngCodec::encode(*image, c.compression);
        ASSERT_TRUE(encoded.has_value()) << encoded.error().message;
        // Guards the index on the next line: encoded data too short to hold a header ends the test
        // here.
        ASSERT_GT(encoded.value().size(), 26u);
        // Byte 25 is the colour type: 8 bytes of signature, 4 of length, 4 of chunk type, 4 of
        // width, 4 of height and 1 of bit depth come before it.
        EXPECT_EQ(encoded.value()[25], c.colorType);
        auto decoded = PngCodec::decode(encoded.value());
        ASSERT_TRUE(decoded.has_value()) << decoded.error().message;
        auto const& d = *decoded.value();
        ASSERT_EQ(d.width(), kSide);
        ASSERT_EQ(d.height(), kSide);
        for (int y = 0; y < kSide; ++y)
            for (int i = 0; i < kSide * 4; ++i)
                ASSERT_NEAR(d.bytes()[y * d.bytesPerRow() + i], c.pixels[y * kSide * 4 + i], 1) << y << "," << i;
    }
}

TEST(PngCodecTest, OpaquePictureDecodesWithoutAlpha)
{
    std::uint8_t const rgb[] = { 10, 20, 30, 40, 50, 60 };
    // The source has no alpha channel, two pixels in a row of 6 bytes.
    auto encoded = PngCodec::encode(*Image::copy(rgb, 2, 1, 6, PixelLayout::RGB));
    ASSERT_TRUE(encoded.has_value());
    auto decoded = PngCodec::decode(encoded.value());
    ASSERT_TRUE(decoded.has_value());
    // The decoder gives blue first and a fourth byte without meaning, so the first pixel's 30 is
    // at index 0 and its 10 at index 2.
    EXPECT_EQ(decoded.value()->layout(), PixelLayout::BGRX);
    EXPECT_EQ(decoded.value()->bytes()[0], 30);
    EXPECT_EQ(decoded.value()->bytes()[2], 10);
}

TEST(PngCodecTest, MalformedInputFailsCleanly)
{
    std::uint8_t const pixels[] = { 1, 2, 3, 255 };
    // A valid file to cut pieces from, so that the last two cases fail for their missing bytes and
    // not for a wrong signature.
    auto good = PngCodec::encode(*Image::copy(pixels, 1, 1, 4, PixelLayout::RGBX)).value();
    // The cases get further into the format one by one: no bytes, a wrong signature, a right
    // signature with no header after it, and a file that stops halfway.
    const struct {
        char const* name;
        std::vector<std::uint8_t> bytes;
    } kCases[] = {
        { "empty", {} },
        { "not a PNG", { 'h', 'e', 'l', 'l', 'o', 0, 0, 0, 0 } },
        { "signature only", std::vector<std::uint8_t>(good.begin(), good.begin() + 8) },
        { "truncated", std::vector<std::uint8_t>(good.begin(), good.begin() + long(good.size() / 2)) },
    };
    for (auto const& c : kCases) {
        auto decoded = PngCodec::decode(c.bytes);
        ASSERT_FALSE(decoded.has_value()) << c.name;
        // Callers can tell the failing codec by the domain, and the message has the same opening
        // words for every kind of damage.
        EXPECT_EQ(decoded.error().domain, "png") << c.name;
        EXPECT_NE(decoded.error().message.find("cannot decode PNG"), std::string::npos) << c.name;
    }
}

namespace {

// A PNG of width x height zero pixels (bit depth and colour type as given) whose IDAT holds
// `rows` rows of zeros: rows of zeros deflate to almost nothing, and fewer rows than the header
// claims make a stream shorter than its picture.
std::vector<std::uint8_t> zeroPng(std::uint32_t width, std::uint32_t height, std::uint8_t depth, std::uint8_t colourType,
    std::uint32_t rows)
{
    std::vector<std::uint8_t> png = { 0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A };
    // PNG numbers are big-endian: the highest byte goes first, so 20 is written as 0, 0, 0, 20.
    auto put32 = [&](std::uint32_t v) {
        for (int shift = 24; shift >= 0; shift -= 8)
            png.push_back(std::uint8_t(v >> shift));
    };
    // The length counts the body alone, but the CRC covers the type and the body. That is why
    // start is taken after the length is written.
    auto chunk = [&](char const* type, std::vector<std::uint8_t> const& body) {
        put32(std::uint32_t(body.size()));
        std::size_t const start = png.size();
        png.insert(png.end(), type, type + 4);
        png.insert(png.end(), body.begin(), body.end());
        put32(std::uint32_t(crc32(0, png.data() + start, uInt(png.size() - start))));
    };
    std::vector<std::uint8_t> header;
    for (std::uint32_t v : { width, height })
        for (int shift = 24; shift >= 0; shift -= 8)
            header.push_back(std::uint8_t(v >> shift));
    for (std::uint8_t b :
        { depth, colourType, std::uint8_t(0), std::uint8_t(0), std::uint8_t(0) }) // deflate, adaptive filters, no interlace
        header.push_back(b);
    chunk("IHDR", header);
    // Colour type 2 is RGB, 6 RGB with alpha and 4 grey with alpha. The rest, grey and palette,
    // have one sample a pixel.
    int const channels = colourType == 2 ? 3 : colourType == 6 ? 4 : colourType == 4 ? 2 : 1;
    // Each row is a filter byte and then its bits rounded up to whole bytes: 20 one-bit pixels
    // take 1 + (20 + 7) / 8 = 4 bytes. The widening to size_t comes before the products, so large
    // sizes do not wrap in 32 bits.
    std::vector<std::uint8_t> raw(std::size_t(rows) * (1 + (std::size_t(width) * channels * depth + 7) / 8), 0);
    // compressBound gives room for the worst case. compress2 then puts the real length into size,
    // and the vector is cut to it before it becomes the chunk's body.
    uLongf size = compressBound(uLong(raw.size()));
    std::vector<std::uint8_t> packed(size);
    EXPECT_EQ(compress2(packed.data(), &size, raw.data(), uLong(raw.size()), 9), Z_OK);
    packed.resize(size);
    chunk("IDAT", packed);
    chunk("IEND", {});
    return png;
}

// A one-bit grey PNG of side x side black pixels.
std::vector<std::uint8_t> blackPng(std::uint32_t side) { return zeroPng(side, side, 1, 0, side); }

} // namespace

TEST(PngCodecTest, HeaderClaimingMorePixelsThanAPictureCanHaveIsRefusedBeforeDecoding)
{
    // Regression: this 33 kB file decoded into a gigabyte surface and was then copied once more.
    auto bomb = blackPng(16385);
    // The file has to stay small for the case to mean anything: about 33.6 MB of zero rows, which
    // would become over a gigabyte at four bytes a pixel.
    ASSERT_LT(bomb.size(), 100'000u);
    auto decoded = PngCodec::decode(bomb);
    ASSERT_FALSE(decoded.has_value());
    EXPECT_EQ(decoded.error().domain, "png");
    // Finding the claimed size in the message shows that the refusal is about the dimensions and
    // not about some other damage.
    EXPECT_NE(decoded.error().message.find("16385 x 16385"), std::string::npos) << decoded.error().message;

    // The same writer with a small side must decode, so the refusal above cannot come from a badly
    // made file.
    auto small = PngCodec::decode(blackPng(20));
    ASSERT_TRUE(small.has_value()) << small.error().message;
    EXPECT_EQ(small.value()->width(), 20);
}

// Deflate expands no stream more than about 1032 times: a header claiming more pixels than the
// compressed bytes can make is refused before anything is decoded.
TEST(PngCodecTest, AClaimBeyondWhatTheCompressedBytesCanHoldIsRefused)
{
    // The first case holds 20 rows of 49150 bytes, under 1 MB, where its header claims about 805
    // MB. The whole pictures of zeros compress about as well as deflate can, and must still be
    // accepted: they keep the limit from being set too tight.
    const struct {
        char const* name;
        std::vector<std::uint8_t> bytes;
        bool decodes;
    } kCases[] = {
        { "16383 x 16383 RGB from 20 rows", zeroPng(16383, 16383, 8, 2, 20), false },
        { "4000 x 3000 RGBA from 10 rows", zeroPng(4000, 3000, 8, 6, 10), false },
        { "2000 x 2000 RGB of zeros, whole", zeroPng(2000, 2000, 8, 2, 2000), true },
        { "3000 x 3000 one-bit grey, whole", zeroPng(3000, 3000, 1, 0, 3000), true },
    };
    for (auto const& c : kCases) {
        auto decoded = PngCodec::decode(c.bytes);
        // The error is read only when there is no value, as a result that holds a picture has no
        // error to ask for.
        ASSERT_EQ(decoded.has_value(), c.decodes) << c.name << ": " << (decoded.has_value() ? "" : decoded.error().message);
        if (!c.decodes) {
            EXPECT_NE(decoded.error().message.find("cannot be coded in"), std::string::npos) << decoded.error().message;
        }
    }
}

#if !defined(__SANITIZE_ADDRESS__)
namespace {

// Gives the process's virtual size in bytes, or 0 if it cannot be read; the child below takes 0 as
// a failure.
std::uint64_t addressSpaceInUse()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    // Searching backwards from position 0 can match only at the start of the line, so this is a
    // prefix test. The number follows the seven characters of the label, and stoull skips the
    // blanks before it and stops at the unit. The kernel counts in units of 1024 bytes.
    while (std::getline(status, line))
        if (line.rfind("VmSize:", 0) == 0)
            return std::stoull(line.substr(7)) * 1024;
    return 0;
}

} // namespace
#endif

// The decoded pixels are held once: a child process whose address space leaves room for one
// picture and a half decodes it (a copy of the decoder's surface would need two). The child is
// this program run again (other tests leave worker threads behind, so no fork).
constexpr std::uint32_t kLargeSide = 4096;

// The DISABLED_ prefix keeps this out of ordinary runs. It lowers the limit of its whole process
// and ends it with _exit, so it must be run alone, as the next test does. The exit status is the
// result: 0 passed, 1 wrong or failed decode, 2 no limit could be set.
TEST(PngCodecLargeChild, DISABLED_DecodeWithinOnePictureAndAHalf)
{
#if !defined(__SANITIZE_ADDRESS__)
    // The file is made before the address space is measured, so what it occupies is part of the
    // base and does not use up the room left for decoding.
    auto const png = zeroPng(kLargeSide, kLargeSide, 8, 2, kLargeSide);
    // 4096 x 4096 pixels of four bytes are 64 MiB. The limit adds 96 MiB to what is in use: enough
    // for one surface and the decoder's own needs, too little for two surfaces of 128 MiB.
    std::uint64_t const picture = std::uint64_t(kLargeSide) * kLargeSide * 4;
    std::uint64_t const limit = addressSpaceInUse() + picture * 3 / 2;
    rlimit const rl { limit, limit };
    // A limit equal to the margin alone means the size in use came back as 0. Going on would set a
    // limit below what the process already holds.
    if (limit == picture * 3 / 2 || setrlimit(RLIMIT_AS, &rl) != 0)
        _exit(2);
    auto decoded = PngCodec::decode(png);
    // _exit ends the process at once, without destructors or the test framework's report, so only
    // this status reaches the parent. The first byte must be 0 because the picture is black.
    _exit(decoded.has_value() && decoded.value()->width() == int(kLargeSide) && decoded.value()->bytes()[0] == 0 ? 0 : 1);
#endif
}

TEST(PngCodecTest, ALargePictureIsDecodedWithoutASecondCopy)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the address sanitizer reserves address space of its own";
#else
    // A fresh process starts with a small address space and no threads of other tests, so the
    // child's limit touches nothing else.
    EXPECT_EQ(testing_support::runTestInFreshProcess("PngCodecLargeChild.DISABLED_DecodeWithinOnePictureAndAHalf"), 0)
        << "run this test program with --gtest_filter=PngCodecLargeChild.DISABLED_DecodeWithinOnePictureAndAHalf "
           "--gtest_also_run_disabled_tests to see why";
#endif
}

namespace {

struct Chunk {
    std::string type;
    std::vector<std::uint8_t> data;
    // Stays false unless chunksOf finds that the stored CRC equals the computed one.
    bool crcGood = false;
};

// Splits a PNG into its chunks, starting behind the 8 bytes of signature, which it does not check.
// It stops without an error at the first chunk that does not fit, so the caller has to add up the
// sizes to notice leftover bytes.
std::vector<Chunk> chunksOf(std::vector<std::uint8_t> const& png)
{
    // Reads four bytes without a bounds check; the loop below makes sure they exist. The casts
    // keep the shift by 24 unsigned.
    auto be32 = [&](std::size_t at) {
        return std::uint32_t(png[at]) << 24 | std::uint32_t(png[at + 1]) << 16 | std::uint32_t(png[at + 2]) << 8 | png[at + 3];
    };
    std::vector<Chunk> chunks;
    // A chunk takes 12 bytes besides its data: length, type and CRC of four each.
    for (std::size_t pos = 8; pos + 12 <= png.size();) {
        std::uint32_t const length = be32(pos);
        // The loop condition guarantees that the subtraction does not go below zero, so any 32-bit
        // length can be compared.
        if (length > png.size() - pos - 12)
            break;
        Chunk chunk;
        chunk.type.assign(png.begin() + pos + 4, png.begin() + pos + 8);
        chunk.data.assign(png.begin() + pos + 8, png.begin() + pos + 8 + length);
        // The CRC covers the four type bytes and the data, hence length + 4, and lies right behind
        // the data.
        chunk.crcGood = crc32(0, png.data() + pos + 4, length + 4) == be32(pos + 8 + length);
        chunks.push_back(std::move(chunk));
        pos += 12 + length;
    }
    return chunks;
}

} // namespace

// The fast writer deflates its rows in bands on several threads: whatever the size, the file is
// one standard PNG (good CRCs, IDATs forming one zlib stream with its Adler-32, then IEND) that
// our reader decodes to the same pixels.
TEST(PngCodecTest, TheFastWriterKeepsThePixelsAtEverySize)
{
    const struct {
        int width, height;
        PixelLayout layout;
        bool translucent;
    } kCases[] = {
        { 1, 1, PixelLayout::BGRAPremultiplied, false }, { 1, 1, PixelLayout::BGRAPremultiplied, true },
        { 3, 1, PixelLayout::RGB, false }, { 1, 300, PixelLayout::BGRX, false }, { 7, 5, PixelLayout::RGBAStraight, true },
        { 641, 977, PixelLayout::BGRAPremultiplied, false }, // odd width, many bands
        { 641, 977, PixelLayout::BGRAPremultiplied, true }, { 333, 1601, PixelLayout::RGBAStraight, true },
        { 3001, 43, PixelLayout::BGRX, false }, // wide rows, few of them
    };
    // hardware_concurrency may also give 0 when the number is unknown; the check for several IDATs
    // is then left out.
    bool const severalThreads = std::thread::hardware_concurrency() > 1;
    for (auto const& c : kCases) {
        SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height) + (c.translucent ? " translucent" : ""));
        // Noise over gradients: neither a flat nor a trivially compressible picture.
        int const bpp = graphics::bytesPerPixel(c.layout);
        // Three spare bytes end each row, so an encoder that takes rows to be packed would read
        // shifted pixels.
        std::size_t const stride = std::size_t(c.width) * bpp + 3;
        std::vector<std::uint8_t> bytes(stride * c.height);
        // A fixed seed gives the same pictures on each run, so a failure can be repeated.
        std::uint32_t seed = 12345;
        for (int y = 0; y < c.height; ++y)
            for (int x = 0; x < c.width; ++x) {
                std::uint8_t* p = &bytes[y * stride + std::size_t(x) * bpp];
                // The generator wraps modulo 2^32. Its first value is 87628868, whose top byte is
                // 5, so even the 1 x 1 translucent case really has an alpha below 255.
                seed = seed * 1664525 + 1013904223;
                std::uint8_t const a = c.translucent ? std::uint8_t(seed >> 24) : 255;
                for (int i = 0; i < bpp; ++i)
                    p[i] = std::uint8_t((x + 3 * y + 50 * i + (seed >> (8 + i * 3) & 7)) & 0xff);
                // Premultiplied colour may not exceed its alpha: 200 at alpha 128 becomes 200 *
                // 128 / 255 = 100.
                if (c.layout == PixelLayout::BGRAPremultiplied)
                    for (int i = 0; i < 3; ++i)
                        p[i] = std::uint8_t(p[i] * a / 255);
                // RGB has only three bytes a pixel, so writing p[3] there would hit the next
                // pixel, or run past the row.
                if (graphics::hasAlpha(c.layout))
                    p[3] = a;
            }
        auto image = Image::copy(bytes.data(), c.width, c.height, stride, c.layout);
        ASSERT_TRUE(image);
        auto encoded = PngCodec::encode(*image, graphics::PngCompression::Fast);
        ASSERT_TRUE(encoded.has_value()) << encoded.error().message;
        auto const& png = encoded.value();
        ASSERT_TRUE(PngCodec::looksLikePng(png));

        auto const chunks = chunksOf(png);
        // IHDR, at least one IDAT and IEND. Stopping here also keeps front() and back() from being
        // called on an empty list.
        ASSERT_GE(chunks.size(), 3u);
        EXPECT_EQ(chunks.front().type, "IHDR");
        EXPECT_EQ(chunks.back().type, "IEND");
        EXPECT_EQ(chunks.back().data.size(), 0u);
        std::vector<std::uint8_t> stream;
        int idats = 0;
        // Counts the signature and then each whole chunk. Equality with the file size below proves
        // that chunksOf stopped at the true end, with nothing behind IEND.
        std::size_t end = 8;
        for (auto const& chunk : chunks) {
            EXPECT_TRUE(chunk.crcGood) << chunk.type;
            end += 12 + chunk.data.size();
            if (chunk.type == "IDAT") {
                ++idats;
                // The data of all IDATs is joined in file order, since only together do they form
                // a zlib stream.
                stream.insert(stream.end(), chunk.data.begin(), chunk.data.end());
            }
        }
        EXPECT_EQ(end, png.size());
        // Inside the IHDR data the colour type is at index 9, after width, height and bit depth.
        EXPECT_EQ(chunks.front().data[9], c.translucent ? 6 : 2);
        int const channels = c.translucent ? 4 : 3;
        // The 641 x 977 pictures (1.88 MB as RGB) and the 333 x 1601 one (1.6 MB) pass this size;
        // 3001 x 43 has 387 kB and may be one band.
        if (severalThreads && std::size_t(c.width) * 3 * c.height > 1'000'000) {
            EXPECT_GT(idats, 1);
        }

        // zlib checks the stream's Adler-32 itself.
        std::size_t const lineBytes = 1 + std::size_t(c.width) * channels;
        // The spare byte lets a stream that is one byte too long unpack, so that the length check
        // shows it instead of a plain buffer error.
        std::vector<std::uint8_t> raw(lineBytes * c.height + 1);
        uLongf rawLength = raw.size();
        // Z_OK needs a complete stream with its end marker, so bands that were joined wrongly fail
        // here.
        ASSERT_EQ(uncompress(raw.data(), &rawLength, stream.data(), uLong(stream.size())), Z_OK);
        EXPECT_EQ(rawLength, lineBytes * c.height);

        auto decoded = PngCodec::decode(png);
        ASSERT_TRUE(decoded.has_value()) << decoded.error().message;
        auto const& d = *decoded.value();
        ASSERT_EQ(d.width(), c.width);
        ASSERT_EQ(d.height(), c.height);
        // What the default writer gives is the reference: both store the same straight values.
        auto reference = PngCodec::decode(PngCodec::encode(*image).value());
        ASSERT_TRUE(reference.has_value());
        auto const& r = *reference.value();
        ASSERT_EQ(r.layout(), d.layout());
        // Only the first four differing bytes are reported and the rows stop at the fifth; a
        // broken picture would otherwise print millions of lines.
        int mismatches = 0;
        for (int y = 0; y < c.height && mismatches < 5; ++y)
            for (int i = 0; i < c.width * 4; ++i)
                if (d.bytes()[y * d.bytesPerRow() + i] != r.bytes()[y * r.bytesPerRow() + i] && ++mismatches < 5) {
                    ADD_FAILURE() << "row " << y << " byte " << i;
                }
    }
}
