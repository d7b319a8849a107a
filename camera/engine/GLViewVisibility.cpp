#include "camera/engine/GLViewVisibility.h"

#include "camera/engine/EAGLView.h"
#include "core/X.h"
#include "platform/foundation/RunLoop.h"

namespace camera::engine {

void showGLView(core::X* x)
{
    if (!x)
        return;
    if (!foundation::isMainThread()) {
        foundation::performOnMainThread([x] { showGLView(x); }, foundation::Wait::No);
        return;
    }
    if (auto const& view = x->glView())
        view->setShowAfterUpdating(true);
}

void hideGLView(core::X* x)
{
    if (!x)
        return;
    if (!foundation::isMainThread()) {
        foundation::performOnMainThread([x] { hideGLView(x); }, foundation::Wait::No);
        return;
    }
    if (auto const& view = x->glView())
        view->setHidden(true);
}

} // namespace camera::engine
