// The image-picker fallback controller.
#include "camera/engine/PickerCamViewController.h"

#include "camera/engine/CameraScreen.h"
#include "core/X.h"
#include "platform/animation/BasicAnimation.h"
#include "platform/animation/Transaction.h"
#include "platform/capture/Hardware.h"
#include "platform/capture/Sensor.h"
#include "platform/graphics/Color.h"
#include "platform/graphics/Image.h"
#include "platform/ui/Device.h"

namespace camera::engine {

namespace {

// The picker's stills: the simulated sensor's picture at the device's camera still size (the
// cameras of the profile, which offers them to the picker without a capture session).
std::shared_ptr<graphics::Image> sensorStill()
{
    auto& hardware = capture::Hardware::current();
    ui::DeviceProfile profile = ui::Device::current().profile();
    profile.captureSessionAvailable = true;
    auto const cameras = capture::CameraDescription::forProfile(profile);
    if (cameras.empty())
        return nullptr;
    auto const size = cameras.front().stillSize;
    int const width = int(size.width), height = int(size.height);
    if (width <= 0 || height <= 0)
        return nullptr;
    std::size_t const stride = std::size_t(width) * 4;
    std::vector<std::uint8_t> pixels(stride * std::size_t(height));
    hardware.sensor().render(hardware.sensor().lastState(), pixels.data(), width, height, stride);
    return graphics::Image::adopt(std::move(pixels), width, height, stride, graphics::PixelLayout::BGRX);
}

} // namespace

std::shared_ptr<PickerCamViewController> PickerCamViewController::create()
{
    std::shared_ptr<PickerCamViewController> controller(new PickerCamViewController());
    controller->init();
    return controller;
}

void PickerCamViewController::init()
{
    CamViewController::init();
    m_imagePicker.reset();
}

void PickerCamViewController::removeAllViews()
{
    if (m_whiteFlare)
        m_whiteFlare->removeFromSuperlayer();
    if (m_imagePicker) {
        if (auto* presenter = m_imagePicker->parentViewController())
            presenter->dismissModalViewControllerAnimated(false);
        m_imagePicker->setDelegate(nullptr);
        m_imagePicker.reset();
    }
    CamViewController::removeAllViews();
}

void PickerCamViewController::viewDidAppear(bool)
{
    if (m_imagePicker)
        return;
    if (!ui::ImagePickerController::isSourceTypeAvailable(ui::ImagePickerSourceType::Camera))
        ui::ImagePickerController::setCameraSource(sensorStill);
    m_imagePicker = ui::ImagePickerController::create();
    m_imagePicker->setDelegate(this);
    m_imagePicker->setSourceType(ui::ImagePickerSourceType::Camera);
    m_imagePicker->setAllowsEditing(false);
    m_imagePicker->setShowsCameraControls(false);
    presentModalViewController(m_imagePicker, true);

    auto* x = core::X::shared();
    double const w = x ? x->deviceW() : ui::Screen::main().bounds().width();
    double const h = x ? x->deviceH() : ui::Screen::main().bounds().height();
    m_whiteFlare = animation::Layer::create();
    m_whiteFlare->setFrame({ 0, 0, w, h });
    m_whiteFlare->setBackgroundColor(graphics::Color::white());
    m_whiteFlare->setOpacity(0);
    m_imagePicker->view()->layer().addSublayer(m_whiteFlare);

    if (m_camInterfaceView)
        m_camInterfaceView->updateButtonVisibility();
}

void PickerCamViewController::takePicture()
{
    if (m_imagePicker)
        m_imagePicker->takePicture();
}

void PickerCamViewController::takePictureFlare()
{
    if (!m_whiteFlare)
        return;
    auto flare = animation::BasicAnimation::create("opacity");
    flare->setFromValue(1.0);
    flare->setToValue(0.0);
    flare->setDuration(0.3);
    m_whiteFlare->addAnimation(flare, "flareAnimation");
}

void PickerCamViewController::zoom(float factor)
{
    m_zoom = factor;
    if (!m_imagePicker)
        return;
    animation::Transaction::begin();
    animation::Transaction::setDisableActions(true);
    m_imagePicker->view()->layer().setAffineTransform(geometry::AffineTransform::makeScale(factor, factor));
    animation::Transaction::commit();
}

void PickerCamViewController::imagePickerControllerDidFinishPickingMediaWithInfo(ui::ImagePickerController&,
    ui::ImagePickerMediaInfo const& info)
{
    takePhotoStartedActionWithUIImage(info.originalImage);
}

} // namespace camera::engine
