// The camera screen's construction in two stages, the crash prompt, the toolbar height, the two
// hints, the thumbnail and its spinner.
#include "camera/screen/CamInterfaceView.h"

#include "camera/engine/CamViewController.h"
#include "core/FeedbackInterface.h"
#include "core/X.h"
#include "kit/ExpandyButton.h"
#include "kit/MoxaSound.h"
#include "kit/UIVideoSwitch.h"
#include "platform/foundation/LocalizedStrings.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/graphics/Image.h"
#include "platform/ui/ActivityIndicatorView.h"
#include "platform/ui/Button.h"
#include "platform/ui/Device.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/Slider.h"
#include "platform/ui/TableViewCell.h"
#include "platform/ui/ViewAnimation.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"
#include <cmath>

namespace camera::screen {

// The object is adopted before init runs because init schedules work through weak_from_this.
// Without an owner that pointer would be empty and the delayed second stage would be dropped
// without a sign. Construction therefore has a fixed order: constructor, adopt, init, then
// registration with X, and half a second later delayedInit. New screens have to come from here,
// not from the constructor.
std::shared_ptr<CamInterfaceView> CamInterfaceView::create()
{
    auto screen = adopt(new CamInterfaceView());
    screen->init();
    // The record insert reads the live adjustments through X.
    core::X::shared()->setCameraAdjustments(std::static_pointer_cast<core::CameraAdjustmentsInterface>(screen));
    return screen;
}

// Nothing is built here, since the children and the delayed calls need an owned object. The frame
// passed to the base is empty until init sets the device size.
CamInterfaceView::CamInterfaceView()
    : ui::View({})
{
}

// The battery observer added in delayedInit captures a plain this, so it has to be gone before the
// object is. The calls made through after need no such step, because they hold weak pointers.
CamInterfaceView::~CamInterfaceView() { foundation::NotificationCenter::defaultCenter().removeObserver(this); }

namespace {

using namespace ui::Autoresizing;

// The reference is taken without a null check, so X has to exist before any method here runs.
core::X& theX() { return *core::X::shared(); }

std::string localized(std::string_view text) { return foundation::localizedString(text); }

// A null parent is allowed and gives a view that belongs to no hierarchy. The grid and the moving
// horizon are in that state when there is no window. Views added later to the same parent lie
// above earlier ones, so the order of calls in init is also the stacking order.
std::shared_ptr<ui::ImageView> makeImageView(geometry::Rect frame, ui::ImageRef image, unsigned mask, ui::View* parent)
{
    auto view = ui::ImageView::create(frame);
    view->setImage(std::move(image));
    view->setAutoresizingMask(mask);
    if (parent)
        parent->addSubview(view);
    return view;
}

// The two hint strips share their look; only the colour, the label's size and alignment differ.
std::shared_ptr<ui::Label> makeHintStrip(std::shared_ptr<ui::View>& strip, geometry::Rect frame, graphics::Color colour,
    double fontSize, ui::View* parent)
{
    // The strip goes back through the reference parameter and the label through the return value,
    // so one call fills both members. The label is a child of the strip, so hiding or fading the
    // strip takes the text along.
    strip = ui::View::create(frame);
    strip->setBackgroundColor(colour);
    strip->setOpaque(false);
    strip->setHidden(true);
    strip->setAutoresizingMask(FlexibleWidth | FlexibleTopMargin);
    if (parent)
        parent->addSubview(strip);
    // Ten points stay free on either side: a strip 320 wide gets a label of 300.
    auto label = ui::Label::create({ 10, 0, frame.size.width - 20, 40 });
    label->setFont("TrebuchetMS-Bold", fontSize);
    label->setTextColor(graphics::Color::white());
    label->setShadowColor(graphics::Color::black());
    label->setShadowOffset({ 0, 1 });
    label->setBackgroundColor(graphics::Color::clear());
    // A long folder name is first shrunk to fit, down to size 8 at the smallest.
    label->setAdjustsFontSizeToFitWidth(true);
    label->setMinimumFontSize(8);
    label->setAlpha(0.8);
    strip->addSubview(label);
    return label;
}

} // namespace

void CamInterfaceView::init()
{
    auto& x = theX();
    double const W = x.deviceW(), H = x.deviceH();

    // 1. Fields.
    m_lastLevelTriggerTime = foundation::currentTime();
    updateLastShootTime();
    // This must be read before the toolbar height and the parent view are worked out below, since
    // both depend on it.
    m_rotateInterface = x.getSetting("rotateInterface").boolValue();
    m_calibrationOffset = x.getSetting("calibrationOffset").floatValue();
    m_calibrationOffsetHorizontalLeft = x.getSetting("calibrationOffsetHorizontalLeft").floatValue();
    m_calibrationOffsetHorizontalRight = x.getSetting("calibrationOffsetHorizontalRight").floatValue();

    // 2. Frame.
    setFrame({ 0, 0, W, H });
    setAutoresizingMask(FlexibleWidth | FlexibleHeight);
    setBackgroundColor(graphics::Color::clear());
    setOpaque(false);

    // B is the space kept free at the bottom, 54 or 142 points. The grid, the big button, the
    // horizon and the hints are all placed against it, while the toolbar images themselves stay 54
    // high.
    double const B = getBottomToolbarHeight();
    ui::Window* window = appWindow();

    // 3. The grid lies in the window, above the preview.
    m_gridImageView = makeImageView({ 0, 0, W, H - B }, ui::ImageRef::named("CamGrid.png"), None, window);

    // 4. The parent of most controls.
    if (m_rotateInterface || !window) {
        // This branch also serves when there is no window, so the parent chosen here is not null
        // in either case.
        m_viewToAddSubview = this;
    } else {
        // The controls now hang directly in the window beside the root controller's view, which is
        // hidden so that the two do not show together.
        if (auto* root = x.getRootViewController())
            root->view()->setHidden(true);
        m_viewToAddSubview = window;
    }
    // The same parent is used again by delayedInit, so controls from both stages share one
    // coordinate system and one stacking order.
    ui::View* P = m_viewToAddSubview;

    // 5. The first table.
    m_toolbarBg = makeImageView({ (W - H) / 2, H - 54, H, 54 },
        ui::ImageRef::named(x.isIphone5() ? "CamBottomToolbarBg-568h.png" : "CamBottomToolbarBg.png"),
        FlexibleLeftMargin | FlexibleRightMargin | FlexibleTopMargin, P);
    // The strip made just before is as long as the screen is high and centred: at 320 by 480 it
    // starts at x -80 and still spans the width when the screen is turned. This end piece stays at
    // the left edge instead.
    m_toolbarBgLeft = makeImageView({ 0, H - 54, 55, 54 }, ui::ImageRef::named("CamBottomToolbarBgLeft.png"),
        FlexibleRightMargin | FlexibleTopMargin, P);

    // The transparent holder keeps the modes button at a fixed distance from the centre. At a
    // width of 320 the holder starts at 71 and the button at 71 + 134 = 205, just right of the
    // shutter button, which covers 118 to 202.
    m_cameraModesHelperView = ui::View::create({ W / 2 - 89, H - 54, 178, 54 });
    m_cameraModesHelperView->setBackgroundColor(graphics::Color::clear());
    m_cameraModesHelperView->setOpaque(false);
    m_cameraModesHelperView->setAutoresizingMask(FlexibleLeftMargin | FlexibleRightMargin | FlexibleTopMargin);
    P->addSubview(m_cameraModesHelperView);
    m_cameraModesButton = x.createButton("CamButtonModes.png", "CamButtonModesPressed.png", std::nullopt, this,
        { "changeModeAction", [this](ui::Control&, ui::Event const*) { changeModeAction(); } }, std::nullopt, 1,
        { 134, 0, 47, 54 }, m_cameraModesHelperView.get());
    m_cameraModesButton->setAutoresizingMask(FlexibleLeftMargin | FlexibleRightMargin | FlexibleTopMargin);

    m_takePictureButton = x.createButton("CamButtonTakePicture.png", "CamButtonTakePicturePressed.png", std::nullopt, this,
        { "takePictureAction", [this](ui::Control&, ui::Event const*) { takePictureAction(); } },
        core::X::ButtonAction { "takePictureActionDown", [this](ui::Control&, ui::Event const*) { takePictureActionDown(); } }, 1,
        { (W - 84) / 2, H - 54, 84, 54 }, P);
    m_takePictureButton->setBackgroundImage(ui::ImageRef::named("CamButtonTakePictureDisabled.png"), ui::ControlState::Disabled);
    // With both automatic adjustments off, the pressed and disabled looks come from the images
    // given above and not from dimming the normal one.
    m_takePictureButton->setAdjustsImageWhenHighlighted(false);
    m_takePictureButton->setAdjustsImageWhenDisabled(false);
    m_takePictureButton->setAutoresizingMask(FlexibleLeftMargin | FlexibleRightMargin | FlexibleTopMargin);

    // The screen always starts in plain photo mode with the flash off.
    resetCameraModes();
    updateTakePictureActions();
    updateTakePictureImages();

    m_thumbnailImageView = makeImageView({ 17, H - 44, 34, 34 }, ui::ImageRef::named("Spacer.png"),
        m_rotateInterface ? FlexibleRightMargin | FlexibleTopMargin : None, P);
    m_thumbnailImageView->setAlpha(0.99);
    // The image view has to exist by now, because updateThumbnail returns at once without it. When
    // no photo is recorded the transparent placeholder stays.
    updateThumbnail();

    // The panel has the thumbnail's own frame and so covers it exactly. Its hidden flag is also
    // the record of whether the spinner runs: startThumbnailSpinner tests it.
    m_thumbnailSpinnerBgView = ui::View::create({ 17, H - 44, 34, 34 });
    m_thumbnailSpinnerBgView->setBackgroundColor(graphics::Color::white(1.0 / 3));
    m_thumbnailSpinnerBgView->setAlpha(0.95);
    m_thumbnailSpinnerBgView->setHidden(true);
    m_thumbnailSpinnerBgView->setAutoresizingMask(FlexibleRightMargin | FlexibleTopMargin);
    P->addSubview(m_thumbnailSpinnerBgView);
    m_thumbnailSpinner = ui::ActivityIndicatorView::create(ui::ActivityIndicatorStyle::White);
    m_thumbnailSpinner->setFrame({ 6, 2, 22, 22 });
    m_thumbnailSpinnerBgView->addSubview(m_thumbnailSpinner);
    makeImageView({ 2, 27, 30, 6 }, ui::ImageRef::named("CamProgressBg.png").stretchable(5, 0), None,
        m_thumbnailSpinnerBgView.get());
    // The bar starts with no width and setProgress widens it to 28 at most. The track covers x 2
    // to 32 and the full bar 3 to 31, which leaves one point of track at each end.
    m_progressImageView = makeImageView({ 3, 27, 0, 6 }, ui::ImageRef::named("CamProgress.png").stretchable(3, 0), None,
        m_thumbnailSpinnerBgView.get());

    // A transparent button over the thumbnail gives a larger target, 51 by 54 instead of 34 by 34.
    // It is added after the thumbnail and the spinner panel so that it lies on top and gets the
    // touches.
    m_thumbnailButton = x.createButton("Spacer.png", std::nullopt, std::nullopt, this,
        { "openStudioAction", [this](ui::Control&, ui::Event const*) { openStudioAction(); } }, std::nullopt, 1,
        { 0, H - 54, 51, 54 }, P);
    m_thumbnailButton->setAutoresizingMask(FlexibleRightMargin | FlexibleTopMargin);

    // On older devices this member stays null, so code that uses it has to check first, as
    // hideControlsForManualHDR does.
    if (x.is3gsOrLater()) {
        m_showExpandy = kit::ExpandyButton::create({ 15, 8 }, std::nullopt, ui::ImageRef::named("Spacer.png"), {}, 2, 30, 0, 0);
        wire(*m_showExpandy, "showExpandiesAction", &CamInterfaceView::showExpandiesAction, ui::ControlEvent::TouchUpInside);
        P->addSubview(m_showExpandy);
    }

    m_flashExpandy = kit::ExpandyButton::create({ 70, 8 }, std::nullopt, ui::ImageRef::named("CamFlashMode.png"),
        { localized("Off"), localized("On"), localized("Auto"), localized("Light") }, 2, 42, 24, 6);
    // Choosing a value, opening the list and closing it arrive as three separate events, each with
    // its own handler.
    wire(*m_flashExpandy, "flashChangeAction", &CamInterfaceView::flashChangeAction, ui::ControlEvent::ValueChanged);
    wire(*m_flashExpandy, "flashShowAction", &CamInterfaceView::flashShowAction, ui::ControlEvent::EditingDidBegin);
    wire(*m_flashExpandy, "flashHideAction", &CamInterfaceView::flashHideAction, ui::ControlEvent::EditingDidEnd);
    m_flashExpandy->setHidden(true);
    m_flashExpandy->setAutoresizingMask(FlexibleRightMargin);
    P->addSubview(m_flashExpandy);

    m_cameraToggleExpandy = kit::ExpandyButton::create({ 236, 8 }, std::nullopt, ui::ImageRef::named("CamFrontBack.png"), {}, 0,
        0, 66, 1);
    // The list of choices is empty, so there is no value to pick and the button answers a plain
    // tap. The white balance button below works in the same way.
    wire(*m_cameraToggleExpandy, "frontBackChangeAction", &CamInterfaceView::frontBackChangeAction,
        ui::ControlEvent::TouchUpInside);
    m_cameraToggleExpandy->setHidden(true);
    m_cameraToggleExpandy->setAutoresizingMask(FlexibleLeftMargin | FlexibleBottomMargin);
    P->addSubview(m_cameraToggleExpandy);

    m_whiteBalanceExpandy = kit::ExpandyButton::create({ 153, 8 }, std::nullopt, ui::ImageRef::named("CamWBAuto.png"), {}, 0, 0,
        66, 1);
    wire(*m_whiteBalanceExpandy, "whiteBalanceChangeAction", &CamInterfaceView::whiteBalanceChangeAction,
        ui::ControlEvent::TouchUpInside);
    m_whiteBalanceExpandy->setHidden(true);
    m_whiteBalanceExpandy->setAutoresizingMask(FlexibleLeftMargin | FlexibleRightMargin | FlexibleBottomMargin);
    P->addSubview(m_whiteBalanceExpandy);

    // The parent is the screen itself and not P, so this image follows the screen's own size
    // through its mask. The caps of 7 keep the image's edges unstretched.
    m_bigButtonImageView = makeImageView({ 0, 0, W, H - B }, ui::ImageRef::named("CamBigButton.png").stretchable(7, 7),
        FlexibleWidth | FlexibleHeight, this);
    m_bigButtonImageView->setHidden(true);

    unsigned const zoomMask = FlexibleLeftMargin | FlexibleTopMargin | FlexibleHeight | FlexibleBottomMargin;
    m_zoomSliderBgImageView = makeImageView({ W - 31, std::trunc((H - 294) / 2), 24, 284 },
        ui::ImageRef::named("CamZoomSliderBg.png").stretchable(0, 40), zoomMask, P);
    m_zoomSliderBgImageView->setHidden(true);
    // The frame is that of the slider lying flat; the rotation about its centre then makes it 40
    // wide and 224 high. The centre is (W - 19, H / 2 - 5), which is also the background's: at a
    // height of 480 both are at y 235, with the background from 93 to 377 and the slider from 123
    // to 347. Moving one means moving the other.
    m_zoomSlider = ui::Slider::create({ W - 131, H / 2 - 25, 224, 40 });
    // A quarter turn anticlockwise puts the maximum at the top. The frame must be set before this,
    // since a view's frame is not meaningful once it has a rotation.
    m_zoomSlider->setTransform(geometry::AffineTransform::makeRotation(-M_PI / 2));
    m_zoomSlider->setMinimumValue(1);
    m_zoomSlider->setMaximumValue(5);
    m_zoomSlider->setValue(1);
    m_zoomSlider->setContinuous(true);
    m_zoomSlider->setBackgroundColor(graphics::Color::clear());
    m_zoomSlider->setThumbImage(ui::ImageRef::named("CamZoomSliderThumb.png"), ui::ControlState::Normal);
    m_zoomSlider->setThumbImage(ui::ImageRef::named("CamZoomSliderThumb.png"), ui::ControlState::Highlighted);
    // The track images are transparent because the visible track is the separate background image.
    m_zoomSlider->setMinimumTrackImage(ui::ImageRef::named("Spacer.png"), ui::ControlState::Normal);
    m_zoomSlider->setMaximumTrackImage(ui::ImageRef::named("Spacer.png"), ui::ControlState::Normal);
    // One gesture arrives as a press, any number of drags and a release. The outside variants keep
    // zooming, and still deliver the release, when the finger slides off the narrow slider.
    wire(*m_zoomSlider, "zoomAction", &CamInterfaceView::zoomAction,
        ui::ControlEvent::TouchDragInside | ui::ControlEvent::TouchDragOutside);
    wire(*m_zoomSlider, "zoomActionDown", &CamInterfaceView::zoomActionDown, ui::ControlEvent::TouchDown);
    wire(*m_zoomSlider, "zoomActionUp", &CamInterfaceView::zoomActionUp,
        ui::ControlEvent::TouchUpInside | ui::ControlEvent::TouchUpOutside);
    m_zoomSlider->setHidden(true);
    m_zoomSlider->setAutoresizingMask(zoomMask);
    P->addSubview(m_zoomSlider);

    unsigned const zoomButtonMask = FlexibleLeftMargin | FlexibleTopMargin | FlexibleBottomMargin;
    // The plus and minus buttons are transparent areas over the two ends of the slider background.
    // At a height of 480 the plus covers y 88 to 128 and the minus 342 to 382, so each reaches
    // five points past the background. Added after the slider, they win the few points where they
    // overlap it.
    m_zoomPlusButton = x.createButton("Spacer.png", std::nullopt, std::nullopt, this,
        { "zoomPlusActionUp", [this](ui::Control&, ui::Event const*) { zoomPlusActionUp(); } },
        core::X::ButtonAction { "zoomPlusActionDown:event:",
            [this](ui::Control& sender, ui::Event const* event) { zoomPlusActionDown(sender, event); } },
        1, { W - 40, std::trunc((H - 294) / 2) - 5, 40, 40 }, P);
    m_zoomPlusButton->addTarget(
        this,
        "zoomPlusActionDrag:event:", [this](ui::Control& sender, ui::Event const* event) { zoomPlusActionDrag(sender, event); },
        ui::ControlEvent::TouchDragInside | ui::ControlEvent::TouchDragOutside);
    m_zoomPlusButton->setAutoresizingMask(zoomButtonMask);
    m_zoomMinusButton = x.createButton("Spacer.png", std::nullopt, std::nullopt, this,
        { "zoomMinusActionUp", [this](ui::Control&, ui::Event const*) { zoomMinusActionUp(); } },
        core::X::ButtonAction { "zoomMinusActionDown:event:",
            [this](ui::Control& sender, ui::Event const* event) { zoomMinusActionDown(sender, event); } },
        1, { W - 40, std::trunc((H - 294) / 2) + 249, 40, 40 }, P);
    // The minus button shares the plus button's drag handler, so a change to zoomPlusActionDrag
    // affects both.
    m_zoomMinusButton->addTarget(
        this,
        "zoomPlusActionDrag:event:", [this](ui::Control& sender, ui::Event const* event) { zoomPlusActionDrag(sender, event); },
        ui::ControlEvent::TouchDragInside | ui::ControlEvent::TouchDragOutside);
    m_zoomMinusButton->setAutoresizingMask(zoomButtonMask);

    // With all four margins flexible the horizon stays in the middle of the area above the
    // toolbar. At 320 by 480 with B at 54 its frame starts at x 45, y 207.
    unsigned const horizonMask = FlexibleLeftMargin | FlexibleRightMargin | FlexibleTopMargin | FlexibleBottomMargin;
    geometry::Rect const horizonFrame { std::trunc((W - 230) / 2), std::trunc((H - 11 - B) / 2), 230, 11 };
    // The two horizon images start on the same frame but can have different parents: this one goes
    // into the window, its background into P.
    m_horizonImageView = makeImageView(horizonFrame, ui::ImageRef::named("CamHorizon.png"), horizonMask, window);
    m_horizonBgImageView = makeImageView(horizonFrame, ui::ImageRef::named("CamHorizonBg.png"), horizonMask, P);

    m_folderInfoLabel = makeHintStrip(m_folderInfoView, { 0, H - 40 - B, W, 40 }, graphics::Color::rgb(0.12, 0.12, 0.2, 0.7), 12,
        P);
    // This strip takes the same 40 points above the toolbar as the folder hint, which is why
    // showZoomSpeedInfo brings it to the front before fading it in.
    m_zoomSpeedInfoLabel = makeHintStrip(m_zoomSpeedInfoView, { 0, H - 40 - B, W, 40 },
        graphics::Color::rgb(0.12, 0.2, 0.12, 0.7), 10, P);
    m_zoomSpeedInfoLabel->setTextAlignment(graphics::TextAlignment::Center);
    m_zoomSpeedInfoLabel->setText(localized("Slide your finger left/right to adjust the zoom speed"));
    m_zoomSpeedInfoLabel->setAutoresizingMask(FlexibleWidth);

    // 7. Layout, then the settings button (shown by the second stage).
    rotationDidEnd(x.getOrientation());
    createSettingsButton();
    if (m_settingsButton)
        m_settingsButton->setHidden(true);

    // 8. The second stage and the folder hint.
    after(0.5, "delayedInit", &CamInterfaceView::delayedInit);
    // Half a second behind the second stage, so the hint is placed after that stage's layout.
    after(1.0, "showFolderInfo", &CamInterfaceView::showFolderInfo);
}

// The window is borrowed, not owned, and is null when there is no screen directory; callers have
// to check.
ui::Window* CamInterfaceView::appWindow() const
{
    auto* directory = kit::screenDirectory();
    return directory ? directory->window() : nullptr;
}

// Runs a method on the main run loop after a delay in seconds. If the screen has gone by then, the
// weak pointer cannot be locked and the call is dropped. The selector text only labels the
// request; the member pointer decides what runs, so the two have to be kept in step by hand.
void CamInterfaceView::after(double delay, std::string selector, void (CamInterfaceView::*call)())
{
    std::weak_ptr<ui::View> weak = weak_from_this();
    foundation::RunLoop::main().performAfterDelay(delay,
        [weak, call] {
            if (auto self = weak.lock())
                (static_cast<CamInterfaceView*>(self.get())->*call)();
        },
        { this, std::move(selector), std::nullopt });
}

void CamInterfaceView::becomeAccelerometerDelegate()
{
    // This pointer shares the screen's ownership count but points at its delegate base, so no
    // second owner of the same object is created. It needs a screen that create has already
    // adopted.
    std::shared_ptr<ui::AccelerometerDelegate> self(shared_from_this(), static_cast<ui::AccelerometerDelegate*>(this));
    ui::Accelerometer::shared().setDelegate(self);
}

// The handler captures a plain this, unlike after, so a wired control must not send events once
// the screen is gone. As there, the selector is a label and the member pointer is what gets
// called.
void CamInterfaceView::wire(ui::Control& control, std::string selector, void (CamInterfaceView::*call)(), unsigned events)
{
    control.addTarget(
        this, std::move(selector), [this, call](ui::Control&, ui::Event const*) { (this->*call)(); }, events);
}

// The controller is kept as a plain pointer and may be null, so its users test it before each use.
void CamInterfaceView::setCamViewController(camera::engine::CamViewController* controller) { m_camViewController = controller; }

// The second stage builds what the first picture of the screen can do without. It relies on init
// having chosen the parent view and created the settings button, and it runs once, from the timer
// init starts.
void CamInterfaceView::delayedInit()
{
    auto& x = theX();
    double const W = x.deviceW();
    ui::View* P = m_viewToAddSubview;

    // 1. Battery level changes.
    ui::Device::current().setBatteryMonitoringEnabled(true);
    // Level changes are announced only while monitoring is on, so it is switched on first.
    foundation::NotificationCenter::defaultCenter().addObserver(this, ui::kDeviceBatteryLevelDidChangeNotification,
        &ui::Device::current(), [this](foundation::Notification const&) { batteryChanged(); });

    // 2. Sounds; eight shutter sounds, played in turn so that quick shots overlap.
    x.loadSounds();
    for (auto& sound : m_shutterSound)
        sound = x.loadSound("Shutter.aif");

    // 3. The second table.
    m_videoTimeBgImageView = makeImageView({ W - 96, 10, 92, 54 }, ui::ImageRef::named("CamVideoTime.png"),
        FlexibleLeftMargin | FlexibleBottomMargin, P);
    m_videoTimeBgImageView->setHidden(true);
    // Each label becomes a child of the time box, so the box must exist before this is called, and
    // hiding the box hides all three texts.
    auto videoLabel = [this](geometry::Rect frame, double size, double alpha, std::string text) {
        auto label = ui::Label::create(frame);
        label->setFont("TrebuchetMS-Bold", size);
        label->setTextColor(graphics::Color::white());
        label->setAlpha(alpha);
        label->setBackgroundColor(graphics::Color::clear());
        label->setTextAlignment(graphics::TextAlignment::Center);
        label->setText(std::move(text));
        m_videoTimeBgImageView->addSubview(label);
        return label;
    };
    m_videoTimeLabel = videoLabel({ 0, 0, 92, 29 }, 18, 1, "00:00:00");
    m_videoBatteryLabel = videoLabel({ 7, 30, 30, 25 }, 12, 0.66, "");
    m_videoDiskLabel = videoLabel({ 54, 30, 30, 25 }, 12, 0.66, "");

    // ACCEPT and CANCEL start hidden in the same centred place, x 115 at a width of 320.
    auto titled = [&](std::string const& title, std::string selector, void (CamInterfaceView::*action)()) {
        auto button = kit::ExpandyButton::create({ std::trunc((W - 90) / 2), 8 }, localized(title), ui::ImageRef {}, {}, 0, 0, 90,
            1);
        auto frame = button->getFixedTitleLabelFrame();
        // Only the left edge of the title changes; the size the button worked out for it stays.
        frame.origin.x = 0;
        button->setFixedTitleLabelFrame(frame);
        if (auto const& label = button->titleLabel()) {
            label->setFont("TrebuchetMS-Bold", 16);
            label->setTextAlignment(graphics::TextAlignment::Center);
        }
        wire(*button, std::move(selector), action, ui::ControlEvent::TouchUpInside);
        button->setHidden(true);
        button->setAutoresizingMask(FlexibleLeftMargin | FlexibleRightMargin | FlexibleBottomMargin);
        P->addSubview(button);
        return button;
    };
    m_acceptExpandy = titled("ACCEPT", "hdrAcceptAction", &CamInterfaceView::hdrAcceptAction);
    m_cancelExpandy = titled("CANCEL", "cancelAction", &CamInterfaceView::cancelAction);

    // 4. The families' own controls.
    createStabilizer();
    createAdjustExpandies();
    createCamModesPopover();
    createTimer();

    // 5. The review strip, on the screen's current size.
    double const w = frame().size.width, h = frame().size.height;
    // The strip is 54 high and ends 66 points above the bottom. At a height of 480 it covers y 360
    // to 414, which leaves 12 points above a toolbar of 54.
    m_bottomSliderView = ui::View::create({ 0, h - 120, w, 54 });
    m_bottomSliderView->setBackgroundColor(graphics::Color::clear());
    m_bottomSliderView->setOpaque(false);
    m_bottomSliderView->setHidden(true);
    m_bottomSliderView->setAutoresizingMask(FlexibleLeftMargin | FlexibleRightMargin | FlexibleTopMargin);
    P->addSubview(m_bottomSliderView);
    m_bottomSliderBgImageView = makeImageView({ (w - 284) / 2, 15, 284, 24 },
        ui::ImageRef::named("EdiSliderBg.png").stretchable(40, 0), None, m_bottomSliderView.get());
    m_bottomSlider = ui::Slider::create({ (w - 224) / 2, 15, 224, 24 });
    // The range is symmetric, so the starting value 0 puts the thumb in the middle.
    m_bottomSlider->setMinimumValue(-1);
    m_bottomSlider->setMaximumValue(1);
    m_bottomSlider->setValue(0);
    m_bottomSlider->setContinuous(true);
    m_bottomSlider->setBackgroundColor(graphics::Color::clear());
    m_bottomSlider->setThumbImage(ui::ImageRef::named("EdiSliderThumb.png"), ui::ControlState::Normal);
    m_bottomSlider->setThumbImage(ui::ImageRef::named("EdiSliderThumb.png"), ui::ControlState::Highlighted);
    m_bottomSlider->setMinimumTrackImage(ui::ImageRef::named("Spacer.png"), ui::ControlState::Normal);
    m_bottomSlider->setMaximumTrackImage(ui::ImageRef::named("Spacer.png"), ui::ControlState::Normal);
    wire(*m_bottomSlider, "sliderAction", &CamInterfaceView::sliderAction, ui::ControlEvent::ValueChanged);
    m_bottomSliderView->addSubview(m_bottomSlider);
    // The reset and hide buttons are transparent areas over the ends of the slider background. At
    // a width of 320 they cover x 18 to 64 and 256 to 302, while the slider runs from 48 to 272;
    // they are added after it and so take the touches where they overlap.
    m_bottomSliderReset = x.createButton("Spacer.png", std::nullopt, std::nullopt, this,
        { "sliderResetAction", [this](ui::Control&, ui::Event const*) { sliderResetAction(); } }, std::nullopt, 1,
        { (w - 284) / 2, 0, 46, 49 }, m_bottomSliderView.get());
    m_bottomSliderHide = ui::Button::create(ui::ButtonType::Custom, { (w + 284) / 2 - 46, 0, 46, 49 });
    m_bottomSliderHide->setImage(ui::ImageRef::named("Spacer.png"), ui::ControlState::Normal);
    m_bottomSliderHide->setTag(1);
    m_bottomSliderView->addSubview(m_bottomSliderHide);

    // 6. The settings button, the volume buttons, the layout again.
    if (m_settingsButton)
        m_settingsButton->setHidden(false);
    startVolumeObserver();
    // The layout run in init came before the controls of this stage existed, so it is repeated now
    // that they do.
    rotationDidEnd(x.getOrientation());
    // Set only after the controls are built and laid out, so code that tests it can count on them.
    m_delayedInitDone = true;

    // 7. The crash prompt: the last run ended while shots were processed or a photo was saved.
    if (x.getSetting("crashed").boolValue()) {
        // The form is opened before the alert because the alert's text refers to it. If the
        // feedback object is of another type, only the alert appears.
        if (auto* form = dynamic_cast<kit::FeedbackForm*>(x.feedback().get()))
            form->showFeedbackPopover(true);
        ui::AlertView::create("",
            localized("Quillo quit unexpectedly. Make sure you have the most recent version of iOS and Quillo installed. If "
                      "the problem persists, close all background apps and reboot your device. Please send us feedback using "
                      "the form below to help us fix any bugs."),
            localized("OK"))
            ->show();
    }
    // The mark is cleared with a delay and not at once: if the app ends again within these five
    // seconds, the setting is still true and the next start prompts again.
    after(5.0, "resetCrash", &CamInterfaceView::resetCrash);

    // 8. Both boxes back to the preview's centre.
    resetExposePoint();
    resetFocusPoint();
    if (m_camViewController) {
        m_camViewController->resetExpose();
        m_camViewController->resetFocus();
    }
}

double CamInterfaceView::getBottomToolbarHeight() const { return getBottomToolbarHeightForOrientation(theX().getOrientation()); }

// The current orientation decides, not the argument: callers pass what they were told, which
// may be the orientation being left.
double CamInterfaceView::getBottomToolbarHeightForOrientation(int) const
{
    auto& x = theX();
    // Values 1 and 2 are the upright orientations. A rotating interface that is turned gets 54 on
    // every device; a fixed one keeps 142 on the tall device even when the device is held
    // sideways.
    int const orientation = x.getOrientation();
    if (m_rotateInterface && orientation != 1 && orientation != 2)
        return 54;
    return x.isIphone5() ? 142 : 54;
}

void CamInterfaceView::resetCrash() { theX().setSetting(false, "crashed"); }

// Starts a chain in which each step schedules the next: one second to fade in, three seconds of
// rest, one second to fade out, then hidden. The strip is unhidden at alpha 0 so that the fade has
// something to start from.
void CamInterfaceView::showFolderInfo()
{
    if (!m_folderInfoView)
        return;
    auto& x = theX();
    m_folderInfoView->setHidden(false);
    m_folderInfoView->setAlpha(0);
    std::string name = x.getSetting("currentCamFolderName").stringValue();
    // A setting that is missing, not text or empty stands for the main folder.
    if (!x.getSetting("currentCamFolderName").isString() || name.empty())
        name = localized("Main folder");
    if (x.isIphone5()) {
        double const W = x.deviceW(), H = x.deviceH(), B = getBottomToolbarHeight();
        int const orientation = x.getOrientation();
        // The device size is that of the upright screen, so the sides are swapped when it is
        // turned. At 320 by 568 with a toolbar of 54, the turned strip is 568 wide and lies at y
        // 320 - 40 - 54 = 226.
        m_folderInfoView->setFrame(orientation == 1 || orientation == 2 ? geometry::Rect { 0, H - 40 - B, W, 40 }
                                                                        : geometry::Rect { 0, W - 40 - B, H, 40 });
    }
    m_folderInfoLabel->setText(localized("current folder:") + " " + name);
    // The completion comes a second later, when the screen may be gone, so it holds a weak
    // pointer; the chain then simply stops.
    std::weak_ptr<ui::View> weak = weak_from_this();
    ui::ViewAnimation::animateWithDuration(
        1.0, 0, ui::AnimationCurve::EaseInOut, [this] { m_folderInfoView->setAlpha(1); },
        [weak](bool) {
            if (auto self = weak.lock())
                static_cast<CamInterfaceView*>(self.get())->showFolderInfo2();
        });
}

void CamInterfaceView::showFolderInfo2() { after(3.0, "hideFolderInfo", &CamInterfaceView::hideFolderInfo); }

void CamInterfaceView::hideFolderInfo()
{
    if (!m_folderInfoView)
        return;
    std::weak_ptr<ui::View> weak = weak_from_this();
    ui::ViewAnimation::animateWithDuration(
        1.0, 0, ui::AnimationCurve::EaseInOut, [this] { m_folderInfoView->setAlpha(0); },
        [weak](bool) {
            if (auto self = weak.lock())
                static_cast<CamInterfaceView*>(self.get())->hideFolderInfo2();
        });
}

void CamInterfaceView::hideFolderInfo2()
{
    if (!m_folderInfoView)
        return;
    // Hidden first and then made opaque again, so the strip does not flash up between the two
    // calls.
    m_folderInfoView->setHidden(true);
    m_folderInfoView->setAlpha(1);
}

// Unlike the folder hint, this one has no timer: it stays until hideZoomSpeedInfo is called.
void CamInterfaceView::showZoomSpeedInfo()
{
    if (!m_zoomSpeedInfoView)
        return;
    if (auto* parent = m_zoomSpeedInfoView->superview())
        parent->bringSubviewToFront(m_zoomSpeedInfoView.get());
    m_zoomSpeedInfoView->setHidden(false);
    m_zoomSpeedInfoView->setAlpha(0);
    std::weak_ptr<ui::View> weak = weak_from_this();
    ui::ViewAnimation::animateWithDuration(
        0.2, [this] { m_zoomSpeedInfoView->setAlpha(1); },
        [weak](bool) {
            if (auto self = weak.lock())
                static_cast<CamInterfaceView*>(self.get())->showZoomSpeedInfo2();
        });
}

void CamInterfaceView::hideZoomSpeedInfo()
{
    if (!m_zoomSpeedInfoView)
        return;
    std::weak_ptr<ui::View> weak = weak_from_this();
    ui::ViewAnimation::animateWithDuration(
        0.2, [this] { m_zoomSpeedInfoView->setAlpha(0); },
        [weak](bool) {
            if (auto self = weak.lock())
                static_cast<CamInterfaceView*>(self.get())->hideZoomSpeedInfo2();
        });
}

// Deliberately a dead end of the chain: the hint stays up after its fade.
void CamInterfaceView::showZoomSpeedInfo2() { }

void CamInterfaceView::hideZoomSpeedInfo2()
{
    if (!m_zoomSpeedInfoView)
        return;
    m_zoomSpeedInfoView->setHidden(true);
    m_zoomSpeedInfoView->setAlpha(1);
}

// Shows the square of the last photo. With no name recorded the picture already there is left
// alone; with a name that gives no image even after a second attempt, the default thumbnail is
// shown.
void CamInterfaceView::updateThumbnail()
{
    if (!m_thumbnailImageView)
        return;
    auto& x = theX();
    auto name = x.getSetting("lastPhotoFilename");
    if (!name.isString() || name.stringValue().empty())
        return;
    auto image = x.getSmallSquare(name.stringValue());
    if (!image) {
        // The recorded photo may no longer be available, so X determines the last one afresh. The
        // setting has to be read again, because the local copy still holds the old name.
        x.updateLastPhotoFilename();
        name = x.getSetting("lastPhotoFilename");
        if (name.isString() && !name.stringValue().empty())
            image = x.getSmallSquare(name.stringValue());
    }
    m_thumbnailImageView->setImage(image ? ui::ImageRef(image) : ui::ImageRef::named("CamDefaultThumbnail.png"));
}

void CamInterfaceView::startThumbnailSpinner()
{
    // Views may be touched only on the main thread. A call from another thread posts itself there
    // and returns without waiting, so the spinner may not be visible yet when the caller goes on.
    if (!foundation::isMainThread()) {
        std::weak_ptr<ui::View> weak = weak_from_this();
        foundation::performOnMainThread(
            [weak] {
                if (auto self = weak.lock())
                    static_cast<CamInterfaceView*>(self.get())->startThumbnailSpinner();
            },
            foundation::Wait::No);
        return;
    }
    // A start while the spinner already runs changes nothing, so the progress shown is not thrown
    // back to 0.
    if (!m_thumbnailSpinnerBgView || !m_thumbnailSpinnerBgView->isHidden())
        return;
    setProgress(0);
    m_thumbnailSpinnerBgView->setHidden(false);
    m_thumbnailSpinner->startAnimating();
    // The mark stands for work in progress. If the app ends before stopThumbnailSpinner clears it,
    // delayedInit finds it at the next start and shows the crash prompt.
    theX().setSetting(true, "crashed");
}

// Starts are not counted, so one stop ends the spinner however often it was started. Stopping
// twice does no harm, and the mark is cleared even when the views do not exist.
void CamInterfaceView::stopThumbnailSpinner()
{
    if (m_thumbnailSpinnerBgView)
        m_thumbnailSpinnerBgView->setHidden(true);
    if (m_thumbnailSpinner)
        m_thumbnailSpinner->stopAnimating();
    theX().setSetting(false, "crashed");
}

// A value below 0 or not a number would give a bar of negative or undefined width.
void CamInterfaceView::setProgress(double value)
{
    if (!m_progressImageView)
        return;
    double width = 28 * value;
    // The test is written as a negation so that it also catches a value that is not a number, for
    // which each comparison is false. Examples: 0.5 gives 14, 1.7 gives 28 and -0.2 gives 0.
    if (!(value > 0))
        width = 0;
    else if (value > 1)
        width = 28;
    m_progressImageView->setFrame({ 3, 27, width, 6 });
}

void CamInterfaceView::showProcessingAlert()
{
    ui::AlertView::create("", localized("Some images are being processed. Please wait until processing is finished."),
        localized("OK"))
        ->show();
}

} // namespace camera::screen
