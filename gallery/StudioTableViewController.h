// The grid's controller: loads the shot records of the chosen folder (or of all folders) in key
// order, hands out row cells four or six thumbnails wide with a count row at the end, keeps the
// table hidden until it has scrolled to the newest row, and with the trash off takes deleted
// shots out of the list, the database and the photo store.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "gallery/AlbumContentsTableViewCellPortrait.h"
#include "platform/ui/TableView.h"
#include "platform/ui/ViewController.h"

namespace core::persistence {
class DBImage;
}

namespace gallery {

class StudioTableView;

class StudioTableViewController final : public ui::ViewController,
                                        public ui::TableViewDataSource,
                                        public ui::TableViewDelegate,
                                        public AlbumContentsTableViewCellSelectionDelegate {
public:
    using Images = std::vector<std::shared_ptr<core::persistence::DBImage>>;

    static constexpr double kRowHeight = 79;
    static constexpr double kCountRowHeight = 60;
    static constexpr char const* kCountRowIdentifier = "StudioCells__BottomRow";

    // Delete and move-to-folder animations under way (main thread only).
    static inline int runningDeleteAnimations = 0;
    static inline int runningFolderAnimations = 0;

    static std::shared_ptr<StudioTableViewController> create();
    ~StudioTableViewController() override;

    // Not retained: the gallery screen makes the table this controller's view.
    StudioTableView* tblView() const { return m_tblView; }
    void setTblView(StudioTableView* table) { m_tblView = table; }
    // Null before the first load.
    std::optional<Images> const& images() const { return m_images; }
    void setImages(std::optional<Images> images) { m_images = std::move(images); }
    ThumbnailImageView* selectedThumbnailImageView() const { return m_selectedThumbnailImageView.lock().get(); }
    void setSelectedThumbnailImageView(ThumbnailImageView*);

    void updateImagesFromDB();
    void scrollToBottom() { m_needsScrollToBottom = true; }
    void updateNumberOfRows();
    int numberOfRows() const { return m_numberOfRows; }
    int getImagesInRow() const { return (m_tableOrientation == 1 || m_tableOrientation == 2) ? 4 : 6; }
    int tableOrientation() const { return m_tableOrientation; }
    void setTableOrientation(int orientation) { m_tableOrientation = orientation; }
    void setDeviceRotated(bool rotated) { m_deviceRotated = rotated; }
    bool deviceRotated() const { return m_deviceRotated; }
    bool needsScrollToBottom() const { return m_needsScrollToBottom; }
    bool dontUpdateCells() const { return m_dontUpdateCells; }

    int numberOfImages() const;
    int numberOfSelectedImages() const;
    bool selectionContainsVideos() const;
    Images getSelectedDbImages() const;
    void selectAll();
    void deselectAll();
    int getPhotosCount() const;
    int getVideosCount() const;
    bool isTrashFilled() const;
    void deleteImage(int key);
    void removeImgDeleted();
    void deleteImageFinish();
    void cacheImages();
    // After shots were deleted: when one of them was named by "lastPhotoFilename", that setting
    // names the list's last shot, else the newest ready one, else nothing.
    void fixLastPhotoFilename(std::vector<std::optional<std::string>> const& deletedNames);

    // The target of the scroll to the newest row, in content coordinates.
    geometry::Rect bottomTarget() const { return { 0, kRowHeight * m_numberOfRows, 1, 100 }; }

    // Table data source and delegate.
    int tableViewNumberOfRowsInSection(ui::TableView&, int section) override;
    std::shared_ptr<ui::TableViewCell> tableViewCellForRowAtIndexPath(ui::TableView&, ui::IndexPath) override;
    std::optional<double> tableViewHeightForRowAtIndexPath(ui::TableView&, ui::IndexPath) override;
    void scrollViewDidScroll(ui::ScrollView&) override;
    void scrollViewDidEndScrollingAnimation(ui::ScrollView&) override;
    void scrollViewDidEndDraggingWillDecelerate(ui::ScrollView&, bool decelerate) override;
    void albumContentsTableViewCellSelectedPhotoAtIndex(AlbumContentsTableViewCellPortrait&, int column,
        std::shared_ptr<core::persistence::DBImage> const&) override;

private:
    StudioTableViewController() = default;
    bool targetVisible() const;
    void askForTargetAgain();
    void fillCell(AlbumContentsTableViewCellPortrait&, int row);

    StudioTableView* m_tblView = nullptr;
    std::optional<Images> m_images;
    int m_numberOfRows = 0;
    int m_tableOrientation = 1;
    bool m_needsScrollToBottom = true;
    bool m_dontUpdateCells = true;
    bool m_deviceRotated = false;
    std::weak_ptr<ThumbnailImageView> m_selectedThumbnailImageView;
};

} // namespace gallery
