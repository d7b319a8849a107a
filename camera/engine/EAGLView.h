// The one GPU view of the live adjusted preview and slow shutter, held by X. Only what the
// capture-session controller touches is here: a view it can scale, show after its next drawn
// frame and hide.
#pragma once

#include <memory>

#include "platform/ui/View.h"

namespace camera::engine {

class EAGLView : public ui::View {
public:
    static std::shared_ptr<EAGLView> create(geometry::Rect frame) { return adopt(new EAGLView(frame)); }
    bool showAfterUpdating() const { return m_showAfterUpdating; }
    void setShowAfterUpdating(bool show) { m_showAfterUpdating = show; }

protected:
    explicit EAGLView(geometry::Rect frame)
        : ui::View(frame)
    {
    }

private:
    bool m_showAfterUpdating = false;
};

} // namespace camera::engine
