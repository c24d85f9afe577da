#pragma once

// UTF-8 checks for text that comes from the repository.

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

}  // namespace lorvex
