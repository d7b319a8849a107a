// exiv2 behind the EXIF block and property dictionary of ImageMetadata.h. Every exiv2 call sits in
// a try block: the library reports bad input by throwing.
#include "platform/graphics/ImageMetadata.h"
#include <algorithm>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <numeric>

#include <exiv2/exiv2.hpp>

#include "platform/foundation/Log.h"
#include "platform/graphics/JpegCodec.h"

namespace graphics {

using foundation::Bytes;
using foundation::Error;
using foundation::Result;
using foundation::Value;

namespace {

// The kind of value a tag holds. setTag() picks the exiv2 value class from it, and tag() refuses a
// stored entry whose own type is of another kind, so text under a numeric tag reads as absent.
// Byte, Short and Long share one path in tag(), which takes any integer type.
enum class TagType { Ascii, Byte, Short, Long, Rational };

// The values a tag may hold, for each of its first three elements (the rest take the last).
struct Range {
    // Both ends are inclusive.
    double min, max;
};
constexpr Range kAnyShort { 0, 65535 };
constexpr Range kAnyLong { 0, 4294967295.0 };
// Zero passes too: the bounds are those of kAnyLong.
constexpr Range kPositive { 0, 4294967295.0 };

// One supported tag: the number callers use, the exiv2 key it is stored under, its kind and its
// limits. An entry that gives no ranges gets the full 32-bit unsigned span for all three; text
// tags never consult them.
struct TagInfo {
    int number;
    char const* key;
    TagType type;
    Range ranges[3] = { kAnyLong, kAnyLong, kAnyLong };
};

// The complete set of tags the accessors know; a number not listed here is absent to tag() and an
// error to setTag(). The three ranges follow the element order, so a latitude is checked as
// degrees 0..90, minutes 0..60, seconds 0..60. A tag added here is reachable by number at once,
// but appears in the property dictionary only when properties() and fromProperties() name it as
// well.
constexpr TagInfo kTags[] = {
    { ExifTag::GpsVersionId, "Exif.GPSInfo.GPSVersionID", TagType::Byte },
    { ExifTag::GpsLatitudeRef, "Exif.GPSInfo.GPSLatitudeRef", TagType::Ascii },
    { ExifTag::GpsLatitude, "Exif.GPSInfo.GPSLatitude", TagType::Rational, { { 0, 90 }, { 0, 60 }, { 0, 60 } } },
    { ExifTag::GpsLongitudeRef, "Exif.GPSInfo.GPSLongitudeRef", TagType::Ascii },
    { ExifTag::GpsLongitude, "Exif.GPSInfo.GPSLongitude", TagType::Rational, { { 0, 180 }, { 0, 60 }, { 0, 60 } } },
    { ExifTag::GpsTimeStamp, "Exif.GPSInfo.GPSTimeStamp", TagType::Rational, { { 0, 24 }, { 0, 60 }, { 0, 61 } } },
    { ExifTag::GpsDateStamp, "Exif.GPSInfo.GPSDateStamp", TagType::Ascii },
    { ExifTag::Make, "Exif.Image.Make", TagType::Ascii },
    { ExifTag::Model, "Exif.Image.Model", TagType::Ascii },
    { ExifTag::Orientation, "Exif.Image.Orientation", TagType::Short, { { 1, 8 }, { 1, 8 }, { 1, 8 } } },
    { ExifTag::Software, "Exif.Image.Software", TagType::Ascii },
    { ExifTag::DateTime, "Exif.Image.DateTime", TagType::Ascii },
    { ExifTag::ExposureTime, "Exif.Photo.ExposureTime", TagType::Rational, { kPositive, kPositive, kPositive } },
    { ExifTag::FNumber, "Exif.Photo.FNumber", TagType::Rational, { kPositive, kPositive, kPositive } },
    { ExifTag::IsoSpeedRatings, "Exif.Photo.ISOSpeedRatings", TagType::Short, { kAnyShort, kAnyShort, kAnyShort } },
    { ExifTag::DateTimeOriginal, "Exif.Photo.DateTimeOriginal", TagType::Ascii },
    { ExifTag::DateTimeDigitized, "Exif.Photo.DateTimeDigitized", TagType::Ascii },
    { ExifTag::Flash, "Exif.Photo.Flash", TagType::Short, { kAnyShort, kAnyShort, kAnyShort } },
    { ExifTag::PixelXDimension, "Exif.Photo.PixelXDimension", TagType::Long },
    { ExifTag::PixelYDimension, "Exif.Photo.PixelYDimension", TagType::Long },
    { ExifTag::WhiteBalance, "Exif.Photo.WhiteBalance", TagType::Short, { { 0, 1 }, { 0, 1 }, { 0, 1 } } },
};

bool inRange(TagInfo const& info, long index, double value)
{
    // Elements past the third reuse the last range, so index 3 of a four-byte version is checked
    // against ranges[2] instead of reading beyond the array.
    Range const& r = info.ranges[std::min<long>(index, 2)];
    // NaN and infinities are refused.
    return std::isfinite(value) && value >= r.min && value <= r.max;
}

// Returns a pointer into the static table, or null for an unsupported number; callers check for
// null before touching exiv2.
TagInfo const* findTag(int number)
{
    for (auto const& info : kTags) {
        if (info.number == number)
            return &info;
    }
    return nullptr;
}

Error metadataError(std::string message) { return Error::make("metadata", 1, std::move(message)); }

// The handler installed by initializeImageMetadata(). It drops levels below warning and strips the
// line ends exiv2 puts on its messages, so that each one makes a single log entry.
void logFromExiv2(int level, char const* message)
{
    if (level < Exiv2::LogMsg::warn || !message)
        return;
    std::string text(message);
    while (!text.empty() && (text.back() == '\n' || text.back() == ' '))
        text.pop_back();
    foundation::log("exiv2: " + text);
}

// Small positive numbers as exact as 32 bits allow; 1/n exposure times stay 1/n.
Exiv2::URational toRational(double v)
{
    // An EXIF unsigned rational has no sign, infinity or NaN, so these, and zero, all become 0/1.
    // Later steps may count on a finite v above zero.
    if (!std::isfinite(v) || v <= 0)
        return { 0, 1 };
    // Clamped below 2^32 (4294967296), so that the numerator fits in 32 bits.
    if (v >= 4e9)
        return { 4000000000u, 1 };
    if (v == std::floor(v))
        return { static_cast<std::uint32_t>(v), 1 };
    // An exposure of 0.004 has the inverse 250 and is stored as 1/250. The tolerance is relative,
    // since 1/v seldom comes out as an exact integer; the bound of 4e9 keeps the denominator
    // within 32 bits.
    if (v < 1) {
        double inverse = 1 / v;
        if (std::fabs(inverse - std::round(inverse)) < 1e-9 * inverse && inverse < 4e9)
            return { 1, static_cast<std::uint32_t>(std::round(inverse)) };
    }
    // Six decimals when they fit, fewer for larger values. 2.8 becomes 2800000/1000000 and reduces
    // to 14/5. 5000.5 would need 5000500000, so the denominator drops to 100000 and the result
    // reduces to 10001/2. The loop ends at 1 at the latest, where v itself is already below 4e9.
    std::uint64_t denominator = 1000000;
    while (denominator > 1 && v * static_cast<double>(denominator) >= 4e9)
        denominator /= 10;
    auto numerator = static_cast<std::uint64_t>(std::llround(v * static_cast<double>(denominator)));
    auto divisor = std::gcd(numerator, denominator);
    if (divisor > 1) {
        numerator /= divisor;
        denominator /= divisor;
    }
    return { static_cast<std::uint32_t>(numerator), static_cast<std::uint32_t>(denominator) };
}

// Used for signed rationals. A zero denominator reads as 0 rather than dividing by zero, as it
// does for the unsigned ones in tag().
double fromRational(Exiv2::Rational r)
{
    return r.second == 0 ? 0.0 : static_cast<double>(r.first) / static_cast<double>(r.second);
}

// Stored EXIF text ends in a NUL and some writers pad it with spaces; only the end is trimmed, so
// spaces inside or in front stay.
std::string trimmedAscii(std::string text)
{
    while (!text.empty() && (text.back() == '\0' || text.back() == ' '))
        text.pop_back();
    return text;
}

// Degrees as degrees, minutes and seconds; the seconds keep the fraction.
Value::Array degreesToDms(double degrees)
{
    // The sign is dropped: -12.5 gives 12, 30, 0, the same as 12.5. The hemisphere is carried by
    // the separate LatitudeRef and LongitudeRef entries.
    double a = std::fabs(degrees);
    double whole = std::floor(a);
    double rest = (a - whole) * 60;
    double minutes = std::floor(rest);
    double seconds = (rest - minutes) * 60;
    return { Value(whole), Value(minutes), Value(seconds) };
}

// Reads the form properties() writes: "08:05:07.25" gives 8, 5, 7.25. All three parts must be
// there and none negative, else nothing is returned and fromProperties() reports the text as an
// error.
std::optional<Value::Array> parseTimeStamp(std::string const& text)
{
    int hours = 0, minutes = 0;
    double seconds = 0;
    if (std::sscanf(text.c_str(), "%d:%d:%lf", &hours, &minutes, &seconds) != 3 || hours < 0 || minutes < 0 || seconds < 0)
        return std::nullopt;
    return Value::Array { Value(hours), Value(minutes), Value(seconds) };
}

// exiv2 keeps a memory copy of the bytes it is given; an empty span is refused before that.
Result<std::unique_ptr<Exiv2::Image>> openJpeg(std::span<std::uint8_t const> jpeg)
{
    if (jpeg.empty())
        return metadataError("cannot read image metadata: no data");
    // May throw, as may readMetadata() below, so this function is to be called from inside a try
    // block, as fromJpeg() and writeToJpeg() do.
    auto image = Exiv2::ImageFactory::open(jpeg.data(), static_cast<long>(jpeg.size()));
    if (!image.get())
        return metadataError("cannot read image metadata: unknown format");
    // The factory recognises other formats too; they are turned away before their metadata is
    // parsed.
    if (image->imageType() != Exiv2::ImageType::jpeg)
        return metadataError("cannot read image metadata: not a JPEG");
    image->readMetadata();
    // Ownership moves from exiv2's own smart pointer to a unique_ptr, so the image is freed once,
    // by the caller.
    return std::unique_ptr<Exiv2::Image>(image.release());
}

} // namespace

// Sets up exiv2's process-wide state once. fromJpeg() and writeToJpeg() call it first, so callers
// need not; concurrent first calls wait until the one running it is done, which matters because
// the XMP parser's initialisation is not thread-safe.
void initializeImageMetadata()
{
    static std::once_flag once;
    std::call_once(once, [] {
        Exiv2::LogMsg::setHandler(logFromExiv2);
        Exiv2::LogMsg::setLevel(Exiv2::LogMsg::warn);
        Exiv2::XmpParser::initialize();
    });
}

// The tags, plus the picture's real size as read from the JPEG. The size stays 0 for metadata
// built from properties or by default, and properties() then leaves it out.
struct ImageMetadata::State {
    Exiv2::ExifData exif;
    long pixelWidth = 0;
    long pixelHeight = 0;
};

ImageMetadata::ImageMetadata()
    : m_state(std::make_unique<State>())
{
}

// Defaulted here rather than in the class, because destroying or moving the unique_ptr needs State
// to be a complete type.
ImageMetadata::~ImageMetadata() = default;

// A deep copy: the two objects share no tags afterwards. The source must still have its State,
// which a moved-from object has given away.
ImageMetadata::ImageMetadata(ImageMetadata const& other)
    : m_state(std::make_unique<State>(*other.m_state))
{
}

ImageMetadata& ImageMetadata::operator=(ImageMetadata const& other)
{
    // A fresh State is made instead of assigning into the old one, so a moved-from object can be
    // assigned to again, and a failed allocation leaves the target as it was.
    if (this != &other)
        m_state = std::make_unique<State>(*other.m_state);
    return *this;
}

// Moving hands over the State and leaves the source with none; such an object may only be
// destroyed or assigned to, since the accessors dereference it unchecked.
ImageMetadata::ImageMetadata(ImageMetadata&&) noexcept = default;
ImageMetadata& ImageMetadata::operator=(ImageMetadata&&) noexcept = default;

Result<ImageMetadata> ImageMetadata::fromJpeg(std::span<std::uint8_t const> jpeg)
{
    initializeImageMetadata();
    try {
        auto image = TRY(openJpeg(jpeg));
        ImageMetadata metadata;
        // The tags are copied out, so the metadata does not depend on the exiv2 image or the
        // caller's bytes once this returns.
        metadata.m_state->exif = image->exifData();
        metadata.m_state->pixelWidth = image->pixelWidth();
        metadata.m_state->pixelHeight = image->pixelHeight();
        return metadata;
    } catch (std::exception const& e) {
        return metadataError(std::string("cannot read image metadata: ") + e.what());
    } catch (...) {
        return metadataError("cannot read image metadata: unknown failure");
    }
}

Result<ImageMetadata> ImageMetadata::fromFile(std::string const& path)
{
    auto bytes = foundation::readFile(path);
    if (!bytes.has_value())
        return bytes.release_error();
    auto metadata = fromJpeg(bytes.value());
    // A read error is passed on as it is; a parse error is rebuilt with the path added, since
    // fromJpeg() knows only bytes.
    if (!metadata.has_value())
        return metadataError(metadata.error().message + " (\"" + path + "\")");
    return metadata;
}

// Looks at the tags alone: a JPEG without EXIF is empty here even though properties() still
// reports its pixel size.
bool ImageMetadata::isEmpty() const { return m_state->exif.empty(); }

// Tells only whether an entry is stored. It checks neither type nor range, so it can be true where
// tag() returns nothing, as for an orientation of 0.
bool ImageMetadata::hasTag(int number) const
{
    auto const* info = findTag(number);
    if (!info)
        return false;
    try {
        return m_state->exif.findKey(Exiv2::ExifKey(info->key)) != m_state->exif.end();
    } catch (...) {
        return false;
    }
}

// Reads one tag in three steps: find the entry, convert its elements according to its stored type,
// then check each against the table. Text comes back as a string, one number as a bare value,
// several as an array. Any doubt about the entry, an exiv2 exception included, gives nothing
// rather than an error.
std::optional<Value> ImageMetadata::tag(int number) const
{
    auto const* info = findTag(number);
    if (!info)
        return std::nullopt;
    try {
        auto it = m_state->exif.findKey(Exiv2::ExifKey(info->key));
        if (it == m_state->exif.end() || it->count() == 0)
            return std::nullopt;
        auto const count = static_cast<long>(it->count());
        auto const type = it->typeId();
        if (info->type == TagType::Ascii) {
            // Undefined and comment types are accepted beside plain ASCII, as they too convert to
            // text.
            if (type != Exiv2::asciiString && type != Exiv2::undefined && type != Exiv2::comment)
                return std::nullopt;
            return Value(trimmedAscii(it->toString()));
        }
        // Numbers are read as their stored type says (an unsigned rational is not a signed one)
        // and must be of the kind the tag holds; a tag with any element out of its range is
        // taken as absent.
        Value::Array values;
        if (info->type == TagType::Rational) {
            if (type == Exiv2::unsignedRational) {
                auto const* rationals = dynamic_cast<Exiv2::URationalValue const*>(&it->value());
                // The stored type and the C++ class of the value are checked separately; the cast
                // gives null if they disagree.
                if (!rationals)
                    return std::nullopt;
                for (auto const& r : rationals->value_)
                    values.emplace_back(r.second == 0 ? 0.0 : double(r.first) / double(r.second));
            } else if (type == Exiv2::signedRational) {
                for (long i = 0; i < count; ++i)
                    values.emplace_back(fromRational(it->toRational(i)));
            } else {
                return std::nullopt;
            }
        } else {
            switch (type) {
            case Exiv2::unsignedByte:
            case Exiv2::unsignedShort:
            case Exiv2::unsignedLong:
            case Exiv2::signedByte:
            case Exiv2::signedShort:
            case Exiv2::signedLong:
                break;
            default:
                return std::nullopt;
            }
            for (long i = 0; i < count; ++i)
                values.emplace_back(static_cast<std::int64_t>(it->toLong(i)));
        }
        // One bad element discards the whole tag: a latitude of 95, 0, 0 is absent, not cut to 90,
        // and an orientation of 9 is absent too.
        for (long i = 0; i < static_cast<long>(values.size()); ++i) {
            if (!inRange(*info, i, values[std::size_t(i)].doubleValue()))
                return std::nullopt;
        }
        // Callers must therefore handle both shapes, as properties() does for the ISO speed and
        // the GPS coordinates.
        if (values.size() == 1)
            return values.front();
        return Value(std::move(values));
    } catch (...) {
        return std::nullopt;
    }
}

void ImageMetadata::removeTag(int number)
{
    auto const* info = findTag(number);
    if (!info)
        return;
    try {
        auto& exif = m_state->exif;
        // The same key can be stored more than once, so the search starts again until none is
        // left. Searching anew also avoids using an iterator after its element was erased.
        for (auto it = exif.findKey(Exiv2::ExifKey(info->key)); it != exif.end(); it = exif.findKey(Exiv2::ExifKey(info->key)))
            exif.erase(it);
    } catch (...) {
    }
}

// Builds the complete exiv2 value first and touches the stored tags only at the end, so a value
// refused on the way leaves the old tag in place. Accepts a single value or an array for the
// numeric kinds.
Result<void> ImageMetadata::setTag(int number, Value const& value)
{
    auto const* info = findTag(number);
    if (!info)
        return metadataError("cannot set EXIF tag " + std::to_string(number) + ": not supported");
    try {
        Exiv2::ExifKey key(info->key);
        // Owns the value from the moment it is made; the early error returns below free it through
        // this pointer, while the raw pointers in the cases only give access to the derived class.
        std::unique_ptr<Exiv2::Value> exivValue;
        switch (info->type) {
        case TagType::Ascii:
            exivValue.reset(new Exiv2::AsciiValue(value.stringValue()));
            break;
        case TagType::Byte: {
            auto* bytes = new Exiv2::DataValue(Exiv2::unsignedByte);
            exivValue.reset(bytes);
            // The bytes are handed over as text, which DataValue parses as numbers separated by
            // spaces: 2, 2, 0, 0 becomes "2 2 0 0 ".
            std::string text;
            for (auto const& element : value.isArray() ? value.asArray() : Value::Array { value }) {
                auto n = element.int64Value();
                if (n < 0 || n > 255)
                    return metadataError("cannot set EXIF tag " + std::to_string(number) + ": not a byte");
                text += std::to_string(n) + " ";
            }
            bytes->read(text);
            break;
        }
        case TagType::Short:
        case TagType::Long: {
            // The two classes are unrelated pointer types, so both arms are cast to the common
            // base; `add` casts back by the same test on info->type.
            auto* integers = info->type == TagType::Short ? static_cast<Exiv2::Value*>(new Exiv2::UShortValue)
                                                          : static_cast<Exiv2::Value*>(new Exiv2::ULongValue);
            exivValue.reset(integers);
            // Appends one element. A negative number is refused, a too large one is clamped to the
            // type's maximum: 70000 in a Short tag is stored as 65535.
            auto add = [&](Value const& v) {
                auto n = v.int64Value();
                if (n < 0)
                    return false;
                if (info->type == TagType::Short)
                    static_cast<Exiv2::UShortValue*>(integers)->value_.push_back(
                        static_cast<std::uint16_t>(std::min<std::int64_t>(n, 65535)));
                else
                    static_cast<Exiv2::ULongValue*>(integers)->value_.push_back(
                        static_cast<std::uint32_t>(std::min<std::int64_t>(n, 4294967295)));
                return true;
            };
            if (value.isArray()) {
                for (auto const& element : value.asArray()) {
                    if (!add(element))
                        return metadataError("cannot set EXIF tag " + std::to_string(number) + ": negative value");
                }
            } else if (!add(value)) {
                return metadataError("cannot set EXIF tag " + std::to_string(number) + ": negative value");
            }
            break;
        }
        // Each element goes through toRational(), so this case has no error of its own: values it
        // cannot represent are stored as 0/1 or as its upper clamp.
        case TagType::Rational: {
            auto* rationals = new Exiv2::URationalValue;
            exivValue.reset(rationals);
            if (value.isArray()) {
                for (auto const& element : value.asArray())
                    rationals->value_.push_back(toRational(element.doubleValue()));
            } else {
                rationals->value_.push_back(toRational(value.doubleValue()));
            }
            break;
        }
        }
        // An empty array gets this far without an error; it is refused here, before the old tag is
        // removed.
        if (exivValue->count() == 0)
            return metadataError("cannot set EXIF tag " + std::to_string(number) + ": no value");
        // add() appends without looking for the same key, so the old entries have to go first. It
        // stores a clone of the value, and exivValue frees the original.
        removeTag(number);
        m_state->exif.add(key, exivValue.get());
        return {};
    } catch (std::exception const& e) {
        return metadataError("cannot set EXIF tag " + std::to_string(number) + ": " + e.what());
    } catch (...) {
        return metadataError("cannot set EXIF tag " + std::to_string(number));
    }
}

// Builds the nested dictionary that fromProperties() reads back: orientation and pixel size at the
// top, the rest under {Exif}, {TIFF} and {GPS}. All tags are read through tag(), so an entry of
// the wrong type or out of range is simply missing here.
Value ImageMetadata::properties() const
{
    Value properties = Value::dictionary();
    Value exif = Value::dictionary();
    Value tiff = Value::dictionary();
    Value gps = Value::dictionary();

    if (auto orientation = tag(ExifTag::Orientation))
        properties.set("Orientation", *orientation);
    // The size of the actual picture. The size claimed by the EXIF tags goes into {Exif} under the
    // same key names and may differ.
    if (m_state->pixelWidth > 0 && m_state->pixelHeight > 0) {
        properties.set("PixelXDimension", Value(static_cast<std::int64_t>(m_state->pixelWidth)));
        properties.set("PixelYDimension", Value(static_cast<std::int64_t>(m_state->pixelHeight)));
    }

    // The tags whose value is passed on unchanged, each with its destination. The pointers refer
    // to the local dictionaries above, which are moved into the result only after this table has
    // been used.
    const struct {
        int number;
        Value* dictionary;
        char const* key;
    } kPlain[] = {
        { ExifTag::Make, &tiff, "Make" },
        { ExifTag::Model, &tiff, "Model" },
        { ExifTag::Software, &tiff, "Software" },
        { ExifTag::DateTime, &tiff, "DateTime" },
        { ExifTag::DateTimeOriginal, &exif, "DateTimeOriginal" },
        { ExifTag::DateTimeDigitized, &exif, "DateTimeDigitized" },
        { ExifTag::WhiteBalance, &exif, "WhiteBalance" },
        { ExifTag::Flash, &exif, "Flash" },
        { ExifTag::FNumber, &exif, "FNumber" },
        { ExifTag::ExposureTime, &exif, "ExposureTime" },
        { ExifTag::PixelXDimension, &exif, "PixelXDimension" },
        { ExifTag::PixelYDimension, &exif, "PixelYDimension" },
        { ExifTag::GpsLatitudeRef, &gps, "LatitudeRef" },
        { ExifTag::GpsLongitudeRef, &gps, "LongitudeRef" },
        { ExifTag::GpsDateStamp, &gps, "DateStamp" },
    };
    for (auto const& entry : kPlain) {
        if (auto value = tag(entry.number))
            entry.dictionary->set(entry.key, *value);
    }
    // Made an array in either case, since tag() gives a bare number when one speed is stored.
    if (auto iso = tag(ExifTag::IsoSpeedRatings))
        exif.set("ISOSpeedRatings", iso->isArray() ? *iso : Value(Value::Array { *iso }));

    // The reverse of degreesToDms(), without a sign: 51, 30, 45 gives 51 + 30/60 + 45/3600 =
    // 51.5125. A tag with a single element arrives as a bare number and is taken as whole degrees.
    auto dmsToDegrees = [](Value const& dms) {
        if (!dms.isArray())
            return dms.doubleValue();
        double degrees = 0;
        double unit = 1;
        for (auto const& part : dms.asArray()) {
            degrees += part.doubleValue() / unit;
            unit *= 60;
        }
        return degrees;
    };
    if (auto latitude = tag(ExifTag::GpsLatitude))
        gps.set("Latitude", Value(dmsToDegrees(*latitude)));
    if (auto longitude = tag(ExifTag::GpsLongitude))
        gps.set("Longitude", Value(dmsToDegrees(*longitude)));
    // The size test guards the three at() calls below; a time stamp with another number of
    // elements is left out.
    if (auto time = tag(ExifTag::GpsTimeStamp); time && time->isArray() && time->size() == 3) {
        char text[32];
        // The seconds take nine characters with six decimals, so 8, 5, 7.25 becomes
        // "08:05:07.250000", which parseTimeStamp() accepts.
        std::snprintf(text, sizeof text, "%02d:%02d:%09.6f", time->at(0).intValue(), time->at(1).intValue(),
            time->at(2).doubleValue());
        gps.set("TimeStamp", Value(text));
    }

    // A group is added only when it holds something, so a reader never meets an empty {Exif},
    // {TIFF} or {GPS}.
    if (exif.size())
        properties.set("{Exif}", std::move(exif));
    if (tiff.size())
        properties.set("{TIFF}", std::move(tiff));
    if (gps.size())
        properties.set("{GPS}", std::move(gps));
    return properties;
}

// Turns a property dictionary into tags. Missing keys and nulls are skipped, but the first value
// setTag() refuses ends the call with its error, and no partly filled metadata is returned. Keys
// not named below are ignored.
Result<ImageMetadata> ImageMetadata::fromProperties(Value const& properties)
{
    ImageMetadata metadata;
    // Something other than a dictionary counts as no properties and gives empty metadata, not an
    // error.
    if (!properties.isDictionary())
        return metadata;
    // Returns a copy of the group, or an empty dictionary when it is missing or of another type,
    // so the lookups below need no test of their own. The copies must stay alive while the
    // pointers from get() are in use.
    auto sub = [&](char const* key) {
        auto const* value = properties.get(key);
        return value && value->isDictionary() ? *value : Value::dictionary();
    };
    Value exif = sub("{Exif}");
    Value tiff = sub("{TIFF}");
    Value gps = sub("{GPS}");

    auto put = [&](int number, Value const* value) -> Result<void> {
        if (value && !value->isNull())
            TRY(metadata.setTag(number, *value));
        return {};
    };
    // The top-level orientation wins over the one in {TIFF}. The choice is made by the key being
    // present, so a null at the top still hides the other and no orientation is written.
    TRY(put(ExifTag::Orientation, properties.contains("Orientation") ? properties.get("Orientation") : tiff.get("Orientation")));
    // Here the order is the other way round: {Exif} is preferred and the top level is the
    // fallback.
    TRY(put(ExifTag::PixelXDimension,
        exif.contains("PixelXDimension") ? exif.get("PixelXDimension") : properties.get("PixelXDimension")));
    TRY(put(ExifTag::PixelYDimension,
        exif.contains("PixelYDimension") ? exif.get("PixelYDimension") : properties.get("PixelYDimension")));
    TRY(put(ExifTag::Make, tiff.get("Make")));
    TRY(put(ExifTag::Model, tiff.get("Model")));
    TRY(put(ExifTag::Software, tiff.get("Software")));
    TRY(put(ExifTag::DateTime, tiff.get("DateTime")));
    TRY(put(ExifTag::DateTimeOriginal, exif.get("DateTimeOriginal")));
    TRY(put(ExifTag::DateTimeDigitized, exif.get("DateTimeDigitized")));
    TRY(put(ExifTag::WhiteBalance, exif.get("WhiteBalance")));
    TRY(put(ExifTag::Flash, exif.get("Flash")));
    TRY(put(ExifTag::FNumber, exif.get("FNumber")));
    TRY(put(ExifTag::ExposureTime, exif.get("ExposureTime")));
    // Both the array properties() produces and a bare number work, as setTag() takes either.
    TRY(put(ExifTag::IsoSpeedRatings, exif.get("ISOSpeedRatings")));
    TRY(put(ExifTag::GpsLatitudeRef, gps.get("LatitudeRef")));
    TRY(put(ExifTag::GpsLongitudeRef, gps.get("LongitudeRef")));
    TRY(put(ExifTag::GpsDateStamp, gps.get("DateStamp")));
    // Latitude and longitude need converting to three elements, so they bypass `put`. A value that
    // is not a number is skipped without an error.
    if (auto const* latitude = gps.get("Latitude"); latitude && latitude->isNumber())
        TRY(metadata.setTag(ExifTag::GpsLatitude, Value(degreesToDms(latitude->doubleValue()))));
    if (auto const* longitude = gps.get("Longitude"); longitude && longitude->isNumber())
        TRY(metadata.setTag(ExifTag::GpsLongitude, Value(degreesToDms(longitude->doubleValue()))));
    if (auto const* time = gps.get("TimeStamp"); time && time->isString()) {
        auto parts = parseTimeStamp(time->asString());
        // Unlike a coordinate of the wrong type, a time string that cannot be parsed fails the
        // whole call.
        if (!parts)
            return metadataError("cannot set GPS time stamp \"" + time->asString() + "\": not HH:mm:ss");
        TRY(metadata.setTag(ExifTag::GpsTimeStamp, Value(std::move(*parts))));
    }
    return metadata;
}

// Returns a new JPEG with these tags in place of those it had; nothing is merged from the old EXIF
// block. The object and the caller's bytes stay unchanged.
Result<Bytes> ImageMetadata::writeToJpeg(std::span<std::uint8_t const> jpeg) const
{
    initializeImageMetadata();
    try {
        auto image = TRY(openJpeg(jpeg));
        // Worked on as a copy, because the version tag added below belongs to the output and not
        // to this const object.
        Exiv2::ExifData exif = m_state->exif;
        // Readers expect the GPS directory to say its version.
        bool hasGps = std::any_of(exif.begin(), exif.end(), [](Exiv2::Exifdatum const& d) { return d.groupName() == "GPSInfo"; });
        // Added only when there are GPS tags and none of them is the version; a version the caller
        // set is kept.
        if (hasGps && exif.findKey(Exiv2::ExifKey("Exif.GPSInfo.GPSVersionID")) == exif.end()) {
            Exiv2::DataValue version(Exiv2::unsignedByte);
            version.read("2 2 0 0");
            exif.add(Exiv2::ExifKey("Exif.GPSInfo.GPSVersionID"), &version);
        }
        image->setExifData(exif);
        // XMP, IPTC and the JPEG comment are removed along with the old EXIF, so none of them can
        // carry over or contradict the new tags.
        image->clearXmpData();
        image->clearXmpPacket();
        image->clearIptcData();
        image->clearComment();
        image->writeMetadata();
        auto& io = image->io();
        // Writing leaves the position wherever it ended; without going back to the start the read
        // would miss the beginning of the file.
        io.seek(0, Exiv2::BasicIo::beg);
        auto buffer = io.read(static_cast<long>(io.size()));
        if (buffer.size_ <= 0)
            return metadataError("cannot write image metadata: nothing written");
        // Copied out while `buffer` still owns the memory, which it frees on return.
        return Bytes(buffer.pData_, buffer.pData_ + buffer.size_);
    } catch (std::exception const& e) {
        return metadataError(std::string("cannot write image metadata: ") + e.what());
    } catch (...) {
        return metadataError("cannot write image metadata: unknown failure");
    }
}

Result<Value> readImageProperties(std::span<std::uint8_t const> jpeg)
{
    auto metadata = TRY(ImageMetadata::fromJpeg(jpeg));
    return metadata.properties();
}

Result<Value> readImagePropertiesFromFile(std::string const& path)
{
    auto metadata = TRY(ImageMetadata::fromFile(path));
    return metadata.properties();
}

// The properties are converted first, so a bad value is reported before the JPEG is opened.
// Metadata the JPEG had and the properties do not name is lost; to change one entry, start from
// readImageProperties() of the same bytes.
Result<Bytes> writeJpegWithProperties(std::span<std::uint8_t const> jpeg, Value const& properties)
{
    auto metadata = TRY(ImageMetadata::fromProperties(properties));
    return metadata.writeToJpeg(jpeg);
}

// Goes through the JPEG codec's own reader, not through exiv2 and the range checks of tag().
int jpegExifOrientation(std::span<std::uint8_t const> jpeg) { return JpegCodec::exifOrientation(jpeg); }

} // namespace graphics
