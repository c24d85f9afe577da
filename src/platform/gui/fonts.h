#pragma once

// The two font families of the interface, found through fontconfig and
// rasterised with FreeType, at every size the interface uses.

#include <string>

struct ImFont;

namespace lorvex::gui {

enum class FontFamily { body, monospace };

// The size of the body text where a text names no size of its own.
inline constexpr float DEFAULT_BODY_SIZE = 13.0f;

// Fills the current ImGui context's font atlas. Returns false when no font
// file could be found at all; the atlas then holds ImGui's built-in font.
bool load_fonts();

// The font of a family at a size; the nearest loaded size when the exact
// one was not loaded. Needs load_fonts() on the current context.
ImFont* font(FontFamily family, float size);

// Path of the font file that fontconfig picks for a pattern such as
// "monospace" or "sans-serif"; empty when none.
std::string find_font_file(const std::string& pattern);

}  // namespace lorvex::gui
