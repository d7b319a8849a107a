// What the application delegate and the root view controller send to the screens and the
// sharers. Each is a small interface: the gallery's is served by gallery::StudioView (see
// Parts.cpp), the camera screen's, the viewer's and the sharers' by those screens as they are
// built. A screen or sharer that does not exist is null and is skipped.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/ui/Forward.h"

namespace camera::engine {
class CameraScreen;
class CamViewController;
} // namespace camera::engine

namespace app {

// The camera screen.
class CamInterfaceLink {
public:
    virtual ~CamInterfaceLink() = default;
    virtual std::shared_ptr<ui::View> view() const = 0;
    // What the camera engine finds through the delegate; null when the screen is not one.
    virtual camera::engine::CameraScreen* engineScreen() const { return nullptr; }
    virtual void setCamViewController(camera::engine::CamViewController*) { }
    virtual void camViewControllerDidLoad() { }
    virtual void resetCameraModes() { }
    virtual void updateTakePictureActions() { }
    virtual void updateTakePictureImages() { }
    virtual void updateButtonVisibility() { }
    virtual bool rotateInterface() const { return false; }
    virtual bool hdr() const { return false; }
    virtual void startThumbnailSpinner() { }
    virtual void rotationWillStart(int /*orientation*/) { }
    virtual void rotationDidEnd(int /*orientation*/) { }
    virtual void rotateControls() { }
    virtual void openStudioAction() { }
};

// The gallery.
class GalleryLink {
public:
    virtual ~GalleryLink() = default;
    virtual std::shared_ptr<ui::View> view() const = 0;
    virtual void rotationWillStart(int /*orientation*/) { }
    virtual void rotationDidEnd(int /*orientation*/) { }
    virtual void fixButtonsInToolbars() { }
    virtual void showImageReloadingSpinner() { }
    virtual void setNeedsTableScrollToBottom(bool) { }
    virtual void readdAllViews(bool /*refetch*/) { }
    virtual void enableButtons() { }
    virtual void openCameraAction() { }
};

// One of the five sharers (Facebook, Dropbox, YouTube, Flickr, Picasa).
class SharerLink {
public:
    virtual ~SharerLink() = default;
    // Whether it takes incoming URLs at all (answers handleOpenURL:).
    virtual bool handlesOpenURL() const { return false; }
    virtual bool handleOpenURL(std::string const& /*url*/) { return false; }
    virtual void willRotateToInterfaceOrientation(int /*orientation*/) { }
    virtual void didRotate() { }
};

// The Twitter sign-in and panel.
class TwitterLink {
public:
    virtual ~TwitterLink() = default;
    // Whether a sign-in waits for its return URL, and the request token it sent out (when kept).
    virtual bool signInPending() const { return false; }
    virtual std::optional<std::string> pendingRequestToken() const { return std::nullopt; }
    virtual void handleOAuthVerifier(std::string const& /*verifier*/) { }
    virtual void willRotateToInterfaceOrientation(int /*orientation*/) { }
    virtual void didRotate() { }
};

// The sharers as they exist at the moment of asking (they are made on first use).
struct Sharers {
    SharerLink* facebook = nullptr;
    SharerLink* dropbox = nullptr;
    SharerLink* youtube = nullptr;
    SharerLink* flickr = nullptr;
    SharerLink* picasa = nullptr;
    TwitterLink* twitter = nullptr;
};

} // namespace app
