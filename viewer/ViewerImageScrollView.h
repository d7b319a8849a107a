// One page of the viewer: a zoomable scroll view showing one shot. It shows the shot's preview
// at once, fitted or filled to the page by a fixed rule, and the original photograph from the
// first zoom on. A double tap zooms into the point or back, a single tap shows or hides the
// viewer's toolbars, and a shot in the trash is dimmed behind the trash sign and cannot zoom.
// The viewer owns three and reuses them.
#pragma once

#include <memory>
#include <string>

#include "platform/graphics/Forward.h"
#include "platform/ui/ScrollView.h"

namespace ui {
class Button;
class ImageView;
}

namespace viewer {

class ViewerView;

class ViewerImageScrollView final : public ui::ScrollView, public ui::ScrollViewDelegate {
public:
    // The index of a page that holds no shot.
    static constexpr int kNoShot = -999;
    static constexpr double kSingleTapDelay = 0.3;
    static constexpr double kDoubleTapDelay = 0.01;

    // initWithFrame:
    static std::shared_ptr<ViewerImageScrollView> create(geometry::Rect frame);
    ~ViewerImageScrollView() override;

    // Not retained: the viewer owns its pages.
    void setViewerView(ViewerView* viewer) { m_viewerView = viewer; }
    ViewerView* viewerView() const { return m_viewerView; }
    int index() const { return m_index; }
    void setIndex(int index) { m_index = index; }
    int origWidth() const { return m_origWidth; }
    void setOrigWidth(int value) { m_origWidth = value; }
    int origHeight() const { return m_origHeight; }
    void setOrigHeight(int value) { m_origHeight = value; }
    std::string const& pathToOriginalImage() const { return m_pathToOriginalImage; }
    void setPathToOriginalImage(std::string path) { m_pathToOriginalImage = std::move(path); }
    bool deleted() const { return m_deleted; }
    void setDeleted(bool value) { m_deleted = value; }

    // Shows the picture (null: none) at the default scale; scrolling inside the page off.
    void displayImage(std::shared_ptr<graphics::Image> const&);
    void configureForImageSize(geometry::Size);
    // The scales for a page of that size.
    void setDefaultScale(geometry::Size);
    void updateDeleted();
    void zoomToDefault();
    void removeOriginalImageView();
    void rotationWillStart(int orientation);
    void rotationDidEnd(int orientation);

    void handleSingleTap(geometry::Point);
    void handleDoubleTap(geometry::Point);

    // -- Video playback and the filmstrip: hooks until playback exists. --
    void pausePlayback() { }
    void justPauseVideo() { }
    void showPlayVideoButton() { }
    void playVideo() { }
    void playVideoWithTime(double) { }
    void playVideoAction() { }
    void setVideoPlaying(bool value) { m_videoPlaying = value; }
    bool videoPlaying() const { return m_videoPlaying; }
    void releaseVideoPlayback() { }
    void releaseVideoTimeline() { }
    void resetVideoTimelineViews() { }
    void updateForPhoto();
    // The least of video mode until playback exists: the play button, and a zoom that is fixed.
    void updateForVideo();
    bool videoMode() const { return m_videoMode; }
    ui::View* timelineView() const { return nullptr; }
    // The video's playback view; the picture's frame is handed to it on every scale change.
    ui::View* videoPlaybackView() const { return m_videoPlaybackView.get(); }
    void setVideoPlaybackView(std::shared_ptr<ui::View> view) { m_videoPlaybackView = std::move(view); }

    // -- State, for the viewer and for checks. --
    ui::ImageView* imageView() const { return m_imageView.get(); }
    ui::ImageView* shadowImageView() const { return m_shadowImageView.get(); }
    ui::View* bgView() const { return m_bgView.get(); }
    ui::ImageView* thrashImageView() const { return m_thrashImageView.get(); }
    ui::Button* playVideoButton() const { return m_playVideoButton.get(); }
    bool originalLoaded() const { return m_originalLoaded; }
    geometry::Size imageSize() const { return m_imageSize; }
    double minScale() const { return m_minScale; }
    double maxScale() const { return m_maxScale; }
    double defaultZoom() const { return m_defaultZoom; }
    bool singleTap() const { return m_singleTap; }

    void layoutSubviews() override;
    void touchesBegan(ui::TouchSet const&, ui::Event const&) override;
    void touchesEnded(ui::TouchSet const&, ui::Event const&) override;
    void touchesCancelled(ui::TouchSet const&, ui::Event const&) override;

    // The page is its own delegate.
    ui::View* viewForZoomingInScrollView(ui::ScrollView&) override;
    void scrollViewWillBeginZooming(ui::ScrollView&, ui::View*) override;
    void scrollViewDidEndZooming(ui::ScrollView&, ui::View*, double scale) override;
    void scrollViewWillBeginDragging(ui::ScrollView&) override;
    void scrollViewDidEndDraggingWillDecelerate(ui::ScrollView&, bool) override;

private:
    explicit ViewerImageScrollView(geometry::Rect frame);
    void build();
    bool zoomIsFixed() const;
    void toggleToolbars(bool hidePopovers);
    void loadOriginal();

    ViewerView* m_viewerView = nullptr;
    int m_index = kNoShot; // signed: it holds the no-shot marker
    std::shared_ptr<ui::ImageView> m_imageView;
    std::shared_ptr<ui::ImageView> m_shadowImageView;
    std::shared_ptr<ui::View> m_bgView;
    std::shared_ptr<ui::ImageView> m_thrashImageView;
    std::shared_ptr<ui::Button> m_playVideoButton;
    std::shared_ptr<ui::View> m_videoPlaybackView;
    bool m_videoMode = false;
    bool m_videoPlaying = false;
    int m_origWidth = 0, m_origHeight = 0;
    std::string m_pathToOriginalImage;
    bool m_originalLoaded = false;
    geometry::Size m_imageSize;
    double m_minScale = 1, m_maxScale = 1, m_defaultZoom = 1;
    bool m_deleted = false;
    bool m_singleTap = false;
    bool m_touching = false;
    int m_fingersTouching = 0;
};

} // namespace viewer
