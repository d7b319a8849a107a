// The system image picker in camera mode: a full-screen controller that shoots a still when
// takePicture() is sent and hands the picture to its delegate on main. The pictures come from the
// camera source the capture layer (or a test) installs; without one the camera is unavailable.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/ui/ViewController.h"

namespace graphics {
class Image;
}

namespace ui {

class ImagePickerController;

// What a picked shot carries: the unedited picture and its media type ("public.image").
struct ImagePickerMediaInfo {
    std::shared_ptr<graphics::Image> originalImage; // UIImagePickerControllerOriginalImage
    std::string mediaType = "public.image";
};

class ImagePickerControllerDelegate {
public:
    virtual ~ImagePickerControllerDelegate() = default;
    virtual void imagePickerControllerDidFinishPickingMediaWithInfo(ImagePickerController&, ImagePickerMediaInfo const&) { }
    virtual void imagePickerControllerDidCancel(ImagePickerController&) { }
};

enum class ImagePickerSourceType { PhotoLibrary = 0, Camera = 1, SavedPhotosAlbum = 2 };

class ImagePickerController final : public ViewController {
public:
    static std::shared_ptr<ImagePickerController> create();

    // The camera's stills: called on main at each takePicture; null means the shot failed.
    using CameraSource = std::function<std::shared_ptr<graphics::Image>()>;
    static void setCameraSource(CameraSource);
    static bool isSourceTypeAvailable(ImagePickerSourceType);

    // The delegate is not owned; it must outlive the picker or clear itself.
    ImagePickerControllerDelegate* delegate() const { return m_delegate; }
    void setDelegate(ImagePickerControllerDelegate* delegate) { m_delegate = delegate; }
    ImagePickerSourceType sourceType() const { return m_sourceType; }
    void setSourceType(ImagePickerSourceType type) { m_sourceType = type; }
    bool allowsEditing() const { return m_allowsEditing; }
    void setAllowsEditing(bool allows) { m_allowsEditing = allows; }
    bool showsCameraControls() const { return m_showsCameraControls; }
    void setShowsCameraControls(bool shows) { m_showsCameraControls = shows; }

    // Shoots on the next turn of the main loop and hands the picture over; nothing without a
    // camera source or outside camera mode.
    void takePicture();
    int picturesTakenForTesting() const { return m_picturesTaken; }

private:
    ImagePickerController() = default;
    ImagePickerControllerDelegate* m_delegate = nullptr;
    ImagePickerSourceType m_sourceType = ImagePickerSourceType::PhotoLibrary;
    bool m_allowsEditing = false;
    bool m_showsCameraControls = true;
    int m_picturesTaken = 0;
};

} // namespace ui
