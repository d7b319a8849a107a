// The pictures of the settings popover: its panel, and the check mark and disclosure arrow of
// its table rows.
#include "tools/artwork/Drawing.h"

namespace tools::artwork {

namespace {

// The panel, 65 x 65 stretched from the middle (caps 32): a dark translucent body with corners of
// radius 10 and a light rim, like the camera's other panels.
void popoverBackground(cairo_t* cr)
{
    roundedRect(cr, 0.5, 0.5, 64, 64, 10);
    cairo_set_source_rgba(cr, 0.07, 0.07, 0.08, 0.92);
    cairo_fill_preserve(cr);
    cairo_set_source_rgba(cr, 1, 1, 1, 0.30);
    cairo_set_line_width(cr, 1);
    cairo_stroke(cr);
}

// The chosen row's check mark, 20 x 20: a blue tick.
void tableCheck(cairo_t* cr)
{
    cairo_move_to(cr, 3.5, 10.5);
    cairo_line_to(cr, 8, 15);
    cairo_line_to(cr, 16.5, 4.5);
    cairo_set_source_rgb(cr, 0.20, 0.42, 0.80);
    cairo_set_line_width(cr, 2.6);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    cairo_stroke(cr);
}

// A row that opens a list, 10 x 14: a grey chevron.
void tableDisclosure(cairo_t* cr)
{
    cairo_move_to(cr, 3, 2.5);
    cairo_line_to(cr, 7.5, 7);
    cairo_line_to(cr, 3, 11.5);
    cairo_set_source_rgb(cr, 0.50, 0.50, 0.53);
    cairo_set_line_width(cr, 2.2);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    cairo_stroke(cr);
}

} // namespace

std::vector<Picture> settingsPictures()
{
    return {
        { "SettingsPopoverBg", 65, 65, popoverBackground },
        { "TableCheck", 20, 20, tableCheck },
        { "TableDisclosure", 10, 14, tableDisclosure },
    };
}

} // namespace tools::artwork
