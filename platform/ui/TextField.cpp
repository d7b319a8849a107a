// Text field: typed text and placeholder through an inner label.
#include "platform/ui/TextField.h"

#include <algorithm>

#include "platform/foundation/RunLoop.h"

namespace ui {

namespace {
// Space in points between the field's edge and its label: a field 200 wide leaves 188 for text.
constexpr double kInset = 6;
}

std::shared_ptr<TextField> TextField::create(geometry::Rect frame)
{
    auto field = adopt(new TextField(frame));
    field->addSubview(field->m_label);
    return field;
}

TextField::TextField(geometry::Rect frame)
    : View(frame)
    , m_label(Label::create())
{
    setBackgroundColor(graphics::Color::white());
    layer().setBorderWidth(1);
    layer().setBorderColor(graphics::Color::white(0.75));
    layer().setCornerRadius(5);
    m_label->setFont(graphics::Font::systemFontOfSize(15));
    m_label->setLineBreakMode(graphics::LineBreakMode::TailTruncation);
    m_label->setNumberOfLines(1);
}

void TextField::setText(std::string text)
{
    foundation::assertMainThread();
    m_text = std::move(text);
    showText();
}

// Typing is ignored while the field is disabled, whereas setText still works then.
void TextField::insertText(std::string const& typed)
{
    foundation::assertMainThread();
    if (!m_enabled)
        return;
    m_text += typed;
    showText();
}

void TextField::setPlaceholder(std::string placeholder)
{
    m_placeholder = std::move(placeholder);
    showText();
}

void TextField::setFont(graphics::Font font) { m_label->setFont(std::move(font)); }

// Text and placeholder share one label, so each change to either passes through here to refresh
// content and colour together. m_text is left alone, so text() stays empty while the placeholder
// shows.
void TextField::showText()
{
    bool empty = m_text.empty();
    m_label->setText(empty ? m_placeholder : m_text);
    m_label->setTextColor(empty ? graphics::Color::white(0.7) : graphics::Color::black());
}

void TextField::layoutSubviews()
{
    geometry::Rect b = bounds();
    double width = std::max(0.0, b.size.width - 2 * kInset);
    // A line count of 0, set through label(), selects the multi-line layout.
    if (m_label->numberOfLines() == 0) {
        // Several lines start at the top, as a text view's do.
        m_label->setFrame({ { kInset, kInset }, { width, b.size.height - 2 * kInset } });
        // The first frame gives the label its width before its text size is read; the second
        // shrinks it to that height, capped at the inset area. In a field 40 high, text of 18 gets
        // 18 and text of 50 gets 28.
        double height = std::min(b.size.height - 2 * kInset, m_label->textSize().height);
        m_label->setFrame({ { kInset, kInset }, { width, height } });
        return;
    }
    m_label->setFrame({ { kInset, 0 }, { width, b.size.height } });
}

} // namespace ui
