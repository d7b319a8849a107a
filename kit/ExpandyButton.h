// ExpandyButton: a compact option chooser. Folded, a translucent pill shows a title (picture
// and/or text) and the chosen item; a tap unfolds it sideways to show every item, and a tap on an
// item folds it back onto that item. Item labels carry a tag that changes how they behave:
//   0  ordinary item: choosing it folds the control onto it;
//   1  value item: never moves; choosing it folds the control with the first item showing,
//      while the recorded index is its own;
//   2+ action item: choosing it records the index and reports a change but does not fold.
// With a tag-1 first label and tag-2 others the control serves as a stepper.
//
// Folded --tap anywhere (EditingDidBegin)--> Unfolded
// Unfolded --tap on an item of tag 0 or 1, on no item (chooses item 0), or setSelectedItem() of
//   such an item (EditingDidEnd)--> Folded
// Unfolded --tap on an action item (ValueChanged)--> Unfolded
// ValueChanged goes out when the recorded index changes and on every choice of an action item.
//
// The control keeps an 8-point transparent margin around the pill; the "fixed" frames are the
// pill's, without it.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/animation/Forward.h"
#include "platform/ui/Button.h"
#include "platform/ui/Forward.h"
#include "platform/ui/ImageRef.h"

namespace kit {

class ExpandyButton : public ui::Button {
public:
    static constexpr double kMargin = 8;
    static constexpr double kPillHeight = 32;
    static constexpr double kFontSize = 14;

    // `point` is the pill's top-left corner in the superview. Made folded, so that a screen
    // shows only its choice until touched; an index not below the number of items folds onto item 0.
    static std::shared_ptr<ExpandyButton> create(geometry::Point point, std::optional<std::string> title, ui::ImageRef titleImage,
        std::vector<std::string> const& buttonNames, int selectedItem, double buttonWidth, double titleWidth,
        double titleLeftMargin);

    bool isExpanded() const { return m_expanded; }
    int selectedItem() const { return m_selectedItem; }
    // Chooses an item (folding the control unless it is an action item); a negative index chooses
    // item 0 and folds; an index not below the number of items does nothing.
    void setSelectedItem(int);

    // The title's parts; null when made without them.
    std::shared_ptr<ui::Label> const& titleLabel() const { return m_titleLabel; }
    std::shared_ptr<ui::ImageView> const& titleImageView() const { return m_titleImageView; }
    void changeTitleImage(ui::ImageRef);

    // The item labels in item order; owners change their texts, fonts and tags.
    std::vector<std::shared_ptr<ui::Label>> const& labels() const { return m_labels; }
    // The separator on an item's left edge (in the item label's layer); null for the first item.
    std::shared_ptr<animation::Layer> const& separator(std::size_t item) const { return m_separators.at(item); }
    animation::Layer& layer2() const { return *m_layer2; }

    geometry::Rect frameExpanded() const { return m_frameExpanded; }
    geometry::Rect frameShrunk() const { return m_frameShrunk; }
    geometry::Rect buttonFrameExpanded() const { return m_buttonFrameExpanded; }
    geometry::Rect buttonFrameShrunk() const { return m_buttonFrameShrunk; }
    double buttonWidth() const { return m_buttonWidth; }
    double titleWidth() const { return m_titleWidth; }

    // The pill's frame in the superview (the control's frame without the margin), and back.
    geometry::Rect getFixedFrame() const;
    void setFixedFrame(geometry::Rect);
    // The title label's frame in margin-less coordinates, and back; nothing without a title label.
    geometry::Rect getFixedTitleLabelFrame() const;
    void setFixedTitleLabelFrame(geometry::Rect);

    // The control's own touch-up-inside action: unfolds when folded, else chooses the item under
    // the touch.
    void chooseLabel(ui::Control& sender, ui::Event const*);

protected:
    ExpandyButton(geometry::Point, std::optional<std::string> const& title, ui::ImageRef const& titleImage,
        std::vector<std::string> const& buttonNames, double buttonWidth, double titleWidth, double titleLeftMargin);

private:
    void unfold();
    geometry::Rect itemSlot(std::size_t item, double height) const;
    void resizeKeepingOrigin(geometry::Size);

    bool m_expanded = false;
    int m_selectedItem = 0;
    double m_buttonWidth = 0;
    double m_titleWidth = 0;
    geometry::Rect m_frameExpanded;
    geometry::Rect m_frameShrunk;
    geometry::Rect m_buttonFrameExpanded;
    geometry::Rect m_buttonFrameShrunk;
    std::shared_ptr<ui::Label> m_titleLabel;
    std::shared_ptr<ui::ImageView> m_titleImageView;
    std::vector<std::shared_ptr<ui::Label>> m_labels;
    std::vector<std::shared_ptr<animation::Layer>> m_separators; // one per label; null for the first
    std::shared_ptr<animation::Layer> m_layer2;
};

} // namespace kit
