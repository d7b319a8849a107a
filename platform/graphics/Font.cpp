// The table of app font names and the face metrics, read through pango.
#include "platform/graphics/Font.h"

#include <mutex>
#include <set>

#include <pango/pango.h>

#include "platform/foundation/Log.h"
#include "platform/graphics/FontConfig.h"

namespace graphics {

namespace {

// Maps the app's font names through a fixed table to a family and weight, and measures the faces
// with pango. A Font carries only names, weight and size, so making one loads nothing. Each metric
// query goes through metricsOf, which builds a context and a description, reads the values and
// frees both again.
constexpr char const* kSans = "Liberation Sans"; // Arial's metrics
constexpr char const* kHumanist = "DejaVu Sans"; // stands in for Trebuchet

// Names match exactly, case included. The name stays with the Font as given, while the family is
// what pango looks up.
const struct {
    std::string_view name;
    char const* family;
    bool bold;
} kFaces[] = {
    { "TrebuchetMS", kHumanist, false },
    { "TrebuchetMS-Bold", kHumanist, true },
    { "Arial-BoldMT", kSans, true },
    { "Helvetica", kSans, false },
    { "Helvetica-Bold", kSans, true },
};

struct Metrics {
    double ascender = 0;
    double descender = 0;
};

Metrics metricsOf(Font const& font)
{
    // Held until return, so it covers the unrefs below too. The mutex is not recursive: asking a
    // Font for metrics while holding textLock() deadlocks.
    std::lock_guard lock(textLock());
    PangoContext* context = createTextContext();
    // Without a font map both metrics, and so the line height, are 0.
    if (!context)
        return {};
    PangoFontDescription* description = font.createDescription();
    PangoFontMetrics* metrics = pango_context_get_metrics(context, description, nullptr);
    // Pango counts in 1/1024 of a unit, so 12800 becomes 12.5. Dividing by a double keeps the
    // fraction.
    Metrics result { pango_font_metrics_get_ascent(metrics) / double(PANGO_SCALE),
        pango_font_metrics_get_descent(metrics) / double(PANGO_SCALE) };
    pango_font_metrics_unref(metrics);
    pango_font_description_free(description);
    g_object_unref(context);
    return result;
}

} // namespace

Font::Font(std::string name, std::string family, bool bold, double pointSize)
    : m_name(std::move(name))
    , m_family(std::move(family))
    , m_bold(bold)
    , m_pointSize(pointSize)
{
}

std::optional<Font> Font::fontWithName(std::string_view name, double pointSize)
{
    for (auto const& face : kFaces) {
        if (face.name == name)
            return Font(std::string(name), face.family, face.bold, pointSize);
    }
    // Shared by all threads, hence a lock of its own. A repeated name is not inserted again and so
    // is not logged again.
    static std::mutex lock;
    static std::set<std::string, std::less<>> reported;
    std::lock_guard guard(lock);
    if (reported.insert(std::string(name)).second)
        foundation::log("no font named \"" + std::string(name) + "\"");
    return std::nullopt;
}

Font Font::systemFontOfSize(double pointSize) { return Font("Helvetica", kSans, false, pointSize); }

Font Font::boldSystemFontOfSize(double pointSize) { return Font("Helvetica-Bold", kSans, true, pointSize); }

Font Font::fontWithSize(double pointSize) const { return Font(m_name, m_family, m_bold, pointSize); }

double Font::ascender() const { return metricsOf(*this).ascender; }

double Font::descender() const { return metricsOf(*this).descender; }

double Font::lineHeight() const
{
    // One query serves both values; calling ascender() and descender() would build two contexts.
    auto metrics = metricsOf(*this);
    return metrics.ascender + metrics.descender;
}

PangoFontDescription* Font::createDescription() const
{
    PangoFontDescription* description = pango_font_description_new();
    pango_font_description_set_family(description, m_family.c_str());
    pango_font_description_set_weight(description, m_bold ? PANGO_WEIGHT_BOLD : PANGO_WEIGHT_NORMAL);
    pango_font_description_set_style(description, PANGO_STYLE_NORMAL);
    // Absolute size in device units: at 72 dpi a point is a pixel either way.
    pango_font_description_set_absolute_size(description, m_pointSize * PANGO_SCALE);
    return description;
}

} // namespace graphics
