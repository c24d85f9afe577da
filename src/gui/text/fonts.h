#pragma once

// The two font families of the interface, found through fontconfig and
// rasterised with FreeType, at every size the interface uses and at the
// display's pixel density. Characters beyond the ones loaded at start get
// their glyphs on demand: the texts handed to ImGui note them (see
// glyph_map.h), and `refresh_fonts` between two frames finds a font for each
// one and rebuilds the atlas.

#include <string>

struct ImFont;

namespace lorvex::gui {

enum class FontFamily { body, monospace };

// The size of the body text where a text names no size of its own.
inline constexpr float DEFAULT_BODY_SIZE = 13.0f;

// Fills the current ImGui context's font atlas. Returns false when no font
// file could be found at all; the atlas then holds ImGui's built-in font.
bool load_fonts();

// Between two frames (never inside one): looks up a font for every
// character seen since the last call and rebuilds the current atlas when
// new glyphs are needed or the display's pixel density
// (io.DisplayFramebufferScale) changed. True when the atlas was rebuilt: the
// renderer's font texture must then be made again, and fonts taken from
// `font()` before are gone.
bool refresh_fonts();

// The font of a family at a size in points; the nearest loaded size when the
// exact one was not loaded. Its glyphs are rasterised at the display's pixel
// density, in whole pixels, and its FontSize * Scale is its size in points:
// at a fractional density within half a pixel of the size asked for. Needs
// load_fonts() on the current context.
ImFont* font(FontFamily family, float size);

// The size in points of a font from `font()`.
float font_points(const ImFont* font);

// Path of the font file that fontconfig picks for a pattern such as
// "monospace" or "sans-serif"; empty when none.
std::string find_font_file(const std::string& pattern);

}  // namespace lorvex::gui
