// The app's font names resolve to the bundled faces, and only those faces are ever seen.
#include "platform/graphics/Font.h"

#include <set>
#include <string>

#include <gtest/gtest.h>
#include <pango/pango.h>

#include "platform/foundation/Log.h"
#include "platform/graphics/FontConfig.h"

using graphics::Font;

TEST(FontTest, NamesMapToBundledFaces)
{
    // The bold flag is part of the mapping: both Trebuchet names lead to one family and differ
    // only in weight.
    const struct {
        std::string_view name;
        char const* family;
        bool bold;
    } kCases[] = {
        { "TrebuchetMS", "DejaVu Sans", false },
        { "TrebuchetMS-Bold", "DejaVu Sans", true },
        { "Arial-BoldMT", "Liberation Sans", true },
        { "Helvetica", "Liberation Sans", false },
    };
    for (auto const& c : kCases) {
        auto font = Font::fontWithName(c.name, 17);
        ASSERT_TRUE(font.has_value()) << c.name;
        // The font keeps the name it was asked for, while familyName tells which bundled family
        // stands in for it.
        EXPECT_EQ(font->fontName(), c.name);
        EXPECT_EQ(font->familyName(), c.family) << c.name;
        EXPECT_EQ(font->isBold(), c.bold) << c.name;
        EXPECT_EQ(font->pointSize(), 17);
    }
    EXPECT_EQ(Font::systemFontOfSize(14).familyName(), "Liberation Sans");
    EXPECT_FALSE(Font::systemFontOfSize(14).isBold());
    EXPECT_TRUE(Font::boldSystemFontOfSize(14).isBold());
    // Changing the size starts from an existing font, with no name looked up by the caller.
    EXPECT_EQ(Font::boldSystemFontOfSize(14).fontWithSize(9).pointSize(), 9);
}

TEST(FontTest, UnknownNameGivesNothingAndIsLoggedOnce)
{
    foundation::LogCapture log;
    EXPECT_FALSE(Font::fontWithName("Papyrus-Condensed", 12).has_value());
    EXPECT_FALSE(Font::fontWithName("Papyrus-Condensed", 14).has_value());
    EXPECT_FALSE(Font::fontWithName("", 12).has_value());
    // Lines are filtered by the name because the empty one may log something too. The two requests
    // differ in size, 12 and 14, so the single line shows that reports are counted per name and
    // not per name and size.
    auto lines = log.lines();
    EXPECT_EQ(
        std::count_if(lines.begin(), lines.end(), [](auto const& l) { return l.find("Papyrus-Condensed") != std::string::npos; }),
        1);
}

TEST(FontTest, MetricsArePinnedToTheBundledFaces)
{
    // Ascender and descender of the faces' own tables, scaled linearly (no hinting).
    const struct {
        // Ascents grow in proportion to size: 18.5645 at 20 points and 37.1289 at 40. Hinted
        // metrics would round to whole pixels and miss the tolerance of 0.001.
        Font font;
        double ascender;
        double descender;
    } kCases[] = {
        { *Font::fontWithName("TrebuchetMS", 20), 18.5645, 4.7168 },
        { *Font::fontWithName("TrebuchetMS-Bold", 40), 37.1289, 9.4336 },
        { *Font::fontWithName("Helvetica", 20), 18.1055, 4.2383 },
        { Font::boldSystemFontOfSize(20), 18.1055, 4.2383 },
    };
    for (auto const& c : kCases) {
        EXPECT_NEAR(c.font.ascender(), c.ascender, 1e-3) << c.font.fontName();
        EXPECT_NEAR(c.font.descender(), c.descender, 1e-3) << c.font.fontName();
        // Line height is the plain sum with no extra gap: 18.5645 + 4.7168 = 23.2813 for the first
        // case.
        EXPECT_NEAR(c.font.lineHeight(), c.ascender + c.descender, 1e-3) << c.font.fontName();
    }
}

TEST(FontTest, OnlyTheBundledFamiliesAreVisible)
{
    // Held to the end of the test, as the font map used throughout is shared and every pango call
    // below works on it.
    std::lock_guard lock(graphics::textLock());
    PangoFontMap* map = graphics::bundledFontMap();
    ASSERT_NE(map, nullptr);
    PangoFontFamily** families = nullptr;
    int count = 0;
    // Pango allocates the array but keeps ownership of the families in it. So the names are copied
    // into strings and the array alone is freed.
    pango_font_map_list_families(map, &families, &count);
    std::set<std::string> names;
    for (int i = 0; i < count; ++i)
        names.insert(pango_font_family_get_name(families[i]));
    g_free(families);
    // pango adds its generic aliases; each must land on a bundled face.
    std::set<std::string> const kGeneric = { "Monospace", "Sans", "Serif", "System-ui" };
    std::set<std::string> named;
    for (auto const& name : names) {
        if (!kGeneric.count(name))
            named.insert(name);
    }
    // Equality of whole sets fails both when a font of the machine shows through and when a
    // bundled family is absent.
    EXPECT_EQ(named, (std::set<std::string> { "DejaVu Sans", "Liberation Sans" }));
    PangoContext* context = pango_font_map_create_context(map);
    // Three generic names and one real family that is not bundled: both kinds of request must fall
    // back to a bundled face.
    for (auto const* generic : { "Monospace 12", "Serif 12", "Sans 12", "Times New Roman 12" }) {
        PangoFontDescription* asked = pango_font_description_from_string(generic);
        PangoFont* loaded = pango_font_map_load_font(map, context, asked);
        ASSERT_NE(loaded, nullptr) << generic;
        PangoFontDescription* got = pango_font_describe(loaded);
        // The returned text belongs to the description, so it is copied before the description is
        // freed.
        std::string family = pango_font_description_get_family(got);
        EXPECT_TRUE(family == "DejaVu Sans" || family == "Liberation Sans") << generic << " gave " << family;
        pango_font_description_free(got);
        pango_font_description_free(asked);
        // Loading a font returns a reference that the caller must drop, separately from the
        // descriptions.
        g_object_unref(loaded);
    }
    g_object_unref(context);
}
