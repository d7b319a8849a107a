// The launch as tables on the virtual clock: a first launch on a camera device, the settings
// filled where missing, the gallery first, recovery, the cleaning and the preview sampling.
#include "tests/app/LaunchFixture.h"

#include "kit/ScreenDirectory.h"
#include "platform/foundation/PropertyList.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/Random.h"

using core::persistence::DBFolder;
using core::persistence::DBImage;
using foundation::joinPath;
using foundation::Value;
using testing_support::launch::LaunchTest;

namespace {

// The tests prepare a store, a library and a device profile, launch, and stop the clock just
// before and after a step is due to compare log, settings and files. The camera starts at 0.02 s,
// the gallery reloads at 1.0 s and the folder is checked at 1.5 s; the disk probes go 0.5 s later,
// and cleaning or sampling follows after another 0.5 s. Records and files are therefore placed
// before `launch()`, and seeds or held shots between it and the next `advance()`. The overlay's
// text can be read even while the overlay is hidden.
std::string overlayText(core::X& x)
{
    auto* label = x.spinnerLabelForTesting();
    return label ? label->text() : std::string();
}

bool overlayShown(core::X& x) { return x.isSpinnerAnimating(); }

} // namespace

TEST_F(LaunchTest, FirstLaunchOnACameraDevice)
{
    auto storePath = foundation::UserDefaults::standard().path();
    // The home is new, so whatever the file holds after the launch was written by it.
    ASSERT_FALSE(foundation::fileExists(storePath));
    launch();

    // The settings store is in the user defaults, with the two values of every launch.
    auto stored = foundation::readPropertyListFile(storePath);
    ASSERT_TRUE(stored.has_value());
    auto const* settings = stored.value().get("Settings");
    ASSERT_TRUE(settings && settings->isDictionary());
    EXPECT_EQ(settings->get("flashMode")->intValue(), 0);
    EXPECT_EQ(settings->get("lastPhotoPk")->intValue(), 0);

    // The camera comes first: the controller of the capture session, the screen in the window.
    EXPECT_EQ(log.count("makeCamViewController session"), 1);
    EXPECT_EQ(log.count("makeStudioView"), 0);
    ASSERT_TRUE(camera);
    EXPECT_TRUE(inWindow(camera->view().get()));
    EXPECT_EQ(delegate->studioView(), nullptr);
    EXPECT_TRUE(delegate->appIsFullyLoaded());
    // The second mark is still off here; it comes on with the camera's start.
    EXPECT_FALSE(delegate->appIsFullyLoaded2());
    EXPECT_TRUE(ui::Application::shared().isIdleTimerDisabled());
    EXPECT_TRUE(inWindow(controller->view().get()));
    EXPECT_EQ(kit::screenDirectory()->camInterfaceView(), camera->view().get());

    // The camera starts 0.02 s later.
    advance(0.015);
    EXPECT_EQ(log.count("controller.startRunning"), 0);
    // 0.015 + 0.01 = 0.025 s, just past the start at 0.02 s.
    advance(0.01);
    EXPECT_EQ(log.count("controller.startRunning"), 1);
    // The logged time is 0.02 and not 0.025: a timer runs at the time it is due, not where the
    // advance ends.
    EXPECT_NEAR(log.timeOf("controller.startRunning"), 0.02, 1e-9);
    EXPECT_TRUE(delegate->appIsFullyLoaded2());
    auto startCalls = log.names();
    auto at = std::find(startCalls.begin(), startCalls.end(), "controller.startRunning");
    // The four entries right before the start, in this order. The count checked above ensures that
    // `at` points at a real entry.
    EXPECT_EQ(std::vector<std::string>(at - 4, at),
        (std::vector<std::string> { "camera.resetCameraModes", "camera.updateTakePictureActions",
            "camera.updateTakePictureImages", "camera.updateButtonVisibility" }));

    // 1.5 s after launch the first folder exists; its directory does not, so the chain ends.
    EXPECT_EQ(DBFolder::countByCriteria(""), 0);
    // 0.025 + 1.48 = 1.505 s, just past the folder check.
    advance(1.48);
    EXPECT_EQ(DBFolder::countByCriteria(""), 1);
    auto folder = DBFolder::findFirstByCriteria("");
    EXPECT_EQ(folder->folName().value_or(""), "Main folder");
    // Long enough for the probe, cleaning and sampling steps to have come due, had the chain gone
    // on.
    advance(3);
    EXPECT_FALSE(foundation::fileExists(folderDirectory()));
    EXPECT_FALSE(foundation::fileExists(joinPath(home.caches(), "tmp.tmp")));
    EXPECT_FALSE(overlayShown(*x));
    EXPECT_EQ(delegate->blockerView(), nullptr);
}

TEST_F(LaunchTest, SettingsAreFilledOnlyWhereMissing)
{
    // A store written before these keys existed, with some of them set otherwise.
    storeSettings(Value::Dictionary { { "SlowShutterExp", 0 }, { "HDREffect", 5 }, { "rotateInterface", false },
        { "flashMode", 2 }, { "lastPhotoPk", 31 }, { "appLaunch", 2 } });
    launch();
    const struct {
        char const* key;
        Value expected;
    } kCases[] = {
        { "SlowShutterExp", 0 },        // kept
        { "HDREffect", 5 },             // kept
        { "rotateInterface", false },   // kept
        { "SlowShutterTime", 4 },       // filled
        { "stabilizerSensitivity", 1 }, // filled
        { "qualityVideo", 0 }, { "brightnessVisible", true }, { "contrastVisible", true }, { "saturationVisible", true },
        { "temperatureVisible", true }, { "shutterButton", true }, { "HDRAlign", true }, { "focusLockVisible", false },
        { "exposureLockVisible", false }, { "crashed", false }, { "flashMode", 0 }, // reset at every launch
        { "lastPhotoPk", 0 },                                                       // reset at every launch
    };
    for (auto const& c : kCases) {
        auto value = x->getSetting(c.key);
        // The kind is compared as well as the number, since the number alone might not tell `true`
        // from 1.
        EXPECT_EQ(value.kind(), c.expected.kind()) << c.key;
        EXPECT_EQ(value.doubleValue(), c.expected.doubleValue()) << c.key;
    }
    // A missing "SlowShutterExp" gets 3, not the first-launch 0.
    delegate.reset();
    ui::Application::shared().resetForTesting();
    storeSettings(Value::Dictionary { { "appLaunch", 2 } });
    // The earlier service object is dropped, so that `launch()` makes a new one over the replaced
    // store.
    x = nullptr;
    launch();
    EXPECT_EQ(x->getSetting("SlowShutterExp").intValue(), 3);
}

TEST_F(LaunchTest, OlderDevicesLoseTheControlsTheyCannotHave)
{
    // A 3G phone: no live adjustments and no white balance, focus or exposure boxes.
    configure(ui::DeviceProfile::forModel("iPhone1,2"));
    // These are stored as on, so the launch has to turn them off and not just leave them unset.
    // Contrast, saturation and temperature are missing, so they must be filled with off.
    storeSettings(Value::Dictionary { { "brightnessVisible", true }, { "focusBoxVisible", true }, { "whiteBalanceVisible", true },
        { "exposureBoxVisible", true }, { "focusLockVisible", true } });
    launch();
    ASSERT_FALSE(x->is3gsOrLater());
    for (char const* key : { "brightnessVisible", "contrastVisible", "saturationVisible", "temperatureVisible",
             "whiteBalanceVisible", "focusBoxVisible", "exposureBoxVisible" })
        EXPECT_FALSE(x->getSetting(key).boolValue()) << key;
    // The focus lock depends on the device having focus and not on its model, so it is checked
    // under that condition.
    if (!x->hasFocus()) {
        EXPECT_FALSE(x->getSetting("focusLockVisible").boolValue());
    }
}

TEST_F(LaunchTest, GalleryFirstShowsTheStudioAtOneSecondAndNeverStartsTheCamera)
{
    storeSettings(Value::Dictionary { { "appLaunch", 2 } });
    launch();
    // The controller is made even when the gallery comes first; just its screen is left out.
    EXPECT_EQ(log.count("makeCamViewController session"), 1);
    EXPECT_EQ(log.count("makeCamInterfaceView"), 0);
    ASSERT_TRUE(gallery);
    EXPECT_FALSE(gallery->view()->isHidden());
    EXPECT_TRUE(inRootView(gallery->view().get()));
    EXPECT_TRUE(delegate->appIsFullyLoaded2());
    EXPECT_EQ(delegate->camInterfaceView(), nullptr);
    // initStudioView turned it to the current orientation; the toolbars were fixed.
    EXPECT_EQ(log.with("gallery."),
        (std::vector<std::string> { "gallery.rotationWillStart 1", "gallery.rotationDidEnd 1", "gallery.fixButtonsInToolbars" }));
    // Cleared so that the checks below see only what the clock brings.
    log.clear();
    // 0.99 and then 1.01 s, one on each side of the reload.
    advance(0.99);
    EXPECT_TRUE(log.with("gallery.").empty());
    advance(0.02);
    EXPECT_EQ(log.with("gallery."),
        (std::vector<std::string> { "gallery.setNeedsTableScrollToBottom YES", "gallery.readdAllViews YES",
            "gallery.enableButtons" }));
    EXPECT_NEAR(log.timeOf("gallery.enableButtons"), 1.0, 1e-9);
    // Far past the 0.02 s at which a camera launch starts the camera.
    advance(5);
    EXPECT_EQ(log.count("controller.startRunning"), 0);
    // Autorotation is allowed from here on while the gallery shows.
    EXPECT_TRUE(delegate->root()->shouldAutorotateToInterfaceOrientation(ui::Orientation::LandscapeLeft));
}

TEST_F(LaunchTest, WithoutACameraTheGalleryIsTheOnlyScreen)
{
    auto profile = ui::DeviceProfile {};
    // With both cameras gone no controller is made, unlike a launch that merely opens the gallery
    // first.
    profile.hasBackCamera = profile.hasFrontCamera = false;
    configure(profile);
    launch();
    EXPECT_EQ(delegate->camController(), nullptr);
    EXPECT_EQ(log.count("makeCamInterfaceView"), 0);
    // The spinner is asked for during the launch itself, while the reload waits for its second.
    EXPECT_EQ(log.count("gallery.showImageReloadingSpinner"), 1);
    advance(1.01);
    EXPECT_EQ(log.count("gallery.readdAllViews YES"), 1);
}

TEST_F(LaunchTest, ThePickerStandsInWithoutACaptureSession)
{
    auto profile = ui::DeviceProfile {};
    // The cameras are still there, so a controller is made, but the factory is called with false.
    profile.captureSessionAvailable = false;
    configure(profile);
    launch();
    EXPECT_EQ(log.count("makeCamViewController picker"), 1);
    EXPECT_FALSE(x->AVFoundationAvailable());
}

TEST_F(LaunchTest, RecoveryRepairsUnfinishedShotsBeforeAnyScreenExists)
{
    int key = makeMainFolderWithDirectory();
    // One shot for each status from 0 to 5, with the status as the last digit: the name ending in
    // 3 has status 3.
    for (int status : { 0, 1, 2, 3, 4, 5 })
        addShot("IMG_1000000000000" + std::to_string(status) + ".jpg", key, status);
    service().setSetting(true, "cleanProcessingQueue");
    // The logged repair now runs the real one too, on the files and rows made above.
    realRepair = true;
    launch();
    EXPECT_LT(log.indexOf("startupRepair"), log.indexOf("makeCamInterfaceView"));
    // Nothing lost and nothing orphaned: every row left has its file and every file its row; the
    // ready shot and the waiting one stay, the HDR frames that cannot be merged any more are gone.
    std::vector<std::string> names;
    for (auto const& record : DBImage::findByCriteria("ORDER BY img_name"))
        names.push_back(record->imgName().value_or(""));
    // Compared before the clock moves, because the probes written at 1.5 s would show up in the
    // folder. The rows are sorted by name, and the listing has to come in the same order.
    EXPECT_EQ(foundation::listDirectory(folderDirectory()).value(), names);
    EXPECT_NE(std::find(names.begin(), names.end(), "IMG_10000000000001.jpg"), names.end());
    EXPECT_NE(std::find(names.begin(), names.end(), "IMG_10000000000002.jpg"), names.end());
    EXPECT_EQ(DBImage::countByCriteria("WHERE img_status IN (3, 4, 5)"), 0);
    // What waits is processed again 1.0 s later, under the flag.
    EXPECT_TRUE(x->getSetting("cleanProcessingQueue").boolValue());
    advance(1.01);
    EXPECT_EQ(log.count("controller.saveThreadEnded"), 1);
}

TEST_F(LaunchTest, TheRepairKeepsAWaitingShotWithItsFileForProcessing)
{
    int key = makeMainFolderWithDirectory();
    addShot("IMG_10000000000001.jpg", key, 1);
    service().setSetting(true, "cleanProcessingQueue");
    realRepair = true;
    launch();
    // Not dropped: the record waits, its original stays, and processing takes it 1.0 s later.
    EXPECT_EQ(DBImage::countByCriteria("WHERE img_status = 1"), 1);
    EXPECT_TRUE(foundation::fileExists(foundation::joinPath(folderDirectory(), "IMG_10000000000001.jpg")));
    // The spinner is started at the launch, 1.0 s before the processing it stands for.
    EXPECT_EQ(log.count("camera.startThumbnailSpinner"), 1);
    advance(1.01);
    EXPECT_EQ(log.count("controller.saveThreadEnded"), 1);
}

TEST_F(LaunchTest, UnfinishedShotsAreProcessedAgainAndHdrFramesGoWithTheirFiles)
{
    const struct {
        bool hdrMode;
        // In HDR mode the waiting shot is kept but not processed, and the flag stays off.
        bool processes;
    } kCases[] = { { false, true }, { true, false } };
    for (auto const& c : kCases) {
        SCOPED_TRACE(c.hdrMode ? "HDR mode" : "photo mode");
        // The order counts: a new home, then a database manager that has let go of the previous
        // pass's store, then a new service object.
        testing_support::TempHome caseHome;
        core::persistence::SQLiteInstanceManager::sharedManager().resetForTesting();
        x = nullptr;
        log.clear();
        // Read when the delegate asks for the camera screen, so it has to be set before
        // `launch()`.
        cameraHdr = c.hdrMode;
        int key = makeMainFolderWithDirectory();
        addShot("IMG_10000000000001.jpg", key, 1);
        addShot("IMG_10000000000004.jpg", key, 4);
        // `realRepair` is off here, so the repair is just logged and the removal of the HDR frame
        // is the launch's own work.
        launch();
        // The merged HDR frame is gone, row and file.
        EXPECT_EQ(DBImage::countByCriteria("WHERE img_status = 4"), 0);
        EXPECT_FALSE(foundation::fileExists(joinPath(folderDirectory(), "IMG_10000000000004.jpg")));
        EXPECT_EQ(DBImage::countByCriteria("WHERE img_status = 1"), 1);
        EXPECT_TRUE(foundation::fileExists(joinPath(folderDirectory(), "IMG_10000000000001.jpg")));
        EXPECT_EQ(x->getSetting("cleanProcessingQueue").boolValue(), c.processes);
        EXPECT_EQ(log.count("camera.startThumbnailSpinner"), c.processes ? 1 : 0);
        advance(0.99);
        EXPECT_EQ(log.count("controller.saveThreadEnded"), 0);
        advance(0.02);
        EXPECT_EQ(log.count("controller.saveThreadEnded"), c.processes ? 1 : 0);
        // The delegate goes at the end of each pass, while `caseHome` still exists; the home is
        // removed when the pass's scope ends.
        ui::Application::shared().resetForTesting();
        delegate.reset();
        core::X::setShared(nullptr);
    }
}

TEST_F(LaunchTest, OlderLayoutFoldersMoveUp)
{
    // Folders inside `IMAGES` move up with their contents, while a loose file such as `B.jpg`
    // stays where it is.
    auto old = joinPath(home.documents(), "IMAGES");
    ASSERT_TRUE(foundation::createDirectory(joinPath(old, "A")).has_value());
    ASSERT_TRUE(foundation::writeFile(joinPath(old, "A/IMG_1.jpg"), std::string_view("x")).has_value());
    ASSERT_TRUE(foundation::writeFile(joinPath(old, "B.jpg"), std::string_view("y")).has_value());
    launch();
    EXPECT_TRUE(foundation::fileExists(joinPath(home.documents(), "A/IMG_1.jpg")));
    EXPECT_FALSE(foundation::fileExists(joinPath(old, "A")));
    EXPECT_TRUE(foundation::fileExists(joinPath(old, "B.jpg")));
}

TEST_F(LaunchTest, TheNamedPasteboardIsRemoved)
{
    // Filled before the launch, so the check covers a pasteboard that is in use and not just an
    // empty one.
    ui::Pasteboard::withName("com.quillo", true)->setData("com.quillo.image_name", { 'a' });
    launch();
    EXPECT_FALSE(ui::Pasteboard::exists("com.quillo"));
}

TEST_F(LaunchTest, CleaningRemovesOnlyOldUnreferencedFilesOfTheHome)
{
    // A store from before the cleaning existed.
    storeSettings(Value::Dictionary { { "appLaunch", 1 } });
    int key = makeMainFolderWithDirectory();
    auto caches = home.caches();
    addShot("IMG_10000000000001.jpg", key, 2);
    // A shot's previews lie in a caches folder named after its picture file, so this name is a
    // directory here and a file in the camera folder.
    ASSERT_TRUE(foundation::createDirectory(joinPath(caches, "IMG_10000000000001.jpg")).has_value());
    // Unreferenced and old: goes.
    ASSERT_TRUE(foundation::writeFile(joinPath(folderDirectory(), "IMG_10000000000002.jpg"), std::string_view("g")).has_value());
    ASSERT_TRUE(foundation::createDirectory(joinPath(caches, "IMG_10000000000002.jpg")).has_value());
    ASSERT_TRUE(foundation::writeFile(joinPath(home.temporary(), "version0.dat.old"), std::string_view("t")).has_value());
    // Held by the shot queue: stays.
    ASSERT_TRUE(foundation::writeFile(joinPath(folderDirectory(), "IMG_10000000000003.jpg"), std::string_view("q")).has_value());
    // The files that must stay are made just as old, so it is their record or their place in the
    // queue that keeps them and not their age.
    for (auto const& path : { joinPath(folderDirectory(), "IMG_10000000000002.jpg"), joinPath(caches, "IMG_10000000000002.jpg"),
             joinPath(home.temporary(), "version0.dat.old"), joinPath(folderDirectory(), "IMG_10000000000003.jpg"),
             joinPath(folderDirectory(), "IMG_10000000000001.jpg"), joinPath(caches, "IMG_10000000000001.jpg") })
        makeOld(path);
    // The system's temporary folder is not the device's.
    std::string outside = std::string(P_tmpdir) + "/quillo-launch-test-outside.txt";
    // Placed in the system's temporary folder, to show that the cleaning keeps to the home's own.
    ASSERT_TRUE(foundation::writeFile(outside, std::string_view("o")).has_value());
    makeOld(outside);

    launch();
    camera::engine::ShotQueueItem held;
    // The queue item carries just a file name, which is what ties it to the third picture. The
    // controller exists only after the launch, so the item cannot be added earlier.
    held.item = Value::Dictionary { { "filename", "IMG_10000000000003.jpg" } };
    controller->setSaveThreadsPausedForTesting(true); // the shot stays in the queue
    controller->appendToShotQueue(held);
    // 0.1 s past the folder check, so the probes are on disk but not yet removed.
    advance(1.6);
    // Written while the camera runs, its record not inserted yet: stays.
    ASSERT_TRUE(foundation::writeFile(joinPath(folderDirectory(), "IMG_10000000000004.jpg"), std::string_view("n")).has_value());
    // This file and the one before it have no record either. What sets them apart from the files
    // to be removed is their time, which is later than the launch.
    ASSERT_TRUE(foundation::writeFile(joinPath(home.temporary(), "movie.mov"), std::string_view("m")).has_value());

    // The probes exist for 0.5 s, then the overlay shows while the cleaning waits.
    EXPECT_TRUE(foundation::fileExists(joinPath(folderDirectory(), "tmp.tmp")));
    EXPECT_TRUE(foundation::fileExists(joinPath(caches, "tmp.tmp")));
    EXPECT_EQ(foundation::fileSize(joinPath(folderDirectory(), "tmp2.tmp")).value_or(0), 200000u);
    // 2.1 s: the probes went at 2.0 s, and the cleaning is due at 2.5 s.
    advance(0.5);
    EXPECT_FALSE(foundation::fileExists(joinPath(folderDirectory(), "tmp.tmp")));
    EXPECT_FALSE(foundation::fileExists(joinPath(caches, "tmp.tmp")));
    EXPECT_TRUE(overlayShown(*x));
    EXPECT_EQ(overlayText(*x), "Cleaning\nPlease wait...");
    // The mark is still missing while the overlay shows, so it is not written before the cleaning
    // runs.
    EXPECT_TRUE(x->getSetting("cleaningDone").isNull());
    // 2.6 s, with the cleaning done and its overlay taken down again.
    advance(0.5);
    EXPECT_TRUE(x->getSetting("cleaningDone").boolValue());
    EXPECT_FALSE(overlayShown(*x));

    const struct {
        std::string path;
        bool kept;
    } kFiles[] = {
        { joinPath(folderDirectory(), "IMG_10000000000001.jpg"), true },
        { joinPath(caches, "IMG_10000000000001.jpg"), true },
        { joinPath(folderDirectory(), "IMG_10000000000002.jpg"), false },
        { joinPath(caches, "IMG_10000000000002.jpg"), false },
        { joinPath(home.temporary(), "version0.dat.old"), false },
        { joinPath(folderDirectory(), "IMG_10000000000003.jpg"), true },
        { joinPath(folderDirectory(), "IMG_10000000000004.jpg"), true },
        { joinPath(home.temporary(), "movie.mov"), true },
        { outside, true },
    };
    for (auto const& f : kFiles)
        EXPECT_EQ(foundation::fileExists(f.path), f.kept) << f.path;
    (void)foundation::removeItem(outside);
}

namespace {

// The sampling's outcome for a seed, drawn the way the check draws: an entry of Documents, and
// for a folder an entry inside it.
struct Sampling {
    int good = 0;
};

} // namespace

// Sets up a library with one bad folder and finds a seed that makes the ten random samples come
// out with a chosen number of good ones, so that the launch's decision can be tested on both sides
// of its limit.
class SamplingTest : public LaunchTest {
protected:
    // Documents: a folder whose one photograph has no previews (a bad sample), a folder whose
    // photograph has them, and the database file; the camera folder exists.
    void makeLibrary()
    {
        // With the cleaning marked as done, the step at 2.5 s goes to the sampling.
        storeSettings(Value::Dictionary { { "appLaunch", 1 }, { "cleaningDone", true } });
        int key = makeMainFolderWithDirectory();
        addShot("IMG_10000000000001.jpg", key, 2);
        // An empty folder is enough: a sample counts as good when the name exists in caches,
        // whatever it holds.
        ASSERT_TRUE(foundation::createDirectory(joinPath(home.caches(), "IMG_10000000000001.jpg")).has_value());
        ASSERT_TRUE(foundation::createDirectory(joinPath(home.documents(), "Other")).has_value());
        // Written without a record and without a caches folder, which makes it the bad sample.
        ASSERT_TRUE(
            foundation::writeFile(joinPath(home.documents(), "Other/IMG_10000000000009.jpg"), bytesOf(smallJpeg())).has_value());
    }

    // The good samples a seed gives on this library.
    int goodFor(std::uint64_t seed)
    {
        auto entries = foundation::listDirectory(home.documents()).value();
        auto& random = ui::Random::shared();
        random.seed(seed);
        int good = 0;
        for (int i = 0; i < 10; ++i) {
            // The draws must follow the launch's own in number and range, or the same seed would
            // give another result. The entries are listed from the disk, so the library has to be
            // complete before a seed is sought.
            auto const& entry = entries[random.uniform(std::uint32_t(entries.size()))];
            auto path = joinPath(home.documents(), entry);
            bool directory = false;
            bool sampleGood = true;
            if (foundation::fileExists(path, &directory) && directory) {
                auto inside = foundation::listDirectory(path).value();
                // A plain file or an empty folder counts as good and takes no second draw.
                if (!inside.empty()) {
                    // Draws even when the folder holds one entry, which keeps the sequence in
                    // step.
                    auto const& chosen = inside[random.uniform(std::uint32_t(inside.size()))];
                    // Bad is a `.jpg` with no entry of its name in caches. Drawing "Other" leads
                    // to the picture ending in 9, which has none, so that sample adds nothing to
                    // the count.
                    sampleGood = !(
                        foundation::pathExtension(chosen) == "jpg" && !foundation::fileExists(joinPath(home.caches(), chosen)));
                }
            }
            good += sampleGood;
        }
        return good;
    }

    std::uint64_t seedGiving(int good)
    {
        // Takes the first seed that fits. The search leaves the shared generator in some later
        // state, so the caller has to seed it again.
        for (std::uint64_t seed = 1; seed < 100000; ++seed) {
            if (goodFor(seed) == good)
                return seed;
        }
        ADD_FAILURE() << "no seed gives " << good;
        return 0;
    }
};

TEST_F(SamplingTest, NineGoodSamplesBelowVersionFiveRebuildNothing)
{
    auto profile = ui::DeviceProfile {};
    // Below version 5 the samples alone decide about the rebuild.
    profile.systemVersion = "4.3";
    configure(profile);
    makeLibrary();
    auto seed = seedGiving(9);
    launch();
    // Seeded after the launch, so that draws made during it cannot shift the sequence, and before
    // the clock reaches the sampling.
    ui::Random::shared().seed(seed);
    // Folder check, probes and sampling, 2.5 s together, and a little more.
    advance(1.5 + 0.5 + 0.5 + 0.01);
    EXPECT_EQ(delegate->blockerView(), nullptr);
    EXPECT_FALSE(delegate->updatingDatabase());
    EXPECT_FALSE(x->getSetting("checkedForIOS5").boolValue());
    EXPECT_FALSE(foundation::fileExists(joinPath(home.caches(), "IMG_10000000000009.jpg")));
}

TEST_F(SamplingTest, EightGoodSamplesRebuildBehindTheBlockerWithProgress)
{
    auto profile = ui::DeviceProfile {};
    profile.systemVersion = "4.3";
    configure(profile);
    makeLibrary();
    // One good sample fewer than in the test above, which is enough for a rebuild.
    auto seed = seedGiving(8);
    launch();
    ui::Random::shared().seed(seed);
    // Stops at 2.499 s; the next advance goes to 2.501 s.
    advance(1.5 + 0.5 + 0.5 - 0.001);
    EXPECT_EQ(delegate->blockerView(), nullptr);
    EXPECT_FALSE(delegate->updatingDatabase());
    advance(0.002);
    // The worker hands its steps to main as they come; on a loaded machine it may be done already.
    if (auto* blocker = delegate->blockerView()) {
        EXPECT_EQ(blocker->superview(), delegate->window());
        EXPECT_DOUBLE_EQ(blocker->alpha(), 0.8);
        EXPECT_TRUE(blocker->isUserInteractionEnabled());
        EXPECT_EQ(blocker->frame(), delegate->window()->frame());
        EXPECT_TRUE(delegate->updatingDatabase());
        EXPECT_TRUE(overlayShown(*x));
    }
    // Holds even when the worker has finished, because the label keeps its text after the overlay
    // has gone.
    EXPECT_EQ(overlayText(*x), "Updating database\nPlease wait...");
    ASSERT_NE(x->spinnerProgressTrackForTesting(), nullptr);
    EXPECT_FALSE(x->spinnerProgressTrackForTesting()->isHidden());
    // The mark is set when the rebuild starts, on a system below version 5 as well.
    EXPECT_TRUE(x->getSetting("checkedForIOS5").boolValue());

    ASSERT_TRUE(mainLoop.loop().runUntil([&] { return !delegate->updatingDatabase(); }, 30));
    EXPECT_EQ(delegate->blockerView(), nullptr);
    EXPECT_EQ(delegate->window()->findDescendant("blockerView"), nullptr);
    // The one missing set of previews was made; the progress reached the whole.
    EXPECT_TRUE(foundation::fileExists(joinPath(home.caches(), "IMG_10000000000009.jpg/preview.jpg")));
    EXPECT_TRUE(foundation::fileExists(joinPath(home.caches(), "IMG_10000000000009.jpg/small_square.jpg")));
    auto* clip = x->spinnerProgressClipForTesting();
    auto* track = x->spinnerProgressTrackForTesting();
    ASSERT_TRUE(clip && track);
    // The clip is as wide as the track when the progress is full; 2 points are allowed for the
    // difference.
    EXPECT_NEAR(clip->frame().size.width, track->frame().size.width, 2.0);
}

TEST_F(SamplingTest, VersionFiveRebuildsOnceWhateverTheSamples)
{
    makeLibrary(); // system 6.1
    // Ten good samples give no reason for a rebuild, so what starts it is the system version.
    auto seed = seedGiving(10);
    launch();
    ui::Random::shared().seed(seed);
    advance(1.5 + 0.5 + 0.5 + 0.01);
    EXPECT_TRUE(delegate->updatingDatabase());
    ASSERT_TRUE(mainLoop.loop().runUntil([&] { return !delegate->updatingDatabase(); }, 30));
    EXPECT_TRUE(x->getSetting("checkedForIOS5").boolValue());
    // Once: the next launch's sampling finds the mark and rebuilds nothing.
    ui::Application::shared().resetForTesting();
    // `x` is kept, so the second launch runs on the same service object, with the mark and the
    // cleaning already recorded.
    delegate.reset();
    launch();
    // Counted from the second launch, again just past its sampling. The generator is not seeded
    // this time, since the samples no longer matter.
    advance(1.5 + 0.5 + 0.5 + 0.01);
    EXPECT_FALSE(delegate->updatingDatabase());
}
