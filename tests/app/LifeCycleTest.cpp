// The life cycle: URL routing, the one background task, the return to a screen on activation,
// autorotation, orientation tracking and the rotation fan-out, recorded by stand-ins.
#include "tests/app/LaunchFixture.h"

#include "app/UrlRouting.h"
#include "kit/ScreenDirectory.h"
#include "kit/ScreenInterfaces.h"

using foundation::Value;
using testing_support::launch::FakeSharer;
using testing_support::launch::FakeTwitter;
using testing_support::launch::LaunchTest;

namespace {

// It is both a view and a viewer screen, so one object can sit under the root view and also be the
// gallery's viewer. Its two actions only write to the log, which lets a test see which way back
// was taken.
class ViewerStandIn final : public ui::View, public kit::ViewerScreen {
public:
    // The constructor is private, so instances come from here, where the log is set before anyone
    // can call an action. Only a pointer to the log is kept: the log must outlive the view.
    static std::shared_ptr<ViewerStandIn> make(testing_support::launch::Log& log)
    {
        auto view = adopt(new ViewerStandIn());
        view->m_log = &log;
        return view;
    }
    void openCameraAction() override { m_log->add("viewer.openCameraAction"); }
    void backToStudioAction() override { m_log->add("viewer.backToStudioAction"); }

private:
    ViewerStandIn()
        : ui::View({ 0, 0, 320, 480 })
    {
    }
    // Not owned, and null until make() sets it. Both actions use it without a check.
    testing_support::launch::Log* m_log = nullptr;
};

} // namespace

// Each row routes one URL against freshly made sharers and compares the whole log. The result is
// true in each row, even when the URL is refused, so only the log tells an accepted URL from an
// ignored one.
TEST(UrlRoutingTest, RoutesEachReturnToItsSharer)
{
    // The Exists flags decide whether a sharer is passed or left null, and the Answers flags are
    // what it replies when offered the URL. twitterWaits and token describe the pending sign-in.
    // With no token stored, the verifier alone is enough, as several rows show; with "a" stored,
    // the URL must carry oauth_token=a, so both "x" and a missing token leave the log empty.
    const struct {
        char const* name;
        std::string url;
        bool flickrExists, flickrAnswers, facebookExists, facebookAnswers, twitterWaits;
        std::optional<std::string> token;
        // The complete expected log in order, so an empty list means that nobody was told
        // anything. The verifier is expected after decoding: "b%2Bc%3D" arrives as "b+c=". A value
        // that decodes to a newline or a NUL, or that ends in a cut-off escape such as "b%2", is
        // dropped whole rather than passed on in part.
        std::vector<std::string> calls;
    } kCases[] = {
        { "Flickr takes its own return", "quilloflickr://auth?frob=1", true, true, true, true, true, {},
            { "flickr.handleOpenURL quilloflickr://auth?frob=1" } },
        { "Flickr refuses: Twitter is asked, never Facebook", "quilloflickr://auth?oauth_verifier=v", true, false, true, true,
            false, {}, { "flickr.handleOpenURL quilloflickr://auth?oauth_verifier=v" } },
        { "Facebook takes the rest", "fb123://authorize#access_token=t", true, true, true, true, true, {},
            { "facebook.handleOpenURL fb123://authorize#access_token=t" } },
        { "The Twitter return with token and verifier", "brenwickquillo://handleOAuthLogin?oauth_token=a&oauth_verifier=b", false,
            false, false, false, true, {}, { "twitter.verifier b" } },
        { "The Twitter return matching the pending token", "brenwickquillo://handleOAuthLogin?oauth_token=a&oauth_verifier=b",
            false, false, false, false, true, "a", { "twitter.verifier b" } },
        { "A token that is not the pending one", "brenwickquillo://handleOAuthLogin?oauth_token=x&oauth_verifier=b", false, false,
            false, false, true, "a", {} },
        { "No token where one is pending", "brenwickquillo://handleOAuthLogin?oauth_verifier=b", false, false, false, false, true,
            "a", {} },
        { "Percent-encoded verifier is decoded", "brenwickquillo://handleOAuthLogin?oauth_verifier=b%2Bc%3D", false, false, false,
            false, true, {}, { "twitter.verifier b+c=" } },
        { "Scheme and host are compared without case", "BrenwickQuillo://HANDLEOAUTHLOGIN?oauth_verifier=b", false, false, false,
            false, true, {}, { "twitter.verifier b" } },
        { "Without a query nothing happens", "brenwickquillo://handleOAuthLogin", false, false, false, false, true, {}, {} },
        { "A bare word is skipped", "brenwickquillo://handleOAuthLogin?oauth_verifier", false, false, false, false, true, {},
            {} },
        { "No sign-in waits", "brenwickquillo://handleOAuthLogin?oauth_verifier=b", false, false, false, false, false, {}, {} },
        { "Another application's URL", "evil://handleOAuthLogin?oauth_verifier=b", false, false, false, false, true, {}, {} },
        { "Another host", "brenwickquillo://elsewhere?oauth_verifier=b", false, false, false, false, true, {}, {} },
        { "A host that only begins alike", "brenwickquillo://handleOAuthLoginX?oauth_verifier=b", false, false, false, false,
            true, {}, {} },
        { "A broken escape", "brenwickquillo://handleOAuthLogin?oauth_verifier=b%2", false, false, false, false, true, {}, {} },
        { "A control character", "brenwickquillo://handleOAuthLogin?oauth_verifier=b%0Ac", false, false, false, false, true, {},
            {} },
        { "A NUL", "brenwickquillo://handleOAuthLogin?oauth_verifier=b%00", false, false, false, false, true, {}, {} },
        { "Two verifiers that differ", "brenwickquillo://handleOAuthLogin?oauth_verifier=b&oauth_verifier=c", false, false, false,
            false, true, {}, {} },
        { "An empty verifier", "brenwickquillo://handleOAuthLogin?oauth_verifier=", false, false, false, false, true, {}, {} },
        { "The fragment is not the query", "brenwickquillo://handleOAuthLogin?oauth_verifier=b#oauth_verifier=c", false, false,
            false, false, true, {}, { "twitter.verifier b" } },
    };
    for (auto const& c : kCases) {
        SCOPED_TRACE(c.name);
        // A new log for each row, declared before the fakes that write to it so that it also
        // outlives them.
        testing_support::launch::Log log;
        FakeSharer flickr(log, "flickr", true, c.flickrAnswers);
        FakeSharer facebook(log, "facebook", true, c.facebookAnswers);
        FakeTwitter twitter(log);
        twitter.pending = c.twitterWaits;
        twitter.token = c.token;
        app::Sharers sharers;
        // Null is how the router sees a sharer that does not exist. The fake is built either way,
        // but without the pointer it cannot be reached.
        sharers.flickr = c.flickrExists ? &flickr : nullptr;
        sharers.facebook = c.facebookExists ? &facebook : nullptr;
        sharers.twitter = &twitter;
        EXPECT_TRUE(app::routeIncomingURL(c.url, sharers));
        EXPECT_EQ(log.names(), c.calls);
    }
    // No sharer at all: still YES.
    EXPECT_TRUE(app::routeIncomingURL("brenwickquillo://handleOAuthLogin?oauth_verifier=b", {}));
}

TEST_F(LaunchTest, IncomingUrlsReachTheSharersThroughTheApplication)
{
    FakeTwitter twitter(log);
    // Set before the launch; the URL then goes in through the application object rather than
    // through the routing function directly.
    sharers.twitter = &twitter;
    launch();
    EXPECT_TRUE(ui::Application::shared().receiveURL("brenwickquillo://handleOAuthLogin?oauth_token=a&oauth_verifier=b"));
    EXPECT_EQ(log.count("twitter.verifier b"), 1);
    // Text that is no sharer's URL is answered with true as well, the same answer the routing
    // function gives.
    EXPECT_TRUE(ui::Application::shared().receiveURL("nothing"));
}

// The counters begun and ended count what the platform was asked to do, not how often the delegate
// was called. The gap between the two shows which calls the delegate swallowed.
TEST_F(LaunchTest, OneBackgroundTaskAtATime)
{
    launch();
    delegate->startBackgroundTask();
    delegate->startBackgroundTask();
    EXPECT_EQ(begun, 1);
    delegate->finishBackgroundTask();
    EXPECT_EQ(ended, 1);
    // A finish with no task running must not reach the platform, so ended stays at 1.
    delegate->finishBackgroundTask();
    EXPECT_EQ(ended, 1);

    // Expired by the system: ended once by the handler, no new task until the work finishes,
    // and the work's own finish does not end it again.
    delegate->startBackgroundTask();
    // Fatal on purpose: the next line runs the newest handler, which belongs to the second task
    // only if that task was begun.
    ASSERT_EQ(begun, 2);
    expirationHandlers.back()();
    EXPECT_EQ(ended, 2);
    // The work of the expired task has not finished yet, so this start is refused and begun stays
    // at 2.
    delegate->startBackgroundTask();
    EXPECT_EQ(begun, 2);
    // This finish ends nothing, as the handler has already done so, but it closes the expired
    // round. Without it the next start would be refused too.
    delegate->finishBackgroundTask();
    EXPECT_EQ(ended, 2);
    delegate->startBackgroundTask();
    EXPECT_EQ(begun, 3);
    delegate->finishBackgroundTask();
    EXPECT_EQ(ended, 3);
    // Each task is ended exactly once and in order. A second end for the expired task would show
    // here as a repeated 102.
    EXPECT_EQ(log.with("end task"), (std::vector<std::string> { "end task 101", "end task 102", "end task 103" }));

    // From a worker: the platform is still asked on main.
    std::thread worker([&] { delegate->startBackgroundTask(); });
    // The main loop has to run while the worker waits its turn, so the join comes after it.
    // Joining first would keep main from beginning the task. The limit stops the test from hanging
    // if the request never arrives.
    ASSERT_TRUE(mainLoop.loop().runUntil([&] { return begun == 4; }, 10));
    worker.join();
    delegate->finishBackgroundTask();
    EXPECT_EQ(ended, 4);
}

TEST_F(LaunchTest, NoBackgroundTaskWithoutMultitasking)
{
    auto profile = ui::DeviceProfile {};
    profile.multitaskingSupported = false;
    // The profile has to be in place before launch(), so that the delegate starts on a device
    // without multitasking.
    configure(profile);
    launch();
    // Both calls stay legal on such a device; they simply must not reach the platform.
    delegate->startBackgroundTask();
    delegate->finishBackgroundTask();
    EXPECT_EQ(begun, 0);
    EXPECT_EQ(ended, 0);
}

TEST_F(LaunchTest, TheRealPlatformTaskIsEndedOnceAfterExpiry)
{
    launch();
    auto platformParts = app::defaultParts();
    // The delegate with the platform's own tasks.
    delegate = std::make_shared<app::CameraAppDelegate>(platformParts);
    auto& application = ui::Application::shared();
    delegate->startBackgroundTask();
    ASSERT_EQ(application.runningBackgroundTasks().size(), 1u);
    // Expiry must empty the list by itself, through the handler the delegate gave to the platform.
    application.expireBackgroundTasks();
    EXPECT_TRUE(application.runningBackgroundTasks().empty());
    // Nothing is left to end here, but the delegate must still hear that the work is over before
    // it accepts the next start.
    delegate->finishBackgroundTask();
    delegate->startBackgroundTask();
    EXPECT_EQ(application.runningBackgroundTasks().size(), 1u);
    delegate->finishBackgroundTask();
    EXPECT_TRUE(application.runningBackgroundTasks().empty());
}

TEST_F(LaunchTest, BackgroundForegroundAndMemoryWarnings)
{
    launch();
    advance(0.1);
    auto& application = ui::Application::shared();
    // One square in the cache, as the grid leaves it.
    x->generateThumbnailsAndPreviewsFromData(smallJpeg(), std::string("IMG_10000000000001.jpg"), "Main folder");
    // Clears first and then loads one square, so the count is exactly 1 whatever ran before. The
    // photo must already have been generated. A failed ASSERT in here leaves only the lambda, not
    // the test.
    auto cacheOne = [&] {
        x->clearSquareImageCache();
        ASSERT_TRUE(x->getSmallSquareCached(std::string("IMG_10000000000001.jpg")));
        ASSERT_EQ(x->squareImageCacheCountForTesting(), 1u);
    };

    cacheOne();
    // Set to true first, so that reading false after entering the background proves that it was
    // cleared there.
    x->setSetting(true, "crashed");
    application.enterBackground();
    EXPECT_TRUE(delegate->appIsInBackground());
    EXPECT_FALSE(x->getSetting("crashed").boolValue());
    EXPECT_EQ(x->squareImageCacheCountForTesting(), 0u);

    // Created just before the return, so that its absence afterwards shows that entering the
    // foreground removed it.
    ui::Pasteboard::withName("com.quillo", true);
    log.clear();
    application.enterForeground();
    EXPECT_FALSE(delegate->appIsInBackground());
    EXPECT_FALSE(ui::Pasteboard::exists("com.quillo"));
    EXPECT_EQ(log.count("camera.updateButtonVisibility"), 1);
    EXPECT_EQ(log.count("controller.checkSession"), 1);

    // A memory warning clears the squares, unless processing runs or the gallery shows.
    cacheOne();
    application.receiveMemoryWarning();
    EXPECT_EQ(x->squareImageCacheCountForTesting(), 0u);
    cacheOne();
    // While processing runs the square must survive the warning, so the count stays at 1 here,
    // where it fell to 0 above.
    controller->processing = true;
    application.receiveMemoryWarning();
    EXPECT_EQ(x->squareImageCacheCountForTesting(), 1u);
    controller->processing = false;
    // The gallery screen is set up before its view is used. With processing off again, the shown
    // gallery is the only thing left that can keep the square.
    delegate->initStudioView();
    delegate->root()->view()->addSubview(gallery->view());
    application.receiveMemoryWarning();
    EXPECT_EQ(x->squareImageCacheCountForTesting(), 1u);
    // With the gallery shown, entering the foreground leaves the camera alone.
    log.clear();
    application.enterForeground();
    EXPECT_EQ(log.count("controller.checkSession"), 0);
}

// Each row launches the app anew, arranges the screens, goes to the background and back, and then
// checks which calls follow after the delay.
TEST_F(LaunchTest, BecomingActiveReturnsToTheChosenScreen)
{
    const struct {
        char const* name;
        // As the row names tell, 1 chooses the camera, 2 the gallery and 0 the last screen used.
        int appLaunch;
        // At most one of galleryShown and viewerShown is true in a row; with neither, the camera
        // is what shows.
        bool galleryShown, viewerShown, recording;
        std::vector<std::string> calls;
    } kCases[] = {
        { "camera chosen, gallery shown", 1, true, false, false,
            { "camera.resetCameraModes", "gallery.openCameraAction", "camera.updateTakePictureActions",
                "camera.updateTakePictureImages" } },
        { "camera chosen, viewer shown", 1, false, true, false,
            { "camera.resetCameraModes", "viewer.openCameraAction", "camera.updateTakePictureActions",
                "camera.updateTakePictureImages" } },
        { "camera chosen, camera shown", 1, false, false, false,
            { "camera.resetCameraModes", "camera.updateButtonVisibility", "camera.updateTakePictureActions",
                "camera.updateTakePictureImages" } },
        { "gallery chosen, camera shown", 2, false, false, false, { "camera.openStudioAction" } },
        { "gallery chosen, viewer shown", 2, false, true, false, { "viewer.backToStudioAction" } },
        { "gallery chosen, gallery shown", 2, true, false, false, {} },
        { "last screen", 0, false, false, false, {} },
        { "while recording", 2, false, false, true, {} },
    };
    for (auto const& c : kCases) {
        SCOPED_TRACE(c.name);
        // Each row gets its own home directory, which lives until the end of the loop body. The
        // database manager is reset next so that it does not carry on with the previous row's
        // database.
        testing_support::TempHome caseHome;
        core::persistence::SQLiteInstanceManager::sharedManager().resetForTesting();
        x = nullptr;
        // Each row launches with the camera chosen, so the camera has started whatever the row is
        // about. The row's own choice is stored only after the launch and so affects just the
        // return.
        storeSettings(Value::Dictionary { { "appLaunch", 1 } });
        launch();
        advance(0.1);
        // The screens as the case has them; the gallery holds the viewer.
        delegate->initStudioView();
        auto viewer = ViewerStandIn::make(log);
        gallery->galleryView().viewer = viewer;
        x->setSetting(c.appLaunch, "appLaunch");
        auto root = delegate->root()->view();
        if (c.galleryShown)
            root->addSubview(gallery->view());
        if (c.viewerShown)
            root->addSubview(viewer);
        // Recording suppresses the return: this row has the gallery chosen and the camera shown,
        // which would otherwise log camera.openStudioAction.
        controller->recording = c.recording;
        ui::Application::shared().enterBackground();
        ui::Application::shared().enterForeground();
        // Entering the foreground writes log lines of its own at once. They are dropped here so
        // that only the delayed return is compared.
        log.clear();
        // The two steps close in on the delay: nothing may have happened after 0.49, and all of it
        // must have happened by 0.51.
        advance(0.49);
        EXPECT_TRUE(log.names().empty());
        advance(0.02);
        EXPECT_EQ(log.names(), c.calls);
        // Takes down the application state, the delegate and the shared core object, so the next
        // row's launch does not meet leftovers of this one.
        ui::Application::shared().resetForTesting();
        delegate.reset();
        core::X::setShared(nullptr);
    }
}

TEST_F(LaunchTest, NoReturnWhileASignInWaitsOrBeforeTheCameraStarted)
{
    storeSettings(Value::Dictionary { { "appLaunch", 2 } });
    launch();
    // Gallery first: fully loaded at once, the gallery shown: nothing to do.
    advance(1.1);
    x->setWaitForForeground(true);
    log.clear();
    ui::Application::shared().enterForeground();
    // Well past the half second after which a return would run, so a late one would still be
    // caught.
    advance(1);
    EXPECT_TRUE(log.names().empty());
}

TEST_F(LaunchTest, AutorotationTruthTable)
{
    // Read together, the rows say: before the launch or while the controller forbids changes, only
    // portrait is allowed. Otherwise a turn needs either a camera that rotates or a shown gallery,
    // and then upside down is allowed too.
    const struct {
        bool loaded, canChange, rotates, galleryShown;
        ui::Orientation asked;
        bool allowed;
    } kCases[] = {
        { false, true, true, true, ui::Orientation::LandscapeLeft, false },
        { false, true, true, true, ui::Orientation::Portrait, true },
        { true, false, false, false, ui::Orientation::Portrait, true },
        { true, false, true, true, ui::Orientation::LandscapeLeft, false },
        { true, true, false, false, ui::Orientation::LandscapeLeft, false },
        { true, true, false, false, ui::Orientation::PortraitUpsideDown, false },
        { true, true, true, false, ui::Orientation::LandscapeRight, true },
        { true, true, false, true, ui::Orientation::LandscapeLeft, true },
        { true, true, false, true, ui::Orientation::PortraitUpsideDown, true },
    };
    launch();
    delegate->initStudioView();
    for (auto const& c : kCases) {
        SCOPED_TRACE(testing::Message() << "loaded " << c.loaded << " canChange " << c.canChange << " rotates " << c.rotates
                                        << " gallery " << c.galleryShown << " asked " << int(c.asked));
        // A new root for each row, so the orientation it remembers cannot come from the row
        // before. The gallery is still added to the delegate's own root, because the new one asks
        // the delegate what is shown.
        auto root = app::RootViewController::create(*delegate);
        controller->canChange = c.canChange;
        camera->rotates = c.rotates;
        if (c.galleryShown)
            delegate->root()->view()->addSubview(gallery->view());
        else
            gallery->view()->removeFromSuperview();
        // The fixture's delegate has already launched, so the rows with loaded false ask a
        // separate one on which launch was never run.
        bool answer = c.loaded ? root->shouldAutorotateToInterfaceOrientation(c.asked) : [&] {
            // Before the launch ends: a delegate that has not launched.
            app::CameraAppDelegate fresh(parts());
            return app::RootViewController::create(fresh)->shouldAutorotateToInterfaceOrientation(c.asked);
        }();
        EXPECT_EQ(answer, c.allowed);
        if (c.loaded) {
            // The asked orientation is remembered even when the answer is no: the row that refuses
            // LandscapeLeft still expects it here.
            EXPECT_EQ(root->realOrientation(), int(c.asked));
        }
    }
    EXPECT_EQ(delegate->root()->supportedInterfaceOrientations(), 30);
    EXPECT_TRUE(delegate->root()->shouldAutorotate());
}

TEST_F(LaunchTest, DeviceOrientationTrackingIgnoresFaceUpAndRepeats)
{
    launch();
    advance(0.02);
    EXPECT_EQ(delegate->root()->lastOrientation(), 1);
    log.clear();
    auto& device = ui::DeviceOrientation::current();
    // passedOn tells whether the step must reach the camera. The third and fourth steps belong
    // together: FaceDown must not overwrite the remembered LandscapeLeft, or the same
    // LandscapeLeft after it would count as a change.
    const struct {
        ui::Orientation to;
        bool passedOn;
    } kSteps[] = {
        { ui::Orientation::FaceUp, false },
        { ui::Orientation::LandscapeLeft, true },
        { ui::Orientation::FaceDown, false },
        { ui::Orientation::LandscapeLeft, false },
        { ui::Orientation::Portrait, true },
        { ui::Orientation::Unknown, false },
    };
    for (auto const& step : kSteps) {
        // Cleared at each step, so the count below is that of this step alone and not a running
        // total.
        log.clear();
        device.setOrientation(step.to);
        EXPECT_EQ(log.count("camera.rotateControls"), step.passedOn ? 1 : 0) << int(step.to);
    }
}

TEST_F(LaunchTest, RotationFansOutInOrder)
{
    FakeSharer facebook(log, "facebook", false, false), dropbox(log, "dropbox", false, false),
        youtube(log, "youtube", false, false), flickr(log, "flickr", false, false), picasa(log, "picasa", false, false);
    FakeTwitter twitter(log);
    // Filled by position, so the order must match the fields of the struct. Twitter is last here
    // yet is told first among the sharers, so the expected order below is that of the fan-out and
    // not of this list.
    sharers = { &facebook, &dropbox, &youtube, &flickr, &picasa, &twitter };
    launch();
    delegate->initStudioView();
    log.clear();
    // The number in the log is the orientation being turned to, 3 for LandscapeLeft.
    delegate->root()->willRotateToInterfaceOrientation(ui::Orientation::LandscapeLeft, 0.3);
    EXPECT_EQ(log.names(),
        (std::vector<std::string> { "camera.rotationWillStart 3", "gallery.rotationWillStart 3", "twitter.willRotate 3",
            "facebook.willRotate 3", "dropbox.willRotate 3", "youtube.willRotate 3", "flickr.willRotate 3",
            "picasa.willRotate 3" }));
    log.clear();
    // Here the number is the orientation being left, 1 for Portrait. The controller is told first
    // at the end of a turn, though it gets no call at the start.
    delegate->root()->didRotateFromInterfaceOrientation(ui::Orientation::Portrait);
    EXPECT_EQ(log.names(),
        (std::vector<std::string> { "controller.rotationDidEnd 1", "camera.rotationDidEnd 1", "gallery.rotationDidEnd 1",
            "twitter.didRotate", "facebook.didRotate", "dropbox.didRotate", "youtube.didRotate", "flickr.didRotate",
            "picasa.didRotate" }));
    // Sharers not made yet and a gallery not built receive nothing.
    sharers = {};
    log.clear();
    // The sharers were emptied after the launch and their lines are gone, so the delegate looks
    // them up at each rotation instead of keeping those it saw at launch.
    delegate->root()->didRotateFromInterfaceOrientation(ui::Orientation::Portrait);
    EXPECT_EQ(log.names(),
        (std::vector<std::string> { "controller.rotationDidEnd 1", "camera.rotationDidEnd 1", "gallery.rotationDidEnd 1" }));
}

TEST_F(LaunchTest, ForceRotateAsksAgain)
{
    cameraRotates = true;
    launch();
    advance(0.1);
    auto& device = ui::DeviceOrientation::current();
    // The camera screen turns with the interface: a landscape device turns the root.
    controller->canChange = false;
    device.setOrientation(ui::Orientation::LandscapeLeft);
    // The device has turned, but the controller forbids the change, so the interface stays behind
    // in portrait.
    EXPECT_EQ(delegate->root()->interfaceOrientation(), ui::Orientation::Portrait);
    controller->canChange = true;
    // No new device event arrives after the change is allowed again. The root has to ask once more
    // with the orientation the device already has, which turns Portrait into LandscapeLeft.
    delegate->root()->forceRotate();
    EXPECT_EQ(delegate->root()->interfaceOrientation(), ui::Orientation::LandscapeLeft);
}
