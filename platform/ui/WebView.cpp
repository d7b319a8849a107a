// HTML to styled runs (libxml2), and the runs laid out and drawn with pango.
#include "platform/ui/WebView.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <mutex>
#include <optional>

#include <cairo.h>
#include <libxml/HTMLparser.h>
#include <pango/pangocairo.h>

#include "platform/foundation/RunLoop.h"
#include "platform/graphics/Font.h"
#include "platform/graphics/FontConfig.h"
#include "platform/graphics/GraphicsContext.h"

namespace ui {

namespace {

// The cast matters: tolower is undefined for negative values, which bytes of non-ASCII text can be
// where char is signed.
std::string lower(std::string_view text)
{
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return out;
}

// Quotes go along with white space, so a quoted font family compares bare. Text of nothing else
// gives an empty string.
std::string trim(std::string_view text)
{
    auto begin = text.find_first_not_of(" \t\r\n\"'");
    if (begin == std::string_view::npos)
        return {};
    auto end = text.find_last_not_of(" \t\r\n\"'");
    return std::string(text.substr(begin, end - begin + 1));
}

// The text style in force at one point of the tree. The defaults apply to text outside every
// styling element, and 16 is the size that relative sizes start from.
struct Style {
    std::string fontName = "Helvetica";
    bool bold = false;
    bool italic = false;
    double size = 16;
    graphics::Color color = graphics::Color::black();
};

// The first family of a CSS list that the bundle has a face for.
std::optional<std::string> fontForFamilies(std::string_view families)
{
    std::size_t start = 0;
    while (start <= families.size()) {
        auto end = families.find(',', start);
        auto name = lower(trim(families.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start)));
        // Inner spaces go too, so "Trebuchet MS" and "trebuchetms" match alike. In "Courier,
        // Arial" the first name matches nothing and the second gives Helvetica.
        name.erase(std::remove(name.begin(), name.end(), ' '), name.end());
        if (name == "trebuchet" || name == "trebuchetms")
            return "TrebuchetMS";
        if (name == "arial" || name == "helvetica" || name == "sans-serif" || name == "helveticaneue")
            return "Helvetica";
        if (end == std::string_view::npos)
            break;
        start = end + 1;
    }
    return std::nullopt;
}

// Reads #rgb, #rrggbb, rgb(r, g, b) and the names in the table. Other text gives nothing, and the
// callers then keep the colour they had.
std::optional<graphics::Color> parseColor(std::string_view text)
{
    auto value = lower(trim(text));
    auto hex = [](std::string const& digits) -> std::optional<int> {
        char* end = nullptr;
        long v = std::strtol(digits.c_str(), &end, 16);
        if (digits.empty() || *end)
            return std::nullopt;
        return int(v);
    };
    if (!value.empty() && value[0] == '#') {
        auto digits = value.substr(1);
        auto v = hex(digits);
        if (!v)
            return std::nullopt;
        // Each digit is a channel out of 15: #f80 gives red 15/15, green 8/15 and blue 0.
        if (digits.size() == 3)
            return graphics::Color::rgb(((*v >> 8) & 15) / 15.0, ((*v >> 4) & 15) / 15.0, (*v & 15) / 15.0);
        if (digits.size() == 6)
            return graphics::Color::rgb(((*v >> 16) & 255) / 255.0, ((*v >> 8) & 255) / 255.0, (*v & 255) / 255.0);
        return std::nullopt;
    }
    if (value.rfind("rgb(", 0) == 0 && value.back() == ')') {
        double c[3] = { 0, 0, 0 };
        std::size_t at = 4;
        for (double& component : c) {
            char* end = nullptr;
            component = std::strtod(value.c_str() + at, &end);
            // Steps over the number and the one character after it, a comma or the closing
            // bracket. With "rgb(1,2)" the third read starts at the end of the text, so the
            // position becomes 9 against a length of 8 and the colour is rejected.
            at = std::size_t(end - value.c_str()) + 1;
            if (at > value.size())
                return std::nullopt;
        }
        return graphics::Color::rgb(std::clamp(c[0], 0.0, 255.0) / 255, std::clamp(c[1], 0.0, 255.0) / 255,
            std::clamp(c[2], 0.0, 255.0) / 255);
    }
    static const struct {
        char const* name;
        double r, g, b;
    } kNamed[] = { { "black", 0, 0, 0 }, { "white", 1, 1, 1 }, { "red", 1, 0, 0 }, { "green", 0, 0.5, 0 }, { "blue", 0, 0, 1 },
        { "gray", 0.5, 0.5, 0.5 }, { "grey", 0.5, 0.5, 0.5 }, { "silver", 0.75, 0.75, 0.75 }, { "yellow", 1, 1, 0 } };
    for (auto const& named : kNamed)
        if (value == named.name)
            return graphics::Color::rgb(named.r, named.g, named.b);
    return std::nullopt;
}

// A CSS length against the current size; nothing for what it cannot read.
std::optional<double> parseSize(std::string_view text, double current)
{
    auto value = lower(trim(text));
    static const struct {
        char const* name;
        double size;
    } kKeywords[] = { { "xx-small", 9 }, { "x-small", 10 }, { "small", 13 }, { "medium", 16 }, { "large", 18 }, { "x-large", 24 },
        { "xx-large", 32 } };
    for (auto const& keyword : kKeywords)
        if (value == keyword.name)
            return keyword.size;
    if (value == "larger")
        return current * 1.2;
    if (value == "smaller")
        return current / 1.2;
    char* end = nullptr;
    double number = std::strtod(value.c_str(), &end);
    // Rejects text with no leading number, infinities, NaN, and sizes of zero or less; the caller
    // then keeps its size.
    if (end == value.c_str() || !std::isfinite(number) || number <= 0)
        return std::nullopt;
    std::string unit = trim(end);
    // Pixels and points count alike. The units em and % scale the current size, so at 16 both
    // 1.5em and 150% give 24.
    double size = 0;
    if (unit.empty() || unit == "px" || unit == "pt")
        size = number;
    else if (unit == "em")
        size = number * current;
    else if (unit == "%")
        size = number * current / 100;
    else
        return std::nullopt;
    return std::clamp(size, 1.0, 500.0);
}

// Declarations apply from left to right, so a later one wins. A font, size or colour that cannot
// be read leaves the style as it was.
void applyDeclarations(Style& style, std::string_view css)
{
    std::size_t start = 0;
    while (start < css.size()) {
        auto end = css.find(';', start);
        auto declaration = css.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
        auto colon = declaration.find(':');
        if (colon != std::string_view::npos) {
            auto property = lower(trim(declaration.substr(0, colon)));
            auto value = declaration.substr(colon + 1);
            if (property == "font-family") {
                if (auto font = fontForFamilies(value))
                    style.fontName = *font;
            } else if (property == "font-size") {
                if (auto size = parseSize(value, style.size))
                    style.size = *size;
            } else if (property == "color") {
                if (auto color = parseColor(value))
                    style.color = *color;
            } else if (property == "font-weight") {
                auto weight = lower(trim(value));
                // For words such as "normal" atoi gives 0, so they turn bold off, even inside a
                // bold element; 700 turns it on and 400 off.
                style.bold = weight == "bold" || weight == "bolder" || std::atoi(weight.c_str()) >= 600;
            } else if (property == "font-style") {
                auto slant = lower(trim(value));
                style.italic = slant == "italic" || slant == "oblique";
            }
        }
        if (end == std::string_view::npos)
            break;
        start = end + 1;
    }
}

// Turns the parsed tree into styled runs: walk appends text and line breaks, then finish strips
// the tail, and only then are the runs ready to take. The rules for spaces and breaks look back
// across runs, so text split between elements reads as one stream.
class Builder {
public:
    std::vector<WebTextRun> runs;

    // Goes through a node and its following siblings, recursing into children. The style is passed
    // by value, so what an element changes reaches its descendants but not its siblings. A null
    // node ends the walk at once.
    void walk(xmlNode* node, Style style)
    {
        for (; node; node = node->next) {
            if (node->type == XML_TEXT_NODE || node->type == XML_CDATA_SECTION_NODE) {
                if (node->content)
                    addText(reinterpret_cast<char const*>(node->content), style);
                continue;
            }
            if (node->type != XML_ELEMENT_NODE)
                continue;
            auto name = lower(reinterpret_cast<char const*>(node->name));
            // The whole subtree is skipped, so style sheets in the page are not shown as text and
            // have no effect on the runs.
            if (name == "script" || name == "style" || name == "head" || name == "title")
                continue;
            // Each br adds a break of its own, so two in a row leave an empty line, whereas the
            // breaks around blocks are only topped up to a count.
            if (name == "br") {
                trimTrailingSpace();
                append("\n", style);
                continue;
            }
            Style inner = style;
            int block = 0; // line breaks around the element
            if (name == "b" || name == "strong")
                inner.bold = true;
            else if (name == "i" || name == "em")
                inner.italic = true;
            else if (name == "big")
                inner.size *= 1.2;
            else if (name == "small")
                inner.size /= 1.2;
            else if (name == "p")
                block = 2;
            else if (name == "div" || name == "li" || name == "ul" || name == "ol")
                block = 1;
            else if (name.size() == 2 && name[0] == 'h' && name[1] >= '1' && name[1] <= '6') {
                // Factors for h1 to h6 on the surrounding size: at 16, h1 gives 32 and h5 gives
                // 13.28.
                static const double kScale[] = { 2, 1.5, 1.17, 1, 0.83, 0.67 };
                inner.bold = true;
                inner.size *= kScale[name[1] - '1'];
                block = 2;
            } else if (name == "font") {
                if (auto size = attribute(node, "size")) {
                    static const double kSizes[] = { 10, 13, 16, 18, 24, 32, 48 };
                    int n = std::atoi(size->c_str());
                    // A signed size counts from step 3: "+1" becomes 4 and gives 18, "-1" becomes
                    // 2 and gives 13. Steps outside 1 to 7 are held to the ends.
                    if (!size->empty() && ((*size)[0] == '+' || (*size)[0] == '-'))
                        n += 3;
                    inner.size = kSizes[std::clamp(n, 1, 7) - 1];
                }
                if (auto color = attribute(node, "color"))
                    if (auto parsed = parseColor(*color))
                        inner.color = *parsed;
                if (auto face = attribute(node, "face"))
                    if (auto font = fontForFamilies(*face))
                        inner.fontName = *font;
            }
            // Comes after the element's own effect, so the style attribute wins over it; a
            // relative font-size is taken from the size the element has just set.
            if (auto css = attribute(node, "style"))
                applyDeclarations(inner, *css);
            // The breaks carry the surrounding style, not the element's. "a<p>b</p>c" becomes a,
            // two breaks, b, two breaks, c.
            breakLines(block, style);
            walk(node->children, inner);
            breakLines(block, style);
        }
    }

    void finish()
    {
        // No trailing breaks or spaces.
        while (!runs.empty()) {
            auto& last = runs.back().text;
            while (!last.empty() && (last.back() == '\n' || last.back() == ' '))
                last.pop_back();
            if (!last.empty())
                break;
            // This run held only breaks and spaces, so the one before it now ends the text and is
            // stripped in turn.
            runs.pop_back();
        }
    }

private:
    static std::optional<std::string> attribute(xmlNode* node, char const* name)
    {
        // The returned string belongs to the caller and must go back through xmlFree, so it is
        // copied out first. Null means the attribute is absent.
        xmlChar* value = xmlGetProp(node, reinterpret_cast<xmlChar const*>(name));
        if (!value)
            return std::nullopt;
        std::string text(reinterpret_cast<char const*>(value));
        xmlFree(value);
        return text;
    }

    char lastChar() const
    {
        for (auto it = runs.rbegin(); it != runs.rend(); ++it)
            if (!it->text.empty())
                return it->text.back();
        return '\n'; // the start counts as a fresh line
    }

    // Counts the breaks that end the text, across runs. It gives -1 when there is no text or
    // nothing but breaks, so blocks ahead of the first text add no empty lines at the top.
    int trailingBreaks() const
    {
        int count = 0;
        for (auto it = runs.rbegin(); it != runs.rend(); ++it)
            for (auto c = it->text.rbegin(); c != it->text.rend(); ++c) {
                if (*c != '\n')
                    return count;
                ++count;
            }
        return -1; // nothing yet
    }

    // Tops the breaks up to the count instead of adding that many, so closing one paragraph and
    // opening the next leaves two breaks, not four.
    void breakLines(int count, Style const& style)
    {
        if (count == 0)
            return;
        int have = trailingBreaks();
        if (have < 0)
            return;
        trimTrailingSpace();
        for (; have < count; ++have)
            append("\n", style);
    }

    // A space before a break shows nothing.
    void trimTrailingSpace()
    {
        if (!runs.empty())
            while (!runs.back().text.empty() && runs.back().text.back() == ' ')
                runs.back().text.pop_back();
    }

    // Collapses each stretch of white space to one space, also across calls: "a " followed by " b"
    // gives "a b", because the second call sees the space already there. A trailing space is kept,
    // since an inline element may follow.
    void addText(std::string_view text, Style const& style)
    {
        std::string collapsed;
        bool space = false;
        for (char c : text) {
            if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f') {
                space = true;
                continue;
            }
            if (space && !(collapsed.empty() && (lastChar() == '\n' || lastChar() == ' ')))
                collapsed += ' ';
            space = false;
            collapsed += c;
        }
        if (space && !(collapsed.empty() && (lastChar() == '\n' || lastChar() == ' ')))
            collapsed += ' ';
        append(collapsed, style);
    }

    // Joins the text to the last run when the styles are equal, so two neighbouring runs always
    // differ in style.
    void append(std::string const& text, Style const& style)
    {
        if (text.empty())
            return;
        if (!runs.empty()) {
            auto& last = runs.back();
            if (last.fontName == style.fontName && last.bold == style.bold && last.italic == style.italic
                && last.size == style.size && last.color == style.color) {
                last.text += text;
                return;
            }
        }
        runs.push_back({ text, style.fontName, style.bold, style.italic, style.size, style.color });
    }
};

// A pango layout of the runs at the width; the caller holds the text lock and unrefs it.
PangoLayout* layOut(PangoContext* context, std::vector<WebTextRun> const& runs, double width)
{
    std::string text;
    PangoAttrList* attributes = pango_attr_list_new();
    for (auto const& run : runs) {
        // Pango attribute ranges are byte offsets into the UTF-8 text with the end excluded, which
        // is what size() gives before and after the append.
        auto start = static_cast<guint>(text.size());
        text += run.text;
        auto end = static_cast<guint>(text.size());
        std::string name = run.fontName;
        if (run.bold)
            name += "-Bold";
        auto font = graphics::Font::fontWithName(name, run.size);
        // With no face of that name, the system font stands in at the same size and weight.
        if (!font)
            font = run.bold ? graphics::Font::boldSystemFontOfSize(run.size) : graphics::Font::systemFontOfSize(run.size);
        PangoFontDescription* description = font->createDescription();
        if (run.italic)
            pango_font_description_set_style(description, PANGO_STYLE_ITALIC);
        // The attribute copies the description, which can be freed at once; the list then owns the
        // attribute, so that is not freed here.
        PangoAttribute* face = pango_attr_font_desc_new(description);
        pango_font_description_free(description);
        face->start_index = start;
        face->end_index = end;
        pango_attr_list_insert(attributes, face);
        // Maps 0 to 1 onto pango's 16-bit channels: 0.5 becomes 32768.
        auto channel = [](double v) { return static_cast<guint16>(std::lround(std::clamp(v, 0.0, 1.0) * 65535)); };
        PangoAttribute* color = pango_attr_foreground_new(channel(run.color.red()), channel(run.color.green()),
            channel(run.color.blue()));
        color->start_index = start;
        color->end_index = end;
        pango_attr_list_insert(attributes, color);
        PangoAttribute* alpha = pango_attr_foreground_alpha_new(channel(run.color.alpha()));
        alpha->start_index = start;
        alpha->end_index = end;
        pango_attr_list_insert(attributes, alpha);
    }
    PangoLayout* layout = pango_layout_new(context);
    pango_layout_set_text(layout, text.data(), static_cast<int>(text.size()));
    pango_layout_set_attributes(layout, attributes);
    pango_attr_list_unref(attributes);
    // Pango takes a negative width to mean no wrapping, and a view narrower than its two margins
    // would pass one, so the width is at least 1.
    pango_layout_set_width(layout, static_cast<int>(std::max(1.0, width) * PANGO_SCALE));
    pango_layout_set_wrap(layout, PANGO_WRAP_WORD_CHAR);
    return layout;
}

} // namespace

std::vector<WebTextRun> parseHTMLText(std::string const& html)
{
    Builder builder;
    if (html.empty())
        return {};
    htmlDocPtr document = htmlReadMemory(html.data(), static_cast<int>(html.size()), nullptr, "UTF-8",
        HTML_PARSE_RECOVER | HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING | HTML_PARSE_NONET);
    if (!document)
        return {};
    // The root may be null, which gives no runs. The runs hold their own copies of the text, so
    // the document can be freed before they are used.
    builder.walk(xmlDocGetRootElement(document), Style {});
    xmlFreeDoc(document);
    builder.finish();
    return std::move(builder.runs);
}

std::shared_ptr<WebView> WebView::create(geometry::Rect frame) { return adopt(new WebView(frame)); }

WebView::WebView(geometry::Rect frame)
    : View(frame)
{
    setBackgroundColor(graphics::Color::white());
}

void WebView::loadHTMLString(std::string const& html, std::string baseURL)
{
    foundation::assertMainThread();
    m_baseURL = std::move(baseURL);
    m_runs = parseHTMLText(html);
    m_loading = true;
    setNeedsDisplay();
    // Held weakly, so the pending call does not keep the view alive.
    std::weak_ptr<View> weak = weak_from_this();
    foundation::RunLoop::main().performAfterDelay(0, [weak] {
        auto self = std::static_pointer_cast<WebView>(weak.lock());
        // Two loads before the next turn post two calls; the first clears m_loading and the second
        // stops here, so the delegate hears once.
        if (!self || !self->m_loading)
            return;
        // Cleared before the delegate is told, so a load it starts from there sets the flag afresh
        // and gets its own finish.
        self->m_loading = false;
        if (self->m_delegate)
            self->m_delegate->webViewDidFinishLoad(*self);
    });
}

std::string WebView::text() const
{
    std::string out;
    for (auto const& run : m_runs)
        out += run.text;
    return out;
}

// Wraps at the same width as drawRect, then rounds up and adds the top and bottom margins. With no
// runs the height is 0, without margins.
double WebView::contentHeight() const
{
    if (m_runs.empty())
        return 0;
    std::lock_guard lock(graphics::textLock());
    PangoContext* context = graphics::createTextContext();
    if (!context)
        return 0;
    PangoLayout* layout = layOut(context, m_runs, bounds().width() - 2 * kBodyMargin);
    PangoRectangle logical;
    pango_layout_get_extents(layout, nullptr, &logical);
    g_object_unref(layout);
    g_object_unref(context);
    return std::ceil(logical.height / double(PANGO_SCALE)) + 2 * kBodyMargin;
}

// Draws all the text into an image at the context's scale, then draws that image over the bounds;
// the passed rectangle is not used. At scale 2, a view of 100 by 50 gets a surface of 200 by 100
// pixels.
void WebView::drawRect(graphics::GraphicsContext& context, geometry::Rect)
{
    auto b = bounds();
    double scale = context.scale() > 0 ? context.scale() : 1;
    int width = static_cast<int>(std::ceil(b.width() * scale)), height = static_cast<int>(std::ceil(b.height() * scale));
    if (width <= 0 || height <= 0 || m_runs.empty())
        return;
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
    // On failure, such as a size beyond its limit, cairo returns an error surface and not null,
    // and it still has to be destroyed.
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(surface);
        return;
    }
    cairo_t* cr = cairo_create(surface);
    // From here on coordinates are in view units, so the margins and the wrap width need no
    // scaling.
    cairo_scale(cr, scale, scale);
    {
        std::lock_guard lock(graphics::textLock());
        if (PangoFontMap* map = graphics::bundledFontMap()) {
            PangoContext* pango = pango_font_map_create_context(map);
            graphics::applyTextOptions(pango);
            pango_cairo_update_context(cr, pango);
            PangoLayout* layout = layOut(pango, m_runs, b.width() - 2 * kBodyMargin);
            cairo_set_source_rgba(cr, 0, 0, 0, 1);
            cairo_move_to(cr, kBodyMargin, kBodyMargin);
            pango_cairo_show_layout(cr, layout);
            g_object_unref(layout);
            g_object_unref(pango);
        }
    }
    cairo_destroy(cr);
    // Cairo may hold drawing back, so it must be flushed before the pixels are read directly.
    cairo_surface_flush(surface);
    auto image = graphics::Image::copy(cairo_image_surface_get_data(surface), width, height,
        static_cast<std::size_t>(cairo_image_surface_get_stride(surface)), graphics::PixelLayout::BGRAPremultiplied, scale);
    cairo_surface_destroy(surface);
    if (image)
        context.drawImage(*image, b);
}

} // namespace ui
