// The calls the screen hand-overs send between the gallery, the viewer, the editor and the
// camera. Each screen implements its interface; the application delegate implements
// ApplicationScreens and wires the viewer and editor factories. No subsystem includes another's
// headers: a screen not built yet is null, or answers nothing.
#pragma once

#include <functional>
#include <memory>

#include "platform/geometry/Geometry.h"
#include "platform/ui/Forward.h"

namespace core::persistence {
class DBImage;
}

namespace kit {

// The viewer screen, as the gallery opens it.
class ViewerScreen {
public:
    virtual ~ViewerScreen() = default;
    // The camera's opening of the viewer: its buttons stay still while it grows.
    virtual void disableButtons() { }
    virtual void enableButtons() { }
    virtual void fixToolbars() { }

    virtual void updateSubviews() { }
    virtual void fixButtonsInToolbars() { }
    virtual void rotationWillStart(int /*orientation*/) { }
    virtual void rotationDidEnd(int /*orientation*/) { }
    virtual void prepareToShow(bool /*trim*/) { }
    virtual void setVisibleImageWithPk(int /*pk*/) { }
    virtual void hideInfoPopoverAnimationDidStop() { }
    virtual void hideActionsPopoverAnimationDidStop() { }
    virtual void showToolbars() { }
    // The camera's opening of the viewer, and the application's return from the background.
    virtual void prepareToOpeningAnimation() { }
    virtual void backToStudioAction() { }
    virtual void openCameraAction() { }
};

// The gallery screen, as the viewer (and the editor) return to it, and as the camera's opening of
// the viewer tells it to scroll to the newest shot.
class StudioScreen {
public:
    virtual ~StudioScreen() = default;
    virtual void disableSelectModeFast() { }
    virtual void disableButtons() { }
    virtual void enableButtons() { }
    virtual void updateFoldersButton() { }
    virtual void fixToolbars() { }
    virtual void fixButtonsInToolbars() { }
    // YES fetches the grid again, NO only redraws it.
    virtual void readdAllViews(bool /*refetch*/) { }
    virtual void updateAddButton(bool /*animated*/) { }
    virtual void setNeedsTableScrollToBottom(bool) { }
    // Redraws the grid's thumbnails from the records as they are (processing finished some).
    virtual void onlyReloadImages() { }
};

// The photo editor, as the gallery opens it.
class EditorScreen {
public:
    virtual ~EditorScreen() = default;
    virtual void rotationWillStart(int /*orientation*/) { }
    virtual void rotationDidEnd(int /*orientation*/) { }
    virtual void setOpenedFromViewer(bool /*fromViewer*/) { }
    virtual void prepareToShow(std::shared_ptr<core::persistence::DBImage> const&) { }
    virtual void updateSubviews() { }
    virtual void afterShowing() { }
};

// The camera screen, as a screen returning to it uses it.
class CameraScreen {
public:
    virtual ~CameraScreen() = default;
    // In screen coordinates for the current orientation.
    virtual geometry::Rect getThumbnailFrame() const { return {}; }
    virtual void readdAllViews() { }
    // Before the screen leaves the view tree; it keeps its views and state.
    virtual void removeAllViews() { }
    virtual void updateButtonVisibility() { }
    // The settings' folder row shows "currentCamFolderName" again; nothing without that row.
    virtual void updateFolderCell() { }
    virtual bool isSettingsPopoverVisible() const { return false; }
    virtual void showSettingsPopover() { }
    virtual void hideSettingsPopover() { }
};

// The camera controller, as a screen returning to the camera uses it.
class CameraControllerScreen {
public:
    virtual ~CameraControllerScreen() = default;
    virtual bool isProcessingRunning() const { return false; }
    virtual void readdAllViews() { }
    // Its view, added to the window when the camera comes back; null when it has none.
    virtual std::shared_ptr<ui::View> controllerView() const { return nullptr; }
};

// The gallery screen, as the camera opens it out of the thumbnail and hands it the viewer.
class StudioOpening {
public:
    virtual ~StudioOpening() = default;
    // Sizes the toolbars for the frame it is given, so that they grow with it.
    virtual void prepareToOpeningAnimation() { }
    virtual void showImageReloadingSpinner() { }
    // The grid's table stays hidden until the gallery shows it after its reload.
    virtual void hideGridTable() { }
    virtual void setViewerView(std::shared_ptr<ui::View>) { }
};

// The feedback form of X's feedback object.
class FeedbackForm {
public:
    virtual ~FeedbackForm() = default;
    virtual void showFeedbackPopover(bool /*fromStudio*/) { }
};

// The application delegate's side of the hand-overs; found on the delegate with dynamic_cast.
class ApplicationScreens {
public:
    virtual ~ApplicationScreens() = default;
    // Makes the camera screen when none exists; null on a device without one.
    virtual ui::View* initCamInterfaceView() { return nullptr; }
    // Makes the gallery once (then found as ScreenDirectory::studioView); nothing where it is not
    // built.
    virtual void initStudioView() { }
    virtual CameraControllerScreen* camViewController() const { return nullptr; }
    // New viewer and editor screens (views implementing ViewerScreen and EditorScreen); null
    // while those screens are not built.
    virtual std::shared_ptr<ui::View> makeViewerView() { return nullptr; }
    virtual std::shared_ptr<ui::View> makeEditorView() { return nullptr; }
};

// The application delegate as ApplicationScreens; null when it is none.
ApplicationScreens* applicationScreens();

} // namespace kit
