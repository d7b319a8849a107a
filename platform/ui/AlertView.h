// Alerts: a title, a message and buttons. Nothing is drawn; a shown alert is recorded so the
// driver and tests can read what the user would see and press a button. While one is visible it
// is modal: isModalAlertShowing() is true and screens drop their input.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace ui {

class AlertView;

class AlertViewDelegate {
public:
    virtual ~AlertViewDelegate() = default;
    virtual void alertViewClickedButtonAtIndex(AlertView&, int buttonIndex) { (void)buttonIndex; }
};

class AlertView : public std::enable_shared_from_this<AlertView> {
public:
    // The cancel button is index 0 when given; the others follow in order.
    static std::shared_ptr<AlertView> create(std::string title, std::string message, std::weak_ptr<AlertViewDelegate>,
        std::optional<std::string> cancelButtonTitle, std::vector<std::string> otherButtonTitles = {});
    // The common form: no delegate and one button.
    static std::shared_ptr<AlertView> create(std::string title, std::string message, std::string cancelButtonTitle = "OK");

    std::string const& title() const { return m_title; }
    std::string const& message() const { return m_message; }
    std::vector<std::string> const& buttonTitles() const { return m_buttons; }
    std::string cancelButtonTitle() const { return m_buttons.empty() ? std::string() : m_buttons.front(); }
    bool isVisible() const { return m_visible; }

    // Runs after the delegate on every dismissal.
    void setOnDismiss(std::function<void()> callback) { m_onDismiss = std::move(callback); }

    // Records the alert as shown (main thread); it stays alive while shown.
    void show();
    // As if the user pressed the button: hidden, then the delegate hears the index.
    void dismissWithClickedButtonIndex(int buttonIndex);
    void dismiss() { dismissWithClickedButtonIndex(0); }

    // The alerts shown, oldest first, and the one on top.
    static std::vector<std::shared_ptr<AlertView>> const& shownAlerts();
    static std::shared_ptr<AlertView> visibleAlert();
    static bool isModalAlertShowing() { return visibleAlert() != nullptr; }
    static std::vector<std::shared_ptr<AlertView>> const& shownAlertsForTesting() { return shownAlerts(); }
    static void resetForTesting();

private:
    AlertView() = default;
    std::string m_title;
    std::string m_message;
    std::vector<std::string> m_buttons;
    std::weak_ptr<AlertViewDelegate> m_delegate;
    bool m_visible = false;
    std::function<void()> m_onDismiss;
};

} // namespace ui
