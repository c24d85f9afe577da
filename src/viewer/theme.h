#pragma once

// The viewer's theme: the named colours every panel paints with, opaque, so
// written as they are (gui/painters/color.h has the colour type and its
// arithmetic).

#include "gui/painters/color.h"

namespace lorvex {

inline constexpr Color32 COLOR_BASE = hex_rgb(0x1e1e2e);
inline constexpr Color32 COLOR_SURFACE = hex_rgb(0x313244);
inline constexpr Color32 COLOR_TEXT = hex_rgb(0xcdd6f4);
inline constexpr Color32 COLOR_DIM = hex_rgb(0x6c7086);
inline constexpr Color32 COLOR_TEXT_HOVER = hex_rgb(0xdce0fc);
inline constexpr Color32 COLOR_ACCENT = rgb(203, 166, 247);
inline constexpr Color32 COLOR_GREEN = hex_rgb(0xa6e3a1);
inline constexpr Color32 COLOR_RED = hex_rgb(0xf38ba8);
inline constexpr Color32 COLOR_YELLOW = hex_rgb(0xf9e2af);

}  // namespace lorvex
