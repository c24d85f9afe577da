#pragma once

// Bytes written as lowercase hexadecimal, two digits a byte, high half first:
// how a commit id is shown and searched.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace lorvex {

// Digit `i` of `bytes` in hexadecimal; `i` < 2 * bytes.size().
inline char hex_digit(std::span<const unsigned char> bytes, size_t i) {
    static constexpr char digits[] = "0123456789abcdef";
    const unsigned char byte = bytes[i / 2];
    return digits[i % 2 == 0 ? byte >> 4 : byte & 0xF];
}

// The first `count` digits of `bytes` in hexadecimal (all of them by default).
inline std::string to_hex(std::span<const unsigned char> bytes, size_t count = SIZE_MAX) {
    count = std::min(count, 2 * bytes.size());
    std::string out(count, '0');
    for (size_t i = 0; i < count; ++i) out[i] = hex_digit(bytes, i);
    return out;
}

}  // namespace lorvex
