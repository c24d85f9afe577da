/*
 * Converts 8-bit sRGB channels to and from linear light, and builds premultiplied colours by
 * scaling each channel in linear light rather than in sRGB codes; premultiplied and at_opacity
 * both go through scaled for each channel.
 */
#include "gui/painters/color.h"

#include <cmath>

namespace lorvex {

float srgb_to_linear(uint8_t channel) {
    float c = static_cast<float>(channel);
    // The darkest codes take the linear segment and the rest take the power curve; channel 0 gives
    // 0 and channel 255 gives pow(1, 2.4) = 1.
    if (c <= 10.0f) return c / 3294.6f;
    return std::pow((c + 14.025f) / 269.025f, 2.4f);
}

uint8_t linear_to_srgb(float value) {
    float v;
    if (!(value > 0.0f)) {  // also NaN
        v = 0.0f;
    } else if (value <= 0.0031308f) {
        v = std::floor(3294.6f * value + 0.5f);
    } else if (value <= 1.0f) {
        // For value 1.0 this is floor(255 + 0.5) = 255; the clamps below guard against float error
        // at either end.
        v = std::floor(269.025f * std::pow(value, 1.0f / 2.4f) - 14.025f + 0.5f);
    } else {
        v = 255.0f;
    }
    if (v < 0.0f) v = 0.0f;
    if (v > 255.0f) v = 255.0f;
    return static_cast<uint8_t>(v);
}

namespace {

uint8_t scaled(uint8_t channel, float factor) {
    return linear_to_srgb(srgb_to_linear(channel) * factor);
}

}  // namespace

Color32 premultiplied(uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
    float factor = static_cast<float>(a) / 255.0f;
    return Color32{scaled(r, factor), scaled(g, factor), scaled(b, factor), a};
}

Color32 premultiplied(Color32 opaque, uint8_t a) {
    return premultiplied(opaque.r, opaque.g, opaque.b, a);
}

Color32 at_opacity(Color32 opaque, float f) {
    // With f = 0.5, alpha is floor(128.0) = 128, and white becomes 188 in each channel (linear 0.5
    // encoded back).
    float alpha = std::floor(255.0f * f + 0.5f);
    if (!(alpha > 0.0f)) alpha = 0.0f;
    if (alpha > 255.0f) alpha = 255.0f;
    return Color32{scaled(opaque.r, f), scaled(opaque.g, f), scaled(opaque.b, f),
                   static_cast<uint8_t>(alpha)};
}

}  // namespace lorvex
