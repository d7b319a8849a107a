// The settings popover's container, navigation stack and lists: sections, headers, heights, the
// cells built from the row sets, touches on rows and choosing in a list.
#include "camera/screen/CamInterfaceView.h"
#include "camera/screen/SettingsPopoverState.h"
#include "core/FeedbackInterface.h"
#include "core/X.h"
#include "kit/PFTintedButton.h"
#include "kit/ScreenInterfaces.h"
#include "kit/SegmentTint.h"
#include "kit/SettingsGallery.h"
#include "platform/foundation/AppPaths.h"
#include "platform/foundation/LocalizedStrings.h"
#include "platform/foundation/Log.h"
#include "platform/ui/Device.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/SegmentedControl.h"
#include "platform/ui/Switch.h"
#include "platform/ui/TableViewController.h"
#include "platform/ui/WebView.h"
#include "platform/ui/Window.h"

namespace camera::screen {

namespace {

core::X& theX() { return *core::X::shared(); }

std::string localized(std::string_view key, std::string_view defaultText = {})
{
    return foundation::localizedString(key, defaultText);
}

using SwitchAction = void (CamInterfaceView::*)(ui::Control&);
using ChoiceAction = void (CamInterfaceView::*)(ui::SegmentedControl&);

struct SwitchRow {
    char const* rowKey;
    char const* settingKey;
    char const* selector;
    SwitchAction action;
};

const SwitchRow kSwitchRows[] = {
    { "shutterButton", "shutterButton", "switchShutterButtonAction:", &CamInterfaceView::switchShutterButtonAction },
    { "fullScreenShootButton", "fullScreenShootButton", "switchBigButtonAction:", &CamInterfaceView::switchBigButtonAction },
    { "sounds", "sounds", "switchSoundsAction:", &CamInterfaceView::switchSoundsAction },
    { "zoomSliderVisible", "zoomSliderVisible", "switchSliderAction:", &CamInterfaceView::switchSliderAction },
    { "grid", "grid", "switchGridAction:", &CamInterfaceView::switchGridAction },
    { "virtualHorizon", "virtualHorizonVisible", "switchVirtualHorizonAction:", &CamInterfaceView::switchVirtualHorizonAction },
    { "flare", "flare", "switchFlareAction:", &CamInterfaceView::switchFlareAction },
    { "exposureBox", "exposureBoxVisible", "switchExposureBoxAction:", &CamInterfaceView::switchExposureBoxAction },
    { "focusBox", "focusBoxVisible", "switchFocusBoxAction:", &CamInterfaceView::switchFocusBoxAction },
    { "whiteBalance", "whiteBalanceVisible", "switchWhiteBalanceAction:", &CamInterfaceView::switchWhiteBalanceAction },
    { "focusLock", "focusLockVisible", "switchFocusLockAction:", &CamInterfaceView::switchFocusLockAction },
    { "exposureLock", "exposureLockVisible", "switchExposureLockAction:", &CamInterfaceView::switchExposureLockAction },
    { "brightness", "brightnessVisible", "switchBrightnessAction:", &CamInterfaceView::switchBrightnessAction },
    { "contrast", "contrastVisible", "switchContrastAction:", &CamInterfaceView::switchContrastAction },
    { "saturation", "saturationVisible", "switchSaturationAction:", &CamInterfaceView::switchSaturationAction },
    { "temperature", "temperatureVisible", "switchTemperatureAction:", &CamInterfaceView::switchTemperatureAction },
    { "renderZoom", "renderZoom", "switchRenderZoomAction:", &CamInterfaceView::switchRenderZoomAction },
    { "panscan", "panscan", "switchPanscanAction:", &CamInterfaceView::switchPanscanAction },
    { "rotateInterface", "rotateInterface", "switchRotateInterfaceAction:", &CamInterfaceView::switchRotateInterfaceAction },
    { "hdrSaveOriginal", "HDRSaveOriginal", "switchHDRSaveOriginalAction:", &CamInterfaceView::switchHDRSaveOriginalAction },
    { "HDRAlign", "HDRAlign", "switchHDRAlignAction:", &CamInterfaceView::switchHDRAlignAction },
    { "geotagging", "geotagging", "switchGeotaggingAction:", &CamInterfaceView::switchGeotaggingAction },
    { "markSaved", "markSaved", "switchMarkSavedAction:", &CamInterfaceView::switchMarkSavedAction },
    { "trash", "trash", "switchTrashAction:", &CamInterfaceView::switchTrashAction },
};

struct ChoiceRow {
    char const* rowKey;
    char const* settingKey;
    char const* selector;
    ChoiceAction action;
    std::vector<std::pair<char const*, char const*>> segments; // key and English default; null default: used as it stands
    bool wide = false;
};

std::vector<ChoiceRow> const& choiceRows()
{
    static const std::vector<ChoiceRow> kRows = {
        { "timerSeconds", "timerSeconds", "segmentTimerAction:", &CamInterfaceView::segmentTimerAction,
            { { "2s", nullptr }, { "5s", nullptr }, { "10s", nullptr }, { "20s", nullptr } } },
        { "soundShutter", "soundShutter", "soundShutterAction:", &CamInterfaceView::soundShutterAction,
            { { "SettingsSoundShutterOff", "Off" }, { "SettingsSoundShutterLow", "Low" },
                { "SettingsSoundShutterHigh", "High" } } },
        { "stabilizerSensitivity", "stabilizerSensitivity",
            "segmentStabilizerSensitivityAction:", &CamInterfaceView::segmentStabilizerSensitivityAction,
            { { "SettingsStabilizerLow", "Low" }, { "SettingsStabilizerMedium", "Medium" },
                { "SettingsStabilizerHigh", "High" } } },
        { "thumbnail", "thumbnailOpens", "thumbnailOpensAction:", &CamInterfaceView::thumbnailOpensAction,
            { { "SettingsThumbnailOpensGallery", "Gallery" }, { "SettingsThumbnailOpensPreview", "Preview" } } },
        { "appLaunch", "appLaunch", "segmentStartAction:", &CamInterfaceView::segmentStartAction,
            { { "SettingsLaunchModeLast", "Last" }, { "SettingsLaunchModeCamera", "Camera" },
                { "SettingsLaunchModeGallery", "Gallery" } } },
        { "hdrAutoManual", "HDRAutoManual", "hdrModeAction:", &CamInterfaceView::hdrModeAction,
            { { "SettingsHDRModeAuto", "Auto" }, { "SettingsHDRModeManual", "Manual" } } },
        { "hdrEffect", "HDREffect", "hdrEffectAction:", &CamInterfaceView::hdrEffectAction,
            { { "Weak", "" }, { "Medium", "" }, { "Strong", "" } } },
        { "slowShutterMode", "SlowShutterMode", "slowShutterModeAction:", &CamInterfaceView::slowShutterModeAction,
            { { "SettingsSlowShutterModeAuto", "Auto" }, { "SettingsSlowShutterModeSum", "Sum" },
                { "SettingsSlowShutterModeLightTrail", "Light trail" } },
            true },
        { "slowShutterTime", "SlowShutterTime", "slowShutterTimeAction:", &CamInterfaceView::slowShutterTimeAction,
            { { "0.3", nullptr }, { "0.5", nullptr }, { "1", nullptr }, { "2", nullptr }, { "4", nullptr }, { "8", nullptr },
                { "B", nullptr } },
            true },
        { "slowShutterExposure", "SlowShutterExp", "slowShutterExpAction:", &CamInterfaceView::slowShutterExpAction,
            { { "1", nullptr }, { "1/2", nullptr }, { "1/4", nullptr }, { "1/8", nullptr }, { "1/16", nullptr },
                { "1/32", nullptr }, { "1/64", nullptr } },
            true },
    };
    return kRows;
}

// The setting and value label of each quality list, and the lists' titles.
struct ListFacts {
    char const* title;
    char const* settingKey;
};

ListFacts listFacts(SettingsList list)
{
    switch (list) {
    case SettingsList::Quality:
        return { "Quality", "quality" };
    case SettingsList::QualityBurst:
        return { "Quality in Burst mode", "qualityBurst" };
    case SettingsList::QualitySlowShutter:
        return { "Slow Shutter mode", "qualitySlowShutter" };
    case SettingsList::QualityVideo:
        return { "Video quality", "qualityVideo" };
    case SettingsList::Autosave:
        return { "Autosave", "autosave" };
    case SettingsList::Faq:
        return { "FAQ", nullptr };
    case SettingsList::About:
        return { "About Quillo", nullptr };
    case SettingsList::Root:
        break;
    }
    return { "Settings", nullptr };
}

std::shared_ptr<ui::Label> makeValueLabel(geometry::Rect frame)
{
    auto label = ui::Label::create(frame);
    label->setText("");
    label->setFont("TrebuchetMS-Bold", 14);
    label->setTextColor(graphics::Color::white());
    label->setShadowColor(graphics::Color::black());
    label->setShadowOffset({ 0, -1 });
    label->setBackgroundColor(graphics::Color::clear());
    label->setOpaque(false);
    return label;
}

std::shared_ptr<ui::TableView> makeSettingsTable(CamInterfaceView& screen)
{
    auto table = ui::TableView::create({}, ui::TableViewStyle::Grouped);
    table->setEditing(false);
    table->setDataSource(&screen);
    table->setTableDelegate(&screen);
    table->setRowHeight(44);
    table->setBackgroundColor(graphics::Color::clear());
    if (ui::Device::current().profile().systemVersionNumber() > 4.99)
        table->setSeparatorStyle(ui::TableViewCellSeparatorStyle::SingleLine);
    table->setSeparatorColor(graphics::Color::black());
    table->setBackgroundView(nullptr);
    return table;
}

} // namespace

// The segments' colours: every tag unselected, then the selected one's; nothing is selected for an
// index outside the segments.
void recolourSegments(ui::SegmentedControl& control, int segments)
{
    for (int i = 0; i < segments; ++i) {
        kit::setTintColor(control, kit::unselectedSegmentTint(), 100 + i);
        kit::setTextColor(control, graphics::Color::white(), 100 + i);
        kit::setShadowColor(control, graphics::Color::clear(), 100 + i);
    }
    int selected = control.selectedSegmentIndex();
    if (selected < 0 || selected >= segments)
        return;
    kit::setTintColor(control, kit::selectedSegmentTint(), 100 + selected);
    kit::setTextColor(control, graphics::Color::white(), 100 + selected);
    kit::setShadowColor(control, graphics::Color::black(), 100 + selected);
}

void CamInterfaceView::createSettingsPopover()
{
    if (m_settingsContainer)
        return;
    auto& x = theX();
    m_settingsPopover = std::make_shared<SettingsPopoverState>();
    buildSettingsRows(*m_settingsPopover);

    int const W = x.deviceW();
    auto container = ui::ImageView::create({ double((W - 320) / 2), 0, 320, x.isIphone5() ? 526.0 : 438.0 });
    container->setImage(ui::ImageRef::named("SettingsPopoverBg.png").stretchable(32, 32));
    container->setAutoresizingMask(ui::Autoresizing::FlexibleLeftMargin | ui::Autoresizing::FlexibleHeight);
    container->setUserInteractionEnabled(true);
    container->setClipsToBounds(true);
    container->setAlpha(0);
    container->setHidden(true);
    container->setTag(2);
    container->setName("settingsPopover");
    m_settingsContainer = container;
    auto* root = x.getRootViewController();
    if (m_rotateInterface && root) {
        root->view()->addSubview(container);
        root->view()->bringSubviewToFront(container.get());
    } else if (auto* window = appWindow()) {
        window->addSubview(container);
    }
    addSettingsTable();
    x.hideFrame(container.get());
}

void CamInterfaceView::addSettingsTable()
{
    auto& s = *m_settingsPopover;
    auto& x = theX();
    s.rootController = ui::TableViewController::create(ui::TableViewStyle::Grouped);
    s.rootController->setTitle(localized("Settings"));
    s.qualityLabel.reset(), s.qualityBurstLabel.reset(), s.qualitySlowShutterLabel.reset(), s.qualityVideoLabel.reset();
    s.autosaveLabel.reset();
    s.rootTable = makeSettingsTable(*this);
    s.rootController->setTableView(s.rootTable);
    s.rootController->view()->setBackgroundColor(graphics::Color::clear());

    s.navigation = ui::NavigationController::create(s.rootController);
    s.navigationDelegate = std::make_unique<SettingsNavigationDelegate>(*this);
    auto const& view = s.navigation->view();
    double cw = m_settingsContainer->bounds().width();
    view->setFrame({ (cw - 304) / 2, 8, 304, x.isIphone5() ? 496.0 : 408.0 });
    view->setAutoresizingMask(ui::Autoresizing::FlexibleWidth | ui::Autoresizing::FlexibleHeight);
    view->setBackgroundColor(graphics::Color::clear());
    s.navigation->navigationBar().setBarStyle(ui::BarStyle::Black);
    s.navigation->navigationBar().setTintColor(graphics::Color::white(0.1, 0.5));
    s.navigation->setDelegate(s.navigationDelegate.get());
    m_settingsContainer->addSubview(view);
    if (auto* root = x.getRootViewController())
        root->view()->bringSubviewToFront(m_settingsContainer.get());
}

int CamInterfaceView::numberOfSectionsInTableView(ui::TableView& table)
{
    if (!m_settingsPopover)
        return 0;
    return getNumberOfSettingsGroups(m_settingsPopover->rowsOf(m_settingsPopover->listOf(table)));
}

int CamInterfaceView::tableViewNumberOfRowsInSection(ui::TableView& table, int section)
{
    if (!m_settingsPopover)
        return 0;
    return getSettingsItemsInGroup(m_settingsPopover->rowsOf(m_settingsPopover->listOf(table)), foundation::Value(section));
}

std::optional<double> CamInterfaceView::tableViewHeightForRowAtIndexPath(ui::TableView& table, ui::IndexPath path)
{
    if (!m_settingsPopover)
        return 44;
    auto list = m_settingsPopover->listOf(table);
    if (list == SettingsList::Faq)
        return getSettingsHeight(m_settingsPopover->faqRows, path.section, path.row) + 10;
    if (list == SettingsList::About)
        return getSettingsHeight(m_settingsPopover->aboutRows, path.section, path.row);
    return 44;
}

double CamInterfaceView::tableViewHeightForHeaderInSection(ui::TableView& table, int)
{
    return m_settingsPopover && &table == m_settingsPopover->rootTable.get() ? 40 : 20;
}

std::shared_ptr<ui::View> CamInterfaceView::tableViewViewForHeaderInSection(ui::TableView& table, int section)
{
    if (!m_settingsPopover)
        return nullptr;
    if (&table != m_settingsPopover->rootTable.get()) {
        if (section != 0)
            return nullptr;
        auto header = ui::View::create({ 0, 0, 290, 20 });
        header->setBackgroundColor(std::nullopt);
        header->setOpaque(false);
        return header;
    }
    auto& x = theX();
    std::vector<std::string> titles = { "Save photos in folder:", "Camera photo quality", "Camera settings" };
    if (x.hdrPossible())
        titles.push_back("HDR");
    if (x.slowShutterPossible())
        titles.push_back("Slow Shutter");
    titles.push_back("General settings");
    titles.push_back(" ");
    if (section < 0 || section >= int(titles.size()))
        return nullptr;
    auto header = ui::View::create({ 0, 0, 290, 40 });
    header->setBackgroundColor(std::nullopt);
    header->setOpaque(false);
    auto label = ui::Label::create({ 30, 15, 260, 25 });
    label->setFont("TrebuchetMS-Bold", 14);
    label->setTextColor(graphics::Color::rgb(0.72, 0.83, 0.95));
    label->setShadowColor(graphics::Color::black());
    label->setShadowOffset({ 0, -1 });
    label->setBackgroundColor(graphics::Color::clear());
    label->setOpaque(false);
    label->setText(localized(titles[std::size_t(section)]));
    header->addSubview(label);
    return header;
}

std::shared_ptr<ui::TableViewCell> CamInterfaceView::tableViewCellForRowAtIndexPath(ui::TableView& table, ui::IndexPath path)
{
    if (!m_settingsPopover)
        return nullptr;
    auto& s = *m_settingsPopover;
    auto& x = theX();
    auto identifier = foundation::formatString("SettingsCell %d %d", { path.section, path.row });
    if (auto cell = table.dequeueReusableCellWithIdentifier(identifier))
        return cell;

    auto cell = ui::TableViewCell::create(ui::TableViewCellStyle::Default, identifier);
    cell->setBackgroundColor(graphics::Color::white(0.31, 1));
    auto list = s.listOf(table);
    auto const& rows = s.rowsOf(list);
    auto key = getKey(rows, path.section, path.row);

    if (list == SettingsList::Root) {
        if (getSettingsDisclosure(rows, path.section, path.row)) {
            cell->setAccessoryType(ui::TableViewCellAccessoryType::DisclosureIndicator);
            cell->setAccessoryView(ui::ImageView::createWithImage(ui::ImageRef::named("TableDisclosure.png")));
        }
        auto choice = std::find_if(choiceRows().begin(), choiceRows().end(), [&](ChoiceRow const& c) { return key == c.rowKey; });
        auto toggle = std::find_if(std::begin(kSwitchRows), std::end(kSwitchRows),
            [&](SwitchRow const& c) { return key == c.rowKey; });
        if (key == "quality" || key == "qualityBurst" || key == "qualitySlowShutter" || key == "qualityVideo") {
            auto label = makeValueLabel({ 210, 0, 52, 44 });
            (key == "quality"                     ? s.qualityLabel
                    : key == "qualityBurst"       ? s.qualityBurstLabel
                    : key == "qualitySlowShutter" ? s.qualitySlowShutterLabel
                                                  : s.qualityVideoLabel)
                = label;
            cell->addSubview(label);
            updateQualityCell(label.get());
        } else if (choice != choiceRows().end()) {
            cell->setSelectionStyle(ui::TableViewCellSelectionStyle::None);
            std::vector<std::string> items;
            for (auto const& [segmentKey, english] : choice->segments)
                items.push_back(english ? localized(segmentKey, english) : std::string(segmentKey));
            geometry::Rect frame = choice->wide ? geometry::Rect { 75, 6, 210, 32 } : geometry::Rect { 135, 6, 150, 32 };
            auto control = ui::SegmentedControl::create(items, frame);
            control->setSegmentedControlStyle(ui::SegmentedControlStyle::Bar);
            auto action = choice->action;
            control->addTarget(
                this, choice->selector,
                [this, action](ui::Control& sender, ui::Event const*) {
                    if (auto* segmented = dynamic_cast<ui::SegmentedControl*>(&sender))
                        (this->*action)(*segmented);
                },
                ui::ControlEvent::ValueChanged);
            // A stored value outside the segments (an older or damaged settings file) selects none.
            control->setSelectedSegmentIndex(x.getSetting(choice->settingKey).intValue());
            int segments = int(items.size());
            for (int i = 0; i < segments; ++i)
                kit::setTag(*control, 100 + i, i);
            recolourSegments(*control, segments);
            if (key == "soundShutter")
                s.soundShutterControl = control;
            else if (key == "hdrEffect")
                s.hdrEffectControl = control;
            else if (key == "slowShutterExposure")
                s.slowShutterExposureControl = control;
            if (key == "hdrEffect" && x.getSetting("HDRAutoManual").intValue() == 1) {
                control->setEnabled(false);
                control->setAlpha(0.3);
                if (s.hdrSaveOriginalSwitch) {
                    s.hdrSaveOriginalSwitch->setEnabled(false);
                    s.hdrSaveOriginalSwitch->setAlpha(0.3);
                }
            }
            if (key == "slowShutterExposure" && x.getSetting("SlowShutterMode").intValue() == 0) {
                control->setEnabled(false);
                control->setAlpha(0.3);
            }
            cell->addSubview(control);
        } else if (toggle != std::end(kSwitchRows)) {
            auto control = ui::Switch::create({ 205, 6, 80, 31 });
            control->setOn(x.getSetting(toggle->settingKey).boolValue());
            auto action = toggle->action;
            control->addTarget(
                this, toggle->selector, [this, action](ui::Control& sender, ui::Event const*) { (this->*action)(sender); },
                ui::ControlEvent::ValueChanged);
            if (key == "hdrSaveOriginal") {
                s.hdrSaveOriginalSwitch = control;
                // Built after the effect control: greyed with it.
                if (x.getSetting("HDRAutoManual").intValue() == 1) {
                    control->setEnabled(false);
                    control->setAlpha(0.3);
                }
            }
            cell->addSubview(control);
        } else if (key == "virtualHorizonCalibrate") {
            cell->setSelectionStyle(ui::TableViewCellSelectionStyle::None);
            x.createTintedButton(localized("SettingsHorizonCalibrate", "Calibrate"), std::nullopt,
                graphics::Color::rgb(0.07, 0.35, 0.77), this,
                { "calibrateAction", [this](ui::Control&, ui::Event const*) { calibrateAction(); } }, std::nullopt, 1,
                { 205, 6, 80, 31 }, cell.get());
        } else if (key == "autosave") {
            auto label = makeValueLabel({ 150, 0, 110, 44 });
            label->setTextAlignment(graphics::TextAlignment::Right);
            s.autosaveLabel = label;
            cell->addSubview(label);
            updateAutosaveCell();
        }
    } else if (auto facts = listFacts(list); facts.settingKey) {
        if (path.row == x.getSetting(facts.settingKey).intValue())
            setCheckbox(*cell);
    } else if (list == SettingsList::Faq) {
        double height = getSettingsHeight(rows, path.section, path.row) - 20;
        auto answer = ui::Label::create({ 20, 20, 264, height });
        answer->setText(getSettingsText(rows, path.section, path.row));
        answer->setFont("TrebuchetMS", 14);
        answer->setTextColor(graphics::Color::white());
        answer->setBackgroundColor(graphics::Color::clear());
        answer->setOpaque(false);
        answer->setNumberOfLines(0);
        answer->setLineBreakMode(graphics::LineBreakMode::WordWrap);
        answer->setTextAlignment(graphics::TextAlignment::Left);
        cell->addSubview(answer);
    } else if (list == SettingsList::About) {
        auto web = ui::WebView::create({ 10, 0, 284, getSettingsHeight(rows, path.section, path.row) });
        web->setOpaque(false);
        web->setBackgroundColor(graphics::Color::clear());
        web->loadHTMLString("<span style=\"font-family:Trebuchet,Arial,Helvetica; font-size:14px; color:#eeeeee;\">"
                + getSettingsText(rows, path.section, path.row) + "</span>",
            foundation::AppPaths::resourceDirectory());
        cell->addSubview(web);
    }

    // The caption, after the control.
    bool faq = list == SettingsList::Faq;
    double captionX = list == SettingsList::Root ? 26 : faq ? 20 : 22;
    auto caption = ui::Label::create({ captionX, 0, faq ? 264.0 : 230.0, faq ? 32.0 : 44.0 });
    if (key == "folder" && list == SettingsList::Root) {
        caption->setText(x.getSetting("currentCamFolderName").stringValue());
        s.folderLabel = caption;
    } else if (faq) {
        caption->setText(key);
    } else if (list == SettingsList::About) {
        caption->setText("");
    } else {
        caption->setText(getSettingsText(rows, path.section, path.row));
    }
    caption->setFont(getSettingsFont(rows, path.section, path.row), 14);
    caption->setShadowColor(graphics::Color::black());
    caption->setShadowOffset({ 0, -1 });
    caption->setTextColor(graphics::Color::white());
    caption->setBackgroundColor(graphics::Color::clear());
    caption->setOpaque(false);
    caption->setAdjustsFontSizeToFitWidth(true);
    caption->setMinimumFontSize(8);
    if (list == SettingsList::Root && key == "soundShutter")
        caption->setNumberOfLines(2);
    if (list == SettingsList::Root && (key == "about" || key == "tips" || key == "feedback")) {
        caption->setTextAlignment(graphics::TextAlignment::Center);
        caption->setFrame({ captionX, 0, 252, 44 });
    } else {
        caption->setTextAlignment(graphics::TextAlignment::Left);
    }
    if (list == SettingsList::Root && key == "feedback") {
        cell->setBackgroundColor(graphics::Color::rgb(0.07, 0.35, 0.77));
        caption->setTextColor(graphics::Color::white());
    }
    auto const* row = [&]() -> SettingsRow const* {
        for (auto const& r : rows)
            if (r.key == key)
                return &r;
        return nullptr;
    }();
    // Captions beside a control (the camera, HDR and slow-shutter sections) are narrower. Sections
    // 3 and 4 are those two only where the device has them; elsewhere they are the general and
    // the last section, whose centred captions keep their width.
    bool besideControls = row && list == SettingsList::Root
        && (row->group == 2 || ((row->group == 3 || row->group == 4) && x.hdrPossible()));
    if (besideControls) {
        auto f = caption->frame();
        caption->setFrame({ f.x(), f.y(), 165, f.height() });
    }
    cell->addSubview(caption);
    return cell;
}

void CamInterfaceView::tableViewWillDisplayCellForRowAtIndexPath(ui::TableView&, ui::TableViewCell& cell, ui::IndexPath)
{
    for (auto const& child : cell.subviews())
        if (auto* control = dynamic_cast<ui::SegmentedControl*>(child.get()))
            kit::highlightSelected(*control);
}

void CamInterfaceView::tableViewDidSelectRowAtIndexPath(ui::TableView& table, ui::IndexPath path)
{
    table.deselectRowAtIndexPath(path, true);
    if (!m_settingsPopover)
        return;
    auto& s = *m_settingsPopover;
    auto& x = theX();
    auto list = s.listOf(table);
    auto open = [&](SettingsList which, std::string title) {
        auto controller = ui::TableViewController::create(ui::TableViewStyle::Grouped);
        controller->setTitle(std::move(title));
        auto listTable = makeSettingsTable(*this);
        s.listTables[which] = listTable;
        controller->setTableView(listTable);
        controller->view()->setBackgroundColor(graphics::Color::clear());
        s.navigation->pushViewController(controller, true);
    };
    if (list == SettingsList::Root) {
        int G = x.hdrPossible() ? 5 : 3;
        if (path == ui::IndexPath { 0, 0 }) {
            auto* gallery = kit::settingsGallery(true);
            auto folders = gallery ? gallery->folderListForCameraSettings(localized("Folders")) : nullptr;
            if (!folders) {
                foundation::log("settings: the gallery's folder list is not there; the folder row only shows the folder's name");
                return;
            }
            s.navigation->pushViewController(folders, true);
        } else if (path == ui::IndexPath { 1, 0 }) {
            open(SettingsList::Quality, localized("Quality"));
        } else if (path == ui::IndexPath { 1, 1 }) {
            open(SettingsList::QualityBurst, localized("Quality in Burst mode"));
        } else if (path == ui::IndexPath { 1, 2 }) {
            open(SettingsList::QualitySlowShutter, localized("Slow Shutter mode"));
        } else if (path == ui::IndexPath { 1, 3 }) {
            open(SettingsList::QualityVideo, localized("Video quality"));
        } else if (path == ui::IndexPath { G, 0 }) {
            open(SettingsList::Autosave, localized("Autosave"));
        } else if (path == ui::IndexPath { G + 1, 0 }) {
            open(SettingsList::Faq, localized("SettingsTips", "FAQ"));
        } else if (path == ui::IndexPath { G + 1, 1 }) {
            open(SettingsList::About, localized("SettingsAbout", "About Quillo"));
        } else if (path == ui::IndexPath { G + 1, 2 }) {
            if (auto* form = dynamic_cast<kit::FeedbackForm*>(x.feedback().get()))
                form->showFeedbackPopover(true);
        }
        return;
    }
    auto facts = listFacts(list);
    if (!facts.settingKey)
        return;
    // Choosing: only the touched row keeps a check mark.
    for (int r = 0; r < table.numberOfRowsInSection(0); ++r)
        if (auto* cell = table.cellForRowAtIndexPath({ 0, r })) {
            cell->setAccessoryType(ui::TableViewCellAccessoryType::None);
            cell->setAccessoryView(nullptr);
        }
    if (auto* cell = table.cellForRowAtIndexPath(path))
        setCheckbox(*cell);
    x.setSetting(path.row, std::string(facts.settingKey));
    switch (list) {
    case SettingsList::Quality:
        updateQualityCell(s.qualityLabel.get());
        break;
    case SettingsList::QualityBurst:
        updateQualityCell(s.qualityBurstLabel.get());
        break;
    case SettingsList::QualitySlowShutter:
        updateQualityCell(s.qualitySlowShutterLabel.get());
        break;
    case SettingsList::QualityVideo:
        updateQualityCell(s.qualityVideoLabel.get());
        break;
    default:
        updateAutosaveCell();
        break;
    }
    s.navigation->popViewControllerAnimated(true);
}

void CamInterfaceView::navigationControllerWillShowViewControllerAnimated(ui::ViewController*, bool)
{
    if (!m_settingsPopover)
        return;
    auto& s = *m_settingsPopover;
    updateFolderCell();
    updateQualityCell(s.qualityLabel.get());
    updateQualityCell(s.qualityBurstLabel.get());
    updateQualityCell(s.qualitySlowShutterLabel.get());
    updateQualityCell(s.qualityVideoLabel.get());
    updateAutosaveCell();
}

void CamInterfaceView::setCheckbox(ui::TableViewCell& cell)
{
    cell.setAccessoryType(ui::TableViewCellAccessoryType::DisclosureIndicator);
    cell.setAccessoryView(ui::ImageView::createWithImage(ui::ImageRef::named("TableCheck.png")));
}

} // namespace camera::screen
