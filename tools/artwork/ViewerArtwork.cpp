// The pictures of the viewer.
#include "tools/artwork/Drawing.h"

namespace tools::artwork {

namespace {

// A control of the bottom bar, 30 x 30 points: a white glyph; pressed, on a light disc.
void controlDisc(cairo_t* cr, bool pressed)
{
    if (pressed) {
        cairo_arc(cr, 15, 15, 14, 0, 2 * M_PI);
        cairo_set_source_rgba(cr, 1, 1, 1, 0.35);
        cairo_fill(cr);
    }
    cairo_set_source_rgb(cr, 1, 1, 1);
}

void triangle(cairo_t* cr, double x, double y, double w, double h, bool right)
{
    if (right) {
        cairo_move_to(cr, x, y);
        cairo_line_to(cr, x + w, y + h / 2);
        cairo_line_to(cr, x, y + h);
    } else {
        cairo_move_to(cr, x + w, y);
        cairo_line_to(cr, x, y + h / 2);
        cairo_line_to(cr, x + w, y + h);
    }
    cairo_close_path(cr);
    cairo_fill(cr);
}

void play(cairo_t* cr, bool pressed)
{
    controlDisc(cr, pressed);
    triangle(cr, 10, 6, 14, 18, true);
}

void pause(cairo_t* cr, bool pressed)
{
    controlDisc(cr, pressed);
    cairo_rectangle(cr, 8.5, 6, 5, 18);
    cairo_rectangle(cr, 16.5, 6, 5, 18);
    cairo_fill(cr);
}

void previous(cairo_t* cr, bool pressed)
{
    controlDisc(cr, pressed);
    cairo_rectangle(cr, 4, 7, 3, 16);
    cairo_fill(cr);
    triangle(cr, 7, 7, 10, 16, false);
    triangle(cr, 16, 7, 10, 16, false);
}

void next(cairo_t* cr, bool pressed)
{
    controlDisc(cr, pressed);
    triangle(cr, 4, 7, 10, 16, true);
    triangle(cr, 13, 7, 10, 16, true);
    cairo_rectangle(cr, 23, 7, 3, 16);
    cairo_fill(cr);
}

// The information button's icon, 22 x 22 points: a ringed "i".
void infoIcon(cairo_t* cr)
{
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_set_line_width(cr, 2);
    cairo_arc(cr, 11, 11, 9, 0, 2 * M_PI);
    cairo_stroke(cr);
    cairo_arc(cr, 11, 6.5, 1.6, 0, 2 * M_PI);
    cairo_fill(cr);
    roundedRect(cr, 9.6, 9, 2.8, 8, 1);
    cairo_fill(cr);
}

// The HDR badge over a page, 80 x 37 points: a dark pill with "HDR" in warm yellow strokes.
void viewerHdrBadge(cairo_t* cr)
{
    roundedRect(cr, 1, 1, 78, 35, 9);
    cairo_set_source_rgba(cr, 0, 0, 0, 0.6);
    cairo_fill_preserve(cr);
    cairo_set_source_rgba(cr, 1, 0.82, 0.25, 0.9);
    cairo_set_line_width(cr, 1.5);
    cairo_stroke(cr);
    cairo_set_source_rgb(cr, 1, 0.82, 0.25);
    cairo_set_line_width(cr, 4);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_BUTT);
    double top = 9, bottom = 28;
    // H
    cairo_move_to(cr, 14, top);
    cairo_line_to(cr, 14, bottom);
    cairo_move_to(cr, 26, top);
    cairo_line_to(cr, 26, bottom);
    cairo_move_to(cr, 14, 18.5);
    cairo_line_to(cr, 26, 18.5);
    cairo_stroke(cr);
    // D
    cairo_move_to(cr, 34, top + 2);
    cairo_line_to(cr, 34, bottom - 2);
    cairo_stroke(cr);
    cairo_move_to(cr, 32, top + 2);
    cairo_line_to(cr, 38, top + 2);
    cairo_arc(cr, 38, 18.5, 7.5, -M_PI / 2, M_PI / 2);
    cairo_line_to(cr, 32, bottom - 2);
    cairo_stroke(cr);
    // R
    cairo_move_to(cr, 54, top + 2);
    cairo_line_to(cr, 54, bottom);
    cairo_stroke(cr);
    cairo_move_to(cr, 52, top + 2);
    cairo_line_to(cr, 60, top + 2);
    cairo_arc(cr, 60, 15, 4, -M_PI / 2, M_PI / 2);
    cairo_line_to(cr, 54, 19);
    cairo_move_to(cr, 59, 19);
    cairo_line_to(cr, 66, bottom);
    cairo_stroke(cr);
}

// The shadow around a page's picture, 65 x 65 points stretched from the middle (caps 32): a soft
// dark band outside a clear middle, where the picture lies.
void pageShadow(cairo_t* cr)
{
    for (int i = 0; i < 24; ++i) {
        double inset = 8 + i;
        roundedRect(cr, inset, inset, 65 - 2 * inset, 65 - 2 * inset, 24 - i);
        roundedRect(cr, 32, 32, 1, 1, 0);
        cairo_set_fill_rule(cr, CAIRO_FILL_RULE_EVEN_ODD);
        cairo_set_source_rgba(cr, 0, 0, 0, 0.06);
        cairo_fill(cr);
    }
    cairo_set_fill_rule(cr, CAIRO_FILL_RULE_WINDING);
}

// The play button over a video's first frame, 76 x 76 points.
void videoPlay(cairo_t* cr)
{
    cairo_arc(cr, 38, 38, 34, 0, 2 * M_PI);
    cairo_set_source_rgba(cr, 0, 0, 0, 0.5);
    cairo_fill_preserve(cr);
    cairo_set_source_rgba(cr, 1, 1, 1, 0.95);
    cairo_set_line_width(cr, 3);
    cairo_stroke(cr);
    triangle(cr, 29, 22, 26, 32, true);
}

} // namespace

std::vector<Picture> viewerPictures()
{
    return {
        { "StuViewerHDR", 80, 37, viewerHdrBadge },
        { "StuInfo", 22, 22, infoIcon },
        { "StuPlay", 30, 30, [](cairo_t* cr) { play(cr, false); } },
        { "StuPlayPressed", 30, 30, [](cairo_t* cr) { play(cr, true); } },
        { "StuPause", 30, 30, [](cairo_t* cr) { pause(cr, false); } },
        { "StuPausePressed", 30, 30, [](cairo_t* cr) { pause(cr, true); } },
        { "StuPlayPrev", 30, 30, [](cairo_t* cr) { previous(cr, false); } },
        { "StuPlayPrevPressed", 30, 30, [](cairo_t* cr) { previous(cr, true); } },
        { "StuPlayNext", 30, 30, [](cairo_t* cr) { next(cr, false); } },
        { "StuPlayNextPressed", 30, 30, [](cairo_t* cr) { next(cr, true); } },
        { "StuShadow", 65, 65, pageShadow },
        { "StuVideoPlay", 76, 76, videoPlay },
    };
}

} // namespace tools::artwork
