// The gallery screen: the grid of the library under a top and a bottom toolbar, and the hub of
// the switches between the camera screen, the gallery, the viewer and the editor. One exists for
// the process; it is hidden, not destroyed, while another screen is shown.
#pragma once

#include <memory>
#include <string>

#include "gallery/GalleryScreen.h"
#include "kit/ScreenDirectory.h"
#include "kit/ScreenInterfaces.h"
#include "platform/ui/View.h"

namespace kit {
// Forward declarations are enough here: the header stores these types by shared_ptr and hands out
// pointers or references, so files that include it need the full headers only when they call into
// the parts.
class PFTintedButton;
class CameraScreen;
}
namespace ui {
class Button;
class ImageView;
class Label;
class Toolbar;
}

namespace gallery {

class StudioTableView;
class StudioTableViewController;

// Other screens can hold this object through the narrow kit interfaces, and the grid's cells
// through GalleryScreen. The methods marked override are those callers' view of it, so a change to
// one of them has to keep the interface's contract too.
class StudioView final : public ui::View,
                         public kit::StudioScreens,
                         public kit::StudioScreen,
                         public kit::StudioOpening,
                         public GalleryScreen {
public:
    static constexpr int kToolbarHeight = 42;
    static constexpr int kLandscapeToolbarHeight = 28; // two thirds of 42

    // init: the screen built and hidden.
    static std::shared_ptr<StudioView> create();
    ~StudioView() override;

    // The first full load of the grid in this process has happened.
    static inline bool imagesLoadedOnce = false;

    // -- Screens. --
    ui::View* viewerView() const override { return m_viewerView.get(); }
    // Takes a share of the viewer and lets go of the one held before. Passing null leaves
    // viewerView() returning null. The raw pointer from viewerView() owns nothing, so it should
    // not be kept across a call to this setter.
    void setViewerView(std::shared_ptr<ui::View> viewer) { m_viewerView = std::move(viewer); }
    ui::View* editorView() const override { return m_editorView.get(); }
    // The editor has no setter as the viewer has, and editorView() returns null as long as none is
    // stored.
    void createEditorView();

    // -- Taking the content off and putting it back. --
    void removeAllViews();
    void readdAllViews(bool refetch) override;
    void prepareToOpeningAnimation();
    // The camera's opening: the grid stays hidden until the reload shows it.
    void hideGridTable() override;

    // -- Toolbars. --
    void fixToolbars() override;
    void fixButtonsInToolbars() override;
    void fixButtonInToolbar(ui::View* button);

    // -- Rotation. --
    void rotationWillStart(int orientation);
    void rotationDidEnd(int orientation);

    // -- Input. --
    void disableButtons() override { m_buttonsEnabled = false; }
    void enableButtons() override { m_buttonsEnabled = true; }
    bool buttonsEnabled() const { return m_buttonsEnabled; }
    // Reads this view's own hidden flag and nothing else. A view lying on top of the gallery, or a
    // hidden parent, does not change the answer.
    bool isStudioVisible() const { return !isHidden(); }

    // -- Grid reloads. --
    void reloadImages();
    void updateImagesDelayed();
    void onlyReloadImages() override;
    void showImageReloadingSpinner();
    bool needsTableScrollToBottom() const { return m_needsTableScrollToBottom; }
    // Stores the wish without scrolling. It stays set until somebody passes false.
    void setNeedsTableScrollToBottom(bool value) override { m_needsTableScrollToBottom = value; }

    // -- Buttons. --
    void updateAddButton(bool animated) override;
    void updateFoldersButton() override;
    void settingsAction();
    void openCameraAction();
    void emptyTheTrash();
    void openCameraAction2();
    void showCameraAnimationDidStop();
    void showCameraAnimationDidStop2();
    void viewImageAction();
    void trimImageAction();
    void viewImageAction2(bool trim);
    void editImageAction();

    // -- Selection (the single selection's fields). --
    int selectedThumbnailPk() const override { return m_selectedThumbnailPk; }
    int lastSelectedThumbnailPk() const { return m_lastSelectedThumbnailPk; }
    // Returns a reference to the member, which follows later changes of the selection. Copy the
    // shared_ptr to keep working with one particular record.
    std::shared_ptr<core::persistence::DBImage> const& selectedDbImage() const { return m_selectedDbImage; }
    bool selectActive() const { return m_selectActive; }
    void imagePressed(int column, int row, std::shared_ptr<core::persistence::DBImage> const&) override;
    // Also reached from a thumbnail: a finished touch on a cell without a ready shot, or without a
    // delegate, ends up here instead of selecting.
    void hideSelection() override;
    void tableScroll(double offsetY) override;
    void disableSelectModeFast() override;

    // -- Popovers: a 0.3 s fade with its flag set meanwhile; parked off screen when hidden. --
    void showPopover(std::shared_ptr<ui::View> const& popover, bool& animating, geometry::Rect frame);
    void hidePopover(std::shared_ptr<ui::View> const& popover, bool& animating);
    // Null counts as not visible, so a popover that was not built needs no check of its own. The
    // hidden flag decides, not the alpha, so a view that is still fading and not yet hidden counts
    // as visible.
    static bool isPopoverVisible(ui::View const* popover) { return popover && !popover->isHidden(); }

    // -- Parts, for layout checks and renders. --
    StudioTableViewController& tableViewController() const { return *m_tableViewController; }
    StudioTableView& tableView() const { return *m_tableView; }
    ui::Toolbar& topToolbar() const { return *m_topToolbar; }
    ui::Toolbar& bottomToolbar() const { return *m_bottomToolbar; }
    kit::PFTintedButton* openCameraButton() const { return m_openCameraButton.get(); }
    kit::PFTintedButton* addButton() const { return m_addButton.get(); }
    kit::PFTintedButton* foldersButton() const { return m_foldersButton.get(); }
    kit::PFTintedButton* selectButton() const { return m_selectButton.get(); }
    kit::PFTintedButton* settingsButton() const { return m_settingsButton.get(); }
    kit::PFTintedButton* actionButton() const { return m_actionButton.get(); }
    kit::PFTintedButton* allNoneButton() const { return m_allNoneButton.get(); }
    ui::Label* selectLabel() const { return m_selectLabel.get(); }
    ui::ImageView* popupBgImageView() const { return m_popupBgImageView.get(); }
    ui::ImageView* thumbnailHighlightImageView() const { return m_thumbnailHighlightImageView.get(); }
    geometry::Rect tableFramePortrait() const { return m_tableFramePortrait; }
    geometry::Rect tableFrameLandscape() const { return m_tableFrameLandscape; }
    int toolbarHeightAfterRotation() const { return m_toolbarHeightAfterRotation; }

private:
    void openSelectedInViewer(bool trim);
    // Private, so that outside code has to go through create() and gets a screen that is built and
    // held by a shared_ptr.
    StudioView();
    void build();
    bool isPortrait() const;
    kit::CameraScreen* cameraScreen() const;
    // The handler must be a member function without arguments that returns void. viewImageAction
    // and trimImageAction fit that type; viewImageAction2, with its bool, does not.
    std::shared_ptr<kit::PFTintedButton> makeButton(char const* title, char const* image, double tint, std::string action,
        void (StudioView::*handler)(), geometry::Rect frame, ui::View* parent);
    void hidePopupAndHighlight();

    int W = 320, H = 480;
    std::shared_ptr<StudioTableViewController> m_tableViewController;
    std::shared_ptr<StudioTableView> m_tableView;
    geometry::Rect m_tableFramePortrait, m_tableFrameLandscape;
    std::shared_ptr<ui::ImageView> m_background;
    std::shared_ptr<ui::Toolbar> m_bottomToolbar, m_topToolbar;
    // Both heights start at the portrait value of 42. The second is kept apart from the first and
    // can be read from outside.
    int m_toolbarHeight = kToolbarHeight;
    int m_toolbarHeightAfterRotation = kToolbarHeight;
    std::shared_ptr<kit::PFTintedButton> m_openCameraButton, m_addButton, m_foldersButton, m_selectButton, m_settingsButton,
        m_actionButton, m_allNoneButton;
    std::shared_ptr<ui::Label> m_selectLabel;
    // Both are null at first. The viewer is handed in ready made, while the editor is made through
    // createEditorView().
    std::shared_ptr<ui::View> m_viewerView, m_editorView;
    std::shared_ptr<ui::ImageView> m_popupBgImageView, m_thumbnailHighlightImageView;
    std::shared_ptr<ui::View> m_foldersBgImageView, m_changeFolderBgImageView, m_addBgImageView, m_actionsBgImageView;
    int m_selectedThumbnailPk = -1;
    int m_lastSelectedThumbnailPk = -1;
    // A strong reference: the selected record stays alive even if the grid drops it, unlike in a
    // thumbnail, which holds its record weakly.
    std::shared_ptr<core::persistence::DBImage> m_selectedDbImage;
    // Separate flags let one popover fade while another is at rest.
    bool m_foldersPopoverAnimation = false, m_changeFolderPopoverAnimation = false, m_addPopoverAnimation = false,
         m_actionPopoverAnimation = false;
    bool m_buttonsEnabled = true;
    bool m_selectActive = false;
    bool m_needsTableScrollToBottom = false;
    bool m_cameraReturnRotates = false;
};

} // namespace gallery
