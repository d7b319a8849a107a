// The editor screen: building, opening a shot, the working buffers, reset, layout, rotation, the
// restore banner and the press-and-hold comparison.
#include "editor/EditorView.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/X.h"
#include "core/persistence/DBImage.h"
#include "kit/PFTintedButton.h"
#include "platform/foundation/LocalizedStrings.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/RunLoop.h"
#include "platform/graphics/Color.h"
#include "platform/graphics/Image.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Button.h"
#include "platform/ui/ImageRef.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/Slider.h"
#include "platform/ui/Toolbar.h"
#include "platform/ui/ViewAnimation.h"

namespace editor {

using geometry::Rect;
using graphics::Color;
namespace A = ui::Autoresizing;

namespace {

// Builds the editor screen and runs its state for one picture at a time. create() makes the view
// and build() fills it with subviews; prepareToShow() then loads a record's preview, copies its
// pixels into the working buffers and resets the edit state, and afterShowing() schedules the
// background preparation. Layout flows from the view's bounds and toolbar state to m_imageArea,
// and from there to the picture and shadow frames, so those values must be current before a frame
// is computed. Work belonging to crop, effects and borders is reached through optional hooks.
// Delayed or asynchronous callbacks hold the view weakly, and counters make outdated ones drop
// out.
core::X& xs() { return *core::X::shared(); }
std::string text(char const* english) { return foundation::localizedString(english); }
Color const kGrey = Color::rgb(0.6, 0.6, 0.6, 1);
// The three tool tables share one index, which is also the button tag and the number compared with
// m_activeToolbarButton: 2 is Adjust, 3 Effects, 4 Borders. Reordering one table means reordering
// the others and changing those comparisons.
constexpr char const* kToolPictures[] = { "EdiBottomCrop", "EdiBottomRotate", "EdiBottomAdjust", "EdiBottomEffects",
    "EdiBottomBorders" };
constexpr char const* kToolLabels[] = { "Crop", "Rotate", "Adjust", "Effects", "Borders" };
constexpr char const* kToolActions[] = { "cropAction", "rotateAction", "adjustAction", "effectsAction", "bordersAction" };

// Hooks are optional, and calling an empty std::function throws, so hooks without arguments go
// through this check. Hooks that take an argument are tested where they are used.
void call(std::function<void()> const& f)
{
    if (f)
        f();
}

// Gives a null buffer instead of throwing when memory runs out, so callers must test the result
// before use. The bytes are not initialised; whoever allocates has to fill them before reading.
PixelBuffer allocate(std::size_t bytes) { return PixelBuffer(new (std::nothrow) std::uint8_t[bytes]); }

} // namespace

// Construction takes two steps because build() needs weak_from_this(), which yields an empty
// pointer until a shared_ptr owns the object. Calling build() from the constructor would leave the
// button handlers with nothing to lock.
std::shared_ptr<EditorView> EditorView::create(EditorHooks hooks)
{
    auto view = adopt(new EditorView(std::move(hooks)));
    view->build();
    return view;
}

EditorView::EditorView(EditorHooks hooks)
    : View({})
    , m_hooks(std::move(hooks))
{
}

// Delayed calls are registered with this as their target, so they are cancelled by the same
// pointer. The loop may not be installed at this point, hence the query that can return null
// rather than main().
EditorView::~EditorView()
{
    if (auto* loop = foundation::RunLoop::mainIfInstalled())
        loop->cancelPreviousPerformRequests(this);
}

// Queues work on the main run loop under the pair of this view and a selector name. The closure
// keeps a weak pointer, so a pending call does not prolong the view's life, and locking it keeps
// the view alive while the work runs.
void EditorView::later(double delay, std::string selector, std::function<void(EditorView&)> work)
{
    std::weak_ptr<View> weak = weak_from_this();
    foundation::RunLoop::main().performAfterDelay(delay,
        [weak, work = std::move(work)] {
            if (auto self = std::static_pointer_cast<EditorView>(weak.lock()))
                work(*self);
        },
        { this, std::move(selector) });
}

int EditorView::orientation() const { return core::X::shared() ? xs().getOrientation() : 1; }
// Orientations 3 and 4 count as landscape and any other value as portrait. Without a shared X,
// orientation() answers 1, so the layout falls back to portrait.
bool EditorView::portrait() const
{
    int o = orientation();
    return o != 3 && o != 4;
}
double EditorView::screenWidth() const { return bounds().width(); }
double EditorView::screenHeight() const { return bounds().height(); }

ui::Button* EditorView::backButton() const { return m_backButton.get(); }
ui::Button* EditorView::saveButton() const { return m_saveButton.get(); }
// Neither index is range checked: tool must be below kTools and index below kItems. The result can
// be null for a slot that holds no button, which is why resetEditor() tests it.
ui::Button* EditorView::bottom2Button(int tool, int index) const
{
    return m_bottom2Buttons[std::size_t(tool)][std::size_t(index)].get();
}
ui::Label* EditorView::bottom2Label(int tool, int index) const
{
    return m_bottom2Labels[std::size_t(tool)][std::size_t(index)].get();
}

// -- Building the screen. -------------------------------------------------------------------------

void EditorView::build()
{
    auto& x = xs();
    // W and H keep the portrait width and height for the view's life. Landscape is made by
    // swapping them in updateSubviews(), not by changing them.
    W = x.deviceW();
    H = x.deviceH();
    // Side of a thumbnail in pixels, while its cell is 100 points wide in portrait. A retina
    // screen therefore gets two pixels per point.
    m_effectThumbnailSize = x.hasRetina() ? 200 : 100;
    setBackgroundColor(Color::black());
    setFrame({ 0, 0, double(W), double(H) });
    setAutoresizingMask(A::FlexibleWidth | A::FlexibleHeight);
    setClipsToBounds(true);
    std::weak_ptr<View> weak = weak_from_this();
    // Pairs a selector name with a member function. The handler locks a weak pointer first, so a
    // press arriving after the view has gone does nothing, and the view cannot be destroyed
    // halfway through its own handler.
    auto action = [weak](std::string name, void (EditorView::*handler)()) {
        return core::X::ButtonAction { std::move(name), [weak, handler](ui::Control&, ui::Event const*) {
                                          if (auto self = std::static_pointer_cast<EditorView>(weak.lock()))
                                              ((*self).*handler)();
                                      } };
    };

    // A square of side H centred on the width, so one picture covers both orientations. With W 320
    // and H 480 it starts at x = -80 and runs to 400; clipping to the view cuts off the overhang.
    m_backgroundImageView = ui::ImageView::create({ (W - H) / 2.0, 0, double(H), double(H) });
    m_backgroundImageView->setImage(ui::ImageRef::named("StuPattern.png"));
    m_backgroundImageView->setAutoresizingMask(A::FlexibleMargins);
    addSubview(m_backgroundImageView);
    m_shadowImageView = ui::ImageView::create();
    m_shadowImageView->setImage(ui::ImageRef::named("EdiShadow.png").stretchable(16, 16));
    m_shadowImageView->setAlpha(0.3);
    addSubview(m_shadowImageView);
    m_editorImageView = ui::ImageView::create();
    m_editorImageView->setImage(ui::ImageRef::named("SpacerGrey.png"));
    addSubview(m_editorImageView);
    // Two more picture layers above the main one, hidden until needed. Press and hold in the
    // Effects tool hides the first of them to reveal the main picture underneath.
    for (auto* view : { &m_editorImageView2, &m_editorImageView3 }) {
        *view = ui::ImageView::create();
        (*view)->setImage(ui::ImageRef::named("Spacer.png"));
        (*view)->setHidden(true);
        addSubview(*view);
    }
    // An invisible button over the picture drives the before and after comparison: pressing runs
    // the Down handler and releasing the Up handler. It stays hidden after a reset, so the
    // comparison is off until something shows it.
    m_imageButton = x.createButton("Spacer.png", std::nullopt, std::nullopt, this,
        action("editorImageButtonActionUp", &EditorView::editorImageButtonActionUp),
        action("editorImageButtonActionDown", &EditorView::editorImageButtonActionDown), 0, {}, this);
    m_imageButton->setHidden(true);

    // The slider panel.
    m_sliderView = View::create({ 0, 320, double(W), 54 });
    m_sliderView->setHidden(true);
    m_sliderView->setAutoresizingMask(A::FlexibleWidth);
    addSubview(m_sliderView);
    m_sliderBgImageView = ui::ImageView::create({ (W - 284) / 2.0, 15, 284, 24 });
    m_sliderBgImageView->setImage(ui::ImageRef::named("EdiSliderBg.png").stretchable(40, 0));
    m_sliderBgImageView->setAutoresizingMask(A::FlexibleLeftMargin | A::FlexibleRightMargin);
    m_sliderView->addSubview(m_sliderBgImageView);
    m_slider = ui::Slider::create({ (W - 224) / 2.0, 15, 224, 24 });
    m_slider->setContinuous(true);
    m_slider->setBackgroundColor(Color::clear());
    m_slider->setThumbImage(ui::ImageRef::named("EdiSliderThumb.png"), ui::ControlState::Normal);
    m_slider->setThumbImage(ui::ImageRef::named("EdiSliderThumb.png"), ui::ControlState::Highlighted);
    m_slider->setMinimumTrackImage(ui::ImageRef::named("Spacer.png"), ui::ControlState::Normal);
    m_slider->setMaximumTrackImage(ui::ImageRef::named("Spacer.png"), ui::ControlState::Normal);
    m_slider->setMinimumValue(1);
    m_slider->setMaximumValue(5);
    m_slider->setValue(1);
    m_slider->addTarget(
        this, "sliderAction", [](ui::Control&, ui::Event const*) {}, ui::ControlEvent::ValueChanged);
    m_slider->setAutoresizingMask(A::FlexibleLeftMargin | A::FlexibleRightMargin);
    m_sliderView->addSubview(m_slider);
    // Reset and Hide sit at the two ends of a 320 point strip centred in the panel. A 320 wide
    // panel puts them at x = 0 and 274, a 768 wide one at 224 and 498.
    double const panelWidth = m_sliderView->bounds().width();
    m_sliderReset = x.createButton("EdiSliderReset.png", std::nullopt, std::nullopt, this,
        action("sliderResetAction", &EditorView::sliderResetAction), std::nullopt, 0, { (panelWidth - 320) / 2, 0, 46, 49 },
        m_sliderView.get());
    m_sliderReset->setAutoresizingMask(A::FlexibleLeftMargin | A::FlexibleRightMargin);
    m_sliderHide = x.createButton("EdiSliderHide.png", std::nullopt, std::nullopt, this,
        action("sliderHideAction", &EditorView::sliderHideAction), std::nullopt, 0, { (panelWidth + 320) / 2 - 46, 0, 46, 49 },
        m_sliderView.get());
    m_sliderHide->setAutoresizingMask(A::FlexibleLeftMargin | A::FlexibleRightMargin);

    // Called before the toolbars are added, so any subviews the hook adds to this view here end up
    // beneath them.
    call(m_hooks.createCropControls);

    // The second toolbar and its rows lie under the tool bar.
    m_bottomToolbar2below = ui::ImageView::create({ 0, double(H - 48), double(W), 64 });
    m_bottomToolbar2below->setImage(ui::ImageRef::named("EdiBottomToolbar2BgBelow.png"));
    m_bottomToolbar2over = ui::ImageView::create({ 0, double(H - 48), double(W), 64 });
    m_bottomToolbar2over->setImage(ui::ImageRef::named("EdiBottomToolbar2BgOver.png").stretchable(16, 0));
    for (auto const& bar : { m_bottomToolbar2below, m_bottomToolbar2over }) {
        bar->setHidden(true);
        bar->setUserInteractionEnabled(true);
        bar->setAutoresizingMask(A::FlexibleWidth | A::FlexibleTopMargin);
        addSubview(bar);
    }
    for (int t = 0; t < kTools; ++t)
        createScrollView(t);

    m_bottomToolbar = ui::ImageView::create({ 0, double(H - 48), double(W), 48 });
    m_bottomToolbar->setImage(ui::ImageRef::named("EdiBottomToolbarBg.png"));
    m_bottomToolbar->setUserInteractionEnabled(true);
    m_bottomToolbar->setAutoresizingMask(A::FlexibleWidth | A::FlexibleTopMargin);
    addSubview(m_bottomToolbar);
    for (int i = 0; i < kTools; ++i) {
        // Five 64 point columns centred in the width. Buttons are 66 wide and start one point
        // early, so neighbours overlap by two points: with W = 320 they start at -1, 63, 127, 191
        // and 255.
        double const bx = (W - 320) / 2.0 - 1 + 64 * i;
        auto button = ui::Button::create(ui::ButtonType::Custom, { bx, 0, 66, 48 });
        button->setImage(ui::ImageRef::named(std::string(kToolPictures[i]) + ".png"), ui::ControlState::Normal);
        button->setImage(ui::ImageRef::named(std::string(kToolPictures[i]) + "Pressed" + ".png"), ui::ControlState::Highlighted);
        button->setTag(i);
        button->addTarget(
            this, kToolActions[i],
            [weak, i](ui::Control&, ui::Event const*) {
                if (auto self = std::static_pointer_cast<EditorView>(weak.lock()))
                    self->toolAction(i);
            },
            ui::ControlEvent::TouchUpInside);
        button->addTarget(
            this, "bottomActionDown:", [](ui::Control&, ui::Event const*) {}, ui::ControlEvent::TouchDown);
        button->setAutoresizingMask(A::FlexibleLeftMargin | A::FlexibleRightMargin);
        m_bottomToolbar->addSubview(button);
        m_bottomButtons[std::size_t(i)] = button;
        auto label = ui::Label::create({ bx, 30, 66, 16 });
        label->setText(text(kToolLabels[i]));
        label->setFont("TrebuchetMS-Bold", 10);
        label->setTextColor(kGrey);
        label->setBackgroundColor(Color::clear());
        label->setTextAlignment(graphics::TextAlignment::Center);
        label->setAdjustsFontSizeToFitWidth(true);
        label->setMinimumFontSize(6);
        label->setAutoresizingMask(A::FlexibleLeftMargin | A::FlexibleRightMargin);
        // The label lies over the lower part of its button, so it must let touches through or that
        // strip would not respond.
        label->setUserInteractionEnabled(false);
        m_bottomToolbar->addSubview(label);
        m_bottomLabels[std::size_t(i)] = label;
    }

    // The top toolbar: Back, the title (a button over it opens the revert sheet) and Save.
    m_topToolbar = ui::Toolbar::create({ 0, 0, double(W), 42 });
    m_topToolbar->setBarStyle(ui::BarStyle::Black);
    m_topToolbar->setAutoresizingMask(A::FlexibleWidth | A::FlexibleBottomMargin);
    addSubview(m_topToolbar);
    m_backButton = x.createTintedButton(text("Back"), std::nullopt, Color::rgb(0.1, 0.1, 0.1, 1), this,
        action("backToStudioAction", &EditorView::backToStudioAction), std::nullopt, 0, { 5, (42 - 34) / 2.0, 60, 34 },
        m_topToolbar.get());
    m_backButton->setAutoresizingMask(A::FlexibleRightMargin);
    m_saveButton = x.createTintedButton(text("Save"), std::nullopt, Color::rgb(0, 0.55, 0, 1), this,
        action("saveAction", &EditorView::saveAction), std::nullopt, 0, { W - 65.0, (42 - 34) / 2.0, 60, 34 },
        m_topToolbar.get());
    m_saveButton->setAutoresizingMask(A::FlexibleLeftMargin);
    m_titleLabel = ui::Label::create({ W / 2.0 - 100, 0, 200, 40 });
    m_titleLabel->setText(text("Photo Editor"));
    m_titleLabel->setFont("TrebuchetMS-Bold", 20);
    m_titleLabel->setTextColor(Color::white(1, 0.9));
    m_titleLabel->setShadowColor(Color::black());
    m_titleLabel->setShadowOffset({ 0, -1 });
    m_titleLabel->setBackgroundColor(Color::clear());
    m_titleLabel->setTextAlignment(graphics::TextAlignment::Center);
    m_titleLabel->setAdjustsFontSizeToFitWidth(true);
    m_titleLabel->setMinimumFontSize(12);
    m_titleLabel->setAutoresizingMask(A::FlexibleLeftMargin | A::FlexibleRightMargin);
    m_topToolbar->addSubview(m_titleLabel);
    // Added after the title label so that it lies on top and receives the taps. It is slightly
    // narrower than the label, 190 points against 200, and shares its centre.
    m_revertButton = x.createButton("Spacer.png", std::nullopt, std::nullopt, this,
        action("revertToOriginalAction", &EditorView::revertToOriginalAction), std::nullopt, 0, { W / 2.0 - 95, 0, 190, 40 },
        m_topToolbar.get());
    m_revertButton->setAutoresizingMask(A::FlexibleLeftMargin | A::FlexibleRightMargin);

    // The thumbnail cells of the Effects and Borders tools.
    for (int i = 0; i < kCells; ++i) {
        auto const s = std::size_t(i);
        m_effectViews[s] = View::create(getThumbnailFrame(i));
        m_effectViews[s]->setBackgroundColor(Color::black());
        m_effectViews[s]->setClipsToBounds(true);
        m_effectViews[s]->setHidden(true);
        addSubview(m_effectViews[s]);
        m_thumbnailImageViewsEffected[s] = ui::ImageView::create({ 0, 0, 100, 100 });
        m_thumbnailImageViewsEffected[s]->setHidden(true);
        m_effectViews[s]->addSubview(m_thumbnailImageViewsEffected[s]);
        m_effectImageViews[s] = ui::ImageView::create({ 0, 0, 100, 100 });
        m_effectViews[s]->addSubview(m_effectImageViews[s]);
        m_effectButtons[s] = ui::Button::create(ui::ButtonType::Custom, { 0, 0, 100, 100 });
        // The tag carries the cell index to thumbnailButtonAction(), which passes it on to the
        // effect or border hook.
        m_effectButtons[s]->setTag(i);
        m_effectButtons[s]->addTarget(
            this, "thumbnailButtonAction:",
            [weak](ui::Control& sender, ui::Event const*) {
                if (auto self = std::static_pointer_cast<EditorView>(weak.lock()))
                    self->thumbnailButtonAction(dynamic_cast<ui::Button*>(&sender));
            },
            ui::ControlEvent::TouchUpInside);
        m_effectViews[s]->addSubview(m_effectButtons[s]);
        m_effectLabelsBg[s] = View::create({ 0, 82, 100, 18 });
        m_effectLabelsBg[s]->setBackgroundColor(Color::white(0, 0.7));
        m_effectLabelsBg[s]->setUserInteractionEnabled(false);
        m_effectViews[s]->addSubview(m_effectLabelsBg[s]);
        m_effectLabels[s] = ui::Label::create({ 0, 0, 100, 18 });
        m_effectLabels[s]->setFont("TrebuchetMS-Bold", 10);
        m_effectLabels[s]->setTextColor(Color::white());
        m_effectLabels[s]->setShadowColor(Color::black());
        m_effectLabels[s]->setShadowOffset({ 0, -1 });
        m_effectLabels[s]->setBackgroundColor(Color::clear());
        m_effectLabels[s]->setTextAlignment(graphics::TextAlignment::Center);
        m_effectLabels[s]->setAdjustsFontSizeToFitWidth(true);
        m_effectLabels[s]->setMinimumFontSize(6);
        m_effectLabelsBg[s]->addSubview(m_effectLabels[s]);
        // Four bytes per pixel: 200 by 200 pixels need 160000 bytes and 100 by 100 need 40000. The
        // cells hold two such buffers apiece, one for effects and one for borders.
        std::size_t const bytes = std::size_t(m_effectThumbnailSize) * std::size_t(m_effectThumbnailSize) * 4;
        for (auto* cell : { &m_effectBytes[s], &m_borderBytes[s] }) {
            *cell = allocate(bytes);
            // A failed allocation leaves the cell's buffer null and building goes on, so code that
            // draws thumbnails has to expect null here.
            if (*cell)
                std::memset(cell->get(), 255, bytes);
        }
    }
    // Shared source buffers for the thumbnails. Unlike the cell buffers they are not filled here,
    // so they must be written before they are read, and they too may be null.
    std::size_t const thumbnailBytes = std::size_t(m_effectThumbnailSize) * std::size_t(m_effectThumbnailSize) * 4;
    m_effectSourceBytes = allocate(thumbnailBytes);
    m_borderThumbnailSourceBytes = allocate(thumbnailBytes);
    m_borderThumbnailSourceBytesBlurred = allocate(thumbnailBytes);

    // The restore banner.
    m_restoreInfoView = View::create({ 0, 42, double(W), 60 });
    m_restoreInfoView->setBackgroundColor(Color::rgb(0.12, 0.2, 0.12, 0.7));
    m_restoreInfoView->setHidden(true);
    // The banner covers the top of the picture area while it shows, so it lets touches through to
    // what lies beneath.
    m_restoreInfoView->setUserInteractionEnabled(false);
    m_restoreInfoView->setAutoresizingMask(A::FlexibleWidth);
    addSubview(m_restoreInfoView);
    m_restoreInfoLabel = ui::Label::create({ 10, 0, double(W - 20), 60 });
    m_restoreInfoLabel->setFont("TrebuchetMS-Bold", 12);
    m_restoreInfoLabel->setTextColor(Color::white(1, 0.8));
    m_restoreInfoLabel->setShadowColor(Color::black());
    m_restoreInfoLabel->setShadowOffset({ 0, 1 });
    m_restoreInfoLabel->setBackgroundColor(Color::clear());
    m_restoreInfoLabel->setNumberOfLines(3);
    m_restoreInfoLabel->setAdjustsFontSizeToFitWidth(true);
    m_restoreInfoLabel->setMinimumFontSize(8);
    m_restoreInfoLabel->setTextAlignment(graphics::TextAlignment::Center);
    m_restoreInfoLabel->setAutoresizingMask(A::FlexibleWidth);
    m_restoreInfoLabel->setText(
        text("Displayed image has been modified.\nTo revert to original version tap on label 'Photo Editor' in the top toolbar"));
    m_restoreInfoView->addSubview(m_restoreInfoLabel);

    fixButtonsInToolbars();
    setHidden(true);
    // Has to come last: the reset uses the picture views, toolbars and cells created above without
    // testing them for null.
    resetEditor();
}

// -- Opening a shot. ----------------------------------------------------------------------------

void EditorView::prepareToShow(std::shared_ptr<core::persistence::DBImage> const& record)
{
    auto& x = xs();
    x.logMemory();
    m_dbImage = record;
    // Gives the sample buffer memory back before the preview is loaded and six full-size working
    // buffers are allocated.
    x.freeSampleBufferMemory();
    std::shared_ptr<graphics::Image> medium;
    if (record)
        if (auto name = record->imgName())
            medium = x.getMediumPreview(*name);
    // A missing record, name or preview ends up with the spacer picture, so the steps below have
    // something to work on.
    if (!medium)
        medium = graphics::Image::named("Spacer.png", 1);
    // Both handles refer to the same picture because nothing has been cropped yet. Press and hold
    // in Adjust shows the cropped one as the "before" state.
    m_editorImage = medium;
    m_editorImageCropped = medium;
    recreateAdjustedImage();
    m_editorImageView->setImage(ui::ImageRef(m_editorImageAdjusted));
    resetEditor();
    updateSubviews();
    // The hint appears once: the setting is stored before the alert is shown, so later openings
    // skip it whether or not the alert was dismissed.
    if (!x.getSetting("editorInfoDisplayed").boolValue()) {
        x.setSetting(true, "editorInfoDisplayed");
        ui::AlertView::create("", text("If you want to revert to original image, please tap on 'Photo Editor' title."),
            text("OK"))
            ->show();
    }
}

// Call this for each opening of the editor. It clears the saved and prepared marks, so requests
// made through whenPrepared() wait again until the new preparation is done.
void EditorView::afterShowing()
{
    m_saved = false;
    // Whatever the earlier opening's thread still does, its answer is not taken.
    ++m_opening;
    m_prepared = false;
    // The short delay lets the main loop go on before the heavier preparation starts. The closure
    // receives the view from later(), so it need not capture this.
    later(0.1, "startBackgroundPreparation", [](EditorView& self) { self.startBackgroundPreparation(); });
}

// Runs next straight away, inside this call, when the preparation is done; otherwise it is queued.
// Callers must cope with both timings and must not pass an empty function, since it is invoked
// without a check.
void EditorView::whenPrepared(std::function<void()> next)
{
    if (m_prepared) {
        next();
        return;
    }
    m_waitingForPreparation.push_back(std::move(next));
}

// -- Working buffers. -----------------------------------------------------------------------------

void EditorView::recreateAdjustedImage()
{
    // The old image and buffers are let go before new ones are requested, which keeps this view
    // from holding two sets at once.
    m_editorImageAdjusted.reset();
    for (auto* buffer : { &m_adjustedImageBytes, &m_imageBytes, &m_imageBytesBlurred, &m_effectFinalBytes,
             &m_effectWithAlphaFinalBytes, &m_borderFinalBytes })
        buffer->reset();
    m_workW = m_workH = 0;
    if (!m_editorImageCropped)
        return;
    int const w = int(m_editorImageCropped->size().width), h = int(m_editorImageCropped->size().height);
    if (w <= 0 || h <= 0)
        return;
    // The sizes are widened before multiplying so that a large picture cannot overflow int. An 800
    // by 600 picture takes 1920000 bytes per buffer, 11520000 for the six.
    std::size_t const bytes = std::size_t(w) * std::size_t(h) * 4;
    for (auto* buffer : { &m_adjustedImageBytes, &m_imageBytes, &m_imageBytesBlurred, &m_effectFinalBytes,
             &m_effectWithAlphaFinalBytes, &m_borderFinalBytes }) {
        *buffer = allocate(bytes);
        if (!*buffer) {
            foundation::log("editor: no memory for the working pictures");
            return recreateAdjustedImage();
        }
    }
    // The sizes are recorded once the six buffers exist, so a nonzero size implies that the
    // buffers are there.
    m_workW = w;
    m_workH = h;
    // The blurred buffer has just been allocated with undefined contents. The flags tell later
    // steps to compute the blurs again instead of reusing earlier results.
    needUpdateBlurredImage = needUpdateVignetteBlur = true;
    std::uint8_t* const pixels = m_imageBytes.get();
    // Fresh memory holds arbitrary values, so it is cleared first; pixels that the copy does not
    // write are then zero.
    std::memset(pixels, 0, bytes);
    xs().getRawBytes(*m_editorImageCropped, pixels);
    // The first pixel's alpha decides for the whole picture: byte 3 is the alpha of pixel 0. If it
    // is not 255, the loop visits bytes 3, 7, 11 and so on and makes the pixels opaque; otherwise
    // the alpha values are left as they came.
    if (pixels[3] != 255)
        for (std::size_t i = 3; i < bytes; i += 4)
            pixels[i] = 255;
    // With no edits yet, the adjusted and effect results equal the source. The blurred and border
    // buffers are not filled here and must be computed before use.
    std::memcpy(m_adjustedImageBytes.get(), pixels, bytes);
    std::memcpy(m_effectFinalBytes.get(), pixels, bytes);
    std::memcpy(m_effectWithAlphaFinalBytes.get(), pixels, bytes);
    // The image is built over m_adjustedImageBytes with a row length of w * 4 bytes. The buffer is
    // passed along as its owner next to the raw pointer, so the two must refer to the same memory.
    m_editorImageAdjusted = graphics::Image::wrap(m_adjustedImageBytes, m_adjustedImageBytes.get(), w, h, std::size_t(w) * 4,
        graphics::PixelLayout::RGBAStraight);
}

// Call after the bytes in m_adjustedImageBytes have changed. It wraps the same buffer in a new
// Image object and hands that to the main picture view, even if the view was showing another
// picture before.
void EditorView::updateAdjustedImage()
{
    if (!m_adjustedImageBytes)
        return;
    bool const shown = m_editorImageView->image().image() == m_editorImageAdjusted && m_editorImageAdjusted;
    // Makes the view drop the old wrapper before it is replaced, so the view is not left holding a
    // picture whose pixels have changed.
    if (shown)
        m_editorImageView->setImage(nullptr);
    m_editorImageAdjusted = graphics::Image::wrap(m_adjustedImageBytes, m_adjustedImageBytes.get(), m_workW, m_workH,
        std::size_t(m_workW) * 4, graphics::PixelLayout::RGBAStraight);
    m_editorImageView->setImage(ui::ImageRef(m_editorImageAdjusted));
}

// Drops this object's picture handles but not the working buffers, which stay until
// recreateAdjustedImage() replaces them. The image views may still refer to the pictures;
// showSpacerPictures() makes the views let go.
void EditorView::freeEditorImages()
{
    m_editorImage.reset();
    m_editorImageCropped.reset();
    m_editorImageAdjusted.reset();
    freeEditorImageEffected();
    freeEditorImageBorder();
}
void EditorView::freeEditorImageEffected() { m_editorImageEffected.reset(); }
void EditorView::freeEditorImageBorder() { m_editorImageBorder.reset(); }

void EditorView::showSpacerPictures()
{
    auto spacer = ui::ImageRef::named("Spacer.png");
    m_editorImageView->setImage(spacer);
    m_editorImageView2->setImage(spacer);
    m_editorImageView3->setImage(spacer);
}

// -- Reset. -----------------------------------------------------------------------------------

void EditorView::resetEditor()
{
    EditState fresh;
    // The crop frame starts as the full shown picture, in the picture's own size and not in screen
    // points, so the view must already hold the new picture.
    auto shownSize = m_editorImageView->image().size();
    fresh.cropFrame = { 0, 0, shownSize.width, shownSize.height };
    m_edit = fresh;
    // Transforms go back to identity before frames are set. getEditorImageViewRect() reads the
    // main view's transform, and a leftover quarter turn would give a frame with the sides
    // exchanged.
    for (auto* view : { m_editorImageView.get(), m_editorImageView2.get(), m_editorImageView3.get(), m_shadowImageView.get() })
        view->setTransform(geometry::AffineTransform::identity());
    needUpdateBlurredImage = needUpdateVignetteBlur = true;

    m_bottomToolbar2over->setHidden(true);
    m_bottomToolbar2below->setHidden(true);
    // Must precede getImageAreaRect(), which takes off 64 points while the second toolbar is
    // marked as shown. The picture frames below then use the fresh m_imageArea.
    m_secondToolbarShown = false;
    m_imageArea = getImageAreaRect();
    for (auto* bar : { m_bottomToolbar2over.get(), m_bottomToolbar2below.get() })
        bar->setFrame({ 0, screenHeight() - 48, screenWidth(), 64 });
    for (auto* view : { m_editorImageView.get(), m_editorImageView2.get(), m_editorImageView3.get() })
        view->setFrame(getEditorImageViewRect());
    // Derived from the main picture's frame, so it has to follow the loop above.
    m_shadowImageView->setFrame(getEditorShadowImageViewRect());

    call(m_hooks.hideCropControls);
    call(m_hooks.hideEffectThumbnailsImmediately);
    m_imageButton->setHidden(true);
    call(m_hooks.hideBorderThumbnails);
    deHighlightScrollControls();

    for (int t = 0; t < kTools; ++t) {
        normalBottomButton(t);
        if (auto& row = m_bottomScrollViews[std::size_t(t)]) {
            row->setAlpha(0);
            row->setContentOffset({ 0, 0 });
        }
    }
    // Effects and Borders return to their first level. The first 8 items of Effects and the first
    // 2 of Borders are hidden, along with the reset and slider items of both rows; the remaining
    // items keep their state.
    for (int t : { 3, 4 }) {
        int const hidden = t == 3 ? 8 : 2;
        for (int i = 0; i < kItems; ++i) {
            if (i >= hidden && i != kResetIndex && i != kSliderIndex)
                continue;
            if (auto* b = bottom2Button(t, i))
                b->setHidden(true);
            if (auto* l = bottom2Label(t, i))
                l->setHidden(true);
        }
        if (auto& row = m_bottomScrollViews[std::size_t(t)])
            row->setScrollEnabled(true);
    }
    if (m_effectName)
        m_effectName->setHidden(true);
    if (m_borderName)
        m_borderName->setHidden(true);
    for (int i = 0; i < kCells; ++i) {
        m_effectImageViews[std::size_t(i)]->setImage(ui::ImageRef::named("Spacer.png"));
        m_thumbnailImageViewsEffected[std::size_t(i)]->setImage(ui::ImageRef::named("Spacer.png"));
    }

    // The cells now hold spacers, so both sets are marked for redrawing the next time they are
    // needed.
    refreshEffectsThumbnails = refreshBordersThumbnails = true;
    m_activeToolbarButton = -1;
    highlightScrollButton(1, true, true);
    highlightScrollButton(300, true, true);
    highlightScrollButton(400, true, true);
    // Set after the highlight calls so that these starting values stand: -1 means no active item
    // for tools 1 and 2, while tools 3 and 4 start at item 0.
    m_activeScrollButton[1] = m_activeScrollButton[2] = -1;
    m_activeScrollButton[3] = m_activeScrollButton[4] = 0;
    m_edit.effectsCurrentGroup = m_edit.bordersCurrentGroup = 0;
    call(m_hooks.resetOldEffectGroup);
    call(m_hooks.resetOldBorderGroup);
    hideSliderDidStop();
    call(m_hooks.updateCropFrameForRatioAnimation);
    // The banner check is delayed by a second. It looks at m_dbImage when it runs, so after the
    // reset from build() it does nothing unless a record has been set by then.
    later(1.0, "showRestoreInfo", [](EditorView& self) { self.showRestoreInfo(); });
}

// -- Restore banner. ----------------------------------------------------------------------------

void EditorView::showRestoreInfo()
{
    if (!m_dbImage || !core::X::shared())
        return;
    auto& x = xs();
    if (!x.backupOfOriginalExist(*m_dbImage, false))
        return;
    if (!x.backupOfOriginalExist(*m_dbImage, true) && !m_saved)
        return;
    // Taking a new number makes the callbacks of an earlier showing stale: they compare their own
    // number with this one and stop. Otherwise an old four second timer could hide a banner that
    // has just appeared.
    std::uint64_t const generation = ++m_restoreGeneration;
    m_restoreInfoShowing = true;
    m_restoreInfoView->setAlpha(0);
    m_restoreInfoView->setHidden(false);
    bringSubviewToFront(m_restoreInfoView.get());
    std::weak_ptr<View> weak = weak_from_this();
    ui::ViewAnimation::animateWithDuration(
        1.0, 0, ui::AnimationCurve::EaseInOut, [this] { m_restoreInfoView->setAlpha(1); },
        [weak, generation](bool) {
            auto self = std::static_pointer_cast<EditorView>(weak.lock());
            if (!self || generation != self->m_restoreGeneration)
                return;
            self->later(4.0, "hideRestoreInfo", [generation](EditorView& me) {
                if (generation == me.m_restoreGeneration)
                    me.hideRestoreInfo();
            });
        });
}

void EditorView::showRestoreInfo2() { showRestoreInfo(); }

// Does nothing unless the banner is showing. It keeps the current number instead of taking a new
// one, so if another showing begins during the fade, the completion no longer matches and the
// banner stays visible.
void EditorView::hideRestoreInfo()
{
    if (!m_restoreInfoShowing)
        return;
    std::uint64_t const generation = m_restoreGeneration;
    std::weak_ptr<View> weak = weak_from_this();
    ui::ViewAnimation::animateWithDuration(
        1.0, 0, ui::AnimationCurve::EaseInOut, [this] { m_restoreInfoView->setAlpha(0); },
        [weak, generation](bool) {
            auto self = std::static_pointer_cast<EditorView>(weak.lock());
            if (self && generation == self->m_restoreGeneration)
                self->hideRestoreInfo2();
        });
}

// Ends the banner at once, without a fade. Alpha goes back to 1 while the view is hidden, so the
// next showing does not depend on where a fade stopped.
void EditorView::hideRestoreInfo2()
{
    // A fade or a hide still under way is not taken after this.
    ++m_restoreGeneration;
    m_restoreInfoShowing = false;
    m_restoreInfoView->setHidden(true);
    m_restoreInfoView->setAlpha(1);
}

// -- Press and hold. ------------------------------------------------------------------------

void EditorView::editorImageButtonActionDown()
{
    if (m_activeToolbarButton == 2)
        m_editorImageView->setImage(ui::ImageRef(m_editorImageCropped));
    else if (m_activeToolbarButton == 3)
        m_editorImageView2->setHidden(true);
}

// Must undo exactly what the press did, tool by tool. Both handlers read the active tool when they
// run, so the tool should not change between press and release.
void EditorView::editorImageButtonActionUp()
{
    if (m_activeToolbarButton == 2)
        m_editorImageView->setImage(ui::ImageRef(m_editorImageAdjusted));
    else if (m_activeToolbarButton == 3)
        m_editorImageView2->setHidden(false);
}

// The same cells serve Effects and Borders, so the active tool decides which hook gets the index.
// A null cell, another tool or an unset hook makes the tap a no-op.
void EditorView::thumbnailButtonAction(ui::Button* cell)
{
    if (!cell)
        return;
    if (m_activeToolbarButton == 3 && m_hooks.effectButtonAction)
        m_hooks.effectButtonAction(cell->tag());
    else if (m_activeToolbarButton == 4 && m_hooks.borderButtonAction)
        m_hooks.borderButtonAction(cell->tag());
}

// -- Layout. --------------------------------------------------------------------------------

void EditorView::updateSubviews() { updateSubviews(orientation()); }

// The view's own frame is set first because screenWidth() and screenHeight() read its bounds. The
// toolbar height comes next, since the picture area starts below it; the shadow follows the
// picture it surrounds.
void EditorView::updateSubviews(int o)
{
    bool const isPortrait = o != 3 && o != 4;
    setFrame(isPortrait ? Rect { 0, 0, double(W), double(H) } : Rect { 0, 0, double(H), double(W) });
    m_topToolbarHeight = isPortrait ? 42 : 28;
    double const w = screenWidth(), h = screenHeight();
    m_bottomToolbar->setFrame({ 0, h - 48, w, 48 });
    m_topToolbar->setFrame({ 0, 0, w, double(m_topToolbarHeight) });
    m_imageArea = getImageAreaRect();
    for (auto* view : { m_editorImageView.get(), m_editorImageView2.get(), m_editorImageView3.get() })
        view->setFrame(getEditorImageViewRect());
    m_shadowImageView->setFrame(getEditorShadowImageViewRect());
    m_imageButton->setFrame(getEditorImageViewRect());
    m_restoreInfoView->setFrame({ 0, double(m_topToolbarHeight), w, 60 });
    // An open slider panel floats above the toolbars, while a hidden one waits behind the tool
    // bar. With a height of 480 that is y = 320 or y = 432.
    if (!m_sliderView->isHidden())
        m_sliderView->setFrame({ 0, h - 160, w, 54 });
    else
        m_sliderView->setFrame({ 0, h - 48, w, 54 });
    for (auto* bar : { m_bottomToolbar2over.get(), m_bottomToolbar2below.get() })
        bar->setFrame({ 0, m_secondToolbarShown ? h - 48 - 64 : h - 48, w, 64 });
    call(m_hooks.updateCropControlsLocation);
    m_isRotating = false;
}

Rect EditorView::getImageAreaRect() const
{
    // Takes off the top toolbar, the 48 point tool bar, two 15 point margins and, if shown, the 64
    // point second toolbar. A 320 by 480 portrait view leaves 290 by 360, or 290 by 296 with the
    // second toolbar.
    double const h = screenHeight() - m_topToolbarHeight - 48 - 30 - (m_secondToolbarShown ? 64 : 0);
    return { 15, double(m_topToolbarHeight) + 15, screenWidth() - 30, h };
}

// Fits the picture into m_imageArea with its proportions kept, centred along the side that has
// room left. A picture without a size gets the whole area, which also avoids dividing by zero.
Rect EditorView::getEditorImageViewRect() const
{
    auto size = m_editorImageView->image().size();
    if (size.width <= 0 || size.height <= 0)
        return m_imageArea;
    double a = size.width / size.height;
    // For a rotation, a holds the cosine and b the sine. At 90 degrees a is 0 and b is 1, so the
    // ratio is inverted; at 180 degrees a is -1 and b is 0, so it is kept.
    auto const& t = m_editorImageView->transform();
    // A quarter turn shows the picture the other way round.
    if (std::fabs(t.b) > 0.5 && std::fabs(t.a) < 0.5)
        a = 1 / a;
    Rect const& area = m_imageArea;
    double x, y, w, h;
    // Compares proportions to find the limiting side. In an area of 290 by 360 at (15, 57), a 300
    // by 600 picture is limited by height: 180 by 360 at x = 70. A 600 by 400 picture is limited
    // by width: 290 by 193 at y = 141.
    if (area.width() / area.height() > a) {
        h = std::round(area.height());
        w = std::round(a * h);
        x = std::round(area.x() + std::round(area.width() - w) * 0.5);
        y = std::round(area.y());
    } else {
        w = std::round(area.width());
        h = std::round(w / a);
        x = std::round(area.x());
        y = std::round(area.y() + std::round(area.height() - h) * 0.5);
    }
    return { x, y, w, h };
}

// Extends the picture's current frame by 16 points on every side, matching the 16 point caps of
// the stretchable shadow picture. Set the main view's frame before calling this.
Rect EditorView::getEditorShadowImageViewRect() const
{
    Rect f = m_editorImageView->frame();
    return { f.x() - 16, f.y() - 16, f.width() + 32, f.height() + 32 };
}

// Centres a button vertically in the bottom tool bar and leaves x and width alone. The height is
// capped at 34 points in portrait and 25 in landscape; a lower button keeps its height.
void EditorView::fixButtonInToolbar(ui::View* button)
{
    if (!button)
        return;
    Rect f = button->frame();
    bool const isPortrait = portrait();
    double const height = std::min(f.height(), isPortrait ? 34.0 : 25.0);
    double y = screenHeight() - double(kBottomToolbarHeight) / 2 - height / 2;
    y = isPortrait ? y + 1 : std::round(y);
    button->setFrame({ f.x(), y, f.width(), height });
}

void EditorView::fixButtonInTopToolbar(ui::View* button)
{
    if (!button)
        return;
    Rect f = button->frame();
    bool const isPortrait = portrait();
    double const height = std::min(f.height(), isPortrait ? 34.0 : 25.0);
    // A 34 point button in the 42 point portrait bar lands at y = 4. In the 28 point landscape bar
    // a 25 point one gives 1.5, which is rounded to 2 so that it sits on a whole point.
    double y = double(m_topToolbarHeight / 2) - height / 2;
    if (!isPortrait)
        y = std::round(y);
    button->setFrame({ f.x(), y, f.width(), height });
}

void EditorView::fixButtonsInToolbars()
{
    fixButtonInTopToolbar(m_backButton.get());
    fixButtonInTopToolbar(m_saveButton.get());
}

// Cells fill row by row, three to a row in portrait and five in landscape. Cell 7 is at (110, 260)
// in portrait and at (199, 120) in landscape.
Rect EditorView::getThumbnailFrame(int i) const
{
    if (portrait())
        return { 5 + 105.0 * (i % 3), 50 + 105.0 * (i / 3), 100, 100 };
    return { 25 + 87.0 * (i % 5), 33 + 87.0 * (i / 5), 82, 82 };
}

void EditorView::updateEffectThumbnailsLocation()
{
    double const s = portrait() ? 100 : 82;
    for (int i = 0; i < kCells; ++i) {
        auto const k = std::size_t(i);
        // Hidden cells are passed over and keep their old frames, so show the cells before calling
        // this.
        if (m_effectViews[k]->isHidden())
            continue;
        m_effectViews[k]->setFrame(getThumbnailFrame(i));
        Rect cell = m_effectViews[k]->bounds();
        m_effectLabelsBg[k]->setFrame({ 0, cell.height() - 18, cell.width(), 18 });
        m_effectLabels[k]->setFrame({ 0, 0, cell.width(), 18 });
        auto size = m_effectImageViews[k]->image().size();
        // The picture fills the square cell and its longer side is centred and clipped by the
        // cell. With s = 100, a ratio of 1.5 gives width 150 at x = -25, and a ratio of 0.5 gives
        // height 200 at y = -50. A picture without height counts as square.
        double const r = size.height > 0 ? size.width / size.height : 1;
        if (r > 1)
            m_effectImageViews[k]->setFrame({ (s - int(s * r)) / 2, 0, double(int(s * r)), s });
        else
            m_effectImageViews[k]->setFrame({ 0, (s - int(s / r)) / 2, s, double(int(s / r)) });
        m_effectButtons[k]->setFrame({ 0, 0, s, s });
    }
}

// Leaves the stack, from the back, as background, shadow, main picture, second and third layer.
// Other subviews such as toolbars and cells stay in front of these.
void EditorView::reorderEditorImageViews()
{
    // Each sent behind the ones before: the front-most first.
    sendSubviewToBack(m_editorImageView3.get());
    sendSubviewToBack(m_editorImageView2.get());
    sendSubviewToBack(m_editorImageView.get());
    sendSubviewToBack(m_shadowImageView.get());
    sendSubviewToBack(m_backgroundImageView.get());
}

// -- Rotation. --------------------------------------------------------------------------------

void EditorView::rotationWillStart(int o)
{
    if (isVisible()) {
        if (m_effectName && !m_effectName->isHidden())
            ui::ViewAnimation::animateWithDuration(0.3, [this] { m_effectName->setAlpha(0); });
        for (auto* view :
            { m_editorImageView.get(), m_editorImageView2.get(), m_editorImageView3.get(), m_shadowImageView.get() })
            view->setHidden(true);
        // The first cell speaks for the whole grid. The state is kept so that rotationDidEnd()
        // shows the cells again only if they were showing before.
        m_effectViewsHidden = m_effectViews[0]->isHidden();
        if (!m_effectViewsHidden)
            for (auto& cell : m_effectViews)
                cell->setHidden(true);
        if (m_hooks.cropRotationWillStart)
            m_hooks.cropRotationWillStart(o);
    }
    m_isRotating = true;
}

void EditorView::rotationDidEnd(int o)
{
    if (isVisible()) {
        if (m_effectName && !m_effectName->isHidden())
            m_effectName->setAlpha(1);
        // Layout comes first because the buttons depend on the new toolbar height. It uses the
        // orientation reported by X, while the argument o goes to the crop hook.
        updateSubviews();
        fixButtonsInToolbars();
        // Cells are shown before they are placed, because updateEffectThumbnailsLocation() skips
        // hidden ones.
        if (!m_effectViewsHidden)
            for (auto& cell : m_effectViews)
                cell->setHidden(false);
        updateEffectThumbnailsLocation();
        if (m_hooks.cropRotationDidEnd)
            m_hooks.cropRotationDidEnd(o);
        call(m_hooks.placeEffectResetAndSlider);
    }
    for (auto* view : { m_editorImageView.get(), m_editorImageView2.get(), m_editorImageView3.get(), m_shadowImageView.get() })
        view->setHidden(false);
    // updateSubviews() also clears this mark, but it runs here only for a visible editor, so it is
    // cleared again for the other case.
    m_isRotating = false;
}

} // namespace editor
