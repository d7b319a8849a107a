// How a composition's video is drawn: the render size, the frame duration, and instructions over
// time ranges whose layer instructions give each track's transform, held or ramped linearly
// between two transforms over a time range. The transform takes the track's picture (its natural
// size, stored pixels) into the render's coordinates, y down.
#pragma once

#include <memory>
#include <vector>

#include "platform/geometry/AffineTransform.h"
#include "platform/geometry/Geometry.h"
#include "platform/media/MediaTime.h"

namespace media {

class VideoCompositionLayerInstruction {
public:
    struct Ramp {
        geometry::AffineTransform start;
        geometry::AffineTransform end;
        MediaTimeRange timeRange;
    };

    static std::shared_ptr<VideoCompositionLayerInstruction> create(int trackID)
    {
        return std::shared_ptr<VideoCompositionLayerInstruction>(new VideoCompositionLayerInstruction(trackID));
    }
    int trackID() const { return m_trackID; }

    // A ramp from `start` to `end` over the range (ignored when the range is invalid). Ramps are
    // kept in the order of their starts.
    void setTransformRamp(geometry::AffineTransform const& start, geometry::AffineTransform const& end, MediaTimeRange const&);
    // The transform from the time on (a ramp of no duration).
    void setTransform(geometry::AffineTransform const&, MediaTime at);
    std::vector<Ramp> const& ramps() const { return m_ramps; }

    // The transform at a time: inside a ramp the linear mix by the part of its duration passed
    // (an exact ratio of the two times); before the first ramp its start; between ramps and after
    // the last the end of the latest ramp begun; identity without ramps.
    geometry::AffineTransform transformAt(MediaTime const&) const;

private:
    explicit VideoCompositionLayerInstruction(int trackID)
        : m_trackID(trackID)
    {
    }
    int m_trackID;
    std::vector<Ramp> m_ramps;
};

struct VideoCompositionInstruction {
    MediaTimeRange timeRange;
    std::vector<std::shared_ptr<VideoCompositionLayerInstruction>> layerInstructions;
};

class VideoComposition {
public:
    static std::shared_ptr<VideoComposition> create() { return std::shared_ptr<VideoComposition>(new VideoComposition); }

    MediaTime frameDuration() const { return m_frameDuration; } // 1/30 s unless set
    void setFrameDuration(MediaTime duration) { m_frameDuration = duration; }
    geometry::Size renderSize() const { return m_renderSize; }
    void setRenderSize(geometry::Size size) { m_renderSize = size; }
    double renderScale() const { return m_renderScale; } // 1 unless set
    void setRenderScale(double scale) { m_renderScale = scale; }

    std::vector<std::shared_ptr<VideoCompositionInstruction>> const& instructions() const { return m_instructions; }
    void setInstructions(std::vector<std::shared_ptr<VideoCompositionInstruction>> instructions)
    {
        m_instructions = std::move(instructions);
    }
    // The layer instruction for the track at the time (the first instruction whose range holds
    // the time, else the last one that began before it); null when there is none.
    std::shared_ptr<VideoCompositionLayerInstruction> layerInstructionAt(MediaTime const&, int trackID) const;

private:
    VideoComposition() = default;
    MediaTime m_frameDuration = MediaTime::make(1, 30);
    geometry::Size m_renderSize;
    double m_renderScale = 1;
    std::vector<std::shared_ptr<VideoCompositionInstruction>> m_instructions;
};

} // namespace media
