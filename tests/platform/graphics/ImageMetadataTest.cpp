// The EXIF block and property dictionary of JPEGs made here with TurboJPEG, read and written
// through exiv2.
#include "platform/graphics/ImageMetadata.h"

#include <algorithm>
#include <cmath>
#include <thread>
#include <vector>

#include <exiv2/exiv2.hpp>
#include <gtest/gtest.h>
#include <turbojpeg.h>

#include "platform/foundation/Files.h"
#include "platform/foundation/Log.h"
#include "tests/support/TestSupport.h"

using foundation::Bytes;
using foundation::Value;
namespace ExifTag = graphics::ExifTag;

namespace {

// A small grey-gradient JPEG without metadata.
Bytes makeJpeg(int width = 16, int height = 8, int shade = 0)
{
    // Three bytes per pixel, packed without row padding, which matches the TJPF_RGB format and the
    // zero pitch passed to the compressor. Sums wrap at 256: at x = 15, y = 7, c = 2 the formula
    // gives 240 + 56 + 80 = 376, stored as 120.
    std::vector<unsigned char> pixels(static_cast<std::size_t>(width * height * 3));
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            for (int c = 0; c < 3; ++c)
                pixels[static_cast<std::size_t>((y * width + x) * 3 + c)] = static_cast<unsigned char>(
                    (x * 16 + y * 8 + c * 40 + shade) & 0xFF);
    tjhandle handle = tjInitCompress();
    unsigned char* out = nullptr;
    unsigned long size = 0;
    // With a null output pointer and no flags, TurboJPEG allocates the buffer itself and grows it
    // as needed, so it has to be released with tjFree rather than delete or free.
    int rc = tjCompress2(handle, pixels.data(), width, 0, height, TJPF_RGB, &out, &size, TJSAMP_420, 90, 0);
    EXPECT_EQ(rc, 0);
    // Copies the result before tjFree releases the buffer it points into.
    Bytes jpeg(out, out + size);
    tjFree(out);
    tjDestroy(handle);
    return jpeg;
}

// The compressed picture: everything from the first start-of-scan marker on.
Bytes scanData(Bytes const& jpeg)
{
    // Writing the bound as i + 1 < size keeps the two-byte look-ahead inside the buffer and avoids
    // the unsigned underflow that size - 1 would give on empty input.
    for (std::size_t i = 0; i + 1 < jpeg.size(); ++i) {
        // The result starts at the marker itself and runs to the last byte, so comparing two
        // results covers the scan header, the coded data and the end marker, but not the metadata
        // segments written ahead of the scan.
        if (jpeg[i] == 0xFF && jpeg[i + 1] == 0xDA)
            return Bytes(jpeg.begin() + static_cast<long>(i), jpeg.end());
    }
    return {};
}

// Walks nested dictionaries along a slash-separated path and gives null as soon as one step is
// missing. The pointer comes from get(), so callers hold the dictionary in a named variable for as
// long as they use the result.
Value const* lookup(Value const& dictionary, std::string const& path)
{
    Value const* at = &dictionary;
    std::size_t start = 0;
    while (at) {
        auto slash = path.find('/', start);
        // For "{GPS}/Latitude" the first pass finds the slash at 5 and looks up "{GPS}"; start
        // becomes 6, no further slash is found, and the second pass looks up "Latitude" and ends
        // the loop.
        at = at->get(path.substr(start, slash == std::string::npos ? std::string::npos : slash - start));
        if (slash == std::string::npos)
            break;
        start = slash + 1;
    }
    return at;
}

// The sample shared by most tests here. Neighbouring values differ on purpose-relevant points: the
// three date tags hold different times, so a mix-up between them shows in the round trip.
Value fullProperties()
{
    Value exif = Value::dictionary();
    exif.set("DateTimeOriginal", "2013:05:04 12:34:56");
    exif.set("DateTimeDigitized", "2013:05:04 12:34:57");
    exif.set("WhiteBalance", 1);
    exif.set("Flash", 16);
    exif.set("FNumber", 2.4);
    exif.set("ExposureTime", 1.0 / 60);
    exif.set("ISOSpeedRatings", Value(Value::Array { Value(200) }));
    // Far larger than the pictures the tests generate, so a reader that confuses this tag with the
    // real picture size is caught.
    exif.set("PixelXDimension", 3264);
    exif.set("PixelYDimension", 2448);
    Value tiff = Value::dictionary();
    tiff.set("Make", "Quillo Labs");
    tiff.set("Model", "QL-4");
    tiff.set("Software", "Quillo");
    tiff.set("DateTime", "2013:05:04 12:35:00");
    Value gps = Value::dictionary();
    // The coordinate is a positive magnitude and the hemisphere sits in the separate Ref entry, so
    // 33.8688 with "S" is read back as 33.8688, not as a negative number.
    gps.set("Latitude", 33.8688);
    gps.set("LatitudeRef", "S");
    gps.set("Longitude", 151.2093);
    gps.set("LongitudeRef", "E");
    gps.set("TimeStamp", "02:34:56.250000");
    gps.set("DateStamp", "2013:05:04");
    Value properties = Value::dictionary();
    // Orientation belongs at the top level, beside the bracketed sections and not inside one.
    properties.set("Orientation", 6);
    properties.set("{Exif}", exif);
    properties.set("{TIFF}", tiff);
    properties.set("{GPS}", gps);
    return properties;
}

} // namespace

TEST(ImageMetadataTest, PropertiesRoundTripThroughJpegBytes)
{
    auto jpeg = makeJpeg(16, 8);
    auto written = graphics::writeJpegWithProperties(jpeg, fullProperties());
    ASSERT_TRUE(written.has_value()) << written.error().message;
    auto read = graphics::readImageProperties(written.value());
    ASSERT_TRUE(read.has_value()) << read.error().message;

    // Paths are in the form lookup() takes. The pixel dimensions appear twice because the top
    // level and the {Exif} section answer different questions: 16 by 8 against 3264 by 2448.
    const struct {
        std::string path;
        Value expected;
    } kCases[] = {
        { "Orientation", Value(6) },
        { "PixelXDimension", Value(16) }, // the picture's own size at the top
        { "PixelYDimension", Value(8) },
        { "{Exif}/PixelXDimension", Value(3264) }, // the tag as written
        { "{Exif}/PixelYDimension", Value(2448) },
        { "{Exif}/DateTimeOriginal", Value("2013:05:04 12:34:56") },
        { "{Exif}/DateTimeDigitized", Value("2013:05:04 12:34:57") },
        { "{Exif}/WhiteBalance", Value(1) },
        { "{Exif}/Flash", Value(16) },
        { "{Exif}/FNumber", Value(2.4) },
        { "{Exif}/ExposureTime", Value(1.0 / 60) },
        { "{Exif}/ISOSpeedRatings", Value(Value::Array { Value(200) }) },
        { "{TIFF}/Make", Value("Quillo Labs") },
        { "{TIFF}/Model", Value("QL-4") },
        { "{TIFF}/Software", Value("Quillo") },
        { "{TIFF}/DateTime", Value("2013:05:04 12:35:00") },
        { "{GPS}/LatitudeRef", Value("S") },
        { "{GPS}/LongitudeRef", Value("E") },
        { "{GPS}/TimeStamp", Value("02:34:56.250000") },
        { "{GPS}/DateStamp", Value("2013:05:04") },
    };
    for (auto const& c : kCases) {
        auto const* value = lookup(read.value(), c.path);
        // An ASSERT, because the lines below dereference the pointer; a missing key ends the test
        // with its path instead of crashing.
        ASSERT_NE(value, nullptr) << c.path;
        // Reals such as 2.4 and 1/60 are stored in EXIF as fractions, so they are compared with a
        // tolerance. Integers, strings and arrays have to match exactly.
        if (c.expected.isReal())
            EXPECT_NEAR(value->doubleValue(), c.expected.doubleValue(), 1e-9) << c.path;
        else
            EXPECT_EQ(*value, c.expected) << c.path;
    }
    // Degrees go through degrees, minutes and seconds with microsecond seconds.
    EXPECT_NEAR(lookup(read.value(), "{GPS}/Latitude")->doubleValue(), 33.8688, 1e-9);
    // 151.2093 splits into 151 degrees, 12 minutes and 33.48 seconds. One microsecond of arc is
    // about 2.8e-10 degrees, so rounding at that step stays within the 1e-9 tolerance.
    EXPECT_NEAR(lookup(read.value(), "{GPS}/Longitude")->doubleValue(), 151.2093, 1e-9);
}

TEST(ImageMetadataTest, WritingKeepsTheCompressedPictureAndReplacesOldMetadata)
{
    auto jpeg = makeJpeg(24, 16);
    auto first = MUST(graphics::writeJpegWithProperties(jpeg, fullProperties()));
    // Holds nothing but an orientation, and is written over a JPEG that already carries the full
    // set, so anything else read back later must be left over from the first write.
    Value only = Value::dictionary();
    only.set("Orientation", 3);
    auto second = MUST(graphics::writeJpegWithProperties(first, only));

    // Byte equality after one write and after two shows that the picture is carried over as it is;
    // decoding and compressing again would lose quality with each save.
    EXPECT_EQ(scanData(first), scanData(jpeg));
    EXPECT_EQ(scanData(second), scanData(jpeg));
    auto read = MUST(graphics::readImageProperties(second));
    EXPECT_EQ(read.getOr("Orientation", Value()), Value(3));
    // Writing replaces the metadata instead of merging into it: a section absent from the new
    // dictionary disappears from the file.
    EXPECT_FALSE(read.contains("{TIFF}"));
    EXPECT_FALSE(read.contains("{GPS}"));
    // Still a JPEG TurboJPEG can decode.
    tjhandle handle = tjInitDecompress();
    // Starting from zero means a header that fails to parse also fails the size checks below,
    // without reading uninitialised values.
    int width = 0, height = 0, subsampling = 0, colorspace = 0;
    EXPECT_EQ(tjDecompressHeader3(handle, second.data(), static_cast<unsigned long>(second.size()), &width, &height, &subsampling,
                  &colorspace),
        0);
    tjDestroy(handle);
    EXPECT_EQ(width, 24);
    EXPECT_EQ(height, 16);
}

TEST(ImageMetadataTest, CopiedExifBlockIsStampedIntoAnotherPicture)
{
    // Q carries the block; P has its own, which must not survive.
    auto q = MUST(graphics::writeJpegWithProperties(makeJpeg(16, 8), fullProperties()));
    // P gets a different Make, Model and Flash from Q, so any value that leaks from P's old block
    // can be told apart.
    Value pProperties = Value::dictionary();
    Value pTiff = Value::dictionary();
    pTiff.set("Make", "Other");
    pTiff.set("Model", "Other model");
    pProperties.set("{TIFF}", pTiff);
    Value pExif = Value::dictionary();
    pExif.set("Flash", 1);
    pProperties.set("{Exif}", pExif);
    // Another size and shade than Q, so the scan comparison further down can tell whose picture
    // ended up in the result.
    auto p = MUST(graphics::writeJpegWithProperties(makeJpeg(32, 24, 7), pProperties));

    auto block = MUST(graphics::ImageMetadata::fromJpeg(q));
    ASSERT_FALSE(block.isEmpty());
    // These three tags describe Q's own picture (orientation 6, 3264 by 2448) and would be wrong
    // on P. They are removed first and then set again from the table, which covers setting a tag
    // after its removal.
    block.removeTag(ExifTag::Orientation);
    block.removeTag(ExifTag::PixelXDimension);
    block.removeTag(ExifTag::PixelYDimension);
    // The same table drives both the writing and the checking. At tag level a coordinate is an
    // array of degrees, minutes and seconds: 33 + 52/60 + 7.68/3600 = 33.8688. The pixel
    // dimensions are P's 32 and 24.
    const struct {
        int tag;
        Value value;
    } kStamps[] = {
        { ExifTag::GpsLatitudeRef, Value("S") },
        { ExifTag::GpsLatitude, Value(Value::Array { Value(33), Value(52), Value(7.68) }) },
        { ExifTag::GpsLongitudeRef, Value("E") },
        { ExifTag::GpsLongitude, Value(Value::Array { Value(151), Value(12), Value(33.48) }) },
        { ExifTag::Orientation, Value(1) },
        { ExifTag::PixelXDimension, Value(32) },
        { ExifTag::PixelYDimension, Value(24) },
        { ExifTag::Software, Value("Quillo") },
        { ExifTag::Make, Value("Quillo Labs") },
        { ExifTag::Model, Value("QL-5") },
        { ExifTag::DateTime, Value("2014:01:02 03:04:05") },
        { ExifTag::DateTimeOriginal, Value("2014:01:02 03:04:05") },
        { ExifTag::DateTimeDigitized, Value("2014:01:02 03:04:05") },
        { ExifTag::WhiteBalance, Value(0) },
    };
    for (auto const& s : kStamps) {
        auto done = block.setTag(s.tag, s.value);
        ASSERT_TRUE(done.has_value()) << s.tag << ": " << done.error().message;
    }
    // The block came from Q, but the bytes passed in are P's: the picture is taken from the
    // argument and the metadata from the block.
    auto stamped = MUST(block.writeToJpeg(p));
    EXPECT_EQ(scanData(stamped), scanData(p));

    auto read = MUST(graphics::ImageMetadata::fromJpeg(stamped));
    for (auto const& s : kStamps) {
        auto value = read.tag(s.tag);
        ASSERT_TRUE(value.has_value()) << s.tag;
        if (s.value.isArray()) {
            // The size is asserted before the elements are read by index, so a short array stops
            // the test here.
            ASSERT_EQ(value->size(), 3u) << s.tag;
            for (std::size_t i = 0; i < 3; ++i)
                EXPECT_NEAR(value->at(i).doubleValue(), s.value.at(i).doubleValue(), 1e-6) << s.tag;
        } else {
            // Scalars and strings have to come back exactly as set; only the fractions inside the
            // arrays get a tolerance.
            EXPECT_EQ(*value, s.value) << s.tag;
        }
    }
    // Checks the dictionary view of the same block, where the three-part coordinate becomes a
    // single number of degrees.
    auto properties = read.properties();
    EXPECT_EQ(properties.getOr("PixelXDimension", Value()), Value(32));
    // Flash is not among the stamps, so 16 can only have come with the copied block; 1 would mean
    // P's old entry was kept.
    EXPECT_EQ(lookup(properties, "{Exif}/Flash")->intValue(), 16); // Q's, not P's
    EXPECT_NEAR(lookup(properties, "{GPS}/Latitude")->doubleValue(), 33.8688, 1e-6);
}

TEST(ImageMetadataTest, AbsentTagsAreNotCreatedByLookingThemUp)
{
    // A block built from nothing, without a picture behind it.
    graphics::ImageMetadata block;
    EXPECT_TRUE(block.isEmpty());
    EXPECT_FALSE(block.tag(ExifTag::Make).has_value());
    EXPECT_FALSE(block.hasTag(ExifTag::Make));
    // Asked again after the two lookups, because indexing exiv2's ExifData with a missing key
    // inserts an entry. A lookup built that way would leave the block no longer empty.
    EXPECT_TRUE(block.isEmpty());
    block.removeTag(ExifTag::WhiteBalance); // absent: nothing to do
    // With no tags and no picture there are no size entries either, so the dictionary is
    // completely empty.
    EXPECT_TRUE(block.properties() == Value::dictionary());

    const struct {
        int tag;
        Value value;
        bool accepted;
    } kCases[] = {
        { ExifTag::Make, Value("Quillo Labs"), true },
        { ExifTag::Orientation, Value(8), true },
        { ExifTag::WhiteBalance, Value(-1), false }, // an HDR result has no white balance
        { 999, Value(1), false },                    // not a tag of ours
        { ExifTag::GpsLatitude, Value(Value::Array {}), false },
    };
    // The cases run in order against one block, so accepted tags stay in it while later ones are
    // refused. Refusal is reported through the result, not by throwing.
    for (auto const& c : kCases)
        EXPECT_EQ(block.setTag(c.tag, c.value).has_value(), c.accepted) << c.tag;
    // A refused value must leave the tag absent, not stored in some clamped or default form.
    EXPECT_FALSE(block.hasTag(ExifTag::WhiteBalance));
}

TEST(ImageMetadataTest, FastOrientationMatchesTheWrittenTag)
{
    auto plain = makeJpeg();
    // Without an EXIF block the answer is 1, the upright orientation, so callers need not handle a
    // missing tag separately.
    EXPECT_EQ(graphics::jpegExifOrientation(plain), 1);
    // Covers the whole valid range, 1 to 8, and checks the fast scan against the full exiv2 reader
    // on the same bytes so the two cannot drift apart.
    for (int orientation = 1; orientation <= 8; ++orientation) {
        Value properties = Value::dictionary();
        properties.set("Orientation", orientation);
        auto jpeg = MUST(graphics::writeJpegWithProperties(plain, properties));
        EXPECT_EQ(graphics::jpegExifOrientation(jpeg), orientation);
        EXPECT_EQ(graphics::readImageProperties(jpeg)->getOr("Orientation", Value()), Value(orientation));
    }

    // Big-endian TIFF header with orientation 6, and damaged variants.
    Bytes motorola = { 0xFF, 0xD8, 0xFF, 0xE1, 0x00, 0x22, 'E', 'x', 'i', 'f', 0, 0, 'M', 'M', 0x00, 0x2A, 0x00, 0x00, 0x00, 0x08,
        0x00, 0x01, 0x01, 0x12, 0x00, 0x03, 0x00, 0x00, 0x00, 0x01, 0x00, 0x06, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xFF, 0xD9 };
    // The variants below patch single bytes by index (25, 31 and 5). If the array changes length
    // those indexes may land on other fields, so the size is pinned first.
    ASSERT_EQ(motorola.size(), 40u);
    Bytes badType = motorola;
    badType[25] = 0x04; // LONG, not SHORT
    Bytes outOfRange = motorola;
    // Nine is the first value above the valid range of 1 to 8.
    outOfRange[31] = 0x09;
    Bytes longSegment = motorola;
    longSegment[5] = 0xF0; // runs past the end
    // Damage is never reported as an error: the function returns a plain int, and whatever cannot
    // be read counts as orientation 1.
    const struct {
        char const* name;
        Bytes bytes;
        int expected;
    } kCases[] = {
        { "motorola", motorola, 6 },
        { "wrong type", badType, 1 },
        { "value 9", outOfRange, 1 },
        { "segment too long", longSegment, 1 },
        { "truncated", Bytes(motorola.begin(), motorola.begin() + 20), 1 },
        { "empty", Bytes {}, 1 },
        { "not a JPEG", Bytes { 'G', 'I', 'F', '8', '9', 'a' }, 1 },
    };
    for (auto const& c : kCases)
        EXPECT_EQ(graphics::jpegExifOrientation(c.bytes), c.expected) << c.name;
}

TEST(ImageMetadataTest, MalformedInputFailsCleanly)
{
    foundation::LogCapture log;
    // A valid file with a full EXIF block, which the cases below cut short or feed with bad
    // values.
    auto good = MUST(graphics::writeJpegWithProperties(makeJpeg(), fullProperties()));
    const struct {
        char const* name;
        Bytes bytes;
    } kRefused[] = {
        { "zero bytes", Bytes {} },
        { "text", Bytes { 'h', 'e', 'l', 'l', 'o' } },
        { "PNG signature", Bytes { 0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0, 0, 0, 0 } },
        { "start of image only", Bytes { 0xFF, 0xD8 } },
        { "cut inside the EXIF segment", Bytes(good.begin(), good.begin() + 40) },
    };
    // Reading and writing must refuse the same input, and a failed read must carry a message that
    // can be logged or shown.
    for (auto const& c : kRefused) {
        auto read = graphics::readImageProperties(c.bytes);
        EXPECT_FALSE(read.has_value()) << c.name;
        // The error is examined only when there is one, so an unexpected success is reported by
        // the check above without touching an absent error.
        if (!read.has_value()) {
            EXPECT_FALSE(read.error().message.empty()) << c.name;
        }
        EXPECT_FALSE(graphics::writeJpegWithProperties(c.bytes, fullProperties()).has_value()) << c.name;
    }
    // Every shorter prefix either fails or reads; none crashes.
    for (std::size_t length = 0; length < good.size(); length += 7) {
        Bytes prefix(good.begin(), good.begin() + static_cast<long>(length));
        (void)graphics::readImageProperties(prefix);
        (void)graphics::jpegExifOrientation(prefix);
    }
    // The JPEG here is the good one, so the failure comes from the time text alone. A value that
    // cannot be converted fails the whole write instead of being dropped silently.
    Value badTime = Value::dictionary();
    Value gps = Value::dictionary();
    gps.set("TimeStamp", "noon");
    badTime.set("{GPS}", gps);
    EXPECT_FALSE(graphics::writeJpegWithProperties(good, badTime).has_value());
}

TEST(ImageMetadataTest, FilesAreReadFromTheHome)
{
    // Declared first so that it outlives the paths and files made under it.
    testing_support::TempHome home;
    auto path = foundation::joinPath(home.documents(), "shot.jpg");
    MUST(foundation::writeFile(path, MUST(graphics::writeJpegWithProperties(makeJpeg(), fullProperties()))));
    auto read = graphics::readImagePropertiesFromFile(path);
    ASSERT_TRUE(read.has_value()) << read.error().message;
    EXPECT_EQ(lookup(read.value(), "{TIFF}/Make")->stringValue(), "Quillo Labs");

    // An existing file with no content is a different case from one that is not there: opening
    // succeeds and the failure has to come from the parsing.
    auto empty = foundation::joinPath(home.documents(), "empty.jpg");
    MUST(foundation::writeFile(empty, std::string_view {}));
    const char* kMissing[] = { "missing.jpg", "empty.jpg" };
    for (auto const* name : kMissing) {
        auto failed = graphics::readImagePropertiesFromFile(foundation::joinPath(home.documents(), name));
        EXPECT_FALSE(failed.has_value()) << name;
    }
}

namespace {

// The JPEG with an XMP packet in a namespace of its own, which reading registers process-wide.
Bytes withXmpPacket(Bytes const& jpeg, std::string const& name)
{
    auto image = Exiv2::ImageFactory::open(jpeg.data(), static_cast<long>(jpeg.size()));
    // Loads the existing metadata into the image object first, since writeMetadata() writes what
    // the object holds; otherwise the EXIF block the thread test checks would be lost.
    image->readMetadata();
    image->setXmpPacket(
        "<rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\"><rdf:Description rdf:about=\"\" xmlns:" + name
        + "=\"http://quillo.test/ns/" + name + "/\" " + name + ":note=\"shot\"/></rdf:RDF>");
    // Tells exiv2 to write the raw packet as given instead of building one from its parsed XMP
    // data.
    image->writeXmpFromPacket(true);
    image->writeMetadata();
    auto& io = image->io();
    // Writing leaves the position wherever it ended, so it is moved back to the start before the
    // whole result is read.
    io.seek(0, Exiv2::BasicIo::beg);
    auto buffer = io.read(static_cast<long>(io.size()));
    Bytes bytes(buffer.pData_, buffer.pData_ + buffer.size_);
    // Guards the thread test against passing for the wrong reason: if the packet were dropped, the
    // pictures would still read well but no namespace would be registered.
    std::string const uri = "quillo.test/ns/" + name;
    EXPECT_NE(std::search(bytes.begin(), bytes.end(), uri.begin(), uri.end()), bytes.end()) << "the packet is in the file";
    return bytes;
}

} // namespace

TEST(ImageMetadataTest, ThreadsReadAtOnce)
{
    // Called while the test still runs on a single thread, before any metadata is read or written.
    graphics::initializeImageMetadata();
    auto plain = MUST(graphics::writeJpegWithProperties(makeJpeg(), fullProperties()));
    // One counter per thread. The vector keeps its size and each thread writes only its own
    // element, so no lock is needed.
    std::vector<int> ok(4, 0);
    // Each thread's pictures carry XMP namespaces no one has seen yet, registered while the
    // others read.
    std::vector<std::vector<Bytes>> pictures(ok.size());
    // Names run from q0n0 to q3n24, giving 100 distinct namespaces. The pictures are built before
    // the threads start, so the threads do nothing but read.
    for (std::size_t t = 0; t < ok.size(); ++t)
        for (int i = 0; i < 25; ++i)
            pictures[t].push_back(withXmpPacket(plain, "q" + std::to_string(t) + "n" + std::to_string(i)));
    std::vector<std::thread> threads;
    for (std::size_t t = 0; t < ok.size(); ++t) {
        // The index is captured by value because the loop goes on changing t while the thread
        // runs. The rest is captured by reference and outlives the threads, which are joined
        // below.
        threads.emplace_back([&, t] {
            for (int i = 0; i < 25; ++i) {
                auto read = graphics::readImageProperties(pictures[t][std::size_t(i)]);
                // Failures are counted, not asserted, inside the thread; 6 is the orientation from
                // fullProperties().
                if (read.has_value() && read->getOr("Orientation", Value()) == Value(6))
                    ++ok[t];
            }
        });
    }
    // Joining makes the counters' final values visible here, so they may be compared only after
    // this loop.
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(ok, std::vector<int>(4, 25));
}

namespace {

// A JPEG whose EXIF block holds exactly the entries given, written by exiv2 as they stand.
Bytes jpegWithExif(char const* key, Exiv2::TypeId type, char const* text)
{
    // Goes straight to exiv2 and not through the graphics writer, so a test can plant values or
    // types that setTag() would turn down.
    Bytes jpeg = makeJpeg();
    auto image = Exiv2::ImageFactory::open(jpeg.data(), static_cast<long>(jpeg.size()));
    image->readMetadata();
    Exiv2::ExifData exif;
    // Creates an empty value of the requested type, then parses the text by that type's rules:
    // "13/1 4/1 5/2" as a rational gives three fractions.
    auto value = Exiv2::Value::create(type);
    value->read(text);
    // add() stores a clone, so the local pointer keeps ownership of its own value.
    exif.add(Exiv2::ExifKey(key), value.get());
    image->setExifData(exif);
    image->writeMetadata();
    auto& io = image->io();
    io.seek(0, Exiv2::BasicIo::beg);
    auto buffer = io.read(static_cast<long>(io.size()));
    return Bytes(buffer.pData_, buffer.pData_ + buffer.size_);
}

} // namespace

// Unsigned rationals read as unsigned; values a tag cannot hold (an orientation of 99, a time of
// day past 24 hours, a negative ISO) and values of the wrong kind are left out of the properties.
TEST(ImageMetadataTest, ValuesAreReadByTheirTypeAndKeptOnlyInTheirRange)
{
    // An empty expected value means the entry must be missing. In the first case 5/2 seconds gives
    // 02.500000; 48/1 30/1 0/1 gives 48 + 30/60 = 48.5. The width of 3000000000 exceeds the signed
    // 32-bit maximum of 2147483647 and would turn negative if narrowed.
    const struct {
        char const* name;
        char const* key;
        Exiv2::TypeId type;
        char const* text;
        int tag;
        char const* property; // path in the properties, or null
        std::optional<Value> expected;
    } kCases[] = {
        { "unsigned time stamp", "Exif.GPSInfo.GPSTimeStamp", Exiv2::unsignedRational, "13/1 4/1 5/2", ExifTag::GpsTimeStamp,
            "{GPS}/TimeStamp", Value("13:04:02.500000") },
        { "time stamp past 2^31", "Exif.GPSInfo.GPSTimeStamp", Exiv2::unsignedRational, "4294967295/1 4294967295/1 4294967295/1",
            ExifTag::GpsTimeStamp, "{GPS}/TimeStamp", std::nullopt },
        { "time stamp past a day", "Exif.GPSInfo.GPSTimeStamp", Exiv2::unsignedRational, "25/1 0/1 0/1", ExifTag::GpsTimeStamp,
            "{GPS}/TimeStamp", std::nullopt },
        { "latitude", "Exif.GPSInfo.GPSLatitude", Exiv2::unsignedRational, "48/1 30/1 0/1", ExifTag::GpsLatitude,
            "{GPS}/Latitude", Value(48.5) },
        { "latitude past the pole", "Exif.GPSInfo.GPSLatitude", Exiv2::unsignedRational, "3000000000/1 0/1 0/1",
            ExifTag::GpsLatitude, "{GPS}/Latitude", std::nullopt },
        { "orientation 6", "Exif.Image.Orientation", Exiv2::unsignedShort, "6", ExifTag::Orientation, "Orientation", Value(6) },
        { "orientation 99", "Exif.Image.Orientation", Exiv2::unsignedShort, "99", ExifTag::Orientation, "Orientation",
            std::nullopt },
        { "orientation 0", "Exif.Image.Orientation", Exiv2::unsignedShort, "0", ExifTag::Orientation, "Orientation",
            std::nullopt },
        { "orientation as text", "Exif.Image.Orientation", Exiv2::asciiString, "6", ExifTag::Orientation, "Orientation",
            std::nullopt },
        { "negative ISO", "Exif.Photo.ISOSpeedRatings", Exiv2::signedShort, "-5", ExifTag::IsoSpeedRatings,
            "{Exif}/ISOSpeedRatings", std::nullopt },
        { "white balance 7", "Exif.Photo.WhiteBalance", Exiv2::unsignedShort, "7", ExifTag::WhiteBalance, "{Exif}/WhiteBalance",
            std::nullopt },
        { "large width", "Exif.Photo.PixelXDimension", Exiv2::unsignedLong, "3000000000", ExifTag::PixelXDimension,
            "{Exif}/PixelXDimension", Value(std::int64_t(3000000000)) },
        { "negative exposure", "Exif.Photo.ExposureTime", Exiv2::signedRational, "-1/60", ExifTag::ExposureTime,
            "{Exif}/ExposureTime", std::nullopt },
        { "make", "Exif.Image.Make", Exiv2::asciiString, "Quillo Labs", ExifTag::Make, "{TIFF}/Make", Value("Quillo Labs") },
    };
    for (auto const& c : kCases) {
        auto metadata = graphics::ImageMetadata::fromJpeg(jpegWithExif(c.key, c.type, c.text));
        // Loading succeeds even when the planted value is unusable: one bad entry is left out and
        // does not fail the whole block.
        ASSERT_TRUE(metadata.has_value()) << c.name;
        auto properties = metadata.value().properties();
        Value const* found = lookup(properties, c.property);
        if (c.expected) {
            ASSERT_NE(found, nullptr) << c.name;
            // Numbers are compared as doubles, which lets one check serve both integers and reals;
            // a double holds 3000000000 exactly.
            if (c.expected->isString())
                EXPECT_EQ(found->stringValue(), c.expected->stringValue()) << c.name;
            else
                EXPECT_DOUBLE_EQ(found->doubleValue(), c.expected->doubleValue()) << c.name;
            EXPECT_TRUE(metadata.value().tag(c.tag).has_value()) << c.name;
        } else {
            EXPECT_EQ(found, nullptr) << c.name << ": " << (found ? found->stringValue() : "");
            // The dictionary and the single-tag lookup must agree, so a value rejected in one
            // cannot be obtained through the other.
            EXPECT_FALSE(metadata.value().tag(c.tag).has_value()) << c.name;
        }
    }
}
