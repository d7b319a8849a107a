// Tool switching, the item rows of the five tools and the slider panel.
#include "editor/EditorView.h"

#include <algorithm>

#include "core/X.h"
#include "platform/foundation/LocalizedStrings.h"
#include "platform/foundation/RunLoop.h"
#include "platform/graphics/Color.h"
#include "platform/ui/Button.h"
#include "platform/ui/ImageRef.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/ViewAnimation.h"

namespace editor {

using geometry::Rect;
using graphics::Color;

namespace {

// Runs the editor's two-level bottom bar: five tool buttons, a scrolling row of items for each
// tool, and a slider panel above them. A tap on a tool goes through toolAction, which after a
// short delay runs toolAction2 to fade out the old row, apply pending changes and either close the
// second bar or open the new row. Items are identified by a tag of tool * 100 + index, used for
// highlighting and passed to the hooks that do the real image work. Animation flags block further
// tool taps until the running transitions have ended.
core::X& xs() { return *core::X::shared(); }
std::string text(std::string const& english) { return foundation::localizedString(english); }
// Grey is the idle label colour; green marks an item that is touched or selected.
Color const kGrey = Color::rgb(0.6, 0.6, 0.6, 1);
Color const kGreen = Color::rgb(0.43, 0.92, 0.15, 1);

// Hooks are optional. Calling an empty std::function throws std::bad_function_call, so an unset
// hook is skipped here instead.
void call(std::function<void()> const& f)
{
    if (f)
        f();
}

// One entry of a row. The label is the English text handed to the localizer, and picture is the
// middle part of the image names, so "CropFree" gives "EdiGreenCropFree.png" and
// "EdiGreenCropFreePressed.png". None of the three may be null, because they are turned into
// std::string.
struct Item {
    char const* label;
    char const* picture;
    char const* handler;
};

// Precondition: tool is 0 to 4, as the index is not checked.
std::vector<Item> const& rowItems(int tool)
{
    // The outer order is the tool number: crop, rotate, adjust, effects, borders. The position
    // inside a row becomes the index part of the tag, so inserting an entry in the middle shifts
    // the tags that later entries report to the itemAction hook.
    static std::vector<Item> const rows[5] = {
        { { "Reset", "Off", "cropNoneAction:" }, { "Free", "CropFree", "cropFreeAction:" },
            { "Keep ratio", "CropRatio", "cropKeepRatioAction:" }, { "Square", "CropSquare", "cropSquareAction:" },
            { "3x2", "Crop3x2", "crop3x2Action:" }, { "2x3", "Crop2x3", "crop2x3Action:" },
            { "4x3", "Crop4x3", "crop4x3Action:" }, { "3x4", "Crop3x4", "crop3x4Action:" },
            { "16x9", "Crop16x9", "crop16x9Action:" }, { "9x16", "Crop9x16", "crop9x16Action:" },
            { "Golden-lan", "CropGoldenH", "cropGoldenHAction:" }, { "Golden-por", "CropGoldenV", "cropGoldenVAction:" } },
        { { "Reset", "Off", "rotateNoneAction:" }, { "Left", "RotateLeft", "rotateLeftAction:" },
            { "Right", "RotateRight", "rotateRightAction:" }, { "Flip H", "FlipH", "flipHAction:" },
            { "Flip V", "FlipV", "flipVAction:" } },
        { { "Reset", "Off", "adjustNoneAction:" }, { "Brightness", "Brightness", "exposureAction:" },
            { "Contrast", "Contrast", "contrastAction:" }, { "Saturation", "Saturation", "saturationAction:" },
            { "Improve", "Unsharp", "unsharpAction:" }, { "Temperature", "Temperature", "temperatureAction:" },
            { "Tint", "Tint", "tintAction:" }, { "Shadows", "Shadows", "shadowsAction:" },
            { "Highlights", "Highlights", "highlightsAction:" } },
        { { "Enhance", "Enhance", "effectsEnhanceAction:" }, { "Basic", "Basic", "effectsBasicAction:" },
            { "Colorify", "Colors", "effectsColorsAction:" }, { "Blend", "Blend", "effectsBlendAction:" },
            { "Retro", "Vintage", "effectsVintageAction:" }, { "Cross process", "Cross", "effectsCrossProcessAction:" },
            { "Noise reduction", "Noise", "effectsNoiseAction:" }, { "Sketch", "Sketch", "effectsSketchAction:" } },
        { { "Basic", "Borders", "bordersBasicAction:" }, { "Vignette", "Vignette", "bordersVignetteAction:" } },
    };
    return rows[tool];
}

} // namespace

// -- The rows. ------------------------------------------------------------------------------

void EditorView::createScrollView(int tool)
{
    // Builds the row for one tool but does not attach it to the bar; showScrollView does that.
    // Rows have to be created in ascending order from tool 0, because createBottom2Item derives
    // tags from a running counter while the extra buttons below use 100 * tool directly.
    auto row = ui::ScrollView::create({ 0, 0, double(W), 64 });
    row->setBackgroundColor(Color::clear());
    row->setAlwaysBounceHorizontal(true);
    row->setContentSize({ 320, 64 });
    // The row starts transparent so that showScrollView can fade it in.
    row->setAlpha(0);
    row->setAutoresizingMask(ui::Autoresizing::FlexibleWidth);
    // Stored before any item is made, since the button and label helpers look the row up here to
    // add their views.
    m_bottomScrollViews[std::size_t(tool)] = row;
    for (auto const& item : rowItems(tool))
        createBottom2Item(tool, item.picture, item.label, item.handler);
    // Effects and borders get a Reset and a Slider button plus a large name label. These bypass
    // createBottom2Item, so they do not advance its position, count or tag counter.
    if (tool == 3 || tool == 4) {
        char const* const prefix = tool == 3 ? "effects" : "borders";
        int const base = 100 * tool;
        double const right = row->bounds().width() - kRowItemWidth - 5;
        auto reset = createBottom2Button(tool, "Off", std::string(prefix) + "ResetAction:", base + kResetIndex, 5);
        auto resetLabel = createBottom2Label(tool, text("Reset"), base + kResetIndex, 5, kRowItemWidth);
        // The slider button is placed 5 points from the right edge, and the flexible left margin
        // set below keeps it there when showScrollView gives the row a new width.
        auto slider = createBottom2Button(tool, "Slider", std::string(prefix) + "SliderAction:", base + kSliderIndex, right);
        auto sliderLabel = createBottom2Label(tool, text("Slider"), base + kSliderIndex, right, kRowItemWidth);
        slider->setAutoresizingMask(ui::Autoresizing::FlexibleLeftMargin);
        sliderLabel->setAutoresizingMask(ui::Autoresizing::FlexibleLeftMargin);
        // Filed under the same index that is in the tag, so a lookup by tag finds these two like
        // ordinary items. Both indices must stay clear of the item positions, which run from 0 to
        // 7 for effects.
        m_bottom2Buttons[std::size_t(tool)][kResetIndex] = reset;
        m_bottom2Labels[std::size_t(tool)][kResetIndex] = resetLabel;
        m_bottom2Buttons[std::size_t(tool)][kSliderIndex] = slider;
        m_bottom2Labels[std::size_t(tool)][kSliderIndex] = sliderLabel;
        (tool == 3 ? m_effectName : m_borderName) = createBottom2EffectLabel(tool, "");
        (tool == 3 ? m_effectName : m_borderName)->setHidden(true);
    }
}

// Appends one item to the right of the previous one. The m_row... fields carry position, count and
// tag from call to call, so the items of one tool must be added in one unbroken run.
void EditorView::createBottom2Item(int tool, std::string const& picture, std::string const& label, std::string const& handler)
{
    if (tool != m_rowTool) {
        m_rowTool = tool;
        m_rowCount = 0;
        m_rowX = 5;
        // Rounds up to the next hundred. The 12 crop items use tags 0 to 11 and leave the counter
        // at 12, so rotate starts at (12 / 100 + 1) * 100 = 100; its 5 items leave 105, and adjust
        // starts at 200.
        m_rowTag = m_rowTag < 0 ? 0 : (m_rowTag / 100 + 1) * 100;
    }
    auto button = createBottom2Button(tool, picture, handler, m_rowTag, m_rowX);
    // The local variable hides the text() helper of the same name, which is why the localizer is
    // called directly.
    auto text = createBottom2Label(tool, foundation::localizedString(label), m_rowTag, m_rowX, button->frame().width());
    m_bottom2Buttons[std::size_t(tool)][std::size_t(m_rowCount)] = button;
    m_bottom2Labels[std::size_t(tool)][std::size_t(m_rowCount)] = text;
    // Restores the look of an item already recorded as the active one for this tool. It has to
    // follow the two assignments above, because highlightScrollButton finds the button and label
    // through those tables.
    if (m_rowCount == m_activeScrollButton[std::size_t(tool)])
        highlightScrollButton(m_rowTag, true, true);
    m_rowX += button->frame().width();
    ++m_rowCount;
    ++m_rowTag;
    m_rowCounts[std::size_t(tool)] = m_rowCount;
    // The content width grows with each item and replaces the provisional 320 from
    // createScrollView, leaving 8 points after the last button.
    m_bottomScrollViews[std::size_t(tool)]->setContentSize({ m_rowX + 8, 64 });
}

std::shared_ptr<ui::Button> EditorView::createBottom2Button(int tool, std::string const& picture, std::string const& handler,
    int tag, double x)
{
    auto button = ui::Button::create(ui::ButtonType::Custom, { x, 0, double(kRowItemWidth), 64 });
    auto normal = ui::ImageRef::named("EdiGreen" + picture + ".png");
    auto pressed = ui::ImageRef::named("EdiGreen" + picture + "Pressed" + ".png");
    button->setImage(normal, ui::ControlState::Normal);
    button->setImage(normal, ui::ControlState::Disabled);
    button->setImage(pressed, ui::ControlState::Highlighted);
    button->setImage(pressed, ui::ControlState::Selected);
    // A selected button that is being touched is in both states at once, so the combination gets
    // its own image entry.
    button->setImage(pressed, ui::ControlState::Highlighted | ui::ControlState::Selected);
    button->setTag(tag);
    // The callbacks hold the view weakly: the view owns its buttons, and a strong reference would
    // keep both alive for good. The view must already be managed by a shared_ptr at this point,
    // otherwise the weak pointer is empty and taps do nothing.
    std::weak_ptr<View> weak = weak_from_this();
    auto with = [weak](void (EditorView::*f)(ui::Button*)) {
        return [weak, f](ui::Control& sender, ui::Event const*) {
            if (auto self = std::static_pointer_cast<EditorView>(weak.lock()))
                ((*self).*f)(dynamic_cast<ui::Button*>(&sender));
        };
    };
    // The handler name is only passed along as the action's name. Whatever it says, the tap runs
    // itemAction, and the tag tells the items apart.
    button->addTarget(this, handler, with(&EditorView::itemAction), ui::ControlEvent::TouchUpInside);
    // Dragging back onto the button counts as a new press, so the label turns green again after
    // scrollButtonExit has greyed it.
    button->addTarget(this, "scrollButtonDown:", with(&EditorView::scrollButtonDown),
        ui::ControlEvent::TouchDown | ui::ControlEvent::TouchDragEnter);
    button->addTarget(this, "scrollButtonExit:", with(&EditorView::scrollButtonExit), ui::ControlEvent::TouchDragExit);
    m_bottomScrollViews[std::size_t(tool)]->addSubview(button);
    return button;
}

std::shared_ptr<ui::Label> EditorView::createBottom2Label(int tool, std::string const& text, int tag, double x, double width)
{
    (void)tag;
    // The caption covers y 40 to 56 of the 64-point row, on top of the lower part of its button.
    auto label = ui::Label::create({ x, 40, width, 16 });
    label->setText(text);
    label->setFont("TrebuchetMS-Bold", 10);
    label->setTextColor(kGrey);
    label->setTextAlignment(graphics::TextAlignment::Center);
    label->setAdjustsFontSizeToFitWidth(true);
    label->setMinimumFontSize(6);
    label->setBackgroundColor(Color::clear());
    // Lets touches pass through the caption to the button beneath it.
    label->setUserInteractionEnabled(false);
    m_bottomScrollViews[std::size_t(tool)]->addSubview(label);
    return label;
}

std::shared_ptr<ui::Label> EditorView::createBottom2EffectLabel(int tool, std::string const& text)
{
    auto& row = m_bottomScrollViews[std::size_t(tool)];
    // Spans the whole row, and its flexible width keeps the centred name in the middle when the
    // row is resized.
    auto label = ui::Label::create({ 0, 16, row->bounds().width(), 30 });
    label->setText(text);
    label->setFont("TrebuchetMS-Bold", 24);
    label->setTextColor(kGrey);
    label->setShadowColor(Color::black());
    label->setShadowOffset({ 0, 1 });
    label->setTextAlignment(graphics::TextAlignment::Center);
    label->setAdjustsFontSizeToFitWidth(true);
    label->setMinimumFontSize(6);
    label->setBackgroundColor(Color::clear());
    label->setUserInteractionEnabled(false);
    label->setAutoresizingMask(ui::Autoresizing::FlexibleWidth);
    row->addSubview(label);
    return label;
}

void EditorView::itemAction(ui::Button* item)
{
    if (item && m_hooks.itemAction)
        m_hooks.itemAction(item->tag());
}

// -- Tool buttons. ------------------------------------------------------------------------------

void EditorView::toolAction(int tool)
{
    // A tap is dropped while the second bar is moving or a row is still fading. The scroll value
    // is a counter, since a switch fades one row out and another in at the same time.
    if (!m_buttonsEnabled || m_bottomToolbar2Animating || m_bottomToolbar2ScrollAnimating != 0)
        return;
    hideRestoreInfo2();
    normalBottomButton(m_activeToolbarButton);
    displaySpinnerForApplyChanges();
    static char const* const kSecondHalves[] = { "cropAction2", "rotateAction2", "adjustAction2", "effectsAction2",
        "bordersAction2" };
    // The short delay returns to the run loop first, so the spinner can appear before applyChanges
    // does its work. The tool must be 0 to 4 here, as it indexes the table unchecked.
    later(0.01, kSecondHalves[tool], [tool](EditorView& self) { self.toolAction2(tool); });
}

void EditorView::toolAction2(int tool)
{
    // m_activeToolbarButton must still name the old tool during this and the next call:
    // hideScrollView also closes the slider, which clears the selection in that tool's row. With
    // no tool open it is -1 and both calls have nothing to hide or apply.
    hideScrollView(m_activeToolbarButton);
    applyChanges(m_activeToolbarButton, tool);
    // Tapping the open tool again closes the second bar, and -1 records that no tool is open.
    if (tool == m_activeToolbarButton) {
        hideBottom2Toolbar();
        m_activeToolbarButton = -1;
        return;
    }
    // Comes before showScrollView because it sets m_bottomToolbar2Animating, which makes
    // showScrollView put off the content step until its fade has ended.
    showBottom2Toolbar();
    showScrollView(tool);
    highlightBottomButton(tool);
    m_activeToolbarButton = tool;
}

void EditorView::displaySpinnerForApplyChanges()
{
    // Looks at the tool being left, not the one tapped. A missing hook counts as unchanged, so no
    // spinner is shown for it.
    bool const crop = m_activeToolbarButton == 0 && m_hooks.cropChanged && m_hooks.cropChanged();
    bool const effect = m_activeToolbarButton == 3 && m_hooks.effectChanged && m_hooks.effectChanged();
    if (crop || effect)
        xs().startSpinnerWithText(text("Please wait..."), true);
}

void EditorView::applyChanges(int oldTool, int newTool)
{
    // Finishes the tool being left. Adjust (2) and no tool (-1) fall through to the default, as
    // they need nothing here.
    switch (oldTool) {
    case 0:
        call(m_hooks.cropApply);
        call(m_hooks.hideCropControls);
        break;
    case 1:
        // Rotation was applied to the first image view; the other two take over its transform so
        // that the three stay aligned.
        m_editorImageView2->setTransform(m_editorImageView->transform());
        m_editorImageView3->setTransform(m_editorImageView->transform());
        break;
    case 3:
        // Going straight from effects to borders removes the thumbnails at once, because the
        // border content takes their place.
        call(newTool == 4 ? m_hooks.hideEffectThumbnailsImmediately : m_hooks.hideEffectThumbnails);
        break;
    case 4:
        // The quick variant is used only when no effect is chosen, the case in which contentStep
        // goes on to show the effect thumbnails. With an effect chosen it shows the effect image
        // instead.
        call(newTool == 3 && m_edit.effect == -1 ? m_hooks.hideBorderThumbnailsImmediately : m_hooks.hideBorderThumbnails);
        break;
    default:
        break;
    }
    // Runs on every path, whether or not displaySpinnerForApplyChanges started a spinner.
    xs().stopSpinner();
}

void EditorView::contentStep(int tool)
{
    // Sets up the image area for the tool just opened: which overlays are visible and whether
    // m_imageButton covers the picture.
    switch (tool) {
    case 0:
        call(m_hooks.hideEffectsImageView);
        m_imageButton->setHidden(true);
        call(m_hooks.hideBordersImageView);
        call(m_hooks.showCropControls);
        break;
    case 1:
        call(m_hooks.hideEffectsImageView);
        m_imageButton->setHidden(true);
        call(m_hooks.hideBordersImageView);
        break;
    case 2:
        call(m_hooks.hideEffectsImageView);
        // The button is laid exactly over the picture and raised to the front so that it receives
        // the touches there.
        m_imageButton->setFrame(m_editorImageView->frame());
        m_imageButton->setHidden(false);
        bringSubviewToFront(m_imageButton.get());
        call(m_hooks.hideBordersImageView);
        break;
    case 3:
        call(m_hooks.hideBordersImageView);
        // An index of 0 or more means an effect is chosen, so its result is shown; a negative one
        // brings up the thumbnails to pick from.
        if (m_edit.effect >= 0) {
            call(m_hooks.showEffectsImageView);
            m_imageButton->setFrame(m_editorImageView->frame());
            m_imageButton->setHidden(false);
        } else {
            call(m_hooks.showEffectThumbnails);
            m_imageButton->setHidden(true);
        }
        break;
    case 4:
        // Unlike the other tools, borders leave the effects image view as it is, so a chosen
        // effect is not hidden by opening this tool.
        call(m_edit.border >= 0 ? m_hooks.showBordersImageView : m_hooks.showBorderThumbnails);
        m_imageButton->setHidden(true);
        break;
    default:
        break;
    }
}

void EditorView::showScrollView(int tool)
{
    if (tool < 0 || tool >= kTools)
        return;
    // Read now and captured by value, because the flag may have changed by the time the completion
    // runs. While the bar is moving, the picture's frame is changing too, so the content step
    // waits.
    bool const postponed = m_bottomToolbar2Animating;
    if (!postponed)
        contentStep(tool);
    auto row = m_bottomScrollViews[std::size_t(tool)];
    // hideScrollView detaches a row once it has faded out, so it is attached again here.
    m_bottomToolbar2below->addSubview(row);
    row->setFrame({ 0, 0, screenWidth(), 64 });
    ++m_bottomToolbar2ScrollAnimating;
    std::weak_ptr<View> weak = weak_from_this();
    ui::ViewAnimation::animateWithDuration(
        0.3, 0, ui::AnimationCurve::EaseOut, [row] { row->setAlpha(1); },
        [weak, tool, postponed](bool) {
            auto self = std::static_pointer_cast<EditorView>(weak.lock());
            if (!self)
                return;
            // Balances the increment above; clamping at 0 keeps the counter from going negative
            // and blocking toolAction.
            self->m_bottomToolbar2ScrollAnimating = std::max(0, self->m_bottomToolbar2ScrollAnimating - 1);
            if (postponed)
                self->contentStep(tool);
        });
}

void EditorView::hideScrollView(int tool)
{
    if (tool < 0 || tool >= kTools)
        return;
    // The slider belongs to the row being left, so it goes away along with it.
    hideSlider();
    auto row = m_bottomScrollViews[std::size_t(tool)];
    m_bottomToolbar2below->addSubview(row);
    ++m_bottomToolbar2ScrollAnimating;
    std::weak_ptr<View> weak = weak_from_this();
    ui::ViewAnimation::animateWithDuration(
        0.3, 0, ui::AnimationCurve::EaseOut, [row] { row->setAlpha(0); },
        [weak, row](bool) {
            auto self = std::static_pointer_cast<EditorView>(weak.lock());
            if (!self)
                return;
            self->m_bottomToolbar2ScrollAnimating = std::max(0, self->m_bottomToolbar2ScrollAnimating - 1);
            // A row shown again meanwhile stays.
            if (row->superview() && row->alpha() == 0)
                row->removeFromSuperview();
        });
}

void EditorView::showBottom2Toolbar()
{
    m_bottomToolbar2below->setHidden(false);
    m_bottomToolbar2over->setHidden(false);
    // Keeps the main bar on top, so the second bar slides out from behind it.
    bringSubviewToFront(m_bottomToolbar.get());
    m_secondToolbarShown = true;
    m_imageArea = getImageAreaRect();
    m_bottomToolbar2Animating = true;
    std::weak_ptr<View> weak = weak_from_this();
    ui::ViewAnimation::animateWithDuration(
        0.3, 0, ui::AnimationCurve::EaseOut,
        [this] {
            // The bar ends directly above the bottom 48 points. On a height of 480, y is 368 and
            // the bar covers 368 to 432.
            double const y = screenHeight() - 48 - 64;
            for (auto* bar : { m_bottomToolbar2below.get(), m_bottomToolbar2over.get() })
                bar->setFrame({ 0, y, screenWidth(), 64 });
            for (auto* view : { m_editorImageView.get(), m_editorImageView2.get(), m_editorImageView3.get() })
                view->setFrame(getEditorImageViewRect());
            m_shadowImageView->setFrame(getEditorShadowImageViewRect());
        },
        [weak](bool) {
            if (auto self = std::static_pointer_cast<EditorView>(weak.lock())) {
                self->m_bottomToolbar2Animating = false;
                // Aligns the button with the picture's final place once the move is over.
                self->m_imageButton->setFrame(self->m_editorImageView->frame());
            }
        });
}

void EditorView::hideBottom2Toolbar()
{
    m_bottomToolbar2Animating = true;
    m_secondToolbarShown = false;
    m_imageArea = getImageAreaRect();
    std::weak_ptr<View> weak = weak_from_this();
    ui::ViewAnimation::animateWithDuration(
        0.3, 0, ui::AnimationCurve::EaseOut,
        [this] {
            // With a height of 480 the bar moves to y 432, behind the main bar, and its last 16
            // points lie below the screen edge.
            double const y = screenHeight() - 48;
            for (auto* bar : { m_bottomToolbar2below.get(), m_bottomToolbar2over.get() })
                bar->setFrame({ 0, y, screenWidth(), 64 });
            for (auto* view : { m_editorImageView.get(), m_editorImageView2.get(), m_editorImageView3.get() })
                view->setFrame(getEditorImageViewRect());
            m_shadowImageView->setFrame(getEditorShadowImageViewRect());
        },
        [weak](bool) {
            auto self = std::static_pointer_cast<EditorView>(weak.lock());
            if (!self)
                return;
            // The bars are hidden only after the slide, otherwise they would vanish at its start.
            self->m_bottomToolbar2below->setHidden(true);
            self->m_bottomToolbar2over->setHidden(true);
            self->m_bottomToolbar2Animating = false;
            // Crop, rotate and adjust hide the effect and border overlays in contentStep, so the
            // chosen ones are brought back when the bar closes.
            if (self->m_edit.effect >= 0) {
                call(self->m_hooks.showEffectsImageView);
                self->m_imageButton->setFrame(self->m_editorImageView->frame());
                self->m_imageButton->setHidden(false);
            }
            if (self->m_edit.border >= 0)
                call(self->m_hooks.showBordersImageView);
        });
}

// -- Highlighting. ----------------------------------------------------------------------------

void EditorView::highlightBottomButton(int tool)
{
    if (tool < 0 || tool >= kTools)
        return;
    // This table, like the other per-tool ones, has five entries in tool order; raising kTools
    // means extending them.
    static char const* const kPressed[] = { "EdiBottomCropPressed.png", "EdiBottomRotatePressed.png",
        "EdiBottomAdjustPressed.png", "EdiBottomEffectsPressed.png", "EdiBottomBordersPressed.png" };
    auto& button = m_bottomButtons[std::size_t(tool)];
    auto background = ui::ImageRef::named("EdiBottomBgPressed.png").stretchable(32, 0);
    // The same background is set for both states, so the open tool's button does not change when
    // touched.
    button->setBackgroundImage(background, ui::ControlState::Normal);
    button->setBackgroundImage(background, ui::ControlState::Highlighted);
    button->setImage(ui::ImageRef::named(kPressed[tool]), ui::ControlState::Normal);
    m_bottomLabels[std::size_t(tool)]->setTextColor(Color::white());
}

void EditorView::normalBottomButton(int tool)
{
    if (tool < 0 || tool >= kTools)
        return;
    static char const* const kPlain[] = { "EdiBottomCrop.png", "EdiBottomRotate.png", "EdiBottomAdjust.png",
        "EdiBottomEffects.png", "EdiBottomBorders.png" };
    auto& button = m_bottomButtons[std::size_t(tool)];
    m_bottomLabels[std::size_t(tool)]->setTextColor(kGrey);
    button->setImage(ui::ImageRef::named(kPlain[tool]), ui::ControlState::Normal);
    // Removes the backgrounds that highlightBottomButton set, for both states.
    button->setBackgroundImage(nullptr, ui::ControlState::Normal);
    button->setBackgroundImage(nullptr, ui::ControlState::Highlighted);
}

void EditorView::highlightScrollButton(int tag, bool select, bool clear)
{
    // Tag 304 gives row 3, index 4. Division truncates toward zero, so -5 gives row 0 and index
    // -5; the separate index test is what rejects it.
    int const row = tag / 100, index = tag % 100;
    if (row < 0 || row >= kTools || index < 0 || index >= kItems)
        return;
    auto const r = std::size_t(row);
    int const previous = m_activeScrollButton[r];
    // With clear set, the previous choice is unmarked first. If it is the same item, the code
    // below marks it again.
    if (previous >= 0 && clear) {
        if (auto* b = bottom2Button(row, previous))
            b->setSelected(false);
        if (auto* l = bottom2Label(row, previous))
            l->setTextColor(kGrey);
    }
    auto* button = bottom2Button(row, index);
    auto* label = bottom2Label(row, index);
    if (select) {
        if (button)
            button->setSelected(true);
        m_activeScrollButton[r] = index;
        if (label)
            label->setTextColor(kGreen);
    } else {
        // Without select the item only flashes: its label turns green and goes grey after 0.1
        // seconds, and m_activeScrollButton keeps its value.
        if (button)
            button->setSelected(false);
        if (label)
            label->setTextColor(kGreen);
        later(0.1, "deHighlightScrollLabel:", [tag](EditorView& self) { self.deHighlightScrollLabel(tag); });
    }
}

void EditorView::deHighlightScrollLabel(int tag)
{
    int const row = tag / 100, index = tag % 100;
    if (row < 0 || row >= kTools || index < 0 || index >= kItems)
        return;
    if (auto* label = bottom2Label(row, index))
        label->setTextColor(kGrey);
}

void EditorView::deHighlightScrollControlsForToolbar(int tool)
{
    // Happens before the range check, so the current adjustment is dropped even when no tool is
    // open.
    m_edit.adjustCurrent = -1;
    if (tool < 0 || tool >= kTools)
        return;
    int const selected = m_activeScrollButton[std::size_t(tool)];
    if (selected < 0)
        return;
    if (auto* b = bottom2Button(tool, selected))
        b->setSelected(false);
    if (auto* l = bottom2Label(tool, selected))
        l->setTextColor(kGrey);
    m_activeScrollButton[std::size_t(tool)] = -1;
}

void EditorView::deHighlightScrollControls()
{
    for (int t = 0; t < kTools; ++t)
        deHighlightScrollControlsForToolbar(t);
}

void EditorView::scrollButtonDown(ui::Button* item)
{
    if (!item)
        return;
    if (auto* label = bottom2Label(item->tag() / 100, item->tag() % 100))
        label->setTextColor(kGreen);
}

void EditorView::scrollButtonExit(ui::Button* item)
{
    // A selected item keeps its green label when the finger slides off it.
    if (!item || item->isSelected())
        return;
    if (auto* label = bottom2Label(item->tag() / 100, item->tag() % 100))
        label->setTextColor(kGrey);
}

// -- Slider panel. ------------------------------------------------------------------------------

bool EditorView::isSliderVisible() const { return !m_sliderView->isHidden(); }

void EditorView::showSlider()
{
    if (isSliderVisible())
        return;
    m_sliderAnimating = true;
    double const w = screenWidth(), h = screenHeight();
    // Starts one panel height below its goal: on a height of 480 it moves from y 374 to 320, which
    // is its own 54 points.
    m_sliderView->setFrame({ 0, h - 106, w, 54 });
    m_sliderView->setHidden(false);
    std::weak_ptr<View> weak = weak_from_this();
    ui::ViewAnimation::animateWithDuration(
        0.3, 0, ui::AnimationCurve::EaseOut,
        [this, w, h] {
            m_sliderView->setFrame({ 0, h - 160, w, 54 });
        },
        [weak](bool) {
            if (auto self = std::static_pointer_cast<EditorView>(weak.lock()))
                self->m_sliderAnimating = false;
        });
}

void EditorView::hideSlider()
{
    if (!isSliderVisible())
        return;
    // Closing the slider also drops the selection in the open tool's row, so this needs
    // m_activeToolbarButton unchanged.
    deHighlightScrollControlsForToolbar(m_activeToolbarButton);
    m_sliderAnimating = true;
    double const w = screenWidth(), h = screenHeight();
    std::weak_ptr<View> weak = weak_from_this();
    ui::ViewAnimation::animateWithDuration(
        0.6, 0, ui::AnimationCurve::EaseOut,
        [this, w, h] {
            m_sliderView->setFrame({ 0, h - 48, w, 54 });
        },
        [weak](bool) {
            if (auto self = std::static_pointer_cast<EditorView>(weak.lock()))
                self->hideSliderDidStop();
        });
}

void EditorView::hideSliderDidStop()
{
    m_sliderAnimating = false;
    // isSliderVisible reads this flag, so the panel counts as visible throughout the 0.6-second
    // slide and as hidden only from here on.
    m_sliderView->setHidden(true);
    m_sliderView->setFrame({ 0, screenHeight() - 48, screenWidth(), 54 });
}

void EditorView::sliderResetAction()
{
    // Crop (0), rotate (1) and no tool (-1) are ignored; only adjust, effects and borders pass a
    // reset on.
    if (m_hooks.sliderReset && m_activeToolbarButton >= 2)
        m_hooks.sliderReset(m_activeToolbarButton);
}

void EditorView::sliderHideAction() { hideSlider(); }

} // namespace editor
