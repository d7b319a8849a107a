// X: the one process-wide service object. It holds the settings store and the device facts, and
// its operations form families that live with the subsystems they serve (device and quality
// tables, photo store, image utilities, record operations, progress overlay, sounds, view
// lookups, geotagging, HDR merge, frame ring, recorded zoom, export). Each family adds its
// declarations in its own marked block below and its definitions in core/X<Family>.cpp (or in
// its subsystem's folder).
//
// A family defined above the core keeps its fields in a type of its own (X::ProgressOverlay,
// X::Sounds, X::SharePanel, X::RecordedZoom), declared here and defined in the family's folder,
// held through a shared pointer so that X's destructor need not see it; a new family adds one
// such type rather than its fields.
//
// Made once by the application delegate before anything else, published with setShared(),
// never released. Fields of a family are touched only by that family's operations.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/animation/Forward.h"
#include "platform/foundation/Result.h"
#include "platform/foundation/Value.h"
#include "platform/geometry/Geometry.h"
#include "platform/graphics/Forward.h"
#include "platform/media/Forward.h"
#include "platform/ui/Forward.h"

// The kit's types that its families of X hand out.
namespace kit {
class MoxaSound;
class PFTintedButton;
}
namespace core::persistence {
class DBImage;
class DBFolder;
}
namespace location {
class LocationManager;
struct Location;
}
namespace cv {
class Mat;
}

namespace core {

class CameraControllerInterface;
class CameraAdjustmentsInterface;
class FeedbackInterface;
class FrameRing;

} // namespace core

// The camera layer's GL preview view; X only holds it.
namespace camera::engine {
class EAGLView;
}

namespace core {

class X {
public:
    // What the layers above the core make for X while it is built; the application supplies
    // them at launch. A maker left empty leaves its object null.
    struct Makers {
        std::function<std::shared_ptr<FeedbackInterface>()> feedback;
    };

    // Construction in the fixed order: feedback, buffers and frame ring, screen size, device
    // facts, then the settings (the stored "Settings" dictionary, else the first-launch
    // defaults, not written back until the first change).
    static std::shared_ptr<X> create();
    static std::shared_ptr<X> create(Makers const&);

    // The process-wide instance; null until the application delegate publishes it.
    static X* shared();
    static void setShared(std::shared_ptr<X>);

    ~X();
    X(X const&) = delete;
    X& operator=(X const&) = delete;

    // -- Settings store (any thread). ----------------------------------------------------------

    // The value under the key, or null when absent.
    foundation::Value getSetting(std::string_view key) const;
    // Nothing when the value is null or the key is missing; otherwise stores the value, writes
    // the whole dictionary to the user defaults under "Settings" and flushes them, all under the
    // settings lock.
    void setSetting(foundation::Value value, std::optional<std::string> key);
    // A change handed to the main thread as one value: the entries "obj" (value) and "key".
    void setSettingWithDict(foundation::Value const& dictionary);
    // A copy of the whole dictionary.
    foundation::Value settingsSnapshot() const;
    // While one is open, settings change in memory and in the user defaults but reach the file
    // once, when the outermost batch closes (one atomic write; none when every value set was the
    // one the file holds). For runs of changes that the next launch would make again, such as
    // the launch's own.
    void beginSettingsBatch();
    void endSettingsBatch();
    // A batch for a scope; end() closes it early.
    class SettingsBatch {
    public:
        explicit SettingsBatch(X& x)
            : m_x(&x)
        {
            x.beginSettingsBatch();
        }
        ~SettingsBatch() { end(); }
        SettingsBatch(SettingsBatch const&) = delete;
        SettingsBatch& operator=(SettingsBatch const&) = delete;
        void end()
        {
            if (m_x)
                m_x->endSettingsBatch();
            m_x = nullptr;
        }

    private:
        X* m_x;
    };

    // The first-launch table: every key with its kind and value.
    static foundation::Value defaultSettings();
    static constexpr char const* kSettingsKey = "Settings";

    // -- Properties. ----------------------------------------------------------------------------

    int deviceW() const { return m_deviceW; }
    int deviceH() const { return m_deviceH; }
    bool AVFoundationAvailable() const { return m_AVFoundationAvailable.load(); }
    void setAVFoundationAvailable(bool value) { m_AVFoundationAvailable = value; }
    bool hasCamera() const { return m_hasCamera; }
    bool hasFocus() const { return m_hasFocus; }
    bool hasRetina() const { return m_hasRetina; }
    std::string const& platform() const { return m_platform; }
    std::string const& platformShort() const { return m_platformShort; }
    bool backgroundSupported() const { return m_backgroundSupported; }
    // The feedback form, made at construction by the application's maker.
    std::shared_ptr<FeedbackInterface> const& feedback() const { return m_feedback; }

    bool waitForForeground() const { return m_waitForForeground.load(); }
    void setWaitForForeground(bool value) { m_waitForForeground = value; }

    // The camera controller that the quality tables ask for the camera in use; set at launch.
    void setCameraController(std::weak_ptr<CameraControllerInterface> controller) { m_cameraController = std::move(controller); }
    std::shared_ptr<CameraControllerInterface> cameraController() const { return m_cameraController.lock(); }

    // The live preview's GL view while the camera screen shows one; null otherwise.
    std::shared_ptr<camera::engine::EAGLView> const& glView() const { return m_glView; }
    void setGlView(std::shared_ptr<camera::engine::EAGLView> value) { m_glView = std::move(value); }

    // -- Device profile and capture-quality tables. ---------------------------------------------

    bool isIphone5() const;
    bool isIPod() const;
    bool isIPad3() const;
    bool isIPad() const;
    bool is3gsOrLater() const;
    bool is4sOrLater() const;
    bool hdrPossible() const;
    bool slowShutterPossible() const;

    // Table keys of the model string.
    static std::string qualityKey7(std::string const& model);
    static std::string qualityKey5(std::string const& model);

    geometry::Size getOriginalQualitySize() const;
    geometry::Size getHighQualitySize() const;
    geometry::Size getMediumQualitySize() const;
    geometry::Size getLowQualitySize() const;
    geometry::Size getOriginalQualityBurstSize() const;
    geometry::Size getHighQualityBurstSize() const;
    geometry::Size getMediumQualityBurstSize() const;
    geometry::Size getLowQualityBurstSize() const;
    geometry::Size getHighQualityVideoSize() const;
    geometry::Size getMediumQualityVideoSize() const;
    geometry::Size getLowQualityVideoSize() const;
    geometry::Size getHighQualitySlowShutterSize() const;
    geometry::Size getLowQualitySlowShutterSize() const;
    geometry::Size getSlowShutterAuxSize() const;
    geometry::Size getNormalAuxSize(bool burst, bool slowShutter) const;
    geometry::Size getCurrentQualitySize(bool burst, bool slowShutter) const;
    int getSlowShutterFPS() const;
    int getBurstFPS() const;
    int getNormalFPS() const;
    bool isRapidBurst() const;

    // One entry of the ring of saved camera frames.
    struct SampleBuffer {
        std::int64_t timestamp = 0;
        int width = 0;
        int height = 0;
        int bytesPerRow = 0;
        std::uint8_t* bytes = nullptr;
    };

    // -- Frame ring and frame adjustment (core/XFrameRing.cpp; any thread, one lock). ---------
    // The frame's pixels are read during the call (the caller holds its buffer locked).
    void saveSampleBuffer(SampleBuffer const& frame);
    void clearSavedSampleBuffer();
    // The first kept frame with exactly that time stamp, as a picture of its own pixels; or null.
    std::shared_ptr<graphics::Image> getUIImageFromSavedSampleBuffer(std::int64_t timestamp, int orientation) const;
    std::shared_ptr<graphics::Image> imageFromSampleBufferCopy(SampleBuffer frame, int orientation) const;
    void allocSampleBufferMemory();
    void freeSampleBufferMemory();
    int getMaxSampleBufferSize() const;
    // The four live adjustments (-5..5) applied by lookup tables; null for no picture.
    std::shared_ptr<graphics::Image> adjustImage(graphics::Image const& image, int brightness, int contrast, int saturation,
        int temperature) const;
    static int lerp(int a, int b, int c);
    FrameRing& frameRingForTesting() const { return *m_frameRing; }

    // -- Image utilities (any thread unless noted). ----------------------------------------------
    // Raw buffers are 8 bits per channel; the caller owns them (height x row stride bytes).

    // Draws the stored pixels (no orientation) at their own size: RGBA premultiplied for a
    // 32-bit picture, else the picture's own layout; rows width x 4 apart when packed, else the
    // picture's own row stride. A layout that cannot be drawn (24-bit RGB) leaves the buffer as it was.
    void getRawBytes(graphics::Image const& image, std::uint8_t* buffer, bool packed) const;
    void getRawBytes(graphics::Image const& image, std::uint8_t* buffer) const { getRawBytes(image, buffer, true); }
    // One grey byte per pixel, rows width apart.
    void getRawGrayBytes(graphics::Image const& image, std::uint8_t* buffer) const;

    // A picture over the caller's bytes (not copied: they must outlive it), of the integer size.
    // 24 bits per pixel: R, G, B; otherwise layout type 1 RGBX, 2 BGRA premultiplied, any other
    // RGBA straight. Orientation 0..7 as the picture's. Null for an empty size.
    std::shared_ptr<graphics::Image> getUIImageFromBytes(std::uint8_t* bytes, geometry::Size size, int bytesPerRow,
        int bitsPerPixel, int orientation, int layoutType) const;
    std::shared_ptr<graphics::Image> getUIImageFromBytes(std::uint8_t* bytes, geometry::Size size, int layoutType) const;
    // The same over a copy of the bytes: the buffer may be freed at once.
    std::shared_ptr<graphics::Image> getUIImageFromBytes2(std::uint8_t const* bytes, geometry::Size size, int bytesPerRow,
        int bitsPerPixel, int orientation, int layoutType) const;
    std::shared_ptr<graphics::Image> getUIImageFromBytes2(std::uint8_t const* bytes, geometry::Size size, int layoutType) const;

    // The digital-zoom crop and turn by the position code (below 100: not turned; else
    // 100 x (device orientation + 1) + camera position). Returns `image` itself when nothing is
    // to be done; null for no image. Draws through an image context of the calling thread;
    // `retained` only said who releases the result, which shared ownership settles.
    std::shared_ptr<graphics::Image> zoomImage(std::shared_ptr<graphics::Image> image, double zoom, int position,
        geometry::Size size, bool force, bool retained) const;
    // zoomImage on the main thread; the caller waits for it.
    std::shared_ptr<graphics::Image> zoomImageOnMainThread(std::shared_ptr<graphics::Image> image, double zoom, int position,
        geometry::Size size, bool force, bool retained) const;
    // The values handed to the main thread, and the place for the result.
    struct ZoomRequest {
        std::shared_ptr<graphics::Image> image;
        double zoom = 1;
        int position = 0;
        double destSizeWidth = 0;
        double destSizeHeight = 0;
        bool forceZoom = false;
        bool retained = false;
        std::shared_ptr<graphics::Image> dstUIImage;
    };
    void zoomImageOnMainThread2(ZoomRequest& request) const;
    // The stored pixels scaled by the zoom and centred in a bitmap of the integer size, in the
    // picture's colour space and alpha layout (none becomes RGBX), rows width x 4 apart. The
    // position code is not used.
    std::shared_ptr<graphics::Image> zoomImageContext(graphics::Image const& image, double zoom, int position,
        geometry::Size size) const;
    // The same in one grey byte per pixel, rows width apart.
    std::shared_ptr<graphics::Image> zoomGrayImageContext(graphics::Image const& image, double zoom, int position,
        geometry::Size size) const;

    // The run-length-encoded Gaussian blur (core/kernels/GaussianBlur.h): a vertical pass from
    // source to destination when vRadius > 0, then a horizontal pass over the destination when
    // hRadius > 0 (with no vertical pass the source is copied in first). With bytesPerPixel above 1
    // the last byte of each pixel is neither read nor written. Both radii 0: the destination is not
    // touched; nor is it, with a log line, when rows of more than one would overlap (a stride below
    // width times bytesPerPixel) or a radius is beyond 40000. Source and destination may be the
    // same buffer. Any thread; the passes share the process's worker pool.
    void doGaussianBlur(std::uint8_t const* source, std::uint8_t* destination, float hRadius, float vRadius, int bytesPerPixel,
        int width, int height, int rowStride) const;
    void doGaussianBlur(std::uint8_t const* source, std::uint8_t* destination, float hRadius, float vRadius, int bytesPerPixel,
        int width, int height) const;

    // OpenCV: the picture drawn into a new 8-bit image of `channels` channels (4: premultiplied
    // RGBA, then converted to a new B, G, R image); null when the picture cannot be drawn.
    std::unique_ptr<cv::Mat> CreateIplImageFromUIImage(graphics::Image const& image, int channels) const;
    // A picture over a copy of an 8-bit OpenCV image's bytes in their order: grey for one
    // channel, else RGB (a fourth byte ignored). Null for other depths or an empty image.
    std::shared_ptr<graphics::Image> UIImageFromIplImage(cv::Mat const& image) const;

    // -- HDR merge (the processing worker; XHdr.cpp). ---------------------------------------------

    // The two frames of an HDR series as one picture: the second (shadows) aligned to the first
    // (highlights) when "HDRAlign" is on, given a slight contrast and warmth, and blended with the
    // first by its own blurred luminance. Null when either is missing. A second frame of another
    // size is scaled to the first's. Work buffers are kept for the next merge.
    std::shared_ptr<graphics::Image> createHDRImage(std::shared_ptr<graphics::Image> first,
        std::shared_ptr<graphics::Image> second);
    void freeHDRBytes() { }
    // The whole-pixel shift (dx, dy) laying the second B, G, R frame (3 bytes per pixel) over the first.
    std::pair<float, float> mtbAlign(std::uint8_t const* first, std::uint8_t const* second, int width, int height,
        int bytesPerPixel);
    // Contrast c about 127, blue cooler and red warmer, in place on packed 3-byte B, G, R pixels.
    void changeContrastBGR(std::uint8_t* bytes, std::uint8_t const* unused, float contrast, int bytesPerPixel, int width,
        int height) const;

    // -- Location and geotagging (XGeotagging.cpp; any thread unless noted). ----------------------

    // The location manager, made on first use: nearest ten metres, X's delegate.
    std::shared_ptr<location::LocationManager> locationManager();
    void setLocationManager(std::shared_ptr<location::LocationManager>);
    void startLocationManager();
    void stopLocationManager();
    // The manager's delegate call: fixes are read when needed.
    void locationManagerDidUpdateToLocationFromLocation(location::LocationManager&, location::Location const& newLocation,
        std::optional<location::Location> const& oldLocation);
    // A "{GPS}" dictionary of the latest fix; null without one.
    foundation::Value getGeoMetadata();
    // Stamps a property dictionary in place. Shot dates come from the record's `imgDate` (else the
    // dictionary's own, else now); DateTime is now.
    void geoTagMetadata(foundation::Value* properties, core::persistence::DBImage const* record, bool addGPS,
        bool setOrientationAndSize, geometry::Size size, bool stampMakerAndDates);
    // New JPEG bytes: `image`'s picture with `exifSource`'s EXIF block, edited as asked. `shotDate`
    // gives DateTimeOriginal and DateTimeDigitized (without one the source's own are kept, else
    // now). A white balance below 0 leaves tag 41987 alone. `image` itself when the source has no
    // EXIF block; none when either is missing or the bytes cannot be written.
    std::optional<std::vector<std::uint8_t>> geotagImage(std::vector<std::uint8_t> const* image,
        std::vector<std::uint8_t> const* exifSource, bool addGPS, bool setOrientationAndSize, geometry::Size size,
        foundation::Value const* properties, bool stampMakerAndDates, int whiteBalance,
        std::optional<foundation::Date> shotDate = std::nullopt);
    // Degrees, minutes and seconds of |coordinate|.
    static std::array<double, 3> createLocArray(double coordinate);

    // -- Recorded zoom (camera/engine/XRecordedZoom.cpp; any thread unless noted). ---------------
    // A video's zoom track is an array of dictionaries {"time" (seconds), "zoom"}, kept as
    // Caches/<cache name>/"zoomValues.arr".

    // The stored track of the shot (name with "jpg"); null when the file is missing, and null
    // (logged) when it is not an array of time and zoom numbers.
    foundation::Value loadVideoZoomValues(std::string const& shotName) const;
    // Writes the track atomically as a property list, the directory made when missing; false
    // (logged) when it cannot.
    bool saveVideoZoomValues(foundation::Value const& track, std::string const& shotName) const;
    // YES when any entry's "zoom" is above 1.1 or below 0.9; NO for an empty or null track.
    static bool isZoomProcessingNeeded(foundation::Value const& track);
    // From the translation of the preferred transform, w x h the natural size: (w, h) gives 3,
    // (0, 0) gives 4, (0, w) gives 2, any other 1. 3 and 4 are landscape.
    static int orientationForTrack(media::MovieInfo const& movie);
    // 1, 2 or 3 when the video's long and short sides are the high, medium or low video size; 0 otherwise.
    int getVideoSizeIndex(core::persistence::DBImage const& image) const;

    // Who asked for a render; told the outcome on the main thread, held weakly.
    class RenderingCaller {
    public:
        virtual ~RenderingCaller() = default;
        virtual void renderingDidFinishOK() { }
        virtual void renderingDidFinishFailed() { }
    };
    // Main thread. Renders the video's stored zoom track into its movie, or without one only
    // re-exports it, `stepsDown` size steps smaller (0 keeps the size), behind a black view and the
    // progress overlay with a cancel button. The new movie is renamed over the old one only when
    // complete and not empty; then the zoom track goes and the record's size and previews are
    // made again. The caller hears the outcome 0.1 s after the overlay closes (failed for an
    // error, a cancel, an empty output or a file that is no movie); a render asked for while one
    // runs is refused and its caller told failed 0.1 s later.
    void renderVideoZoom(std::shared_ptr<core::persistence::DBImage> const& image, int stepsDown,
        std::weak_ptr<RenderingCaller> caller);
    void renderVideoZoom(std::shared_ptr<core::persistence::DBImage> const& image, std::weak_ptr<RenderingCaller> caller)
    {
        renderVideoZoom(image, 0, std::move(caller));
    }
    // The overlay's cancel button: stops the export under way.
    void renderVideoZoomCancel();
    // The monitor's step every 0.3 s: the export's progress to the overlay.
    void renderVideoZoom2();
    // The end of a render: idle timer, overlay and cover off, the caller told 0.1 s later.
    void renderVideoZoom3();
    // Called on the export's worker after each frame of the next renders.
    void setVideoZoomFrameObserverForTesting(std::function<void(int)> observer);

    // -- Sounds (main thread; defined by the interface kit). ------------------------------------
    // Nothing in core calls these: core does not link the kit.

    // A new sound over a bundle file (name with extension); the caller owns it.
    std::shared_ptr<kit::MoxaSound> loadSound(std::string const& fileName);
    // Makes the nine interface sounds, Beep to Bravo, and keeps them for the process.
    void loadSounds();
    // Each plays its sound when the setting "sounds" is on (missing counts as off); nothing
    // before loadSounds().
    void playBeepSound();
    void playBeep2Sound();
    void playExportSound();
    void playTimer1Sound();
    void playTimer2Sound();
    void playStarSound();
    void playIdeaSound();
    void playBugSound();
    void playBravoSound();

private:
    struct Sounds;                    // kit/XSounds.cpp
    std::shared_ptr<Sounds> m_sounds; // null until loadSounds()

public:
    // -- Button factories (main thread; defined by the interface kit). ---------------------------
    // Nothing in core calls these: core does not link the kit.

    // A control action as the factories take it: the selector's name and what it does.
    struct ButtonAction {
        std::string name;
        std::function<void(ui::Control&, ui::Event const*)> action;
    };

    // A new tinted button (standard look, corner radius 6) with the frame, tint and tag. With an
    // image name that bundle image shows for the normal state and the title is not set; else the
    // title in "TrebuchetMS-Bold" 12, shrinking to fit down to 8. Without a touch-down action the
    // action goes on touch-up inside; with one, the down action on touch-down and the action on
    // touch-up inside and outside. Added to the view when one is given.
    std::shared_ptr<kit::PFTintedButton> createTintedButton(std::optional<std::string> const& title,
        std::optional<std::string> const& image, graphics::Color const& color, void const* target, ButtonAction selector,
        std::optional<ButtonAction> selectorDown, int tag, geometry::Rect frame, ui::View* inView);
    // A plain button: with an image name a custom one with the normal (and pressed: highlighted)
    // image, else a rounded rectangle; a title in "TrebuchetMS-Bold" 12. Tag and actions as above.
    std::shared_ptr<ui::Button> createButton(std::optional<std::string> const& image,
        std::optional<std::string> const& imgPressed, std::optional<std::string> const& title, void const* target,
        ButtonAction selector, std::optional<ButtonAction> selectorDown, int tag, geometry::Rect frame, ui::View* inView);

    // -- Progress overlay (main thread; defined by the interface kit). ---------------------------
    // One panel in the application window, built on the first start and kept for the process.
    //
    // Not built --start--> Shown --stopSpinnerSmooth--> Fading --animation ends--> Hidden
    //                        |  ^--------- start, setSpinnerText ---------+          |
    //                        +--stopSpinner--> Hidden <-----------------------------+
    // Shown: the flag is set, the panel is visible and takes touches. Fading: the flag is clear
    // and touches pass through. Hidden: the flag is clear (0.01 s after stopSpinner; a start in
    // between keeps it set). Views, button and its installed action survive between showings.

    void startSpinnerWithText(std::optional<std::string> const& text, bool spinner);
    void startSpinnerWithText(std::optional<std::string> const& text, bool spinner, float fontSize);
    void startSpinnerWithText(std::optional<std::string> const& text, bool spinner, float fontSize, bool progress);
    // The button titled with the localized "Cancel".
    void startSpinnerWithText(std::optional<std::string> const& text, bool spinner, float fontSize, bool progress,
        bool cancelButton);
    void startSpinnerWithText(std::optional<std::string> const& text, bool spinner, float fontSize, bool progress,
        bool cancelButton, std::string const& cancelButtonText);
    // The text alone; the frames stay. Cuts a running fade short and shows the panel again.
    void setSpinnerText(std::optional<std::string> const& text);
    // The bar's filled share (not clamped); the number form is for calls passed to the main thread.
    void setSpinnerProgress(float progress);
    void setSpinnerProgressWithNSNumber(foundation::Value const& number);
    // The only touch-up-inside action of the cancel button from now on; starts do not change it.
    void setSpinnerAction(ButtonAction action, void const* target);
    // The cancel button's default action: nothing.
    void spinnerButtonAction() { }
    // Turns the panel for an interface orientation (1..4) over 0.5 s, keeping its centre.
    void updateSpinnerPosition(int orientation);
    void stopSpinner();
    void stopSpinner2();
    void stopSpinnerSmooth() { stopSpinnerSmooth(1.0f); }
    void stopSpinnerSmooth(float seconds);
    void stopSpinnerSmoothAnimationDidStop();
    bool isSpinnerAnimating() const;
    // The fade tells its end here; only the end of a finished fade hides the panel.
    void animationDidStart(animation::BasicAnimation&) { }
    void animationDidStop(animation::BasicAnimation&, bool finished);

    // The panel and its parts, for the screenshots and tests that look at them.
    ui::ImageView* spinnerPanelForTesting() const;
    ui::Label* spinnerLabelForTesting() const;
    ui::ActivityIndicatorView* spinnerIndicatorForTesting() const;
    ui::ImageView* spinnerProgressTrackForTesting() const;
    ui::View* spinnerProgressClipForTesting() const;
    ui::ImageView* spinnerProgressBarForTesting() const;
    ui::Button* spinnerButtonForTesting() const;

private:
    struct ProgressOverlay; // kit/XProgressOverlay.cpp
    void buildSpinner();
    int spinnerOrientation(int interfaceOrientation) const;
    std::shared_ptr<ProgressOverlay> m_progressOverlay; // null until the first start

public:
    // -- View lookups (main thread; defined by the interface kit). -------------------------------
    // The screens are the application delegate's (kit::ScreenDirectory); null when never made.

    ui::View* getStudioView() const;
    ui::View* getCamInterfaceView() const;
    ui::ViewController* getRootViewController() const;
    // A screen counts as visible when it exists and lies inside the root view controller's view.
    bool isStudioViewVisible() const;
    bool isViewerViewVisible() const;
    bool isEditorViewVisible() const;
    // The root view controller's interface orientation code (1 without one).
    int getOrientation() const;
    // The device's orientation when it is 2, 3 or 4; otherwise 1.
    int getDeviceOrientation() const;
    // Parks a view 10000 points to the right (once) and brings it back; null is ignored.
    void hideFrame(ui::View* view) const;
    void showFrame(ui::View* view) const;
    // The frame's size centred in the bounds on each axis where it is smaller, else at 0.
    static geometry::Rect centerFrameInBounds(geometry::Rect frame, geometry::Size bounds);
    // Reads the memory statistics; nothing is done with them.
    void logMemory() const { }

    // -- Photo store (main thread unless noted). -------------------------------------------------
    // Originals lie in Documents/<folder>/<shot>, everything derived from a shot in
    // Caches/<cache name>/. Folder and shot names become path components: an empty folder name
    // stands for the directory "''", and a name that is ".", "..", or holds "/" or NUL is refused
    // (logged; the operation does nothing, a path getter returns "").

    // The shot name with the extension "mov" replaced by "jpg".
    static std::string cacheNameFor(std::string const& shotName);

    std::string getPathToOriginalImage(std::string const& shotName, std::string const& folderName) const;
    // "" when the record has no name or no folder.
    std::string getPathToOriginalImageWithDBImage(core::persistence::DBImage const&) const;
    // Decoded with its EXIF orientation; null (logged) when missing or undecodable.
    std::shared_ptr<graphics::Image> getOriginalImage(std::string const& shotName, std::string const& folderName) const;
    std::shared_ptr<graphics::Image> getOriginalImageWithDBImage(core::persistence::DBImage const&) const;
    // Through the first record of that name; null when there is none.
    std::shared_ptr<graphics::Image> getOriginalImage(std::string const& shotName) const;
    std::optional<std::string> getFolderOfImage(std::string const& shotName) const;
    std::optional<std::vector<std::uint8_t>> loadImageDataWithDBImage(core::persistence::DBImage const&) const;

    // Creates Documents/<folder> (not its parents) when nothing readable is there.
    void checkFolderOnDisk(std::string const& folderName) const;
    // Moves the folder's directory when the old one is a directory and the new path is free.
    void renameImageFolder(std::string const& oldName, std::string const& newName) const;

    // Creates the file, or replaces it once the new bytes are all written beside it, so a failed
    // write leaves the old file whole and no new one; false (logged) when it cannot. Any thread.
    bool saveImage(std::vector<std::uint8_t> const& bytes, std::string const& path) const;
    bool saveImage(std::vector<std::uint8_t> const& bytes, std::string const& root, std::string const& folderName,
        std::string const& fileName) const;
    // The write-behind slot (any thread): an empty slot takes a copy of the bytes and the path
    // instead of a write; a full one leaves this write to go to disk at once.
    void saveImageBuffer(std::vector<std::uint8_t> const& bytes, std::string const& path);
    void saveImageBuffer(std::vector<std::uint8_t> const& bytes, std::string const& root, std::string const& folderName,
        std::string const& fileName);
    // The slot's bytes when it holds this path (the slot is emptied), else the file's bytes.
    std::optional<std::vector<std::uint8_t>> readFromDiskOrBuffer(std::string const& path);

    // Caches/<name>/"metadata" as a property list (any thread). loadMetadata: null when absent.
    void saveMetadata(foundation::Value const& metadata, std::string const& shotName) const;
    foundation::Value loadMetadata(std::string const& shotName) const;

    // Writes "preview.jpg", "small_preview.jpg", "square.jpg" and "small_square.jpg" of the shot;
    // with no image, from the first frame of the shot's movie. Ignored while another runs.
    void generateThumbnailsAndPreviews(std::shared_ptr<graphics::Image> image, std::optional<std::string> shotName,
        std::string const& folderName);
    // The same from the encoded original: a JPEG is decoded only as large as the preview needs
    // (the decoder's own scaling), anything else as a whole.
    void generateThumbnailsAndPreviewsFromData(std::vector<std::uint8_t> const& bytes, std::optional<std::string> shotName,
        std::string const& folderName);
    // The same on the main thread; the caller waits (any thread).
    void generateThumbnailsAndPreviewsOnMainThread(std::shared_ptr<graphics::Image> image, std::optional<std::string> shotName,
        std::string const& folderName);
    // Writes Caches/<shot>/"medium_preview.jpg", long side 512 (retina) or 360.
    void generatePreviewForEdit(graphics::Image const& image, std::string const& shotName) const;
    // The first frame, turned upright; null when the movie is 0.01 s or shorter or unreadable.
    std::shared_ptr<graphics::Image> getUIImageFromMov(std::string const& moviePath) const;
    // The item's picture, made again first when missing; null when it cannot be.
    std::shared_ptr<graphics::Image> getPreviewItem(std::string const& shotName, std::string const& item);
    std::shared_ptr<graphics::Image> getSmallSquare(std::string const& shotName);
    std::shared_ptr<graphics::Image> getSmallPreview(std::string const& shotName);
    std::shared_ptr<graphics::Image> getPreview(std::string const& shotName);
    std::shared_ptr<graphics::Image> getMediumPreview(std::string const& shotName);
    // Through the square-thumbnail cache (at most 500 entries; emptied when full). Any thread.
    std::shared_ptr<graphics::Image> getSmallSquareCached(std::optional<std::string> shotName);
    void clearSquareImageCache();
    std::size_t squareImageCacheCountForTesting() const;
    void deleteMediumPreview(std::string const& shotName) const;
    std::shared_ptr<graphics::Image> getLastThumbnail() const;
    // YES while previews are being generated (process-wide).
    static bool isGeneratingPreviews();

    // Copies and moves of originals and of cache directories; failures are logged and ignored,
    // and a copy cut short is taken away again.
    void duplicateOriginalImage(std::string const& sourceName, std::string const& newName, std::string const& sourceFolder,
        std::string const& targetFolder) const;
    void duplicateOriginalImage(std::string const& sourceName, std::string const& newName, std::string const& folder) const;
    bool moveOriginalImage(std::string const& shotName, std::string const& sourceFolder, std::string const& targetFolder) const;
    void duplicateThumbnailsAndPreviews(std::string const& sourceName, std::string const& newName) const;

    // The kept original Caches/<shot>/"original.jpg" of a photograph being edited.
    void backupOriginalImage(core::persistence::DBImage const&) const;
    // Drops the kept original only when the shot file holds the very same bytes (two JPEGs may
    // share a size).
    void removeBackupOfOriginalImage(core::persistence::DBImage const&) const;
    bool backupOfOriginalExist(core::persistence::DBImage const&, bool compareSizes) const;
    // Whether the shot file now holds the kept original's bytes; false (logged, the file as it
    // was) when there is none or it cannot be copied.
    bool revertToOriginalImage(core::persistence::DBImage const&) const;
    // Deletes tmp/"version0.dat", "version1.dat", ... up to the first missing one (at most 100).
    void removeVersions() const;

    // Deletes the files of folder and cache directories that no record names.
    void removeGarbageFromAllFolders() const;
    void removeGarbageFromFolder(std::string const& folderName, int folderKey) const;
    void removeGarbageFromCache() const;

private:
    // Guards m_bufferData and m_bufferPath.
    mutable std::mutex m_bufferLock;
    // Guards m_squareImageCache.
    mutable std::mutex m_squareCacheLock;
    static std::atomic<bool> s_generatingPreviews;
    // The four previews of a picture of `pointSize` into `directory`, drawn from `source` (the
    // picture itself, or a reduced decode of it when `reduced`).
    void writePreviews(std::string const& name, std::string const& directory, geometry::Size pointSize,
        graphics::Image const& source, bool reduced);

public:
    // -- Record operations (main thread unless noted). -------------------------------------------

    // A new 14-digit shot id from the main loop's clock, unique in the library (any thread); an
    // error when the library could not be read to tell.
    foundation::Result<std::string> getIDFromDate();
    std::string getImagesFolder() const;
    std::string getNewImagesFolder() const;
    std::string getOldImagesFolder() const;
    void checkImagesFolder() const { }

    // The record insert of a new shot; nothing when the folder does not exist. The dictionary
    // form runs on the main thread, the caller waiting.
    void addImageToDB(foundation::Value const& item);
    void addImageToDB(std::string const& shotName, int folderKey, foundation::Value const& metadata, float zoom, int position,
        int status, geometry::Size size, int whiteBalance, float videoDuration, std::int64_t timestamp,
        foundation::Value const& videoZoomValues);
    std::shared_ptr<core::persistence::DBImage> getLastSaveDBImage() const;

    // The status of the first record of that name, and its pixel size when one is given.
    void setImageStatusAndSizeInDB(foundation::Value const& item);
    void setImageStatusAndSizeInDB(std::string const& shotName, int status, geometry::Size size);

    // Deletes the row; with purge, first the shot's original and cache directories. The request
    // form ("dbImage", "purge") runs on the main thread, the caller waiting.
    struct DeleteRequest {
        std::shared_ptr<core::persistence::DBImage> dbImage;
        bool purge = false;
    };
    void deleteImageFromDB(DeleteRequest const& request);
    void deleteImageFromDB(std::shared_ptr<core::persistence::DBImage> const&, bool purge);
    // By key: the row, then with purge the cache directories of the name (not the original).
    void deleteImageFromDB(int key, std::optional<std::string> const& shotName, bool purge);
    // Deletes every trashed record with all its files.
    void purgeDeletedImages();

    int getNumberOfImagesForZoomingDB() const;
    std::vector<std::shared_ptr<core::persistence::DBImage>> getImagesForZooming() const; // any thread
    int getNumberOfNotReadyImages() const;
    // Deletes the records that are not ready, with their files.
    void cleanProcessingQueue();

    void checkCurrentFolder();
    void checkIfAllFoldersExist();
    std::string getNameOfNewFolder() const;
    void updateFolderCountAndImage(bool updateCover);
    void updateFolderCountAndImage(core::persistence::DBFolder& folder, bool updateCover);
    void updateLastPhotoFilename();
    // Rewrites a photograph's original upright, keeping its EXIF (any thread; draws on the main thread).
    void fixOriginalImageOrientation(core::persistence::DBImage& image);
    std::shared_ptr<core::persistence::DBImage> getDBImageFromFilename(std::string const& shotName) const;
    void changeFolder(core::persistence::DBImage& image, std::shared_ptr<core::persistence::DBFolder> folder);

    // The camera screen's live adjustments, read at every record insert.
    void setCameraAdjustments(std::weak_ptr<CameraAdjustmentsInterface> source) { m_cameraAdjustments = std::move(source); }

private:
    bool isShotBeingInserted(std::string const& fileName) const;
    // The shot's cache directories and original; an error when one of them stays.
    foundation::Result<void> removeShotFiles(core::persistence::DBImage const&) const;
    // The files, then the row only when they are gone (logged when they are not); any thread.
    bool purgeImage(core::persistence::DBImage const&);
    // purgeImage for each, as one batch of the layer.
    foundation::Result<void> purgeAsOneBatch(std::vector<std::shared_ptr<core::persistence::DBImage>> const&);
    foundation::Result<std::string> nameOfNewFolder() const;

    std::weak_ptr<CameraAdjustmentsInterface> m_cameraAdjustments;
    // Ids handed out whose record is not inserted yet (oldest first, bounded); guarded by m_idLock,
    // which is taken before the persistence layer's lock and never while that one is held.
    mutable std::mutex m_idLock;
    std::vector<std::string> m_pendingShotIds;

private:
    X();
    void init(Makers const&);
    int settingInt(std::string_view key) const { return getSetting(key).intValue(); }
    int cameraPosition() const;

    // Device facts, fixed at construction.
    int m_deviceW = 0;
    int m_deviceH = 0;
    std::atomic<bool> m_AVFoundationAvailable { false };
    bool m_hasCamera = false;
    bool m_hasFocus = false;
    bool m_hasRetina = false;
    std::string m_platform;
    std::string m_platformShort;
    bool m_backgroundSupported = false;

    // Settings: m_settingsLock guards m_settings and its write-back to the user defaults.
    mutable std::mutex m_settingsLock;
    foundation::Value m_settings;
    int m_settingsBatchDepth = 0;     // open batches
    bool m_settingsUnwritten = false; // changed inside a batch, not yet on disk
    bool m_settingsOnDisk = false;    // the file holds m_settings but for unwritten batch changes

    std::shared_ptr<FeedbackInterface> m_feedback;
    std::weak_ptr<CameraControllerInterface> m_cameraController;

    // Photo store.
    std::string m_lastThumbnailPath;
    std::map<std::string, std::shared_ptr<graphics::Image>> m_squareImageCache;
    std::vector<std::uint8_t> m_bufferData;
    std::string m_bufferPath;

    // Record operations.
    std::shared_ptr<core::persistence::DBImage> m_lastSaveDBImage;

    // Frame ring (core/FrameRing.h).
    std::unique_ptr<FrameRing> m_frameRing;

    // Geotagging: the manager and its delegate; m_locationLock guards both.
    std::mutex m_locationLock;
    std::shared_ptr<location::LocationManager> m_locationManager;
    std::shared_ptr<void> m_locationDelegate;

    // HDR merge: work buffers kept between merges (XHdr.cpp).
    struct HdrBuffers;
    std::shared_ptr<HdrBuffers> m_hdrBuffers;

    // GL preview.
    std::shared_ptr<camera::engine::EAGLView> m_glView;

    // Recorded-zoom rendering (camera/engine/XRecordedZoom.h); null until a render starts.
    struct RecordedZoom;
    std::shared_ptr<RecordedZoom> m_recordedZoom;
    // The export has ended and its files are settled: the record and previews, then the end.
    void renderVideoZoomEnded(bool succeeded);

    // Photo-album export and sign-in flows.
    std::atomic<bool> m_saveInPhotosWaitForWriting { false };
    std::atomic<bool> m_waitForForeground { false };

    // The Twitter panel, its size choice and its uploads (sharing/XSharePanel.h); null until
    // the panel is first shown.
    struct SharePanel;
    std::shared_ptr<SharePanel> m_sharePanel;

public:
    // -- Export jobs and e-mail (main thread unless noted; defined in sharing/). -----------------
    // Nothing in core calls these: core does not link sharing. Two slots keep exports from
    // overlapping: one single-item job and one multi-item job, each with its own caller, told
    // 0.1 s after its job ends.

    enum class JobFinish { EmailSending, CopyToClipboard, SaveInPhotos, SavingInPhotos };
    enum class JobSlot { Single, Multi };
    // The gallery and the viewer; each answers only the finish calls it has.
    class ExportJobCaller {
    public:
        virtual ~ExportJobCaller() = default;
        virtual bool answersJobFinish(JobFinish) const { return false; }
        virtual void jobDidFinish(JobFinish) { }
    };

    // One shot: a photograph turned upright, or a video exported at medium quality to
    // tmp/export.mov. Ignored without a caller; a taken slot ends at once.
    void emailImage(std::shared_ptr<core::persistence::DBImage> const& image, std::weak_ptr<ExportJobCaller> caller);
    // The selected photographs of the array, attached on a worker as "Photo%d.jpg".
    void emailImages(std::vector<std::shared_ptr<core::persistence::DBImage>> const& images,
        std::weak_ptr<ExportJobCaller> caller);

    // The two results of a recorded-zoom rendering that a job asked for.
    void renderingDidFinishOK();
    void renderingDidFinishFailed();

    // A multi-item job on a worker of its own, as the e-mail, clipboard and album exports run
    // theirs. `item` runs on the worker for each selected record (k from 0); `rateKey` names the
    // learned rate the record's time is stored under (empty: not learned); `end` runs on main once.
    struct MultiItemJob {
        JobFinish finish = JobFinish::EmailSending;
        std::function<std::string(core::persistence::DBImage const&)> rateKey;
        std::function<void(core::persistence::DBImage&, int k)> item;
        std::function<void(bool cancelled)> end;
    };
    // Takes the multi slot and starts the worker with the 0.05 s progress timer; false (and the
    // caller told at once) when the array is empty or the slot is taken; nothing without a caller.
    bool startMultiItemJob(std::vector<std::shared_ptr<core::persistence::DBImage>> const& images,
        std::weak_ptr<ExportJobCaller> caller, MultiItemJob job);
    // The overlay's cancel button of the clipboard and album jobs: "Cancelling...", and the worker
    // stops after the item under way.
    void jobCancelAction();
    // Clears the slot and its caller and tells the caller 0.1 s later.
    void endJob(JobSlot, JobFinish);
    // The progress timer's step (main thread).
    void jobProgressUpdate();

    // The bar's share for item i of n at t seconds into it, with P pixels at r seconds per
    // megapixel: a rate of at least 0.01 and one megapixel for an unknown size keep it finite.
    static float jobProgress(int i, int n, double pixels, double rate, double elapsed);
    // Seconds per megapixel for an item; none for a width or height of 0.
    static std::optional<double> learnedRate(double seconds, int width, int height);

    // The recorded-zoom rendering the jobs hand a video to: whether it needs one, and the render,
    // which ends with renderingDidFinishOK or renderingDidFinishFailed. Without one set no video
    // needs rendering.
    struct VideoZoomRendering {
        std::function<bool(core::persistence::DBImage const&)> needsRendering;
        std::function<void(std::shared_ptr<core::persistence::DBImage> const&)> render;
    };
    void setVideoZoomRendering(VideoZoomRendering);
    // The application's background task around a video export; nothing when unset.
    void setBackgroundTaskHooks(std::function<void()> start, std::function<void()> finish);

    // For tests: the slots, the composer on screen, the progress fields.
    std::shared_ptr<core::persistence::DBImage> singleJobDbImageForTesting() const;
    bool isMultiJobTakenForTesting() const;
    // The composer on screen for a slot's job (the last shown without a slot); null when none.
    ui::ViewController* mailComposerForTesting() const;
    ui::ViewController* mailComposerForTesting(JobSlot) const;
    // The composer closed: its job's slot and caller are cleared and the caller told.
    void finishEmailJob(ui::ViewController const& composer);

private:
    struct ExportJobs; // sharing/XExportJobs.h
    ExportJobs& exportJobs();
    void emailImageStep3();
    void emailImageStep4();
    void emailImagesEnd(bool cancelled);
    void presentMailComposer(JobSlot);
    std::shared_ptr<ExportJobs> m_exportJobs; // made on first use
};

} // namespace core
