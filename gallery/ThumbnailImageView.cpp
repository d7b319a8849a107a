/*
 * Draws one cell of the gallery grid from its shot's record and plays the cell's select, delete,
 * restore and folder animations. addSpinner has to run first: until it has built the subviews, the
 * drawing and animation methods return without effect. updateImage then brings the cell in line
 * with the record, while the animations move it away from that state and end in a matching one.
 * Cells are reused and hold their record weakly, so the completions that touch the cell itself
 * lock a weak handle, and the delete path compares records before it redraws. Running deletes and
 * folder moves are counted in statics of the grid controller, shared by the cells, and each
 * started animation must lower its count again.
 */
#include "gallery/ThumbnailImageView.h"

#include <cmath>

#include "core/X.h"
#include "core/persistence/DBImage.h"
#include "gallery/GalleryScreen.h"
#include "gallery/StudioTableView.h"
#include "gallery/StudioTableViewController.h"
#include "platform/foundation/LocalizedStrings.h"
#include "platform/ui/ActivityIndicatorView.h"
#include "platform/ui/Label.h"
#include "platform/ui/ViewAnimation.h"

namespace gallery {

using core::persistence::DBImage;
using geometry::Rect;

namespace {

// Durations are compared with this instead of zero, so a tiny leftover such as 0.005 still counts
// as a still picture.
constexpr double kVideoThreshold = 0.01;

ui::ImageRef grayBorder() { return ui::ImageRef::named("GrayBorder.png").stretchable(1, 1); }
ui::ImageRef selectedBorder() { return ui::ImageRef::named("StuThumbnailSelected.png").stretchable(1, 1); }
ui::ImageRef trashBorder() { return ui::ImageRef::named("StuTrash.png"); }
ui::ImageRef spacer() { return ui::ImageRef::named("SpacerGrey.png"); }

// Gives -1, the value for no selection, also when there is no gallery screen.
int selectedPk()
{
    auto* screen = galleryScreen();
    return screen ? screen->selectedThumbnailPk() : -1;
}

// Counts as off while the shared object does not exist.
bool settingOn(char const* key)
{
    auto* x = core::X::shared();
    return x && x->getSetting(key).boolValue();
}

// A weak handle for completions: a view gone by then is left alone.
template <typename T>
std::weak_ptr<T> weakOf(T& view)
{
    // shared_from_this() yields a base class pointer, hence the cast back. The view must already
    // be owned by a shared_ptr, so this cannot be used in a constructor.
    return std::static_pointer_cast<T>(view.shared_from_this());
}

} // namespace

std::shared_ptr<ThumbnailImageView> ThumbnailImageView::create(Rect frame) { return adopt(new ThumbnailImageView(frame)); }

ThumbnailImageView::ThumbnailImageView(Rect frame)
    : ImageView(frame)
{
}

// Columns 0 to 3 start at 4, 83, 162 and 241. The last ends at 316, which leaves the same 4 points
// at the right of a 320 point row as at its left and between the cells.
Rect ThumbnailImageView::getFrameForImage(int column) { return { kPitch * column + 4, 4, kSide, kSide }; }

// Builds the whole cell, not just the spinner. The order of the addSubview calls is the stacking
// order from back to front: the border has to come after the picture, and the spinner last, to
// stay visible.
void ThumbnailImageView::addSpinner()
{
    // The picture view doubles as the mark that the cell is built, so a reused cell does not get a
    // second set of subviews.
    if (m_imageView)
        return;
    m_backgroundView = ui::View::create({ 0, 0, kSide, kSide });
    m_backgroundView->setBackgroundColor(graphics::Color::black());
    m_backgroundView->setOpaque(true);
    addSubview(m_backgroundView);

    m_imageView = ui::ImageView::create({ 0, 0, kSide, kSide });
    m_imageView->setAlpha(1);
    addSubview(m_imageView);

    // Top 58 plus height 17 makes 75, so the strip lies on the bottom edge of the cell.
    m_videoView = ui::View::create({ 0, 58, kSide, 17 });
    m_videoView->setBackgroundColor(std::nullopt);
    m_videoView->setOpaque(false);
    m_videoView->setHidden(true);
    // The shade is a view of its own because alpha also applies to subviews: set on the strip, it
    // would fade the time and the icon as well.
    auto shade = ui::View::create({ 0, 0, kSide, 17 });
    shade->setBackgroundColor(graphics::Color::black());
    shade->setAlpha(0.5);
    m_videoView->addSubview(shade);
    // The text is right aligned and the label is 71 wide, which keeps the time 4 points off the
    // right edge.
    m_videoLabel = ui::Label::create({ 0, 0, 71, 17 });
    m_videoLabel->setFont("TrebuchetMS-Bold", 12);
    m_videoLabel->setTextColor(graphics::Color::white());
    m_videoLabel->setBackgroundColor(std::nullopt);
    m_videoLabel->setOpaque(false);
    m_videoLabel->setTextAlignment(graphics::TextAlignment::Right);
    m_videoLabel->setText("0:00");
    m_videoView->addSubview(m_videoLabel);
    auto icon = ui::ImageView::createWithImage(ui::ImageRef::named("StuVideoIcon.png"));
    icon->setFrame({ 6, 5, 14, 8 });
    m_videoView->addSubview(icon);
    addSubview(m_videoView);

    m_hdrImageView = ui::ImageView::createWithImage(ui::ImageRef::named("StuHDR.png"));
    // The view takes its size from the image, and that size is then used to set the badge in the
    // lower left corner.
    auto hdrSize = m_hdrImageView->frame().size;
    m_hdrImageView->setFrame({ 0, kSide - hdrSize.height, hdrSize.width, hdrSize.height });
    m_hdrImageView->setHidden(true);
    addSubview(m_hdrImageView);

    m_borderImageView = ui::ImageView::create({ 0, 0, kSide, kSide });
    m_borderImageView->setImage(grayBorder());
    m_borderImageView->setAlpha(0.75);
    m_borderImageView->setHidden(true);
    addSubview(m_borderImageView);

    m_cornerImageView = ui::ImageView::createWithImage(ui::ImageRef::named("StuSavedInPhotos.png"));
    auto cornerSize = m_cornerImageView->frame().size;
    m_cornerImageView->setFrame({ kSide - cornerSize.width, 0, cornerSize.width, cornerSize.height });
    m_cornerImageView->setHidden(true);
    addSubview(m_cornerImageView);

    m_spinner = ui::ActivityIndicatorView::create(ui::ActivityIndicatorStyle::WhiteLarge);
    m_spinner->setFrame({ 18, 18, 37, 37 });
    addSubview(m_spinner);
}

// Null both without a delegate and with a delegate that reports to no controller, so callers must
// test the result.
StudioTableViewController* ThumbnailImageView::grid() const { return m_delegate ? m_delegate->gridController() : nullptr; }

// Fits the picture inside the square without distortion, centred along the shorter side. A ratio
// of 1.5 gives height 50 and top 12.5, rounded to 13; a ratio of 0.75 gives width 56 and left 9. A
// ratio of exactly 1 takes the second branch and fills the square.
Rect ThumbnailImageView::smallPreviewFrame(double a)
{
    if (a > 1)
        return { 0, std::round((kSide - kSide / a) * 0.5), kSide, std::round(kSide / a) };
    return { std::round((kSide - kSide * a) * 0.5), 0, std::round(kSide * a), kSide };
}

// Brings a reused cell in line with its record. Both outcomes of each test are written out,
// because whatever is not set here stays as the previous shot left it. The column must be set
// before the call. Without a record or subviews the old look remains, and the spinner is left
// alone.
void ThumbnailImageView::updateImage()
{
    auto image = dbImage();
    if (!image || !m_imageView)
        return;
    int selected = selectedPk();
    setFrame(getFrameForImage(m_col));
    bool trashed = image->imgDeleted() != 0;
    // A trashed shot gets the square even while it is selected.
    if (image->pk() == selected && !trashed)
        showSmallPreview();
    else
        showSquarePreview();
    // changeFolderAnim slides the border and the corner badge up out of the cell, so their frames
    // are put back here.
    m_borderImageView->setFrame({ 0, 0, kSide, kSide });
    auto cornerSize = m_cornerImageView->frame().size;
    m_cornerImageView->setFrame({ kSide - cornerSize.width, 0, cornerSize.width, cornerSize.height });
    if (trashed) {
        m_imageView->setAlpha(0.4);
        m_borderImageView->setImage(trashBorder());
        m_borderImageView->setAlpha(1);
        m_cornerImageView->setHidden(true);
    } else {
        m_imageView->setAlpha(1);
        if (image->isSelected()) {
            m_borderImageView->setImage(selectedBorder());
            m_borderImageView->setAlpha(1);
        } else {
            m_borderImageView->setImage(grayBorder());
            m_borderImageView->setAlpha(0.75);
        }
        // The badge needs three things at once: the shot is saved, the setting is on, and the shot
        // is not the selected one.
        m_cornerImageView->setHidden(!(image->imgSavedInPhotos() != 0 && settingOn("markSaved") && image->pk() != selected));
    }
    if (image->imgVideoDuration() > kVideoThreshold) {
        // The fraction is cut off, not rounded: 125.7 seconds become 125 and read "2:05". Minutes
        // run on past an hour, so 3600 seconds read "60:00".
        int seconds = static_cast<int>(image->imgVideoDuration());
        m_videoLabel->setText(foundation::formatString("%d:%02d", { seconds / 60, seconds % 60 }));
        m_videoView->setHidden(false);
    } else {
        m_videoView->setHidden(true);
    }
    m_hdrImageView->setHidden(!(image->imgWB() == -1 && !trashed));
}

void ThumbnailImageView::showSquarePreview()
{
    if (!m_imageView)
        return;
    m_imageView->setFrame({ 0, 0, kSide, kSide });
    std::shared_ptr<graphics::Image> picture;
    if (auto image = dbImage(); image && core::X::shared())
        picture = core::X::shared()->getSmallSquareCached(image->imgName());
    // The spacer replaces the picture of the shot shown before when no square can be had.
    m_imageView->setImage(picture ? ui::ImageRef(picture) : spacer());
    showBorder();
}

// Unlike the square preview, this leaves the border as it is. hideBorder is a separate call.
void ThumbnailImageView::showSmallPreview()
{
    if (!m_imageView)
        return;
    std::shared_ptr<graphics::Image> picture;
    // The name is optional, so it is tested before it is dereferenced.
    if (auto image = dbImage(); image && image->imgName() && core::X::shared())
        picture = core::X::shared()->getSmallPreview(*image->imgName());
    ui::ImageRef ref = picture ? ui::ImageRef(picture) : spacer();
    m_imageView->setImage(ref);
    auto size = ref.size();
    // A picture without height counts as square, which avoids a division by zero.
    double a = size.height > 0 ? size.width / size.height : 1;
    m_imageView->setFrame(smallPreviewFrame(a));
}

void ThumbnailImageView::showBorder()
{
    // The border and the background are built by the same call, so one test covers both.
    if (!m_borderImageView)
        return;
    m_borderImageView->setHidden(false);
    m_backgroundView->setBackgroundColor(graphics::Color::black());
}

// Not the exact opposite of showBorder: the badges hidden here come back through updateImage. The
// background turns clear so that a small preview is not framed by a black square.
void ThumbnailImageView::hideBorder()
{
    if (!m_borderImageView)
        return;
    m_borderImageView->setHidden(true);
    m_backgroundView->setBackgroundColor(graphics::Color::clear());
    m_cornerImageView->setHidden(true);
    m_videoView->setHidden(true);
    m_hdrImageView->setHidden(true);
}

void ThumbnailImageView::startSpinner()
{
    if (m_spinner)
        m_spinner->startAnimating();
}

void ThumbnailImageView::stopSpinner()
{
    if (m_spinner)
        m_spinner->stopAnimating();
}

// Changes the look, not the record. updateImage draws from the record's own selected flag, so that
// flag has to agree or the next update takes the border away again.
void ThumbnailImageView::selectImageAnim()
{
    auto image = dbImage();
    if (!image || image->imgDeleted() != 0 || !m_imageView)
        return;
    m_imageView->setAlpha(1);
    m_borderImageView->setImage(selectedBorder());
    // The new border starts out transparent, so the swap from the grey one is not seen as a jump
    // before the fade.
    m_borderImageView->setAlpha(0);
    auto border = m_borderImageView;
    ui::ViewAnimation::animateWithDuration(0.15, 0, ui::AnimationCurve::Linear, [&] { border->setAlpha(1); });
}

void ThumbnailImageView::deselectImageAnim()
{
    auto image = dbImage();
    if (!image || image->imgDeleted() != 0 || !m_imageView)
        return;
    m_imageView->setAlpha(1);
    auto border = m_borderImageView;
    ui::ViewAnimation::animateWithDuration(
        0.15, 0, ui::AnimationCurve::Linear, [&] { border->setAlpha(0); },
        [border](bool) {
            border->setImage(grayBorder());
            border->setAlpha(0.75);
        });
}

// With the trash on, the record must already be marked as deleted, otherwise nothing happens. With
// it off, the shot is removed for good when the animation ends.
void ThumbnailImageView::deleteImageAnim()
{
    auto image = dbImage();
    if (!image || !m_imageView)
        return;
    // Read once and handed on, so a change of the setting during the fade cannot switch a running
    // delete to the other path.
    bool trash = settingOn("trash");
    if (trash && image->imgDeleted() == 0)
        return;
    // Raised before the animation starts. The count is lowered again in deleteDidFinish, or
    // directly in a completion that finds the cell gone.
    ++StudioTableViewController::runningDeleteAnimations;
    auto weak = weakOf(*this);
    ui::ViewAnimation::animateWithDuration(
        0.3, 0, ui::AnimationCurve::EaseOut,
        [&] {
            m_imageView->setAlpha(0);
            m_borderImageView->setAlpha(0);
            // A scale of exactly zero would give a transform that cannot be inverted, so the cell
            // shrinks to a hundredth.
            setTransform(geometry::AffineTransform::makeScale(0.01, 0.01));
        },
        // The record held now is the one to delete: by the end the slot may show another shot.
        [weak, image, trash](bool) {
            if (auto self = weak.lock())
                self->deleteEnded(image, trash);
            else
                --StudioTableViewController::runningDeleteAnimations;
        });
}

void ThumbnailImageView::deleteEnded(std::shared_ptr<DBImage> const& deleted, bool trash)
{
    // Undone in either case, since the cell is used again and may already show another shot.
    setTransform(geometry::AffineTransform::identity());
    m_imageView->setFrame({ 0, 0, kSide, kSide });
    if (trash) {
        // Only a slot still showing that shot is redrawn as trashed.
        bool same = dbImage() == deleted;
        if (same) {
            showSquarePreview();
            m_borderImageView->setImage(trashBorder());
        }
        auto weak = weakOf(*this);
        auto picture = m_imageView, border = m_borderImageView;
        // Runs even if the cell now shows another shot. The block then changes nothing, but the
        // completion still lowers the count.
        ui::ViewAnimation::animateWithDuration(
            0.3, 0, ui::AnimationCurve::EaseOut,
            [&] {
                if (same) {
                    picture->setAlpha(0.4);
                    border->setAlpha(1);
                }
            },
            [weak](bool) {
                if (auto self = weak.lock())
                    self->deleteDidFinish();
                else
                    --StudioTableViewController::runningDeleteAnimations;
            });
        return;
    }
    // The removal comes first, so the controller is told of the end after the record has gone.
    finishDelete(deleted);
    deleteDidFinish();
}

void ThumbnailImageView::finishDelete(std::shared_ptr<DBImage> const& deleted)
{
    auto* x = core::X::shared();
    auto* controller = grid();
    // Copied before the deletion, because the name is needed afterwards to correct the last
    // photo's filename.
    auto name = deleted->imgName();
    // The grid lets go of the record here. The caller's shared_ptr keeps it alive for the steps
    // that follow.
    if (controller)
        controller->deleteImage(deleted->pk());
    if (x) {
        x->deleteImageFromDB(deleted, true);
        if (controller)
            controller->fixLastPhotoFilename({ name });
    }
    // Only the slot that still shows the deleted shot is emptied; a reused one keeps its shot.
    if (dbImage() == deleted || !dbImage()) {
        m_dbImage.reset();
        m_imageView->setImage(nullptr);
        hideBorder();
    }
}

void ThumbnailImageView::deleteDidFinish()
{
    // The test keeps the count from going below zero. It is lowered before the controller is told,
    // so the controller does not count this delete as still running.
    if (StudioTableViewController::runningDeleteAnimations > 0)
        --StudioTableViewController::runningDeleteAnimations;
    if (auto* controller = grid())
        controller->deleteImageFinish();
}

// The deleted mark must be cleared before the call. The cell fades out in its trashed look, is
// redrawn as a normal shot while invisible, and then grows back from a hundredth of its size.
void ThumbnailImageView::undeleteImageAnim()
{
    auto image = dbImage();
    if (!image || image->imgDeleted() != 0 || !m_imageView)
        return;
    auto weak = weakOf(*this);
    ui::ViewAnimation::animateWithDuration(
        0.3, 0, ui::AnimationCurve::EaseOut,
        [&] {
            m_imageView->setAlpha(0);
            m_borderImageView->setAlpha(0);
        },
        [weak](bool) {
            auto self = weak.lock();
            if (!self)
                return;
            // Read again, because within 0.3 s the cell may have been given another shot or this
            // one may be back in the trash.
            auto record = self->dbImage();
            if (!record || record->imgDeleted() != 0)
                return;
            self->setTransform(geometry::AffineTransform::identity());
            self->m_imageView->setFrame({ 0, 0, kSide, kSide });
            self->showSquarePreview();
            self->m_borderImageView->setImage(grayBorder());
            // Set outside an animation, as the starting point of the growth that follows.
            self->setTransform(geometry::AffineTransform::makeScale(0.01, 0.01));
            ui::ViewAnimation::animateWithDuration(0.3, 0, ui::AnimationCurve::EaseOut, [&] {
                self->m_imageView->setAlpha(1);
                self->m_borderImageView->setAlpha(0.75);
                self->setTransform(geometry::AffineTransform::identity());
            });
        });
}

void ThumbnailImageView::changeFolderAnim()
{
    if (!dbImage() || !m_imageView)
        return;
    ++StudioTableViewController::runningFolderAnimations;
    auto weak = weakOf(*this);
    ui::ViewAnimation::animateWithDuration(
        0.75, 0.3, ui::AnimationCurve::EaseOut,
        [&] {
            for (auto* view : { static_cast<ui::View*>(m_imageView.get()), static_cast<ui::View*>(m_borderImageView.get()) }) {
                auto f = view->frame();
                // At y -79 a picture 75 high ends 4 points above the cell's top edge.
                view->setFrame({ f.x(), -kPitch, f.width(), f.height() });
            }
            for (auto* view : { static_cast<ui::View*>(m_cornerImageView.get()), static_cast<ui::View*>(m_hdrImageView.get()) }) {
                auto f = view->frame();
                view->setFrame({ f.x(), f.y() - 71, f.width(), f.height() });
            }
        },
        [weak](bool) {
            // Lowered before the cell is looked up, so a cell that has gone still counts as
            // finished. The grid is reloaded when the count reaches zero, not once per moved shot.
            auto& running = StudioTableViewController::runningFolderAnimations;
            if (running > 0)
                --running;
            if (running != 0)
                return;
            auto self = weak.lock();
            if (auto* controller = self ? self->grid() : nullptr) {
                // The list is read anew first, so that the table rebuilds its rows from the new
                // one.
                controller->updateImagesFromDB();
                if (auto* table = controller->tblView())
                    table->reloadData();
            }
        });
}

// A ready shot goes to the delegate and stops there. Otherwise the touch closes the open
// selection, as a tap on empty space would.
void ThumbnailImageView::touchesEnded(ui::TouchSet const&, ui::Event const&)
{
    auto image = dbImage();
    if (image && image->imgStatus() == core::persistence::kImageStatusReady && m_delegate) {
        m_delegate->thumbnailImageViewWasSelected(*this);
        return;
    }
    if (auto* screen = galleryScreen())
        screen->hideSelection();
}

} // namespace gallery
