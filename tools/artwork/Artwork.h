// The bundle's pictures, drawn with cairo in points so that every scale is sharp. Each picture is
// one row of the table in Artwork.cpp: its bundle name, its size in points and a function that
// draws it; tools/make-artwork.cpp writes every row at scale 1 and 2 into resources/images/.
// Drawing is deterministic: the same cairo gives the same pixels on every run.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include <cairo.h>

namespace tools::artwork {

struct Picture {
    std::string name;                   // the bundle name without ".png"
    double width;                       // points
    double height;                      // points
    std::function<void(cairo_t*)> draw; // draws into (0, 0, width, height) in points
};

// Every picture, in the order they are written.
std::vector<Picture> const& pictures();

// "Name.png" at scale 1, "Name@2x.png" at scale 2.
std::string fileName(Picture const&, int scale);

// The picture at a scale as a premultiplied ARGB32 surface of width x scale by height x scale
// pixels, or null when cairo cannot make it; the caller destroys it.
cairo_surface_t* render(Picture const&, int scale);

} // namespace tools::artwork
