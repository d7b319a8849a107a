/*
 * Builds the eight thumbnail slots of a grid row once, and reports a tap on one of them to the
 * selection delegate. A reused cell keeps its slots; only their contents change.
 */
#include "gallery/AlbumContentsTableViewCellPortrait.h"

#include "core/persistence/DBImage.h"
#include "gallery/GalleryScreen.h"
#include "gallery/StudioTableViewController.h"

namespace gallery {

std::shared_ptr<AlbumContentsTableViewCellPortrait> AlbumContentsTableViewCellPortrait::create()
{
    return adopt(new AlbumContentsTableViewCellPortrait);
}

AlbumContentsTableViewCellPortrait::AlbumContentsTableViewCellPortrait()
    : TableViewCell(ui::TableViewCellStyle::Default, kReuseIdentifier)
{
    for (int column = 0; column < kSlots; ++column) {
        auto slot = ThumbnailImageView::create(ThumbnailImageView::getFrameForImage(column));
        // The slot hands this number back as the column when it is tapped.
        slot->setCol(column);
        slot->setUserInteractionEnabled(true);
        slot->addSpinner();
        addSubview(slot);
        m_photos[std::size_t(column)] = std::move(slot);
    }
    setClipsToBounds(true);
}

void AlbumContentsTableViewCellPortrait::awakeFromNib()
{
    setSelectionStyle(ui::TableViewCellSelectionStyle::None);
    // The constructor leaves this link unset, so a new cell needs this call before its slots
    // report taps to it.
    for (auto const& slot : m_photos)
        slot->setDelegate(this);
}

StudioTableViewController* AlbumContentsTableViewCellPortrait::gridController() const
{
    // Null when there is no delegate or it is another type, so callers must check.
    return dynamic_cast<StudioTableViewController*>(m_selectionDelegate);
}

void AlbumContentsTableViewCellPortrait::thumbnailImageViewWasSelected(ThumbnailImageView& tapped)
{
    ThumbnailImageView* slot = nullptr;
    // A slot without a picture does not match; tapping it closes the open selection instead.
    for (auto const& photo : m_photos)
        if (photo.get() == &tapped && photo->imageView() && photo->imageView()->image().isSet())
            slot = photo.get();
    auto image = slot ? slot->dbImage() : nullptr;
    if (!slot || !image) {
        if (auto* screen = galleryScreen())
            screen->hideSelection();
        return;
    }
    slot->showSmallPreview();
    if (m_selectionDelegate)
        m_selectionDelegate->albumContentsTableViewCellSelectedPhotoAtIndex(*this, slot->col(), image);
    slot->updateImage();
    auto* controller = gridController();
    if (controller) {
        // The earlier slot is redrawn before its record is replaced, as it could not be found
        // afterwards.
        if (auto* before = controller->selectedThumbnailImageView())
            before->updateImage();
        controller->setSelectedThumbnailImageView(slot);
    }
}

} // namespace gallery
