/*
 * Takes the gallery view from X, or has the delegate make one when X gives none, then casts
 * whichever view results.
 */
#include "kit/SettingsGallery.h"

#include "core/X.h"
#include "platform/ui/Application.h"
#include "platform/ui/View.h"

namespace kit {

SettingsGallery* settingsGallery(bool make)
{
    auto* x = core::X::shared();
    ui::View* studio = x ? x->getStudioView() : nullptr;
    if (!studio && make)
        if (auto* maker = dynamic_cast<SettingsGalleryMaker*>(ui::Application::shared().delegate()))
            studio = maker->makeStudioViewForSettings();
    // Casting a null view gives null, so it needs no check.
    return dynamic_cast<SettingsGallery*>(studio);
}

} // namespace kit
