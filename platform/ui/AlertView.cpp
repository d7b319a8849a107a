#include "platform/ui/AlertView.h"

#include <algorithm>

namespace ui {

namespace {
std::vector<std::shared_ptr<AlertView>>& visibleList()
{
    static std::vector<std::shared_ptr<AlertView>> list;
    return list;
}
std::vector<std::shared_ptr<AlertView>>& shownList()
{
    static std::vector<std::shared_ptr<AlertView>> list;
    return list;
}
}

std::shared_ptr<AlertView> AlertView::create(std::string title, std::string message, std::string cancelButtonTitle)
{
    return std::shared_ptr<AlertView>(new AlertView(std::move(title), std::move(message), std::move(cancelButtonTitle)));
}

AlertView::AlertView(std::string title, std::string message, std::string cancelButtonTitle)
    : m_title(std::move(title))
    , m_message(std::move(message))
    , m_cancelButtonTitle(std::move(cancelButtonTitle))
{
}

void AlertView::show()
{
    if (m_visible)
        return;
    m_visible = true;
    visibleList().push_back(shared_from_this());
    shownList().push_back(shared_from_this());
}

void AlertView::dismiss()
{
    if (!m_visible)
        return;
    m_visible = false;
    auto self = shared_from_this();
    auto& list = visibleList();
    list.erase(std::remove(list.begin(), list.end(), self), list.end());
    if (m_onDismiss)
        m_onDismiss();
}

std::vector<std::shared_ptr<AlertView>> const& AlertView::visibleAlerts() { return visibleList(); }
std::vector<std::shared_ptr<AlertView>> const& AlertView::shownAlertsForTesting() { return shownList(); }

void AlertView::resetForTesting()
{
    visibleList().clear();
    shownList().clear();
}

} // namespace ui
