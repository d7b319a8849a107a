// The private font set behind every text measurement and drawing: pango over a fontconfig
// configuration that holds only the faces in resources/fonts, at 72 dpi, hinting and metric
// rounding off. Installed fonts never change a result.
#pragma once

#include <mutex>
#include <string>

#include <pango/pango.h>

namespace graphics {

// The folder of the bundled faces.
std::string bundledFontDirectory();

// pango's font maps and contexts are not thread-safe: hold this lock around any use of them.
std::mutex& textLock();

// The process-wide font map over the bundled faces (made on first use; never freed). Null when
// no bundled face could be loaded (logged once).
PangoFontMap* bundledFontMap();

// A new context on the bundled font map with the measuring options; the caller unrefs it.
// Null when the font map is missing.
PangoContext* createTextContext();

// Applies the measuring options (no hinting, unrounded metrics and glyph positions, 72 dpi).
void applyTextOptions(PangoContext*);

} // namespace graphics
