// The pictures of the editor: the picture's shadow, the tool bar and its pressed tab, the tools'
// glyphs, the green item pictures of the rows (with their pressed forms), the slider panel, and
// the grunge textures of the texture overlay (their thumbnail forms here, the JPEGs through
// editorTextures()).
#include <cstdint>
#include <string>

#include "tools/artwork/Drawing.h"

namespace tools::artwork {

// The textures written as JPEG beside the bundle's pictures: name (with ".jpg") and pixel size.
std::vector<Picture> editorTextures();

namespace {

constexpr double kGreenR = 0.43, kGreenG = 0.92, kGreenB = 0.15;

// A soft dark halo, 33 x 33 points stretched from its middle (caps 16).
void pictureShadow(cairo_t* cr)
{
    for (int i = 0; i < 16; ++i) {
        double const inset = i;
        roundedRect(cr, inset, inset, 33 - 2 * inset, 33 - 2 * inset, 16 - inset * 0.5);
        cairo_set_source_rgba(cr, 0, 0, 0, 0.06 + 0.02 * i);
        cairo_fill(cr);
    }
}

// The tool bar, 320 x 48: a dark brushed gradient with a light top line.
void toolbarBackground(cairo_t* cr, double w, double h, double top, double bottom)
{
    cairo_rectangle(cr, 0, 0, w, h);
    fillVertical(cr, 0, h, top, bottom);
    cairo_new_path(cr);
    cairo_rectangle(cr, 0, 0, w, 1);
    cairo_set_source_rgba(cr, 1, 1, 1, 0.18);
    cairo_fill(cr);
    cairo_rectangle(cr, 0, h - 1, w, 1);
    cairo_set_source_rgba(cr, 0, 0, 0, 0.6);
    cairo_fill(cr);
}

// The lit tab behind the open tool, 65 x 48 (left cap 32).
void pressedTab(cairo_t* cr)
{
    roundedRect(cr, 1.5, 3.5, 62, 43, 7);
    cairo_pattern_t* g = cairo_pattern_create_linear(0, 3, 0, 46);
    cairo_pattern_add_color_stop_rgba(g, 0, 0.36, 0.36, 0.38, 0.95);
    cairo_pattern_add_color_stop_rgba(g, 1, 0.14, 0.14, 0.16, 0.95);
    cairo_set_source(cr, g);
    cairo_fill_preserve(cr);
    cairo_pattern_destroy(g);
    cairo_set_source_rgba(cr, 1, 1, 1, 0.25);
    cairo_set_line_width(cr, 1);
    cairo_stroke(cr);
}

// The second toolbar's cover, 33 x 64 (left cap 16): a faint top edge over clear.
void secondToolbarOver(cairo_t* cr)
{
    cairo_rectangle(cr, 0, 0, 33, 3);
    cairo_pattern_t* g = cairo_pattern_create_linear(0, 0, 0, 3);
    cairo_pattern_add_color_stop_rgba(g, 0, 1, 1, 1, 0.25);
    cairo_pattern_add_color_stop_rgba(g, 1, 1, 1, 1, 0);
    cairo_set_source(cr, g);
    cairo_fill(cr);
    cairo_pattern_destroy(g);
}

void stroke(cairo_t* cr, double width)
{
    cairo_set_line_width(cr, width);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    cairo_stroke(cr);
}

// A glyph centred on (cx, cy) in a box of about 22 points.
void glyph(cairo_t* cr, std::string const& name, double cx, double cy)
{
    auto rect = [&](double w, double h) {
        cairo_rectangle(cr, cx - w / 2, cy - h / 2, w, h);
        stroke(cr, 2);
    };
    auto ratio = [&](double r) {
        double const w = r >= 1 ? 20 : 20 * r, h = r >= 1 ? 20 / r : 20;
        rect(w, h);
    };
    auto arrowArc = [&](bool left) {
        double const s = left ? -1 : 1;
        cairo_arc(cr, cx, cy + 2, 8, M_PI, 2 * M_PI);
        stroke(cr, 2.2);
        double const ex = cx + s * 8, ey = cy + 2;
        cairo_move_to(cr, ex - 4, ey - 3);
        cairo_line_to(cr, ex, ey + 2);
        cairo_line_to(cr, ex + 4, ey - 3);
        stroke(cr, 2.2);
    };
    auto sun = [&](double core, int rays) {
        cairo_arc(cr, cx, cy, core, 0, 2 * M_PI);
        cairo_fill(cr);
        for (int i = 0; i < rays; ++i) {
            double const a = 2 * M_PI * i / rays;
            cairo_move_to(cr, cx + std::cos(a) * (core + 3), cy + std::sin(a) * (core + 3));
            cairo_line_to(cr, cx + std::cos(a) * (core + 7), cy + std::sin(a) * (core + 7));
        }
        stroke(cr, 2);
    };
    if (name == "Off") {
        cairo_arc(cr, cx, cy, 9, 0, 2 * M_PI);
        stroke(cr, 2.2);
        cairo_move_to(cr, cx - 6.4, cy + 6.4);
        cairo_line_to(cr, cx + 6.4, cy - 6.4);
        stroke(cr, 2.2);
    } else if (name == "CropFree") {
        cairo_move_to(cr, cx - 6, cy - 11);
        cairo_line_to(cr, cx - 6, cy + 6);
        cairo_line_to(cr, cx + 11, cy + 6);
        cairo_move_to(cr, cx - 11, cy - 6);
        cairo_line_to(cr, cx + 6, cy - 6);
        cairo_line_to(cr, cx + 6, cy + 11);
        stroke(cr, 2.2);
    } else if (name == "CropRatio") {
        rect(20, 14);
        cairo_move_to(cr, cx - 10, cy + 7);
        cairo_line_to(cr, cx + 10, cy - 7);
        stroke(cr, 1.5);
    } else if (name == "CropSquare") {
        ratio(1);
    } else if (name == "Crop3x2") {
        ratio(1.5);
    } else if (name == "Crop2x3") {
        ratio(2.0 / 3);
    } else if (name == "Crop4x3") {
        ratio(4.0 / 3);
    } else if (name == "Crop3x4") {
        ratio(0.75);
    } else if (name == "Crop16x9") {
        ratio(16.0 / 9);
    } else if (name == "Crop9x16") {
        ratio(9.0 / 16);
    } else if (name == "CropGoldenH" || name == "CropGoldenV") {
        bool const h = name == "CropGoldenH";
        ratio(h ? 1.618 : 1 / 1.618);
        double const w = h ? 20 : 20 / 1.618, hh = h ? 20 / 1.618 : 20;
        cairo_arc(cr, cx - w / 2 + (h ? hh : w), cy + hh / 2 - (h ? 0 : w), h ? hh : w, M_PI, 1.5 * M_PI);
        stroke(cr, 1.3);
    } else if (name == "RotateLeft" || name == "RotateRight") {
        arrowArc(name == "RotateLeft");
    } else if (name == "FlipH" || name == "FlipV") {
        cairo_save(cr);
        cairo_translate(cr, cx, cy);
        if (name == "FlipV")
            cairo_rotate(cr, M_PI / 2);
        cairo_move_to(cr, -2, -9);
        cairo_line_to(cr, -11, 8);
        cairo_line_to(cr, -2, 8);
        cairo_close_path(cr);
        cairo_fill(cr);
        cairo_move_to(cr, 2, -9);
        cairo_line_to(cr, 11, 8);
        cairo_line_to(cr, 2, 8);
        cairo_close_path(cr);
        cairo_restore(cr);
        stroke(cr, 1.6);
    } else if (name == "Brightness" || name == "Highlights") {
        sun(name == "Brightness" ? 4.5 : 3, name == "Brightness" ? 8 : 12);
    } else if (name == "Contrast") {
        cairo_arc(cr, cx, cy, 9, 0, 2 * M_PI);
        stroke(cr, 2);
        cairo_arc(cr, cx, cy, 9, -M_PI / 2, M_PI / 2);
        cairo_close_path(cr);
        cairo_fill(cr);
    } else if (name == "Saturation" || name == "Colors") {
        double const a = name == "Colors" ? 1 : 0.75;
        cairo_arc(cr, cx, cy - 4, 6, 0, 2 * M_PI);
        cairo_arc(cr, cx - 4.5, cy + 3.5, 6, 0, 2 * M_PI);
        cairo_new_sub_path(cr);
        cairo_arc(cr, cx + 4.5, cy + 3.5, 6, 0, 2 * M_PI);
        (void)a;
        stroke(cr, 1.8);
    } else if (name == "Unsharp" || name == "Enhance") {
        cairo_move_to(cr, cx, cy - 10);
        cairo_line_to(cr, cx + 3, cy - 3);
        cairo_line_to(cr, cx + 10, cy);
        cairo_line_to(cr, cx + 3, cy + 3);
        cairo_line_to(cr, cx, cy + 10);
        cairo_line_to(cr, cx - 3, cy + 3);
        cairo_line_to(cr, cx - 10, cy);
        cairo_line_to(cr, cx - 3, cy - 3);
        cairo_close_path(cr);
        cairo_fill(cr);
    } else if (name == "Temperature") {
        roundedRect(cr, cx - 2.5, cy - 11, 5, 15, 2.5);
        stroke(cr, 1.8);
        cairo_arc(cr, cx, cy + 6, 4.5, 0, 2 * M_PI);
        cairo_fill(cr);
    } else if (name == "Tint") {
        cairo_move_to(cr, cx, cy - 11);
        cairo_curve_to(cr, cx + 4, cy - 4, cx + 8, cy, cx + 8, cy + 3);
        cairo_arc(cr, cx, cy + 3, 8, 0, M_PI);
        cairo_curve_to(cr, cx - 8, cy, cx - 4, cy - 4, cx, cy - 11);
        cairo_fill(cr);
    } else if (name == "Shadows") {
        cairo_arc(cr, cx, cy, 9, 0, 2 * M_PI);
        cairo_fill(cr);
        cairo_set_operator(cr, CAIRO_OPERATOR_CLEAR);
        cairo_arc(cr, cx + 5, cy - 4, 8, 0, 2 * M_PI);
        cairo_fill(cr);
        cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
    } else if (name == "Basic") {
        rect(18, 18);
        cairo_rectangle(cr, cx - 9, cy - 9, 9, 9);
        cairo_fill(cr);
        cairo_rectangle(cr, cx, cy, 9, 9);
        cairo_fill(cr);
    } else if (name == "Blend") {
        cairo_arc(cr, cx - 4, cy, 7, 0, 2 * M_PI);
        cairo_fill(cr);
        cairo_arc(cr, cx + 4, cy, 7, 0, 2 * M_PI);
        stroke(cr, 1.8);
    } else if (name == "Vintage") {
        roundedRect(cr, cx - 11, cy - 8, 22, 16, 2);
        stroke(cr, 1.8);
        for (int i = 0; i < 4; ++i) {
            cairo_rectangle(cr, cx - 9 + 5.2 * i, cy - 6.5, 3, 2);
            cairo_rectangle(cr, cx - 9 + 5.2 * i, cy + 4.5, 3, 2);
        }
        cairo_fill(cr);
    } else if (name == "Cross") {
        cairo_move_to(cr, cx - 9, cy - 9);
        cairo_line_to(cr, cx + 9, cy + 9);
        cairo_move_to(cr, cx + 9, cy - 9);
        cairo_line_to(cr, cx - 9, cy + 9);
        stroke(cr, 3);
    } else if (name == "Noise") {
        std::uint32_t seed = 7;
        for (int i = 0; i < 22; ++i) {
            seed = seed * 1103515245u + 12345u;
            double const dx = int((seed >> 8) % 21) - 10.0;
            seed = seed * 1103515245u + 12345u;
            double const dy = int((seed >> 8) % 21) - 10.0;
            cairo_arc(cr, cx + dx, cy + dy, 1.1, 0, 2 * M_PI);
            cairo_fill(cr);
        }
    } else if (name == "Sketch") {
        cairo_move_to(cr, cx - 9, cy + 9);
        cairo_line_to(cr, cx - 7, cy + 3);
        cairo_line_to(cr, cx + 6, cy - 10);
        cairo_line_to(cr, cx + 10, cy - 6);
        cairo_line_to(cr, cx - 3, cy + 7);
        cairo_close_path(cr);
        stroke(cr, 1.8);
    } else if (name == "Borders") {
        rect(20, 20);
        cairo_rectangle(cr, cx - 6, cy - 6, 12, 12);
        stroke(cr, 1.2);
    } else if (name == "Vignette") {
        cairo_pattern_t* g = cairo_pattern_create_radial(cx, cy, 2, cx, cy, 11);
        cairo_pattern_add_color_stop_rgba(g, 0, 0, 0, 0, 0);
        cairo_pattern_add_color_stop_rgba(g, 1, 1, 1, 1, 1);
        cairo_rectangle(cr, cx - 11, cy - 11, 22, 22);
        cairo_save(cr);
        cairo_clip(cr);
        cairo_set_source(cr, g);
        cairo_paint(cr);
        cairo_restore(cr);
        cairo_pattern_destroy(g);
    } else if (name == "Slider") {
        cairo_move_to(cr, cx - 11, cy);
        cairo_line_to(cr, cx + 11, cy);
        stroke(cr, 2);
        cairo_arc(cr, cx + 3, cy, 4.5, 0, 2 * M_PI);
        cairo_fill(cr);
    }
}

// An item of a row, 62 x 64: the glyph in the top 40 points, grey; pressed, green on a dark tile.
void rowItem(cairo_t* cr, std::string const& name, bool pressed)
{
    if (pressed) {
        roundedRect(cr, 7, 4, 48, 36, 7);
        cairo_set_source_rgba(cr, 0.05, 0.16, 0.03, 0.9);
        cairo_fill_preserve(cr);
        cairo_set_source_rgba(cr, kGreenR, kGreenG, kGreenB, 0.7);
        cairo_set_line_width(cr, 1);
        cairo_stroke(cr);
        cairo_set_source_rgba(cr, kGreenR, kGreenG, kGreenB, 1);
    } else {
        cairo_set_source_rgba(cr, 0.78, 0.8, 0.78, 1);
    }
    glyph(cr, name, 31, 22);
}

// A tool of the tool bar, 66 x 48: its glyph above the label's place, grey or white.
void toolButton(cairo_t* cr, std::string const& tool, bool pressed)
{
    std::string const name = tool == "Crop" ? "CropFree"
        : tool == "Rotate"                  ? "RotateRight"
        : tool == "Adjust"                  ? "Contrast"
        : tool == "Effects"                 ? "Enhance"
                                            : "Borders";
    if (pressed)
        cairo_set_source_rgba(cr, 1, 1, 1, 1);
    else
        cairo_set_source_rgba(cr, 0.62, 0.62, 0.62, 1);
    cairo_save(cr);
    cairo_translate(cr, 33, 16);
    cairo_scale(cr, 0.85, 0.85);
    glyph(cr, name, 0, 0);
    cairo_restore(cr);
}

// The slider's track, 284 x 24 (left cap 40): a dark groove with a lit edge.
void sliderTrack(cairo_t* cr)
{
    roundedRect(cr, 10.5, 8.5, 263, 7, 3.5);
    cairo_set_source_rgba(cr, 0, 0, 0, 0.7);
    cairo_fill_preserve(cr);
    cairo_set_source_rgba(cr, 1, 1, 1, 0.35);
    cairo_set_line_width(cr, 1);
    cairo_stroke(cr);
}

void sliderThumb(cairo_t* cr)
{
    cairo_arc(cr, 12, 12, 10, 0, 2 * M_PI);
    cairo_pattern_t* g = cairo_pattern_create_linear(0, 2, 0, 22);
    cairo_pattern_add_color_stop_rgba(g, 0, 0.98, 0.98, 0.98, 1);
    cairo_pattern_add_color_stop_rgba(g, 1, 0.7, 0.7, 0.72, 1);
    cairo_set_source(cr, g);
    cairo_fill_preserve(cr);
    cairo_pattern_destroy(g);
    cairo_set_source_rgba(cr, 0, 0, 0, 0.4);
    cairo_set_line_width(cr, 1);
    cairo_stroke(cr);
}

// The panel's two small buttons, 46 x 49: a round dark face with an undo arrow or a down chevron.
void sliderButton(cairo_t* cr, bool reset)
{
    cairo_arc(cr, 23, 27, 13, 0, 2 * M_PI);
    cairo_set_source_rgba(cr, 0, 0, 0, 0.65);
    cairo_fill_preserve(cr);
    cairo_set_source_rgba(cr, 1, 1, 1, 0.5);
    cairo_set_line_width(cr, 1);
    cairo_stroke(cr);
    cairo_set_source_rgba(cr, 1, 1, 1, 0.9);
    if (reset) {
        cairo_arc_negative(cr, 23, 27, 6.5, -0.3, M_PI * 1.2);
        stroke(cr, 2);
        cairo_move_to(cr, 15.5, 21.5);
        cairo_line_to(cr, 16.7, 28);
        cairo_line_to(cr, 22, 24.5);
        stroke(cr, 2);
    } else {
        cairo_move_to(cr, 17, 24);
        cairo_line_to(cr, 23, 30);
        cairo_line_to(cr, 29, 24);
        stroke(cr, 2.4);
    }
}

// A grunge texture of w x h points: a warm paper tone with blotches, specks and scratches, the
// same for every size (positions relative to the size), different per number.
void grunge(cairo_t* cr, double w, double h, int number)
{
    double const tones[3][3] = { { 0.93, 0.86, 0.72 }, { 0.86, 0.84, 0.8 }, { 0.95, 0.9, 0.8 } };
    auto const& t = tones[(number - 1) % 3];
    cairo_set_source_rgb(cr, t[0], t[1], t[2]);
    cairo_paint(cr);
    std::uint32_t seed = 2654435761u * std::uint32_t(number);
    auto next = [&] {
        seed = seed * 1664525u + 1013904223u;
        return double(seed >> 8) / double(1 << 24);
    };
    double const s = std::min(w, h);
    for (int i = 0; i < 40; ++i) {
        double const x = next() * w, y = next() * h, r = (0.04 + 0.16 * next()) * s;
        cairo_pattern_t* g = cairo_pattern_create_radial(x, y, 0, x, y, r);
        double const dark = 0.25 + 0.35 * next();
        cairo_pattern_add_color_stop_rgba(g, 0, dark * t[0], dark * t[1] * 0.9, dark * t[2] * 0.7, 0.22);
        cairo_pattern_add_color_stop_rgba(g, 1, dark, dark, dark, 0);
        cairo_set_source(cr, g);
        cairo_arc(cr, x, y, r, 0, 2 * M_PI);
        cairo_fill(cr);
        cairo_pattern_destroy(g);
    }
    for (int i = 0; i < 260; ++i) {
        double const x = next() * w, y = next() * h, r = (0.002 + 0.006 * next()) * s;
        cairo_set_source_rgba(cr, 0.2, 0.16, 0.1, 0.35 + 0.4 * next());
        cairo_arc(cr, x, y, r, 0, 2 * M_PI);
        cairo_fill(cr);
    }
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    for (int i = 0; i < 18 + 6 * number; ++i) {
        double const x = next() * w, y = next() * h, len = (0.05 + 0.3 * next()) * s, a = next() * M_PI;
        cairo_move_to(cr, x, y);
        cairo_line_to(cr, x + std::cos(a) * len, y + std::sin(a) * len);
        cairo_set_source_rgba(cr, 0.3, 0.25, 0.18, 0.18 + 0.25 * next());
        cairo_set_line_width(cr, (0.001 + 0.003 * next()) * s);
        cairo_stroke(cr);
    }
    // A darker rim, as on old prints.
    cairo_pattern_t* rim = cairo_pattern_create_radial(w / 2, h / 2, s * 0.35, w / 2, h / 2, std::hypot(w, h) / 2);
    cairo_pattern_add_color_stop_rgba(rim, 0, 0, 0, 0, 0);
    cairo_pattern_add_color_stop_rgba(rim, 1, 0.2, 0.12, 0.05, 0.45);
    cairo_set_source(cr, rim);
    cairo_paint(cr);
    cairo_pattern_destroy(rim);
}

char const* const kItemPictures[] = { "Off", "CropFree", "CropRatio", "CropSquare", "Crop3x2", "Crop2x3", "Crop4x3", "Crop3x4",
    "Crop16x9", "Crop9x16", "CropGoldenH", "CropGoldenV", "RotateLeft", "RotateRight", "FlipH", "FlipV", "Brightness", "Contrast",
    "Saturation", "Unsharp", "Temperature", "Tint", "Shadows", "Highlights", "Enhance", "Basic", "Colors", "Blend", "Vintage",
    "Cross", "Noise", "Sketch", "Borders", "Vignette", "Slider" };
char const* const kTools[] = { "Crop", "Rotate", "Adjust", "Effects", "Borders" };

} // namespace

std::vector<Picture> editorPictures()
{
    std::vector<Picture> rows = {
        { "EdiShadow", 33, 33, pictureShadow },
        { "EdiBottomToolbarBg", 320, 48, [](cairo_t* cr) { toolbarBackground(cr, 320, 48, 0.2, 0.05); } },
        { "EdiBottomToolbar2BgBelow", 320, 64, [](cairo_t* cr) { toolbarBackground(cr, 320, 64, 0.13, 0.08); } },
        { "EdiBottomToolbar2BgOver", 33, 64, secondToolbarOver },
        { "EdiBottomBgPressed", 65, 48, pressedTab },
        { "EdiSliderBg", 284, 24, sliderTrack },
        { "EdiSliderThumb", 24, 24, sliderThumb },
        { "EdiSliderReset", 46, 49, [](cairo_t* cr) { sliderButton(cr, true); } },
        { "EdiSliderHide", 46, 49, [](cairo_t* cr) { sliderButton(cr, false); } },
    };
    for (char const* tool : kTools) {
        std::string const t = tool;
        rows.push_back({ "EdiBottom" + t, 66, 48, [t](cairo_t* cr) { toolButton(cr, t, false); } });
        rows.push_back({ "EdiBottom" + t + "Pressed", 66, 48, [t](cairo_t* cr) { toolButton(cr, t, true); } });
    }
    for (char const* item : kItemPictures) {
        std::string const name = item;
        rows.push_back({ "EdiGreen" + name, 62, 64, [name](cairo_t* cr) { rowItem(cr, name, false); } });
        rows.push_back({ "EdiGreen" + name + "Pressed", 62, 64, [name](cairo_t* cr) { rowItem(cr, name, true); } });
    }
    for (int n = 1; n <= 3; ++n)
        rows.push_back({ "Grunge" + std::to_string(n) + "_Icon", 100, 100, [n](cairo_t* cr) { grunge(cr, 100, 100, n); } });
    return rows;
}

std::vector<Picture> editorTextures()
{
    std::vector<Picture> rows;
    for (int n = 1; n <= 3; ++n) {
        std::string const name = "Grunge" + std::to_string(n);
        rows.push_back({ name + ".jpg", 1024, 768, [n](cairo_t* cr) { grunge(cr, 1024, 768, n); } });
        rows.push_back({ name + "Smaller.jpg", 512, 384, [n](cairo_t* cr) { grunge(cr, 512, 384, n); } });
    }
    return rows;
}

} // namespace tools::artwork
