// ImageMetadata: the EXIF block of a JPEG, edited by tag number, and the property dictionary the
// photo store keeps beside every shot ("Orientation", "PixelXDimension", "PixelYDimension" and the
// "{Exif}", "{TIFF}", "{GPS}" sub-dictionaries). exiv2 does the reading and writing; whatever it
// throws stays inside this file and comes out as a Result.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "platform/foundation/Files.h"
#include "platform/foundation/Result.h"
#include "platform/foundation/Value.h"

namespace graphics {

// EXIF tag numbers the app reads or writes. GPS tags are numbered in the GPS directory.
namespace ExifTag {
constexpr int GpsVersionId = 0; // four bytes; written as 2.2.0.0 with any GPS tag when absent
constexpr int GpsLatitudeRef = 1;
constexpr int GpsLatitude = 2; // three rationals: degrees, minutes, seconds
constexpr int GpsLongitudeRef = 3;
constexpr int GpsLongitude = 4;
constexpr int GpsTimeStamp = 7; // three rationals: hours, minutes, seconds (UTC)
constexpr int GpsDateStamp = 29;
constexpr int Make = 271;
constexpr int Model = 272;
constexpr int Orientation = 274;
constexpr int Software = 305;
constexpr int DateTime = 306;
constexpr int ExposureTime = 33434;
constexpr int FNumber = 33437;
constexpr int IsoSpeedRatings = 34855;
constexpr int DateTimeOriginal = 36867;
constexpr int DateTimeDigitized = 36868;
constexpr int Flash = 37385;
constexpr int PixelXDimension = 40962;
constexpr int PixelYDimension = 40963;
constexpr int WhiteBalance = 41987;
} // namespace ExifTag

class ImageMetadata {
public:
    ImageMetadata(); // an empty block
    ~ImageMetadata();
    ImageMetadata(ImageMetadata const&);
    ImageMetadata& operator=(ImageMetadata const&);
    ImageMetadata(ImageMetadata&&) noexcept;
    ImageMetadata& operator=(ImageMetadata&&) noexcept;

    // The EXIF block of JPEG bytes; a JPEG without one gives an empty block. Bytes that are not a
    // readable JPEG fail with a message saying why.
    static foundation::Result<ImageMetadata> fromJpeg(std::span<std::uint8_t const> jpeg);
    static foundation::Result<ImageMetadata> fromFile(std::string const& path);
    // A block holding what a property dictionary says (keys it does not know are ignored).
    static foundation::Result<ImageMetadata> fromProperties(foundation::Value const& properties);

    bool isEmpty() const;
    bool hasTag(int tag) const;
    // A string, an integer, a real (one rational) or an array of reals (several rationals) or of
    // integers; nothing when the tag is absent or not one of ExifTag's.
    std::optional<foundation::Value> tag(int tag) const;
    void removeTag(int tag);
    // Adds or replaces a tag of ExifTag's list with a value of the kind tag() gives for it.
    foundation::Result<void> setTag(int tag, foundation::Value const& value);

    // The property dictionary of the block. The top-level pixel dimensions are the picture's own
    // size, known only for a block read from a JPEG (0 otherwise: left out).
    foundation::Value properties() const;

    // The image data of `jpeg` with this block as its only metadata: its EXIF, XMP, IPTC and
    // comment are replaced; the compressed picture is copied untouched.
    foundation::Result<foundation::Bytes> writeToJpeg(std::span<std::uint8_t const> jpeg) const;

private:
    struct State;
    std::unique_ptr<State> m_state;
};

// The property dictionary of JPEG bytes or of a JPEG file.
foundation::Result<foundation::Value> readImageProperties(std::span<std::uint8_t const> jpeg);
foundation::Result<foundation::Value> readImagePropertiesFromFile(std::string const& path);
// The JPEG's image data with the dictionary as its metadata.
foundation::Result<foundation::Bytes> writeJpegWithProperties(std::span<std::uint8_t const> jpeg,
    foundation::Value const& properties);

// The EXIF orientation (1 to 8) of JPEG bytes, read straight from the APP1 segment without a
// library; 1 when there is none or the segment is unreadable. Cheap enough for every decode.
int jpegExifOrientation(std::span<std::uint8_t const> jpeg);

// Call once before metadata is used from several threads (exiv2's XMP parser is not set up
// thread-safely on first use). Every function above also calls it.
void initializeImageMetadata();

} // namespace graphics
