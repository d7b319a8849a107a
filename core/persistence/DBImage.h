// DBImage: one shot of the photo library (table "d_b_image"), a photograph or a video, with its
// processing status and folder. Beside the stored fields it carries capture values that live
// only in memory, for the records inserted in this run of the process.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "core/persistence/DBFolder.h"
#include "core/persistence/SQLitePersistentObject.h"
#include "platform/foundation/Value.h"

namespace core::persistence {

// Shot status codes (imgStatus). Any status but Ready means not ready.
enum ImageStatus : int {
    kImageStatusNone = 0,     // a row stored without a status
    kImageStatusCaptured = 1, // waiting for processing
    kImageStatusReady = 2,
    kImageStatusHDRFirst = 3,      // first frame of an HDR series
    kImageStatusHDRMerged = 4,     // HDR frame merged into the next
    kImageStatusHDRMergeStart = 5, // HDR frame that starts the merge; waiting for processing
};

// Threads: getters and setters may be called from any thread (stored fields are guarded by the
// record's lock, in-memory ones are atomic or guarded); setters of stored fields mark the record
// dirty, the in-memory ones do not. Storing, reading and deleting are the layer's operations
// (SQLitePersistentObject, PersistentRecord), which log a failure and end without effect.
class DBImage final : public PersistentRecord<DBImage> {
public:
    // A new shot: key -1, dirty, every field absent or 0.
    static std::shared_ptr<DBImage> create();
    static RecordClass const& classInfo();

    // Stored fields.
    std::optional<std::string> imgName() const { return textField(ImgName); } // "IMG_<id>.jpg" or ".mov"
    void setImgName(std::optional<std::string> value) { setField(ImgName, value ? Field(std::move(*value)) : Field()); }
    std::optional<foundation::Date> imgDate() const { return dateField(ImgDate); }
    void setImgDate(std::optional<foundation::Date> value) { setField(ImgDate, value ? Field(*value) : Field()); }
    // The folder, shared with every shot of it through the identity map; null for none.
    std::shared_ptr<DBFolder> imgFolder() const { return std::static_pointer_cast<DBFolder>(referenceField(ImgFolder)); }
    void setImgFolder(std::shared_ptr<DBFolder> folder)
    {
        setField(ImgFolder, Field(std::static_pointer_cast<SQLitePersistentObject>(std::move(folder))));
    }
    int imgStatus() const { return intField(ImgStatus); }
    void setImgStatus(int value) { setField(ImgStatus, std::int64_t { value }); }
    float imgZoom() const { return static_cast<float>(realField(ImgZoom)); } // 1.0 for none
    void setImgZoom(float value) { setField(ImgZoom, static_cast<double>(value)); }
    float imgVideoDuration() const { return static_cast<float>(realField(ImgVideoDuration)); } // seconds; above 0.01 a video
    void setImgVideoDuration(float value) { setField(ImgVideoDuration, static_cast<double>(value)); }
    int imgPosition() const { return intField(ImgPosition); } // 1 back, 2 front, + 100 * (orientation + 1) for a raw frame
    void setImgPosition(int value) { setField(ImgPosition, std::int64_t { value }); }
    int imgWidth() const { return intField(ImgWidth); }
    void setImgWidth(int value) { setField(ImgWidth, std::int64_t { value }); }
    int imgHeight() const { return intField(ImgHeight); }
    void setImgHeight(int value) { setField(ImgHeight, std::int64_t { value }); }
    int imgDeleted() const { return intField(ImgDeleted); } // 0 in the library, 1 in the trash
    void setImgDeleted(int value) { setField(ImgDeleted, std::int64_t { value }); }
    int imgSavedInPhotos() const { return intField(ImgSavedInPhotos); }
    void setImgSavedInPhotos(int value) { setField(ImgSavedInPhotos, std::int64_t { value }); }
    int imgFixedOrientation() const { return intField(ImgFixedOrientation); }
    void setImgFixedOrientation(int value) { setField(ImgFixedOrientation, std::int64_t { value }); }
    int imgWB() const { return intField(ImgWB); } // white balance at capture; -1 an HDR result
    void setImgWB(int value) { setField(ImgWB, std::int64_t { value }); }

    // In memory only: 0, NO or empty for a record read from the database.
    bool isSelected() const { return m_selected.load(); }
    void setSelected(bool selected) { m_selected.store(selected); }
    bool isVisible() const { return m_visible.load(); }
    void setVisible(bool visible) { m_visible.store(visible); }
    std::int64_t getTimestamp() const { return m_timestamp.load(); } // the camera frame's presentation time
    void setTimestamp(std::int64_t value) { m_timestamp.store(value); }
    int getBrightness() const { return m_brightness.load(); }
    void setBrightness(int value) { m_brightness.store(value); }
    int getContrast() const { return m_contrast.load(); }
    void setContrast(int value) { m_contrast.store(value); }
    int getSaturation() const { return m_saturation.load(); }
    void setSaturation(int value) { m_saturation.store(value); }
    int getTemperature() const { return m_temperature.load(); }
    void setTemperature(int value) { m_temperature.store(value); }
    // The zoom track recorded with a video (an array of zoom and time entries); null for none.
    foundation::Value getVideoZoomValues() const;
    void setVideoZoomValues(foundation::Value values);

private:
    enum Property : std::size_t {
        ImgName,
        ImgDate,
        ImgFolder,
        ImgStatus,
        ImgZoom,
        ImgVideoDuration,
        ImgPosition,
        ImgWidth,
        ImgHeight,
        ImgDeleted,
        ImgSavedInPhotos,
        ImgFixedOrientation,
        ImgWB,
    };
    // Made only by create(), in one allocation with its shared count.
    struct MadeByCreate {
        explicit MadeByCreate() = default;
    };

public:
    explicit DBImage(MadeByCreate) { }

private:
    int intField(Property property) const { return static_cast<int>(integerField(property)); }

    std::atomic<bool> m_selected { false };
    std::atomic<bool> m_visible { false };
    std::atomic<std::int64_t> m_timestamp { 0 };
    std::atomic<int> m_brightness { 0 };
    std::atomic<int> m_contrast { 0 };
    std::atomic<int> m_saturation { 0 };
    std::atomic<int> m_temperature { 0 };
    mutable std::mutex m_zoomValuesLock; // guards m_videoZoomValues
    foundation::Value m_videoZoomValues;
};

} // namespace core::persistence
