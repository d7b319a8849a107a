// The camera controller where the system has no capture session: the system image picker in
// camera mode, full screen and without its own controls, so the camera screen drives it. It
// shoots, flashes white and zooms by scaling the picker's view; everything else keeps the base's
// do-nothing default.
//
// Shown (picker presented, flash layer on it) --removeAllViews--> no picker
//   --readdAllViews, then viewDidAppear--> a new picker, unscaled until the next zoom:.
#pragma once

#include <memory>

#include "camera/engine/CamViewController.h"
#include "platform/animation/Layer.h"
#include "platform/ui/ImagePickerController.h"

namespace camera::engine {

class PickerCamViewController final : public CamViewController {
public:
    static std::shared_ptr<PickerCamViewController> create();

    void removeAllViews() override;
    void readdAllViews() override { CamViewController::readdAllViews(); }
    void takePicture() override;
    void takePictureFlare() override;
    bool hasFlash() override { return false; }
    bool hasZoom() override { return true; }
    void zoom(float factor) override;
    float zoom() override { return CamViewController::zoom(); }

    void viewDidAppear(bool animated) override;
    void imagePickerControllerDidFinishPickingMediaWithInfo(ui::ImagePickerController&, ui::ImagePickerMediaInfo const&) override;

    ui::ImagePickerController* imagePicker() const { return m_imagePicker.get(); }
    animation::Layer* whiteFlare() const { return m_whiteFlare.get(); }

protected:
    PickerCamViewController() = default;
    void init() override;

private:
    std::shared_ptr<ui::ImagePickerController> m_imagePicker;
    std::shared_ptr<animation::Layer> m_whiteFlare;
};

} // namespace camera::engine
