/*
 * Asks X for the gallery screen on each call and keeps no pointer.
 */
#include "gallery/GalleryScreen.h"

#include "core/X.h"
#include "platform/ui/View.h"

namespace gallery {

GalleryScreen* galleryScreen()
{
    auto* x = core::X::shared();
    if (!x)
        return nullptr;
    return dynamic_cast<GalleryScreen*>(x->getStudioView());
}

} // namespace gallery
