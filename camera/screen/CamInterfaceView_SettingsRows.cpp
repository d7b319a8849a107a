// The settings popover's row model: the eight row sets built from the device at the first
// showing, the lookups by position, the answer heights and the value labels.
#include <set>

#include "camera/screen/CamInterfaceView.h"
#include "camera/screen/SettingsPopoverState.h"
#include "core/X.h"
#include "platform/foundation/LocalizedStrings.h"
#include "platform/graphics/Font.h"
#include "platform/graphics/TextLayout.h"
#include "platform/ui/Label.h"

namespace camera::screen {

namespace {

core::X& theX() { return *core::X::shared(); }

std::string localized(std::string_view key, std::string_view defaultText = {})
{
    return foundation::localizedString(key, defaultText);
}

SettingsRow row(std::string key, std::string text, int group, int order, int groupNoAV, int orderNoAV, bool avOnly,
    bool disclosure = false)
{
    SettingsRow r;
    r.key = std::move(key);
    r.text = std::move(text);
    r.group = group;
    r.order = order;
    r.group_noav = groupNoAV;
    r.order_noav = orderNoAV;
    r.av_only = avOnly;
    r.disclosure = disclosure;
    return r;
}

// A sub-list row: section 0 in both layouts.
SettingsRow listRow(std::string key, std::string text, int order, bool avOnly = false)
{
    return row(std::move(key), std::move(text), 0, order, 0, order, avOnly);
}

std::string qualityText(char const* format, geometry::Size size)
{
    return foundation::localizedFormat(format, format, { int(size.width), int(size.height) });
}

struct Faq {
    char const* question;
    char const* answer;
};

const Faq kFaq[] = {
    { "How to transfer photos to computer?",
        "1. Connect your device to the computer, open its file sharing, select one or more folders and tap <Save to...>.\n"
        "2. Export the photos to the system photo album and synchronise the album with your computer.\n"
        "3. Send the photos by e-mail." },
    { "How to paste photos from other apps?",
        "1. Copy the photo in the other app, then in the gallery of Quillo tap the Add button and choose <Paste from "
        "clipboard>.\n"
        "2. Export the photo to the system photo album, then tap the Add button and choose <Import from 'Photos'>." },
    { "How to go back to original photo after edit?",
        "Open Photo Editor with photo you want to restore to original, then tap on text 'Photo Editor' in upper toolbar" },
    { "How to quickly delete multiple photos?",
        "Go to photos, tap <Select>, then select photos you want to delete, tap <actions> icon in top right corner, and tap "
        "<Delete> button" },
    { "Effects in Photo Editor",
        "After you apply effect in Photo Editor, you can tap on the photo to preview image without effect applied" },
    { "SHOOTING TIPS",
        "- Move the purple focus box and the green exposure box onto your subject: Quillo focuses and exposes there.\n"
        "- When you zoom in, use the stabilizer: it waits until the device is steady before it shoots.\n"
        "- Turn the grid and the virtual horizon off when you do not need them.\n"
        "- Point the camera at a differently lit object and use the white balance lock to keep its colours.\n"
        "- In difficult light use HDR: automatic or manual, with a weak, medium or strong effect." },
};

} // namespace

std::string const& settingsAboutHTML()
{
    static const std::string kAbout = "<b><big><big>Quillo</big></big></b> version 1.0<br><br>"
                                      "<b>code:</b> the Quillo team<br>"
                                      "<b>graphics:</b> the Quillo design studio<br>"
                                      "<b>texts, technical support:</b> the Quillo support desk<br>"
                                      "contact: support@quillo.example<br><br>"
                                      "<b>Copyright 2026 Quillo</b>";
    return kAbout;
}

void buildSettingsRows(SettingsPopoverState& state)
{
    auto& x = theX();
    // 1. The thirteen quality sizes and their texts.
    std::string photo[4] = { qualityText("Max: %dx%d", x.getOriginalQualitySize()),
        qualityText("High: %dx%d", x.getHighQualitySize()), qualityText("Medium: %dx%d", x.getMediumQualitySize()),
        qualityText("Low: %dx%d", x.getLowQualitySize()) };
    std::string burst[4] = { qualityText("Max: %dx%d", x.getOriginalQualityBurstSize()),
        qualityText("High: %dx%d", x.getHighQualityBurstSize()), qualityText("Medium: %dx%d", x.getMediumQualityBurstSize()),
        qualityText("Low: %dx%d", x.getLowQualityBurstSize()) };
    std::string slow[2] = { qualityText("High: %dx%d", x.getHighQualitySlowShutterSize()),
        qualityText("Low: %dx%d", x.getLowQualitySlowShutterSize()) };
    std::string video[3] = { qualityText("High: %dx%d", x.getHighQualityVideoSize()),
        qualityText("Medium: %dx%d", x.getMediumQualityVideoSize()), qualityText("Low: %dx%d", x.getLowQualityVideoSize()) };

    // 2. About, FAQ, autosave and the four quality lists.
    state.aboutRows = { listRow("about", localized(settingsAboutHTML()), 0) };
    state.faqRows.clear();
    for (int i = 0; i < 6; ++i)
        state.faqRows.push_back(listRow(localized(kFaq[i].question), localized(kFaq[i].answer), i));
    state.autosaveRows = { listRow("autosave1", localized("AutosaveQuillo", "Quillo"), 0),
        listRow("autosave2", localized("AutosaveBoth", "Quillo @ Photos"), 1),
        listRow("autosave3", localized("AutosaveRoll", "Photos"), 2) };
    state.photoQualityRows.clear();
    for (int i = 0; i < 4; ++i)
        state.photoQualityRows.push_back(listRow("quality" + std::to_string(i + 1), photo[i], i));
    state.burstQualityRows.clear();
    for (int i = 0; i < 4; ++i)
        state.burstQualityRows.push_back(listRow("quality" + std::to_string(i + 1), burst[i], i, i < 2));
    state.slowShutterQualityRows = { listRow("quality1", slow[0], 0, true), listRow("quality2", slow[1], 1, true) };
    state.videoQualityRows = { listRow("quality1", video[0], 0, true), listRow("quality2", video[1], 1, true),
        listRow("quality3", video[2], 2, true) };

    // 3. The sixteen main rows from the folder to the screen flash.
    auto& rows = state.mainRows;
    rows = {
        row("folder", "", 0, 0, 0, 0, false, true),
        row("quality", localized("SettingsQuality", "Quality"), 1, 0, 1, 0, false, true),
        row("qualityBurst", localized("SettingsQualityBurst", "Quality (burst)"), 1, 1, 1, 0, true, true),
        row("qualitySlowShutter", localized("SettingsQualitySlowShutter", "Quality (slow shutter)"), 1, 2, 1, 0, true, true),
        row("qualityVideo", localized("SettingsQualityVideo", "Quality (video)"), 1, 3, 1, 0, true, true),
        row("timerSeconds", localized("SettingsTimer", "Timer"), 2, 0, 2, 0, false),
        row("shutterButton", localized("SettingsVolumeShutter", "'Volume' button shutter"), 2, 1, 2, 1, false),
        row("soundShutter", localized("SettingsSoundShutter", "Sound shutter"), 2, 2, 2, 2, false),
        row("fullScreenShootButton", localized("Big Button"), 2, 3, 2, 3, false),
        row("sounds", localized("Sounds"), 2, 4, 2, 4, false),
        row("stabilizerSensitivity", localized("Stabilizer"), 2, 5, 2, 5, false),
        row("zoomSliderVisible", localized("SettingsZoom", "Zoom"), 2, 6, 2, 6, false),
        row("grid", localized("SettingsGrid", "Grid"), 2, 7, 2, 7, false),
        row("virtualHorizon", localized("SettingsHorizon", "Virtual Horizon"), 2, 8, 2, 8, false),
        row("virtualHorizonCalibrate", localized("SettingsHorizon", "Virtual Horizon"), 2, 9, 2, 9, false),
        row("flare", localized("SettingsFlare", "Screen flash"), 2, 10, 2, 10, false),
    };

    // 4. The two quality rows an older device has no use for.
    bool later = x.is3gsOrLater();
    if (!later)
        std::erase_if(rows, [](SettingsRow const& r) { return r.key == "qualitySlowShutter" || r.key == "qualityVideo"; });

    // 5. The camera section's conditional rows, numbered on from 11.
    bool focus = x.hasFocus();
    const struct {
        char const* key;
        char const* textKey;
        char const* english;
        int orderNoAV;
        bool needs3gs, needsFocus;
    } kConditional[] = {
        { "exposureBox", "SettingsExposureBox", "Exposure Box", 7, true, false },
        { "focusBox", "SettingsFocusBox", "Focus Box", 7, true, true },
        { "whiteBalance", "SettingsWhiteBalance", "AWB Lock", 7, true, false },
        { "focusLock", "SettingsFocusLock", "Focus Lock", 7, true, true },
        { "exposureLock", "SettingsExposureLock", "Exposure Lock", 7, true, false },
        { "brightness", "SettingsBrightness", "Brightness", 7, true, false },
        { "contrast", "SettingsContrast", "Contrast", 7, true, false },
        { "saturation", "SettingsSaturation", "Saturation", 7, true, false },
        { "temperature", "SettingsTemperature", "Temperature", 7, true, false },
        { "renderZoom", "SettingsRenderZoom", "Auto render video zoom", 7, true, false },
        { "panscan", "SettingsPanscan", "Panscan", 11, false, false },
        { "rotateInterface", "SettingsRotateInterface", "Rotate interface", 12, false, false },
        { "thumbnail", "SettingsThumbnail", "Thumbnail opens", 13, false, false },
        { "appLaunch", "SettingsLaunchMode", "Launch mode", 14, false, false },
    };
    int n = 11;
    for (auto const& c : kConditional) {
        if ((c.needs3gs && !later) || (c.needsFocus && !focus))
            continue;
        rows.push_back(row(c.key, localized(c.textKey, c.english), 2, n, 2, c.orderNoAV, true));
        ++n;
    }

    // 6, 7. The HDR and slow-shutter sections where the device has them.
    int section = 3;
    if (x.hdrPossible()) {
        rows.push_back(row("hdrAutoManual", localized("SettingsHDRMode", "Mode"), 3, 0, 3, 0, true));
        rows.push_back(row("hdrSaveOriginal", localized("SettingsHDRSaveOriginal", "Save original"), 3, 1, 3, 0, true));
        rows.push_back(row("hdrEffect", localized("SettingsHDREffect", "Effect"), 3, 2, 3, 0, true));
        rows.push_back(row("HDRAlign", localized("SettingsHDRAlign", "Align images"), 3, 3, 3, 0, true));
        section = 4;
    }
    if (x.slowShutterPossible()) {
        int s = section++;
        rows.push_back(row("slowShutterMode", localized("SettingsSlowShutterMode", "Mode"), s, 0, s, 0, true));
        rows.push_back(row("slowShutterTime", localized("SettingsSlowShutterTime", "Time"), s, 1, s, 0, true));
        rows.push_back(row("slowShutterExposure", localized("SettingsSlowShutterExposure", "Exposure"), s, 2, s, 0, true));
    }

    // 8. The general section and the last one.
    int g = section;
    rows.push_back(row("autosave", localized("SettingsAutosave", "Autosave"), g, 0, g, 0, false, true));
    rows.push_back(row("geotagging", localized("SettingsGeotagging", "Geotagging"), g, 1, g, 1, true));
    rows.push_back(row("markSaved", localized("SettingsMarkSaved", "Mark saved in Photos"), g, 2, g, 1, false));
    rows.push_back(row("trash", localized("SettingsTrash", "Trash"), g, 3, g, 2, false));
    rows.push_back(row("tips", localized("SettingsTips", "FAQ"), g + 1, 0, g + 1, 0, false));
    rows.push_back(row("about", localized("SettingsAbout", "About Quillo"), g + 1, 1, g + 1, 1, false));
    rows.push_back(row("feedback", localized("SettingsFeedback", "Send feedback"), g + 1, 2, g + 1, 2, false));
}

namespace {

bool withCaptureSession() { return theX().AVFoundationAvailable(); }

// Without the capture-session class only the rows that are not capture-only count, and the
// lookups pass over the others too, so counts and lookups agree.
bool counted(SettingsRow const& r) { return withCaptureSession() || !r.av_only; }

int sectionOf(SettingsRow const& r) { return withCaptureSession() ? r.group : r.group_noav; }
int orderOf(SettingsRow const& r) { return withCaptureSession() ? r.order : r.order_noav; }

SettingsRow const* rowAt(SettingsRowSet const& rows, int section, int index)
{
    for (auto const& r : rows)
        if (counted(r) && sectionOf(r) == section && orderOf(r) == index)
            return &r;
    return nullptr;
}

} // namespace

int CamInterfaceView::getNumberOfSettingsGroups(SettingsRowSet const& rows) const
{
    std::set<int> groups;
    for (auto const& r : rows)
        if (counted(r))
            groups.insert(sectionOf(r));
    return static_cast<int>(groups.size());
}

int CamInterfaceView::getSettingsItemsInGroup(SettingsRowSet const& rows, foundation::Value const& section) const
{
    int wanted = section.intValue();
    int count = 0;
    for (auto const& r : rows)
        if (counted(r) && sectionOf(r) == wanted)
            ++count;
    return count;
}

std::string CamInterfaceView::getKey(SettingsRowSet const& rows, int section, int row) const
{
    auto const* r = rowAt(rows, section, row);
    return r ? r->key : "?";
}

std::string CamInterfaceView::getSettingsText(SettingsRowSet const& rows, int section, int row) const
{
    auto const* r = rowAt(rows, section, row);
    return r ? r->text : "?";
}

std::string CamInterfaceView::getSettingsFont(SettingsRowSet const& rows, int section, int row) const
{
    auto const* r = rowAt(rows, section, row);
    return r ? r->font : "Helvetica";
}

bool CamInterfaceView::getSettingsDisclosure(SettingsRowSet const& rows, int section, int row) const
{
    auto const* r = rowAt(rows, section, row);
    return r && r->disclosure;
}

double CamInterfaceView::getSettingsHeight(SettingsRowSet const& rows, int section, int row) const
{
    if (m_settingsPopover && &rows == &m_settingsPopover->faqRows) {
        auto font = graphics::Font::fontWithName("TrebuchetMS", 14).value_or(graphics::Font::systemFontOfSize(14));
        auto size = graphics::sizeWithFont(getSettingsText(rows, section, row), font, { 264, 999999 },
            graphics::LineBreakMode::WordWrap);
        return size.height + 30;
    }
    if (m_settingsPopover && &rows == &m_settingsPopover->aboutRows)
        return 192;
    return 44;
}

void CamInterfaceView::updateQualityCell(ui::Label* label)
{
    if (!label || !m_settingsPopover)
        return;
    auto const& s = *m_settingsPopover;
    static char const* const kFull[] = { "QualityShortMax", "Max", "QualityShortHigh", "High", "QualityShortMedium", "Medium",
        "QualityShortLow", "Low" };
    static char const* const kSlow[] = { "QualityShortHigh", "High", "QualityShortLow", "Low" };
    static char const* const kVideo[] = { "QualityShortHigh", "High", "QualityShortMedium", "Medium", "QualityShortLow", "Low" };
    char const* key = nullptr;
    char const* const* names = nullptr;
    int count = 0;
    if (label == s.qualityLabel.get())
        key = "quality", names = kFull, count = 4;
    else if (label == s.qualityBurstLabel.get())
        key = "qualityBurst", names = kFull, count = 4;
    else if (label == s.qualitySlowShutterLabel.get())
        key = "qualitySlowShutter", names = kSlow, count = 2;
    else if (label == s.qualityVideoLabel.get())
        key = "qualityVideo", names = kVideo, count = 3;
    else
        return;
    int value = theX().getSetting(key).intValue();
    // A value outside the table leaves the text as it is.
    if (value < 0 || value >= count)
        return;
    label->setText(localized(names[2 * value], names[2 * value + 1]));
}

void CamInterfaceView::updateAutosaveCell()
{
    if (!m_settingsPopover || !m_settingsPopover->autosaveLabel)
        return;
    static char const* const kNames[] = { "AutosaveShortQuillo", "Quillo", "AutosaveShortBoth", "Both", "AutosaveShortRoll",
        "Camera Roll" };
    int value = theX().getSetting("autosave").intValue();
    auto& label = *m_settingsPopover->autosaveLabel;
    if (value < 0 || value > 2)
        label.setText("");
    else
        label.setText(localized(kNames[2 * value], kNames[2 * value + 1]));
}

} // namespace camera::screen
