// The settings popover's tests: a screen on a chosen device with the popover shown, a recording
// feedback form, and ways to reach a row's cell.
#pragma once

#include <memory>
#include <string>

#include "camera/screen/SettingsPopoverState.h"
#include "core/FeedbackInterface.h"
#include "kit/ScreenInterfaces.h"
#include "kit/SettingsGallery.h"
#include "platform/ui/Label.h"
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

// The gallery screen as the settings see it: a view with a folder list and a grid to reload.
class StandInGallery final : public ui::View, public kit::SettingsGallery {
public:
    static std::shared_ptr<StandInGallery> make(geometry::Rect frame) { return adopt(new StandInGallery(frame)); }
    std::shared_ptr<ui::ViewController> folders = ui::ViewController::create();
    std::vector<std::string> calls;
    std::shared_ptr<ui::ViewController> folderListForCameraSettings(std::string const& title) override
    {
        calls.push_back("folderList:" + title);
        folders->setTitle(title);
        return folders;
    }
    void reloadGridTable() override { calls.push_back("reloadGridTable"); }

private:
    explicit StandInGallery(geometry::Rect frame)
        : ui::View(frame)
    {
    }
};

// The application delegate of the screen tests, with a gallery screen when one is set.
class GalleryDelegate final : public ui::ApplicationDelegate,
                              public kit::ScreenDirectory,
                              public camera::engine::CameraAppDelegate {
public:
    explicit GalleryDelegate(std::shared_ptr<Delegate> inner)
        : m_inner(std::move(inner))
    {
    }
    std::shared_ptr<StandInGallery> gallery;
    ui::Window* window() const override { return m_inner->window(); }
    ui::ViewController* rootViewController() const override { return m_inner->rootViewController(); }
    ui::View* camInterfaceView() const override { return m_inner->camInterfaceView(); }
    ui::View* studioView() const override { return gallery.get(); }
    camera::engine::CameraScreen* cameraScreen() const override { return m_inner->cameraScreen(); }
    camera::engine::CamViewController* camViewController() const override { return m_inner->camViewController(); }

private:
    std::shared_ptr<Delegate> m_inner;
};

class SettingsTest : public ScreenTest {
protected:
    std::shared_ptr<RecordingFeedbackForm> form = std::make_shared<RecordingFeedbackForm>();
    std::shared_ptr<GalleryDelegate> galleryDelegate;

    // A gallery screen in the root view controller's view, shown or hidden.
    StandInGallery& addGallery(bool shown)
    {
        auto gallery = StandInGallery::make(delegate->m_window->bounds());
        gallery->setHidden(!shown);
        delegate->m_root->view()->addSubview(gallery);
        galleryDelegate->gallery = gallery;
        return *gallery;
    }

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
        galleryDelegate = std::make_shared<GalleryDelegate>(delegate);
        ui::Application::shared().setDelegate(galleryDelegate);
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
