// Alerts: a title, a message and one button ("OK" unless told). show() records the alert in the
// process-wide list of alerts on screen and makes it modal: until its button is pressed
// (dismiss), isModalAlertShowing() is true and screens drop their input.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace ui {

class AlertView : public std::enable_shared_from_this<AlertView> {
public:
    static std::shared_ptr<AlertView> create(std::string title, std::string message, std::string cancelButtonTitle = "OK");

    std::string const& title() const { return m_title; }
    std::string const& message() const { return m_message; }
    std::string const& cancelButtonTitle() const { return m_cancelButtonTitle; }
    bool isVisible() const { return m_visible; }

    void setOnDismiss(std::function<void()> callback) { m_onDismiss = std::move(callback); }
    void show();
    // The button: the alert leaves the list, then the callback runs.
    void dismiss();

    // The alerts shown and not dismissed, oldest first.
    static std::vector<std::shared_ptr<AlertView>> const& visibleAlerts();
    static bool isModalAlertShowing() { return !visibleAlerts().empty(); }
    // Every alert ever shown in this process, for the tests that ask what was said.
    static std::vector<std::shared_ptr<AlertView>> const& shownAlertsForTesting();
    static void resetForTesting();

private:
    AlertView(std::string title, std::string message, std::string cancelButtonTitle);

    std::string m_title, m_message, m_cancelButtonTitle;
    bool m_visible = false;
    std::function<void()> m_onDismiss;
};

} // namespace ui
