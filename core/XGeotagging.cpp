// X's location service and the stamping of new shots: a property dictionary edited in place, and
// JPEG bytes rewritten with another JPEG's EXIF block (exiv2 through graphics::ImageMetadata).
#include "core/X.h"

#include <cmath>

#include "core/DeviceHardware.h"
#include "core/persistence/DBImage.h"
#include "platform/foundation/DateFormat.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/RunLoop.h"
#include "platform/graphics/ImageMetadata.h"
#include "platform/location/LocationManager.h"
#include "platform/ui/Device.h"

namespace core {

using foundation::Value;
namespace ExifTag = graphics::ExifTag;

namespace {

constexpr char kSoftware[] = "Quillo";
constexpr char kMake[] = "Apple";
// EXIF writes its dates with colons between year, month and day as well, as in 2024:03:09
// 14:05:07.
constexpr char kExifDate[] = "yyyy:MM:dd HH:mm:ss";

// Forwards the manager's calls to X, which is not itself a delegate type.
struct LocationDelegate final : location::LocationManagerDelegate {
    // Not owned. X keeps this delegate in m_locationDelegate, so the pointer is good only while
    // that X lives.
    X* x;
    explicit LocationDelegate(X* owner)
        : x(owner)
    {
    }
    void locationManagerDidUpdateToLocationFromLocation(location::LocationManager& manager, location::Location const& newLocation,
        std::optional<location::Location> const& oldLocation) override
    {
        x->locationManagerDidUpdateToLocationFromLocation(manager, newLocation, oldLocation);
    }
};

std::string exifDate(foundation::Date date) { return foundation::formatDate(date, kExifDate); }

std::string modelName() { return DeviceHardware::platformString(ui::Device::current()); }

// Asks through locationManager(), so the first request for a fix may create the manager, but it
// does not start updates. The result is empty when the manager has no location yet.
std::optional<location::Location> latestFix(X& x) { return x.locationManager()->location(); }

} // namespace

// Creates the manager on first use. The lock makes two threads that arrive together share one
// manager, and the returned shared pointer keeps it alive for the caller even if
// setLocationManager replaces it meanwhile.
std::shared_ptr<location::LocationManager> X::locationManager()
{
    std::lock_guard lock(m_locationLock);
    if (!m_locationManager) {
        auto delegate = std::make_shared<LocationDelegate>(this);
        m_locationManager = location::LocationManager::create();
        m_locationManager->setDesiredAccuracy(location::kAccuracyNearestTenMeters);
        m_locationManager->setDelegate(delegate);
        // Held by X so that the delegate outlives this block, whatever the manager itself keeps of
        // it.
        m_locationDelegate = delegate;
    }
    return m_locationManager;
}

// The given manager is taken as it stands: accuracy and delegate are set only on one that
// locationManager() creates. A null pointer makes the next locationManager() call create a new
// one.
void X::setLocationManager(std::shared_ptr<location::LocationManager> manager)
{
    std::lock_guard lock(m_locationLock);
    m_locationManager = std::move(manager);
}

void X::startLocationManager() { locationManager()->startUpdatingLocation(); }

void X::stopLocationManager() { locationManager()->stopUpdatingLocation(); }

// Nothing is stored here, because the tagging methods ask the manager for its latest location at
// the moment they need it.
void X::locationManagerDidUpdateToLocationFromLocation(location::LocationManager&, location::Location const&,
    std::optional<location::Location> const&)
{
}

// Splits a coordinate into whole degrees, whole minutes and fractional seconds. The sign is
// dropped, so the caller must write the hemisphere separately: -33.8688 gives 33, then 0.8688 x 60
// = 52.128, so 52 minutes, then 0.128 x 60 = 7.68 seconds.
std::array<double, 3> X::createLocArray(double coordinate)
{
    double a = std::fabs(coordinate);
    double degrees = std::trunc(a);
    double r = (a - degrees) * 60;
    double minutes = std::trunc(r);
    double seconds = (r - minutes) * 60;
    return { degrees, minutes, seconds };
}

// Builds the {GPS} entry for geoTagMetadata from the latest fix, or returns a default Value
// without one. Coordinates are unsigned decimal degrees with the sign moved into the Ref letters;
// exactly 0 counts as N or E.
Value X::getGeoMetadata()
{
    auto fix = latestFix(*this);
    if (!fix)
        return {};
    Value gps = Value::dictionary();
    double latitude = fix->coordinate.latitude, longitude = fix->coordinate.longitude;
    gps.set("LatitudeRef", Value(latitude < 0 ? "S" : "N"));
    gps.set("Latitude", Value(std::fabs(latitude)));
    gps.set("LongitudeRef", Value(longitude < 0 ? "W" : "E"));
    gps.set("Longitude", Value(std::fabs(longitude)));
    // Time and day come from the same instant and are both in UTC, so they stay consistent across
    // midnight: 23:30 at UTC-5 is written as 04:30 with the next day's date.
    gps.set("TimeStamp", Value(foundation::formatDate(fix->timestamp, "HH:mm:ss.SSSSSS", foundation::TimeZone::Utc)));
    gps.set("DateStamp", Value(foundation::formatDate(fix->timestamp, "yyyy:MM:dd", foundation::TimeZone::Utc)));
    return gps;
}

// Edits the dictionary in place, each flag switching on its own step. A null pointer or a value
// that is not a dictionary is left alone.
void X::geoTagMetadata(Value* properties, core::persistence::DBImage const* record, bool addGPS, bool setOrientationAndSize,
    geometry::Size size, bool stampMakerAndDates)
{
    if (!properties || !properties->isDictionary())
        return;
    Value& d = *properties;

    // Orientation 1 is upright in EXIF, so the caller's pixels must already be turned. The size
    // goes only into an {Exif} entry that exists, and it is written before the stamping step reads
    // that entry, which therefore carries it along.
    if (setOrientationAndSize) {
        d.set("Orientation", Value(1));
        if (auto const* exif = d.get("{Exif}"); exif && exif->isDictionary()) {
            d["{Exif}"].set("PixelXDimension", Value(std::int64_t(size.width)));
            d["{Exif}"].set("PixelYDimension", Value(std::int64_t(size.height)));
        }
    }

    if (stampMakerAndDates) {
        // A missing or mistyped entry yields a new dictionary, so the set calls below have one to
        // write into. The results reach the properties only through the two d.set calls at the end
        // of this step.
        auto sub = [&](char const* key) {
            auto const* value = d.get(key);
            return value && value->isDictionary() ? *value : Value::dictionary();
        };
        Value tiff = sub("{TIFF}"), exif = sub("{Exif}");
        std::string now = exifDate(foundation::currentDate());
        tiff.set("Software", Value(kSoftware));
        tiff.set("Make", Value(kMake));
        tiff.set("Model", Value(modelName()));
        tiff.set("DateTime", Value(now));
        // The shot was taken at its record's date, not when it is processed.
        std::string taken = now;
        // The record's date wins, then a non-empty date already in the properties, and the current
        // time is the last resort.
        if (record && record->imgDate())
            taken = exifDate(*record->imgDate());
        else if (auto const* own = exif.get("DateTimeOriginal"); own && own->isString() && !own->asString().empty())
            taken = own->asString();
        exif.set("DateTimeOriginal", Value(taken));
        exif.set("DateTimeDigitized", Value(taken));
        // A negative value means there is nothing to write and leaves an existing tag alone; 0 is
        // written.
        if (record && record->imgWB() >= 0)
            exif.set("WhiteBalance", Value(record->imgWB()));
        d.set("{TIFF}", std::move(tiff));
        d.set("{Exif}", std::move(exif));
    }

    if (addGPS) {
        Value gps = getGeoMetadata();
        // Without a fix, a {GPS} entry already present stays.
        if (!gps.isNull())
            d.set("{GPS}", std::move(gps));
    }
}

// Returns the JPEG in image carrying the metadata of exifSource after the requested edits. A
// missing input or a failed write gives nullopt, while a source that is unreadable or has no
// metadata gives the picture back unchanged.
std::optional<std::vector<std::uint8_t>> X::geotagImage(std::vector<std::uint8_t> const* image,
    std::vector<std::uint8_t> const* exifSource, bool addGPS, bool setOrientationAndSize, geometry::Size size, Value const*,
    bool stampMakerAndDates, int whiteBalance, std::optional<foundation::Date> shotDate)
{
    if (!image || !exifSource)
        return std::nullopt;
    auto read = graphics::ImageMetadata::fromJpeg(*exifSource);
    if (!read.has_value()) {
        foundation::log("geotag: EXIF source unreadable (" + read.error().message + "); picture kept as it is");
        return *image;
    }
    graphics::ImageMetadata metadata = std::move(*read);
    // Returns before any stamping, so the requested tags are not added either.
    if (metadata.isEmpty())
        return *image;

    // The old value is removed first, so if setting fails the tag ends up absent rather than
    // stale. A failure is logged and the other tags still go in.
    auto set = [&](int tag, Value const& value) {
        metadata.removeTag(tag);
        if (auto done = metadata.setTag(tag, value); !done.has_value())
            foundation::log("geotag: tag " + std::to_string(tag) + " not set: " + done.error().message);
    };
    // This path writes degrees, minutes and seconds as an array, where getGeoMetadata writes one
    // decimal number.
    auto dms = [](double coordinate) {
        auto parts = createLocArray(coordinate);
        return Value(Value::Array { Value(parts[0]), Value(parts[1]), Value(parts[2]) });
    };

    if (addGPS) {
        // The fix is read once, so latitude and longitude belong together. Without one, the
        // source's GPS tags stay.
        if (auto fix = latestFix(*this)) {
            set(ExifTag::GpsLatitude, dms(fix->coordinate.latitude));
            set(ExifTag::GpsLatitudeRef, Value(fix->coordinate.latitude < 0 ? "S" : "N"));
            set(ExifTag::GpsLongitude, dms(fix->coordinate.longitude));
            set(ExifTag::GpsLongitudeRef, Value(fix->coordinate.longitude < 0 ? "W" : "E"));
        }
    }
    // Unlike geoTagMetadata, this writes the size whether or not the source had such tags.
    if (setOrientationAndSize) {
        set(ExifTag::Orientation, Value(1));
        set(ExifTag::PixelXDimension, Value(std::int64_t(size.width)));
        set(ExifTag::PixelYDimension, Value(std::int64_t(size.height)));
    }
    if (stampMakerAndDates) {
        set(ExifTag::Software, Value(kSoftware));
        set(ExifTag::Make, Value(kMake));
        set(ExifTag::Model, Value(modelName()));
        std::string now = exifDate(foundation::currentDate());
        set(ExifTag::DateTime, Value(now));
        // A known shot date replaces both shot tags, whereas DateTime above is the time of
        // stamping.
        if (shotDate) {
            set(ExifTag::DateTimeOriginal, Value(exifDate(*shotDate)));
            set(ExifTag::DateTimeDigitized, Value(exifDate(*shotDate)));
        } else {
            // The source's own shot dates stay: they say when it was taken.
            for (int tag : { ExifTag::DateTimeOriginal, ExifTag::DateTimeDigitized })
                if (!metadata.hasTag(tag))
                    set(tag, Value(now));
        }
        if (whiteBalance >= 0)
            set(ExifTag::WhiteBalance, Value(whiteBalance));
    }

    // The pixels come from image; exifSource supplied only the metadata.
    auto written = metadata.writeToJpeg(*image);
    if (!written.has_value()) {
        foundation::log("geotag: cannot write the stamped JPEG: " + written.error().message);
        return std::nullopt;
    }
    return std::move(*written);
}

} // namespace core
