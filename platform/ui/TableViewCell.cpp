#include "platform/ui/TableViewCell.h"

#include "platform/ui/Label.h"

namespace ui {

std::shared_ptr<TableViewCell> TableViewCell::create(TableViewCellStyle style, std::string reuseIdentifier)
{
    auto cell = adopt(new TableViewCell(style, std::move(reuseIdentifier)));
    return cell;
}

TableViewCell::TableViewCell(TableViewCellStyle, std::string reuseIdentifier)
    : View({ 0, 0, 320, 44 })
    , m_reuseIdentifier(std::move(reuseIdentifier))
{
    setBackgroundColor(std::nullopt);
    setOpaque(false);
    m_contentView = View::create(bounds());
    m_contentView->setBackgroundColor(std::nullopt);
    m_contentView->setOpaque(false);
    m_contentView->setAutoresizingMask(Autoresizing::FlexibleWidth | Autoresizing::FlexibleHeight);
    addSubview(m_contentView);
}

Label& TableViewCell::textLabel()
{
    if (!m_textLabel) {
        auto b = m_contentView->bounds();
        m_textLabel = Label::create({ 10, 0, std::max(0.0, b.width() - 20), b.height() });
        m_textLabel->setBackgroundColor(std::nullopt);
        m_textLabel->setOpaque(false);
        m_textLabel->setAutoresizingMask(Autoresizing::FlexibleWidth | Autoresizing::FlexibleHeight);
        m_contentView->addSubview(m_textLabel);
    }
    return *m_textLabel;
}

void TableViewCell::layoutSubviews() { m_contentView->setFrame({ 0, 0, bounds().width(), bounds().height() }); }

} // namespace ui
