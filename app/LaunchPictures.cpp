/*
 * Holds one fixed list of picture names and hands it, with the main screen's scale, to the image
 * class's prefetch, so the list and the early decode cannot drift apart.
 */
#include "app/LaunchPictures.h"

#include "platform/graphics/Image.h"
#include "platform/ui/Device.h"

namespace app {

// The list is built on the first call and lives until the process ends, so callers may keep the
// reference. That first call may come from any thread, as the language guards a local static's
// construction.
std::vector<std::string> const& cameraScreenPictures()
{
    // As the screen names them. A name missing here only costs its decode on the main thread.
    static std::vector<std::string> const kNames {
        "CamFocusBox.png",
        "CamFocusBoxBg.png",
        "CamExposeBox.png",
        "CamExposeBoxBg.png",
        "CamGrid.png",
        "CamBottomToolbarBg.png",
        "CamBottomToolbarBgLeft.png",
        "CamButtonModes.png",
        "CamButtonModesPressed.png",
        "CamButtonTakePicture.png",
        "CamButtonTakePicturePressed.png",
        "CamButtonTakePictureDisabled.png",
        "CamShoot.png",
        "CamShootPressed.png",
        "Spacer.png",
        "CamProgressBg.png",
        "CamProgress.png",
        "CamFlashMode.png",
        "CamFrontBack.png",
        "CamWBAuto.png",
        "CamBigButton.png",
        "CamZoomSliderBg.png",
        "CamZoomSliderThumb.png",
        "CamHorizon.png",
        "CamHorizonBg.png",
        "CamButtonSettings.png",
        "CamButtonSettingsPressed.png",
        "CamExposeBoxBig.png",
        "CamExposeBoxBgBig.png",
        "CamFocusBoxBig.png",
        "CamFocusBoxBgBig.png",
    };
    return kNames;
}

void prefetchCameraScreenPictures() { graphics::Image::prefetchNamed(cameraScreenPictures(), ui::Screen::main().scale()); }

} // namespace app
