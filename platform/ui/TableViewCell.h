// Table cells: a content view that fills the cell, a text label made on first use, a reuse
// identifier and the selection style. A cell the table takes off screen waits in the table's
// pool under its identifier and comes back through dequeue, after prepareForReuse.
#pragma once

#include <memory>
#include <string>

#include "platform/ui/View.h"

namespace ui {

class Label;

enum class TableViewCellStyle { Default };
enum class TableViewCellSelectionStyle { None, Blue, Gray };

class TableViewCell : public View {
public:
    static std::shared_ptr<TableViewCell> create(TableViewCellStyle, std::string reuseIdentifier);

    std::string const& reuseIdentifier() const { return m_reuseIdentifier; }
    View& contentView() const { return *m_contentView; }
    std::shared_ptr<View> const& sharedContentView() const { return m_contentView; }
    // Made on first use: the content view's width, inset 10 points each side.
    Label& textLabel();
    bool hasTextLabel() const { return m_textLabel != nullptr; }

    TableViewCellSelectionStyle selectionStyle() const { return m_selectionStyle; }
    void setSelectionStyle(TableViewCellSelectionStyle style) { m_selectionStyle = style; }

    // Sent by the table before a pooled cell is handed out again.
    virtual void prepareForReuse() { }

    void layoutSubviews() override;

protected:
    TableViewCell(TableViewCellStyle, std::string reuseIdentifier);

private:
    std::string m_reuseIdentifier;
    std::shared_ptr<View> m_contentView;
    std::shared_ptr<Label> m_textLabel;
    TableViewCellSelectionStyle m_selectionStyle = TableViewCellSelectionStyle::Blue;
};

} // namespace ui
