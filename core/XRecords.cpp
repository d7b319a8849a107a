// The record operations of X: shot ids, the record insert of a new shot, status changes,
// deletes with the shot's files, the trash, the processing queue, the folder repairs made after
// launch, new folder names, a folder's count and cover, and the upright rewrite of an original.
#include "core/X.h"

#include <algorithm>
#include <charconv>
#include <cinttypes>
#include <cstdio>
#include <set>

#include "core/CameraAdjustmentsInterface.h"
#include "core/persistence/DBFolder.h"
#include "core/persistence/DBImage.h"
#include "platform/foundation/AppPaths.h"
#include "platform/foundation/DateFormat.h"
#include "platform/foundation/Files.h"
#include "platform/foundation/LocalizedStrings.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/RunLoop.h"
#include "platform/graphics/Image.h"
#include "platform/graphics/ImageMetadata.h"
#include "platform/graphics/JpegCodec.h"

namespace core {

using core::persistence::DBFolder;
using core::persistence::DBImage;
using core::persistence::kImageStatusReady;
using core::persistence::Transaction;
using foundation::Error;
using foundation::joinPath;
using foundation::log;
using foundation::Result;
using foundation::Value;

namespace {

// Ids handed out and not inserted yet that are remembered; far more than shots can wait.
constexpr std::size_t kPendingIdLimit = 1024;
constexpr float kVideoDurationThreshold = 0.01f;

std::string folderReference(int key) { return "DBFolder-" + std::to_string(key); }

std::string mainFolderName() { return foundation::localizedString("Main folder", "Main folder"); }

// The id of a shot name "IMG_<id>.jpg" or "IMG_<id>.mov"; empty for any other name.
std::string idOfShotName(std::string_view name)
{
    if (!name.starts_with("IMG_") || name.size() <= 8)
        return {};
    auto extension = name.substr(name.size() - 4);
    if (extension != ".jpg" && extension != ".mov")
        return {};
    return std::string(name.substr(4, name.size() - 8));
}

// The folder of that key; null when there is none, an error when the read failed.
Result<std::shared_ptr<DBFolder>> folderWithKey(int key)
{
    return DBFolder::queryFirstByCriteria("WHERE pk = ?", { Value(key) });
}

// The key of a stored reference, read strictly: "DBFolder-" and then decimal digits only.
std::optional<int> keyOfFolderReference(std::string_view reference)
{
    constexpr std::string_view prefix = "DBFolder-";
    if (!reference.starts_with(prefix) || reference.size() == prefix.size())
        return std::nullopt;
    auto digits = reference.substr(prefix.size());
    if (!std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    int key = 0;
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), key);
    if (ec != std::errc() || end != digits.data() + digits.size())
        return std::nullopt;
    return key;
}

std::shared_ptr<DBFolder> makeMainFolder()
{
    auto folder = DBFolder::create();
    folder->setFolName(mainFolderName());
    folder->setFolCount(0);
    folder->setFolImgName(std::nullopt);
    folder->save();
    return folder;
}

// Removes a directory when it is one; an error when it stays.
Result<void> removeDirectoryIfPresent(std::string const& path)
{
    bool directory = false;
    if (path.empty() || !foundation::fileExists(path, &directory) || !directory)
        return {};
    if (auto removed = foundation::removeItem(path); !removed.has_value())
        return Error::make("posix", removed.error().code, "cannot remove \"" + path + "\": " + removed.error().message);
    return {};
}

// Caches/<cache name> and, for a movie, Caches/<shot name> that holds its metadata.
Result<void> removeCacheDirectories(std::string const& shotName)
{
    if (!foundation::isSafePathComponent(shotName))
        return {};
    auto caches = foundation::AppPaths::shared().cachesDirectory();
    auto cacheName = X::cacheNameFor(shotName);
    TRY(removeDirectoryIfPresent(joinPath(caches, cacheName)));
    if (cacheName != shotName)
        TRY(removeDirectoryIfPresent(joinPath(caches, shotName)));
    return {};
}

void deleteRow(int key)
{
    // A row stored under a negative key goes too.
    if (key < 0)
        DBImage::deleteObject(key, false, false);
    else
        DBImage::deleteObject(key, false);
}

} // namespace

// -- Shot ids and roots. ----------------------------------------------------------------------

Result<std::string> X::getIDFromDate()
{
    auto text = foundation::formatDate(foundation::currentDate(), "yyMMddHHmmssSSS");
    std::string id = text.substr(0, 12) + text.substr(13, 2);

    // The id drops the hundreds of the milliseconds, so shots 100 ms apart would share one: the
    // next free number is taken instead, which keeps the 14 digits and the order of shots.
    // A count that failed says nothing about the name: no id is handed out then, as a clash
    // would let the new shot's file overwrite an original.
    std::lock_guard lock(m_idLock);
    auto taken = [&](std::string const& candidate) -> Result<bool> {
        if (std::find(m_pendingShotIds.begin(), m_pendingShotIds.end(), candidate) != m_pendingShotIds.end())
            return true;
        return TRY(DBImage::queryCount("WHERE img_name IN (?, ?)",
                   { Value("IMG_" + candidate + ".jpg"), Value("IMG_" + candidate + ".mov") }))
            > 0;
    };
    while (true) {
        auto inUse = taken(id);
        if (!inUse.has_value()) {
            log("cannot make a shot id: " + inUse.error().message);
            return inUse.release_error();
        }
        if (!inUse.value())
            break;
        auto number = std::stoull(id) + 1;
        char buffer[24];
        std::snprintf(buffer, sizeof buffer, "%014llu", static_cast<unsigned long long>(number));
        id = buffer;
    }
    m_pendingShotIds.push_back(id);
    if (m_pendingShotIds.size() > kPendingIdLimit)
        m_pendingShotIds.erase(m_pendingShotIds.begin());
    return id;
}

bool X::isShotBeingInserted(std::string const& fileName) const
{
    auto id = idOfShotName(fileName);
    if (id.empty())
        return false;
    std::lock_guard lock(m_idLock);
    return std::find(m_pendingShotIds.begin(), m_pendingShotIds.end(), id) != m_pendingShotIds.end();
}

std::string X::getImagesFolder() const { return foundation::AppPaths::shared().documentsDirectory(); }
std::string X::getNewImagesFolder() const { return getImagesFolder(); }
std::string X::getOldImagesFolder() const { return joinPath(foundation::AppPaths::shared().documentsDirectory(), "IMAGES"); }

// -- Record insert. ---------------------------------------------------------------------------

void X::addImageToDB(Value const& item)
{
    foundation::performOnMainThread(
        [&] {
            addImageToDB(item.getOr("filename", Value()).stringValue(), item.getOr("folder", Value()).intValue(),
                item.getOr("metadata", Value()), item.getOr("zoom", Value()).floatValue(),
                item.getOr("position", Value()).intValue(), item.getOr("status", Value()).intValue(),
                { item.getOr("width", Value()).doubleValue(), item.getOr("height", Value()).doubleValue() },
                item.getOr("wb", Value()).intValue(), item.getOr("videoDuration", Value()).floatValue(),
                item.getOr("timestamp", Value()).int64Value(), item.getOr("videoZoomValues", Value()));
        },
        foundation::Wait::Yes);
}

void X::addImageToDB(std::string const& shotName, int folderKey, Value const& /* metadata: written by the save thread */,
    float zoom, int position, int status, geometry::Size size, int whiteBalance, float videoDuration, std::int64_t timestamp,
    Value const& videoZoomValues)
{
    foundation::assertMainThread();
    if (folderKey <= 0)
        return;
    auto found = folderWithKey(folderKey);
    if (!found.has_value()) {
        log("cannot insert the shot \"" + shotName + "\": " + found.error().message);
        return;
    }
    auto folder = std::move(found.value());
    if (!folder)
        return;
    if (!foundation::isSafePathComponent(shotName)) {
        log("refused shot name \"" + shotName + "\": not a single path component");
        return;
    }

    auto image = DBImage::create();
    image->setImgName(shotName);
    image->setImgDate(foundation::currentDate());
    image->setImgFolder(folder);
    image->setImgZoom(zoom);
    image->setImgPosition(position);
    image->setImgWidth(static_cast<int>(size.width));
    image->setImgHeight(static_cast<int>(size.height));
    image->setImgStatus(status);
    image->setImgSavedInPhotos(0);
    image->setImgFixedOrientation(0);
    image->setImgWB(whiteBalance);
    image->setImgVideoDuration(videoDuration);
    image->setTimestamp(timestamp);

    auto adjustments = m_cameraAdjustments.lock();
    bool const adjust = adjustments && adjustments->adjustmentsAvailable();
    image->setBrightness(adjust ? adjustments->brightness() : 0);
    image->setContrast(adjust ? adjustments->contrast() : 0);
    image->setSaturation(adjust ? adjustments->saturation() : 0);
    image->setTemperature(adjust ? adjustments->temperature() : 0);

    if (videoZoomValues.isArray() && videoZoomValues.size() > 0)
        image->setVideoZoomValues(videoZoomValues);
    image->setImgDeleted(settingInt("autosave") > 1 ? 1 : 0);
    image->save(); // a failure is logged by the layer; the record stays dirty
    m_lastSaveDBImage = image;

    // From now on the record names the shot's files.
    auto id = idOfShotName(shotName);
    std::lock_guard lock(m_idLock);
    std::erase(m_pendingShotIds, id);
}

std::shared_ptr<DBImage> X::getLastSaveDBImage() const { return m_lastSaveDBImage; }

// -- Status changes. --------------------------------------------------------------------------

void X::setImageStatusAndSizeInDB(Value const& item)
{
    foundation::performOnMainThread(
        [&] {
            setImageStatusAndSizeInDB(item.getOr("filename", Value()).stringValue(), item.getOr("status", Value()).intValue(),
                { item.getOr("width", Value()).doubleValue(), item.getOr("height", Value()).doubleValue() });
        },
        foundation::Wait::Yes);
}

void X::setImageStatusAndSizeInDB(std::string const& shotName, int status, geometry::Size size)
{
    foundation::assertMainThread();
    auto image = DBImage::findFirstByCriteria("WHERE img_name = ? AND img_status != ?", { Value(shotName), Value(status) });
    bool changed = false;
    if (image) {
        image->setImgStatus(status);
        changed = true;
    }
    // The finished file's size is stored too: processing may have turned or cropped it.
    int const width = static_cast<int>(size.width);
    int const height = static_cast<int>(size.height);
    if (width > 0 && height > 0) {
        if (!image)
            image = DBImage::findFirstByCriteria("WHERE img_name = ?", { Value(shotName) });
        if (image && (image->imgWidth() != width || image->imgHeight() != height)) {
            image->setImgWidth(width);
            image->setImgHeight(height);
            changed = true;
        }
    }
    if (changed)
        image->save();
}

// -- Deletes. ---------------------------------------------------------------------------------

Result<void> X::removeShotFiles(DBImage const& image) const
{
    auto name = image.imgName();
    if (!name)
        return {};
    TRY(removeCacheDirectories(*name));
    auto original = getPathToOriginalImageWithDBImage(image);
    if (!original.empty() && foundation::fileExists(original)) {
        if (auto removed = foundation::removeItem(original); !removed.has_value())
            return Error::make("posix", removed.error().code, "cannot remove \"" + original + "\": " + removed.error().message);
    }
    return {};
}

bool X::purgeImage(DBImage const& image)
{
    // Files go before the row, so a crash in between leaves a row without files, never files
    // that no row names; and a row whose files cannot be removed stays, naming them.
    if (auto removed = removeShotFiles(image); !removed.has_value()) {
        log(removed.error().message + "; the shot stays in the library");
        return false;
    }
    deleteRow(image.pk());
    return true;
}

void X::deleteImageFromDB(DeleteRequest const& request)
{
    foundation::performOnMainThread([&] { deleteImageFromDB(request.dbImage, request.purge); }, foundation::Wait::Yes);
}

void X::deleteImageFromDB(std::shared_ptr<DBImage> const& image, bool purge)
{
    foundation::assertMainThread();
    if (!image)
        return;
    if (purge)
        (void)purgeImage(*image);
    else
        deleteRow(image->pk());
}

void X::deleteImageFromDB(int key, std::optional<std::string> const& shotName, bool purge)
{
    foundation::assertMainThread();
    // The cache goes first, as in the purge of a record: a row is never left without its files
    // being gone, nor files without the row that names them.
    if (purge && shotName) {
        if (auto removed = removeCacheDirectories(*shotName); !removed.has_value()) {
            log(removed.error().message + "; the shot stays in the library");
            return;
        }
    }
    deleteRow(key);
}

void X::purgeDeletedImages()
{
    // Shots still waiting for processing (1, 5) stay, files and rows, so that processing can
    // finish them; they are emptied with the next purge after it. Through the records, so that
    // the originals go with their rows and cache directories, and as one batch.
    auto trashed = DBImage::queryByCriteria("WHERE img_deleted>=1 AND img_status NOT IN (?, ?)",
        { Value(int(core::persistence::kImageStatusCaptured)), Value(int(core::persistence::kImageStatusHDRMergeStart)) });
    if (!trashed.has_value()) {
        log("cannot empty the trash: " + trashed.error().message);
        return;
    }
    Transaction batch;
    for (auto const& image : trashed.value()) {
        if (batch.hasFailed())
            break; // the rows stay: their files stay too
        (void)purgeImage(*image);
    }
    if (auto committed = batch.commit(); !committed.has_value())
        log("cannot empty the trash: " + committed.error().message);
}

Result<void> X::purgeAsOneBatch(std::vector<std::shared_ptr<DBImage>> const& images)
{
    // Asked before the batch takes the layer's lock: the id lock is taken before the layer's
    // (getIDFromDate counts under it), never after.
    std::vector<bool> inserting;
    for (auto const& image : images) {
        auto name = image->imgName();
        inserting.push_back(name && isShotBeingInserted(*name));
    }
    Transaction batch;
    for (std::size_t i = 0; i < images.size() && !batch.hasFailed(); ++i) {
        // A shot whose record is being inserted keeps its files: only the row goes.
        if (inserting[i])
            deleteRow(images[i]->pk());
        else
            (void)purgeImage(*images[i]);
    }
    return batch.commit();
}

// -- Processing queue. ------------------------------------------------------------------------

int X::getNumberOfImagesForZoomingDB() const
{
    foundation::assertMainThread();
    return DBImage::countByCriteria("WHERE img_status IN (?, ?)", { Value(1), Value(5) });
}

std::vector<std::shared_ptr<DBImage>> X::getImagesForZooming() const
{
    return DBImage::findByCriteria("WHERE img_status IN (?, ?) ORDER BY pk", { Value(1), Value(5) });
}

int X::getNumberOfNotReadyImages() const
{
    foundation::assertMainThread();
    return DBImage::countByCriteria("WHERE img_status != ?", { Value(int(kImageStatusReady)) });
}

void X::cleanProcessingQueue()
{
    foundation::assertMainThread();
    auto unfinished = DBImage::queryByCriteria("WHERE img_status != ?", { Value(int(kImageStatusReady)) });
    if (!unfinished.has_value()) {
        log("cannot clean the processing queue: " + unfinished.error().message);
        return;
    }
    // The unfinished shots are dropped with their files, so nothing is left that no row names.
    if (auto purged = purgeAsOneBatch(unfinished.value()); !purged.has_value())
        log("cannot clean the processing queue: " + purged.error().message);
}

// -- Folders. ---------------------------------------------------------------------------------

void X::checkCurrentFolder()
{
    foundation::assertMainThread();
    // Every choice rests on reads that worked: a failed read never makes a new "Main folder"
    // or moves the settings away from a folder that exists.
    auto fail = [](Error const& error) { log("cannot check the current folders: " + error.message); };
    auto firstFolder = [] { return DBFolder::queryFirstByCriteria("ORDER BY fol_order"); };

    int const current = settingInt("currentFolder");
    if (current >= 1) {
        auto found = folderWithKey(current);
        if (!found.has_value())
            return fail(found.error());
        if (!found.value()) {
            auto first = firstFolder();
            if (!first.has_value())
                return fail(first.error());
            auto folder = first.value() ? first.value() : makeMainFolder();
            setSetting(folder->pk(), "currentFolder");
            setSetting(folder->folName().value_or(""), "currentFolderName");
        }
    }

    auto camera = folderWithKey(settingInt("currentCamFolder"));
    if (!camera.has_value())
        return fail(camera.error());
    if (!camera.value()) {
        auto first = firstFolder();
        if (!first.has_value())
            return fail(first.error());
        if (auto folder = first.value()) {
            setSetting(folder->pk(), "currentCamFolder");
            setSetting(folder->folName().value_or(""), "currentCamFolderName");
        } else {
            folder = makeMainFolder();
            setSetting(folder->pk(), "currentCamFolder");
            setSetting(folder->pk(), "currentFolder");
            setSetting(folder->folName().value_or(""), "currentCamFolderName");
            setSetting(folder->folName().value_or(""), "currentFolderName");
        }
    }

    if (auto folder = folderWithKey(settingInt("currentFolder")); folder.has_value() && folder.value())
        setSetting(folder.value()->folName().value_or(""), "currentFolderName");
    if (auto folder = folderWithKey(settingInt("currentCamFolder")); folder.has_value() && folder.value())
        setSetting(folder.value()->folName().value_or(""), "currentCamFolderName");
}

void X::checkIfAllFoldersExist()
{
    foundation::assertMainThread();
    // Rows stored without a status go, with whatever files they name.
    auto unset = DBImage::queryByCriteria("WHERE img_status = ?", { Value(0) });
    if (!unset.has_value()) {
        log("cannot check the folders: " + unset.error().message);
        return;
    }
    if (auto purged = purgeAsOneBatch(unset.value()); !purged.has_value())
        log("cannot check the folders: " + purged.error().message);

    // Shots are re-homed only on the strength of reads that worked: a failed read of the
    // folders must not look like a library whose folders are all gone.
    auto folders = DBFolder::queryAll();
    auto references = DBImage::queryDistinct("DISTINCT img_folder");
    if (!folders.has_value() || !references.has_value()) {
        log("cannot check the folders: " + (folders.has_value() ? references.error() : folders.error()).message);
        return;
    }
    std::set<int> existing;
    for (auto const& folder : folders.value())
        existing.insert(folder->pk());

    Transaction batch;
    for (auto const& reference : references.value()) {
        // A NULL reference reads as "0"; a damaged one ("DBFolder-abc", "DBImage-1") names no
        // folder and is re-homed like a missing one, by its own text, so it is repaired once.
        auto key = keyOfFolderReference(reference);
        if (key && existing.contains(*key))
            continue;
        auto name = nameOfNewFolder();
        if (!name.has_value()) {
            log("cannot check the folders: " + name.error().message);
            return; // the batch rolls back
        }
        auto orphans = reference == "0"
            ? DBImage::queryByCriteria("WHERE img_folder IS NULL OR img_folder = ?", { Value(reference) })
            : DBImage::queryByCriteria("WHERE img_folder = ?", { Value(reference) });
        if (!orphans.has_value()) {
            log("cannot check the folders: " + orphans.error().message);
            return;
        }
        auto folder = DBFolder::create();
        folder->setFolName(name.value());
        folder->setFolCount(0);
        folder->setFolImgName(std::nullopt);
        if (!folder->save())
            break;
        existing.insert(folder->pk());
        // Re-homed through the records, so that instances already in memory follow the change.
        for (auto const& image : orphans.value()) {
            image->setImgFolder(folder);
            image->save();
        }
    }
    if (auto committed = batch.commit(); !committed.has_value())
        log("cannot check the folders: " + committed.error().message);
}

Result<std::string> X::nameOfNewFolder() const
{
    auto const base = foundation::localizedString("New folder", "New folder");
    auto name = base;
    for (int i = 1; TRY(DBFolder::queryCount("WHERE fol_name = ?", { Value(name) })) > 0; ++i)
        name = foundation::formatString("%@ %d", { Value(base), Value(i) });
    return name;
}

std::string X::getNameOfNewFolder() const
{
    foundation::assertMainThread();
    auto name = nameOfNewFolder();
    if (!name.has_value()) {
        log("cannot find a name for a new folder: " + name.error().message);
        return foundation::localizedString("New folder", "New folder");
    }
    return name.value();
}

void X::updateFolderCountAndImage(bool updateCover)
{
    foundation::assertMainThread();
    if (auto folder = folderWithKey(settingInt("currentCamFolder")); folder.has_value() && folder.value())
        updateFolderCountAndImage(*folder.value(), updateCover);
}

void X::updateFolderCountAndImage(DBFolder& folder, bool updateCover)
{
    foundation::assertMainThread();
    // A failed count is not an empty folder: the stored count and cover stay as they are.
    auto const reference = Value(folderReference(folder.pk()));
    auto count = DBImage::queryCount("WHERE img_deleted=0 AND img_folder = ?", { reference });
    if (!count.has_value()) {
        log("cannot count the shots of \"" + folder.folName().value_or("") + "\": " + count.error().message);
        return;
    }
    if (count.value() == 0) {
        folder.setFolImgName(std::nullopt);
    } else if (updateCover) {
        auto cover = DBImage::queryFirstByCriteria("WHERE img_deleted=0 AND img_folder = ? AND img_status = ? ORDER BY pk DESC",
            { reference, Value(int(kImageStatusReady)) });
        if (!cover.has_value()) {
            log("cannot find the cover of \"" + folder.folName().value_or("") + "\": " + cover.error().message);
            return;
        }
        folder.setFolImgName(cover.value() ? cover.value()->imgName() : std::nullopt);
    }
    folder.setFolCount(count.value());
    folder.save();
}

void X::updateLastPhotoFilename()
{
    foundation::assertMainThread();
    auto image = DBImage::findFirstByCriteria("WHERE img_status = ? ORDER BY pk DESC", { Value(int(kImageStatusReady)) });
    if (image && image->imgName())
        setSetting(*image->imgName(), "lastPhotoFilename");
}

// -- Upright rewrite, lookup and move. --------------------------------------------------------

void X::fixOriginalImageOrientation(DBImage& image)
{
    if (image.imgFixedOrientation() == 1 || image.imgVideoDuration() > kVideoDurationThreshold)
        return;
    auto path = getPathToOriginalImageWithDBImage(image);
    auto bytes = loadImageDataWithDBImage(image);
    if (path.empty() || !bytes)
        return;
    auto decoded = graphics::JpegCodec::decode(*bytes);
    if (!decoded.has_value()) {
        log("cannot turn \"" + path + "\" upright: " + decoded.error().message);
        return;
    }
    auto upright = zoomImageOnMainThread(decoded.value(), 1.0, image.imgPosition(),
        { double(image.imgWidth()), double(image.imgHeight()) }, true, false);
    if (!upright) {
        log("cannot turn \"" + path + "\" upright: nothing was drawn");
        return;
    }
    auto encoded = graphics::JpegCodec::encode(*upright, 0.9);
    if (!encoded.has_value()) {
        log("cannot turn \"" + path + "\" upright: " + encoded.error().message);
        return;
    }
    int const width = upright->width();
    int const height = upright->height();

    // The original's EXIF goes over to the upright file, with orientation 1 and the new size.
    auto carried = geotagImage(&encoded.value(), &*bytes, false, true, { double(width), double(height) }, nullptr, false, -1);
    if (!carried)
        log("cannot carry the metadata of \"" + path + "\" over");
    foundation::Bytes stamped = carried ? std::move(*carried) : encoded.value();
    if (!saveImage(stamped, path))
        return;
    image.setImgFixedOrientation(1);
    image.save();

    auto name = image.imgName().value_or("");
    auto stored = loadMetadata(name);
    if (stored.isDictionary()) {
        stored.set("Orientation", Value(1));
        stored.set("PixelXDimension", Value(width));
        stored.set("PixelYDimension", Value(height));
        if (auto const* tiff = stored.get("{TIFF}"); tiff && tiff->isDictionary())
            stored["{TIFF}"].set("Orientation", Value(1));
        if (auto const* exifDictionary = stored.get("{Exif}"); exifDictionary && exifDictionary->isDictionary()) {
            stored["{Exif}"].set("PixelXDimension", Value(width));
            stored["{Exif}"].set("PixelYDimension", Value(height));
        }
        saveMetadata(stored, name);
    }
}

std::shared_ptr<DBImage> X::getDBImageFromFilename(std::string const& shotName) const
{
    return DBImage::findFirstByCriteria("WHERE img_name = ?", { Value(shotName) });
}

void X::changeFolder(DBImage& image, std::shared_ptr<DBFolder> folder)
{
    foundation::assertMainThread();
    auto name = image.imgName();
    auto current = image.imgFolder();
    if (!name || !current || !folder)
        return;
    if (!moveOriginalImage(*name, current->folName().value_or(""), folder->folName().value_or("")))
        return;
    image.setImgFolder(std::move(folder));
    image.save();
}

} // namespace core
