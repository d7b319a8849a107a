// One 75 x 75 thumbnail of the grid: the shot's square (or its small preview while the popup is
// open on it), a border for normal, selected and trashed shots, the saved, HDR and video badges,
// a spinner while the shot is not ready, and the short animations of the gallery's actions.
// With the trash off, the delete animation removes its shot from the grid, the database and the
// photo store when it ends.
#pragma once

#include <memory>

#include "platform/ui/ImageView.h"

namespace core::persistence {
class DBImage;
}
namespace ui {
class ActivityIndicatorView;
class Label;
}

namespace gallery {

class ThumbnailImageView;
class StudioTableViewController;

class ThumbnailImageViewSelectionDelegate {
public:
    virtual ~ThumbnailImageViewSelectionDelegate() = default;
    virtual void thumbnailImageViewWasSelected(ThumbnailImageView&) = 0;
    // The grid controller the delegate reports to; null when none.
    virtual StudioTableViewController* gridController() const { return nullptr; }
};

class ThumbnailImageView final : public ui::ImageView {
public:
    static constexpr double kSide = 75;
    static constexpr double kPitch = 79;

    static std::shared_ptr<ThumbnailImageView> create(geometry::Rect frame = {});
    // x 79 * column + 4, y 4, 75 x 75.
    static geometry::Rect getFrameForImage(int column);

    // Builds the subviews, once.
    void addSpinner();

    // Not retained: the grid's list and the identity map keep the record.
    std::shared_ptr<core::persistence::DBImage> dbImage() const { return m_dbImage.lock(); }
    void setDbImage(std::shared_ptr<core::persistence::DBImage> const& image) { m_dbImage = image; }
    int col() const { return m_col; }
    void setCol(int column) { m_col = column; }
    ThumbnailImageViewSelectionDelegate* delegate() const { return m_delegate; }
    void setDelegate(ThumbnailImageViewSelectionDelegate* delegate) { m_delegate = delegate; }

    ui::ImageView* imageView() const { return m_imageView.get(); }
    ui::ImageView* borderImageView() const { return m_borderImageView.get(); }
    ui::ImageView* cornerImageView() const { return m_cornerImageView.get(); }
    ui::ImageView* hdrImageView() const { return m_hdrImageView.get(); }
    ui::View* videoView() const { return m_videoView.get(); }
    ui::Label* videoLabel() const { return m_videoLabel.get(); }
    ui::View* backgroundView() const { return m_backgroundView.get(); }
    ui::ActivityIndicatorView* spinner() const { return m_spinner.get(); }

    void updateImage();
    void showSquarePreview();
    void showSmallPreview();
    void showBorder();
    void hideBorder();
    void startSpinner();
    void stopSpinner();

    void selectImageAnim();
    void deselectImageAnim();
    void deleteImageAnim();
    void undeleteImageAnim();
    void changeFolderAnim();

    void touchesBegan(ui::TouchSet const&, ui::Event const&) override { }
    void touchesMoved(ui::TouchSet const&, ui::Event const&) override { }
    void touchesEnded(ui::TouchSet const&, ui::Event const&) override;
    void touchesCancelled(ui::TouchSet const&, ui::Event const&) override { }

    // The small-preview frame for a picture of aspect ratio a (width / height).
    static geometry::Rect smallPreviewFrame(double aspect);

private:
    explicit ThumbnailImageView(geometry::Rect frame);
    StudioTableViewController* grid() const;
    void deleteEnded(std::shared_ptr<core::persistence::DBImage> const& deleted, bool trash);
    void finishDelete(std::shared_ptr<core::persistence::DBImage> const& deleted);
    void deleteDidFinish();

    std::weak_ptr<core::persistence::DBImage> m_dbImage;
    int m_col = 0;
    ThumbnailImageViewSelectionDelegate* m_delegate = nullptr;
    std::shared_ptr<ui::View> m_backgroundView;
    std::shared_ptr<ui::ImageView> m_imageView;
    std::shared_ptr<ui::ImageView> m_borderImageView;
    std::shared_ptr<ui::ImageView> m_cornerImageView;
    std::shared_ptr<ui::ImageView> m_hdrImageView;
    std::shared_ptr<ui::View> m_videoView;
    std::shared_ptr<ui::Label> m_videoLabel;
    std::shared_ptr<ui::ActivityIndicatorView> m_spinner;
};

} // namespace gallery
