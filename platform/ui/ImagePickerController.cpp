// The camera-mode image picker.
#include "platform/ui/ImagePickerController.h"

#include "platform/foundation/Log.h"
#include "platform/foundation/RunLoop.h"

namespace ui {

namespace {

// Takes stills through one camera source shared by the pickers, kept in a function-local static.
// takePicture() checks the mode and the source, then queues the shot on the main loop, where the
// picture is fetched, counted and handed to the delegate.
ImagePickerController::CameraSource& cameraSource()
{
    static ImagePickerController::CameraSource s_source;
    return s_source;
}

} // namespace

std::shared_ptr<ImagePickerController> ImagePickerController::create()
{
    // The constructor is private, so std::make_shared could not reach it.
    return std::shared_ptr<ImagePickerController>(new ImagePickerController());
}

void ImagePickerController::setCameraSource(CameraSource source) { cameraSource() = std::move(source); }

bool ImagePickerController::isSourceTypeAvailable(ImagePickerSourceType type)
{
    return type != ImagePickerSourceType::Camera || static_cast<bool>(cameraSource());
}

void ImagePickerController::takePicture()
{
    foundation::assertMainThread();
    if (m_sourceType != ImagePickerSourceType::Camera || !cameraSource())
        return;
    // A weak pointer lets the picker go away before the queued shot runs; the shot is then
    // dropped.
    std::weak_ptr<ViewController> weak = weak_from_this();
    foundation::RunLoop::main().performAfterDelay(0, [weak] {
        auto self = std::static_pointer_cast<ImagePickerController>(weak.lock());
        if (!self)
            return;
        // Read again here, because the source may have been replaced or cleared since the call.
        auto const& source = cameraSource();
        auto image = source ? source() : nullptr;
        if (!image) {
            foundation::log("the camera gave no picture");
            return;
        }
        ++self->m_picturesTaken;
        if (self->m_delegate)
            self->m_delegate->imagePickerControllerDidFinishPickingMediaWithInfo(*self, { image, "public.image" });
    });
}

} // namespace ui
