// The pictures of the camera screen: the bottom toolbar and its buttons, the shutter's backgrounds
// and mode icons, the modes popover, the top row's option pictures, the zoom slider, grid,
// horizon, steadiness bar, recording plate and review slider. White glyphs on dark translucent
// plates, red for video; each picture is sized to the frame its view gets.
#include "tools/artwork/Drawing.h"

#include <cmath>
#include <string>

namespace tools::artwork {

namespace {

constexpr double kGlyph = 0.95;   // glyphs at rest
constexpr double kPressed = 0.55; // glyphs of a held or closed shutter

void white(cairo_t* cr, double alpha) { cairo_set_source_rgba(cr, 1, 1, 1, alpha); }

void line(cairo_t* cr, double x0, double y0, double x1, double y1)
{
    cairo_move_to(cr, x0, y0);
    cairo_line_to(cr, x1, y1);
}

void roundStroke(cairo_t* cr, double width)
{
    cairo_set_line_width(cr, width);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    cairo_stroke(cr);
}

// Paints what `draw` fills with opaque white at `alpha`, so overlapping parts and holes (drawn
// with CLEAR) come out as one glyph.
template <typename Draw>
void glyph(cairo_t* cr, double alpha, Draw draw)
{
    cairo_push_group(cr);
    white(cr, 1);
    draw();
    cairo_pop_group_to_source(cr);
    cairo_paint_with_alpha(cr, alpha);
}

void clear(cairo_t* cr) { cairo_set_operator(cr, CAIRO_OPERATOR_CLEAR); }
void over(cairo_t* cr)
{
    cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
    white(cr, 1);
}

// -- Glyphs, drawn in white inside a group (see glyph()). -------------------------------------

// A still camera w wide centred on (cx, cy): body, viewfinder bump and a lens ring.
void camera(cairo_t* cr, double cx, double cy, double w)
{
    double h = w * 0.66;
    roundedRect(cr, cx - w * 0.2, cy - h / 2 - w * 0.1, w * 0.4, w * 0.16, w * 0.05);
    cairo_fill(cr);
    roundedRect(cr, cx - w / 2, cy - h / 2, w, h, w * 0.12);
    cairo_fill(cr);
    clear(cr);
    cairo_arc(cr, cx, cy + h * 0.04, h * 0.34, 0, 2 * M_PI);
    cairo_fill(cr);
    over(cr);
    cairo_arc(cr, cx, cy + h * 0.04, h * 0.22, 0, 2 * M_PI);
    cairo_fill(cr);
    clear(cr);
    cairo_arc(cr, cx + w * 0.34, cy - h * 0.24, w * 0.05, 0, 2 * M_PI);
    cairo_fill(cr);
    over(cr);
}

// Three frames stacked back to front, the front one w wide.
void burst(cairo_t* cr, double cx, double cy, double w)
{
    double h = w * 0.7;
    for (int i = 2; i >= 0; --i) {
        double x = cx - w / 2 + (i - 1) * -w * 0.16, y = cy - h / 2 + (i - 1) * w * 0.12;
        if (i < 2) {
            clear(cr);
            roundedRect(cr, x - 1.2, y - 1.2, w + 2.4, h + 2.4, w * 0.1 + 1);
            cairo_fill(cr);
            over(cr);
        }
        roundedRect(cr, x, y, w, h, w * 0.1);
        cairo_fill(cr);
    }
    clear(cr);
    cairo_arc(cr, cx + w * 0.16, cy - w * 0.12 + h * 0.02, h * 0.26, 0, 2 * M_PI);
    cairo_fill(cr);
    over(cr);
}

// A stopwatch of radius r: a ring, a crown and a hand at ten past.
void stopwatch(cairo_t* cr, double cx, double cy, double r)
{
    cairo_arc(cr, cx, cy, r, 0, 2 * M_PI);
    cairo_set_line_width(cr, r * 0.22);
    cairo_stroke(cr);
    roundedRect(cr, cx - r * 0.28, cy - r * 1.5, r * 0.56, r * 0.3, r * 0.1);
    cairo_fill(cr);
    cairo_rectangle(cr, cx - r * 0.1, cy - r * 1.3, r * 0.2, r * 0.4);
    cairo_fill(cr);
    line(cr, cx, cy, cx, cy - r * 0.62);
    line(cr, cx, cy, cx + r * 0.45, cy + r * 0.1);
    roundStroke(cr, r * 0.18);
    cairo_arc(cr, cx, cy, r * 0.14, 0, 2 * M_PI);
    cairo_fill(cr);
}

// A moving light and its trail: the slow shutter.
void lightTrail(cairo_t* cr, double cx, double cy, double w)
{
    double r = w * 0.2;
    double x = cx + w / 2 - r;
    cairo_arc(cr, x, cy, r, 0, 2 * M_PI);
    cairo_fill(cr);
    double lengths[] = { 0.55, 0.75, 0.55 };
    for (int i = 0; i < 3; ++i) {
        double y = cy + (i - 1) * r * 0.75;
        double length = (w - 2 * r) * lengths[i];
        line(cr, x - r * 1.5 - length, y, x - r * 1.5, y);
    }
    roundStroke(cr, r * 0.38);
}

// "HDR" in block letters h high, starting at x.
void hdrLetters(cairo_t* cr, double x, double y, double h)
{
    double s = h * 0.2; // stroke
    double w = h * 0.62;
    double gap = h * 0.24;
    cairo_set_line_width(cr, s);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_BUTT);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_MITER);
    // H
    line(cr, x + s / 2, y, x + s / 2, y + h);
    line(cr, x + w - s / 2, y, x + w - s / 2, y + h);
    line(cr, x, y + h / 2, x + w, y + h / 2);
    cairo_stroke(cr);
    // D
    x += w + gap;
    double r = (h - s) / 2;
    cairo_move_to(cr, x + s / 2, y + s / 2);
    cairo_line_to(cr, x + w - r - s / 2, y + s / 2);
    cairo_arc(cr, x + w - r - s / 2, y + h / 2, r, -M_PI / 2, M_PI / 2);
    cairo_line_to(cr, x + s / 2, y + h - s / 2);
    cairo_close_path(cr);
    cairo_stroke(cr);
    // R
    x += w + gap;
    double rb = h * 0.26 - s / 4;
    cairo_move_to(cr, x + s / 2, y + h);
    cairo_line_to(cr, x + s / 2, y + s / 2);
    cairo_line_to(cr, x + w - rb - s / 2, y + s / 2);
    cairo_arc(cr, x + w - rb - s / 2, y + s / 2 + rb, rb, -M_PI / 2, M_PI / 2);
    cairo_line_to(cr, x + s / 2, y + s / 2 + 2 * rb);
    cairo_stroke(cr);
    line(cr, x + w * 0.45, y + s / 2 + 2 * rb, x + w, y + h);
    cairo_stroke(cr);
}

double hdrWidth(double h) { return 3 * h * 0.62 + 2 * h * 0.24; }

void hdr(cairo_t* cr, double cx, double cy, double w)
{
    double h = w / (3 * 0.62 + 2 * 0.24);
    hdrLetters(cr, cx - hdrWidth(h) / 2, cy - h / 2, h);
}

// A spirit level w wide: a rounded tube with a bubble between two marks.
void spiritLevel(cairo_t* cr, double cx, double cy, double w)
{
    double h = w * 0.3;
    roundedRect(cr, cx - w / 2, cy - h / 2, w, h, h / 2);
    cairo_set_line_width(cr, h * 0.2);
    cairo_stroke(cr);
    cairo_arc(cr, cx, cy, h * 0.2, 0, 2 * M_PI);
    cairo_fill(cr);
    line(cr, cx - h * 0.55, cy - h * 0.3, cx - h * 0.55, cy + h * 0.3);
    line(cr, cx + h * 0.55, cy - h * 0.3, cx + h * 0.55, cy + h * 0.3);
    cairo_set_line_width(cr, h * 0.12);
    cairo_stroke(cr);
}

// A padlock h high centred on (cx, cy).
void padlock(cairo_t* cr, double cx, double cy, double h)
{
    double w = h * 0.8;
    double body = h * 0.55;
    roundedRect(cr, cx - w / 2, cy + h / 2 - body, w, body, h * 0.1);
    cairo_fill(cr);
    double r = w * 0.3;
    cairo_move_to(cr, cx - r, cy + h / 2 - body);
    cairo_line_to(cr, cx - r, cy - h / 2 + r);
    cairo_arc(cr, cx, cy - h / 2 + r, r, M_PI, 2 * M_PI);
    cairo_line_to(cr, cx + r, cy + h / 2 - body);
    cairo_set_line_width(cr, h * 0.13);
    cairo_stroke(cr);
    clear(cr);
    cairo_arc(cr, cx, cy + h / 2 - body * 0.55, h * 0.08, 0, 2 * M_PI);
    cairo_fill(cr);
    over(cr);
}

// A letter A h high, for "automatic".
void letterA(cairo_t* cr, double cx, double cy, double h)
{
    double w = h * 0.8;
    cairo_move_to(cr, cx - w / 2, cy + h / 2);
    cairo_line_to(cr, cx, cy - h / 2);
    cairo_line_to(cr, cx + w / 2, cy + h / 2);
    line(cr, cx - w * 0.28, cy + h * 0.15, cx + w * 0.28, cy + h * 0.15);
    cairo_set_line_width(cr, h * 0.16);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_BUTT);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_MITER);
    cairo_stroke(cr);
}

// -- The bottom toolbar. -------------------------------------------------------------------------

// A dark translucent bar w by h with a lit top edge.
void toolbar(cairo_t* cr, double w, double h)
{
    cairo_rectangle(cr, 0, 0, w, h);
    cairo_pattern_t* gradient = cairo_pattern_create_linear(0, 0, 0, h);
    cairo_pattern_add_color_stop_rgba(gradient, 0, 0.17, 0.17, 0.18, 0.86);
    cairo_pattern_add_color_stop_rgba(gradient, std::min(1.0, 54 / h), 0.05, 0.05, 0.06, 0.90);
    cairo_pattern_add_color_stop_rgba(gradient, 1, 0.03, 0.03, 0.04, 0.92);
    cairo_set_source(cr, gradient);
    cairo_fill(cr);
    cairo_pattern_destroy(gradient);
    cairo_rectangle(cr, 0, 0, w, 1);
    white(cr, 0.20);
    cairo_fill(cr);
    cairo_rectangle(cr, 0, 1, w, 1);
    cairo_set_source_rgba(cr, 0, 0, 0, 0.5);
    cairo_fill(cr);
}

// The toolbar's left end, 55 x 54: the recessed frame the last shot's thumbnail sits in
// (17, 10, 34, 34) and a divider on its right edge; clear elsewhere, so it lies on any toolbar.
void toolbarLeft(cairo_t* cr)
{
    roundedRect(cr, 15.5, 8.5, 37, 37, 4);
    cairo_set_source_rgba(cr, 0, 0, 0, 0.55);
    cairo_fill_preserve(cr);
    white(cr, 0.28);
    cairo_set_line_width(cr, 1);
    cairo_stroke(cr);
    cairo_rectangle(cr, 54, 8, 1, 38);
    white(cr, 0.12);
    cairo_fill(cr);
    cairo_rectangle(cr, 53, 8, 1, 38);
    cairo_set_source_rgba(cr, 0, 0, 0, 0.45);
    cairo_fill(cr);
}

// The modes button, 47 x 54: four tiles under a small chevron; pressed, on a lit plate.
void modesButton(cairo_t* cr, bool pressed)
{
    if (pressed) {
        roundedRect(cr, 3, 7, 41, 40, 7);
        white(cr, 0.18);
        cairo_fill(cr);
    }
    glyph(cr, pressed ? 1.0 : kGlyph, [&] {
        for (int i = 0; i < 2; ++i)
            for (int j = 0; j < 2; ++j) {
                roundedRect(cr, 15.5 + i * 9, 22 + j * 9, 7, 7, 1.5);
                cairo_fill(cr);
            }
        cairo_move_to(cr, 18.5, 17);
        cairo_line_to(cr, 23.5, 13);
        cairo_line_to(cr, 28.5, 17);
        roundStroke(cr, 2);
    });
}

// A gear of outer radius r.
void gear(cairo_t* cr, double cx, double cy, double r)
{
    for (int i = 0; i < 8; ++i) {
        cairo_save(cr);
        cairo_translate(cr, cx, cy);
        cairo_rotate(cr, i * M_PI / 4);
        roundedRect(cr, -r * 0.19, -r, r * 0.38, r * 0.5, r * 0.06);
        cairo_restore(cr);
        cairo_fill(cr);
    }
    cairo_arc(cr, cx, cy, r * 0.72, 0, 2 * M_PI);
    cairo_fill(cr);
    clear(cr);
    cairo_arc(cr, cx, cy, r * 0.3, 0, 2 * M_PI);
    cairo_fill(cr);
    over(cr);
}

// The settings button, 64 x 54, on the toolbar's right end.
void settingsButton(cairo_t* cr, bool pressed)
{
    if (pressed) {
        roundedRect(cr, 10, 7, 44, 40, 7);
        white(cr, 0.18);
        cairo_fill(cr);
    }
    glyph(cr, pressed ? 1.0 : kGlyph, [&] { gear(cr, 32, 27, 12); });
}

// -- The shutter. --------------------------------------------------------------------------------

struct Tone {
    double r, g, b;
};

// The shutter's body, 84 x 54: a rounded key lit from above between two tones.
void shutterBackground(cairo_t* cr, Tone top, Tone bottom, double alpha)
{
    roundedRect(cr, 4, 5, 76, 44, 11);
    cairo_pattern_t* gradient = cairo_pattern_create_linear(0, 5, 0, 49);
    cairo_pattern_add_color_stop_rgba(gradient, 0, top.r, top.g, top.b, alpha);
    cairo_pattern_add_color_stop_rgba(gradient, 1, bottom.r, bottom.g, bottom.b, alpha);
    cairo_set_source(cr, gradient);
    cairo_fill(cr);
    cairo_pattern_destroy(gradient);
    roundedRect(cr, 4.5, 5.5, 75, 43, 10.5);
    white(cr, 0.30 * alpha);
    cairo_set_line_width(cr, 1);
    cairo_stroke(cr);
    roundedRect(cr, 5.5, 6.5, 73, 20, 10);
    cairo_pattern_t* shine = cairo_pattern_create_linear(0, 6.5, 0, 26.5);
    cairo_pattern_add_color_stop_rgba(shine, 0, 1, 1, 1, 0.16 * alpha);
    cairo_pattern_add_color_stop_rgba(shine, 1, 1, 1, 1, 0);
    cairo_set_source(cr, shine);
    cairo_fill(cr);
    cairo_pattern_destroy(shine);
}

// The shutter's icons are 44 x 32; with the stabilizer a spirit level sits under the glyph.
constexpr double kIconW = 44;
constexpr double kIconH = 32;

using Glyph = void (*)(cairo_t*, double cx, double cy, double w);

void shutterIcon(cairo_t* cr, Glyph draw, double width, bool stabilizer, bool pressed)
{
    glyph(cr, pressed ? kPressed : kGlyph, [&] {
        if (stabilizer) {
            draw(cr, kIconW / 2, 12, width * 0.8);
            spiritLevel(cr, kIconW / 2, 27, 20);
        } else {
            draw(cr, kIconW / 2, kIconH / 2, width);
        }
    });
}

// The recording icons on the red shutter: a white dot, and the dot's ring alone while it blinks.
void videoIcon(cairo_t* cr, bool dot)
{
    glyph(cr, kGlyph, [&] {
        cairo_arc(cr, kIconW / 2, kIconH / 2, 11, 0, 2 * M_PI);
        cairo_set_line_width(cr, 2);
        cairo_stroke(cr);
        if (dot) {
            cairo_arc(cr, kIconW / 2, kIconH / 2, 7.5, 0, 2 * M_PI);
            cairo_fill(cr);
        }
    });
}

// -- The modes popover. --------------------------------------------------------------------------

// A rounded body with an arrow down from its lower edge at arrowX.
void calloutPath(cairo_t* cr, double x, double y, double w, double h, double r, double arrowX, double arrowW, double arrowH)
{
    cairo_new_sub_path(cr);
    cairo_arc(cr, x + w - r, y + r, r, -M_PI / 2, 0);
    cairo_arc(cr, x + w - r, y + h - r, r, 0, M_PI / 2);
    cairo_line_to(cr, arrowX + arrowW / 2, y + h);
    cairo_line_to(cr, arrowX, y + h + arrowH);
    cairo_line_to(cr, arrowX - arrowW / 2, y + h);
    cairo_arc(cr, x + r, y + h - r, r, M_PI / 2, M_PI);
    cairo_arc(cr, x + r, y + r, r, M_PI, 3 * M_PI / 2);
    cairo_close_path(cr);
}

// The popover, 320 x 233: a dark panel whose arrow points at the modes button (centred 68.5
// points right of the screen's middle), with faint rules between the switch and the two rows.
void modesPopover(cairo_t* cr)
{
    calloutPath(cr, 0.5, 0.5, 319, 220, 12, 228.5, 22, 11.5);
    cairo_set_source_rgba(cr, 0.06, 0.06, 0.07, 0.90);
    cairo_fill_preserve(cr);
    white(cr, 0.28);
    cairo_set_line_width(cr, 1);
    cairo_stroke(cr);
    for (double y : { 70.5, 140.5 }) {
        line(cr, 12, y, 308, y);
    }
    white(cr, 0.10);
    cairo_stroke(cr);
}

// A mode's tile: a faint plate, or lit green when the mode is on.
void modeTile(cairo_t* cr, double w, double h, bool on)
{
    roundedRect(cr, 3.5, 3.5, w - 7, h - 7, 8);
    if (on) {
        cairo_pattern_t* gradient = cairo_pattern_create_linear(0, 3.5, 0, h - 3.5);
        cairo_pattern_add_color_stop_rgba(gradient, 0, 0.36, 0.70, 0.32, 0.55);
        cairo_pattern_add_color_stop_rgba(gradient, 1, 0.16, 0.42, 0.14, 0.55);
        cairo_set_source(cr, gradient);
        cairo_fill_preserve(cr);
        cairo_pattern_destroy(gradient);
        cairo_set_source_rgba(cr, 0.62, 0.95, 0.52, 0.85);
    } else {
        white(cr, 0.06);
        cairo_fill_preserve(cr);
        white(cr, 0.16);
    }
    cairo_set_line_width(cr, 1);
    cairo_stroke(cr);
}

// The wide tiles (stabilizer, timer), 150 x 70: the glyph on the left, the label's place on the right.
void wideMode(cairo_t* cr, Glyph draw, double width, bool on)
{
    modeTile(cr, 150, 70, on);
    glyph(cr, on ? 1.0 : 0.85, [&] { draw(cr, 27, 35, width); });
}

// The square tiles (normal, burst, HDR, slow shutter), 75 x 71.
void squareMode(cairo_t* cr, Glyph draw, double width, bool on)
{
    modeTile(cr, 75, 71, on);
    glyph(cr, on ? 1.0 : 0.85, [&] { draw(cr, 37.5, 35.5, width); });
}

void stopwatchGlyph(cairo_t* cr, double cx, double cy, double w) { stopwatch(cr, cx, cy + w * 0.08, w * 0.36); }

// -- The top row's pictures. ---------------------------------------------------------------------

// The flash, 16 x 22: a lightning bolt.
void flashMode(cairo_t* cr)
{
    glyph(cr, kGlyph, [&] {
        cairo_move_to(cr, 10, 1);
        cairo_line_to(cr, 2.5, 12.5);
        cairo_line_to(cr, 7.5, 12.5);
        cairo_line_to(cr, 5.5, 21);
        cairo_line_to(cr, 13.5, 9);
        cairo_line_to(cr, 8.5, 9);
        cairo_close_path(cr);
        cairo_fill(cr);
    });
}

// The camera toggle, 44 x 24: a camera between two turning arrows.
void frontBack(cairo_t* cr)
{
    glyph(cr, kGlyph, [&] {
        camera(cr, 22, 12.5, 20);
        for (int side : { -1, 1 }) {
            double cx = 22, cy = 12;
            double start = side < 0 ? M_PI * 0.62 : -M_PI * 0.38;
            cairo_arc(cr, cx, cy, 17, start, start + M_PI * 0.5);
            roundStroke(cr, 1.8);
            double end = start + M_PI * 0.5;
            double ex = cx + 17 * std::cos(end), ey = cy + 17 * std::sin(end);
            double tx = -std::sin(end), ty = std::cos(end); // along the arc
            double nx = std::cos(end), ny = std::sin(end);
            cairo_move_to(cr, ex + tx * 4, ey + ty * 4);
            cairo_line_to(cr, ex + nx * 3.2, ey + ny * 3.2);
            cairo_line_to(cr, ex - nx * 3.2, ey - ny * 3.2);
            cairo_close_path(cr);
            cairo_fill(cr);
        }
    });
}

// The lock pictures are 44 x 22: the setting's glyph on the left and, on the right, an A while
// it is automatic or a padlock while it is locked.
constexpr double kLockW = 44;
constexpr double kLockH = 22;

void lockBadge(cairo_t* cr, bool locked)
{
    if (locked)
        padlock(cr, 35, 11, 14);
    else
        letterA(cr, 35, 11.5, 11);
}

// White balance: "WB" in block letters.
void whiteBalance(cairo_t* cr, bool locked)
{
    glyph(cr, kGlyph, [&] {
        cairo_move_to(cr, 2, 5);
        cairo_line_to(cr, 5, 17);
        cairo_line_to(cr, 8, 9);
        cairo_line_to(cr, 11, 17);
        cairo_line_to(cr, 14, 5);
        cairo_set_line_width(cr, 2);
        cairo_set_line_join(cr, CAIRO_LINE_JOIN_MITER);
        cairo_stroke(cr);
        cairo_move_to(cr, 17, 11);
        cairo_line_to(cr, 21, 11);
        cairo_arc_negative(cr, 21, 8, 3, M_PI / 2, -M_PI / 2);
        cairo_line_to(cr, 17, 5);
        cairo_line_to(cr, 17, 17);
        cairo_line_to(cr, 21.5, 17);
        cairo_arc_negative(cr, 21.5, 14, 3, M_PI / 2, -M_PI / 2);
        cairo_line_to(cr, 17, 11);
        cairo_set_line_width(cr, 2);
        cairo_stroke(cr);
        lockBadge(cr, locked);
    });
}

// Focus: the corners of a frame around a dot.
void focusLock(cairo_t* cr, bool locked)
{
    glyph(cr, kGlyph, [&] {
        double x = 3, y = 3, w = 20, h = 16, arm = 5;
        for (int i = 0; i < 2; ++i)
            for (int j = 0; j < 2; ++j) {
                double cx = x + i * w, cy = y + j * h;
                double dx = i ? -arm : arm, dy = j ? -arm : arm;
                cairo_move_to(cr, cx + dx, cy);
                cairo_line_to(cr, cx, cy);
                cairo_line_to(cr, cx, cy + dy);
            }
        cairo_set_line_width(cr, 2);
        cairo_set_line_cap(cr, CAIRO_LINE_CAP_SQUARE);
        cairo_stroke(cr);
        cairo_arc(cr, x + w / 2, y + h / 2, 2.2, 0, 2 * M_PI);
        cairo_fill(cr);
        lockBadge(cr, locked);
    });
}

// Exposure: a square cut on its diagonal, plus in the lit half and minus in the dark one.
void exposureLock(cairo_t* cr, bool locked)
{
    glyph(cr, kGlyph, [&] {
        roundedRect(cr, 4, 2, 18, 18, 3);
        cairo_set_line_width(cr, 1.6);
        cairo_stroke(cr);
        cairo_move_to(cr, 22, 2);
        cairo_line_to(cr, 22, 17);
        cairo_arc(cr, 19, 17, 3, 0, M_PI / 2);
        cairo_line_to(cr, 4, 20);
        cairo_close_path(cr);
        cairo_fill(cr);
        line(cr, 7, 7.5, 12, 7.5);
        line(cr, 9.5, 5, 9.5, 10);
        cairo_set_line_width(cr, 1.6);
        cairo_stroke(cr);
        clear(cr);
        line(cr, 14, 15, 19, 15);
        cairo_set_line_width(cr, 1.6);
        cairo_stroke(cr);
        over(cr);
        lockBadge(cr, locked);
    });
}

// The adjustments' pictures are 20 x 20.
void brightness(cairo_t* cr)
{
    glyph(cr, kGlyph, [&] {
        cairo_arc(cr, 10, 10, 4, 0, 2 * M_PI);
        cairo_fill(cr);
        for (int i = 0; i < 8; ++i) {
            double a = i * M_PI / 4;
            line(cr, 10 + 6.2 * std::cos(a), 10 + 6.2 * std::sin(a), 10 + 8.6 * std::cos(a), 10 + 8.6 * std::sin(a));
        }
        roundStroke(cr, 1.6);
    });
}

void contrast(cairo_t* cr)
{
    glyph(cr, kGlyph, [&] {
        cairo_arc(cr, 10, 10, 8, 0, 2 * M_PI);
        cairo_set_line_width(cr, 1.6);
        cairo_stroke(cr);
        cairo_arc(cr, 10, 10, 8, M_PI / 2, 3 * M_PI / 2);
        cairo_close_path(cr);
        cairo_fill(cr);
    });
}

void saturation(cairo_t* cr)
{
    glyph(cr, kGlyph, [&] {
        cairo_move_to(cr, 10, 1.5);
        cairo_curve_to(cr, 13, 6, 16, 9, 16, 12.5);
        cairo_arc(cr, 10, 12.5, 6, 0, M_PI);
        cairo_curve_to(cr, 4, 9, 7, 6, 10, 1.5);
        cairo_close_path(cr);
        cairo_fill(cr);
        clear(cr);
        cairo_arc(cr, 8, 13.5, 2, M_PI * 0.5, M_PI * 1.2);
        cairo_set_line_width(cr, 1.2);
        cairo_stroke(cr);
        over(cr);
    });
}

void temperature(cairo_t* cr)
{
    glyph(cr, kGlyph, [&] {
        cairo_arc(cr, 8, 15, 3.8, 0, 2 * M_PI);
        cairo_fill(cr);
        roundedRect(cr, 6, 2, 4, 12, 2);
        cairo_set_line_width(cr, 1.4);
        cairo_stroke(cr);
        cairo_rectangle(cr, 7.2, 7, 1.6, 7);
        cairo_fill(cr);
        for (double y : { 4.0, 7.0, 10.0 })
            line(cr, 12.5, y, 15.5, y);
        roundStroke(cr, 1.2);
    });
}

// -- The preview's overlays. ---------------------------------------------------------------------

// The rule of thirds over a w x h preview: thin white lines with a faint dark edge.
void grid(cairo_t* cr, double w, double h)
{
    for (int pass = 0; pass < 2; ++pass) {
        double shift = pass == 0 ? 1 : 0;
        for (int i = 1; i < 3; ++i) {
            double x = std::round(w * i / 3) + 0.5 + shift, y = std::round(h * i / 3) + 0.5 + shift;
            line(cr, x, 0, x, h);
            line(cr, 0, y, w, y);
        }
        if (pass == 0)
            cairo_set_source_rgba(cr, 0, 0, 0, 0.22);
        else
            white(cr, 0.45);
        cairo_set_line_width(cr, 1);
        cairo_stroke(cr);
    }
}

// The full-screen shutter's frame, 15 x 15 stretched from the middle (caps 7): a soft white rim.
void bigButton(cairo_t* cr)
{
    roundedRect(cr, 1.5, 1.5, 12, 12, 5);
    white(cr, 0.55);
    cairo_set_line_width(cr, 2);
    cairo_stroke(cr);
}

// The zoom slider's track, 24 x 284 (top cap 40): a dark pill with a plus at the top and a minus
// at the bottom where the two buttons lie, and the groove between them.
void zoomSliderBackground(cairo_t* cr)
{
    roundedRect(cr, 0.5, 0.5, 23, 283, 11.5);
    cairo_set_source_rgba(cr, 0, 0, 0, 0.45);
    cairo_fill_preserve(cr);
    white(cr, 0.22);
    cairo_set_line_width(cr, 1);
    cairo_stroke(cr);
    glyph(cr, kGlyph, [&] {
        line(cr, 7, 15, 17, 15);
        line(cr, 12, 10, 12, 20);
        line(cr, 7, 269, 17, 269);
        roundStroke(cr, 2.2);
    });
    line(cr, 12, 34, 12, 250);
    white(cr, 0.35);
    roundStroke(cr, 2);
}

// A round knob d across, lit from above.
void knob(cairo_t* cr, double d)
{
    double c = d / 2;
    cairo_arc(cr, c, c + 0.5, c - 1, 0, 2 * M_PI);
    cairo_set_source_rgba(cr, 0, 0, 0, 0.35);
    cairo_fill(cr);
    cairo_arc(cr, c, c, c - 1.5, 0, 2 * M_PI);
    fillVertical(cr, 1.5, d - 1.5, 1.0, 0.78);
    cairo_new_path(cr);
    cairo_arc(cr, c, c, c - 1.5, 0, 2 * M_PI);
    cairo_set_source_rgba(cr, 0, 0, 0, 0.25);
    cairo_set_line_width(cr, 1);
    cairo_stroke(cr);
}

// The horizon line, 230 x 11: a white line with a mark in its middle, edged dark so it reads
// over a bright scene.
void horizon(cairo_t* cr)
{
    for (int pass = 0; pass < 2; ++pass) {
        line(cr, 24, 5.5, 206, 5.5);
        line(cr, 115, 2, 115, 9);
        if (pass == 0) {
            cairo_set_source_rgba(cr, 0, 0, 0, 0.35);
            roundStroke(cr, 3.5);
        } else {
            white(cr, 0.92);
            roundStroke(cr, 1.5);
        }
    }
}

// The horizon's plate, 230 x 11: marks at both ends that turn with the device.
void horizonPlate(cairo_t* cr)
{
    for (double x : { 1.0, 209.0 }) {
        roundedRect(cr, x, 3, 20, 5, 2.5);
        cairo_set_source_rgba(cr, 0, 0, 0, 0.40);
        cairo_fill_preserve(cr);
        white(cr, 0.75);
        cairo_set_line_width(cr, 1);
        cairo_stroke(cr);
    }
}

// The steadiness scale, 200 x 22: green in the middle, through yellow to red at both ends, so
// that the shown window is greener the steadier the device.
void stabilizerScale(cairo_t* cr)
{
    roundedRect(cr, 0.5, 4.5, 199, 13, 6.5);
    cairo_pattern_t* gradient = cairo_pattern_create_linear(0, 0, 200, 0);
    struct Stop {
        double at, r, g, b;
    } const stops[] = { { 0, 0.90, 0.16, 0.12 }, { 0.25, 0.95, 0.78, 0.14 }, { 0.5, 0.24, 0.82, 0.28 },
        { 0.75, 0.95, 0.78, 0.14 }, { 1, 0.90, 0.16, 0.12 } };
    for (auto const& s : stops)
        cairo_pattern_add_color_stop_rgba(gradient, s.at, s.r, s.g, s.b, 0.80);
    cairo_set_source(cr, gradient);
    cairo_fill_preserve(cr);
    cairo_pattern_destroy(gradient);
    cairo_set_source_rgba(cr, 0, 0, 0, 0.45);
    cairo_set_line_width(cr, 1);
    cairo_stroke(cr);
    for (int x = 10; x < 200; x += 10)
        line(cr, x + 0.5, x % 50 == 0 ? 7 : 9, x + 0.5, x % 50 == 0 ? 15 : 13);
    cairo_set_source_rgba(cr, 0, 0, 0, 0.30);
    cairo_stroke(cr);
}

// The bar's marker, 32 x 22, in the middle of the scale: a white frame around a dot of the
// level's colour.
void stabilizerMarker(cairo_t* cr, Tone tone)
{
    roundedRect(cr, 5.5, 1.5, 21, 19, 5);
    cairo_set_source_rgba(cr, 0, 0, 0, 0.55);
    cairo_fill_preserve(cr);
    white(cr, 0.95);
    cairo_set_line_width(cr, 1.5);
    cairo_stroke(cr);
    cairo_arc(cr, 16, 11, 5, 0, 2 * M_PI);
    cairo_set_source_rgb(cr, tone.r, tone.g, tone.b);
    cairo_fill(cr);
}

// The recording plate, 92 x 54: the time on the upper band, battery and free space below.
void videoTime(cairo_t* cr)
{
    roundedRect(cr, 0.5, 0.5, 91, 53, 8);
    cairo_set_source_rgba(cr, 0, 0, 0, 0.55);
    cairo_fill_preserve(cr);
    white(cr, 0.22);
    cairo_set_line_width(cr, 1);
    cairo_stroke(cr);
    line(cr, 8, 29.5, 84, 29.5);
    line(cr, 45.5, 33, 45.5, 50);
    white(cr, 0.16);
    cairo_stroke(cr);
    // A small battery by the battery level, and a small card by the free space.
    glyph(cr, 0.5, [&] {
        roundedRect(cr, 38.5, 38.5, 5, 8, 1);
        cairo_set_line_width(cr, 1);
        cairo_stroke(cr);
        cairo_rectangle(cr, 40, 37, 2, 1.5);
        cairo_fill(cr);
        cairo_move_to(cr, 85.5, 38.5);
        cairo_line_to(cr, 89.5, 38.5);
        cairo_line_to(cr, 89.5, 46.5);
        cairo_line_to(cr, 84.5, 46.5);
        cairo_line_to(cr, 84.5, 39.5);
        cairo_close_path(cr);
        cairo_stroke(cr);
    });
}

// The thumbnail before any shot, 34 x 34: a grey tile with a landscape.
void defaultThumbnail(cairo_t* cr)
{
    cairo_rectangle(cr, 0, 0, 34, 34);
    fillVertical(cr, 0, 34, 0.40, 0.26);
    cairo_new_path(cr);
    glyph(cr, 0.65, [&] {
        cairo_move_to(cr, 5, 26);
        cairo_line_to(cr, 13, 15);
        cairo_line_to(cr, 18, 21);
        cairo_line_to(cr, 22, 17);
        cairo_line_to(cr, 29, 26);
        cairo_close_path(cr);
        cairo_fill(cr);
        cairo_arc(cr, 24, 10, 3, 0, 2 * M_PI);
        cairo_fill(cr);
    });
}

// The thumbnail's progress track, 30 x 6 (left cap 5), and its bar, 7 x 6 (left cap 3).
void progressTrack(cairo_t* cr)
{
    roundedRect(cr, 0.5, 0.5, 29, 5, 2.5);
    cairo_set_source_rgba(cr, 0, 0, 0, 0.5);
    cairo_fill_preserve(cr);
    white(cr, 0.55);
    cairo_set_line_width(cr, 1);
    cairo_stroke(cr);
}

void progressBar(cairo_t* cr)
{
    roundedRect(cr, 0, 1, 7, 4, 2);
    fillVertical(cr, 1, 5, 1.0, 0.82);
    cairo_new_path(cr);
}

// The review slider's track, 284 x 24 (left cap 40): a reset arrow on the left and a close cross
// on the right where the two buttons lie, the groove between them with its middle marked.
void reviewSliderBackground(cairo_t* cr)
{
    roundedRect(cr, 0.5, 0.5, 283, 23, 11.5);
    cairo_set_source_rgba(cr, 0, 0, 0, 0.5);
    cairo_fill_preserve(cr);
    white(cr, 0.22);
    cairo_set_line_width(cr, 1);
    cairo_stroke(cr);
    glyph(cr, kGlyph, [&] {
        cairo_arc(cr, 20, 12, 5.5, -M_PI * 0.2, M_PI * 1.35);
        roundStroke(cr, 1.8);
        double a = -M_PI * 0.2;
        double ex = 20 + 5.5 * std::cos(a), ey = 12 + 5.5 * std::sin(a);
        cairo_move_to(cr, ex + 3, ey + 0.5);
        cairo_line_to(cr, ex - 1.5, ey - 3.5);
        cairo_line_to(cr, ex - 1.8, ey + 2.2);
        cairo_close_path(cr);
        cairo_fill(cr);
        line(cr, 260, 8, 268, 16);
        line(cr, 268, 8, 260, 16);
        roundStroke(cr, 2);
    });
    line(cr, 46, 12, 238, 12);
    white(cr, 0.35);
    roundStroke(cr, 2);
    line(cr, 142, 8, 142, 16);
    white(cr, 0.5);
    roundStroke(cr, 1.5);
}

// -- The table. ----------------------------------------------------------------------------------

Tone const kGreen { 0.24, 0.82, 0.28 };
Tone const kYellow { 0.97, 0.80, 0.15 };
Tone const kRed { 0.92, 0.18, 0.13 };

struct ShutterMode {
    char const* name;
    Glyph draw;
    double width;
};

void cameraGlyph(cairo_t* cr, double cx, double cy, double w) { camera(cr, cx, cy, w); }

} // namespace

std::vector<Picture> cameraPictures()
{
    std::vector<Picture> rows = {
        // The bottom toolbar: 3.5-inch, 4-inch portrait and landscape, and its left end.
        { "CamBottomToolbarBg", 480, 54, [](cairo_t* cr) { toolbar(cr, 480, 54); } },
        { "CamBottomToolbarBg-568h", 568, 142, [](cairo_t* cr) { toolbar(cr, 568, 142); } },
        { "CamBottomToolbarLBg-568h", 568, 54, [](cairo_t* cr) { toolbar(cr, 568, 54); } },
        { "CamBottomToolbarBgLeft", 55, 54, toolbarLeft },
        { "CamButtonModes", 47, 54, [](cairo_t* cr) { modesButton(cr, false); } },
        { "CamButtonModesPressed", 47, 54, [](cairo_t* cr) { modesButton(cr, true); } },
        { "CamButtonSettings", 64, 54, [](cairo_t* cr) { settingsButton(cr, false); } },
        { "CamButtonSettingsPressed", 64, 54, [](cairo_t* cr) { settingsButton(cr, true); } },
        // The shutter's five backgrounds.
        { "CamButtonTakePicture", 84, 54,
            [](cairo_t* cr) {
                shutterBackground(cr, { 0.40, 0.41, 0.43 }, { 0.15, 0.15, 0.17 }, 0.95);
            } },
        { "CamButtonTakePicturePressed", 84, 54,
            [](cairo_t* cr) {
                shutterBackground(cr, { 0.22, 0.22, 0.24 }, { 0.07, 0.07, 0.08 }, 0.95);
            } },
        { "CamButtonTakePictureDisabled", 84, 54,
            [](cairo_t* cr) {
                shutterBackground(cr, { 0.25, 0.25, 0.26 }, { 0.12, 0.12, 0.13 }, 0.55);
            } },
        { "CamButtonTakePictureRed", 84, 54,
            [](cairo_t* cr) {
                shutterBackground(cr, { 0.93, 0.24, 0.18 }, { 0.62, 0.06, 0.04 }, 0.97);
            } },
        { "CamButtonTakePictureRedPressed", 84, 54,
            [](cairo_t* cr) {
                shutterBackground(cr, { 0.62, 0.12, 0.09 }, { 0.36, 0.03, 0.02 }, 0.97);
            } },
        { "CamShootVideo1", kIconW, kIconH, [](cairo_t* cr) { videoIcon(cr, true); } },
        { "CamShootVideo2", kIconW, kIconH, [](cairo_t* cr) { videoIcon(cr, false); } },
    };

    // Every photo mode's icon, pressed, with the stabilizer and both.
    ShutterMode const modes[] = {
        { "CamShoot", cameraGlyph, 30 },
        { "CamShootBurst", burst, 24 },
        { "CamShootTimer", stopwatchGlyph, 30 },
        { "CamShootHDR", hdr, 34 },
        { "CamShootSlowShutter", lightTrail, 34 },
    };
    for (auto const& mode : modes)
        for (bool stabilizer : { false, true })
            for (bool pressed : { false, true }) {
                std::string name = std::string(mode.name) + (stabilizer ? "Stabilizer" : "") + (pressed ? "Pressed" : "");
                rows.push_back({ name, kIconW, kIconH,
                    [mode, stabilizer, pressed](cairo_t* cr) { shutterIcon(cr, mode.draw, mode.width, stabilizer, pressed); } });
            }

    std::vector<Picture> rest = {
        // The modes popover and its tiles.
        { "CamModesPopover", 320, 233, modesPopover },
        { "CamModeStabilizer", 150, 70, [](cairo_t* cr) { wideMode(cr, spiritLevel, 40, false); } },
        { "CamModeStabilizerHighlighted", 150, 70, [](cairo_t* cr) { wideMode(cr, spiritLevel, 40, true); } },
        { "CamModeTimer", 150, 70, [](cairo_t* cr) { wideMode(cr, stopwatchGlyph, 34, false); } },
        { "CamModeTimerHighlighted", 150, 70, [](cairo_t* cr) { wideMode(cr, stopwatchGlyph, 34, true); } },
        { "CamModeNormal", 75, 71, [](cairo_t* cr) { squareMode(cr, cameraGlyph, 34, false); } },
        { "CamModeNormalHighlighted", 75, 71, [](cairo_t* cr) { squareMode(cr, cameraGlyph, 34, true); } },
        { "CamModeBurst", 75, 71, [](cairo_t* cr) { squareMode(cr, burst, 28, false); } },
        { "CamModeBurstHighlighted", 75, 71, [](cairo_t* cr) { squareMode(cr, burst, 28, true); } },
        { "CamModeHDR", 75, 71, [](cairo_t* cr) { squareMode(cr, hdr, 40, false); } },
        { "CamModeHDRHighlighted", 75, 71, [](cairo_t* cr) { squareMode(cr, hdr, 40, true); } },
        { "CamModeSlowShutter", 75, 71, [](cairo_t* cr) { squareMode(cr, lightTrail, 40, false); } },
        { "CamModeSlowShutterHighlighted", 75, 71, [](cairo_t* cr) { squareMode(cr, lightTrail, 40, true); } },
        // The top row: flash, camera toggle and the three locks, and the four adjustments.
        { "CamFlashMode", 16, 22, flashMode },
        { "CamFrontBack", 44, 24, frontBack },
        { "CamWBAuto", kLockW, kLockH, [](cairo_t* cr) { whiteBalance(cr, false); } },
        { "CamWBLocked", kLockW, kLockH, [](cairo_t* cr) { whiteBalance(cr, true); } },
        { "CamFocusAuto", kLockW, kLockH, [](cairo_t* cr) { focusLock(cr, false); } },
        { "CamFocusLocked", kLockW, kLockH, [](cairo_t* cr) { focusLock(cr, true); } },
        { "CamExposureAuto", kLockW, kLockH, [](cairo_t* cr) { exposureLock(cr, false); } },
        { "CamExposureLocked", kLockW, kLockH, [](cairo_t* cr) { exposureLock(cr, true); } },
        { "CamBrightness", 20, 20, brightness },
        { "CamContrast", 20, 20, contrast },
        { "CamSaturation", 20, 20, saturation },
        { "CamTemperature", 20, 20, temperature },
        // Over the preview: grids (portrait, landscape filled and fitted), the full-screen
        // shutter's frame, the zoom slider, the horizon and the steadiness bar.
        { "CamGrid", 320, 426, [](cairo_t* cr) { grid(cr, 320, 426); } },
        { "CamGridHorizontal", 266, 480, [](cairo_t* cr) { grid(cr, 266, 480); } },
        { "CamGridHorizontalFit", 266, 354, [](cairo_t* cr) { grid(cr, 266, 354); } },
        { "CamBigButton", 15, 15, bigButton },
        { "CamZoomSliderBg", 24, 284, zoomSliderBackground },
        { "CamZoomSliderThumb", 26, 26, [](cairo_t* cr) { knob(cr, 26); } },
        { "CamHorizon", 230, 11, horizon },
        { "CamHorizonBg", 230, 11, horizonPlate },
        { "CamStabilizerScale", 200, 22, stabilizerScale },
        { "CamStabilizer0", 32, 22, [](cairo_t* cr) { stabilizerMarker(cr, kGreen); } },
        { "CamStabilizer1", 32, 22, [](cairo_t* cr) { stabilizerMarker(cr, kYellow); } },
        { "CamStabilizer2", 32, 22, [](cairo_t* cr) { stabilizerMarker(cr, kRed); } },
        // The recording plate, the thumbnail's default and progress, the review slider.
        { "CamVideoTime", 92, 54, videoTime },
        { "CamDefaultThumbnail", 34, 34, defaultThumbnail },
        { "CamProgressBg", 30, 6, progressTrack },
        { "CamProgress", 7, 6, progressBar },
        { "EdiSliderBg", 284, 24, reviewSliderBackground },
        { "EdiSliderThumb", 24, 24, [](cairo_t* cr) { knob(cr, 24); } },
    };
    rows.insert(rows.end(), rest.begin(), rest.end());
    return rows;
}

} // namespace tools::artwork
