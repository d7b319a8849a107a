// The grid's table: a plain table whose touches that begin on it, outside the thumbnails, close
// the gallery's selection.
#pragma once

#include "platform/ui/TableView.h"

namespace gallery {

class StudioTableView final : public ui::TableView {
public:
    static std::shared_ptr<StudioTableView> create(geometry::Rect frame = {});
    void touchesBegan(ui::TouchSet const&, ui::Event const&) override;

private:
    explicit StudioTableView(geometry::Rect frame);
};

} // namespace gallery
