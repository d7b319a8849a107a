// Geotagging: the location family and both stampings, read back through exiv2.
#include "core/X.h"

#include <gtest/gtest.h>

#include "core/persistence/DBImage.h"
#include "platform/foundation/DateFormat.h"
#include "platform/foundation/RunLoop.h"
#include "platform/graphics/Image.h"
#include "platform/graphics/ImageMetadata.h"
#include "platform/graphics/JpegCodec.h"
#include "platform/location/LocationManager.h"
#include "tests/support/TestSupport.h"

#if defined(QUILLO_HAVE_LIBEXIF)
#include <cstring>

#include <libexif/exif-data.h>
#endif

using core::X;
using foundation::Value;
namespace Tag = graphics::ExifTag;
using graphics::ImageMetadata;

namespace {

// Every byte gets the same grey. The fourth byte of a pixel is unused in RGBX, so it needs no
// alpha value. The encoder's result is dereferenced directly, so encoding has to succeed.
std::vector<std::uint8_t> jpeg(int width, int height, std::uint8_t grey)
{
    std::vector<std::uint8_t> rgbx(std::size_t(width * height * 4), grey);
    auto image = graphics::Image::adopt(std::move(rgbx), width, height, std::size_t(width) * 4, graphics::PixelLayout::RGBX);
    return *graphics::JpegCodec::encode(*image, 0.9);
}

// A JPEG whose EXIF block says orientation 6, white balance 1 and a camera's own names and dates.
std::vector<std::uint8_t> exifSource()
{
    // Each setTag is checked, because a tag that failed to go in would make later comparisons with
    // the source meaningless. The size tags say 16 x 8 to match the JPEG they are written into,
    // which tells them apart from the 40 x 24 picture being stamped.
    ImageMetadata metadata;
    EXPECT_TRUE(metadata.setTag(Tag::Orientation, Value(6)).has_value());
    EXPECT_TRUE(metadata.setTag(Tag::WhiteBalance, Value(1)).has_value());
    EXPECT_TRUE(metadata.setTag(Tag::Make, Value("Maker")).has_value());
    EXPECT_TRUE(metadata.setTag(Tag::Model, Value("Cam")).has_value());
    EXPECT_TRUE(metadata.setTag(Tag::DateTimeOriginal, Value("2001:02:03 04:05:06")).has_value());
    EXPECT_TRUE(metadata.setTag(Tag::PixelXDimension, Value(16)).has_value());
    EXPECT_TRUE(metadata.setTag(Tag::PixelYDimension, Value(8)).has_value());
    return *metadata.writeToJpeg(jpeg(16, 8, 200));
}

// GPS coordinates are arrays of degrees, minutes and seconds; this takes one part as a double.
double at(Value const& v, std::size_t i) { return v.at(i).doubleValue(); }

class GeotaggingTest : public testing_support::AppTest {
protected:
    // Dates are written in local time, so the zone is fixed for the expected strings to hold on
    // any machine. It is declared before x, so it is in force when x is created and is restored
    // after x is gone.
    testing_support::LocalTimeZone zone { "UTC" };
    std::shared_ptr<X> x = X::create();

    void giveFix(double latitude, double longitude, double time)
    {
        // The manager has to be running before a fix is injected. Advancing the loop by 0 then
        // delivers the fix without moving the clock.
        x->startLocationManager();
        location::injectFix({ { latitude, longitude }, { time }, 5 });
        mainLoop.advance(0);
    }
    // currentDate follows the test's clock, which moves only when a test advances it, so this text
    // still equals the stamped one when it is compared afterwards.
    std::string now() const { return foundation::formatDate(foundation::currentDate(), "yyyy:MM:dd HH:mm:ss"); }
};

} // namespace

TEST_F(GeotaggingTest, ManagerIsMadeOnceAtTenMetresAndKeepsItsFixWhenStopped)
{
    auto manager = x->locationManager();
    EXPECT_EQ(manager, x->locationManager());
    EXPECT_EQ(manager->desiredAccuracy(), location::kAccuracyNearestTenMeters);
    EXPECT_TRUE(manager->delegate());
    // Until the first fix there is no GPS dictionary at all, not one filled with zeros.
    EXPECT_TRUE(x->getGeoMetadata().isNull());
    giveFix(-33.8688, 151.2093, 1700000000.25);
    // Updates stop before the data is read, which shows that the last fix outlives them.
    x->stopLocationManager();
    EXPECT_FALSE(manager->isUpdating());
    Value gps = x->getGeoMetadata();
    // The sign moves into the reference letter, so -33.8688 becomes S with a positive 33.8688.
    EXPECT_EQ(gps.get("LatitudeRef")->stringValue(), "S");
    EXPECT_DOUBLE_EQ(gps.get("Latitude")->doubleValue(), 33.8688);
    EXPECT_EQ(gps.get("LongitudeRef")->stringValue(), "E");
    EXPECT_DOUBLE_EQ(gps.get("Longitude")->doubleValue(), 151.2093);
    // The fraction of the fix's time is kept to six places: .25 s reads as .250000.
    EXPECT_EQ(gps.get("TimeStamp")->stringValue(), "22:13:20.250000");
    EXPECT_EQ(gps.get("DateStamp")->stringValue(), "2023:11:14");
}

TEST_F(GeotaggingTest, DegreesMinutesSeconds)
{
    // The sign is dropped and the rest split by sixties: 0.8688 x 60 = 52.128 gives 52 minutes,
    // and 0.128 x 60 = 7.68 seconds. For the longitude, 0.2093 x 60 = 12.558 and 0.558 x 60 =
    // 33.48.
    auto lat = X::createLocArray(-33.8688);
    EXPECT_EQ(lat[0], 33);
    EXPECT_EQ(lat[1], 52);
    EXPECT_NEAR(lat[2], 7.68, 1e-6);
    auto lon = X::createLocArray(151.2093);
    EXPECT_EQ(lon[0], 151);
    EXPECT_EQ(lon[1], 12);
    EXPECT_NEAR(lon[2], 33.48, 1e-6);
}

TEST_F(GeotaggingTest, JpegStampedWithEverythingReadsBack)
{
    // The fix has to arrive before the stamping, which takes the position from x and not from an
    // argument.
    giveFix(-33.8688, 151.2093, 1700000000);
    auto picture = jpeg(40, 24, 90);
    auto source = exifSource();
    // The first flag adds the GPS tags and the last one the dates, names and white balance. The
    // size has fractions on purpose: 40.7 x 24.2 is stored as 40 x 24.
    auto out = x->geotagImage(&picture, &source, true, true, { 40.7, 24.2 }, nullptr, true, 0);
    ASSERT_TRUE(out);
    EXPECT_EQ(graphics::JpegCodec::pixelSize(*out)->width, 40); // the picture is P's
    auto m = *ImageMetadata::fromJpeg(*out);
    EXPECT_EQ(m.tag(Tag::GpsLatitudeRef)->stringValue(), "S");
    Value lat = *m.tag(Tag::GpsLatitude);
    EXPECT_EQ(at(lat, 0), 33);
    EXPECT_EQ(at(lat, 1), 52);
    EXPECT_NEAR(at(lat, 2), 7.68, 1e-4);
    EXPECT_EQ(m.tag(Tag::GpsLongitudeRef)->stringValue(), "E");
    Value lon = *m.tag(Tag::GpsLongitude);
    EXPECT_EQ(at(lon, 0), 151);
    EXPECT_EQ(at(lon, 1), 12);
    EXPECT_NEAR(at(lon, 2), 33.48, 1e-4);
    EXPECT_EQ(*m.tag(Tag::GpsVersionId), Value(Value::Array { Value(2), Value(2), Value(0), Value(0) }));
    EXPECT_EQ(m.tag(Tag::Orientation)->intValue(), 1); // was 6
    EXPECT_EQ(m.tag(Tag::PixelXDimension)->intValue(), 40);
    EXPECT_EQ(m.tag(Tag::PixelYDimension)->intValue(), 24);
    EXPECT_EQ(m.tag(Tag::Software)->stringValue(), "Quillo");
    EXPECT_EQ(m.tag(Tag::Make)->stringValue(), "Apple");
    EXPECT_FALSE(m.tag(Tag::Model)->stringValue().empty());
    // The model depends on the device in use, so the test asks only that it is filled in and no
    // longer the source's.
    EXPECT_NE(m.tag(Tag::Model)->stringValue(), "Cam");
    EXPECT_EQ(m.tag(Tag::DateTime)->stringValue(), now());
    EXPECT_EQ(m.tag(Tag::DateTimeOriginal)->stringValue(), "2001:02:03 04:05:06"); // the source's own
    // The source has no digitized date, so this one comes from the clock, while its original date
    // above is kept.
    EXPECT_EQ(m.tag(Tag::DateTimeDigitized)->stringValue(), now());
    EXPECT_EQ(m.tag(Tag::WhiteBalance)->intValue(), 0);
}

TEST_F(GeotaggingTest, JpegStampingCases)
{
    giveFix(48.1, -11.5, 1700000000);
    auto picture = jpeg(40, 24, 90);
    auto source = exifSource();
    auto plain = jpeg(16, 8, 10); // no EXIF block

    // White balance -1: the source's tag stays as it was.
    auto hdr = ImageMetadata::fromJpeg(*x->geotagImage(&picture, &source, false, false, {}, nullptr, true, -1));
    EXPECT_EQ(hdr->tag(Tag::WhiteBalance)->intValue(), 1);
    EXPECT_FALSE(hdr->hasTag(Tag::GpsLatitude));

    // All flags off: the source's block unchanged, on P's picture.
    auto off = x->geotagImage(&picture, &source, false, false, { 1, 1 }, nullptr, false, 0);
    auto m = *ImageMetadata::fromJpeg(*off);
    auto s = *ImageMetadata::fromJpeg(source);
    for (int tag : { Tag::Orientation, Tag::WhiteBalance, Tag::Make, Tag::Model, Tag::DateTimeOriginal, Tag::PixelXDimension,
             Tag::PixelYDimension })
        EXPECT_EQ(m.tag(tag), s.tag(tag)) << tag;
    EXPECT_FALSE(m.hasTag(Tag::Software));
    EXPECT_EQ(graphics::JpegCodec::pixelSize(*off)->width, 40);

    // West and north.
    auto gps = *ImageMetadata::fromJpeg(*x->geotagImage(&picture, &source, true, false, {}, nullptr, false, 0));
    EXPECT_EQ(gps.tag(Tag::GpsLatitudeRef)->stringValue(), "N");
    EXPECT_EQ(gps.tag(Tag::GpsLongitudeRef)->stringValue(), "W");

    // No EXIF source: P as it is. Missing bytes: nothing.
    EXPECT_EQ(*x->geotagImage(&picture, &plain, true, true, { 5, 5 }, nullptr, true, 0), picture);
    EXPECT_FALSE(x->geotagImage(nullptr, &source, true, true, {}, nullptr, true, 0));
    EXPECT_FALSE(x->geotagImage(&picture, nullptr, true, true, {}, nullptr, true, 0));
}

TEST_F(GeotaggingTest, NoFixMeansNoGps)
{
    // The manager runs but no fix is injected. GPS is asked for and left out, while the other
    // stamps still go in.
    x->startLocationManager();
    auto picture = jpeg(40, 24, 90);
    auto source = exifSource();
    auto m = *ImageMetadata::fromJpeg(*x->geotagImage(&picture, &source, true, true, { 40, 24 }, nullptr, true, 0));
    EXPECT_FALSE(m.hasTag(Tag::GpsLatitude));
    EXPECT_FALSE(m.hasTag(Tag::GpsVersionId));
    EXPECT_EQ(m.tag(Tag::Orientation)->intValue(), 1);

    Value d = Value::dictionary();
    // The dictionary path follows the same rule, and accepts a null record when the stamping flag
    // is off.
    x->geoTagMetadata(&d, nullptr, true, false, {}, false);
    EXPECT_FALSE(d.contains("{GPS}"));
}

TEST_F(GeotaggingTest, DatesOfARecordProcessedADayLater)
{
    foundation::Date taken = foundation::currentDate();
    // A day passes on the test's clock between the shot and its processing, so the two dates
    // cannot be mistaken for each other.
    mainLoop.advance(24 * 3600);
    auto record = core::persistence::DBImage::create();
    record->setImgDate(taken);
    record->setImgWB(-1);
    std::string shot = foundation::formatDate(taken, "yyyy:MM:dd HH:mm:ss");
    ASSERT_NE(shot, now());

    Value d = Value::dictionary();
    // The dictionary starts with just an Exif part; the TIFF part read below is added by the call.
    d.set("{Exif}", Value::dictionary());
    x->geoTagMetadata(&d, record.get(), true, true, { 852, 640 }, true);
    Value exif = *d.get("{Exif}");
    EXPECT_EQ(exif.get("DateTimeOriginal")->stringValue(), shot);
    EXPECT_EQ(exif.get("DateTimeDigitized")->stringValue(), shot);
    // The original and digitized dates come from the record, while the file's own date is the time
    // of processing.
    EXPECT_EQ(d.get("{TIFF}")->get("DateTime")->stringValue(), now());
    EXPECT_FALSE(exif.contains("WhiteBalance")); // an HDR result
    EXPECT_EQ(exif.get("PixelXDimension")->intValue(), 852);
    EXPECT_EQ(d.get("Orientation")->intValue(), 1);
    EXPECT_EQ(d.get("{TIFF}")->get("Software")->stringValue(), "Quillo");
    // GPS was asked for, but no fix has been injected so far in this test.
    EXPECT_FALSE(d.contains("{GPS}"));

    auto picture = jpeg(40, 24, 90);
    auto source = exifSource();
    // Passing the date as the last argument replaces the source's own 2001 date, which the
    // stamping otherwise keeps.
    auto m = *ImageMetadata::fromJpeg(*x->geotagImage(&picture, &source, false, false, {}, nullptr, true, 0, taken));
    EXPECT_EQ(m.tag(Tag::DateTimeOriginal)->stringValue(), shot);
    EXPECT_EQ(m.tag(Tag::DateTimeDigitized)->stringValue(), shot);
    EXPECT_EQ(m.tag(Tag::DateTime)->stringValue(), now());
    EXPECT_EQ(m.tag(Tag::WhiteBalance)->intValue(), 0); // the stamp's, not the source's 1

    // The dictionary of a stamped shot with a fix, written into a JPEG: GPS read back.
    giveFix(-33.8688, 151.2093, 1700000000);
    // With 0 instead of -1 the white balance is written; the check below also shows that the Exif
    // part is created when missing.
    record->setImgWB(0);
    Value props = Value::dictionary();
    x->geoTagMetadata(&props, record.get(), true, true, { 40, 24 }, true);
    EXPECT_EQ(props.get("{Exif}")->get("WhiteBalance")->intValue(), 0);
    auto withGps = *ImageMetadata::fromJpeg(*graphics::writeJpegWithProperties(picture, props));
    EXPECT_EQ(withGps.tag(Tag::GpsLatitudeRef)->stringValue(), "S");
    // Putting the parts together again, 33 + 52 / 60 + 7.68 / 3600 = 33.8688, tests all three at
    // once. The value is positive because S carries the sign.
    EXPECT_NEAR(at(*withGps.tag(Tag::GpsLatitude), 0) + at(*withGps.tag(Tag::GpsLatitude), 1) / 60
            + at(*withGps.tag(Tag::GpsLatitude), 2) / 3600,
        33.8688, 1e-6);
    EXPECT_EQ(withGps.tag(Tag::GpsVersionId)->size(), 4u);
}

#if defined(QUILLO_HAVE_LIBEXIF)

// The same tags through libexif, which parses the block on its own.
TEST_F(GeotaggingTest, LibexifReadsTheStampedTags)
{
    giveFix(-33.8688, 151.2093, 1700000000);
    auto picture = jpeg(40, 24, 90);
    auto source = exifSource();
    auto out = *x->geotagImage(&picture, &source, true, true, { 40, 24 }, nullptr, true, 0);
    // The returned data belongs to the test until exif_data_unref at the end.
    ExifData* data = exif_data_new_from_data(out.data(), unsigned(out.size()));
    ASSERT_NE(data, nullptr);
    // Numbers inside an entry are raw bytes in the file's byte order, so the reads below need it.
    ExifByteOrder order = exif_data_get_byte_order(data);
    // Tags are looked up within one directory, because the GPS directory has its own small numbers
    // such as 1, 2 and 3.
    auto entry = [&](ExifIfd ifd, int tag) { return exif_content_get_entry(data->ifd[ifd], ExifTag(tag)); };
    auto text = [&](ExifIfd ifd, int tag) {
        ExifEntry* e = entry(ifd, tag);
        // The entry's size limits the search for the terminator, so text without one is not read
        // past its end, and a missing entry gives an empty string.
        return e ? std::string(reinterpret_cast<char const*>(e->data), strnlen(reinterpret_cast<char const*>(e->data), e->size))
                 : std::string();
    };
    EXPECT_EQ(text(EXIF_IFD_GPS, 1), "S");
    EXPECT_EQ(text(EXIF_IFD_GPS, 3), "E");
    ExifEntry* latitude = entry(EXIF_IFD_GPS, 2);
    ASSERT_NE(latitude, nullptr);
    ASSERT_EQ(latitude->components, 3u);
    // A rational is two 32-bit numbers, 8 bytes in all, so minutes start at offset 8 and seconds
    // at 16.
    ExifRational d = exif_get_rational(latitude->data, order), m = exif_get_rational(latitude->data + 8, order),
                 s = exif_get_rational(latitude->data + 16, order);
    // Degrees and minutes are whole, so integer division is enough. The seconds are turned into a
    // double first, or 7.68 would be cut to 7.
    EXPECT_EQ(d.numerator / d.denominator, 33u);
    EXPECT_EQ(m.numerator / m.denominator, 52u);
    EXPECT_NEAR(double(s.numerator) / s.denominator, 7.68, 1e-4);
    ExifEntry* version = entry(EXIF_IFD_GPS, 0);
    ASSERT_NE(version, nullptr);
    ASSERT_EQ(version->size, 4u);
    // The version is four single bytes rather than text, so they are compared as numbers.
    EXPECT_EQ(std::vector<int>(version->data, version->data + 4), (std::vector<int> { 2, 2, 0, 0 }));
    EXPECT_EQ(exif_get_short(entry(EXIF_IFD_0, 274)->data, order), 1);
    EXPECT_EQ(text(EXIF_IFD_0, 305), "Quillo");
    EXPECT_EQ(text(EXIF_IFD_0, 271), "Apple");
    EXPECT_EQ(exif_get_short(entry(EXIF_IFD_EXIF, 41987)->data, order), 0);
    exif_data_unref(data);
}
#endif
