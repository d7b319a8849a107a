// The activity indicator's state.
#include "platform/ui/ActivityIndicatorView.h"

#include "platform/foundation/RunLoop.h"

namespace ui {

std::shared_ptr<ActivityIndicatorView> ActivityIndicatorView::create(ActivityIndicatorStyle style)
{
    return adopt(new ActivityIndicatorView(style));
}

ActivityIndicatorView::ActivityIndicatorView(ActivityIndicatorStyle style)
    : View({ { 0, 0 }, sizeForStyle(style) })
    , m_style(style)
{
    setUserInteractionEnabled(false);
    setOpaque(false);
    // Matches the initial state, stopped with m_hidesWhenStopped on, so a new indicator stays out
    // of sight until startAnimating().
    setHidden(true);
}

geometry::Size ActivityIndicatorView::sizeForStyle(ActivityIndicatorStyle style)
{
    return style == ActivityIndicatorStyle::WhiteLarge ? geometry::Size { 37, 37 } : geometry::Size { 20, 20 };
}

void ActivityIndicatorView::setStyle(ActivityIndicatorStyle style)
{
    foundation::assertMainThread();
    m_style = style;
    setNeedsDisplay();
}

void ActivityIndicatorView::startAnimating()
{
    foundation::assertMainThread();
    m_animating = true;
    // With the option off, starting and stopping leave the visibility as the caller set it.
    if (m_hidesWhenStopped)
        setHidden(false);
}

void ActivityIndicatorView::stopAnimating()
{
    foundation::assertMainThread();
    m_animating = false;
    if (m_hidesWhenStopped)
        setHidden(true);
}

void ActivityIndicatorView::setHidesWhenStopped(bool hides)
{
    foundation::assertMainThread();
    m_hidesWhenStopped = hides;
    // A stopped indicator must hide here, as no later stopAnimating() need come; an animating one
    // stays visible until it is stopped.
    if (hides && !m_animating)
        setHidden(true);
}

} // namespace ui
