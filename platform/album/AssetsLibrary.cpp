/*
 * Stores pictures and movies as numbered files in an album directory and lists them in a property
 * list index beside them. The write calls queue a job, and one worker thread per library object
 * runs the jobs in order, checks and encodes the data, adds file and entry, then calls the
 * completion on that same thread. A separate save call does its work directly on the caller's
 * thread. Adding and listing share one process-wide lock around the index, while each object's own
 * mutex guards just its queue, stop flag and forced failure.
 */
#include "platform/album/AssetsLibrary.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>

#include "platform/foundation/AppPaths.h"
#include "platform/foundation/Files.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/PropertyList.h"
#include "platform/graphics/ImageMetadata.h"
#include "platform/graphics/JpegCodec.h"
#include "platform/graphics/PngCodec.h"
#include "platform/ui/Device.h"

namespace album {

using foundation::Error;
using foundation::Result;
using foundation::Value;

namespace {

constexpr char kIndexName[] = "Assets.plist";
constexpr double kJpegQuality = 0.9;

// One index for every library object of the process.
std::mutex& indexMutex()
{
    // Each library has its own worker and direct saves run on other threads, so a mutex per object
    // would let two of them pick the same id or overwrite each other's entry.
    static std::mutex mutex;
    return mutex;
}

// Codes in use: 1 system too old, 2 index unreadable, 3 index not written, 4 no picture, 5 unknown
// image data, 6 no movie file, 7 not a movie.
Error albumError(int code, std::string message) { return Error::make("album", code, std::move(message)); }

// Anything but DiskFull ends as a permission error, so the caller must rule out None first, as
// addAsset does.
Error forcedError(ForcedFailure failure)
{
    if (failure == ForcedFailure::DiskFull)
        return Error::make("posix", ENOSPC, "cannot write to the photo album: " + std::string(std::strerror(ENOSPC)));
    return Error::make("posix", EACCES, "cannot write to the photo album: " + std::string(std::strerror(EACCES)));
}

std::string indexPath() { return foundation::joinPath(AssetsLibrary::albumDirectory(), kIndexName); }

// These words are stored in the index, and entries() compares against "video"; changing them would
// turn movies in existing albums into photos.
char const* kindName(AssetKind kind) { return kind == AssetKind::Video ? "video" : "photo"; }

// The index as stored; a missing index is an empty album, an unreadable one a failure (never
// taken as empty, or the next write would drop every entry).
Result<Value> readIndex()
{
    // Takes no lock itself: the caller must hold indexMutex, and must keep it until any change is
    // written back.
    std::string path = indexPath();
    if (!foundation::fileExists(path))
        return Value::array();
    auto index = foundation::readPropertyListFile(path);
    if (!index.has_value())
        return albumError(2, "cannot read the photo album's index: " + index.error().message);
    if (!index->isArray())
        return albumError(2, "the photo album's index is not a list");
    return std::move(*index);
}

// Adds a file (written by `write` to the path it is given) under the next id.
Result<std::string> addAsset(std::string const& extension, AssetKind kind, ForcedFailure failure,
    std::function<Result<void>(std::string const&)> const& write)
{
    // Tested before anything is touched, so a forced failure leaves no directory, file or entry
    // behind.
    if (failure != ForcedFailure::None)
        return forcedError(failure);
    // Held from reading the index to saving it, including the file write, so a long movie copy
    // makes other adds and listings wait.
    std::lock_guard lock(indexMutex());
    std::string directory = AssetsLibrary::albumDirectory();
    if (auto made = foundation::createDirectory(directory); !made.has_value())
        return made.error();
    Value index = TRY(readIndex());

    // One more than the highest id in the index: entries 3 and 7 give 8, and the gap is not
    // filled. An entry without an id counts as 0.
    int id = 1;
    for (auto const& entry : index.asArray())
        id = std::max(id, entry.getOr("id", Value(0)).intValue() + 1);
    std::string file, path;
    for (;; ++id) {
        char name[32];
        // The number is padded to at least four digits, so 12 gives IMG_0012 and 12345 gives
        // IMG_12345.
        std::snprintf(name, sizeof name, "IMG_%04d.%s", id, extension.c_str());
        file = name;
        path = foundation::joinPath(directory, file);
        if (!foundation::fileExists(path))
            break; // a file nobody indexed is left alone
    }

    if (auto written = write(path); !written.has_value()) {
        // A half-written file must go, or the next add would take it for one nobody indexed and
        // skip its number.
        if (foundation::fileExists(path))
            (void)foundation::removeItem(path);
        return written.error();
    }
    // The id makes the URL unique within the index. entryForURL compares the whole string, so its
    // form must stay the same for stored URLs to be found.
    std::string url = "assets-library://asset/asset." + extension + "?id=" + std::to_string(id) + "&ext=" + extension;
    Value entry = Value::dictionary();
    entry.set("id", Value(id));
    entry.set("url", Value(url));
    entry.set("file", Value(file));
    entry.set("kind", Value(kindName(kind)));
    index.asArray().push_back(std::move(entry));
    // The index is saved after the file, so a failed write cannot leave an entry without its file.
    // If saving the index fails, the new file is removed again.
    if (auto saved = foundation::writePropertyListFile(indexPath(), index); !saved.has_value()) {
        (void)foundation::removeItem(path);
        return albumError(3, "cannot write the photo album's index: " + saved.error().message);
    }
    return url;
}

Result<std::string> addBytes(foundation::Bytes const& bytes, std::string const& extension, AssetKind kind, ForcedFailure failure)
{
    return addAsset(extension, kind, failure, [&](std::string const& path) { return foundation::writeFile(path, bytes); });
}

// Sub-dictionaries merge key by key; anything else in `over` replaces what `base` says.
void mergeInto(Value& base, Value const& over)
{
    // With Exif holding A 1 and B 2 in base, and B 3 in over, the result holds A 1 and B 3. A
    // plain replacement of the sub-dictionary would lose A.
    for (auto const& [key, value] : over.asDictionary()) {
        Value* existing = base.isDictionary() && base.contains(key) ? &base[key] : nullptr;
        if (existing && existing->isDictionary() && value.isDictionary())
            mergeInto(*existing, value);
        else
            base.set(key, value);
    }
}

int exifOrientation(graphics::ImageOrientation orientation)
{
    using O = graphics::ImageOrientation;
    // The numbers are the EXIF orientation values. They do not follow the order of the names here,
    // so a cast would not do.
    switch (orientation) {
    case O::Up:
        return 1;
    case O::Down:
        return 3;
    case O::Left:
        return 8;
    case O::Right:
        return 6;
    case O::UpMirrored:
        return 2;
    case O::DownMirrored:
        return 4;
    case O::LeftMirrored:
        return 5;
    case O::RightMirrored:
        return 7;
    }
    // Reached only by a value outside the enumeration, which is treated as upright.
    return 1;
}

bool looksLikeMovie(std::string const& path)
{
    std::ifstream in(path, std::ios::binary);
    char header[12] = {};
    if (!in.read(header, sizeof header))
        return false;
    // A QuickTime or MP4 file begins with a four-byte size followed by a four-letter type, so the
    // type is read from bytes 4 to 7. A file shorter than 12 bytes is refused.
    std::string atom(header + 4, 4);
    return atom == "ftyp" || atom == "moov" || atom == "mdat" || atom == "wide" || atom == "free";
}

Error unavailable(char const* what)
{
    return albumError(1, std::string("the photo album cannot ") + what + " on system " + ui::Device::current().systemVersion());
}

} // namespace

// The worker may enter run() before this constructor returns, so the mutex, condition and queue it
// uses must be declared ahead of m_worker in the class.
AssetsLibrary::AssetsLibrary()
    : m_worker([this] { run(); })
{
}

AssetsLibrary::~AssetsLibrary()
{
    {
        // The flag is set under the mutex so the worker cannot miss it between testing its
        // condition and going to sleep. The join then waits until all queued jobs and their
        // completions are done, so a library must not be destroyed from one of its own
        // completions.
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_all();
    m_worker.join();
}

bool AssetsLibrary::isAvailable() { return ui::Device::current().profile().systemVersionNumber() >= 4.0; }

bool AssetsLibrary::canWriteImageDataWithMetadata() { return ui::Device::current().profile().systemVersionNumber() >= 4.1; }

std::string AssetsLibrary::albumDirectory()
{
    return foundation::joinPath(foundation::joinPath(foundation::AppPaths::shared().home(), "Media"), "DCIM");
}

void AssetsLibrary::setForcedFailure(ForcedFailure failure)
{
    // Each write call copies this value when it is made, so a change affects later calls and not
    // jobs already queued.
    std::lock_guard lock(m_mutex);
    m_failure = failure;
}

void AssetsLibrary::enqueue(std::function<Result<std::string>()> work, Completion completion)
{
    auto job = std::make_shared<Job>();
    job->work = std::move(work);
    job->completion = std::move(completion);
    {
        std::lock_guard lock(m_mutex);
        // The job is complete before it is pushed, and is released under the same lock, so the
        // worker cannot see it half filled.
        m_jobs.push_back(job);
        job->released = true;
    }
    m_wake.notify_all();
}

void AssetsLibrary::run()
{
    for (;;) {
        std::shared_ptr<Job> job;
        {
            std::unique_lock lock(m_mutex);
            m_wake.wait(lock, [&] { return m_stopping || (!m_jobs.empty() && m_jobs.front()->released); });
            // Stopping alone does not end the loop: it returns only when the queue is empty, so
            // writes accepted before destruction still happen.
            if (m_jobs.empty())
                return;
            job = m_jobs.front();
            m_jobs.pop_front();
        }
        // Runs without m_mutex, so callers can queue more while a write is going on, and a
        // completion may itself start another write.
        auto result = job->work();
        // Without a completion the result is dropped, and a failure goes unreported.
        if (!job->completion)
            continue;
        // The completion gets either a URL or an error, the other one being empty.
        if (result.has_value())
            job->completion(std::move(*result), std::nullopt);
        else
            job->completion(std::nullopt, result.error());
    }
}

void AssetsLibrary::writeImageToSavedPhotosAlbum(std::shared_ptr<graphics::Image> image, graphics::ImageOrientation orientation,
    Completion completion)
{
    ForcedFailure failure;
    {
        std::lock_guard lock(m_mutex);
        failure = m_failure;
    }
    // The picture is shared and encoded only when the job runs, so it should not be changed before
    // the completion.
    enqueue(
        [image = std::move(image), orientation, failure]() -> Result<std::string> {
            if (!isAvailable())
                return unavailable("write pictures");
            if (!image)
                return albumError(4, "no picture to save");
            auto jpeg = TRY(graphics::JpegCodec::encode(*image, kJpegQuality));
            graphics::ImageMetadata metadata;
            // The pixels are stored as they are, and the orientation is recorded as a tag for
            // viewers to apply.
            TRY(metadata.setTag(graphics::ExifTag::Orientation, Value(exifOrientation(orientation))));
            auto bytes = TRY(metadata.writeToJpeg(jpeg));
            return addBytes(bytes, "JPG", AssetKind::Photo, failure);
        },
        std::move(completion));
}

void AssetsLibrary::writeImageDataToSavedPhotosAlbum(std::vector<std::uint8_t> data, Value metadata, Completion completion)
{
    ForcedFailure failure;
    {
        std::lock_guard lock(m_mutex);
        failure = m_failure;
    }
    enqueue(
        [data = std::move(data), metadata = std::move(metadata), failure]() -> Result<std::string> {
            if (!canWriteImageDataWithMetadata())
                return unavailable("write image data with metadata");
            // A PNG is stored byte for byte, and the given metadata is not used for it.
            if (graphics::PngCodec::looksLikePng(data))
                return addBytes(data, "PNG", AssetKind::Photo, failure);
            if (!graphics::JpegCodec::looksLikeJpeg(data))
                return albumError(5, "the image data is neither a JPEG nor a PNG");
            // With nothing to merge, the JPEG is stored unchanged instead of being rewritten.
            if (!metadata.isDictionary() || metadata.size() == 0)
                return addBytes(data, "JPG", AssetKind::Photo, failure);
            // The image's own properties are the base and the caller's win where both have a
            // value, so tags the caller does not mention survive.
            Value merged = TRY(graphics::readImageProperties(data));
            mergeInto(merged, metadata);
            auto bytes = TRY(graphics::writeJpegWithProperties(data, merged));
            return addBytes(bytes, "JPG", AssetKind::Photo, failure);
        },
        std::move(completion));
}

void AssetsLibrary::writeImageToSavedPhotosAlbum(std::shared_ptr<graphics::Image> image, Value metadata, Completion completion)
{
    ForcedFailure failure;
    {
        std::lock_guard lock(m_mutex);
        failure = m_failure;
    }
    enqueue(
        [image = std::move(image), metadata = std::move(metadata), failure]() -> Result<std::string> {
            if (!canWriteImageDataWithMetadata())
                return unavailable("write pictures with metadata");
            if (!image)
                return albumError(4, "no picture to save");
            auto jpeg = TRY(graphics::JpegCodec::encode(*image, kJpegQuality));
            // The JPEG was just encoded from pixels, so there are no earlier properties to merge.
            // Metadata that is not a dictionary counts as empty.
            auto bytes = TRY(graphics::writeJpegWithProperties(jpeg, metadata.isDictionary() ? metadata : Value::dictionary()));
            return addBytes(bytes, "JPG", AssetKind::Photo, failure);
        },
        std::move(completion));
}

void AssetsLibrary::writeVideoAtPathToSavedPhotosAlbum(std::string path, Completion completion)
{
    ForcedFailure failure;
    {
        std::lock_guard lock(m_mutex);
        failure = m_failure;
    }
    enqueue(
        [path = std::move(path), failure]() -> Result<std::string> {
            if (!isAvailable())
                return unavailable("write movies");
            // Checked when the job runs, not when it is queued, so the source file has to stay in
            // place until the completion.
            if (!foundation::isReadableFile(path))
                return albumError(6, "no movie at " + path);
            if (!looksLikeMovie(path))
                return albumError(7, "not a movie: " + path);
            // The album file gets the MOV extension whatever the source is called.
            return addAsset("MOV", AssetKind::Video, failure, [&](std::string const& destination) -> Result<void> {
                // Copying to a side name and then moving means the final name appears only once
                // the copy is complete. A partial file left by an interrupted copy is removed
                // first.
                std::string partial = destination + ".partial";
                if (foundation::fileExists(partial))
                    TRY(foundation::removeItem(partial));
                TRY(foundation::copyItem(path, partial));
                if (auto moved = foundation::moveItem(partial, destination); !moved.has_value()) {
                    (void)foundation::removeItem(partial);
                    return moved.error();
                }
                return {};
            });
        },
        std::move(completion));
}

void AssetsLibrary::saveImageToSavedPhotosAlbum(graphics::Image const& image)
{
    auto jpeg = graphics::JpegCodec::encode(image, kJpegQuality);
    if (!jpeg.has_value()) {
        foundation::log("photo album: cannot encode the picture: " + jpeg.error().message);
        return;
    }
    // Nothing goes through the queue here: the call returns after the file is written, ignores any
    // forced failure, and reports errors only to the log.
    if (auto saved = addBytes(*jpeg, "JPG", AssetKind::Photo, ForcedFailure::None); !saved.has_value())
        foundation::log("photo album: " + saved.error().message);
}

Result<std::vector<AssetEntry>> AssetsLibrary::entries()
{
    std::lock_guard lock(indexMutex());
    Value index = TRY(readIndex());
    std::vector<AssetEntry> out;
    for (auto const& e : index.asArray()) {
        AssetEntry entry;
        entry.id = e.getOr("id", Value(0)).intValue();
        entry.url = e.getOr("url", Value("")).stringValue();
        entry.file = e.getOr("file", Value("")).stringValue();
        // A missing or unknown kind reads as a photo, and other missing fields get 0 or empty
        // text, so one incomplete entry does not fail the listing. Entries come in the order they
        // were added.
        entry.kind = e.getOr("kind", Value("")).stringValue() == "video" ? AssetKind::Video : AssetKind::Photo;
        out.push_back(std::move(entry));
    }
    return out;
}

std::optional<AssetEntry> AssetsLibrary::entryForURL(std::string const& url)
{
    auto all = entries();
    // An unreadable index and an unknown URL both give an empty result; call entries() to tell
    // them apart.
    if (!all.has_value())
        return std::nullopt;
    for (auto& entry : *all)
        if (entry.url == url)
            return entry;
    return std::nullopt;
}

} // namespace album
