// The live adjusted preview's drawing on the GL view: the camera frame uploaded with its row
// stride, adjusted into the first off-screen buffer and copied to the screen. Main thread, with
// the view's context current.
#pragma once

#include "camera/engine/EAGLView.h"

namespace capture {
class PixelBuffer;
}

namespace camera::engine {

struct Adjustments {
    int brightness = 0, contrast = 0, saturation = 0, temperature = 0;
};

// A texture for camera frames: linear filtering, clamped to the edges.
GLuint createVideoFrameTexture();
// Uploads the frame (B, G, R, A) with bytesPerRow / 4 texels per row, so a padded row (852
// pixels in rows of 864) is read with its stride. The caller locks the frame.
void uploadFrame(GLuint texture, capture::PixelBuffer const& frame);
// updateAdjustmentUniforms: videoFrame on unit 0, the four values, the bound buffer cleared.
void setAdjustmentUniforms(EAGLView&, Adjustments);
// updateAdjustmentTexture without the hand-over: nothing while the view is hidden with no show
// pending; else upload, adjust, copy to the screen, present, and show the view when a show was
// pending. True when a frame was drawn.
bool drawAdjustedFrame(EAGLView&, GLuint frameTexture, capture::PixelBuffer& frame, bool backCamera, Adjustments);

} // namespace camera::engine
