// The photo editor: one screen, made once and kept, that edits one photograph at a time. It owns
// the working pictures and buffers every tool works on, builds and lays out the chrome (top
// toolbar, the five tools, their item rows, the slider panel, nine thumbnail cells, the restore
// banner), switches the tools, and saves: each Save renders every edit into the full-resolution
// image after keeping the image before it as a version file; the shot's file is written once,
// when the editor is left after a Save.
//
// Three resolutions: the working picture (the medium preview, uncropped; crops refer to its
// pixels), the cropped picture the tools render live, and the full-resolution image of Save.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "editor/EditorHooks.h"
#include "kit/ScreenInterfaces.h"
#include "platform/geometry/AffineTransform.h"
#include "platform/ui/ActionSheet.h"
#include "platform/ui/View.h"

namespace core::persistence {
class DBImage;
}
namespace graphics {
class Image;
}
namespace kit {
class PFTintedButton;
}
namespace ui {
class Button;
class ImageView;
class Label;
class ScrollView;
class Slider;
class Toolbar;
}

namespace editor {

// Caller-owned RGBA pixels shared with the pictures shown over them, so a picture on screen
// keeps its buffer alive while the editor makes new ones.
using PixelBuffer = std::shared_ptr<std::uint8_t[]>;

// The tools, the rows, the slider and the action sheet all work on one shared set of members, with
// no state object per tool: m_edit holds the chosen values, the PixelBuffer members hold pixels,
// and the Image members hold the pictures made for display or saving. A change to one group does
// not update the others, so code that alters an edit value or swaps a picture has to call the
// matching update itself.
class EditorView final : public ui::View, public kit::EditorScreen, public ui::ActionSheetDelegate {
public:
    // Tool numbers run from 0 to 4 and index every array sized by this constant, without a range
    // check in the inline getters. The value -1, where m_activeToolbarButton starts, is therefore
    // not a valid argument for them.
    static constexpr int kTools = 5;
    static constexpr int kItems = 16;
    // The same cell number, 0 to 8, indexes the parallel arrays of views, buttons, labels and
    // thumbnail buffers, so they must keep one size and one order.
    static constexpr int kCells = 9;
    static constexpr int kVersionSlots = 100;
    static constexpr int kRowItemWidth = 62;
    static constexpr int kResetIndex = 14;
    // With kResetIndex this takes the last two of the kItems slots, 14 and 15, leaving 0 to 13 for
    // other items. Both are fixed numbers, so they do not move when kItems is changed.
    static constexpr int kSliderIndex = 15;

    // init: the screen built and hidden, every tool reset.
    static std::shared_ptr<EditorView> create(EditorHooks hooks = {});
    ~EditorView() override;

    // A mutable reference into the view: hooks can be replaced after create(), and the reference
    // must not outlive the view.
    EditorHooks& hooks() { return m_hooks; }

    // -- Showing and leaving (kit::EditorScreen). --
    void prepareToShow(std::shared_ptr<core::persistence::DBImage> const&) override;
    void afterShowing() override;
    void setOpenedFromViewer(bool fromViewer) override { m_openedFromViewer = fromViewer; }
    bool openedFromViewer() const { return m_openedFromViewer; }
    bool isVisible() const { return !isHidden(); }

    // -- Layout. --
    void updateSubviews() override;
    void updateSubviews(int orientation);
    void rotationWillStart(int orientation) override;
    void rotationDidEnd(int orientation) override;
    geometry::Rect getImageAreaRect() const;
    geometry::Rect getEditorImageViewRect() const;
    geometry::Rect getEditorShadowImageViewRect() const;
    void fixButtonInToolbar(ui::View* button);
    void fixButtonInTopToolbar(ui::View* button);
    void fixButtonsInToolbars();
    geometry::Rect getThumbnailFrame(int index) const;
    void updateEffectThumbnailsLocation();
    void reorderEditorImageViews();

    // -- Working pictures. --
    void recreateAdjustedImage();
    void updateAdjustedImage();
    void freeEditorImages();
    void freeEditorImageEffected();
    void freeEditorImageBorder();
    void resetEditor();

    // -- Restore banner and the press-and-hold comparison. --
    void showRestoreInfo();
    void showRestoreInfo2();
    void hideRestoreInfo();
    void hideRestoreInfo2();
    void editorImageButtonActionDown();
    void editorImageButtonActionUp();
    void thumbnailButtonAction(ui::Button* cell);

    // -- Tools. --
    void cropAction() { toolAction(0); }
    void rotateAction() { toolAction(1); }
    void adjustAction() { toolAction(2); }
    void effectsAction() { toolAction(3); }
    void bordersAction() { toolAction(4); }
    // The wrappers above fix the numbering: 0 crop, 1 rotate, 2 adjust, 3 effects, 4 borders. The
    // same numbers select a tool's row, buttons and labels and its entry in m_activeScrollButton,
    // whose starting values depend on this order, so renumbering a tool means changing them
    // together.
    void toolAction(int tool);
    void toolAction2(int tool);
    void displaySpinnerForApplyChanges();
    void applyChanges(int oldTool, int newTool);
    void showScrollView(int tool);
    void hideScrollView(int tool);
    void showBottom2Toolbar();
    void hideBottom2Toolbar();
    void highlightBottomButton(int tool);
    void normalBottomButton(int tool);
    // Two neighbouring bool arguments: swapping `select` and `clear` still compiles, so check
    // their order at each call.
    void highlightScrollButton(int tag, bool select, bool clear);
    void deHighlightScrollLabel(int tag);
    void deHighlightScrollControls();
    void deHighlightScrollControlsForToolbar(int tool);
    void scrollButtonDown(ui::Button* item);
    void scrollButtonExit(ui::Button* item);
    void itemAction(ui::Button* item);
    void showSlider();
    void hideSlider();
    void hideSliderDidStop();
    bool isSliderVisible() const;
    void sliderResetAction();
    void sliderHideAction();

    // -- Save, versions and revert. --
    bool cropDone() const;
    bool transformDone() const;
    bool changesDone() const;
    void saveAction();
    void saveAction2();
    bool saveImage();
    bool finalizeSaving();
    bool backupVersion();
    int versionsCount() const;
    bool loadOriginalImageFixed();
    void backToStudioAction();
    void backToStudioWithSave();
    void backToStudioAction2();
    void revertToOriginalAction();
    void revertToOriginalAction2();
    void revertToOriginalAction3();
    void revertToPreviousAction();
    void revertToPreviousAction2();
    void actionSheetClickedButtonAtIndex(ui::ActionSheet&, int buttonIndex) override;

    // Runs `next` on the main loop once the background preparation of this opening has finished
    // (at once when it has); the main thread is never blocked waiting for it.
    void whenPrepared(std::function<void()> next);
    // True before the first opening as well, because m_prepared starts true; work handed to
    // whenPrepared() then runs at once.
    bool isPrepared() const { return m_prepared; }

    // -- Edit state, as the tools set it. --
    struct EditState {
        geometry::Rect cropFrame;
        // Starts at -1, a value that no ratio of two positive sides can have.
        float cropRatio = -1;
        geometry::AffineTransform transformations;
        int rotation = 0;
        bool flipH = false, flipV = false;
        // For applyAdjustments() 0 is neutral in all six and the range is -1 to 1; one value
        // outside it, or NaN, makes the kernel return an error and draw nothing. Brightness 0.5
        // lifts level 0 to 64 (0.25 x 255, rounded). Exposure 1 doubles, while -1 leaves a gain of
        // 0.2. Temperature 1 turns a level of 100 into red 130 and blue 70. A saturation closer to
        // 0 than 1/255 truncates to no step at all.
        float brightness = 0, contrast = 0, exposure = 0, temperature = 0, tint = 0, saturation = 0;
        // Here -1 means off and 0 does not: the kernel compares with -1 exactly and maps the value
        // v to a strength of (v + 1) / 2. Resetting unsharp to 0 would give weight 128, adding a
        // quarter of each pixel's difference from the blurred picture. Any unsharp value but -1
        // also makes the kernel read the auxiliary buffer, so that must exist first.
        float shadows = -1, highlights = -1, unsharp = -1;
        int adjustCurrent = -1;
        // No effect or border is chosen at first, although the row items of tools 3 and 4 start at
        // 0 in m_activeScrollButton, as the current groups below do. The highlighted item and the
        // chosen effect are separate values.
        int effect = -1, border = -1;
        // The two strengths start at different values, so one shared number cannot reset both. The
        // screen has a single m_slider, which is why they are kept here and not read back from the
        // control.
        float effectSlider = 1, borderSlider = 0;
        int effectsCurrentGroup = 0, bordersCurrentGroup = 0;
    };
    // Writing through this reference only stores the value: it redraws nothing and leaves the
    // refresh flags as they were.
    EditState& edit() { return m_edit; }
    EditState const& edit() const { return m_edit; }

    // -- State, for the tools and the tests. --
    std::shared_ptr<core::persistence::DBImage> const& editorDbImage() const { return m_dbImage; }
    std::shared_ptr<graphics::Image> const& editorImage() const { return m_editorImage; }
    std::shared_ptr<graphics::Image> const& editorImageCropped() const { return m_editorImageCropped; }
    std::shared_ptr<graphics::Image> const& editorImageAdjusted() const { return m_editorImageAdjusted; }
    // Replaces this picture alone; the adjusted, effect and border pictures stay as they were
    // until they are made again.
    void setEditorImageCropped(std::shared_ptr<graphics::Image> image) { m_editorImageCropped = std::move(image); }
    // These getters return a reference to the member, which shows a new buffer once the editor
    // makes one. Copy the pointer to keep the present pixels alive. The const covers the pointer
    // only, so the pixels can still be written through it.
    PixelBuffer const& imageBytes() const { return m_imageBytes; }
    PixelBuffer const& adjustedImageBytes() const { return m_adjustedImageBytes; }
    PixelBuffer const& effectFinalBytes() const { return m_effectFinalBytes; }
    PixelBuffer const& effectWithAlphaFinalBytes() const { return m_effectWithAlphaFinalBytes; }
    int workingWidth() const { return m_workW; }
    int workingHeight() const { return m_workH; }
    PixelBuffer const& bytesToSave() const { return m_bytesToSave; }
    int originalW() const { return m_originalW; }
    int originalH() const { return m_originalH; }
    // `slot` must be 0 to kVersionSlots - 1. It is not checked, and a negative number becomes a
    // huge index.
    geometry::Size backupSize(int slot) const { return m_backupSizes[std::size_t(slot)]; }
    bool saved() const { return m_saved; }
    int sheetDisplayed() const { return m_sheetDisplayed; }
    std::shared_ptr<ui::ActionSheet> const& actionSheet() const { return m_actionSheet; }
    int activeToolbarButton() const { return m_activeToolbarButton; }
    int activeScrollButton(int tool) const { return m_activeScrollButton[std::size_t(tool)]; }
    bool buttonsEnabled() const { return m_buttonsEnabled; }
    // Stores the flag and nothing more: no control is disabled by it, so an action that should
    // respect it has to ask buttonsEnabled().
    void setButtonsEnabled(bool enabled) { m_buttonsEnabled = enabled; }
    bool bottomToolbar2Animating() const { return m_bottomToolbar2Animating; }
    int bottomToolbar2ScrollAnimating() const { return m_bottomToolbar2ScrollAnimating; }
    bool sliderAnimating() const { return m_sliderAnimating; }
    bool isRotating() const { return m_isRotating; }
    int topToolbarHeight() const { return m_topToolbarHeight; }
    geometry::Rect imageArea() const { return m_imageArea; }
    bool needUpdateBlurredImage = true, needUpdateVignetteBlur = true, refreshEffectsThumbnails = true,
         refreshBordersThumbnails = true;
    int effectThumbnailSize() const { return m_effectThumbnailSize; }

    // The raw pointers from here on are borrowed: the view keeps ownership, so do not delete them
    // or hold them longer than the view lives.
    ui::ImageView* editorImageView() const { return m_editorImageView.get(); }
    ui::ImageView* editorImageView2() const { return m_editorImageView2.get(); }
    ui::ImageView* editorImageView3() const { return m_editorImageView3.get(); }
    ui::ImageView* editorShadowImageView() const { return m_shadowImageView.get(); }
    ui::Button* editorImageButton() const { return m_imageButton.get(); }
    ui::Toolbar* topToolbar() const { return m_topToolbar.get(); }
    ui::ImageView* bottomToolbar() const { return m_bottomToolbar.get(); }
    ui::ImageView* bottomToolbar2below() const { return m_bottomToolbar2below.get(); }
    ui::ImageView* bottomToolbar2over() const { return m_bottomToolbar2over.get(); }
    ui::Button* bottomButton(int tool) const { return m_bottomButtons[std::size_t(tool)].get(); }
    ui::Label* bottomLabel(int tool) const { return m_bottomLabels[std::size_t(tool)].get(); }
    ui::ScrollView* bottomScrollView(int tool) const { return m_bottomScrollViews[std::size_t(tool)].get(); }
    ui::Button* bottom2Button(int tool, int index) const;
    ui::Label* bottom2Label(int tool, int index) const;
    int rowItemCount(int tool) const { return m_rowCounts[std::size_t(tool)]; }
    ui::View* editorSliderView() const { return m_sliderView.get(); }
    ui::Slider* editorSlider() const { return m_slider.get(); }
    ui::View* restoreInfoView() const { return m_restoreInfoView.get(); }
    ui::View* effectView(int i) const { return m_effectViews[std::size_t(i)].get(); }
    // Declared without a body, unlike revertToOriginalButton(), because PFTintedButton is only
    // forward-declared here, and turning its pointer into a ui::Button pointer needs the complete
    // class. The same holds for saveButton().
    ui::Button* backButton() const;
    ui::Button* saveButton() const;
    ui::Button* revertToOriginalButton() const { return m_revertButton.get(); }
    ui::Label* effectName() const { return m_effectName.get(); }
    ui::Label* borderName() const { return m_borderName.get(); }

private:
    // Private, so create() is the way in. For the same reason std::make_shared cannot call it
    // directly.
    explicit EditorView(EditorHooks);
    void build();
    void createScrollView(int tool);
    // Takes no tag or position, unlike the button and label makers below: those come from the row
    // builder's members at the end of the class, so the order of the calls decides each item's tag
    // and place.
    void createBottom2Item(int tool, std::string const& picture, std::string const& label, std::string const& handler);
    std::shared_ptr<ui::Button> createBottom2Button(int tool, std::string const& picture, std::string const& handler, int tag,
        double x);
    std::shared_ptr<ui::Label> createBottom2Label(int tool, std::string const& text, int tag, double x, double width);
    std::shared_ptr<ui::Label> createBottom2EffectLabel(int tool, std::string const& text);
    void contentStep(int tool);
    // The callback receives the view as its argument, so it needs no captured pointer to it.
    void later(double delay, std::string selector, std::function<void(EditorView&)>);
    int orientation() const;
    bool portrait() const;
    double screenWidth() const;
    double screenHeight() const;
    void showSpacerPictures();
    std::string shotPath() const;
    std::string folderName() const;
    void stopFlow(std::string const& why);
    bool storeJpeg(std::vector<std::uint8_t> const& jpeg, int width, int height, int fixedOrientation);
    void returnToOpener();
    void startBackgroundPreparation();
    // `opening` is the number m_opening had when the work began. If opening 7 is still being
    // prepared when 8 starts, the answer carrying 7 no longer matches. `bytes` comes by value, so
    // a dropped answer releases its share of the buffer by itself.
    void preparationFinished(std::uint64_t opening, PixelBuffer bytes, int width, int height, bool ok);

    EditorHooks m_hooks;
    int W = 320, H = 480;

    std::shared_ptr<core::persistence::DBImage> m_dbImage;
    std::shared_ptr<graphics::Image> m_editorImage, m_editorImageCropped, m_editorImageAdjusted, m_editorImageEffected,
        m_editorImageBorder;
    PixelBuffer m_imageBytes, m_imageBytesBlurred, m_adjustedImageBytes, m_effectFinalBytes, m_effectWithAlphaFinalBytes,
        m_borderFinalBytes;
    // RGBA takes four bytes a pixel, so a picture of 640 x 480 needs 1,228,800 bytes. Change the
    // size together with the buffers it describes, or rows will be read at the wrong offsets.
    int m_workW = 0, m_workH = 0;
    int m_effectThumbnailSize = 100;
    std::array<PixelBuffer, kCells> m_effectBytes, m_borderBytes;
    PixelBuffer m_effectSourceBytes, m_borderThumbnailSourceBytes, m_borderThumbnailSourceBytesBlurred;

    PixelBuffer m_bytesToSave;
    int m_originalW = 0, m_originalH = 0;
    std::array<geometry::Size, kVersionSlots> m_backupSizes {};
    bool m_saved = false;
    EditState m_edit;

    // The background preparation: each opening has its number, so a late answer of an earlier
    // one is dropped.
    std::uint64_t m_opening = 0;
    // This flag and the list below have no lock and are not atomic, so the background work must
    // not touch them; its result has to reach them on the main thread.
    bool m_prepared = true;
    std::vector<std::function<void()>> m_waitingForPreparation;

    std::shared_ptr<ui::ImageView> m_backgroundImageView, m_shadowImageView, m_editorImageView, m_editorImageView2,
        m_editorImageView3;
    std::shared_ptr<ui::Button> m_imageButton;
    std::shared_ptr<ui::Toolbar> m_topToolbar;
    std::shared_ptr<kit::PFTintedButton> m_backButton, m_saveButton;
    std::shared_ptr<ui::Button> m_revertButton;
    std::shared_ptr<ui::Label> m_titleLabel;
    std::shared_ptr<ui::ImageView> m_bottomToolbar;
    std::array<std::shared_ptr<ui::Button>, kTools> m_bottomButtons;
    std::array<std::shared_ptr<ui::Label>, kTools> m_bottomLabels;
    std::shared_ptr<ui::ImageView> m_bottomToolbar2below, m_bottomToolbar2over;
    std::array<std::shared_ptr<ui::ScrollView>, kTools> m_bottomScrollViews;
    // Indexed by tool first, then by item. A slot holds a null pointer until an item is made for
    // it, so check before using one.
    std::array<std::array<std::shared_ptr<ui::Button>, kItems>, kTools> m_bottom2Buttons;
    std::array<std::array<std::shared_ptr<ui::Label>, kItems>, kTools> m_bottom2Labels;
    std::array<int, kTools> m_rowCounts {};
    std::shared_ptr<ui::Label> m_effectName, m_borderName;
    std::shared_ptr<ui::View> m_sliderView;
    std::shared_ptr<ui::ImageView> m_sliderBgImageView;
    std::shared_ptr<ui::Slider> m_slider;
    std::shared_ptr<ui::Button> m_sliderReset, m_sliderHide;
    std::array<std::shared_ptr<ui::View>, kCells> m_effectViews;
    std::array<std::shared_ptr<ui::ImageView>, kCells> m_effectImageViews, m_thumbnailImageViewsEffected;
    std::array<std::shared_ptr<ui::Button>, kCells> m_effectButtons;
    std::array<std::shared_ptr<ui::View>, kCells> m_effectLabelsBg;
    std::array<std::shared_ptr<ui::Label>, kCells> m_effectLabels;
    std::shared_ptr<ui::View> m_restoreInfoView;
    std::shared_ptr<ui::Label> m_restoreInfoLabel;
    std::shared_ptr<ui::ActionSheet> m_actionSheet;

    int m_activeToolbarButton = -1;
    // One entry per tool in toolbar order: crop, rotate and adjust start with no item active,
    // effects and borders with item 0.
    std::array<int, kTools> m_activeScrollButton { -1, -1, -1, 0, 0 };
    bool m_buttonsEnabled = true;
    int m_sheetDisplayed = 0;
    bool m_isRotating = false, m_effectViewsHidden = false, m_sliderAnimating = false, m_bottomToolbar2Animating = false;
    int m_bottomToolbar2ScrollAnimating = 0;
    geometry::Rect m_imageArea;
    // A member and not a constant like the two bottom heights, so it can change; read it at each
    // layout instead of keeping a copy.
    int m_topToolbarHeight = 42;
    static constexpr int kBottomToolbarHeight = 48;
    static constexpr int kBottomToolbarHeight2 = 64;
    bool m_openedFromViewer = false;
    bool m_secondToolbarShown = false;
    bool m_restoreInfoShowing = false;
    std::uint64_t m_restoreGeneration = 0;

    // The row builder: the tool of the row being built, the next tag, the x of the next item.
    int m_rowTool = -1, m_rowTag = -1, m_rowCount = 0;
    double m_rowX = 5;
};

} // namespace editor
