/*
 * Answers whether a volume view is on show by keeping a list of the live ones. The constructor
 * adds the view and the destructor takes it out, so the raw pointers stay valid while a query
 * walks them.
 */
#include "platform/ui/VolumeView.h"

#include <algorithm>
#include <vector>

namespace ui {

namespace {

// The live volume views; main thread only, like the views themselves.
std::vector<VolumeView const*>& liveViews()
{
    static std::vector<VolumeView const*> views;
    return views;
}

bool shownInWindow(View const& view)
{
    if (!view.window())
        return false;
    // A hidden superview hides the view too, so the whole chain is checked.
    for (View const* v = &view; v; v = v->superview())
        if (v->isHidden())
            return false;
    return true;
}

} // namespace

std::shared_ptr<VolumeView> VolumeView::create(geometry::Rect frame) { return adopt(new VolumeView(frame)); }

VolumeView::VolumeView(geometry::Rect frame)
    : View(frame)
{
    liveViews().push_back(this);
}

VolumeView::~VolumeView() { std::erase(liveViews(), this); }

bool VolumeView::anyShownInWindow()
{
    auto const& views = liveViews();
    return std::any_of(views.begin(), views.end(), [](VolumeView const* view) { return shownInWindow(*view); });
}

int VolumeView::liveCountForTesting() { return static_cast<int>(liveViews().size()); }

} // namespace ui
