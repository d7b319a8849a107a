// The camera-controller interface as one list: every operation the camera screen, the
// application delegate, the root view controller, the other screens, X and the capture layer
// send to the camera controller, with the base controller's behaviour. CamViewController declares
// its virtuals from this list and kOperations is the same list as data, so the two cannot drift.
//
// OP(table, selector, name, result, (parameters), body): the body is the base default inline,
// or `;` when the base's work is defined in CamViewController.cpp, ShotQueue.cpp or
// Processing.cpp. The GL preview and slow-shutter families keep their defaults here until they
// are built.
#pragma once

// Whoever uses the list passes a macro as OP, expanded once per row. With the declaring macro, the
// hasZoom row becomes virtual bool hasZoom () { return false; }. The body comes last and arrives
// as variadic arguments, because braces do not shield commas: { (void)preset, (void)fps; } would
// otherwise split in two. Parameter lists keep their parentheses for the same reason. A row whose
// body is a lone semicolon needs a definition elsewhere, or linking fails. Every line but the last
// must end in a backslash, and comments inside must be block comments, since a line comment would
// swallow the rows after it.
#define QUILLO_CAM_OPERATIONS(OP)                                                                                                \
    /* Life cycle and visibility. */                                                                                             \
    OP(LifeCycle, "addCamInterfaceToCamViewController", addCamInterfaceToCamViewController, void, (), ;)                         \
    OP(LifeCycle, "removeAllViews", removeAllViews, void, (), ;)                                                                 \
    OP(LifeCycle, "readdAllViews", readdAllViews, void, (), ;)                                                                   \
    OP(LifeCycle, "startRunning", startRunning, void, (), {})                                                                    \
    OP(LifeCycle, "stopRunning", stopRunning, void, (), {})                                                                      \
    OP(LifeCycle, "checkSession", checkSession, void, (), {})                                                                    \
    OP(LifeCycle, "canChangeOrientation", canChangeOrientation, bool, (), { return false; })                                     \
    OP(LifeCycle, "rotationDidEnd:", rotationDidEnd, void, (int interfaceOrientation), { (void)interfaceOrientation; })          \
    OP(LifeCycle, "getPreviewView", getPreviewView, ui::View*, (), ;)                                                            \
    OP(LifeCycle, "showAVPreview", showAVPreview, void, (), {})                                                                  \
    OP(LifeCycle, "hideAVPreview", hideAVPreview, void, (), {})                                                                  \
    /* Capture. */                                                                                                               \
    OP(Capture, "takePicture", takePicture, void, (), {})                                                                        \
    OP(Capture, "takeBurstPicture", takeBurstPicture, void, (), {})                                                              \
    OP(Capture, "takePictureFlare", takePictureFlare, void, (), {})                                                              \
    OP(Capture, "startRecording", startRecording, void, (), {})                                                                  \
    OP(Capture, "stopRecording", stopRecording, void, (), {})                                                                    \
    OP(Capture, "isRecording", isRecording, bool, (), { return false; })                                                         \
    OP(Capture, "isProcessingRunning", isProcessingRunning, bool, (), { return m_processingRunning.load(); })                    \
    OP(Capture, "saveThreadEnded", saveThreadEnded, void, (), ;)                                                                 \
    OP(Capture, "updateLoopProgressWithReset:", updateLoopProgressWithReset, void, (bool reset), ;)                              \
    OP(Capture, "allowThumbnail:", allowThumbnail, void, (bool allow), { (void)allow; })                                         \
    /* Camera controls. */                                                                                                       \
    OP(Controls, "flashChange:", flashChange, void, (int choice), { (void)choice; })                                             \
    OP(Controls, "whiteBalanceChange:", whiteBalanceChange, void, (int choice), { m_wbMode = choice; })                          \
    OP(Controls, "focusLockChange:", focusLockChange, void, (bool locked), { (void)locked; })                                    \
    OP(Controls, "exposureLockChange:", exposureLockChange, void, (bool locked), { (void)locked; })                              \
    OP(Controls, "cameraToggle", cameraToggle, void, (), {})                                                                     \
    OP(Controls, "hasFlash", hasFlash, bool, (), { return false; })                                                              \
    OP(Controls, "hasWhiteBalance", hasWhiteBalance, bool, (), { return false; })                                                \
    OP(Controls, "hasExposure", hasExposure, bool, (), { return false; })                                                        \
    OP(Controls, "hasFocus", hasFocus, bool, (), { return false; })                                                              \
    OP(Controls, "hasZoom", hasZoom, bool, (), { return false; })                                                                \
    OP(Controls, "cameraCount", cameraCount, int, (), { return 1; })                                                             \
    OP(Controls, "getCameraPosition", getCameraPosition, int, (), { return 1; })                                                 \
    OP(Controls, "zoom:", zoom, void, (float factor), { (void)factor; })                                                         \
    OP(Controls, "zoom", zoom, float, (), { return m_zoom.load(); })                                                             \
    OP(Controls, "getSessionPreset", getSessionPreset, std::optional<std::string>, (), { return std::nullopt; })                 \
    OP(Controls, "getSessionFPS", getSessionFPS, int, (), { return 0; })                                                         \
    OP(Controls, "setSessionPreset::", setSessionPreset, void, (std::string const& preset, int fps),                             \
        { (void)preset, (void)fps; })                                                                                            \
    /* Focus and exposure boxes. */                                                                                              \
    OP(Boxes, "tapToExpose::::", tapToExpose, void, (geometry::Point point, bool animate, bool alsoFocus, bool viewCoordinates), \
        { (void)point, (void)animate, (void)alsoFocus, (void)viewCoordinates; })                                                 \
    OP(Boxes, "tapToFocus::::", tapToFocus, void, (geometry::Point point, bool animate, bool alsoExpose, bool viewCoordinates),  \
        { (void)point, (void)animate, (void)alsoExpose, (void)viewCoordinates; })                                                \
    OP(Boxes, "resetExpose", resetExpose, void, (), {})                                                                          \
    OP(Boxes, "resetFocus", resetFocus, void, (), {})                                                                            \
    OP(Boxes, "lockFocus", lockFocus, void, (), {})                                                                              \
    OP(Boxes, "unlockFocus", unlockFocus, void, (), {})                                                                          \
    OP(Boxes, "showExposureBox", showExposureBox, void, (), {})                                                                  \
    OP(Boxes, "showFocusBox", showFocusBox, void, (), {})                                                                        \
    OP(Boxes, "hideExposureBox", hideExposureBox, void, (), {})                                                                  \
    OP(Boxes, "hideFocusBox", hideFocusBox, void, (), {})                                                                        \
    OP(Boxes, "exposeBoxIsBig", exposeBoxIsBig, bool, (), { return m_exposeBoxIsBig.load(); })                                   \
    OP(Boxes, "focusBoxIsBig", focusBoxIsBig, bool, (), { return m_focusBoxIsBig.load(); })                                      \
    OP(Boxes, "setDontHideExposureBox:", setDontHideExposureBox, void, (bool keep), { m_dontHideExposureBox = keep; })           \
    OP(Boxes, "setDontHideFocusBox:", setDontHideFocusBox, void, (bool keep), { m_dontHideFocusBox = keep; })                    \
    /* HDR, slow shutter and GL preview. */                                                                                      \
    OP(HdrSlowShutterGL, "hdrStep", hdrStep, int, (), { return m_hdrStep.load(); })                                              \
    OP(HdrSlowShutterGL, "setHdrStep:", setHdrStep, void, (int step), { m_hdrStep = step; })                                     \
    OP(HdrSlowShutterGL, "hdr", hdr, bool, (), { return m_hdr.load(); })                                                         \
    OP(HdrSlowShutterGL, "setHdr:", setHdr, void, (bool on), { m_hdr = on; })                                                    \
    OP(HdrSlowShutterGL, "hdrImagesTaken", hdrImagesTaken, int, (), { return m_hdrImagesTaken.load(); })                         \
    OP(HdrSlowShutterGL, "setHdrImagesTaken:", setHdrImagesTaken, void, (int count), { m_hdrImagesTaken = count; })              \
    OP(HdrSlowShutterGL, "slowShutterCapturing", slowShutterCapturing, bool, (), { return m_slowShutterCapturing.load(); })      \
    OP(HdrSlowShutterGL, "startSlowShutter", startSlowShutter, void, (), ;)                                                      \
    OP(HdrSlowShutterGL, "stopSlowShutter", stopSlowShutter, void, (), ;)                                                        \
    OP(HdrSlowShutterGL, "getFinalImage", getFinalImage, std::shared_ptr<graphics::Image>, (), ;)                                \
    OP(HdrSlowShutterGL, "getFirstFrameImage", getFirstFrameImage, std::shared_ptr<graphics::Image>, (), ;)                      \
    OP(HdrSlowShutterGL, "getLastFrameImage", getLastFrameImage, std::shared_ptr<graphics::Image>, (), ;)                        \
    OP(HdrSlowShutterGL, "getFinalBytes", getFinalBytes, std::uint8_t*, (), ;)                                                   \
    OP(HdrSlowShutterGL, "getFirstFrameBytes", getFirstFrameBytes, std::uint8_t*, (), ;)                                         \
    OP(HdrSlowShutterGL, "getLastFrameBytes", getLastFrameBytes, std::uint8_t*, (), ;)                                           \
    OP(HdrSlowShutterGL, "getPreviewFrame", getPreviewFrame, geometry::Rect, (), { return m_previewFrame; })                     \
    OP(HdrSlowShutterGL, "openGLExists", openGLExists, bool, (), ;)                                                              \
    OP(HdrSlowShutterGL, "createNormalOpenGL", createNormalOpenGL, void, (), ;)                                                  \
    OP(HdrSlowShutterGL, "createSlowShutterOpenGL", createSlowShutterOpenGL, void, (), ;)                                        \
    OP(HdrSlowShutterGL, "destroyOpenGL", destroyOpenGL, void, (), ;)                                                            \
    OP(HdrSlowShutterGL, "updateAdjustmentsOpenGLSize", updateAdjustmentsOpenGLSize, void, (), ;)                                \
    OP(HdrSlowShutterGL, "auxSize", auxSize, geometry::Size, (), { return m_auxSize; })                                          \
    /* The capture layer's delegate operations and the shot queue's producers. */                                                \
    OP(CaptureDelegate, "takePhotoStartedActionWithSampleBuffer::", takePhotoStartedActionWithSampleBuffer, void,                \
        (std::shared_ptr<capture::SampleBuffer> const& buffer, int position),                                                    \
        ;)                                                                                                                       \
    OP(CaptureDelegate, "takePhotoStartedActionWithUIImage:", takePhotoStartedActionWithUIImage, void,                           \
        (std::shared_ptr<graphics::Image> const& image),                                                                         \
        ;)                                                                                                                       \
    OP(CaptureDelegate, "videoRecordedActionWithFileURL::", videoRecordedActionWithFileURL, void,                                \
        (std::string const& url, int position),                                                                                  \
        ;)                                                                                                                       \
    OP(CaptureDelegate, "captureStillImageFailedWithError:", captureStillImageFailedWithError, void,                             \
        (foundation::Error const& error),                                                                                        \
        ;)                                                                                                                       \
    OP(CaptureDelegate, "captureVideoDataForAdjustmentsWithSampleBuffer:", captureVideoDataForAdjustmentsWithSampleBuffer, void, \
        (std::shared_ptr<capture::SampleBuffer> const& buffer),                                                                  \
        ;)                                                                                                                       \
    OP(CaptureDelegate, "captureVideoDataWithSampleBuffer:", captureVideoDataWithSampleBuffer, void,                             \
        (std::shared_ptr<capture::SampleBuffer> const& buffer),                                                                  \
        ;)                                                                                                                       \
    /* The shot queue's and the processing thread's own steps. */                                                                \
    OP(ShotQueue, "saveImageThread", saveImageThread, void, (), ;)                                                               \
    OP(ShotQueue, "saveThreadEndedDelayed", saveThreadEndedDelayed, void, (), ;)                                                 \
    OP(Processing, "zoomImagesThread", zoomImagesThread, void, (), ;)                                                            \
    OP(Processing, "zoomAndSaveThread:", zoomAndSaveThread, void, (std::shared_ptr<core::persistence::DBImage> const& record),   \
        ;)                                                                                                                       \
    OP(Processing, "reloadImagesInStudio", reloadImagesInStudio, void, (), ;)                                                    \
    /* The live adjusted preview's and slow shutter's own steps. */                                                              \
    OP(GLPreview, "updateAdjustmentsOpenGL", updateAdjustmentsOpenGL, void, (), ;)                                               \
    OP(GLPreview, "updateAdjustmentTexture", updateAdjustmentTexture, void, (), ;)                                               \
    OP(GLPreview, "updateAdjustmentUniforms", updateAdjustmentUniforms, void, (), ;)                                             \
    OP(SlowShutter, "freeSlowShutterMemory", freeSlowShutterMemory, void, (), ;)                                                 \
    OP(SlowShutter, "updatePreviewFrame:", updatePreviewFrame, geometry::Rect, (geometry::Size auxSize), ;)                      \
    OP(SlowShutter, "startCapturing", startCapturing, void, (), ;)                                                               \
    OP(SlowShutter, "updateShutterTextureAuto", updateShutterTextureAuto, void, (), {})                                          \
    OP(SlowShutter, "updateShutterTextureSum", updateShutterTextureSum, void, (), {})                                            \
    OP(SlowShutter, "updateShutterTextureLightTrail", updateShutterTextureLightTrail, void, (), {})                              \
    OP(SlowShutter, "getSlowShutterTime", getSlowShutterTime, float, (), ;)                                                      \
    OP(SlowShutter, "getSlowShutterAlpha", getSlowShutterAlpha, float, (), ;)                                                    \
    OP(SlowShutter, "stopSlowShutter2", stopSlowShutter2, void, (), {})
