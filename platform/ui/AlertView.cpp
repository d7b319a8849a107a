// Recorded alerts.
#include "platform/ui/AlertView.h"

#include "platform/foundation/RunLoop.h"

namespace ui {

namespace {

// Strong references that stay after dismissal, so an alert can still be read back until
// resetForTesting(); m_visible marks those still up.
std::vector<std::shared_ptr<AlertView>>& shown()
{
    static std::vector<std::shared_ptr<AlertView>> s_shown;
    return s_shown;
}

} // namespace

std::shared_ptr<AlertView> AlertView::create(std::string title, std::string message, std::weak_ptr<AlertViewDelegate> delegate,
    std::optional<std::string> cancelButtonTitle, std::vector<std::string> otherButtonTitles)
{
    std::shared_ptr<AlertView> alert(new AlertView);
    alert->m_title = std::move(title);
    alert->m_message = std::move(message);
    alert->m_delegate = std::move(delegate);
    // With cancel "No" and others "Yes" and "Later" the indices are 0, 1 and 2; without a cancel
    // title "Yes" becomes 0.
    if (cancelButtonTitle)
        alert->m_buttons.push_back(std::move(*cancelButtonTitle));
    for (auto& other : otherButtonTitles)
        alert->m_buttons.push_back(std::move(other));
    return alert;
}

std::shared_ptr<AlertView> AlertView::create(std::string title, std::string message, std::string cancelButtonTitle)
{
    return create(std::move(title), std::move(message), {}, std::move(cancelButtonTitle));
}

void AlertView::show()
{
    foundation::assertMainThread();
    if (m_visible)
        return;
    m_visible = true;
    shown().push_back(shared_from_this());
}

void AlertView::dismissWithClickedButtonIndex(int buttonIndex)
{
    foundation::assertMainThread();
    if (!m_visible)
        return;
    // Keeps the alert alive through both callbacks, which may drop the other references to it. As
    // m_visible is already false, either callback can show another alert, and a repeated dismissal
    // returns early.
    auto protector = shared_from_this();
    m_visible = false;
    if (auto delegate = m_delegate.lock())
        delegate->alertViewClickedButtonAtIndex(*this, buttonIndex);
    if (m_onDismiss)
        m_onDismiss();
}

std::vector<std::shared_ptr<AlertView>> const& AlertView::shownAlerts() { return shown(); }

std::shared_ptr<AlertView> AlertView::visibleAlert()
{
    auto const& list = shown();
    // Newest first: an alert shown over another is found until it is dismissed, then the one
    // below.
    for (auto it = list.rbegin(); it != list.rend(); ++it)
        if ((*it)->isVisible())
            return *it;
    return nullptr;
}

void AlertView::resetForTesting() { shown().clear(); }

} // namespace ui
