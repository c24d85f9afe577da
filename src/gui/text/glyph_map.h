#pragma once

// Text as Dear ImGui can take it. Its characters are 16 bits wide, so every
// character above U+FFFF is handed over as a stand-in from the private-use
// area and drawn with a glyph rasterised for it. Private-use characters of
// the text itself get stand-ins too, so that every stand-in can be turned
// back into the character it stands for (copying text out of ImGui).
//
// The table of stand-ins lives for the whole run and is used from the UI
// thread only.

#include <string>
#include <string_view>
#include <vector>

namespace lorvex::gui {

inline constexpr char32_t FIRST_STAND_IN = 0xE000;
inline constexpr char32_t LAST_STAND_IN = 0xF8FF;

// True for a character handed to ImGui as a stand-in: above U+FFFF or in
// the private-use area.
bool needs_stand_in(char32_t c);

// `text` for ImGui: the empty text when `text` is not valid UTF-8, else the
// text with stand-ins. Characters seen for the first time are noted in
// `seen_characters`. Never hand it a text it has already mapped.
std::string to_imgui_text(std::string_view text);

// The inverse of `to_imgui_text`: stand-ins become their characters again.
// Text that is not valid UTF-8 gives the empty text.
std::string from_imgui_text(std::string_view text);

// The character a stand-in stands for; any other character is itself.
char32_t original_character(char32_t c);

// The stand-in given to a character above U+FFFF or in the private-use
// area; 0 when it has none yet.
char32_t stand_in_of(char32_t c);

// Every character other than ASCII that `to_imgui_text` has seen, each
// once, in the order first seen. It only grows: a reader remembers how many
// it has handled.
const std::vector<char32_t>& seen_characters();

}  // namespace lorvex::gui
