// The live picture of a session: a layer whose picture sublayer shows the session's latest frame
// with the video gravity, orientation and mirroring, laid out again at every frame and whenever
// one of those is set. The renderer draws it like any layer.
#pragma once

#include <memory>

#include "platform/animation/Layer.h"
#include "platform/capture/Types.h"
#include "platform/graphics/RecycledPixels.h"

namespace capture {

class Session;
class PixelBuffer;

enum class VideoGravity {
    Resize,           // stretched to the bounds
    ResizeAspect,     // "fit": whole picture, bars where the aspects differ
    ResizeAspectFill, // "fill": bounds covered, the picture's overhang cut
};

class PreviewLayer final : public animation::Layer {
public:
    static std::shared_ptr<PreviewLayer> create(std::shared_ptr<Session> const&);

    std::shared_ptr<Session> session() const { return m_session.lock(); }

    VideoGravity videoGravity() const { return m_gravity; }
    void setVideoGravity(VideoGravity);
    // Portrait turns the landscape frames a quarter clockwise, as the camera is held upright.
    bool isOrientationSupported() const { return true; }
    VideoOrientation orientation() const { return m_orientation; }
    void setOrientation(VideoOrientation);
    bool isMirroringSupported() const { return true; }
    bool isMirrored() const { return m_mirrored; }
    void setMirrored(bool);

    // The session's frame tick (main thread); also used by tests to show a chosen frame.
    void showFrame(std::shared_ptr<PixelBuffer> const&);
    // Lays the picture out again for the current bounds.
    void layoutPicture();
    std::shared_ptr<animation::Layer> pictureLayerForTesting() const { return m_picture; }
    // Turned pictures are copied with vector instructions where the processor has them; tests
    // turn that off to check the plain copy as well.
    static void useVectorsForTesting(bool);

private:
    PreviewLayer() = default;
    std::weak_ptr<Session> m_session;
    std::shared_ptr<animation::Layer> m_picture;
    std::shared_ptr<PixelBuffer> m_frame;
    graphics::RecycledPixels m_pixels; // the pictures shown, a frame at a time
    VideoGravity m_gravity = VideoGravity::ResizeAspect;
    VideoOrientation m_orientation = VideoOrientation::LandscapeRight;
    bool m_mirrored = false;
};

} // namespace capture
