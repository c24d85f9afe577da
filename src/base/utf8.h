#pragma once

// UTF-8, the one place its rules are written: checking and decoding text
// that comes from the repository, and the small steps the GUI takes over it
// (counting characters, finding sequence lengths, spotting plain ASCII).

#include <cstddef>
#include <string>
#include <string_view>

namespace lorvex {

// True when `text` is well-formed UTF-8 (no overlongs, no surrogates, nothing above U+10FFFF).
bool is_valid_utf8(std::string_view text);

// `text` itself when it is valid UTF-8, else the empty string.
std::string utf8_or_empty(std::string_view text);

// `text` decoded as UTF-8 with every ill-formed sequence replaced by U+FFFD,
// one replacement per maximal subpart of an ill-formed sequence.
std::string utf8_lossy(std::string_view text);

// The length of the well-formed UTF-8 sequence at `p` (before `end`), with
// its character in `c`; 0 when it is ill-formed (overlong, surrogate, beyond
// U+10FFFF or cut short). Inline: the GUI runs it over every text of every
// frame.
inline int decode_utf8(const unsigned char* p, const unsigned char* end, char32_t& c) {
    const unsigned char lead = *p;
    if (lead < 0x80) {
        c = lead;
        return 1;
    }
    int extra;
    unsigned char lo = 0x80, hi = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        extra = 1;
        c = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        extra = 2;
        c = lead & 0x0F;
        if (lead == 0xE0) lo = 0xA0;  // no overlongs
        if (lead == 0xED) hi = 0x9F;  // no surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        extra = 3;
        c = lead & 0x07;
        if (lead == 0xF0) lo = 0x90;  // no overlongs
        if (lead == 0xF4) hi = 0x8F;  // nothing above U+10FFFF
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

// Decodes one character of text known to be valid UTF-8 and steps past it.
inline char32_t decode_valid_utf8(const unsigned char*& p) {
    const unsigned char c = *p;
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

// The bytes of the sequence a lead byte starts; 1 for a byte that starts
// none (a continuation byte or one never used), so a scan always moves on.
inline size_t utf8_sequence_length(unsigned char lead) {
    if (lead < 0x80) return 1;
    if ((lead >> 5) == 0x6) return 2;
    if ((lead >> 4) == 0xE) return 3;
    if ((lead >> 3) == 0x1E) return 4;
    return 1;
}

// Characters in a valid UTF-8 text: its bytes other than continuation bytes.
inline size_t utf8_length(std::string_view text) {
    size_t count = 0;
    for (unsigned char c : text)
        if ((c & 0xC0) != 0x80) ++count;
    return count;
}

// True when every byte of `text` is ASCII.
inline bool all_ascii(std::string_view text) {
    for (char c : text)
        if (static_cast<unsigned char>(c) >= 0x80) return false;
    return true;
}

}  // namespace lorvex
