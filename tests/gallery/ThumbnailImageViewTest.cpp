// One thumbnail over the fixture library's records: what it shows for each kind of shot, the
// small-preview fit, its animations on the virtual clock with the two counters, and its touches.
#include "gallery/ThumbnailImageView.h"

#include <gtest/gtest.h>

#include "gallery/AlbumContentsTableViewCellPortrait.h"
#include "gallery/StudioTableView.h"
#include "gallery/StudioTableViewController.h"
#include "platform/graphics/Image.h"
#include "platform/ui/ActivityIndicatorView.h"
#include "platform/ui/Label.h"
#include "tests/gallery/GalleryFixture.h"

namespace {

using core::persistence::DBImage;
using ::gallery::ThumbnailImageView;
using geometry::Rect;

// Returns the shared pointer itself, so the checks below compare picture identity, not pixels.
// They rely on one name giving the same object each time.
std::shared_ptr<graphics::Image> bundle(char const* name) { return ui::ImageRef::named(name).image(); }

class ThumbnailTest : public testing_support::gallery::GalleryTest {
protected:
    // Gives the view its column, spinner and record but stops short of updateImage(), so a test
    // can still change the record, the setting or the selection before the view draws its state.
    std::shared_ptr<ThumbnailImageView> thumbnail(int pk, int column = 0)
    {
        auto view = ThumbnailImageView::create(ThumbnailImageView::getFrameForImage(column));
        view->setCol(column);
        view->addSpinner();
        held = record(pk);
        view->setDbImage(held);
        return view;
    }
    // The record last passed to the view. Tests change it in place and the view sees that without
    // another setDbImage(). A second thumbnail() call replaces it, so from then on it belongs to
    // the newer view.
    std::shared_ptr<DBImage> held;
};

TEST_F(ThumbnailTest, SubviewsBackToFront)
{
    auto view = thumbnail(1, 2);
    // Columns repeat every 79 points, 75 of picture and 4 of gap: 4 + 2 * 79 = 162.
    EXPECT_EQ(view->frame(), (Rect { 162, 4, 75, 75 }));
    auto const& subs = view->subviews();
    ASSERT_EQ(subs.size(), 7u);
    // Subview order is drawing order: the border has to lie over the picture and the video strip,
    // the saved corner over the border, and the spinner over everything.
    EXPECT_EQ(subs[0].get(), view->backgroundView());
    EXPECT_EQ(subs[1].get(), view->imageView());
    EXPECT_EQ(subs[2].get(), view->videoView());
    EXPECT_EQ(subs[3].get(), view->hdrImageView());
    EXPECT_EQ(subs[4].get(), view->borderImageView());
    EXPECT_EQ(subs[5].get(), view->cornerImageView());
    EXPECT_EQ(subs[6].get(), view->spinner());
    // The strip ends at the bottom edge: 58 + 17 = 75.
    EXPECT_EQ(view->videoView()->frame(), (Rect { 0, 58, 75, 17 }));
    EXPECT_EQ(view->spinner()->frame(), (Rect { 18, 18, 37, 37 }));
    // The badges sit in their corners at their own sizes.
    auto hdr = view->hdrImageView()->frame();
    EXPECT_EQ(hdr.x(), 0);
    EXPECT_EQ(hdr.maxY(), 75);
    auto corner = view->cornerImageView()->frame();
    EXPECT_EQ(corner.maxX(), 75);
    EXPECT_EQ(corner.y(), 0);
    // updateImage() has not run yet, so this is the label's starting text.
    EXPECT_EQ(view->videoLabel()->text(), "0:00");
}

// One row of the table: the fields down to duration set up the shot and the screen, the rest is
// what the view must show after updateImage().
struct StateCase {
    char const* what;
    int pk;
    bool markSaved;
    bool popupOpen;
    float duration; // replaces the record's when not negative
    double pictureAlpha;
    char const* border;
    double borderAlpha;
    bool hdrShown, savedShown, videoShown;
    // Compared only when videoShown is true; otherwise the label's text is left unchecked.
    char const* videoText;
};

TEST_F(ThumbnailTest, StateTable)
{
    // Shot 11 is saved, yet its badge needs markSaved on and no popup open on it. The trash hides
    // the HDR badge. Video times drop the fraction: 75 s reads 1:15 and 600.9 s reads 10:00. At
    // 0.005 s the strip goes away but the saved badge stays.
    StateCase const cases[] = {
        { "plain photograph", 1, true, false, -1, 1, "GrayBorder.png", 0.75, false, false, false, "" },
        { "HDR result", 7, true, false, -1, 1, "GrayBorder.png", 0.75, true, false, false, "" },
        { "trashed HDR result", 14, true, false, -1, 0.4, "StuTrash.png", 1, false, false, false, "" },
        { "saved, markSaved on", 11, true, false, -1, 1, "GrayBorder.png", 0.75, false, true, false, "" },
        { "saved, markSaved off", 11, false, false, -1, 1, "GrayBorder.png", 0.75, false, false, false, "" },
        { "saved, popup open on it", 11, true, true, -1, 1, "GrayBorder.png", 0.75, false, false, false, "" },
        { "video of 75 s", 3, true, false, -1, 1, "GrayBorder.png", 0.75, false, true, true, "1:15" },
        { "video of 0.005 s is a photograph", 3, true, false, 0.005f, 1, "GrayBorder.png", 0.75, false, true, false, "" },
        { "video of 600.9 s", 3, true, false, 600.9f, 1, "GrayBorder.png", 0.75, false, true, true, "10:00" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.what);
        x->setSetting(c.markSaved, "markSaved");
        auto view = thumbnail(c.pk);
        // Set after the view has its record and before updateImage(), which is where the duration
        // is turned into the strip and its text.
        if (c.duration >= 0)
            held->setImgVideoDuration(c.duration);
        // The popup counts as open on a shot when the screen's selected key equals the shot's; -1
        // matches none of them.
        screen->selected = c.popupOpen ? c.pk : -1;
        view->updateImage();
        EXPECT_DOUBLE_EQ(view->imageView()->alpha(), c.pictureAlpha);
        EXPECT_EQ(view->borderImageView()->image().image(), bundle(c.border));
        // Without this, a picture absent from the bundle would pass the check above as null equal
        // to null.
        EXPECT_NE(view->borderImageView()->image().image(), nullptr);
        EXPECT_DOUBLE_EQ(view->borderImageView()->alpha(), c.borderAlpha);
        EXPECT_EQ(!view->hdrImageView()->isHidden(), c.hdrShown);
        EXPECT_EQ(!view->cornerImageView()->isHidden(), c.savedShown);
        EXPECT_EQ(!view->videoView()->isHidden(), c.videoShown);
        if (c.videoShown) {
            EXPECT_EQ(view->videoLabel()->text(), c.videoText);
        }
        // The picture is the shot's own square (or its small preview), never the spacer.
        EXPECT_TRUE(view->imageView()->image());
        EXPECT_NE(view->imageView()->image().image(), bundle("SpacerGrey.png"));
        // Undoes the override, so that a later row on the same shot does not inherit 0.005 or
        // 600.9 s.
        held->setImgVideoDuration(library->shot(c.pk).video ? 75 : 0);
    }
}

TEST_F(ThumbnailTest, SelectedShotsShowTheSelectedBorder)
{
    auto view = thumbnail(1);
    // Selection is kept on the record, so a plain updateImage() has to bring the border back
    // without any animation.
    held->setSelected(true);
    view->updateImage();
    EXPECT_EQ(view->borderImageView()->image().image(), bundle("StuThumbnailSelected.png"));
    EXPECT_DOUBLE_EQ(view->borderImageView()->alpha(), 1);
    EXPECT_TRUE(view->borderImageView()->image().isStretchable());
}

TEST_F(ThumbnailTest, SmallPreviewFits)
{
    // The longer side fills 75 and the other is cut to whole points: 75 * 3/4 = 56.25 gives 56.
    // The margin is cut too, so 9 points lie before the picture and 10 after it.
    EXPECT_EQ(ThumbnailImageView::smallPreviewFrame(3.0 / 4.0), (Rect { 9, 0, 56, 75 }));
    EXPECT_EQ(ThumbnailImageView::smallPreviewFrame(4.0 / 3.0), (Rect { 0, 9, 75, 56 }));
    EXPECT_EQ(ThumbnailImageView::smallPreviewFrame(1.0), (Rect { 0, 0, 75, 75 }));

    // Through the real small previews of a 3 x 4 and a 4 x 3 shot, with the popup open on them.
    for (auto [pk, expected] : { std::pair { 1, Rect { 9, 0, 56, 75 } }, std::pair { 2, Rect { 0, 9, 75, 56 } } }) {
        auto view = thumbnail(pk);
        screen->selected = pk;
        view->updateImage();
        EXPECT_EQ(view->imageView()->frame(), expected) << pk;
        // Closing the popup must also undo the fitted frame, or the square picture would be
        // squeezed into the preview's shape.
        screen->selected = -1;
        view->updateImage();
        EXPECT_EQ(view->imageView()->frame(), (Rect { 0, 0, 75, 75 })) << pk;
    }
}

TEST_F(ThumbnailTest, AShotWithoutPicturesShowsTheGreySpacer)
{
    auto view = thumbnail(1);
    // Each place a picture could come from is emptied in turn: the square cache in memory, the
    // cache folders on disk, then the original file. One left behind could still supply a picture
    // instead of the spacer.
    x->clearSquareImageCache();
    std::filesystem::remove_all(foundation::joinPath(x->getImagesFolder(), "../Library/Caches"));
    std::filesystem::remove_all(foundation::AppPaths::shared().cachesDirectory());
    std::filesystem::remove(x->getPathToOriginalImageWithDBImage(*held));
    view->updateImage();
    EXPECT_EQ(view->imageView()->image().image(), bundle("SpacerGrey.png"));
    ThumbnailImageView::create()->updateImage(); // without a record nothing happens
}

TEST_F(ThumbnailTest, SelectAndDeselectFadeTheBorder)
{
    auto view = thumbnail(1);
    view->updateImage();
    view->selectImageAnim();
    EXPECT_EQ(view->borderImageView()->image().image(), bundle("StuThumbnailSelected.png"));
    mainLoop.advance(0.15);
    EXPECT_DOUBLE_EQ(view->borderImageView()->alpha(), 1);
    view->deselectImageAnim();
    // The selected border stays up while it fades out; the grey one replaces it only at the end,
    // which the check after 0.16 s sees.
    EXPECT_EQ(view->borderImageView()->image().image(), bundle("StuThumbnailSelected.png"));
    mainLoop.advance(0.16);
    EXPECT_EQ(view->borderImageView()->image().image(), bundle("GrayBorder.png"));
    EXPECT_DOUBLE_EQ(view->borderImageView()->alpha(), 0.75);

    // A trashed shot takes neither.
    auto trashed = thumbnail(13);
    // The trash border has to be in place first, since the check is that selecting leaves it
    // alone.
    trashed->updateImage();
    trashed->selectImageAnim();
    EXPECT_EQ(trashed->borderImageView()->image().image(), bundle("StuTrash.png"));
}

TEST_F(ThumbnailTest, DeleteWithTheTrashOnDimsInPlace)
{
    auto view = thumbnail(1);
    view->updateImage();
    view->deleteImageAnim(); // not marked: nothing
    // The counter is static and shared by all thumbnails, so it has to be back at 0 whenever a
    // test ends.
    EXPECT_EQ(::gallery::StudioTableViewController::runningDeleteAnimations, 0);
    held->setImgDeleted(1);
    view->deleteImageAnim();
    // Counted as soon as the animation starts, before the clock moves.
    EXPECT_EQ(::gallery::StudioTableViewController::runningDeleteAnimations, 1);
    // The border changes at the midpoint, 0.3 s in. The second half is over by 0.61 s, when the
    // counter drops.
    mainLoop.advance(0.3);
    EXPECT_EQ(view->borderImageView()->image().image(), bundle("StuTrash.png"));
    mainLoop.advance(0.31);
    EXPECT_EQ(::gallery::StudioTableViewController::runningDeleteAnimations, 0);
    EXPECT_DOUBLE_EQ(view->imageView()->alpha(), 0.4);
    EXPECT_DOUBLE_EQ(view->borderImageView()->alpha(), 1);
    // The animation must leave no scale or offset behind, because the same view stays in the grid.
    EXPECT_EQ(view->transform(), geometry::AffineTransform::identity());
    // With the trash on, deleting only marks the shot: its record and its original file both
    // remain.
    EXPECT_NE(record(1), nullptr);
    EXPECT_TRUE(std::filesystem::exists(x->getPathToOriginalImageWithDBImage(*held)));
}

TEST_F(ThumbnailTest, UndeleteComesBack)
{
    auto view = thumbnail(13);
    view->updateImage();
    view->undeleteImageAnim(); // still in the trash: nothing
    EXPECT_DOUBLE_EQ(view->imageView()->alpha(), 0.4);
    held->setImgDeleted(0);
    view->undeleteImageAnim();
    // Mirrors the delete: the grey border is back at the midpoint, and full opacity is reached by
    // 0.61 s.
    mainLoop.advance(0.3);
    EXPECT_EQ(view->borderImageView()->image().image(), bundle("GrayBorder.png"));
    mainLoop.advance(0.31);
    EXPECT_DOUBLE_EQ(view->imageView()->alpha(), 1);
    EXPECT_DOUBLE_EQ(view->borderImageView()->alpha(), 0.75);
    EXPECT_EQ(view->transform(), geometry::AffineTransform::identity());
}

TEST_F(ThumbnailTest, TwoFolderMovesReloadTheGridOnceAfterTheSecond)
{
    auto controller = ::gallery::StudioTableViewController::create();
    auto table = ::gallery::StudioTableView::create({ 0, 0, 320, 396 });
    controller->setView(table);
    controller->setTblView(table.get());
    table->setDataSource(controller.get());
    table->setTableDelegate(controller.get());
    auto cell = ::gallery::AlbumContentsTableViewCellPortrait::create();
    // Has to come before photo() is used, as the thumbnails are set up here.
    cell->awakeFromNib();
    cell->setSelectionDelegate(controller.get());
    auto a = record(1), b = record(2);
    cell->photo(0).setDbImage(a);
    cell->photo(1).setDbImage(b);
    cell->photo(0).updateImage();
    cell->photo(1).updateImage();
    mainLoop.advance(2); // the grid's first scroll to the newest row is over
    // Taken after the grid has settled, so that only reloads caused by the folder moves are
    // counted.
    auto reloads = table->reloadCountForTesting();
    cell->photo(0).changeFolderAnim();
    mainLoop.advance(0.2);
    cell->photo(1).changeFolderAnim();
    EXPECT_EQ(::gallery::StudioTableViewController::runningFolderAnimations, 2);
    // The first move lasts 0.3 + 0.75 = 1.05 s. The clock already stands at 0.2, so this step ends
    // the first while the second, started 0.2 s later, is still running.
    mainLoop.advance(0.3 + 0.75 - 0.2);
    EXPECT_EQ(::gallery::StudioTableViewController::runningFolderAnimations, 1);
    // No reload yet: it would rebuild the grid under the thumbnail that is still moving.
    EXPECT_EQ(table->reloadCountForTesting(), reloads);
    // The picture has slid up by a whole row, 75 + 4 points, and so out of its slot.
    EXPECT_EQ(cell->photo(0).imageView()->frame().y(), -79);
    // Brings the second move to its own 1.05 s. The counter reaches 0 and the grid reloads once
    // for both.
    mainLoop.advance(0.2);
    EXPECT_EQ(::gallery::StudioTableViewController::runningFolderAnimations, 0);
    EXPECT_EQ(table->reloadCountForTesting(), reloads + 1);
    EXPECT_TRUE(controller->images().has_value());
}

TEST_F(ThumbnailTest, TouchesReachTheCellOnlyForReadyShots)
{
    auto controller = ::gallery::StudioTableViewController::create();
    auto cell = ::gallery::AlbumContentsTableViewCellPortrait::create();
    cell->awakeFromNib();
    cell->setSelectionDelegate(controller.get());
    cell->setRowNumber(5);
    cell->setFrame({ 0, 0, 320, 79 });
    // Taps are sent through the window, so the cell must be in it to receive them.
    screens->m_window->addSubview(cell);
    auto ready = record(1), waiting = record(16);
    cell->photo(1).setDbImage(ready);
    cell->photo(1).updateImage();
    cell->photo(2).setDbImage(waiting);
    // Puts the spacer in by hand and skips updateImage(), which makes this a shot whose picture
    // has not arrived.
    cell->photo(2).imageView()->setImage(ui::ImageRef::named("SpacerGrey.png"));

    // 40 points into column 1, whose picture spans x = 83 to 158.
    screens->m_window->tap({ 79 + 40, 40 });
    ASSERT_EQ(screen->presses.size(), 1u);
    EXPECT_EQ(screen->presses[0].column, 1);
    EXPECT_EQ(screen->presses[0].row, 5);
    EXPECT_EQ(screen->presses[0].pk, 1);
    EXPECT_EQ(controller->selectedThumbnailImageView(), &cell->photo(1));
    EXPECT_EQ(screen->hides, 0);

    // The spacer counts as not ready: no press is recorded, and the open selection is closed
    // instead.
    screens->m_window->tap({ 158 + 40, 40 });
    EXPECT_EQ(screen->presses.size(), 1u);
    EXPECT_EQ(screen->hides, 1);
    // An empty slot: only the selection closes.
    cell->photo(3).setDbImage(ready);
    // This slot has a good record but no picture, so it is the picture that decides whether a
    // touch becomes a press.
    cell->photo(3).imageView()->setImage(nullptr);
    screens->m_window->tap({ 237 + 40, 40 });
    EXPECT_EQ(screen->presses.size(), 1u);
    EXPECT_EQ(screen->hides, 2);
}

} // namespace
