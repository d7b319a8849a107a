/*
 * Closes the gallery's selection when a touch begins on the table, then passes the touch on so the
 * base table still handles it as usual.
 */
#include "gallery/StudioTableView.h"

#include "gallery/GalleryScreen.h"

namespace gallery {

std::shared_ptr<StudioTableView> StudioTableView::create(geometry::Rect frame) { return adopt(new StudioTableView(frame)); }

StudioTableView::StudioTableView(geometry::Rect frame)
    : TableView(frame, ui::TableViewStyle::Plain)
{
}

void StudioTableView::touchesBegan(ui::TouchSet const& touches, ui::Event const& event)
{
    if (auto* screen = galleryScreen())
        screen->hideSelection();
    TableView::touchesBegan(touches, event);
}

} // namespace gallery
