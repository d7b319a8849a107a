// TextLayout on pango. A PangoLayout is made for each call under the text lock: pango objects
// must not cross threads, and a layout of a label's text is cheap next to drawing it.
#include "platform/graphics/TextLayout.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <future>
#include <mutex>

#include <cairo.h>
#include <pango/pangocairo.h>

#include "platform/graphics/FontConfig.h"

namespace graphics {

namespace {

// Slack in points for rounding noise, so that a line ending a hair past the height limit is still
// kept and a measured 42.0000005 rounds up to 42, not 43.
constexpr double kEpsilon = 1e-6;

// Rounds down so that the width given to pango never exceeds the one asked for: 10.5 points
// becomes 10752 units at 1024 to the point. The negated comparison sends NaN as well as huge
// values to the cap, since converting either to int would be undefined.
int toPangoUnits(double points)
{
    double units = points * PANGO_SCALE;
    if (!(units < double(INT_MAX / 2)))
        return INT_MAX / 2;
    return static_cast<int>(std::floor(units));
}

// One laid-out line, copied out in points so that it outlives the PangoLayout. The start and
// length count bytes of the UTF-8 text, not characters.
struct LineBox {
    int startIndex = 0;
    int length = 0;
    double x = 0;        // from the layout's left edge, alignment included
    double baseline = 0; // from the layout's top
    double width = 0;
    double bottom = 0;
};

// Borrows the text and font, which must stay alive for the layOut() call. Without a constraint the
// mode is ignored.
struct LayoutRequest {
    std::string const* text;
    Font const* font;
    std::optional<geometry::Size> constraint;
    LineBreakMode mode;
    TextAlignment alignment;
};

// Lays out on `context` and returns the layout (caller unrefs) and its kept lines.
PangoLayout* layOut(PangoContext* context, LayoutRequest const& request, std::vector<LineBox>& kept, bool& truncated)
{
    PangoLayout* layout = pango_layout_new(context);
    pango_layout_set_text(layout, request.text->data(), static_cast<int>(request.text->size()));
    PangoFontDescription* description = request.font->createDescription();
    pango_layout_set_font_description(layout, description);
    // The layout keeps its own copy of the description, so ours can go at once.
    pango_font_description_free(description);

    PangoAlignment alignment = request.alignment == TextAlignment::Center ? PANGO_ALIGN_CENTER
        : request.alignment == TextAlignment::Right                       ? PANGO_ALIGN_RIGHT
                                                                          : PANGO_ALIGN_LEFT;
    pango_layout_set_alignment(layout, alignment);

    bool ellipsizing = false;
    double maxHeight = 0;
    if (!request.constraint) {
        // With no width set nothing wraps, and this mode keeps newlines in the text from starting
        // new lines, so there is exactly one line.
        pango_layout_set_single_paragraph_mode(layout, TRUE);
    } else {
        auto const& size = *request.constraint;
        // A zero, negative or enormous width leaves pango's default of no width limit; passing
        // zero on would instead break the text at every chance.
        if (size.width > 0 && size.width < double(INT_MAX / 2) / PANGO_SCALE)
            pango_layout_set_width(layout, toPangoUnits(size.width));
        maxHeight = size.height;
        switch (request.mode) {
        case LineBreakMode::WordWrap:
            pango_layout_set_wrap(layout, PANGO_WRAP_WORD_CHAR);
            break;
        case LineBreakMode::CharacterWrap:
            pango_layout_set_wrap(layout, PANGO_WRAP_CHAR);
            break;
        case LineBreakMode::Clip:
            // Breaks between words only, with no fallback to characters, so a word wider than the
            // constraint runs past it; measure() caps the reported width for that case.
            pango_layout_set_wrap(layout, PANGO_WRAP_WORD);
            break;
        case LineBreakMode::HeadTruncation:
        case LineBreakMode::TailTruncation:
        case LineBreakMode::MiddleTruncation:
            // Pango limits the height itself in these modes, so the loop below must not drop lines
            // a second time.
            ellipsizing = true;
            pango_layout_set_wrap(layout, PANGO_WRAP_WORD);
            pango_layout_set_ellipsize(layout,
                request.mode == LineBreakMode::HeadTruncation       ? PANGO_ELLIPSIZE_START
                    : request.mode == LineBreakMode::TailTruncation ? PANGO_ELLIPSIZE_END
                                                                    : PANGO_ELLIPSIZE_MIDDLE);
            // A positive height keeps the lines that fit, at least one, and ellipsizes the last.
            pango_layout_set_height(layout, std::max(1, toPangoUnits(std::max(0.0, size.height))));
            break;
        }
    }

    kept.clear();
    PangoLayoutIter* iter = pango_layout_get_iter(layout);
    int total = 0;
    do {
        PangoLayoutLine* line = pango_layout_iter_get_line_readonly(iter);
        PangoRectangle logical;
        pango_layout_iter_get_line_extents(iter, nullptr, &logical);
        LineBox box;
        box.startIndex = line->start_index;
        box.length = line->length;
        box.x = logical.x / double(PANGO_SCALE);
        box.baseline = pango_layout_iter_get_baseline(iter) / double(PANGO_SCALE);
        box.width = logical.width / double(PANGO_SCALE);
        box.bottom = (logical.y + logical.height) / double(PANGO_SCALE);
        ++total;
        // The first line stays even when it is too tall. With line bottoms at 14, 28 and 42 and a
        // height of 30, the first two are kept. Bottoms grow downwards, so the kept lines are the
        // leading ones, and showLines() relies on that to pair them with pango's lines by index.
        bool fits = !request.constraint || ellipsizing || kept.empty() || box.bottom <= maxHeight + kEpsilon;
        if (fits)
            kept.push_back(box);
    } while (pango_layout_iter_next_line(iter));
    pango_layout_iter_free(iter);

    // In the modes without an ellipsis, truncated means that whole lines were dropped for lack of
    // height: two kept out of three gives true.
    truncated = ellipsizing ? pango_layout_is_ellipsized(layout) : static_cast<int>(kept.size()) < total;
    return layout;
}

// Draws the kept lines with the layout's top left at `origin`. Pango draws a line from the left
// end of its baseline, hence the move to x and baseline rather than to the line's top. It changes
// the context's source colour, which the caller has to save and restore.
void showLines(cairo_t* cr, PangoLayout* layout, std::vector<LineBox> const& kept, geometry::Point origin, Color const& color)
{
    cairo_set_source_rgba(cr, color.red(), color.green(), color.blue(), color.alpha());
    int index = 0;
    for (auto const& box : kept) {
        PangoLayoutLine* line = pango_layout_get_line_readonly(layout, index++);
        if (!line)
            break;
        cairo_move_to(cr, origin.x + box.x, origin.y + box.baseline);
        pango_cairo_show_layout_line(cr, line);
    }
}

} // namespace

// Results in points that hold no pango object, so they can be used after the text lock is
// released. The defaults stand for "nothing could be laid out".
struct TextLayout::Measured {
    double width = 0;
    double height = 0;
    std::vector<LineBox> lines;
    bool truncated = false;
};

TextLayout::TextLayout(std::string text, Font font)
    : m_text(std::move(text))
    , m_font(std::move(font))
{
}

TextLayout::TextLayout(std::string text, Font font, geometry::Size constraint, LineBreakMode mode)
    : m_text(std::move(text))
    , m_font(std::move(font))
    , m_constraint(constraint)
    , m_mode(mode)
{
}

// Lays the text out afresh on every call; nothing is cached, so size(), lines() and isTruncated()
// each pay for a full layout.
TextLayout::Measured TextLayout::measure() const
{
    Measured measured;
    std::lock_guard lock(textLock());
    PangoContext* context = createTextContext();
    if (!context)
        return measured;
    // Measured left-aligned: alignment moves lines, it never changes the size.
    PangoLayout* layout = layOut(context, { &m_text, &m_font, m_constraint, m_mode, TextAlignment::Left }, measured.lines,
        measured.truncated);
    // The width is that of the widest kept line and the height is the bottom of the lowest, so
    // dropped lines add nothing to the size.
    for (auto const& box : measured.lines) {
        measured.width = std::max(measured.width, box.width);
        measured.height = std::max(measured.height, box.bottom);
    }
    // A line may be wider than the constraint, as a long word is under Clip. A width of zero or
    // less set no limit in layOut() and sets none here.
    if (m_constraint && m_constraint->width > 0)
        measured.width = std::min(measured.width, m_constraint->width);
    g_object_unref(layout);
    g_object_unref(context);
    return measured;
}

geometry::Size TextLayout::size() const
{
    auto measured = measure();
    // Rounds up so that a box of this size holds the text: 41.3 becomes 42. The rounding comes
    // after the cap, so a constraint of 99.5 can report 100.
    return { std::ceil(measured.width - kEpsilon), std::ceil(measured.height - kEpsilon) };
}

std::vector<std::string> TextLayout::lines() const
{
    std::vector<std::string> result;
    // Binding the loop to a member of the returned temporary keeps the whole Measured alive until
    // the loop ends.
    for (auto const& box : measure().lines)
        result.push_back(m_text.substr(static_cast<std::size_t>(box.startIndex), static_cast<std::size_t>(box.length)));
    return result;
}

bool TextLayout::isTruncated() const { return measure().truncated; }

void TextLayout::drawAtPoint(cairo_t* cr, geometry::Point point, Color const& color, std::optional<TextShadow> shadow) const
{
    if (!cr)
        return;
    // Held until the drawing is done, because the font map and its fonts are shared between
    // threads.
    std::lock_guard lock(textLock());
    PangoFontMap* map = bundledFontMap();
    if (!map)
        return;
    PangoContext* context = pango_font_map_create_context(map);
    applyTextOptions(context);
    // Matches the context to the target's transform and font options; it must come before the
    // layout, whose metrics depend on them.
    pango_cairo_update_context(cr, context);
    std::vector<LineBox> kept;
    bool truncated = false;
    PangoLayout* layout = layOut(context, { &m_text, &m_font, m_constraint, m_mode, m_alignment }, kept, truncated);
    // Keeps the colours set by showLines() from leaking into the caller's context.
    cairo_save(cr);
    // The shadow goes first so that the text covers it; both passes use the same layout and so
    // break lines alike.
    if (shadow)
        showLines(cr, layout, kept, { point.x + shadow->offset.width, point.y + shadow->offset.height }, shadow->color);
    showLines(cr, layout, kept, point, color);
    cairo_restore(cr);
    g_object_unref(layout);
    g_object_unref(context);
}

// Works on a copy, so the layout's own constraint is untouched. A constraint of 100 by 40 drawn in
// a rect of 200 by 60 is laid out in 200 by 40: its own height wins. A layout without one takes
// the whole rect and wraps at words.
void TextLayout::drawInRect(cairo_t* cr, geometry::Rect rect, Color const& color, std::optional<TextShadow> shadow) const
{
    TextLayout inRect = *this;
    inRect.m_constraint = geometry::Size { rect.width(), m_constraint ? m_constraint->height : rect.height() };
    if (!m_constraint)
        inRect.m_mode = LineBreakMode::WordWrap;
    inRect.drawAtPoint(cr, rect.origin, color, shadow);
}

void prepareText()
{
    // Kept to the end of the process, whose exit then waits for the helper.
    static std::once_flag once;
    // The future must outlive the lambda: one from std::async waits in its destructor, so a local
    // would block the caller until the helper finished.
    static std::future<void> preparing;
    std::call_once(once, [] {
        preparing = std::async(std::launch::async, [] {
            // A scratch surface, thrown away afterwards. Drawing, unlike measuring, also makes
            // cairo render the glyphs.
            cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 8, 8);
            cairo_t* cr = cairo_create(surface);
            // A name that gives no font is skipped. Each draw takes and releases the text lock, so
            // text on another thread can get in between two faces.
            for (auto const* name : { "Helvetica", "Helvetica-Bold", "TrebuchetMS", "TrebuchetMS-Bold" })
                if (auto font = Font::fontWithName(name, 12))
                    TextLayout("Ag", *font).drawAtPoint(cr, { 0, 0 }, Color::black());
            cairo_destroy(cr);
            cairo_surface_destroy(surface);
        });
    });
}

geometry::Size sizeWithFont(std::string_view text, Font const& font) { return TextLayout(std::string(text), font).size(); }

geometry::Size sizeWithFont(std::string_view text, Font const& font, geometry::Size constrainedToSize, LineBreakMode mode)
{
    return TextLayout(std::string(text), font, constrainedToSize, mode).size();
}

} // namespace graphics
