#pragma once

// Colours as the painter takes them: 8-bit sRGB channels with premultiplied
// alpha, premultiplied in linear light. Opaque colours are the same in both
// forms, so the theme's named colours can be written as they are.

#include <cstdint>

namespace lorvex {

// Premultiplied RGBA, 8 bits per channel.
struct Color32 {
    uint8_t r = 0;
    uint8_t g = 0;
    uint8_t b = 0;
    uint8_t a = 0;
    bool operator==(const Color32&) const = default;
};

// An opaque colour from its channels or from #rrggbb.
constexpr Color32 rgb(uint8_t r, uint8_t g, uint8_t b) { return Color32{r, g, b, 255}; }
constexpr Color32 hex_rgb(uint32_t rrggbb) {
    return rgb(static_cast<uint8_t>(rrggbb >> 16), static_cast<uint8_t>(rrggbb >> 8),
               static_cast<uint8_t>(rrggbb));
}

// The sRGB transfer function in single precision, both ways. The way back
// rounds to the nearest step and holds the result within 0 to 255.
float srgb_to_linear(uint8_t channel);
uint8_t linear_to_srgb(float value);

// The unmultiplied colour (r, g, b) at alpha a, premultiplied in linear light.
Color32 premultiplied(uint8_t r, uint8_t g, uint8_t b, uint8_t a);
// An opaque colour at alpha a, premultiplied in linear light.
Color32 premultiplied(Color32 opaque, uint8_t a);

// An opaque colour at opacity f (0 to 1): each channel scaled by f in linear
// light, alpha round(255 f).
Color32 at_opacity(Color32 opaque, float f);

// Named colours of the theme.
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
