// fontconfig and pango set up once for the bundled faces.
#include "platform/graphics/FontConfig.h"

#include <cairo.h>
#include <fontconfig/fontconfig.h>
#include <pango/pangocairo.h>
#include <pango/pangofc-fontmap.h>

#include "platform/foundation/AppPaths.h"
#include "platform/foundation/Files.h"
#include "platform/foundation/Log.h"

namespace graphics {

namespace {

// Builds one pango font map over a private fontconfig configuration and hands out contexts on it.
// bundledFontMap makes the map on first use, and createTextContext gives each new context the same
// options, so measuring and drawing agree.
constexpr char const* kFaceFiles[] = {
    "LiberationSans-Regular.ttf",
    "LiberationSans-Bold.ttf",
    "DejaVuSans.ttf",
    "DejaVuSans-Bold.ttf",
};

PangoFontMap* makeFontMap()
{
    // A created configuration starts empty and reads no system settings, which keeps installed
    // fonts out.
    FcConfig* config = FcConfigCreate();
    int loaded = 0;
    for (auto const* file : kFaceFiles) {
        auto path = foundation::joinPath(bundledFontDirectory(), file);
        if (FcConfigAppFontAddFile(config, reinterpret_cast<FcChar8 const*>(path.c_str())))
            ++loaded;
        else
            foundation::log("cannot load font \"" + path + "\"");
    }
    // One loaded face is enough to go on; only an empty set gives up.
    if (loaded == 0) {
        FcConfigDestroy(config);
        return nullptr;
    }
    // Asks for the FreeType kind by name, because the cast to a fontconfig map below needs it and
    // cairo's default may differ by platform.
    PangoFontMap* map = pango_cairo_font_map_new_for_font_type(CAIRO_FONT_TYPE_FT);
    if (!map) {
        FcConfigDestroy(config);
        foundation::log("cannot make a font map: cairo has no FreeType fonts");
        return nullptr;
    }
    pango_fc_font_map_set_config(PANGO_FC_FONT_MAP(map), config);
    FcConfigDestroy(config); // the font map keeps its own reference
    pango_cairo_font_map_set_resolution(PANGO_CAIRO_FONT_MAP(map), 72);
    return map;
}

} // namespace

std::string bundledFontDirectory() { return foundation::joinPath(foundation::AppPaths::resourceDirectory(), "fonts"); }

std::mutex& textLock()
{
    static std::mutex lock;
    return lock;
}

PangoFontMap* bundledFontMap()
{
    // Initialised once even when threads race here. A null result is kept too, so a failed load is
    // not tried again.
    static PangoFontMap* map = makeFontMap();
    return map;
}

void applyTextOptions(PangoContext* context)
{
    cairo_font_options_t* options = cairo_font_options_create();
    cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
    cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
    cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_GRAY);
    pango_cairo_context_set_font_options(context, options);
    cairo_font_options_destroy(options);
    // A resolution set on the context overrides that of its font map.
    pango_cairo_context_set_resolution(context, 72);
    pango_context_set_round_glyph_positions(context, FALSE);
}

PangoContext* createTextContext()
{
    PangoFontMap* map = bundledFontMap();
    if (!map)
        return nullptr;
    PangoContext* context = pango_font_map_create_context(map);
    applyTextOptions(context);
    return context;
}

} // namespace graphics
