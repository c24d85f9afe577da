#pragma once

// Letter case of UTF-8 text, for searches that ignore it.

#include <string>
#include <string_view>

namespace lorvex {

// Full Unicode lower-casing of UTF-8 text with the root locale (a final
// capital sigma becomes the final small sigma). Invalid UTF-8 gives "".
std::string lower_case(std::string_view utf8);

}  // namespace lorvex
