// Table cells: a content view, the text, detail and image views made on first use, an accessory
// (a drawn check mark or disclosure arrow, or a view of the caller's), a reuse identifier, the
// selection style and the background colour. A cell the table takes off screen waits in the
// table's pool under its identifier and comes back through dequeue, after prepareForReuse.
//
// The table tells each cell its place (plain, or first, middle, last or only row of a grouped
// section) and the separator; the cell draws its background in that shape, its separator and a
// drawn accessory. Selection shows the style's colour behind the content; an animated
// deselection fades it out over kDeselectDuration on the clock.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/graphics/Color.h"
#include "platform/ui/View.h"

namespace ui {

class ImageView;
class Label;

enum class TableViewCellStyle { Default, Value1, Value2, Subtitle };
enum class TableViewCellSelectionStyle { None, Blue, Gray };
enum class TableViewCellAccessoryType { None, DisclosureIndicator, DetailDisclosureButton, Checkmark };
enum class TableViewCellSeparatorStyle { None, SingleLine };
// Where a cell stands: Plain in a plain table, else its place in a grouped section.
enum class TableViewCellPosition { Plain, Top, Middle, Bottom, Single };

class TableViewCell : public View {
public:
    static constexpr double kDeselectDuration = 0.3;
    static constexpr double kAccessoryWidth = 20;
    static constexpr double kGroupedCornerRadius = 10;

    static std::shared_ptr<TableViewCell> create(TableViewCellStyle, std::string reuseIdentifier);

    TableViewCellStyle style() const { return m_style; }
    std::string const& reuseIdentifier() const { return m_reuseIdentifier; }
    View& contentView() const { return *m_contentView; }
    std::shared_ptr<View> const& sharedContentView() const { return m_contentView; }
    // Made on first use: the content view's width, inset 10 points each side (beside the image).
    Label& textLabel();
    bool hasTextLabel() const { return m_textLabel != nullptr; }
    // Made on first use: right-aligned on the right (Value1), below the text (Subtitle), or
    // beside a narrow text on the left (Value2); none for the default style.
    Label* detailTextLabel();
    // Made on first use: at the left, as wide as its image.
    ImageView& imageView();

    TableViewCellAccessoryType accessoryType() const { return m_accessoryType; }
    void setAccessoryType(TableViewCellAccessoryType);
    // A view in place of the drawn accessory, centred on the right, 10 points from the edge.
    std::shared_ptr<View> const& accessoryView() const { return m_accessoryView; }
    void setAccessoryView(std::shared_ptr<View>);

    TableViewCellSelectionStyle selectionStyle() const { return m_selectionStyle; }
    void setSelectionStyle(TableViewCellSelectionStyle style) { m_selectionStyle = style; }
    bool isSelected() const { return m_selected; }
    void setSelected(bool selected, bool animated = false);
    // The selection colour's view, when one shows (for probes).
    View* selectedBackgroundViewForTesting() const { return m_selectedBackground.get(); }

    // The cell's own background, drawn in the shape of its place (the layer keeps none).
    void setBackgroundColor(std::optional<graphics::Color>) override;
    std::optional<graphics::Color> cellBackgroundColor() const { return m_background; }

    // Set by the table each time it places the cell.
    void setTableAppearance(TableViewCellPosition, TableViewCellSeparatorStyle, graphics::Color separator);
    TableViewCellPosition position() const { return m_position; }

    // Sent by the table before a pooled cell is handed out again.
    virtual void prepareForReuse() { }

    void layoutSubviews() override;
    bool hasCustomDrawing() const override;
    void drawRect(graphics::GraphicsContext&, geometry::Rect) override;

protected:
    TableViewCell(TableViewCellStyle, std::string reuseIdentifier);

private:
    double accessoryReserve() const;
    std::shared_ptr<Label> makeLabel();

    TableViewCellStyle m_style;
    std::string m_reuseIdentifier;
    std::shared_ptr<View> m_contentView;
    std::shared_ptr<Label> m_textLabel;
    std::shared_ptr<Label> m_detailTextLabel;
    std::shared_ptr<ImageView> m_imageView;
    std::shared_ptr<View> m_accessoryView;
    std::shared_ptr<View> m_selectedBackground;
    TableViewCellAccessoryType m_accessoryType = TableViewCellAccessoryType::None;
    TableViewCellSelectionStyle m_selectionStyle = TableViewCellSelectionStyle::Blue;
    TableViewCellPosition m_position = TableViewCellPosition::Plain;
    TableViewCellSeparatorStyle m_separatorStyle = TableViewCellSeparatorStyle::None;
    graphics::Color m_separatorColor = graphics::Color::white(0.88);
    std::optional<graphics::Color> m_background;
    bool m_selected = false;
};

} // namespace ui
