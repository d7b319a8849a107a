// What the camera settings ask of the gallery: its folder list, pushed as the camera's folder
// picker, and a redraw of its grid after the settings close. The gallery screen implements it;
// the settings find it with dynamic_cast, so while the gallery does not, the folder row only shows
// the folder's name.
#pragma once

#include <memory>
#include <string>

#include "platform/ui/Forward.h"

namespace kit {

// Implemented by the gallery screen.
class SettingsGallery {
public:
    virtual ~SettingsGallery() = default;
    // The gallery's one folder list made ready to be pushed by the camera settings: titled, not
    // editing, without the gallery's edit and close buttons, in its camera-settings mode, its
    // folders read again and its table reloaded; null when there is none. A folder chosen there
    // becomes the camera's folder and the list pops itself.
    virtual std::shared_ptr<ui::ViewController> folderListForCameraSettings(std::string const& title) = 0;
    // Reloads the thumbnail grid's table.
    virtual void reloadGridTable() = 0;
};

// Implemented by the application delegate: makes the gallery screen when none exists yet (and
// lays it out for the current orientation, as a rotation would); null when it cannot.
class SettingsGalleryMaker {
public:
    virtual ~SettingsGalleryMaker() = default;
    virtual ui::View* makeStudioViewForSettings() = 0;
};

// The gallery screen as SettingsGallery: X's gallery screen, or with `make` one the application
// delegate makes when none exists; null while neither is there or the gallery lacks the interface.
SettingsGallery* settingsGallery(bool make);

} // namespace kit
