// The grid over the fixture library: what it lists per folder, its rows and cells over real
// reuse, the scroll to the newest row on the virtual clock, and the tidying after deletes with
// the trash off.
#include "gallery/StudioTableViewController.h"

#include <set>

#include <gtest/gtest.h>

#include "gallery/StudioTableView.h"
#include "platform/foundation/Files.h"
#include "platform/foundation/LocalizedStrings.h"
#include "platform/ui/ActivityIndicatorView.h"
#include "platform/ui/Label.h"
#include "tests/gallery/GalleryFixture.h"

namespace {

using core::persistence::DBImage;
using ::gallery::AlbumContentsTableViewCellPortrait;
using ::gallery::StudioTableViewController;
using geometry::Rect;

// Drives a grid controller and its table in the fixture's window against the fixture's image
// records and files. A test picks a folder through the settings, builds the grid, loads the
// records and reloads the table. The scroll to the newest row then runs on the virtual clock, so
// results that depend on it are read only after the clock has moved on. Until that scroll is over
// the table may be hidden or its cells unfilled. Further tests cover deletion with the trash off,
// the selection flags and the text of the count row.
class GridTest : public testing_support::gallery::GalleryTest {
protected:
    // Builds and wires the grid but loads nothing. The folder setting may change before or after
    // this call, because updateImagesFromDB is what picks up the folder. Orientation 1 is upright
    // with four shots a row, 3 is on the side with six.
    void makeGrid(int orientation = 1, Rect frame = { 0, 42, 320, 396 })
    {
        controller = StudioTableViewController::create();
        table = ::gallery::StudioTableView::create(frame);
        controller->setView(table);
        controller->setTblView(table.get());
        table->setEditing(false);
        table->setDataSource(controller.get());
        table->setTableDelegate(controller.get());
        table->setSeparatorStyle(ui::TableViewCellSeparatorStyle::None);
        table->setRowHeight(79);
        controller->setTableOrientation(orientation);
        screens->m_window->addSubview(table);
    }
    // Loads, reloads and lets the scroll to the newest row finish.
    void loadAndSettle()
    {
        controller->updateImagesFromDB();
        table->reloadData();
        // Two seconds cover both ways a scroll can end: about 0.3 s for a long list, and the wait
        // of one second when the bottom is already in view.
        mainLoop.advance(2);
        // A failed ASSERT returns from this helper only; the calling test goes on.
        ASSERT_FALSE(table->isHidden());
    }
    std::vector<int> listedKeys() const
    {
        std::vector<int> keys;
        // Dereferences the optional list, so a load or setImages must have come first.
        for (auto const& image : *controller->images())
            keys.push_back(image->pk());
        return keys;
    }
    static std::vector<int> keysOf(std::vector<testing_support::LibraryShot> const& shots)
    {
        std::vector<int> keys;
        for (auto const& s : shots)
            keys.push_back(s.pk);
        return keys;
    }
    // Gives null when the table has no cell for the row, as for one scrolled out of view, and when
    // the cell is of another class. Callers therefore check the result or use it as a filter.
    AlbumContentsTableViewCellPortrait* rowCell(int row) const
    {
        return dynamic_cast<AlbumContentsTableViewCellPortrait*>(table->cellForRowAtIndexPath({ 0, row }));
    }

    std::shared_ptr<StudioTableViewController> controller;
    std::shared_ptr<::gallery::StudioTableView> table;
};

TEST_F(GridTest, ListingPerFolder)
{
    makeGrid();
    struct Case {
        int folder;
        std::vector<int> expected;
    } const cases[] = {
        { 0, keysOf(library->listed(0)) }, { 1, keysOf(library->listed(1)) }, { 2, keysOf(library->listed(2)) },
        { 4, {} },  // a folder without shots
        { 99, {} }, // no such folder
        { -3, {} }, // a negative key names no folder
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.folder);
        // The same controller is reused for each case, so a list left over from the folder before
        // would show up as a wrong result.
        x->setSetting(c.folder, "currentFolder");
        controller->updateImagesFromDB();
        // A folder without shots still gives a list that is present but empty; an absent list
        // means that nothing has been loaded.
        ASSERT_TRUE(controller->images().has_value());
        EXPECT_EQ(listedKeys(), c.expected);
        for (auto const& image : *controller->images()) {
            EXPECT_NE(image->imgStatus(), 3);
            EXPECT_NE(image->imgStatus(), 4);
        }
    }
    // Every status but 3 and 4 appears in the all-folders list.
    x->setSetting(0, "currentFolder");
    controller->updateImagesFromDB();
    std::set<int> statuses;
    for (auto const& image : *controller->images())
        statuses.insert(image->imgStatus());
    EXPECT_EQ(statuses, (std::set<int> { 0, 1, 2, 5 }));
    // This number belongs to the fixture library and has to follow any change to its videos.
    EXPECT_EQ(controller->getVideosCount(), 12);
    EXPECT_EQ(controller->getPhotosCount() + controller->getVideosCount(), controller->numberOfImages());
    EXPECT_TRUE(controller->isTrashFilled());
}

TEST_F(GridTest, NineRecordsGiveFourFourOneUprightAndSixThreeOnTheSide)
{
    makeGrid();
    controller->updateImagesFromDB();
    // A copy, so that cutting it to nine leaves the controller's list alone until setImages. The
    // library must list at least nine, or resize would pad with null pointers.
    auto nine = *controller->images();
    nine.resize(9);
    controller->setImages(nine);
    controller->updateNumberOfRows();
    EXPECT_EQ(controller->numberOfRows(), 3);
    table->reloadData();
    mainLoop.advance(2);
    ASSERT_FALSE(table->isHidden());
    // Nine records at four a row make three rows, and the count row follows at index 3 with a
    // height of 60 instead of 79.
    EXPECT_EQ(table->numberOfRowsInSection(0), 4);
    EXPECT_EQ(table->rectForRowAtIndexPath({ 0, 3 }).height(), 60);
    auto* third = rowCell(2);
    ASSERT_NE(third, nullptr);
    // Row 2 starts at record 2 * 4 = 8, the ninth and last.
    EXPECT_EQ(third->photo(0).dbImage(), nine[8]);
    EXPECT_TRUE(third->photo(0).imageView()->image().isSet());
    // The cell has more slots than the four used upright, so the check runs through slot 7: spare
    // slots must be as empty as the unused ones of a short row.
    for (int k = 1; k < 8; ++k) {
        EXPECT_FALSE(third->photo(k).imageView()->image().isSet()) << k;
        EXPECT_TRUE(third->photo(k).borderImageView()->isHidden()) << k;
    }
    auto* count = table->cellForRowAtIndexPath({ 0, 3 });
    ASSERT_NE(count, nullptr);
    EXPECT_EQ(count->reuseIdentifier(), StudioTableViewController::kCountRowIdentifier);

    controller->setTableOrientation(3);
    controller->updateNumberOfRows();
    EXPECT_EQ(controller->numberOfRows(), 2);
    EXPECT_EQ(controller->getImagesInRow(), 6);
    table->reloadData();
    table->layoutIfNeeded();
    auto* second = rowCell(1);
    ASSERT_NE(second, nullptr);
    // At six a row the second row starts at record 6, so slots 0 to 2 hold records 6, 7 and 8 and
    // slot 3 stays empty.
    for (int k = 0; k < 3; ++k)
        EXPECT_EQ(second->photo(k).dbImage(), nine[std::size_t(6 + k)]);
    EXPECT_FALSE(second->photo(3).imageView()->image().isSet());
}

TEST_F(GridTest, EmptyListShowsOnlyTheCountRow)
{
    x->setSetting(4, "currentFolder");
    makeGrid();
    controller->updateImagesFromDB();
    table->reloadData();
    mainLoop.advance(1.0);
    EXPECT_FALSE(table->isHidden());
    // With no image rows the count row moves up to index 0.
    ASSERT_EQ(table->numberOfRowsInSection(0), 1);
    auto* count = table->cellForRowAtIndexPath({ 0, 0 });
    ASSERT_NE(count, nullptr);
    EXPECT_EQ(count->textLabel().text(), "Photos: 0, Videos: 0");
}

TEST_F(GridTest, NotReadyShotsSpinOverGreyWithoutBadges)
{
    makeGrid();
    loadAndSettle();
    // Loading leaves the table at its newest row. The row looked for must be in view and laid out
    // before rowCell can find it.
    table->scrollToRowAtIndexPath({ 0, 0 }, ui::TableViewScrollPosition::Top, false);
    table->layoutIfNeeded();
    // Key 16 (status 1) is the fourth slot of row 3 when all folders are listed.
    auto keys = listedKeys();
    // The position is looked up rather than fixed, since keys of unlisted shots leave gaps. The
    // list index splits into row and slot by four: index 11, for example, is row 2, slot 3.
    auto at = std::size_t(std::find(keys.begin(), keys.end(), 16) - keys.begin());
    auto* cell = rowCell(int(at / 4));
    ASSERT_NE(cell, nullptr);
    auto& slot = cell->photo(int(at % 4));
    EXPECT_EQ(slot.dbImage()->pk(), 16);
    EXPECT_TRUE(slot.spinner()->isAnimating());
    EXPECT_EQ(slot.imageView()->image().image(), ui::ImageRef::named("SpacerGrey.png").image());
    EXPECT_TRUE(slot.hdrImageView()->isHidden());
    EXPECT_TRUE(slot.cornerImageView()->isHidden());
    EXPECT_TRUE(slot.videoView()->isHidden());
}

TEST_F(GridTest, ABottomInViewShowsItsCellsAfterOneSecond)
{
    makeGrid();
    controller->scrollToBottom();
    controller->updateImagesFromDB();
    auto few = *controller->images();
    // Two rows of 79 and the count row of 60 take 218 of the 396 points, so there is no way to
    // scroll and the end has to come from a timer.
    few.resize(8); // two rows: the bottom is in view
    controller->setImages(few);
    controller->updateNumberOfRows();
    table->reloadData();
    table->layoutIfNeeded();
    EXPECT_FALSE(table->isHidden());
    EXPECT_TRUE(controller->dontUpdateCells());
    ASSERT_NE(rowCell(0), nullptr);
    EXPECT_EQ(rowCell(0)->photo(0).dbImage(), nullptr); // handed out unfilled
    // The two steps bracket the one second wait: at 0.99 s the cells are still held back, at 1.01
    // s they are released.
    mainLoop.advance(0.99);
    EXPECT_TRUE(controller->dontUpdateCells());
    mainLoop.advance(0.02);
    EXPECT_FALSE(controller->dontUpdateCells());
    // The visible cells are filled in a layout pass, so one is run before they are read.
    table->layoutIfNeeded();
    ASSERT_NE(rowCell(0), nullptr);
    EXPECT_EQ(rowCell(0)->photo(0).dbImage()->pk(), library->listed(0)[0].pk);
}

TEST_F(GridTest, ALongListStaysHiddenUntilTheScrollEnds)
{
    makeGrid();
    controller->updateImagesFromDB();
    table->reloadData();
    table->layoutIfNeeded();
    EXPECT_TRUE(table->isHidden());
    EXPECT_TRUE(controller->dontUpdateCells());
    // The checks at 0.2 s and 0.35 s bracket the end of the animated scroll.
    mainLoop.advance(0.2);
    EXPECT_TRUE(table->isHidden());
    mainLoop.advance(0.15);
    EXPECT_FALSE(table->isHidden());
    table->layoutIfNeeded();
    // The newest row and the count row are in view and filled.
    auto rows = controller->numberOfRows();
    // Image rows run from 0 to rows - 1, so the index equal to their number is the count row.
    EXPECT_TRUE(table->rectForRowAtIndexPath({ 0, rows }).intersects(table->bounds()));
    auto* last = rowCell(rows - 1);
    ASSERT_NE(last, nullptr);
    EXPECT_EQ(last->photo(0).dbImage()->pk(), listedKeys()[std::size_t((rows - 1) * 4)]);
    EXPECT_FALSE(screen->scrolls.empty());
}

TEST_F(GridTest, ARotationScrollsFromTheTopFirst)
{
    makeGrid();
    loadAndSettle();
    // Raised before the reload so that the coming scroll counts as one after a rotation. The
    // scroll lowers it again, which the checks at 0.99 s and 1.01 s pin down.
    controller->setDeviceRotated(true);
    controller->setTableOrientation(3);
    controller->updateNumberOfRows();
    table->setFrame({ 0, 28, 480, 264 });
    controller->scrollToBottom();
    table->reloadData();
    // Forgets the scrolls of the first load, so that a 0.0 found later can only come from the
    // rotation.
    screen->scrolls.clear();
    table->layoutIfNeeded();
    // The shorter content keeps the bottom in view: the end comes after 1.0 s, from the top first.
    mainLoop.advance(0.99);
    EXPECT_TRUE(screen->scrolls.empty() || screen->scrolls.back() != 0.0);
    EXPECT_TRUE(controller->deviceRotated());
    mainLoop.advance(0.02);
    ASSERT_FALSE(screen->scrolls.empty());
    // Searches the whole record instead of its last entry, because the scroll to the bottom may
    // already have followed the one to the top.
    EXPECT_NE(std::find(screen->scrolls.begin(), screen->scrolls.end(), 0.0), screen->scrolls.end());
    EXPECT_FALSE(controller->deviceRotated());
    mainLoop.advance(0.35);
    EXPECT_FALSE(controller->deviceRotated());
    EXPECT_FALSE(table->isHidden());
    EXPECT_TRUE(controller->bottomTarget().intersects(table->bounds()));
    // Dividing by 6.0 keeps the fraction for ceil: 13 images give 2.17 and so 3 rows, where an
    // integer division would give 2.
    EXPECT_EQ(controller->numberOfRows(), int(std::ceil(controller->numberOfImages() / 6.0)));
}

TEST_F(GridTest, AnInterruptedScrollAsksAgainForTheTarget)
{
    makeGrid();
    controller->updateImagesFromDB();
    table->reloadData();
    table->layoutIfNeeded();
    mainLoop.advance(0.1);
    ASSERT_TRUE(table->isHidden());
    // Setting the offset without animation ends the running scroll short of its target. The grid
    // must notice this, go to the bottom again and only then be shown.
    table->setContentOffset({ 0, 0 }); // cut short
    mainLoop.advance(0.35);
    EXPECT_FALSE(table->isHidden());
    EXPECT_TRUE(controller->bottomTarget().intersects(table->bounds()));
}

TEST_F(GridTest, AListThatGrowsMeanwhileIsFollowedToItsNewEnd)
{
    x->setSetting(1, "currentFolder");
    makeGrid();
    controller->updateImagesFromDB();
    table->reloadData();
    table->layoutIfNeeded();
    mainLoop.advance(0.1);
    ASSERT_TRUE(table->isHidden());
    // The list of all folders is longer: the target moves down while the scroll runs.
    x->setSetting(0, "currentFolder");
    controller->updateImagesFromDB();
    table->reloadData();
    // Together with the 0.1 s above this passes the end of the first scroll, which was aimed at
    // the old bottom. The 0.4 s after it leaves time for a second scroll to the new one.
    mainLoop.advance(0.25);
    mainLoop.advance(0.4);
    EXPECT_FALSE(table->isHidden());
    EXPECT_TRUE(controller->bottomTarget().intersects(table->bounds()));
}

TEST_F(GridTest, ALongScrollReusesCells)
{
    makeGrid();
    loadAndSettle();
    std::set<::gallery::ThumbnailImageView const*> slotsSeen;
    // A step of 37 is less than half a row, so no row is skipped, and it does not divide 79, so
    // rows are met at many partial positions. The last step stops less than 37 points from the
    // top, with row 0 in view.
    for (double y = table->contentOffset().y; y >= 0; y -= 37) {
        table->setContentOffset({ 0, y });
        table->layoutIfNeeded();
        for (auto const& path : table->indexPathsForVisibleRows())
            if (auto* cell = rowCell(path.row)) {
                // The address of a cell's first slot stands for the cell, so the size of the set
                // is the number of different row cells seen.
                slotsSeen.insert(&cell->photo(0));
                ASSERT_NE(cell->photo(0).dbImage(), nullptr);
                EXPECT_EQ(cell->photo(0).dbImage()->pk(), listedKeys()[std::size_t(path.row * 4)]);
            }
    }
    // About six rows fit into 396 points. A few cells more than that for the whole list means they
    // were reused; the table's total leaves room for one further cell, such as that of the count
    // row.
    EXPECT_LE(table->distinctCellsForTesting(), 9u);
    EXPECT_LE(slotsSeen.size(), 8u);
}

TEST_F(GridTest, TrashOffDeleteAcrossVisibleAndOffScreenShots)
{
    x->setSetting(false, "trash");
    x->setSetting(1, "currentFolder");
    makeGrid();
    loadAndSettle();
    table->layoutIfNeeded();
    auto keys = listedKeys();
    auto rows = controller->numberOfRows();
    // Two shots on the last row (in view) and two of the first row (off screen).
    auto* last = rowCell(rows - 1);
    ASSERT_NE(last, nullptr);
    // Makes sure the first row really has no cell, so that its shots are deleted without any slot
    // to animate.
    ASSERT_EQ(rowCell(0), nullptr);
    // Three shots are marked: the first slot of the last row, which is in view, and the first two
    // records.
    std::vector<std::shared_ptr<DBImage>> doomed { last->photo(0).dbImage(), controller->images()->at(0),
        controller->images()->at(1) };
    std::vector<std::string> paths, caches;
    // Paths are collected while the records and files still exist, and each original is checked
    // now so that its absence later proves a deletion.
    for (auto const& image : doomed) {
        image->setImgDeleted(1);
        image->save();
        paths.push_back(x->getPathToOriginalImageWithDBImage(*image));
        caches.push_back(foundation::joinPath(foundation::AppPaths::shared().cachesDirectory(), *image->imgName()));
        EXPECT_TRUE(std::filesystem::exists(paths.back()));
    }
    // Names a doomed shot as the last photo, which forces the deletion to choose another name:
    // that of the last shot left in the list.
    x->setSetting(*doomed[1]->imgName(), "lastPhotoFilename");
    auto reloads = table->reloadCountForTesting();
    // Shots already in the trash go too.
    int count = controller->numberOfImages();
    for (auto const& image : *controller->images())
        if (image->imgDeleted() > 0 && std::find(doomed.begin(), doomed.end(), image) == doomed.end())
            --count;
    last->photo(0).deleteImageAnim();
    // The finish arrives at 0.1 s, while the slot is still animating. At 0.2 s there must be no
    // reload yet, and by 0.4 s exactly one.
    mainLoop.loop().performAfterDelay(0.1, [&] { controller->deleteImageFinish(); });
    mainLoop.advance(0.2);
    EXPECT_EQ(table->reloadCountForTesting(), reloads); // waits for the animation
    mainLoop.advance(0.2);
    EXPECT_EQ(table->reloadCountForTesting(), reloads + 1);
    // A static counter shared by all grids; if it stayed above zero, later tests would start with
    // an animation apparently running.
    EXPECT_EQ(StudioTableViewController::runningDeleteAnimations, 0);
    EXPECT_EQ(controller->numberOfImages(), count - 3);
    for (std::size_t i = 0; i < doomed.size(); ++i) {
        EXPECT_EQ(DBImage::findByPK(doomed[i]->pk()), nullptr) << i;
        EXPECT_FALSE(std::filesystem::exists(paths[i])) << paths[i];
        EXPECT_FALSE(std::filesystem::exists(caches[i])) << caches[i];
        for (auto const& image : *controller->images())
            EXPECT_NE(image, doomed[i]);
    }
    EXPECT_EQ(x->getSetting("lastPhotoFilename").stringValue(), *controller->images()->back()->imgName());
    EXPECT_EQ(DBImage::countByCriteria("WHERE img_deleted>=1 AND img_folder = 'DBFolder-1'"), 0);
    (void)keys;
}

TEST_F(GridTest, AReusedSlotKeepsItsShotWhenTheDeleteEnds)
{
    x->setSetting(false, "trash");
    makeGrid();
    loadAndSettle();
    auto rows = controller->numberOfRows();
    auto* cell = rowCell(rows - 1);
    ASSERT_NE(cell, nullptr);
    auto& slot = cell->photo(0);
    auto doomed = slot.dbImage();
    auto other = controller->images()->at(0);
    doomed->setImgDeleted(1);
    // Nothing here calls deleteImageFinish, so the record goes as a result of the slot's own
    // animation ending. The end must act on the shot the animation began with, not on the one the
    // slot holds by then.
    slot.deleteImageAnim();
    mainLoop.advance(0.1);
    slot.setDbImage(other); // the slot is filled with another shot meanwhile
    mainLoop.advance(0.3);
    EXPECT_EQ(DBImage::findByPK(doomed->pk()), nullptr);
    EXPECT_NE(DBImage::findByPK(other->pk()), nullptr);
    EXPECT_NE(slot.dbImage(), doomed);
    EXPECT_TRUE(slot.imageView()->image().isSet());
    EXPECT_TRUE(std::filesystem::exists(x->getPathToOriginalImageWithDBImage(*other)));
}

TEST_F(GridTest, EmptyingTheListNeverLeavesTheLastNameOnADeletedShot)
{
    x->setSetting(false, "trash");
    x->setSetting(3, "currentFolder");
    makeGrid();
    loadAndSettle();
    // The folder holds only these; delete them all, the newest named as the last photo.
    auto listed = *controller->images();
    ASSERT_FALSE(listed.empty());
    x->setSetting(*listed.back()->imgName(), "lastPhotoFilename");
    for (auto const& image : listed)
        image->setImgDeleted(1);
    // Called with no animation running, so the deletion is complete on return and the clock need
    // not move.
    controller->deleteImageFinish();
    EXPECT_EQ(controller->numberOfImages(), 0);
    auto last = x->getSetting("lastPhotoFilename").stringValue();
    EXPECT_NE(last, *listed.back()->imgName());
    // With nothing left in the list the name falls back to the newest ready record of any folder.
    // The query runs after the deletion, so it cannot find a deleted one.
    auto newest = DBImage::findFirstByCriteria("WHERE img_status = 2 ORDER BY pk DESC");
    ASSERT_NE(newest, nullptr);
    EXPECT_EQ(last, *newest->imgName());
}

TEST_F(GridTest, TouchesOnTheTableOutsideThumbnailsHideTheSelection)
{
    x->setSetting(4, "currentFolder");
    makeGrid();
    loadAndSettle();
    // The folder is empty and the count row sits at the top of the table, so this point lies on
    // bare table.
    screens->m_window->tap({ 160, 300 });
    EXPECT_EQ(screen->hides, 1);
}

TEST_F(GridTest, SelectionLivesOnTheRecords)
{
    makeGrid();
    controller->updateImagesFromDB();
    EXPECT_EQ(controller->numberOfSelectedImages(), 0);
    controller->images()->at(2)->setSelected(true);
    // Selected in reverse order on purpose: the result must follow the list, not the order of
    // selection.
    controller->images()->at(0)->setSelected(true);
    auto selected = controller->getSelectedDbImages();
    ASSERT_EQ(selected.size(), 2u);
    EXPECT_EQ(selected[0], controller->images()->at(0));
    EXPECT_TRUE(controller->selectionContainsVideos()); // key 3 is a video
    controller->selectAll();
    EXPECT_EQ(controller->numberOfSelectedImages(), controller->numberOfImages());
    controller->updateImagesFromDB(); // a load clears the flags
    EXPECT_EQ(controller->numberOfSelectedImages(), 0);
}

} // namespace

namespace {

TEST_F(GridTest, TheCountRowUsesATranslationOnlyWhenItsPlaceholdersMatch)
{
    x->setSetting(4, "currentFolder");
    // The first case matches in number and type. The others have a different type, one placeholder
    // too few and one too many, and each must fall back to the English text.
    struct Case {
        char const* table;
        char const* shown;
    } const cases[] = {
        { "Fotos: %d, Videos: %d", "Fotos: 0, Videos: 0" },
        { "Fotos: %@, Videos: %d", "Photos: 0, Videos: 0" },
        { "Fotos: %d", "Photos: 0, Videos: 0" },
        { "Fotos: %d %d %d", "Photos: 0, Videos: 0" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.table);
        foundation::LocalizedStrings::shared().setForTesting("Photos: %d, Videos: %d", c.table);
        makeGrid();
        loadAndSettle();
        auto* count = table->cellForRowAtIndexPath({ 0, 0 });
        ASSERT_NE(count, nullptr);
        EXPECT_EQ(count->textLabel().text(), c.shown);
        // Each case adds a table of its own to the window, so the old one is taken out first.
        table->removeFromSuperview();
    }
    // The strings are shared by the whole process; mapping the key to itself gives later tests the
    // English text again.
    foundation::LocalizedStrings::shared().setForTesting("Photos: %d, Videos: %d", "Photos: %d, Videos: %d");
}

} // namespace

namespace {

TEST_F(GridTest, AShownGridStaysWhereAScrollEnds)
{
    makeGrid();
    loadAndSettle();
    table->setContentOffset({ 0, 0 }, true);
    mainLoop.advance(0.35);
    EXPECT_EQ(table->contentOffset().y, 0);
    // Waits longer than the one second timer, so that a late jump back to the newest row would be
    // caught too.
    mainLoop.advance(1);
    EXPECT_EQ(table->contentOffset().y, 0);
    EXPECT_FALSE(table->isHidden());
}

} // namespace
