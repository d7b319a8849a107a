// One row of the grid: a table cell with eight thumbnail slots (columns 0 to 7); a row uses its
// first four or six.
#pragma once

#include <array>
#include <memory>

#include "gallery/ThumbnailImageView.h"
#include "platform/ui/TableViewCell.h"

namespace gallery {

class AlbumContentsTableViewCellPortrait;

class AlbumContentsTableViewCellSelectionDelegate {
public:
    virtual ~AlbumContentsTableViewCellSelectionDelegate() = default;
    virtual void albumContentsTableViewCellSelectedPhotoAtIndex(AlbumContentsTableViewCellPortrait&, int column,
        std::shared_ptr<core::persistence::DBImage> const&)
        = 0;
};

class AlbumContentsTableViewCellPortrait final : public ui::TableViewCell, public ThumbnailImageViewSelectionDelegate {
public:
    static constexpr char const* kReuseIdentifier = "StudioCells__Portrait";
    static constexpr int kSlots = 8;

    static std::shared_ptr<AlbumContentsTableViewCellPortrait> create();

    // Sent on every use: no selection highlight, and the cell is every slot's delegate.
    void awakeFromNib();

    ThumbnailImageView& photo(int column) const { return *m_photos[std::size_t(column)]; }
    unsigned rowNumber() const { return m_rowNumber; }
    void setRowNumber(unsigned row) { m_rowNumber = row; }
    // Not retained: the grid controller.
    AlbumContentsTableViewCellSelectionDelegate* selectionDelegate() const { return m_selectionDelegate; }
    void setSelectionDelegate(AlbumContentsTableViewCellSelectionDelegate* delegate) { m_selectionDelegate = delegate; }

    void thumbnailImageViewWasSelected(ThumbnailImageView&) override;
    StudioTableViewController* gridController() const override;

private:
    AlbumContentsTableViewCellPortrait();

    std::array<std::shared_ptr<ThumbnailImageView>, kSlots> m_photos;
    unsigned m_rowNumber = 0;
    AlbumContentsTableViewCellSelectionDelegate* m_selectionDelegate = nullptr;
};

} // namespace gallery
