// What the grid and its thumbnails ask of the gallery screen, found through X's getStudioView.
// The gallery screen implements it; without one (or before it is made) the grid gets no answer:
// no thumbnail counts as selected and taps go nowhere.
#pragma once

#include <memory>

namespace core::persistence {
class DBImage;
}

namespace gallery {

class GalleryScreen {
public:
    virtual ~GalleryScreen() = default;
    // The key of the shot whose thumbnail popup is open; -1 for none.
    virtual int selectedThumbnailPk() const = 0;
    // A ready thumbnail with a picture was tapped.
    virtual void imagePressed(int column, int row, std::shared_ptr<core::persistence::DBImage> const&) = 0;
    // Closes the popovers and the thumbnail popup.
    virtual void hideSelection() = 0;
    // The grid's vertical content offset after every scroll movement.
    virtual void tableScroll(double offsetY) = 0;
};

// The gallery screen of the application delegate; null when there is none.
GalleryScreen* galleryScreen();

} // namespace gallery
