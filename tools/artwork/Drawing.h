// Drawing helpers shared by the tables of pictures.
#pragma once

#include <algorithm>
#include <cmath>
#include <vector>

#include <cairo.h>

#include "tools/artwork/Artwork.h"

namespace tools::artwork {

inline void roundedRect(cairo_t* cr, double x, double y, double w, double h, double r)
{
    r = std::min(r, std::min(w, h) / 2);
    cairo_new_sub_path(cr);
    cairo_arc(cr, x + w - r, y + r, r, -M_PI / 2, 0);
    cairo_arc(cr, x + w - r, y + h - r, r, 0, M_PI / 2);
    cairo_arc(cr, x + r, y + h - r, r, M_PI / 2, M_PI);
    cairo_arc(cr, x + r, y + r, r, M_PI, 3 * M_PI / 2);
    cairo_close_path(cr);
}

// A vertical gradient between two greys, top to bottom, over [y0, y1].
inline void fillVertical(cairo_t* cr, double y0, double y1, double top, double bottom, double alpha = 1)
{
    cairo_pattern_t* gradient = cairo_pattern_create_linear(0, y0, 0, y1);
    cairo_pattern_add_color_stop_rgba(gradient, 0, top, top, top, alpha);
    cairo_pattern_add_color_stop_rgba(gradient, 1, bottom, bottom, bottom, alpha);
    cairo_set_source(cr, gradient);
    cairo_fill_preserve(cr);
    cairo_pattern_destroy(gradient);
}

// The tables of each area, joined in this order by pictures().
std::vector<Picture> kitAndGalleryPictures();
std::vector<Picture> cameraPictures();
std::vector<Picture> settingsPictures();
std::vector<Picture> viewerPictures();
std::vector<Picture> editorPictures();

} // namespace tools::artwork
