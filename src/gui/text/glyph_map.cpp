/*
 * Maps text to the form Dear ImGui can hold and back again, through one table kept for the whole
 * run. On first sight, each character above U+FFFF or in the private-use area gets the next free
 * private-use code point, and the table keeps both directions. to_imgui_text also notes every
 * other non-ASCII character once, so that glyphs can be found for it. from_imgui_text and
 * original_character undo the mapping.
 */
#include "gui/text/glyph_map.h"

#include <cstdint>
#include <unordered_map>

#include "base/utf8.h"

namespace lorvex::gui {

namespace {

struct StandInTable {
    std::unordered_map<char32_t, char32_t> stand_in;  // character -> stand-in
    std::vector<char32_t> original;                   // stand-in - FIRST_STAND_IN -> character
    // One bit per basic-plane code point, in 1024 words: bit c & 63 of word c >> 6 is set once c
    // has been seen.
    std::vector<uint64_t> seen_bmp = std::vector<uint64_t>(0x10000 / 64, 0);
    std::vector<char32_t> seen;
};

StandInTable& table() {
    static StandInTable t;
    return t;
}

// Writes cp as 1 to 4 UTF-8 bytes; for example, U+E000 gives EE 80 80.
void encode(char32_t cp, std::string& out) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// The stand-in of `c`, given on first sight; U+FFFD once all are taken.
char32_t assign_stand_in(char32_t c) {
    StandInTable& t = table();
    auto it = t.stand_in.find(c);
    if (it != t.stand_in.end()) return it->second;
    if (t.original.size() > LAST_STAND_IN - FIRST_STAND_IN) return 0xFFFD;
    // The next free one in order: with two already given, this is U+E002.
    char32_t s = FIRST_STAND_IN + static_cast<char32_t>(t.original.size());
    t.original.push_back(c);
    t.stand_in.emplace(c, s);
    t.seen.push_back(c);
    return s;
}

}  // namespace

bool needs_stand_in(char32_t c) {
    return c > 0xFFFF || (c >= FIRST_STAND_IN && c <= LAST_STAND_IN);
}

std::string to_imgui_text(std::string_view text) {
    // One pass that checks, notes and copies: this runs for every text of
    // every frame.
    const auto* begin = reinterpret_cast<const unsigned char*>(text.data());
    const auto* end = begin + text.size();
    const auto* p = begin;
    while (p < end && *p < 0x80) ++p;
    // A text with no byte of 0x80 or above maps to itself.
    if (p == end) return std::string(text);
    StandInTable& t = table();
    std::string out;
    const unsigned char* copied = begin;  // bytes before this are in `out`
    while (p < end) {
        if (*p < 0x80) {
            ++p;
            continue;
        }
        char32_t c = 0;
        const int length = decode_utf8(p, end, c);
        // Text that is not valid UTF-8 gives the empty text, as the header promises.
        if (length == 0) return {};
        if (needs_stand_in(c)) {
            if (out.empty()) out.reserve(text.size() + 8);
            out.append(reinterpret_cast<const char*>(copied), static_cast<size_t>(p - copied));
            encode(assign_stand_in(c), out);
            copied = p + length;
        } else {
            // c is at most U+FFFF here, because needs_stand_in took everything above it.
            uint64_t& word = t.seen_bmp[c >> 6];
            const uint64_t bit = uint64_t{1} << (c & 63);
            if ((word & bit) == 0) {
                word |= bit;
                t.seen.push_back(c);
            }
        }
        p += length;
    }
    if (copied == begin) return std::string(text);
    out.append(reinterpret_cast<const char*>(copied), static_cast<size_t>(end - copied));
    return out;
}

std::string from_imgui_text(std::string_view text) {
    // Validated first, so that the loop below meets only whole sequences.
    if (!is_valid_utf8(text)) return {};
    if (all_ascii(text)) return std::string(text);
    std::string out;
    out.reserve(text.size());
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const auto* end = p + text.size();
    while (p < end) encode(original_character(decode_valid_utf8(p)), out);
    return out;
}

char32_t original_character(char32_t c) {
    const StandInTable& t = table();
    if (c >= FIRST_STAND_IN && c - FIRST_STAND_IN < t.original.size()) return t.original[c - FIRST_STAND_IN];
    return c;
}

char32_t stand_in_of(char32_t c) {
    const StandInTable& t = table();
    auto it = t.stand_in.find(c);
    return it == t.stand_in.end() ? 0 : it->second;
}

const std::vector<char32_t>& seen_characters() { return table().seen; }

}  // namespace lorvex::gui
