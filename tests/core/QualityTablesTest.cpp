// The device profile and capture-quality tables over every model the tables name, from the model
// string to every derived test, capture size and frame rate.
#include "core/CameraControllerInterface.h"
#include "core/DeviceHardware.h"
#include "core/X.h"
#include "platform/ui/Device.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

using geometry::Size;

namespace {

// Drives core::X with a chosen device model and compares its answers with fixed tables. Each case
// configures the process-wide ui::Device first and then creates an X on it, so the order inside
// makeX matters, and TearDown puts a default profile back so that no model leaks into the next
// test. One test walks the model table with default settings; the others vary one input at a time,
// such as a quality setting, the camera position, the capture session or the screen height.
class QualityTablesTest : public testing_support::AppTest {
protected:
    // The device is shared by the process, so a second call changes the model under an X made
    // earlier. Tests with several models finish with one X before they make the next.
    std::shared_ptr<core::X> makeX(std::string const& model, bool captureSession = true)
    {
        ui::Device::current().configure(ui::DeviceProfile::forModel(model));
        auto x = core::X::create();
        // Set after creation, so the derived tests and sizes must take it into account when they
        // are asked, not when X is made.
        x->setAVFoundationAvailable(captureSession);
        return x;
    }
    // Runs after a failed assertion too, so a broken case does not leave its model configured.
    void TearDown() override { ui::Device::current().configure(ui::DeviceProfile {}); }
};

// The rows below fill this by position: a member added or moved here has to be added or moved in
// each row as well. Neighbours share types, so the compiler would accept swapped columns.
struct ModelRow {
    char const* model;
    // The first seven characters for a phone ("iPhone4,1" gives "iPhone4"), but five when the
    // model has seven characters in all ("iPad2,1" gives "iPad2"), which keeps the comma out of
    // the key.
    char const* key7;
    // The first five characters. Phones collapse to "iPhon" and lose their generation, while
    // "iPod4" and "iPad2" keep theirs.
    char const* key5;
    // is3gs is also the expected answer for HDR and slow shutter, so those two have no column of
    // their own.
    bool retina, iPod, iPad, iPad3, focus, is3gs, is4s;
    // Width before height. Photo sizes are portrait, and original doubles as the expected original
    // burst size.
    Size original, high, medium, low;
    // There is no low burst column because the test expects 480 x 640 for all models.
    Size burstHigh, burstMedium;
    // Landscape, unlike the photo sizes: 1280 x 720 here against 1200 x 1600 there.
    Size videoHigh, videoMedium, videoLow;
    // The two aux sizes differ in the iPad3,4 and iPad4,1 rows alone: 1536 x 2048 for slow shutter
    // against 720 x 960 for normal shots.
    Size slowHigh, slowLow, slowAux, normalAux;
    // normalFps is 4 in exactly the rows where focus and is3gs are both true. iPod4,1 has is3gs
    // without focus and iPhone1,1 has focus without is3gs, so both get 0.
    int slowFps, burstFps, normalFps;
    bool rapidBurst;
};

// Default settings: "quality" 0, "qualityBurst" 3, "qualitySlowShutter" 0; back camera.
ModelRow const kModels[] = {
    // model        key7       key5     ret    iPod   iPad   iPad3  focus  3gs    4s
    { "iPhone1,1", "iPhone1", "iPhon", false, false, false, false, true, false, false, { 1200, 1600 }, { 768, 1024 },
        { 600, 800 }, { 304, 400 }, { 768, 1024 }, { 600, 800 }, { 640, 480 }, { 480, 360 }, { 192, 144 }, { 768, 1024 },
        { 600, 800 }, { 480, 640 }, { 480, 640 }, 15, 0, 0, false },
    { "iPhone1,2", "iPhone1", "iPhon", false, false, false, false, true, false, false, { 1200, 1600 }, { 768, 1024 },
        { 600, 800 }, { 304, 400 }, { 768, 1024 }, { 600, 800 }, { 640, 480 }, { 480, 360 }, { 192, 144 }, { 768, 1024 },
        { 600, 800 }, { 480, 640 }, { 480, 640 }, 15, 0, 0, false },
    { "iPhone2,1", "iPhone2", "iPhon", false, false, false, false, true, true, false, { 1536, 2048 }, { 1200, 1600 },
        { 768, 1024 }, { 480, 640 }, { 1200, 1600 }, { 768, 1024 }, { 640, 480 }, { 480, 360 }, { 192, 144 }, { 1200, 1600 },
        { 768, 1024 }, { 480, 640 }, { 480, 640 }, 15, 4, 4, true },
    { "iPhone3,1", "iPhone3", "iPhon", true, false, false, false, true, true, false, { 1936, 2592 }, { 1200, 1600 },
        { 768, 1024 }, { 480, 640 }, { 1200, 1600 }, { 640, 852 }, { 1280, 720 }, { 640, 480 }, { 480, 360 }, { 1936, 2592 },
        { 1200, 1600 }, { 640, 864 }, { 640, 864 }, 15, 4, 4, true },
    { "iPhone4,1", "iPhone4", "iPhon", true, false, false, false, true, true, true, { 2448, 3264 }, { 1536, 2048 }, { 768, 1024 },
        { 480, 640 }, { 1536, 2048 }, { 640, 852 }, { 1920, 1080 }, { 1280, 720 }, { 640, 480 }, { 2448, 3264 }, { 1536, 2048 },
        { 640, 864 }, { 640, 864 }, 15, 4, 4, true },
    { "iPhone5,2", "iPhone5", "iPhon", true, false, false, false, true, true, true, { 2448, 3264 }, { 1536, 2048 }, { 768, 1024 },
        { 480, 640 }, { 1536, 2048 }, { 640, 852 }, { 1920, 1080 }, { 1280, 720 }, { 640, 480 }, { 2448, 3264 }, { 1536, 2048 },
        { 640, 864 }, { 640, 864 }, 15, 4, 4, true },
    // An unknown phone takes the last row.
    { "iPhone6,1", "iPhone6", "iPhon", true, false, false, false, true, true, false, { 1936, 2592 }, { 786, 1024 }, { 600, 800 },
        { 480, 640 }, { 786, 1024 }, { 640, 852 }, { 1280, 720 }, { 640, 480 }, { 480, 360 }, { 1936, 2592 }, { 786, 1024 },
        { 640, 864 }, { 640, 864 }, 15, 4, 4, true },
    // Seven characters: key7 is the first five.
    { "iPod3,1", "iPod3", "iPod3", false, true, false, false, false, false, false, { 1936, 2592 }, { 786, 1024 }, { 600, 800 },
        { 480, 640 }, { 720, 960 }, { 720, 960 }, { 640, 480 }, { 480, 360 }, { 192, 144 }, { 786, 1024 }, { 600, 800 },
        { 720, 960 }, { 720, 960 }, 15, 4, 0, true },
    { "iPod4,1", "iPod4", "iPod4", true, true, false, false, false, true, false, { 720, 960 }, { 600, 800 }, { 512, 682 },
        { 480, 640 }, { 720, 960 }, { 720, 960 }, { 1280, 720 }, { 640, 480 }, { 480, 360 }, { 720, 960 }, { 600, 800 },
        { 720, 960 }, { 720, 960 }, 15, 4, 0, true },
    // Later iPods are not "iPod" for the tests.
    { "iPod5,1", "iPod5", "iPod5", true, false, false, false, true, true, true, { 1936, 2592 }, { 1200, 1600 }, { 768, 1024 },
        { 480, 640 }, { 1200, 1600 }, { 640, 852 }, { 1920, 1080 }, { 1280, 720 }, { 640, 480 }, { 1936, 2592 }, { 1200, 1600 },
        { 640, 864 }, { 640, 864 }, 15, 4, 4, true },
    { "iPad1,1", "iPad1", "iPad1", true, false, true, false, false, true, false, { 1936, 2592 }, { 786, 1024 }, { 600, 800 },
        { 480, 640 }, { 786, 1024 }, { 640, 852 }, { 1280, 720 }, { 640, 480 }, { 480, 360 }, { 1936, 2592 }, { 786, 1024 },
        { 720, 960 }, { 720, 960 }, 15, 4, 0, true },
    { "iPad2,1", "iPad2", "iPad2", true, false, true, false, false, true, false, { 720, 960 }, { 600, 800 }, { 512, 682 },
        { 480, 640 }, { 600, 800 }, { 640, 852 }, { 1280, 720 }, { 640, 480 }, { 480, 360 }, { 720, 960 }, { 600, 800 },
        { 720, 960 }, { 720, 960 }, 15, 4, 0, true },
    { "iPad3,4", "iPad3", "iPad3", true, false, true, true, false, true, false, { 1936, 2592 }, { 1536, 2048 }, { 768, 1024 },
        { 480, 640 }, { 1536, 2048 }, { 768, 1024 }, { 1920, 1080 }, { 1280, 720 }, { 640, 480 }, { 1936, 2592 }, { 1536, 2048 },
        { 1536, 2048 }, { 720, 960 }, 15, 4, 0, true },
    { "iPad4,1", "iPad4", "iPad4", true, false, true, true, false, true, false, { 1936, 2592 }, { 1536, 2048 }, { 768, 1024 },
        { 480, 640 }, { 1536, 2048 }, { 768, 1024 }, { 1920, 1080 }, { 1280, 720 }, { 640, 480 }, { 1936, 2592 }, { 1536, 2048 },
        { 1536, 2048 }, { 720, 960 }, 15, 4, 0, true },
    // The simulator: both keys "?".
    { "i386", "?", "?", false, false, false, false, true, false, false, { 1936, 2592 }, { 786, 1024 }, { 600, 800 }, { 480, 640 },
        { 786, 1024 }, { 600, 800 }, { 640, 480 }, { 480, 360 }, { 192, 144 }, { 786, 1024 }, { 600, 800 }, { 480, 640 },
        { 480, 640 }, 15, 0, 0, false },
};

} // namespace

// Uses EXPECT throughout, so one wrong column does not hide the others or stop the remaining
// models.
TEST_F(QualityTablesTest, EveryModelFromItsStringToEverySizeAndRate)
{
    for (auto const& row : kModels) {
        // Adds the model to each failure message; the expectations below would otherwise not tell
        // which row failed.
        SCOPED_TRACE(row.model);
        auto x = makeX(row.model);
        EXPECT_EQ(x->platform(), row.model);
        // The keys are computed from the string alone, without the configured device, so these two
        // lines show whether a wrong size comes from the key or from the table lookup.
        EXPECT_EQ(core::X::qualityKey7(row.model), row.key7);
        EXPECT_EQ(core::X::qualityKey5(row.model), row.key5);
        EXPECT_EQ(x->hasRetina(), row.retina);
        EXPECT_EQ(x->isIPod(), row.iPod);
        EXPECT_EQ(x->isIPad(), row.iPad);
        EXPECT_EQ(x->isIPad3(), row.iPad3);
        EXPECT_EQ(x->hasFocus(), row.focus);
        EXPECT_EQ(x->is3gsOrLater(), row.is3gs);
        // Shares the is3gs column: iPod3,1 expects false for all three tests, iPod4,1 true.
        EXPECT_EQ(x->hdrPossible(), row.is3gs);
        EXPECT_EQ(x->slowShutterPossible(), row.is3gs);
        EXPECT_EQ(x->is4sOrLater(), row.is4s);

        EXPECT_EQ(x->getOriginalQualitySize(), row.original);
        EXPECT_EQ(x->getHighQualitySize(), row.high);
        EXPECT_EQ(x->getMediumQualitySize(), row.medium);
        EXPECT_EQ(x->getLowQualitySize(), row.low);
        // The original burst size follows the photo original, so 2448 x 3264 on an iPhone4,1 in
        // both modes.
        EXPECT_EQ(x->getOriginalQualityBurstSize(), row.original);
        EXPECT_EQ(x->getHighQualityBurstSize(), row.burstHigh);
        EXPECT_EQ(x->getMediumQualityBurstSize(), row.burstMedium);
        EXPECT_EQ(x->getLowQualityBurstSize(), (Size { 480, 640 }));
        EXPECT_EQ(x->getHighQualityVideoSize(), row.videoHigh);
        EXPECT_EQ(x->getMediumQualityVideoSize(), row.videoMedium);
        EXPECT_EQ(x->getLowQualityVideoSize(), row.videoLow);
        EXPECT_EQ(x->getHighQualitySlowShutterSize(), row.slowHigh);
        EXPECT_EQ(x->getLowQualitySlowShutterSize(), row.slowLow);
        EXPECT_EQ(x->getSlowShutterAuxSize(), row.slowAux);
        EXPECT_EQ(x->getNormalAuxSize(false, false), row.normalAux);

        // With the defaults: photo "quality" 0 is Original, "qualityBurst" 3 Low, slow shutter 0 High.
        EXPECT_EQ(x->getCurrentQualitySize(false, false), row.original);
        // The first flag selects burst and the second slow shutter; with neither set, the photo
        // quality decides.
        EXPECT_EQ(x->getCurrentQualitySize(true, false), (Size { 480, 640 }));
        EXPECT_EQ(x->getCurrentQualitySize(false, true), row.slowHigh);
        EXPECT_EQ(x->getSlowShutterFPS(), row.slowFps);
        EXPECT_EQ(x->getBurstFPS(), row.burstFps);
        EXPECT_EQ(x->getNormalFPS(), row.normalFps);
        EXPECT_EQ(x->isRapidBurst(), row.rapidBurst);
    }
}

// The name is looked up by the full model string, while the family is whatever stands before the
// comma.
TEST_F(QualityTablesTest, ModelNamesAndFamilies)
{
    // Names are not unique: iPhone3,2 and iPhone3,3 share one, so a model cannot be found back
    // from its name.
    const struct {
        char const* model;
        char const* name;
        char const* family;
    } kCases[] = {
        { "iPhone1,1", "iPhone 1G", "iPhone1" },
        { "iPhone1,2", "iPhone 3G", "iPhone1" },
        { "iPhone2,1", "iPhone 3GS", "iPhone2" },
        { "iPhone3,1", "iPhone 4", "iPhone3" },
        { "iPhone3,2", "iPhone 4 (Verizon)", "iPhone3" },
        { "iPhone3,3", "iPhone 4 (Verizon)", "iPhone3" },
        { "iPhone4,1", "iPhone 4S", "iPhone4" },
        { "iPhone5,1", "iPhone 5", "iPhone5" },
        { "iPhone5,3", "iPhone 5", "iPhone5" },
        { "iPod1,1", "iPod Touch 1G", "iPod1" },
        { "iPod2,1", "iPod Touch 2G", "iPod2" },
        { "iPod3,1", "iPod Touch 3G", "iPod3" },
        { "iPod4,1", "iPod Touch 4G", "iPod4" },
        { "iPod5,1", "iPod Touch 5G", "iPod5" },
        { "iPad1,1", "iPad", "iPad1" },
        { "iPad2,1", "iPad 2 (WiFi)", "iPad2" },
        { "iPad2,2", "iPad 2 (GSM)", "iPad2" },
        { "iPad2,3", "iPad 2 (CDMA)", "iPad2" },
        { "iPad2,4", "iPad2,4", "iPad2" }, // no row: the model string itself
        { "iPad3,4", "iPad 3/4", "iPad3" },
        { "iPad4,1", "iPad 5", "iPad4" },
        { "i386", "Simulator", "i386" }, // no comma: the whole string
        { "iPhone6,1", "iPhone6,1", "iPhone6" },
    };
    for (auto const& c : kCases) {
        EXPECT_EQ(core::DeviceHardware::modelName(c.model), c.name) << c.model;
        EXPECT_EQ(core::DeviceHardware::familyPrefix(c.model), c.family) << c.model;
    }
}

// Changes settings on a live X and asks again each time, so sizes and rates must follow the
// present setting and not one remembered from creation.
TEST_F(QualityTablesTest, SettingsSteerTheCurrentSizeAndRates)
{
    auto x = makeX("iPhone4,1");
    // An unknown quality falls back to the original size, but the burst rate drops to 0 and rapid
    // burst is off.
    x->setSetting(7, "qualityBurst"); // out of range
    EXPECT_EQ(x->getCurrentQualitySize(true, false), x->getOriginalQualitySize());
    EXPECT_EQ(x->getBurstFPS(), 0);
    EXPECT_FALSE(x->isRapidBurst());
    // The rate is 4 for all four qualities, but rapid burst starts at 2 on this phone: quality 1
    // gives false, quality 2 true.
    for (int q = 0; q <= 3; ++q) {
        x->setSetting(q, "qualityBurst");
        EXPECT_EQ(x->getBurstFPS(), 4) << q;
        EXPECT_EQ(x->isRapidBurst(), q >= 2) << q;
    }
    // The loop left the setting at 3, so it is put to 1 here to select the high burst size.
    x->setSetting(1, "qualityBurst");
    EXPECT_EQ(x->getCurrentQualitySize(true, false), x->getHighQualityBurstSize());
    // A burst gets smaller aux frames than the 640 x 864 that the table expects for a normal shot
    // on this model.
    EXPECT_EQ(x->getNormalAuxSize(true, false), (Size { 480, 640 }));

    // Quality 3 still has its own size but no frame rate. Quality 9 is out of range and goes back
    // to 2448 x 3264, also with rate 0.
    const struct {
        int quality;
        Size current;
        int normalFps;
    } kPhoto[] = { { 0, { 2448, 3264 }, 4 }, { 1, { 1536, 2048 }, 4 }, { 2, { 768, 1024 }, 4 }, { 3, { 480, 640 }, 0 },
        { 9, { 2448, 3264 }, 0 } };
    for (auto const& c : kPhoto) {
        x->setSetting(c.quality, "quality");
        EXPECT_EQ(x->getCurrentQualitySize(false, false), c.current) << c.quality;
        EXPECT_EQ(x->getNormalFPS(), c.normalFps) << c.quality;
    }

    // The lower slow shutter quality doubles the rate from 15 to 30 and shrinks the aux frames
    // from 640 x 864 to 480 x 640.
    x->setSetting(1, "qualitySlowShutter");
    EXPECT_EQ(x->getSlowShutterFPS(), 30);
    EXPECT_EQ(x->getCurrentQualitySize(false, true), x->getLowQualitySlowShutterSize());
    EXPECT_EQ(x->getSlowShutterAuxSize(), (Size { 480, 640 }));
    x->setSetting(5, "qualitySlowShutter");
    EXPECT_EQ(x->getCurrentQualitySize(false, true), x->getOriginalQualitySize());

    // A non-retina phone stays at 15 frames a second whatever the quality.
    auto old = makeX("iPhone2,1");
    // The same setting gave 30 on the iPhone4,1 above.
    old->setSetting(1, "qualitySlowShutter");
    EXPECT_EQ(old->getSlowShutterFPS(), 15);

    // The iPad 3 bursts rapidly except at the original size.
    auto pad = makeX("iPad3,4");
    pad->setSetting(0, "qualityBurst");
    EXPECT_FALSE(pad->isRapidBurst());
    pad->setSetting(2, "qualityBurst");
    EXPECT_TRUE(pad->isRapidBurst());
}

TEST_F(QualityTablesTest, FrontCameraGetsTheSmallPreviewFrames)
{
    // Overrides the position and inherits the rest of the interface, so the position is the one
    // thing that tells X which camera is in use.
    struct Front : core::CameraControllerInterface {
        int getCameraPosition() override { return 2; }
    };
    // Same model as in the table, where the back camera gives 640 x 864 for both aux sizes.
    auto x = makeX("iPhone4,1");
    auto front = std::make_shared<Front>();
    // X does not keep the controller alive, so the local pointer must outlive the two expectations
    // below.
    x->setCameraController(front);
    EXPECT_EQ(x->getSlowShutterAuxSize(), (Size { 480, 640 }));
    EXPECT_EQ(x->getNormalAuxSize(false, false), (Size { 480, 640 }));
    front.reset(); // a controller that went away counts as the back camera
    EXPECT_EQ(x->getSlowShutterAuxSize(), (Size { 640, 864 }));
}

// The model string alone is not enough: a 4S without the capture session loses both the 3GS and
// the 4S answers.
TEST_F(QualityTablesTest, WithoutTheCaptureSessionNothingIsThreeGsClass)
{
    auto x = makeX("iPhone4,1", false);
    EXPECT_FALSE(x->is3gsOrLater());
    EXPECT_FALSE(x->is4sOrLater());
    EXPECT_FALSE(x->hdrPossible());
    EXPECT_EQ(x->getNormalFPS(), 0);
    // The table gives 1920 x 1080 for this model with a session. Without one it falls to 1280 x
    // 720, not to the 640 x 480 of the non-retina phones.
    EXPECT_EQ(x->getHighQualityVideoSize(), (Size { 1280, 720 })); // retina still counts
}

// The limit is a height above 480: 480 is not tall, 481 is. The width and the model play no part
// in the cases, so 1024 counts as tall too.
TEST_F(QualityTablesTest, TallScreenTest)
{
    const struct {
        double height;
        bool tall;
    } kCases[] = { { 480, false }, { 481, true }, { 568, true }, { 1024, true } };
    for (auto const& c : kCases) {
        auto profile = ui::DeviceProfile::forModel("iPhone4,1");
        // Changes the local profile, which has no effect on the device until configure is called
        // with it.
        profile.screenHeight = c.height;
        ui::Device::current().configure(profile);
        // Made after configure in each round, so that X sees the height of this case.
        auto x = core::X::create();
        EXPECT_EQ(x->isIphone5(), c.tall) << c.height;
        EXPECT_EQ(x->deviceH(), static_cast<int>(c.height));
    }
    // No height is set here: the profile of this model must bring a tall screen by itself.
    ui::Device::current().configure(ui::DeviceProfile::forModel("iPhone5,2"));
    EXPECT_TRUE(core::X::create()->isIphone5());
}
