#pragma once

// Colours as the painters take them: 8-bit sRGB channels with premultiplied
// alpha, premultiplied in linear light, and the arithmetic that makes them.
// Opaque colours are the same in both forms, so a theme's named colours can
// be written as they are.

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

}  // namespace lorvex
