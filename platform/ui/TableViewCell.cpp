// Cell parts, their layout, and the cell's own drawing (background shape, separator, accessory).
#include "platform/ui/TableViewCell.h"

#include <algorithm>

#include "platform/foundation/RunLoop.h"
#include "platform/graphics/GraphicsContext.h"
#include "platform/graphics/Path.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/ViewAnimation.h"

namespace ui {

namespace {
// Horizontal gap in points, used beside the text, between image and text, and on both sides of the
// accessory.
constexpr double kMargin = 10;

graphics::Color selectionColor(TableViewCellSelectionStyle style)
{
    return style == TableViewCellSelectionStyle::Gray ? graphics::Color::white(0.75) : graphics::Color::rgb(0.02, 0.45, 0.9);
}

// Middle and Plain fall to the default and get 0, so their corners stay square and neighbouring
// rows of a section join without notches.
unsigned roundedCorners(TableViewCellPosition position)
{
    switch (position) {
    case TableViewCellPosition::Top:
        return graphics::TopLeft | graphics::TopRight;
    case TableViewCellPosition::Bottom:
        return graphics::BottomLeft | graphics::BottomRight;
    case TableViewCellPosition::Single:
        return graphics::AllCorners;
    default:
        return 0;
    }
}

// A Single row counts as both last and first, so it gets neither a straight line at its foot nor a
// clipped top edge in drawRect.
bool isLastInSection(TableViewCellPosition position)
{
    return position == TableViewCellPosition::Bottom || position == TableViewCellPosition::Single;
}

bool isFirstInSection(TableViewCellPosition position)
{
    return position == TableViewCellPosition::Top || position == TableViewCellPosition::Single;
}
}

std::shared_ptr<TableViewCell> TableViewCell::create(TableViewCellStyle style, std::string reuseIdentifier)
{
    return adopt(new TableViewCell(style, std::move(reuseIdentifier)));
}

// The base setter is called directly, so m_background stays empty until a caller or the table
// gives a colour. Cell and content view are both non-opaque, which lets the selection colour and
// the drawn shape show behind the content.
TableViewCell::TableViewCell(TableViewCellStyle style, std::string reuseIdentifier)
    : View({ 0, 0, 320, 44 })
    , m_style(style)
    , m_reuseIdentifier(std::move(reuseIdentifier))
{
    View::setBackgroundColor(std::nullopt);
    setOpaque(false);
    m_contentView = View::create(bounds());
    m_contentView->setBackgroundColor(std::nullopt);
    m_contentView->setOpaque(false);
    m_contentView->setAutoresizingMask(Autoresizing::FlexibleWidth | Autoresizing::FlexibleHeight);
    addSubview(m_contentView);
}

// The label goes into the content view, not the cell, so it stays clear of the accessory. Its
// place depends on style, image and accessory, hence the layout request.
std::shared_ptr<Label> TableViewCell::makeLabel()
{
    auto label = Label::create({});
    label->setBackgroundColor(std::nullopt);
    label->setOpaque(false);
    m_contentView->addSubview(label);
    setNeedsLayout();
    return label;
}

Label& TableViewCell::textLabel()
{
    if (!m_textLabel) {
        m_textLabel = makeLabel();
        m_textLabel->setFont(graphics::Font::boldSystemFontOfSize(m_style == TableViewCellStyle::Subtitle ? 18 : 20));
        // A provisional frame for callers that read it before the next layout: a content view 320
        // by 44 gives { 10, 0, 300, 44 }. layoutSubviews then replaces it according to the style.
        auto b = m_contentView->bounds();
        m_textLabel->setFrame({ kMargin, 0, std::max(0.0, b.width() - 2 * kMargin), b.height() });
        m_textLabel->setAutoresizingMask(Autoresizing::FlexibleWidth | Autoresizing::FlexibleHeight);
    }
    return *m_textLabel;
}

Label* TableViewCell::detailTextLabel()
{
    // Callers must check for null, since the default style has no detail label and none is made
    // for it.
    if (m_style == TableViewCellStyle::Default)
        return nullptr;
    if (!m_detailTextLabel) {
        m_detailTextLabel = makeLabel();
        m_detailTextLabel->setFont(graphics::Font::systemFontOfSize(m_style == TableViewCellStyle::Subtitle ? 14 : 17));
        m_detailTextLabel->setTextColor(
            m_style == TableViewCellStyle::Value1 ? graphics::Color::rgb(0.22, 0.33, 0.53) : graphics::Color::white(0.5));
        if (m_style == TableViewCellStyle::Value1)
            m_detailTextLabel->setTextAlignment(graphics::TextAlignment::Right);
    }
    return m_detailTextLabel.get();
}

ImageView& TableViewCell::imageView()
{
    if (!m_imageView) {
        m_imageView = ImageView::create({});
        m_imageView->setBackgroundColor(std::nullopt);
        m_imageView->setOpaque(false);
        m_contentView->addSubview(m_imageView);
        setNeedsLayout();
    }
    return *m_imageView;
}

// Layout is needed because the content view gives up width for the mark, display because drawRect
// paints the mark itself.
void TableViewCell::setAccessoryType(TableViewCellAccessoryType type)
{
    m_accessoryType = type;
    setNeedsLayout();
    setNeedsDisplay();
}

// Setting the same view again changes nothing. Null removes the current view, after which a mark
// set through setAccessoryType is drawn again; the type is kept while a view replaces it, so both
// layout and display are refreshed.
void TableViewCell::setAccessoryView(std::shared_ptr<View> view)
{
    if (m_accessoryView == view)
        return;
    if (m_accessoryView)
        m_accessoryView->removeFromSuperview();
    m_accessoryView = std::move(view);
    if (m_accessoryView)
        addSubview(m_accessoryView);
    setNeedsLayout();
    setNeedsDisplay();
}

// Selecting shows the colour view at once, whatever `animated` says; only deselection can fade.
// The view is made on the first visible selection and kept afterwards, so later selections only
// restyle and reinsert it.
void TableViewCell::setSelected(bool selected, bool animated)
{
    m_selected = selected;
    if (selected) {
        // The selected state is recorded above even though this style shows no colour.
        if (m_selectionStyle == TableViewCellSelectionStyle::None)
            return;
        if (!m_selectedBackground) {
            m_selectedBackground = View::create(bounds());
            m_selectedBackground->setUserInteractionEnabled(false);
            m_selectedBackground->setAutoresizingMask(Autoresizing::FlexibleWidth | Autoresizing::FlexibleHeight);
        }
        m_selectedBackground->setBackgroundColor(selectionColor(m_selectionStyle));
        m_selectedBackground->layer().setCornerRadius(m_position == TableViewCellPosition::Plain ? 0 : kGroupedCornerRadius / 2);
        m_selectedBackground->setFrame(bounds());
        // A finished fade leaves the alpha at 0, so it must be reset before the view is shown
        // again.
        m_selectedBackground->setAlpha(1);
        insertSubviewBelow(m_selectedBackground, m_contentView.get());
        return;
    }
    if (!m_selectedBackground || !m_selectedBackground->superview())
        return;
    if (!animated || !ViewAnimation::areAnimationsEnabled()) {
        m_selectedBackground->removeFromSuperview();
        return;
    }
    // Weak references keep the pending completion from extending the life of the cell or the
    // colour view; if either is gone when the fade ends, it does nothing.
    std::weak_ptr<View> weak = m_selectedBackground;
    std::weak_ptr<View> self = weak_from_this();
    ViewAnimation::animateWithDuration(
        kDeselectDuration, [&] { m_selectedBackground->setAlpha(0); },
        [weak, self](bool) {
            auto cell = std::static_pointer_cast<TableViewCell>(self.lock());
            auto view = weak.lock();
            // A selection made again during the fade keeps its colour.
            if (cell && view && !cell->m_selected)
                view->removeFromSuperview();
        });
}

// In a plain table the layer paints the colour. In a grouped one the layer is cleared and drawRect
// fills the rounded shape, because a layer fill would also colour the area outside the corners.
// m_background holds the colour in both cases, so it survives a change of position.
void TableViewCell::setBackgroundColor(std::optional<graphics::Color> color)
{
    m_background = color;
    if (m_position == TableViewCellPosition::Plain)
        View::setBackgroundColor(color);
    else
        View::setBackgroundColor(std::nullopt);
    setNeedsDisplay();
}

void TableViewCell::setTableAppearance(TableViewCellPosition position, TableViewCellSeparatorStyle separator,
    graphics::Color color)
{
    bool shapeChanged = position != m_position;
    m_position = position;
    m_separatorStyle = separator;
    m_separatorColor = color;
    // The position decides whether the layer or drawRect paints the background, so the stored
    // colour is applied again. This must come after m_position is updated, as setBackgroundColor
    // reads it.
    if (shapeChanged)
        setBackgroundColor(m_background);
    setNeedsDisplay();
}

// Width taken from the content view at the right, margins on both sides included: a 30-point view
// reserves 50, a drawn mark 20 + 20 = 40, no accessory 0. A view takes precedence over the drawn
// type.
double TableViewCell::accessoryReserve() const
{
    if (m_accessoryView)
        return m_accessoryView->frame().width() + 2 * kMargin;
    return m_accessoryType == TableViewCellAccessoryType::None ? 0 : kAccessoryWidth + 2 * kMargin;
}

// The content view is sized first, since the image and labels are placed within its bounds. A cell
// 320 wide with a drawn mark leaves 280 for content; without an image the text starts at 10 and
// has 260, with a 40-point image it starts at 50 and has 220.
void TableViewCell::layoutSubviews()
{
    auto b = bounds();
    double reserve = accessoryReserve();
    m_contentView->setFrame({ 0, 0, std::max(0.0, b.width() - reserve), b.height() });
    if (m_accessoryView) {
        auto size = m_accessoryView->frame().size;
        // The view keeps the size its owner gave it and is only moved: 30 by 20 in a 320 by 44
        // cell lands at (280, 12).
        m_accessoryView->setFrame({ b.width() - kMargin - size.width, (b.height() - size.height) / 2, size.width, size.height });
    }
    auto content = m_contentView->bounds();
    double x = kMargin;
    // An image view without an image takes no space, so the text keeps its usual start.
    if (m_imageView && m_imageView->image()) {
        auto size = m_imageView->image().size();
        m_imageView->setFrame({ 0, (content.height() - size.height) / 2, size.width, size.height });
        x = size.width + kMargin;
    }
    double width = std::max(0.0, content.width() - x - kMargin);
    switch (m_style) {
    case TableViewCellStyle::Default:
        if (m_textLabel)
            m_textLabel->setFrame({ x, 0, width, content.height() });
        break;
    case TableViewCellStyle::Value1:
        // With a width of 260 the text gets 143 and the detail the remaining 117, side by side
        // without overlap.
        if (m_textLabel)
            m_textLabel->setFrame({ x, 0, width * 0.55, content.height() });
        if (m_detailTextLabel)
            m_detailTextLabel->setFrame({ x + width * 0.55, 0, width * 0.45, content.height() });
        break;
    case TableViewCellStyle::Value2:
        // The text column is fixed at 67 points; the detail starts 73 points after x, leaving a
        // gap of 6, and its width stops at 0 in a narrow cell.
        if (m_textLabel)
            m_textLabel->setFrame({ x, 0, 67, content.height() });
        if (m_detailTextLabel)
            m_detailTextLabel->setFrame({ x + 73, 0, std::max(0.0, width - 73), content.height() });
        break;
    case TableViewCellStyle::Subtitle:
        // The two lines are stacked by share of the height: at 44 points the text covers 4.4 to
        // 24.2 and the detail 24.2 to 39.6.
        if (m_textLabel)
            m_textLabel->setFrame({ x, content.height() * 0.1, width, content.height() * 0.45 });
        if (m_detailTextLabel)
            m_detailTextLabel->setFrame({ x, content.height() * 0.55, width, content.height() * 0.35 });
        break;
    }
    // The selection colour spans the whole cell, including the part reserved for the accessory.
    if (m_selectedBackground)
        m_selectedBackground->setFrame(b);
}

// Must cover each case drawRect paints. A plain cell with no line and no drawn mark needs no
// drawing, as its background colour is on the layer.
bool TableViewCell::hasCustomDrawing() const
{
    bool shaped = m_position != TableViewCellPosition::Plain;
    bool drawnAccessory = !m_accessoryView && m_accessoryType != TableViewCellAccessoryType::None;
    return shaped || drawnAccessory || m_separatorStyle == TableViewCellSeparatorStyle::SingleLine;
}

void TableViewCell::drawRect(graphics::GraphicsContext& context, geometry::Rect)
{
    auto b = bounds();
    bool line = m_separatorStyle == TableViewCellSeparatorStyle::SingleLine;
    if (m_position != TableViewCellPosition::Plain) {
        // Inset only at the sides: the fill keeps the full height so that the colours of adjoining
        // rows meet without a gap.
        auto shape = graphics::Path::roundedRect(b.insetBy(0.5, 0), kGroupedCornerRadius, roundedCorners(m_position));
        if (m_background) {
            context.setFillColor(*m_background);
            context.addPath(shape);
            context.fillPath();
        }
        if (line) {
            // The row above draws the line between the two.
            context.save();
            double top = isFirstInSection(m_position) ? 0 : 1;
            context.clipToRect({ b.x(), b.y() + top, b.width(), b.height() - top });
            context.setStrokeColor(m_separatorColor);
            context.setLineWidth(1);
            // Half a point of inset on each side makes the 1-point stroke cover exactly the
            // outermost point of the cell, 0 to 1 at the left edge.
            context.addPath(graphics::Path::roundedRect(b.insetBy(0.5, 0.5), kGroupedCornerRadius, roundedCorners(m_position)));
            context.strokePath();
            context.restore();
            context.setFillColor(m_separatorColor);
            // The last row is closed by its outline's own rounded lower edge instead.
            if (!isLastInSection(m_position))
                context.fillRect({ b.x(), b.maxY() - 1, b.width(), 1 });
            if (top > 0) { // the sides' first point, which the clip left out
                context.fillRect({ b.x(), b.y(), 1, 1 });
                context.fillRect({ b.maxX() - 1, b.y(), 1, 1 });
            }
        }
    } else if (line) {
        context.setFillColor(m_separatorColor);
        context.fillRect({ b.x(), b.maxY() - 1, b.width(), 1 });
    }
    if (m_accessoryView || m_accessoryType == TableViewCellAccessoryType::None)
        return;
    // Centre of the mark's 20-point slot: in a 320 by 44 cell it is (300, 22), so the check mark
    // spans x 293 to 307 and the arrow 297 to 303.
    double cx = b.maxX() - kMargin - kAccessoryWidth / 2, cy = b.midY();
    context.save();
    graphics::Path mark;
    if (m_accessoryType == TableViewCellAccessoryType::Checkmark) {
        context.setStrokeColor(graphics::Color::rgb(0.2, 0.33, 0.53));
        context.setLineWidth(3);
        mark.moveTo({ cx - 7, cy });
        mark.lineTo({ cx - 2, cy + 5 });
        mark.lineTo({ cx + 7, cy - 7 });
    } else {
        context.setStrokeColor(m_accessoryType == TableViewCellAccessoryType::DetailDisclosureButton
                ? graphics::Color::rgb(0.14, 0.44, 0.85)
                : graphics::Color::white(0.5));
        context.setLineWidth(3);
        mark.moveTo({ cx - 3, cy - 6 });
        mark.lineTo({ cx + 3, cy });
        mark.lineTo({ cx - 3, cy + 6 });
    }
    context.addPath(mark);
    context.strokePath();
    context.restore();
}

} // namespace ui
