#include "gui/text/glyph_map.h"

#include <cstdint>
#include <unordered_map>

#include "base/utf8.h"

namespace lorvex::gui {

namespace {

struct StandInTable {
    std::unordered_map<char32_t, char32_t> stand_in;  // character -> stand-in
    std::vector<char32_t> original;                   // stand-in - FIRST_STAND_IN -> character
    std::vector<uint64_t> seen_bmp = std::vector<uint64_t>(0x10000 / 64, 0);
    std::vector<char32_t> seen;
};

StandInTable& table() {
    static StandInTable t;
    return t;
}

bool needs_stand_in(char32_t c) {
    return c > 0xFFFF || (c >= FIRST_STAND_IN && c <= LAST_STAND_IN);
}

// Decodes one character of text known to be valid UTF-8.
char32_t decode(const unsigned char*& p) {
    unsigned char c = *p;
    if (c < 0x80) {
        ++p;
        return c;
    }
    if (c < 0xE0) {
        char32_t cp = (char32_t(c & 0x1F) << 6) | (p[1] & 0x3F);
        p += 2;
        return cp;
    }
    if (c < 0xF0) {
        char32_t cp = (char32_t(c & 0x0F) << 12) | (char32_t(p[1] & 0x3F) << 6) | (p[2] & 0x3F);
        p += 3;
        return cp;
    }
    char32_t cp = (char32_t(c & 0x07) << 18) | (char32_t(p[1] & 0x3F) << 12) |
                  (char32_t(p[2] & 0x3F) << 6) | (p[3] & 0x3F);
    p += 4;
    return cp;
}

// The length of the well-formed UTF-8 sequence at `p` (not ASCII), with its
// character in `c`; 0 when it is ill-formed (overlong, surrogate, beyond
// U+10FFFF or cut short).
int decode_checked(const unsigned char* p, const unsigned char* end, char32_t& c) {
    const unsigned char lead = *p;
    int extra;
    unsigned char lo = 0x80, hi = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        extra = 1;
        c = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        extra = 2;
        c = lead & 0x0F;
        if (lead == 0xE0) lo = 0xA0;
        if (lead == 0xED) hi = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        extra = 3;
        c = lead & 0x07;
        if (lead == 0xF0) lo = 0x90;
        if (lead == 0xF4) hi = 0x8F;
    } else {
        return 0;
    }
    if (end - p <= extra) return 0;
    if (p[1] < lo || p[1] > hi) return 0;
    for (int i = 1; i <= extra; ++i) {
        if ((p[i] & 0xC0) != 0x80) return 0;
        c = (c << 6) | (p[i] & 0x3F);
    }
    return extra + 1;
}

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

bool all_ascii(std::string_view text) {
    for (char c : text)
        if (static_cast<unsigned char>(c) >= 0x80) return false;
    return true;
}

// The stand-in of `c`, given on first sight; U+FFFD once all are taken.
char32_t assign_stand_in(char32_t c) {
    StandInTable& t = table();
    auto it = t.stand_in.find(c);
    if (it != t.stand_in.end()) return it->second;
    if (t.original.size() > LAST_STAND_IN - FIRST_STAND_IN) return 0xFFFD;
    char32_t s = FIRST_STAND_IN + static_cast<char32_t>(t.original.size());
    t.original.push_back(c);
    t.stand_in.emplace(c, s);
    t.seen.push_back(c);
    return s;
}

}  // namespace

std::string to_imgui_text(std::string_view text) {
    // One pass that checks, notes and copies: this runs for every text of
    // every frame.
    const auto* begin = reinterpret_cast<const unsigned char*>(text.data());
    const auto* end = begin + text.size();
    const auto* p = begin;
    while (p < end && *p < 0x80) ++p;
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
        const int length = decode_checked(p, end, c);
        if (length == 0) return {};
        if (needs_stand_in(c)) {
            if (out.empty()) out.reserve(text.size() + 8);
            out.append(reinterpret_cast<const char*>(copied), static_cast<size_t>(p - copied));
            encode(assign_stand_in(c), out);
            copied = p + length;
        } else {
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
    if (!is_valid_utf8(text)) return {};
    if (all_ascii(text)) return std::string(text);
    std::string out;
    out.reserve(text.size());
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const auto* end = p + text.size();
    while (p < end) encode(original_character(decode(p)), out);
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
