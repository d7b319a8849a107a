// TextLayout: a text laid out in one font, on one line or within a size (wrapped, truncated or
// clipped), measured and drawn into a cairo context. Sizes are in points, rounded up to whole
// points, and come from the bundled faces only.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/geometry/Geometry.h"
#include "platform/graphics/Color.h"
#include "platform/graphics/Font.h"

typedef struct _cairo cairo_t;

namespace graphics {

enum class LineBreakMode { WordWrap, CharacterWrap, Clip, HeadTruncation, TailTruncation, MiddleTruncation };
enum class TextAlignment { Left, Center, Right };

// A hard shadow: the text drawn once more, offset, in another colour, beneath the text.
struct TextShadow {
    Color color;
    geometry::Size offset;
};

class TextLayout {
public:
    // One line, never wrapped nor truncated.
    TextLayout(std::string text, Font font);
    // Within a size. Wrapping modes break at words (a word wider than the line breaks between
    // characters under WordWrap); truncating modes end the last line that fits with an ellipsis.
    // Only whole lines that fit the height are kept, but always at least one.
    TextLayout(std::string text, Font font, geometry::Size constraint, LineBreakMode);

    void setAlignment(TextAlignment alignment) { m_alignment = alignment; }

    geometry::Size size() const;
    // The source text of each kept line (an ellipsis is not part of it).
    std::vector<std::string> lines() const;
    bool isTruncated() const; // some text was replaced by an ellipsis

    // Draws with the first line's top left at `point`.
    void drawAtPoint(cairo_t*, geometry::Point, Color const&, std::optional<TextShadow> = std::nullopt) const;
    // Draws the kept lines from the rect's top, aligned across its width; the rect's width
    // replaces the layout's constraint width.
    void drawInRect(cairo_t*, geometry::Rect, Color const&, std::optional<TextShadow> = std::nullopt) const;

private:
    struct Measured;
    Measured measure() const;

    std::string m_text;
    Font m_font;
    std::optional<geometry::Size> m_constraint;
    LineBreakMode m_mode = LineBreakMode::WordWrap;
    TextAlignment m_alignment = TextAlignment::Left;
};

// `sizeWithFont:` and `sizeWithFont:constrainedToSize:lineBreakMode:`.
geometry::Size sizeWithFont(std::string_view text, Font const&);
geometry::Size sizeWithFont(std::string_view text, Font const&, geometry::Size constrainedToSize, LineBreakMode);

// Starts setting up the bundled faces on a helper thread (fontconfig, the font map and each
// face's first glyphs take a while), so that the first text drawn later finds them ready; text
// used meanwhile waits for it. The calling thread's signal mask is the helper's.
void prepareText();

} // namespace graphics
