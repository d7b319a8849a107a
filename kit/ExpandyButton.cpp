// The expanding option button: construction, folding and unfolding, and item choice.
#include "kit/ExpandyButton.h"

#include "platform/animation/Layer.h"
#include "platform/animation/Transaction.h"
#include "platform/foundation/RunLoop.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/ViewAnimation.h"

namespace kit {

namespace {
constexpr double kItemY = 5;
// create() folds the button right after construction, which gives the labels kItemHeight, so this
// height does not last beyond the set-up.
constexpr double kFoldedItemHeight = 26; // before the first fold
constexpr double kItemHeight = 39;
constexpr double kContentAlpha = 0.8;

// Black at 0.8 opacity, given to the plain items that are not selected while the button is
// unfolded.
graphics::Color itemTextColor() { return graphics::Color::white(0, kContentAlpha); }
}

// Builds the control unfolded in name and then folds it through setSelectedItem, so the folded
// layout is worked out in one place. The events sent on the way find no outside listener, since
// the caller has no button yet to add a target to.
std::shared_ptr<ExpandyButton> ExpandyButton::create(geometry::Point point, std::optional<std::string> title,
    ui::ImageRef titleImage, std::vector<std::string> const& buttonNames, int selectedItem, double buttonWidth, double titleWidth,
    double titleLeftMargin)
{
    foundation::assertMainThread();
    // Nothing of the set-up may animate.
    bool animationsWereEnabled = ui::ViewAnimation::areAnimationsEnabled();
    ui::ViewAnimation::setAnimationsEnabled(false);
    animation::Transaction::begin();
    animation::Transaction::setDisableActions(true);

    auto made = adopt(new ExpandyButton(point, title, titleImage, buttonNames, buttonWidth, titleWidth, titleLeftMargin));
    made->addTarget(
        made.get(), "chooseLabel:forEvent:",
        [raw = made.get()](ui::Control& sender, ui::Event const* event) { raw->chooseLabel(sender, event); },
        ui::ControlEvent::TouchUpInside);
    made->setBackgroundColor(graphics::Color::clear());
    made->m_expanded = true;
    made->setSelectedItem(selectedItem);
    // An index past the items folds nothing: the control would claim to be unfolded with its
    // items laid out beyond its frame, so it folds onto the first item instead.
    if (made->m_expanded) {
        // Without items setSelectedItem returns at once, so the flag is cleared by hand. The frame
        // is still the folded one from the constructor.
        if (made->m_labels.empty())
            made->m_expanded = false;
        else
            made->setSelectedItem(0);
    }

    animation::Transaction::commit();
    ui::ViewAnimation::setAnimationsEnabled(animationsWereEnabled);
    return made;
}

// Works out the folded and unfolded frames once. With a title width of 40, a button width of 50
// and three items, the pill is 92 wide when folded and 192 when unfolded. The control's own frame
// reaches kMargin beyond the pill, which enlarges the area that takes touches.
ExpandyButton::ExpandyButton(geometry::Point point, std::optional<std::string> const& title, ui::ImageRef const& titleImage,
    std::vector<std::string> const& buttonNames, double buttonWidth, double titleWidth, double titleLeftMargin)
    : Button(ui::ButtonType::Custom, {})
    , m_buttonWidth(buttonWidth)
    , m_titleWidth(titleWidth)
{
    double const tw = titleWidth;
    double const bw = buttonWidth;
    double const n = static_cast<double>(buttonNames.size());
    setFrame({ point.x - kMargin, point.y - kMargin, tw + bw + 2 + 2 * kMargin, kPillHeight + 2 * kMargin });
    m_frameShrunk = { kMargin, kMargin, tw + bw + 2, kPillHeight };
    m_frameExpanded = { kMargin, kMargin, tw + bw * n + 2, kPillHeight };
    m_buttonFrameShrunk = { point.x - kMargin, point.y - kMargin, tw + bw + 18, kPillHeight + 2 * kMargin };
    m_buttonFrameExpanded = { point.x - kMargin, point.y - kMargin, tw + bw * n + 18, kPillHeight + 2 * kMargin };

    layer().setBackgroundColor(graphics::Color::clear());
    // The visible pill is a layer of its own because the control's layer also covers the margins
    // and has to stay clear. It is added before the labels and so lies beneath them.
    m_layer2 = animation::Layer::create();
    m_layer2->setFrame(m_frameShrunk);
    m_layer2->setBackgroundColor(graphics::Color::white(1, 0.5));
    m_layer2->setBorderWidth(1);
    m_layer2->setCornerRadius(15);
    layer().addSublayer(m_layer2);

    if (titleImage) {
        auto size = titleImage.size();
        // Centred within the title width and then shifted by the left margin. With a width of 40,
        // an image of 20 and no left margin, it starts 10 points into the pill. The text title
        // ignores that margin.
        m_titleImageView = ui::ImageView::create({ titleLeftMargin + (tw - size.width) / 2 + kMargin,
            (kPillHeight - size.height) / 2 + kMargin, size.width, size.height });
        m_titleImageView->setImage(titleImage);
        m_titleImageView->setAlpha(kContentAlpha);
        addSubview(m_titleImageView);
    }
    if (title) {
        m_titleLabel = ui::Label::create({ 16, 17, tw, 16 });
        m_titleLabel->setText(*title);
        m_titleLabel->setFont(graphics::Font::systemFontOfSize(kFontSize));
        m_titleLabel->setTextColor(graphics::Color::black());
        m_titleLabel->setBackgroundColor(graphics::Color::clear());
        m_titleLabel->setAlpha(kContentAlpha);
        addSubview(m_titleLabel);
    }
    for (std::size_t i = 0; i < buttonNames.size(); ++i) {
        auto label = ui::Label::create(itemSlot(i, kFoldedItemHeight));
        label->setText(buttonNames[i]);
        label->setFont(graphics::Font::systemFontOfSize(kFontSize));
        label->setTextColor(graphics::Color::black());
        label->setBackgroundColor(graphics::Color::clear());
        label->setAlpha(kContentAlpha);
        label->setTextAlignment(graphics::TextAlignment::Center);
        // The tag decides how an item behaves: 0 is a plain choice, 1 folds onto the first slot,
        // and 2 or more reports a tap without folding.
        label->setTag(0);
        // The first item has no separator, but a null is stored for it so that both lists share
        // the same index.
        std::shared_ptr<animation::Layer> separator;
        if (i > 0) {
            separator = animation::Layer::create();
            separator->setFrame({ 0, 3, 1, 32 });
            separator->setBackgroundColor(graphics::Color::white(0, 0.75));
            label->layer().addSublayer(separator);
        }
        addSubview(label);
        m_labels.push_back(std::move(label));
        m_separators.push_back(std::move(separator));
    }
}

// Slots follow the title side by side. With a title width of 40 and a button width of 50, item 2
// starts 140 points into the pill.
geometry::Rect ExpandyButton::itemSlot(std::size_t item, double height) const
{
    return { m_titleWidth + m_buttonWidth * static_cast<double>(item) + kMargin, kItemY, m_buttonWidth, height };
}

// The stored frames carry the position from construction. Taking just their size keeps a button in
// place that has been moved since.
void ExpandyButton::resizeKeepingOrigin(geometry::Size size)
{
    auto current = frame();
    setFrame({ current.x(), current.y(), size.width, size.height });
}

// Chooses an item and folds the button if it is open. A negative index counts as item 0; an index
// past the end, or an empty list, changes nothing, not even the fold.
void ExpandyButton::setSelectedItem(int index)
{
    foundation::assertMainThread();
    auto const count = static_cast<int>(m_labels.size());
    if (count == 0 || index >= count)
        return;
    auto protector = shared_from_this(); // An action may remove us from our superview.
    int chosen = index < 0 ? 0 : index;
    // Such an item reports each choice, even the same one twice in a row, and leaves the button
    // open.
    if (m_labels[static_cast<std::size_t>(chosen)]->tag() >= 2 && index >= 0) {
        m_selectedItem = chosen;
        sendActionsForControlEvents(ui::ControlEvent::ValueChanged);
        return;
    }

    // Value and action items fold onto the first slot's label.
    int const shown = m_labels[static_cast<std::size_t>(chosen)]->tag() >= 1 ? 0 : chosen;
    // Kept in a local because the member is cleared further down. A button that is already folded
    // is laid out without animation.
    bool const wasExpanded = m_expanded;
    if (wasExpanded) {
        ui::ViewAnimation::beginAnimations();
        ui::ViewAnimation::setAnimationDuration(ui::ViewAnimation::kDefaultDuration);
    }
    double const left = m_titleWidth + kMargin;
    for (int i = 0; i < count; ++i) {
        auto& label = *m_labels[static_cast<std::size_t>(i)];
        // The other labels shrink to zero width at the edge of the slot they lie towards. With
        // item 1 of three shown, item 0 closes at the left edge and item 2 at the right one.
        if (i < shown)
            label.setFrame({ left, kItemY, 0, kItemHeight });
        else if (i > shown)
            label.setFrame({ left + m_buttonWidth, kItemY, 0, kItemHeight });
        else
            label.setFrame({ left, kItemY, m_buttonWidth, kItemHeight });
        // Takes back the bold font that unfold() gave the selected item. Tagged labels keep the
        // font and colour they were given.
        if (label.tag() == 0) {
            label.setFont(graphics::Font::systemFontOfSize(kFontSize));
            if (i == shown)
                label.setTextColor(graphics::Color::black());
        }
        if (auto const& separator = m_separators[static_cast<std::size_t>(i)])
            separator->setHidden(i == shown);
    }
    if (wasExpanded) {
        resizeKeepingOrigin(m_buttonFrameShrunk.size);
        m_layer2->setFrame(m_frameShrunk);
        ui::ViewAnimation::commitAnimations();
        // Cleared before the event goes out, so a listener finds the button folded.
        m_expanded = false;
        sendActionsForControlEvents(ui::ControlEvent::EditingDidEnd);
    }
    // Stored before the event, so a listener reads the new choice. Choosing the same plain item
    // again folds the button but sends no ValueChanged.
    if (chosen != m_selectedItem) {
        m_selectedItem = chosen;
        sendActionsForControlEvents(ui::ControlEvent::ValueChanged);
    }
}

void ExpandyButton::unfold()
{
    ui::ViewAnimation::beginAnimations();
    ui::ViewAnimation::setAnimationDuration(ui::ViewAnimation::kDefaultDuration);
    m_expanded = true;
    // Sent before the labels are laid out, so tags changed by a listener still count below. View
    // changes made by the listener fall inside the animation too.
    sendActionsForControlEvents(ui::ControlEvent::EditingDidBegin);
    for (std::size_t i = 0; i < m_labels.size(); ++i) {
        auto& label = *m_labels[i];
        if (auto const& separator = m_separators[i])
            separator->setHidden(false);
        if (static_cast<int>(i) == m_selectedItem && label.tag() == 0)
            label.setFont(graphics::Font::boldSystemFontOfSize(kFontSize));
        else if (label.tag() == 0)
            label.setTextColor(itemTextColor());
        // An item with tag 1 keeps its folded frame and gets no slot in the row.
        if (label.tag() != 1)
            label.setFrame(itemSlot(i, kItemHeight));
    }
    resizeKeepingOrigin(m_buttonFrameExpanded.size);
    m_layer2->setFrame(m_frameExpanded);
    ui::ViewAnimation::commitAnimations();
}

// The first tap opens the button, and a tap while it is open picks the item under the finger.
void ExpandyButton::chooseLabel(ui::Control&, ui::Event const* event)
{
    foundation::assertMainThread();
    auto protector = shared_from_this();
    if (!m_expanded) {
        unfold();
        return;
    }
    // The item under the touch; a tap on the title or the margins chooses none.
    int index = -1;
    if (event) {
        auto touches = event->touchesForView(this);
        // If no touch is listed for this view, the event's whole set is used instead. Just the
        // first touch is looked at.
        if (touches.empty())
            touches = event->allTouches();
        if (!touches.empty()) {
            auto const& touch = *touches.front();
            for (std::size_t i = 0; i < m_labels.size() && index < 0; ++i) {
                // Tested in the label's own coordinates. A label folded to zero width cannot be
                // hit.
                if (m_labels[i]->pointInside(touch.locationInView(m_labels[i].get()), event))
                    index = static_cast<int>(i);
            }
        }
    }
    ui::ViewAnimation::beginAnimations();
    ui::ViewAnimation::setAnimationDuration(ui::ViewAnimation::kDefaultDuration);
    // The chosen label starts moving to the first slot here, inside the outer animation. Items
    // with tag 2 or more stay put, because they do not fold the button.
    if (index >= 0 && m_labels[static_cast<std::size_t>(index)]->tag() <= 1)
        m_labels[static_cast<std::size_t>(index)]->setFrame(itemSlot(0, kItemHeight));
    setSelectedItem(index);
    ui::ViewAnimation::commitAnimations();
}

// Has no effect on a button made without a title image. The frame is kept, so an image of another
// size is not centred anew.
void ExpandyButton::changeTitleImage(ui::ImageRef image)
{
    foundation::assertMainThread();
    if (m_titleImageView)
        m_titleImageView->setImage(std::move(image));
}

// The frame of the visible pill, without the margins around it; setFixedFrame is the inverse.
geometry::Rect ExpandyButton::getFixedFrame() const
{
    auto f = frame();
    return { f.x() + kMargin, f.y() + kMargin, f.width() - 2 * kMargin, f.height() - 2 * kMargin };
}

// Moves and sizes the control by its pill. The stored folded and unfolded sizes are not changed,
// so the next fold or unfold keeps this position but replaces the size.
void ExpandyButton::setFixedFrame(geometry::Rect rect)
{
    setFrame({ rect.x() - kMargin, rect.y() - kMargin, rect.width() + 2 * kMargin, rect.height() + 2 * kMargin });
}

// Measured from the pill's corner, not the control's. Without a text title the result is an empty
// rectangle.
geometry::Rect ExpandyButton::getFixedTitleLabelFrame() const
{
    if (!m_titleLabel)
        return {};
    auto f = m_titleLabel->frame();
    return { f.x() - kMargin, f.y() - kMargin, f.width(), f.height() };
}

void ExpandyButton::setFixedTitleLabelFrame(geometry::Rect rect)
{
    // Just the origin is shifted by the margin, because the label lies inside the control and its
    // size has no margin to add.
    if (m_titleLabel)
        m_titleLabel->setFrame({ rect.x() + kMargin, rect.y() + kMargin, rect.width(), rect.height() });
}

} // namespace kit
