/*
 * Turns a list of button titles into a panel of views and routes a touch back to the delegate as
 * an index. create() fixes the order of the titles, and build() gives each button the index of its
 * title, so title, view and reported index stay in step. showInView() builds the views and records
 * the sheet; a touch ends in dismissWithClickedButtonIndex(). The record outlives the dismissal,
 * so m_visible, not presence in the list, tells whether a sheet is up.
 */
#include "platform/ui/ActionSheet.h"

#include <algorithm>

#include "platform/foundation/RunLoop.h"
#include "platform/graphics/Color.h"
#include "platform/graphics/Font.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"

namespace ui {

namespace {

// Strong references: they keep a shown sheet alive without help from the caller, and are dropped
// only by resetForTesting().
std::vector<std::shared_ptr<ActionSheet>>& shown()
{
    static std::vector<std::shared_ptr<ActionSheet>> s_shown;
    return s_shown;
}

constexpr double kButtonHeight = 44;
constexpr double kGap = 8;
constexpr double kMargin = 20;
constexpr double kCancelGap = 12;

} // namespace

ActionSheet::ActionSheet()
    : View(geometry::Rect {})
{
}

std::shared_ptr<ActionSheet> ActionSheet::create(std::string title, std::weak_ptr<ActionSheetDelegate> delegate,
    std::optional<std::string> cancelButtonTitle, std::optional<std::string> destructiveButtonTitle,
    std::vector<std::string> otherButtonTitles)
{
    auto sheet = adopt(new ActionSheet);
    sheet->m_title = std::move(title);
    sheet->m_delegate = std::move(delegate);
    // The order of the pushes sets the indices: destructive D, others A and B, and cancel C become
    // 0, 1, 2 and 3. Without D, A is 0.
    if (destructiveButtonTitle) {
        sheet->m_destructiveIndex = 0;
        sheet->m_buttons.push_back(std::move(*destructiveButtonTitle));
    }
    for (auto& other : otherButtonTitles)
        sheet->m_buttons.push_back(std::move(other));
    if (cancelButtonTitle) {
        // Read before the push, when the size equals the index the cancel title is about to get.
        sheet->m_cancelIndex = int(sheet->m_buttons.size());
        sheet->m_buttons.push_back(std::move(*cancelButtonTitle));
    }
    sheet->setName("ActionSheet");
    return sheet;
}

std::string ActionSheet::buttonTitleAtIndex(int index) const
{
    return index >= 0 && index < numberOfButtons() ? m_buttons[std::size_t(index)] : std::string();
}

Button* ActionSheet::buttonAtIndex(int index) const
{
    // Bounded by the built views, not the titles, so it gives null for every index until the sheet
    // is first shown.
    return index >= 0 && index < int(m_buttonViews.size()) ? m_buttonViews[std::size_t(index)].get() : nullptr;
}

void ActionSheet::build(geometry::Size size)
{
    // Iterates over a copy, since removing a view changes the list of subviews.
    for (auto const& sub : std::vector<std::shared_ptr<View>>(subviews()))
        sub->removeFromSuperview();
    m_buttonViews.clear();
    setFrame({ 0, 0, size.width, size.height });
    setBackgroundColor(graphics::Color::white(0, 0.4));

    double const width = std::min(size.width, 480.0);
    double const buttonWidth = width - 2 * kMargin;
    double const titleHeight = m_title.empty() ? 0 : 46;
    // In a 320 by 480 view with a title and three buttons, one of them cancel, this is 8 + 46 + 3
    // * 52 + 8 = 218, plus 4 for the wider cancel gap: 222, so the panel starts at y 258.
    double height = kGap + titleHeight + double(m_buttons.size()) * (kButtonHeight + kGap) + kGap;
    if (m_cancelIndex >= 0)
        height += kCancelGap - kGap;
    auto panel = View::create({ (size.width - width) / 2, size.height - height, width, height });
    panel->setBackgroundColor(graphics::Color::rgb(0.16, 0.18, 0.22, 0.92));
    addSubview(panel);

    double y = kGap;
    if (!m_title.empty()) {
        auto label = Label::create({ kMargin, y, buttonWidth, titleHeight - 4 });
        label->setText(m_title);
        label->setFont(graphics::Font::systemFontOfSize(13));
        label->setTextColor(graphics::Color::white(0.85));
        label->setTextAlignment(graphics::TextAlignment::Center);
        label->setNumberOfLines(3);
        label->setAdjustsFontSizeToFitWidth(true);
        label->setMinimumFontSize(9);
        label->setShadowColor(std::nullopt);
        panel->addSubview(label);
        y += titleHeight;
    }
    for (int i = 0; i < numberOfButtons(); ++i) {
        // Widens the gap above cancel from 8 to 12. The same difference is added to the panel's
        // height above; change both together.
        if (i == m_cancelIndex)
            y += kCancelGap - kGap;
        auto button = Button::create(ButtonType::Custom, { kMargin, y, buttonWidth, kButtonHeight });
        button->setTitle(m_buttons[std::size_t(i)], ControlState::Normal);
        button->setTitleColor(graphics::Color::white(), ControlState::Normal);
        button->titleLabel().setFont(graphics::Font::boldSystemFontOfSize(17));
        button->setBackgroundColor(i == m_destructiveIndex ? graphics::Color::rgb(0.78, 0.12, 0.1)
                : i == m_cancelIndex                       ? graphics::Color::white(0.12)
                                                           : graphics::Color::white(0.45));
        button->setTag(i);
        // The sheet owns its buttons and they own this action, so a strong capture would form a
        // cycle and the sheet would never be freed.
        std::weak_ptr<View> weak = weak_from_this();
        button->addTarget(
            this, "actionSheetButtonAction",
            [weak, i](Control&, Event const*) {
                if (auto self = std::static_pointer_cast<ActionSheet>(weak.lock()))
                    self->dismissWithClickedButtonIndex(i);
            },
            ControlEvent::TouchUpInside);
        panel->addSubview(button);
        m_buttonViews.push_back(button);
        y += kButtonHeight + kGap;
    }
}

void ActionSheet::showInView(View* view)
{
    foundation::assertMainThread();
    if (m_visible || !view)
        return;
    // Built afresh on each showing, because the layout depends on the size of the view being
    // covered.
    build(view->bounds().size);
    view->addSubview(std::static_pointer_cast<ActionSheet>(shared_from_this()));
    m_visible = true;
    shown().push_back(std::static_pointer_cast<ActionSheet>(shared_from_this()));
}

void ActionSheet::dismissWithClickedButtonIndex(int buttonIndex)
{
    foundation::assertMainThread();
    if (!m_visible)
        return;
    // Leaving the superview drops a reference; this one keeps the sheet valid until the delegate
    // has returned. With m_visible cleared first, a second dismissal from inside the callback does
    // nothing.
    auto protector = shared_from_this();
    m_visible = false;
    removeFromSuperview();
    if (auto delegate = m_delegate.lock())
        delegate->actionSheetClickedButtonAtIndex(*this, buttonIndex);
}

std::vector<std::shared_ptr<ActionSheet>> const& ActionSheet::shownSheets() { return shown(); }

std::shared_ptr<ActionSheet> ActionSheet::visibleSheet()
{
    auto const& list = shown();
    // Searches from the newest record back, skipping dismissed sheets, so with two up the later
    // one is found and the earlier one after it is dismissed.
    for (auto it = list.rbegin(); it != list.rend(); ++it)
        if ((*it)->isVisible())
            return *it;
    return nullptr;
}

void ActionSheet::resetForTesting() { shown().clear(); }

} // namespace ui
