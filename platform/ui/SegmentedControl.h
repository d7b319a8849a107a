// Segmented controls: one subview per segment, in order, so the index-th subview is the index-th
// segment. Each segment takes a tint and tells whether it is selected; its title label takes text
// and shadow colours. A tap on a segment selects it and sends ValueChanged when the index
// changed; setting the index from code sends nothing.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/ui/Control.h"
#include "platform/ui/Forward.h"
#include "platform/ui/ViewCapabilities.h"

namespace ui {

enum class SegmentedControlStyle { Plain, Bordered, Bar, Bezeled };

class Segment : public View, public TintColorSettable, public SelectionReporting {
public:
    static std::shared_ptr<Segment> create(std::string title);

    bool isSelected() const override { return m_selected; }
    void setSelected(bool);
    std::optional<graphics::Color> tintColor() const { return m_tintColor; }
    void setTintColor(graphics::Color) override;
    Label& label() const { return *m_label; }

    void layoutSubviews() override;

protected:
    explicit Segment(std::string title);

private:
    std::shared_ptr<Label> m_label;
    bool m_selected = false;
    std::optional<graphics::Color> m_tintColor;
};

class SegmentedControl : public Control {
public:
    static constexpr int kNoSegment = -1;

    // initWithItems:
    static std::shared_ptr<SegmentedControl> create(std::vector<std::string> const& items, geometry::Rect frame = {});

    int numberOfSegments() const { return static_cast<int>(subviews().size()); }
    // The segment at an index; null out of range.
    Segment* segmentAtIndex(int) const;
    std::string titleForSegmentAtIndex(int) const;
    void setTitle(std::string, int segment);

    int selectedSegmentIndex() const { return m_selectedSegmentIndex; }
    // Out of range counts as none.
    void setSelectedSegmentIndex(int);

    SegmentedControlStyle segmentedControlStyle() const { return m_style; }
    void setSegmentedControlStyle(SegmentedControlStyle);
    std::optional<graphics::Color> tintColor() const { return m_tintColor; }
    void setTintColor(std::optional<graphics::Color>);

    void layoutSubviews() override;
    void touchesBegan(TouchSet const&, Event const&) override;

protected:
    SegmentedControl(std::vector<std::string> const& items, geometry::Rect frame);

private:
    int m_selectedSegmentIndex = kNoSegment;
    SegmentedControlStyle m_style = SegmentedControlStyle::Plain;
    std::optional<graphics::Color> m_tintColor;
};

} // namespace ui
