// The launch repair of unfinished shots.
#include "camera/engine/StartupRepair.h"

#include <charconv>
#include <cstdio>
#include <map>
#include <optional>
#include <set>

#include "camera/engine/ShotFiles.h"
#include "core/X.h"
#include "core/persistence/DBFolder.h"
#include "core/persistence/DBImage.h"
#include "platform/foundation/AppPaths.h"
#include "platform/foundation/Files.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/RunLoop.h"
#include "platform/graphics/Image.h"
#include "platform/graphics/JpegCodec.h"
#include "platform/media/MovieInfo.h"

namespace camera::engine {

using core::persistence::DBFolder;
using core::persistence::DBImage;
using foundation::joinPath;
using foundation::log;
using foundation::Result;
using foundation::Value;

namespace {

// A photo whose processing was cut off this many times is no longer left for normal processing but
// finished from its original.
constexpr int kCutOffLimit = 2;

// A missing or empty folder name maps to a directory named with two single quotes, so the path
// does not collapse to the images folder itself.
std::string folderDirectory(core::X& x, DBFolder const& folder)
{
    auto name = folder.folName().value_or("");
    return joinPath(x.getImagesFolder(), name.empty() ? std::string("''") : name);
}

// Limits which unnamed files the repair may adopt or delete as shots; other files in a shot
// directory are left alone.
bool isShotFileName(std::string const& name)
{
    auto extension = foundation::pathExtension(name);
    return name.starts_with("IMG_") && (extension == "jpg" || extension == "mov") && !isLeftoverOfWrite(name);
}

// A failed removal is logged and not counted, and the repair goes on. A whole cache directory
// counts as one removal.
void removeTree(std::string const& path, RepairReport& report)
{
    if (auto removed = foundation::removeItem(path); removed.has_value())
        ++report.removedFiles;
    else
        log("cannot remove \"" + path + "\": " + removed.error().message);
}

// A record cut off twice: its original becomes the finished shot as it is (a raw frame is only
// encoded), without zoom, merge or adjustments.
bool finishAsIs(core::X& x, DBImage& record, std::string const& originalPath)
{
    // Each failure returns false before the status changes, so the record stays as it was and the
    // caller still counts it as waiting.
    auto bytes = foundation::readFile(originalPath);
    if (!bytes.has_value()) {
        log("cannot finish \"" + originalPath + "\": " + bytes.error().message);
        return false;
    }
    auto name = record.imgName().value_or("");
    // The original may be a JPEG already or a bare raw frame, whose dimensions have to come from
    // its file name.
    if (!graphics::JpegCodec::looksLikeJpeg(bytes.value())) {
        auto geometry = readRawFrameGeometry(name);
        if (!geometry)
            return false;
        auto image = x.getUIImageFromBytes2(bytes.value().data(), { double(geometry->width), double(geometry->height) },
            int(geometry->bytesPerRow), 32, 0, 2);
        if (!image)
            return false;
        // The JPEG replaces the raw frame under the same path before the record is marked ready.
        // If the run ends between the two, the next launch finds a JPEG here and goes straight to
        // the status.
        auto encoded = graphics::JpegCodec::encode(*image, 0.9);
        if (!encoded.has_value() || !writeWholeFile(encoded.value(), originalPath))
            return false;
    }
    record.setImgStatus(core::persistence::kImageStatusReady);
    record.setImgDeleted(0);
    return record.save();
}

} // namespace

// Works in a fixed order: the crash counter, ready shots, other records, files without a record,
// then caches. The two record passes collect the names that the file pass checks against. A
// failing query or listing returns its error at once through TRY, and the repairs made until then
// stay.
Result<RepairReport> repairUnfinishedShots(core::X& x)
{
    foundation::assertMainThread();
    RepairReport report;
    // Ready shots need only their names and folders (one light read); the rest are loaded whole.
    auto records = TRY(
        DBImage::queryByCriteria("WHERE img_status IS NOT ?", { Value(int(core::persistence::kImageStatusReady)) }));
    // Each row joins three columns with tabs. The ifnull calls are needed because joining with a
    // NULL would make the whole row NULL.
    auto rows = TRY(
        DBImage::queryDistinct("ifnull(img_status, 0) || char(9) || ifnull(img_folder, '') || char(9) || ifnull(img_name, '')"));
    auto folders = TRY(DBFolder::queryAll());

    // The crash-loop guard: the shot under way when the last run ended is counted once more.
    auto cutOffs = x.getSetting(kProcessingCutOffsKey);
    // A setting that is absent or of another kind starts as an empty set of counts.
    if (!cutOffs.isDictionary())
        cutOffs = Value::dictionary();
    auto const interrupted = shotUnderWay();
    if (!interrupted.empty()) {
        // A shot without an entry goes from 0 to 1 and is still processed normally; a second
        // cut-off makes it 2, which reaches kCutOffLimit.
        cutOffs.set(interrupted, Value(cutOffs.getOr(interrupted, Value(0)).intValue() + 1));
        x.setSetting(cutOffs, std::string(kProcessingCutOffsKey));
        // Cleared only after the new count is stored, so a run that ends between the two steps
        // counts the shot again rather than losing the cut-off.
        setShotUnderWay({});
    }

    std::set<std::string> named; // file names records stand for, in their folder's directory
    // Maps a folder's key to its directory. A record whose folder key is not in here is passed
    // over by both record passes.
    std::map<int, std::string> directories;
    for (auto const& folder : folders)
        directories[folder->pk()] = folderDirectory(x, *folder);

    // Ready shots: "status<TAB>folder reference<TAB>name" rows; a reference is "class-pk".
    auto folderOf = [&](std::string const& reference) -> std::optional<int> {
        // Splits at the last dash: the part before it must be the folder class's name and the part
        // after it the key. An empty reference has no dash and gives no folder.
        auto const dash = reference.rfind('-');
        int pk = 0;
        if (dash == std::string::npos || reference.substr(0, dash) != DBFolder::classInfo().className)
            return std::nullopt;
        // The number must use up the rest of the text, so "12" is accepted and "12x" is not.
        auto const [end, ec] = std::from_chars(reference.data() + dash + 1, reference.data() + reference.size(), pk);
        if (ec != std::errc() || end != reference.data() + reference.size() || !directories.contains(pk))
            return std::nullopt;
        return pk;
    };
    for (auto const& row : rows) {
        // Only the first two tabs separate fields, so a tab inside a name stays part of the name.
        auto const tab1 = row.find('\t');
        auto const tab2 = tab1 == std::string::npos ? std::string::npos : row.find('\t', tab1 + 1);
        if (tab2 == std::string::npos)
            continue;
        auto const name = row.substr(tab2 + 1);
        if (row.substr(0, tab1) != std::to_string(core::persistence::kImageStatusReady))
            continue; // loaded whole above
        auto const folder = folderOf(row.substr(tab1 + 1, tab2 - tab1 - 1));
        if (name.empty() || !folder)
            continue;
        auto const& directory = directories[*folder];
        bool const isMovie = foundation::pathExtension(name) == "mov";
        auto const picturePath = joinPath(directory, core::X::cacheNameFor(name));
        auto const resultPath = processedResultPath(picturePath);
        // Both the shot's own name and its cache name are entered, so neither the original nor the
        // picture derived from it is later taken for an orphan.
        named.insert(directory + "/" + name);
        named.insert(directory + "/" + core::X::cacheNameFor(name));
        // The status already says ready, so the finished file is the one to keep. It is renamed
        // rather than copied, so the picture is never left partly written.
        if (!isMovie && foundation::fileExists(resultPath)) {
            // Marked ready, then cut off before the finished picture was put in place.
            if (std::rename(resultPath.c_str(), picturePath.c_str()) == 0)
                ++report.completedResults;
            else
                log("cannot put \"" + resultPath + "\" in place");
        }
        if (isMovie && foundation::fileExists(picturePath))
            removeTree(picturePath, report); // a poster outlives its finish
    }

    // These records are not ready, so a result file beside them proves nothing; the original
    // decides what happens to each.
    for (auto const& record : records) {
        auto name = record->imgName().value_or("");
        auto folder = record->imgFolder();
        if (name.empty() || !folder || !directories.contains(folder->pk()))
            continue; // the folder checks of the launch re-home these
        auto const& directory = directories[folder->pk()];
        bool const isMovie = foundation::pathExtension(name) == "mov";
        auto const originalPath = joinPath(directory, name);
        auto const picturePath = joinPath(directory, core::X::cacheNameFor(name)); // the photo, or a movie's poster
        auto const resultPath = processedResultPath(picturePath);
        named.insert(directory + "/" + name);
        named.insert(directory + "/" + core::X::cacheNameFor(name));
        int const status = record->imgStatus();

        // The record was never marked ready, so the result cannot be relied on as complete. The
        // shot is processed again from its original.
        if (foundation::fileExists(resultPath)) {
            removeTree(resultPath, report);
            --report.removedFiles;
            ++report.discardedResults;
        }
        // Without an original there is nothing left to process, so the record goes too, whatever
        // its unfinished status.
        if (!foundation::fileExists(originalPath)) {
            x.deleteImageFromDB(record, true);
            ++report.removedRecords;
            continue;
        }
        // Records in other unfinished states keep their files and are not counted. Their names are
        // already entered above, so the orphan pass leaves them alone.
        bool const waiting = status == core::persistence::kImageStatusCaptured
            || status == core::persistence::kImageStatusHDRMergeStart;
        if (!waiting)
            continue;
        // Movies are never finished this way. If finishing a photo fails, it falls through to the
        // waiting count and keeps its cut-off count, so the next launch tries again.
        if (!isMovie && cutOffs.getOr(name, Value(0)).intValue() >= kCutOffLimit) {
            if (finishAsIs(x, *record, originalPath)) {
                ++report.finishedAsIs;
                // Dropping the entry and storing the counts at once keeps a finished shot from
                // being listed as a repeated failure.
                cutOffs.remove(name);
                x.setSetting(cutOffs, std::string(kProcessingCutOffsKey));
                continue;
            }
        }
        // Only counted here; the processing itself is not started by this function.
        ++report.waiting;
    }

    // Files that no record names: a whole picture or movie is recorded and processed like a new
    // shot; what cannot be read, and what an interrupted write left, goes.
    for (auto const& folder : folders) {
        auto const& directory = directories[folder->pk()];
        // A folder without a directory is skipped, because a failed listing would end the whole
        // repair.
        if (!foundation::fileExists(directory))
            continue;
        auto names = TRY(foundation::listDirectory(directory));
        // A snapshot that keeps names even after their files are removed below. IMG_0007.jpg is
        // checked against IMG_0007.mov, so a poster is not adopted as a photo even if its movie
        // has just been deleted as unreadable.
        std::set<std::string> present(names.begin(), names.end());
        for (auto const& file : names) {
            auto const path = joinPath(directory, file);
            if (named.contains(directory + "/" + file))
                continue;
            // Has to come before the shot name test, which rejects such leftovers and would leave
            // them on disk.
            if (isLeftoverOfWrite(file)) {
                removeTree(path, report);
                continue;
            }
            if (!isShotFileName(file))
                continue;
            bool const isMovie = foundation::pathExtension(file) == "mov";
            // An orphan poster belongs to its orphan movie, adopted below.
            if (!isMovie && present.contains(file.substr(0, file.size() - 3) + "mov"))
                continue;
            geometry::Size size;
            float duration = 0;
            // Stays false unless one of the branches below has proved the file usable; a file that
            // cannot even be read is therefore removed.
            bool adoptable = false;
            if (isMovie) {
                // Opening is not enough: a movie must also report a duration above 0.01, which
                // rules out an empty recording.
                if (auto movie = media::MovieInfo::open(path); movie.has_value() && movie.value().duration() > 0.01) {
                    size = movie.value().naturalSize();
                    duration = float(movie.value().duration());
                    adoptable = true;
                }
            } else if (auto bytes = foundation::readFile(path); bytes.has_value()) {
                if (graphics::JpegCodec::looksLikeJpeg(bytes.value())) {
                    // Looking like a JPEG is not enough either; the file has to decode, and the
                    // decoded size goes into the record.
                    if (auto decoded = graphics::Image::fromData(bytes.value()); decoded.has_value()) {
                        size = decoded.value()->size();
                        adoptable = true;
                    }
                } else if (auto geometry = readRawFrameGeometry(file);
                           geometry && std::size_t(geometry->bytesPerRow) * geometry->height <= bytes.value().size()) {
                    // A raw frame is accepted only if the file holds all its rows: at 2560 bytes
                    // per row and 480 rows, at least 1,228,800 bytes. The recorded size is the
                    // original quality size, not the one read from the name.
                    size = x.getOriginalQualitySize();
                    adoptable = true;
                }
            }
            if (!adoptable) {
                removeTree(path, report);
                // The loop passes over a movie's poster while the movie is in the snapshot, so the
                // poster has to be removed together with it.
                if (isMovie)
                    if (auto poster = joinPath(directory, core::X::cacheNameFor(file)); foundation::fileExists(poster))
                        removeTree(poster, report);
                continue;
            }
            // Recorded as captured, the same status that the record pass above counts as waiting.
            x.addImageToDB(file, folder->pk(), Value(), 1.0f, 1, core::persistence::kImageStatusCaptured, size, 0, duration, 0,
                Value());
            // The insert is confirmed by looking the name up, and only a file that now has a
            // record is counted and entered as named.
            auto adopted = TRY(DBImage::queryCount("WHERE img_name = ?", { Value(file) }));
            if (adopted > 0) {
                ++report.adoptedFiles;
                ++report.waiting;
                named.insert(directory + "/" + file);
                named.insert(directory + "/" + core::X::cacheNameFor(file));
            }
        }
    }

    // Cache directories of shots that no record names any more.
    std::set<std::string> shotNames;
    // Queried afresh after the adoptions, so the caches of shots adopted a moment ago are kept.
    // Both forms of each name are entered, as a cache entry matching either one is still in use.
    for (auto const& name : TRY(DBImage::queryDistinct("ifnull(img_name, '')"))) {
        shotNames.insert(name);
        shotNames.insert(core::X::cacheNameFor(name));
    }
    auto const caches = foundation::AppPaths::shared().cachesDirectory();
    if (foundation::fileExists(caches)) {
        for (auto const& entry : TRY(foundation::listDirectory(caches))) {
            // The prefix limits the removal to shot caches; other entries in the caches directory
            // stay untouched.
            if (entry.starts_with("IMG_") && !shotNames.contains(entry))
                removeTree(joinPath(caches, entry), report);
        }
    }
    return report;
}

} // namespace camera::engine
