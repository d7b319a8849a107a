// The bundle's pictures: the progress overlay's panel and bar, the photo/video switch and the
// camera's focus and exposure boxes. To add one, write its drawing function and add a row to the table
// at the end.
#include "tools/artwork/Artwork.h"

#include <cmath>

namespace tools::artwork {

namespace {

void roundedRect(cairo_t* cr, double x, double y, double w, double h, double r)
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
void fillVertical(cairo_t* cr, double y0, double y1, double top, double bottom, double alpha = 1)
{
    cairo_pattern_t* gradient = cairo_pattern_create_linear(0, y0, 0, y1);
    cairo_pattern_add_color_stop_rgba(gradient, 0, top, top, top, alpha);
    cairo_pattern_add_color_stop_rgba(gradient, 1, bottom, bottom, bottom, alpha);
    cairo_set_source(cr, gradient);
    cairo_fill_preserve(cr);
    cairo_pattern_destroy(gradient);
}

// The overlay's panel, 41 x 41 points, stretched from its middle column and row (caps 20): a
// dark translucent body with corners of radius 10 and a faint light rim.
void spinnerBackground(cairo_t* cr)
{
    roundedRect(cr, 0, 0, 41, 41, 10);
    cairo_set_source_rgba(cr, 0, 0, 0, 0.75);
    cairo_fill(cr);
    roundedRect(cr, 0.5, 0.5, 40, 40, 9.5);
    cairo_set_source_rgba(cr, 1, 1, 1, 0.22);
    cairo_set_line_width(cr, 1);
    cairo_stroke(cr);
}

// The bar's track, 25 x 16 points (left cap 12): a dark pill inside a white outline.
void progressTrack(cairo_t* cr)
{
    roundedRect(cr, 0.5, 0.5, 24, 15, 7.5);
    cairo_set_source_rgba(cr, 0, 0, 0, 0.35);
    cairo_fill_preserve(cr);
    cairo_set_source_rgba(cr, 1, 1, 1, 0.85);
    cairo_set_line_width(cr, 1);
    cairo_stroke(cr);
}

// The filled bar, the track's size: a white pill set 2.5 points inside the outline, lit from above.
void progressBar(cairo_t* cr)
{
    roundedRect(cr, 2.5, 2.5, 20, 11, 5.5);
    fillVertical(cr, 2.5, 13.5, 1.0, 0.86);
    cairo_new_path(cr);
}

// The switch's frame, 116 x 44 points: a dark translucent body with a light rim; the thumb's
// knob fills its height, so their corners share one centre.
void switchBackground(cairo_t* cr)
{
    roundedRect(cr, 0, 0, 116, 44, 10);
    cairo_set_source_rgba(cr, 0, 0, 0, 0.55);
    cairo_fill(cr);
    roundedRect(cr, 0.5, 0.5, 115, 43, 9.5);
    cairo_set_source_rgba(cr, 1, 1, 1, 0.3);
    cairo_set_line_width(cr, 1);
    cairo_stroke(cr);
}

// The thumb, 44 x 44 points: a light knob 2 points inside the frame, with three grip lines.
void switchThumb(cairo_t* cr)
{
    roundedRect(cr, 2, 2, 40, 40, 8);
    fillVertical(cr, 2, 42, 0.98, 0.80);
    cairo_new_path(cr);
    roundedRect(cr, 2.5, 2.5, 39, 39, 7.5);
    cairo_set_source_rgba(cr, 0, 0, 0, 0.3);
    cairo_set_line_width(cr, 1);
    cairo_stroke(cr);
    cairo_set_source_rgba(cr, 0, 0, 0, 0.28);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    for (double x : { 18.0, 22.0, 26.0 }) {
        cairo_move_to(cr, x, 16);
        cairo_line_to(cr, x, 28);
    }
    cairo_stroke(cr);
}

// The side pictures are 73 x 39 points and slide with the thumb; each shows its glyph in the
// part of the frame the thumb leaves free when the switch is on that side (around x 36 for the
// photo picture at value 0, x 33 for the video picture at value 1; y 20 is the frame's middle).
constexpr double kGlyphAlpha = 0.92;

// A still camera: a body with a viewfinder bump, a lens ring and a flash dot.
void switchPhoto(cairo_t* cr)
{
    cairo_set_source_rgba(cr, 1, 1, 1, kGlyphAlpha);
    roundedRect(cr, 31, 10.5, 10, 4, 1.5);
    cairo_fill(cr);
    cairo_push_group(cr);
    roundedRect(cr, 24.5, 13, 23, 15, 3);
    cairo_set_source_rgba(cr, 1, 1, 1, 1);
    cairo_fill(cr);
    cairo_set_operator(cr, CAIRO_OPERATOR_CLEAR);
    cairo_arc(cr, 36, 20.5, 5.5, 0, 2 * M_PI);
    cairo_fill(cr);
    cairo_arc(cr, 43.5, 16, 1.1, 0, 2 * M_PI);
    cairo_fill(cr);
    cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
    cairo_arc(cr, 36, 20.5, 3.5, 0, 2 * M_PI);
    cairo_fill(cr);
    cairo_pop_group_to_source(cr);
    cairo_paint_with_alpha(cr, kGlyphAlpha);
}

// A movie camera: a body with the lens cone pointing right.
void switchVideo(cairo_t* cr)
{
    cairo_set_source_rgba(cr, 1, 1, 1, kGlyphAlpha);
    roundedRect(cr, 21, 13.5, 17, 13, 3);
    cairo_fill(cr);
    cairo_move_to(cr, 39.5, 18);
    cairo_line_to(cr, 45.5, 14);
    cairo_line_to(cr, 45.5, 26);
    cairo_line_to(cr, 39.5, 22);
    cairo_close_path(cr);
    cairo_fill(cr);
}

// The slider's track where nothing is to show: one transparent point.
void spacer(cairo_t*) { }

// The track left of the thumb when the switch is tinted, 116 x 44 points: a mid blue inside the
// frame's rim, mid in luminosity so that the colour blend of a tint keeps it readable.
void switchBlueTrack(cairo_t* cr)
{
    roundedRect(cr, 2, 2, 112, 40, 8);
    cairo_pattern_t* gradient = cairo_pattern_create_linear(0, 2, 0, 42);
    cairo_pattern_add_color_stop_rgba(gradient, 0, 0.33, 0.62, 0.94, 1);
    cairo_pattern_add_color_stop_rgba(gradient, 1, 0.16, 0.45, 0.82, 1);
    cairo_set_source(cr, gradient);
    cairo_fill(cr);
    cairo_pattern_destroy(gradient);
}

// The camera's focus and exposure boxes: a frame with a 2-point line (the exposure box with a
// small ring in its middle, the focus box only its corners) and a faint fill that blinks behind it.
constexpr double kBoxLine = 2;

void setColour(cairo_t* cr, int r, int g, int b, double alpha = 1)
{
    cairo_set_source_rgba(cr, r / 255.0, g / 255.0, b / 255.0, alpha);
}

void exposeBox(cairo_t* cr, double side)
{
    setColour(cr, 255, 214, 0);
    cairo_set_line_width(cr, kBoxLine);
    cairo_rectangle(cr, kBoxLine / 2, kBoxLine / 2, side - kBoxLine, side - kBoxLine);
    cairo_stroke(cr);
    cairo_arc(cr, side / 2, side / 2, side * 0.08, 0, 2 * M_PI);
    cairo_stroke(cr);
}

void focusBox(cairo_t* cr, double side)
{
    setColour(cr, 255, 255, 255);
    double const arm = std::floor(side / 4);
    for (double x : { 0.0, side - arm })
        for (double y : { 0.0, side - kBoxLine }) {
            cairo_rectangle(cr, x, y, arm, kBoxLine);
            cairo_rectangle(cr, y, x, kBoxLine, arm);
        }
    cairo_fill(cr);
}

void boxBackground(cairo_t* cr, double side, int r, int g, int b)
{
    setColour(cr, r, g, b, 80 / 255.0);
    cairo_rectangle(cr, kBoxLine, kBoxLine, side - 2 * kBoxLine, side - 2 * kBoxLine);
    cairo_fill(cr);
}

} // namespace

std::vector<Picture> const& pictures()
{
    static std::vector<Picture> const s_pictures = {
        // The progress overlay.
        { "SpinnerBg", 41, 41, spinnerBackground },
        { "ProgressBWBg", 25, 16, progressTrack },
        { "ProgressBW", 25, 16, progressBar },
        // The photo/video switch.
        { "CamVideoSwitchBg", 116, 44, switchBackground },
        { "CamVideoSwitchThumb", 44, 44, switchThumb },
        { "CamVideoSwitchVideo", 73, 39, switchVideo },
        { "CamVideoSwitchPhoto", 73, 39, switchPhoto },
        { "Spacer", 1, 1, spacer },
        { "switchBlueBg", 116, 44, switchBlueTrack },
        // The camera's focus and exposure boxes, small and big.
        { "CamExposeBox", 72, 72, [](cairo_t* cr) { exposeBox(cr, 72); } },
        { "CamExposeBoxBig", 144, 144, [](cairo_t* cr) { exposeBox(cr, 144); } },
        { "CamExposeBoxBg", 72, 72, [](cairo_t* cr) { boxBackground(cr, 72, 255, 214, 0); } },
        { "CamExposeBoxBgBig", 144, 144, [](cairo_t* cr) { boxBackground(cr, 144, 255, 214, 0); } },
        { "CamFocusBox", 72, 72, [](cairo_t* cr) { focusBox(cr, 72); } },
        { "CamFocusBoxBig", 144, 144, [](cairo_t* cr) { focusBox(cr, 144); } },
        { "CamFocusBoxBg", 72, 72, [](cairo_t* cr) { boxBackground(cr, 72, 255, 255, 255); } },
        { "CamFocusBoxBgBig", 144, 144, [](cairo_t* cr) { boxBackground(cr, 144, 255, 255, 255); } },
    };
    return s_pictures;
}

std::string fileName(Picture const& picture, int scale)
{
    return picture.name + (scale == 1 ? "" : "@" + std::to_string(scale) + "x") + ".png";
}

cairo_surface_t* render(Picture const& picture, int scale)
{
    int width = static_cast<int>(std::lround(picture.width * scale));
    int height = static_cast<int>(std::lround(picture.height * scale));
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(surface);
        return nullptr;
    }
    cairo_t* cr = cairo_create(surface);
    cairo_scale(cr, scale, scale);
    picture.draw(cr);
    bool drawn = cairo_status(cr) == CAIRO_STATUS_SUCCESS;
    cairo_destroy(cr);
    cairo_surface_flush(surface);
    if (!drawn) {
        cairo_surface_destroy(surface);
        return nullptr;
    }
    return surface;
}

} // namespace tools::artwork
