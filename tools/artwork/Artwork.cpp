// The bundle's pictures of the interface kit (the progress overlay's panel and bar, the photo/video
// switch), the camera's focus and exposure boxes and the gallery. Each area keeps its own table in a
// file of its own (CameraArtwork.cpp, ...); to add a picture, write its drawing function and a row.
#include "tools/artwork/Artwork.h"
#include "tools/artwork/Drawing.h"

#include <cmath>

namespace tools::artwork {

namespace {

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

// -- The gallery. -------------------------------------------------------------------------------

// The grey square behind a shot that has no picture yet, 4 x 4 points.
void spacerGrey(cairo_t* cr)
{
    cairo_rectangle(cr, 0, 0, 4, 4);
    cairo_set_source_rgb(cr, 0.33, 0.33, 0.34);
    cairo_fill(cr);
}

// A thumbnail's frame, 3 x 3 points stretched from the middle (caps 1): a light one-point rim.
void grayBorder(cairo_t* cr)
{
    cairo_rectangle(cr, 0, 0, 3, 3);
    cairo_rectangle(cr, 1, 1, 1, 1);
    cairo_set_fill_rule(cr, CAIRO_FILL_RULE_EVEN_ODD);
    cairo_set_source_rgb(cr, 0.62, 0.62, 0.64);
    cairo_fill(cr);
}

// A selected thumbnail's frame (caps 1): a bright blue rim over a light blue wash.
void thumbnailSelected(cairo_t* cr)
{
    cairo_rectangle(cr, 1, 1, 1, 1);
    cairo_set_source_rgba(cr, 0.20, 0.55, 1.0, 0.30);
    cairo_fill(cr);
    cairo_rectangle(cr, 0, 0, 3, 3);
    cairo_rectangle(cr, 1, 1, 1, 1);
    cairo_set_fill_rule(cr, CAIRO_FILL_RULE_EVEN_ODD);
    cairo_set_source_rgb(cr, 0.25, 0.62, 1.0);
    cairo_fill(cr);
}

// A trash can outline at (x, y) in a w x h box.
void trashCan(cairo_t* cr, double x, double y, double w, double h)
{
    double lid = h * 0.16;
    roundedRect(cr, x + w * 0.10, y + lid * 0.6, w * 0.80, lid * 0.7, lid * 0.3);
    cairo_fill(cr);
    cairo_rectangle(cr, x + w * 0.38, y, w * 0.24, lid * 0.7);
    cairo_fill(cr);
    cairo_move_to(cr, x + w * 0.18, y + lid * 1.5);
    cairo_line_to(cr, x + w * 0.26, y + h);
    cairo_line_to(cr, x + w * 0.74, y + h);
    cairo_line_to(cr, x + w * 0.82, y + lid * 1.5);
    cairo_close_path(cr);
    cairo_fill(cr);
}

// A trashed thumbnail's overlay, 75 x 75 points: a red rim and a trash can in a red disc.
void thumbnailTrash(cairo_t* cr)
{
    cairo_rectangle(cr, 0, 0, 75, 75);
    cairo_rectangle(cr, 2, 2, 71, 71);
    cairo_set_fill_rule(cr, CAIRO_FILL_RULE_EVEN_ODD);
    cairo_set_source_rgb(cr, 0.85, 0.12, 0.10);
    cairo_fill(cr);
    cairo_set_fill_rule(cr, CAIRO_FILL_RULE_WINDING);
    cairo_arc(cr, 37.5, 37.5, 15, 0, 2 * M_PI);
    cairo_set_source_rgba(cr, 0.80, 0.08, 0.06, 0.90);
    cairo_fill(cr);
    cairo_set_source_rgb(cr, 1, 1, 1);
    trashCan(cr, 30.5, 28, 14, 18);
}

// The saved-in-photos badge, 20 x 20 points: a green corner flag with a white tick.
void savedInPhotos(cairo_t* cr)
{
    cairo_move_to(cr, 0, 0);
    cairo_line_to(cr, 20, 0);
    cairo_line_to(cr, 20, 20);
    cairo_close_path(cr);
    cairo_set_source_rgb(cr, 0.18, 0.70, 0.30);
    cairo_fill(cr);
    cairo_move_to(cr, 10.5, 5.5);
    cairo_line_to(cr, 13, 8.5);
    cairo_line_to(cr, 17.5, 2.5);
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_set_line_width(cr, 1.6);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    cairo_stroke(cr);
}

// The HDR badge, 26 x 13 points: "HDR" in white block letters on a dark rounded tab.
void hdrBadge(cairo_t* cr)
{
    roundedRect(cr, 0, 0, 26, 13, 3);
    cairo_set_source_rgba(cr, 0, 0, 0, 0.65);
    cairo_fill(cr);
    cairo_set_source_rgb(cr, 1, 0.82, 0.25);
    double s = 1.4; // stroke
    double top = 3, bottom = 10;
    // H
    cairo_rectangle(cr, 3, top, s, bottom - top);
    cairo_rectangle(cr, 7, top, s, bottom - top);
    cairo_rectangle(cr, 3, 6.3, 5, s);
    cairo_fill(cr);
    // D
    cairo_rectangle(cr, 10.2, top, s, bottom - top);
    cairo_fill(cr);
    cairo_new_sub_path(cr);
    cairo_arc(cr, 12.2, 6.5, 3.0, -M_PI / 2, M_PI / 2);
    cairo_set_line_width(cr, s);
    cairo_stroke(cr);
    cairo_rectangle(cr, 10.2, top, 2, s);
    cairo_rectangle(cr, 10.2, bottom - s, 2, s);
    cairo_fill(cr);
    // R
    cairo_rectangle(cr, 17.4, top, s, bottom - top);
    cairo_fill(cr);
    cairo_new_sub_path(cr);
    cairo_arc(cr, 19.6, 5.0, 1.8, -M_PI / 2, M_PI / 2);
    cairo_stroke(cr);
    cairo_rectangle(cr, 17.4, top, 2.2, s * 0.8);
    cairo_fill(cr);
    cairo_move_to(cr, 19.2, 6.8);
    cairo_line_to(cr, 22.2, bottom);
    cairo_stroke(cr);
}

// The video bar's camera icon, 14 x 8 points: a white body and lens flap.
void videoIcon(cairo_t* cr)
{
    roundedRect(cr, 0, 0.5, 9, 7, 1.5);
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_fill(cr);
    cairo_move_to(cr, 9.5, 4);
    cairo_line_to(cr, 14, 1);
    cairo_line_to(cr, 14, 7);
    cairo_close_path(cr);
    cairo_fill(cr);
}

// The gallery's background, 480 x 480 points: a dark slate with faint diagonal weave lines.
void studioPattern(cairo_t* cr)
{
    cairo_rectangle(cr, 0, 0, 480, 480);
    cairo_pattern_t* gradient = cairo_pattern_create_radial(240, 200, 20, 240, 240, 340);
    cairo_pattern_add_color_stop_rgb(gradient, 0, 0.20, 0.22, 0.25);
    cairo_pattern_add_color_stop_rgb(gradient, 1, 0.07, 0.08, 0.09);
    cairo_set_source(cr, gradient);
    cairo_fill(cr);
    cairo_pattern_destroy(gradient);
    cairo_set_line_width(cr, 1);
    cairo_set_source_rgba(cr, 1, 1, 1, 0.035);
    for (int i = -480; i < 480; i += 12) {
        cairo_move_to(cr, i, 0);
        cairo_line_to(cr, i + 480, 480);
        cairo_move_to(cr, i + 480, 0);
        cairo_line_to(cr, i, 480);
    }
    cairo_stroke(cr);
}

// The settings gear, 22 x 22 points, white.
void settingsGear(cairo_t* cr)
{
    double cx = 11, cy = 11;
    cairo_set_source_rgb(cr, 1, 1, 1);
    for (int i = 0; i < 8; ++i) {
        double a = i * M_PI / 4;
        cairo_save(cr);
        cairo_translate(cr, cx, cy);
        cairo_rotate(cr, a);
        cairo_rectangle(cr, -2, -10.5, 4, 5);
        cairo_restore(cr);
    }
    cairo_fill(cr);
    cairo_arc(cr, cx, cy, 7.5, 0, 2 * M_PI);
    cairo_arc_negative(cr, cx, cy, 3, 2 * M_PI, 0);
    cairo_fill(cr);
}

// The camera button's icon, 28 x 20 points: a white camera body with a dark lens.
void openCamera(cairo_t* cr)
{
    cairo_set_source_rgb(cr, 1, 1, 1);
    roundedRect(cr, 0.5, 4, 27, 15.5, 3);
    cairo_fill(cr);
    roundedRect(cr, 8, 1, 12, 5, 1.5);
    cairo_fill(cr);
    cairo_arc(cr, 14, 11.5, 5.5, 0, 2 * M_PI);
    cairo_set_source_rgb(cr, 0.12, 0.12, 0.14);
    cairo_fill(cr);
    cairo_arc(cr, 14, 11.5, 3.2, 0, 2 * M_PI);
    cairo_set_source_rgb(cr, 0.35, 0.45, 0.6);
    cairo_fill(cr);
    cairo_arc(cr, 3.5, 7, 1.2, 0, 2 * M_PI);
    cairo_set_source_rgb(cr, 0.12, 0.12, 0.14);
    cairo_fill(cr);
}

// The actions button's icon, 24 x 22 points: a tray with an arrow leaving it.
void actionIcon(cairo_t* cr)
{
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_set_line_width(cr, 2);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    cairo_move_to(cr, 3, 10);
    cairo_line_to(cr, 3, 20);
    cairo_line_to(cr, 21, 20);
    cairo_line_to(cr, 21, 10);
    cairo_stroke(cr);
    cairo_move_to(cr, 8, 15);
    cairo_curve_to(cr, 9, 9, 12, 6, 17, 6);
    cairo_stroke(cr);
    cairo_move_to(cr, 15, 1.5);
    cairo_line_to(cr, 21, 6);
    cairo_line_to(cr, 15, 10.5);
    cairo_close_path(cr);
    cairo_fill(cr);
}

// The thumbnail popup's panel, 65 x 65 points stretched from the middle (caps 32): a dark
// translucent body, rounded, with a light rim.
void popupBackground(cairo_t* cr)
{
    roundedRect(cr, 0.5, 0.5, 64, 64, 10);
    cairo_set_source_rgba(cr, 0.05, 0.06, 0.07, 0.88);
    cairo_fill_preserve(cr);
    cairo_set_source_rgba(cr, 1, 1, 1, 0.30);
    cairo_set_line_width(cr, 1);
    cairo_stroke(cr);
}

// The highlight around the tapped thumbnail, 81 x 81 points (caps 40): a white rim of three points.
void selectedThumbnail(cairo_t* cr)
{
    roundedRect(cr, 0, 0, 81, 81, 4);
    roundedRect(cr, 3, 3, 75, 75, 1);
    cairo_set_fill_rule(cr, CAIRO_FILL_RULE_EVEN_ODD);
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_fill(cr);
}

// The popup's trash icon, 18 x 22 points, white.
void trashIcon(cairo_t* cr)
{
    cairo_set_source_rgb(cr, 1, 1, 1);
    trashCan(cr, 0, 0, 18, 22);
}

// The popup's envelope icon, 24 x 16 points, white with its flap drawn dark.
void envelopeIcon(cairo_t* cr)
{
    roundedRect(cr, 0.5, 0.5, 23, 15, 2);
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_fill(cr);
    cairo_move_to(cr, 1.5, 1.5);
    cairo_line_to(cr, 12, 9.5);
    cairo_line_to(cr, 22.5, 1.5);
    cairo_set_source_rgb(cr, 0.25, 0.25, 0.28);
    cairo_set_line_width(cr, 1.3);
    cairo_stroke(cr);
}

} // namespace

std::vector<Picture> kitAndGalleryPictures()
{
    return {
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
        // The gallery's thumbnails.
        { "SpacerGrey", 4, 4, spacerGrey },
        { "GrayBorder", 3, 3, grayBorder },
        { "StuThumbnailSelected", 3, 3, thumbnailSelected },
        { "StuTrash", 75, 75, thumbnailTrash },
        { "StuSavedInPhotos", 20, 20, savedInPhotos },
        { "StuHDR", 26, 13, hdrBadge },
        { "StuVideoIcon", 14, 8, videoIcon },
        // The gallery screen.
        { "StuPattern", 480, 480, studioPattern },
        { "StuSettings", 22, 22, settingsGear },
        { "StuOpenCamera", 28, 20, openCamera },
        { "StuAction", 24, 22, actionIcon },
        { "StuPopupBg", 65, 65, popupBackground },
        { "StuSelectedThumbnail", 81, 81, selectedThumbnail },
        { "StuTrashIcon", 18, 22, trashIcon },
        { "StuEnvelopeIcon", 24, 16, envelopeIcon },
    };
}

std::vector<Picture> const& pictures()
{
    static std::vector<Picture> const s_pictures = [] {
        std::vector<Picture> all;
        for (auto table : { kitAndGalleryPictures, cameraPictures, settingsPictures, viewerPictures, editorPictures }) {
            auto rows = table();
            all.insert(all.end(), rows.begin(), rows.end());
        }
        return all;
    }();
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
