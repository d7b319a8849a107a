// Previews made from the encoded original through a reduced decode against those made from the
// whole decoded picture (same sizes, within 40 dB), previews made again from a stored original,
// and the upright rewrite refusing an original that does not decode.
#include "core/X.h"

#include <cmath>
#include <map>
#include <random>

#include <gtest/gtest.h>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "platform/foundation/Files.h"
#include "platform/foundation/Log.h"
#include "platform/graphics/PngCodec.h"
#include "tests/core/StoreFixtures.h"

namespace {

using foundation::Bytes;
using foundation::Value;
using geometry::Size;
using testing_support::store::jpegSize;
using testing_support::store::makeJpeg;

using PreviewScalingTest = testing_support::store::StoreTest;

// A photograph-like picture: detail at every scale with less energy the finer it is (octaves of
// smooth noise, as natural scenes have), a few hard-edged shapes and a little sensor noise.
Bytes photographLikeJpeg(int width, int height, int exifOrientation = 1)
{
    // Both generators have fixed seeds, here and for the noise below, so one size gives the same
    // picture on each run and the decibel figures don't drift.
    std::mt19937 random(7);
    cv::Mat field(height, width, CV_32F, cv::Scalar(0));
    for (int period = 1024; period >= 2; period /= 2) {
        std::uniform_real_distribution<float> value(-1.f, 1.f);
        // Two extra cells keep the enlarged grid larger than the picture, so the crop below stays
        // inside it: 3264 wide at period 1024 gives 3 + 2 = 5 columns, enlarged to 5120 pixels.
        cv::Mat grid(height / period + 2, width / period + 2, CV_32F);
        for (int j = 0; j < grid.rows; ++j)
            for (int i = 0; i < grid.cols; ++i)
                grid.at<float>(j, i) = value(random);
        cv::Mat octave;
        cv::resize(grid, octave, { grid.cols * period, grid.rows * period }, 0, 0, cv::INTER_CUBIC);
        // The weight falls with the period: 40 levels at 1024, but only about 6 at period 2, since
        // (2 / 1024) to the power 0.3 is about 0.15.
        field += octave(cv::Rect(0, 0, width, height)) * (40.0 * std::pow(double(period) / 1024.0, 0.3));
    }
    cv::Mat noise(height, width, CV_32FC3);
    cv::RNG(7).fill(noise, cv::RNG::NORMAL, 0, 2);
    std::vector<std::uint8_t> bgrx(std::size_t(width) * std::size_t(height) * 4);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            float v = 120.f + field.at<float>(y, x);
            // A dark disc and a bright bar with hard edges.
            float const dx = float(x - width / 3), dy = float(y - height / 2);
            // The radius is a quarter of the height, compared as squares to avoid a root: 612
            // pixels for a height of 2448.
            if (dx * dx + dy * dy < float(height * height) / 16.f)
                v -= 50.f;
            if (x > width * 2 / 3 && x < width * 2 / 3 + width / 20)
                v += 60.f;
            auto* p = &bgrx[(std::size_t(y) * std::size_t(width) + std::size_t(x)) * 4];
            // Adding 0.5 rounds to the nearest level. The clamp has to come before the cast,
            // because converting an out-of-range float to a byte is undefined.
            auto clamp = [](float c) { return std::uint8_t(std::clamp(c + 0.5f, 0.f, 255.f)); };
            auto const& n = noise.at<cv::Vec3f>(y, x);
            // The three channels get different gains and their own noise, so the picture has
            // colour and a mix-up of channels would show in the comparison.
            p[0] = clamp(v * 0.8f + n[0]);
            p[1] = clamp(v + n[1]);
            p[2] = clamp(v * 1.1f + 10.f + n[2]);
            p[3] = 255;
        }
    // The pixels are not turned here, the orientation only goes along with them. The buffer is
    // moved away, so bgrx must not be used afterwards.
    auto image = graphics::Image::adopt(std::move(bgrx), width, height, std::size_t(width) * 4, graphics::PixelLayout::BGRX, 1,
        graphics::orientationFromExif(exifOrientation));
    return graphics::JpegCodec::encode(*image, 0.9).value();
}

// Peak signal to noise ratio of two pictures of one size over R, G and B.
double psnr(graphics::Image const& a, graphics::Image const& b)
{
    // An ASSERT can't be used in a function that returns a value, so a size mismatch is recorded
    // and the code runs on to the guard below.
    EXPECT_EQ(a.width(), b.width());
    EXPECT_EQ(a.height(), b.height());
    // Both pictures are read out in one layout with tightly packed rows, so the same index means
    // the same pixel and channel in each.
    auto rgbx = [](graphics::Image const& image) {
        std::vector<std::uint8_t> out(std::size_t(image.width()) * std::size_t(image.height()) * 4);
        image.readPixels(
            { out.data(), image.width(), image.height(), std::size_t(image.width()) * 4, graphics::PixelLayout::RGBX });
        return out;
    };
    auto const pa = rgbx(a), pb = rgbx(b);
    // Returning 0 keeps the loop from reading past the shorter buffer, and it also fails the
    // callers' bound of 40.
    if (pa.size() != pb.size() || pa.empty())
        return 0;
    double sum = 0;
    std::size_t n = 0;
    for (std::size_t i = 0; i < pa.size(); ++i) {
        // The fourth byte is padding. Counting it would add zero differences and make the result
        // look better than it is.
        if (i % 4 == 3)
            continue;
        double const d = double(pa[i]) - double(pb[i]);
        sum += d * d;
        ++n;
    }
    double const mse = sum / double(n);
    // Equal pictures would divide by zero, so they get 99. The bound of 40 dB used below means a
    // mean squared error of about 6.5, or roughly 2.5 levels per channel.
    return mse == 0 ? 99 : 10 * std::log10(255.0 * 255.0 / mse);
}

char const* const kItems[] = { "preview.jpg", "small_preview.jpg", "square.jpg", "small_square.jpg" };

TEST_F(PreviewScalingTest, ReducedDecodeGivesPreviewsWithin40DecibelsOfTheFullPicturePath)
{
    const struct {
        int width, height, exif;
        bool retina; // 960 pixels (a decode at 1/2) or 480 (at 1/4)
    } kCases[] = {
        { 3264, 2448, 1, true }, { 3264, 2448, 1, false }, { 3264, 2448, 6, true }, // stored sideways
    };
    int n = 0;
    for (auto const& c : kCases) {
        auto store = makeX(c.retina);
        // The key is the orientation alone, which works because the cases share one size. A case
        // with another size would be given the wrong picture unless the key also held the size.
        static std::map<int, Bytes> made; // one picture per orientation
        if (!made.contains(c.exif))
            made[c.exif] = photographLikeJpeg(c.width, c.height, c.exif);
        auto const& bytes = made[c.exif];
        // Each case takes two fresh names, IMG_1 and IMG_2, then IMG_3 and IMG_4, so no comparison
        // can read items left by an earlier case.
        std::string const full = "IMG_" + std::to_string(++n) + ".jpg", reduced = "IMG_" + std::to_string(++n) + ".jpg";
        store->generateThumbnailsAndPreviews(graphics::Image::fromData(bytes).value(), full, "Main folder");
        store->generateThumbnailsAndPreviewsFromData(bytes, reduced, "Main folder");
        for (auto const* item : kItems) {
            std::string const what = std::to_string(c.width) + "x" + std::to_string(c.height) + " exif " + std::to_string(c.exif)
                + (c.retina ? " retina " : " ") + item;
            auto a = graphics::Image::fromFile(inCaches(full, item));
            auto b = graphics::Image::fromFile(inCaches(reduced, item));
            // This ends the test before value() is called on a missing item.
            ASSERT_TRUE(a.has_value() && b.has_value()) << what;
            double const db = psnr(*a.value(), *b.value());
            EXPECT_GE(db, 40) << what;
        }
        // cv::resize works on the rows as stored and knows nothing of orientation, so only the
        // upright picture can be compared this way.
        if (c.exif != 1)
            continue;
        // And the preview against the plain pipeline: the whole picture area-averaged in one step.
        auto whole = graphics::JpegCodec::decode(bytes).value();
        // The size is taken from the preview itself, so this part checks the pixels only; the
        // sizes have their own test.
        auto const expected = testing_support::store::jpegSize(inCaches(reduced, "preview.jpg"));
        int const pw = int(expected.width), ph = int(expected.height);
        std::vector<std::uint8_t> plain(std::size_t(pw) * std::size_t(ph) * 4);
        // The Mat wraps the memory of plain. Its size and type already match what cv::resize
        // needs, so the result is written there and not into a new buffer.
        cv::Mat target(ph, pw, CV_8UC4, plain.data());
        cv::resize(
            cv::Mat(whole->height(), whole->width(), CV_8UC4, const_cast<std::uint8_t*>(whole->bytes()), whole->bytesPerRow()),
            target, { pw, ph }, 0, 0, cv::INTER_AREA);
        auto plainPreview = graphics::Image::adopt(std::move(plain), pw, ph, std::size_t(pw) * 4, graphics::PixelLayout::BGRX);
        // The reference goes through JPEG as well, so that it carries compression loss just as the
        // stored preview does.
        auto plainJpeg = graphics::JpegCodec::decode(graphics::JpegCodec::encode(*plainPreview, 0.8).value()).value();
        auto ours = graphics::Image::fromFile(inCaches(reduced, "preview.jpg")).value();
        EXPECT_GE(psnr(*plainJpeg, *ours), 40) << (c.retina ? "retina" : "") << " against the plain pipeline";
    }
}

TEST_F(PreviewScalingTest, PreviewsFromTheEncodedOriginalKeepTheSizes)
{
    // Expected sizes are those after turning: 3264x2448 with exif 6 gives 720x960. Small originals
    // are not enlarged, so 640x480 stays so on retina, while the squares keep their full size even
    // then. A side never drops to zero: 2000x4 scaled to 480 wide would be 0.96 high and becomes
    // 1.
    const struct {
        int width, height, exif;
        bool retina;
        Size preview, smallPreview, square, smallSquare;
    } kCases[] = {
        { 2448, 3264, 1, true, { 720, 960 }, { 150, 200 }, { 200, 200 }, { 150, 150 } },
        { 3264, 2448, 6, true, { 720, 960 }, { 150, 200 }, { 200, 200 }, { 150, 150 } },
        { 3264, 2448, 1, true, { 960, 720 }, { 200, 150 }, { 200, 200 }, { 150, 150 } },
        { 3264, 2448, 1, false, { 480, 360 }, { 100, 75 }, { 100, 100 }, { 75, 75 } },
        { 640, 480, 1, false, { 480, 360 }, { 100, 75 }, { 100, 100 }, { 75, 75 } },
        { 640, 480, 1, true, { 640, 480 }, { 200, 150 }, { 200, 200 }, { 150, 150 } },
        { 480, 480, 1, false, { 480, 480 }, { 100, 100 }, { 100, 100 }, { 75, 75 } },
        { 300, 200, 8, true, { 200, 300 }, { 133, 200 }, { 200, 200 }, { 150, 150 } },
        { 2000, 4, 1, false, { 480, 1 }, { 100, 1 }, { 100, 100 }, { 75, 75 } },
    };
    int n = 0;
    for (auto const& c : kCases) {
        auto store = makeX(c.retina);
        auto name = "IMG_" + std::to_string(++n) + ".jpg";
        store->generateThumbnailsAndPreviewsFromData(makeJpeg(c.width, c.height, c.exif), name, "Main folder");
        std::string const what = std::to_string(c.width) + "x" + std::to_string(c.height) + " exif " + std::to_string(c.exif);
        EXPECT_EQ(jpegSize(inCaches(name, "preview.jpg")), c.preview) << what;
        EXPECT_EQ(jpegSize(inCaches(name, "small_preview.jpg")), c.smallPreview) << what;
        EXPECT_EQ(jpegSize(inCaches(name, "square.jpg")), c.square) << what;
        EXPECT_EQ(jpegSize(inCaches(name, "small_square.jpg")), c.smallSquare) << what;
        ASSERT_NE(store->getLastThumbnail(), nullptr) << what;
    }
}

TEST_F(PreviewScalingTest, PngAndUnreadableOriginals)
{
    // A PNG is decoded whole; bytes that are no picture make nothing and say why.
    std::uint8_t const pixels[] = { 10, 200, 30, 255 };
    auto png = graphics::PngCodec::encode(*graphics::Image::copy(pixels, 1, 1, 4, graphics::PixelLayout::RGBX)).value();
    x->generateThumbnailsAndPreviewsFromData(png, "IMG_1.jpg", "Main folder");
    EXPECT_EQ(jpegSize(inCaches("IMG_1.jpg", "preview.jpg")), (Size { 1, 1 }));

    foundation::LogCapture log;
    auto truncated = makeJpeg(64, 64);
    // The first half still begins like a JPEG, so this input fails later than the three loose
    // bytes or the empty one.
    truncated.resize(truncated.size() / 2);
    for (auto const& bytes : { truncated, Bytes { 1, 2, 3 }, Bytes {} }) {
        x->generateThumbnailsAndPreviewsFromData(bytes, "IMG_2.jpg", "Main folder");
        EXPECT_FALSE(exists(inCaches("IMG_2.jpg", "preview.jpg")));
    }
    // Checked once after the loop, so it holds if at least one of the three failures was logged
    // with the name.
    EXPECT_TRUE(log.contains("IMG_2.jpg"));
    // The state is asked of the class, not of one store, and must be cleared on the failing paths
    // too.
    EXPECT_FALSE(core::X::isGeneratingPreviews());
}

TEST_F(PreviewScalingTest, MissingItemsAreMadeAgainFromTheStoredOriginal)
{
    auto folder = makeFolder("Main folder");
    makeRecord("IMG_1.jpg", folder);
    // Only the original is written and no cached items, so the preview asked for next has to be
    // made from it.
    writeBytes(inDocuments("Main folder", "IMG_1.jpg"), makeJpeg(3264, 2448));
    auto preview = x->getPreview("IMG_1.jpg");
    ASSERT_NE(preview, nullptr);
    EXPECT_EQ(preview->width(), 960);
    // Asking for the preview alone has also made the other items.
    EXPECT_EQ(jpegSize(inCaches("IMG_1.jpg", "small_square.jpg")), (Size { 150, 150 }));
    // With just this item gone, the next call can't load it from the cache and must make it again.
    ASSERT_TRUE(foundation::removeItem(inCaches("IMG_1.jpg", "square.jpg")).has_value());
    auto square = x->getPreviewItem("IMG_1.jpg", "square.jpg");
    ASSERT_NE(square, nullptr);
    EXPECT_EQ(square->width(), 200);
    // No original: nothing.
    makeRecord("IMG_2.jpg", folder);
    EXPECT_EQ(x->getPreview("IMG_2.jpg"), nullptr);
}

// Stray bytes (a warning) then a scan naming an undefined Huffman table (fatal): the decoder once
// gave back a black picture for it, which the rewrite stored over the original.
TEST_F(PreviewScalingTest, UprightRewriteLeavesAnOriginalThatDoesNotDecode)
{
    auto folder = makeFolder("Main folder");
    auto image = makeRecord("IMG_1.jpg", folder);
    image->setImgPosition(1);
    // The record holds the upright size, 48x64, while the JPEG below is stored as 64x48 with exif
    // 6.
    image->setImgWidth(48);
    image->setImgHeight(64);
    image->save();
    auto good = makeJpeg(64, 48, 6);
    // Starts after the two-byte start marker and looks for FF DA, the start of scan.
    std::size_t sos = 2;
    while (sos + 1 < good.size() && !(good[sos] == 0xFF && good[sos + 1] == 0xDA))
        ++sos;
    // If no marker is found the search stops at the last byte, and this check fails before
    // anything is patched.
    ASSERT_LT(sos + 7, good.size());
    Bytes bad(good.begin(), good.begin() + long(sos));
    bad.insert(bad.end(), { 0x12, 0x34, 0x56 });
    bad.insert(bad.end(), good.begin() + long(sos), good.end());
    // The 3 skips the stray bytes. From the marker, offset 6 is the first component's table byte,
    // after marker (2), length (2), component count (1) and component id (1). 0x33 picks table 3
    // for both DC and AC.
    bad[sos + 3 + 6] = 0x33;
    auto path = inDocuments("Main folder", "IMG_1.jpg");
    writeBytes(path, bad);

    foundation::LogCapture log;
    x->fixOriginalImageOrientation(*image);
    // The file must be the same byte for byte, and the record must not be marked as fixed either.
    EXPECT_EQ(foundation::readFile(path).value(), bad);
    EXPECT_EQ(image->imgFixedOrientation(), 0);
    EXPECT_TRUE(log.contains("IMG_1.jpg"));
}

} // namespace
