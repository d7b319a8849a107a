// The shot record's class description and its guarded in-memory zoom track.
#include "core/persistence/DBImage.h"

namespace core::persistence {

std::shared_ptr<DBImage> DBImage::create() { return std::make_shared<DBImage>(MadeByCreate()); }

RecordClass const& DBImage::classInfo()
{
    // The entries keep the order of the Property enum: imgStatus is the fourth here and ImgStatus
    // is 3, so a new property goes at the same place in both. imgFolder hands over the classInfo
    // function itself, not its result.
    static RecordClass const s_class("DBImage",
        {
            { "imgName", PropertyKind::Text },
            { "imgDate", PropertyKind::Date },
            { "imgFolder", PropertyKind::Reference, &DBFolder::classInfo },
            { "imgStatus", PropertyKind::Integer },
            { "imgZoom", PropertyKind::Float },
            { "imgVideoDuration", PropertyKind::Float },
            { "imgPosition", PropertyKind::Integer },
            { "imgWidth", PropertyKind::Integer },
            { "imgHeight", PropertyKind::Integer },
            { "imgDeleted", PropertyKind::Integer },
            { "imgSavedInPhotos", PropertyKind::Integer },
            { "imgFixedOrientation", PropertyKind::Integer },
            { "imgWB", PropertyKind::Integer },
        },
        [] { return std::static_pointer_cast<SQLitePersistentObject>(create()); });
    // The referenced class must be known by name before a stored "DBFolder-3" is read.
    (void)DBFolder::classInfo();
    return s_class;
}

foundation::Value DBImage::getVideoZoomValues() const
{
    std::lock_guard guard(m_zoomValuesLock);
    // The returned value is built before the guard unlocks, so a setter on another thread cannot
    // replace the track during the copy.
    return m_videoZoomValues;
}

// The caller's value is already in the parameter when the lock is taken, so only the move into the
// field runs under it.
void DBImage::setVideoZoomValues(foundation::Value values)
{
    std::lock_guard guard(m_zoomValuesLock);
    m_videoZoomValues = std::move(values);
}

} // namespace core::persistence
