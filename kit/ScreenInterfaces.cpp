/*
 * Casts the shared application's delegate on each call, so no result is cached.
 */
#include "kit/ScreenInterfaces.h"

#include "platform/ui/Application.h"

namespace kit {

ApplicationScreens* applicationScreens() { return dynamic_cast<ApplicationScreens*>(ui::Application::shared().delegate()); }

} // namespace kit
