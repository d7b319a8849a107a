// The export session: renders an asset or a composition into a new QuickTime movie on a worker
// thread. Video is decoded, each frame drawn by the video composition's transform at that frame's
// time (crop and scale with swscale; quarter turns and flips as well), scaled to the preset's
// size and encoded as H.264 through libx264 (MPEG-4 Part 2 where libavcodec lacks it); audio
// packets are copied. Frames keep their own times.
//
// The movie is written beside the destination under a hidden temporary name and renamed over the
// destination only once it is complete and on disk; a failed or cancelled export removes it and
// leaves the destination as it was. The completion runs exactly once, on the worker, after the
// file is closed (and renamed). Status and progress are atomics any thread may read; cancelExport
// never waits.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "platform/foundation/Result.h"
#include "platform/geometry/Geometry.h"
#include "platform/media/Asset.h"
#include "platform/media/Composition.h"
#include "platform/media/MediaTime.h"
#include "platform/media/VideoComposition.h"

namespace media {

// The picture size of each preset, for a picture of W x H (the render size with a video
// composition, else the track's natural size). Boxes are turned to the picture's orientation,
// the aspect ratio is kept, nothing is enlarged, and sides are rounded to even numbers:
//   HighestQuality   W x H
//   Preset1280x720   within 1280 x 720
//   Preset960x540    within 960 x 540
//   Preset640x480    within 640 x 480
//   MediumQuality    within 480 x 360 (a 1280 x 720 movie becomes 480 x 270)
//   LowQuality       within 192 x 144 (a 1280 x 720 movie becomes 192 x 108)
enum class ExportPreset { HighestQuality, Preset1280x720, Preset960x540, Preset640x480, MediumQuality, LowQuality };
std::string_view exportPresetName(ExportPreset);
geometry::Size exportSize(ExportPreset, geometry::Size picture);

enum class ExportStatus { Unknown, Waiting, Exporting, Completed, Failed, Cancelled };
enum class ExportFileType { QuickTimeMovie };

class ExportSession : public std::enable_shared_from_this<ExportSession> {
public:
    static std::shared_ptr<ExportSession> create(std::shared_ptr<Asset const>, ExportPreset);
    static std::shared_ptr<ExportSession> create(std::shared_ptr<MutableComposition const>, ExportPreset);
    ~ExportSession();
    ExportSession(ExportSession const&) = delete;
    ExportSession& operator=(ExportSession const&) = delete;

    ExportPreset preset() const { return m_preset; }

    // Settings; changes after the export started are ignored (and logged).
    std::string const& outputPath() const { return m_outputPath; }
    void setOutputPath(std::string);
    ExportFileType outputFileType() const { return m_fileType; }
    void setOutputFileType(ExportFileType);
    std::shared_ptr<VideoComposition const> const& videoComposition() const { return m_videoComposition; }
    void setVideoComposition(std::shared_ptr<VideoComposition const>);
    // The part of the source to export (all of it unless set); output times start at its start.
    MediaTimeRange const& timeRange() const { return m_timeRange; }
    void setTimeRange(MediaTimeRange);
    // Puts the index at the front of the file, for playing while it downloads.
    bool shouldOptimizeForNetworkUse() const { return m_optimizeForNetwork; }
    void setShouldOptimizeForNetworkUse(bool);

    // Starts the export on a worker and returns. The completion runs once, on that worker, when
    // the export has ended (status Completed, Failed or Cancelled). A session exports once: a
    // second call changes nothing and has its completion run on a worker at once.
    void exportAsynchronously(std::function<void()> completion);
    // Asks the export to stop; it ends Cancelled (unless it has already ended). Never waits.
    void cancelExport();

    ExportStatus status() const { return m_status.load(std::memory_order_acquire); }
    // 0 to 1: the part of the output's duration written.
    float progress() const { return m_progress.load(std::memory_order_relaxed); }
    // Why the export failed or was cancelled (set before the status ends).
    std::optional<foundation::Error> error() const;

    // Called on the worker after each frame is encoded, with its number from 0; for tests that
    // need to act at a known point of an export.
    void setFrameObserverForTesting(std::function<void(int)> observer) { m_frameObserver = std::move(observer); }

private:
    ExportSession(ExportPreset);
    void run();
    bool started() const { return m_status.load(std::memory_order_acquire) != ExportStatus::Unknown; }
    void finish(ExportStatus, std::optional<foundation::Error>);

    struct Source;
    std::shared_ptr<Source> m_source;
    ExportPreset m_preset;
    std::string m_outputPath;
    ExportFileType m_fileType = ExportFileType::QuickTimeMovie;
    std::shared_ptr<VideoComposition const> m_videoComposition;
    MediaTimeRange m_timeRange;
    bool m_optimizeForNetwork = false;
    std::function<void()> m_completion;
    std::function<void(int)> m_frameObserver;

    std::atomic<ExportStatus> m_status { ExportStatus::Unknown };
    std::atomic<float> m_progress { 0 };
    std::atomic<bool> m_cancelRequested { false };
    mutable std::mutex m_errorLock;
    std::optional<foundation::Error> m_error;
};

} // namespace media
