// The settings popover's tests: a screen on a chosen device with the popover shown, a recording
// feedback form, and ways to reach a row's cell.
#pragma once

#include <memory>
#include <string>

#include "camera/screen/SettingsPopoverState.h"
#include "core/FeedbackInterface.h"
#include "kit/ScreenInterfaces.h"
#include "platform/ui/TableView.h"
#include "tests/camera/screen/ScreenFixture.h"

namespace testing_support::screen {

class RecordingFeedbackForm final : public core::FeedbackInterface, public kit::FeedbackForm {
public:
    int shown = 0;
    bool fromStudio = false;
    void showFeedbackPopover(bool studio) override
    {
        ++shown;
        fromStudio = studio;
    }
};

class SettingsTest : public ScreenTest {
protected:
    std::shared_ptr<RecordingFeedbackForm> form = std::make_shared<RecordingFeedbackForm>();

    // The device, a service object with the recording feedback form, the whole screen; the
    // popover shown and its fade run out when asked.
    void open(std::string const& model, bool rotate = false, std::optional<bool> captureSession = std::nullopt, bool show = true)
    {
        configure(model, rotate);
        core::X::Makers makers;
        auto recording = form;
        makers.feedback = [recording] { return recording; };
        bool av = captureSession.value_or(ui::Device::current().profile().captureSessionAvailable);
        x = core::X::create(makers);
        x->setAVFoundationAvailable(av);
        core::X::setShared(x);
        x->setSetting(rotate, "rotateInterface");
        x->setSetting("Holidays", "currentCamFolderName");
        makeFullScreen();
        if (show) {
            screen->showSettingsPopover();
            mainLoop.advance(0.4);
        }
    }

    camera::screen::SettingsPopoverState& state() { return *screen->settingsPopoverState(); }
    ui::TableView& root() { return *state().rootTable; }

    // The row's cell, scrolled into view.
    ui::TableViewCell* cellAt(ui::TableView& table, ui::IndexPath path)
    {
        table.layoutIfNeeded();
        if (!table.cellForRowAtIndexPath(path)) {
            table.scrollToRowAtIndexPath(path, ui::TableViewScrollPosition::Middle, false);
            table.layoutIfNeeded();
        }
        return table.cellForRowAtIndexPath(path);
    }

    // The first descendant of the row's cell of type T.
    template <typename T>
    T* controlAt(ui::TableView& table, ui::IndexPath path)
    {
        auto* cell = cellAt(table, path);
        return cell ? cell->findDescendant<T>("") : nullptr;
    }

    // The caption: the last label the cell holds directly.
    ui::Label* captionAt(ui::TableView& table, ui::IndexPath path)
    {
        auto* cell = cellAt(table, path);
        if (!cell)
            return nullptr;
        ui::Label* caption = nullptr;
        for (auto const& child : cell->subviews())
            if (auto* label = dynamic_cast<ui::Label*>(child.get()))
                caption = label;
        return caption;
    }

    void select(ui::TableView& table, ui::IndexPath path)
    {
        table.tableDelegate()->tableViewDidSelectRowAtIndexPath(table, path);
        mainLoop.advance(0.35);
    }
};

} // namespace testing_support::screen
