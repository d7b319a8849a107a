// The photo album: real files under Media/DCIM with their metadata read back, one completion per
// write on the library's thread, forced failures, and the system version's say.
#include "platform/album/AssetsLibrary.h"

#include <cerrno>
#include <future>
#include <thread>

#include <gtest/gtest.h>

#include "platform/foundation/Files.h"
#include "platform/graphics/ImageMetadata.h"
#include "platform/graphics/JpegCodec.h"
#include "platform/graphics/PngCodec.h"
#include "platform/ui/Device.h"
#include "tests/support/MovieFixture.h"
#include "tests/support/TestSupport.h"

using album::AssetsLibrary;
using foundation::Value;
namespace ExifTag = graphics::ExifTag;

namespace {

// What one completion delivered, together with the thread it ran on. The tests expect a URL on
// success and an error on failure.
struct Outcome {
    std::optional<std::string> url;
    std::optional<foundation::Error> error;
    std::thread::id thread;
};

// A completion that fulfils a promise; a second call would throw and fail the test.
struct Waiter {
    // A std::promise cannot be copied, but the completion lambda has to be copyable, so the
    // promise sits behind a shared pointer. The lambda's copy also keeps the promise alive for as
    // long as the library holds the completion. This member must stay above the future, which is
    // initialised from it.
    std::shared_ptr<std::promise<Outcome>> promise = std::make_shared<std::promise<Outcome>>();
    std::future<Outcome> future = promise->get_future();
    AssetsLibrary::Completion completion()
    {
        // The thread id is read inside the callback, so it names the thread that called the
        // completion and not the one that waits for it.
        return [p = promise](std::optional<std::string> url, std::optional<foundation::Error> error) {
            p->set_value({ std::move(url), std::move(error), std::this_thread::get_id() });
        };
    }
    // Blocks until the completion has run; a completion that is not called hangs the test here. A
    // future gives up its value once, so each write needs its own Waiter.
    Outcome get() { return future.get(); }
};

// A flat picture with every byte set to 120, four bytes to a pixel and no padding between rows. A
// 30 by 20 picture takes 2400 bytes with a stride of 120.
std::shared_ptr<graphics::Image> picture(int width, int height)
{
    std::vector<std::uint8_t> rgbx(std::size_t(width * height * 4), 120);
    return graphics::Image::adopt(std::move(rgbx), width, height, std::size_t(width) * 4, graphics::PixelLayout::RGBX);
}

// Finds the saved file by looking the URL up in the album's entries. An unknown URL fails the
// expectation but yields an empty path instead of dereferencing an empty result.
std::string fileOf(std::string const& url)
{
    auto entry = AssetsLibrary::entryForURL(url);
    EXPECT_TRUE(entry) << url;
    return entry ? foundation::joinPath(AssetsLibrary::albumDirectory(), entry->file) : std::string();
}

class AssetsLibraryTest : public testing_support::AppTest {
protected:
    // The device profile is shared by the process. It is captured here, before a test can change
    // it, and the destructor puts it back however the test ended.
    ui::DeviceProfile savedProfile = ui::Device::current().profile();
    ~AssetsLibraryTest() override { ui::Device::current().configure(savedProfile); }
    void systemVersion(char const* version)
    {
        // Starts from the saved profile, not the current one, so repeated calls differ from the
        // original in the version alone.
        auto profile = savedProfile;
        profile.systemVersion = version;
        ui::Device::current().configure(profile);
    }
    AssetsLibrary library;
};

} // namespace

TEST_F(AssetsLibraryTest, PictureWithOrientationBecomesAJpegSayingIt)
{
    Waiter first, second;
    // Both writes are issued before either is waited for. The ids 1 and 2 below show that they are
    // numbered in the order of the calls.
    library.writeImageToSavedPhotosAlbum(picture(30, 20), graphics::ImageOrientation::Right, first.completion());
    library.writeImageToSavedPhotosAlbum(picture(30, 20), graphics::ImageOrientation::Down, second.completion());
    Outcome a = first.get(), b = second.get();
    ASSERT_FALSE(a.error) << a.error->message;
    EXPECT_EQ(*a.url, "assets-library://asset/asset.JPG?id=1&ext=JPG");
    EXPECT_EQ(*b.url, "assets-library://asset/asset.JPG?id=2&ext=JPG");
    // The completion arrives on a thread other than the caller's, so code that touches shared
    // state in it must allow for that.
    EXPECT_NE(a.thread, std::this_thread::get_id());
    auto bytes = *foundation::readFile(fileOf(*a.url));
    // In EXIF terms Right is 6 and, for the second picture, Down is 3.
    EXPECT_EQ(graphics::jpegExifOrientation(bytes), 6);
    EXPECT_EQ(graphics::jpegExifOrientation(*foundation::readFile(fileOf(*b.url))), 3);
    // The width is still 30. Pixels are stored unturned and the orientation lives in the tag
    // alone; a picture that had really been turned would be 20 wide.
    EXPECT_EQ(graphics::JpegCodec::pixelSize(bytes)->width, 30);
    auto entries = *AssetsLibrary::entries();
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].kind, album::AssetKind::Photo);
    EXPECT_EQ(entries[0].file, "IMG_0001.JPG");
}

TEST_F(AssetsLibraryTest, ImageDataKeepsItsStampsWithTheDictionaryMerged)
{
    // These tags are written into the JPEG itself, while the dictionary further down brings other
    // tags. The saved file must hold both sets, so the merge may add to the existing stamps but
    // not replace them.
    graphics::ImageMetadata stamped;
    ASSERT_TRUE(stamped.setTag(ExifTag::Software, Value("Quillo")).has_value());
    ASSERT_TRUE(stamped.setTag(ExifTag::Make, Value("Apple")).has_value());
    ASSERT_TRUE(stamped.setTag(ExifTag::WhiteBalance, Value(0)).has_value());
    ASSERT_TRUE(stamped.setTag(ExifTag::GpsLatitudeRef, Value("S")).has_value());
    // Latitude as degrees, minutes and seconds: 33, 52 and 7.68. The values are positive; the
    // hemisphere is carried by the separate reference tag, here S.
    ASSERT_TRUE(stamped.setTag(ExifTag::GpsLatitude, Value(Value::Array { Value(33), Value(52), Value(7.68) })).has_value());
    auto data = *stamped.writeToJpeg(*graphics::JpegCodec::encode(*picture(24, 16), 0.8));

    // The dictionary groups its keys under names in braces. FNumber and Model are absent from the
    // stamps above, so finding them in the saved file proves that they came from here.
    Value metadata = Value::dictionary();
    metadata["{Exif}"].set("FNumber", Value(2.4));
    metadata["{TIFF}"].set("Model", Value("iPhone 4S"));
    Waiter done;
    library.writeImageDataToSavedPhotosAlbum(data, metadata, done.completion());
    Outcome o = done.get();
    ASSERT_FALSE(o.error) << o.error->message;
    auto saved = *graphics::ImageMetadata::fromFile(fileOf(*o.url));
    EXPECT_EQ(saved.tag(ExifTag::Software)->stringValue(), "Quillo");
    EXPECT_EQ(saved.tag(ExifTag::Make)->stringValue(), "Apple");
    // Zero is a real value for this tag, so the merge must not take it for a missing one.
    EXPECT_EQ(saved.tag(ExifTag::WhiteBalance)->intValue(), 0);
    EXPECT_EQ(saved.tag(ExifTag::GpsLatitudeRef)->stringValue(), "S");
    EXPECT_EQ(saved.tag(ExifTag::GpsLatitude)->at(1).intValue(), 52);
    EXPECT_DOUBLE_EQ(saved.tag(ExifTag::FNumber)->doubleValue(), 2.4);
    EXPECT_EQ(saved.tag(ExifTag::Model)->stringValue(), "iPhone 4S");

    // PNG bytes are kept as they are, under a PNG URL.
    auto png = *graphics::PngCodec::encode(*picture(4, 4));
    // The PNG goes into the same album and receives id 2, so the count is shared by the formats.
    Waiter pngDone;
    library.writeImageDataToSavedPhotosAlbum(png, Value(), pngDone.completion());
    Outcome p = pngDone.get();
    EXPECT_EQ(*p.url, "assets-library://asset/asset.PNG?id=2&ext=PNG");
    EXPECT_EQ(*foundation::readFile(fileOf(*p.url)), png);

    Waiter garbage;
    // Three bytes that are neither a JPEG nor a PNG. The write must report an error through the
    // completion.
    library.writeImageDataToSavedPhotosAlbum({ 1, 2, 3 }, Value(), garbage.completion());
    EXPECT_TRUE(garbage.get().error);
}

TEST_F(AssetsLibraryTest, PictureWithMetadata)
{
    Value metadata = Value::dictionary();
    // Orientation sits at the top level of the dictionary, while the GPS keys have a group of
    // their own. Passing a dictionary as the second argument selects the overload that takes
    // metadata instead of an orientation.
    metadata.set("Orientation", Value(1));
    metadata["{GPS}"].set("LatitudeRef", Value("N"));
    metadata["{GPS}"].set("Latitude", Value(10.5));
    Waiter done;
    library.writeImageToSavedPhotosAlbum(picture(8, 8), metadata, done.completion());
    Outcome o = done.get();
    ASSERT_FALSE(o.error) << o.error->message;
    auto saved = *graphics::ImageMetadata::fromFile(fileOf(*o.url));
    EXPECT_EQ(saved.tag(ExifTag::GpsLatitudeRef)->stringValue(), "N");
    // The test supplies no GPS version, so the write must add the four-part tag by itself when
    // there is GPS data.
    EXPECT_EQ(saved.tag(ExifTag::GpsVersionId)->size(), 4u);
}

TEST_F(AssetsLibraryTest, MovieIsCopiedAndANonMovieRefused)
{
    std::string movie = foundation::joinPath(home.temporary(), "clip.mov");
    testing_support::writeMovie(movie, {});
    Waiter done;
    library.writeVideoAtPathToSavedPhotosAlbum(movie, done.completion());
    Outcome o = done.get();
    ASSERT_FALSE(o.error) << o.error->message;
    EXPECT_EQ(*o.url, "assets-library://asset/asset.MOV?id=1&ext=MOV");
    EXPECT_EQ(*foundation::readFile(fileOf(*o.url)), *foundation::readFile(movie));
    EXPECT_EQ(AssetsLibrary::entryForURL(*o.url)->kind, album::AssetKind::Video);
    EXPECT_TRUE(foundation::fileExists(movie)); // copied, not moved

    std::string text = foundation::joinPath(home.temporary(), "notes.mov");
    // The name ends in .mov but the content is plain text, so the extension alone must not be
    // enough to get a file accepted.
    ASSERT_TRUE(foundation::writeFile(text, std::string_view("just some words here")).has_value());
    for (std::string path : { text, foundation::joinPath(home.temporary(), "missing.mov") }) {
        Waiter refused;
        library.writeVideoAtPathToSavedPhotosAlbum(path, refused.completion());
        Outcome r = refused.get();
        EXPECT_FALSE(r.url);
        EXPECT_TRUE(r.error) << path;
    }
    // Just the real movie is listed: neither refused path left an entry behind.
    EXPECT_EQ(AssetsLibrary::entries()->size(), 1u);
}

TEST_F(AssetsLibraryTest, ForcedFailuresAreReportedAndLeaveNothing)
{
    // Each forced failure must surface as the matching errno value in the error's code.
    const struct {
        album::ForcedFailure failure;
        int code;
    } kCases[] = { { album::ForcedFailure::DiskFull, ENOSPC }, { album::ForcedFailure::AccessDenied, EACCES } };
    for (auto const& c : kCases) {
        library.setForcedFailure(c.failure);
        Waiter done;
        library.writeImageToSavedPhotosAlbum(picture(4, 4), graphics::ImageOrientation::Up, done.completion());
        Outcome o = done.get();
        EXPECT_FALSE(o.url);
        ASSERT_TRUE(o.error);
        EXPECT_EQ(o.error->code, c.code);
    }
    EXPECT_EQ(AssetsLibrary::entries()->size(), 0u);
    library.setForcedFailure(album::ForcedFailure::None);
    Waiter ok;
    library.writeImageToSavedPhotosAlbum(picture(4, 4), graphics::ImageOrientation::Up, ok.completion());
    // The id is 1 even after two failed writes, so a failure does not use up a number.
    EXPECT_EQ(*ok.get().url, "assets-library://asset/asset.JPG?id=1&ext=JPG");
}

TEST_F(AssetsLibraryTest, AnUnreadableIndexIsNeverTakenAsEmpty)
{
    Waiter first;
    library.writeImageToSavedPhotosAlbum(picture(4, 4), graphics::ImageOrientation::Up, first.completion());
    ASSERT_TRUE(first.get().url);
    std::string index = foundation::joinPath(AssetsLibrary::albumDirectory(), "Assets.plist");
    // Replaces the index with a plist that breaks off halfway, so it exists but cannot be parsed.
    ASSERT_TRUE(foundation::writeFile(index, std::string_view("<plist><array><dict>")).has_value());
    Waiter second;
    library.writeImageToSavedPhotosAlbum(picture(4, 4), graphics::ImageOrientation::Up, second.completion());
    EXPECT_TRUE(second.get().error);
    // The second write must fail and leave the damaged index exactly as it was. Taking it for an
    // empty album would start a new index over it and lose the record of the first picture. No
    // image file may be left behind either, as the next check shows.
    EXPECT_EQ(*foundation::readTextFile(index), "<plist><array><dict>");
    EXPECT_FALSE(foundation::fileExists(foundation::joinPath(AssetsLibrary::albumDirectory(), "IMG_0002.JPG")));
}

TEST_F(AssetsLibraryTest, SystemVersionDecides)
{
    // The library itself is available from 4.0 and writing image data with metadata from 4.1, so
    // 4.0 is the row where the two answers differ.
    const struct {
        char const* version;
        bool available, metadata;
    } kCases[] = { { "3.1.3", false, false }, { "4.0", true, false }, { "4.1", true, true }, { "6.1", true, true } };
    for (auto const& c : kCases) {
        systemVersion(c.version);
        EXPECT_EQ(AssetsLibrary::isAvailable(), c.available) << c.version;
        EXPECT_EQ(AssetsLibrary::canWriteImageDataWithMetadata(), c.metadata) << c.version;
        Waiter done;
        library.writeImageDataToSavedPhotosAlbum(*graphics::JpegCodec::encode(*picture(4, 4), 0.8), Value(), done.completion());
        // An error is expected exactly when metadata writing is unavailable. Even then the
        // completion must be called, or get() would wait forever.
        EXPECT_EQ(bool(done.get().error), !c.metadata) << c.version;
    }
}

TEST_F(AssetsLibraryTest, PlainSaveWritesAJpeg)
{
    // This call takes no completion, and the entries are read as soon as it returns, so the save
    // has to be finished by then.
    AssetsLibrary::saveImageToSavedPhotosAlbum(*picture(6, 6));
    auto entries = *AssetsLibrary::entries();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_TRUE(graphics::JpegCodec::looksLikeJpeg(
        *foundation::readFile(foundation::joinPath(AssetsLibrary::albumDirectory(), entries[0].file))));
}
