/*
 * Holds the shots of the current folder and presents them as rows of thumbnails, with a last row
 * for the photo and video counts. updateImagesFromDB loads the list, the table then asks for
 * cells, and fillCell maps list positions to slots. When a scroll to the newest shot is due, the
 * first cell request starts it; if that shot is out of view, the table stays hidden and its cells
 * unfilled until the scroll ends. The row count is stored, so updateNumberOfRows must run after a
 * change to the list and before the table reloads.
 */
#include "gallery/StudioTableViewController.h"

#include <algorithm>
#include <cmath>

#include "core/X.h"
#include "core/persistence/DBImage.h"
#include "gallery/GalleryScreen.h"
#include "gallery/StudioTableView.h"
#include "platform/foundation/LocalizedStrings.h"
#include "platform/foundation/RunLoop.h"
#include "platform/ui/Label.h"

namespace gallery {

using core::persistence::DBImage;
using foundation::Value;

namespace {

constexpr double kVideoThreshold = 0.01;
constexpr char const* kCountFormat = "Photos: %d, Videos: %d";

// A duration of exactly the threshold still counts as a photo. Both counts use this one test, so
// together they cover the whole list.
bool isVideo(DBImage const& image) { return image.imgVideoDuration() > kVideoThreshold; }

} // namespace

std::shared_ptr<StudioTableViewController> StudioTableViewController::create()
{
    return std::shared_ptr<StudioTableViewController>(new StudioTableViewController);
}

StudioTableViewController::~StudioTableViewController()
{
    // The delayed calls capture a bare this; one left pending would run on a destroyed controller.
    if (auto* loop = foundation::RunLoop::mainIfInstalled())
        loop->cancelPreviousPerformRequests(this);
    if (m_tblView) {
        // Each role is cleared only if this controller still holds it, so a successor already set
        // on the table stays in place.
        if (m_tblView->dataSource() == this)
            m_tblView->setDataSource(nullptr);
        if (m_tblView->tableDelegate() == this)
            m_tblView->setTableDelegate(nullptr);
    }
}

void StudioTableViewController::setSelectedThumbnailImageView(ThumbnailImageView* view)
{
    if (!view) {
        m_selectedThumbnailImageView.reset();
        return;
    }
    // shared_from_this needs a view that a shared_ptr already owns, as the slots of a cell are.
    m_selectedThumbnailImageView = std::static_pointer_cast<ThumbnailImageView>(view->shared_from_this());
}

void StudioTableViewController::updateImagesFromDB()
{
    runningFolderAnimations = 0;
    m_images.reset();
    auto* x = core::X::shared();
    // Folder 0 applies no folder filter, and it is also the choice when there is no X.
    int folder = x ? x->getSetting("currentFolder").intValue() : 0;
    Images found;
    if (folder == 0) {
        found = DBImage::findByCriteria(" WHERE img_status IN (?,?,?,?) ORDER BY pk", { Value(0), Value(1), Value(2), Value(5) });
    } else if (folder > 0) {
        found = DBImage::findByCriteria("WHERE img_status IN (?,?,?,?) AND img_folder = ? ORDER BY pk",
            { Value(0), Value(1), Value(2), Value(5), Value("DBFolder-" + std::to_string(folder)) });
    }
    // A negative folder key names no folder: the list is empty.
    m_images = std::move(found);
    deselectAll();
    if (m_needsScrollToBottom) {
        if (x)
            x->stopSpinnerSmooth(0.3f);
    } else {
        // The { this, "cacheImages" } key ties the call to this object, so the destructor can
        // cancel it.
        foundation::RunLoop::main().performAfterDelay(0.1, [this] { cacheImages(); }, { this, "cacheImages", {} });
    }
    updateNumberOfRows();
}

void StudioTableViewController::updateNumberOfRows()
{
    // Until a list is loaded, the number of shots comes from the database.
    int count = m_images ? static_cast<int>(m_images->size()) : DBImage::count();
    // The cast comes before the division, so a part-filled row counts: 10 shots at 4 per row give
    // ceil(2.5) = 3, where integer division would give 2.
    m_numberOfRows = static_cast<int>(std::ceil(static_cast<double>(count) / getImagesInRow()));
}

int StudioTableViewController::numberOfImages() const { return m_images ? static_cast<int>(m_images->size()) : 0; }

int StudioTableViewController::numberOfSelectedImages() const
{
    if (!m_images)
        return 0;
    return static_cast<int>(std::count_if(m_images->begin(), m_images->end(), [](auto const& i) { return i->isSelected(); }));
}

bool StudioTableViewController::selectionContainsVideos() const
{
    return m_images
        && std::any_of(m_images->begin(), m_images->end(), [](auto const& i) { return i->isSelected() && isVideo(*i); });
}

StudioTableViewController::Images StudioTableViewController::getSelectedDbImages() const
{
    Images out;
    if (m_images)
        std::copy_if(m_images->begin(), m_images->end(), std::back_inserter(out), [](auto const& i) { return i->isSelected(); });
    return out;
}

void StudioTableViewController::selectAll()
{
    // The selection is kept in the shots themselves, not in the controller. Slots on screen are
    // not redrawn by this.
    if (m_images)
        for (auto const& image : *m_images)
            image->setSelected(true);
}

void StudioTableViewController::deselectAll()
{
    if (m_images)
        for (auto const& image : *m_images)
            image->setSelected(false);
}

int StudioTableViewController::getPhotosCount() const
{
    return m_images
        ? static_cast<int>(std::count_if(m_images->begin(), m_images->end(), [](auto const& i) { return !isVideo(*i); }))
        : 0;
}

int StudioTableViewController::getVideosCount() const
{
    return m_images
        ? static_cast<int>(std::count_if(m_images->begin(), m_images->end(), [](auto const& i) { return isVideo(*i); }))
        : 0;
}

bool StudioTableViewController::isTrashFilled() const
{
    // The same test removeImgDeleted uses, so true means that call has something to remove.
    return m_images && std::any_of(m_images->begin(), m_images->end(), [](auto const& i) { return i->imgDeleted() > 0; });
}

void StudioTableViewController::deleteImage(int key)
{
    if (!m_images)
        return;
    // Takes the shot out of the list only: the database record stays, and the stored row count is
    // out of date until updateNumberOfRows. An unknown key changes nothing.
    auto it = std::find_if(m_images->begin(), m_images->end(), [key](auto const& i) { return i->pk() == key; });
    if (it != m_images->end())
        m_images->erase(it);
}

void StudioTableViewController::fixLastPhotoFilename(std::vector<std::optional<std::string>> const& deletedNames)
{
    auto* x = core::X::shared();
    if (!x)
        return;
    auto last = x->getSetting("lastPhotoFilename");
    if (last.isNull())
        return;
    auto lastName = last.stringValue();
    // The setting is touched only when it names one of the deleted shots. An entry without a name
    // matches nothing.
    bool named = std::any_of(deletedNames.begin(), deletedNames.end(), [&](auto const& n) { return n && *n == lastName; });
    if (!named)
        return;
    // The deleted shots must have left the list by now. It was loaded in pk order, so its last
    // entry is the remaining shot with the highest pk.
    if (m_images && !m_images->empty()) {
        if (auto name = m_images->back()->imgName())
            x->setSetting(*name, "lastPhotoFilename");
        return;
    }
    // Nothing listed any more: never leave the setting naming a deleted shot.
    x->updateLastPhotoFilename();
    if (x->getSetting("lastPhotoFilename").stringValue() == lastName)
        x->setSetting(std::string(), "lastPhotoFilename");
}

void StudioTableViewController::removeImgDeleted()
{
    if (!m_images)
        return;
    // The marked shots are gathered first because deleteImage erases from m_images, which would
    // break a loop running over it.
    Images marked;
    std::copy_if(m_images->begin(), m_images->end(), std::back_inserter(marked),
        [](auto const& i) { return i->imgDeleted() > 0; });
    std::vector<std::optional<std::string>> names;
    auto* x = core::X::shared();
    for (auto const& image : marked) {
        // The name is noted before the shot is deleted, for the check of the setting after the
        // loop.
        names.push_back(image->imgName());
        deleteImage(image->pk());
        if (x)
            x->deleteImageFromDB(image, true);
    }
    fixLastPhotoFilename(names);
}

void StudioTableViewController::deleteImageFinish()
{
    auto* x = core::X::shared();
    // Calls made while other delete animations still run do nothing, so the shots are removed
    // together once the counter is back at 0. Nothing is removed while the "trash" setting is on.
    if (runningDeleteAnimations != 0 || (x && x->getSetting("trash").boolValue()))
        return;
    removeImgDeleted();
    // Between the removal and the reload, because the reload asks for the stored number of rows.
    updateNumberOfRows();
    if (m_tblView)
        m_tblView->reloadData();
    if (x)
        x->stopSpinner();
}

void StudioTableViewController::cacheImages()
{
    if (auto* x = core::X::shared())
        x->stopSpinnerSmooth(0.3f);
}

// One more than the rows of shots: the row with index m_numberOfRows shows the counts.
int StudioTableViewController::tableViewNumberOfRowsInSection(ui::TableView&, int) { return m_numberOfRows + 1; }

std::optional<double> StudioTableViewController::tableViewHeightForRowAtIndexPath(ui::TableView&, ui::IndexPath path)
{
    // Worked out from the list itself, not from the stored count. With 10 shots at 4 per row, rows
    // 0 to 2 get kRowHeight and row 3 kCountRowHeight; without a list every row gets
    // kCountRowHeight.
    int rows = m_images ? static_cast<int>(std::ceil(static_cast<double>(m_images->size()) / getImagesInRow())) : 0;
    return path.row < rows ? kRowHeight : kCountRowHeight;
}

bool StudioTableViewController::targetVisible() const { return m_tblView && bottomTarget().intersects(m_tblView->bounds()); }

std::shared_ptr<ui::TableViewCell> StudioTableViewController::tableViewCellForRowAtIndexPath(ui::TableView& table,
    ui::IndexPath path)
{
    if (m_needsScrollToBottom) {
        if (!m_images)
            updateNumberOfRows();
        // Cleared before the scroll is started, so later cell requests do not start it again.
        m_needsScrollToBottom = false;
        if (bottomTarget().intersects(table.bounds())) {
            foundation::RunLoop::main().performAfterDelay(1.0,
                [this] {
                    if (m_tblView)
                        scrollViewDidEndScrollingAnimation(*m_tblView);
                },
                { this, "scrollViewDidEndScrollingAnimation", {} });
        } else {
            // The table is hidden and its cells left unfilled while it travels;
            // scrollViewDidEndScrollingAnimation undoes both and reloads.
            table.setHidden(true);
            m_dontUpdateCells = true;
        }
        // A scroll that would not move reports no end; the 1.0 s call stands in for it.
        if (table.offsetForVisibleRect(bottomTarget()) != table.contentOffset())
            table.scrollRectToVisible(bottomTarget(), true);
    }

    if (path.row == m_numberOfRows) {
        // The count row has its own identifier, so its cells never mix with thumbnail cells in the
        // reuse pool. Font and colours are set once, when the cell is made.
        auto cell = table.dequeueReusableCellWithIdentifier(kCountRowIdentifier);
        if (!cell) {
            cell = ui::TableViewCell::create(ui::TableViewCellStyle::Default, kCountRowIdentifier);
            cell->setSelectionStyle(ui::TableViewCellSelectionStyle::None);
            auto& label = cell->textLabel();
            label.setFont("TrebuchetMS-Bold", 22);
            label.setTextColor(graphics::Color::white(0.5));
            label.setShadowColor(graphics::Color::black());
            label.setShadowOffset({ 0, -2 });
            label.setTextAlignment(graphics::TextAlignment::Center);
        }
        // Frames and text are set on every use, since the table's width and the counts may have
        // changed since the cell was last shown.
        cell->setFrame({ 0, 0, table.bounds().width(), kCountRowHeight });
        // The label keeps 10 points free on each side; the max stops its width going negative in a
        // table narrower than 20.
        cell->textLabel().setFrame({ 10, 0, std::max(0.0, table.bounds().width() - 20), kCountRowHeight });
        cell->textLabel().setText(
            foundation::localizedFormat(kCountFormat, kCountFormat, { getPhotosCount(), getVideosCount() }));
        return cell;
    }

    auto pooled = table.dequeueReusableCellWithIdentifier(AlbumContentsTableViewCellPortrait::kReuseIdentifier);
    // An empty pool gives null here too, and a new cell is then made.
    auto cell = std::dynamic_pointer_cast<AlbumContentsTableViewCellPortrait>(pooled);
    if (!cell)
        cell = AlbumContentsTableViewCellPortrait::create();
    cell->awakeFromNib();
    cell->setRowNumber(static_cast<unsigned>(path.row));
    cell->setSelectionDelegate(this);
    // A reused cell may show its old shots until the reload at the end of the scroll fills it.
    if (!m_dontUpdateCells)
        fillCell(*cell, path.row);
    return cell;
}

void StudioTableViewController::fillCell(AlbumContentsTableViewCellPortrait& cell, int row)
{
    int n = getImagesInRow();
    int count = numberOfImages();
    int first = row * n;
    // The last row may be short: row 2 at 4 per row with 10 shots runs from 8 to 10, filling slots
    // 0 and 1. Without a list the count is 0 and the loop is skipped, so m_images is never read
    // while unset.
    int end = std::min(first + n, count);
    int k = 0;
    for (int index = first; index < end; ++index, ++k) {
        auto& slot = cell.photo(k);
        auto const& image = (*m_images)[std::size_t(index)];
        slot.setDbImage(image);
        slot.showBorder();
        // Only a ready shot draws its own picture; any other status shows a grey placeholder and a
        // spinner.
        if (image->imgStatus() == core::persistence::kImageStatusReady) {
            slot.stopSpinner();
            slot.updateImage();
        } else {
            slot.startSpinner();
            // A reused slot may still carry a trashed or selected shot's dimming and border.
            slot.imageView()->setAlpha(1);
            slot.imageView()->setFrame({ 0, 0, ThumbnailImageView::kSide, ThumbnailImageView::kSide });
            slot.borderImageView()->setImage(ui::ImageRef::named("GrayBorder.png").stretchable(1, 1));
            slot.borderImageView()->setAlpha(0.75);
            slot.imageView()->setImage(ui::ImageRef::named("SpacerGrey.png"));
            slot.cornerImageView()->setHidden(true);
            slot.videoView()->setHidden(true);
            slot.hdrImageView()->setHidden(true);
        }
    }
    // Clears up to kSlots and not just to the row's width, because a reused cell may have held
    // more columns. With no picture left, a tap on such a slot selects nothing.
    for (; k < AlbumContentsTableViewCellPortrait::kSlots; ++k) {
        auto& slot = cell.photo(k);
        slot.imageView()->setImage(nullptr);
        slot.hideBorder();
        slot.stopSpinner();
    }
}

void StudioTableViewController::askForTargetAgain()
{
    // Only when the content can still move there; a table with no room to scroll would ask forever.
    if (!m_tblView || m_tblView->isScrollAnimating() || m_tblView->isDragging())
        return;
    // With empty bounds there is no visible area to bring the target into.
    if (m_tblView->bounds().isEmpty())
        return;
    // The content size may predate the list's growth.
    if (m_tblView->offsetForVisibleRect(bottomTarget()) == m_tblView->contentOffset())
        m_tblView->reloadData();
    if (m_tblView->offsetForVisibleRect(bottomTarget()) == m_tblView->contentOffset())
        return;
    m_tblView->scrollRectToVisible(bottomTarget(), true);
}

void StudioTableViewController::scrollViewDidEndScrollingAnimation(ui::ScrollView&)
{
    if (!m_tblView)
        return;
    // After a rotation the handler goes on even when the target is out of view, since the branch
    // below scrolls to it.
    if (!m_deviceRotated && !targetVisible()) {
        // Short of the newest row while the grid waits for it (the list grew, or the scroll was
        // cut short): go on there. A grid already shown is left where the user put it.
        if (m_dontUpdateCells)
            askForTargetAgain();
        return;
    }
    if (m_deviceRotated) {
        // Jumps to the top without animation, then scrolls to the newest row with one. The flag is
        // cleared below, so the end of that scroll does not start this again.
        m_tblView->scrollRectToVisible({ 0, 0, 1, 1 }, false);
        m_tblView->scrollRectToVisible(bottomTarget(), true);
    }
    m_deviceRotated = false;
    // Must be cleared before reloadData, or the reload would hand out unfilled cells again.
    m_dontUpdateCells = false;
    m_tblView->setHidden(false);
    m_tblView->reloadData();
    // Leaves the reloaded grid 0.4 s before the spinner is stopped.
    foundation::RunLoop::main().performAfterDelay(0.4, [this] { cacheImages(); }, { this, "cacheImages", {} });
}

void StudioTableViewController::scrollViewDidEndDraggingWillDecelerate(ui::ScrollView&, bool)
{
    // A drag that cut the scroll to the newest row short while the grid waits hidden.
    if (m_dontUpdateCells && m_tblView && m_tblView->isHidden() && !targetVisible())
        askForTargetAgain();
}

void StudioTableViewController::scrollViewDidScroll(ui::ScrollView& view)
{
    // Reports scrolls started by this controller as well as the user's drags.
    if (auto* screen = galleryScreen())
        screen->tableScroll(view.contentOffset().y);
}

void StudioTableViewController::albumContentsTableViewCellSelectedPhotoAtIndex(AlbumContentsTableViewCellPortrait& cell,
    int column, std::shared_ptr<DBImage> const& image)
{
    if (auto* screen = galleryScreen())
        screen->imagePressed(column, static_cast<int>(cell.rowNumber()), image);
}

} // namespace gallery
