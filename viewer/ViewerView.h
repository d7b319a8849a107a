// The full-screen viewer: the ready shots of the gallery's folder (or of all folders), one at a
// time, on a horizontally paging scroll view that holds three reusable pages, under two
// translucent toolbars (Back, Actions, Info, Delete, Camera, previous / play / next and the
// position label). One exists for the process; it is hidden and out of the view tree between
// showings, and opened and left through the screen hand-overs.
#pragma once

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "kit/ScreenInterfaces.h"
#include "platform/ui/ScrollView.h"

namespace core::persistence {
class DBImage;
}
namespace kit {
class PFTintedButton;
}
namespace ui {
class Button;
class ImageView;
class Label;
class Toolbar;
}

namespace viewer {

class ViewerImageScrollView;

// The paging scroll view: a plain scroll view of its own class.
class ViewerPagingScrollView final : public ui::ScrollView {
public:
    static std::shared_ptr<ViewerPagingScrollView> create(geometry::Rect frame);

private:
    explicit ViewerPagingScrollView(geometry::Rect frame);
};

class ViewerView final : public ui::View, public kit::ViewerScreen, public ui::ScrollViewDelegate {
public:
    static constexpr int kNoIndex = -999;
    static constexpr int kToolbarHeight = 42;
    static constexpr int kLandscapeToolbarHeight = 28;
    static constexpr double kPageGap = 20;

    // init: the screen built and hidden.
    static std::shared_ptr<ViewerView> create();
    ~ViewerView() override;

    using Images = std::vector<std::shared_ptr<core::persistence::DBImage>>;

    // -- Entry and the list. --
    void prepareToShow(bool trim) override;
    void loadImages();
    void setVisibleImageWithPk(int pk) override;
    void prepareToOpeningAnimation() override;
    Images const& images() const { return m_images; }
    int visibleImageIndex() const { return m_visibleImageIndex; }
    void setVisibleImageIndex(int index) { m_visibleImageIndex = index; }
    unsigned imageCount() const { return static_cast<unsigned>(m_images.size()); }
    // Null past the end.
    std::optional<std::string> imageNameAtIndex(unsigned index) const;
    bool isVisible() const { return !isHidden(); }
    bool isTrashFilled() const;
    bool changesDone() const { return m_changesDone; }
    void setChangesDone(bool value) { m_changesDone = value; }

    // -- Paging. --
    geometry::Rect frameForPagingScrollView() const;
    geometry::Rect frameForPageAtIndex(int index) const;
    geometry::Size contentSizeForPagingScrollView() const;
    void scrollToVisibleImage(bool animated);
    void updateImages(bool force);
    void tilePages();
    ViewerImageScrollView* getVisibleScrollView() const;
    ViewerImageScrollView& page(int slot) const { return *m_imageScrollViews[std::size_t(slot)]; }
    ui::ImageView& hdrImageView(int slot) const { return *m_hdrImageView[std::size_t(slot)]; }
    ViewerPagingScrollView& pagingScrollView() const { return *m_pagingScrollView; }
    bool isRotating() const { return m_isRotating; }
    bool visibleImageIndexAllowChange() const { return m_visibleImageIndexAllowChange; }

    // -- Label and buttons. --
    void updateViewerLabel();
    void updatePrevNext();
    void updateDeleteButton() { }

    // -- Layout and rotation. --
    void updateSubviews() override;
    void fixToolbars();
    void fixButtonsInToolbars() override;
    void fixButtonInToolbar(ui::View* button);
    void fixButtonInTopToolbar(ui::View* button);
    void rotationWillStart(int orientation) override;
    void rotationDidEnd(int orientation) override;
    int toolbarHeight() const { return m_toolbarHeight; }

    // -- Playback hooks. --
    void videoPlaybackStarted();
    void videoPlaybackStopped();
    void pauseAllVideos();
    bool videoPlaying() const { return m_videoPlaying; }
    bool showVideoTime() const { return m_showVideoTime; }

    // -- Leaving. --
    void backToStudioAction() override;
    void openCameraAction() override;
    void emptyTheTrash();
    void openCameraAction2();
    void showCameraAnimationDidStop();
    void showCameraAnimationDidStop2();
    void enableButtons() { m_buttonsEnabled = true; }
    void disableButtons() { m_buttonsEnabled = false; }
    bool buttonsEnabled() const { return m_buttonsEnabled; }

    // -- Toolbars and the slideshow: the least that works until they are built. --
    bool areToolbarsVisible() const;
    void showToolbars() override;
    void hideToolbars();
    void hideToolbarsDelayed() { }
    void cancelHideToolbarsDelayed() { }
    void hidePopovers() { }
    void checkAndFinishSlideshow() { }
    void prevAction() { }
    void nextAction() { }
    void playAction() { }

    // -- Hooks of the actions, the information panel, delete and move, review and video. --
    void showActionsAction() { }
    void showInfoAction() { }
    void deleteAction() { }
    void hideInfoPopoverAnimationDidStop() override { }
    void hideActionsPopoverAnimationDidStop() override { }
    void editAction() { }
    void editVideoAction() { }
    void renderingDidFinishOK() { }
    void renderingDidFinishFailed() { }
    void emailSendingDidFinish() { }
    void copyToClipboardDidFinish() { }
    void saveInPhotosDidFinish() { }
    void scrollViewDidEndScrollingAnimation2() { }
    void advanceReviewCounter() { }
    void createVideoSlider() { }
    void hideVideoSlider() { }
    void hideVideoEditRect() { }
    void showVideoEditRect() { }
    void updateVideoTimeline(double /*delay*/, int /*index*/) { }
    void videoCancelAction() { }
    void videoSaveAction() { }

    // -- The paging scroll view's delegate. --
    void scrollViewDidScroll(ui::ScrollView&) override;
    void scrollViewDidEndScrollingAnimation(ui::ScrollView&) override;

    // Touches outside the pages and the controls stop here.
    void touchesBegan(ui::TouchSet const&, ui::Event const&) override { }
    void touchesMoved(ui::TouchSet const&, ui::Event const&) override { }
    void touchesEnded(ui::TouchSet const&, ui::Event const&) override { }
    void touchesCancelled(ui::TouchSet const&, ui::Event const&) override { }

    // -- Parts, for checks and renders. --
    ui::Toolbar& topToolbar() const { return *m_topToolbar; }
    ui::Toolbar& bottomToolbar() const { return *m_bottomToolbar; }
    ui::Label& viewerLabel() const { return *m_viewerLabel; }
    kit::PFTintedButton* backButton() const { return m_backButton.get(); }
    kit::PFTintedButton* actionButton() const { return m_actionButton.get(); }
    kit::PFTintedButton* infoButton() const { return m_infoButton.get(); }
    kit::PFTintedButton* deleteButton() const { return m_deleteButton.get(); }
    kit::PFTintedButton* openCameraButton() const { return m_openCameraButton.get(); }
    ui::Button* prevButton() const { return m_prevButton.get(); }
    ui::Button* nextButton() const { return m_nextButton.get(); }
    ui::Button* playButton() const { return m_playButton.get(); }
    ui::ImageView& backgroundImageView() const { return *m_backgroundImageView; }

private:
    ViewerView();
    void build();
    std::shared_ptr<kit::PFTintedButton> makeTinted(char const* title, char const* image, graphics::Color tint,
        std::string action, void (ViewerView::*handler)(), geometry::Rect frame, ui::View* parent);
    std::shared_ptr<ui::Button> makeImageButton(char const* image, char const* pressed, std::string action,
        void (ViewerView::*handler)(), geometry::Rect frame);
    void releasePages();
    void clampVisibleIndex();
    bool isUpright() const;
    void later(double delay, char const* selector, void (ViewerView::*step)());

    int W = 320, H = 480; // the device's upright size in points
    Images m_images;
    int m_visibleImageIndex = kNoIndex;
    bool m_visibleImageIndexAllowChange = false;
    bool m_isRotating = false;
    std::shared_ptr<ViewerPagingScrollView> m_pagingScrollView;
    std::array<std::shared_ptr<ViewerImageScrollView>, 3> m_imageScrollViews;
    std::array<std::shared_ptr<ui::ImageView>, 3> m_hdrImageView;
    std::shared_ptr<ui::ImageView> m_backgroundImageView;
    std::shared_ptr<ui::Toolbar> m_topToolbar, m_bottomToolbar;
    int m_toolbarHeight = kToolbarHeight;
    std::shared_ptr<kit::PFTintedButton> m_backButton, m_videoCancelButton, m_actionButton, m_videoSaveButton, m_infoButton,
        m_deleteButton, m_openCameraButton;
    std::shared_ptr<ui::Button> m_playButton, m_prevButton, m_nextButton;
    std::shared_ptr<ui::Label> m_viewerLabel;
    bool m_buttonsEnabled = true;
    bool m_changesDone = false;
    bool m_videoPlaying = false;
    bool m_showVideoTime = false;
    bool m_showVideoEditAfterLoading = false;
    bool m_videoSliderDragging = false;
    int m_purgeImageIndex = -1, m_changeFolderImageIndex = -1;
    bool m_cameraReturnRotates = false;
};

} // namespace viewer
