// Images: point size by orientation and scale, pixel facts, shared and copied bytes, the layout
// passes, decoding from files and bundle lookup.
#include "platform/graphics/Image.h"

#include <cstdint>
#include <cstdlib>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include <cairo.h>

#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <unistd.h>

#include "platform/foundation/Files.h"
#include "platform/foundation/Log.h"
#include "platform/graphics/GraphicsContext.h"
#include "platform/graphics/JpegCodec.h"
#include "platform/graphics/PngCodec.h"
#include "tests/support/TestSupport.h"

using geometry::Size;
using graphics::Image;
using graphics::ImageOrientation;
using graphics::PixelLayout;

TEST(ImageTest, SizeIsOrientedAndDividedByTheScale)
{
    // The four quarter-turned orientations, Left, Right and their mirrored forms, swap the stored
    // 40 x 30 before the scale divides it. Right at scale 2 goes from 40 x 30 to 30 x 40 and then
    // to 15 x 20, while UpMirrored at 2 keeps its sides and gives 20 x 15.
    const struct {
        ImageOrientation orientation;
        double scale;
        Size size;
    } kCases[] = {
        { ImageOrientation::Up, 1, { 40, 30 } },
        { ImageOrientation::Down, 1, { 40, 30 } },
        { ImageOrientation::Left, 1, { 30, 40 } },
        { ImageOrientation::Right, 2, { 15, 20 } },
        { ImageOrientation::UpMirrored, 2, { 20, 15 } },
        { ImageOrientation::DownMirrored, 1, { 40, 30 } },
        { ImageOrientation::LeftMirrored, 1, { 30, 40 } },
        { ImageOrientation::RightMirrored, 1, { 30, 40 } },
    };
    // One buffer serves every case: 30 rows of 160 bytes, which is 40 pixels of 4 bytes. The
    // pictures are wrapped with a null owner, so the vector has to outlive them.
    std::vector<std::uint8_t> pixels(40 * 30 * 4);
    for (auto const& c : kCases) {
        auto image = Image::wrap(nullptr, pixels.data(), 40, 30, 160, PixelLayout::RGBX, c.scale, c.orientation);
        EXPECT_EQ(image->size(), c.size) << int(c.orientation);
        EXPECT_EQ(image->width(), 40) << "pixel facts report the stored pixels";
        EXPECT_EQ(image->height(), 30);
    }
}

TEST(ImageTest, ExifOrientationsMapToTheEightOrientations)
{
    // The index is the numeric value of the orientation and the entry is its EXIF number, so
    // ImageOrientation(3) must map to 6 and back. Reordering the enum breaks this table.
    int const kExif[] = { 1, 3, 8, 6, 2, 4, 5, 7 };
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(graphics::orientationFromExif(kExif[i]), ImageOrientation(i)) << kExif[i];
        EXPECT_EQ(graphics::exifFromOrientation(ImageOrientation(i)), kExif[i]);
    }
    // EXIF numbers run from 1 to 8. The neighbours on either side, 0 and 9, fall back to Up
    // instead of becoming an enum value that does not exist.
    EXPECT_EQ(graphics::orientationFromExif(0), ImageOrientation::Up);
    EXPECT_EQ(graphics::orientationFromExif(9), ImageOrientation::Up);
}

TEST(ImageTest, PixelFactsFollowTheLayout)
{
    using graphics::AlphaInfo;
    using graphics::ByteOrder;
    using graphics::ColorSpace;
    // The BGR layouts count as alpha first because the facts describe a 32-bit word: the bytes B,
    // G, R, A read as a little-endian word put alpha in the top byte, hence First together with
    // Little32.
    const struct {
        PixelLayout layout;
        int bitsPerPixel;
        ColorSpace space;
        AlphaInfo alpha;
        ByteOrder order;
    } kCases[] = {
        { PixelLayout::RGBAPremultiplied, 32, ColorSpace::RGB, AlphaInfo::PremultipliedLast, ByteOrder::Default },
        { PixelLayout::RGBX, 32, ColorSpace::RGB, AlphaInfo::NoneSkipLast, ByteOrder::Default },
        { PixelLayout::BGRAPremultiplied, 32, ColorSpace::RGB, AlphaInfo::PremultipliedFirst, ByteOrder::Little32 },
        { PixelLayout::BGRX, 32, ColorSpace::RGB, AlphaInfo::NoneSkipFirst, ByteOrder::Little32 },
        { PixelLayout::RGBAStraight, 32, ColorSpace::RGB, AlphaInfo::Last, ByteOrder::Default },
        { PixelLayout::RGB, 24, ColorSpace::RGB, AlphaInfo::None, ByteOrder::Default },
        { PixelLayout::Gray, 8, ColorSpace::Gray, AlphaInfo::None, ByteOrder::Default },
    };
    std::vector<std::uint8_t> pixels(3 * 100);
    for (auto const& c : kCases) {
        // Three pixels need at most 12 bytes, so a stride of 100 shows that bytesPerRow reports
        // the stride it was given and not one worked out from the width.
        auto image = Image::wrap(nullptr, pixels.data(), 3, 2, 100, c.layout);
        EXPECT_EQ(image->bitsPerComponent(), 8);
        EXPECT_EQ(image->bitsPerPixel(), c.bitsPerPixel) << int(c.layout);
        EXPECT_EQ(image->bytesPerRow(), 100u);
        EXPECT_EQ(image->colorSpace(), c.space) << int(c.layout);
        EXPECT_EQ(image->alphaInfo(), c.alpha) << int(c.layout);
        EXPECT_EQ(image->byteOrder(), c.order) << int(c.layout);
    }
}

TEST(ImageTest, ByteLayoutsRoundTripThroughTheNativeForm)
{
    // Two pixels per layout, the second half transparent where there is alpha (colour <= alpha).
    const struct {
        PixelLayout layout;
        std::vector<std::uint8_t> bytes;
        // Largest allowed difference per byte after the way there and back. Straight alpha needs 1
        // because premultiplying rounds: 200 at alpha 128 is stored as 100, and 100 * 255 / 128 is
        // 199.2, which no longer gives 200.
        int tolerance;
    } kCases[] = {
        { PixelLayout::RGBAPremultiplied, { 200, 100, 50, 255, 60, 30, 10, 128 }, 0 },
        { PixelLayout::BGRAPremultiplied, { 50, 100, 200, 255, 10, 30, 60, 128 }, 0 },
        { PixelLayout::RGBX, { 1, 2, 3, 255, 250, 128, 0, 255 }, 0 },
        { PixelLayout::BGRX, { 3, 2, 1, 255, 0, 128, 250, 255 }, 0 },
        { PixelLayout::RGBAStraight, { 200, 100, 50, 255, 200, 100, 50, 128 }, 1 },
        { PixelLayout::RGB, { 9, 99, 199, 255, 0, 7 }, 0 },
        { PixelLayout::Gray, { 0, 173 }, 0 },
    };
    for (auto const& c : kCases) {
        // Both buffers start as 0x5A, a value no case expects, so a byte the conversion forgets to
        // write shows up as a mismatch. That includes the unused fourth byte of RGBX and BGRX,
        // which must come back as 255.
        std::vector<std::uint8_t> native(8, 0x5A), back(c.bytes.size(), 0x5A);
        // Each case is a single row, so its whole byte count is the stride: 8 for the four-byte
        // layouts, 6 for RGB and 2 for Gray.
        std::size_t const stride = c.bytes.size();
        graphics::convertPixels({ c.bytes.data(), 2, 1, stride, c.layout },
            { native.data(), 2, 1, 8, PixelLayout::BGRAPremultiplied });
        graphics::convertPixels({ native.data(), 2, 1, 8, PixelLayout::BGRAPremultiplied },
            { back.data(), 2, 1, stride, c.layout });
        for (std::size_t i = 0; i < back.size(); ++i)
            EXPECT_NEAR(back[i], c.bytes[i], c.tolerance) << int(c.layout) << " byte " << i;
    }
    // RGBA straight premultiplies on the way in: 200 at alpha 128 is 100.
    std::uint8_t const straight[] = { 200, 100, 50, 128 };
    std::uint8_t native[4] = {};
    graphics::rowToNative(straight, PixelLayout::RGBAStraight, native, 1);
    // The native bytes are in the order B, G, R, A, so index 2 is red.
    EXPECT_EQ(native[2], 100);
    EXPECT_EQ(native[3], 128);
}

TEST(ImageTest, WrappedBytesStayLiveAndCopiesDoNot)
{
    std::vector<std::uint8_t> bytes = { 255, 0, 0, 255 }; // one red RGBX pixel
    auto shared = Image::wrap(nullptr, bytes.data(), 1, 1, 4, PixelLayout::RGBX);
    auto copied = Image::copy(bytes.data(), 1, 1, 4, PixelLayout::RGBX);
    // The new list is as long as the old one, so the vector keeps its storage and the pointer
    // inside the wrapped picture stays valid. A longer list could move the bytes and leave that
    // pointer dangling.
    bytes = { 0, 0, 255, 255 }; // now blue, written after the pictures were made
    // Draws the picture into a fresh one-pixel RGBX bitmap and returns the first byte, its red:
    // 255 for the old red pixel, 0 for the blue one. Drawing, rather than reading bytes(), also
    // covers the path through the context.
    auto drawnRed = [](Image const& image) {
        auto context = MUST(graphics::GraphicsContext::createBitmap(nullptr, 1, 1, 0, PixelLayout::RGBX));
        context->drawImage(image, { 0, 0, 1, 1 });
        return context->data()[0];
    };
    EXPECT_EQ(drawnRed(*shared), 0) << "a picture over the caller's bytes shows their current value";
    EXPECT_EQ(drawnRed(*copied), 255);
}

TEST(ImageTest, OwnerKeepsSharedBytesAlive)
{
    std::shared_ptr<Image> image;
    {
        // The local pointer to the buffer goes away with this block. After it the owner handed to
        // wrap is what keeps the vector alive, and without it the read below would touch freed
        // memory.
        auto buffer = std::make_shared<std::vector<std::uint8_t>>(std::vector<std::uint8_t> { 7, 8, 9, 255 });
        image = Image::wrap(buffer, buffer->data(), 1, 1, 4, PixelLayout::RGBX);
    }
    EXPECT_EQ(image->bytes()[1], 8);
}

TEST(ImageTest, GeometryTheBytesCannotHoldGivesNoPicture)
{
    // Each would read past its buffer (or ask for more memory than exists) when drawn or copied.
    std::vector<std::uint8_t> bytes(8 * 4 * 4, 77);
    // A row needs width times bytes per pixel: 8 RGBX pixels take 32 bytes, so 31 is refused, and
    // 8 RGB pixels take 24, so 23 is refused. A longer stride is just padding, and a picture of no
    // pixels is valid.
    const struct {
        char const* name;
        int width, height;
        std::size_t stride;
        PixelLayout layout;
        bool made;
    } kCases[] = {
        { "fits", 8, 4, 32, PixelLayout::RGBX, true },
        { "padded rows", 4, 4, 32, PixelLayout::RGBX, true },
        { "grey rows", 8, 4, 8, PixelLayout::Gray, true },
        { "empty", 0, 0, 0, PixelLayout::RGBX, true },
        { "stride one byte short", 8, 4, 31, PixelLayout::RGBX, false },
        { "RGB stride short", 8, 4, 23, PixelLayout::RGB, false },
        { "negative width", -8, 4, 32, PixelLayout::RGBX, false },
        { "negative height", 8, -4, 32, PixelLayout::RGBX, false },
        { "stride times height overflows", 8, 4, SIZE_MAX / 2, PixelLayout::RGBX, false },
    };
    // The three ways to make a picture must agree on every case. wrap and copy get a bare pointer
    // and cannot know how long the buffer is, so these cases turn on the geometry alone.
    for (auto const& c : kCases) {
        EXPECT_EQ(Image::wrap(nullptr, bytes.data(), c.width, c.height, c.stride, c.layout) != nullptr, c.made) << c.name;
        EXPECT_EQ(Image::copy(bytes.data(), c.width, c.height, c.stride, c.layout) != nullptr, c.made) << c.name;
        EXPECT_EQ(Image::adopt(bytes, c.width, c.height, c.stride, c.layout) != nullptr, c.made) << c.name;
    }
    // adopt knows its buffer: rows beyond it are refused as well.
    EXPECT_EQ(Image::adopt(bytes, 8, 5, 32, PixelLayout::RGBX), nullptr) << "a fifth row past the buffer";
    EXPECT_NE(Image::adopt(std::vector<std::uint8_t>(32 * 3 + 8 * 4), 8, 4, 32, PixelLayout::RGBX), nullptr)
        << "the last row needs only its own pixels";
}

TEST(ImageTest, PictureCairoCannotHoldHasNoSurfaceAndDrawsNothing)
{
    // Wider than cairo's largest surface: callers get null rather than a surface in error.
    int const width = 40000;
    // The single row really holds its 160000 bytes, so wrap accepts the picture and the refusal
    // can come only from the surface limit.
    std::vector<std::uint8_t> bytes(std::size_t(width) * 4, 255);
    auto image = Image::wrap(nullptr, bytes.data(), width, 1, bytes.size(), PixelLayout::RGBX);
    ASSERT_TRUE(image);
    cairo_surface_t* surface = image->makeCairoSurface();
    EXPECT_EQ(surface, nullptr);
    // The caller owns a surface it is given, so one that appears against the expectation is still
    // released.
    if (surface)
        cairo_surface_destroy(surface);
    auto context = MUST(graphics::GraphicsContext::createBitmap(nullptr, 2, 2, 0, PixelLayout::RGBX));
    context->drawImage(*image, { 0, 0, 2, 2 });
    // The source is all 255, so anything drawn would change this byte from the 0 of a new bitmap.
    EXPECT_EQ(context->data()[0], 0);
    EXPECT_FALSE(graphics::PngCodec::encode(*image).has_value());
}

// Base for the tests that need real files. The home it inherits supplies the folders they write
// into.
class ImageFileTest : public testing_support::AppTest { };

TEST_F(ImageFileTest, FromFileKeepsTheExifOrientationAndRefusesBadFiles)
{
    std::vector<std::uint8_t> rgb(24 * 16 * 3, 90);
    // Stored as 24 x 16 and turned by Right, so its point size is 16 x 24. The JPEG below has to
    // bring back both the turn and that size.
    auto source = Image::adopt(rgb, 24, 16, 72, PixelLayout::RGB, 1, ImageOrientation::Right);
    std::string const jpeg = foundation::joinPath(home.documents(), "shot.jpg");
    MUST(foundation::writeFile(jpeg, MUST(graphics::JpegCodec::encode(*source, 0.8))));
    auto image = Image::fromFile(jpeg);
    ASSERT_TRUE(image.has_value()) << image.error().message;
    EXPECT_EQ(image.value()->imageOrientation(), ImageOrientation::Right);
    EXPECT_EQ(image.value()->size(), (Size { 16, 24 }));

    std::string const png = foundation::joinPath(home.documents(), "icon.png");
    MUST(foundation::writeFile(png, MUST(graphics::PngCodec::encode(*source))));
    auto icon = Image::fromFile(png, 2);
    ASSERT_TRUE(icon.has_value());
    // The PNG comes back unturned even though its source was Right: 24 x 16 at scale 2 is 12 x 8,
    // where a kept turn would give 8 x 12.
    EXPECT_EQ(icon.value()->size(), (Size { 12, 8 }));

    std::string const empty = foundation::joinPath(home.documents(), "empty.jpg");
    MUST(foundation::writeFile(empty, std::string_view {}));
    const struct {
        char const* name;
        std::string path;
    } kBad[] = {
        { "zero bytes", empty },
        { "missing", foundation::joinPath(home.documents(), "none.jpg") },
    };
    for (auto const& c : kBad)
        EXPECT_FALSE(Image::fromFile(c.path).has_value()) << c.name;
}

TEST_F(ImageFileTest, NamedTakesTheDoubleScaleVersionAndLogsAMissingNameOnce)
{
    std::string const bundle = foundation::joinPath(home.path(), "bundle");
    MUST(foundation::createDirectory(bundle));
    std::vector<std::uint8_t> pixels(8 * 8 * 4, 200);
    auto write = [&](char const* name, int side) {
        // The stride follows the side, so the 4 x 4 picture uses the first 64 bytes of the shared
        // buffer and the 8 x 8 one all 256.
        auto image = Image::copy(pixels.data(), side, side, std::size_t(side) * 4, PixelLayout::RGBX);
        MUST(foundation::writeFile(foundation::joinPath(bundle, name), MUST(graphics::PngCodec::encode(*image))));
    };
    write("TestKnob.png", 4);
    write("TestKnob@2x.png", 8);
    write("TestPlain.png", 4);
    char const* previous = std::getenv("QUILLO_RESOURCES");
    // The value is copied before setenv, which may invalidate the pointer getenv returned. From
    // then on the pointer only tells whether the variable was set at all.
    std::string const saved = previous ? previous : "";
    setenv("QUILLO_RESOURCES", bundle.c_str(), 1);

    // The point size is 4 x 4 whichever file is chosen: 8 pixels at scale 2 or 4 pixels at scale
    // 1. A name with its extension finds the same files as one without.
    const struct {
        char const* name;
        double screenScale;
        double scale;
        int pixelWidth;
    } kCases[] = {
        { "TestKnob", 2, 2, 8 }, { "TestKnob.png", 2, 2, 8 }, { "TestKnob", 1, 1, 4 },
        { "TestPlain", 2, 1, 4 }, // no @2x file: the plain one at scale 1
    };
    for (auto const& c : kCases) {
        auto image = Image::named(c.name, c.screenScale);
        ASSERT_TRUE(image) << c.name;
        EXPECT_EQ(image->scale(), c.scale) << c.name;
        EXPECT_EQ(image->width(), c.pixelWidth) << c.name;
        EXPECT_EQ(image->size(), (Size { 4, 4 })) << c.name;
    }
    // Comparing shared pointers compares addresses, so a second decode with equal pixels would
    // fail here.
    EXPECT_EQ(Image::named("TestKnob", 2), Image::named("TestKnob", 2)) << "cached";

    // The capture has to start before the first request for the missing name, since that request
    // is the one that logs.
    foundation::LogCapture log;
    EXPECT_EQ(Image::named("TestMissing", 2), nullptr);
    EXPECT_EQ(Image::named("TestMissing", 2), nullptr);
    int mentions = 0;
    for (auto const& line : log.lines())
        mentions += line.find("TestMissing") != std::string::npos;
    EXPECT_EQ(mentions, 1);

    // The environment belongs to the whole process, so it is put back for the tests that follow. A
    // variable that was unset is removed again, not left as an empty string.
    if (previous)
        setenv("QUILLO_RESOURCES", saved.c_str(), 1);
    else
        unsetenv("QUILLO_RESOURCES");
}

// Opens of the files in one folder, counted by name, as inotify reports them.
class OpenCounter {
public:
    // Non-blocking, so that the read loop in counts() ends when the queue is empty instead of
    // waiting for another event.
    explicit OpenCounter(std::string const& folder)
        : m_fd(inotify_init1(IN_CLOEXEC | IN_NONBLOCK))
    {
        // The kernel queues events from this call on, so opens made earlier, such as those that
        // wrote the files, are not counted.
        inotify_add_watch(m_fd, folder.c_str(), IN_OPEN);
    }
    ~OpenCounter() { close(m_fd); }
    // Drains the queued events into m_counts and returns a copy. The numbers are totals since
    // construction, not since the previous call, so a file that is not opened again keeps its
    // count.
    std::map<std::string, int> counts()
    {
        // Events are read in place through a pointer to inotify_event, so the buffer needs that
        // type's alignment.
        alignas(inotify_event) char buffer[4096];
        for (ssize_t n; (n = read(m_fd, buffer, sizeof buffer)) > 0;) {
            for (char* p = buffer; p < buffer + n;) {
                auto* event = reinterpret_cast<inotify_event*>(p);
                // An event about the watched folder itself carries no name and has length 0. Only
                // named entries are counted.
                if (event->len)
                    ++m_counts[event->name];
                // One read can return several records of different sizes. len covers the name with
                // its padding, so header plus len lands on the next record.
                p += sizeof(inotify_event) + event->len;
            }
        }
        return m_counts;
    }

private:
    int m_fd;
    std::map<std::string, int> m_counts;
};

TEST_F(ImageFileTest, PrefetchedPicturesAreDecodedOnceAndKeepTheContract)
{
    std::string const bundle = foundation::joinPath(home.path(), "prefetch-bundle");
    MUST(foundation::createDirectory(bundle));
    // A large noisy picture, so that the asks below most likely come while it decodes.
    constexpr int kSide = 1200;
    std::vector<std::uint8_t> noise(std::size_t(kSide) * kSide * 4);
    std::uint32_t seed = 7;
    // A fixed seed gives the same noise on every run. The 32-bit product wraps, which is well
    // defined for unsigned values, and the top byte is taken because the low bits of such a
    // generator repeat quickly. Noise compresses badly, which keeps the file large.
    for (auto& b : noise)
        b = std::uint8_t((seed = seed * 1664525 + 1013904223) >> 24);
    auto big = Image::copy(noise.data(), kSide, kSide, kSide * 4, PixelLayout::RGBX);
    // The big picture exists only as @2x and the small one only as the plain file, so at screen
    // scale 2 they must come back at scale 2 and scale 1.
    MUST(foundation::writeFile(foundation::joinPath(bundle, "PrefetchBig@2x.png"), MUST(graphics::PngCodec::encode(*big))));
    auto small = Image::copy(noise.data(), 4, 4, 16, PixelLayout::RGBX);
    auto smallPng = MUST(graphics::PngCodec::encode(*small));
    MUST(foundation::writeFile(foundation::joinPath(bundle, "PrefetchSmall.png"), smallPng));
    // A picture cut short: it never decodes.
    smallPng.resize(smallPng.size() / 2);
    MUST(foundation::writeFile(foundation::joinPath(bundle, "PrefetchBroken.png"), smallPng));
    char const* previous = std::getenv("QUILLO_RESOURCES");
    std::string const saved = previous ? previous : "";
    setenv("QUILLO_RESOURCES", bundle.c_str(), 1);

    // Created after the files are written and before the prefetch, so every open it sees comes
    // from looking pictures up.
    OpenCounter opens(bundle);
    // Also in place before the prefetch, so that a failure logged while prefetching is counted
    // along with one logged by a later request.
    foundation::LogCapture log;
    // Spellings with and without the extension are mixed here, and the requests below use the
    // other form too. Both must lead to one cache entry, or the open counts would rise to 2.
    Image::prefetchNamed({ "PrefetchBig", "PrefetchSmall.png", "PrefetchBroken", "PrefetchMissing" }, 2);
    // Asked at once, under either spelling, from two threads: one decode each, one picture.
    std::shared_ptr<Image> fromOther;
    std::thread other([&] { fromOther = Image::named("PrefetchBig.png", 2); });
    auto bigImage = Image::named("PrefetchBig", 2);
    // The join comes before any ASSERT, because leaving the test with a running std::thread would
    // end the process. It also makes the write to fromOther visible before it is compared.
    other.join();
    ASSERT_TRUE(bigImage);
    EXPECT_EQ(bigImage->width(), kSide);
    EXPECT_EQ(bigImage->scale(), 2);
    EXPECT_EQ(fromOther, bigImage);
    EXPECT_EQ(Image::named("PrefetchBig", 2), bigImage);
    auto smallImage = Image::named("PrefetchSmall", 2);
    ASSERT_TRUE(smallImage);
    EXPECT_EQ(smallImage->scale(), 1);
    EXPECT_EQ(Image::named("PrefetchSmall.png", 2), smallImage);
    // A picture that fails stays null and is named in the log once, however it was asked.
    EXPECT_EQ(Image::named("PrefetchBroken", 2), nullptr);
    EXPECT_EQ(Image::named("PrefetchBroken", 2), nullptr);
    EXPECT_EQ(Image::named("PrefetchMissing", 2), nullptr);
    EXPECT_EQ(Image::named("PrefetchMissing", 2), nullptr);
    // Each name has been through one prefetch and two requests by now, yet exactly one line may
    // mention it.
    for (char const* name : { "PrefetchBroken", "PrefetchMissing" }) {
        int mentions = 0;
        for (auto const& line : log.lines())
            mentions += line.find(name) != std::string::npos;
        EXPECT_EQ(mentions, 1) << name;
    }
    auto counts = opens.counts();
    // One prefetch and three requests, one of them from another thread, open the big file a single
    // time. A request that decoded for itself instead of waiting would make this 2.
    EXPECT_EQ(counts["PrefetchBig@2x.png"], 1);
    EXPECT_EQ(counts["PrefetchSmall.png"], 1);
    // A prefetch of what is cached already reads nothing.
    Image::prefetchNamed({ "PrefetchBig", "PrefetchSmall" }, 2);
    EXPECT_EQ(Image::named("PrefetchBig", 2), bigImage);
    // The counts are running totals, so 1 still means the first open. A second prefetch that read
    // the files again would give 2.
    counts = opens.counts();
    EXPECT_EQ(counts["PrefetchBig@2x.png"], 1);
    EXPECT_EQ(counts["PrefetchSmall.png"], 1);

    if (previous)
        setenv("QUILLO_RESOURCES", saved.c_str(), 1);
    else
        unsetenv("QUILLO_RESOURCES");
}
