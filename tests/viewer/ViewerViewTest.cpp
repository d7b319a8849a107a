// The viewer screen: which shots it loads, how its three pages are assigned, how it follows
// offsets and real swipes, its label, and its sides of the hand-overs with the gallery and the
// camera, as call logs against recording stand-ins on the virtual clock.
#include "viewer/ViewerView.h"

#include <gtest/gtest.h>

#include "kit/PFTintedButton.h"
#include "platform/foundation/LocalizedStrings.h"
#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/Toolbar.h"
#include "tests/viewer/ViewerFixture.h"

namespace {

using core::persistence::DBImage;
using geometry::Point;
using geometry::Rect;
using testing_support::viewer::ViewerTest;
using ::viewer::ViewerImageScrollView;
using ::viewer::ViewerView;

// Checks the viewer as a whole: the list it loads, the three reused pages, scrolling, label,
// toolbars, rotation and the way out to the gallery or the camera. A test sets the folder first,
// by a setting or by gathering shots with folderOf, then opens the viewer on a key and inspects
// it. The arithmetic rests on two rules: a slot is the page width plus 20 points, and shot i sits
// on page i % 3. Calls to the neighbouring screens land in a shared log, which is cleared just
// before the action under test. Animations and delayed steps move only when the virtual clock is
// advanced.
constexpr int kNoShot = ViewerImageScrollView::kNoShot;

TEST_F(ViewerTest, TheListHoldsTheReadyShotsOfTheFolderOldestFirstTrashIncluded)
{
    // Folder 0 stands for the whole library, and folder 4 has no ready shot, so its list is empty
    // and its content width 0.
    for (int folder : { 0, 1, 2, 4 }) {
        SCOPED_TRACE(folder);
        x->setSetting(folder, "currentFolder");
        auto& v = open(1);
        std::vector<int> expected;
        // The expected keys keep the library's own order and are compared as a sequence, so a
        // wrong order fails as surely as a missing shot. Trashed shots are not filtered out.
        for (auto const& s : library->shots())
            if (s.ready() && (folder == 0 || s.folder == folder))
                expected.push_back(s.pk);
        std::vector<int> got;
        for (auto const& image : v.images())
            got.push_back(image->pk());
        EXPECT_EQ(got, expected);
        // Each shot takes a slot of 340 points, the page of 320 and the gap of 20.
        EXPECT_EQ(v.pagingScrollView().contentSize().width, 340.0 * double(expected.size()));
        EXPECT_EQ(v.isTrashFilled(), folder <= 1);
    }
}

TEST_F(ViewerTest, PagesAreAssignedBySlotAroundTheVisibleShot)
{
    struct Case {
        int count, visible;
    } const cases[] = { { 0, 0 }, { 1, 0 }, { 2, 0 }, { 2, 1 }, { 5, 0 }, { 5, 2 }, { 5, 4 } };
    for (auto const& c : cases) {
        SCOPED_TRACE(testing::Message() << c.count << " shots, visible " << c.visible);
        picked.clear();
        folderOf(c.count, plainPhoto);
        // An empty folder has no shot to open on, so some key has to be given; the viewer must
        // cope with one that is not in its list.
        int pk = c.count ? picked[std::size_t(c.visible)].pk : 1;
        auto& v = open(pk);
        EXPECT_EQ(v.visibleImageIndex(), c.visible);
        std::array<int, 3> want { kNoShot, kNoShot, kNoShot };
        // The visible shot and its neighbours, cut at both ends of the list. For 5 shots with 2
        // visible, the indices 1, 2 and 3 go to slots 1, 2 and 0. With no shots the upper bound is
        // -1 and the loop does not run.
        for (int i = std::max(c.visible - 1, 0); i <= std::min(c.visible + 1, c.count - 1); ++i)
            want[std::size_t(i % 3)] = i;
        for (int k = 0; k < 3; ++k) {
            auto& page = v.page(k);
            EXPECT_EQ(page.index(), want[std::size_t(k)]) << "slot " << k;
            if (want[std::size_t(k)] == kNoShot) {
                // A page without a shot is collapsed to an empty frame, so it cannot cover a used
                // one with an old position.
                EXPECT_EQ(page.frame(), Rect {});
                continue;
            }
            int i = want[std::size_t(k)];
            // Half of the 20-point gap lies before the page: shot 2 starts at 340 * 2 + 10 = 690.
            EXPECT_EQ(page.frame(), (Rect { 340.0 * i + 10, 0, 320, 480 }));
            ASSERT_NE(page.imageView(), nullptr);
        }
        EXPECT_EQ(v.getVisibleScrollView() ? v.getVisibleScrollView()->index() : kNoShot, c.count ? c.visible : kNoShot);
        EXPECT_EQ(v.pagingScrollView().contentOffset().x, c.count ? 340.0 * c.visible : 0);
        // The count is the first index past the end, and asking for its name must give nothing
        // instead of reading outside the list.
        EXPECT_EQ(v.imageNameAtIndex(unsigned(c.count)), std::nullopt);
        viewer->backToStudioAction();
    }
}

TEST_F(ViewerTest, APageOnItsIndexIsKeptAndZoomedBackUnlessVisible)
{
    folderOf(5, plainPhoto);
    auto& v = open(picked[2].pk);
    // Shots 1, 2 and 3 are loaded around shot 2, and shot 3 sits on page 3 % 3 = 0. The references
    // follow the pages, not the places on screen, so left ends up holding the rightmost shot.
    auto &left = v.page(1), &middle = v.page(2), &right = v.page(0);
    ASSERT_EQ(left.index(), 1);
    ASSERT_EQ(middle.index(), 2);
    ASSERT_EQ(right.index(), 3);
    auto* middleImage = middle.imageView();
    auto* rightImage = right.imageView();
    middle.setZoomScale(middle.minScale());
    right.setZoomScale(right.minScale());
    double zoomed = right.zoomScale();
    // The rest needs a zoom that differs from the default. A filled photograph has one, as its
    // minimum is the smaller, fitted scale.
    ASSERT_NE(zoomed, right.defaultZoom());

    v.setVisibleImageIndex(3);
    // Around shot 3 the wanted indices are 2, 3 and 4. Pages 2 and 0 already hold 2 and 3 and keep
    // their pictures, and 4 % 3 = 1 sends shot 4 to the page that held shot 1.
    v.updateImages(false);
    EXPECT_EQ(middle.imageView(), middleImage) << "not refilled";
    EXPECT_EQ(middle.zoomScale(), middle.defaultZoom()) << "the neighbour is zoomed back";
    EXPECT_EQ(right.imageView(), rightImage);
    EXPECT_EQ(right.zoomScale(), zoomed) << "the visible page keeps its zoom";
    EXPECT_EQ(left.index(), 4) << "refilled";
    EXPECT_EQ(left.frame().x(), 340.0 * 4 + 10);

    v.updateImages(true);
    // The picture view is a different object after a forced refill even though the index is the
    // same, and the user's zoom goes with the old one.
    EXPECT_NE(right.imageView(), rightImage) << "force refills all";
    EXPECT_EQ(right.zoomScale(), right.defaultZoom());
}

TEST_F(ViewerTest, TilePagesWaitsForNineTenthsOfASlotAndMovesOnePerEvent)
{
    folderOf(5, plainPhoto);
    auto& v = open(picked[2].pk);
    auto& paging = v.pagingScrollView();
    // Each step starts from the index the previous one left. Two conditions show: the offset must
    // be more than 0.9 of a slot away, and its whole part must name another slot. From 2, an
    // offset of 2.95 still has whole part 2, so nothing happens; from 3, 2.2 is only 0.8 away,
    // while 2.05 is 0.95 away and turns back.
    struct Step {
        double slots;
        int visible;
    } const steps[] = {
        { 2.5, 2 },
        { 2.95, 2 }, // far enough, but still on the same slot
        { 3.0, 3 },  // the change, once
        { 2.2, 3 },
        { 2.05, 2 }, // back: only past 0.9 of a slot
        { 1.15, 2 },
        { 1.05, 1 },
        { 0.15, 1 },
        { 0.05, 0 },
        { -0.3, 0 },
    };
    for (auto const& s : steps) {
        paging.setContentOffset({ s.slots * 340, 0 });
        EXPECT_EQ(v.visibleImageIndex(), s.visible) << s.slots;
    }

    // An animated scroll across four slots: one step of the index per event, to the end.
    paging.setContentOffset({ 0, 0 });
    // Index and pages are set outright, because the jump back to offset 0 may leave the index
    // behind: it moves by one per event.
    v.setVisibleImageIndex(0);
    v.updateImages(true);
    paging.setContentOffset({ 4 * 340, 0 }, true);
    int last = v.visibleImageIndex(), changes = 0;
    // Twenty frames of 1 / 60 come to a third of a second, enough for the animation to reach its
    // end. Looking after each frame catches a step of two.
    for (int i = 0; i < 20; ++i) {
        mainLoop.advance(1.0 / 60);
        EXPECT_LE(std::abs(v.visibleImageIndex() - last), 1);
        changes += v.visibleImageIndex() != last;
        last = v.visibleImageIndex();
    }
    EXPECT_EQ(v.visibleImageIndex(), 4);
    // Four changes over four slots, each at most one step, also rule out going back and forth on
    // the way.
    EXPECT_EQ(changes, 4);
    EXPECT_EQ(v.getVisibleScrollView()->index(), 4);

    // Nothing during a rotation.
    v.rotationWillStart(1);
    // Offsets set while the layout is turning do not speak of the user's place, so the index must
    // hold still until rotationDidEnd.
    paging.setContentOffset({ 340, 0 });
    EXPECT_EQ(v.visibleImageIndex(), 4);
    v.rotationDidEnd(1);
    EXPECT_FALSE(v.isRotating());
}

TEST_F(ViewerTest, RealSwipesTurnThePagePastHalfOfIt)
{
    folderOf(3, plainPhoto);
    auto& v = open(picked[0].pk);
    auto& window = *screens->m_window;
    // The drags follow one another on the same viewer. Half of a 340-point slot is 170: 200 and
    // 180 points turn the page, while 120 and 140 fall back to where they were.
    struct Case {
        double by;
        int visible;
    } const cases[] = { { -200, 1 }, { -120, 1 }, { -180, 2 }, { 140, 2 }, { 200, 1 }, { 300, 0 } };
    for (auto const& c : cases) {
        window.drag({ 160, 240 }, { 160 + c.by, 240 }, 6);
        mainLoop.advance(0.5);
        EXPECT_EQ(v.visibleImageIndex(), c.visible) << c.by;
        // The scroll must rest exactly on a slot, not merely closer to it than to the next one.
        EXPECT_EQ(v.pagingScrollView().contentOffset().x, 340.0 * c.visible);
        EXPECT_TRUE(v.areToolbarsVisible()) << "a swipe is no tap";
    }
}

TEST_F(ViewerTest, TheLabelAndPreviousNext)
{
    // No ready shots.
    x->setSetting(4, "currentFolder");
    auto& v = open(1);
    EXPECT_EQ(v.viewerLabel().text(), "Empty");
    EXPECT_FALSE(v.prevButton()->isEnabled());
    EXPECT_FALSE(v.nextButton()->isEnabled());
    EXPECT_EQ(v.getVisibleScrollView(), nullptr);
    EXPECT_EQ(v.imageNameAtIndex(0), std::nullopt);
    for (int k = 0; k < 3; ++k)
        EXPECT_EQ(v.page(k).index(), kNoShot);
    // Scrolling an empty viewer must not make up an index or hand out a page.
    v.pagingScrollView().setContentOffset({ 500, 0 });
    EXPECT_EQ(v.getVisibleScrollView(), nullptr);
    v.backToStudioAction();

    // One shot: both buttons off.
    picked.clear();
    folderOf(1, plainPhoto);
    open(picked[0].pk);
    EXPECT_EQ(v.viewerLabel().text(), "1 of 1");
    EXPECT_FALSE(v.prevButton()->isEnabled());
    EXPECT_FALSE(v.nextButton()->isEnabled());
    EXPECT_EQ(v.pagingScrollView().contentSize().width, 340);
    v.backToStudioAction();

    // An unknown key shows the first shot.
    picked.clear();
    folderOf(4, plainPhoto);
    // The key belongs to no shot, so the lookup fails and index 0 is used.
    open(99999);
    EXPECT_EQ(v.visibleImageIndex(), 0);
    EXPECT_EQ(v.viewerLabel().text(), "1 of 4");
    EXPECT_FALSE(v.prevButton()->isEnabled());
    EXPECT_TRUE(v.nextButton()->isEnabled());

    // The list shrank while the editor had the screen: the kept index is brought inside.
    v.setVisibleImageIndex(3);
    // Shots 2 and 3 are moved to folder 1 behind the viewer's back. Two are left, and the kept
    // index 3 has to come down to 1, the last valid one.
    for (int i = 2; i < 4; ++i) {
        auto record = DBImage::findByPK(picked[std::size_t(i)].pk);
        record->setImgFolder(core::persistence::DBFolder::findByPK(1));
        record->save();
    }
    v.prepareToShow(false);
    v.updateSubviews();
    EXPECT_EQ(v.visibleImageIndex(), 1);
    EXPECT_EQ(v.viewerLabel().text(), "2 of 2");
    EXPECT_EQ(v.getVisibleScrollView()->index(), 1);

    // A translation whose placeholders do not match is not used.
    struct Case {
        char const* table;
        char const* shown;
    } const cases[] = { { "%d / %d", "2 / 2" }, { "%@ of %d", "2 of 2" }, { "%d", "2 of 2" }, { "%d of %d of %d", "2 of 2" } };
    for (auto const& c : cases) {
        foundation::LocalizedStrings::shared().setForTesting("ViewerLabel", c.table);
        v.updateViewerLabel();
        EXPECT_EQ(v.viewerLabel().text(), c.shown) << c.table;
    }
    // The string table is shared by the whole process, so the last odd text would otherwise leak
    // into later tests.
    foundation::LocalizedStrings::shared().setForTesting("ViewerLabel", "%d of %d");
}

TEST_F(ViewerTest, TheChromeAtCreationAndInEachOrientation)
{
    auto& v = open(1);
    EXPECT_EQ(v.topToolbar().alpha(), 0.6);
    EXPECT_EQ(v.bottomToolbar().alpha(), 0.6);
    EXPECT_EQ(v.topToolbar().frame(), (Rect { 0, 0, 320, 42 }));
    EXPECT_EQ(v.bottomToolbar().frame(), (Rect { 0, 438, 320, 42 }));
    // A button of 34 points stands 4 from the top of a bar of 42, which leaves the same 4 below
    // it.
    EXPECT_EQ(v.backButton()->frame(), (Rect { 5, 4, 50, 34 }));
    EXPECT_EQ(v.actionButton()->frame(), (Rect { 265, 4, 50, 34 }));
    EXPECT_EQ(v.infoButton()->frame(), (Rect { 210, 4, 50, 34 }));
    EXPECT_EQ(v.deleteButton()->frame(), (Rect { 250, 443, 65, 34 }));
    ASSERT_NE(v.openCameraButton(), nullptr);
    EXPECT_EQ(v.openCameraButton()->frame(), (Rect { 5, 443, 50, 34 }));
    EXPECT_EQ(v.playButton()->frame(), (Rect { 135, 422, 50, 75 }));
    EXPECT_EQ(v.prevButton()->frame(), (Rect { 80, 422, 50, 75 }));
    EXPECT_EQ(v.nextButton()->frame(), (Rect { 190, 422, 50, 75 }));
    EXPECT_EQ(v.viewerLabel().frame(), (Rect { 63, 0, 140, 40 }));
    EXPECT_EQ(v.backButton()->tag(), 1);
    // The scroll view is wider than the screen by the gap and starts 10 points to the left. Paging
    // moves by the view's own width, so one page turn covers 320 + 20, and the gap stays off
    // screen at rest.
    EXPECT_EQ(v.pagingScrollView().frame(), (Rect { -10, 0, 340, 480 }));
    EXPECT_FALSE(v.pagingScrollView().delaysContentTouches());
    EXPECT_TRUE(v.pagingScrollView().isPagingEnabled());

    turn(ui::Orientation::LandscapeLeft);
    int o = x->getOrientation();
    // Either side is accepted, as both give the same layout; the value is handed on to the
    // rotation calls unchanged.
    ASSERT_TRUE(o == 3 || o == 4);
    v.rotationWillStart(o);
    v.rotationDidEnd(o);
    EXPECT_EQ(v.frame(), (Rect { 0, 0, 480, 320 }));
    EXPECT_EQ(v.toolbarHeight(), 28);
    EXPECT_EQ(v.topToolbar().frame(), (Rect { 0, 0, 480, 28 }));
    EXPECT_EQ(v.bottomToolbar().frame(), (Rect { 0, 292, 480, 28 }));
    // 25 high: 2 from the top, round(320 - 14 - 12.5) from the bottom.
    EXPECT_EQ(v.backButton()->frame().y(), 2);
    EXPECT_EQ(v.backButton()->frame().height(), 25);
    EXPECT_EQ(v.deleteButton()->frame().y(), 294);
    EXPECT_EQ(v.deleteButton()->frame().height(), 25);
    // On its side a slot is 480 + 20 = 500 points, and page 0 again starts 10 points in.
    EXPECT_EQ(v.pagingScrollView().frame(), (Rect { -10, 0, 500, 320 }));
    EXPECT_EQ(v.page(0).frame(), (Rect { 10, 0, 480, 320 }));

    turn(ui::Orientation::Portrait);
    v.rotationWillStart(1);
    v.rotationDidEnd(1);
    // Turning back has to give the very frames of creation, so no rounding from the lower bars may
    // pile up.
    EXPECT_EQ(v.backButton()->frame(), (Rect { 5, 4, 50, 34 }));
    EXPECT_EQ(v.deleteButton()->frame(), (Rect { 250, 443, 65, 34 }));
}

TEST_F(ViewerTest, BackToTheGalleryInOrderWithTheChangesFlag)
{
    auto& v = open(1);
    v.page(0).setZoomScale(2);
    log.clear();
    v.backToStudioAction();
    EXPECT_TRUE(v.isHidden());
    EXPECT_EQ(v.superview(), nullptr);
    for (int k = 0; k < 3; ++k)
        EXPECT_EQ(v.page(k).imageView(), nullptr) << "pictures given up";
    // The whole log is compared, so an extra, missing or moved call fails. NO after readdAllViews
    // says that nothing changed and the gallery can keep its grid.
    EXPECT_EQ(log,
        (testing_support::viewer::Log { "disableSelectModeFast", "disableButtons hidden=NO", "updateFoldersButton",
            "fixToolbars inRoot=YES", "fixButtonsInToolbars", "readdAllViews NO", "enableButtons", "updateAddButton NO" }));
    EXPECT_EQ(studio->superview(), root->view().get());
    EXPECT_EQ(studio->frame(), v.frame());

    // Opened from the camera: the gallery fetches its grid when the user goes on to it.
    log.clear();
    open(1);
    v.prepareToOpeningAnimation();
    // Opening from the camera raises the changes flag, which the way back then passes on as
    // readdAllViews YES.
    EXPECT_TRUE(v.changesDone());
    EXPECT_EQ(log, (testing_support::viewer::Log { "setNeedsTableScrollToBottom YES" }));
    log.clear();
    v.backToStudioAction();
    EXPECT_NE(std::find(log.begin(), log.end(), "readdAllViews YES"), log.end());
    // prepareToShow clears it.
    open(1);
    EXPECT_FALSE(v.changesDone());

    // Ignored while the buttons are off (a viewer opened for trimming).
    open(1, true);
    EXPECT_FALSE(v.buttonsEnabled());
    EXPECT_FALSE(v.pagingScrollView().isScrollEnabled());
    log.clear();
    v.backToStudioAction();
    v.openCameraAction();
    EXPECT_TRUE(log.empty());
    EXPECT_FALSE(v.isHidden());
}

TEST_F(ViewerTest, ToTheCameraEmptiesTheTrashBehindTheOverlayThenShrinksInOrder)
{
    x->setSetting(1, "currentFolder");
    auto& v = open(1);
    ASSERT_TRUE(v.isTrashFilled());
    log.clear();
    double start = foundation::RunLoop::main().clock().now();
    v.openCameraAction();
    EXPECT_EQ(x->spinnerLabelForTesting()->text(), "Emptying the trash");
    // The spinner text is up but the trash is still there: deleting waits for a later turn of the
    // run loop, so that the overlay can be drawn first.
    EXPECT_GT(DBImage::countByCriteria("WHERE img_deleted>=1"), 0);
    mainLoop.advance(0.01);
    EXPECT_EQ(DBImage::countByCriteria("WHERE img_deleted>=1"), 0);
    // The test advanced the clock by 0.01 only, so the rest of the 0.8 seconds passes inside the
    // emptying itself. It keeps the overlay up long enough to be read.
    EXPECT_GE(foundation::RunLoop::main().clock().now() - start, 0.8);
    EXPECT_TRUE(log.empty());
    mainLoop.advance(0.3);
    ASSERT_EQ(log.size(), 1u);
    // The first five characters of an entry are a prefix that is left out of the comparison.
    EXPECT_EQ(log[0].substr(5), "camera readdAllViews");
    EXPECT_EQ(camera->superview(), root->view().get());
    // The last subview is drawn on top, so the camera has to be inserted below the viewer for the
    // shrinking to be seen.
    EXPECT_EQ(root->view()->subviews().back().get(), &v) << "the viewer shrinks in front";
    for (int k = 0; k < 3; ++k)
        EXPECT_EQ(v.page(k).imageView(), nullptr);
    mainLoop.advance(0.15);
    EXPECT_FALSE(v.isHidden()) << "still shrinking";
    // Together with the 0.15 before it this makes 0.31 seconds, just past the end of the
    // shrinking. The two last calls of the log have to wait for that end and come in the next
    // 0.02.
    mainLoop.advance(0.16);
    EXPECT_TRUE(v.isHidden());
    EXPECT_EQ(v.superview(), nullptr);
    EXPECT_EQ(v.frame(), (Rect { 5, 425, 50, 50 }));
    EXPECT_EQ(log.size(), 1u);
    mainLoop.advance(0.02);
    ASSERT_EQ(log.size(), 3u);
    EXPECT_EQ(log[1].substr(5), "controller readdAllViews");
    EXPECT_EQ(log[2].substr(5), "camera updateButtonVisibility");
    EXPECT_EQ(controller->view->superview(), screens->m_window.get());
    EXPECT_FALSE(root->view()->isHidden());

    // Without trash: at once, and the root view is hidden behind a camera that does not turn.
    x->setSetting(2, "currentFolder");
    // A camera that does not turn goes straight into the window, not into the root view, so the
    // root view can be hidden once the shrinking is over.
    camera->rotates = false;
    open(5);
    ASSERT_FALSE(v.isTrashFilled());
    log.clear();
    v.openCameraAction();
    // With no trash there is no overlay and no wait: the camera is called before openCameraAction
    // returns.
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(camera->superview(), screens->m_window.get());
    mainLoop.advance(0.35);
    EXPECT_TRUE(root->view()->isHidden());
}

TEST_F(ViewerTest, ARotationWhileHiddenOnlyPausesClosesAndHides)
{
    auto& v = open(1);
    v.backToStudioAction();
    // Copied after the viewer has closed, since the rotation has to leave the pages as closing
    // left them.
    auto frames = std::array { v.page(0).frame(), v.page(1).frame(), v.page(2).frame() };
    v.rotationWillStart(3);
    EXPECT_TRUE(v.isRotating());
    mainLoop.advance(0.4);
    for (int k = 0; k < 3; ++k) {
        EXPECT_FALSE(v.page(k).isHidden());
        EXPECT_EQ(v.page(k).frame(), frames[std::size_t(k)]);
    }
    v.rotationDidEnd(3);
    EXPECT_FALSE(v.isRotating());
    // The viewer keeps its upright frame although it was told of a turn; the state flag still has
    // to go on and off.
    EXPECT_EQ(v.frame(), (Rect { 0, 0, 320, 480 })) << "not laid out while hidden";
}

TEST_F(ViewerTest, ARotationOnScreenScalesThePagesAndHandsTheBadgesOver)
{
    x->setSetting(0, "currentFolder");
    // The last shot, an HDR one, visible.
    int hdrIndex = -1;
    auto& v = open(1);
    // The loop does not stop at the first match, so the index of the last HDR shot is kept; a
    // negative imgWB() is what marks one here.
    for (std::size_t i = 0; i < v.images().size(); ++i)
        if (v.images()[i]->imgWB() < 0)
            hdrIndex = int(i);
    ASSERT_GE(hdrIndex, 0);
    v.setVisibleImageWithPk(v.images()[std::size_t(hdrIndex)]->pk());
    v.updateSubviews();
    auto& badge = v.hdrImageView(hdrIndex % 3);
    ASSERT_FALSE(badge.isHidden());
    // The badge lies in the scrolled content: slot start, 10 points of gap, half of the 320-point
    // page, less half of its own width of 80.
    EXPECT_EQ(badge.frame(), (Rect { 340.0 * hdrIndex + 10 + 160 - 40, 50, 80, 37 }));
    turn(ui::Orientation::LandscapeLeft);
    int o = x->getOrientation();
    v.rotationWillStart(o);
    EXPECT_EQ(badge.alpha(), 0.01);
    // During the turn the visible page alone stays in view, so its neighbours cannot slide through
    // while their frames change.
    for (int k = 0; k < 3; ++k)
        EXPECT_EQ(v.page(k).isHidden(), &v.page(k) != v.getVisibleScrollView());
    mainLoop.advance(0.31);
    v.rotationDidEnd(o);
    EXPECT_EQ(badge.alpha(), 1);
    // The same sum with the slot of 500 and half of 480: the badge is placed anew for the side and
    // its opacity restored once the turn is over.
    EXPECT_EQ(badge.frame(), (Rect { 500.0 * hdrIndex + 10 + 240 - 40, 40, 80, 37 }));
    for (int k = 0; k < 3; ++k)
        EXPECT_FALSE(v.page(k).isHidden());
}

TEST_F(ViewerTest, TurningOnTheLastShotShiftsThePagesByHalfTheWidth)
{
    folderOf(3, plainPhoto);
    // Shot 2 is the last of three and has its pages moved left by 320 / 2 = 160 at the start of
    // the turn. Shot 1 is the counterpart, where they stay put.
    for (int visible : { 2, 1 }) {
        SCOPED_TRACE(visible);
        auto& v = open(picked[std::size_t(visible)].pk);
        std::array<Rect, 3> before { v.page(0).frame(), v.page(1).frame(), v.page(2).frame() };
        v.rotationWillStart(3);
        for (int k = 0; k < 3; ++k)
            EXPECT_EQ(v.page(k).frame().x(), before[std::size_t(k)].x() - (visible == 2 ? 160 : 0)) << k;
        // The pages take their scale for the side's screen inside the animation.
        auto* page = v.getVisibleScrollView();
        auto size = page->imageSize();
        // The fit for 480 x 320 is already in force before the clock moves, so the animation runs
        // towards the new scale.
        EXPECT_DOUBLE_EQ(page->minScale(), std::min(480.0 / size.width, 320.0 / size.height));
        mainLoop.advance(0.31);
        // The device itself was not turned, so the rotation is ended as upright, which leaves the
        // viewer consistent for the next round.
        v.rotationDidEnd(1);
        EXPECT_FALSE(v.isRotating());
        v.backToStudioAction();
    }
}

TEST_F(ViewerTest, PlaybackHooksSwapThePlayPictures)
{
    auto& v = open(1);
    // The hook is called directly, without a player. The viewer and its visible page each keep a
    // playing flag, and both have to change together, here and in pauseAllVideos.
    v.videoPlaybackStarted();
    EXPECT_TRUE(v.videoPlaying());
    EXPECT_TRUE(v.showVideoTime());
    EXPECT_FALSE(v.areToolbarsVisible());
    EXPECT_EQ(v.playButton()->imageForState(ui::ControlState::Normal), ui::ImageRef::named("StuPause.png"));
    EXPECT_TRUE(v.getVisibleScrollView()->videoPlaying());
    v.pauseAllVideos();
    EXPECT_FALSE(v.videoPlaying());
    EXPECT_FALSE(v.getVisibleScrollView()->videoPlaying());
    EXPECT_EQ(v.playButton()->imageForState(ui::ControlState::Normal), ui::ImageRef::named("StuPlay.png"));
}

} // namespace
