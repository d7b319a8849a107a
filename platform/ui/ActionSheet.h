// Action sheets: a title and a column of buttons sliding up over a view. The destructive button
// comes first (index 0), then the other buttons in order, the cancel button last
// (cancelButtonIndex). A shown sheet is recorded, drawn in the view it was shown in (a dimmed
// cover with the panel at the bottom) and modal: isModalSheetShowing() is true until a button
// dismisses it; the delegate then hears the index.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/View.h"

namespace ui {

class ActionSheet;

class ActionSheetDelegate {
public:
    virtual ~ActionSheetDelegate() = default;
    virtual void actionSheetClickedButtonAtIndex(ActionSheet&, int buttonIndex) { (void)buttonIndex; }
};

class ActionSheet final : public View {
public:
    static std::shared_ptr<ActionSheet> create(std::string title, std::weak_ptr<ActionSheetDelegate>,
        std::optional<std::string> cancelButtonTitle, std::optional<std::string> destructiveButtonTitle,
        std::vector<std::string> otherButtonTitles = {});

    std::string const& title() const { return m_title; }
    std::vector<std::string> const& buttonTitles() const { return m_buttons; }
    int numberOfButtons() const { return int(m_buttons.size()); }
    std::string buttonTitleAtIndex(int index) const;
    int cancelButtonIndex() const { return m_cancelIndex; }           // -1 without one
    int destructiveButtonIndex() const { return m_destructiveIndex; } // -1 without one
    bool isVisible() const { return m_visible; }

    // Covers `view` (main thread); the sheet stays alive while shown.
    void showInView(View* view);
    // As if the user pressed the button: taken out of its view, then the delegate hears the index.
    void dismissWithClickedButtonIndex(int buttonIndex);
    // The button of an index, as drawn; null for another index.
    Button* buttonAtIndex(int index) const;

    static std::vector<std::shared_ptr<ActionSheet>> const& shownSheets();
    static std::shared_ptr<ActionSheet> visibleSheet();
    static bool isModalSheetShowing() { return visibleSheet() != nullptr; }
    static void resetForTesting();

private:
    ActionSheet();
    void build(geometry::Size);

    std::string m_title;
    std::vector<std::string> m_buttons;
    int m_cancelIndex = -1;
    int m_destructiveIndex = -1;
    std::weak_ptr<ActionSheetDelegate> m_delegate;
    bool m_visible = false;
    std::vector<std::shared_ptr<Button>> m_buttonViews;
};

} // namespace ui
