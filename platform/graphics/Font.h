// Font: a face by the app's font name and a size in points. The names map to faces bundled in
// resources/fonts (see FontConfig.h), so a text measures the same on every machine.
#pragma once

#include <optional>
#include <string>
#include <string_view>

typedef struct _PangoFontDescription PangoFontDescription;

namespace graphics {

class Font {
public:
    // Nothing for a name the bundle has no face for (logged once per name).
    static std::optional<Font> fontWithName(std::string_view name, double pointSize);
    static Font systemFontOfSize(double pointSize);
    static Font boldSystemFontOfSize(double pointSize);

    std::string const& fontName() const { return m_name; }
    std::string const& familyName() const { return m_family; } // the bundled face's family
    double pointSize() const { return m_pointSize; }
    bool isBold() const { return m_bold; }
    Font fontWithSize(double pointSize) const;

    // Face metrics in points at this size (unrounded); line height is ascender + descender.
    double ascender() const;
    double descender() const; // positive: the depth below the baseline
    double lineHeight() const;

    // A pango description of the face at this size; the caller frees it.
    PangoFontDescription* createDescription() const;

    bool operator==(Font const&) const = default;

private:
    Font(std::string name, std::string family, bool bold, double pointSize);

    std::string m_name;
    std::string m_family;
    bool m_bold = false;
    double m_pointSize = 0;
};

} // namespace graphics
