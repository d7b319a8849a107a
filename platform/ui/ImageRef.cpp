// Bundle images for views.
#include "platform/ui/ImageRef.h"

#include "platform/ui/Device.h"

namespace ui {

ImageRef ImageRef::named(std::string const& name)
{
    ImageRef ref(graphics::Image::named(name, Screen::main().scale()));
    if (!ref.m_image)
        ref.m_missingName = name;
    return ref;
}

} // namespace ui
