// The HDR series step by step against a controller that records what the screen asks of it: the
// start, the analysis of a test-made first frame in the library, the user's two points, the second
// and third frames on the clock, the merge cover, and the series' clean end when there is nothing
// to analyse.
#include <cmath>
#include <cstdio>
#include <functional>

#include <gtest/gtest.h>

#include "camera/screen/HdrAnalysis.h"
#include "core/persistence/DBFolder.h"
#include "core/persistence/DBImage.h"
#include "kit/ExpandyButton.h"
#include "platform/animation/Layer.h"
#include "platform/foundation/AppPaths.h"
#include "platform/foundation/Files.h"
#include "platform/graphics/Image.h"
#include "platform/graphics/PngCodec.h"
#include "platform/ui/ActivityIndicatorView.h"
#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/Slider.h"
#include "tests/camera/screen/ScreenFixture.h"

namespace {

using namespace testing_support::screen;
using core::persistence::DBFolder;
using core::persistence::DBImage;
using foundation::Value;
using geometry::Point;
namespace hdr = camera::screen::hdr;

// One recorded tapToExpose call, with the fields in the order of the call's arguments because the
// override fills them by position. With viewCoordinates false the point is a fraction of the
// camera frame, as the analysis yields it; with true it is in the screen's own points, as a finger
// tap gives it.
struct ExposeTap {
    Point point;
    bool animate, alsoFocus, viewCoordinates;
};

// The recording controller, also recording the series' own calls.
class HdrController final : public RecordingController {
public:
    // The constructor is private and out of std::make_shared's reach, hence the plain new. init()
    // runs once a shared_ptr already owns the object.
    static std::shared_ptr<HdrController> make()
    {
        std::shared_ptr<HdrController> controller(new HdrController());
        controller->init();
        return controller;
    }

    // Kept apart from calls because the tests need the arguments and not just a count. The
    // inherited clear() knows nothing of this list, so a test that wants a fresh start empties it
    // itself.
    std::vector<ExposeTap> exposeTaps;

    // These four overrides leave their names in calls and go no further, so no base behaviour runs
    // for them. The tests find them again with count() by the exact string.
    void lockFocus() override { calls.push_back("lockFocus"); }
    void unlockFocus() override { calls.push_back("unlockFocus"); }
    void stopRunning() override { calls.push_back("stopRunning"); }
    void startRunning() override { calls.push_back("startRunning"); }
    // Stores the arguments and adds nothing to calls, so the order of an exposure relative to the
    // other calls can be checked only by looking at the list between two steps.
    void tapToExpose(Point p, bool animate, bool alsoFocus, bool viewCoordinates) override
    {
        exposeTaps.push_back({ p, animate, alsoFocus, viewCoordinates });
    }
    // The base version runs first so that its handling of the flag still happens. The value then
    // becomes part of the logged name, which lets a test count the NO calls apart from the YES
    // calls.
    void setDontHideExposureBox(bool keep) override
    {
        RecordingController::setDontHideExposureBox(keep);
        calls.push_back(std::string("setDontHideExposureBox:") + (keep ? "YES" : "NO"));
    }
    void setDontHideFocusBox(bool keep) override
    {
        RecordingController::setDontHideFocusBox(keep);
        calls.push_back(std::string("setDontHideFocusBox:") + (keep ? "YES" : "NO"));
    }
    // The controller keeps ownership, so the pointer lives as long as the controller does. The
    // centre of this 320 x 426 view is (160, 213), the exposure point the start test expects.
    ui::View* getPreviewView() override { return m_preview.get(); }

private:
    HdrController() = default;
    std::shared_ptr<ui::View> m_preview = ui::View::create({ 0, 0, 320, 426 });
};

// An 8 x 8 grid as a picture of `side` x `side` grey pixels whose centre 8 x 8 are the cells;
// the rest is grey 100.
std::vector<std::uint8_t> gridPng(hdr::Cells const& cells, int side)
{
    std::vector<std::uint8_t> bgrx(std::size_t(side) * side * 4, 100);
    // Centres the cells: side 8 gives margin 0, 16 gives 4 and 32 gives 12. The side must be at
    // least 8, since a negative margin would index outside the buffer, and even for the cells to
    // sit exactly in the middle.
    int const margin = (side - hdr::kGridSide) / 2;
    for (int row = 0; row < hdr::kGridSide; ++row) {
        for (int column = 0; column < hdr::kGridSide; ++column) {
            // Byte offset of the pixel that carries this cell. For side 16, cell (5, 2) lands on
            // column 9 of row 6, so pixel 6 x 16 + 9 = 105 and byte 420.
            auto* p = &bgrx[(std::size_t(row + margin) * side + std::size_t(column + margin)) * 4];
            // The picture's bytes run blue, green, red while the cells' channels run red, green,
            // blue, so 0 and 2 change places. A grey grid would look the same without the swap; a
            // coloured one would not.
            p[0] = hdr::channel(cells, { column, row }, 2);
            p[1] = hdr::channel(cells, { column, row }, 1);
            p[2] = hdr::channel(cells, { column, row }, 0);
        }
    }
    // The initial fill put 100 into the fourth bytes as well; this pass makes them 255 for the
    // cells and the surround alike.
    for (std::size_t i = 3; i < bgrx.size(); i += 4)
        bgrx[i] = 255;
    // The buffer is moved into the image, so bgrx must not be used after this line. The row length
    // is side x 4 bytes, without padding.
    auto image = graphics::Image::adopt(std::move(bgrx), side, side, std::size_t(side) * 4, graphics::PixelLayout::BGRX);
    return graphics::PngCodec::encode(*image).value();
}

// Grey 100 with a dark cell at (5, 2) and a bright one at (2, 4) before smoothing.
hdr::Cells twoAreas()
{
    hdr::Cells cells {};
    for (int row = 0; row < hdr::kGridSide; ++row) {
        for (int column = 0; column < hdr::kGridSide; ++column) {
            // The values are far from 100 so that the spots survive smoothing. Traced through the
            // in-place 3 x 3 means, (5, 2) ends at 84 and (2, 4) at 124, still the darkest and
            // brightest inner cells. Both lie between 50 and 150, so the range counts as narrow
            // and the extremes themselves are chosen.
            int const value = column == 5 && row == 2 ? 10 : column == 2 && row == 4 ? 250 : 100;
            for (int c = 0; c < 3; ++c)
                hdr::channel(cells, { column, row }, c) = std::uint8_t(value);
            hdr::channel(cells, { column, row }, 3) = 255;
        }
    }
    return cells;
}

// Each test plays the parts around the screen: it presses the button, stores a frame with shot()
// as the save code would, reports it through one of the HDR...ImageReady calls and moves mainLoop
// by hand. The results are read from hdrStep(), the controller's record, the overlay and the
// library. makeHdrScreen() has to come before anything that uses screen or hdrController.
class HdrSequenceTest : public ScreenTest {
public:
    std::shared_ptr<HdrController> hdrController;
    std::shared_ptr<DBFolder> folder;
    // Raised before use, so the first shot is number 1 and no two shots of a test share a name;
    // shot() relies on that to read its record back by name.
    int m_next = 0;

    void SetUp() override
    {
        ScreenTest::SetUp();
        x->setSetting(true, "exposureBoxVisible");
        x->setSetting(true, "focusBoxVisible");
        folder = DBFolder::create();
        folder->setFolName("Main folder");
        // The folder is saved before its key is read for the settings below. A failed ASSERT here
        // leaves SetUp at once, so the settings would not be written.
        ASSERT_TRUE(folder->save());
        x->setSetting(folder->pk(), "currentCamFolder");
        x->setSetting("Main folder", "currentCamFolderName");
    }

    // The full screen in HDR mode with the recording controller.
    void makeHdrScreen(int autoManual, bool saveOriginal = false)
    {
        // The settings are written before the screen is made. 0 is the automatic series that
        // analyses a first frame, 1 the manual one in which the user picks both points.
        x->setSetting(autoManual, "HDRAutoManual");
        x->setSetting(saveOriginal, "HDRSaveOriginal");
        // The same effect, 2, is passed to hdr::analyse where the tests work out the expected
        // points; change them together.
        x->setSetting(2, "HDREffect");
        makeFullScreen(false);
        hdrController = HdrController::make();
        // The screen and the delegate get raw pointers below, so these shared pointers are what
        // keeps the recorder alive. The fixture, the screen and the delegate must all refer to the
        // same object, or calls would miss the record.
        controller = hdrController;
        screen->setCamViewController(hdrController.get());
        delegate->m_controller = hdrController.get();
        screen->changeModeToHDRAction();
        // The clock moves on after the mode change and again after the button update, so that work
        // they scheduled within 0.31 s is done before a test presses the button.
        mainLoop.advance(0.31);
        screen->updateButtonVisibility();
        mainLoop.advance(0.31);
        // A failed ASSERT returns from this helper, not from the test that called it.
        ASSERT_TRUE(screen->hdr());
        // Drops the calls made while entering HDR mode, so the counts in the tests start at the
        // button press.
        hdrController->clear();
    }

    // Sends the two events of a real tap in their order. The same gesture starts a series and,
    // while a manual one is being prepared, cancels it.
    void pressAndRelease()
    {
        screen->takePictureButton()->sendActionsForControlEvents(ui::ControlEvent::TouchDown);
        screen->takePictureButton()->sendActionsForControlEvents(ui::ControlEvent::TouchUpInside);
    }

    std::string inFolder(std::string const& name) const
    {
        // The folder part must be the name given to the folder in SetUp, or the files would lie
        // where the screen does not look.
        return foundation::joinPath(foundation::joinPath(foundation::AppPaths::shared().documentsDirectory(), "Main folder"),
            name);
    }

    // A record inserted as the save thread does it, with `bytes` as its original.
    std::shared_ptr<DBImage> shot(std::vector<std::uint8_t> const& bytes, int status, float zoom = 1.0f)
    {
        char id[32];
        // Numbered names such as ...0001.jpg. The longest possible int still fits the 32 bytes.
        // The content is PNG despite the ending, so the frame has to be decoded by what it holds
        // and not by its name.
        std::snprintf(id, sizeof id, "IMG_2612190000%04d.jpg", ++m_next);
        std::string const name = id;
        auto const path = inFolder(name);
        EXPECT_TRUE(foundation::createDirectory(foundation::deletingLastPathComponent(path)).has_value());
        // Empty bytes give a record without a file.
        if (!bytes.empty()) {
            EXPECT_TRUE(foundation::writeFile(path, bytes).has_value());
        }
        x->addImageToDB(name, folder->pk(), Value(), zoom, 1, status, { 8, 8 }, 0, 0, 0, Value());
        auto record = DBImage::findFirstByCriteria("WHERE img_name = ?", { Value(name) });
        EXPECT_NE(record, nullptr);
        return record;
    }

    // Ordered by key, so index 0 is the record inserted first. A failed query yields an empty list
    // but has already failed the test, so a check for emptiness cannot pass by accident.
    std::vector<std::shared_ptr<DBImage>> records() const
    {
        auto all = DBImage::queryByCriteria("ORDER BY pk");
        EXPECT_TRUE(all.has_value());
        return all.value_or(std::vector<std::shared_ptr<DBImage>> {});
    }

    std::string overlayText() const
    {
        auto* label = x->spinnerLabelForTesting();
        return label && x->isSpinnerAnimating() ? label->text() : std::string("<none>");
    }
    bool overlaySpins() const
    {
        auto* indicator = x->spinnerIndicatorForTesting();
        return indicator && !indicator->isHidden() && indicator->isAnimating();
    }

    // Checks what holds for every exposure the series makes itself: no animation and no change of
    // focus. Only the point and its coordinate system differ from step to step.
    void expectTap(ExposeTap const& tap, Point p, bool viewCoordinates, std::string const& what)
    {
        EXPECT_DOUBLE_EQ(tap.point.x, p.x) << what;
        EXPECT_DOUBLE_EQ(tap.point.y, p.y) << what;
        EXPECT_FALSE(tap.animate) << what;
        EXPECT_FALSE(tap.alsoFocus) << what;
        EXPECT_EQ(tap.viewCoordinates, viewCoordinates) << what;
    }
};

TEST_F(HdrSequenceTest, ThePressStartsTheSeriesAndRemovesAnEarlierSeriesFrames)
{
    makeHdrScreen(0);
    auto kept = shot(gridPng(twoAreas(), 8), 2);
    auto waiting = shot(gridPng(twoAreas(), 8), 1);
    std::vector<std::string> leftovers;
    // 3 is the status the other tests give the analysis frame. 4 and 5 must go with it, while the
    // records above with 2 and 1 must stay.
    for (int status : { 3, 4, 5 })
        leftovers.push_back(shot(gridPng(twoAreas(), 8), status)->imgName().value());

    pressAndRelease();
    EXPECT_EQ(hdrController->count("lockFocus"), 1);
    EXPECT_EQ(hdrController->count("resetExpose"), 1);
    EXPECT_EQ(screen->exposePoint(), (Point { 160, 213 }));
    EXPECT_EQ(screen->hdrStartPoint(), screen->exposePoint());
    EXPECT_EQ(hdrController->hdrStep(), 1) << "the shot moves step 0 to 1";
    EXPECT_EQ(hdrController->count("takePicture"), 1);
    EXPECT_EQ(overlayText(), "Creating HDR Picture\nKeep the device still!");
    EXPECT_TRUE(overlaySpins());
    EXPECT_FALSE(screen->shootingEnabled());

    auto left = records();
    ASSERT_EQ(left.size(), 2u);
    EXPECT_EQ(left[0]->pk(), kept->pk());
    EXPECT_EQ(left[1]->pk(), waiting->pk());
    for (auto const& name : leftovers)
        EXPECT_FALSE(foundation::fileExists(inFolder(name))) << name << ": the next launch would take it for a shot";
    EXPECT_TRUE(foundation::fileExists(inFolder(kept->imgName().value())));
}

// Joins the fixture to a parameter type. Each alias below gives its suite a name, and
// INSTANTIATE_TEST_SUITE_P must use that same name.
template <typename Param>
class HdrCase : public HdrSequenceTest, public ::testing::WithParamInterface<Param> {
};

// "HDRSaveOriginal" NO and YES.
using AutomaticSeries = HdrCase<bool>;

// Follows hdrStep() through the whole series: 1 after the press, 2 once the analysis has set the
// exposure, 3 with the second shot, 4 when it arrives, 5 with the third shot and 6 under the merge
// cover.
TEST_P(AutomaticSeries, OnTheClockFromTheAnalysisToTheMergeCover)
{
    bool const saveOriginal = GetParam();
    makeHdrScreen(0, saveOriginal);
    pressAndRelease();
    ASSERT_EQ(hdrController->hdrStep(), 1);

    // The save code stores the frame and tells the screen: a 16 x 16 frame at zoom 2, whose
    // centre 8 x 8 the user saw.
    auto analysis = shot(gridPng(twoAreas(), 16), 3, 2.0f);
    // The path is worked out now because the record may be deleted by the time the file is
    // checked.
    auto const analysisFile = inFolder(analysis->imgName().value());
    screen->HDRFirstImageReady();
    EXPECT_EQ(overlayText(), "HDR - Analyzing\nKeep the device still!");
    EXPECT_TRUE(hdrController->exposeTaps.empty());
    // The analysis waits for the main loop: right after the call the new text is up but no
    // exposure is set. This small step lets it run.
    mainLoop.advance(0.01);

    // The expectation comes from the bare 8 x 8 cells, since at zoom 2 they are the visible half
    // of the 16 x 16 frame. Cell (5, 2) has its centre at 0.6875, 0.3125; undoing the zoom around
    // 0.5 gives the dark point 0.59375, 0.40625. The bright cell (2, 4) gives 0.40625, 0.53125.
    auto const expected = hdr::analyse(twoAreas(), 2, 2.0f);
    EXPECT_EQ(screen->hdrMaxPoint(), expected.bright);
    EXPECT_EQ(screen->hdrMinPoint(), expected.dark);
    EXPECT_GT(expected.dark.x, 0.5) << "the dark area is right of the centre";
    EXPECT_LT(expected.bright.x, 0.5) << "the bright area is left of it";
    ASSERT_EQ(hdrController->exposeTaps.size(), 1u);
    expectTap(hdrController->exposeTaps[0], expected.bright, false, "the second frame's exposure");
    EXPECT_EQ(hdrController->hdrStep(), 2);
    EXPECT_EQ(overlayText(), "HDR - Taking picture 2/3\nKeep the device still!");
    if (saveOriginal) {
        EXPECT_EQ(records().size(), 1u);
        EXPECT_TRUE(foundation::fileExists(analysisFile));
    } else {
        EXPECT_TRUE(records().empty()) << "the analysis frame goes";
        EXPECT_FALSE(foundation::fileExists(analysisFile));
    }

    // The second frame 2 s later.
    mainLoop.advance(1.99);
    // Still just the press's own shot. Stopping 0.01 s short shows the wait is not shorter than 2
    // s, and the next step shows it is not longer.
    EXPECT_EQ(hdrController->count("takePicture"), 1);
    mainLoop.advance(0.01);
    EXPECT_EQ(hdrController->count("takePicture"), 2);
    EXPECT_EQ(hdrController->hdrStep(), 3);

    // It arrives: the third 1.4 s later on this retina device, exposed for the dark area.
    screen->HDRSecondImageReady();
    EXPECT_EQ(hdrController->hdrStep(), 4);
    EXPECT_EQ(overlayText(), "HDR - Taking picture 3/3\nKeep the device VERY STILL!");
    // The exposure changes as soon as the second frame arrives, and the wait that follows gives
    // the camera time to settle on it.
    ASSERT_EQ(hdrController->exposeTaps.size(), 2u);
    expectTap(hdrController->exposeTaps[1], expected.dark, false, "the third frame's exposure");
    mainLoop.advance(1.39);
    EXPECT_EQ(hdrController->count("takePicture"), 2);
    mainLoop.advance(0.01);
    EXPECT_EQ(hdrController->count("takePicture"), 3);
    EXPECT_EQ(hdrController->hdrStep(), 5);

    // All three saved: the merge cover.
    screen->HDRThirdImageReady();
    EXPECT_EQ(hdrController->count("stopRunning"), 1);
    EXPECT_EQ(hdrController->hdrStep(), 6);
    EXPECT_EQ(overlayText(), "HDR - Merging pictures");
    auto* cover = screen->blackView();
    ASSERT_NE(cover, nullptr);
    EXPECT_EQ(cover->superview(), screen->viewToAddSubview());
    auto const frame = screen->frame();
    // The cover ends above the toolbar, which stays visible while the pictures are merged.
    EXPECT_EQ(cover->frame(),
        (geometry::Rect { frame.x(), frame.y(), frame.width(), frame.height() - screen->toolbarBg()->frame().size.height }));
    EXPECT_DOUBLE_EQ(cover->alpha(), 0.92);
    ASSERT_EQ(hdrController->exposeTaps.size(), 3u);
    // This point came from the screen's exposePoint(), so it goes back in view coordinates, unlike
    // the two analysed points before it.
    expectTap(hdrController->exposeTaps[2], screen->hdrStartPoint(), true, "the exposure back where it was");
    EXPECT_EQ(screen->exposePoint(), screen->hdrStartPoint());
    auto left = records();
    if (saveOriginal) {
        ASSERT_EQ(left.size(), 1u);
        EXPECT_EQ(left[0]->pk(), analysis->pk());
        EXPECT_EQ(left[0]->imgStatus(), 1) << "an ordinary new photograph for processing";
        auto stored = DBImage::queryByPK(analysis->pk());
        ASSERT_TRUE(stored.has_value());
        EXPECT_EQ(stored.value()->imgStatus(), 1);
    } else {
        EXPECT_TRUE(left.empty());
    }

    // Processing's end hands the camera back.
    hdrController->processing = true;
    screen->thumbnailIsReadyNoAnimation();
    // The cover is removed on the clock and not within the call, so the checks wait 0.2 s.
    mainLoop.advance(0.2);
    EXPECT_EQ(screen->blackView(), nullptr);
    EXPECT_EQ(hdrController->count("unlockFocus"), 1);
    EXPECT_TRUE(screen->shootingEnabled());
}

// Bool() yields false and then true; the lambda turns them into the test names Deleted and Kept.
INSTANTIATE_TEST_SUITE_P(HdrSaveOriginal, AutomaticSeries, ::testing::Bool(),
    [](auto const& info) { return std::string(info.param ? "Kept" : "Deleted"); });

// The user's two points replace the first frame and its analysis. The first ACCEPT moves the step
// from 1 to 2, the second leaves it at 2 and starts the wait for the second frame, and from there
// the series runs as the automatic one does.
TEST_F(HdrSequenceTest, AManualSeriesTakesTheUsersBrightThenDarkPoint)
{
    makeHdrScreen(1);
    shot(gridPng(twoAreas(), 8), 3); // an earlier series' frame goes, as always
    pressAndRelease();
    EXPECT_EQ(hdrController->hdrStep(), 1);
    EXPECT_EQ(hdrController->count("takePicture"), 0) << "no frame before the points";
    EXPECT_TRUE(records().empty());
    EXPECT_EQ(overlayText(), "HDR - Tap on bright area");
    EXPECT_FALSE(overlaySpins());
    auto* accept = screen->acceptExpandy();
    ASSERT_NE(accept, nullptr);
    EXPECT_FALSE(accept->isHidden());
    for (auto* option :
        { screen->showExpandy(), screen->flashExpandy(), screen->cameraToggleExpandy(), screen->whiteBalanceExpandy() })
        EXPECT_TRUE(option->isHidden());
    EXPECT_TRUE(screen->bigButtonImageView()->isHidden());
    EXPECT_TRUE(screen->zoomSlider()->isHidden());
    EXPECT_GE(hdrController->count("hideFocusBox"), 1);
    EXPECT_EQ(hdrController->count("setDontHideExposureBox:NO"), 1);
    EXPECT_EQ(hdrController->count("setDontHideFocusBox:NO"), 1);

    Point const bright { 60, 90 }, dark { 250, 330 };
    screen->handleSingleTap(bright);
    ASSERT_EQ(screen->exposePoint(), bright);
    // ACCEPT takes whatever exposePoint() is at that moment, which is why the tap comes first and
    // is checked before the button is pressed.
    accept->sendActionsForControlEvents(ui::ControlEvent::TouchUpInside);
    EXPECT_EQ(hdrController->hdrStep(), 2);
    EXPECT_EQ(screen->hdrMaxPoint(), bright);
    EXPECT_EQ(overlayText(), "HDR - Tap on dark area");
    EXPECT_FALSE(accept->isHidden());
    // The option flashes.
    EXPECT_EQ(accept->layer2().backgroundColor(), graphics::Color::black());
    EXPECT_EQ(accept->titleLabel()->textColor(), graphics::Color::white());
    mainLoop.advance(0.2);
    EXPECT_EQ(accept->layer2().backgroundColor(), graphics::Color::white(1, 0.5));
    EXPECT_EQ(accept->titleLabel()->textColor(), graphics::Color::black());

    screen->handleSingleTap(dark);
    // Emptied after the user's last tap, so that index 0 below is the series' own exposure
    // whatever the two taps recorded.
    hdrController->exposeTaps.clear();
    accept->sendActionsForControlEvents(ui::ControlEvent::TouchUpInside);
    EXPECT_TRUE(accept->isHidden());
    EXPECT_EQ(screen->hdrMinPoint(), dark);
    // Counts as one although takePicture has not been called: the series goes on at picture 2 of
    // 3, and the manual mode takes two frames in total.
    EXPECT_EQ(hdrController->hdrImagesTaken(), 1);
    EXPECT_EQ(accept->layer2().backgroundColor(), graphics::Color::black());
    mainLoop.advance(0.01);
    ASSERT_EQ(hdrController->exposeTaps.size(), 1u);
    expectTap(hdrController->exposeTaps[0], bright, true, "the second frame at the bright point");
    EXPECT_EQ(hdrController->hdrStep(), 2);
    EXPECT_EQ(overlayText(), "HDR - Taking picture 2/3\nKeep the device still!");
    mainLoop.advance(1.99);
    EXPECT_EQ(accept->titleLabel()->textColor(), graphics::Color::black());
    EXPECT_EQ(hdrController->count("takePicture"), 0);
    mainLoop.advance(0.01);
    EXPECT_EQ(hdrController->count("takePicture"), 1);
    EXPECT_EQ(hdrController->hdrStep(), 3);

    screen->HDRSecondImageReady();
    ASSERT_EQ(hdrController->exposeTaps.size(), 2u);
    expectTap(hdrController->exposeTaps[1], dark, true, "the third frame at the dark point");
    mainLoop.advance(1.4);
    EXPECT_EQ(hdrController->count("takePicture"), 2);
    EXPECT_EQ(hdrController->hdrStep(), 5);
    EXPECT_TRUE(records().empty()) << "nothing was analysed or deleted";
}

// Cancelled at the bright point (no ACCEPT yet), and after the dark point while the second frame
// is being prepared (two).
using CancelledManualSeries = HdrCase<int>;

// The second press must bring the step back to 0 whether the series is still waiting for a point
// or already has a shot on the clock.
TEST_P(CancelledManualSeries, TakesNoFrame)
{
    int const accepts = GetParam();
    makeHdrScreen(1);
    pressAndRelease();
    for (int i = 0; i < accepts; ++i)
        screen->acceptExpandy()->sendActionsForControlEvents(ui::ControlEvent::TouchUpInside);
    // With two ACCEPTs this falls inside the 2 s wait, so the shot is scheduled but not yet taken
    // when the cancelling press comes.
    mainLoop.advance(0.5);
    pressAndRelease();
    EXPECT_EQ(hdrController->hdrStep(), 0);
    // Longer than the 2 s wait, so a scheduled shot that outlived the cancelling would be counted
    // below.
    mainLoop.advance(3.0);
    EXPECT_EQ(hdrController->count("takePicture"), 0);
    EXPECT_EQ(hdrController->hdrStep(), 0);
    EXPECT_TRUE(screen->shootingEnabled());
    EXPECT_TRUE(records().empty());
}

INSTANTIATE_TEST_SUITE_P(Accepts, CancelledManualSeries, ::testing::Values(0, 2));

// NoFrame leaves the library empty, NoPicture stores a file that cannot be decoded, and NoFile
// keeps the record but removes its file.
enum class Missing { NoFrame, NoPicture, NoFile };
using NothingToAnalyse = HdrCase<Missing>;

// Whatever is lacking, the outcome must be the same: step and image count back to 0, focus
// unlocked, no exposure set, the overlay gone and the button usable again.
TEST_P(NothingToAnalyse, EndsTheSeriesCleanly)
{
    makeHdrScreen(0);
    pressAndRelease();
    switch (GetParam()) {
    case Missing::NoFrame:
        break;
    case Missing::NoPicture: {
        auto bytes = gridPng(twoAreas(), 8);
        // A PNG's signature takes 8 bytes and its header chunk 25, 33 together, so the cut leaves
        // 7 bytes of the next chunk.
        bytes.resize(40); // the header and no pixels
        shot(bytes, 3);
        break;
    }
    case Missing::NoFile: {
        auto frame = shot(gridPng(twoAreas(), 8), 3);
        ASSERT_TRUE(foundation::removeItem(inFolder(frame->imgName().value())).has_value());
        break;
    }
    }
    screen->HDRFirstImageReady();
    mainLoop.advance(0.01);
    EXPECT_EQ(hdrController->hdrStep(), 0);
    EXPECT_EQ(hdrController->hdrImagesTaken(), 0);
    EXPECT_EQ(hdrController->count("unlockFocus"), 1);
    EXPECT_TRUE(hdrController->exposeTaps.empty());
    mainLoop.advance(0.2);
    EXPECT_EQ(overlayText(), "<none>");
    EXPECT_TRUE(screen->shootingEnabled());
    // Runs past the wait for a second frame; the count stays at the one shot made by the press.
    mainLoop.advance(3.0);
    EXPECT_EQ(hdrController->count("takePicture"), 1) << "only the first frame";
}

INSTANTIATE_TEST_SUITE_P(Frames, NothingToAnalyse, ::testing::Values(Missing::NoFrame, Missing::NoPicture, Missing::NoFile),
    [](auto const& info) {
        // Every branch returns std::string because a lambda's deduced return type must be the same
        // in all of them. The return after the switch covers a value outside the enumerators.
        switch (info.param) {
        case Missing::NoFrame:
            return std::string("NoFrame");
        case Missing::NoPicture:
            return std::string("NotDecodable");
        case Missing::NoFile:
            return std::string("FileGone");
        }
        return std::string();
    });

// The frame's side and recorded zoom, and the zoom the analysis undoes.
struct Zoomed {
    // For a zoom of 1 or more the side is 8 times the zoom, so that side / zoom gives back the 8 x
    // 8 centre holding the cells: 16 / 2 and 32 / 4.
    int side;
    float zoom;
    // Differs from zoom for 0.5 and 0, which count as 1 and leave the whole 8 x 8 frame in view.
    float expectedZoom;
};
using AnalysedAsSeen = HdrCase<Zoomed>;

TEST_P(AnalysedAsSeen, TheCentreTheZoomShowedAndAZoomBelowOneIsNone)
{
    auto const c = GetParam();
    makeHdrScreen(0, true);
    pressAndRelease();
    shot(gridPng(twoAreas(), c.side), 3, c.zoom);
    screen->HDRFirstImageReady();
    mainLoop.advance(0.01);
    auto const expected = hdr::analyse(twoAreas(), 2, c.expectedZoom);
    EXPECT_EQ(screen->hdrMaxPoint(), expected.bright);
    EXPECT_EQ(screen->hdrMinPoint(), expected.dark);
    // Undoing a zoom divides by it, so a recorded 0 that got through would give a point that is
    // not finite.
    EXPECT_TRUE(std::isfinite(screen->hdrMinPoint().x) && std::isfinite(screen->hdrMaxPoint().y));
    EXPECT_EQ(hdrController->hdrStep(), 2);
}

INSTANTIATE_TEST_SUITE_P(Zooms, AnalysedAsSeen,
    ::testing::Values(Zoomed { 8, 1.0f, 1.0f }, Zoomed { 16, 2.0f, 2.0f }, Zoomed { 32, 4.0f, 4.0f }, Zoomed { 8, 0.5f, 1.0f },
        Zoomed { 8, 0.0f, 1.0f }),
    [](auto const& info) {
        // The factor 10 keeps the names unique: 0.5 becomes 5 and 0 stays 0, whereas int() alone
        // would name both Side8Zoom0.
        return "Side" + std::to_string(info.param.side) + "Zoom" + std::to_string(int(info.param.zoom * 10));
    });

// No record has the analysis status, so the newest one stands in for it. Since it is the user's
// photograph, its record, status and file must survive even though saving the original is off.
TEST_F(HdrSequenceTest, WithoutAnAnalysisFrameTheNewestShotIsAnalysedButNotDeleted)
{
    makeHdrScreen(0, false);
    pressAndRelease();
    auto photo = shot(gridPng(twoAreas(), 8), 2); // an ordinary photograph, the last one saved
    screen->HDRFirstImageReady();
    mainLoop.advance(0.01);
    auto const expected = hdr::analyse(twoAreas(), 2, 1.0f);
    EXPECT_EQ(screen->hdrMaxPoint(), expected.bright);
    EXPECT_EQ(hdrController->hdrStep(), 2);
    auto left = records();
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(left[0]->pk(), photo->pk());
    EXPECT_EQ(left[0]->imgStatus(), 2);
    EXPECT_TRUE(foundation::fileExists(inFolder(photo->imgName().value())));
}

} // namespace
