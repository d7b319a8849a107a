/*
 * Builds the gallery screen and moves the user between the shot grid, the camera, the viewer and
 * the editor. build() makes the fixed views and ties the table to its controller; a press in the
 * grid stores a shot that the view and edit actions read later. Slow work is queued on the run
 * loop after a short delay, so a spinner can appear first. Leaving for another screen runs
 * removeAllViews(), takes the view out of its superview and hides it; readdAllViews() puts the
 * content back. Delayed calls and animation completions hold the view weakly and do nothing once
 * it is gone.
 */
#include "gallery/StudioView.h"

#include <algorithm>

#include "core/FeedbackInterface.h"
#include "core/X.h"
#include "core/persistence/DBImage.h"
#include "gallery/StudioTableView.h"
#include "gallery/StudioTableViewController.h"
#include "kit/PFTintedButton.h"
#include "kit/ScreenInterfaces.h"
#include "platform/foundation/LocalizedStrings.h"
#include "platform/foundation/RunLoop.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/DeviceOrientation.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/Toolbar.h"
#include "platform/ui/ViewAnimation.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"

namespace gallery {

using core::persistence::DBImage;
using geometry::Rect;
namespace A = ui::Autoresizing;

namespace {

// A shot with a duration above this counts as a video, which editImageAction() refuses; a duration
// of 0 passes as a photograph.
constexpr double kVideoThreshold = 0.01;
constexpr double kPopoverFade = 0.3;

core::X& xs() { return *core::X::shared(); }

// Null while there is no root view controller, so callers test the result before they attach or
// hide anything.
ui::View* rootView()
{
    auto* root = xs().getRootViewController();
    return root ? root->view().get() : nullptr;
}

// Null when no screen directory is set; as with rootView(), the caller has to test it.
ui::Window* appWindow()
{
    auto* directory = kit::screenDirectory();
    return directory ? directory->window() : nullptr;
}

// The English wording is itself the lookup key, so editing a literal in this file also changes
// which translation is looked for.
std::string text(char const* english) { return foundation::localizedString(english); }

} // namespace

// makeButton() takes weak_from_this(), which stays empty until a shared_ptr owns the object. That
// is why build() runs here, after adopt(), and not in the constructor.
std::shared_ptr<StudioView> StudioView::create()
{
    auto view = adopt(new StudioView);
    view->build();
    return view;
}

StudioView::StudioView()
    : View({})
{
}

// Delayed calls are registered with this as their target, so those still waiting are dropped here.
// The loop is asked for with mainIfInstalled() because the view may die when there is none.
StudioView::~StudioView()
{
    if (auto* loop = foundation::RunLoop::mainIfInstalled())
        loop->cancelPreviousPerformRequests(this);
}

// Orientations 1 and 2 are upright; every other value, 3 and 4 included, counts as landscape here.
bool StudioView::isPortrait() const
{
    int o = xs().getOrientation();
    return o == 1 || o == 2;
}

// Null both when there is no camera view and when the view is not a CameraScreen, so one test at
// the caller covers the two cases.
kit::CameraScreen* StudioView::cameraScreen() const { return dynamic_cast<kit::CameraScreen*>(xs().getCamInterfaceView()); }

// Title and image may each be null and are then passed on as absent. The press handler captures
// the view weakly: the view owns its buttons, so a strong capture would make a cycle that keeps
// both alive. A null handler is allowed and makes the closure do nothing.
std::shared_ptr<kit::PFTintedButton> StudioView::makeButton(char const* title, char const* image, double tint, std::string action,
    void (StudioView::*handler)(), Rect frame, ui::View* parent)
{
    std::weak_ptr<View> weak = weak_from_this();
    core::X::ButtonAction call { action, [weak, handler](ui::Control&, ui::Event const*) {
                                    if (auto self = std::static_pointer_cast<StudioView>(weak.lock()); self && handler)
                                        ((*self).*handler)();
                                } };
    std::optional<std::string> titleText = title ? std::optional<std::string>(text(title)) : std::nullopt;
    std::optional<std::string> imageName = image ? std::optional<std::string>(image) : std::nullopt;
    return xs().createTintedButton(titleText, imageName, graphics::Color::white(tint), this, std::move(call), std::nullopt, 0,
        frame, parent);
}

void StudioView::build()
{
    auto& x = xs();
    // Taken once and treated as the upright size. Landscape code swaps the two, and
    // prepareToOpeningAnimation() divides by them, so neither may be zero.
    W = x.deviceW();
    H = x.deviceH();
    setBackgroundColor(graphics::Color::black());
    setAlpha(1);
    setFrame({ 0, 0, double(W), double(H) });
    setAutoresizingMask(A::FlexibleWidth | A::FlexibleHeight);
    setClipsToBounds(true);
    setHidden(true);

    // A square with the long side as its edge, centred across the width. On a 320 by 480 screen x
    // is (320 - 480) / 2 = -80, so 80 points hang over on each side and are clipped; after a turn
    // to landscape the same square still covers the full 480 width.
    m_background = ui::ImageView::create({ (W - H) / 2.0, 0, double(H), double(H) });
    m_background->setImage(ui::ImageRef::named("StuPattern.png"));
    m_background->setAlpha(0.65);
    m_background->setAutoresizingMask(A::FlexibleMargins);
    addSubview(m_background);

    // m_toolbarHeight remains the upright height and is the base for scaling buttons, while
    // m_toolbarHeightAfterRotation follows the orientation.
    m_toolbarHeight = m_toolbarHeightAfterRotation = kToolbarHeight;
    m_bottomToolbar = ui::Toolbar::create({ 0, double(H - kToolbarHeight), double(W), double(kToolbarHeight) });
    m_bottomToolbar->setBarStyle(ui::BarStyle::Black);
    m_bottomToolbar->setAutoresizingMask(A::FlexibleWidth | A::FlexibleHeight | A::FlexibleTopMargin);
    addSubview(m_bottomToolbar);
    m_topToolbar = ui::Toolbar::create({ 0, 0, double(W), double(kToolbarHeight) });
    m_topToolbar->setBarStyle(ui::BarStyle::Black);
    m_topToolbar->setAutoresizingMask(A::FlexibleWidth | A::FlexibleHeight | A::FlexibleBottomMargin);
    addSubview(m_topToolbar);

    m_settingsButton = makeButton(nullptr, "StuSettings.png", 0.1, "settingsAction", &StudioView::settingsAction,
        { W - 60.0, 8, 50, 34 }, m_bottomToolbar.get());
    m_settingsButton->setAutoresizingMask(A::FlexibleLeftMargin | A::FlexibleHeight);
    m_addButton = makeButton("Add", nullptr, 0.1, "addAction", nullptr, { W - 75.0, 4, 70, 34 }, m_topToolbar.get());
    m_addButton->setAutoresizingMask(A::FlexibleLeftMargin | A::FlexibleHeight);
    // Without a camera m_openCameraButton stays null, so code that uses it must test the camera or
    // the pointer first.
    if (x.hasCamera()) {
        m_openCameraButton = makeButton(nullptr, "StuOpenCamera.png", 0.7, "openCameraAction", &StudioView::openCameraAction,
            { 10, 4, 50, 34 }, m_bottomToolbar.get());
        m_openCameraButton->setAutoresizingMask(A::FlexibleRightMargin | A::FlexibleHeight);
    }
    m_selectButton = makeButton("Select", nullptr, 0.1, "selectAction", nullptr, { (W - 80) / 2.0, 4, 80, 34 },
        m_bottomToolbar.get());
    m_selectButton->setAutoresizingMask(A::FlexibleLeftMargin | A::FlexibleRightMargin | A::FlexibleHeight);
    m_actionButton = makeButton(nullptr, "StuAction.png", 0.1, "showActionsAction", nullptr, { bounds().width() - 65, 4, 60, 40 },
        m_topToolbar.get());
    // Hidden and also transparent: showing it takes both a setHidden(false) and an alpha above 0.
    // The all/none button and the select label start the same way.
    m_actionButton->setHidden(true);
    m_actionButton->setAlpha(0);
    m_actionButton->setAutoresizingMask(
        A::FlexibleLeftMargin | A::FlexibleTopMargin | A::FlexibleBottomMargin | A::FlexibleHeight);
    m_allNoneButton = makeButton("All", nullptr, 0.1, "selectAllNoneAction", nullptr, { 5, 4, 60, 34 }, m_topToolbar.get());
    m_allNoneButton->setHidden(true);
    m_allNoneButton->setAlpha(0);
    m_allNoneButton->setAutoresizingMask(
        A::FlexibleRightMargin | A::FlexibleTopMargin | A::FlexibleBottomMargin | A::FlexibleHeight);
    m_foldersButton = makeButton(nullptr, nullptr, 0.1, "showFoldersTableAction", nullptr, { 10, 5, 200, 34 },
        m_topToolbar.get());
    // The visible title comes from updateFoldersButton(), which reloadImages() calls ahead of each
    // load.
    m_foldersButton->setTitle(std::string(), ui::ControlState::Normal);
    m_foldersButton->setAutoresizingMask(
        A::FlexibleWidth | A::FlexibleRightMargin | A::FlexibleTopMargin | A::FlexibleBottomMargin | A::FlexibleHeight);

    m_selectLabel = ui::Label::create({ 0, 0, double(W), double(kToolbarHeight) });
    m_selectLabel->setText(text("Select photos"));
    m_selectLabel->setFont("TrebuchetMS-Bold", 18);
    m_selectLabel->setTextColor(graphics::Color::white(1, 0.9));
    m_selectLabel->setShadowColor(graphics::Color::black());
    m_selectLabel->setShadowOffset({ 0, -1 });
    m_selectLabel->setBackgroundColor(std::nullopt);
    m_selectLabel->setOpaque(false);
    m_selectLabel->setTextAlignment(graphics::TextAlignment::Center);
    m_selectLabel->setAdjustsFontSizeToFitWidth(true);
    m_selectLabel->setMinimumFontSize(12);
    m_selectLabel->setHidden(true);
    m_selectLabel->setAlpha(0);
    m_selectLabel->setAutoresizingMask(
        A::FlexibleWidth | A::FlexibleHeight | A::FlexibleLeftMargin | A::FlexibleRightMargin | A::FlexibleBottomMargin);
    m_topToolbar->addSubview(m_selectLabel);

    m_tableView = StudioTableView::create({});
    m_tableViewController = StudioTableViewController::create();
    m_tableViewController->setView(m_tableView);
    // The controller keeps a raw pointer to the table, and the table is given raw pointers to the
    // controller as data source and delegate. Replacing either object means setting these links
    // again.
    m_tableViewController->setTblView(m_tableView.get());
    m_tableView->setEditing(false);
    m_tableView->setDataSource(m_tableViewController.get());
    m_tableView->setTableDelegate(m_tableViewController.get());
    m_tableView->setSeparatorColor(graphics::Color::clear());
    m_tableView->setSeparatorStyle(ui::TableViewCellSeparatorStyle::None);
    m_tableView->setRowHeight(StudioTableViewController::kRowHeight);
    m_tableViewController->setTableOrientation(x.getOrientation());
    // Both frames are worked out now and readdAllViews() picks one by orientation. With a 320 by
    // 480 screen and toolbars 44 high, the upright table would start at 44 and be 480 - 88 = 392
    // high; the landscape one swaps the sides and uses the lower bars.
    m_tableFramePortrait = { 0, double(kToolbarHeight), double(W), double(H - 2 * kToolbarHeight) };
    m_tableFrameLandscape = { 0, double(kLandscapeToolbarHeight), double(H), double(W - 2 * kLandscapeToolbarHeight) };
    m_tableView->setFrame(m_tableFramePortrait);
    m_tableView->setBackgroundColor(graphics::Color::clear());
    m_tableView->setOpaque(false);
    m_tableView->setAutoresizingMask(A::FlexibleWidth | A::FlexibleHeight | A::FlexibleBottomMargin | A::FlexibleTopMargin);
    addSubview(m_tableView);

    // The thumbnail popup and highlight; the popup's buttons act through the selection's Parts.
    m_popupBgImageView = ui::ImageView::create({ 0, 0, 150, 258 });
    // The 32-point caps keep the corners in shape while the middle is stretched to the popup's 150
    // by 258.
    m_popupBgImageView->setImage(ui::ImageRef::named("StuPopupBg.png").stretchable(32, 32));
    m_popupBgImageView->setHidden(true);
    // The buttons are children of this image view and can be pressed only while it accepts touches
    // itself.
    m_popupBgImageView->setUserInteractionEnabled(true);
    addSubview(m_popupBgImageView);
    m_thumbnailHighlightImageView = ui::ImageView::create({ 0, 0, 81, 81 });
    m_thumbnailHighlightImageView->setImage(ui::ImageRef::named("StuSelectedThumbnail.png").stretchable(40, 40));
    m_thumbnailHighlightImageView->setHidden(true);
    addSubview(m_thumbnailHighlightImageView);
    // The layout fills the 150 by 258 popup: two icon buttons side by side (10 + 62, a gap of 6,
    // then 78 + 62 = 140), below them four wide buttons 45 points apart, the last ending at 209 +
    // 40 = 249. iconTop is read only when an icon is given.
    struct PopupButton {
        char const* title;
        Rect frame;
        char const* action;
        void (StudioView::*handler)();
        char const* icon;
        double iconTop;
    } const popupButtons[] = {
        { "Delete", { 10, 9, 62, 60 }, "deleteImageAction", nullptr, "StuTrashIcon.png", 7 },
        { "E-mail", { 78, 9, 62, 60 }, "emailImageAction", nullptr, "StuEnvelopeIcon.png", 12 },
        { "View", { 10, 74, 130, 40 }, "viewImageAction", &StudioView::viewImageAction, nullptr, 0 },
        { "Edit", { 10, 119, 130, 40 }, "editImageAction", &StudioView::editImageAction, nullptr, 0 },
        { "Move to folder", { 10, 164, 130, 40 }, "changeFolderAction", nullptr, nullptr, 0 },
        { "Export", { 10, 209, 130, 40 }, "shareImageAction", nullptr, nullptr, 0 },
    };
    for (auto const& b : popupButtons) {
        auto button = makeButton(b.title, nullptr, 0.2, b.action, b.handler, b.frame, m_popupBgImageView.get());
        // Compares the untranslated key from the table, not the text on the button, so the red
        // tint is applied in every language.
        if (std::string(b.title) == "Delete")
            button->setTint(graphics::Color::rgb(0.8, 0, 0));
        if (b.icon) {
            auto icon = ui::ImageView::createWithImage(ui::ImageRef::named(b.icon));
            auto size = icon->frame().size;
            // Centres the icon across the button at its natural size: an icon 20 wide in a 62-wide
            // button gets x = 21. The title is then moved down and made smaller to leave room for
            // it.
            icon->setFrame({ (b.frame.width() - size.width) / 2, b.iconTop, size.width, size.height });
            button->addAuxImage(icon);
            button->setTitleLabelY(19);
            button->titleLabel().setFont("TrebuchetMS-Bold", 11);
        }
    }

    // The table and the popup were added after the toolbars and would otherwise lie over them.
    bringSubviewToFront(m_bottomToolbar.get());
    bringSubviewToFront(m_topToolbar.get());
}

// -- Toolbars. ------------------------------------------------------------------------------------

void StudioView::fixToolbars()
{
    // Works from the current bounds and not from the stored device size, so it has to run once the
    // view has its new size; rotationDidEnd() calls it at that point. Only orientations 3 and 4
    // get the low bars.
    int o = xs().getOrientation();
    m_toolbarHeightAfterRotation = (o == 3 || o == 4) ? kLandscapeToolbarHeight : kToolbarHeight;
    double h = m_toolbarHeightAfterRotation;
    auto b = bounds();
    m_topToolbar->setFrame({ 0, 0, b.width(), h });
    m_bottomToolbar->setFrame({ 0, b.height() - h, b.width(), h });
}

// Changes only the vertical place and height; x and width are kept. Upright, a bar of 34 or more
// gives a 34-high button at y = 5, and a lower bar scales both: a bar of 22 against a base of 44
// gives y = 2.5 and height 17. In landscape the button sits at 2 and is at most 25 high. A null
// button is ignored.
void StudioView::fixButtonInToolbar(ui::View* button)
{
    if (!button)
        return;
    auto f = button->frame();
    // The height is read from the toolbar holding the button, so toolbar frames must be set before
    // this is called. A button without a parent falls back to the height meant for the current
    // orientation.
    double h = button->superview() ? button->superview()->bounds().height() : m_toolbarHeightAfterRotation;
    if (isPortrait()) {
        if (h >= 34)
            button->setFrame({ f.x(), 5, f.width(), 34 });
        else
            button->setFrame({ f.x(), 5 * h / m_toolbarHeight, f.width(), 34 * h / m_toolbarHeight });
    } else {
        button->setFrame({ f.x(), 2, f.width(), std::min(h, 25.0) });
    }
}

void StudioView::fixButtonsInToolbars()
{
    fixButtonInToolbar(m_foldersButton.get());
    if (xs().hasCamera()) {
        fixButtonInToolbar(m_openCameraButton.get());
        // On a device with a camera the settings popover belongs to the camera screen, so the
        // button is hidden while that screen does not exist.
        m_settingsButton->setHidden(xs().getCamInterfaceView() == nullptr);
        fixButtonInToolbar(m_settingsButton.get());
    }
    fixButtonInToolbar(m_selectButton.get());
    fixButtonInToolbar(m_addButton.get());
    fixButtonInToolbar(m_actionButton.get());
    fixButtonInToolbar(m_allNoneButton.get());
}

// Lays the bars out for the size the view has now, which may be a shrunken one before it grows to
// full screen. Bars come before buttons, because button heights are read from the bars. Select
// mode and the add button are settled without animation so nothing else moves during the opening.
void StudioView::prepareToOpeningAnimation()
{
    auto f = frame();
    // The view's size as a share of the full screen: a 32 by 48 frame on a 320 by 480 screen gives
    // 0.1 for both, so a 44-high bar would be drawn 4.4 high.
    double a = f.width() / W, b = f.height() / H;
    m_topToolbar->setFrame({ 0, 0, a * W, b * m_toolbarHeight });
    m_bottomToolbar->setFrame({ 0, b * (H - m_toolbarHeight), a * W, b * m_toolbarHeight });
    disableSelectModeFast();
    updateAddButton(false);
    fixButtonsInToolbars();
}

// -- Rotation. ------------------------------------------------------------------------------------

void StudioView::rotationWillStart(int o)
{
    // The viewer and editor may not have been made yet; the cast then gives null and the step is
    // skipped. Once made, they are told of the turn even while off the screen.
    if (auto* viewer = dynamic_cast<kit::ViewerScreen*>(m_viewerView.get()))
        viewer->rotationWillStart(o);
    if (auto* editor = dynamic_cast<kit::EditorScreen*>(m_editorView.get()))
        editor->rotationWillStart(o);
    m_tableViewController->setDeviceRotated(true);
    // The order matters: the orientation decides between four and six thumbnails a row, the row
    // count depends on that, and the reload asks for the count. Ten shots need three rows of four
    // but only two of six.
    m_tableViewController->setTableOrientation(o);
    m_tableViewController->updateNumberOfRows();
    m_tableView->reloadData();
    // A popover keeps the frame it was shown with, which would be wrong after the turn, so open
    // ones are faded out and not moved.
    if (isPopoverVisible(m_foldersBgImageView.get()))
        hidePopover(m_foldersBgImageView, m_foldersPopoverAnimation);
    if (isPopoverVisible(m_changeFolderBgImageView.get()))
        hidePopover(m_changeFolderBgImageView, m_changeFolderPopoverAnimation);
    if (isPopoverVisible(m_addBgImageView.get()))
        hidePopover(m_addBgImageView, m_addPopoverAnimation);
    if (isPopoverVisible(m_actionsBgImageView.get()))
        hidePopover(m_actionsBgImageView, m_actionPopoverAnimation);
    // The popup and highlight belong to a place in the old grid layout, so they go together with
    // the selection; -1 stands for no shot.
    hidePopupAndHighlight();
    m_selectedThumbnailPk = -1;
    m_selectedDbImage.reset();
    m_tableViewController->setSelectedThumbnailImageView(nullptr);
    // Only notes the coming height. The frames change in rotationDidEnd(), when the bounds are
    // final.
    m_toolbarHeightAfterRotation = (o == 1 || o == 2) ? kToolbarHeight : kLandscapeToolbarHeight;
}

void StudioView::rotationDidEnd(int o)
{
    if (auto* viewer = dynamic_cast<kit::ViewerScreen*>(m_viewerView.get()))
        viewer->rotationDidEnd(o);
    if (auto* editor = dynamic_cast<kit::EditorScreen*>(m_editorView.get()))
        editor->rotationDidEnd(o);
    // Bars first, since the buttons take their height from the bar they sit in.
    fixToolbars();
    fixButtonsInToolbars();
    m_selectButton->setNeedsLayout();
    m_settingsButton->setNeedsLayout();
}

// -- Buttons on and off. --------------------------------------------------------------------------

void StudioView::updateAddButton(bool animated)
{
    // Only a current folder with a number above 0 offers the add button; for 0 or less it is
    // hidden.
    bool show = xs().getSetting("currentFolder").intValue() > 0;
    auto button = m_addButton;
    if (!animated) {
        button->setHidden(!show);
        button->setAlpha(show ? 1 : 0);
        return;
    }
    // Already in the wanted end state, so no animation is started.
    if (button->isHidden() == !show && button->alpha() == (show ? 1 : 0))
        return;
    std::weak_ptr<View> weak = weak_from_this();
    // The completion calls back with animation off, which reads the setting again. If the folder
    // changed during the fade, the button still ends in the state for the new one; after a
    // fade-out this is also what hides it.
    auto done = [weak](bool) {
        if (auto self = std::static_pointer_cast<StudioView>(weak.lock()))
            self->updateAddButton(false);
    };
    if (show) {
        // Must be unhidden before the fade, or nothing would be seen of it. When fading out,
        // hiding waits for the completion for the same reason.
        button->setHidden(false);
        ui::ViewAnimation::animateWithDuration(
            0.3, [&] { button->setAlpha(1); }, done);
    } else {
        ui::ViewAnimation::animateWithDuration(
            0.3, [&] { button->setAlpha(0); }, done);
    }
}

void StudioView::updateFoldersButton()
{
    m_foldersButton->setTitle(xs().getSetting("currentFolderName").stringValue(), ui::ControlState::Normal);
}

// Works as a toggle: with the camera's settings popover open, a press closes it. Otherwise the
// gallery's own popovers are closed first, then the camera's settings are shown, or the feedback
// form on a device without a camera.
void StudioView::settingsAction()
{
    if (!m_buttonsEnabled)
        return;
    auto* screens = kit::applicationScreens();
    auto* controller = screens ? screens->camViewController() : nullptr;
    // Tested before the selection is touched, so a press refused during processing leaves the grid
    // as it was.
    if (controller && controller->isProcessingRunning()) {
        ui::AlertView::create("", text("Some images are being processed. Please wait until processing is finished."), text("OK"))
            ->show();
        return;
    }
    hideSelection();
    auto* camera = cameraScreen();
    if (camera && camera->isSettingsPopoverVisible()) {
        camera->hideSettingsPopover();
        return;
    }
    if (isPopoverVisible(m_foldersBgImageView.get()))
        hidePopover(m_foldersBgImageView, m_foldersPopoverAnimation);
    if (isPopoverVisible(m_changeFolderBgImageView.get()))
        hidePopover(m_changeFolderBgImageView, m_changeFolderPopoverAnimation);
    if (isPopoverVisible(m_addBgImageView.get()))
        hidePopover(m_addBgImageView, m_addPopoverAnimation);
    if (xs().hasCamera()) {
        if (camera)
            camera->showSettingsPopover();
    } else if (auto* form = dynamic_cast<kit::FeedbackForm*>(xs().feedback().get())) {
        form->showFeedbackPopover(true);
    }
}

// -- Grid reloads. --------------------------------------------------------------------------------

void StudioView::reloadImages()
{
    updateFoldersButton();
    showImageReloadingSpinner();
    std::weak_ptr<View> weak = weak_from_this();
    // The fetch is put off by 0.01 s so the run loop can draw the spinner first. The target and
    // name identify the request, which lets the destructor cancel it.
    foundation::RunLoop::main().performAfterDelay(0.01,
        [weak] {
            if (auto self = std::static_pointer_cast<StudioView>(weak.lock()))
                self->updateImagesDelayed();
        },
        { this, "updateImagesDelayed", {} });
}

// The scroll flag works once: it is handed to the controller and cleared, so later reloads keep
// their position unless it is set again. The controller must fetch before reloadData(), which
// makes the table ask for the new rows.
void StudioView::updateImagesDelayed()
{
    if (m_needsTableScrollToBottom)
        m_tableViewController->scrollToBottom();
    m_needsTableScrollToBottom = false;
    m_tableViewController->updateImagesFromDB();
    m_tableView->reloadData();
}

// Redraws the list already in memory without a database fetch, and asks for the newest row
// regardless of m_needsTableScrollToBottom.
void StudioView::onlyReloadImages()
{
    m_tableViewController->scrollToBottom();
    m_tableView->reloadData();
}

void StudioView::showImageReloadingSpinner()
{
    // Small collections load without an overlay; 101 records is the first count that shows it.
    if (DBImage::count() > 100)
        xs().startSpinnerWithText(text("Loading images"), true);
}

// -- Taking the content off and putting it back. --------------------------------------------------

void StudioView::hidePopupAndHighlight()
{
    // Affects only the two views. The selected shot stays set, and callers that want it gone clear
    // it themselves, as hideSelection() does.
    m_popupBgImageView->setHidden(true);
    m_thumbnailHighlightImageView->setHidden(true);
}

// Buttons are disabled first so that presses are ignored while the screen is leaving. Popovers
// vanish at once and not by a fade, and the table is only detached: the member keeps it alive for
// readdAllViews().
void StudioView::removeAllViews()
{
    disableButtons();
    for (auto const& popover : { m_foldersBgImageView, m_changeFolderBgImageView })
        if (popover) {
            popover->setHidden(true);
            popover->setAlpha(0);
        }
    hidePopupAndHighlight();
    m_tableView->removeFromSuperview();
}

void StudioView::readdAllViews(bool refetch)
{
    // The device may have turned while the table was detached, so its frame is chosen afresh.
    m_tableView->setFrame(isPortrait() ? m_tableFramePortrait : m_tableFrameLandscape);
    addSubview(m_tableView);
    // Adding the table placed it above everything. Each view is then brought to the front in turn,
    // so the last in the list ends on top: popovers over toolbars, toolbars over the popup. Views
    // not made or not attached here are skipped.
    for (auto const& view : std::initializer_list<std::shared_ptr<ui::View>> { m_popupBgImageView, m_thumbnailHighlightImageView,
             m_bottomToolbar, m_topToolbar, m_foldersBgImageView, m_changeFolderBgImageView })
        if (view && view->superview() == this)
            bringSubviewToFront(view.get());
    m_selectButton->setTint(graphics::Color::white(0.1));
    hidePopupAndHighlight();
    m_selectedThumbnailPk = -1;
    m_selectedDbImage.reset();
    m_tableViewController->setSelectedThumbnailImageView(nullptr);
    m_addPopoverAnimation = false;
    // The first call fetches even when refetch is false, since there is no loaded list to show;
    // later calls can redraw from memory.
    if (refetch || !imagesLoadedOnce) {
        reloadImages();
        imagesLoadedOnce = true;
    } else {
        m_tableView->reloadData();
    }
}

// -- Popovers. ------------------------------------------------------------------------------------

void StudioView::showPopover(std::shared_ptr<ui::View> const& popover, bool& animating, Rect frame)
{
    if (!popover)
        return;
    popover->setFrame(frame);
    if (popover->superview() != this)
        addSubview(popover);
    popover->setHidden(false);
    animating = true;
    bringSubviewToFront(popover.get());
    xs().showFrame(popover.get());
    std::weak_ptr<View> weak = weak_from_this();
    // The completion writes this flag after the function has returned, so animating must refer to
    // a member of this view, never to a local. The weak pointer is tested first because the flag
    // dies with the view.
    bool* flag = &animating;
    ui::ViewAnimation::animateWithDuration(
        kPopoverFade, 0, ui::AnimationCurve::EaseOut, [&] { popover->setAlpha(1); },
        [weak, flag](bool) {
            if (weak.lock())
                *flag = false;
        });
}

// Fades out, then hides and detaches the popover when the fade ends. The completion holds its own
// shared_ptr, so the popover lives until then even if the member is reset meanwhile.
void StudioView::hidePopover(std::shared_ptr<ui::View> const& popover, bool& animating)
{
    if (!popover)
        return;
    animating = true;
    std::weak_ptr<View> weak = weak_from_this();
    bool* flag = &animating;
    ui::ViewAnimation::animateWithDuration(
        kPopoverFade, 0, ui::AnimationCurve::EaseOut, [&] { popover->setAlpha(0); },
        [weak, flag, popover](bool) {
            if (!weak.lock())
                return;
            // If something else has hidden it during the fade, as removeAllViews() does, only the
            // flag is left to clear.
            if (!popover->isHidden()) {
                popover->setAlpha(0);
                popover->setHidden(true);
                xs().hideFrame(popover.get());
                popover->removeFromSuperview();
            }
            *flag = false;
        });
}

// -- Selection. -----------------------------------------------------------------------------------

void StudioView::imagePressed(int, int, std::shared_ptr<DBImage> const& image)
{
    if (!m_buttonsEnabled || !image)
        return;
    m_selectedThumbnailPk = image->pk();
    // The key is kept twice on purpose. After a press on shot 7, hideSelection() sets the first to
    // -1 while this one stays 7, and the viewer opens at this one.
    m_lastSelectedThumbnailPk = image->pk();
    m_selectedDbImage = image;
}

void StudioView::hideSelection()
{
    hidePopupAndHighlight();
    m_selectedThumbnailPk = -1;
    m_selectedDbImage.reset();
}

void StudioView::tableScroll(double) { }

void StudioView::disableSelectModeFast() { m_selectActive = false; }

// Tolerates a missing controller as well as a controller without a table.
void StudioView::hideGridTable()
{
    if (auto* table = m_tableViewController ? m_tableViewController->tblView() : nullptr)
        table->setHidden(true);
}

// -- Back to the camera. --------------------------------------------------------------------------

void StudioView::openCameraAction()
{
    // First step of the way back to the camera. A filled trash is emptied under a spinner before
    // openCameraAction2() shrinks the gallery; with nothing in the trash that step is called
    // directly. Two completion steps then detach the gallery and restore the camera's views.
    if (!m_buttonsEnabled)
        return;
    if (isPopoverVisible(m_addBgImageView.get()))
        hidePopover(m_addBgImageView, m_addPopoverAnimation);
    if (m_tableViewController->isTrashFilled()) {
        xs().startSpinnerWithText(text("Emptying the trash"), true);
        std::weak_ptr<View> weak = weak_from_this();
        foundation::RunLoop::main().performAfterDelay(0.01,
            [weak] {
                if (auto self = std::static_pointer_cast<StudioView>(weak.lock()))
                    self->emptyTheTrash();
            },
            { this, "emptyTheTrash", {} });
        return;
    }
    openCameraAction2();
}

void StudioView::emptyTheTrash()
{
    auto& loop = foundation::RunLoop::main();
    double started = loop.clock().now();
    xs().purgeDeletedImages();
    // A purge that took 0.3 s is followed by a sleep of 0.5 s, one that took 2 s by none.
    double spent = loop.clock().now() - started;
    // The overlay stays at least 0.8 s, so that it is seen.
    if (spent < 0.8)
        loop.sleep(0.8 - spent);
    xs().stopSpinnerSmooth(0.3f);
    std::weak_ptr<View> weak = weak_from_this();
    // The wait equals the time given to the spinner for fading, so the shrinking does not begin
    // underneath it.
    loop.performAfterDelay(0.3,
        [weak] {
            if (auto self = std::static_pointer_cast<StudioView>(weak.lock()))
                self->openCameraAction2();
        },
        { this, "openCameraAction2", {} });
}

void StudioView::openCameraAction2()
{
    // The turn to portrait comes first, before the camera view is attached and its thumbnail frame
    // is measured.
    if (auto* root = xs().getRootViewController())
        root->rotateToDeviceOrientation(ui::Orientation::Portrait);
    auto* screens = kit::applicationScreens();
    ui::View* camView = screens ? screens->initCamInterfaceView() : nullptr;
    if (!camView)
        camView = xs().getCamInterfaceView();
    auto* camera = dynamic_cast<kit::CameraScreen*>(camView);
    if (!camView || !camera)
        return; // no camera screen to return to: the gallery stays
    auto* rotating = dynamic_cast<kit::InterfaceRotating*>(camView);
    // Stored because showCameraAnimationDidStop2() needs it after the animation. A camera view
    // that rotates goes into the root view; one that does not goes straight into the window.
    m_cameraReturnRotates = rotating && rotating->rotateInterface();
    ui::View* container = m_cameraReturnRotates ? rootView() : static_cast<ui::View*>(appWindow());
    if (container) {
        container->addSubview(camView->shared_from_this());
        // The gallery must lie over the camera view, so that its shrinking uncovers the camera.
        container->bringSubviewToFront(this);
    }
    // The camera's content is put back before its thumbnail frame is asked for, as that frame is
    // where the gallery shrinks to.
    camera->readdAllViews();
    auto target = camera->getThumbnailFrame();
    std::weak_ptr<View> weak = weak_from_this();
    ui::ViewAnimation::animateWithDuration(
        0.3, [&] { setFrame(target); },
        [weak](bool) {
            if (auto self = std::static_pointer_cast<StudioView>(weak.lock()))
                self->showCameraAnimationDidStop();
        });
}

void StudioView::showCameraAnimationDidStop()
{
    removeAllViews();
    auto self = shared_from_this(); // kept while it leaves its superview
    removeFromSuperview();
    if (auto* camera = cameraScreen())
        camera->hideSettingsPopover();
    setHidden(true);
    std::weak_ptr<View> weak = weak_from_this();
    // The remaining work waits for a later turn of the run loop, when the gallery is already
    // detached and hidden.
    foundation::RunLoop::main().performAfterDelay(0.02,
        [weak] {
            if (auto self = std::static_pointer_cast<StudioView>(weak.lock()))
                self->showCameraAnimationDidStop2();
        },
        { this, "showCameraAnimationDidStop2", {} });
}

void StudioView::showCameraAnimationDidStop2()
{
    auto* screens = kit::applicationScreens();
    auto* controller = screens ? screens->camViewController() : nullptr;
    auto* win = appWindow();
    if (controller) {
        controller->readdAllViews();
        if (auto view = controller->controllerView(); view && win)
            win->addSubview(view);
    }
    // Adding the controller's view placed it on top of the window's children, so the root view is
    // raised again.
    if (auto* root = rootView(); root && win)
        win->bringSubviewToFront(root);
    if (auto* camera = cameraScreen())
        camera->updateButtonVisibility();
    // In this case the camera view is a direct child of the window, and the root view just raised
    // would lie over it.
    if (!m_cameraReturnRotates)
        if (auto* root = rootView())
            root->setHidden(true);
}

// -- To the viewer and the editor. ----------------------------------------------------------------

namespace {
// False for a null pointer too, so callers may dereference the image after it has passed.
bool ready(std::shared_ptr<DBImage> const& image) { return image && image->imgStatus() == core::persistence::kImageStatusReady; }
}

void StudioView::viewImageAction() { openSelectedInViewer(false); }

// Takes the same path as viewing; the flag travels through the delayed call to the viewer's
// prepareToShow().
void StudioView::trimImageAction() { openSelectedInViewer(true); }

// The overlay first, the viewer a moment later so the overlay is drawn before the work starts.
void StudioView::openSelectedInViewer(bool trim)
{
    if (!m_buttonsEnabled || !ready(m_selectedDbImage))
        return;
    xs().startSpinnerWithText(text("Loading..."), true);
    std::weak_ptr<View> weak = weak_from_this();
    foundation::RunLoop::main().performAfterDelay(0.01,
        [weak, trim] {
            if (auto self = std::static_pointer_cast<StudioView>(weak.lock()))
                self->viewImageAction2(trim);
        },
        { this, "viewImageAction2", foundation::Value(trim) });
}

void StudioView::viewImageAction2(bool trim)
{
    bool made = false;
    // The viewer is made on first use and then reused; made records which case this is, for the
    // frame below.
    if (!m_viewerView) {
        auto* screens = kit::applicationScreens();
        m_viewerView = screens ? screens->makeViewerView() : nullptr;
        made = m_viewerView != nullptr;
    }
    // Checked before anything is taken down, so a missing viewer costs only the spinner.
    auto* viewer = dynamic_cast<kit::ViewerScreen*>(m_viewerView.get());
    if (!viewer) {
        // No viewer to go to: the gallery stays as it is.
        xs().stopSpinner();
        return;
    }
    removeAllViews();
    // Leaving the superview may drop the last strong reference, and members are still used below.
    auto keep = shared_from_this();
    removeFromSuperview();
    if (auto* camera = cameraScreen())
        camera->hideSettingsPopover();
    setHidden(true);
    // A reused viewer may still have the frame of an earlier orientation, so it is set again: 320
    // by 480 upright becomes 480 by 320 in landscape.
    if (!made) {
        auto o = ui::DeviceOrientation::current().orientation();
        bool portrait = o == ui::Orientation::Portrait || o == ui::Orientation::PortraitUpsideDown;
        m_viewerView->setFrame(portrait ? Rect { 0, 0, double(W), double(H) } : Rect { 0, 0, double(H), double(W) });
    }
    int o = xs().getOrientation();
    viewer->updateSubviews();
    viewer->fixButtonsInToolbars();
    // Start and end of a rotation are both played for the current orientation, which brings the
    // layout in line without a real turn.
    viewer->rotationWillStart(o);
    viewer->rotationDidEnd(o);
    viewer->prepareToShow(trim);
    // Uses the remembered key and not the selection, because a rotation during the delay may have
    // cleared the selection.
    viewer->setVisibleImageWithPk(m_lastSelectedThumbnailPk);
    viewer->updateSubviews();
    viewer->hideInfoPopoverAnimationDidStop();
    viewer->hideActionsPopoverAnimationDidStop();
    m_viewerView->setHidden(false);
    viewer->showToolbars();
    if (auto* root = rootView())
        root->addSubview(m_viewerView);
    xs().stopSpinner();
}

// Makes the editor once and keeps it. The member can still be null afterwards, so the caller has
// to test it.
void StudioView::createEditorView()
{
    if (m_editorView)
        return;
    if (auto* screens = kit::applicationScreens())
        m_editorView = screens->makeEditorView();
}

void StudioView::editImageAction()
{
    if (!m_buttonsEnabled)
        return;
    // Only a chosen, ready photograph opens the editor.
    if (!ready(m_selectedDbImage) || m_selectedDbImage->imgVideoDuration() > kVideoThreshold)
        return;
    createEditorView();
    auto* editor = dynamic_cast<kit::EditorScreen*>(m_editorView.get());
    if (!editor)
        return;
    // An own reference, so the shot stays alive for the editor whatever happens to the selection
    // on the way out.
    auto image = m_selectedDbImage;
    removeAllViews();
    auto keep = shared_from_this();
    removeFromSuperview();
    if (auto* camera = cameraScreen())
        camera->hideSettingsPopover();
    setHidden(true);
    editor->setOpenedFromViewer(false);
    // Removes the stored preview before editing, so one made from the unedited shot is not left
    // over. A shot without a name has nothing to look up and is skipped.
    if (auto name = image->imgName())
        xs().deleteMediumPreview(*name);
    // The editor receives its shot and lays itself out while still hidden; afterShowing() comes
    // last, once the view has been attached.
    editor->prepareToShow(image);
    editor->updateSubviews();
    m_editorView->setHidden(false);
    if (auto* root = rootView())
        root->addSubview(m_editorView);
    editor->afterShowing();
}

} // namespace gallery
