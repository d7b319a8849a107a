// The record operations of X: shot ids, the record insert of a new shot, status changes,
// deletes with the shot's files, the trash, the processing queue, the folder repairs made after
// launch, new folder names, a folder's count and cover, and the upright rewrite of an original.
#include "core/X.h"

#include <algorithm>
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
using foundation::joinPath;
using foundation::log;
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

std::shared_ptr<DBFolder> folderWithKey(int key)
{
    return DBFolder::findFirstByCriteria("WHERE pk = ?", { Value(key) });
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

void removeDirectoryIfPresent(std::string const& path)
{
    bool directory = false;
    if (path.empty() || !foundation::fileExists(path, &directory) || !directory)
        return;
    if (auto removed = foundation::removeItem(path); !removed.has_value())
        log("cannot remove \"" + path + "\": " + removed.error().message);
}

// Caches/<cache name> and, for a movie, Caches/<shot name> that holds its metadata.
void removeCacheDirectories(std::string const& shotName)
{
    if (!foundation::isSafePathComponent(shotName))
        return;
    auto caches = foundation::AppPaths::shared().cachesDirectory();
    auto cacheName = X::cacheNameFor(shotName);
    removeDirectoryIfPresent(joinPath(caches, cacheName));
    if (cacheName != shotName)
        removeDirectoryIfPresent(joinPath(caches, shotName));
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

std::string X::getIDFromDate()
{
    auto text = foundation::formatDate(foundation::currentDate(), "yyMMddHHmmssSSS");
    std::string id = text.substr(0, 12) + text.substr(13, 2);

    // The id drops the hundreds of the milliseconds, so shots 100 ms apart would share one: the
    // next free number is taken instead, which keeps the 14 digits and the order of shots.
    std::lock_guard lock(m_idLock);
    auto taken = [&](std::string const& candidate) {
        if (std::find(m_pendingShotIds.begin(), m_pendingShotIds.end(), candidate) != m_pendingShotIds.end())
            return true;
        return DBImage::countByCriteria("WHERE img_name IN (?, ?)",
                   { Value("IMG_" + candidate + ".jpg"), Value("IMG_" + candidate + ".mov") })
            > 0;
    };
    while (taken(id)) {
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
                item.getOr("metadata", Value()), item.getOr("zoom", Value()).floatValue(), item.getOr("position", Value()).intValue(),
                item.getOr("status", Value()).intValue(),
                { item.getOr("width", Value()).doubleValue(), item.getOr("height", Value()).doubleValue() },
                item.getOr("wb", Value()).intValue(), item.getOr("videoDuration", Value()).floatValue(),
                item.getOr("timestamp", Value()).int64Value(), item.getOr("videoZoomValues", Value()));
        },
        foundation::Wait::Yes);
}

void X::addImageToDB(std::string const& shotName, int folderKey, Value const& /* metadata: written by the save thread */, float zoom,
    int position, int status, geometry::Size size, int whiteBalance, float videoDuration, std::int64_t timestamp,
    Value const& videoZoomValues)
{
    if (folderKey <= 0)
        return;
    auto folder = folderWithKey(folderKey);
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

void X::removeShotFiles(DBImage const& image) const
{
    auto name = image.imgName();
    if (!name)
        return;
    removeCacheDirectories(*name);
    auto original = getPathToOriginalImageWithDBImage(image);
    if (!original.empty() && foundation::fileExists(original)) {
        if (auto removed = foundation::removeItem(original); !removed.has_value())
            log("cannot remove \"" + original + "\": " + removed.error().message);
    }
}

void X::deleteImageFromDB(DeleteRequest const& request)
{
    foundation::performOnMainThread([&] { deleteImageFromDB(request.dbImage, request.purge); }, foundation::Wait::Yes);
}

void X::deleteImageFromDB(std::shared_ptr<DBImage> const& image, bool purge)
{
    if (!image)
        return;
    // Files go before the row, so a crash in between leaves a row without files, never files
    // that no row names.
    if (purge)
        removeShotFiles(*image);
    deleteRow(image->pk());
}

void X::deleteImageFromDB(int key, std::optional<std::string> const& shotName, bool purge)
{
    deleteRow(key);
    if (purge && shotName)
        removeCacheDirectories(*shotName);
}

void X::purgeDeletedImages()
{
    // Through the records, so that the originals go with their rows and cache directories.
    for (auto const& image : DBImage::findByCriteria("WHERE img_deleted>=1"))
        deleteImageFromDB(image, true);
}

// -- Processing queue. ------------------------------------------------------------------------

int X::getNumberOfImagesForZoomingDB() const
{
    return DBImage::countByCriteria("WHERE img_status IN (?, ?)", { Value(1), Value(5) });
}

std::vector<std::shared_ptr<DBImage>> X::getImagesForZooming() const
{
    return DBImage::findByCriteria("WHERE img_status IN (?, ?) ORDER BY pk", { Value(1), Value(5) });
}

int X::getNumberOfNotReadyImages() const
{
    return DBImage::countByCriteria("WHERE img_status != ?", { Value(int(kImageStatusReady)) });
}

void X::cleanProcessingQueue()
{
    // The unfinished shots are dropped with their files, so nothing is left that no row names.
    for (auto const& image : DBImage::findByCriteria("WHERE img_status != ?", { Value(int(kImageStatusReady)) })) {
        auto name = image->imgName();
        deleteImageFromDB(image, !(name && isShotBeingInserted(*name)));
    }
}

// -- Folders. ---------------------------------------------------------------------------------

void X::checkCurrentFolder()
{
    int const current = settingInt("currentFolder");
    if (current >= 1 && !folderWithKey(current)) {
        auto folder = DBFolder::findFirstByCriteria("ORDER BY fol_order");
        if (!folder)
            folder = makeMainFolder();
        setSetting(folder->pk(), "currentFolder");
        setSetting(folder->folName().value_or(""), "currentFolderName");
    }

    if (!folderWithKey(settingInt("currentCamFolder"))) {
        auto folder = DBFolder::findFirstByCriteria("ORDER BY fol_order");
        if (folder) {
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

    if (auto folder = folderWithKey(settingInt("currentFolder")))
        setSetting(folder->folName().value_or(""), "currentFolderName");
    if (auto folder = folderWithKey(settingInt("currentCamFolder")))
        setSetting(folder->folName().value_or(""), "currentCamFolderName");
}

void X::checkIfAllFoldersExist()
{
    // Rows stored without a status go, with whatever files they name.
    for (auto const& image : DBImage::findByCriteria("WHERE img_status = ?", { Value(0) })) {
        auto name = image->imgName();
        deleteImageFromDB(image, !(name && isShotBeingInserted(*name)));
    }

    std::set<int> existing;
    for (auto const& folder : DBFolder::allObjects())
        existing.insert(folder->pk());
    for (auto const& reference : DBImage::selectDistinct("DISTINCT img_folder")) {
        int const key = reference.size() >= 10 ? std::atoi(reference.c_str() + 9) : 0;
        if (existing.contains(key))
            continue;
        auto folder = DBFolder::create();
        folder->setFolName(getNameOfNewFolder());
        folder->setFolCount(0);
        folder->setFolImgName(std::nullopt);
        if (!folder->save())
            continue;
        existing.insert(folder->pk());
        // Re-homed through the records, so that instances already in memory follow the change.
        auto orphans = key != 0 ? DBImage::findByCriteria("WHERE img_folder = ?", { Value(folderReference(key)) })
                                : DBImage::findByCriteria("WHERE img_folder IS NULL");
        for (auto const& image : orphans) {
            image->setImgFolder(folder);
            image->save();
        }
    }
}

std::string X::getNameOfNewFolder() const
{
    auto const base = foundation::localizedString("New folder", "New folder");
    auto name = base;
    for (int i = 1; DBFolder::countByCriteria("WHERE fol_name = ?", { Value(name) }) > 0; ++i)
        name = foundation::formatString("%@ %d", { Value(base), Value(i) });
    return name;
}

void X::updateFolderCountAndImage(bool updateCover)
{
    if (auto folder = folderWithKey(settingInt("currentCamFolder")))
        updateFolderCountAndImage(*folder, updateCover);
}

void X::updateFolderCountAndImage(DBFolder& folder, bool updateCover)
{
    auto const reference = Value(folderReference(folder.pk()));
    int const count = DBImage::countByCriteria("WHERE img_deleted=0 AND img_folder = ?", { reference });
    if (count == 0) {
        folder.setFolImgName(std::nullopt);
    } else if (updateCover) {
        auto cover = DBImage::findFirstByCriteria("WHERE img_deleted=0 AND img_folder = ? AND img_status = ? ORDER BY pk DESC",
            { reference, Value(int(kImageStatusReady)) });
        folder.setFolImgName(cover ? cover->imgName() : std::nullopt);
    }
    folder.setFolCount(count);
    folder.save();
}

void X::updateLastPhotoFilename()
{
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
    foundation::Bytes stamped = encoded.value();
    if (auto metadata = graphics::ImageMetadata::fromJpeg(*bytes); metadata.has_value()) {
        auto exif = std::move(metadata.value());
        (void)exif.setTag(graphics::ExifTag::Orientation, Value(1));
        (void)exif.setTag(graphics::ExifTag::PixelXDimension, Value(width));
        (void)exif.setTag(graphics::ExifTag::PixelYDimension, Value(height));
        if (auto written = exif.writeToJpeg(encoded.value()); written.has_value())
            stamped = std::move(written.value());
        else
            log("cannot carry the metadata of \"" + path + "\" over: " + written.error().message);
    }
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
